// The viewer end to end on the in-memory console: a small file, a script of keys,
// and the screen as it stands when the script has run out.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app.h"
#include "console.h"
#include "lineform.h"
#include "memory_console.h"
#include "seam.h"
#include "sparse_file.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The last two rows of a 25-row screen, counted from 0. Tests with another height work these out
// from the size instead.
constexpr std::uint16_t StatusRow = 23;
constexpr std::uint16_t LegendRow = 24;

// Numbers start at 1 and each line ends with a newline, so count is also the number of lines the
// viewer finds and "line n" stands on line n.
std::string Lines(int count, const char* stem = "line ") {
  std::string s;
  for (int i = 1; i <= count; ++i) s += stem + std::to_string(i) + "\n";
  return s;
}

// View() runs the whole viewer on a script of keys, and the tests then look at the screen kept
// from the moment the script ran out. Tones, pauses and the screen come from the memory console,
// so nothing depends on a terminal or a clock.
class ViewerTest : public ::testing::Test {
 protected:
  MemoryConsole con{25, 80};
  fs::path dir;
  fs::path oldDir;
  std::vector<std::string> flashes;  // the status row at each half-second pause
  std::function<void()> afterOpen;   // run once the input is open, before the viewer

  void SetUp() override {
    ConsoleInstall(&con);
    SeamResetRun();
    // The tests work inside a directory of their own and name files without a path, which keeps
    // the names on the status row short and fixed. The old directory is kept for TearDown.
    oldDir = fs::current_path();
    dir = ScratchDirectory("viewer");
    fs::current_path(dir);
    // Messages replace the status row for half a second and are gone from the final screen, so the
    // row is copied during the pause itself.
    con.OnPause = [this](unsigned ms) {
      if (ms == 500) flashes.push_back(Status(con.Screen));
    };
  }

  // The run's records are made once per process; each view here is a new run.
  static void ForgetRun() {
    SeamResetRun();
  }

  void TearDown() override {
    // These seams are global to the process. Putting the full limits back here, and not at the end
    // of a test, also covers a test that stopped at a failed assertion.
    Seam().StoreEveryLine = false;
    Seam().LineLimit = INT32_MAX;
    Seam().LineBytesMax = std::size_t{1} << 31;
    ForgetRun();
    // Leaves the directory before it is removed.
    fs::current_path(oldDir);
    fs::remove_all(dir);
    // The console is a member and about to be destroyed, so the program must not go on pointing at
    // it.
    ConsoleInstall(nullptr);
  }

  void Write(const std::string& name, const std::string& content) {
    // The stream is a temporary, so the file is written out and closed when the statement ends,
    // before a view can open it. An existing file of that name is replaced, and binary mode keeps
    // the bytes as given.
    std::ofstream(name, std::ios::binary) << content;
  }

  // Starts the viewer on name with the switches and keys; returns the exit code.
  int View(const char* name, std::vector<std::string> switches, const std::string& keys,
           const char* helpPath = "") {
    // The order matters: the records of the last run go first, then the screen is measured, as the
    // limit of /ColumnShift depends on its width, then come the defaults, and the switches over
    // them.
    ForgetRun();
    MeasureScreen(true);
    // Static, so that the pointer passed to SetDefaultOptions is still valid when View has
    // returned and a test looks at the results. The next call overwrites it.
    static std::string argument;
    argument = name;
    SetDefaultOptions(argument.data());
    for (const std::string& s : switches) EXPECT_EQ(ProcessSwitch(s.c_str()).Code, 0) << s;
    // Empty unless a test gives a path: then F1 is answered with a message and the legend has no
    // F1 entry.
    std::snprintf(Viewer.HelpPath, sizeof Viewer.HelpPath, "%s", helpPath);
    // An input that cannot be opened ends the call with its code before a key is pushed, so no
    // keys are left over for a later view.
    if (int rc = OpenViewerInput()) return rc;
    if (afterOpen) afterOpen();
    con.PushKeys(keys);
    return RunViewer();
  }

  static std::string Row(const ConsoleScreen& s, int row, int col = 0, int count = -1) {
    // A negative count means up to the right edge of the screen.
    if (count < 0) count = s.Cols - col;
    return ScreenText(s, static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(col),
                      static_cast<std::uint16_t>(count));
  }
  static unsigned char Attr(const ConsoleScreen& s, int row, int col) {
    return s.Cells[row * s.Cols + col].Attr;
  }
  static std::string Status(const ConsoleScreen& s) {
    // Starts behind the frame and leaves out the last five cells, the four for the arrow marks and
    // the frame. On 80 columns these are cells 1 to 74.
    std::string row = Row(s, s.Rows - 2, 1, s.Cols - 6);
    // Trailing blanks are cut. For a blank row the search gives npos, and npos + 1 is 0, so the
    // result is an empty string.
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }
  // The screen at the end of the script and not con.Screen, which has the terminal's former
  // content back once the viewer has left.
  const ConsoleScreen& Shown() const { return con.ExhaustedScreen; }
  std::string ShownStatus() const { return Status(Shown()); }
  std::string ShownLine() const {  // "LINE: n"
    std::string s = ShownStatus();
    // Cuts "LINE: 3  COL: 1  FILE: ..." to "LINE: 3". During a message there is no "  COL" and the
    // whole row is returned, so a test that lands there shows the message.
    return s.substr(0, s.find("  COL"));
  }
  // Frequency and length tell the sounds apart: the tests use 1000 Hz for 80 ms for a refused key
  // and 60 Hz for 80 ms for the end of the input.
  int TonesOf(unsigned frequency, unsigned ms) const {
    int n = 0;
    for (const auto& t : con.Tones) n += t.Frequency == frequency && t.DurationMs == ms;
    return n;
  }
};

