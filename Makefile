# Two commands: `make run [FILE=path]` and `make test`. CMake does the work.
BUILD ?= build
FILE ?= README.md
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings stop the build only where asked (CI sets WERROR=ON).
WERROR ?= OFF

.PHONY: all deps build run test install deb clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAMPO_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/zampo "$(FILE)"

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, in $(BUILD): zampo_VERSION_ARCH.deb.
deb: build
	@cd $(BUILD) && cpack -G DEB

clean:
	@rm -rf $(BUILD)
