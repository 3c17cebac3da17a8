#!/usr/bin/env bash
# The viewer's frame on a real terminal: the double-line box on the outer cells,
# in the frame colour yellow on blue (read back from the SGR sequences tmux
# reports), and the title centred on row 0, at 80x25, 132x43 and 40x25; then on
# a terminal of 8 colours, and in a locale without the box characters. The key
# legend covers the bottom side between the corners.
set -u
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8  # lengths of the titles in characters

: "${ZAMPO_BIN:?}"
TEXT=$(mktemp "${TMPDIR:-/tmp}/zampo-frame.XXXXXX")
trap 'rm -f "$TEXT"; term_stop' EXIT
printf 'first line\nsecond line\n' >"$TEXT"

LONG_TITLE="► ZAMPO v96.196 (C) ZAMPO developers ◄"
SHORT_TITLE="► (C) ZAMPO developers ◄"
BOX="╔╗╚╝═║"

# check_frame COLS ROWS [TERM [LOCALE]]: the frame at that size. The colours are
# PC yellow (14) on blue (1): bright yellow (ANSI 11) on blue (ANSI 4) with 16
# colours or more, bold brown (3) on blue with 8. A locale that cannot show the
# glyphs gets their ASCII stand-ins.
check_frame() {
  local cols=$1 rows=$2 inside=${3:-tmux-256color} locale=${4:-}
  local context="${cols}x${rows} $inside${locale:+ $locale}"
  local fg=11 bg=4 bold=0 box=$BOX title=$LONG_TITLE
  [ "$cols" -ge 80 ] || title=$SHORT_TITLE
  [ "$inside" = xterm ] && { fg=3; bold=1; }
  if [ -n "$locale" ]; then
    box="++++-|"
    title=${title//►/>}
    title=${title//◄/<}
  fi
  term_start "$cols" "$rows" "$inside"
  term_run "${locale:+LC_ALL=$locale }$ZAMPO_BIN $TEXT"
  term_wait_text "${box:0:1}" || term_fail "$context: no frame"
  term_wait_text "${box:3:1}" || term_fail "$context: no bottom corner"

  local cells
  cells=$(term_cells)
  # Each outer cell: its glyph and its colours. The title covers part of row 0.
  local report
  report=$(awk -F '\t' -v R="$rows" -v C="$cols" -v FG="$fg" -v BG="$bg" -v B="$bold" \
    -v TLC="${box:0:1}" -v TR="${box:1:1}" -v BL="${box:2:1}" -v BR="${box:3:1}" \
    -v H="${box:4:1}" -v V="${box:5:1}" \
    -v T0="$(((cols - ${#title}) / 2))" -v TL="${#title}" '
    {
      r = $1; c = $2; ch = $6
      if (r != 0 && r != R - 1 && c != 0 && c != C - 1) next
      if (r == R - 1 && c != 0 && c != C - 1) next
      if (r == 0 && c >= T0 && c < T0 + TL) { title = title ch; want = "" }
      else if (r == 0 && c == 0) want = TLC
      else if (r == 0 && c == C - 1) want = TR
      else if (r == R - 1 && c == 0) want = BL
      else if (r == R - 1 && c == C - 1) want = BR
      else if (r == 0 || r == R - 1) want = H
      else want = V
      if (want != "" && ch != want) { print "cell " r "," c " is \"" ch "\", want \"" want "\""; bad++ }
      if ($3 != FG || $4 != BG || $5 != B) {
        print "cell " r "," c " has colours " $3 "/" $4 " bold " $5 ", want " FG "/" BG " bold " B; bad++
      }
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
  local outer=$((cols + 2 + 2 * (rows - 2)))
  grep -qx "seen=$outer" <<<"$report" ||
    term_fail "$context: read $(grep '^seen=' <<<"$report") outer cells, want $outer"

  term_keys Escape
  term_wait_re '^\$ ?$' || term_fail "$context: Esc did not end it"
  term_stop
}

check_frame 80 25
check_frame 132 43
check_frame 40 25
check_frame 80 25 xterm
check_frame 80 25 tmux-256color C
echo "frame_test: frames drawn as expected"