TEST_F(ViewerTest, FirstScreenOfASmallFile) {
  Write("small.txt", "alpha\nbeta\n");
  EXPECT_EQ(View("small.txt", {}, ""), 0);
  const ConsoleScreen& s = Shown();

  // The bytes are CP437 codes; Glyphs() turns them into what the cells hold. This title has 38
  // characters, so it starts at column (80 - 38) / 2 = 21.
  std::string title = "\x10 ZAMPO v96.196 (C) ZAMPO developers \x11";
  int titleCol = (80 - static_cast<int>(title.size())) / 2;
  EXPECT_EQ(Row(s, 0, titleCol, title.size()), Glyphs(title));
  EXPECT_EQ(Row(s, 0, 0, 1), Glyphs("\xC9"));
  EXPECT_EQ(Row(s, 0, 79, 1), Glyphs("\xBB"));
  EXPECT_EQ(Row(s, 0, 1, titleCol - 1), Glyphs(std::string(titleCol - 1, '\xCD')));
  // The sides run down to row 23, the status row included; the legend row has the bottom corners
  // instead, checked at the end.
  for (int r = 1; r <= 23; ++r) {
    EXPECT_EQ(Row(s, r, 0, 1), Glyphs("\xBA")) << "row " << r;
    EXPECT_EQ(Row(s, r, 79, 1), Glyphs("\xBA")) << "row " << r;
  }
  EXPECT_EQ(Attr(s, 0, 0), 0x1E);
  EXPECT_EQ(Attr(s, 0, titleCol), 0x1E);

  // 78 cells lie between the sides, so the text is padded with 73 blanks. The bar's colour has to
  // reach the last of them, not just the end of the word.
  EXPECT_EQ(Row(s, 1, 1, 78), "alpha" + std::string(73, ' '));
  EXPECT_EQ(Attr(s, 1, 1), 0x5E) << "the bar";
  EXPECT_EQ(Attr(s, 1, 78), 0x5E) << "the bar spans the width";
  EXPECT_EQ(Row(s, 2, 1, 78), "beta" + std::string(74, ' '));
  EXPECT_EQ(Attr(s, 2, 1), 0x1F);
  EXPECT_EQ(Row(s, 3, 1, 78), Glyphs(std::string(78, '\xFA'))) << "past the end";
  EXPECT_EQ(Attr(s, 3, 1), 0x7F);

  // The text has 32 characters, then come 42 blanks, then the 4 cells for the arrow marks: 78 in
  // all. The marks are blank because the whole file fits in the window.
  EXPECT_EQ(Row(s, StatusRow, 1, 78),
            "LINE: 1  COL: 1  FILE: SMALL.TXT" + std::string(46 - 4, ' ') + "    ");
  EXPECT_EQ(Attr(s, StatusRow, 1), 0x3B);

  std::string legend = "F=Find(P=Prev N=Next)  [Alt+]0-9=Bookmarks  G=Goto  H=Hex  Esc=Quit";
  EXPECT_EQ(Row(s, LegendRow, 1, 78), legend + std::string(78 - legend.size(), ' '));
  // Key names and their descriptions have different colours. The legend starts at column 1, which
  // is the 1 added to each position found.
  EXPECT_EQ(Attr(s, LegendRow, 1), 0x3E) << "F";
  EXPECT_EQ(Attr(s, LegendRow, 2), 0x31) << "=";
  EXPECT_EQ(Attr(s, LegendRow, 1 + legend.find("[Alt+]")), 0x3E);
  EXPECT_EQ(Attr(s, LegendRow, 1 + legend.find("Bookmarks")), 0x31);
  EXPECT_EQ(Row(s, LegendRow, 0, 1), Glyphs("\xC8"));
  EXPECT_EQ(Row(s, LegendRow, 79, 1), Glyphs("\xBC"));
}

TEST_F(ViewerTest, EscGivesTheScreenBack) {
  Write("small.txt", "alpha\n");
  // A copy of the screen before the viewer takes it, compared cell by cell afterwards, characters
  // and colours.
  ConsoleScreen before = con.Screen;
  EXPECT_EQ(View("small.txt", {}, "<Down><Esc>"), 0);
  EXPECT_FALSE(con.Exhausted) << "Esc ended it, not the end of the script";
  EXPECT_EQ(con.GiveBackCount, 1);
  EXPECT_FALSE(con.IsTaken);
  for (std::size_t i = 0; i < before.Cells.size(); ++i) {
    ASSERT_EQ(con.Screen.Cells[i].Char, before.Cells[i].Char) << i;
    ASSERT_EQ(con.Screen.Cells[i].Attr, before.Cells[i].Attr) << i;
  }
}

TEST_F(ViewerTest, F3DoesNotEndTheViewer) {
  Write("f.txt", Lines(5));
  View("f.txt", {}, "<F3><Down>");
  EXPECT_EQ(ShownLine(), "LINE: 2");
}

TEST_F(ViewerTest, PercentInTheFileNameShowsAsItIs) {
  // The name goes through the status line's format as data. A percent sign in it must not be taken
  // for the start of a conversion.
  Write("100%.txt", "x\n");
  View("100%.txt", {}, "");
  EXPECT_EQ(ShownStatus(), "LINE: 1  COL: 1  FILE: 100%.TXT");
}

TEST_F(ViewerTest, EnterPutsTheBarInTheUpperMiddle) {
  Write("f.txt", Lines(100));
  // <End><wait> reads the whole file first, as goto reaches only lines already read. The first
  // <Enter> finishes the number, the second moves the window around the bar.
  View("f.txt", {}, "<End><wait>g50<Enter><Enter>");
  // 22 rows: TopLine = 49 - 11 + 2 = 40.
  EXPECT_EQ(Row(Shown(), 1, 1, 7), "line 41");
  EXPECT_EQ(Row(Shown(), 10, 1, 7), "line 50");
  EXPECT_EQ(Attr(Shown(), 10, 1), 0x5E);
}

TEST_F(ViewerTest, EnterOnTheFirstLineKeepsTheTop) {
  Write("f.txt", Lines(30));
  View("f.txt", {}, "<Enter>");
  EXPECT_EQ(Row(Shown(), 1, 1, 6), "line 1");
}

