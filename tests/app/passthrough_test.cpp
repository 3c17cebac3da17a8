// Without a terminal on standard output, the built program copies its input there
// byte for byte, or writes the hex dump with /Hex; its messages go to the error
// stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "memory_console.h"
#include "scratch_dir.h"

namespace {

// Runs the built program, named by ZAMPO_BIN, as a separate process and checks what a shell user
// would get: the exit status, standard output and the error stream. A test describes a run as a
// Launch, RunZampo carries it out, and the resulting Outcome is compared with bytes written out by
// hand, with the input itself, or with what xxd prints. Input files live in a scratch directory
// made by the fixture, which skips its tests when ZAMPO_BIN is not set. RunZampo feeds the input
// first, then collects output and waits, so its order of closing descriptors decides whether a run
// ends or hangs.
struct Outcome {
  // Stays -1 when the program could not be started. No exit status has that value, so a comparison
  // with an expected status then fails.
  int Status = -1;  // as the shell sees it
  std::string Out;
  std::string Err;
};

struct Launch {
  std::vector<std::string> Args;
  bool StdinPipe = false;  // feed Stdin through a pipe, else /dev/null
  std::string Stdin;
  // Must be above zero, since the feeding loop advances by it.
  std::size_t Piece = 65536;  // bytes per write into that pipe
  // A lower bound on what is kept, not a cut: output is read in blocks of up to 4096 bytes, so a
  // limit of 10 can leave 4096 bytes in Out.
  std::size_t ReadLimit = 0;  // > 0: read this much of the output from a pipe, then close it
  bool NonBlocking = false;   // the pipe left non-blocking, its data late
  std::vector<std::string> Env;  // NAME=value for the program, beside the sanitizer's
  // Looked at only when StdinPipe is false; empty means /dev/null.
  std::string StdinPath;      // else: standard input opened from this path ("tty": a terminal)
};

// Sets nothing but the arguments, so standard input is /dev/null unless the caller fills in
// StdinPath afterwards.
Launch WithFile(std::vector<std::string> args) {
  Launch l;
  l.Args = std::move(args);
  return l;
}

Launch WithPipe(std::vector<std::string> args, std::string data, std::size_t piece = 65536) {
  Launch l;
  l.Args = std::move(args);
  l.StdinPipe = true;
  l.Stdin = std::move(data);
  l.Piece = piece;
  return l;
}

// Reads from the descriptor's current offset until end of file or an error, which look alike to
// the caller. On a pipe that means waiting until the last writer has closed its end.
std::string ReadAll(int fd) {
  std::string text;
  char block[65536];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(n));
  return text;
}

