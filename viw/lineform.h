// A line's shown form: how the bytes of a line become screen cells. The one
// place that decides it; painting, search's placing of a match, the sideways
// shift, the longest line and COL: all go through it.
//
// A line is a span of bytes, owned by whoever holds it (a stored line, a part of
// a mapped file). It is walked from its first byte as a run of glyphs: one
// character with the combining marks that follow it, a tab's blanks up to the
// next stop, or one byte shown as its code page 437 character (a control, a
// byte that is not valid UTF-8, or any byte in the CP437 form). A glyph covers
// bytes [Byte, Byte + Bytes) and cells [Column, Column + Width). Columns count
// cells from 0.
//
// Colours: every glyph carries an attribute; 0 means the line's own colour.
// Escape sequences that set colours and backspace overstrike are read here too
// once they are shown (the step in GlyphWalker::Next marked for them), so that
// a glyph's Attr is what the input asked for and the painter keeps the bar and
// the match overlay above it. LineFormWidth counts the same steps without
// building glyphs (it runs for lines as they are read); the two must agree,
// which the module's test checks on random bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console.h"

enum class LineCharset : std::uint8_t { Utf8, Cp437 };

struct LineForm {
  LineCharset Charset = LineCharset::Utf8;
  std::int32_t TabWidth = 8;  // stops at multiples of it; 0 shows a tab as its glyph
};

struct Glyph {
  char32_t Char;       // 0 for a NUL byte (a blank cell); ' ' for a tab's blanks
  char32_t Marks[2];   // combining marks joined to it; more are dropped
  std::uint8_t Width;  // cells: 1, 2 for a wide character, a tab's count
  std::uint8_t Attr;   // 0: the line's colour
  std::uint32_t Bytes;
  std::uint64_t Byte;
  std::uint64_t Column;
};

// Steps through a line's glyphs.
class GlyphWalker {
 public:
  GlyphWalker(const LineForm& form, std::string_view bytes) : Form(form), Text(bytes) {}
  // The next glyph; false at the line's end.
  bool Next(Glyph& glyph);
  // Skips whole glyphs that end at or before column, quickly over plain ASCII;
  // the next glyph is the one that covers column, or the line's end.
  void SkipTo(std::uint64_t column);
  std::uint64_t Byte() const { return At; }
  std::uint64_t Column() const { return Col; }

 private:
  void JoinMarks(Glyph& glyph) const;
  LineForm Form;
  std::string_view Text;
  std::uint64_t At = 0;
  std::uint64_t Col = 0;
};

// The line's width in cells.
std::uint64_t LineFormWidth(const LineForm& form, std::string_view bytes);
// The first column of the glyph that holds byte (the width for a byte at or past
// the end).
std::uint64_t LineFormColumnOf(const LineForm& form, std::string_view bytes, std::uint64_t byte);
// The columns [First, End) of the glyphs that hold bytes firstByte .. lastByte.
struct ColumnSpan {
  std::uint64_t First;
  std::uint64_t End;
};
ColumnSpan LineFormColumnsOf(const LineForm& form, std::string_view bytes, std::uint64_t firstByte,
                             std::uint64_t lastByte);
// Cells [first, first + count) of the shown line, in attr where a glyph has no
// colour of its own, into out; past the line's end, fill. A wide character cut
// by either edge is a blank cell.
void LineFormCells(const LineForm& form, std::string_view bytes, std::uint64_t first,
                   std::uint32_t count, unsigned char attr, Cell fill, Cell* out);
// The shown line as UTF-8 text, one character a cell (a wide one once), for
// tests and for writing the form out.
std::string LineFormText(const LineForm& form, std::string_view bytes);

