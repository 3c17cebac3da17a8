// Characters: UTF-8 decoding and encoding, strict as the standard has it; the
// cells a character takes and its case pair. Widths come from the C library's
// wcwidth in a UTF-8 locale of its own (C.UTF-8), whatever the program's
// locale, so that text has the same form in every run; they are looked up once
// for the first four planes, where nearly all text lies, and kept in a table
// that fills as text needs it.
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

#include <cstring>

#include "console.h"

namespace {

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool TextUtf8 = false;

constexpr char32_t TableEnd = CharWidthTableEnd;

// A locale whose character set is UTF-8, or 0 when the system has none.
locale_t Utf8Locale() {
  static locale_t locale = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, nullptr)) return l;
    return locale_t{};
  }();
  return locale;
}

int LibraryWidth(char32_t ch) {
  locale_t utf8 = Utf8Locale();
  if (!utf8) return ch < 0x20 || (ch >= 0x7F && ch < 0xA0) ? -1 : 1;
  locale_t old = uselocale(utf8);
  int width = wcwidth(static_cast<wchar_t>(ch));
  uselocale(old);
  return width;
}

// Filled a page at a time when a character of the page is first looked up:
// the whole table would cost a quarter of a million lookups at start-up.
constexpr char32_t WidthPage = 256;

std::vector<signed char>& WidthTable() {
  static std::vector<signed char> table(TableEnd, CharWidthUnknown);
  return table;
}

void FillWidthPage(std::vector<signed char>& table, char32_t ch) {
  const char32_t first = ch - ch % WidthPage;
  locale_t utf8 = Utf8Locale();
  locale_t old = utf8 ? uselocale(utf8) : nullptr;
  for (char32_t c = first; c < first + WidthPage; ++c) {
    int w = utf8 ? wcwidth(static_cast<wchar_t>(c)) : (c < 0x20 || (c >= 0x7F && c < 0xA0) ? -1 : 1);
    table[c] = static_cast<signed char>(std::clamp(w, -1, 2));
  }
  if (utf8) uselocale(old);
}

struct CaseTables {
  std::vector<char32_t> Fold, Mate;
};

// The pairs of the Basic Multilingual Plane, from the C library's towlower and
// towupper: a pair is simple when each maps to the other.
const CaseTables& Cases() {
  static const CaseTables tables = [] {
    CaseTables t{std::vector<char32_t>(0x10000), std::vector<char32_t>(0x10000)};
    locale_t utf8 = Utf8Locale();
    locale_t old = utf8 ? uselocale(utf8) : nullptr;
    for (char32_t c = 0; c < 0x10000; ++c) t.Fold[c] = t.Mate[c] = c;
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      char32_t upper = utf8 ? static_cast<char32_t>(towupper(static_cast<wint_t>(c)))
                            : (c >= 'a' && c <= 'z' ? c - 32 : c);
      if (upper == c || upper >= 0x10000) continue;
      char32_t back = utf8 ? static_cast<char32_t>(towlower(static_cast<wint_t>(upper)))
                           : upper + 32;
      if (back != c) continue;
      t.Fold[upper] = c;
      t.Mate[c] = upper;
      t.Mate[upper] = c;
    }
    if (utf8) uselocale(old);
    return t;
  }();
  return tables;
}

}  // namespace

int CharWidth(char32_t ch) {
  if (ch < TableEnd) {
    std::vector<signed char>& table = WidthTable();
    if (table[ch] == CharWidthUnknown) FillWidthPage(table, ch);
    return table[ch];
  }
  if (ch > 0x10FFFF) return -1;
  return std::clamp(LibraryWidth(ch), -1, 2);
}

char32_t FoldCase(char32_t ch) {
  if (ch < 0x80) return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch;
  return ch < 0x10000 ? Cases().Fold[ch] : ch;
}

char32_t CaseMate(char32_t ch) {
  if (ch < 0x80) return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
  return ch < 0x10000 ? Cases().Mate[ch] : ch;
}

const signed char* CharWidthTable() { return WidthTable().data(); }

bool ConsoleTextIsUtf8() { return TextUtf8; }
void ConsoleSetTextUtf8(bool utf8) { TextUtf8 = utf8; }

bool ConsoleLocaleIsUtf8() {
  const char* set = nl_langinfo(CODESET);
  return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

Decoded DecodeUtf8(std::string_view text) {
  if (text.empty()) return {0, 0};
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = at(0);
  if (b < 0x80) return {b, 1};
  std::uint32_t length;
  char32_t ch;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    ch = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    ch = b & 0x0F;
    if (b == 0xE0) low = 0xA0;   // overlong below
    if (b == 0xED) high = 0x9F;  // surrogates above
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    ch = b & 0x07;
    if (b == 0xF0) low = 0x90;   // overlong below
    if (b == 0xF4) high = 0x8F;  // past U+10FFFF above
  } else {
    return {0, 0};
  }
  if (text.size() < length || at(1) < low || at(1) > high) return {0, 0};
  for (std::uint32_t i = 1; i < length; ++i) {
    if (!Continuation(at(i))) return {0, 0};
    ch = (ch << 6) | (at(i) & 0x3F);
  }
  return {ch, length};
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}
