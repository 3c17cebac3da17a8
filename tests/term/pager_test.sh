#!/usr/bin/env bash
# As the pager of other programs, on a real terminal: started with no argument
# and the text on standard input, by git (colours on, in a scratch repository),
# by man with its formatting kept, and after ls --color=always; each shows the
# text with {Pipe} in the status row and q gives the shell back with status 0.
# Rotated logs: a gzip file shown decompressed, one cut short ending with the
# decoder's reason, and a zstd stream through a pipe.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

: "${ZAMPO_BUILD:?}"
term_workdir pager

# Leaves with q; the shell must report status 0.
leave() {
  term_keys q
  term_wait_text 'status=0' || term_fail "$1: q did not end it with status 0"
}

# --- git log with colours, in a repository of its own
term_git_repo 3 " of the scratch repository"
term_start 100 30
term_run "cd $WORK/repo && git -c core.pager=$ZAMPO_BIN -c color.ui=always log; echo status=\$?"
term_wait_text 'FILE: {Pipe}' || term_fail "git log: the pager did not start on standard input"
term_wait_text 'commit number 3 of the scratch repository' || term_fail "git log: no commit text"
term_screen | grep -qF 'Author: Test Author <author@example.invalid>' || term_fail "git log: no author line"
leave "git log"

# --- man with the pager set and its formatting kept
term_run "clear; MANWIDTH=80 MAN_KEEP_FORMATTING=1 PAGER=$ZAMPO_BIN man -l $ZAMPO_BUILD/zampo.1; echo status=\$?"
term_wait_text 'FILE: {Pipe}' || term_fail "man: the pager did not start on standard input"
term_wait_text 'viewer for text files, pipes and compressed files' || term_fail "man: no text"
leave "man"

# --- ls --color=always into the pager, with no argument
touch plain-file-one plain-file-two
mkdir a-directory
term_run "clear; cd $WORK && ls --color=always | $ZAMPO_BIN; echo status=\$?"
term_wait_text 'FILE: {Pipe}' || term_fail "ls: the pager did not start on standard input"
term_wait_text 'plain-file-two' || term_fail "ls: no file names"
leave "ls"

# --- compressed logs
seq -f 'log line %.0f' 1 50000 >app.log
gzip -c app.log >app.log.2.gz
head -c 20000 app.log.2.gz >cut.log.gz
zstd -q -c app.log >app.log.3.zst
term_run "clear; $ZAMPO_BIN app.log.2.gz; echo status=\$?"
term_wait_text 'LINE: 1  COL: 1  FILE: APP.LOG.2.GZ' || term_fail "gzip: no first screen"
term_screen | grep -q '^║log line 1  *║$' || term_fail "gzip: the first line is not decompressed"
term_keys End
term_wait_text 'LINE: 50000  COL' 30 || term_fail "gzip: End did not reach the last line"
term_screen | grep -qF 'log line 50000' || term_fail "gzip: the last line is not shown"
leave "gzip"
term_run "clear; $ZAMPO_BIN cut.log.gz; echo status=\$?"
term_wait_text 'LINE: 1  COL: 1  FILE: CUT.LOG.GZ' || term_fail "cut gzip: no first screen"
term_keys End
term_wait_text '<<  ZAMPO.EXE: Read error (gzip: unexpected end of file)  >>' 30 ||
  term_fail "cut gzip: no read-error line with the decoder's reason"
leave "cut gzip"
term_run "clear; cat app.log.3.zst | $ZAMPO_BIN; echo status=\$?"
term_wait_text 'FILE: {Pipe}' || term_fail "zstd pipe: no first screen"
term_screen | grep -q '^║log line 1  *║$' || term_fail "zstd pipe: the first line is not decompressed"
leave "zstd pipe"

echo "pager terminal tests passed"
