// Key codes as a PC keyboard gives them and the upper-case mapping.
#include "console.h"

#include <array>

namespace {

// Scan codes (set 1) of the US keyboard for printable ASCII and the letters that
// control characters come from.
constexpr std::array<unsigned char, 128> MakeScanTable() {
  std::array<unsigned char, 128> t{};
  const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  const unsigned char first[] = {0x02, 0x10, 0x1E, 0x2B};
  for (int r = 0; r < 4; ++r)
    for (int i = 0; rows[r][i]; ++i) {
      t[static_cast<unsigned char>(rows[r][i])] = static_cast<unsigned char>(first[r] + i);
      t[static_cast<unsigned char>(shifted[r][i])] = static_cast<unsigned char>(first[r] + i);
    }
  t[' '] = 0x39;
  for (int c = 1; c <= 26; ++c) t[c] = t['a' + c - 1];  // Ctrl+letter
  t[0x1C] = 0x2B;  // Ctrl+Backslash
  t[0x1D] = 0x1B;  // Ctrl+]
  t[0x1E] = 0x07;  // Ctrl+^ (on the 6 key)
  t[0x1F] = 0x0C;  // Ctrl+_ (on the - key)
  t[0x08] = 0x0E;  // Backspace
  t[0x09] = 0x0F;  // Tab
  t[0x0D] = 0x1C;  // Enter
  t[0x1B] = 0x01;  // Esc
  t[0x7F] = 0x0E;  // the other Backspace
  return t;
}

constexpr std::array<unsigned char, 128> ScanTable = MakeScanTable();

}  // namespace

void UpperCaseInPlace(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(UpperCase(static_cast<unsigned char>(text[i])));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperCase(static_cast<unsigned char>(a[i])) != UpperCase(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

KeyRecord KeyRecordForChar(unsigned char c) {
  unsigned char scan = c < 0x80 ? ScanTable[c] : 0;
  if (c == 0x7F) c = 0x08;  // both erase characters are Backspace
  return KeyRecord{c, scan, KbdFinalChar};
}

KeyRecord KeyRecordForCode(KeyCode code) {
  return KeyRecord{static_cast<unsigned char>(code & 0xFF), static_cast<unsigned char>(code >> 8),
                   KbdFinalChar};
}