TEST_F(ViewerTest, GotoLine) {
  struct Case {
    const char* label;
    const char* keys;
    const char* line;
  } cases[] = {
      {"one", "<Down><Down>g1<Enter>", "LINE: 1"},
      {"zero changes nothing", "<Down><Down>g0<Enter>", "LINE: 3"},
      {"empty changes nothing", "<Down><Down>g<Enter>", "LINE: 3"},
      {"no digits", "<Down><Down>gabc<Enter>", "LINE: 3"},
      {"leading blanks and sign", "<End><wait>g  +7<Enter>", "LINE: 7"},
      {"negative goes to the last line read", "<End><wait><Home>g-3<Enter>", "LINE: 30"},
      {"past the end", "<End><wait><Home>g99999<Enter>", "LINE: 30"},
      {"past 32 bits", "<End><wait><Home>g99999999999<Enter>", "LINE: 30"},
      {"Esc at the prompt", "<Down>g12<Esc><Esc>", "LINE: 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Write("f.txt", Lines(30));
    // One console serves all the views of the loop, so the mark left by the script that ran out
    // before is cleared. Other tests with more than one view do the same.
    con.Exhausted = false;
    View("f.txt", {}, c.keys);
    EXPECT_EQ(ShownLine(), c.line);
  }
}

TEST_F(ViewerTest, GotoBeyondTheLinesReadGoesToTheLastRead) {
  Write("f.txt", Lines(30));
  View("f.txt", {}, "g25<Enter>");
  // Only the first line had been read when the number was entered.
  EXPECT_EQ(ShownLine(), "LINE: 1");
}

TEST_F(ViewerTest, BookmarksSetAndRecalled) {
  Write("f.txt", Lines(60));
  View("f.txt", {}, "<Down><Down><A-3><PgDn><PgDn><Right>3<A-0><Home>0");
  EXPECT_EQ(ShownLine(), "LINE: 3");
  EXPECT_EQ(Row(Shown(), 3, 1, 6), "line 3");
}

// The last lines of a dump past 4 GiB: End, a bookmark, goto and the shift to
// the longest line all agree with the offsets.
TEST_F(ViewerTest, HexViewPast4GiB) {
  ASSERT_TRUE(MakeSparsePast4GiB((dir / "sparse").string())) << "no sparse file in " << dir;
  // In place, the whole file: End shows its last offsets.
  View("sparse", {"/Hex"}, "<End><wait>");
  EXPECT_EQ(ShownStatus().substr(0, 16), "LINE: 268435458 ");
  EXPECT_EQ(Row(Shown(), 22, 1, 18), "100000010:5758595A");
  EXPECT_EQ(Row(Shown(), 21, 1, 18), "100000000:41424344");
  EXPECT_EQ(Row(Shown(), 20, 1, 18), "FFFFFFF0:00000000 ");
  // Stored, through the line source opened just before 4 GiB.
  Seam().StoreEveryLine = true;
  afterOpen = [this] { ASSERT_TRUE(OpenJustBefore4GiB((dir / "sparse").string(), true)); };
  const struct {
    const char* Label;
    const char* Keys;
    const char* Status;
    int BarRow;
    const char* BarText;
  } rows[] = {
      {"End", "<End><wait>", "LINE: 4  COL: 1", 4, "100000010:"},
      {"bookmark", "<End><wait><A-1><Home>1", "LINE: 4  COL: 1", 4, "100000010:"},
      {"goto", "<End><wait><Home>g3<Enter>", "LINE: 3  COL: 1", 3, "100000000:41424344"},
      {"the shift to the longest line", "<End><wait><C-Right>", "LINE: 4  COL: 4", 4,
       "000010:"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Label);
    con.Exhausted = false;
    EXPECT_EQ(View("sparse", {"/Hex"}, row.Keys), 0);
    EXPECT_EQ(ShownStatus().substr(0, std::string(row.Status).size()), row.Status);
    std::string bar = row.BarText;
    // With a shift of 3 the offset 100000010 loses its first three digits and begins "000010:",
    // which is what the last row asks for.
    EXPECT_EQ(Row(Shown(), row.BarRow, 1, bar.size()), bar);
    EXPECT_EQ(Attr(Shown(), row.BarRow, 1), 0x5E);
  }
  // Without a shift the longest line runs three cells past the window; with it
  // its last column is at the frame.
  EXPECT_EQ(Row(Shown(), 4, 78, 1), Glyphs("\xDD"));
  // Row 1 is the line at FFFFFFE0, shifted by the same three cells.
  EXPECT_EQ(Row(Shown(), 1, 1, 6), "FFFE0:");
}

TEST_F(ViewerTest, RecallingAnEmptyBookmarkFlashes) {
  Write("f.txt", Lines(5));
  View("f.txt", {}, "<Down>5");
  // The message is gone again at the end of the script, so it is read from the copies made during
  // the pauses.
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0], "Bookmark '5' not exist (Press Alt+5 to set)!");
  EXPECT_EQ(TonesOf(1000, 50), 1);
  EXPECT_EQ(ShownLine(), "LINE: 2") << "nothing moved; the status row is back";
}

TEST_F(ViewerTest, BookmarksBelongToTheirView) {
  Write("f.txt", Lines(200));
  View("f.txt", {}, "<End><wait><A-1><A-2>h2<wait>h1");
  ASSERT_EQ(flashes.size(), 2u);
  EXPECT_EQ(flashes[0], "Bookmark '2' not exist (Press Alt+2 to set)!") << "hex has its own";
  EXPECT_EQ(flashes[1], "Sorry but that is past whats currently loaded");
  // Back in text view only the first line was read again when 1 was pressed.
  EXPECT_EQ(ShownLine(), "LINE: 1");
}

TEST_F(ViewerTest, TabAndShiftTabBetweenHighlightedLines) {
  Write("f.txt", "ok\nan ERROR here\nok\nWarning: two\nok\n");
  // Each key after the one before has done its work: a key typed during
  // one stops it.
  View("f.txt", {"/Error:0x4F", "/warn:0x1E"}, "<Tab><wait><Tab>");
  EXPECT_EQ(ShownLine(), "LINE: 4");
  // The match starts at the fourth character, yet the first cell has its colour: a highlight
  // string colours the whole line it is found in.
  EXPECT_EQ(Attr(Shown(), 2, 1), 0x4F) << "ERROR's colour";
  EXPECT_TRUE(flashes.empty());

  con.Exhausted = false;
  flashes.clear();
  View("f.txt", {"/Error:0x4F", "/warn:0x1E"}, "<Tab><wait><Tab><wait><Tab><wait><S-Tab>");
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0], "No highlighted line after this line");
  EXPECT_EQ(ShownLine(), "LINE: 2");
}

TEST_F(ViewerTest, TabWithoutHighlightsReadsEverythingFirst) {
  Write("f.txt", Lines(500));
  // With no highlight string nothing can match, and the answer is known only when the input has
  // been read to its end. The arrow mark below shows that this happened.
  View("f.txt", {}, "<Tab>");
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0], "No highlighted line after this line");
  EXPECT_EQ(Row(Shown(), StatusRow, 75, 4), Glyphs(" \x19  ")) << "input exhausted: thin arrows";

  con.Exhausted = false;
  flashes.clear();
  View("f.txt", {}, "<S-Tab>");
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0], "No highlighted line before this line");
}

TEST_F(ViewerTest, SearchFindsNextAndPrevious) {
  Write("f.txt", "xABCabc\nnothing\nabc again\n");
  View("f.txt", {}, "fabc<Enter>");
  // The search ignores case, so "abc" first matches ABC at offset 1 of "xABCabc". The first 1 in
  // each column is the frame, the second number the offset in the line.
  EXPECT_EQ(Attr(Shown(), 1, 1 + 0), 0x5E);
  EXPECT_EQ(Attr(Shown(), 1, 1 + 1), 0x2F) << "the match over the bar";
  EXPECT_EQ(Attr(Shown(), 1, 1 + 3), 0x2F);
  EXPECT_EQ(Attr(Shown(), 1, 1 + 4), 0x5E);

  con.Exhausted = false;
  // n goes on behind the last match, not on the next line: the second match of the same line is at
  // offset 4.
  View("f.txt", {}, "fabc<Enter><wait>n");
  EXPECT_EQ(Attr(Shown(), 1, 1 + 1), 0x5E);
  EXPECT_EQ(Attr(Shown(), 1, 1 + 4), 0x2F);

  con.Exhausted = false;
  View("f.txt", {}, "fabc<Enter><wait>n<wait>n<wait>p");
  EXPECT_EQ(ShownLine(), "LINE: 1");
  EXPECT_EQ(Attr(Shown(), 1, 1 + 4), 0x2F);
}

