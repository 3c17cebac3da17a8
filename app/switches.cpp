// Switches: one command-line argument or one blank-separated piece of an
// environment variable, "/Name", "/Name:Value" or "-Name..." (':' being the
// current Separator), changes a field of Opt or defines a highlight string.
// Every error is returned as a code of its own with its reason, for the start-up
// to show on the usage screen and end with.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app.h"
#include "console.h"
#include "seam.h"

// Turns switch text into settings. ProcessSwitch takes one argument and LoadEnvSwitches one
// variable; both end in ApplySwitch, which cuts the text at the separator, looks the name up in
// this table and stores the checked value in Opt. An /EnvVar switch leads from there into
// LoadVariable, which splits the variable and hands its pieces back to ApplySwitch with a higher
// nesting count. Switches act in the order they are read, so a later value replaces an earlier one
// and a new separator holds for the switches after it. Opt's defaults, InputName and ScreenCols
// must be set first, because some switches read them.
const OptionEntry OptionTable[] = {
    {"EOF", OptionCode::Eof, NameMatch::AnyCase},
    {"Gap", OptionCode::Gap, NameMatch::AnyCase},
    {"Hex", OptionCode::Hex, NameMatch::AnyCase},
    {"CP437", OptionCode::Cp437, NameMatch::AnyCase},
    {"Raw", OptionCode::Raw, NameMatch::AnyCase},
    {"Follow", OptionCode::Follow, NameMatch::AnyCase},
    {"TransparentBar", OptionCode::TransparentBar, NameMatch::AnyCase},
    {"FileText", OptionCode::FileText, NameMatch::AnyCase},
    {"BoxColor", OptionCode::BoxColor, NameMatch::AnyCase},
    {"StatusLineColor", OptionCode::StatusLineColor, NameMatch::AnyCase},
    {"DefaultLineColor", OptionCode::DefaultLineColor, NameMatch::AnyCase},
    {"BarColor", OptionCode::BarColor, NameMatch::AnyCase},
    {"FoundColor", OptionCode::FoundColor, NameMatch::AnyCase},
    {"PastEofColor", OptionCode::PastEofColor, NameMatch::AnyCase},
    {"PastEofCharacter", OptionCode::PastEofCharacter, NameMatch::AnyCase},
    {"ColumnShift", OptionCode::ColumnShift, NameMatch::AnyCase},
    {"TabWidth", OptionCode::TabWidth, NameMatch::AnyCase},
    {"EnvVar", OptionCode::EnvVar, NameMatch::AnyCase},
    {nullptr, OptionCode{}, NameMatch::AnyCase},
};

