// A file read in place against the same file stored line by line (the test
// seam's StoreEveryLine): the same key scripts on random files give the same
// screen, status row and end-of-input tones. And the edges only the lines in
// place have: a file that shrinks or grows while viewed, End's first frame.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app.h"
#include "console.h"
#include "inplace.h"
#include "memory_console.h"
#include "seam.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// What one run leaves to compare: the cells and status row at the moment the keys ran out, and the
// number of low tones.
struct Viewed {
  std::vector<Cell> Cells;
  std::string Status;
  int LowTones = 0;
};

// Each test works in its own scratch directory, made the current one, with a memory console in
// place of the terminal. View runs the viewer once over a file and a key script, and can be called
// several times in a test.
class InPlaceTest : public ::testing::Test {
 protected:
  MemoryConsole con{25, 80};
  fs::path dir;
  fs::path oldDir;

  void SetUp() override {
    ConsoleInstall(&con);
    SeamResetRun();
    oldDir = fs::current_path();
    dir = ScratchDirectory("inplace");
    fs::current_path(dir);
  }
  void TearDown() override {
    // These switches are global, so they are put back here for the tests that follow, also when a
    // test ended early.
    Seam().StoreEveryLine = false;
    Seam().ScanPollsEveryBlock = false;
    SeamResetRun();
    // The scratch directory is left before it is removed, so that the process never stands in a
    // directory that is gone.
    fs::current_path(oldDir);
    fs::remove_all(dir);
    // The console is a member of the fixture and ends with it, so the installed pointer is taken
    // back first.
    ConsoleInstall(nullptr);
  }

  // Writing to an existing name empties and refills the same file, so a viewer that has it open
  // sees the change. Only a rename puts another file under the name.
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string StatusOf(const ConsoleScreen& s) const {
    std::string row;
    // Row 23 of 25, without the frame columns 0 and 79.
    for (int c = 1; c < s.Cols - 1; ++c) row.push_back(static_cast<char>(s.Cells[(s.Rows - 2) * s.Cols + c].Char));
    return row;
  }

  Viewed View(const std::string& name, const std::vector<std::string>& switches, const std::string& keys,
           bool stored) {
    SeamResetRun();
    Seam().StoreEveryLine = stored;
    // The console lives on between runs of one test, so the marks and tones of the run before are
    // cleared; otherwise they would be counted again.
    con.Exhausted = false;
    con.Tones.clear();
    MeasureScreen(true);
    // Static, so the buffer whose pointer is handed over stays alive after this function returns.
    static std::string argument;
    argument = name;
    SetDefaultOptions(argument.data());
    for (const std::string& s : switches) EXPECT_EQ(ProcessSwitch(s.c_str()).Code, 0) << s;
    Viewer.HelpPath[0] = '\0';
    EXPECT_EQ(OpenViewerInput(), 0);
    con.PushKeys(keys);
    RunViewer();
    // Proves that the run took the path it was meant to. Without this a comparison of two stored
    // runs would pass and show nothing.
    EXPECT_EQ(InPlaceActive(), !stored);
    Viewed run;
    run.Cells = con.ExhaustedScreen.Cells;
    run.Status = StatusOf(con.ExhaustedScreen);
    // A tone counts only if it is 60 Hz for 80 ms; other tones of the run are left out.
    for (const auto& t : con.Tones) run.LowTones += t.Frequency == 60 && t.DurationMs == 80;
    return run;
  }
};

// Log-like lines of 0 to 150 bytes, some with the highlight words, CR LF, NUL,
// tabs, UTF-8 and a wide character.
std::string RandomText(std::mt19937& random, std::size_t lines, bool finalNewline) {
  const char* words[] = {"alpha", "beta", "Error", "warn", "x\t", "NOTE", "  ", "café", "gamma 日本"};
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    // One line in three has up to 29 words and the others up to 5, so long lines stand among many
    // short or empty ones.
    std::size_t n = random() % 3 == 0 ? random() % 30 : random() % 6;
    for (std::size_t w = 0; w < n; ++w) {
      text += words[random() % 9];
      text += ' ';
    }
    if (random() % 50 == 0) text.push_back('\0');
    text += random() % 10 == 0 ? "\r\n" : "\n";
  }
  // Only the last byte goes. If the last line ended in CR LF, its CR stays as the final byte of
  // the file.
  if (!finalNewline && !text.empty()) text.pop_back();
  return text;
}

struct Script {
  const char* Label;
  const char* Keys;
};

