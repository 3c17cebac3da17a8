#!/usr/bin/env bash
# Times the whole program through tmux at 80x25 on generated log-like files
# beside the tools it is compared with, all in the same run on the same inputs:
# wc -l and grep -ic (the floor of reading the input at all), less -N and less
# (End until "(END)"; a search until "Pattern not found"), most (B until "100%").
#
# Rows, each a median of RUNS (default 3), warm cache:
#   first screen of the 1 GB file
#   End to the last line number: 1 GB file, 100 MB file, 1 GB through a pipe
#   private memory after End (RssAnon) and the peak (VmHWM), 1 GB file
#   search for a missing string from line 1, Tab with no highlighted line
#   H then End: the hex view's last offset
#   End on a file of the same size of mostly non-ASCII UTF-8 (Cyrillic, Greek,
#   accented Latin, CJK, a few emoji), and, with ZAMPO_BEFORE set to the build
#   directory of an earlier program, that program's End on the ASCII file
# once with every CPU and once under `taskset -c 0,1`. BIG=32 adds a 32 GB file
# made from the 1 GB one (End, memory, goto, search) and a sparse 32 GB file of
# NUL bytes (one line: first screen, shift, search).
#
# The files are made in $TMPDIR (default /tmp) and deleted at the end (KEEP=1
# keeps them). most is installed with apt-get when missing (here only, never in
# CI); without it its column is left out.
#
#   bash bench/bigfiles.sh [build-dir]   RUNS=1 BIG=32 CPUS="all 0,1" ONLY=regex DATA=dir
#   (bench/run.sh runs it at its end)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
zampo=$(cd "$build" && pwd)/zampo
[ -x "$zampo" ] || { echo "no zampo in $build: run make first" >&2; exit 1; }
RUNS=${RUNS:-3}
BIG=${BIG:-0}
CPUS=${CPUS:-"all 0,1"}
# DATA=dir keeps the generated files there for the next run.
if [ -n "${DATA:-}" ]; then mkdir -p "$DATA"; data=$DATA; KEEP=1; else data=$(mktemp -d "${TMPDIR:-/tmp}/zampo-bench.XXXXXX"); fi
sock=zampo-bench-$$
tm() { env -u TMUX tmux -L "$sock" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$data"
}
trap cleanup EXIT
export LANG=C.UTF-8
. "$here/lib.sh"

screen() { tm capture-pane -p -t bench 2>/dev/null; }
wait_for() {  # fixed-string timeout-seconds
  local deadline=$(( $(date +%s) + $2 ))
  while ! screen | grep -qF -- "$1"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "timeout waiting for '$1'" >&2; screen >&2; return 1; }
    sleep 0.005
  done
}

# start COMMAND PROGRAM FIRST: a fresh pane running COMMAND; waits for FIRST on
# the screen. Sets FIRST_S (seconds) and PID (of the process named PROGRAM).
stop_server() {
  tm kill-server 2>/dev/null || true
  while tm list-sessions >/dev/null 2>&1; do sleep 0.01; done
}
start() {
  stop_server
  local t0 t1 tries
  t0=$(now)
  # A server that is still going away refuses the session: ask again.
  for tries in 1 2 3 4 5; do
    tm new-session -d -s bench -x 80 -y 25 "$1" 2>/dev/null && break
    sleep 0.1
    t0=$(now)
  done
  wait_for "$3" 120
  t1=$(now)
  FIRST_S=$(elapsed "$t0" "$t1")
  PID=$(tm display -p -t bench '#{pane_pid}')
  [ "$(cat "/proc/$PID/comm" 2>/dev/null)" = "$2" ] || PID=$(pgrep -x -P "$PID" "$2")
}
# keys UNTIL KEY...: sends the keys, waits for UNTIL; sets KEY_S.
keys() {
  local until=$1 t0 t1
  shift
  t0=$(now)
  tm send-keys -t bench "$@"
  wait_for "$until" 900
  t1=$(now)
  KEY_S=$(elapsed "$t0" "$t1")
}
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

# row NAME FUNCTION: the median of RUNS calls of FUNCTION, which prints seconds.
row() {
  local name=$1 fn=$2 values="" i
  [[ -z "${ONLY:-}" || "$name" =~ $ONLY ]] || return 0
  for ((i = 0; i < RUNS; i++)); do values="$values $($fn)"; done
  printf '   %-46s %8ss   (runs:%s)\n' "$name" "$(echo "$values" | median)" "$values"
}
timed() { local t0 t1; t0=$(now); "$@" >/dev/null; t1=$(now); elapsed "$t0" "$t1"; }

