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

// The second member is the tab width. The third, which is off unless given, turns on the reading
// of escape sequences and overstrike.
constexpr LineForm Utf8{LineCharset::Utf8, 8};
constexpr LineForm Cp437{LineCharset::Cp437, 8};
constexpr LineForm Escapes{LineCharset::Utf8, 8, true};

// One line of bytes in a given form, with the text and the width it must show.
struct FormCase {
  const char* Label;
  LineForm Form;
  // A std::string, so that a case can hold a NUL byte by giving its length, as the controls case
  // does.
  std::string Bytes;
  std::string Shown;  // UTF-8, a cell a character (a wide one once)
  // Counted in cells, which is neither bytes nor characters: three CJK characters are 9 bytes and
  // 6 cells.
  std::uint64_t Width;
};

// A tab fills up to the next multiple of the tab width, counted in cells. After one wide
// character, at column 2, it gives 6 blanks, and x then makes the width 9. With width 4, "ab" gets
// 2 blanks, "c" gets 3, and "d" is the ninth cell. Some literals are split in two because a hex
// escape would otherwise swallow a following letter such as b as one more digit.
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

// Text and width are checked separately, because the text holds a wide character once and so does
// not reveal that it takes two cells.
TEST(LineForm, ShownTextAndWidth) {
  for (const FormCase& c : FormCases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(LineFormText(c.Form, c.Bytes), c.Shown);
    EXPECT_EQ(LineFormWidth(c.Form, c.Bytes), c.Width);
  }
}

// Maps byte offsets to columns. A byte inside a character gets the column where that character
// starts: byte 4 of the CJK case lies in the second character, bytes 3 to 5, and gives column 2.
// In the long case é takes two bytes but one cell, so byte 120 is at column 119.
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
  // The two wide characters are bytes 2 to 4 and 5 to 7, at columns 2 and 4. The range ends inside
  // the second one, and the span still takes in both its cells. End is one past the last column,
  // so 6.
  ColumnSpan span = LineFormColumnsOf(Utf8, "ab日本c", 2, 7);
  EXPECT_EQ(span.First, 2u);
  EXPECT_EQ(span.End, 6u) << "the last byte's glyph ends the span";
}

// Cuts a window of Count cells, beginning at column First, out of a line. Half a wide character
// cannot be shown, so the half that remains becomes a blank. In "a日b" the wide character has
// columns 1 and 2: two cells from 0 cut off its right half, and two cells from 2 cut off its left.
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
    // The caller supplies the room, and LineFormCells fills exactly Count cells, with the fill
    // cell after the line's end. The fill is a dot here, to tell it from blanks that belong to the
    // line.
    std::vector<Cell> cells(c.Count);
    LineFormCells(Utf8, c.Bytes, c.First, c.Count, 0x17, Cell{'.', 0x17}, cells.data());
    // A screen of one row around the cells, so that ScreenText can turn them back into text.
    ConsoleScreen screen;
    screen.Rows = 1;
    screen.Cols = static_cast<std::uint16_t>(c.Count);
    screen.Cells = cells;
    EXPECT_EQ(ScreenText(screen, 0, 0, screen.Cols), c.Shown);
    for (const Cell& cell : cells) EXPECT_EQ(cell.Attr, 0x17);
  }
  // A wide character takes its cell and marks the next as its tail.
  Cell cells[2];
  // The same character when it fits whole: two entries for one character, with the second a marker
  // and not a blank.
  LineFormCells(Utf8, "日", 0, 2, 0x07, Cell{' ', 0x07}, cells);
  EXPECT_EQ(cells[0].Char, U'日');
  EXPECT_EQ(cells[1].Char, CellWideTail);
}

// Escape sequences and overstrike, read as a terminal reads them, on the
// default colours (bright white on blue): what shows and each cell's colour.

