// The line sources on small files written by the tests: the lines, colours and
// flags they give a window, the tones at the end, and the hex dump against xxd.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "decompress.h"
#include "lineform.h"
#include "memory_console.h"
#include "plain_lines.h"
#include "sparse_file.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Drives the global Source through ReadInputLine into a ViwWindow and compares the lines stored
// there with expected ones. The fixture puts bytes into a scratch file or a pipe, opens that as
// Source, then calls ReadInputLine until it returns something other than 0. A MemoryConsole
// records the tones meanwhile. Opt, Source and the installed console are shared by the whole
// process, so SetUp and TearDown both reset them. Open and OpenPipe take Opt.Raw and Opt.Hex at
// the moment of opening, so a test must set those first. The later tests run the same path with
// Opt.Hex on.
constexpr std::uint8_t LineColour = 0x1F;

// A copy of a window line that owns its text, so results stay usable after OpenWindow has freed
// the window's lines, as when two readings are compared.
struct Line {
  std::string Text;
  std::uint8_t Attr;
  std::uint8_t Flags;
};

// Console, window and scratch directory for one test. The window is kept when a test opens another
// input, so lines pile up in it until OpenWindow is called.
class LineSourceTest : public ::testing::Test {
 protected:
  MemoryConsole con{25, 80};
  ViwWindow window{};
  fs::path dir;
  int files = 0;

  // Options are set before the window is opened and before any input is. Source is closed first
  // because it is global and could still hold an earlier test's input.
  void SetUp() override {
    ConsoleInstall(&con);
    Opt = Options{};
    Opt.DefaultLineColor = LineColour;
    Opt.PastEofColor = 0x7F;
    Opt.TabWidth = 8;
    Source.Close();
    dir = ScratchDirectory("lines");
    OpenWindow();
  }

  // The installed console is a member of this fixture, so its pointer is withdrawn here before the
  // object goes away. The window's lines are freed while it is still installed.
  void TearDown() override {
    ViwFreeLines(&window);
    Source.Close();
    Opt = Options{};
    fs::remove_all(dir);
    ConsoleInstall(nullptr);
  }

  // Gives an empty window, freeing the lines of the one before. The whole structure is reset, so a
  // test that wants Escapes must set it after this call.
  void OpenWindow() {
    if (window.IsOpen) ViwFreeLines(&window);
    window = ViwWindow{};
    window.Rows = 20;
    window.Cols = 78;
    window.LineAttr = LineColour;
    window.ReadMore = ReadInputLine;
    ViwWindowOpen(&window);
  }