namespace {

constexpr std::size_t SwitchBufferSize = 300;   // the switch without its '/', and a NUL
constexpr std::size_t EnvNameBufferSize = 100;  // a variable's name and a NUL
constexpr int TooLongCode = 740;
constexpr std::size_t NameShown = 40;  // of a name too long: the rest is "..."
// The outermost variable loads at nesting 0, so a chain of 16 variables is read and the
// seventeenth is refused.
constexpr int MaxEnvNesting = 16;

// The error of code with its reason formatted.
__attribute__((format(printf, 2, 3))) SwitchError Refused(int code, const char* format, ...) {
  // Formatting uses up an argument list, so the first pass, which only measures, and the second,
  // which writes, need one each.
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A failed measurement gives an empty reason, and ReportSwitchError then ends with the code
  // alone, without the usage screen.
  std::string reason(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(reason.data(), reason.size() + 1, format, again);
  va_end(again);
  return SwitchError{code, reason};
}

// A name as a reason shows it: a long one by its start.
std::string Shown(std::string_view name) {
  // The cut counts bytes: a name of 41 comes out as its first 40 and three dots, 43 in all.
  if (name.size() <= NameShown) return std::string(name);
  return std::string(name.substr(0, NameShown)) + "...";
}

const char BorderLine[] =
    "[]---------------------------------------------------------------------------[]\n";

// This text is itself a printf format: %d stands for the default shift and then for the highlight
// limit, in that order, and a percent sign to be printed must be doubled. A new placeholder needs
// a matching argument in WriteUsageOptions.
const char OptionsText[] =
    "OPTIONS:\n"
    "~~~~~~~\n"
    "    /EnvVar:VarName        - Load commands from specified env variable\n"
    "    /EOF                   - Show End Of File\n"
    "    /Gap                   - Left space on left & right side of text\n"
    "    /Hex                   - Start displaying in hex (don't use as filter!)\n"
    "    /CP437                 - Show each byte as one CP437 character\n"
    "    /Raw                   - Show the file's own bytes (no colours, no decompression)\n"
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

// nesting: how many variables are being loaded around the switch.
SwitchError ApplySwitch(const char* text, int nesting);
int LoadVariable(const char* name, int nesting, SwitchError& error);

// "| " + the title, its three parts spread over 75 columns + " |".
void WriteTitleLine(std::FILE* out) {
  std::string left = std::string("ZAMPO.EXE Version ") + ZampoVersion;
  const std::string middle = "(C) ZAMPO developers";
  const std::string right = "(View Text File)";
  // The fixed parts take 54 columns, which leaves 21 for the version and the gaps. The subtraction
  // is unsigned, so a version longer than 21 characters would wrap round to a huge count.
  std::size_t room = 75 - left.size() - middle.size() - right.size();
  // An odd blank goes to the right-hand gap: a version of 4 characters leaves 17, split into 8 and
  // 9.
  std::string line = "| " + left + std::string(room / 2, ' ') + middle +
                     std::string(room - room / 2, ' ') + right + " |\n";
  std::fputs(line.c_str(), out);
}

// The usage screen's title and syntax.
void WriteUsageTop(std::FILE* out) {
  std::fputs("\n\n", out);
  std::fputs(BorderLine, out);
  WriteTitleLine(out);
  std::fputs(BorderLine, out);
  std::fputs("\n"
             "SYNTAX:\n"
             "~~~~~~\n"
             "    ZAMPO[.EXE] OneFileName|* [/Options|-Options]\n"
             "\n",
             out);
}

// The shift shown is worked out from ScreenCols, so the screen must have been measured before: 80
// columns give 53.
void WriteUsageOptions(std::FILE* out) {
  std::fprintf(out, OptionsText, (2 * ScreenCols) / 3, MaxHighlights);
}

// The /FileText value as a format with one string argument: only %s and %% are
// honoured, any other '%' stands for itself. Cut to the 200-character buffer.
void FormatFileText(const char* format, const char* argument) {
  std::string text;
  // With the argument "a.txt", "100% of %s" becomes "100% of a.txt". Looking at p[1] stays inside
  // the string even for a '%' at the end, since it then reads the closing NUL.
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
  // The status text must outlive the switch, whose value lies in a local buffer of ApplySwitch;
  // that is why Opt points at the Viewer's buffer. A second /FileText overwrites the first there.
  Opt.FileText = Viewer.FileTextBuffer;
}

// Reached for a name that is not in the table but has a value, so a misspelt option with a number
// is taken as a highlight: "/BoxColr:30" defines the string "BOXCOLR" with attribute 30. The same
// string given twice takes two entries.
SwitchError AddHighlight(const char* name, const char* value) {
  if (Opt.HighlightCount >= MaxHighlights)
    return Refused(598, "Too many highlight strings (max = %d)", MaxHighlights);
  // The value first: a refused one must not leave the copy behind.
  long attr = 0;
  if (SwitchError e = ParseSwitchNumber(value, 1, 255, name, attr); e.Code) return e;
  // When SeamMayAllocate says no, the code goes the same way as when strdup fails. The copy is
  // needed because name points into the caller's buffer; Opt.Highlights keeps it, and SeamResetRun
  // frees it.
  char* text = SeamMayAllocate() ? strdup(name) : nullptr;
  if (!text) {
    // Not a usage error: said here, without the usage screen.
    std::fputs("Ran out of memory while processing a highlight string\n\a", stderr);
    // The empty reason tells ReportSwitchError that the message is already out.
    return SwitchError{608, ""};
  }
  UpperCaseInPlace(text, std::strlen(text));
  HighlightString& h = Opt.Highlights[Opt.HighlightCount];
  h.Text = text;
  h.Attr = static_cast<std::uint8_t>(attr);
  // The count goes up only once the entry is filled, so the entries below it are complete.
  ++Opt.HighlightCount;
  return {};
}

// The limits 1 to 255 make the narrowing to eight bits exact. On an error the colour keeps its
// earlier value.
SwitchError ParseColor(const char* value, const char* name, std::uint8_t& color) {
  long number = 0;
  SwitchError e = ParseSwitchNumber(value, 1, 255, name, number);
  if (!e.Code) color = static_cast<std::uint8_t>(number);
  return e;
}

}  // namespace

// The result is the row's code as an int, and ApplySwitch takes a negative one as no match, so the
// codes in a table must not be negative. The table ends at the row whose name is null; without it
// the search would run on past the array.
int FindOption(const char* name, const OptionEntry* table) {
  if (name[0] == '\0') return FindOptionNoName;
  for (const OptionEntry* row = table; row->Name; ++row) {
    bool match = row->Match == NameMatch::Exact ? std::strcmp(name, row->Name) == 0
                                                : SameIgnoringCase(name, row->Name);
    if (match) return static_cast<int>(row->Code);
  }
  return FindOptionUnknown;
}

// Stores the number only when the whole text is a number within the limits; on an error result is
// left as it was.
SwitchError ParseSwitchNumber(const char* value, long min, long max, const char* switchName,
                              long& result) {
  char* end = nullptr;
  errno = 0;
  // Out of range gives LONG_MIN or LONG_MAX, which the limits then refuse.
  long number = std::strtol(value, &end, 0);
  if (*end != '\0')
    return Refused(550, "Invalid integer value of \"%s\" on switch \"%s\"", value, switchName);
  if (number < min)
    return Refused(554, "The value on the \"%s\" switch can't be less than %ld", switchName, min);
  if (number > max)
    return Refused(556, "The value on the \"%s\" switch can't be greater than %ld", switchName, max);
  result = number;
  return {};
}

SwitchError ProcessSwitch(const char* text) { return ApplySwitch(text, 0); }

int LoadEnvSwitches(const char* name, SwitchError& error) { return LoadVariable(name, 0, error); }

namespace {

// Cuts a private copy of the switch into name and value, finds the option and stores its value.
// Both stay pointers into that copy, so whatever is kept beyond this call has to be copied out.
SwitchError ApplySwitch(const char* text, int nesting) {
  if (text[0] != '/' && text[0] != '-')
    return Refused(575, "Must specify \"/\" or \"-\" on all switches");

  // A longer switch is refused, not cut: what is left of it could pass.
  char work[SwitchBufferSize];
  std::size_t length = std::strlen(text + 1);
  if (length > sizeof work - 1) {
    std::string_view body(text + 1, length);
    // The name is cut at the separator first, so the reason shows the option and not its long
    // value; without a separator the whole body counts as the name.
    return Refused(TooLongCode, "The \"%s\" switch is too long (max = %zu characters)",
                   Shown(body.substr(0, body.find(Opt.Separator))).c_str(), sizeof work);
  }
  std::memcpy(work, text + 1, length);
  work[length] = '\0';

  const char* name = work;
  const char* value = nullptr;
  // Only the first separator counts, so a value may contain more of them: "/FileText:a:b" has the
  // value "a:b".
  if (char* separator = std::strchr(work, Opt.Separator)) {
    *separator = '\0';
    value = separator + 1;
  }

  // An empty name means the separator came straight after the slash. "/:=" gives the value "=",
  // and from then on "/TabWidth=4" is the form that works.
  int found = name[0] == '\0' ? static_cast<int>(OptionCode::Separator) : FindOption(name, OptionTable);
  if (found < 0) {
    if (!value) return Refused(593, "Unknown option of \"%s\"", name);
    return AddHighlight(name, value);
  }
  const auto code = static_cast<OptionCode>(found);
  // The handlers below use value without testing it, so a missing one has to be refused here.
  if (OptionTakesValue(code) && !value)
    return Refused(624, "No '%c' supplied (a value must be specified)", Opt.Separator);

  SwitchError error;
  long number = 0;
  switch (code) {
    case OptionCode::Eof: Opt.Eof = true; break;
    case OptionCode::Gap: Opt.Gap = true; break;
    case OptionCode::TransparentBar: Opt.TransparentBar = true; break;
    case OptionCode::Hex: Opt.Hex = true; break;
    case OptionCode::Cp437: Opt.Cp437 = true; break;
    case OptionCode::Raw: Opt.Raw = true; break;
    case OptionCode::Follow: Opt.Follow = true; break;
    case OptionCode::FileText:
      // The name goes into the text at this moment, so the input must be settled before switches
      // are read.
      FormatFileText(value, Opt.Pipe ? "{Pipe}" : (InputName ? InputName : ""));
      break;
    case OptionCode::BoxColor: error = ParseColor(value, name, Opt.BoxColor); break;
    case OptionCode::StatusLineColor: error = ParseColor(value, name, Opt.StatusLineColor); break;
    case OptionCode::DefaultLineColor: error = ParseColor(value, name, Opt.DefaultLineColor); break;
    case OptionCode::BarColor: error = ParseColor(value, name, Opt.BarColor); break;
    case OptionCode::FoundColor: error = ParseColor(value, name, Opt.FoundColor); break;
    case OptionCode::PastEofColor: error = ParseColor(value, name, Opt.PastEofColor); break;
    case OptionCode::PastEofCharacter:
      if (std::strlen(value) != 1)
        return Refused(720, "Expected a single character to be specified on the \"%s\" switch",
                       name);
      // Going through unsigned char keeps a byte of 0x80 or more from turning negative.
      Opt.PastEofCharacter = static_cast<unsigned char>(value[0]);
      break;
    case OptionCode::ColumnShift: {
      // The window's Cols as the switches read so far make it.
      long max = static_cast<long>(ScreenCols) - (Opt.Gap ? 4 : 2);
      error = ParseSwitchNumber(value, 1, max, name, number);
      if (!error.Code) {
        Opt.ColumnShift = static_cast<std::int32_t>(number);
        // Marks the shift as chosen, so that LayOut doesn't replace it with the default for the
        // new width when the screen changes.
        Opt.ColumnShiftGiven = true;
      }
      break;
    }
    case OptionCode::Separator:
      // Exactly one character also keeps NUL out, which strchr would find at the end of every
      // switch.
      if (std::strlen(value) != 1)
        return Refused(728, "Expected a single character to be specified on the \"%s\" switch",
                       name);
      Opt.Separator = value[0];
      break;
    case OptionCode::TabWidth:
      error = ParseSwitchNumber(value, 0, 100, name, number);
      if (!error.Code) Opt.TabWidth = static_cast<std::int32_t>(number);
      break;
    case OptionCode::EnvVar:
      // LoadVariable cuts a longer name to its buffer, and the cut name could be that of another
      // variable.
      if (std::strlen(value) > EnvNameBufferSize - 1)
        return Refused(TooLongCode,
                       "The variable name \"%s\" on the \"%s\" switch is too long (max = %zu "
                       "characters)",
                       Shown(value).c_str(), name, EnvNameBufferSize - 1);
      // The result is ignored: a variable that isn't set leaves error clear, and the switch then
      // has no effect. A refused switch inside the variable comes back through error.
      LoadVariable(value, nesting, error);
      break;
    default:
      // A table row without a handler.
      return Refused(746, "%s(%d) BUG: Unknown option of %d", ".\\ZAMPO", 746, found);
  }
  if (error.Code) return error;
  // Tested once here for all the options without a value, so "/EOF:1" has already set its field
  // when it is refused; the start-up ends on the error, and the field is not used.
  if (!OptionTakesValue(code) && value) return Refused(752, "Unused parameters on command \"%s\"", text);
  return {};
}

// Returns 820 when the variable isn't set and 0 otherwise, even when one of its switches was
// refused, so a caller must look at error as well.
int LoadVariable(const char* name, int nesting, SwitchError& error) {
  char upper[EnvNameBufferSize];
  // Only ZAMPO itself comes here without the check on /EnvVar.
  std::size_t length = std::min(std::strlen(name), sizeof upper - 1);
  std::memcpy(upper, name, length);
  upper[length] = '\0';
  // The lookup is by the upper-case name alone: /EnvVar:mine reads MINE, and where the environment
  // tells case apart a variable called "mine" is not found.
  UpperCaseInPlace(upper, length);

  const char* found = std::getenv(upper);
  if (!found) return 820;
  // Variables that name each other would otherwise load without end.
  if (nesting >= MaxEnvNesting) {
    error = Refused(830, "Environment variables nest too deeply at \"%s\" (max = %d)", upper,
                    MaxEnvNesting);
    return 0;
  }
  // A copy: a nested load or a later change of the environment can't move it.
  const std::string value = found;
  std::size_t start = 0;
  while (start < value.size()) {
    // Blanks have no quoting, so a value with a blank in it can't be given through a variable.
    std::size_t blank = value.find(' ', start);
    if (blank == std::string::npos) blank = value.size();
    error = ApplySwitch(value.substr(start, blank - start).c_str(), nesting + 1);
    // The first refused switch ends the loading; going on would overwrite its error with the next
    // result.
    if (error.Code) return 0;
    // After the last piece this is one past the size, which ends the loop.
    start = blank + 1;
  }
  return 0;
}

}  // namespace

// Writes to the error stream, so the screen doesn't mix with data on the output, and returns the
// error's code for the caller to use as exit status. The full stop is added here, so reasons are
// written without one.
int ShowUsage(const SwitchError& error) {
  DosBeep(1000, 80);
  WriteUsageTop(stderr);
  WriteUsageOptions(stderr);
  std::fputs("REASON: ", stderr);
  std::fputs(error.Reason.c_str(), stderr);
  std::fputs(".\n", stderr);
  return error.Code;
}

void WriteUsage(std::FILE* out) {
  WriteUsageTop(out);
  WriteUsageOptions(out);
}

int ReportSwitchError(const SwitchError& error) {
  // Both ways give the same exit status; they differ only in whether the usage screen appears.
  return error.Reason.empty() ? error.Code : ShowUsage(error);
}
