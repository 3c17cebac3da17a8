// Start-up on the memory console: the screen size, finding the help file, and
// opening the input with its failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app.h"
#include "console.h"
#include "memory_console.h"

namespace {

// Calls the start-up functions directly in the test process, with a MemoryConsole standing in for
// the screen and the process queries. A test sets the console's size, return codes and paths,
// makes real files in a temporary directory, runs the call inside Capture, and then checks the
// globals it left and the text on both standard streams. Opt, Source, Viewer, NoTerminal and the
// screen size are shared by the tests, so the fixture or the test itself has to set what it
// depends on. SetDefaultOptions comes before OpenViewerInput, which works from the options.
std::string Upper(std::string text) {
  UpperCaseInPlace(text.data(), text.size());
  return text;
}

// The console is installed by pointer and lives in the fixture, so TearDown uninstalls it before
// it is destroyed.
class StartupTest : public ::testing::Test {
 protected:
  MemoryConsole con{25, 80};
  std::string Dir;
  std::vector<std::string> Made;  // removed in reverse order

  void SetUp() override {
    ConsoleInstall(&con);
    NoTerminal = false;
    ScreenRows = 25;
    ScreenCols = 80;
    char dir[] = "/tmp/zampo-startup-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Dir = dir;
  }
  void TearDown() override {
    // Covers a test that stopped at a failed ASSERT with the input still open.
    Source.Close();
    // A directory is recorded before what is put in it, so going backwards empties it before its
    // own removal.
    for (auto it = Made.rbegin(); it != Made.rend(); ++it) std::remove(it->c_str());
    rmdir(Dir.c_str());
    ConsoleInstall(nullptr);
  }
  // Creates Dir/relative with its directories.
  std::string Make(const std::string& relative) {
    // For "usr/bin/zampo" this makes Dir/usr, then Dir/usr/bin, then the file with the five bytes
    // "text\n".
    std::string path = Dir;
    std::size_t start = 0;
    for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos;
         start = slash + 1) {
      path = Dir + "/" + relative.substr(0, slash);
      // Fails for a directory that an earlier call made, which keeps it in Made once and ahead of
      // its files.
      if (mkdir(path.c_str(), 0755) == 0) Made.push_back(path);
    }
    path = Dir + "/" + relative;
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("text\n", f);
    std::fclose(f);
    Made.push_back(path);
    return path;
  }
};

struct Captured {
  std::string Out, Err;
  int Code = 0;  // the exit status the call returned, 0 for one that returns none
};

// Runs call with both standard streams redirected. Flushing first keeps text that was buffered
// earlier out of the captured output. The result is stored only when call returns exactly int;
// otherwise Code stays 0.
template <typename F>
Captured Capture(F call) {
  Captured c;
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  if constexpr (std::is_same_v<decltype(call()), int>)
    c.Code = call();
  else
    call();
  std::fflush(stdout);
  c.Out = testing::internal::GetCapturedStdout();
  c.Err = testing::internal::GetCapturedStderr();
  return c;
}