  // The counter gives each call a new name (f1, f2 and so on), so a file that is still open is not
  // overwritten. The stream is a temporary: it is closed, and its bytes are written out, before
  // the path is returned. Length comes from the view, so NUL bytes are written too.
  fs::path Write(std::string_view bytes) {
    fs::path path = dir / ("f" + std::to_string(++files));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Opens the input as the viewer does: a new opening at offset 0, through the
  // decoder.
  void Open(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << path;
    // The true hands the descriptor over to the reader; StandardInputStaysOpen covers the other
    // case. A failed assertion above leaves only this function, and the test goes on with Source
    // as it was.
    Source.Open(DecodingReader(DescriptorReader(fd, true), Opt.Raw), Opt.Hex);
  }

  // The read end of a new pipe as the input; the write end is returned.
  int OpenPipe() {
    // EXPECT is used because ASSERT can only return from a function without a result.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    Source.Open(DecodingReader(DescriptorReader(fds[0], true), Opt.Raw), Opt.Hex);
    return fds[1];
  }

  // Every line until the source reports the end; rc receives its last result.
  std::vector<Line> ReadAll(int* rc = nullptr) {
    int result = 0;
    // The guard ends the loop after ten million calls should the source return 0 for ever; rc is
    // then 0, not an end. It does not help against a single call that blocks.
    for (int guard = 0; guard < 10'000'000 && (result = ReadInputLine(&window)) == 0; ++guard) {
    }
    if (rc) *rc = result;
    std::vector<Line> lines;
    // Copies what the window holds, not just what this call read. A line read earlier by
    // ReadInputLine therefore counts in the result, and tests that mix the two expect it there.
    for (int i = 0; i < window.LineCount; ++i) {
      const ViwLine* l = window.Lines[i];
      // Built with the stored length, since a line may have NUL bytes inside.
      lines.push_back(Line{std::string(l->Text, static_cast<std::size_t>(l->Length)), l->Attr, l->Flags});
    }
    return lines;
  }

  // Starts with a fresh window, so the result holds this input's lines alone even when called in a
  // loop.
  std::vector<std::string> TextsOf(const std::string& bytes) {
    OpenWindow();
    Open(Write(bytes));
    std::vector<std::string> texts;
    for (const Line& l : ReadAll()) texts.push_back(l.Text);
    return texts;
  }

  // Counts just the tone given at the end of the input; a tone of another pitch or length is left
  // out. Tests that must exclude other tones look at con.Tones.size() as well.
  int LowTones() const {
    int n = 0;
    for (const MemoryConsole::Tone& t : con.Tones) n += t.Frequency == 60 && t.DurationMs == 80;
    return n;
  }
};

using Texts = std::vector<std::string>;

// Bytes is a std::string because one case has a NUL inside and must pass its length explicitly.
struct TextCase {
  const char* Label;
  std::string Bytes;
  int TabWidth;
  Texts Lines;
};

// Must stay above TextCases: objects in one source file are initialised in the order of their
// definitions, and the table copies this string.
const std::string X2000(2000, 'x');

const TextCase TextCases[] = {
    {"lines", "one\ntwo\n", 8, {"one", "two"}},
    {"last line without a newline", "one\ntwo", 8, {"one", "two"}},
    {"CR LF", "one\r\ntwo\r\n\r\n", 8, {"one", "two", ""}},
    {"empty lines", "\n\n", 8, {"", ""}},
    {"1,999 characters", std::string(1999, 'x') + "\nz\n", 8, {std::string(1999, 'x'), "z"}},
    {"2,000 characters: one line", X2000 + "\nz\n", 8, {X2000, "z"}},
    {"2,001 characters: one line", X2000 + "y\nz\n", 8, {X2000 + "y", "z"}},
    {"5,001 characters: one line", std::string(5001, 'f') + "\nz", 8, {std::string(5001, 'f'), "z"}},
    {"NUL inside a line is kept", std::string("ab\0cd\nxy\n", 9), 8,
     {std::string("ab\0cd", 5), "xy"}},
    {"tabs are stored as they are: the window shows them at their stops", "\tx\t\ty\n", 8, {"\tx\t\ty"}},
    {"300 tabs", std::string(300, '\t') + "x\n", 8, {std::string(300, '\t') + "x"}},
    {"every byte but the line ends", [] {
       // The 256 values less the three skipped leave 253 characters, the first of them NUL. The
       // expected text below is built by the same loop, without the newline.
       std::string s;
       for (int c = 0; c < 256; ++c)
         if (c != '\n' && c != '\r' && c != '\t') s.push_back(static_cast<char>(c));
       return s + "\n";
     }(),
     8, {[] {
       std::string s;
       for (int c = 0; c < 256; ++c)
         if (c != '\n' && c != '\r' && c != '\t') s.push_back(static_cast<char>(c));
       return s;
     }()}},
};

TEST_F(LineSourceTest, TextLines) {
  for (const TextCase& c : TextCases) {
    SCOPED_TRACE(c.Label);
    Opt.TabWidth = c.TabWidth;
    // The console lives for the whole test, so tones of the case before would spoil the count of
    // one.
    con.Tones.clear();
    EXPECT_EQ(TextsOf(c.Bytes), c.Lines);
    EXPECT_EQ(LowTones(), 1);
    EXPECT_TRUE(Source.IsOpen()) << "kept open at the end: the file may grow";
    // Asks once more after the end: the answer is -1 again, and the tone is not repeated.
    EXPECT_EQ(ReadInputLine(&window), -1) << "and the end stays";
    EXPECT_EQ(LowTones(), 1);
  }
}

TEST_F(LineSourceTest, EmptyFileGivesNoLineAndOneLowTone) {
  Open(Write(""));
  int rc = 0;
  EXPECT_TRUE(ReadAll(&rc).empty());
  EXPECT_EQ(rc, -1);
  // One tone in total and one low tone together mean that nothing else sounded.
  ASSERT_EQ(con.Tones.size(), 1u);
  EXPECT_EQ(LowTones(), 1);
}

TEST_F(LineSourceTest, HighlightStrings) {
  // Opt keeps pointers to these arrays until TearDown resets it, after the test body has returned,
  // so they are static. They are in upper case; the line's text is folded to match them.
  static char error[] = "ERROR", warn[] = "WARN", blanks[] = "   ", cd[] = "CD";
  Opt.Highlights[0] = HighlightString{0x4F, error};
  Opt.Highlights[1] = HighlightString{0x1E, warn};
  Opt.Highlights[2] = HighlightString{0x2A, blanks};
  Opt.Highlights[3] = HighlightString{0x5B, cd};
  Opt.HighlightCount = 4;
  const char file[] = "Warning: error 5\na warning\nplain\n\tx\nab\0cd\nError\n";
  // The size less one drops the literal's own terminator but keeps the NUL in the middle, which a
  // plain conversion to std::string would stop at.
  Open(Write(std::string(file, sizeof file - 1)));
  std::vector<Line> lines = ReadAll();
  ASSERT_EQ(lines.size(), 6u);
  // The line has Warn before error, yet ERROR decides the colour: the index in Opt.Highlights
  // counts, not the place in the line.
  EXPECT_EQ(lines[0].Attr, 0x4F) << "the first defined wins, whatever the case";
  EXPECT_EQ(lines[1].Attr, 0x1E);
  EXPECT_EQ(lines[2].Attr, LineColour);
  EXPECT_EQ(lines[3].Attr, LineColour) << "a tab is stored as a tab: the blanks it shows do not match";
  EXPECT_EQ(lines[4].Attr, 0x5B) << "matched behind the NUL";
  EXPECT_EQ(lines[5].Attr, 0x4F);
  EXPECT_EQ(lines[0].Text, "Warning: error 5") << "the stored line keeps its case";
}

TEST_F(LineSourceTest, HighlightStringsInUtf8FoldOtherLetters) {
  ConsoleSetTextUtf8(true);
  static char cafe[] = "CAF\xC3\xA9";  // as the switch keeps "café": ASCII upper-cased
  Opt.Highlights[0] = HighlightString{0x4F, cafe};
  Opt.HighlightCount = 1;
  Open(Write("un caf\xC3\xA9\nUN CAF\xC3\x89\ncafe\n"));
  std::vector<Line> lines = ReadAll();
  // The fixture does not reset this switch, so it goes back before the first assertion that could
  // leave the test.
  ConsoleSetTextUtf8(false);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Attr, 0x4F);
  EXPECT_EQ(lines[1].Attr, 0x4F) << "\xC3\x89 is the capital of \xC3\xA9";
  EXPECT_EQ(lines[2].Attr, LineColour);
}

