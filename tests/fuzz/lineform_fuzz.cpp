// A line's shown form on any bytes, in UTF-8 and in CP437, with any tab width,
// with escape sequences and overstrike read or shown:
// the walk covers every byte once and every column once, agrees with the width
// count, the column of each byte, the skip to a column and the cells painted;
// and each character it decodes is the one the C library's UTF-8 decoder reads
// there (a byte it cannot read, or a character with no width, stands as its
// CP437 glyph).
#include <locale.h>

#include <cwchar>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "lineform.h"

namespace {

// The C library's reading of the character at text[0]: its code point and
// length, or a length of 0 when the bytes are not valid UTF-8 there.
Decoded LibraryDecode(std::string_view text) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  FUZZ_CHECK(utf8);
  locale_t before = uselocale(utf8);
  std::mbstate_t state{};
  wchar_t ch = 0;
  std::size_t n = std::mbrtowc(&ch, text.data(), text.size(), &state);
  uselocale(before);
  if (n == 0) return Decoded{0, 1};
  if (n > 4) return Decoded{0, 0};  // (size_t)-1 or -2
  return Decoded{static_cast<char32_t>(ch), static_cast<std::uint32_t>(n)};
}

void CheckGlyph(const LineForm& form, std::string_view bytes, const Glyph& g) {
  auto b = static_cast<unsigned char>(bytes[g.Byte]);
  FUZZ_CHECK(g.Bytes >= 1 && g.Byte + g.Bytes <= bytes.size());
  FUZZ_CHECK(g.Width >= 1);
  if (b == '\t' && form.TabWidth > 0) {
    FUZZ_CHECK(g.Char == ' ' && g.Bytes == 1);
    FUZZ_CHECK((g.Column + g.Width) % static_cast<std::uint64_t>(form.TabWidth) == 0);
    FUZZ_CHECK(g.Width <= form.TabWidth);
    return;
  }
  bool printableAscii = b >= 0x20 && b < 0x7F;
  if (form.Charset == LineCharset::Cp437 || (b < 0x80 && !printableAscii)) {
    FUZZ_CHECK(g.Bytes == 1 && g.Width == 1);
    FUZZ_CHECK(g.Char == (printableAscii ? char32_t{b} : CellCharOfByte(b)));
    return;
  }
  Decoded d = LibraryDecode(bytes.substr(g.Byte));
  if (d.Length == 0 || CharWidth(d.Char) < 0) {
    FUZZ_CHECK(g.Bytes == 1 && g.Width == 1 && g.Char == CellCharOfByte(b));
    return;
  }
  FUZZ_CHECK(g.Bytes >= d.Length);
  if (CharWidth(d.Char) == 0) {
    FUZZ_CHECK(g.Char == ' ' && g.Marks[0] == d.Char && g.Width == 1);
  } else {
    FUZZ_CHECK(g.Char == d.Char && g.Width == CharWidth(d.Char));
  }
  // What follows within the glyph are marks, read the same way.
  int marks = CharWidth(d.Char) == 0 ? 1 : 0;  // a mark alone is the first
  for (std::uint64_t p = g.Byte + d.Length; p < g.Byte + g.Bytes;) {
    Decoded m = LibraryDecode(bytes.substr(p, g.Byte + g.Bytes - p));
    FUZZ_CHECK(m.Length > 0 && CharWidth(m.Char) == 0);
    if (marks < 2) FUZZ_CHECK(g.Marks[marks] == m.Char);
    ++marks;
    p += m.Length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  std::uint8_t flags = in.Byte();
  LineForm form{flags & 1 ? LineCharset::Cp437 : LineCharset::Utf8, in.Range(0, 100), (flags & 2) != 0};
  auto first = static_cast<std::uint64_t>(in.Range(0, 300));
  auto count = static_cast<std::uint32_t>(in.Range(0, 300));
  std::string_view bytes = in.Rest();

  std::vector<Glyph> glyphs;
  GlyphWalker walk(form, bytes);
  Glyph g{};
  std::uint64_t byte = 0, column = 0;
  while (walk.Next(g)) {
    // Read escapes may drop bytes between glyphs (a sequence that sets nothing
    // shown); every other byte is some glyph's.
    FUZZ_CHECK((form.Escapes ? g.Byte >= byte : g.Byte == byte) && g.Column == column);
    byte = g.Byte;
    // Read escapes and overstrike take bytes of no cells of their own: there
    // only the walk's coverage is checked.
    if (form.Escapes)
      FUZZ_CHECK(g.Bytes >= 1);
    else
      CheckGlyph(form, bytes, g);
    byte += g.Bytes;
    column += g.Width;
    FUZZ_CHECK(walk.Column() == column && (form.Escapes || walk.Byte() == byte));
    glyphs.push_back(g);
  }
  FUZZ_CHECK(form.Escapes ? byte <= bytes.size() : byte == bytes.size());
  FUZZ_CHECK(LineFormWidth(form, bytes) == column);

  // Each lookup walks the line: some 64 glyphs, each at every byte of it.
  for (std::size_t i = 0; i < glyphs.size(); i += glyphs.size() / 64 + 1) {
    for (std::uint32_t k = 0; k < glyphs[i].Bytes; ++k)
      FUZZ_CHECK(LineFormColumnOf(form, bytes, glyphs[i].Byte + k) == glyphs[i].Column);
  }
  FUZZ_CHECK(LineFormColumnOf(form, bytes, bytes.size()) == column);

  // The skip lands on the glyph that covers the column, or at the end.
  GlyphWalker skip(form, bytes);
  skip.SkipTo(first);
  if (skip.Next(g)) {
    FUZZ_CHECK(g.Column <= first && (form.Escapes || first < g.Column + g.Width));
  } else {
    FUZZ_CHECK(first >= column);
  }

  // Painted cells: each glyph's character at its first column when the window
  // holds all of it; past the end, the fill.
  const Cell fill{0xB7, 0x7F};
  std::vector<Cell> cells(count + 1, Cell{0x2603, 0x11});
  LineFormCells(form, bytes, first, count, 0x1F, fill, cells.data());
  FUZZ_CHECK(cells[count].Char == 0x2603);  // nothing written past count
  for (const Glyph& each : glyphs) {
    if (form.Escapes) break;
    if (each.Column < first || each.Column + each.Width > first + count) continue;
    char32_t shown = each.Char;
    FUZZ_CHECK(cells[each.Column - first].Char == shown || (shown == 0 && cells[each.Column - first].Char == ' '));
  }
  for (std::uint64_t c = std::max(first, column); c < first + count; ++c)
    FUZZ_CHECK(cells[c - first].Char == fill.Char && cells[c - first].Attr == fill.Attr);

  std::string text = LineFormText(form, bytes);
  for (std::size_t at = 0; at < text.size();) {
    Decoded d = LibraryDecode(std::string_view(text).substr(at));
    FUZZ_CHECK(d.Length > 0);  // valid UTF-8 throughout
    at += d.Length;
  }
  return 0;
}