// Feeds the whole input before it looks at the output. That works because output normally goes to
// temporary files, which do not fill up and block the program as an undrained pipe would.
// ReadLimit replaces the output file with a pipe that is read after feeding, so it belongs with
// input from a file, not with a large StdinPipe input.
Outcome RunZampo(const Launch& l) {
  signal(SIGPIPE, SIG_IGN);  // a program that stops reading its input must not end the test
  const char* bin = std::getenv("ZAMPO_BIN");
  // The pointers borrow from the environment and from l.Args, which both outlive the spawn; the
  // casts are there because posix_spawn takes pointers to non-const char.
  std::vector<char*> argv{const_cast<char*>(bin)};
  for (const std::string& a : l.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // No ZAMPO variable; a sanitizer build reports through its options.
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  // The rest of the test's own environment is left out, LC_ALL and LANG included, so a program run
  // in a UTF-8 locale has to be given one through Env.
  env.insert(env.end(), l.Env.begin(), l.Env.end());
  std::vector<char*> envp;
  // Collected once env is complete: a later push_back could move the strings and leave these
  // pointers dangling.
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1};
  int terminal = -1;
  std::string terminalName;
  std::FILE* outFile = std::tmpfile();
  std::FILE* errFile = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (l.StdinPipe) {
    if (pipe(in) != 0) return {};
    // The flag belongs to the open pipe end, not to the descriptor number, so it is still set on
    // the program's descriptor 0 after dup2. The writing end stays blocking.
    if (l.NonBlocking) fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // A program that kept a writing end of its own input pipe would never see end of file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
  } else if (l.StdinPath == "tty") {
    // A terminal of its own, as when the program is typed at a shell prompt.
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    // The other side of the terminal can be opened only after these two calls, and the program
    // opens it as its descriptor 0 when it is spawned.
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
    terminalName = ptsname(terminal);
    posix_spawn_file_actions_addopen(&actions, 0, terminalName.c_str(), O_RDWR | O_NOCTTY, 0);
  } else {
    const char* path = l.StdinPath.empty() ? "/dev/null" : l.StdinPath.c_str();
    posix_spawn_file_actions_addopen(&actions, 0, path, O_RDONLY, 0);
  }
  if (l.ReadLimit) {
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // If the program kept a reading end, the pipe would still have a reader after the test closes
    // its own, and writing would block instead of raising SIGPIPE.
    posix_spawn_file_actions_addclose(&actions, out[0]);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fileno(outFile), 1);
  }
  posix_spawn_file_actions_adddup2(&actions, fileno(errFile), 2);
  // The program gets SIGPIPE at its default, as from a shell.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // An ignored signal stays ignored across exec, so the SIG_IGN set at the top would otherwise be
  // passed on. The set takes effect through the flag that follows.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  Outcome o;
  pid_t pid;
  // Returns an error number instead of setting errno; pid is meaningful only when it is 0, which
  // the feeding loop and waitpid both check.
  int spawned = posix_spawn(&pid, bin, &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (l.StdinPipe) {
    // With the test's own reading end open, a write to a program that has already ended would
    // block on a full pipe rather than fail.
    close(in[0]);
    // Ten bytes with a Piece of 3 go out as 3, 3, 3 and 1. Advancing by Piece relies on the
    // writing end being a blocking one, so that a write takes the whole piece.
    for (std::size_t at = 0; spawned == 0 && at < l.Stdin.size(); at += l.Piece) {
      if (l.NonBlocking) usleep(20000);  // the program finds the pipe empty first
      // Fails with EPIPE once the program has closed its input, as it may after a bad switch; that
      // is no test failure, so feeding just stops.
      if (write(in[1], l.Stdin.data() + at, std::min(l.Piece, l.Stdin.size() - at)) < 0) break;
    }
    // Gives the program its end of file; waiting for it before this would hang.
    close(in[1]);
  }
  if (l.ReadLimit) {
    // Otherwise the loop below would find no end of file when the program writes less than the
    // limit.
    close(out[1]);
    std::string got;
    char block[4096];
    ssize_t n;
    while (got.size() < l.ReadLimit && (n = read(out[0], block, sizeof block)) > 0)
      got.append(block, static_cast<std::size_t>(n));
    // Must come before waitpid: a program blocked on a full pipe gets on, or ends, only once the
    // reader is gone.
    close(out[0]);
    o.Out = got;
  }
  if (spawned == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // The shell's convention: death by SIGPIPE, signal 13, gives 141, which no ordinary 0 or 255
    // can be mistaken for.
    o.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Held until the program has ended, because closing this side hangs up the terminal it has as
  // standard input.
  if (terminal >= 0) close(terminal);
  // The program wrote through a duplicate of this descriptor and so moved the shared offset to the
  // end; reading has to start from the beginning again.
  std::rewind(outFile);
  if (!l.ReadLimit) o.Out = ReadAll(fileno(outFile));
  std::rewind(errFile);
  o.Err = ReadAll(fileno(errFile));
  std::fclose(outFile);
  std::fclose(errFile);
  return o;
}

// Takes numbers so that zero bytes and values above 0x7F go in as they are; a string made from a
// plain literal would stop at the first zero.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

class PassThroughTest : public ::testing::Test {
 protected:
  std::string Dir;

  void SetUp() override {
    if (!std::getenv("ZAMPO_BIN")) GTEST_SKIP() << "ZAMPO_BIN not set";
    Dir = ScratchDirectory("pass").string();
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, and Dir is still empty then.
    if (!Dir.empty()) std::filesystem::remove_all(Dir);
  }
  std::string Write(const std::string& name, const std::string& content) {
    return WriteScratchFile(Dir, name, content);
  }
};

// Gives 256 bytes a round: 400 rounds make 102400 bytes, which a Piece of 65536 splits into writes
// of 65536 and 36864.
std::string AllByteValues(int rounds) {
  std::string s;
  for (int r = 0; r < rounds; ++r)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// The seed is fixed and the generator's sequence is set by the C++ standard, so a failure can be
// repeated with the same bytes.
std::string Random(std::size_t size) {
  std::mt19937 gen(1996);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The rows aim at places where a copy could lose or change bytes: zeros, line ends, long lines,
// small writes and empty input. Two rows start with a compression mark but go on with plain bytes;
// after 1F 8B comes 00, where gzip data would have method 8, and the program is expected to pass
// them through unchanged.
TEST_F(PassThroughTest, CopyIsByteIdentical) {
  struct Row {
    const char* Label;
    std::string Content;
    bool Pipe;  // through standard input with '*'
    std::size_t Piece;
  } rows[] = {
      {"all byte values", AllByteValues(40), false, 65536},
      {"NUL bytes", std::string("a\0b\0\0\n\0", 7), false, 65536},
      {"CR LF line ends", "one\r\ntwo\r\n", false, 65536},
      {"3 MB line without newline", std::string(3 << 20, 'x'), false, 65536},
      {"empty file", "", false, 65536},
      {"all byte values through a pipe", AllByteValues(400), true, 65536},
      {"long line through a pipe", std::string(1 << 20, 'y') + "\n", true, 4096},
      {"pipe in pieces of 3 bytes", AllByteValues(4), true, 3},
      {"empty pipe", "", true, 1},
      {"binary that begins like gzip", "\x1F\x8B" + AllByteValues(3), false, 65536},
      {"binary that begins like zstd, through a pipe", "\x28\xB5\x2F\xFD" + AllByteValues(3), true,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    // The file rows share the name copy.bin, so the content has to be written here, right before
    // its run, and not while the table is built.
    Launch l = row.Pipe ? WithPipe({"*"}, row.Content, row.Piece)
                        : WithFile({Write("copy.bin", row.Content)});
    Outcome o = RunZampo(l);
    EXPECT_EQ(o.Status, 0);
    EXPECT_EQ(o.Err, "");
    EXPECT_EQ(o.Out.size(), row.Content.size());
    // Compared as a bool, so a failure does not print megabytes of binary data.
    EXPECT_TRUE(o.Out == row.Content) << "the copy differs";
  }
}

// A dump line is a four-column offset, a colon, 35 columns of digits, a space, then two 16-column
// texts between separators. A short line is padded to the same width: four bytes give 8 digits,
// and 28 spaces bring that to 36. In the second row the byte C1 is a dot in the ASCII column and A
// in the EBCDIC one.
TEST_F(PassThroughTest, HexFixtures) {
  // Kept out of the literals because a hex escape swallows the hex digits after it: \xDD directly
  // before 0 or A would be read as one longer number.
  const std::string sep = "\xDD";
  struct Row {
    const char* Label;
    std::string Content;
    std::string Expected;
  } rows[] = {
      {"one full line and four bytes", "0123456789ABCDEFGHIJ",
       "   0:30313233 34353637 38394142 43444546 " + sep + "0123456789ABCDEF" + sep +
           "................" + sep + "\n" + "  10:4748494A" + std::string(28, ' ') + sep +
           "GHIJ" + std::string(12, ' ') + sep + "...." + std::string(12, ' ') + sep + "\n"},
      {"ASCII and EBCDIC columns", Bytes({0x41, 0x7F, 0x80, 0x81, 0xC1, 0xF0, 0x40, 0x00}),
       "   0:417F8081 C1F04000" + std::string(19, ' ') + sep + "A\x7F\x80...@." +
           std::string(8, ' ') + sep + ".\".aA0 ." + std::string(8, ' ') + sep + "\n"},
      {"empty file", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    Outcome o = RunZampo(WithFile({Write("fixture.bin", row.Content), "/Hex"}));
    EXPECT_EQ(o.Status, 0);
    EXPECT_EQ(o.Err, "");
    EXPECT_EQ(o.Out, row.Expected);
  }
}

// In a UTF-8 locale the copy is still byte for byte, whatever the bytes.
TEST_F(PassThroughTest, CopyInAUtf8LocaleKeepsEveryByte) {
  std::mt19937 random(9);
  std::string content;
  for (int i = 0; i < 1 << 20; ++i) content.push_back(static_cast<char>(random()));
  // Text that decoding and encoding again could alter: a valid accented letter, an encoded
  // surrogate, a value past U+10FFFF, doubled combining accents, a zero-width space and a
  // right-to-left letter.
  content += "caf\xC3\xA9 \xED\xA0\x80 \xF4\x90\x80\x80 \xCC\x81\xCC\x81 \xE2\x80\x8B \xD7\xA9\n";
  Launch l = WithFile({Write("noise.bin", content)});
  l.Env = {"LC_ALL=C.UTF-8"};
  Outcome o = RunZampo(l);
  EXPECT_EQ(o.Status, 0);
  EXPECT_TRUE(o.Out == content) << "the copy differs";
}

// In a UTF-8 locale the dump is UTF-8 text: each byte of the line as the glyph
// the screen shows; the plain copy stays byte for byte.
TEST_F(PassThroughTest, HexDumpInAUtf8LocaleIsUtf8) {
  std::string content = Bytes({0x41, 0x7F, 0x80, 0x81, 0xC3, 0xA9, 0x40, 0x00});
  Launch plain = WithFile({Write("fixture.bin", content), "/Hex"});
  std::string bytes = RunZampo(plain).Out;
  Launch utf8 = plain;
  utf8.Env = {"LC_ALL=C.UTF-8"};
  Outcome o = RunZampo(utf8);
  EXPECT_EQ(o.Status, 0);
  // The expected text is the dump from the run without a locale, converted a line at a time with
  // the newline kept out of the conversion.
  std::string want;
  for (std::size_t at = 0, end; at < bytes.size(); at = end + 1) {
    end = bytes.find('\n', at);
    want += Glyphs(bytes.substr(at, end - at)) + "\n";
  }
  EXPECT_EQ(o.Out, want);
  // A fixed sample beside the computed text, so a mistake in Glyphs cannot hide one in the
  // program. The literal is split before A, which would otherwise join the hex escape.
  EXPECT_NE(o.Out.find("\xE2\x96\x8C" "A\xE2\x8C\x82\xC3\x87"), std::string::npos) << "\xE2\x96\x8C, then A, \xE2\x8C\x82, \xC3\x87";
  utf8.Args = {utf8.Args[0]};
  EXPECT_TRUE(RunZampo(utf8).Out == content) << "the plain copy is unchanged";
}

// Offset and hex digits of each dump line, as xxd -p prints them.
struct DumpLine {
  unsigned long Offset;
  std::string Hex;
};

// The 35 columns after the first colon hold up to 32 digits and three gaps; dropping blanks and
// lowering the case gives xxd's form. The line "  10:4748494A" becomes offset 16 and "4748494a".
std::vector<DumpLine> ParseDump(const std::string& dump) {
  std::vector<DumpLine> lines;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t colon = line.find(':');
    DumpLine d{std::strtoul(line.substr(0, colon).c_str(), nullptr, 16), ""};
    for (char c : line.substr(colon + 1, 35))
      if (c != ' ') d.Hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lines.push_back(d);
  }
  return lines;
}

TEST_F(PassThroughTest, HexDigitsMatchXxd) {
  if (std::system("command -v xxd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xxd";
  // Past 65536 bytes, so the offset grows a fifth digit.
  std::string content = Random(70001);
  std::string file = Write("random.bin", content);
  std::string xxd;
  if (std::FILE* p = popen(("xxd -p -c16 " + file).c_str(), "r")) {
    xxd = ReadAll(fileno(p));
    pclose(p);
  }
  std::vector<std::string> expected;
  std::istringstream in(xxd);
  for (std::string line; std::getline(in, line);) expected.push_back(line);
  // 70001 bytes are 4375 full lines and one with a single byte. Stopping here also catches an xxd
  // that printed nothing.
  ASSERT_EQ(expected.size(), 4376u);

  for (bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "standard input in pieces of 7 bytes" : "file");
    // Seven does not divide 16, so dump lines have to be put together across the boundaries of the
    // writes.
    Launch l = pipe ? WithPipe({"*", "/hex"}, content, 7) : WithFile({file, "/Hex"});
    Outcome o = RunZampo(l);
    EXPECT_EQ(o.Status, 0);
    std::vector<DumpLine> got = ParseDump(o.Out);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].Offset, i * 16) << "line " << i;
      ASSERT_EQ(got[i].Hex, expected[i]) << "line " << i;
    }
    // Offset 65536 is the first with five digits, and it must widen the field rather than be cut.
    // If the line is absent, npos + 1 wraps to 0 and the start of the dump fails the comparison.
    EXPECT_EQ(o.Out.substr(o.Out.find("\n10000:") + 1, 6), "10000:");
  }
}

TEST_F(PassThroughTest, MessagesGoToTheErrorStream) {
  std::string file = Write("data.txt", "data\n");
  struct Row {
    const char* Label;
    Launch L;
    // An exit status keeps the low eight bits of the program's code: 554 becomes 42 and 593
    // becomes 81.
    int Status;
    std::string Err;  // a part of the error stream
  } rows[] = {
      {"switch error", WithFile({file, "/BoxColor:0"}), 554 & 0xFF,
       "REASON: The value on the \"BoxColor\" switch can't be less than 1.\n"},
      {"switch error, data waiting on a pipe", WithPipe({"*", "/Nope"}, "data\n"), 593 & 0xFF,
       "REASON: Unknown option of \"Nope\".\n"},
      {"missing file", WithFile({Dir + "/missing.txt"}), 255,
       "Can't open \"" + [&] {
         // The message shows the name in upper case, so the scratch directory's part of the path
         // has to be raised as well.
         std::string u = Dir + "/MISSING.TXT";
         for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return u;
       }() + "\" (No such file or directory)\a\n"},
      {"empty name", WithFile({""}), 255, "Can't open \"\" (No such file or directory)\a\n"},
      {"a directory", WithFile({Dir}), 255, "<<  ZAMPO.EXE: Read error (Is a directory)  >>\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    Outcome o = RunZampo(row.L);
    EXPECT_EQ(o.Status, row.Status);
    EXPECT_NE(o.Err.find(row.Err), std::string::npos) << o.Err;
    EXPECT_EQ(o.Out, "");
  }
}

TEST_F(PassThroughTest, NonBlockingPipeWaitsForItsData) {
  for (const char* hex : {"", "/Hex"}) {
    SCOPED_TRACE(*hex ? "hex" : "copy");
    // Two writes of five bytes, each after a delay, so a read in between finds the pipe empty and
    // fails with EAGAIN, which must not be taken for the end or an error.
    Launch l = WithPipe({"*"}, "late\ndata\n", 5);
    if (*hex) l.Args.push_back(hex);
    l.NonBlocking = true;
    Outcome o = RunZampo(l);
    EXPECT_EQ(o.Status, 0);
    EXPECT_EQ(o.Err, "");
    if (*hex) {
      // Both writes must share one dump line: its digits run on from "late\n" into "data\n"
      // without a break.
      EXPECT_EQ(o.Out.substr(0, 31), "   0:6C617465 0A646174 610A    ");
    } else {
      EXPECT_EQ(o.Out, "late\ndata\n");
    }
  }
}

TEST_F(PassThroughTest, ReaderGoingAwayEndsQuietly) {
  // 8 MiB is far more than a pipe holds, so the program is still writing when the reader closes.
  std::string file = Write("big.txt", std::string(8 << 20, 'z'));
  for (const char* mode : {"", "/Hex"}) {
    SCOPED_TRACE(*mode ? "hex" : "copy");
    Launch l = WithFile({file});
    if (*mode) l.Args.push_back(mode);
    l.ReadLimit = 10;
    Outcome o = RunZampo(l);
    EXPECT_EQ(o.Status, 0);
    EXPECT_EQ(o.Err, "");
    EXPECT_GE(o.Out.size(), 10u);
  }
}


// What the arguments and standard input start: with no terminal on standard
// output, viewing standard input shows as its copy.
TEST_F(PassThroughTest, StartUpFromArgumentsAndStandardInput) {
  const std::string text = "from standard input\n";
  std::string file = Write("in.txt", text);
  std::string dash = Write("-", "the file named -\n");
  std::string dir = Dir;
  // Works on its own copy of the Launch; the path counts because WithFile leaves StdinPipe false.
  auto in = [](Launch l, std::string path) {
    l.StdinPath = std::move(path);
    return l;
  };
  struct Row {
    const char* Label;
    Launch L;
    // 903 is seen as 135, its low eight bits.
    int Status;
    std::string Out;
    std::string Err;  // a part of the error stream
    bool Usage = false;  // the usage screen on standard output instead of Out
  } rows[] = {
      {"no argument, a pipe", WithPipe({}, text), 0, text, ""},
      {"no argument, a regular file", in(WithFile({}), file), 0, text, ""},
      {"no argument, /dev/null: the usage screen", in(WithFile({}), "/dev/null"), 903 & 0xFF, "",
       "REASON: No parameters were passed.\n"},
      {"no argument, a terminal: the usage screen", in(WithFile({}), "tty"), 903 & 0xFF, "",
       "REASON: No parameters were passed.\n"},
      {"-, a pipe", WithPipe({"-"}, text), 0, text, ""},
      {"-, a file", in(WithFile({"-"}), file), 0, text, ""},
      {"./- is a file", WithFile({dir + "/./-"}), 0, "the file named -\n", ""},
      {"- with a switch", WithPipe({"-", "/TabWidth:4"}, text), 0, text, ""},
      {"- with a bad switch", WithPipe({"-", "/Nope"}, text), 593 & 0xFF, "",
       "REASON: Unknown option of \"Nope\".\n"},
      {"- with /Hex", WithPipe({"-", "/Hex"}, "AB"), 0,
       "   0:4142" + std::string(32, ' ') + "\xDD" "AB" + std::string(14, ' ') + "\xDD" ".." +
           std::string(14, ' ') + "\xDD\n",
       ""},
      {"--version", WithPipe({"--version"}, text), 0, "zampo " ZAMPO_VERSION "\n", ""},
      {"--help", WithFile({"--help"}), 0, "", "", true},
      {"-h", in(WithFile({"-h"}), "tty"), 0, "", "", true},
      {"--help among other arguments is a file name", WithFile({"--help", "/Gap"}), 255, "",
       "Can't open \"--HELP\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    Outcome o = RunZampo(row.L);
    EXPECT_EQ(o.Status, row.Status);
    EXPECT_NE(o.Err.find(row.Err), std::string::npos) << o.Err;
    // Searching for an empty string succeeds in any text, so rows that expect silence need this
    // exact check.
    if (row.Err.empty()) {
      EXPECT_EQ(o.Err, "");
    }
    if (!row.Usage) {
      EXPECT_EQ(o.Out, row.Out);
    } else {
      // The usage screen, without its reason, on standard output.
      EXPECT_NE(o.Out.find("SYNTAX:\n"), std::string::npos) << o.Out;
      EXPECT_NE(o.Out.find("    /Raw  "), std::string::npos);
      EXPECT_EQ(o.Out.find("REASON"), std::string::npos);
    }
  }
}

// The bytes that a compressing tool makes of content.
std::string Compress(const char* tool, const std::string& content) {
  char name[] = "/tmp/zampo-pack-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) return "";
  close(fd);
  std::string packed;
  if (std::FILE* p = popen((std::string(tool) + " <" + name).c_str(), "r")) {
    packed = ReadAll(fileno(p));
    pclose(p);
  }
  std::remove(name);
  return packed;
}

TEST_F(PassThroughTest, CompressedInputIsCopiedDecompressed) {
  const std::string content = AllByteValues(300);
  const std::string gzip = Compress("gzip -c", content);
  // The whole table is built before the first run, so the packed files need names of their own.
  struct Row {
    const char* Label;
    Launch L;
  } rows[] = {
      {"gzip", WithFile({Write("a.gz", gzip)})},
      {"bzip2", WithFile({Write("a.bz2", Compress("bzip2 -c", content))})},
      {"xz", WithFile({Write("a.xz", Compress("xz -c", content))})},
      {"zstd", WithFile({Write("a.zst", Compress("zstd -q -c", content))})},
      {"gzip through a pipe in pieces of 5 bytes", WithPipe({"*"}, gzip, 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    Outcome o = RunZampo(row.L);
    EXPECT_EQ(o.Status, 0);
    EXPECT_EQ(o.Err, "");
    EXPECT_TRUE(o.Out == content) << "the copy differs: " << o.Out.size() << " bytes";
  }
  // The hex dump of the decompressed bytes.
  Outcome plain = RunZampo(WithFile({Write("plain.bin", content), "/Hex"}));
  Outcome packed = RunZampo(WithPipe({"*", "/Hex"}, gzip, 7));
  EXPECT_EQ(packed.Status, 0);
  EXPECT_TRUE(packed.Out == plain.Out);
}

TEST_F(PassThroughTest, TruncatedGzipCopiesWhatWasDecodedThenFails) {
  std::string content;
  // The products stay below 2^31, and the remainders vary enough that gzip cannot shrink the text
  // to almost nothing; half of the packed file therefore still holds a good part of it.
  for (int i = 0; i < 200000; ++i) content += std::to_string(i * 7919 % 100003) + "\n";
  std::string gzip = Compress("gzip -c", content);
  std::string file = Write("cut.gz", gzip.substr(0, gzip.size() / 2));
  Outcome o = RunZampo(WithFile({file}));
  EXPECT_EQ(o.Status, 255);
  EXPECT_EQ(o.Err, "<<  ZAMPO.EXE: Read error (gzip: unexpected end of file)  >>\n");
  EXPECT_GT(o.Out.size(), content.size() / 4);
  // Compares just as many bytes as came out, so the output must be a prefix of the content.
  EXPECT_EQ(content.compare(0, o.Out.size(), o.Out), 0) << "the decoded start, nothing else";
}

}  // namespace
