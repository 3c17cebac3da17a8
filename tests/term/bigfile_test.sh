#!/usr/bin/env bash
# Files read in place on a real terminal: End on a file of many blocks with its
# last lines and number, the hex view's End, a file cut to nothing while it is
# viewed, one line of 1 GiB of NUL bytes (sparse: nothing is read from disk),
# and a /proc file, read as a pipe; each ends with the shell given back.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

term_workdir bigfile

leave() {  # LABEL
  term_keys Escape
  term_wait_text 'status=0' || term_fail "$1: Esc did not end it with status 0"
}

# --- End on 1.2 million lines (several scan blocks), then the hex view's End
seq -f 'entry %.0f of the counted file' 1 1200000 >many.txt
term_start 80 25
term_run "$ZAMPO_BIN many.txt; echo status=\$?"
term_wait_text 'LINE: 1  COL' || term_fail "many: no first screen"
term_keys End
term_wait_text 'LINE: 1200000  COL: 1' 30 || term_fail "End did not reach the last line number"
term_screen | grep -q '^║entry 1200000 of the counted file  *║$' || term_fail "the last line is not shown"
term_keys H
term_wait_text '║   0:' || term_fail "no hex view"
last=$(printf '%X' $(( ($(stat -c %s many.txt) - 1) / 16 * 16 )))
term_keys End
term_wait_text "$last:" 10 || term_fail "hex End: no last offset $last"
leave "many"

# --- a file cut to nothing while viewed: the lines gone show the read error
seq 1 5000 >cut.txt
term_start 80 25
term_run "$ZAMPO_BIN cut.txt; echo status=\$?"
term_wait_text 'LINE: 1  COL' || term_fail "cut: no first screen"
: >cut.txt
term_keys PgDn
term_wait_text 'Read error (the file is shorter now)' || term_fail "no read-error line for the lines gone"
leave "cut"

# --- one line of 1 GiB of NUL bytes: shown, searched, counted
truncate -s 1G nul.bin
term_start 80 25
term_run "$ZAMPO_BIN nul.bin; echo status=\$?"
term_wait_text 'LINE: 1  COL: 1' || term_fail "nul: no first screen"
term_keys f
term_wait_text 'Search For:' || term_fail "nul: no search prompt"
term_literal 'missing'
term_keys Enter
term_wait_text 'LINE: 1  COL: 1' 60 || term_fail "nul: the search did not come back"
term_keys End
term_wait_text 'LINE: 1  COL' 60 || term_fail "nul: End did not count the one line"
leave "nul"

# --- a /proc file says 0 bytes and has content: read as a pipe
term_start 80 25
term_run "$ZAMPO_BIN /proc/self/status; echo status=\$?"
term_wait_text 'Name:' || term_fail "/proc: its content is not shown"
leave "/proc"