// Changes the characters while the pointer in Opt.Highlights stays the same. A search prepared for
// the old string and recognised by its address alone would still colour the first line and miss
// the second.
TEST_F(LineSourceTest, AHighlightStringAtAnOldOnesAddressIsTakenAsItIsNow) {
  static char text[] = "ERROR";
  Opt.Highlights[0] = HighlightString{0x4F, text};
  Opt.HighlightCount = 1;
  fs::path path = Write("an error\nno\n");
  Open(path);
  ASSERT_EQ(ReadAll()[0].Attr, 0x4F);
  // Another string where the first one was: shorter, and found in the other line.
  std::strcpy(text, "NO");
  OpenWindow();
  Open(path);
  std::vector<Line> lines = ReadAll();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Attr, LineColour);
  EXPECT_EQ(lines[1].Attr, 0x4F);
}

// With escapes read, highlight strings look at the text shown; the stored line
// keeps every byte.
TEST_F(LineSourceTest, HighlightStringsSeeTheTextShown) {
  window.Escapes = 1;
  static char red[] = "RED", sgr[] = "31M", title[] = "TITLE";
  Opt.Highlights[0] = HighlightString{0x4F, red};
  Opt.Highlights[1] = HighlightString{0x2A, sgr};
  Opt.Highlights[2] = HighlightString{0x5B, title};
  Opt.HighlightCount = 3;
  // The texts shown are "red car", "word", "RED", "plain" and "plain 31m". The third line strikes
  // each letter twice with a backspace between, and the fourth sets a title, which takes no cell.
  Open(Write("\x1B[31mre\x1B[0md car\n\x1B[31mword\nR\bRE\bED\bD\n\x1B]0;title\aplain\nplain 31m\n"));
  std::vector<Line> lines = ReadAll();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].Attr, 0x4F) << "a match across a sequence";
  EXPECT_EQ(lines[0].Text, "\x1B[31mre\x1B[0md car") << "stored as read";
  EXPECT_EQ(lines[1].Attr, LineColour) << "no match in a sequence's bytes";
  EXPECT_EQ(lines[2].Attr, 0x4F) << "overstruck text";
  EXPECT_EQ(lines[3].Attr, LineColour) << "no match in a title";
  EXPECT_EQ(lines[4].Attr, 0x2A) << "a line without escapes matches as ever";
}

// A sequence split between two reads of a pipe is one sequence of the line.
TEST_F(LineSourceTest, ASequenceSplitAcrossReads) {
  window.Escapes = 1;
  const int writer = OpenPipe();
  auto send = [writer](std::string_view bytes) {
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  // One complete line and the start of a second, cut inside the colour sequence. The first call
  // returns x, and the rest has to wait in the source until the next bytes arrive.
  send("x\nab\x1B[3");
  ASSERT_EQ(ReadInputLine(&window), 0);
  send("1mcd\x1B]8;;http");
  close(writer);  // ends inside an OSC
  std::vector<Line> lines = ReadAll();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Text, "ab\x1B[31mcd\x1B]8;;http");
  // The OSC that never ends shows nothing, so four letters remain of the stored bytes.
  EXPECT_EQ(LineFormText(LineForm{LineCharset::Utf8, 8, true}, lines[1].Text), "abcd");
  EXPECT_EQ(ViwLongestLine(&window), 4) << "the shift counts the cells shown";
}

