// Start-up: measure the screen, fill the settings with their defaults, apply the
// switches of the ZAMPO variable and then of the command line, find the help file
// and open the input; then hand over to the viewer, or, with no terminal on
// standard output, copy the input there.
//
// Standard input is the input for "*" and "-", and, as other programs expect of a
// pager, for no argument at all when it carries data (a pipe, a socket or a
// file); with a terminal or a device there the usage screen says how to start.
// "--help", "-h" and "--version" as the only argument answer on standard output.
//
// The file is opened under its name as given (OpenName); InputName is an
// upper-cased copy, for showing only. Messages that would go to the output stream
// go to the error stream when the output carries the data (NoTerminal).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app.h"
#include "console.h"
#include "decompress.h"
#include "lineform.h"

namespace {

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// path with a trailing ".exe" (any case) replaced by ".inf", or ".inf" added.
std::string BesideExecutable(std::string path) {
  std::size_t n = path.size();
  if (n >= 4 && SameIgnoringCase(std::string_view(path).substr(n - 4), ".EXE")) path.resize(n - 4);
  return path + ".inf";
}

// The installed place: ../share/zampo/zampo.inf from the executable's directory.
std::string InShare(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  return dir + "/../share/zampo/zampo.inf";
}

// HelpPath holds 299 characters; a longer path could only name another file.
bool SetHelpPath(const std::string& path) {
  if (path.size() >= sizeof Viewer.HelpPath) return false;
  path.copy(Viewer.HelpPath, path.size());
  Viewer.HelpPath[path.size()] = '\0';
  return true;
}

}  // namespace

std::FILE* MessageStream() { return NoTerminal ? stderr : stdout; }

void MeasureScreen(bool report) {
  ScreenRows = 25;
  ScreenCols = 80;
  if (NoTerminal) return;
  VioModeInfo mode{};
  int rc = VioGetMode(mode);
  if (rc != 0) {
    if (report)
      std::fprintf(stderr, "ERROR: VioGetMode failed with Rc= %hu (assuming screen=25x80)\a\n",
                   static_cast<unsigned short>(rc));
    return;
  }
  ScreenRows = mode.Rows;
  ScreenCols = mode.Cols;
}

void SetDefaultOptions(const char* fileArgument) {
  Opt = Options{};
  Opt.BoxColor = 0x1E;
  Opt.StatusLineColor = 0x3B;
  Opt.DefaultLineColor = 0x1F;
  Opt.BarColor = 0x5E;
  Opt.PastEofColor = 0x7F;
  Opt.FoundColor = 0x2F;
  Opt.LegendColor = 0x31;
  Opt.LegendKeyColor = 0x3E;
  Opt.Separator = ':';
  Opt.PastEofCharacter = 0xFA;
  Opt.ColumnShift = (2 * ScreenCols) / 3;
  Opt.TabWidth = 8;
  Opt.HighlightCount = 0;

  OpenName = const_cast<char*>(fileArgument);
  InputNameStore = fileArgument;
  InputName = InputNameStore.data();
  Opt.FileText = InputName;
  if (std::strcmp(fileArgument, "*") == 0 || std::strcmp(fileArgument, "-") == 0) {
    Opt.Pipe = true;
    Opt.FileText = "{Pipe}";
  }
}

void FindHelpFile() {
  Viewer.HelpPath[0] = '\0';
  std::string name;
  int rc = DosGetInfoBlocks(name);
  if (rc != 0) {
    std::fprintf(MessageStream(),
                 "DosGetInfoBlocks() failed (RC=%lu), may not be able to access help.\n",
                 static_cast<unsigned long>(rc));
    // Without the program's own path there is nothing to look beside: the name
    // stands untested.
    SetHelpPath("zampo.inf");
    return;
  }
  std::string path;
  rc = DosQueryModuleName(path);
  if (rc != 0) {
    std::fprintf(MessageStream(),
                 "DosQueryModuleName() failed (RC=%lu), may not be able to access help.\n",
                 static_cast<unsigned long>(rc));
    path = name;
  }
  for (const std::string& candidate : {BesideExecutable(path), InShare(path)})
    if (FileExists(candidate) && SetHelpPath(candidate)) return;
}

