#!/usr/bin/env bash
# The frame on a real terminal: the double-line box on the outer cells, in the
# frame colour yellow on blue (read back from the SGR sequences tmux reports),
# and the title centred on row 0, at 80x25, 132x43 and 40x25.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8  # lengths of the titles in characters

: "${ZAMPO_BUILD:?}"
PROGRAM=$ZAMPO_BUILD/tests/zampo_frame  # draws the viewer's frame, ends on Esc
TEXT=$(mktemp "${TMPDIR:-/tmp}/zampo-frame.XXXXXX")
trap 'rm -f "$TEXT"; term_stop' EXIT
printf 'first line\nsecond line\n' >"$TEXT"

# PC yellow (14) on blue (1) is bright yellow (ANSI 11) on blue (ANSI 4).
FG=11
BG=4
LONG_TITLE="► ZAMPO v96.196 (C) ZAMPO developers ◄"
SHORT_TITLE="► (C) ZAMPO developers ◄"

check_size() {
  local cols=$1 rows=$2
  local context="${cols}x${rows}"
  term_start "$cols" "$rows"
  term_run "$PROGRAM $TEXT"
  term_wait_text "╔" || term_fail "$context: no frame"
  term_wait_text "╝" || term_fail "$context: no bottom corner"

  local title=$LONG_TITLE
  [ "$cols" -ge 80 ] || title=$SHORT_TITLE
  local cells
  cells=$(term_cells)
  # Each outer cell: its glyph and its colours. The title covers part of row 0.
  local report
  report=$(awk -F '\t' -v R="$rows" -v C="$cols" -v FG="$FG" -v BG="$BG" \
    -v T0="$(((cols - ${#title}) / 2))" -v TL="${#title}" '
    {
      r = $1; c = $2; ch = $6
      if (r != 0 && r != R - 1 && c != 0 && c != C - 1) next
      if (r == 0 && c >= T0 && c < T0 + TL) { title = title ch; want = "" }
      else if (r == 0 && c == 0) want = "╔"
      else if (r == 0 && c == C - 1) want = "╗"
      else if (r == R - 1 && c == 0) want = "╚"
      else if (r == R - 1 && c == C - 1) want = "╝"
      else if (r == 0 || r == R - 1) want = "═"
      else want = "║"
      if (want != "" && ch != want) { print "cell " r "," c " is \"" ch "\", want \"" want "\""; bad++ }
      if ($3 != FG || $4 != BG) { print "cell " r "," c " has colours " $3 "/" $4 ", want " FG "/" BG; bad++ }
      seen++
      if (bad > 5) exit
    }
    END {
      print "title=" title
      print "seen=" seen
    }' <<<"$cells")
  local problems
  problems=$(grep -vE '^(title|seen)=' <<<"$report")
  [ -z "$problems" ] || term_fail "$context: $problems"
  grep -qxF "title=$title" <<<"$report" ||
    term_fail "$context: title not centred: $(grep '^title=' <<<"$report")"
  local outer=$((2 * cols + 2 * (rows - 2)))
  grep -qx "seen=$outer" <<<"$report" ||
    term_fail "$context: read $(grep '^seen=' <<<"$report") outer cells, want $outer"

  term_keys Escape
  term_wait_re '^\$ ?$' || term_fail "$context: Esc did not end it"
  term_stop
}

check_size 80 25
check_size 132 43
check_size 40 25
echo "frame_test: frames drawn as expected"