TEST_F(LineSourceTest, ReadingADirectoryGivesTheErrorLine) {
  // Opening a directory for reading succeeds; it is the first read that fails. The error therefore
  // comes out of ReadInputLine as a line of the window.
  Open(dir);
  std::vector<Line> lines = ReadAll();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "<<  ZAMPO.EXE: Read error (Is a directory)  >>");
  EXPECT_EQ(lines[0].Attr, 0x74);
  EXPECT_EQ(lines[0].Flags, 0) << "the only line may carry the bar";
  EXPECT_EQ(LowTones(), 1);

  // Behind other lines, the bar skips it.
  char first[] = "first";
  // The window is kept, so it holds the first error line, this one and then the second error line:
  // three in all, the last at index 2.
  ViwAddLine(&window, first, 5);
  Opt.PastEofColor = 0x30;
  Open(dir);
  lines = ReadAll();
  ASSERT_EQ(lines.size(), 3u);
  // The high digit of the colour follows PastEofColor and the low digit is 4: 0x7F gave 0x74
  // above, and 0x30 gives 0x34.
  EXPECT_EQ(lines[2].Attr, 0x34);
  EXPECT_EQ(lines[2].Flags, ViwLineSkip);
}

TEST_F(LineSourceTest, StandardInputStaysOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "a\nb", 3), 3);
  close(fds[1]);
  Opt.Pipe = true;
  Source.Open(DescriptorReader(fds[0], false), false);
  EXPECT_EQ(ReadAll().size(), 2u);
  EXPECT_EQ(LowTones(), 1);
  Source.Close();
  // F_GETFD gives 0 for an open descriptor without the close-on-exec flag and -1 for a closed one,
  // so this holds only if Source.Close left it open.
  EXPECT_EQ(fcntl(fds[0], F_GETFD), 0) << "a descriptor not owned is not closed";
  close(fds[0]);
}

// Sends the text in pieces that end inside a line. "sec" is held back until "ond" and the newline
// complete it, and "thi" becomes a line only because the writer closes.
TEST_F(LineSourceTest, APipeShowsEachLineWhenItIsComplete) {
  int fds[2];
  fds[1] = OpenPipe();
  ASSERT_EQ(write(fds[1], "first\nsec", 9), 9);
  // The writer stays open: the source must not wait for more than a line.
  ASSERT_EQ(ReadInputLine(&window), 0);
  // Made from the bare pointer, so the stored text must also end in a NUL.
  EXPECT_EQ(std::string(window.Lines[0]->Text), "first");
  ASSERT_EQ(write(fds[1], "ond\nthi", 7), 7);
  ASSERT_EQ(ReadInputLine(&window), 0);
  EXPECT_EQ(std::string(window.Lines[1]->Text), "second");
  close(fds[1]);  // closes early, in the middle of a line
  int rc = 0;
  std::vector<Line> lines = ReadAll(&rc);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].Text, "thi");
  EXPECT_EQ(rc, -1);
}

TEST_F(LineSourceTest, MegabyteLines) {
  std::string line(1'000'000, 'm');
  line[123'456] = '\t';
  // The same long line twice, then a short one: leftovers of one line in the next would show in
  // the comparison.
  Open(Write(line + "\n" + line + "\nend\n"));
  std::vector<Line> lines = ReadAll();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Text, line);
  EXPECT_EQ(lines[1].Text, line);
  EXPECT_EQ(lines.back().Text, "end");
}