TEST_F(ViewerTest, NextAndPreviousBeforeAnySearchBeep) {
  Write("f.txt", "abc\n");
  // Without a search string each of the two keys is answered by one beep.
  View("f.txt", {}, "np");
  EXPECT_EQ(TonesOf(1000, 80), 2);
}

TEST_F(ViewerTest, SearchStringSurvivesTheHexToggle) {
  Write("f.txt", "abc\n");
  View("f.txt", {}, "fabc<Enter>hn");
  EXPECT_EQ(TonesOf(1000, 80), 1) << "after the rebuild n waits for a new search";
}

TEST_F(ViewerTest, HexToggleAndBackWithEof) {
  std::string bytes(40, 'A');
  Write("f.bin", bytes + "\nlast\n");
  View("f.bin", {"/EOF"}, "h");
  EXPECT_EQ(ShownLine(), "LINE: 3");
  EXPECT_EQ(Row(Shown(), 1, 1, 6), "   0:4");
  EXPECT_EQ(Attr(Shown(), 3, 1), 0x5E) << "the bar on the last dump line";

  con.Exhausted = false;
  View("f.bin", {"/EOF"}, "hh");
  EXPECT_EQ(ShownLine(), "LINE: 2");
  EXPECT_EQ(Row(Shown(), 2, 1, 4), "last");
}

TEST_F(ViewerTest, HexToggleAfterTheFileWasDeletedEndsWith255) {
  Write("gone.txt", "abc\n");
  // The steps of View() are written out here because the file has to disappear between opening the
  // input and running the viewer.
  ForgetRun();
  MeasureScreen(true);
  static char name[] = "gone.txt";
  SetDefaultOptions(name);
  OpenViewerInput();
  con.OnIdlePoll = nullptr;
  con.PushKeys("h");
  // The open input does not need the name any more; the hex toggle opens the file again by name
  // and fails there.
  fs::remove("gone.txt");
  ::testing::internal::CaptureStdout();
  int code = RunViewer();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 255);
  EXPECT_EQ(out, "Can't open \"GONE.TXT\" (No such file or directory)\a\n");
  EXPECT_FALSE(con.IsTaken) << "the terminal was given back";
}

TEST_F(ViewerTest, StandardInputRefusesTheHexToggle) {
  Write("in.txt", Lines(3));
  struct Row {
    const char* Label;
    const char* Name;
    std::vector<std::string> Switches;
    std::string Line2;  // the second row of the window
  } rows[] = {
      {"*", "*", {}, "line 2"},
      {"-", "-", {}, "line 2"},
      {"- with /Hex", "-", {"/Hex"}, "  10:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    // Standard input belongs to the whole test process, so it is kept in a spare descriptor and
    // put back right after the view.
    int saved = dup(0);
    int fd = open("in.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
    con.Exhausted = false;
    con.Tones.clear();
    View(row.Name, row.Switches, "h<Down>");
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(TonesOf(1000, 80), 1);
    EXPECT_EQ(ShownStatus(), "LINE: 2  COL: 1  FILE: {Pipe}");
    // Written with this-> because the local struct Row hides the fixture's method of that name.
    EXPECT_EQ(this->Row(Shown(), 2, 1, row.Line2.size()), row.Line2) << "the view it started in";
    // The legend leaves out H=Hex when the key would be refused.
    std::string legend = "F=Find(P=Prev N=Next)  [Alt+]0-9=Bookmarks  G=Goto  Esc=Quit";
    EXPECT_EQ(this->Row(Shown(), LegendRow, 1, 78), legend + std::string(78 - legend.size(), ' '));
  }
}

TEST_F(ViewerTest, HelpShowsTheKeysTopicAndComesBack) {
  std::string help = std::string(ZAMPO_SOURCE_DIR) + "/app/zampo.inf";
  Write("f.txt", Lines(3));
  View("f.txt", {}, "<F1>", help.c_str());
  EXPECT_NE(Row(Shown(), 0).find("ZAMPO Help"), std::string::npos);
  EXPECT_EQ(Row(Shown(), 1, 1, 4), "Keys");
  std::string legend = "F1=Help  F=Find(P=Prev N=Next)  [Alt+]0-9=Bookmarks  G=Goto  H=Hex";

  con.Exhausted = false;
  View("f.txt", {}, "", help.c_str());
  // The same view without a visit to the help is the model for the comparison below.
  ConsoleScreen plain = Shown();
  EXPECT_EQ(Row(plain, LegendRow, 1, legend.size()), legend);

  for (const char* back : {"<Esc>", "q"}) {
    SCOPED_TRACE(back);
    con.Exhausted = false;
    // The <Down> moves inside the help, so the comparison also shows that keys pressed there do
    // not reach the file's view.
    View("f.txt", {}, std::string("<F1><Down>") + back, help.c_str());
    for (std::size_t i = 0; i < plain.Cells.size(); ++i) {
      ASSERT_EQ(Shown().Cells[i].Char, plain.Cells[i].Char) << i;
      ASSERT_EQ(Shown().Cells[i].Attr, plain.Cells[i].Attr) << i;
    }
  }
}

TEST_F(ViewerTest, HelpThatCannotSaveTheScreenLeavesItAlone) {
  std::string help = std::string(ZAMPO_SOURCE_DIR) + "/app/zampo.inf";
  VioWrtCharStrAtt("viewer", 3, 3, 0x1F);
  ConsoleScreen before = con.Screen;
  con.FailAllocations = 1;  // the saved screen's cells
  // Called directly, without a viewer around it. Since the screen could not be saved it could not
  // be put back either, so the help must give up before it draws or reads a key.
  EXPECT_EQ(ShowHelp(help.c_str()), -1);
  EXPECT_EQ(con.Polls + con.Waits, 0u) << "no key read";
  for (std::size_t i = 0; i < before.Cells.size(); ++i) {
    ASSERT_EQ(con.Screen.Cells[i].Char, before.Cells[i].Char) << i;
    ASSERT_EQ(con.Screen.Cells[i].Attr, before.Cells[i].Attr) << i;
  }
}

TEST_F(ViewerTest, HelpUnavailable) {
  Write("f.txt", Lines(3));
  View("f.txt", {}, "<F1>");
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0], "Help is unavailable (should be in same dir as ZAMPO.EXE)");
}

