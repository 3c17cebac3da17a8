// The line sources computed the plain way, for tests and the fuzzer to check the
// fast ones against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"

struct PlainLine {
  std::string Text;
  std::uint8_t Attr;
};

// Text lines: one a line of the input, cut after its newline, line ends
// trimmed, and the colour of the first of Opt's highlight strings that a copy
// with a to z upper-cased contains (in UTF-8 text, a string with letters beyond
// ASCII is matched with their other case too, as search does).
inline std::vector<PlainLine> PlainTextLines(std::string_view bytes, std::uint8_t lineColour) {
  std::vector<PlainLine> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t take = bytes.size() - at;
    std::size_t newline = bytes.find('\n', at);
    if (newline != std::string_view::npos) take = newline - at + 1;
    std::string piece(bytes.substr(at, take));
    at += take;
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.pop_back();
    std::string upper = piece;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::uint8_t attr = lineColour;
    for (int h = 0; h < Opt.HighlightCount; ++h) {
      std::string_view text = Opt.Highlights[h].Text;
      bool beyondAscii = std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; });
      bool found = ConsoleTextIsUtf8() && beyondAscii ? ViwFindText(piece, text, true) >= 0
                                                      : upper.find(text) != std::string::npos;
      if (found) {
        attr = Opt.Highlights[h].Attr;
        break;
      }
    }
    lines.push_back(PlainLine{piece, attr});
  }
  return lines;
}

// Hex lines: 16 bytes each from offset on, "%4llX:", the digits in groups of four
// padded to 35, the bytes 0x20 to 0x80 as themselves, EBCDIC through its table.
inline std::vector<std::string> PlainHexLines(std::string_view bytes, std::uint64_t offset) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size(); at += 16, offset += 16) {
    std::string_view chunk = bytes.substr(at, 16);
    char head[32];
    std::snprintf(head, sizeof head, "%4llX:", static_cast<unsigned long long>(offset));
    std::string digits, ascii, ebcdic;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      auto b = static_cast<unsigned char>(chunk[i]);
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", b);
      digits += pair;
      if (i % 4 == 3) digits += ' ';
      ascii += b >= 0x20 && b <= 0x80 ? static_cast<char>(b) : '.';
      ebcdic += static_cast<char>(EbcdicTable[b]);
    }
    digits.resize(35, ' ');
    ascii.resize(16, ' ');
    ebcdic.resize(16, ' ');
    lines.push_back(head + digits + " \xDD" + ascii + "\xDD" + ebcdic + "\xDD");
  }
  return lines;
}
