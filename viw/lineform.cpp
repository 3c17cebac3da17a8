// A line's shown form: see lineform.h.
//
// Widths and case pairs of characters come from console/utf8.cpp.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "lineform.h"
#include "term_glyphs.h"

namespace {

// The count of leading bytes of text[0, n) that are printable ASCII (0x20..0x7E).
std::size_t PlainAscii(const char* text, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x1F);
  const __m128i high = _mm_set1_epi8(0x7F);
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    auto plain = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, low), _mm_cmplt_epi8(x, high))));
    if (plain != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~plain));
  }
#endif
  while (i < n && text[i] >= 0x20 && text[i] < 0x7F) ++i;
  return i;
}

// DecodeUtf8, with the two- and three-byte forms of most text worked out here.
inline Decoded FastDecode(const char* text, std::size_t n) {
  auto b0 = static_cast<unsigned char>(text[0]);
  if (n >= 2) {
    auto b1 = static_cast<unsigned char>(text[1]);
    if (b0 >= 0xC2 && b0 <= 0xDF && (b1 & 0xC0) == 0x80) return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F)), 2};
    if (n >= 3 && b0 >= 0xE1 && b0 <= 0xEC && (b1 & 0xC0) == 0x80) {
      auto b2 = static_cast<unsigned char>(text[2]);
      if ((b2 & 0xC0) == 0x80)
        return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)), 3};
    }
  }
  return DecodeUtf8(std::string_view(text, n));
}

// A byte shown as itself: its CP437 character, a NUL as code point 0.
char32_t ByteChar(unsigned char b) { return b == 0 ? 0 : Cp437Glyph(b); }

Glyph ByteGlyph(unsigned char b, std::uint64_t at, std::uint64_t column) {
  return Glyph{ByteChar(b), {0, 0}, 1, 0, 1, at, column};
}

}  // namespace

bool GlyphWalker::Next(Glyph& glyph) {
  if (At >= Text.size()) return false;
  auto b = static_cast<unsigned char>(Text[At]);
  bool character = true;  // marks may follow it
  if (b >= 0x20 && b < 0x7F) {
    glyph = Glyph{b, {0, 0}, 1, 0, 1, At, Col};
  } else if (b == '\t' && Form.TabWidth > 0) {
    auto width = static_cast<std::uint8_t>(Form.TabWidth - Col % static_cast<std::uint64_t>(Form.TabWidth));
    glyph = Glyph{' ', {0, 0}, width, 0, 1, At, Col};
    character = false;
  }
  // Colours from escape sequences (ESC [ ... m) and backspace overstrike are
  // to be read here, before a control byte falls to its glyph: a sequence as
  // a glyph of no cells that sets the Attr of those after it.
  else if (b < 0x80 || Form.Charset == LineCharset::Cp437) {
    glyph = ByteGlyph(b, At, Col);
    character = false;
  } else {
    Decoded d = FastDecode(Text.data() + At, Text.size() - At);
    int width = d.Length ? CharWidth(d.Char) : -1;
    if (width < 0) {
      glyph = ByteGlyph(b, At, Col);
      character = false;
    } else {
      // A mark with nothing to join stands on a blank of its own.
      glyph = width == 0 ? Glyph{' ', {d.Char, 0}, 1, 0, d.Length, At, Col}
                         : Glyph{d.Char, {0, 0}, static_cast<std::uint8_t>(width), 0, d.Length, At, Col};
    }
  }
  if (character && Form.Charset == LineCharset::Utf8) JoinMarks(glyph);
  At += glyph.Bytes;
  Col += glyph.Width;
  return true;
}

// The combining and zero-width characters after the glyph become its marks.
void GlyphWalker::JoinMarks(Glyph& glyph) const {
  int marks = glyph.Marks[0] ? 1 : 0;
  for (std::uint64_t p = At + glyph.Bytes; p < Text.size() && static_cast<unsigned char>(Text[p]) >= 0x80;) {
    Decoded m = FastDecode(Text.data() + p, Text.size() - p);
    if (!m.Length || CharWidth(m.Char) != 0) break;
    if (marks < 2) glyph.Marks[marks++] = m.Char;
    glyph.Bytes += m.Length;
    p += m.Length;
  }
}

void GlyphWalker::SkipTo(std::uint64_t column) {
  while (At < Text.size() && Col < column) {
    std::size_t plain = PlainAscii(Text.data() + At, std::min<std::uint64_t>(Text.size() - At, column - Col));
    // The last letter before other bytes may take marks: it is walked.
    if (plain && At + plain < Text.size() && static_cast<unsigned char>(Text[At + plain]) >= 0x80) --plain;
    At += plain;
    Col += plain;
    if (Col >= column || At >= Text.size()) break;
    std::uint64_t at = At, col = Col;
    Glyph g;
    Next(g);
    if (g.Column + g.Width > column) {
      At = at;
      Col = col;
      break;
    }
  }
}

