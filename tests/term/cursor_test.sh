#!/usr/bin/env bash
# The terminal as it is: the cursor visible at both prompts in insert and
# overwrite mode under each terminal description, with the block and underline
# shapes sent where the description has them (Ss) and the terminal's own shape
# sent back (Se) at the end and on Ctrl+Z; Ctrl+S reaching the program as a key
# (a beep, and the next key still works); a terminal that cannot address the
# cursor getting the input copied.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

term_workdir cursor
seq -f 'line %.0f' 1 50 >lines.txt
seq -f 'line %.0f' 1 5 >few.txt

# Everything the program writes to the pane, from here on.
capture_output() {
  : >"$WORK/out"
  term_tmux pipe-pane -O "cat >>$WORK/out"
}
output_has() { grep -qaF -- "$(printf '%b' "$1")" "$WORK/out"; }

# check_prompts TERM HAS_SHAPES: both prompts, both modes.
check_prompts() {
  local inside=$1 shapes=$2 key prompt
  term_start 80 25 "$inside"
  capture_output
  term_run "$ZAMPO_BIN lines.txt; echo rc=\$?"
  term_wait_text 'LINE: 1  COL: 1' || term_fail "$inside: no first screen"
  [ "$(term_value '#{cursor_flag}')" = 0 ] || term_fail "$inside: cursor shown in the viewer"
  for key in f g; do
    prompt='Search For:'
    [ "$key" = g ] && prompt='Goto Where:'
    term_keys "$key"
    term_wait_text "$prompt" || term_fail "$inside: no \"$prompt\""
    term_wait_value '#{cursor_flag}' 1 ||
      term_fail "$inside: no cursor at \"$prompt\" in insert mode"
    term_literal 12
    term_wait_value '#{cursor_x}' 15 || term_fail "$inside: cursor not behind the text"
    term_keys IC
    term_literal 3
    term_wait_value '#{cursor_x}' 16 || term_fail "$inside: overwrite typing"
    term_wait_value '#{cursor_flag}' 1 ||
      term_fail "$inside: no cursor at \"$prompt\" in overwrite mode"
    term_keys Escape Escape
    term_wait_gone "$prompt" || term_fail "$inside: Esc Esc did not leave \"$prompt\""
  done
  if [ "$shapes" = 1 ]; then
    output_has '\e[1 q' || term_fail "$inside: no block cursor sent for insert mode"
    output_has '\e[3 q' || term_fail "$inside: no underline cursor sent for overwrite mode"
  else
    output_has ' q' && grep -qaE $'\e\\[[0-9] q' "$WORK/out" &&
      term_fail "$inside: a cursor shape was sent to a terminal without shapes"
  fi
  term_keys Escape
  term_wait_text 'rc=0' || term_fail "$inside: Esc did not end it"
  [ "$(term_value '#{cursor_flag}')" = 1 ] || term_fail "$inside: cursor hidden after the end"
  if [ "$shapes" = 1 ]; then
    # The terminal's own shape (Se) after the last shape set.
    perl -0777 -ne 'exit(/\e\[[13] q(?!.*\e\[[13] q).*\e\[2 q/s ? 0 : 1)' "$WORK/out" ||
      term_fail "$inside: the cursor shape was not given back"
  fi
  term_stop
}

for row in tmux-256color:1 screen-256color:0 xterm-256color:1 linux:0; do
  check_prompts "${row%%:*}" "${row#*:}"
done

# --- Ctrl+S is a key: it beeps, and Down right after it moves the bar
term_start 80 25
capture_output
term_run "stty -a >$WORK/modes.before; $ZAMPO_BIN lines.txt; stty -a >$WORK/modes.after; echo rc=\$?"
term_wait_text 'LINE: 1  COL: 1' || term_fail "Ctrl+S: no first screen"
grep -q ' ixon' "$WORK/modes.before" || term_fail "the shell's terminal had flow control off already"
: >"$WORK/out"
term_keys C-s
term_poll 5 grep -qa $'\a' "$WORK/out" || term_fail "Ctrl+S gave no beep"
term_keys Down
term_wait_text 'LINE: 2  COL: 1' || term_fail "Down after Ctrl+S did not move: the screen froze"
term_keys C-q Escape
term_wait_text 'rc=0' || term_fail "Ctrl+S: Esc did not end it"
cmp -s "$WORK/modes.before" "$WORK/modes.after" || term_fail "flow control not given back"

# --- Ctrl+Z at a prompt gives the terminal's own shape back, fg sets it again
term_start 80 25
capture_output
term_run "$ZAMPO_BIN lines.txt; echo rc=\$?"
term_wait_text 'LINE: 1  COL: 1' || term_fail "suspend: no first screen"
term_keys g
term_wait_text 'Goto Where:' || term_fail "suspend: no prompt"
term_keys IC
term_poll 5 output_has '\e[3 q' || term_fail "suspend: no underline"
: >"$WORK/out"
term_keys C-z
term_wait_text 'Stopped' || term_fail "suspend: Ctrl+Z"
output_has '\e[2 q' || term_fail "suspend: the cursor's shape was not given back"
: >"$WORK/out"
term_run "fg"
term_wait_text 'Goto Where:' || term_fail "suspend: fg"
term_poll 5 output_has '\e[3 q' || term_fail "suspend: the underline was not set again"
term_wait_value '#{cursor_flag}' 1 || term_fail "suspend: no cursor after fg"
# The prompt is empty: one Esc leaves it (a second would end the program, and
# the third would then reach the shell before its prompt, echoed as ^[).
term_keys Escape
term_wait_gone 'Goto Where:' || term_fail "suspend: Esc"
term_wait_text 'LINE: 1  COL: 1' || term_fail "suspend: Esc did not go back to the viewer"
term_keys Escape
term_wait_re '^\$ ?$' || term_fail "suspend: Esc did not end it"
term_stop

# --- a terminal that cannot address the cursor: the input is copied
term_start 80 25
for type in dumb no-such-terminal; do
  term_run "clear; TERM=$type $ZAMPO_BIN few.txt; echo rc=\$?"
  term_wait_text 'rc=0' || term_fail "TERM=$type: no end"
  [ "$(term_value '#{alternate_on}')" = 0 ] || term_fail "TERM=$type: the screen was taken"
  term_has_re '^line 1$' && term_has_re '^line 5$' || term_fail "TERM=$type: the input was not copied"
  [ "$(term_screen | grep -c 'copying the input')" = 1 ] ||
    term_fail "TERM=$type: not said once that the input is copied"
done

echo "cursor_test: cursor, flow control and dumb terminals as expected"
