#!/usr/bin/env bash
# Keys from other programs' habits on a real terminal: j and k move the bar,
# Space and b page, / asks for a search, q and Q leave with status 0; the
# legend ends with Esc=Quit at 80 columns and is cut as before at 40.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

term_workdir habit
seq -f 'row %.0f' 1 300 >rows.txt

# --- 80 columns: the legend, j k Space b /, and q
term_start 80 25
term_run "$ZAMPO_BIN rows.txt; echo status=\$?"
term_wait_text 'LINE: 1  COL: 1  FILE: ROWS.TXT' || term_fail "no first screen"
term_screen | grep -qF '╚F1=Help  F=Find(P=Prev N=Next)  [Alt+]0-9=Bookmarks  G=Goto  H=Hex  Esc=Quit  ╝' ||
  term_fail "the legend does not end with Esc=Quit"
term_keys j j j
term_wait_text 'LINE: 4  COL' || term_fail "j did not move down"
term_keys k
term_wait_text 'LINE: 3  COL' || term_fail "k did not move up"
# Space as PgDn: first the bar's line to the top, then a page of 22 rows.
term_keys Space
term_wait_re '^║row 3 +║$' || term_fail "Space did not bring the bar's line to the top"
term_keys Space
term_wait_text 'LINE: 25  COL' || term_fail "Space did not page down"
term_keys b b
term_wait_text 'LINE: 3  COL' || term_fail "b did not page up"
term_literal '/'
term_wait_text 'Search For:' || term_fail "/ did not ask for a search"
term_literal 'row 250'
term_keys Enter
term_wait_text 'LINE: 250  COL' || term_fail "the search from / did not find its line"
term_keys q
term_wait_text 'status=0' || term_fail "q did not leave with status 0"

term_run "clear; $ZAMPO_BIN rows.txt; echo status=\$?"
term_wait_text 'LINE: 1  COL: 1' || term_fail "no first screen for Q"
term_keys Q
term_wait_text 'status=0' || term_fail "Q did not leave with status 0"

# --- 40 columns: no room for Esc=Quit, the legend cut as it always was
term_start 40 25
term_run "$ZAMPO_BIN rows.txt"
term_wait_text 'LINE: 1  COL' || term_fail "no first screen on 40 columns"
term_screen | grep -qF '╚F1=Help  F=Find(P=Prev N=Next)  [Alt+]╝' || term_fail "legend on 40 columns"
term_keys q
term_wait_re '^\$ ?$' || term_fail "q on 40 columns"

echo "habit key terminal tests passed"