TEST_F(LineSourceTest, AHundredMegabyteLineThroughAPipe) {
  std::string line(100'000'000, 'h');
  line.replace(line.size() - 4, 4, "tail");
  Opt.Pipe = true;
  // A pipe holds far less than this line, so the writer needs its own thread. OpenPipe runs in the
  // capture, on the calling thread, so Source is already open when ReadAll starts.
  std::thread writer([&, fd = OpenPipe()] {
    for (std::size_t at = 0; at < line.size();) {
      ssize_t n = write(fd, line.data() + at, std::min<std::size_t>(65536, line.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ssize_t ignored = write(fd, "\nend\n", 5);
    (void)ignored;
    close(fd);
  });
  std::vector<Line> lines = ReadAll();
  // Joined before any assertion can return: destroying a thread that is still joinable ends the
  // program, and the thread uses line by reference.
  writer.join();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Text.size(), line.size());
  EXPECT_EQ(lines[0].Text.substr(line.size() - 6), "hhtail");
  EXPECT_EQ(lines[1].Text, "end");
}

TEST_F(LineSourceTest, FileShrinksWhileItIsRead) {
  std::string bytes;
  for (int i = 0; bytes.size() < 3'000'000; ++i) bytes += "line " + std::to_string(i) + "\n";
  fs::path path = Write(bytes);
  Open(path);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(ReadInputLine(&window), 0);
  // Cuts the file below while it is open. The source must take the early end as an end, with -1
  // and one tone, and keep the lines it already gave.
  ASSERT_EQ(truncate(path.c_str(), 1000), 0);
  int rc = 0;
  std::vector<Line> lines = ReadAll(&rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(lines[9].Text, "line 9");
  EXPECT_LT(lines.size(), 3'000'000u / 7) << "the end came early";
  EXPECT_EQ(LowTones(), 1);
}

TEST_F(LineSourceTest, FileDisappearsWhileItIsRead) {
  std::string bytes;
  for (int i = 0; i < 200'000; ++i) bytes += "line " + std::to_string(i) + "\n";
  fs::path path = Write(bytes);
  Open(path);
  ASSERT_EQ(ReadInputLine(&window), 0);
  // Removing the name leaves the data in place while a descriptor is open, so the count is the
  // full 200,000.
  fs::remove(path);
  std::vector<Line> lines = ReadAll();
  ASSERT_EQ(lines.size(), 200'000u) << "the open file is still read to its end";
  EXPECT_EQ(lines.back().Text, "line 199999");
}

TEST_F(LineSourceTest, NoMemoryForTheLineKeepsTheInputOpen) {
  Open(Write("a\nb\n"));
  con.FailAllocations = 10;
  // Running out of memory gives a result far below -1, which tells it apart from the end of the
  // input. No tone sounds and Source stays open.
  EXPECT_LT(ReadInputLine(&window), -1000);
  EXPECT_TRUE(Source.IsOpen());
  EXPECT_EQ(con.Tones.size(), 0u);
}

TEST_F(LineSourceTest, ANewOpeningStartsAfresh) {
  fs::path path = Write("one\ntwo\nthree\n");
  Open(path);
  ASSERT_EQ(ReadInputLine(&window), 0);
  Open(path);
  std::vector<Line> lines = ReadAll();
  // One line from the first opening and three from the second. Had the position been kept, the
  // second would have started at "two".
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].Text, "one");
}

TEST_F(LineSourceTest, TheHexToggleStartsAfreshWithoutBeingTold) {
  fs::path path = Write("one\ntwo\nthree\n");
  Open(path);
  ASSERT_EQ(ReadInputLine(&window), 0);
  // As the viewer's toggle does: the same file in the other mode, at offset 0.
  Source.Close();
  Opt.Hex = true;
  Open(path);
  OpenWindow();
  ASSERT_EQ(ReadInputLine(&window), 0);
  // Five characters of offset and eight digits: 6F 6E 65 is "one" and 0A its newline, which the
  // dump shows like any other byte.
  EXPECT_EQ(std::string(window.Lines[0]->Text, 13), "   0:6F6E650A");
}

// The bytes of path compressed by a tool that writes to standard output.
std::string Compressed(const fs::path& path, const char* tool) {
  std::string command = std::string(tool) + " <" + path.string();
  std::string bytes;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, p)) > 0) bytes.append(block, n);
    EXPECT_EQ(pclose(p), 0) << command;
  }
  return bytes;
}

TEST_F(LineSourceTest, CompressedInputShowsItsText) {
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += "line " + std::to_string(i) + "\tof the log\n";
  fs::path plain = Write(text);
  std::vector<std::string> want = TextsOf(text);
  for (const char* tool : {"gzip -c", "bzip2 -c", "xz -c", "zstd -q -c"}) {
    SCOPED_TRACE(tool);
    std::string packed = Compressed(plain, tool);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(TextsOf(packed), want);

    // The hex dump shows the decompressed bytes too.
    Opt.Hex = true;
    OpenWindow();
    Open(Write(packed));
    ASSERT_EQ(ReadInputLine(&window), 0);
    EXPECT_EQ(std::string(window.Lines[0]->Text, 41), "   0:6C696E65 2031096F 66207468 65206C6F ");
    // TextsOf opens with the current options, so the next tool's text comparison needs this off
    // again.
    Opt.Hex = false;
  }
}

TEST_F(LineSourceTest, TruncatedGzipShowsWhatWasDecodedThenTheReason) {
  std::string text;
  // The multiplication scatters the numbers so that the text packs less well than a plain count,
  // and half of the file still holds more than 1000 lines. The largest product, 791,900,000, fits
  // an int.
  for (int i = 1; i <= 100000; ++i) text += "row " + std::to_string(i * 7919 % 100003) + "\n";
  std::string packed = Compressed(Write(text), "gzip -c");
  OpenWindow();
  Open(Write(packed.substr(0, packed.size() / 2)));
  std::vector<Line> lines = ReadAll();
  ASSERT_GT(lines.size(), 1000u);
  EXPECT_EQ(lines.back().Text, "<<  ZAMPO.EXE: Read error (gzip: unexpected end of file)  >>");
  EXPECT_EQ(lines.back().Flags, ViwLineSkip);
  // The lines before it are the text's start, the last one perhaps cut.
  std::string shown;
  // Leaves out the error line and puts the newlines back. The last newline is then taken off,
  // because decoding may have stopped inside that line and the text would go on with more digits.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) shown += lines[i].Text + "\n";
  shown.pop_back();
  EXPECT_EQ(text.compare(0, shown.size(), shown), 0);
  EXPECT_EQ(LowTones(), 1);
}

