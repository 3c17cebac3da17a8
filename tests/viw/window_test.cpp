// The window record and its line store: opening, adding, freeing, and the walks
// over skip lines.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "browse_fixture.h"

namespace {

using WindowTest = BrowseTest;

TEST_F(WindowTest, OpenFillsDefaults) {
  // A PastEofChar of 0 is what asks for the default pair. Open then sets the character to a blank
  // and replaces the 0x1F given here by LineAttr, 0x17. The next test sets 0xFA, and its attribute
  // 0x7F survives.
  w.PastEofChar = 0;
  w.PastEofAttr = 0x1F;
  w.LineAttr = 0x17;
  w.AtEof = 0;
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  EXPECT_EQ(w.PastEofChar, ' ');
  EXPECT_EQ(w.PastEofAttr, 0x17) << "a blank past-end row takes the line colour";
  EXPECT_EQ(w.FillChar, ' ');
  EXPECT_EQ(w.ShiftStep, 8);
  EXPECT_EQ(w.ReadChunk, 50);
  EXPECT_EQ(w.AtEof, 1) << "without a source everything is stored";
  EXPECT_EQ(w.FindKey, 0x2146);
  EXPECT_EQ(w.NextKey, 0x314E);
  EXPECT_EQ(w.PrevKey, 0x1950);
  EXPECT_EQ(w.Matcher, &ViwDefaultMatch);
  EXPECT_EQ(w.IsOpen, 1);
}

TEST_F(WindowTest, OpenKeepsCallerValuesAndOpensOnce) {
  w.PastEofChar = 0xFA;
  w.PastEofAttr = 0x7F;
  w.FillChar = '.';
  w.ShiftStep = 3;
  w.ReadChunk = 1;
  w.ReadMore = ReadFromSource;
  w.AtEof = 1;
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  EXPECT_EQ(w.PastEofChar, 0xFA);
  EXPECT_EQ(w.PastEofAttr, 0x7F);
  EXPECT_EQ(w.FillChar, '.');
  EXPECT_EQ(w.ShiftStep, 3);
  EXPECT_EQ(w.ReadChunk, 1);
  EXPECT_EQ(w.AtEof, 0) << "with a source the input is not read yet";

  w.ShiftStep = 0;
  // The first open turned AtEof from 1 to 0 because ReadMore is set. Putting it back to 1 makes a
  // repeat of that work visible: the second call must return 0 and leave both fields as they are.
  w.AtEof = 1;
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  EXPECT_EQ(w.ShiftStep, 0) << "a second open changes nothing";
  EXPECT_EQ(w.AtEof, 1);
}

TEST_F(WindowTest, LineEndsAreCutInTheCallersText) {
  struct Case {
    const char* Label;
    std::string Text;
    std::uint32_t Flags;
    std::string Stored;
  } cases[] = {
      {"CR LF", "abc\r\n", 0, "abc"},
      {"LF", "abc\n", 0, "abc"},
      {"CR CR LF", "abc\r\r\n", 0, "abc"},
      {"LF CR", "abc\n\r", 0, "abc"},
      {"only line ends", "\r\n\n\r", 0, ""},
      {"empty", "", 0, ""},
      {"CR inside stays", "a\rb\n", 0, "a\rb"},
      {"kept", "abc\r\n", ViwKeepLineEnds, "abc\r\n"},
      {"NUL bytes", std::string("a\0b\0\n", 5), 0, std::string("a\0b\0", 4)},
      {"trailing NUL ends the cut", std::string("a\n\0", 3), 0, std::string("a\n\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // A fresh window for each case keeps LineCount at 1 and lets LongestLine be checked against
    // this one text.
    ViwWindow win{};
    win.Flags = c.Flags;
    win.LineAttr = 0x1E;
    ViwWindowOpen(&win);
    // ViwAddLine writes NULs over the line ends in the buffer it is given, so it gets a copy and
    // c.Text stays intact for the comparison below.
    std::string buffer = c.Text;
    ASSERT_EQ(ViwAddLine(&win, buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0);
    ASSERT_EQ(win.LineCount, 1);
    const ViwLine* line = win.Lines[0];
    // The cut runs backwards from the last byte and stops at the first one that is neither CR nor
    // LF. "a\0b\0\n" loses only its LF and keeps 4 bytes, while in "a\n\0" the final NUL stops it
    // at once and 3 bytes stay.
    EXPECT_EQ(std::string(line->Text, line->Length), c.Stored);
    EXPECT_EQ(line->Text[line->Length], '\0');
    EXPECT_EQ(line->Attr, 0x1E);
    EXPECT_EQ(line->Flags, 0);
    EXPECT_EQ(win.LongestLine, static_cast<std::int32_t>(c.Stored.size()));
    // The cut bytes of the caller's text are NULs now.
    for (std::size_t i = c.Stored.size(); i < c.Text.size() && !(c.Flags & ViwKeepLineEnds); ++i) {
      if (c.Text[i] == '\r' || c.Text[i] == '\n') {
        EXPECT_EQ(buffer[i], '\0') << "byte " << i;
      }
    }
    // The window is local to this pass, so its lines have to be released before it goes out of
    // scope.
    ViwFreeLines(&win);
  }
}

TEST_F(WindowTest, EveryByteValueIsStored) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  all += "x";  // so the line does not end in a line end
  Add(all);
  // The string is built from Text and Length because byte 0 of this line is a NUL, where a plain C
  // string comparison would end.
  EXPECT_EQ(std::string(w.Lines[0]->Text, w.Lines[0]->Length), all);
}

TEST_F(WindowTest, LongTextsAreKeptWhole) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  // 65535 is the largest length that 16 bits can hold. In such a field 70000 would wrap to 4464,
  // so the longer texts show that the length is stored wider.
  std::string exact(65535, 'x');
  std::string longer(70000, 'y');
  std::string longerWithEnd = std::string(70000, 'z') + "\r\n";
  Add(exact);
  Add(longer);
  Add(longerWithEnd);
  ASSERT_EQ(w.LineCount, 3);
  const int lengths[] = {65535, 70000, 70000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w.Lines[i]->Length, lengths[i]) << "line " << i;
    EXPECT_EQ(w.Lines[i]->Text[lengths[i]], '\0');
  }
  EXPECT_EQ(w.Lines[1]->Text[69999], 'y');
  EXPECT_EQ(w.LongestLine, 70000);
}

TEST_F(WindowTest, TextsStayPutWhileManyLinesArrive) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  std::string big(5000, 'b');
  for (int i = 0; i < 3000; ++i) Add(i % 100 == 7 ? big : "line " + std::to_string(i));
  ASSERT_EQ(w.LineCount, 3000);
  // 3000 lines fill exactly 60 steps of 50, and the array does not grow ahead of need.
  EXPECT_EQ(w.Capacity, 3000u);
  // Reading back starts only after the last add, so a text that a later line moved or overwrote
  // would show up here.
  for (int i = 0; i < 3000; ++i) {
    std::string want = i % 100 == 7 ? big : "line " + std::to_string(i);
    ASSERT_EQ(std::string(w.Lines[i]->Text, w.Lines[i]->Length), want) << "line " << i;
  }
  EXPECT_EQ(w.LongestLine, 5000);
}

