// The switches from the command line and from environment variables, any bytes
// in them. Every refusal has an exit code that the README lists and a reason
// (but for the lack of memory, said at once); every run that passes leaves each
// option within its range, and has taken no switch or variable name longer than
// its limit.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "console.h"
#include "fuzz_input.h"
#include "memory_console.h"

namespace {

constexpr std::size_t SwitchLimit = 300;  // characters, its '/' or '-' included
constexpr std::size_t EnvNameLimit = 99;

// The first column of the README's table of exit codes.
std::set<int> DocumentedCodes() {
  std::set<int> codes;
  std::ifstream readme(ZAMPO_SOURCE_DIR "/README.md");
  std::string line;
  bool inTable = false;
  while (std::getline(readme, line)) {
    if (line.rfind("## ", 0) == 0) inTable = line == "## Exit codes";
    if (inTable && line.rfind("| ", 0) == 0 && line.size() > 2 && std::isdigit(line[2] & 0xFF))
      codes.insert(std::atoi(line.c_str() + 2));
  }
  return codes;
}

const char* const Names[] = {
    "EOF", "Gap", "Hex", "TransparentBar", "FileText", "BoxColor", "StatusLineColor",
    "DefaultLineColor", "BarColor", "FoundColor", "PastEofColor", "PastEofCharacter",
    "ColumnShift", "TabWidth", "EnvVar", "", "Error", "warn",
};
const char* const Values[] = {"", "0", "1", "255", "256", "0x4E", "-0", " +7", "99999999999999999999",
                              "010", "x", "F1", "F2", "%s%%", "ab"};
const char* const Variables[] = {"ZAMPO", "F1", "F2"};

// A switch: mostly a known name with a value, now and then raw bytes; some run
// past the limit, a few just to it.
std::string Switch(FuzzInput& in) {
  std::uint8_t kind = in.Byte();
  if (kind % 8 == 0) return in.Text(40);
  std::string s = kind & 0x40 ? "-" : "/";
  s += Names[in.Byte() % std::size(Names)];
  if (kind & 0x80) {
    s += ':';
    s += kind & 0x20 ? in.Text(12) : Values[in.Byte() % std::size(Values)];
  }
  if (kind % 8 == 1) {
    std::size_t target = SwitchLimit - 2 + in.Byte() % 5;  // around the limit
    std::size_t at = s.find(':') == std::string::npos ? s.size() : s.find(':') + 1;
    if (s.size() < target) s.insert(at, target - s.size(), kind & 0x10 ? '0' : 'x');
  } else if (kind % 8 == 2) {
    s += std::string(in.Byte() * 4, 'a');
  }
  return s;
}

// A variable set through putenv with a buffer of its own: setenv keeps every
// value it replaces, and a long run would grow without end.
void SetVariable(std::size_t i, const char* name, const std::string& value) {
  static char entries[std::size(Variables)][8192];
  std::string entry = std::string(name) + "=" + value;
  FUZZ_CHECK(i < std::size(entries) && entry.size() < sizeof entries[i]);
  unsetenv(name);
  entry.copy(entries[i], entry.size());
  entries[i][entry.size()] = '\0';
  putenv(entries[i]);
}

bool Colour(std::uint8_t c) { return c >= 1; }

void CheckRanges(std::uint16_t cols, std::int32_t defaultShift) {
  FUZZ_CHECK(Colour(Opt.BoxColor) && Colour(Opt.StatusLineColor) && Colour(Opt.DefaultLineColor));
  FUZZ_CHECK(Colour(Opt.BarColor) && Colour(Opt.FoundColor) && Colour(Opt.PastEofColor));
  FUZZ_CHECK(Opt.TabWidth >= 0 && Opt.TabWidth <= 100);
  FUZZ_CHECK(Opt.ColumnShift == defaultShift || (Opt.ColumnShift >= 1 && Opt.ColumnShift <= cols - 2));
  FUZZ_CHECK(Opt.Separator != '\0');
  FUZZ_CHECK(Opt.HighlightCount >= 0 && Opt.HighlightCount <= MaxHighlights);
  for (int i = 0; i < Opt.HighlightCount; ++i) {
    const HighlightString& h = Opt.Highlights[i];
    FUZZ_CHECK(h.Text && h.Attr >= 1);
    for (const char* p = h.Text; *p; ++p) FUZZ_CHECK(!(*p >= 'a' && *p <= 'z'));
  }
  FUZZ_CHECK(Opt.FileText && std::strlen(Opt.FileText) < sizeof Viewer.FileTextBuffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<int> documented = DocumentedCodes();
  FUZZ_CHECK(documented.size() > 10);
  FuzzInput in(data, size);
  MemoryConsole con(25, static_cast<std::uint16_t>(in.Range(1, 300)));
  ConsoleInstall(&con);
  MeasureScreen(false);
  static std::string argument;
  argument = in.Byte() & 1 ? "*" : "file.txt";

  // Switches, and the pieces of the variables: a blank between two.
  std::vector<std::string> pieces;  // all that a passing run must have taken
  bool newSeparator = false;        // some switch may have changed it from ':'
  for (std::size_t v = 0; v < std::size(Variables); ++v) {
    const char* name = Variables[v];
    std::uint8_t n = in.Byte() % 4;
    if (n == 0) {
      unsetenv(name);
      continue;
    }
    std::string value;
    for (std::uint8_t i = 0; i < n; ++i) {
      value += (i ? " " : "") + Switch(in);
    }
    SetVariable(v, name, value);
    newSeparator |= value.find(" /:") != std::string::npos || value.find(" -:") != std::string::npos ||
                    value.rfind("/:", 0) == 0 || value.rfind("-:", 0) == 0;
    // ZAMPO is always read; its pieces are what lies between blanks.
    for (std::size_t at = 0; name == Variables[0] && at < value.size();) {
      std::size_t blank = std::min(value.find(' ', at), value.size());
      pieces.push_back(value.substr(at, blank - at));
      at = blank + 1;
    }
  }
  std::vector<std::string> args;
  for (int n = in.Byte() % 6; n > 0; --n) args.push_back(Switch(in));
  pieces.insert(pieces.end(), args.begin(), args.end());
  for (const std::string& a : args) newSeparator |= a.rfind("/:", 0) == 0 || a.rfind("-:", 0) == 0;
  con.FailAllocations = in.Byte() == 0xFF ? 1 : 0;

  SetDefaultOptions(argument.data());
  const std::int32_t defaultShift = Opt.ColumnShift;
  SwitchError error;
  LoadEnvSwitches("ZAMPO", error);
  for (std::size_t i = 0; i < args.size() && !error.Code; ++i) error = ProcessSwitch(args[i].c_str());
  int code = error.Code;

  if (code != 0) {
    FUZZ_CHECK(documented.count(code) == 1);
    // The lack of memory has been said already; every other refusal has a reason.
    FUZZ_CHECK(error.Reason.empty() == (code == 608));
  } else {
    CheckRanges(ScreenCols, defaultShift);
    for (const std::string& p : pieces) {
      FUZZ_CHECK(p.size() <= SwitchLimit);
      if (!newSeparator && p.size() > 8 && SameIgnoringCase(p.substr(1, 7), "EnvVar:"))
        FUZZ_CHECK(p.size() - 8 <= EnvNameLimit);
    }
  }

  SeamResetRun();
  for (const char* name : Variables) unsetenv(name);
  ConsoleInstall(nullptr);
  return 0;
}