# The measurements; $pin is the taskset prefix, $file the input, $lines its count.
wc_l() { timed $pin wc -l "$file"; }
grep_ic() { timed $pin grep -ic zqxjkv "$file" || true; }
zampo_first() { start "exec $pin $zampo $file" zampo "$first_line"; echo "$FIRST_S"; }
less_first() { start "exec $pin less $file" less "$first_line"; echo "$FIRST_S"; }
zampo_end() { start "exec $pin $zampo $file" zampo 'LINE: 1 '; keys "LINE: $lines " End; echo "$KEY_S"; }
utf8_end() { start "exec $pin $zampo $utf8" zampo 'LINE: 1 '; keys "LINE: $utf8_lines " End; echo "$KEY_S"; }
before_end() {
  start "exec $pin $(cd "$ZAMPO_BEFORE" && pwd)/zampo $file" zampo 'LINE: 1 '
  keys "LINE: $lines " End
  echo "$KEY_S"
}
# end_mem COMMAND: End in zampo run by COMMAND; RssAnon, VmHWM and End's seconds.
end_mem() {
  start "$1" zampo 'LINE: 1 '
  keys "LINE: $lines " End
  echo "$(status_kb "$PID" RssAnon) $(status_kb "$PID" VmHWM) $KEY_S"
}
zampo_end_mem() { end_mem "exec $pin $zampo $file"; }
less_n_end() { start "exec $pin less -N $file" less "$first_line"; keys '(END)' End; echo "$KEY_S"; }
less_end() { start "exec $pin less -n $file" less "$first_line"; keys '(END)' End; echo "$KEY_S"; }
less_end_mem() { less_end >&2; echo "$(status_kb "$PID" RssAnon) $(status_kb "$PID" VmHWM)"; }
most_end() { start "exec $pin most $file" most "$first_line"; keys '100%' B; echo "$KEY_S"; }
most_end_mem() { most_end >&2; echo "$(status_kb "$PID" RssAnon) $(status_kb "$PID" VmHWM)"; }
zampo_pipe_end() { start "cat $file | exec $pin $zampo '*'" zampo 'LINE: 1 '; keys "LINE: $lines " End; echo "$KEY_S"; }
zampo_pipe_mem() { end_mem "cat $file | exec $pin $zampo '*'"; }
less_n_pipe_end() { start "cat $file | exec $pin less -N" less "$first_line"; keys '(END)' End; echo "$KEY_S"; }
most_pipe_end() { start "cat $file | exec $pin most" most "$first_line"; keys '100%' B; echo "$KEY_S"; }
zampo_search() {
  start "exec $pin $zampo $file" zampo 'LINE: 1 '
  keys 'Search For:' f
  tm send-keys -t bench -l zqxjkv
  wait_for 'zqxjkv' 10
  keys 'LINE: 1 ' Enter
  echo "$KEY_S"
}
less_search() {
  start "exec $pin less $file" less "$first_line"
  tm send-keys -t bench -l /zqxjkv
  wait_for '/zqxjkv' 10
  keys 'Pattern not found' Enter
  echo "$KEY_S"
}
zampo_tab() { start "exec $pin $zampo $file /zqxjkv:79" zampo 'LINE: 1 '; keys 'No highlighted line after' Tab; echo "$KEY_S"; }
zampo_hex_end() {
  start "exec $pin $zampo $file" zampo 'LINE: 1 '
  keys '   0:' H
  keys "$last_offset:" End
  echo "$KEY_S"
}
# Goto goes no further than the lines read (End first), as the key's rule says.
zampo_goto_middle() {
  local middle=$(( lines / 2 ))
  start "exec $pin $zampo $file" zampo 'LINE: 1 '
  keys "LINE: $lines " End
  keys 'Goto Where:' g
  tm send-keys -t bench -l "$middle"
  keys "LINE: $middle " Enter
  echo "$KEY_S"
}

# memory_row NAME FUNCTION: RssAnon and VmHWM of one run.
memory_row() {
  local figures
  [[ -z "${ONLY:-}" || "$1" =~ $ONLY ]] || return 0
  figures=($($2 2>/dev/null))
  printf '   %-46s RssAnon %8s kB   VmHWM %8s kB%s\n' "$1" "${figures[0]}" "${figures[1]}" \
    "${figures[2]:+   (End ${figures[2]}s)}"
}

