// UTF-8 decoding and encoding, strict as the standard has it.
#include <langinfo.h>

#include <cstring>

#include "console.h"

namespace {

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool TextUtf8 = false;

}  // namespace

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