TEST_F(LineSourceTest, ACompressedPipeGivesEveryDecodedLineWithoutWaiting) {
  // A megabyte of lines in a few kilobytes, all in the pipe, its writer open:
  // every line comes out of what the decoder holds, without a read that waits.
  std::string text;
  for (int i = 1; i <= 40000; ++i) text += "the same line again " + std::to_string(i % 10) + "\n";
  std::string packed = Compressed(Write(text), "zstd -q -c");
  // The packed bytes must fit into the pipe at once, because the write below happens on this
  // thread with nobody reading yet.
  ASSERT_LT(packed.size(), 60000u);
  int writer = OpenPipe();
  ASSERT_EQ(write(writer, packed.data(), packed.size()), static_cast<ssize_t>(packed.size()));
  // The signal ends the whole test program after 20 seconds if a call blocks; alarm(0) below
  // cancels it.
  alarm(20);  // a read that waits would never end
  for (int i = 0; i < 40000; ++i) {
    ASSERT_EQ(ReadInputLine(&window), 0) << "line " << i + 1;
    // One call, one line: a call that returned 0 with nothing added would make the count fall
    // behind.
    ASSERT_EQ(window.LineCount, i + 1) << "a call without a line";
  }
  alarm(0);
  EXPECT_EQ(std::string(window.Lines[39999]->Text), "the same line again 0");
  close(writer);
  EXPECT_EQ(ReadInputLine(&window), -1);
}

TEST_F(LineSourceTest, RawShowsTheCompressedBytes) {
  std::string packed = Compressed(Write("text\n"), "gzip -c");
  // Set before Open, which passes it to the decoder. The dump then starts with 1F8B, the mark at
  // the start of a gzip file, instead of the letters of "text".
  Opt.Raw = true;
  Opt.Hex = true;
  Open(Write(packed));
  ASSERT_EQ(ReadInputLine(&window), 0);
  EXPECT_EQ(std::string(window.Lines[0]->Text, 9), "   0:1F8B");
}

// The text source computed the plain way.
std::vector<Line> PlainLines(const std::string& bytes) {
  std::vector<Line> lines;
  for (const PlainLine& l : PlainTextLines(bytes, LineColour)) lines.push_back(Line{l.Text, l.Attr, 0});
  return lines;
}

// Flags are not compared; PlainLines fills in 0 for them.
bool operator==(const Line& a, const Line& b) { return a.Text == b.Text && a.Attr == b.Attr; }
// Used by the test library to print a line that differs. The colour is widened to int, as a
// std::uint8_t would come out as a character.
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << "{" << ::testing::PrintToString(l.Text) << ", 0x" << std::hex << int{l.Attr} << std::dec << "}";
}

