#!/usr/bin/env bash
# Text on a real terminal: UTF-8 characters (accents, combining marks, CJK and
# emoji in two cells), bytes that are not UTF-8 and controls as their CP437
# glyphs (ESC too with /Raw), tab stops, a UTF-8 file name and search, wide characters cut at the
# window's edges, /CP437, and the C locale.
set -u
. "$(dirname "$0")/lib.sh"

term_workdir text

printf 'caf\xc3\xa9 na\xc3\xafve\ncafe\xcc\x81 combined\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e|\xf0\x9f\x98\x80|end\nbad\xc0\xaf\xed\xa0\x80|\x01\x1b|\n1234567\tE\n\tindented\ncut at the end \xe6\x97' >text.txt
for i in $(seq 1 60); do printf '\xe6\x97\xa5'; done >wide.txt

# row N of the screen (1 = the first text row).
row() { term_screen | sed -n "$(($1 + 1))p"; }
expect_row() {  # N WANT LABEL
  local got
  got=$(row "$1")
  [ "$got" = "$2" ] || term_fail "$3: row $1 is '$got', want '$2'"
}
pad() { printf '║%s%*s║' "$1" "$2" ''; }  # TEXT BLANKS-AFTER-IT

view() {  # COMMAND
  term_start 80 25
  term_run "$1"
  term_wait_text 'LINE: 1  COL: 1' || term_fail "no status row for: $1"
}

# --- UTF-8 in a UTF-8 locale
view "LC_ALL=C.UTF-8 $ZAMPO_BIN text.txt"
expect_row 1 "$(pad 'café naïve' 68)" "accents"
expect_row 2 "$(pad $'cafe\xcc\x81 combined' 65)" "a combining mark joins its letter"
expect_row 3 "$(pad '日本語|😀|end' 65)" "CJK and emoji take two cells"
# ESC and the '|' after it are an escape sequence, left out.
expect_row 4 "$(pad 'bad└»φáÇ|☺' 68)" "invalid bytes and controls as CP437 glyphs"
expect_row 5 "$(pad '1234567 E' 69)" "a tab after 7 characters: column 9"
expect_row 6 "$(pad '        indented' 62)" "a tab at the start: 8 blanks"
expect_row 7 "$(pad 'cut at the end µù' 61)" "a sequence cut at the end of the file"
term_keys Escape

# --- a UTF-8 file name as characters; a search typed in UTF-8 finds the
# other case and is drawn on its cells
cp text.txt café.txt
view "LC_ALL=C.UTF-8 $ZAMPO_BIN café.txt"
term_wait_text 'FILE: CAFÉ.TXT' || term_fail "the file name is not shown as characters"
term_keys f
term_wait_text 'Search For:' || term_fail "no search prompt"
term_literal 'NAÏVE'
term_wait_text 'Search For: NAÏVE' || term_fail "the typed text is not shown as characters"
term_keys Enter
for col in 6 7 8 9 10; do
  term_wait_colours 1 "$col" "15 2 0" || term_fail "the match is not on cell $col"
done
term_has_colours 1 5 "11 5 0" || term_fail "the match starts too early"
term_has_colours 1 11 "11 5 0" || term_fail "the match runs on"
term_keys f
term_wait_text 'Search For:' || term_fail "no second search prompt"
term_literal '日本語'
term_wait_text 'Search For: 日本語 ' || term_fail "wide characters typed do not show in two cells each"
term_keys Enter
# term_cells counts characters: a wide one is one entry.
for col in 1 2 3; do
  term_wait_colours 3 "$col" "15 2 0" || term_fail "the CJK match is not on character $col"
done
term_has_colours 3 4 "11 5 0" || term_fail "the CJK match runs on"
term_keys Escape

# --- wide characters cut by the edges: blank cells, never half a glyph
view "LC_ALL=C.UTF-8 $ZAMPO_BIN wide.txt /ColumnShift:1"
expect_row 1 "$(pad "$(for i in $(seq 1 39); do printf '日'; done)" 0)" "unshifted: 39 wide characters fill 78 cells"
term_keys Right
term_wait_text 'COL: 2' || term_fail "no shift"
expect_row 1 "║ $(for i in $(seq 1 38); do printf '日'; done) ║" "shifted by one: a blank at each edge"
term_keys C-Right
term_wait_text 'COL: 43' || term_fail "Ctrl+Right does not reach the end in cells"
expect_row 1 "$(pad "$(for i in $(seq 1 39); do printf '日'; done)" 0)" "the end at the right edge"
term_keys Escape

# --- /CP437: every byte one CP437 cell
view "LC_ALL=C.UTF-8 $ZAMPO_BIN text.txt /CP437"
expect_row 1 "$(pad 'caf├⌐ na├»ve' 66)" "/CP437 accents"
expect_row 3 "$(pad 'µùÑµ£¼Φ¬₧|≡ƒÿÇ|end' 60)" "/CP437 CJK and emoji"
term_keys Escape

# --- /Raw: ESC shows as its glyph too
view "LC_ALL=C.UTF-8 $ZAMPO_BIN text.txt /Raw"
expect_row 4 "$(pad 'bad└»φáÇ|☺←|' 66)" "/Raw: every control as its CP437 glyph"
term_keys Escape

# --- the screen in step with the cells: on random bytes and on a mix of wide,
# combining, zero-width and right-to-left text, shifted and at the end, every
# text row still has the frame's right side as its 80th cell (a row the
# terminal took as wider or narrower than its cells would not)
perl -e 'srand(5); print join("", map { chr(int(rand(256))) } 1..20000)' >noise.bin
perl -e 'my @w = ("日本語", "😀", "👍🏽", "e\xcc\x81", "\xe2\x80\x8b", "שלום", "ع", "한국어", "✓", "♥", "𝄞", "ﾊﾝｶｸ", "ＡＢＣ");
  srand(3); for (1..60) { print join(" ", map { $w[int(rand(@w))] } 1..30), "\n" }' >mixed.txt
rows_in_step() {
  term_tmux capture-pane -p -N | sed -n '2,23p' | grep -vq '║$' && return 1
  return 0
}
for file in noise.bin mixed.txt; do
  view "LC_ALL=C.UTF-8 $ZAMPO_BIN $file /ColumnShift:5"
  for key in Right Right C-Right End; do
    term_keys "$key"
    term_poll 10 rows_in_step || term_fail "$file after $key: a row out of step"
  done
  term_keys Escape
done

# --- the C locale: bytes, each as its ASCII stand-in
view "LC_ALL=C $ZAMPO_BIN text.txt"
row 1 | grep -q '^|caf+- na+>ve  *|$' || term_fail "C locale: $(row 1)"
term_keys Escape
exit 0