// The name as shown: upper case; in UTF-8 other letters too, where the upper
// one takes as many bytes.
void UpperCaseName(char* text, std::size_t length) {
  UpperCaseInPlace(text, length);
  if (!ConsoleTextIsUtf8()) return;
  for (std::size_t at = 0; at < length;) {
    Decoded d = DecodeUtf8(std::string_view(text + at, length - at));
    if (d.Length < 2) {
      ++at;
      continue;
    }
    std::string upper;
    if (FoldCase(d.Char) == d.Char) AppendUtf8(upper, CaseMate(d.Char));
    if (upper.size() == d.Length) upper.copy(text + at, d.Length);
    at += d.Length;
  }
}

int OpenInput(const char* name) {
  // Others may read and write the file meanwhile: no lock is taken. A FIFO that
  // no writer has opened yet must not hold up the start: it is opened without
  // waiting, and the reader waits for its data together with the keys.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  int error = errno;
  std::string shown = name;
  UpperCaseName(shown.data(), shown.size());
  // After a hex toggle the screen is still taken; the message goes to the
  // terminal as it was.
  ConsoleGiveBack();
  std::fprintf(MessageStream(), "Can't open \"%s\" (%s)\a\n", shown.c_str(), std::strerror(error));
  return -1;
}

int OpenViewerInput() {
  if (Opt.Pipe) {
    Source.Open(DecodingReader(DescriptorReader(STDIN_FILENO, false), Opt.Raw), Opt.Hex);
    return 0;
  }
  UpperCaseName(InputName, std::strlen(InputName));
  int fd = OpenInput(OpenName);
  // The terminal keeps the message after the end: no pause over it.
  if (fd < 0) {
    Source.Close();
    return 255;
  }
  Source.Open(DecodingReader(DescriptorReader(fd, true), Opt.Raw), Opt.Hex);
  return 0;
}

namespace {

// Standard input is a pipe, a FIFO, a socket or a regular file: something to
// view when no argument names the input.
bool StandardInputHasData() {
  struct stat status;
  if (fstat(STDIN_FILENO, &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode);
}

// "--help", "-h" (the usage screen) or "--version" (one line) on standard
// output, and the exit status; nothing for any other argument.
std::optional<int> AnswerQuery(std::string_view argument) {
  if (argument == "--version") {
    std::printf("zampo %s\n", ZampoVersion);
    return 0;
  }
  if (argument == "--help" || argument == "-h") {
    MeasureScreen(false);
    WriteUsage(stdout);
    return 0;
  }
  return std::nullopt;
}

// The start-up up to the end of the run; the exit status.
int Start(int argc, char** argv) {
  NoTerminal = !isatty(STDOUT_FILENO);
  if (argc == 2)
    if (std::optional<int> rc = AnswerQuery(argv[1])) return *rc;
  const char* input = argc >= 2 ? argv[1] : "-";
  if (argc < 2 && !StandardInputHasData()) {
    // The usage screen shows the default shift of the measured screen.
    MeasureScreen(false);
    return ShowUsage(SwitchError{903, "No parameters were passed"});
  }
  // A terminal that cannot address the cursor cannot show the screen: the input
  // is copied instead, as without a terminal.
  if (!NoTerminal) {
    std::string why = ConsoleUnusable();
    if (!why.empty()) {
      std::fprintf(stderr, "zampo: %s: copying the input\n", why.c_str());
      NoTerminal = true;
    }
  }
  MeasureScreen(true);
  SetDefaultOptions(input);
  SwitchError error;
  LoadEnvSwitches("ZAMPO", error);
  for (int i = 2; i < argc && !error.Code; ++i) error = ProcessSwitch(argv[i]);
  if (error.Code) return ReportSwitchError(error);
  ConsoleSetTextUtf8(ConsoleLocaleIsUtf8() && !Opt.Cp437);
  FindHelpFile();
  if (int rc = OpenViewerInput()) return rc;
  if (NoTerminal) return CopyInputToOutput();
  return RunViewer();
}

}  // namespace

int ZampoMain(int argc, char** argv) { return AppEnd(Start(argc, argv)); }
