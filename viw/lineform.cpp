// A line's shown form: see lineform.h.
//
// Widths and case pairs of characters come from console/utf8.cpp.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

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

constexpr unsigned char Esc = 0x1B;
constexpr unsigned char Backspace = 0x08;

bool InRange(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// An escape sequence at text[0] (an ESC) of n bytes: its length, and whether it
// is an SGR one, whose parameters are then text[2, length - 1). A sequence cut
// off by the line's end runs to it; one broken by a byte that cannot be in it
// ends before that byte, which is then read as any other.
struct Sequence {
  std::size_t Length;
  bool Sgr;
};

Sequence ReadSequence(const char* text, std::size_t n) {
  if (n < 2) return {n, false};
  auto at = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char kind = at(1);
  std::size_t i = 2;
  if (kind == '[') {
    bool plain = true;  // digits and separators only: no private marker
    for (; i < n && InRange(at(i), 0x30, 0x3F); ++i) plain = plain && at(i) <= ';';
    const std::size_t params = i;
    for (; i < n && InRange(at(i), 0x20, 0x2F); ++i) {}
    if (i < n && InRange(at(i), 0x40, 0x7E)) return {i + 1, plain && params == i && at(i) == 'm'};
    return {i, false};
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // A string: to BEL or ST (ESC \); another ESC begins a new sequence.
    for (; i < n; ++i) {
      if (at(i) == 0x07) return {i + 1, false};
      if (at(i) == Esc) return {i + 1 < n && at(i + 1) == '\\' ? i + 2 : i, false};
    }
    return {n, false};
  }
  i = 1;
  for (; i < n && InRange(at(i), 0x20, 0x2F); ++i) {}
  if (i < n && InRange(at(i), 0x30, 0x7E)) return {i + 1, false};
  return {std::max<std::size_t>(i, 1), false};
}

// The 16 colours in the order of the PC palette, as RGB, for the nearest match.
constexpr unsigned char PaletteRgb[16][3] = {
    {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},   {170, 0, 0},     {170, 0, 170},
    {170, 85, 0},   {170, 170, 170}, {85, 85, 85},  {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// ANSI colour n (0-7) in the PC palette: red and blue, brown and cyan change places.
constexpr unsigned char AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int NearestColour(unsigned r, unsigned g, unsigned b) {
  int best = 0;
  unsigned bestDistance = ~0u;
  for (int c = 0; c < 16; ++c) {
    auto d = [](unsigned x, unsigned y) { return x > y ? (x - y) * (x - y) : (y - x) * (y - x); };
    unsigned distance = d(r, PaletteRgb[c][0]) + d(g, PaletteRgb[c][1]) + d(b, PaletteRgb[c][2]);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = c;
    }
  }
  return best;
}

// Colour n of the 256: the 16, the 6x6x6 cube, the greys; past 255, none (-1).
int Colour256(std::uint32_t n) {
  if (n < 8) return AnsiToPc[n];
  if (n < 16) return AnsiToPc[n - 8] | 8;
  if (n < 232) {
    constexpr unsigned Level[6] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return NearestColour(Level[n / 36], Level[n / 6 % 6], Level[n % 6]);
  }
  if (n < 256) {
    unsigned grey = 8 + 10 * (n - 232);
    return NearestColour(grey, grey, grey);
  }
  return -1;
}

// Reads the parameters of an SGR sequence one at a time. A parameter past
// 65535 stays at 65536, which no code means.
class SgrParams {
 public:
  SgrParams(const char* text, const char* end) : P(text), End(end) {}
  bool Done() const { return P > End; }
  // The next parameter (empty is 0); sub: it was joined to the one before by ':'.
  std::uint32_t Take(bool* sub = nullptr) {
    if (sub) *sub = Joined;
    std::uint32_t value = 0;
    for (; P < End && *P >= '0' && *P <= '9'; ++P) value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(*P - '0'), 65536);
    Joined = P < End && *P == ':';
    ++P;  // past the separator, or past the end when none is left
    return value;
  }
  bool NextIsSub() const { return Joined && P <= End; }

 private:
  const char* P;
  const char* End;
  bool Joined = false;
};

// A colour of the extended forms (5;n, 2;r;g;b, and their ':' forms, the
// latter with or without a colour-space number), or -1.
int ExtendedColour(SgrParams& params, bool colon) {
  if (params.Done() || (colon && !params.NextIsSub())) return -1;
  std::uint32_t form = params.Take();
  if (form == 5) return params.Done() ? -1 : Colour256(params.Take());
  if (form != 2) return -1;
  std::uint32_t v[4] = {};
  int count = 0;
  while (count < 4 && !params.Done() && (!colon || params.NextIsSub())) {
    v[count++] = params.Take();
    if (!colon && count == 3) break;
  }
  if (count < 3) return -1;
  const std::uint32_t* rgb = count == 4 ? v + 1 : v;
  if (rgb[0] > 255 || rgb[1] > 255 || rgb[2] > 255) return -1;
  return NearestColour(rgb[0], rgb[1], rgb[2]);
}

GlyphPen WithFg(GlyphPen pen, int colour) {
  return colour < 0 ? pen : static_cast<GlyphPen>((pen & ~0x1F) | PenFgSet | colour);
}
GlyphPen WithBg(GlyphPen pen, int colour) {
  return colour < 0 ? pen : static_cast<GlyphPen>((pen & ~0x3E0) | PenBgSet | (colour << 5));
}

// The pen after the SGR parameters text[0, n).
GlyphPen ApplySgr(GlyphPen pen, const char* text, std::size_t n) {
  SgrParams params(text, text + n);
  while (!params.Done()) {
    bool sub;
    std::uint32_t code = params.Take(&sub);
    if (sub) continue;  // a part of a code not known here
    bool colon = params.NextIsSub();
    if (code == 0) pen = 0;
    else if (code == 1) pen |= PenBold;
    else if (code == 4 && colon && params.Take() == 0) pen &= static_cast<GlyphPen>(~PenUnderline);  // 4:0
    else if (code == 4) pen |= PenUnderline;
    else if (code == 7) pen |= PenReverse;
    else if (code == 22) pen &= static_cast<GlyphPen>(~PenBold);
    else if (code == 24) pen &= static_cast<GlyphPen>(~PenUnderline);
    else if (code == 27) pen &= static_cast<GlyphPen>(~PenReverse);
    else if (code >= 30 && code <= 37) pen = WithFg(pen, AnsiToPc[code - 30]);
    else if (code >= 40 && code <= 47) pen = WithBg(pen, AnsiToPc[code - 40]);
    else if (code >= 90 && code <= 97) pen = WithFg(pen, AnsiToPc[code - 90] | 8);
    else if (code >= 100 && code <= 107) pen = WithBg(pen, AnsiToPc[code - 100] | 8);
    else if (code == 38) pen = WithFg(pen, ExtendedColour(params, colon));
    else if (code == 48) pen = WithBg(pen, ExtendedColour(params, colon));
    else if (code == 58) ExtendedColour(params, colon);  // the underline's colour: not shown
    else if (code == 39) pen &= static_cast<GlyphPen>(~0x1F);
    else if (code == 49) pen &= static_cast<GlyphPen>(~0x3E0);
  }
  return pen;
}

}  // namespace

