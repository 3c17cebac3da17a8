// The viewer on input that arrives over (virtual) time: keys during a silence,
// the bound on idle read-ahead, following a file that grows or is truncated,
// End on a file that grew, and reading stopped for want of memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "memory_console.h"

namespace {

// Counted from 0, the last row but one of the 25.
constexpr std::uint16_t StatusRow = 23;

// The memory console's scripted input through the read seam.
class ScriptReader final : public InputReader {
 public:
  // Only a reference is kept, so the console must outlive the reader. TearDown closes Source for
  // that reason before the console goes.
  explicit ScriptReader(MemoryConsole& con) : Con(con) {}
  ssize_t Read(void* bytes, std::size_t size) override { return Con.ScriptRead(bytes, size); }
  int Descriptor() const override { return MemoryConsole::ScriptFd; }
  bool CanGrow() const override { return Con.ScriptIsFile; }
  InputChange Recheck() override {
    // Compares the script's size now with what was already read. After 14 bytes read, a size of 20
    // is Grown, 14 is Same and 4 is Shrunk.
    std::size_t size = Con.ScriptSize();
    if (size > Con.ScriptPosition) return InputChange::Grown;
    if (size == Con.ScriptPosition) return InputChange::Same;
    // Shrunk also moves the position back to 0, so the next Read starts at the beginning again
    // without a separate seek.
    Con.ScriptPosition = 0;
    return InputChange::Shrunk;
  }

 private:
  MemoryConsole& Con;
};

// Time is the console's own clock: a test lays out input, keys and screens to watch by
// millisecond, then calls View, which plays it all. All of that must be set before View, as it
// returns only when the viewer has ended.
class InputTest : public ::testing::Test {
 protected:
  MemoryConsole con{25, 80};
  std::vector<std::string> flashes;  // the status row at each half-second pause
  int code = -1;

  void SetUp() override {
    ConsoleInstall(&con);
    SeamResetRun();
    // Messages are shown during a pause of 500 ms, so the status row is copied at each of those.
    // Pauses of other lengths are ignored.
    con.OnPause = [this](unsigned ms) {
      if (ms == 500) flashes.push_back(Status(con.Screen));
    };
  }

  void TearDown() override {
    SeamResetRun();
    Source.Close();
    ConsoleInstall(nullptr);
  }

  // The viewer on the scripted input, as a pipe ("*") or as a file; the exit
  // code lands in code.
  void View(std::vector<std::string> switches, bool file = false) {
    SeamResetRun();
    MeasureScreen(true);
    static std::string argument;
    // The name only sets how the input is treated and shown, "*" as a pipe and "log.txt" as a
    // file. The bytes come from the script either way.
    argument = file ? "log.txt" : "*";
    SetDefaultOptions(argument.data());
    UpperCaseInPlace(InputName, std::strlen(InputName));  // as the opening does
    for (const std::string& s : switches) EXPECT_EQ(ProcessSwitch(s.c_str()).Code, 0) << s;
    con.ScriptIsFile = file;
    // Comes after the switches, because one of them may set Opt.Hex, and after ScriptIsFile, which
    // the reader gives as its answer to CanGrow.
    Source.Open(std::make_unique<ScriptReader>(con), Opt.Hex);
    code = RunViewer();
  }