TEST_F(WindowTest, ArrayGrowsInStepsOf50) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  EXPECT_EQ(w.Capacity, 0u);
  Add("first");
  EXPECT_EQ(w.Capacity, 50u);
  // These 49 lines and the first fill the 50 slots. Growth waits for a line that has no slot,
  // which is the 51st.
  for (int i = 1; i < 50; ++i) Add("x");
  EXPECT_EQ(w.Capacity, 50u) << "the 50th line needs no growth";
  Add("51st");
  EXPECT_EQ(w.Capacity, 100u);
}

TEST_F(WindowTest, FailedGrowthKeepsEverything) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  for (int i = 0; i < 50; ++i) Add("line " + std::to_string(i));
  ViwLine** lines = w.Lines;
  // With 50 of 50 slots in use, the first allocation the next add asks for is the larger array.
  // That is why the error is ViwErrGrowLines and not ViwErrNoMemory.
  con.FailAllocations = 1;
  char text[] = "51st";
  EXPECT_EQ(ViwAddLine(&w, text, 4), ViwErrGrowLines);
  EXPECT_EQ(w.LineCount, 50);
  EXPECT_EQ(w.Capacity, 50u);
  EXPECT_EQ(w.Lines, lines);
  EXPECT_EQ(std::string(w.Lines[49]->Text), "line 49");
  Add("51st");
  EXPECT_EQ(w.LineCount, 51);
}

TEST_F(WindowTest, NoMemoryForALineAddsNothingButKeepsGrowth) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  for (int i = 0; i < 51; ++i) Add("x");  // grown to 100
  char text[] = "52nd";
  // 51 of 100 slots are used, so no growth comes first and the failure hits the line itself.
  con.FailAllocations = 1;
  EXPECT_EQ(ViwAddLine(&w, text, 4), ViwErrNoMemory);
  EXPECT_EQ(w.LineCount, 51);
  EXPECT_EQ(w.Capacity, 100u);
  Add("52nd");
  EXPECT_EQ(std::string(w.Lines[51]->Text), "52nd");
}

