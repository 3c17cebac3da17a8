// A line's shown form: the glyphs, widths and columns of bytes, as a table; tab
// stops against expand(1); cells cut at the edges; bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lineform.h"
#include "memory_console.h"

namespace {

constexpr LineForm Utf8{LineCharset::Utf8, 8};
constexpr LineForm Cp437{LineCharset::Cp437, 8};

struct FormCase {
  const char* Label;
  LineForm Form;
  std::string Bytes;
  std::string Shown;  // UTF-8, a cell a character (a wide one once)
  std::uint64_t Width;
};

const FormCase FormCases[] = {
    // Text.
    {"ASCII", Utf8, "plain text", "plain text", 10},
    {"accents", Utf8, "caf\xC3\xA9 na\xC3\xAFve", "café naïve", 10},
    {"a combining mark joins the letter before it", Utf8, "cafe\xCC\x81!", "cafe\xCC\x81!", 5},
    {"two marks, both kept", Utf8, "a\xCC\x81\xCC\xA3", "a\xCC\x81\xCC\xA3", 1},
    {"a mark with nothing before it stands on a blank", Utf8, "\xCC\x81x", " \xCC\x81x", 2},
    {"zero-width space joins too", Utf8, "a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b", 2},
    {"CJK: two cells each", Utf8, "日本語", "日本語", 6},
    {"emoji: two cells", Utf8, "😀x", "😀x", 3},
    {"Cyrillic and Greek", Utf8, "жЖ αΩ", "жЖ αΩ", 5},
    {"right-to-left text in stored order", Utf8, "שלום", "שלום", 4},
    // Bytes that are not valid UTF-8 and controls: their CP437 glyphs.
    {"a lone invalid byte", Utf8, "a\xFF" "b", "a\u00A0b", 3},
    {"a lone continuation byte", Utf8, "\x80", "Ç", 1},
    {"an overlong slash", Utf8, "\xC0\xAF", "└»", 2},
    {"an overlong three-byte form", Utf8, "\xE0\x80\xAF", "α" "Ç" "»", 3},
    {"a surrogate", Utf8, "\xED\xA0\x80", "φáÇ", 3},
    {"above U+10FFFF", Utf8, "\xF4\x90\x80\x80", "⌠ÉÇÇ", 4},
    {"a sequence cut at the end", Utf8, "ab\xE6\x97", "abµù", 4},
    {"a sequence cut by a letter", Utf8, "\xE6q", "µq", 2},
    {"controls", Utf8, std::string("\x01\x1B\x7F\0", 4), std::string("☺←⌂\0", 10), 4},
    {"a C1 control shows its two bytes", Utf8, "\xC2\x85", "┬à", 2},
    // The CP437 form: a byte a cell.
    {"CP437: UTF-8 as bytes", Cp437, "caf\xC3\xA9", "caf├⌐", 5},
    {"CP437: box bytes", Cp437, "\xC9\xCD\xBB", "╔═╗", 3},
    // Tab stops at multiples of the width, counted in cells from 0.
    {"a tab at the start: 8 blanks", Utf8, "\tx", "        x", 9},
    {"a tab after 7 characters: 1 blank", Utf8, "1234567\tE", "1234567 E", 9},
    {"a tab after a wide character counts its cells", Utf8, "日\tx", "日      x", 9},
    {"a tab after an accent counts one cell", Utf8, "\xC3\xA9\tx", "é       x", 9},
    {"width 1: a blank a tab", LineForm{LineCharset::Utf8, 1}, "a\t\tb", "a  b", 4},
    {"width 4", LineForm{LineCharset::Utf8, 4}, "ab\tc\td", "ab  c   d", 9},
    {"width 0: a tab is its glyph", LineForm{LineCharset::Utf8, 0}, "a\tb", "a○b", 3},
    {"CP437 keeps the stops", Cp437, "\xC3\tx", "├       x", 9},
};

TEST(LineForm, ShownTextAndWidth) {
  for (const FormCase& c : FormCases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(LineFormText(c.Form, c.Bytes), c.Shown);
    EXPECT_EQ(LineFormWidth(c.Form, c.Bytes), c.Width);
  }
}

TEST(LineForm, ColumnsOfBytes) {
  struct Case {
    const char* Label;
    std::string Bytes;
    std::uint64_t Byte, Column;
  } cases[] = {
      {"ASCII", "abcdef", 4, 4},
      {"after wide characters", "日本語x", 9, 6},
      {"inside a wide character: its first cell", "日本語x", 4, 2},
      {"a mark belongs to its letter", "e\xCC\x81x", 2, 0},
      {"after a tab", "a\tb", 2, 8},
      {"past the end: the width", "日", 7, 2},
      {"a long ASCII run", std::string(100, 'a') + "é" + std::string(50, 'b'), 120, 119},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LineFormColumnOf(Utf8, c.Bytes, c.Byte), c.Column) << c.Label;
  ColumnSpan span = LineFormColumnsOf(Utf8, "ab日本c", 2, 7);
  EXPECT_EQ(span.First, 2u);
  EXPECT_EQ(span.End, 6u) << "the last byte's glyph ends the span";
}

TEST(LineForm, CellsCutAtTheEdges) {
  struct Case {
    const char* Label;
    std::string Bytes;
    std::uint64_t First;
    std::uint32_t Count;
    std::string Shown;
  } cases[] = {
      {"from the start", "a日b", 0, 4, "a日b"},
      {"a wide character cut by the right edge is a blank", "a日b", 0, 2, "a "},
      {"a wide character cut by the left edge is a blank", "a日b", 2, 2, " b"},
      {"a tab cut by the left edge keeps its blanks", "\tx", 5, 4, "   x"},
      {"past the end: fill", "ab", 1, 4, "b..."},
      {"a shift past the end: all fill", "ab", 10, 3, "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    std::vector<Cell> cells(c.Count);
    LineFormCells(Utf8, c.Bytes, c.First, c.Count, 0x17, Cell{'.', 0x17}, cells.data());
    ConsoleScreen screen;
    screen.Rows = 1;
    screen.Cols = static_cast<std::uint16_t>(c.Count);
    screen.Cells = cells;
    EXPECT_EQ(ScreenText(screen, 0, 0, screen.Cols), c.Shown);
    for (const Cell& cell : cells) EXPECT_EQ(cell.Attr, 0x17);
  }
  // A wide character takes its cell and marks the next as its tail.
  Cell cells[2];
  LineFormCells(Utf8, "日", 0, 2, 0x07, Cell{' ', 0x07}, cells);
  EXPECT_EQ(cells[0].Char, U'日');
  EXPECT_EQ(cells[1].Char, CellWideTail);
}

// Random lines of letters, blanks and tabs shown at widths 1, 4 and 8 match
// what expand -t makes of them.
TEST(LineForm, TabStopsAsExpandHasThem) {
  std::mt19937 random(11);
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    std::string line;
    std::size_t length = random() % 60;
    for (std::size_t k = 0; k < length; ++k) {
      unsigned pick = random() % 10;
      line.push_back(pick < 2 ? '\t' : pick < 3 ? ' ' : static_cast<char>('a' + random() % 26));
    }
    lines.push_back(line);
  }
  char path[] = "/tmp/zampo-tabs-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::FILE* file = fdopen(fd, "w");
  for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
  for (int width : {1, 4, 8}) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::string command = "expand -t " + std::to_string(width) + " " + path;
    std::FILE* expanded = popen(command.c_str(), "r");
    ASSERT_NE(expanded, nullptr);
    char buffer[4096];
    for (const std::string& line : lines) {
      ASSERT_NE(std::fgets(buffer, sizeof buffer, expanded), nullptr);
      std::string want(buffer);
      want.pop_back();
      ASSERT_EQ(LineFormText(LineForm{LineCharset::Utf8, width}, line), want) << "line: " << line;
    }
    pclose(expanded);
  }
  std::remove(path);
}

