#!/usr/bin/env bash
# Times the whole program through tmux on generated log-like files of 100 MB and
# 1 GB and on a pipe: time to the first screen, time from End until the status row
# shows the last line's number, and the process's peak memory (VmHWM). The figures
# it is compared with are measured in the same run on the same inputs: two other
# pagers going to the end the same way (less with End, until "(END)"; most with B,
# until "100%"), and wc -l and grep -ic as the floor of reading the input at all.
# most is installed with apt-get when missing (here only, never in CI); without it
# its column is left out. For text, End also runs on a file of the same size of
# mostly non-ASCII UTF-8 (Cyrillic, Greek, accented Latin, CJK, a few emoji), and,
# with ZAMPO_BEFORE set to the build directory of an earlier program, that program
# runs End on the ASCII file in the same run. End runs too on the ASCII file with
# colour sequences on every line, as grep --color=always writes them (the goal:
# within 1.5 times the plain file's End); ZAMPO_COLOURS_ONLY=1 runs just those two.
# The largest file is also timed compressed with zstd and gzip, beside
# `zstdcat FILE | wc -l` and `zcat FILE | wc -l`.
#
#   bash bench/run.sh [build-dir] [sizes in MB...]     (default: build 100 1024)
#   ZAMPO_BEFORE=/path/to/old/build bash bench/run.sh build 1024
#   ZAMPO_COLOURS_ONLY=1 bash bench/run.sh build 1024
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1024)
zampo=$(cd "$build" && pwd)/zampo
[ -x "$zampo" ] || { echo "no zampo in $build: run make first" >&2; exit 1; }
out=$here/out
mkdir -p "$out"
sock=zampo-bench-$$
tm() { tmux -L "$sock" "$@"; }
trap 'tm kill-server 2>/dev/null || true' EXIT
export LANG=C.UTF-8
. "$here/lib.sh"

# The log with its dates, ERROR and WARN coloured by grep: sequences on every line.
generate_colours() {  # plain-file file
  [ -s "$2" ] && return
  echo "generating $2 (grep --color=always)..." >&2
  GREP_COLORS= grep --color=always -e '^2026-12-[0-9]*' -e ERROR -e WARN "$1" >"$2"
}

wait_for() {  # pattern timeout-seconds
  local deadline=$(( $(date +%s) + $2 ))
  while ! tm capture-pane -p -t bench 2>/dev/null | grep -q -- "$1"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "timeout waiting for $1" >&2; return 1; }
    sleep 0.01
  done
}

# measure LABEL PROGRAM COMMAND FIRST-PATTERN END-KEY END-PATTERN: runs COMMAND in
# a fresh pane, waits for its first screen, sends END-KEY and waits for END-PATTERN.
# Sets FIRST and END (seconds) and HWM (kB) of the process named PROGRAM.
measure() {
  local label=$1 program=$2 cmd=$3 first=$4 key=$5 done=$6
  tm kill-server 2>/dev/null || true
  local t0 t1 t2 t3 pid
  t0=$(now)
  tm new-session -d -s bench -x 80 -y 25 "$cmd"
  wait_for "$first" 60
  t1=$(now)
  # The pane runs the program itself, or a shell whose child it is (the pipe).
  pid=$(tm display -p -t bench '#{pane_pid}')
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ] || pid=$(pgrep -x -P "$pid" "$program")
  t2=$(now)
  tm send-keys -t bench "$key"
  wait_for "$done" 600
  t3=$(now)
  HWM=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
  tm kill-server 2>/dev/null || true
  FIRST=$(elapsed "$t0" "$t1")
  END=$(elapsed "$t2" "$t3")
  printf '   %-12s first screen %6ss   End %7ss   VmHWM %8s kB\n' "$label" "$FIRST" "$END" "$HWM"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# timed COMMAND...: the seconds it takes, its output dropped.
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  elapsed "$t0" "$t1"
}

