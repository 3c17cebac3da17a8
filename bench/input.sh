#!/usr/bin/env bash
# The costs of waiting on the keyboard and the input together, through tmux:
#   - following: the time from an append to the file until its line is on
#     screen (median and max over 100 appends, 100 ms apart);
#   - the key latency while a pipe is silent (Down, median and max over 20);
#   - End on the 1 GB log, with this build and with one built from another
#     commit (default: main) in the same run, so the two figures compare.
# Times come from polling tmux's screen, so they include a few ms of polling.
#
#   bash bench/input.sh [build-dir] [commit-to-compare] [size-in-MB]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
before_commit=${2:-main}
mb=${3:-1024}
zampo=$(cd "$build" && pwd)/zampo
[ -x "$zampo" ] || { echo "no zampo in $build: run make first" >&2; exit 1; }
out=$here/out
mkdir -p "$out"
runs=0
sock=zampo-bench-input-$$-0
tm() { tmux -L "$sock" "$@"; }
trap 'tm kill-server 2>/dev/null || true' EXIT
export LANG=C.UTF-8

now_ms() { date +%s%3N; }
screen() { tm capture-pane -p -t bench 2>/dev/null; }
wait_for() {  # extended-regex timeout-seconds
  local deadline=$(($(date +%s) + $2))
  until screen | grep -qE -- "$1"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "timeout waiting for $1" >&2; return 1; }
    sleep 0.002
  done
}
# Each run on a server of its own, so one going away never meets the next.
start() {
  tm kill-server 2>/dev/null || true
  runs=$((runs + 1))
  sock=zampo-bench-input-$$-$runs
  tm new-session -d -s bench -x 80 -y 25 "$1"
}
# median and max of the numbers on standard input
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "median %d ms, max %d ms (n=%d)", v[int((NR + 1) / 2)], v[NR], NR }'; }

# --- following: append to screen
log=$out/follow.log
seq -f 'log line %.0f' 1 100 >"$log"
start "exec $zampo $log /Follow /EOF"
wait_for 'LINE: 100  COL' 10
: >"$out/follow.ms"
for i in $(seq 101 200); do
  t0=$(now_ms)
  echo "log line $i" >>"$log"
  wait_for "LINE: $i  COL" 10
  echo $(($(now_ms) - t0)) >>"$out/follow.ms"
  while [ $(($(now_ms) - t0)) -lt 100 ]; do sleep 0.005; done
done
echo "following, append to screen: $(stats <"$out/follow.ms")"

# --- a key while the pipe is silent
start "(seq 30; sleep 1000) | exec $zampo '*'"
wait_for 'LINE: 1  COL' 10
: >"$out/silent.ms"
for i in $(seq 2 21); do
  t0=$(now_ms)
  tm send-keys -t bench Down
  wait_for "LINE: $i  COL" 10
  echo $(($(now_ms) - t0)) >>"$out/silent.ms"
done
echo "Down on a silent pipe: $(stats <"$out/silent.ms")"

# --- End on the big log, before and after
file=$out/log-$mb.txt
bash "$here/generate.sh" "$mb" "$file"
lines=$(wc -l <"$file")

before=$out/before-$(git -C "$here/.." rev-parse --short "$before_commit")
if [ ! -x "$before/build/zampo" ]; then
  echo "building $before_commit into $before..." >&2
  rm -rf "$before"
  mkdir -p "$before/src"
  git -C "$here/.." archive "$before_commit" | tar -x -C "$before/src"
  cmake -S "$before/src" -B "$before/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAMPO_BENCH=OFF >/dev/null
  cmake --build "$before/build" -j "$(nproc)" --target zampo >/dev/null
fi

end_seconds() {  # zampo-binary; sets SECS
  start "exec $1 $file"
  wait_for 'LINE: 1  COL' 30
  local t0 t1
  t0=$(now_ms)
  tm send-keys -t bench End
  wait_for "LINE: $lines  COL" 600
  t1=$(now_ms)
  SECS=$(awk -v ms=$((t1 - t0)) 'BEGIN { printf "%.2f", ms / 1000 }')
}
# A search that finds nothing reads the whole file and looks at every line.
search_seconds() {  # zampo-binary; sets SECS
  start "exec $1 $file"
  wait_for 'LINE: 1  COL' 30
  tm send-keys -t bench f
  wait_for 'Search For:' 10
  tm send-keys -t bench -l 'qqzzxxnever'
  local t0 t1
  t0=$(now_ms)
  tm send-keys -t bench Enter
  wait_for 'Searching Forwards' 10
  wait_for "LINE: 1  COL" 600
  t1=$(now_ms)
  SECS=$(awk -v ms=$((t1 - t0)) 'BEGIN { printf "%.2f", ms / 1000 }')
}
for round in 1 2 3; do
  end_seconds "$before/build/zampo"
  b=$SECS
  end_seconds "$zampo"
  echo "End on $mb MB ($lines lines), round $round: $before_commit ${b}s, this build ${SECS}s"
done
for round in 1 2; do
  search_seconds "$before/build/zampo"
  b=$SECS
  search_seconds "$zampo"
  echo "F for a missing string on $mb MB, round $round: $before_commit ${b}s, this build ${SECS}s"
done