TEST_F(WindowTest, NoMemoryWhenTheArrayMustGrowFirst) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  for (int i = 0; i < 50; ++i) Add("x");
  // The growth passes, the line's record fails: the grown array stays.
  con.FailAllocations = 0;
  // Lets the first allocation pass and fails the second. For a full array the first is the growth
  // and the second the line's record, an order that the fixture's FailAllocations of 1 cannot
  // reach.
  struct Counting : MemoryConsole {
    int Asks = 0;
    bool AllocationFails() override { return ++Asks == 2; }
  } counting;
  // Installed only after the 50 lines are in, so that the count starts with the growth.
  ConsoleInstall(&counting);
  char text[] = "51st";
  EXPECT_EQ(ViwAddLine(&w, text, 4), ViwErrNoMemory);
  // The fixture's console goes back before the local one is destroyed, or later calls would reach
  // a dead object.
  ConsoleInstall(&con);
  EXPECT_EQ(w.LineCount, 50);
  EXPECT_EQ(w.Capacity, 100u);
}

TEST_F(WindowTest, NotOpenedWindowRefusesAndSaysSo) {
  // 40 columns give the expected status row its shape: the message padded to 36 cells, then four
  // 0xF9 glyphs.
  w.Cols = 40;
  char text[] = "abc";
  EXPECT_EQ(ViwAddLine(&w, text, 3), ViwErrNotOpen);
  EXPECT_EQ(w.LineCount, 0);
  EXPECT_EQ(w.Lines, nullptr);
  EXPECT_EQ(Status(), Glyphs(Padded("ERROR: \"ViwWindowOpen\" required.", 36) + "\xF9\xF9\xF9\xF9"));
  EXPECT_EQ(ViwFreeLines(&w), ViwErrNotOpen);
  EXPECT_EQ(ViwPaint(&w), ViwErrNotOpen);
  // ViwProcessKeys checks for an open window before it paints, reads or waits for a key, so this
  // call returns instead of blocking.
  EXPECT_EQ(ViwProcessKeys(&w), ViwErrNotOpen);
  EXPECT_EQ(ViwCheckOpen(&w), ViwErrNotOpen);
  EXPECT_EQ(RowAttr(0), 0x07) << "no text row is drawn";

  w.StatusText = nullptr;
  con.Screen.Resize(25, 80);
  EXPECT_EQ(ViwAddLine(&w, text, 3), ViwErrNotOpen);
  EXPECT_EQ(con.RowText(11), std::string(80, ' ')) << "no status row, no message";
}

TEST_F(WindowTest, FreeLinesResetsTheStoreAndKeepsTheBar) {
  OpenWithLines(Numbered(60));
  Add(std::string(90, 'w'));
  // Nonzero values make a reset visible. BarLine alone survives the free, so it can lie past the
  // stored lines afterwards, here 7 with a LineCount of 0.
  w.BarLine = 7;
  w.TopLine = 3;
  w.ColumnOffset = 16;
  w.SearchActive = 1;
  ASSERT_EQ(ViwFreeLines(&w), 0);
  EXPECT_EQ(w.Lines, nullptr);
  EXPECT_EQ(w.Store, nullptr);
  EXPECT_EQ(w.LineCount, 0);
  EXPECT_EQ(w.Capacity, 0u);
  EXPECT_EQ(w.LongestLine, 0);
  EXPECT_EQ(w.TopLine, 0);
  EXPECT_EQ(w.ColumnOffset, 0);
  EXPECT_EQ(w.SearchActive, 0);
  EXPECT_EQ(w.BarLine, 7);
  EXPECT_EQ(w.IsOpen, 1);
  // The window is still open, so lines can be added without another ViwWindowOpen, and the
  // capacity starts again from 0 with a step of 50.
  Add("again");
  EXPECT_EQ(w.LineCount, 1);
  EXPECT_EQ(w.Capacity, 50u);
}