TEST_F(ViewerTest, LegendEndsWithEscQuitWhereTheRowHasRoom) {
  std::string help = std::string(ZAMPO_SOURCE_DIR) + "/app/zampo.inf";
  const std::string legend = "F1=Help  F=Find(P=Prev N=Next)  [Alt+]0-9=Bookmarks  G=Goto  H=Hex";
  struct Row {
    const char* Label;
    std::uint16_t Cols;
    bool Gap;
    // The legend has 66 characters and "  Esc=Quit" adds 10. Inside the frame and the gap an
    // 80-column screen has 76 cells, just enough; 79 columns leave 75, so the entry is dropped
    // whole and 9 blanks follow.
    std::string Want;  // the legend row inside the frame
  } rows[] = {
      {"80 columns", 80, false, legend + "  Esc=Quit"},
      {"76 columns inside the gap: just room", 80, true, legend + "  Esc=Quit"},
      {"75 columns: no room, the row as before", 79, true, legend + std::string(9, ' ')},
      {"40 columns: cut as before", 40, false, legend.substr(0, 38)},
  };
  Write("f.txt", Lines(3));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    con.SetSize(25, row.Cols);
    con.Exhausted = false;
    View("f.txt", row.Gap ? std::vector<std::string>{"/Gap"} : std::vector<std::string>{}, "",
         help.c_str());
    // The frame takes column 0 and /Gap one more, so the text starts at 2 instead of 1.
    int first = row.Gap ? 2 : 1;
    EXPECT_EQ(this->Row(Shown(), LegendRow, first, static_cast<int>(row.Want.size())), row.Want);
    std::size_t esc = row.Want.find("Esc");
    if (esc != std::string::npos) {
      EXPECT_EQ(Attr(Shown(), LegendRow, first + static_cast<int>(esc)), 0x3E) << "a key name";
      // Three letters of "Esc" and the "=" come first, so this is the Q of "Quit", in the colour
      // of the descriptions.
      EXPECT_EQ(Attr(Shown(), LegendRow, first + static_cast<int>(esc) + 4), 0x31);
    }
  }
}

TEST_F(ViewerTest, NarrowScreen) {
  con.SetSize(25, 40);
  Write("f.txt", Lines(3));
  View("f.txt", {"/Gap"}, "");
  // Below 80 columns the title loses the name and number in front. Its 24 characters start at
  // column (40 - 24) / 2 = 8.
  std::string title = "\x10 (C) ZAMPO developers \x11";
  EXPECT_EQ(Row(Shown(), 0, (40 - static_cast<int>(title.size())) / 2, title.size()), Glyphs(title));
  // 36 columns with /Gap: the legend is cut and a name past the cut is not drawn.
  std::string legend = "F=Find(P=Prev N=Next)  [Alt+]0-9=Bookm";
  EXPECT_EQ(Row(Shown(), LegendRow, 2, 36), legend.substr(0, 36));
  EXPECT_EQ(Row(Shown(), 1, 1, 1), " ") << "the gap column";
  EXPECT_EQ(Row(Shown(), 1, 2, 6), "line 1");
}

}  // namespace

namespace {

TEST_F(ViewerTest, EmptyFileAndEmptyPipeShowAnEmptyWindow) {
  Write("empty.txt", "");
  // The keys have no line to move to. Going to the end still sounds the tone for the end of the
  // input, once.
  EXPECT_EQ(View("empty.txt", {}, "<Down><End><PgDn>"), 0);
  EXPECT_EQ(Row(Shown(), 1, 1, 78), Glyphs(std::string(78, '\xFA')));
  EXPECT_EQ(ShownLine(), "LINE: 1");
  EXPECT_EQ(TonesOf(60, 80), 1) << "the end of the input";

  con.Exhausted = false;
  int saved = dup(0);
  int fd = open("empty.txt", O_RDONLY);
  dup2(fd, 0);
  close(fd);
  // The same for an empty pipe, with the descriptor of standard input exchanged for the length of
  // the view.
  EXPECT_EQ(View("*", {}, "<End>"), 0);
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(Row(Shown(), 1, 1, 78), Glyphs(std::string(78, '\xFA')));
}

// A /proc or /sys file says 0 or 4096 bytes whatever it holds: End reaches
// its last line once, not a truncation or growth at every look at its size.
TEST_F(ViewerTest, PseudoFilesEndAtTheirLastLine) {
  for (const char* path : {"/proc/self/limits", "/proc/cpuinfo", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    SCOPED_TRACE(path);
    std::ifstream in(path);
    if (!in) continue;  // not on this machine
    std::string line;
    // The lines are counted by reading the file, since neither its size nor its content is the
    // same on two machines.
    int lines = 0;
    while (std::getline(in, line)) ++lines;
    con.Exhausted = false;
    con.Tones.clear();
    // The second <End> has nothing left to read. A second tone would mean that the viewer took the
    // file for one that had changed.
    EXPECT_EQ(View(path, {}, "<End><End>"), 0);
    EXPECT_EQ(ShownLine(), "LINE: " + std::to_string(lines));
    EXPECT_EQ(TonesOf(60, 80), 1) << "the end of the input, once";
  }
}

// A window counts at most INT32_MAX lines (the seam lowers the limit): an
// input with more is shown up to there and says so, as when memory runs out,
// without the marks of the whole input; stored and in place, text and hex.
TEST_F(ViewerTest, TooManyLinesAreNamed) {
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += "line " + std::to_string(i) + "\n";
  Write("many.txt", text);
  struct Case {
    const char* Label;
    std::vector<std::string> Switches;
    const char* Keys;
  } cases[] = {
      {"End", {}, "<End>"},
      {"a search for a line past the limit", {}, "fline 500<Enter>"},
      {"Tab to a highlighted line past the limit", {"/line 500:0x4F"}, "<Tab>"},
      {"End in the hex view", {"/Hex"}, "<End>"},
  };
  Seam().LineLimit = 100;
  for (bool stored : {false, true}) {
    // Runs the cases once with the lines kept in memory and once with the file read in place.
    Seam().StoreEveryLine = stored;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (stored ? ", stored" : ", in place"));
      con.Exhausted = false;
      EXPECT_EQ(View("many.txt", c.Switches, c.Keys), 0);
      EXPECT_EQ(ShownStatus().substr(0, 42), "Too many lines: input shown up to line 100");
      // The last four cells before the frame hold the arrow marks; the down arrow stands for an
      // input read to its end.
      EXPECT_EQ(Row(Shown(), Shown().Rows - 2, 75, 4).find(Glyphs("\x19")), std::string::npos)
          << "not the marks of the whole input";
    }
  }
}

// A stored line longer than a window can hold (2 GiB; the seam lowers it) is
// not read on without end (a device of zeros): reading stops as when memory
// runs out, the lines before it kept.
TEST_F(ViewerTest, ALineTooLongToStoreIsNamed) {
  Write("long.txt", "first\n" + std::string(3 << 20, 'x') + "\nlast\n");
  Seam().StoreEveryLine = true;
  Seam().LineBytesMax = 1 << 20;
  EXPECT_EQ(View("long.txt", {}, "<Down><End>"), 0);
  // The message has 43 characters; taking 45 also shows that no further digit follows the 1.
  EXPECT_EQ(ShownStatus().substr(0, 45), "Not enough memory: input shown up to line 1");
  EXPECT_EQ(Row(Shown(), 1, 1, 5), "first");
}