TEST_F(LineSourceTest, AgreesWithThePlainWayOnRandomText) {
  // Frequent matches, some of them running over a line end, a read's limit of
  // 2000 or the end of a piece a pipe delivered.
  static char first[] = "ERWA", war[] = "WAR", blanks[] = "  ", crossing[] = "A\rE", end[] = "E\r";
  Opt.Highlights[0] = HighlightString{0x4F, first};
  Opt.Highlights[1] = HighlightString{0x1E, war};
  Opt.Highlights[2] = HighlightString{0x2A, blanks};
  Opt.Highlights[3] = HighlightString{0x3C, crossing};
  Opt.Highlights[4] = HighlightString{0x5D, end};
  Opt.HighlightCount = 5;
  std::mt19937 random(7);
  const std::string alphabet("erwaERWA  \r\r\n\xE9", 14);
  std::string bytes;
  while (bytes.size() < 700'000) {
    // Mostly short lines; now and then one longer than a read takes.
    std::size_t length = random() % 50 == 0 ? 1500 + random() % 3000 : random() % 80;
    for (std::size_t i = 0; i < length; ++i) {
      unsigned pick = random() % 400;
      // Of 400 picks, 0 gives a tab and 1 a NUL; the rest fall on the 14 letters above. A newline
      // is among those, so a long stretch is often broken up.
      bytes.push_back(pick == 0 ? '\t' : pick == 1 ? '\0' : alphabet[pick % alphabet.size()]);
    }
    bytes.push_back('\n');
  }
  for (int tabWidth : {0, 3, 8}) {
    SCOPED_TRACE("tab width " + std::to_string(tabWidth));
    Opt.TabWidth = tabWidth;
    std::vector<Line> expected = PlainLines(bytes);

    OpenWindow();
    Open(Write(bytes));
    std::vector<Line> fromFile = ReadAll();
    ASSERT_EQ(fromFile.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(fromFile[i], expected[i]) << "line " << i;

    // The same bytes through a pipe, in pieces of every size.
    OpenWindow();
    std::thread writer([&, fd = OpenPipe()] {
      // The seed is the tab width: the pieces differ from round to round but are the same in each
      // run, so a failure can be repeated.
      std::mt19937 sizes(tabWidth);
      for (std::size_t at = 0; at < bytes.size();) {
        // At an odd position a piece has 1 to 3000 bytes, at an even one 1 to 40, and never more
        // than what is left.
        std::size_t n = std::min<std::size_t>(1 + sizes() % (at % 2 ? 3000 : 40), bytes.size() - at);
        if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
        at += n;
      }
      close(fd);
    });
    std::vector<Line> fromPipe = ReadAll();
    writer.join();
    ASSERT_EQ(fromPipe.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(fromPipe[i], expected[i]) << "line " << i;
  }
}

// ---- hex lines -------------------------------------------------------------------

class HexLineTest : public LineSourceTest {
 protected:
  void SetUp() override {
    // Must come first, because it resets Opt and would switch the hex mode off again.
    LineSourceTest::SetUp();
    Opt.Hex = true;
  }

  std::vector<std::string> DumpOf(const std::string& bytes) {
    OpenWindow();
    Open(Write(bytes));
    std::vector<std::string> texts;
    for (const Line& l : ReadAll()) texts.push_back(l.Text);
    return texts;
  }
};

// Fills up with blanks on the right; a string longer than width would be cut.
std::string Padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

TEST_F(HexLineTest, TwentyBytes) {
  std::vector<std::string> dump = DumpOf("ABCDEFGHIJKLMNOPQRST");
  ASSERT_EQ(dump.size(), 2u);
  // The parts are 5 characters of offset, 36 of digits, a bar, 16 characters, a bar, 16 characters
  // and a bar: 76. The literal is split after DD because the escape would otherwise take the
  // following A to F as more hex digits.
  EXPECT_EQ(dump[0],
            "   0:41424344 45464748 494A4B4C 4D4E4F50 \xDD" "ABCDEFGHIJKLMNOP\xDD"
            "...........<(+.&\xDD");
  EXPECT_EQ(dump[0].size(), 76u);
  EXPECT_EQ(dump[1], "  10:" + Padded("51525354 ", 35) + " \xDD" + Padded("QRST", 16) + "\xDD" +
                         Padded("....", 16) + "\xDD");
  // Counts bytes, so a last line of 4 bytes leaves it at 20 and not at 32.
  EXPECT_EQ(Source.HexOffset(), 20u);
  EXPECT_EQ(LowTones(), 1);
}

TEST_F(HexLineTest, AsciiAndEbcdicColumns) {
  std::vector<std::string> dump = DumpOf("\x41\x7F\x80\x81");
  ASSERT_EQ(dump.size(), 1u);
  // The ASCII column starts at 42 (5 + 36 + 1) and the EBCDIC one at 59, 17 further on. In ASCII
  // only 0x81 of these four turns into a dot.
  EXPECT_EQ(dump[0].substr(42, 4), "A\x7F\x80.");
  EXPECT_EQ(dump[0].substr(59, 4), ".\".a");
}

TEST_F(HexLineTest, OffsetFrom65536On) {
  std::vector<std::string> dump = DumpOf(std::string(65536 + 20, 'z'));
  ASSERT_EQ(dump.size(), 4098u);
  EXPECT_EQ(dump[4095].substr(0, 5), "FFF0:");
  EXPECT_EQ(dump[4095].size(), 76u);
  EXPECT_EQ(dump[4096].substr(0, 6), "10000:");
  EXPECT_EQ(dump[4096].size(), 77u);
  EXPECT_EQ(dump[4097].substr(0, 6), "10010:");
}

// Offsets take the digits they need: at least 4, 8 just below 4 GiB, 9 past it,
// 16 at most, and the line stays within its buffer.
TEST(FormatHexLine, OffsetWidths) {
  const struct {
    std::uint64_t Offset;
    const char* Shown;
  } rows[] = {
      {0, "   0:"},
      {0xFFF0, "FFF0:"},
      {0xFFFFFFF0, "FFFFFFF0:"},
      {FourGiB, "100000000:"},
      {UINT64_MAX - 15, "FFFFFFFFFFFFFFF0:"},
  };
  const unsigned char bytes[16] = {};
  for (const auto& row : rows) {
    char line[HexLineSize];
    std::size_t n = FormatHexLine(line, row.Offset, bytes, 16);
    std::string shown = row.Shown;
    EXPECT_EQ(std::string(line, shown.size()), shown) << row.Shown;
    // Behind the colon come 71 characters whatever the offset: 36 of digits, two columns of 16 and
    // three bars. With 16 offset digits the line has 17 + 71 = 88.
    EXPECT_EQ(n, std::max<std::size_t>(shown.size(), 5) + 71) << row.Shown;
    EXPECT_LT(n, HexLineSize) << row.Shown;
  }
}

TEST_F(HexLineTest, OffsetsPast4GiB) {
  fs::path path = dir / "sparse";
  ASSERT_TRUE(MakeSparsePast4GiB(path)) << "no sparse file in " << dir;
  ASSERT_TRUE(OpenJustBefore4GiB(path, true));
  std::vector<Line> dump = ReadAll();
  // The dump starts 32 bytes before 4 GiB and ends 32 bytes after it, so two lines lie on either
  // side and the offset grows a digit between them.
  ASSERT_EQ(dump.size(), 4u);
  const char* offsets[] = {"FFFFFFE0:", "FFFFFFF0:", "100000000:", "100000010:"};
  for (std::size_t i = 0; i < 4; ++i) {
    std::string offset = offsets[i];
    EXPECT_EQ(dump[i].Text.substr(0, offset.size()), offset) << i;
    EXPECT_EQ(dump[i].Text.size(), offset.size() + 71) << i;
  }
  EXPECT_EQ(dump[2].Text.substr(10, 8), "41424344");
  // 10 characters of offset with its colon, then 36 of digits and a bar, lead to the ASCII column.
  EXPECT_EQ(dump[3].Text.substr(10 + 37, 4), "WXYZ");
  EXPECT_EQ(Source.HexOffset(), FourGiB + 32);
}

// The same file without a terminal: the dump's lines as written to standard output.
TEST_F(HexLineTest, NoTerminalDumpPast4GiB) {
  fs::path path = dir / "sparse";
  ASSERT_TRUE(MakeSparsePast4GiB(path)) << "no sparse file in " << dir;
  ASSERT_TRUE(OpenJustBefore4GiB(path, true));
  // Text still in the buffer would otherwise land in the temporary file and be taken for dump
  // lines.
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  dup2(fileno(out), STDOUT_FILENO);
  int rc = CopyInputToOutput();
  // Put back before anything is checked, so that failure messages reach the real output. Nothing
  // is flushed here, so CopyInputToOutput must have written its lines out by the time it returns.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(rc, 0);
  // Descriptors made by dup2 share one file position, which the dump has left at the end.
  std::rewind(out);
  std::vector<std::string> lines;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out)) lines.emplace_back(buffer);
  std::fclose(out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, 9), "FFFFFFF0:");
  EXPECT_EQ(lines[2].substr(0, 18), "100000000:41424344");
  EXPECT_EQ(lines[3].substr(0, 10), "100000010:");
  // The last 1 is the newline that fgets keeps.
  EXPECT_EQ(lines[3].size(), 10u + 71 + 1);
}

