// Switches: the values they set (in process, on the memory console), and the
// exit status and REASON line of every switch error (through the built program,
// its output not a terminal, its environment given by each row).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "console.h"
#include "memory_console.h"

namespace {

// ---- the built program ------------------------------------------------------------

struct Outcome {
  // The -1 stays when the program could not be started. An expected status is a code masked to
  // 0..255, so it can never match and the row fails.
  int Status = -1;  // as the shell sees it
  std::string Out;
  std::string Err;
};

// Takes over f and closes it, which also deletes a file made by tmpfile. The rewind is needed
// because the child wrote through a duplicate of the same descriptor and left the shared offset at
// the end.
std::string ReadBack(std::FILE* f) {
  std::string text;
  std::rewind(f);
  // Read by counted blocks, so zero bytes in the output are kept and a length of any multiple of
  // the block ends cleanly on a read of 0.
  char block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
  std::fclose(f);
  return text;
}

// Runs the program with the environment given and nothing else but the
// sanitizers' options; standard input is /dev/null, output and error are files.
Outcome RunZampo(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // Must not be null here: it becomes argv[0] and the path to start. The fixture skips its tests
  // when the variable is not set, so call this from a ProgramTest only.
  const char* bin = std::getenv("ZAMPO_BIN");
  // The pointers borrow the characters of args, so args has to outlive the spawn. The casts are
  // there because posix_spawn takes char* arrays; the list must end with a null pointer.
  std::vector<char*> argv{const_cast<char*>(bin)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A copy that owns the strings envp points into. It has to be complete before the first c_str()
  // is taken below, since a later push_back could move the strings and leave envp dangling.
  std::vector<std::string> all = env;
  // A sanitizer build reports through these.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) all.push_back(std::string(name) + "=" + v);
  std::vector<char*> envp;
  for (const std::string& e : all) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // Files rather than pipes: the child can write any amount while the parent sits in waitpid,
  // where a full pipe with no reader would block both for good.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added, before the program starts. Descriptors 0, 1
  // and 2 are replaced there; the parent's own are untouched.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  Outcome o;
  pid_t pid;
  // posix_spawn returns 0 on success and an error number otherwise. On failure pid is not usable,
  // so there is nothing to wait for and both files read back empty.
  if (posix_spawn(&pid, bin, &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit keeps the low 8 bits of the code, so 903 arrives as 135. A death by signal becomes
    // 128 plus its number, as a shell shows it: signal 6 gives 134.
    o.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid has returned, when the child has ended and its output is complete.
  o.Out = ReadBack(out);
  o.Err = ReadBack(err);
  return o;
}

// The text after "REASON: " up to its ".\n"; empty without a REASON line.
std::string Reason(const std::string& err) {
  // The end is the first period directly before a newline, so periods inside the sentence survive,
  // such as the three after a shortened name. In "REASON: abc.\n" at is 0 and end is 11, which
  // leaves 3 characters from position 8.
  std::size_t at = err.find("REASON: ");
  if (at == std::string::npos) return "";
  std::size_t end = err.find(".\n", at);
  // The 8 is the length of "REASON: ". Without a closing ".\n" the rest of the text is returned,
  // so a message cut short shows up as a mismatch instead of as no reason.
  return err.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

// The blank goes between pieces and not after the last: three times "/Gap" gives "/Gap /Gap /Gap",
// and a count of 0 gives an empty string. A doubled blank would itself be a switch error (575).
std::string Joined(const std::string& piece, int count, const std::string& blank = " ") {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? blank : "") + piece;
  return text;
}

// count highlight switches /h1:5 /h2:5 ...
std::vector<std::string> Highlights(int count) {
  // The numbers start at 1 and make each string different; 5 is a valid colour, so only the number
  // of strings can be refused.
  std::vector<std::string> list;
  for (int i = 1; i <= count; ++i) list.push_back("/h" + std::to_string(i) + ":5");
  return list;
}

// One run of the program. An accepted switch has code 0 and an empty reason, which is also what
// Reason() returns when no REASON line was written.
struct ProgramRow {
  std::string Label;
  std::vector<std::string> Args;  // "FILE" stands for a small text file
  std::vector<std::string> Env;
  int Code;  // the program's own exit code; the shell sees its low 8 bits
  std::string Reason;
};

std::vector<ProgramRow> ProgramRows() {
  // With the 10 characters of "/BoxColor:" this makes a switch of 290 characters, within the limit
  // of 300, so the row tests the range check (556) and not the length check (740).
  std::string longValue(280, '7');
  // The environment holds this name in upper case. A 100-character name cut to 99 would find it
  // and end with 554 from its /BoxColor:0, so the 740 row shows that the name was refused whole.
  std::string name99(99, 'A');
  // "/TabWidth:" and zeros up to "100" in all characters; that alone is valid.
  auto tabWidth = [](std::size_t total) { return "/TabWidth:" + std::string(total - 13, '0') + "100"; };
  // One string over the limit of 50. FILE goes in front because the first argument is the file
  // name.
  std::vector<std::string> fiftyOne = Highlights(51);
  fiftyOne.insert(fiftyOne.begin(), "FILE");
  std::vector<std::string> fifty = Highlights(50);
  fifty.insert(fifty.begin(), "FILE");
  // Each string is followed by a blank, the last one too; a single trailing blank is accepted in a
  // variable. The run ends at the 51st string, with 598.
  std::string thousandHighlights;
  for (const std::string& h : Highlights(1000)) thousandHighlights += h + " ";

  // V1 leads to V2 and so on to V15, which leads to V16, where /Gap ends the chain. Entered
  // through /EnvVar:v1 this is 16 levels, the deepest accepted.
  std::vector<std::string> chain16{"V16=/Gap"};
  for (int i = 1; i < 16; ++i)
    chain16.push_back("V" + std::to_string(i) + "=/EnvVar:v" + std::to_string(i + 1));
  // The same chain one level deeper: element 0 is V16, which now leads on to V17 instead of
  // ending. The error names V17, the first variable past the limit.
  std::vector<std::string> chain17 = chain16;
  chain17[0] = "V16=/EnvVar:V17";
  chain17.push_back("V17=/Gap");

  // Arguments in a row go in the order given, and the variable ZAMPO is read before them, so a
  // separator set there holds for the command line. The ColumnShift limits follow from 80 columns:
  // less 2 for the frame is 78, and less 2 more with /Gap is 76. The loop of two variables fails
  // at the 17th level, an odd one, and so at ZAMPO again.
  return {
      // Numbers.
      {"not a number", {"FILE", "/BoxColor:blue"}, {}, 550,
       "Invalid integer value of \"blue\" on switch \"BoxColor\""},
      {"0x without digits", {"FILE", "/BoxColor:0x"}, {}, 550,
       "Invalid integer value of \"0x\" on switch \"BoxColor\""},
      {"trailing blank", {"FILE", "/BoxColor:5 "}, {}, 550,
       "Invalid integer value of \"5 \" on switch \"BoxColor\""},
      {"second separator in the value", {"FILE", "/BoxColor:0x1:"}, {}, 550,
       "Invalid integer value of \"0x1:\" on switch \"BoxColor\""},
      {"byte above 0x7F", {"FILE", "/BoxColor:1\xE9"}, {}, 550,
       "Invalid integer value of \"1\xE9\" on switch \"BoxColor\""},
      {"zero colour", {"FILE", "/BoxColor:0"}, {}, 554,
       "The value on the \"BoxColor\" switch can't be less than 1"},
      {"minus zero", {"FILE", "/BoxColor:-0"}, {}, 554,
       "The value on the \"BoxColor\" switch can't be less than 1"},
      {"far below, name as typed", {"FILE", "/boxcolor:-99999999999999999999"}, {}, 554,
       "The value on the \"boxcolor\" switch can't be less than 1"},
      {"256", {"FILE", "/BoxColor:256"}, {}, 556,
       "The value on the \"BoxColor\" switch can't be greater than 255"},
      {"too large for a long", {"FILE", "/BoxColor:99999999999999999999"}, {}, 556,
       "The value on the \"BoxColor\" switch can't be greater than 255"},
      {"ColumnShift 79 on 80 columns", {"FILE", "/ColumnShift:79"}, {}, 556,
       "The value on the \"ColumnShift\" switch can't be greater than 78"},
      {"ColumnShift 77 after Gap", {"FILE", "/Gap", "/ColumnShift:77"}, {}, 556,
       "The value on the \"ColumnShift\" switch can't be greater than 76"},
      {"TabWidth 101", {"FILE", "/TabWidth:101"}, {}, 556,
       "The value on the \"TabWidth\" switch can't be greater than 100"},
      {"TabWidth -1", {"FILE", "/TabWidth:-1"}, {}, 554,
       "The value on the \"TabWidth\" switch can't be less than 0"},
      {"280-digit value", {"FILE", "/BoxColor:" + longValue}, {}, 556,
       "The value on the \"BoxColor\" switch can't be greater than 255"},
      // Grammar.
      {"no slash", {"FILE", "Gap"}, {}, 575, "Must specify \"/\" or \"-\" on all switches"},
      {"empty argument", {"FILE", ""}, {}, 575, "Must specify \"/\" or \"-\" on all switches"},
      {"unknown without value", {"FILE", "/Error"}, {}, 593, "Unknown option of \"Error\""},
      // Lengths: a switch holds 300 characters with its '/', a variable's name 99;
      // a longer one is refused, never cut to what would pass.
      {"10,000-character name", {"FILE", "/" + std::string(10000, 'x')}, {}, 740,
       "The \"" + std::string(40, 'x') + "...\" switch is too long (max = 300 characters)"},
      {"value padded to 301 characters, cut it would pass", {"FILE", tabWidth(300) + "x"}, {},
       740, "The \"TabWidth\" switch is too long (max = 300 characters)"},
      {"value padded to 300 characters", {"FILE", tabWidth(299) + "x"}, {}, 550,
       "Invalid integer value of \"" + tabWidth(299).substr(10) + "x\" on switch \"TabWidth\""},
      {"300 characters", {"FILE", tabWidth(300)}, {}, 0, ""},
      {"300 characters with a new separator", {"FILE", "/:=", "/FileText=" + std::string(290, 'f')},
       {}, 0, ""},
      {"301 characters with a new separator", {"FILE", "/:=", "/FileText=" + std::string(291, 'f')},
       {}, 740, "The \"FileText\" switch is too long (max = 300 characters)"},
      {"long switch in ZAMPO", {"FILE"}, {"ZAMPO=/Gap " + tabWidth(300) + "x"}, 740,
       "The \"TabWidth\" switch is too long (max = 300 characters)"},
      {"variable name of 100 characters", {"FILE", "/EnvVar:" + std::string(100, 'a')},
       {name99 + "=/BoxColor:0"}, 740,
       "The variable name \"" + std::string(40, 'a') +
           "...\" on the \"EnvVar\" switch is too long (max = 99 characters)"},
      {"variable name of 99 characters", {"FILE", "/envvar:" + std::string(99, 'a')},
       {name99 + "=/BoxColor:0"}, 554, "The value on the \"BoxColor\" switch can't be less than 1"},
      {"old separator after /:=", {"FILE", "/:=", "/BoxColor:30"}, {}, 593,
       "Unknown option of \"BoxColor:30\""},
      {"51st highlight string", fiftyOne, {}, 598, "Too many highlight strings (max = 50)"},
      {"value missing", {"FILE", "/BoxColor"}, {}, 624,
       "No ':' supplied (a value must be specified)"},
      {"value missing, new separator", {"FILE", "/:=", "/EnvVar"}, {}, 624,
       "No '=' supplied (a value must be specified)"},
      {"two characters past EOF", {"FILE", "/PastEofCharacter:ab"}, {}, 720,
       "Expected a single character to be specified on the \"PastEofCharacter\" switch"},
      {"no character past EOF", {"FILE", "/PastEofCharacter:"}, {}, 720,
       "Expected a single character to be specified on the \"PastEofCharacter\" switch"},
      {"two-character separator", {"FILE", "/:ab"}, {}, 728,
       "Expected a single character to be specified on the \"\" switch"},
      {"empty separator", {"FILE", "/:"}, {}, 728,
       "Expected a single character to be specified on the \"\" switch"},
      {"flag with value", {"FILE", "/EOF:1"}, {}, 752, "Unused parameters on command \"/EOF:1\""},
      {"flag with empty value", {"FILE", "-hex:"}, {}, 752,
       "Unused parameters on command \"-hex:\""},
      {"no arguments", {}, {}, 903, "No parameters were passed"},
      // The environment.
      {"ZAMPO with two blanks", {"FILE"}, {"ZAMPO=/Gap  /EOF"}, 575,
       "Must specify \"/\" or \"-\" on all switches"},
      {"ZAMPO with a leading blank", {"FILE"}, {"ZAMPO= /Gap"}, 575,
       "Must specify \"/\" or \"-\" on all switches"},
      {"ZAMPO error", {"FILE"}, {"ZAMPO=/Gap /BoxColor:0"}, 554,
       "The value on the \"BoxColor\" switch can't be less than 1"},
      {"1,000 highlights in ZAMPO", {"FILE"}, {"ZAMPO=" + thousandHighlights}, 598,
       "Too many highlight strings (max = 50)"},
      {"loop through two variables", {"FILE"}, {"ZAMPO=/EnvVar:loopa", "LOOPA=/EnvVar:zampo"},
       830, "Environment variables nest too deeply at \"ZAMPO\" (max = 16)"},
      {"variable naming itself", {"FILE", "/EnvVar:self"}, {"SELF=/EnvVar:self"}, 830,
       "Environment variables nest too deeply at \"SELF\" (max = 16)"},
      {"17 levels", {"FILE", "/EnvVar:v1"}, chain17, 830,
       "Environment variables nest too deeply at \"V17\" (max = 16)"},

      // Accepted.
      {"hex, lower-case name", {"FILE", "/boxcolor:0x4E"}, {}, 0, ""},
      {"decimal, '-' and upper case", {"FILE", "-BOXCOLOR:78"}, {}, 0, ""},
      {"octal", {"FILE", "/BoxColor:010"}, {}, 0, ""},
      {"plus sign and leading blank", {"FILE", "/BoxColor:+7", "/FoundColor: 7"}, {}, 0, ""},
      {"TabWidth empty and -0", {"FILE", "/TabWidth:", "/TabWidth:-0"}, {}, 0, ""},
      {"ColumnShift 78", {"FILE", "/ColumnShift:78"}, {}, 0, ""},
      {"ColumnShift 76 after Gap", {"FILE", "/Gap", "/ColumnShift:76"}, {}, 0, ""},
      {"new separator", {"FILE", "/:=", "/BoxColor=30"}, {}, 0, ""},
      {"50 highlight strings", fifty, {}, 0, ""},
      {"highlight with bytes above 0x7F", {"FILE", "/caf\xC3\xA9:0x4F"}, {}, 0, ""},
      {"flags", {"FILE", "/EOF", "/Gap", "/TransparentBar"}, {}, 0, ""},
      {"FileText with other conversions", {"FILE", "/FileText:%d%n%s%"}, {}, 0, ""},
      {"ZAMPO with a trailing blank", {"FILE"}, {"ZAMPO=/Gap /EOF "}, 0, ""},
      {"ZAMPO empty", {"FILE"}, {"ZAMPO="}, 0, ""},
      {"ZAMPO before the command line", {"FILE", "/BoxColor=30"}, {"ZAMPO=/:="}, 0, ""},
      {"1,000 switches in ZAMPO", {"FILE"}, {"ZAMPO=" + Joined("/Gap", 1000)}, 0, ""},
      {"EnvVar to a missing variable", {"FILE", "/EnvVar:nosuchvar"}, {}, 0, ""},
      {"EnvVar with an empty name", {"FILE", "/EnvVar:"}, {}, 0, ""},
      {"EnvVar name upper-cased", {"FILE", "/EnvVar:myvars"}, {"MYVARS=/Gap /TabWidth:4"}, 0, ""},
      {"16 levels", {"FILE", "/EnvVar:v1"}, chain16, 0, ""},
  };
}

// Gives each test a directory of its own with one small file, and removes both afterwards.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once and the test body is not run, but TearDown still is, with Dir
    // empty.
    if (!std::getenv("ZAMPO_BIN")) GTEST_SKIP() << "ZAMPO_BIN not set";
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/zampo-switches-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Dir = dir;
    File = Dir + "/small.txt";
    std::FILE* f = std::fopen(File.c_str(), "w");
    std::fputs("hello\n", f);
    std::fclose(f);
  }
  void TearDown() override {
    // Empty when SetUp was skipped or found no directory; then there is nothing to remove.
    if (Dir.empty()) return;
    // The file goes first, as rmdir removes only an empty directory.
    std::remove(File.c_str());
    rmdir(Dir.c_str());
  }
  std::string Dir, File;
};

TEST_F(ProgramTest, ExitStatusAndReason) {
  // The row is taken by value because its "FILE" arguments are replaced below by the path of this
  // test's file.
  for (ProgramRow row : ProgramRows()) {
    SCOPED_TRACE(row.Label);
    for (std::string& a : row.Args)
      if (a == "FILE") a = File;
    Outcome o = RunZampo(row.Args, row.Env);
    // The table holds the full code and the shell's view is its low 8 bits: 550 is compared as 38,
    // 554 as 42. Codes 256 apart would look alike here, so the reason text is compared too.
    EXPECT_EQ(o.Status, row.Code & 0xFF);
    EXPECT_EQ(Reason(o.Err), row.Reason);
    // Switches are checked before the input is touched.
    EXPECT_EQ(o.Out, row.Code == 0 ? "hello\n" : "");
  }
}

// Output is not a terminal in this run and the program falls back to 80 columns; two thirds of 80
// is the 53 shown. The usage test further down has 132 columns and shows 88.
TEST_F(ProgramTest, UsageWithoutArgumentsShowsTheDefaultShiftOf80Columns) {
  Outcome o = RunZampo({}, {});
  EXPECT_EQ(o.Status, 903 & 0xFF);
  EXPECT_NE(o.Err.find("(def=53)\n"), std::string::npos) << o.Err;
  EXPECT_EQ(o.Err.find("VioGetMode"), std::string::npos);
}

// The first argument is taken as the file name whatever it looks like. The run therefore ends with
// the open error and status 255, without a usage screen and its REASON line.
TEST_F(ProgramTest, SwitchAsFileNameIsOpenedAndFails) {
  Outcome o = RunZampo({"/Hex"}, {});
  EXPECT_EQ(o.Status, 255);
  EXPECT_EQ(Reason(o.Err), "");
  EXPECT_NE(o.Err.find("Can't open \"/HEX\" (No such file or directory)\a\n"), std::string::npos)
      << o.Err;
  EXPECT_EQ(o.Out, "");
}

// ---- in process: the values ---------------------------------------------------------

class SwitchTest : public ::testing::Test {
 protected:
  MemoryConsole con{25, 80};
  void SetUp() override {
    // The installed console is a member of this fixture, so TearDown has to uninstall it before
    // the member is destroyed.
    ConsoleInstall(&con);
    // These globals are set by hand since no viewer starts here to measure the screen. The upper
    // limit of ColumnShift is worked out from ScreenCols.
    NoTerminal = false;
    ScreenRows = 25;
    ScreenCols = 80;
    Reset("file.txt");
  }
  void TearDown() override {
    // Leaves no options or highlight strings behind for the next test in this process.
    Reset("file.txt");
    ConsoleInstall(nullptr);
  }
  // The program keeps its highlight strings to the end; a test starts afresh.
  static void Reset(const char* fileArgument) {
    SeamResetRun();
    SetDefaultOptions(fileArgument);
  }
  // The exit code that the switches end with, or 0.
  int Apply(const std::vector<std::string>& switches) {
    // Applies the switches in order and stops at the first error, as its code is the result.
    // Unlike the exit status of a process the code is not cut to 8 bits, so tests compare with 556
    // and not 44.
    testing::internal::CaptureStderr();
    int code = 0;
    for (const std::string& s : switches) {
      SwitchError error = ProcessSwitch(s.c_str());
      if (error.Code) {
        code = ReportSwitchError(error);
        // A break and not a return: the capture of stderr must be ended below on this path too, or
        // the next capture would fail.
        break;
      }
    }
    LastErr = testing::internal::GetCapturedStderr();
    return code;
  }
  // What the last Apply wrote to stderr. Tests take the REASON line from it or print it when an
  // expected success fails.
  std::string LastErr;
};

// One set of switches and the option it should change. Read is called after the switches have been
// applied, and brings numbers, flags and string comparisons (1 for equal) to one type.
struct ValueRow {
  const char* Label;
  std::vector<std::string> Switches;
  std::function<long()> Read;
  long Expected;
};

TEST_F(SwitchTest, Values) {
  // Some rows fix less obvious results. A leading 0 means octal, so 010 is 8. The byte 0xFE must
  // come back as 254, not as a negative char. /Gap after /ColumnShift:78 leaves 78 standing,
  // though the limit after /Gap is 76. Upper-casing a highlight string changes ASCII letters and
  // leaves bytes above 0x7F alone.
  const ValueRow rows[] = {
      {"hex", {"/boxcolor:0x4E"}, [] { return Opt.BoxColor; }, 0x4E},
      {"upper-case hex digits", {"/BoxColor:0X4e"}, [] { return Opt.BoxColor; }, 0x4E},
      {"decimal with '-'", {"-BOXCOLOR:78"}, [] { return Opt.BoxColor; }, 0x4E},
      {"octal", {"/BoxColor:010"}, [] { return Opt.BoxColor; }, 8},
      {"sign and leading blank", {"/BoxColor: +7"}, [] { return Opt.BoxColor; }, 7},
      {"status row colour", {"/StatusLineColor:1"}, [] { return Opt.StatusLineColor; }, 1},
      {"line colour", {"/DefaultLineColor:2"}, [] { return Opt.DefaultLineColor; }, 2},
      {"bar colour", {"/BarColor:3"}, [] { return Opt.BarColor; }, 3},
      {"found colour", {"/FoundColor:4"}, [] { return Opt.FoundColor; }, 4},
      {"past-EOF colour 255", {"/PastEofColor:255"}, [] { return Opt.PastEofColor; }, 255},
      {"later switch wins", {"/BoxColor:5", "/BoxColor:6"}, [] { return Opt.BoxColor; }, 6},
      {"TabWidth empty", {"/TabWidth:"}, [] { return Opt.TabWidth; }, 0},
      {"TabWidth -0", {"/TabWidth:-0"}, [] { return Opt.TabWidth; }, 0},
      {"TabWidth 100", {"/TabWidth:100"}, [] { return Opt.TabWidth; }, 100},
      {"CP437 in any case", {"/cp437"}, [] { return Opt.Cp437 ? 1 : 0; }, 1},
      {"Raw", {"/raw"}, [] { return Opt.Raw ? 1 : 0; }, 1},
      {"ColumnShift 78", {"/ColumnShift:78"}, [] { return Opt.ColumnShift; }, 78},
      {"ColumnShift 76 after Gap", {"/Gap", "/ColumnShift:76"}, [] { return Opt.ColumnShift; }, 76},
      {"Gap after ColumnShift 78", {"/ColumnShift:78", "/Gap"}, [] { return Opt.ColumnShift; }, 78},
      {"new separator", {"/:=", "/BoxColor=30"}, [] { return Opt.BoxColor; }, 30},
      {"separator kept", {"/:="}, [] { return Opt.Separator; }, '='},
      {"past-EOF character", {"/PastEofCharacter:#"}, [] { return Opt.PastEofCharacter; }, '#'},
      {"past-EOF byte 0xFE", {"/PastEofCharacter:\xFE"}, [] { return Opt.PastEofCharacter; }, 0xFE},
      {"EOF", {"/eof"}, [] { return Opt.Eof; }, 1},
      {"Gap", {"/GAP"}, [] { return Opt.Gap; }, 1},
      {"Hex", {"-Hex"}, [] { return Opt.Hex; }, 1},
      {"TransparentBar", {"/transparentbar"}, [] { return Opt.TransparentBar; }, 1},
      {"two highlights", {"/Error:0x4F", "/warn:0x1E"}, [] { return Opt.HighlightCount; }, 2},
      {"first highlight's colour", {"/Error:0x4F", "/warn:0x1E"},
       [] { return Opt.Highlights[0].Attr; }, 0x4F},
      {"second highlight upper-cased", {"/Error:0x4F", "/warn:0x1E"},
       [] { return std::string(Opt.Highlights[1].Text) == "WARN"; }, 1},
      {"highlight above 0x7F kept", {"/caf\xC3\xA9:9"},
       [] { return std::string(Opt.Highlights[0].Text) == "CAF\xC3\xA9"; }, 1},
  };
  for (const ValueRow& row : rows) {
    SCOPED_TRACE(row.Label);
    // Each row needs the defaults again: a separator, a /Gap or a highlight string left from the
    // row before would change how this one is read.
    Reset("file.txt");
    EXPECT_EQ(Apply(row.Switches), 0) << LastErr;
    EXPECT_EQ(row.Read(), row.Expected);
  }
}

TEST_F(SwitchTest, ColumnShiftLimitFollowsTheScreen) {
  // 132 columns less the 2 of the frame make 130 the largest shift, so 130 passes and 131 is the
  // first refused.
  ScreenCols = 132;
  EXPECT_EQ(Apply({"/ColumnShift:130"}), 0);
  EXPECT_EQ(Opt.ColumnShift, 130);
  EXPECT_EQ(Apply({"/ColumnShift:131"}), 556);
  EXPECT_EQ(Reason(LastErr), "The value on the \"ColumnShift\" switch can't be greater than 130");
}

TEST_F(SwitchTest, FileTextFormat) {
  // Argument is what the program got as file name, Shown the text the status line then holds.
  struct Row {
    const char* Label;
    std::string Argument;
    std::vector<std::string> Switches;
    std::string Shown;
  } rows[] = {
      {"file name", "notes.txt", {"/FileText:[%s]"}, "[notes.txt]"},
      {"pipe", "*", {"/FileText:%s!"}, "{Pipe}!"},
      {"percent", "a", {"/FileText:100%% %s"}, "100% a"},
      {"other conversions literal", "a", {"/FileText:%d %n %5s %"}, "%d %n %5s %"},
      {"cut to 199", "a", {"/FileText:" + std::string(290, 'x')}, std::string(199, 'x')},
      {"argument repeated past the buffer", std::string(60, 'n'), {"/FileText:%s%s%s%s"},
       std::string(199, 'n')},
      {"second FileText formats the argument", "f", {"/FileText:x%s", "/FileText:%s%s"}, "ff"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    // The characters belong to rows, which outlives the loop body, so the pointer handed over
    // stays valid for the checks below.
    Reset(row.Argument.c_str());
    ASSERT_EQ(Apply(row.Switches), 0) << LastErr;
    EXPECT_EQ(Opt.FileText, Viewer.FileTextBuffer);
    EXPECT_EQ(std::string(Opt.FileText), row.Shown);
  }
}

TEST_F(SwitchTest, EnvironmentVariables) {
  setenv("ZAMPOTESTVARS", "/Gap /TabWidth:4 ", 1);
  SwitchError error;
  // The name is given in lower case and still finds the upper-case variable. The trailing blank in
  // its value does not count as an empty switch.
  EXPECT_EQ(LoadEnvSwitches("zampotestvars", error), 0);
  EXPECT_EQ(error.Code, 0);
  EXPECT_TRUE(Opt.Gap);
  EXPECT_EQ(Opt.TabWidth, 4);
  // A missing variable is told apart from an empty one by this return value. The /EnvVar switch
  // itself accepts a missing variable: its row in ProgramRows ends with 0.
  EXPECT_EQ(LoadEnvSwitches("ZAMPONOSUCHVAR", error), 820);
  setenv("ZAMPOTESTVARS", "", 1);
  EXPECT_EQ(LoadEnvSwitches("ZAMPOTESTVARS", error), 0) << "an empty variable holds no switch";
  EXPECT_EQ(error.Code, 0);
  // After a loop has ended one run, the nesting count starts afresh.
  setenv("ZAMPOTESTVARS", "/EnvVar:ZampoTestVars", 1);
  // The variable names itself, so the load nests until the depth limit ends it with 830.
  EXPECT_EQ(Apply({"/EnvVar:ZAMPOTESTVARS"}), 830);
  setenv("ZAMPOTESTVARS", "/TabWidth:7", 1);
  EXPECT_EQ(Apply({"/EnvVar:ZAMPOTESTVARS"}), 0);
  EXPECT_EQ(Opt.TabWidth, 7);
  // The environment belongs to the whole process, so the variable is taken out again for the tests
  // that follow.
  unsetenv("ZAMPOTESTVARS");
}

TEST_F(SwitchTest, OutOfMemoryForAHighlightString) {
  // Makes the console's seam refuse one allocation, the one for the copy of the string.
  con.FailAllocations = 1;
  EXPECT_EQ(Apply({"/Error:0x4F"}), 608);
  // This error writes a line of its own with a bell, not the usage screen with its REASON line.
  EXPECT_EQ(LastErr, "Ran out of memory while processing a highlight string\n\a");
  // The string is not counted, so a list of highlights never holds an entry without its text.
  EXPECT_EQ(Opt.HighlightCount, 0);
}

// A fuzz finding: the string was copied before its value was refused, and the
// copy was lost (the sanitizer build's leak check fails on it).
TEST_F(SwitchTest, RefusedHighlightValueKeepsNoCopy) {
  EXPECT_EQ(Apply({"/Error:0"}), 554);
  EXPECT_EQ(Apply({"/Error:x"}), 550);
  // The count is taken after both refusals: neither a value out of range nor one that is no number
  // adds an entry.
  EXPECT_EQ(Opt.HighlightCount, 0);
}

TEST(FindOptionTest, Rows) {
  // Two rows with the same name test the matching kind. "Abc" is met first by the exact row and
  // gives 7; "abc" fails there and falls through to the any-case row, 8. The row with a null name
  // ends the table.
  const OptionEntry table[] = {{"Abc", OptionCode{7}, NameMatch::Exact},
                               {"Abc", OptionCode{8}, NameMatch::AnyCase},
                               {nullptr, OptionCode{}, NameMatch::AnyCase}};
  struct Row {
    const char* Name;
    const OptionEntry* Table;
    int Code;
  } rows[] = {
      {"eof", OptionTable, 1},       {"EnVvAr", OptionTable, 1012},
      {"TabWidth", OptionTable, 1011}, {"", OptionTable, -5},
      {"Nope", OptionTable, -6},     {"EOFX", OptionTable, -6},
      {"Abc", table, 7},             {"abc", table, 8},
  };
  for (const Row& row : rows) EXPECT_EQ(FindOption(row.Name, row.Table), row.Code) << row.Name;
}

// Each switch of the table is in the help file, the README's table and the
// manual page; a switch added without them fails here.
TEST(SwitchDocumentation, EveryOptionIsDocumented) {
  // A file that cannot be opened reads as an empty string, which the assertion below turns into a
  // failure before any name is looked for.
  auto read = [](const std::string& relative) {
    std::ifstream in(std::string(ZAMPO_SOURCE_DIR) + "/" + relative);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string help = read("app/zampo.inf"), readme = read("README.md"),
                    manual = read("app/zampo.1.in");
  ASSERT_FALSE(help.empty() || readme.empty() || manual.empty());
  // Runs to the null name that ends the table, so an added switch is covered without a change
  // here.
  for (const OptionEntry* row = OptionTable; row->Name; ++row) {
    SCOPED_TRACE(row->Name);
    std::string name = std::string("/") + row->Name;
    // The text in front of the name ties the match to an entry: the indent of the help list here,
    // the first cell of a table row in the README, a bold macro at the start of a line in the
    // manual. A mention in running text would not do.
    EXPECT_NE(help.find("  " + name), std::string::npos) << "help file";
    EXPECT_NE(readme.find("| `" + name), std::string::npos) << "README";
    EXPECT_TRUE(manual.find("\n.B " + name) != std::string::npos ||
                manual.find("\n.BI " + name) != std::string::npos)
        << "manual page";
  }
}

TEST_F(SwitchTest, UsageScreenText) {
  // The width shows in one place of the text below, the default shift: two thirds of 132 is 88.
  ScreenCols = 132;
  testing::internal::CaptureStderr();
  int code = 0;
  // The reason is passed without its period; the usage screen adds the ".\n" that Reason() looks
  // for. The code comes back unchanged.
  code = ShowUsage(SwitchError{593, "Unknown option of \"Nope\""});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 593);
  const char* expected =
      "\n\n"
      "[]---------------------------------------------------------------------------[]\n"
      "| ZAMPO.EXE Version 96.196       (C) ZAMPO developers        (View Text File) |\n"
      "[]---------------------------------------------------------------------------[]\n"
      "\n"
      "SYNTAX:\n"
      "~~~~~~\n"
      "    ZAMPO[.EXE] OneFileName|* [/Options|-Options]\n"
      "\n"
      "OPTIONS:\n"
      "~~~~~~~\n"
      "    /EnvVar:VarName        - Load commands from specified env variable\n"
      "    /EOF                   - Show End Of File\n"
      "    /Gap                   - Left space on left & right side of text\n"
      "    /Hex                   - Start displaying in hex (don't use as filter!)\n"
      "    /CP437                 - Show each byte as one CP437 character\n"
      "    /Raw                   - Show the file's own bytes (no colours, no decompression)\n"
      "    /TransparentBar        - Bar does not change foreground color of line\n"
      "    /FileText:Text         - Specify new text for status line (%s=filename)\n"
      "    /BoxColor:Attr         - Color of border\n"
      "    /StatusLineColor:Attr  - Color of Status Line\n"
      "    /DefaultLineColor:Attr - Color of each line of text\n"
      "    /BarColor:Attr         - Color of Bar (current posn)\n"
      "    /FoundColor:Attr       - Color of Found text\n"
      "    /PastEofColor:Attr     - Color of area past EOF\n"
      "    /PastEofCharacter:Char - Char displayed in area past EOF\n"
      "    /ColumnShift:Amount    - How much to move on left/right arrows (def=88)\n"
      "    /TabWidth:Amount       - Expand tabs how much? (0=None)\n"
      "    /HighlightText:Attr    - Define up to 50 highlight strings\n"
      "    /:Char                 - Define new seperator to replace ':'\n"
      "\n"
      "REASON: Unknown option of \"Nope\".\n";
  EXPECT_EQ(err, expected);
  // The usage screen sounds one beep. The memory console records it, so frequency and length can
  // be checked without sound.
  ASSERT_EQ(con.Tones.size(), 1u);
  EXPECT_EQ(con.Tones[0].Frequency, 1000u);
  EXPECT_EQ(con.Tones[0].DurationMs, 80u);
}

}  // namespace
