#!/usr/bin/env bash
# Installs what the build and the tests need, with apt-get, only when missing.
set -euo pipefail

need=()
have_header() { [ -e "/usr/include/$1" ]; }
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake)
command -v make >/dev/null || need+=(make)
command -v tmux >/dev/null || need+=(tmux)
command -v xxd >/dev/null || need+=(xxd)
command -v git >/dev/null || need+=(git)
command -v man >/dev/null || need+=(man-db)
have_header ncursesw/curses.h || have_header curses.h || need+=(libncurses-dev)
have_header gtest/gtest.h || need+=(libgtest-dev)
have_header benchmark/benchmark.h || need+=(libbenchmark-dev)
# The decompressors of compressed input.
have_header zlib.h || need+=(zlib1g-dev)
have_header bzlib.h || need+=(libbz2-dev)
have_header lzma.h || need+=(liblzma-dev)
have_header zstd.h || need+=(libzstd-dev)
# The tests make compressed samples, lint the manual page and build the package.
command -v gzip >/dev/null || need+=(gzip)
command -v bzip2 >/dev/null || need+=(bzip2)
command -v xz >/dev/null || need+=(xz-utils)
command -v zstd >/dev/null || need+=(zstd)
command -v groff >/dev/null || need+=(groff-base)
command -v man >/dev/null || need+=(man-db)
command -v git >/dev/null || need+=(git)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
# The fuzzers: clang and its libFuzzer runtime, which clang's package only recommends.
if ! command -v clang++ >/dev/null; then
  need+=(clang libclang-rt-dev)
elif ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ - -fsanitize=fuzzer -o /dev/null 2>/dev/null; then
  need+=("libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev")
fi
locale -a 2>/dev/null | grep -qi '^c\.utf-\?8$' || need+=(locales)

[ ${#need[@]} -eq 0 ] && exit 0
echo "Installing: ${need[*]}"
sudo=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || { echo "Needs root to install: ${need[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