TEST(LineForm, EscapesAndOverstrike) {
  struct Case {
    const char* Label;
    LineForm Form;
    std::string Bytes;
    std::string Shown;
    // Each value has the background in the high four bits and the foreground in the low four. The
    // line starts as 0x1F, so red text alone gives 0x14, red on a red background 0x44, and
    // reversed default colours 0xF1. Bold raises a dark foreground to its bright form, 4 to C, and
    // turns one that is already bright into E. The number of entries is also the expected width,
    // so a wide character has two.
    std::vector<unsigned char> Attrs;  // a cell each
  } cases[] = {
      {"16 colours: red is PC 4", Escapes, "\x1B[31mR\x1B[0mx", "Rx", {0x14, 0x1F}},
      {"16 colours: blue is PC 1", Escapes, "\x1B[34mB", "B", {0x11}},
      {"16 colours: cyan is PC 3, brown PC 6", Escapes, "\x1B[36mC\x1B[33mY", "CY", {0x13, 0x16}},
      {"bright and background", Escapes, "\x1B[91mR\x1B[41mr\x1B[101mb", "Rrb", {0x1C, 0x4C, 0xCC}},
      {"bold red is bright red", Escapes, "\x1B[1;31mR\x1B[22mr", "Rr", {0x1C, 0x14}},
      {"bold on a bright foreground is bright yellow", Escapes, "\x1B[1mB", "B", {0x1E}},
      {"256: the 16 first", Escapes, "\x1B[38;5;9mR", "R", {0x1C}},
      {"256: the cube to the nearest", Escapes, "\x1B[38;5;226mY\x1B[48;5;196mR", "YR", {0x1E, 0x4E}},
      {"256: a grey", Escapes, "\x1B[38;5;244mG", "G", {0x17}},
      {"24-bit", Escapes, "\x1B[38;2;0;170;0mG", "G", {0x12}},
      {"24-bit, ':' with the colour space left empty", Escapes, "\x1B[38:2::255:0:255mM", "M", {0x1D}},
      {"reverse, and off", Escapes, "\x1B[7mR\x1B[27mr", "Rr", {0xF1, 0x1F}},
      {"39 and 49 give the line's colours back", Escapes, "\x1B[31;42mA\x1B[39mB\x1B[49mC", "ABC",
       {0x24, 0x2F, 0x1F}},
      {"bare ESC [ m resets", Escapes, "\x1B[31mA\x1B[mB", "AB", {0x14, 0x1F}},
      {"underline, its ':' styles, and off", Escapes, "\x1B[4mu\x1B[24mp\x1B[4:3mc\x1B[4:0mp", "upcp",
       {0x1B, 0x1F, 0x1B, 0x1F}},
      {"an empty parameter is 0", Escapes, "\x1B[31;mA", "A", {0x1F}},
      {"malformed: a control ends the sequence and shows", Escapes, "\x1B[31\x01mA", "☺mA", {0x1F, 0x1F, 0x1F}},
      {"unterminated at the line's end", Escapes, "ab\x1B[31", "ab", {0x1F, 0x1F}},
      {"a lone ESC at the end", Escapes, "ab\x1B", "ab", {0x1F, 0x1F}},
      {"parameters past 65535 mean nothing", Escapes, "\x1B[65567;31mR\x1B[4294967327mr", "Rr", {0x14, 0x14}},
      {"a 256-colour number past 255 means nothing", Escapes, "\x1B[38;5;65792mR", "R", {0x1F}},
      {"a private marker is no SGR", Escapes, "\x1B[>4;2mA", "A", {0x1F}},
      {"cursor moves and clears are dropped", Escapes, "\x1B[2J\x1B[1;1HA\x1B[K", "A", {0x1F}},
      {"OSC 8 hyperlink ended by ST", Escapes, "\x1B]8;;http://x/\x1B\\link\x1B]8;;\x1B\\", "link",
       {0x1F, 0x1F, 0x1F, 0x1F}},
      {"OSC title ended by BEL", Escapes, "\x1B]0;title\aA", "A", {0x1F}},
      {"OSC unterminated to the line's end", Escapes, "A\x1B]0;title", "A", {0x1F}},
      {"ESC and a character", Escapes, "\x1B(BA\x1B=", "A", {0x1F}},
      {"ESC before a control: the control shows", Escapes, "\x1B\x01", "☺", {0x1F}},
      {"overstrike bold", Escapes, "N\bNA\bA", "NA", {0x1E, 0x1E}},
      {"overstrike underline, either way round", Escapes, "_\bfo\b_", "fo", {0x1B, 0x1B}},
      {"_ BS _ is a bold underscore", Escapes, "_\b_", "_", {0x1E}},
      {"bold and underlined", Escapes, "_\bx\bx", "x", {0x1B}},
      {"overstrike in a colour", Escapes, "\x1B[31mN\bN", "N", {0x1C}},
      {"overstrike of a wide character", Escapes, "日\b日", "日", {0x1E, 0x1E}},
      {"BS at the line's start shows", Escapes, "\bab", "◘ab", {0x1F, 0x1F, 0x1F}},
      {"backspaces past the line's start show", Escapes, "a\b\b\bb", "a◘◘◘b", {0x1F, 0x1F, 0x1F, 0x1F, 0x1F}},
      {"a BS at the end shows", Escapes, "a\b", "a◘", {0x1F, 0x1F}},
      {"a tab takes no colour, as on a terminal", Escapes, "\x1B[41m\tx", "        x",
       {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x4F}},
      {"CP437 reads them too", LineForm{LineCharset::Cp437, 8, true}, "\x1B[31m\xC9", "╔", {0x14}},
      {"escapes off: every byte shows", Utf8, "\x1B[31mR\b", "←[31mR◘", {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(LineFormText(c.Form, c.Bytes), c.Shown);
    // Stops the case when the sizes differ, as the loop below pairs cells and expected colours by
    // index.
    ASSERT_EQ(LineFormWidth(c.Form, c.Bytes), c.Attrs.size());
    std::vector<Cell> cells(c.Attrs.size());
    // The line's own colour and the fill's are both 0x1F, the colour that a reset returns to.
    LineFormCells(c.Form, c.Bytes, 0, static_cast<std::uint32_t>(cells.size()), 0x1F, Cell{'.', 0x1F}, cells.data());
    for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i].Attr, c.Attrs[i]) << "cell " << i;
  }
}