file100=$data/log-100.txt
file1g=$data/log-1024.txt
generate 100 "$file100"
generate 1024 "$file1g"
utf8=$data/utf8-1024.txt
generate_utf8 1024 "$utf8"
utf8_lines=$(wc -l < "$utf8")

for cpus in $CPUS; do
  if [ "$cpus" = all ]; then pin=""; label="$(nproc) CPUs"; else pin="taskset -c $cpus"; label="taskset -c $cpus"; fi
  echo "== $label"
  file=$file1g
  lines=$(wc -l < "$file")
  bytes=$(stat -c %s "$file")
  first_line=$(head -c 16 "$file")
  last_offset=$(printf '%X' $(( (bytes - 1) / 16 * 16 )))
  echo "-- 1 GB file: $lines lines, $bytes bytes"
  row "wc -l" wc_l
  row "grep -ic (missing string)" grep_ic
  row "first screen: zampo" zampo_first
  row "first screen: less" less_first
  row "End to the last line number: zampo" zampo_end
  row "End, 1 GB of UTF-8: zampo" utf8_end
  [ -z "${ZAMPO_BEFORE:-}" ] || row "End: the build in ZAMPO_BEFORE" before_end
  row "End: less -N" less_n_end
  row "End: less -n (no numbers: it seeks)" less_end
  [ -z "$have_most" ] || row "End: most" most_end
  memory_row "memory after End: zampo" zampo_end_mem
  memory_row "memory after End: less -n" less_end_mem
  [ -z "$have_most" ] || memory_row "memory after End: most" most_end_mem
  row "search for a missing string from line 1: zampo" zampo_search
  row "search: less" less_search
  row "Tab, no highlighted line: zampo" zampo_tab
  row "goto the middle line after End: zampo" zampo_goto_middle
  row "H then End, last offset shown: zampo" zampo_hex_end
  row "End through a pipe: zampo" zampo_pipe_end
  memory_row "memory after End through a pipe: zampo" zampo_pipe_mem
  row "End through a pipe: less -N" less_n_pipe_end
  [ -z "$have_most" ] || row "End through a pipe: most (waits for EOF)" most_pipe_end
  file=$file100
  lines=$(wc -l < "$file")
  first_line=$(head -c 16 "$file")
  echo "-- 100 MB file: $lines lines"
  row "End: zampo" zampo_end
  row "End: less -N" less_n_end
  [ -z "$have_most" ] || row "End: most" most_end
done

if [ "$BIG" -gt 0 ]; then
  big=$data/log-big.txt
  echo "== $BIG GB file made of the 1 GB one" >&2
  for ((i = 0; i < BIG; i++)); do cat "$file1g"; done > "$big"
  pin=""
  file=$big
  lines=$(wc -l < "$file")
  first_line=$(head -c 16 "$file")
  echo "-- $BIG GB file: $lines lines ($(nproc) CPUs, cache partly cold)"
  RUNS=1
  row "wc -l" wc_l
  row "first screen: zampo" zampo_first
  memory_row "End, memory after End: zampo" zampo_end_mem
  row "goto the middle line after End: zampo" zampo_goto_middle
  row "search for a missing string from line 1: zampo" zampo_search
  rm -f "$big"
  sparse=$data/nul-big.bin
  truncate -s "${BIG}G" "$sparse"
  echo "-- $BIG GB sparse file of NUL bytes: one line"
  file=$sparse
  nul_first() { start "exec $zampo $file" zampo 'LINE: 1 '; echo "$FIRST_S"; }
  nul_shift() { start "exec $zampo $file" zampo 'LINE: 1 '; keys 'COL: 425 ' Right Right Right Right Right Right Right Right; echo "$KEY_S"; }
  nul_search() {
    start "exec $zampo $file" zampo 'LINE: 1 '
    keys 'Search For:' f
    tm send-keys -t bench -l zqxjkv
    wait_for 'zqxjkv' 10
    keys 'LINE: 1 ' Enter
    echo "$KEY_S $(status_kb "$PID" VmHWM)kB" >&2
    echo "$KEY_S"
  }
  row "first screen: zampo" nul_first
  row "shift right 8 times (53 columns each): zampo" nul_shift
  row "search (missing) over the one line: zampo" nul_search
  rm -f "$sparse"
fi