TEST_F(ViewerTest, DirectoryShowsTheReadErrorLine) {
  fs::create_directory("adir");
  View("adir", {}, "");
  // A directory can be opened but not read. The error therefore appears as a line in the window,
  // and not as a failure to start.
  std::string error = "<<  ZAMPO.EXE: Read error (Is a directory)  >>";
  EXPECT_EQ(Row(Shown(), 1, 1, error.size()), error);
}

TEST_F(ViewerTest, HugeLineAndEveryByteValue) {
  Write("huge.txt", std::string(10 * 1024 * 1024, 'x') + "\nend\n");
  View("huge.txt", {}, "<End><wait><C-Right><Left><Up>fend<Enter>");
  EXPECT_EQ(ShownLine(), "LINE: 2") << "the 10 MB line is one line, the match on the last";

  // All 256 values, zero and control characters among them, go through the text view, the shifts
  // and the hex view. The check is that the viewer comes through and ends at the top.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  Write("bytes.bin", bytes + bytes);
  con.Exhausted = false;
  View("bytes.bin", {}, "<End><wait><Right><C-Right>h<End><wait><Home>");
  EXPECT_EQ(ShownLine(), "LINE: 1");
}

TEST_F(ViewerTest, SearchStringStopsAt132Characters) {
  // Wide enough that the prompt and 132 characters fit on the status row, so the limit is reached
  // before the edge of the screen.
  con.SetSize(40, 300);
  Write("f.txt", std::string(132, 'a') + "b\n");
  View("f.txt", {}, "f" + std::string(140, 'a') + "<wait><Enter>");
  EXPECT_EQ(TonesOf(1000, 500), 1) << "the 133rd is refused, the rest typed ahead dropped";
  // The records of the run stay until the next ForgetRun(), so the search string can still be read
  // after the viewer has ended.
  EXPECT_EQ(std::string(RunRecords.SearchBuffer), std::string(132, 'a'));
  EXPECT_EQ(Attr(Shown(), 1, 1), 0x2F) << "found at column 0";
}

TEST_F(ViewerTest, BookmarkAfterTheFileShrank) {
  Write("g.txt", Lines(100));
  MeasureScreen(true);
  ForgetRun();
  static char name[] = "g.txt";
  SetDefaultOptions(name);
  OpenViewerInput();
  con.PushKeys("<End><wait><A-4>h");
  con.OnIdlePoll = [this] {
    // Once in the hex view, the file loses most of its lines.
    if (Opt.Hex) {
      Write("g.txt", Lines(3));
      con.OnIdlePoll = nullptr;
      con.PushKeys("h<wait>4");
    }
  };
  RunViewer();
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0], "Sorry but that is past whats currently loaded");
}

}  // namespace

// ---- resizes -----------------------------------------------------------------

namespace {

// Adds a check of the whole screen to the viewer's fixture. It compares the rows with each other
// and with the size, so it holds for any size that has room for the parts.
class ResizeTest : public ViewerTest {
 protected:
  std::string help = std::string(ZAMPO_SOURCE_DIR) + "/app/zampo.inf";

  // The frame on the outer cells with the title that fits, the legend row, the
  // status row with the bar's line, and text rows that show consecutive lines
  // of Lines() with the bar on that line. "" when all holds, else what does not.
  static std::string LayoutProblems(const ConsoleScreen& s, bool inHelp = false) {
    const int rows = s.Rows, cols = s.Cols;
    std::string problems;
    // Collects the failures instead of stopping at the first, so one message names each part that
    // is wrong.
    auto expect = [&](bool ok, const std::string& what) {
      if (!ok) problems += what + "; ";
    };
    expect(Row(s, 0, 0, 1) == Glyphs("\xC9") && Row(s, 0, cols - 1, 1) == Glyphs("\xBB"), "top corners");
    expect(Row(s, rows - 1, 0, 1) == Glyphs("\xC8") && Row(s, rows - 1, cols - 1, 1) == Glyphs("\xBC"),
           "bottom corners");
    // Rows 1 to rows - 2 have the side lines, which includes the status row above the legend.
    for (int r = 1; r < rows - 1; ++r)
      expect(Row(s, r, 0, 1) == Glyphs("\xBA") && Row(s, r, cols - 1, 1) == Glyphs("\xBA"),
             "sides of row " + std::to_string(r));
    // The short title is used below 80 columns. Its place is worked out from the present width, so
    // a title left from the old size is found.
    std::string title = inHelp ? "\x10 ZAMPO Help \x11"
                        : cols >= 80 ? "\x10 ZAMPO v96.196 (C) ZAMPO developers \x11"
                                     : "\x10 (C) ZAMPO developers \x11";
    expect(Row(s, 0, (cols - static_cast<int>(title.size())) / 2, title.size()) == Glyphs(title), "title");
    std::string legend = inHelp ? "Esc=Back" : "F=Find(";
    expect(Row(s, rows - 1, 1, legend.size()) == legend ||
               (!inHelp && Row(s, rows - 1, 1, 9) == "F1=Help  "),
           "legend");
    std::string status = Status(s);
    expect(status.rfind("LINE: ", 0) == 0, "status row '" + status + "'");
    // The help shows its own text and not the numbered lines, so the checks below do not apply to
    // it.
    if (inHelp) return problems;
    // 6 is the length of "LINE: " and 5 below that of "line "; atol stops at the first character
    // that is no digit.
    long bar = std::atol(status.c_str() + 6);
    long first = std::atol(Row(s, 1, 1).c_str() + 5);
    for (int r = 1; r < rows - 2; ++r) {
      long line = first + r - 1;
      std::string want = line <= 300 ? "line " + std::to_string(line) + " " : "\xFA\xFA";
      expect(Row(s, r, 1, want.size()) == Glyphs(want), "text row " + std::to_string(r));
      // Compares both ways: the bar must be on its row and on no other, so a second bar left by a
      // redraw is found too.
      expect((Attr(s, r, 1) == 0x5E) == (first + r - 1 == bar), "bar on row " + std::to_string(r));
    }
    // There are rows - 3 text rows, so the last one shows line first + rows - 4: with 25 rows,
    // first + 21.
    expect(bar >= first && bar <= first + rows - 4, "bar in view");
    return problems;
  }
};

TEST_F(ResizeTest, AtAnyPointOfAKeyScriptTheScreenIsWhole) {
  struct Case {
    const char* Label;
    const char* Keys;
    std::uint16_t Rows, Cols;  // the size at the end
    bool InHelp;
    const char* WantLine;  // "LINE: n" at the end
  } cases[] = {
      {"idle, grown", "<Down><Down><resize 40x120>", 40, 120, false, "LINE: 3"},
      {"idle, shrunk: the bar's line stays in view", "<wait><PgDn><PgDn><Down><resize 15x60>", 15,
       60, false, "LINE: 46"},
      {"shrunk below 80 columns: the short title", "<resize 25x79>", 25, 79, false, "LINE: 1"},
      {"during End", "<End><resize 30x100>", 30, 100, false, "LINE: 300"},
      {"during End, shrunk", "<End><resize 12x50>", 12, 50, false, "LINE: 300"},
      {"in help", "<F1><resize 30x100>", 30, 100, true, ""},
      {"in help, then back", "<Down><F1><resize 30x100><Esc>", 30, 100, false, "LINE: 2"},
      {"in help, and back at the first size", "<F1><resize 30x100><resize 25x80><Esc>", 25, 80,
       false, "LINE: 1"},
      {"tiny, then back", "<Down><resize 1x1><Down><resize 3x10><resize 25x80>", 25, 80, false,
       "LINE: 3"},
      {"huge, then back", "<wait><resize 200x500><PgDn><resize 25x80>", 25, 80, false,
       "LINE: 198"},
      {"beyond the cap", "<resize 65535x65535>", 1000, 1000, false, "LINE: 1"},
  };
  Write("f.txt", Lines(300));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // A new console brings back the first size and an empty record of tones. It also drops the
    // hook set in SetUp, so no flashes are collected in this test.
    con = MemoryConsole{25, 80};
    ConsoleInstall(&con);
    EXPECT_EQ(View("f.txt", {}, c.Keys, help.c_str()), 0);
    const ConsoleScreen& s = Shown();
    ASSERT_EQ(s.Rows, c.Rows);
    ASSERT_EQ(s.Cols, c.Cols);
    EXPECT_EQ(LayoutProblems(s, c.InHelp), "");
    if (!c.InHelp) {
      EXPECT_EQ(ShownLine(), c.WantLine);
    }
    EXPECT_EQ(TonesOf(1000, 80), 0) << "a resize is no key";
  }
}

