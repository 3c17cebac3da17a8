#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan, UBSan) in build-fuzz and runs them
# side by side, each for SECONDS (60 when not given):
#
#   scripts/fuzz.sh [SECONDS [NAME...]]      NAME: keys, switches, ... (all when none)
#
# Each grows a working corpus in build-fuzz/fuzz/NAME/corpus from the seeds in
# tests/fuzz/corpus/NAME. A finding fails the run and names its reproducer;
# build-fuzz/tests/fuzz/NAME_fuzz REPRODUCER replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build-fuzz
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" .cpp)
    names+=("${n%_fuzz}")
  done
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZAMPO_FUZZ=ON -DZAMPO_TESTS=OFF -DZAMPO_BENCH=OFF >/dev/null
targets=()
for n in "${names[@]}"; do targets+=(--target "${n}_fuzz"); done
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for n in "${names[@]}"; do
  work="$build/fuzz/$n"
  rm -rf "$work/findings"
  mkdir -p "$work/corpus" "$work/findings"
  "$build/tests/fuzz/${n}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/findings/" \
    "$work/corpus" "tests/fuzz/corpus/$n" >"$work/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  n=${names[$i]}
  work="$build/fuzz/$n"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    echo "fuzz $n: ${runs:-?} runs in ${seconds} s, no finding"
  else
    failed=1
    echo "fuzz $n: FAILED (log: $work/log)" >&2
    tail -n 40 "$work/log" >&2
    for r in "$work"/findings/*; do
      [ -e "$r" ] || continue
      echo "reproducer: $r ($(stat -c %s "$r") bytes)" >&2
      # The CI's tree goes away with it: keep a small one in the log.
      [ "$(stat -c %s "$r")" -le 1024 ] && xxd "$r" >&2
    done
  fi
done
exit $failed