// Each script runs on every file, from 12 lines to 60,000, so a key may well reach past the end:
// 100000 in a goto is beyond all of them. Scripts with and without <wait> let keys come both after
// the idle reading and in the middle of it.
const Script Scripts[] = {
    {"first screen", ""},
    {"End", "<End>"},
    {"End, Home, PgDn, Down", "<End><wait><Home><PgDn><Down><Down>"},
    {"idle read-ahead to the end, then up", "<wait><PgUp><Up>"},
    {"search forwards and next", "ferror<Enter><wait>n<wait>n<wait>n"},
    {"search backwards from the end", "<End><wait>fnote<Enter><wait>p<wait>p<wait>p"},
    {"search that wraps", "fgamma<Enter><wait>n<wait>n<wait>n<wait>n<wait>n<wait>n"},
    {"search for a missing string, then again", "fnothing<Enter><wait>n"},
    {"Tab forwards, Shift+Tab back", "<Tab><wait><Tab><wait><Tab><wait><S-Tab>"},
    {"Tab past the end", "<End><wait><Tab>"},
    {"goto within the lines read, beyond them", "<PgDn><PgDn>g30<Enter>g100000<Enter>"},
    {"goto after End", "<End><wait>g57<Enter>"},
    {"bookmarks", "<PgDn><Down><A-1><End><wait><A-2><Home>1<PgDn>2"},
    {"bookmark past what is read", "<End><wait><A-3><Home>h<End><wait>h3"},
    {"shift", "<Right><Right><C-Right><Left><C-Left><End><wait><C-Right>"},
    {"hex view, End, bookmark", "h<PgDn><A-1><End><wait><Up>1"},
    {"hex search", "hf41 4C<Enter><wait>n"},
};