TEST_F(ResizeTest, APromptKeepsItsTextAndCursor) {
  Write("f.txt", Lines(300));
  // <Left> puts the cursor between a and b before the resize. The X typed afterwards goes there
  // only if the position in the field was kept along with its text.
  EXPECT_EQ(View("f.txt", {}, "fab<Left><resize 30x100>X"), 0);
  const ConsoleScreen& s = Shown();
  EXPECT_EQ(Row(s, 28, 1, 16), "Search For: aXb ");
  EXPECT_EQ(s.CursorRow, 28);
  // The frame's column, 12 for "Search For: " and the two characters a and X.
  EXPECT_EQ(s.CursorCol, 1 + 12 + 2) << "behind the X";
  EXPECT_EQ(Row(s, 29, 0, 8), Glyphs("\xC8" "F=Find(")) << "the frame and the legend at the new size";

  con = MemoryConsole{25, 80};
  ConsoleInstall(&con);
  // <BS> takes the 2 away and 7 makes it 17. The <wait> before g gives the viewer time to read the
  // lines, as goto reaches only those already read.
  EXPECT_EQ(View("f.txt", {}, "<wait>g12<resize 40x90><BS>7<Enter>"), 0);
  EXPECT_EQ(ShownLine(), "LINE: 17") << "Goto went on with the kept text";
  EXPECT_EQ(LayoutProblems(Shown()), "");
}

TEST_F(ResizeTest, ShiftFollowsTheWidthUnlessGiven) {
  std::string wide(400, 'w');
  Write("f.txt", wide + "\n");
  View("f.txt", {}, "<resize 25x200><Right>");
  // The first column shown counts from 1, so a shift of 133 gives 134.
  EXPECT_EQ(ShownStatus().substr(0, 18), "LINE: 1  COL: 134 ") << "two thirds of 200 is 133";
  con = MemoryConsole{25, 80};
  ConsoleInstall(&con);
  // A shift given by switch stays 70 on the wider screen. On 40 columns the limit is 38, so the
  // second <Right> adds only that: 1 + 70 + 38 = 109.
  View("f.txt", {"/ColumnShift:70"}, "<resize 25x200><Right><resize 25x40><Right>");
  EXPECT_EQ(ShownStatus().substr(0, 18), "LINE: 1  COL: 109 ") << "70, then cut to 38";
}

TEST_F(ResizeTest, AStormSettlesOnAWholeScreen) {
  Write("f.txt", Lines(300));
  std::string keys = "<PgDn>";
  unsigned seed = 7;
  for (int i = 0; i < 200; ++i) {
    // A fixed seed and arithmetic that wraps make the same sizes on each run: 1 to 120 rows and 1
    // to 300 columns, many of them too small for a whole screen.
    seed = seed * 1103515245 + 12345;
    keys += "<resize " + std::to_string(1 + (seed >> 8) % 120) + "x" +
            std::to_string(1 + (seed >> 16) % 300) + ">";
    if (i % 7 == 0) keys += i % 2 ? "<End>" : "<Up>";
  }
  // Ends on a size with room for each part, as the check of the layout needs it.
  keys += "<resize 25x80>";
  EXPECT_EQ(View("f.txt", {}, keys), 0);
  EXPECT_EQ(LayoutProblems(Shown()), "");
  EXPECT_EQ(ShownLine(), "LINE: 299") << "End, then Up";
}

TEST_F(ResizeTest, CtrlLIsNoKey) {
  Write("f.txt", Lines(30));
  EXPECT_EQ(View("f.txt", {}, "<C-l><Down>f<C-l>ab<C-l>"), 0);
  // Each Ctrl+L asks the console for one redraw, in the view, at the empty prompt and with text in
  // the field.
  EXPECT_EQ(con.Redraws, 3u);
  EXPECT_EQ(TonesOf(1000, 80), 1) << "only for the empty search when the keys ran out";
  EXPECT_EQ(Row(Shown(), 23, 1, 15), "Search For: ab ") << "not typed into the field";
}

}  // namespace

namespace {

// 77 characters at "Search For:" on 80 columns run past the status row into
// the frame's corner and the legend row; leaving the prompt draws them again.
TEST_F(ViewerTest, APromptGivesBackWhatItCovered) {
  Write("f.txt", Lines(30));
  View("f.txt", {}, "");
  // The same view without a prompt, to compare with row by row.
  ConsoleScreen plain = Shown();
  for (const char* end : {"<Enter>", "<Esc><Esc>"}) {
    SCOPED_TRACE(end);
    con = MemoryConsole{25, 80};
    ConsoleInstall(&con);
    View("f.txt", {}, "f" + std::string(77, 'q') + end + "<Down><Up>");
    for (int r = 0; r < 25; ++r) EXPECT_EQ(Row(Shown(), r), Row(plain, r)) << "row " << r;
    EXPECT_EQ(Row(Shown(), 24, 0, 7), Glyphs("\xC8" "F=Find")) << "the corner and the legend";
    EXPECT_EQ(Row(Shown(), 23, 79, 1), Glyphs("\xBA")) << "the status row's border";
  }
}

}  // namespace

