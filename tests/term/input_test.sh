#!/usr/bin/env bash
# The input on a real terminal: a key while a pipe is silent, the memory of an
# endless pipe, following a file (/Follow and T), a truncated followed file, and
# bad input: a FIFO nobody writes to, a writer that dies mid-line, a followed
# file replaced by a directory, a pipe left non-blocking, and no busy loop.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

term_workdir input

now_ms() { date +%s%3N; }

# The viewer's process id: a child of the pane's shell.
viewer_pid() { pgrep -P "$(term_value '#{pane_pid}')" -x zampo | head -1; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# --- a silent pipe: Esc ends the viewer at once, with status 0
term_start 80 25
# (The writer stays silent until the test lets it go, however slow the machine.)
term_run "(echo first; until [ -e $WORK/go ]; do sleep 0.05; done; echo second) | $ZAMPO_BIN '*'; echo status=\${PIPESTATUS[1]}"
term_wait_re '^║first  *║$' || term_fail "silent pipe: no first line"
start=$(now_ms)
term_keys Escape
term_wait_value '#{alternate_on}' 0 || term_fail "silent pipe: Esc did not end it"
took=$(($(now_ms) - start))
[ "$took" -lt 3000 ] || term_fail "silent pipe: Esc took $took ms"
# The shell goes on once the writer has gone.
! term_has_re '^status=' || term_fail "silent pipe: ended with the writer, not on the key"
touch "$WORK/go"
term_wait_text 'status=0' || term_fail "silent pipe: exit status"

# --- an endless pipe read ahead while idle: memory stays bounded
term_start 80 25
term_run "yes | $ZAMPO_BIN '*'; echo status=\$?"
term_wait_text 'FILE: {Pipe}' || term_fail "yes: no status row"
pid=$(viewer_pid)
[ -n "$pid" ] || term_fail "yes: no viewer process"
sleep 5  # idle, as a user who looks at the first screen
rss=$(rss_kb "$pid")
# (A sanitizer build keeps what it frees in quarantine: its figure means nothing.)
asan=$(ldd "$ZAMPO_BIN" | grep -c libasan || true)
[ "$asan" -gt 0 ] || [ "$rss" -lt $((64 * 1024)) ] || term_fail "yes: $rss kB resident after 5 s idle"
# End reads on until a key stops it; the viewer then works on what it read.
term_keys End
term_wait_re '(LINE: |line #)[0-9]{6,}' 20 || term_fail "yes: End did not read on"
term_keys Up
term_wait_re 'LINE: [0-9]{6,}  COL' 10 || term_fail "yes: the key did not stop End"
stopped=$(term_screen | grep -oE 'LINE: [0-9]+')
sleep 0.5
[ "$(term_screen | grep -oE 'LINE: [0-9]+')" = "$stopped" ] || term_fail "yes: End went on after the key"
term_keys Escape
term_wait_text 'status=0' 10 || term_fail "yes: Esc after End"

# --- search and Tab on an endless input stop on a key
for cmd in search tab; do
  term_start 80 25
  term_run "$ZAMPO_BIN /dev/zero /never:0x4F; echo status=\$?"
  term_wait_text 'FILE: /DEV/ZERO' || term_fail "/dev/zero: no status row"
  if [ "$cmd" = search ]; then
    term_literal 'f'
    term_wait_text 'Search For:' || term_fail "/dev/zero: no search prompt"
    term_literal 'never'
    term_keys Enter
  else
    term_keys Tab
  fi
  sleep 0.1
  term_keys Left
  term_wait_re 'Search stopped at line [0-9]+|Stopped looking at line [0-9]+' 10 ||
    term_fail "/dev/zero: $cmd not stopped by a key"
  # The idle read-ahead may still fill its 16 MiB beyond the bar; then no more.
  # (polled: a slow machine may take a while to fill it)
  pid=$(viewer_pid)
  rss_settles() {
    before=$(rss_kb "$pid")
    sleep 1
    after=$(rss_kb "$pid")
    [ "$after" -le $((before + 1024)) ]
  }
  term_poll 10 rss_settles || term_fail "/dev/zero: memory grows after the $cmd stopped ($before -> $after kB)"
  term_keys Escape
  term_wait_text 'status=0' 10 || term_fail "/dev/zero: Esc after $cmd"
done

# --- /Follow: each appended line shows at the bottom, the bar stays on it
seq -f 'log line %.0f' 1 100 >app.log
term_start 80 25
term_run "$ZAMPO_BIN app.log /Follow /EOF; echo status=\$?"
term_wait_text 'LINE: 100  COL: 1  FOLLOWING  FILE: APP.LOG' || term_fail "follow: no status row"
slow=0
for i in $(seq 101 120); do
  start=$(now_ms)
  echo "log line $i" >>app.log
  term_wait_text "LINE: $i  COL" 10 || term_fail "follow: line $i not shown"
  took=$(($(now_ms) - start))
  [ "$took" -le 250 ] || slow=$((slow + 1))
  while [ $(($(now_ms) - start)) -lt 100 ]; do sleep 0.01; done
done
# A loaded machine may miss now and then; most appends show within 250 ms.
[ "$slow" -le 4 ] || term_fail "follow: $slow of 20 appends took over 250 ms"
term_screen | grep -q '^║log line 120  *║$' || term_fail "follow: the last line is not on screen"
# No busy loop while following: under 2% of a CPU over 3 s.
pid=$(viewer_pid)
t0=$(cpu_ticks "$pid")
sleep 3
t1=$(cpu_ticks "$pid")
hz=$(getconf CLK_TCK)
[ $(((t1 - t0) * 100 * 100 / (3 * hz))) -lt 200 ] || term_fail "follow: $((t1 - t0)) ticks of CPU in 3 s idle"

# The bar moved up: lines are added below without scrolling (the down mark
# says there is more below the last row).
term_keys Up
term_wait_text 'LINE: 119  COL' || term_fail "follow: Up"
echo "log line 121" >>app.log
term_wait_re 'LINE: 119  COL.*▲▼' 10 || term_fail "follow: line 121 not added below"
term_screen | sed -n 2p | grep -q '^║log line 99  *║$' || term_fail "follow: the view scrolled"
term_keys End
term_wait_text 'LINE: 121  COL' || term_fail "follow: End did not go back to the bottom"

# --- a followed file that shrinks is read again from its start
: >app.log
echo "after rotation" >>app.log
# (Its half-second flash message is checked in the memory console's test.)
term_wait_re '^║after rotation  *║$' 10 || term_fail "truncate: the new first line"
term_wait_text 'LINE: 1  COL' 10 || term_fail "truncate: not read again"
term_lacks_text 'log line 5' || term_fail "truncate: old lines kept"

# --- replaced by a directory: what was read stays, nothing breaks
rm app.log
mkdir app.log
echo "never read" >app.log/inside
sleep 0.5
term_screen | grep -q '^║after rotation  *║$' || term_fail "directory: lost what was read"
term_keys Escape
term_wait_text 'status=0' 10 || term_fail "follow: Esc"
rm -rf app.log

# --- T toggles following
printf 'one\ntwo\n' >t.log
term_start 80 25
term_run "$ZAMPO_BIN t.log; echo status=\$?"
term_wait_text 'LINE: 1  COL: 1  FILE: T.LOG' || term_fail "T: no status row"
term_literal 'T'
term_wait_text 'FOLLOWING' 10 || term_fail "T: not following"
echo three >>t.log
term_wait_re '^║three  *║$' 10 || term_fail "T: appended line not shown"
term_literal 't'
term_wait_gone 'FOLLOWING' 10 || term_fail "T: still following"
echo four >>t.log
sleep 0.5
! term_has_re '^║four  *║$' || term_fail "T: read on without following"
term_keys End
term_wait_text 'LINE: 4  COL' 10 || term_fail "End did not read what the file gained"
term_keys Escape
term_wait_text 'status=0' 10 || term_fail "T: Esc"

# --- a FIFO that no writer opens: the viewer starts, and ends on Esc
mkfifo nobody
term_start 80 25
term_run "$ZAMPO_BIN nobody; echo status=\$?"
term_wait_text 'FILE: NOBODY' 10 || term_fail "fifo: no screen"
term_keys Escape
term_wait_text 'status=0' 10 || term_fail "fifo: Esc"

# --- a writer that dies mid-line: the partial line is kept
printf '%s\n' "printf 'whole\\npart'" 'kill -KILL $$' >writer.sh
term_start 80 25
term_run "sh writer.sh | $ZAMPO_BIN '*'; echo status=\$?"
term_wait_re '^║part  *║$' 10 || term_fail "partial line lost"
term_keys Escape
term_wait_text 'status=0' 10 || term_fail "partial: Esc"

# --- standard input left non-blocking by whoever made it
term_start 80 25
term_run "(sleep 1; echo late) | { perl -MFcntl -e 'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die'; $ZAMPO_BIN '*'; echo status=\$?; }"
term_wait_text 'FILE: {Pipe}' 10 || term_fail "non-blocking: no screen"
pid=$(viewer_pid)
t0=$(cpu_ticks "$pid")
term_wait_re '^║late  *║$' 10 || term_fail "non-blocking: the late line"
t1=$(cpu_ticks "$pid")
[ $((t1 - t0)) -le $(($(getconf CLK_TCK) / 10)) ] || term_fail "non-blocking: busy while waiting ($((t1 - t0)) ticks)"
term_keys Escape
term_wait_text 'status=0' 10 || term_fail "non-blocking: Esc"

# --- out of memory while reading: said on the status row, not shown as the end
# (an address-space limit means nothing to a sanitizer build, which reserves
# far more up front)
if [ "$asan" = 0 ]; then
  seq -f 'row %.0f of a file too big for the limit' 1 400000 >big.txt
  term_start 80 25
  # A file is read in place and stores no lines: its lines come through a pipe.
  term_run "cat big.txt | prlimit --as=$((16 << 20)) $ZAMPO_BIN '*'; echo status=\$?"
  # The read-ahead runs out while idle already.
  term_wait_re 'Not enough memory: input shown up to line [0-9]+ ' 20 || term_fail "memory: not said"
  term_keys End
  term_wait_re 'Not enough memory: input shown up to line [0-9]+ ' 20 || term_fail "memory: not said"
  term_screen | grep -q '▲∙∙∙║' || term_fail "memory: the marks say the whole input was read"
  term_keys Home
  term_wait_text 'LINE: 1  COL' 10 || term_fail "memory: the viewer does not go on"
  term_keys Escape
  term_wait_text 'status=0' 10 || term_fail "memory: Esc"
fi

echo "input terminal tests passed"
