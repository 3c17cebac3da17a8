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
// Colours: with Escapes on, escape sequences are read as a terminal reads
// them: SGR (ESC [ ... m) sets the pen of the glyphs after it, to the line's
// end; every other sequence (CSI, OSC and the other strings, ESC and a
// character) is dropped. Backspace overstrike shows one character: c BS c in
// bold, _ BS c and c BS _ underlined. The bytes of a sequence, and the first
// character and BS of an overstrike, belong to no glyph: glyphs then leave gaps
// between them, and the bytes of the glyphs in order are the line's visible
// text (LineFormVisible), which search and highlight strings read. Every glyph
// carries its pen; 0 means the line's own colour, and LineFormPenAttr resolves
// a pen against the line's colour. LineFormWidth counts the same steps without
// building glyphs (it runs for lines as they are read); the two must agree,
// which the module's test checks on random bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

enum class LineCharset : std::uint8_t { Utf8, Cp437 };

struct LineForm {
  LineCharset Charset = LineCharset::Utf8;
  std::int32_t TabWidth = 8;  // stops at multiples of it; 0 shows a tab as its glyph
  bool Escapes = false;       // read escape sequences and overstrike; else every byte shows
};

// A glyph's pen: the colours and the faces the input gave it. Zero is none.
using GlyphPen = std::uint16_t;
inline constexpr GlyphPen PenFgSet = 0x0010;  // foreground in bits 0-3 (PC palette)
inline constexpr GlyphPen PenBgSet = 0x0200;  // background in bits 5-8
inline constexpr GlyphPen PenBold = 0x0400;
inline constexpr GlyphPen PenReverse = 0x0800;
inline constexpr GlyphPen PenUnderline = 0x1000;
// The underline's colour: bright cyan, which reads well on the default blue.
inline constexpr std::uint8_t PenUnderlineColour = 0x0B;
// The attribute of a glyph with pen over the line's colour base. Bold is the
// bright half; a foreground already bright shows bold in bright yellow (bright
// white for yellow), or bold would not show on the default colours.
unsigned char LineFormPenAttr(GlyphPen pen, unsigned char base);

struct Glyph {
  char32_t Char;       // 0 for a NUL byte (a blank cell); ' ' for a tab's blanks
  char32_t Marks[2];   // combining marks joined to it; more are dropped
  std::uint8_t Width;  // cells: 1, 2 for a wide character, a tab's count
  GlyphPen Pen;           // 0: the line's colour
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
  bool CharacterAt(std::uint64_t at, Glyph& glyph) const;
  void Overstrike(Glyph& glyph, std::uint64_t& end) const;
  LineForm Form;
  std::string_view Text;
  std::uint64_t At = 0;
  std::uint64_t Col = 0;
  GlyphPen Current = 0;  // what SGR sequences so far have set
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
// Cells [first, first + count) of the shown line, in attr with each glyph's
// pen over it, into out; past the line's end, fill. A wide character cut
// by either edge is a blank cell.
void LineFormCells(const LineForm& form, std::string_view bytes, std::uint64_t first,
                   std::uint32_t count, unsigned char attr, Cell fill, Cell* out);
// The shown line as UTF-8 text, one character a cell (a wide one once), for
// tests and for writing the form out.
std::string LineFormText(const LineForm& form, std::string_view bytes);
// Whether the line holds bytes that Escapes reads (ESC or BS): without them the
// visible text is the bytes themselves.
bool LineFormHasEscapes(const LineForm& form, std::string_view bytes);
// The visible text: the bytes of the glyphs in order; sourceOf, when given,
// gets the byte of the line that each of its bytes came from.
std::string LineFormVisible(const LineForm& form, std::string_view bytes,
                            std::vector<std::uint32_t>* sourceOf = nullptr);

