// The viewer application: start-up, settings and switches, the input and its two
// line sources, the viewer window with its main loop and command keys, and help.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "edit.h"
#include "linesource.h"
#include "viw.h"

// The project's version, from the build (CMakeLists.txt).
inline constexpr const char* ZampoVersion = ZAMPO_VERSION;
// Idle read-ahead of a pipe or device stops once this much is stored beyond
// the bar's line (text and bookkeeping, ViwLineCost): an endless producer
// costs bounded memory until a key asks for more. Files are read to their end.
inline constexpr std::int64_t PipeReadAheadBytes = std::int64_t{16} << 20;

struct HighlightString {
  std::uint8_t Attr;  // 1 .. 255
  char* Text;         // upper case, owned; kept to the end of the run
};

struct Options {
  std::uint8_t BoxColor;
  std::uint8_t StatusLineColor;
  std::uint8_t DefaultLineColor;
  std::uint8_t BarColor;
  std::uint8_t PastEofColor;
  std::uint8_t FoundColor;
  std::uint8_t LegendColor;
  std::uint8_t LegendKeyColor;
  char Separator;
  unsigned char PastEofCharacter;
  std::int32_t ColumnShift;
  bool ColumnShiftGiven;  // else the shift follows the screen's width
  const char* FileText;
  bool Eof;
  bool Gap;
  bool Pipe;
  bool TransparentBar;
  bool Hex;
  bool Cp437;   // every byte of a line one CP437 cell, whatever the locale
  bool Follow;  // at the end, keep reading as the input grows
  bool Raw;     // every byte as it is: no escape sequences, overstrike or decompression
  std::int32_t TabWidth;
  std::int32_t HighlightCount;
  HighlightString Highlights[MaxHighlights];
};

struct ViewerState {
  char FileTextBuffer[200];
  char HelpPath[300];
};

struct Bookmark {
  std::int32_t IsSet;
  std::int32_t BarLine;
  std::int32_t TopLine;
  std::int32_t ColumnOffset;
};

struct RunState {
  char SearchBuffer[EditTextSize];
  EditHistory SearchHistory;
  EditHistory GotoHistory;
  Bookmark TextBookmarks[10];
  Bookmark HexBookmarks[10];
};

// The single instances of the run (globals.cpp says why they are globals).
extern Options Opt;
extern ViewerState Viewer;
extern RunState RunRecords;
extern std::uint16_t ScreenRows;
extern std::uint16_t ScreenCols;
extern std::string InputNameStore;  // the characters InputName points at
extern char* InputName;  // argument 1; upper-cased in place when opened (only shown)
extern char* OpenName;   // argument 1 as given, the name that is opened

// Every end of the run passes here: gives the terminal back, flushes, and returns
// code for main to exit with.
int AppEnd(int code);

// startup.cpp
// The whole run; the exit status.
int ZampoMain(int argc, char** argv);
// Standard output is not a terminal: the input is copied there instead of viewed.
extern bool NoTerminal;
// Where the input and help-file messages go: stdout, or stderr when stdout
// carries the data.
std::FILE* MessageStream();
// ScreenRows and ScreenCols from the video mode (25 x 80 when the query fails,
// with a message if report, or when there is no terminal).
void MeasureScreen(bool report);
// Options at their defaults for argument 1; sets OpenName, InputName and Pipe.
void SetDefaultOptions(const char* fileArgument);
void FindHelpFile();
// The descriptor of the named input, or -1 after a message.
int OpenInput(const char* name);
// 0, or 255 once it has said why the input can't be opened.
int OpenViewerInput();

// switches.cpp
// A switch refused: the exit status and the reason the usage screen gives. Code 0
// is no error; an empty Reason means the message has been given already.
struct SwitchError {
  int Code = 0;
  std::string Reason;
};
SwitchError ProcessSwitch(const char* text);
// 820 when the variable is not set, else 0; error is set by the first switch of
// the variable that is refused.
int LoadEnvSwitches(const char* name, SwitchError& error);

// The options; those from FileText on take a value.
enum class OptionCode : std::int32_t {
  Eof = 1,
  Gap,
  TransparentBar,
  Hex,
  Cp437,
  Raw,
  Follow,
  FileText = 1001,
  BoxColor,
  StatusLineColor,
  DefaultLineColor,
  BarColor,
  FoundColor,
  PastEofColor,
  PastEofCharacter,
  ColumnShift,
  Separator,  // 1010: "/:Char", the switch without a name
  TabWidth,
  EnvVar,     // 1012
};
static_assert(static_cast<int>(OptionCode::EnvVar) == 1012);
inline bool OptionTakesValue(OptionCode code) { return code >= OptionCode::FileText; }
// How an option's name is compared with a switch.
enum class NameMatch : char {
  Exact,
  AnyCase,
};
struct OptionEntry {
  const char* Name;
  OptionCode Code;
  NameMatch Match;
};
extern const OptionEntry OptionTable[];  // ends with a null Name
inline constexpr int FindOptionNoName = -5;
inline constexpr int FindOptionUnknown = -6;
// The option's code, or FindOptionNoName or FindOptionUnknown.
int FindOption(const char* name, const OptionEntry* table);
// The number of a switch's value within min..max; the error when it is not one.
SwitchError ParseSwitchNumber(const char* value, long min, long max, const char* switchName,
                              long& number);
// The usage screen on the error stream with the error's reason; its code.
int ShowUsage(const SwitchError& error);
// The usage screen as help, without a reason, tone or pause.
void WriteUsage(std::FILE* out);
// The usage screen unless the message has been given already; the error's code.
int ReportSwitchError(const SwitchError& error);

// linesource.cpp (the input itself: linesource.h)
// The window's read callback: the next line of the viewer's input (Source), a
// text line or, in the hex view, a hex-dump line.
int ReadInputLine(ViwWindow* window);
extern const char ReadErrorFormat[];  // "<<  ZAMPO.EXE: Read error (%s)  >>"
extern const unsigned char EbcdicTable[256];
// One hex-dump line for n (1..16) bytes at offset, without its newline, into out
// (room for HexLineSize characters); returns its length. The offset takes as many
// digits as it needs, at least 4. Shared with the no-terminal mode.
inline constexpr std::size_t HexLineSize = 100;
std::size_t FormatHexLine(char* out, std::uint64_t offset, const unsigned char* bytes, int n);

// passthrough.cpp: no terminal on standard output.
int CopyInputToOutput();

// viewer.cpp
void ClearBookmarks();
// The geometry inside the frame and the colours of the settings.
void SetFramedWindow(ViwWindow& window, bool gap);
// The geometry alone, for the screen's size now (ScreenRows, ScreenCols).
void PlaceFramedWindow(ViwWindow& window, bool gap);
// How the viewer's lines are shown: the character set and tab stops of the
// settings (the hex view: bytes, no tab stops).
void SetLineForm(ViwWindow& window);
// The double-line frame over the whole screen, with the title centred on top.
void DrawFramedScreen(std::string_view title);
// The viewer until Esc; the exit status, the terminal given back.
int RunViewer();
// Test seam (see seam.h): frees the run's histories and highlight strings and
// clears its records.
void SeamResetRun();

// help.cpp: the help file framed and browsable, opened at the topic "Keys"; the
// screen as it was afterwards. Non-zero when the file can't be read.
int ShowHelp(const char* path);

// commands.cpp
void DrawKeyLegend(ViwWindow* window);
// A legend row below the window's status row; each name before a '=' in the
// key colour.
void DrawLegendText(ViwWindow* window, std::string_view text);
void FlashMessage(ViwWindow* window, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
