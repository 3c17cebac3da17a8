#!/usr/bin/env bash
# Times the whole program through tmux on generated log-like files of 100 MB and
# 1 GB and on a pipe: time to the first screen, time from End until the status row
# shows the last line's number, and the process's peak memory (VmHWM). wc -l runs
# on the same inputs in the same run as the floor; the reference figures that the
# goals are set against are printed beside, as ratios.
#
#   bash bench/run.sh [build-dir] [sizes in MB...]     (default: build 100 1024)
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

# Reference medians (seconds) from going to the end of inputs of the same sizes
# on this machine class. The pipe's was taken on a 1 GB pipe; the 2.28 s here is
# that figure scaled linearly to the 100 MB pipe measured below (extrapolated).
declare -A reference=([100]=0.92 [1024]=7.2 [pipe100]=2.28)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

generate() {  # size-in-MB file
  [ -s "$2" ] && return
  echo "generating $2 ($1 MB)..." >&2
  perl -e '
    srand(42); my $target = $ARGV[0] * 1024 * 1024; my $n = 0;
    my @w = qw(INFO WARN DEBUG ERROR request served user cache miss hit db query took ms
               GET POST /api/v1/items /login session token expired retry backend ok);
    open(my $o, ">", $ARGV[1]) or die; my $buf = "";
    while ($n < $target) {
      my $len = 20 + int(rand(181)); my $l = sprintf("2026-12-%02d %05d", 1 + $n % 28, $n % 99991);
      while (length($l) < $len) { $l .= (rand() < 0.05 ? "\t" : " ") . $w[int(rand(@w))]; }
      $l = substr($l, 0, $len) . "\n"; $buf .= $l; $n += length($l);
      if (length($buf) > 1 << 20) { print $o $buf; $buf = ""; }
    }
    print $o $buf;' "$1" "$2"
}

wait_for() {  # pattern timeout-seconds
  local deadline=$(( $(date +%s) + $2 ))
  while ! tm capture-pane -p -t bench 2>/dev/null | grep -q -- "$1"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "timeout waiting for $1" >&2; return 1; }
    sleep 0.01
  done
}

measure() {  # label command expected-last-line
  local label=$1 cmd=$2 last=$3
  tm kill-server 2>/dev/null || true
  local t0 t1 t2 t3 pid hwm
  t0=$(now)
  tm new-session -d -s bench -x 80 -y 25 "$cmd"
  wait_for 'LINE: 1 ' 60
  t1=$(now)
  # The pane runs zampo itself, or a shell whose child it is (the pipe).
  pid=$(tm display -p -t bench '#{pane_pid}')
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = zampo ] || pid=$(pgrep -x -P "$pid" zampo)
  t2=$(now)
  tm send-keys -t bench End
  wait_for "LINE: $last " 600
  t3=$(now)
  hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
  tm send-keys -t bench Escape
  printf '%-10s first screen %6ss   End %7ss   VmHWM %8s kB' "$label" "$(elapsed "$t0" "$t1")" \
    "$(elapsed "$t2" "$t3")" "$hwm"
  END_SECONDS=$(elapsed "$t2" "$t3")
  HWM=$hwm
}

for mb in "${sizes[@]}"; do
  file=$out/log-$mb.txt
  generate "$mb" "$file"
  lines=$(wc -l < "$file")
  bytes=$(stat -c %s "$file")
  t0=$(now); wc -l "$file" >/dev/null; t1=$(now); wc=$(elapsed "$t0" "$t1")
  echo "== $mb MB: $lines lines; wc -l ${wc}s"
  measure "file" "exec $zampo $file" "$lines"
  per_line=$(awk -v h="$HWM" -v b="$bytes" -v n="$lines" 'BEGIN { printf "%.1f", (h * 1024 - b) / n }')
  ref=${reference[$mb]:-}
  echo "   ratio to wc -l $(awk -v a="$END_SECONDS" -v b="$wc" 'BEGIN { printf "%.1f", a / b }')x${ref:+, to the reference $(awk -v a="$END_SECONDS" -v b="$ref" 'BEGIN { printf "%.2f", a / b }')x}; memory beyond text ${per_line} B/line"
  if [ "$mb" = 100 ]; then
    measure "pipe" "cat $file | exec $zampo '*'" "$lines"
    echo "   ratio to the reference (extrapolated) $(awk -v a="$END_SECONDS" -v b="${reference[pipe100]}" 'BEGIN { printf "%.2f", a / b }')x"
  fi
done