// The hex digits of each dump line, blanks removed, as xxd -p -c 16 -u prints them.
std::vector<std::string> XxdLines(const fs::path& path) {
  std::string command = "xxd -p -c 16 -u '" + path.string() + "'";
  std::FILE* out = popen(command.c_str(), "r");
  std::vector<std::string> lines;
  if (!out) return lines;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out)) {
    std::string s = buffer;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  pclose(out);
  return lines;
}

TEST_F(HexLineTest, DigitsAgreeWithXxd) {
  if (std::system("xxd -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "xxd is not installed";
  std::mt19937 random(4);
  std::string noise(5000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string every;
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  const std::pair<const char*, std::string> files[] = {
      {"random bytes", noise},        {"every byte value", every}, {"empty", ""},
      {"1 byte", "a"},                {"15 bytes", std::string(15, 'b')},
      {"16 bytes", std::string(16, 'c')}, {"17 bytes", std::string(17, 'd')},
  };
  for (const auto& [label, bytes] : files) {
    SCOPED_TRACE(label);
    OpenWindow();
    fs::path path = Write(bytes);
    Open(path);
    std::vector<std::string> ours;
    for (const Line& l : ReadAll()) {
      std::string digits;
      // Skips the offset and takes four groups of 8 digits with the 3 blanks between them. The
      // fixed 5 holds because the largest file has 5000 bytes, so offsets stay at four digits.
      for (char c : l.Text.substr(5, 35))
        if (c != ' ') digits.push_back(c);
      ours.push_back(digits);
    }
    EXPECT_EQ(ours, XxdLines(path));
  }
}

TEST(EbcdicTable, EveryEntry) {
  // Starts as a dot for each code, and the runs below overwrite the codes that have a character. A
  // code not listed must therefore show a dot, which the loop at the end checks along with the
  // others.
  std::string expected(256, '.');
  // Writes chars to consecutive codes from code on: 0x4C with three characters fills 0x4C, 0x4D
  // and 0x4E.
  auto set = [&](int code, std::string_view chars) {
    for (char c : chars) expected[static_cast<std::size_t>(code++)] = c;
  };
  set(0x40, " ");
  set(0x4C, "<(+");
  set(0x50, "&");
  set(0x5A, "!$*);");
  set(0x60, "-/");
  set(0x6A, "|,%_>?");
  set(0x7A, ":#@'=\"");
  set(0x81, "abcdefghi");
  set(0x8B, "{");
  set(0x8E, "+");
  set(0x91, "jklmnopqr");
  set(0x9B, "}");
  set(0xA1, "~stuvwxyz");
  set(0xAD, "[");
  set(0xBD, "]");
  set(0xC1, "ABCDEFGHI");
  set(0xD1, "JKLMNOPQR");
  set(0xE0, "\\");
  set(0xE2, "STUVWXYZ");
  set(0xF0, "0123456789");
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(static_cast<char>(EbcdicTable[code]), expected[static_cast<std::size_t>(code)])
        << "code 0x" << std::hex << code;
}

}  // namespace