namespace {

// Every wide character on the screen has its tail after it, and every tail a
// wide character before it: the terminal shows exactly the cells.
void ExpectCellsInStep(const ConsoleScreen& s) {
  for (int r = 0; r < s.Rows; ++r) {
    for (int c = 0; c < s.Cols; ++c) {
      const Cell& cell = s.Cells[static_cast<std::size_t>(r) * s.Cols + c];
      // In the last column there is no next cell and the result is false, so a wide character that
      // starts there fails the check: its second half would lie outside the screen.
      bool tailNext = c + 1 < s.Cols && s.Cells[static_cast<std::size_t>(r) * s.Cols + c + 1].Char == CellWideTail;
      if (cell.Char == CellWideTail) {
        ASSERT_GT(c, 0) << "row " << r;
        ASSERT_EQ(CharWidth(s.Cells[static_cast<std::size_t>(r) * s.Cols + c - 1].Char), 2) << "row " << r << " col " << c;
      } else {
        // Equal in both directions: a wide character needs a tail behind it, and a narrow one must
        // not have a tail.
        ASSERT_EQ(CharWidth(cell.Char) == 2, tailNext) << "row " << r << " col " << c;
      }
    }
  }
}

TEST_F(ViewerTest, WholeLines) {
  Write("two.txt", std::string(5001, 'a') + "\nb\n");
  View("two.txt", {}, "<End>");
  EXPECT_EQ(ShownLine(), "LINE: 2") << "a 5,001-byte line is one line";

  // Counted from 0, the opening quote is byte 1995 and the text looked for covers 1996 to 2004.
  std::string json = std::string(1995, '{') + "\"needle\":1" + std::string(3000, '}');
  Write("min.json", json + "\n");
  con.Exhausted = false;
  View("min.json", {}, "fneedle\":1<Enter>");
  EXPECT_EQ(ShownLine(), "LINE: 1") << "a match across byte 2,000 (bytes 1,996 to 2,004)";
  std::string status = ShownStatus();
  // The 9 characters of the match leave (78 - 9) / 2 = 34 cells in front. The first offset shown
  // is then 1996 - 34 = 1962, which counts from 1 as 1963, and the match starts at screen column
  // 35.
  EXPECT_EQ(status.substr(0, status.find("  FILE")), "LINE: 1  COL: 1963") << "the match centred";
  EXPECT_EQ(Row(Shown(), 1, 35, 9), "needle\":1");
  EXPECT_EQ(Attr(Shown(), 1, 35), 0x2F);
}

TEST_F(ViewerTest, AHundredMegabyteLine) {
  std::string line(100'000'000, 'h');
  // Put over the last six letters, so the line keeps its length of 100,000,000.
  line.replace(line.size() - 6, 6, "at end");
  Write("huge.txt", line + "\nlast\n");
  View("huge.txt", {}, "<End><wait><Up><C-Right>");
  std::string status = ShownStatus();
  // The last 78 of 100,000,000 characters begin at offset 99,999,922, which is column 99999923.
  EXPECT_EQ(status.substr(0, status.find("  FILE")), "LINE: 1  COL: 99999923") << "shifted to its end";
  EXPECT_EQ(Row(Shown(), 1, 1, 78), std::string(72, 'h') + "at end");
  con.Exhausted = false;
  View("huge.txt", {}, "<End><wait><Home>fat end<Enter>");
  status = ShownStatus();
  // The match begins at offset 99,999,994 with (78 - 6) / 2 = 36 cells before it, so the first
  // offset shown is 99,999,958. The window runs on past the end of the line to keep the match in
  // the middle.
  EXPECT_EQ(status.substr(0, status.find("  FILE")), "LINE: 1  COL: 99999959") << "found at its end";
  EXPECT_EQ(Attr(Shown(), 1, 37), 0x2F);
  EXPECT_EQ(Row(Shown(), 1, 37, 6), "at end");
}

// Bad input in UTF-8: the view goes to the end, to the right edge and back,
// and searches, and the screen stays in step with its cells.
TEST_F(ViewerTest, BadInputInUtf8) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(3);
  std::string noise;
  for (int i = 0; i < 1 << 20; ++i) noise.push_back(static_cast<char>(random()));
  std::string sequences;
  // Each byte from 0x80 up stands first once for each of several second bytes: alone, then with
  // one, two and three bytes after it. Blanks between them let decoding start anew after a bad
  // sequence.
  for (int a = 0x80; a < 0x100; ++a) {
    for (int b = 0x80; b < 0xC0; b += 9) {
      sequences += std::string{static_cast<char>(a)} + " " + static_cast<char>(a) + static_cast<char>(b) + " " +
                   static_cast<char>(a) + static_cast<char>(b) + static_cast<char>(b) + " " +
                   static_cast<char>(a) + static_cast<char>(b) + static_cast<char>(b) + static_cast<char>(b) + "\n";
    }
  }
  // One base letter followed by marks that take no cell of their own: 20 million bytes of line
  // that fill a single cell.
  std::string marks = "x";
  for (int i = 0; i < 10'000'000; ++i) marks += "\xCC\x81";
  const std::pair<const char*, std::string> inputs[] = {
      {"random bytes", noise},
      {"1- to 4-byte sequences, surrogates and past U+10FFFF among them", sequences},
      {"10 million combining marks", marks + "\n"},
      {"zero-width characters", "a\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xEF\xBB\xBF" "b\n\xE2\x80\x8B\n"},
      {"right-to-left text", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xE2\x80\x8F!\n"},
      {"wide characters on every column", std::string(30, ' ') + [] {
         std::string s;
         // One narrow and two wide characters make a group of 5 cells. As 5 is odd, the wide ones
         // start on even columns in one group and odd ones in the next, and so fall across either
         // edge of the window.
         for (int i = 0; i < 200; ++i) s += i % 3 ? "\xE6\x97\xA5" : "a";
         return s;
       }() + "\n"},
  };
  // A setting of the whole process, put back after the loop so that later tests see bytes as
  // before.
  ConsoleSetTextUtf8(true);
  for (const auto& [label, bytes] : inputs) {
    SCOPED_TRACE(label);
    Write("bad.bin", bytes);
    con.Exhausted = false;
    // A shift of 3 is odd while wide characters take 2 cells, so shifting cuts some of them at the
    // left edge.
    View("bad.bin", {"/ColumnShift:3"}, "<End><wait><Home><Right><Right><C-Right><Left>f\xC3\xA9<Enter>");
    ExpectCellsInStep(Shown());
    con.Exhausted = false;
    // Once more with the default shift and without reading to the end first.
    View("bad.bin", {}, "<Right>");
    ExpectCellsInStep(Shown());
  }
  ConsoleSetTextUtf8(false);
}

}  // namespace