  static std::string Row(const ConsoleScreen& s, int row, int col = 1, int count = 78) {
    std::string out = ScreenText(s, static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(col),
                                 static_cast<std::uint16_t>(count));
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
  // The status row is split in two: columns 1 to 74 hold the text and 75 to 78 the four marks.
  static std::string Status(const ConsoleScreen& s) { return Row(s, StatusRow, 1, 74); }
  static std::string Marks(const ConsoleScreen& s) { return ScreenText(s, StatusRow, 75, 4); }
  const ConsoleScreen& At(std::uint64_t ms) {
    // The time must have been given to WatchScreenAt before the run. A screen without cells means
    // the run ended earlier; the current screen is then returned so that the caller still has
    // cells to read.
    const ConsoleScreen& s = con.ScreensAt.at(ms);
    if (s.Cells.empty()) ADD_FAILURE() << "the clock never passed " << ms;
    return s.Cells.empty() ? con.Screen : s;
  }
};

// ---- a key while the input is silent ---------------------------------------------

TEST_F(InputTest, EscDuringASilenceEndsAtOnce) {
  con.ScriptInput(0, "first\n");
  con.ScriptInput(6000, "second\n");
  con.PushKeysAt(100, "<Esc>");
  View({});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(con.NowMs, 100u) << "not after the silence";
  // The viewer ended because of Esc, and not because the script had no more keys.
  EXPECT_FALSE(con.Exhausted);
}

// Each long command, started on a silent pipe, is stopped by the key typed
// 100 ms later; the status row says how far it got.
TEST_F(InputTest, AKeyDuringASilenceStopsEachLongCommand) {
  struct Case {
    const char* Label;
    const char* Command;
    std::vector<std::string> Switches;
    const char* Status;
  } cases[] = {
      {"End", "<End>", {}, "LINE: 3  COL: 1  FILE: {Pipe}"},
      {"search", "fnever<Enter>", {}, "Search stopped at line 4 (N searches on)"},
      {"Tab", "<Tab>", {"/never:0x4F"}, "Stopped looking at line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // Assigned in place, so the pointer given to ConsoleInstall stays valid while the clock, the
    // script and the keys start anew.
    con = MemoryConsole{25, 80};
    flashes.clear();
    con.ScriptInput(0, "one\ntwo\nthree\n");
    con.ScriptInput(60'000, "four\n");
    // The command starts at 0, the key comes at 100 and the screen is taken at 150, long before
    // the next input at 60,000. A viewer stuck in a read would not have the status by then.
    con.PushKeysAt(0, c.Command);
    con.PushKeysAt(100, "x");
    con.WatchScreenAt(150);
    View(c.Switches);
    EXPECT_EQ(Status(At(150)), c.Status) << "handled before the silence ended";
    for (const std::string& f : flashes) EXPECT_NE(f.find("highlighted"), 0u) << f;
  }
}

TEST_F(InputTest, SearchAndTabOnAnEndlessInputStopOnAKey) {
  // More comes at once each time: only the key can end the command.
  std::string lines;
  // Each piece is 10,000 lines, and twenty of them are ready at time 0, so the command never has
  // to wait for input.
  for (int i = 0; i < 10'000; ++i) lines += "y\n";
  struct Case {
    const char* Command;
    const char* Said;
  } cases[] = {{"fnever<Enter>", "Search stopped at line 1025 (N searches on)"},
               {"<Tab>", "Stopped looking at line 1024"}};
  // A search names the line it would look at next and Tab the last one it looked at, so 1,024
  // lines give 1025 and 1024, as three lines gave 4 and 3 on the silent pipe.
  for (const auto& [command, said] : cases) {
    SCOPED_TRACE(command);
    con = MemoryConsole{25, 80};
    for (int t = 0; t < 20; ++t) con.ScriptInput(0, lines);
    con.PushKeys(command);
    // Already waiting when the command starts, so the first look at the keyboard finds it.
    con.PushKeys("x");
    View({"/never:0x4F"});
    EXPECT_EQ(Status(con.ExhaustedScreen), said) << "stopped at the first look";
  }
}

// ---- the bound on idle read-ahead --------------------------------------------------

TEST_F(InputTest, IdleReadAheadOfAPipeStopsAt16MiBAndResumesAsTheBarMoves) {
  // Lines that cost 1 KiB each, stored: 16,384 of them make the bound.
  const std::string line = std::string(999, 'z') + "\n";
  // The bound depends on this cost: 16,384 lines of 1,024 bytes are exactly 16 MiB stored. With
  // another cost the limits below would be wrong, so the test stops here.
  ASSERT_EQ(ViwLineCost(999), 1024);
  std::string bytes;
  for (int i = 0; i < 20'000; ++i) bytes += line;
  con.ScriptInput(0, bytes);
  View({});
  EXPECT_EQ(code, 0);
  // The position counts bytes of input, 1,000 a line, and not the stored cost. The bound is
  // therefore at 16,384,000 of the 20,000,000 bytes, and a block of 262,144 may go past it.
  EXPECT_GE(con.ScriptPosition, 16'384u * 1000);
  EXPECT_LT(con.ScriptPosition, 16'384u * 1000 + (1u << 18) + 1000) << "at most a block more";

  // The bar 10,000 lines down: as much room again, so the rest is read.
  con = MemoryConsole{25, 80};
  con.ScriptInput(0, bytes);
  con.PushKeys("<wait>G10000<Enter>");
  View({});
  EXPECT_EQ(con.ScriptPosition, bytes.size());
  EXPECT_EQ(Status(con.ExhaustedScreen).substr(0, 12), "LINE: 10000 ");
}

TEST_F(InputTest, AFileIsReadAheadToItsEnd) {
  const std::string line = std::string(999, 'z') + "\n";
  std::string bytes;
  for (int i = 0; i < 20'000; ++i) bytes += line;
  con.ScriptInput(0, bytes);
  // The same 20,000,000 bytes as a file: here the bound of a pipe doesn't hold, and reading goes
  // on to the end without a key.
  View({}, true);
  EXPECT_EQ(con.ScriptPosition, bytes.size());
}

// ---- following -------------------------------------------------------------------

TEST_F(InputTest, FollowingShowsLinesAsTheyArriveWithTheBarOnTheLast) {
  con.ScriptInput(0, "a\nb\n");
  con.ScriptInput(1000, "c\n");
  con.ScriptInput(2000, "d\ne\n");
  con.ScriptInput(3000, "f\n");
  con.PushKeysAt(0, "<End>");
  con.PushKeysAt(2500, "<Up>");  // off the last line: lines are added below
  con.PushKeysAt(4000, "<Esc>");
  // Each watch but the first comes 250 ms after new input. That leaves one look of the follower to
  // find the lines and draw them.
  for (std::uint64_t t : {900, 1250, 2250, 3250}) con.WatchScreenAt(t);
  View({"/Follow"}, true);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Status(At(900)), "LINE: 2  COL: 1  FOLLOWING  FILE: LOG.TXT");
  EXPECT_EQ(Marks(At(900)), Glyphs("\xF9\xF9\xF9\xF9")) << "more may come";
  EXPECT_EQ(Row(At(1250), 3), "c") << "within 250 ms of its arrival";
  EXPECT_EQ(Status(At(1250)).substr(0, 8), "LINE: 3 ");
  EXPECT_EQ(Row(At(2250), 5), "e");
  EXPECT_EQ(Status(At(2250)).substr(0, 8), "LINE: 5 ");
  EXPECT_EQ(Row(At(3250), 6), "f");
  EXPECT_EQ(Status(At(3250)).substr(0, 8), "LINE: 4 ") << "the bar stays where it was moved";
}

TEST_F(InputTest, TTogglesFollowing) {
  con.ScriptInput(0, "a\n");
  con.ScriptInput(1000, "b\n");
  con.ScriptInput(3000, "c\n");
  con.PushKeysAt(500, "T");    // after the end was read: reading goes on
  con.PushKeysAt(2000, "T");   // off again: c is not read until End
  con.PushKeysAt(5000, "<End>");
  con.PushKeysAt(6000, "<Esc>");
  // The four moments: before T, following with b read, following off with c unread, and after End.
  for (std::uint64_t t : {400, 1500, 4000, 5500}) con.WatchScreenAt(t);
  View({}, true);
  EXPECT_EQ(Status(At(400)), "LINE: 1  COL: 1  FILE: LOG.TXT");
  EXPECT_EQ(Marks(At(400)), "    ") << "the whole input read";
  EXPECT_EQ(Row(At(1500), 2), "b");
  EXPECT_NE(Status(At(1500)).find("FOLLOWING"), std::string::npos);
  // A row of this glyph is a row past the last line, so c, there since 1000 ms earlier, has not
  // been read.
  EXPECT_EQ(Row(At(4000), 3), Glyphs(std::string(78, '\xFA')));
  EXPECT_EQ(Status(At(4000)).find("FOLLOWING"), std::string::npos);
  EXPECT_EQ(Row(At(5500), 3), "c") << "End reads what the file gained";
  EXPECT_EQ(Status(At(5500)).substr(0, 8), "LINE: 3 ");
}

TEST_F(InputTest, AFollowedFileThatShrinksIsReadAgainFromItsStart) {
  con.ScriptInput(0, "one\ntwo\nthree\n");
  // The cut and the new text come at the same moment, so the follower sees 4 bytes where it had
  // read 14. It can tell the change only by the smaller size.
  con.ScriptTruncate(1000, 0);
  con.ScriptInput(1000, "new\n");
  con.PushKeysAt(5000, "<Esc>");
  con.WatchScreenAt(3000);
  View({"/Follow"}, true);
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0], "The file was truncated: reading it again from the start");
  EXPECT_EQ(Row(At(3000), 1), "new");
  // The old second line must be gone, which shows that the stored lines were dropped and not only
  // added to.
  EXPECT_EQ(Row(At(3000), 2), Glyphs(std::string(78, '\xFA')));
}

TEST_F(InputTest, EndReadsWhatAFileGainedSinceItsEnd) {
  con.ScriptInput(0, "a\nb\n");
  con.ScriptInput(1000, "c\nd\n");
  // The file had grown at 1000 without being read, and this key is what makes the viewer look
  // again.
  con.PushKeysAt(2000, "<End>");
  con.WatchScreenAt(1500);
  View({}, true);
  EXPECT_EQ(Row(At(1500), 3), Glyphs(std::string(78, '\xFA'))) << "not read without following";
  EXPECT_EQ(Row(con.ExhaustedScreen, 4), "d");
  EXPECT_EQ(Status(con.ExhaustedScreen).substr(0, 8), "LINE: 4 ");
  EXPECT_EQ(Marks(con.ExhaustedScreen), "    ") << "the end again";
}

TEST_F(InputTest, AFollowedLineWrittenInTwoPiecesStaysWhole) {
  con.ScriptInput(0, "a\npar");
  // Comes 150 ms after the first piece, soon enough that "par" is held back and joined. The text
  // at 2000 gets no newline, so it is shown as it is by 2800.
  con.ScriptInput(150, "tial\n");
  con.ScriptInput(2000, "left");  // never finished: shown after a look
  con.PushKeysAt(3000, "<Esc>");
  con.WatchScreenAt(1000);
  con.WatchScreenAt(2800);
  View({"/Follow"}, true);
  EXPECT_EQ(Row(At(1000), 2), "partial");
  EXPECT_EQ(Row(At(1000), 3), Glyphs(std::string(78, '\xFA')));
  EXPECT_EQ(Row(At(2800), 3), "left");
}

TEST_F(InputTest, AReadErrorWhileFollowingEndsWithItsLine) {
  con.ScriptInput(0, "a\n");
  // The error takes the place of more input. It ends the following, and its text stands as a line
  // of its own after "a".
  con.ScriptError(1000, EIO);
  View({"/Follow"}, true);
  EXPECT_EQ(Row(con.ExhaustedScreen, 2), "<<  ZAMPO.EXE: Read error (Input/output error)  >>");
  EXPECT_LT(con.NowMs, 1200u) << "the end: the keyboard is waited on";
}

TEST_F(InputTest, APipeWhoseWriterDiesMidLineKeepsThePartialLine) {
  con.ScriptInput(0, "whole\npart");
  // The writer ends without a newline, so "part" becomes the last line. A pipe can't grow after
  // its end, so /Follow has nothing more to wait for.
  con.ScriptEnd(1000);
  View({"/Follow"});
  EXPECT_EQ(Row(con.ExhaustedScreen, 2), "part");
  EXPECT_EQ(Marks(con.ExhaustedScreen), "    ") << "the end, although following";
}

// ---- no memory -------------------------------------------------------------------

TEST_F(InputTest, NoMemoryWhileReadingIsNamedAndTheViewerGoesOn) {
  std::string bytes;
  for (int i = 1; i <= 1000; ++i) bytes += "line " + std::to_string(i) + "\n";
  con.ScriptInput(0, bytes);
  // The store fails once 100 lines are in.
  int polls = 0;
  con.OnIdlePoll = [&] {
    // So many failures that memory doesn't come back during the run, and every later command meets
    // the same state.
    if (++polls == 100) con.FailAllocations = 1'000'000;
  };
  con.PushKeysAt(1000, "<End>");
  con.PushKeysAt(2000, "fnever<Enter>");
  con.PushKeysAt(3000, "<Tab>");
  con.PushKeysAt(4000, "<Up>");
  // (The search history can't store the text either: its error tone lasts 500 ms.)
  for (std::uint64_t t : {500, 1500, 2900, 3500}) con.WatchScreenAt(t);
  View({"/never:0x4F"}, true);
  EXPECT_EQ(code, 0);
  const char said[] = "Not enough memory: input shown up to line 100";
  EXPECT_EQ(Status(At(500)), said) << "when it happens";
  EXPECT_EQ(Status(At(1500)), said) << "End says it again";
  EXPECT_EQ(Row(At(1500), 22), "line 100");
  EXPECT_EQ(Status(At(2900)), said) << "and so does a search that finds nothing";
  EXPECT_EQ(Status(At(3500)), said) << "and Tab";
  EXPECT_TRUE(flashes.empty()) << "no \"No highlighted line\" as if the input had ended";
  for (std::uint64_t t : {500, 1500, 2900, 3500})
    EXPECT_EQ(Marks(At(t)).find(Glyphs("\x19")), std::string::npos) << "not the marks of the whole input";
  EXPECT_EQ(Status(con.ExhaustedScreen).substr(0, 9), "LINE: 99 ") << "and the viewer goes on";
}

}  // namespace
