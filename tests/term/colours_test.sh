#!/usr/bin/env bash
# Colours and overstrike of other programs on a real terminal: ls --color=always,
# git log with colours and man with its formatting kept, piped in, show their
# colours, bold and underline in the screen's cells and not one escape byte; a
# search finds text that escape sequences split; the bar lies over the colours;
# the copy to a non-terminal keeps every byte.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

term_workdir colours

expect_colours() {  # ROW COL WANT LABEL
  term_wait_colours "$1" "$2" "$3" ||
    term_fail "$4: cell $1,$2 has colours '$(term_cell_colours "$1" "$2")', want '$3'"
}
# Nothing of a sequence or a backspace on screen: no ESC or BS glyph, no "[0".
no_escape_bytes() {  # LABEL
  local screen
  screen=$(term_screen)
  ! grep -qE '←|◘|\[[0-9;]*m' <<<"$screen" || term_fail "$1: escape bytes on screen"
}
# The screen row (1 = the first text row) that holds TEXT.
row_of() { term_screen | grep -nF -- "$1" | head -1 | cut -d: -f1 | awk '{ print $1 - 1 }'; }
view() {  # COMMAND WAIT-FOR
  term_run "clear; $1; echo status=\$?"
  term_wait_text "$2" || term_fail "no screen for: $1"
}
leave() {  # LABEL
  term_keys Escape
  term_wait_text 'status=0' || term_fail "$1: Esc did not give the shell back"
}

term_start 80 25

# --- ls: a directory bold blue, a link bold cyan (bright in the PC palette), on
# the lines' blue; the first line under the bar in the bar's colours
mkdir files && cd files || exit 1
touch a-file && mkdir b-directory && ln -s a-file c-link
cd "$WORK" || exit 1
view "ls --color=always files | $ZAMPO_BIN '*'" 'c-link'
expect_colours 1 1 "11 5 0" "ls: the bar over the first name"
expect_colours 2 1 "12 4 0" "ls: the directory in bright blue"
expect_colours 3 1 "14 4 0" "ls: the link in bright cyan"
term_screen | grep -q '^║b-directory  *║$' || term_fail "ls: the directory's name is not alone on its row"
no_escape_bytes "ls"
leave "ls"

# --- git log with colours: the commit lines in brown (ANSI yellow); a search
# for text split by sequences finds it and shows the match in its colour
term_git_repo 2 ""
view "git -C repo -c color.ui=always log --decorate=short | $ZAMPO_BIN '*'" 'commit number 1'
second=$(term_screen | grep -n '^║commit ' | sed -n 2p | cut -d: -f1)
[ -n "$second" ] || term_fail "git log: no second commit line"
expect_colours $((second - 1)) 1 "3 4 0" "git log: a commit line in brown"
term_screen | grep -qF '(HEAD -> trunk)' || term_fail "git log: the decoration is not plain text"
no_escape_bytes "git log"
term_keys f
term_wait_text 'Search For:' || term_fail "git log: no search prompt"
term_literal 'HEAD -> trunk'
term_keys Enter
# "commit " and 40 hex digits and " (" come first: the match starts in cell 50.
expect_colours 1 50 "15 2 0" "git log: the match across the sequences"
expect_colours 1 62 "15 2 0" "git log: the match's last cell"
expect_colours 1 63 "11 5 0" "git log: the bar after the match"
leave "git log"

# --- man with its formatting kept: bold in bright yellow, underline in bright cyan
cat >page.1 <<'EOF'
.TH PAGE 1
.SH NAME
page \- a test page
.SH SYNOPSIS
.B bold
.I italic
EOF
view "MANWIDTH=60 MAN_KEEP_FORMATTING=1 man -l page.1 2>/dev/null | $ZAMPO_BIN '*'" 'SYNOPSIS'
name=$(row_of '║NAME')
[ -n "$name" ] || term_fail "man: NAME does not show once"
expect_colours "$name" 1 "11 4 0" "man: a bold heading"
# (a pipe's lines come one a look while idle: the synopsis may follow its heading)
term_wait_text 'bold italic' || term_fail "man: the synopsis is not its text"
synopsis=$(row_of 'bold italic')
[ -n "$synopsis" ] || term_fail "man: the synopsis is not its text"
expect_colours "$synopsis" 8 "11 4 0" "man: bold"
expect_colours "$synopsis" 13 "14 4 0" "man: underlined"
expect_colours "$synopsis" 12 "15 4 0" "man: the blank between them plain"
no_escape_bytes "man"
leave "man"

# --- /Raw shows the bytes
view "ls --color=always files | $ZAMPO_BIN '*' /Raw" 'c-link'
term_has_text '←[' || term_fail "/Raw: ESC does not show"
leave "/Raw"

# --- the copy to a non-terminal is the input byte for byte
ls --color=always files >listing
MAN_KEEP_FORMATTING=1 man -l page.1 2>/dev/null >>listing
"$ZAMPO_BIN" '*' <listing >copy || { echo "FAIL: the copy ended with $?" >&2; exit 1; }
cmp -s listing copy || { echo "FAIL: the copy differs from the input" >&2; exit 1; }
exit 0