TEST_F(StartupTest, ScreenSize) {
  struct Row {
    const char* Label;
    bool NoTerminal;
    int Rc;
    bool Report;
    std::uint16_t Rows, Cols;  // expected
    const char* Err;
  } rows[] = {
      {"measured", false, 0, true, 43, 132, ""},
      {"query fails", false, 355, true, 25, 80,
       "ERROR: VioGetMode failed with Rc= 355 (assuming screen=25x80)\a\n"},
      {"fails quietly before the usage screen", false, 355, false, 25, 80, ""},
      {"no terminal: not asked", true, 355, true, 25, 80, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    // The console has 43 by 132 in all rows, and the first row leaves that in the globals, so the
    // failing query passes only if MeasureScreen itself falls back to 25 by 80.
    con.SetSize(43, 132);
    con.GetModeRc = row.Rc;
    NoTerminal = row.NoTerminal;
    Captured c = Capture([&] {
      MeasureScreen(row.Report);
      // Has to follow the measuring, since the column shift comes from the width.
      SetDefaultOptions("f");
    });
    EXPECT_EQ(ScreenRows, row.Rows);
    EXPECT_EQ(ScreenCols, row.Cols);
    // Two thirds of the width, rounded down: 88 for 132 columns and 53 for 80.
    EXPECT_EQ(Opt.ColumnShift, (2 * row.Cols) / 3);
    EXPECT_EQ(c.Err, row.Err);
  }
}

TEST_F(StartupTest, Defaults) {
  SetDefaultOptions("notes.txt");
  EXPECT_EQ(Opt.BoxColor, 0x1E);
  EXPECT_EQ(Opt.StatusLineColor, 0x3B);
  EXPECT_EQ(Opt.DefaultLineColor, 0x1F);
  EXPECT_EQ(Opt.BarColor, 0x5E);
  EXPECT_EQ(Opt.PastEofColor, 0x7F);
  EXPECT_EQ(Opt.FoundColor, 0x2F);
  EXPECT_EQ(Opt.LegendColor, 0x31);
  EXPECT_EQ(Opt.LegendKeyColor, 0x3E);
  EXPECT_EQ(Opt.Separator, ':');
  EXPECT_EQ(Opt.PastEofCharacter, 0xFA);
  // From the 80 columns that SetUp puts in place: 160 / 3 is 53.
  EXPECT_EQ(Opt.ColumnShift, 53);
  EXPECT_EQ(Opt.TabWidth, 8);
  EXPECT_EQ(std::string(Opt.FileText), "notes.txt");
  EXPECT_FALSE(Opt.Pipe || Opt.Eof || Opt.Gap || Opt.Hex || Opt.TransparentBar);
  EXPECT_EQ(Opt.HighlightCount, 0);
}

// The rows cover the order of the search: beside the program first, then ../share/zampo, and an
// empty path when neither has the file. The share path is expected with its ".." left in.
TEST_F(StartupTest, HelpFile) {
  struct Row {
    const char* Label;
    std::vector<std::string> Files;
    std::string Module;       // relative to Dir
    int ModuleRc, ProgramRc;  // failures of the two process queries
    std::string Program;      // the name started by, relative to Dir
    std::string Help;         // expected, relative to Dir; "=" + text for an exact value
    std::string Out;
  } rows[] = {
      {"beside", {"bin/zampo", "bin/zampo.inf"}, "bin/zampo", 0, 0, "", "bin/zampo.inf", ""},
      {".exe replaced in any case", {"bin/ZAMPO.Exe", "bin/ZAMPO.inf"}, "bin/ZAMPO.Exe", 0, 0, "",
       "bin/ZAMPO.inf", ""},
      {".exe only at the end", {"b.exe.d/zampo", "b.exe.d/zampo.inf"}, "b.exe.d/zampo", 0, 0, "",
       "b.exe.d/zampo.inf", ""},
      {"installed in share", {"usr/bin/zampo", "usr/share/zampo/zampo.inf"}, "usr/bin/zampo", 0,
       0, "", "usr/bin/../share/zampo/zampo.inf", ""},
      {"beside before share", {"usr/bin/zampo", "usr/bin/zampo.inf", "usr/share/zampo/zampo.inf"},
       "usr/bin/zampo", 0, 0, "", "usr/bin/zampo.inf", ""},
      {"missing", {"bin/zampo"}, "bin/zampo", 0, 0, "", "=", ""},
      {"module name unavailable: the name started by", {"bin/zampo", "bin/zampo.inf"}, "none", 5,
       0, "bin/zampo", "bin/zampo.inf",
       "DosQueryModuleName() failed (RC=5), may not be able to access help.\n"},
      {"process information unavailable", {"bin/zampo", "bin/zampo.inf"}, "bin/zampo", 0, 14,
       "", "=zampo.inf", "DosGetInfoBlocks() failed (RC=14), may not be able to access help.\n"},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    // Each row in a directory of its own.
    std::string own = "row" + std::to_string(++index) + "/";
    // A fresh directory keeps a help file made for an earlier row from being found by a later one.
    for (const std::string& f : row.Files) Make(own + f);
    con.ModulePathValue = Dir + "/" + own + row.Module;
    con.ModulePathRc = row.ModuleRc;
    con.ProgramNameValue = Dir + "/" + own + row.Program;
    con.ProgramNameRc = row.ProgramRc;
    // Shows up in the comparison if FindHelpFile leaves the path untouched, above all in the row
    // that expects it empty.
    std::strcpy(Viewer.HelpPath, "stale");
    Captured c = Capture([] { FindHelpFile(); });
    // "=" alone expects an empty path and "=zampo.inf" the bare name; other values are placed
    // under the row's directory.
    std::string expected = row.Help[0] == '=' ? row.Help.substr(1) : Dir + "/" + own + row.Help;
    EXPECT_EQ(std::string(Viewer.HelpPath), expected);
    EXPECT_EQ(c.Out, row.Out);
    EXPECT_EQ(c.Err, "");
  }
}

TEST_F(StartupTest, HelpMessageGoesToTheErrorStreamWithoutTerminal) {
  NoTerminal = true;
  con.ModulePathRc = 2;
  Captured c = Capture([] { FindHelpFile(); });
  EXPECT_EQ(c.Out, "");
  EXPECT_EQ(c.Err, "DosQueryModuleName() failed (RC=2), may not be able to access help.\n");
}

TEST_F(StartupTest, OpenFailures) {
  std::string locked = Make("locked.txt");
  // Removing a file needs rights on its directory, not on the file, so TearDown can still delete
  // it.
  chmod(locked.c_str(), 0);
  struct Row {
    const char* Label;
    std::string Name;
    bool NoTerminal;
    const char* Error;  // the library's text
    bool NeedsNonRoot;
  } rows[] = {
      {"missing file", Dir + "/no/such.txt", false, "No such file or directory", false},
      {"empty name", "", false, "No such file or directory", false},
      {"no read permission", locked, false, "Permission denied", true},
      {"no terminal: the error stream", Dir + "/gone.txt", true, "No such file or directory",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    if (row.NeedsNonRoot && geteuid() == 0) continue;  // root reads it anyway
    NoTerminal = row.NoTerminal;
    // Has to live until OpenViewerInput returns, because the options keep a pointer to the name.
    std::string name = row.Name;
    SetDefaultOptions(name.c_str());
    Captured c = Capture([] { return OpenViewerInput(); });
    EXPECT_EQ(c.Code, 255);
    std::string message = "Can't open \"" + Upper(row.Name) + "\" (" + row.Error + ")\a\n";
    EXPECT_EQ(row.NoTerminal ? c.Err : c.Out, message);
    EXPECT_EQ(row.NoTerminal ? c.Out : c.Err, "");
  }
}

TEST_F(StartupTest, AFifoWithoutAWriterOpensAtOnce) {
  std::string fifo = Dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Made.push_back(fifo);
  // A plain blocking open for reading would wait here for a writer, and the test would hang.
  int fd = OpenInput(fifo.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking again once open";
  close(fd);
}

TEST_F(StartupTest, OpenFailureGivesTheTerminalBackBeforeItsMessage) {
  std::string file = Dir + "/none.txt";
  // Starts from a held terminal, so that Taken() being false afterwards shows that OpenInput
  // released it on the failure path.
  con.Take();
  Captured c = Capture([&] { EXPECT_EQ(OpenInput(file.c_str()), -1); });
  EXPECT_FALSE(con.Taken());
  EXPECT_NE(c.Out, "");
}

TEST_F(StartupTest, OpensUnderTheNameAsGiven) {
  std::string file = Make("lower.txt");
  for (bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "hex" : "text");
    SetDefaultOptions(file.c_str());
    // Set after SetDefaultOptions, which switches Hex off.
    Opt.Hex = hex;
    Captured c = Capture([] { return OpenViewerInput(); });
    ASSERT_EQ(c.Code, 0) << c.Out;
    ASSERT_TRUE(Source.IsOpen());
    EXPECT_EQ(Source.HexOffset(), 0u);
    char line[10] = {};
    // Reads at most nine bytes into the zeroed buffer, so the text stays terminated for the
    // comparison below.
    EXPECT_EQ(ReadWaiting(*Source.Input(), line, sizeof line - 1), 5);
    EXPECT_STREQ(line, "text\n");
    EXPECT_EQ(std::string(OpenName), file);
    EXPECT_EQ(std::string(InputName), Upper(file));
    EXPECT_EQ(std::string(Opt.FileText), Upper(file)) << "the status row shows the upper case";
    Source.Close();
  }
}

TEST_F(StartupTest, StarIsStandardInput) {
  SetDefaultOptions("*");
  EXPECT_TRUE(Opt.Pipe);
  EXPECT_EQ(std::string(Opt.FileText), "{Pipe}");
  OpenViewerInput();
  ASSERT_TRUE(Source.IsOpen());
  EXPECT_EQ(Source.Input()->Descriptor(), STDIN_FILENO);
  Source.Close();
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input is not closed";
}

// A terminal keeps the message after the end, so nothing pauses over it: with
// the standard streams on a terminal, the usage screen and an open failure
// return at once; the usage tone is asked for once.
TEST_F(StartupTest, NoPauseBeforeTheEndOnATerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // The terminal side is still open while the output is drained, so a blocking read would wait for
  // more once the buffer is empty.
  ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
  // Text buffered before the switch must go to the real streams, not to the terminal.
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
  dup2(terminal, STDOUT_FILENO);
  dup2(terminal, STDERR_FILENO);

  int usage = ShowUsage(SwitchError{593, "Unknown option of \"Nope\""});
  std::string missing = Dir + "/missing";  // the options keep a pointer to it
  SetDefaultOptions(missing.c_str());
  int open = OpenViewerInput();

  // The messages have to leave the buffers while the descriptors still point at the terminal. The
  // checks wait until the streams are restored, so that their reports are not lost in it.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  close(savedOut);
  close(savedErr);
  char drain[4096];
  while (read(master, drain, sizeof drain) > 0) {
  }
  close(terminal);
  close(master);
  // The function returns the full code; it is cut to eight bits only when a process exits with it.
  EXPECT_EQ(usage, 593);
  EXPECT_EQ(open, 255);
  EXPECT_TRUE(con.Pauses.empty()) << con.Pauses.size() << " pauses, the first of "
                                  << (con.Pauses.empty() ? 0 : con.Pauses[0].Ms) << " ms";
  ASSERT_EQ(con.Tones.size(), 1u);
}

}  // namespace