unsigned char LineFormPenAttr(GlyphPen pen, unsigned char base) {
  if (!pen) return base;
  unsigned fg = pen & PenFgSet ? pen & 0x0F : base & 0x0F;
  unsigned bg = pen & PenBgSet ? (pen >> 5) & 0x0F : base >> 4;
  if ((pen & PenBold) && !(pen & PenFgSet) && (fg & 8))
    fg = fg == 0x0E ? 0x0F : 0x0E;
  else if (pen & PenBold)
    fg |= 8;
  if ((pen & PenUnderline) && !(pen & PenFgSet)) fg = PenUnderlineColour;
  if (pen & PenReverse) std::swap(fg, bg);
  return static_cast<unsigned char>(bg << 4 | fg);
}

bool LineFormHasEscapes(const LineForm& form, std::string_view bytes) {
  return form.Escapes && (std::memchr(bytes.data(), Esc, bytes.size()) ||
                          std::memchr(bytes.data(), Backspace, bytes.size()));
}

bool GlyphWalker::Next(Glyph& glyph) {
  // Sequences set the pen, or are dropped, before the glyph that follows.
  while (Form.Escapes && At < Text.size() && static_cast<unsigned char>(Text[At]) == Esc) {
    Sequence q = ReadSequence(Text.data() + At, Text.size() - At);
    if (q.Sgr) Current = ApplySgr(Current, Text.data() + At + 2, q.Length - 3);
    At += q.Length;
  }
  if (At >= Text.size()) return false;
  auto b = static_cast<unsigned char>(Text[At]);
  std::uint64_t end;
  if (CharacterAt(At, glyph)) {
    end = glyph.Byte + glyph.Bytes;
    if (Form.Escapes) Overstrike(glyph, end);
  } else if (b == '\t' && Form.TabWidth > 0) {
    // A tab moves on without drawing, as on a terminal: no pen.
    auto width = static_cast<std::uint8_t>(Form.TabWidth - Col % static_cast<std::uint64_t>(Form.TabWidth));
    glyph = Glyph{' ', {0, 0}, width, 0, 1, At, Col};
    end = At + 1;
  } else {
    // A control, a byte that is not UTF-8, a mark with nothing to join.
    glyph = ByteGlyph(b, At, Col);
    if (b >= 0x80 && Form.Charset == LineCharset::Utf8) {
      Decoded d = FastDecode(Text.data() + At, Text.size() - At);
      // A mark with nothing to join stands on a blank of its own.
      if (d.Length && CharWidth(d.Char) == 0) {
        glyph = Glyph{' ', {d.Char, 0}, 1, 0, d.Length, At, Col};
        JoinMarks(glyph);
      }
    }
    glyph.Pen = Current;
    end = At + glyph.Bytes;
  }
  At = end;
  Col += glyph.Width;
  return true;
}

