#!/usr/bin/env bash
# Leaving the screen: after Esc, Ctrl+C (status 130), Ctrl+\ (131), SIGTERM (143),
# SIGHUP (129) and every other signal that ends the process (with its own status)
# the terminal is back as it was: the text before the program and the shell prompt
# visible again, the alternate screen left, colours reset, the cursor visible,
# keypad mode off and the terminal modes those of before. Ctrl+Z gives the
# terminal back too, and on resume the whole screen is drawn again.
set -u
. "$(dirname "$0")/lib.sh"

term_workdir leave
printf 'first line\nsecond line\n' >"$WORK/text"

# On a cleared screen, some text and then the program, with its pid written
# down so that a signal can reach it alone. "then" follows the program on its
# command line (the status and the modes after it, unless it is to be resumed).
STARTS=0
AFTER="echo rc=\$?; stty -g >$WORK/after"
start_program() {
  local context=$1 then=${2-$AFTER}
  rm -f "$WORK/pid" "$WORK/after"
  # A mark of this start: the earlier text of the last one is still on the
  # screen, and keys typed before the shell is done would be echoed into it.
  STARTS=$((STARTS + 1))
  term_run "clear; stty -g >$WORK/before; echo BEFORE-ONE; echo BEFORE-TWO; echo start-$STARTS"
  term_wait_re "^start-$STARTS\$" || term_fail "$context: shell did not answer"
  term_run "sh -c 'echo \$\$ >$WORK/pid; exec \"\$0\" \"\$@\"' $ZAMPO_BIN $WORK/text${then:+; $then}"
  term_wait_value '#{alternate_on}' 1 || term_fail "$context: the screen was not taken"
  term_wait_text "╝" || term_fail "$context: no frame"
}

program_pid() { cat "$WORK/pid"; }

# The terminal as the shell had it: its text, modes and colours.
expect_given_back() {
  local context=$1 status=$2
  term_wait_re '^rc=[0-9]+$' || term_fail "$context: the program did not end"
  term_has_re "^rc=$status\$" || term_fail "$context: exit status not $status"
  term_has_re '^BEFORE-ONE$' && term_has_re '^BEFORE-TWO$' ||
    term_fail "$context: the earlier text is not back"
  term_wait_re '^\$ ?$' || term_fail "$context: no prompt"
  term_lacks_text "╔" || term_fail "$context: the frame is still shown"
  local what want
  for what in alternate_on:0 cursor_flag:1 keypad_flag:0 keypad_cursor_flag:0; do
    want=${what#*:}
    what=${what%%:*}
    [ "$(term_value "#{$what}")" = "$want" ] || term_fail "$context: $what is not $want"
  done
  term_poll 10 test -s "$WORK/after" || term_fail "$context: stty did not run"
  cmp -s "$WORK/before" "$WORK/after" ||
    term_fail "$context: terminal modes changed: $(cat "$WORK/before") -> $(cat "$WORK/after")"
  # The status line was written after the program ended: default colours.
  local coloured
  coloured=$(term_cells | awk -F '\t' '$6 != " " && ($3 != "d" || $4 != "d" || $5 != 0)' |
    grep -c . || true)
  [ "$coloured" = 0 ] || term_fail "$context: $coloured cells keep colours after the end"
}

term_start 80 25

start_program Esc
term_keys Escape
expect_given_back Esc 0

start_program Ctrl+C
term_keys C-c
expect_given_back Ctrl+C 130

start_program Ctrl+Backslash
term_keys 'C-\'
expect_given_back Ctrl+Backslash 131

start_program SIGTERM
kill -TERM "$(program_pid)"
expect_given_back SIGTERM 143

start_program SIGHUP
kill -HUP "$(program_pid)"
expect_given_back SIGHUP 129

# Every other signal whose default action ends the process: the terminal back,
# then the signal's own status (raised again with its default action).
term_run "ulimit -c 0"
for sig in USR1 USR2 ALRM PIPE XCPU XFSZ VTALRM PROF IO PWR SEGV BUS FPE ILL ABRT TRAP SYS RTMIN RTMAX; do
  start_program "SIG$sig"
  kill -"$sig" "$(program_pid)"
  expect_given_back "SIG$sig" $((128 + $(kill -l "$sig")))
done

start_program Ctrl+Z ""
term_keys C-z
term_wait_value '#{alternate_on}' 0 || term_fail "Ctrl+Z: the screen was not given back"
term_wait_re '^BEFORE-TWO$' || term_fail "Ctrl+Z: the earlier text is not back"
term_wait_text "Stopped" || term_fail "Ctrl+Z: the shell did not stop the job"
term_run "fg; $AFTER"
term_wait_value '#{alternate_on}' 1 || term_fail "Ctrl+Z: fg did not take the screen again"
# Drawn again in full: the corners at both ends, the title, the sides between.
term_wait_text "╝" || term_fail "Ctrl+Z: the frame was not drawn again"
term_has_text "╔" && term_has_text "ZAMPO" || term_fail "Ctrl+Z: the top row was not drawn again"
[ "$(term_screen | grep -c '^║.*║$')" -ge 20 ] || term_fail "Ctrl+Z: the sides were not drawn again"
term_keys Escape
expect_given_back "Ctrl+Z, fg, Esc" 0

echo "leave_test: the terminal came back every time"
