#!/usr/bin/env bash
# The viewer on a real terminal: the first screen and its colours, a narrow
# screen, End on a long file, a slow pipe, search, the hex view against xxd,
# help and back, and Esc giving the shell back with status 0.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

term_workdir viewer

printf 'first line\nsecond line\nthird line\n' >small.txt

# Polls until the cell has the colours; fails with the label and what it has.
expect_colours() {  # ROW COL WANT LABEL
  term_wait_colours "$1" "$2" "$3" ||
    term_fail "$4: cell $1,$2 has colours '$(term_cell_colours "$1" "$2")', want '$3'"
}

# --- the first screen and its colours; Esc gives the shell back with status 0
term_start 80 25
term_run 'echo before-the-viewer'
term_run "$ZAMPO_BIN small.txt; echo status=\$?"
term_wait_text 'LINE: 1  COL: 1  FILE: SMALL.TXT' || term_fail "no status row"
screen=$(term_screen)
grep -q '^║first line  *║$' <<<"$screen" || term_fail "first line not in its row"
grep -q '^║second line  *║$' <<<"$screen" || term_fail "second line not in its row"
grep -q '^║·*║$' <<<"$screen" || term_fail "no rows past the end"
grep -qF '╚F1=Help  F=Find(P=Prev N=Next)  [Alt+]0-9=Bookmarks  G=Goto  H=Hex' <<<"$screen" ||
  term_fail "no key legend"
# PC colours: bar 0x5E yellow on magenta, lines 0x1F white on blue, past the end
# 0x7F white on light grey (shown as grey), status 0x3B light cyan on cyan,
# legend 0x31 blue on cyan with its key names 0x3E yellow on cyan.
expect_colours 1 1 "11 5 0" "bar"
expect_colours 2 1 "15 4 0" "line"
expect_colours 5 1 "15 7 0" "past the end"
expect_colours 23 1 "14 6 0" "status row"
expect_colours 24 1 "11 6 0" "legend key name"
expect_colours 24 3 "4 6 0" "legend text"
term_keys Escape
term_wait_text 'status=0' || term_fail "Esc did not end it with status 0"
term_screen | grep -qx 'before-the-viewer' || term_fail "the shell's screen did not come back"

# --- a narrow screen: the short title, the legend cut at the window's width
term_start 40 25
term_run "$ZAMPO_BIN small.txt"
term_wait_text '► (C) ZAMPO developers ◄' || term_fail "no short title on 40 columns"
term_screen | grep -qF '╚F1=Help  F=Find(P=Prev N=Next)  [Alt+]╝' || term_fail "legend not cut at 38"
term_keys Escape
term_wait_re '^\$ ?$' || term_fail "Esc on 40 columns"

# --- End on a long file
seq -f 'row %.0f of the long file' 1 200000 >long.txt
term_start 80 25
term_run "$ZAMPO_BIN long.txt"
term_wait_text 'LINE: 1  COL' || term_fail "long file: no first screen"
term_keys End
term_wait_text 'LINE: 200000  COL: 1' 60 || term_fail "End did not reach the last line"
term_screen | grep -qF 'row 200000 of the long file' || term_fail "last line not shown"
term_keys Escape
term_wait_re '^\$ ?$' || term_fail "Esc after End"

# --- a slow pipe: the first line shows at once; a key interrupts End
term_start 80 25
term_run "(for i in \$(seq 1 200); do echo pipe line \$i; sleep 0.05; done) | $ZAMPO_BIN '*'"
term_wait_text 'pipe line 1' 3 || term_fail "the pipe's first line did not show at once"
term_keys End
# Line 1 is shown before End; only the wait message or a later line is End's.
term_wait_re 'Please wait - Up to line #|LINE: ([2-9]|[1-9][0-9]+)  COL: 1  FILE: \{Pipe\}' 5 ||
  term_fail "End on the pipe"
term_keys Home
term_wait_text 'LINE: 1  COL: 1  FILE: {Pipe}' 3 || term_fail "Home did not interrupt End"
term_screen | grep -qF 'pipe line 200' && term_fail "the pipe had ended already: nothing was interrupted"
term_keys H
term_keys Escape
term_wait_re '^\$ ?$' 10 || term_fail "Esc on the pipe"

# --- search with F, N and P, the match in its colour (0x2F white on green)
printf 'nothing here\nan apple a day\nno\napple pie apple\n' >fruit.txt
term_start 80 25
term_run "$ZAMPO_BIN fruit.txt"
term_wait_text 'LINE: 1  COL' || term_fail "fruit: no first screen"
term_keys f
term_wait_text 'Search For:' || term_fail "no search prompt"
term_literal 'APPLE'
term_keys Enter
term_wait_text 'LINE: 2  COL' || term_fail "F did not find the first apple"
expect_colours 2 4 "15 2 0" "first match"
expect_colours 2 9 "11 5 0" "bar after the match"
term_keys n
term_wait_text 'LINE: 4  COL' || term_fail "N did not find the next apple"
expect_colours 4 1 "15 2 0" "second match"
term_keys n
expect_colours 4 11 "15 2 0" "third match"
term_keys p
expect_colours 4 1 "15 2 0" "P goes back"
term_wait_text 'LINE: 4  COL' || term_fail "P"
term_keys Escape
term_wait_re '^\$ ?$' || term_fail "Esc after search"

# --- the hex view of a binary file against xxd
head -c 100 /dev/urandom >random.bin
term_start 80 25
term_run "$ZAMPO_BIN random.bin /Hex"
term_wait_text '  60:' || term_fail "no hex dump"
# Columns 6..40 of rows 1..7 hold the hex digits; xxd -p gives the same bytes.
shown=$(term_screen | sed -n '2,8p' | sed 's/^║//' | cut -c 6-40 | tr -d ' \n')
want=$(xxd -p -u random.bin | tr -d '\n')
[ "$shown" = "$want" ] || term_fail "hex digits differ from xxd: $shown vs $want"
term_keys h
term_wait_text 'LINE: 1  COL: 1  FILE: RANDOM.BIN' || term_fail "h back to text"
term_keys Escape
term_wait_re '^\$ ?$' || term_fail "Esc after hex"

# --- help and back, the screen as it was
term_start 80 25
term_run "$ZAMPO_BIN small.txt"
# Read to the end: the status row ends in blanks, not the more-to-come marks.
term_wait_re 'LINE: 1  COL: 1  FILE: SMALL\.TXT +║$' || term_fail "help: no first screen read to the end"
before=$(term_screen)
term_keys F1
term_wait_text 'ZAMPO Help' || term_fail "F1 showed no help"
term_screen | grep -q '^║Keys ' || term_fail "help not opened at Keys"
term_keys Escape
term_wait_gone 'ZAMPO Help' || term_fail "Esc did not leave help"
term_wait_screen "$before" || term_fail "the viewer's screen changed after help"
term_keys Escape
term_wait_re '^\$ ?$' || term_fail "Esc after help"

echo "viewer terminal tests passed"