for mb in "${sizes[@]}"; do
  file=$out/log-$mb.txt
  generate "$mb" "$file"
  lines=$(wc -l < "$file")
  bytes=$(stat -c %s "$file")
  wc=$(timed wc -l "$file")
  grep=$(timed grep -ic error "$file")
  echo "== $mb MB: $lines lines; wc -l ${wc}s, grep -ic ${grep}s"
  first_line=$(head -c 16 "$file")
  measure "zampo" zampo "exec $zampo $file" 'LINE: 1 ' End "LINE: $lines "
  zampo_end=$END
  zampo_hwm=$HWM
  colours=$out/colours-$mb.txt
  generate_colours "$file" "$colours"
  measure "zampo colour" zampo "exec $zampo $colours" 'LINE: 1 ' End "LINE: $lines "
  echo "   End: colours ($(stat -c %s "$colours") bytes, $(grep -c $'\x1b' "$colours") lines with ESC)/plain $(ratio "$END" "$zampo_end")x"
  [ -z "${ZAMPO_COLOURS_ONLY:-}" ] || continue
  utf8=$out/utf8-$mb.txt
  generate_utf8 "$mb" "$utf8"
  utf8_lines=$(wc -l < "$utf8")
  measure "zampo UTF-8" zampo "exec $zampo $utf8" 'LINE: 1 ' End "LINE: $utf8_lines "
  echo "   End: UTF-8 ($(stat -c %s "$utf8") bytes, $utf8_lines lines)/ASCII $(ratio "$END" "$zampo_end")x"
  if [ -n "${ZAMPO_BEFORE:-}" ]; then
    measure "before" zampo "exec $(cd "$ZAMPO_BEFORE" && pwd)/zampo $file" 'LINE: 1 ' End "LINE: $lines "
    echo "   End on ASCII: zampo/before $(ratio "$zampo_end" "$END")x"
  fi
  measure "less" less "exec less $file" "$first_line" End '(END)'
  less_end=$END
  most_end=""
  if [ -n "$have_most" ]; then
    measure "most" most "exec most $file" "$first_line" B '100%'
    most_end=$END
  fi
  per_line=$(awk -v h="$zampo_hwm" -v b="$bytes" -v n="$lines" 'BEGIN { printf "%.1f", (h * 1024 - b) / n }')
  echo "   End: zampo/less $(ratio "$zampo_end" "$less_end")x${most_end:+, zampo/most $(ratio "$zampo_end" "$most_end")x}, zampo/wc -l $(ratio "$zampo_end" "$wc")x, zampo/grep -ic $(ratio "$zampo_end" "$grep")x; zampo's memory beyond the text ${per_line} B/line"
  if [ "$mb" = "${sizes[0]}" ]; then
    measure "zampo pipe" zampo "cat $file | exec $zampo '*'" 'LINE: 1 ' End "LINE: $lines "
    zampo_end=$END
    measure "less pipe" less "cat $file | exec less" "$first_line" End '(END)'
    echo "   End on the pipe: zampo/less $(ratio "$zampo_end" "$END")x"
  fi
done

# The largest size again, compressed: End against the tools' own decoding.
[ -z "${ZAMPO_COLOURS_ONLY:-}" ] || exit 0
mb=${sizes[-1]}
file=$out/log-$mb.txt
lines=$(wc -l < "$file")
for kind in zstd gzip; do
  case $kind in
    zstd) packed=$file.zst; make=(zstd -q -T0 -c); cat=zstdcat ;;
    gzip) packed=$file.gz; make=(gzip -c); cat=zcat ;;
  esac
  [ -s "$packed" ] || { echo "compressing $packed..." >&2; "${make[@]}" "$file" >"$packed.part" && mv "$packed.part" "$packed"; }
  t0=$(now); $cat "$packed" | wc -l >/dev/null; t1=$(now); floor=$(elapsed "$t0" "$t1")
  echo "== $mb MB as $kind ($(stat -c %s "$packed") bytes): $cat | wc -l ${floor}s"
  measure "zampo $kind" zampo "exec $zampo $packed" 'LINE: 1 ' End "LINE: $lines "
  echo "   End: zampo/($cat | wc -l) $(ratio "$END" "$floor")x"
done

# Files of any size (read in place, End, memory, search, Tab, the hex view, a
# pipe, at every CPU and under taskset, BIG=32 for 32 GB): bench/bigfiles.sh.
[ -n "${ZAMPO_COLOURS_ONLY:-}" ] || bash "$here/bigfiles.sh" "$build"
