#!/usr/bin/env bash
# The screen follows the terminal's size: growing and shrinking while viewing
# (frame, title form, status row, legend, the bar's line and colours), during
# End, in help, inside a prompt with text typed; 1x1, 10x3 and 500x200 and back;
# a storm of resizes; a resize while suspended; sizes of 0x0 and 65535x65535 set
# on the terminal itself. Ctrl+L after text written into the pane from outside,
# a prompt that ran past the status row, and Down End sent at once.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

term_workdir resize
seq -f 'line %.0f' 1 1000 >lines.txt
seq -f 'row %.0f of the long file' 1 300000 >long.txt

LONG_TITLE="► ZAMPO v96.196 (C) ZAMPO developers ◄"
SHORT_TITLE="► (C) ZAMPO developers ◄"

resize() {
  term_tmux resize-window -x "$1" -y "$2"
  term_wait_value '#{pane_width}x#{pane_height}' "$1x$2" || term_fail "tmux did not resize to $1x$2"
}

# "" when the screen is the whole layout at COLS x ROWS with TITLE and LEGEND
# (the legend's start) and the status row's start STATUS; else what is wrong.
layout_problems() {
  term_screen | perl -CSDA -Mutf8 -e '
    my ($C, $R, $T, $L, $S) = @ARGV;
    my @line = map { chomp; $_ } <STDIN>;
    my @bad;
    push @bad, "top row" unless length($line[0]) == $C && $line[0] =~ /^╔.*╗$/;
    push @bad, "title not centred" unless index($line[0], $T) == int(($C - length $T) / 2);
    for my $r (1 .. $R - 2) {
      next if $line[$r] =~ /^║/ && substr($line[$r], $C - 1, 1) eq "║";
      push @bad, "sides of row $r";
      last;
    }
    push @bad, "status row: $line[$R - 2]" unless index($line[$R - 2], "║$S") == 0;
    push @bad, "legend row: $line[$R - 1]"
      unless index($line[$R - 1], "╚$L") == 0 && substr($line[$R - 1], $C - 1, 1) eq "╝";
    push @bad, scalar(@line) . " rows" unless @line == $R;
    print join("; ", @bad);' "$@"
}
has_layout() { [ -z "$(layout_problems "$@")" ]; }
expect_layout() {  # COLS ROWS TITLE LEGEND STATUS LABEL
  term_poll 30 has_layout "$1" "$2" "$3" "$4" "$5" ||
    term_fail "$6: $(layout_problems "$1" "$2" "$3" "$4" "$5")"
}
VIEW_LEGEND="F1=Help  F=Find"

start_viewer() {  # FILE [COLS ROWS]
  term_start "${2:-80}" "${3:-25}"
  term_run "$ZAMPO_BIN $1; echo rc=\$?"
  term_wait_text 'LINE: 1  COL: 1' || term_fail "$1: no first screen"
}
end_viewer() {
  term_keys Escape
  term_wait_text 'rc=0' || term_fail "$1: Esc did not end it with 0"
  term_stop
}

# --- the size is the terminal's, whatever LINES and COLUMNS say
term_start 80 25
term_run "LINES=10 COLUMNS=40 $ZAMPO_BIN lines.txt; echo rc=\$?"
expect_layout 80 25 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 1  COL: 1" "LINES=10 COLUMNS=40 on 80x25"
end_viewer "LINES and COLUMNS"

# --- grow and shrink while viewing: the bar keeps its line, in its colours
start_viewer lines.txt
term_keys Down Down Down
term_wait_text 'LINE: 4  COL: 1' || term_fail "Down"
resize 120 40
expect_layout 120 40 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 4  COL: 1" "grown to 120x40"
term_screen | sed -n '5p' | grep -q '^║line 4 ' || term_fail "grown: line 4 left its row"
term_wait_colours 4 1 "11 5 0" || term_fail "grown: the bar's colours"
term_wait_colours 38 1 "14 6 0" || term_fail "grown: the status row's colours"
term_screen | sed -n '38p' | grep -q '^║line 37 ' || term_fail "grown: the rows below are not filled"
resize 60 15
expect_layout 60 15 "$SHORT_TITLE" "$VIEW_LEGEND" "LINE: 4  COL: 1" "shrunk to 60x15"
term_keys PgDn PgDn
term_wait_text 'LINE: 16  COL: 1' || term_fail "shrunk: PgDn by the new page"
resize 40 6
expect_layout 40 6 "$SHORT_TITLE" "F1=Help" "LINE: 16  COL: 1" "shrunk to 40x6: the bar's line in view"
term_screen | grep -q '^║line 16 ' || term_fail "40x6: the bar's line is not shown"
resize 80 25
expect_layout 80 25 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 16  COL: 1" "back to 80x25"
end_viewer "grow and shrink"

# --- during End on a large file
start_viewer long.txt
term_keys End
resize 100 30
term_wait_text 'LINE: 300000  COL: 1' 60 || term_fail "End did not reach the last line after a resize"
expect_layout 100 30 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 300000" "resized during End"
# Where the resize came after the last pass of End, the top line stays.
term_wait_re '^║row 300000 of the long file' || term_fail "End: the last line is not shown"
end_viewer "during End"

# --- in help, and back in the viewer at the new size
start_viewer lines.txt
term_keys F1
term_wait_text 'ZAMPO Help' || term_fail "no help"
resize 100 30
expect_layout 100 30 "► ZAMPO Help ◄" "Esc=Back" "LINE: " "help at 100x30"
term_keys Escape
term_wait_gone 'ZAMPO Help' || term_fail "Esc did not leave help"
expect_layout 100 30 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 1  COL: 1" "the viewer after help"
end_viewer "help"