// Whatever the bytes, the walk ends, covers every byte once and gives each
// glyph its width; the cells agree with the width.
TEST(LineForm, BadInput) {
  std::vector<std::pair<std::string, std::string>> inputs;
  std::mt19937 random(5);
  std::string noise;
  for (int i = 0; i < 100000; ++i) noise.push_back(static_cast<char>(random()));
  inputs.push_back({"random bytes", noise});
  std::string sequences;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0x70; b < 0xD0; b += 7) {
      sequences += {static_cast<char>(a), static_cast<char>(b), static_cast<char>(0x80 + a % 64),
                    static_cast<char>(0xBF - a % 64)};
      sequences += ' ';
    }
  }
  inputs.push_back({"1- to 4-byte sequences", sequences});
  std::string pairs;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) pairs += {static_cast<char>(a), static_cast<char>(b)};
  inputs.push_back({"every two-byte sequence", pairs});
  std::string longer;
  for (int a = 0xE0; a < 0x100; ++a)
    for (int b = 0x70; b < 0xD0; ++b)
      for (int c : {0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0})
        longer += {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                   static_cast<char>(0x80 + (a + b + c) % 64), 'z'};
  inputs.push_back({"three- and four-byte forms around every edge: overlong, surrogates, past U+10FFFF", longer});
  std::string marks = "x";
  for (int i = 0; i < 10'000'000; ++i) marks += "\xCC\x81";
  inputs.push_back({"10 million combining marks", marks});
  for (const auto& [label, bytes] : inputs) {
    SCOPED_TRACE(label);
    GlyphWalker walker(Utf8, bytes);
    Glyph g;
    std::uint64_t at = 0, column = 0;
    while (walker.Next(g)) {
      ASSERT_EQ(g.Byte, at);
      ASSERT_EQ(g.Column, column);
      ASSERT_GE(g.Bytes, 1u);
      ASSERT_GE(g.Width, 1u);
      at += g.Bytes;
      column += g.Width;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(LineFormWidth(Utf8, bytes), column);
    std::vector<Cell> cells(80);
    LineFormCells(Utf8, bytes, column > 40 ? column - 40 : 0, 80, 0x07, Cell{' ', 0x07}, cells.data());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].Char == CellWideTail) {
        ASSERT_GT(i, 0u);
        ASSERT_EQ(CharWidth(cells[i - 1].Char), 2) << "a tail follows a wide character";
      } else if (i + 1 < cells.size() && cells[i + 1].Char != CellWideTail) {
        ASSERT_LE(CharWidth(cells[i].Char), 1) << "a wide character has its tail";
      }
    }
  }
  EXPECT_EQ(LineFormWidth(Utf8, marks), 1u) << "all the marks join the x";
}

}  // namespace
