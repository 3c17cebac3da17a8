// How cells look on a terminal: the code page 437 glyph of each character byte
// (and its ASCII stand-in where the locale cannot show it), and the terminal
// colours of each attribute byte.
#pragma once

#include <cstdint>

// The Unicode character shown for a byte: 0x00 a blank, 0x01..0x1F and 0x7F
// their CP437 pictures, 0x80..0xFF CP437's letters, box and block characters.
char32_t Cp437Glyph(unsigned char byte);
// A printable ASCII character in the glyph's place (+ for box corners, - and |
// for lines, # for blocks, the base letter for accented ones, ...).
char Cp437StandIn(unsigned char byte);
// The byte whose glyph is ch, or -1 when CP437 has no such character. Bytes below
// 0x80 answer for their ASCII selves only (a typed 'A' is 0x41).
int Cp437FromUnicode(char32_t ch);

// A cell's colours on the terminal: ANSI colour numbers, bold where the
// terminal has too few colours for a bright foreground, reverse video on a
// terminal without colours.
struct TermColour {
  short Fg;  // -1: the terminal's own (no colours)
  short Bg;
  bool Bold;
  bool Reverse;
};

// colours: the number the terminal has (16 or more, 8, or fewer for none).
TermColour TermColourFor(unsigned char attr, int colours);