// The width without building glyphs, for the lines the window measures: the
// same steps as GlyphWalker::Next, counted. joined: a mark now joins the glyph before.
std::uint64_t LineFormWidth(const LineForm& form, std::string_view bytes) {
  if (form.Charset == LineCharset::Cp437 && form.TabWidth <= 0) return bytes.size();
  const signed char* widths = CharWidthTable();
  const char* text = bytes.data();
  const std::size_t n = bytes.size();
  const auto tabWidth = static_cast<std::uint64_t>(form.TabWidth > 0 ? form.TabWidth : 0);
  std::uint64_t cells = 0;
  bool joined = false;
  for (std::size_t i = 0; i < n;) {
    std::size_t plain = PlainAscii(text + i, n - i);
    if (plain) {
      cells += plain;
      i += plain;
      joined = true;
      continue;
    }
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\t' && tabWidth) {
      cells += tabWidth - cells % tabWidth;
      ++i;
      joined = false;
      continue;
    }
    if (b < 0x80 || form.Charset == LineCharset::Cp437) {
      ++cells;
      ++i;
      joined = false;
      continue;
    }
    // A run of characters beyond ASCII, one after another.
    do {
      Decoded d = FastDecode(text + i, n - i);
      int width = !d.Length ? -1 : d.Char < CharWidthTableEnd ? widths[d.Char] : CharWidth(d.Char);
      if (width < 0) {
        ++cells;
        ++i;
        joined = false;
      } else {
        cells += width == 0 && joined ? 0 : std::max(width, 1);
        i += d.Length;
        joined = true;
      }
    } while (i < n && static_cast<unsigned char>(text[i]) >= 0x80);
  }
  return cells;
}

std::uint64_t LineFormColumnOf(const LineForm& form, std::string_view bytes, std::uint64_t byte) {
  GlyphWalker walker(form, bytes);
  const std::uint64_t limit = std::min<std::uint64_t>(byte, bytes.size());
  Glyph g;
  while (walker.Byte() < bytes.size()) {
    std::uint64_t at = walker.Byte();
    // Plain ASCII before the byte is stepped over sixteen at a time.
    std::size_t plain = at < limit ? PlainAscii(bytes.data() + at, limit - at) : 0;
    if (plain && at + plain < bytes.size() && static_cast<unsigned char>(bytes[at + plain]) >= 0x80) --plain;
    if (plain) {
      walker.SkipTo(walker.Column() + plain);
      continue;
    }
    walker.Next(g);
    if (g.Byte + g.Bytes > byte) return g.Column;
  }
  return walker.Column();
}

ColumnSpan LineFormColumnsOf(const LineForm& form, std::string_view bytes, std::uint64_t firstByte,
                             std::uint64_t lastByte) {
  std::uint64_t first = LineFormColumnOf(form, bytes, firstByte);
  GlyphWalker walker(form, bytes);
  walker.SkipTo(first);
  Glyph g;
  std::uint64_t end = first;
  while (walker.Next(g)) {
    end = g.Column + g.Width;
    if (g.Byte + g.Bytes > lastByte) break;
  }
  return ColumnSpan{first, end};
}

void LineFormCells(const LineForm& form, std::string_view bytes, std::uint64_t first,
                   std::uint32_t count, unsigned char attr, Cell fill, Cell* out) {
  GlyphWalker walker(form, bytes);
  walker.SkipTo(first);
  std::uint32_t n = 0;
  Glyph g;
  while (n < count && walker.Next(g)) {
    unsigned char a = g.Attr ? g.Attr : attr;
    std::uint64_t column = std::max(g.Column, first);
    std::uint64_t end = g.Column + g.Width;
    if (g.Width == 1) {
      out[n++] = Cell{g.Char, a, {g.Marks[0], g.Marks[1]}};
    } else if (g.Char == ' ' || g.Column < first || n + 1 >= count) {
      // A tab's blanks, or a wide character cut by an edge.
      for (; column < end && n < count; ++column) out[n++] = Cell{' ', a, {0, 0}};
    } else {
      out[n++] = Cell{g.Char, a, {g.Marks[0], g.Marks[1]}};
      out[n++] = Cell{CellWideTail, a, {0, 0}};
    }
  }
  while (n < count) out[n++] = fill;
}

std::string LineFormText(const LineForm& form, std::string_view bytes) {
  std::string out;
  GlyphWalker walker(form, bytes);
  Glyph g;
  while (walker.Next(g)) {
    if (g.Char == ' ' && g.Width > 1) {
      out.append(g.Width, ' ');
      continue;
    }
    AppendUtf8(out, g.Char);
    for (char32_t m : g.Marks)
      if (m) AppendUtf8(out, m);
  }
  return out;
}