# --- inside a prompt with text typed: the text and the cursor are kept
start_viewer lines.txt
term_keys f
term_wait_text 'Search For:' || term_fail "no prompt"
term_literal 'line 99'
term_keys Left
resize 100 30
term_wait_re '^║Search For: line 99 ' || term_fail "prompt: the text was not kept"
expect_layout 100 30 "$LONG_TITLE" "$VIEW_LEGEND" "Search For: line 99" "the prompt at 100x30"
term_wait_value '#{cursor_x},#{cursor_y}' 19,28 || term_fail "prompt: the cursor did not follow"
term_literal 0
term_keys Enter
term_wait_text 'LINE: 909  COL: 1' || term_fail "prompt: the search after the resize did not find 'line 909'"
expect_layout 100 30 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 909" "after the prompt"
end_viewer "prompt"

# --- tiny and huge sizes, and back with the full layout
start_viewer lines.txt
term_keys Down
for size in 1x1 10x3 500x200 3x1 80x25; do
  resize "${size%x*}" "${size#*x}"
  # The program still answers: the bar moves at every size.
  term_keys Down Up
  [ "$size" = 500x200 ] &&
    expect_layout 500 200 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 2  COL: 1" "at 500x200"
done
expect_layout 80 25 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 2  COL: 1" "back from 1x1, 10x3 and 500x200"
term_wait_colours 1 1 "11 5 0" || term_fail "after the tiny sizes: the bar"
end_viewer "tiny and huge"

# --- a storm of 200 resizes within about a second, then the last size
start_viewer lines.txt
for i in $(seq 1 100); do
  term_tmux resize-window -x $((20 + i % 90)) -y $((3 + i % 40)) \; resize-window -x $((100 + i)) -y 50
done
resize 90 30
expect_layout 90 30 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 1  COL: 1" "after the storm"
term_keys Down
term_wait_text 'LINE: 2  COL: 1' || term_fail "after the storm: no answer to Down"
end_viewer "storm"

# --- a resize while suspended shows at the new size on resume
start_viewer lines.txt
term_keys C-z
term_wait_text 'Stopped' || term_fail "Ctrl+Z"
resize 100 30
term_run "fg; echo resumed=\$?"
expect_layout 100 30 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 1  COL: 1" "resumed at the new size"
term_keys Escape
term_wait_text 'resumed=0' || term_fail "suspended: Esc did not end it with 0"
term_stop

# --- sizes set on the terminal itself: 0x0 keeps the size, 65535x65535 is
# capped; the program goes on and takes the true size back
start_viewer lines.txt
tty=$(term_value '#{pane_tty}')
stty -F "$tty" rows 0 cols 0
term_keys Down
term_wait_text 'LINE: 2  COL: 1' || term_fail "0x0: no answer"
# What tmux shows of a frame far larger than its pane depends on how the frame
# was split up: the program's own output says which rows it drew.
: >"$WORK/out"
term_tmux pipe-pane -O "cat >>$WORK/out"
stty -F "$tty" rows 65535 cols 65535
drew_row() { grep -qaE $'\e\\['"$1"';[0-9]+H' "$WORK/out"; }
# The status row is row 999 of the 1000 the size is capped at.
term_poll 60 drew_row 999 || term_fail "65535x65535: the size was not taken"
! drew_row '(100[1-9]|10[1-9][0-9]|1[1-9][0-9][0-9]|[2-9][0-9]{3}|[0-9]{5,})' ||
  term_fail "65535x65535: drawn past the 1000 rows of the cap"
term_tmux pipe-pane
term_keys Down
stty -F "$tty" rows 25 cols 80
term_keys Down
expect_layout 80 25 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 4  COL: 1" "back from 65535x65535"
end_viewer "absurd sizes"

# --- Ctrl+L draws the screen again after another program wrote into it
start_viewer lines.txt
# The status row can come before the lines (a slow start): they are all drawn first.
term_wait_text '║line 22 ' || term_fail "Ctrl+L: no full first screen"
printf '\033[5;5HWRITTEN FROM OUTSIDE\033[20;1H' >"$(term_value '#{pane_tty}')"
term_wait_text 'WRITTEN FROM OUTSIDE' || term_fail "the outside text did not show"
term_keys C-l
term_wait_gone 'WRITTEN FROM OUTSIDE' || term_fail "Ctrl+L did not draw the screen again"
term_screen | sed -n '5p' | grep -q '^║line 4  *║$' || term_fail "Ctrl+L: row 4 not drawn again"
expect_layout 80 25 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 1  COL: 1" "after Ctrl+L"
end_viewer "Ctrl+L"

# --- a prompt whose text ran past the status row gives back what it covered
start_viewer lines.txt
term_keys f
term_wait_text 'Search For:' || term_fail "77 characters: no prompt"
term_literal "$(printf 'q%.0s' $(seq 1 77))"
term_wait_re '^q{10}F=Find' || term_fail "77 characters: the text did not run on into the legend row"
term_keys Enter
expect_layout 80 25 "$LONG_TITLE" "$VIEW_LEGEND" "LINE: 1  COL: 1" "after 77 characters at the prompt"
end_viewer "77 characters"

# --- Down and End in one send: the last lines are shown
start_viewer lines.txt
term_keys Down End
term_wait_text 'LINE: 1000  COL: 1' || term_fail "Down End: not at the last line"
term_wait_re '^║line 1000 ' || term_fail "Down End: the last lines are not shown"
term_screen | sed -n '2p' | grep -q '^║line 979 ' || term_fail "Down End: the text rows are not those of the end"
end_viewer "Down End"

echo "resize_test: the screen followed every size"