TEST_F(InPlaceTest, SameAsTheStoredLines) {
  // The files are made in order from one generator, so a change to the size of one also changes
  // the text of those after it.
  std::mt19937 random(5);
  struct File {
    const char* Label;
    std::string Bytes;
  } files[] = {
      {"a few lines", RandomText(random, 12, true)},
      {"two screens without a final newline", RandomText(random, 50, false)},
      {"three thousand lines", RandomText(random, 3000, true)},
      {"more than one scan block", RandomText(random, 60000, false)},
  };
  std::vector<std::string> switches = {"/ERROR:79", "/warn:46", "/note:31"};
  for (const File& f : files) {
    Write("f.txt", f.Bytes);
    for (const Script& s : Scripts) {
      SCOPED_TRACE(std::string(f.Label) + ", " + s.Label);
      // The stored run is the reference, and both runs in place are compared with it.
      Viewed stored = View("f.txt", switches, s.Keys, true);
      // Also as on a slow machine, where every block of the count meets a poll.
      for (bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "polled at every block" : "polled by the clock");
        Seam().ScanPollsEveryBlock = slow;
        Viewed inPlace = View("f.txt", switches, s.Keys, false);
        // Cleared at once, so that the stored run of the next script isn't affected.
        Seam().ScanPollsEveryBlock = false;
        EXPECT_EQ(inPlace.Status, stored.Status);
        EXPECT_EQ(inPlace.LowTones, stored.LowTones);
        // Has to stop the test on a mismatch, as the loop below uses one index for both.
        ASSERT_EQ(inPlace.Cells.size(), stored.Cells.size());
        for (std::size_t i = 0; i < stored.Cells.size(); ++i) {
          if (inPlace.Cells[i].Char == stored.Cells[i].Char && inPlace.Cells[i].Attr == stored.Cells[i].Attr)
            continue;
          // Only the first difference is reported, since one shifted row would otherwise give a
          // failure for each of its cells. Index 165 is row 2, column 5.
          ADD_FAILURE() << "first difference at row " << i / 80 << " col " << i % 80;
          break;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Both ends are included, and the numbers match the viewer's own line numbers, which start at 1.
std::string Numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

std::string RowText(const ConsoleScreen& s, int row) {
  std::string text;
  for (int c = 1; c < s.Cols - 1; ++c) text.push_back(static_cast<char>(s.Cells[row * s.Cols + c].Char));
  // For a row of blanks nothing is found, and npos + 1 wraps to 0, which gives an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST_F(InPlaceTest, AFileThatGrowsWhileViewedIsCountedOn) {
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored" : "in place");
    Write("f.txt", Numbered(1, 10));
    bool grown = false;
    // The viewer calls this from within View. The flag lets the file grow once only, however often
    // the viewer polls.
    con.OnIdlePoll = [&] {
      if (grown) return;
      grown = true;
      std::ofstream("f.txt", std::ios::binary | std::ios::app) << Numbered(11, 15);
    };
    Viewed v = View("f.txt", {}, "<Down><wait><End>", stored);
    // The function refers to a local flag that ends with this round, so it must not stay
    // installed.
    con.OnIdlePoll = nullptr;
    // The space after the number belongs to the check: without it, "LINE: 150" would pass as well.
    EXPECT_EQ(v.Status.substr(0, 9), "LINE: 15 ");
  }
}

TEST_F(InPlaceTest, AFileReplacedUnderItsNameIsViewedAsItWas) {
  Write("f.txt", Numbered(1, 30));
  bool replaced = false;
  con.OnIdlePoll = [&] {
    if (replaced) return;
    replaced = true;
    Write("new.txt", "other\n");
    fs::rename("new.txt", "f.txt");
  };
  Viewed v = View("f.txt", {}, "<Down><wait><End>", false);
  con.OnIdlePoll = nullptr;
  EXPECT_EQ(v.Status.substr(0, 9), "LINE: 30 ");
  EXPECT_EQ(RowText(con.ExhaustedScreen, 22), "line 30");
}

TEST_F(InPlaceTest, LinesGoneFromAShrunkFileShowTheReadErrorLine) {
  const std::string gone = "<<  ZAMPO.EXE: Read error (the file is shorter now)  >>";
  struct Case {
    const char* Label;
    const char* Keys;
    std::size_t CutTo;
  } cases[] = {
      {"truncated to 0 while End counts", "<End><wait><PgUp><Up>", 0},
      {"cut under the first screen", "<Down><Down><wait><Home>", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Write("f.txt", Numbered(1, 200000));
    bool cut = false;
    con.OnIdlePoll = [&] {
      if (cut) return;
      cut = true;
      fs::resize_file("f.txt", c.CutTo);
    };
    // The first poll comes once End is pressed (or at the first idle look).
    View("f.txt", {}, c.Keys, false);
    con.OnIdlePoll = nullptr;
    // If no poll had come, the file would still be whole and the checks below would say nothing
    // about a shrunk one.
    ASSERT_TRUE(cut);
    bool shown = false;
    for (int row = 1; row < 23; ++row) shown = shown || RowText(con.ExhaustedScreen, row) == gone;
    EXPECT_TRUE(shown) << RowText(con.ExhaustedScreen, 1) << " / " << RowText(con.ExhaustedScreen, 22) << " / " << StatusOf(con.ExhaustedScreen);
    EXPECT_NE(StatusOf(con.ExhaustedScreen).substr(0, 8), "LINE: 0 ") << "the bar still stands on a line";
  }
}

TEST_F(InPlaceTest, EndsFirstFrameShowsTheLastLines) {
  Write("f.txt", Numbered(1, 100000));
  std::vector<std::string> firstFrame;
  // Copies the live screen at the first poll and leaves it alone afterwards, so that the frame
  // drawn while the count still runs can be compared with the final one.
  con.OnIdlePoll = [&] {
    if (!firstFrame.empty()) return;
    for (int row = 1; row < 23; ++row) firstFrame.push_back(RowText(con.Screen, row));
  };
  View("f.txt", {}, "<End>", false);
  con.OnIdlePoll = nullptr;
  ASSERT_EQ(firstFrame.size(), 22u);
  EXPECT_EQ(firstFrame.back(), "line 100000");
  EXPECT_EQ(firstFrame.front(), "line 99979");
  EXPECT_EQ(RowText(con.ExhaustedScreen, 22), "line 100000");
  EXPECT_EQ(con.ExhaustedScreen.Cells[22 * 80 + 1].Attr, Opt.BarColor) << "the bar on the last line";
}

TEST_F(InPlaceTest, OneHugeLineOfNulBytes) {
  // Sparse: 64 MiB of NUL bytes and no newline, one line.
  { std::ofstream("nul.bin"); }
  // Extending the file leaves a hole that reads as NUL bytes, so the test doesn't have to write
  // 67,108,864 of them.
  fs::resize_file("nul.bin", 64u << 20);
  Viewed v = View("nul.bin", {}, "<Right><Right><C-Right><wait>fmissing<Enter><wait><End><wait>", false);
  EXPECT_EQ(v.Status.substr(0, 8), "LINE: 1 ");
  for (int col = 1; col < 79; ++col) {  // NUL bytes show as blank cells
    char32_t c = con.ExhaustedScreen.Cells[80 + col].Char;
    EXPECT_TRUE(c == 0 || c == U' ') << col << ": " << static_cast<unsigned>(c);
  }
  EXPECT_GE(v.LowTones, 1);
}

// A line painted while it is still being counted (its first MiB is shown
// before its end is found) is read again once its end is known: the shift and
// the search then see all of it.
TEST_F(InPlaceTest, ALineShownBeforeItsEndIsReadWholeOnceCounted) {
  // One and a half MiB, which is 1,572,864 bytes and so longer than the first MiB shown. Its last
  // six bytes are replaced one for one, so the length stays the same.
  std::string line((3u << 20) / 2, 'h');
  line.replace(line.size() - 6, 6, "at end");
  Write("f.txt", line + "\nlast\n");
  // The window is 78 columns wide. Starting at column size - 77 it ends exactly at the line's last
  // byte, with 72 times 'h' before the 6 bytes of "at end".
  const std::string end = std::to_string(line.size() - 77);
  struct Case {
    const char* Keys;
    std::string Status;
    std::string Row1;
  } cases[] = {
      {"<End><wait><Up><C-Right>", "LINE: 1  COL: " + end, std::string(72, 'h') + "at end"},
      {"fat end<Enter>", "LINE: 1  COL: " + std::to_string(line.size() - 41), std::string(36, 'h') + "at end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    Viewed v = View("f.txt", {}, c.Keys, false);
    EXPECT_EQ(v.Status.substr(0, c.Status.size()), c.Status);
    EXPECT_EQ(RowText(con.ExhaustedScreen, 1), c.Row1);
  }
}

}  // namespace