TEST_F(WindowTest, PrevSelectableSkipsSkipLines) {
  OpenWithLines(Numbered(8));
  MarkSkip({0, 1, 2, 3, 4, 6});
  // 99 is no valid result here, so it shows that the index is written even when the walk fails. It
  // then holds the starting line, which PressEnd relies on when it passes its bar as both start
  // and result and ignores the return code.
  std::int32_t index = 99;
  EXPECT_EQ(ViwPrevSelectable(&w, 0, &index), -1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(ViwPrevSelectable(&w, 5, &index), -1) << "lines 0 to 4 are skip lines";
  EXPECT_EQ(index, 5);
  EXPECT_EQ(ViwPrevSelectable(&w, 7, &index), 0);
  EXPECT_EQ(index, 5);
}

TEST_F(WindowTest, NextSelectableReadsOnlyWhenItRunsPastTheStoredLines) {
  OpenWithSource(Numbered(6));
  src.Skip = {1, 2, 4};
  // Calling the reader directly stores exactly three lines, whatever the window's own read-ahead
  // would do.
  for (int i = 0; i < 3; ++i) ReadFromSource(&w);  // lines 0..2 stored
  int calls = src.Calls;
  std::int32_t index = -5;
  EXPECT_EQ(ViwNextSelectable(&w, -1, &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(src.Calls, calls) << "line 0 was there";
  EXPECT_EQ(ViwNextSelectable(&w, 0, &index), 0);
  EXPECT_EQ(index, 3) << "reads past the skip lines 1 and 2";
  EXPECT_EQ(w.LineCount, 4);
  EXPECT_EQ(ViwNextSelectable(&w, 3, &index), 0);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(ViwNextSelectable(&w, 5, &index), -1);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(w.AtEof, 1);
  calls = src.Calls;
  EXPECT_EQ(ViwNextSelectable(&w, 5, &index), -1);
  EXPECT_EQ(src.Calls, calls) << "an exhausted input is not asked again";
}

TEST_F(WindowTest, WalksOnAWindowWithoutLines) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  std::int32_t index = 3;
  EXPECT_EQ(ViwNextSelectable(&w, -1, &index), -1);
  EXPECT_EQ(index, -1);
  // A start of 4 lies beyond the empty store; it must come back unchanged with -1, without a look
  // at any line.
  EXPECT_EQ(ViwPrevSelectable(&w, 4, &index), -1);
  EXPECT_EQ(index, 4);
}

}  // namespace

namespace {

// The longest line counts cells of the shown form, tabs and wide characters
// included.
TEST_F(WindowTest, LongestLineCountsCells) {
  struct Case {
    const char* Label;
    std::uint8_t Charset;
    std::int32_t TabWidth;
    std::vector<std::string> Lines;
    std::int32_t Longest;
  } cases[] = {
      {"ASCII", ViwCharsetUtf8, 8, {"abc", "abcdef", "ab"}, 6},
      {"wide characters take two cells", ViwCharsetUtf8, 8, {"abcd", "日本語"}, 6},
      {"two bytes, one cell", ViwCharsetUtf8, 8, {"ééé"}, 3},
      {"a tab to its stop", ViwCharsetUtf8, 8, {"\tx", "a\tb"}, 9},
      {"tabs at width 4", ViwCharsetUtf8, 4, {"a\t\tb"}, 9},
      {"a tab as its glyph", ViwCharsetUtf8, 0, {"a\tb"}, 3},
      {"CP437: a byte a cell", ViwCharsetCp437, 8, {"日本語"}, 9},
  };
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // Freeing first drops the previous case's lines and its longest length, so the new charset and
    // tab width apply only to lines added under them.
    ViwFreeLines(&w);
    w.Charset = c.Charset;
    w.TabWidth = c.TabWidth;
    for (const std::string& line : c.Lines) Add(line);
    // With stops every 8 cells, "a\tb" puts b in cell 8, which makes 9. At width 4 the two tabs of
    // "a\t\tb" lead to cells 4 and 8, again 9. Width 0 gives the tab one cell, so 3. Under CP437
    // the three characters count as their nine UTF-8 bytes.
    EXPECT_EQ(ViwLongestLine(&w), c.Longest);
  }
}

// Files in dir that the process holds open after they were removed.
int DeletedFilesOpenIn(const std::string& dir) {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    // The error code overload keeps an entry that cannot be read from throwing; it is simply not
    // counted.
    std::error_code error;
    std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    // On Linux the link of an open file that was removed still gives its old path, with
    // "(deleted)" added at the end.
    n += !error && target.rfind(dir + "/zampo-", 0) == 0 && target.find("(deleted)") != std::string::npos;
  }
  return n;
}

TEST_F(WindowTest, StorageBeyond64MiBGoesToAnUnlinkedFileInTmpdir) {
  // The process id keeps test runs that happen at the same time out of each other's directory.
  std::string dir = std::filesystem::temp_directory_path() / ("zampo-spill-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const char* old = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv. After that, old is
  // only tested for null.
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir.c_str(), 1);
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  std::string text(4000, 'a');
  const int lines = 20000;  // 80 MB
  for (int i = 0; i < lines; ++i) {
    std::string line = std::to_string(i) + text;
    ASSERT_EQ(ViwAddLine(&w, line.data(), static_cast<std::uint32_t>(line.size())), 0) << i;
  }
  EXPECT_EQ(DeletedFilesOpenIn(dir), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "unlinked at once";
  for (int i : {0, 1, lines / 2, lines - 1})
    EXPECT_EQ(std::string(w.Lines[i]->Text, 12), (std::to_string(i) + text).substr(0, 12)) << i;
  ViwFreeLines(&w);
  EXPECT_EQ(DeletedFilesOpenIn(dir), 0) << "closed with the lines";
  // Later tests in this process share the environment, so a variable that was not set before is
  // removed rather than left empty.
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  std::filesystem::remove_all(dir);
}

}  // namespace
