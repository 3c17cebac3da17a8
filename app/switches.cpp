// Switches: one command-line argument or one blank-separated piece of an
// environment variable, "/Name", "/Name:Value" or "-Name..." (':' being the
// current Separator), changes a field of Opt or defines a highlight string.
// Every error shows the usage screen with its reason on the error stream and
// ends the program with a code of its own.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app.h"
#include "console.h"
#include "seam.h"

const OptionEntry OptionTable[] = {
    {"EOF", 1, 'I'},
    {"Gap", 2, 'I'},
    {"Hex", 4, 'I'},
    {"TransparentBar", 3, 'I'},
    {"FileText", 1001, 'I'},
    {"BoxColor", 1002, 'I'},
    {"StatusLineColor", 1003, 'I'},
    {"DefaultLineColor", 1004, 'I'},
    {"BarColor", 1005, 'I'},
    {"FoundColor", 1006, 'I'},
    {"PastEofColor", 1007, 'I'},
    {"PastEofCharacter", 1008, 'I'},
    {"ColumnShift", 1009, 'I'},
    {"TabWidth", 1011, 'I'},
    {"EnvVar", 1012, 'I'},
    {nullptr, 0, 0},
};

namespace {

constexpr std::size_t SwitchBufferSize = 300;
constexpr std::size_t EnvNameBufferSize = 100;
constexpr int MaxEnvNesting = 16;
constexpr int CodeSeparator = 1010;

const char BorderLine[] =
    "[]---------------------------------------------------------------------------[]\n";

const char OptionsText[] =
    "OPTIONS:\n"
    "~~~~~~~\n"
    "    /EnvVar:VarName        - Load commands from specified env variable\n"
    "    /EOF                   - Show End Of File\n"
    "    /Gap                   - Left space on left & right side of text\n"
    "    /Hex                   - Start displaying in hex (don't use as filter!)\n"
    "    /TransparentBar        - Bar does not change foreground color of line\n"
    "    /FileText:Text         - Specify new text for status line (%%s=filename)\n"
    "    /BoxColor:Attr         - Color of border\n"
    "    /StatusLineColor:Attr  - Color of Status Line\n"
    "    /DefaultLineColor:Attr - Color of each line of text\n"
    "    /BarColor:Attr         - Color of Bar (current posn)\n"
    "    /FoundColor:Attr       - Color of Found text\n"
    "    /PastEofColor:Attr     - Color of area past EOF\n"
    "    /PastEofCharacter:Char - Char displayed in area past EOF\n"
    "    /ColumnShift:Amount    - How much to move on left/right arrows (def=%d)\n"
    "    /TabWidth:Amount       - Expand tabs how much? (0=None)\n"
    "    /HighlightText:Attr    - Define up to %d highlight strings\n"
    "    /:Char                 - Define new seperator to replace ':'\n"
    "\n";

int EnvNesting = 0;

struct NestingLevel {
  NestingLevel() { ++EnvNesting; }
  ~NestingLevel() { --EnvNesting; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
};

// "| " + the title, its three parts spread over 75 columns + " |".
void WriteTitleLine() {
  std::string left = std::string("ZAMPO.EXE Version ") + ZampoVersion;
  const std::string middle = "(C) ZAMPO developers";
  const std::string right = "(View Text File)";
  std::size_t room = 75 - left.size() - middle.size() - right.size();
  std::string line = "| " + left + std::string(room / 2, ' ') + middle +
                     std::string(room - room / 2, ' ') + right + " |\n";
  std::fputs(line.c_str(), stderr);
}

// The /FileText value as a format with one string argument: only %s and %% are
// honoured, any other '%' stands for itself. Cut to the 200-character buffer.
void FormatFileText(const char* format, const char* argument) {
  std::string text;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      text += argument;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  std::size_t n = std::min(text.size(), sizeof Viewer.FileTextBuffer - 1);
  text.copy(Viewer.FileTextBuffer, n);
  Viewer.FileTextBuffer[n] = '\0';
  Opt.FileText = Viewer.FileTextBuffer;
}

void AddHighlight(const char* name, const char* value) {
  if (Opt.HighlightCount >= MaxHighlights)
    ShowUsage(598, "Too many highlight strings (max = %d)", MaxHighlights);
  char* text = SeamMayAllocate() ? strdup(name) : nullptr;
  if (!text) {
    std::fputs("Ran out of memory while processing a highlight string\n\a", stderr);
    PauseAfterMessage(stderr, 1500);
    AppExit(608);
  }
  UpperCaseInPlace(text, std::strlen(text));
  HighlightString& h = Opt.Highlights[Opt.HighlightCount];
  h.Text = text;
  h.Attr = static_cast<std::uint8_t>(ParseSwitchNumber(value, 1, 255, name));
  ++Opt.HighlightCount;
}

std::uint8_t ParseColor(const char* value, const char* name) {
  return static_cast<std::uint8_t>(ParseSwitchNumber(value, 1, 255, name));
}

}  // namespace

int FindOption(const char* name, const OptionEntry* table) {
  if (name[0] == '\0') return -5;
  for (const OptionEntry* row = table; row->Name; ++row) {
    bool match = row->Kind == 'S' ? std::strcmp(name, row->Name) == 0
                                  : SameIgnoringCase(name, row->Name);
    if (match) return row->Code;
  }
  return -6;
}

long ParseSwitchNumber(const char* value, long min, long max, const char* switchName) {
  char* end = nullptr;
  errno = 0;
  // Out of range gives LONG_MIN or LONG_MAX, which the limits then refuse.
  long number = std::strtol(value, &end, 0);
  if (*end != '\0')
    ShowUsage(550, "Invalid integer value of \"%s\" on switch \"%s\"", value, switchName);
  if (number < min)
    ShowUsage(554, "The value on the \"%s\" switch can't be less than %ld", switchName, min);
  if (number > max)
    ShowUsage(556, "The value on the \"%s\" switch can't be greater than %ld", switchName, max);
  return number;
}

void ProcessSwitch(const char* text) {
  if (text[0] != '/' && text[0] != '-')
    ShowUsage(575, "Must specify \"/\" or \"-\" on all switches");

  // The work buffer: a longer switch is cut to it.
  char work[SwitchBufferSize];
  std::size_t length = std::min(std::strlen(text + 1), sizeof work - 1);
  std::memcpy(work, text + 1, length);
  work[length] = '\0';

  const char* name = work;
  const char* value = nullptr;
  if (char* separator = std::strchr(work, Opt.Separator)) {
    *separator = '\0';
    value = separator + 1;
  }

  int code = name[0] == '\0' ? CodeSeparator : FindOption(name, OptionTable);
  if (code < 0) {
    if (!value) ShowUsage(593, "Unknown option of \"%s\"", name);
    AddHighlight(name, value);
    return;
  }
  if (code >= 1000 && !value)
    ShowUsage(624, "No '%c' supplied (a value must be specified)", Opt.Separator);

  switch (code) {
    case 1: Opt.Eof = true; break;
    case 2: Opt.Gap = true; break;
    case 3: Opt.TransparentBar = true; break;
    case 4: Opt.Hex = true; break;
    case 1001: FormatFileText(value, Opt.Pipe ? "{Pipe}" : (InputName ? InputName : "")); break;
    case 1002: Opt.BoxColor = ParseColor(value, name); break;
    case 1003: Opt.StatusLineColor = ParseColor(value, name); break;
    case 1004: Opt.DefaultLineColor = ParseColor(value, name); break;
    case 1005: Opt.BarColor = ParseColor(value, name); break;
    case 1006: Opt.FoundColor = ParseColor(value, name); break;
    case 1007: Opt.PastEofColor = ParseColor(value, name); break;
    case 1008:
      if (std::strlen(value) != 1)
        ShowUsage(720, "Expected a single character to be specified on the \"%s\" switch", name);
      Opt.PastEofCharacter = static_cast<unsigned char>(value[0]);
      break;
    case 1009: {
      // The window's Cols as the switches read so far make it.
      long max = static_cast<long>(ScreenCols) - (Opt.Gap ? 4 : 2);
      Opt.ColumnShift = static_cast<std::int32_t>(ParseSwitchNumber(value, 1, max, name));
      break;
    }
    case CodeSeparator:
      if (std::strlen(value) != 1)
        ShowUsage(728, "Expected a single character to be specified on the \"%s\" switch", name);
      Opt.Separator = value[0];
      break;
    case 1011: Opt.TabWidth = static_cast<std::int32_t>(ParseSwitchNumber(value, 0, 100, name)); break;
    case 1012: LoadEnvSwitches(value); break;
    default:
      // A table row without a handler.
      ShowUsage(746, "%s(%d) BUG: Unknown option of %d", ".\\ZAMPO", 746, code);
  }
  if (code < 1000 && value) ShowUsage(752, "Unused parameters on command \"%s\"", text);
}

int LoadEnvSwitches(const char* name) {
  char upper[EnvNameBufferSize];
  std::size_t length = std::min(std::strlen(name), sizeof upper - 1);
  std::memcpy(upper, name, length);
  upper[length] = '\0';
  UpperCaseInPlace(upper, length);

  const char* found = std::getenv(upper);
  if (!found) return 820;
  // Variables that name each other would otherwise load without end.
  if (EnvNesting >= MaxEnvNesting)
    ShowUsage(830, "Environment variables nest too deeply at \"%s\" (max = %d)", upper,
              MaxEnvNesting);
  NestingLevel level;

  // A copy: a nested load or a later change of the environment can't move it.
  const std::string value = found;
  std::size_t start = 0;
  while (start < value.size()) {
    std::size_t blank = value.find(' ', start);
    if (blank == std::string::npos) blank = value.size();
    ProcessSwitch(value.substr(start, blank - start).c_str());
    start = blank + 1;
  }
  return 0;
}

void ShowUsage(int exitCode, const char* format, ...) {
  DosBeep(1000, 80);
  std::fputs("\n\n", stderr);
  std::fputs(BorderLine, stderr);
  WriteTitleLine();
  std::fputs(BorderLine, stderr);
  std::fputs("\n"
             "SYNTAX:\n"
             "~~~~~~\n"
             "    ZAMPO[.EXE] OneFileName|* [/Options|-Options]\n"
             "\n",
             stderr);
  PauseAfterMessage(stderr, 1000);

  std::fprintf(stderr, OptionsText, (2 * ScreenCols) / 3, MaxHighlights);
  std::fputs("REASON: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs(".\n", stderr);
  PauseAfterMessage(stderr, 1500);
  AppExit(exitCode);
}