// The colour carries from the line's start into a row shifted past it; the
// visible text and its bytes' places; columns of bytes inside sequences.
TEST(LineForm, EscapesAcrossTheShiftAndInTheVisibleText) {
  // By bytes: the first sequence is 0 to 4, a and b are 5 and 6, the reset is 7 to 10, c is 11,
  // the bold sequence is 12 to 15, and the overstruck d is 16 to 18. The four visible characters
  // stand in columns 0 to 3.
  const std::string line = "\x1B[31mab\x1B[0mc\x1B[1md\bd";
  Cell cells[3];
  // Starts at column 1, past the sequence that sets red. The sequences to the left of the shift
  // still have to be read for b to come out red.
  LineFormCells(Escapes, line, 1, 3, 0x1F, Cell{'.', 0x1F}, cells);
  EXPECT_EQ(cells[0].Char, U'b');
  EXPECT_EQ(cells[0].Attr, 0x14) << "red from before the shift";
  EXPECT_EQ(cells[1].Attr, 0x1F);
  EXPECT_EQ(cells[2].Char, U'd');
  EXPECT_EQ(cells[2].Attr, 0x1E);
  std::vector<std::uint32_t> sourceOf;
  EXPECT_EQ(LineFormVisible(Escapes, line, &sourceOf), "abcd");
  // For each byte of the visible text, its offset in the line. The overstruck d is placed at 18,
  // its second strike, not at 16.
  EXPECT_EQ(sourceOf, (std::vector<std::uint32_t>{5, 6, 11, 18}));
  EXPECT_EQ(LineFormColumnOf(Escapes, line, 0), 0u) << "a sequence's bytes: the next glyph's column";
  // Byte 8 is inside the reset sequence, and the next glyph after it is c in column 2.
  EXPECT_EQ(LineFormColumnOf(Escapes, line, 8), 2u);
  EXPECT_EQ(LineFormColumnOf(Escapes, line, 18), 3u);
  EXPECT_FALSE(LineFormHasEscapes(Escapes, "plain"));
  // A backspace alone is enough to count, with no ESC in the line. With escape reading switched
  // off, as in the next check, even a real sequence does not.
  EXPECT_TRUE(LineFormHasEscapes(Escapes, "a\bb"));
  EXPECT_FALSE(LineFormHasEscapes(Utf8, "\x1B[m"));
}