// A character that overstrike may take, with its marks, at byte at: printable
// ASCII, and beyond it a character of the charset with cells of its own.
bool GlyphWalker::CharacterAt(std::uint64_t at, Glyph& glyph) const {
  auto b = static_cast<unsigned char>(Text[at]);
  if (b >= 0x20 && b < 0x7F) {
    glyph = Glyph{b, {0, 0}, 1, Current, 1, at, Col};
  } else if (b < 0x80) {
    return false;
  } else if (Form.Charset == LineCharset::Cp437) {
    glyph = Glyph{ByteChar(b), {0, 0}, 1, Current, 1, at, Col};
    return true;
  } else {
    Decoded d = FastDecode(Text.data() + at, Text.size() - at);
    int width = d.Length ? CharWidth(d.Char) : -1;
    if (width <= 0) return false;
    glyph = Glyph{d.Char, {0, 0}, static_cast<std::uint8_t>(width), Current, d.Length, at, Col};
  }
  if (Form.Charset == LineCharset::Utf8) JoinMarks(glyph);
  return true;
}

// Overstrike: a character, BS and a character show one of them, c BS c in
// bold, _ BS c and c BS _ underlined, two others as the second; a run of them
// folds into one. end moves past the bytes taken.
void GlyphWalker::Overstrike(Glyph& glyph, std::uint64_t& end) const {
  Glyph next;
  while (end + 1 < Text.size() && static_cast<unsigned char>(Text[end]) == Backspace &&
         CharacterAt(end + 1, next)) {
    const GlyphPen pen = glyph.Pen;
    if (next.Char == glyph.Char) {
      glyph = next;
      glyph.Pen |= pen | PenBold;
    } else if (glyph.Char == '_') {
      glyph = next;
      glyph.Pen |= pen | PenUnderline;
    } else if (next.Char == '_') {
      glyph.Pen |= PenUnderline;
    } else {
      glyph = next;
      glyph.Pen |= pen;
    }
    end = next.Byte + next.Bytes;
  }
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

namespace {

// The last letter of a plain run before other bytes may take marks or be
// overstruck: it is walked.
bool TakesTheLetterBefore(const LineForm& form, unsigned char b) {
  return b >= 0x80 || (form.Escapes && b == Backspace);
}

}  // namespace

void GlyphWalker::SkipTo(std::uint64_t column) {
  while (At < Text.size() && Col < column) {
    std::size_t plain = PlainAscii(Text.data() + At, std::min<std::uint64_t>(Text.size() - At, column - Col));
    if (plain && At + plain < Text.size() && TakesTheLetterBefore(Form, static_cast<unsigned char>(Text[At + plain])))
      --plain;
    At += plain;
    Col += plain;
    if (Col >= column || At >= Text.size()) break;
    std::uint64_t at = At, col = Col;
    GlyphPen pen = Current;
    Glyph g;
    if (!Next(g)) break;  // sequences to the line's end
    if (g.Column + g.Width > column) {
      At = at;
      Col = col;
      Current = pen;
      break;
    }
  }
}

// The width without building glyphs, for the lines the window measures: the
// same steps as GlyphWalker::Next, counted. joined: a mark now joins the glyph before.
std::uint64_t LineFormWidth(const LineForm& form, std::string_view bytes) {
  // Overstrike looks at the glyphs on both sides: such lines are walked.
  if (form.Escapes && std::memchr(bytes.data(), Backspace, bytes.size())) {
    GlyphWalker walker(form, bytes);
    Glyph g;
    while (walker.Next(g)) {}
    return walker.Column();
  }
  if (form.Charset == LineCharset::Cp437 && form.TabWidth <= 0 && !form.Escapes) return bytes.size();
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
    if (b == Esc && form.Escapes) {
      i += ReadSequence(text + i, n - i).Length;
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
      int width = !d.Length ? -1 : d.Char < CharWidthTableEnd ? widths[d.Char] : CharWidthUnknown;
      if (width == CharWidthUnknown) width = CharWidth(d.Char);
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
    if (plain && at + plain < bytes.size() && TakesTheLetterBefore(form, static_cast<unsigned char>(bytes[at + plain])))
      --plain;
    if (plain) {
      walker.SkipTo(walker.Column() + plain);
      continue;
    }
    if (!walker.Next(g)) break;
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
    unsigned char a = LineFormPenAttr(g.Pen, attr);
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

std::string LineFormVisible(const LineForm& form, std::string_view bytes, std::vector<std::uint32_t>* sourceOf) {
  std::string out;
  out.reserve(bytes.size());
  if (sourceOf) sourceOf->clear();
  GlyphWalker walker(form, bytes);
  Glyph g;
  while (walker.Next(g)) {
    out.append(bytes.substr(g.Byte, g.Bytes));
    if (sourceOf)
      for (std::uint32_t i = 0; i < g.Bytes; ++i) sourceOf->push_back(static_cast<std::uint32_t>(g.Byte + i));
  }
  return out;
}
