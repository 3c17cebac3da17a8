#!/usr/bin/env bash
# Key decoding through a real terminal: zampo_keys runs in tmux, each key of the
# key table is sent as the terminal sends it, and the key code that arrives is
# read back from the screen. Named keys come from tmux (which sends cursor keys
# in application mode, as the program asks), the normal-mode and other
# terminals' sequences as raw bytes. Run under two terminal descriptions, and
# once with the program polling instead of waiting.
set -u
. "$(dirname "$0")/lib.sh"

TOOL=${ZAMPO_BUILD:?}/tests/zampo_keys
[ -x "$TOOL" ] || { echo "missing $TOOL" >&2; exit 1; }

# label | how (k: tmux key names, l: literal text, h: hex bytes) | keys | code
# A code of "none" means the key gives nothing: a 'z' (2C7A) sent after it must
# be the next key to arrive.
KEYS='
Esc alone|k|Escape|011B
Enter|k|Enter|1C0D
Ctrl+M is Enter|k|C-m|1C0D
keypad Enter|k|KPEnter|E00D
Tab|k|Tab|0F09
Shift+Tab|k|BTab|0F00
Backspace (127 from tmux)|k|BSpace|0E08
Backspace as byte 8|h|08|0E08
Backspace as byte 127|h|7f|0E08
F1|k|F1|3B00
F2|k|F2|3C00
F3|k|F3|3D00
F4|k|F4|3E00
F5|k|F5|3F00
F6|k|F6|4000
F7|k|F7|4100
F8|k|F8|4200
F9|k|F9|4300
F10|k|F10|4400
F11|k|F11|8500
F12|k|F12|8600
Shift+F1|k|S-F1|5400
Ctrl+F5|k|C-F5|6200
Home|k|Home|4700
End|k|End|4F00
PgUp|k|PPage|4900
PgDn|k|NPage|5100
Ins|k|IC|5200
Del|k|DC|5300
Up|k|Up|4800
Down|k|Down|5000
Left|k|Left|4B00
Right|k|Right|4D00
Ctrl+Left|k|C-Left|7300
Ctrl+Right|k|C-Right|7400
Ctrl+Home|k|C-Home|7700
Ctrl+End|k|C-End|7500
Ctrl+Up|k|C-Up|8D00
Ctrl+PgDn|k|C-NPage|7600
Shift+Up is Up|k|S-Up|4800
Alt+Up|k|M-Up|9800
Up, normal mode|h|1b 5b 41|4800
Down, normal mode|h|1b 5b 42|5000
Right, normal mode|h|1b 5b 43|4D00
Left, normal mode|h|1b 5b 44|4B00
Home, normal mode|h|1b 5b 48|4700
End, normal mode|h|1b 5b 46|4F00
Up, application mode|h|1b 4f 41|4800
Home, application mode|h|1b 4f 48|4700
End, application mode|h|1b 4f 46|4F00
Home, rxvt|h|1b 5b 37 7e|4700
End, rxvt|h|1b 5b 38 7e|4F00
Home, vt220|h|1b 5b 31 7e|4700
End, vt220|h|1b 5b 34 7e|4F00
F1, vt220|h|1b 5b 31 31 7e|3B00
Ctrl+Left, xterm bytes|h|1b 5b 31 3b 35 44|7300
keypad 7 (NumLock on)|k|KP7|4737
keypad 0|k|KP0|5230
keypad /|k|KP/|E02F
keypad *|k|KP*|372A
keypad -|k|KP-|4A2D
keypad +|k|KP+|4E2B
keypad .|k|KP.|532E
Alt+1|k|M-1|7800
Alt+2|k|M-2|7900
Alt+3|k|M-3|7A00
Alt+4|k|M-4|7B00
Alt+5|k|M-5|7C00
Alt+6|k|M-6|7D00
Alt+7|k|M-7|7E00
Alt+8|k|M-8|7F00
Alt+9|k|M-9|8000
Alt+0|k|M-0|8100
Alt+U|k|M-u|1600
Alt+Shift+U|k|M-U|1600
Alt+Enter|k|M-Enter|1C00
Esc then x at once is Alt+X|k|Escape x|2D00
f|l|f|2166
F|l|F|2146
n|l|n|316E
g|l|g|2267
7|l|7|0837
blank|k|Space|3920
<|l|<|333C
~|l|~|297E
Ctrl+A|k|C-a|1E01
Ctrl+J|k|C-j|240A
e acute (UTF-8, CP437 0x82)|l|é|0082
u umlaut (CP437 0x81)|l|ü|0081
double corner (CP437 0xC9)|l|╔|00C9
euro sign has no CP437 form|l|€|none
Esc then a dropped character is still Esc|k|Escape|011B
'

POLL_KEYS='
Esc alone|k|Escape|011B
Alt+1|k|M-1|7800
Up|k|Up|4800
Ctrl+Left|k|C-Left|7300
f|l|f|2166
e acute|l|é|0082
Esc then x at once is Alt+X|k|Escape x|2D00
F12|k|F12|8600
'

COUNT=0

# The "n=<count> k=<code>" row once count has reached n.
key_row() { term_screen | sed -n 2p; }
has_count() { key_row | grep -qE "^n=$1 k="; }

send() {
  local how=$1 keys=$2
  case $how in
    k) read -r -a words <<<"$keys"; term_keys "${words[@]}" ;;
    l) term_literal "$keys" ;;
    h) read -r -a words <<<"$keys"; term_hex "${words[@]}" ;;
  esac
}

expect_next() {
  local label=$1 code=$2
  COUNT=$((COUNT + 1))
  term_poll 10 has_count "$COUNT" || term_fail "[$label] no key arrived (want $code)"
  local row
  row=$(key_row)
  [ "$row" = "n=$COUNT k=$code" ] || term_fail "[$label] got '${row}', want k=$code"
}

run_table() {
  local context=$1 table=$2
  local label how keys code
  while IFS='|' read -r label how keys code; do
    [ -n "$label" ] || continue
    send "$how" "$keys"
    if [ "$code" = none ]; then
      term_literal z
      expect_next "$context: $label" 2C7A
    else
      expect_next "$context: $label" "$code"
    fi
  done <<<"$table"
}

finish() {
  local context=$1
  term_keys C-x C-x
  term_wait_re '^\$ ?$' 10 || term_fail "$context: Ctrl+X twice did not end it"
}

for inside in tmux-256color xterm-256color; do
  term_start 80 25 "$inside"
  term_run "$TOOL"
  term_wait_text "zampo_keys ready (wait)" || term_fail "$inside: tool did not start"
  COUNT=0
  run_table "$inside" "$KEYS"

  # A resize is no key: the next key is the next to arrive.
  term_tmux resize-window -x 70 -y 20
  term_wait_value '#{pane_width}x#{pane_height}' 70x20 || term_fail "$inside: no resize"
  term_literal a
  expect_next "$inside: key after a resize" 1E61
  finish "$inside"
done

term_start 80 25
term_run "$TOOL --poll"
term_wait_text "zampo_keys ready (poll)" || term_fail "poll: tool did not start"
COUNT=0
run_table poll "$POLL_KEYS"
finish poll

echo "keys_test: all keys arrived as expected"