// Random lines of letters, blanks and tabs shown at widths 1, 4 and 8 match
// what expand -t makes of them.
TEST(LineForm, TabStopsAsExpandHasThem) {
  // The fixed seed gives the same lines on each run, so a mismatch can be reproduced.
  std::mt19937 random(11);
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    std::string line;
    std::size_t length = random() % 60;
    for (std::size_t k = 0; k < length; ++k) {
      // Of ten picks two are tabs, one is a blank and seven are letters. Tabs in a row and tabs at
      // the start of a line thus turn up often. The text is plain ASCII, so bytes and cells agree
      // with what expand counts.
      unsigned pick = random() % 10;
      line.push_back(pick < 2 ? '\t' : pick < 3 ? ' ' : static_cast<char>('a' + random() % 26));
    }
    lines.push_back(line);
  }
  // An array and not a pointer to a literal, because mkstemp writes the name it has chosen over
  // the six X's.
  char path[] = "/tmp/zampo-tabs-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The stream takes over the descriptor, so the fclose below closes both. It has to come before
  // expand is run, since until then lines may still sit in the stream's buffer.
  std::FILE* file = fdopen(fd, "w");
  for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
  for (int width : {1, 4, 8}) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::string command = "expand -t " + std::to_string(width) + " " + path;
    std::FILE* expanded = popen(command.c_str(), "r");
    ASSERT_NE(expanded, nullptr);
    // Large enough for a whole line in one fgets: at most 59 characters, which as tabs of 8 become
    // 472 blanks, and a newline.
    char buffer[4096];
    for (const std::string& line : lines) {
      ASSERT_NE(std::fgets(buffer, sizeof buffer, expanded), nullptr);
      std::string want(buffer);
      // Takes off the newline that fgets keeps.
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
  // Pairs of a label and the bytes of one line. The fixed seed below makes the random ones the
  // same on each run.
  std::vector<std::pair<std::string, std::string>> inputs;
  std::mt19937 random(5);
  std::string noise;
  for (int i = 0; i < 100000; ++i) noise.push_back(static_cast<char>(random()));
  inputs.push_back({"random bytes", noise});
  std::string sequences;
  for (int a = 0; a < 256; ++a) {
    // The second byte runs from 0x70 to below 0xD0, so it falls before, inside and after the range
    // 0x80 to 0xBF of continuation bytes. The third and fourth bytes are in that range for any
    // lead byte, which leaves the second to decide whether the sequence holds.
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
  // Lead bytes from 0xE0 up, with each second byte around the continuation range and third bytes
  // at its edges. The z after each group is a plain letter from which the next one starts afresh.
  for (int a = 0xE0; a < 0x100; ++a)
    for (int b = 0x70; b < 0xD0; ++b)
      for (int c : {0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0})
        longer += {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                   static_cast<char>(0x80 + (a + b + c) % 64), 'z'};
  inputs.push_back({"three- and four-byte forms around every edge: overlong, surrogates, past U+10FFFF", longer});
  std::string marks = "x";
  // One glyph of 20,000,001 bytes: the walk must join all the marks to the x and still report a
  // width of 1.
  for (int i = 0; i < 10'000'000; ++i) marks += "\xCC\x81";
  inputs.push_back({"10 million combining marks", marks});
  // Bytes that escape sequences and overstrike are made of, in any order.
  const char parts[] = {'\x1B', '[', ']', ';', ':', '1', '3', '8', 'm', '\b', '_', 'a', '\a', '\\', '\t', '\xCC', '\x81', 'P'};
  std::string escapeNoise;
  // The array's elements are single bytes, so its sizeof is also their number.
  for (int i = 0; i < 200000; ++i) escapeNoise += parts[random() % sizeof parts];
  inputs.push_back({"the bytes of sequences and overstrike in random order", escapeNoise});
  std::string sgr;
  // Colour numbers run from 0 to 299, so some in each round are past 255 and must be read over
  // without effect.
  for (int i = 0; i < 1'000'000; ++i) sgr += "\x1B[38;5;" + std::to_string(i % 300) + "m";
  inputs.push_back({"a line of one million SGR sequences", sgr + "x\x1B]8;;unterminated"});
  std::string params = "\x1B[";
  // Each group gives one number after 38;2, where a 24-bit colour takes three, so groups run into
  // one another.
  for (int i = 0; i < 1'000'000; ++i) params += "38;2;" + std::to_string(i % 999) + ";";
  inputs.push_back({"one SGR sequence of four million parameters", params + "1mx\b\b_"});
  for (const auto& [label, bytes] : inputs) {
    for (const LineForm& form : {Utf8, Escapes}) {
      SCOPED_TRACE(std::string(label) + (form.Escapes ? ", escapes read" : ""));
      GlyphWalker walker(form, bytes);
      Glyph g;
      std::uint64_t at = 0, column = 0;
      // The loop ends when Next has no more glyphs. Next fills g with the glyph's byte range,
      // column and width, and the checks below hold each glyph against the end of the one before.
      while (walker.Next(g)) {
        // Read escapes leave gaps: a sequence's bytes, an overstruck character.
        if (form.Escapes) {
          ASSERT_GE(g.Byte, at);
        } else {
          ASSERT_EQ(g.Byte, at);
        }
        // Columns have no gaps in either form, because dropped bytes take up no cells.
        ASSERT_EQ(g.Column, column);
        // At least one byte a glyph keeps the walk moving, so it cannot stay in one place for
        // ever.
        ASSERT_GE(g.Bytes, 1u);
        ASSERT_GE(g.Width, 1u);
        at = g.Byte + g.Bytes;
        column += g.Width;
      }
      // Together with the check inside the loop this shows that the glyphs cover the whole line.
      // With escapes read, the line may end in a sequence that yields no glyph, so the last glyph
      // can end earlier.
      if (!form.Escapes) {
        EXPECT_EQ(at, bytes.size());
      }
      EXPECT_EQ(LineFormWidth(form, bytes), column);
      std::vector<Cell> cells(80);
      // Shows the last 40 columns and 40 cells beyond the line. A line of 40 cells or fewer is
      // shown from 0, as the unsigned subtraction would otherwise wrap.
      LineFormCells(form, bytes, column > 40 ? column - 40 : 0, 80, 0x07, Cell{' ', 0x07}, cells.data());
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].Char == CellWideTail) {
          // A row cannot begin with a tail: a wide character cut by the left edge shows as a
          // blank.
          ASSERT_GT(i, 0u);
          ASSERT_EQ(CharWidth(cells[i - 1].Char), 2) << "a tail follows a wide character";
        } else if (i + 1 < cells.size() && cells[i + 1].Char != CellWideTail) {
          // Checked only for a cell that has a right neighbour and is not followed by a tail, so a
          // wide character without its second half is caught here.
          ASSERT_LE(CharWidth(cells[i].Char), 1) << "a wide character has its tail";
        }
      }
    }
  }
  EXPECT_EQ(LineFormWidth(Utf8, marks), 1u) << "all the marks join the x";
  // A million sequences take no room of their own and leave just the x.
  EXPECT_EQ(LineFormText(Escapes, sgr + "x"), "x");
}

}  // namespace
