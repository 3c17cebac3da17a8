// The browse window: a scrolling list of stored lines on a rectangle of the
// screen, with a bar on the current line, a sideways shift, a status row with
// scroll marks, lines pulled through a callback as the view needs them, and
// search. The caller owns the ViwWindow record: it clears it, fills in the
// fields it wants and opens it; the window owns its lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "console.h"
#include "edit.h"

struct ViwWindow;
struct ViwLine;

using ViwReadMoreFn = int (*)(ViwWindow* window);
using ViwKeyHookFn = int (*)(ViwWindow* window, KeyCode key);
using ViwMatcherFn = int (*)(ViwWindow* window, int forwards);
using ViwRebuildFn = void (*)(ViwWindow* window);
// A window whose lines are not stored (a file read in place) has these; see
// LineAt in ViwWindow.
using ViwLineAtFn = const ViwLine* (*)(ViwWindow* window, std::int32_t index);
using ViwReadManyFn = int (*)(ViwWindow* window, int mode);
using ViwSkipToFn = std::int32_t (*)(ViwWindow* window, std::int32_t from);
using ViwMeasureFn = void (*)(ViwWindow* window, std::int64_t enough);

// Option bits of ViwWindow::Flags.
inline constexpr std::uint32_t ViwKeepLineEnds = 0x01;
inline constexpr std::uint32_t ViwFlushKeys = 0x02;
inline constexpr std::uint32_t ViwPageScroll = 0x08;
inline constexpr std::uint32_t ViwNoBar = 0x10;
inline constexpr std::uint32_t ViwTransparentBar = 0x20;
// The bar on the last line stays on the last line as lines are added (following).
inline constexpr std::uint32_t ViwFollowEnd = 0x40;

// Bits of ViwLine::Flags and ViwWindow::ViewState.
inline constexpr std::uint8_t ViwLineSkip = 0x01;
inline constexpr std::uint16_t ViwStateNoLine = 0x01;
// A move was made without its paint (between frames); the key loop owes it.
inline constexpr std::uint16_t ViwStatePaintOwed = 0x02;
// The status row holds a message until the next key (ViwHoldMessage).
inline constexpr std::uint16_t ViwStateHeldMessage = 0x04;
// Reading stopped because a line could not be stored: the input goes on.
inline constexpr std::uint16_t ViwStateNoMemory = 0x08;
// With ViwStateNoMemory: the line could not be stored because the window holds
// as many lines as its count can (INT32_MAX).
inline constexpr std::uint16_t ViwStateLineLimit = 0x20;
// The read under way is the idle read-ahead (a source may hold back then).
inline constexpr std::uint16_t ViwStateIdleRead = 0x10;

// Results.
inline constexpr int ViwErrGrowLines = -1001;
inline constexpr int ViwErrNoMemory = -1002;
inline constexpr int ViwErrNotOpen = -1003;
inline constexpr int ViwErrTooManyLines = -1004;  // the window holds INT32_MAX lines
inline constexpr int ViwErrEmptySearch = 770;
inline constexpr int ViwErrNoStatusRow = 359;

// The search keys unless the caller sets others: F, N and P in either case.
inline constexpr KeyCode ViwDefaultFindKey = 0x2146;
inline constexpr KeyCode ViwDefaultNextKey = 0x314E;
inline constexpr KeyCode ViwDefaultPrevKey = 0x1950;

// Modes of ViwReadMore besides a count of lines.
inline constexpr int ViwReadToSelectable = -1;
inline constexpr int ViwReadToEnd = -2;
// One step of End: ReadChunk lines, or what a source that adds many lines at a
// call can count before the next frame.
inline constexpr int ViwReadEndStep = -3;
// SkipTo's answer when a key stopped it.
inline constexpr std::int32_t ViwSkipStopped = -2;

// One stored line. Text holds Length bytes (NUL bytes included) and a NUL after
// them. Columns (ColumnOffset, LongestLine, the shift) count cells of the
// line's shown form (lineform.h); FoundStart, FoundEnd and SearchCol count bytes.
struct ViwLine {
  std::uint8_t Flags;
  std::uint8_t Attr;
  std::int32_t Length;
  char* Text;
};

// ViwWindow::Charset: how line bytes are shown.
inline constexpr std::uint8_t ViwCharsetLocale = 0;  // UTF-8 when ConsoleTextIsUtf8
inline constexpr std::uint8_t ViwCharsetUtf8 = 1;
inline constexpr std::uint8_t ViwCharsetCp437 = 2;

struct ViwWindow {
  std::uint32_t Flags;
  ViwLine** Lines;
  std::int32_t LineCount;
  std::uint16_t ScreenRow;
  std::uint16_t ScreenCol;
  std::int32_t BarLine;
  std::int32_t TopLine;
  std::uint16_t Rows;
  std::uint16_t Cols;
  std::uint16_t ShiftStep;
  std::uint8_t LineAttr;
  std::uint8_t BarAttr;
  std::uint8_t PastEofAttr;
  unsigned char PastEofChar;
  unsigned char FillChar;
  KeyCode PendingKey;
  const KeyCode* ExitKeys;
  KeyCode Key;
  ViwKeyHookFn KeyHook;
  std::uint16_t HelpId;
  ViwReadMoreFn ReadMore;
  std::int32_t ReadChunk;
  std::uint8_t StatusAttr;
  const char* StatusText;
  char* SearchText;
  std::int32_t SearchActive;
  ViwMatcherFn Matcher;
  KeyCode FindKey;
  KeyCode NextKey;
  KeyCode PrevKey;
  std::uint8_t FoundAttr;
  std::int32_t SearchLine;
  std::int32_t SearchRestart;
  const ViwLine* SearchItem;
  std::int32_t SearchCol;
  std::int32_t Found;
  std::int32_t FoundStart;
  std::int32_t FoundEnd;
  EditHistory* SearchHistory;
  std::uint32_t Capacity;
  std::int32_t IsOpen;
  std::int32_t LongestLine;  // cells; see ViwLongestLine
  std::int32_t BottomLine;
  std::int32_t ColumnOffset;
  std::uint16_t ViewState;
  std::int32_t AtEof;
  std::uint8_t Charset;
  std::int32_t TabWidth;  // tab stops at its multiples; 0: a tab shows as its glyph
  // 1: escape sequences and backspace overstrike are read (colours, bold,
  // underline) and what they leave is the text that shows and that search
  // sees; 0: every byte shows.
  std::uint8_t Escapes;
  void* Store;  // the window's own line storage; null until a line is added
  // Set by the caller, or null: draws the caller's whole screen again at the
  // console's size (VioGetMode), the window's geometry and paint included,
  // after a resize or where a prompt wrote past the status row. Without it the
  // window repaints itself where it is.
  ViwRebuildFn Rebuild;
  // After the end: non-zero when the input has more since (a file that grew);
  // End then reads on. Null: the end is final.
  ViwReadMoreFn Regrown;
  // Idle read-ahead stops once this many bytes are stored beyond the bar's
  // line (ViwLineCost each); 0: no limit. Keys that need lines read on.
  std::int64_t ReadAheadLimit;
  std::int64_t StoredBytes;   // ViwLineCost of every stored line
  std::int32_t CountedLines;  // lines [0, CountedLines) make up CountedBytes
  std::int64_t CountedBytes;
  // Lines kept by the caller instead of the window: LineAt gives line index
  // (< LineCount), valid until the fourth call after it; ReadMany replaces
  // ReadMore and sets LineCount itself (mode as ViwReadMore's), 0 or -1 at the
  // end. Null: the stored lines.
  ViwLineAtFn LineAt;
  ViwReadManyFn ReadMany;
  // For a forward search with the default matcher: the first line at or after
  // from that may hold SearchText, counting on as needed (LineCount grows); -1
  // when none does; ViwSkipStopped when a key stopped the look (SearchLine is
  // where, and the status row says so). Null: every line is looked at.
  ViwSkipToFn SkipTo;
  // End's first frame while the count runs: line fromEnd counted from the last
  // (0), or null past the first line. Null: End shows what is counted.
  ViwLineAtFn TailLine;
  // Lines kept by the caller that may be wider than LongestLine are measured
  // here until the right limit passes enough (ViwRightLimit asks).
  ViwMeasureFn MeasureLines;
};

// What a stored line of length bytes costs: its text, a NUL, its record and
// its slot.
inline std::int64_t ViwLineCost(std::int32_t length) {
  return std::int64_t{length} + 1 + static_cast<std::int64_t>(sizeof(ViwLine) + sizeof(ViwLine*));
}

// A line of the window, stored or not.
inline const ViwLine* ViwLineAt(ViwWindow* window, std::int32_t index) {
  return window->LineAt ? window->LineAt(window, index) : window->Lines[index];
}
// A stored line, to change its flags or colour.
inline ViwLine* ViwStoredLine(ViwWindow* window, std::int32_t index) { return window->Lines[index]; }
// As a window that stores its lines has none before the first is added.
inline bool ViwHasLines(const ViwWindow* window) {
  return window->LineAt ? window->LineCount > 0 : window->Lines != nullptr;
}

// window.cpp: the record and the line store.
int ViwWindowOpen(ViwWindow* window);
int ViwCheckOpen(ViwWindow* window);
// Appends a copy of length bytes of text. Unless ViwKeepLineEnds, trailing CR
// and LF are cut (and overwritten with NUL in the caller's text).
int ViwAddLine(ViwWindow* window, char* text, std::uint32_t length);
int ViwFreeLines(ViwWindow* window);
// LongestLine once every line is measured: lines that may be wider than the
// longest so far are measured only when asked.
std::int32_t ViwLongestLine(ViwWindow* window);
int ViwPrevSelectable(ViwWindow* window, std::int32_t start, std::int32_t* index);
int ViwNextSelectable(ViwWindow* window, std::int32_t start, std::int32_t* index);

// paint.cpp: painting and the status row.
int ViwPaint(ViwWindow* window);
// End's first frame while the count runs: the last lines with the bar on the
// last, from TailLine; false (nothing painted) without them.
bool ViwPaintTail(ViwWindow* window);
// With a null format, the window's own status text with line and column.
void ViwMessage(ViwWindow* window, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void ViwScrollMarks(ViwWindow* window);

// keyloop.cpp: the key loop, navigation and reading ahead.
int ViwProcessKeys(ViwWindow* window);
void ViwReadMore(ViwWindow* window, int mode, int repaint);
// A key typed meanwhile, without waiting, becomes the window's PendingKey;
// true then. For long work between its steps.
bool ViwKeyTyped(ViwWindow* window);
int ViwWaitKey(ViwWindow* window, KeyRecord* key, int repaint);
void ViwBeep();
// The caller's Rebuild, or a repaint.
void ViwRebuild(ViwWindow* window);
void ViwHelp(ViwWindow* window, std::uint16_t helpId);
// A status-row message that stays until the next key: format with one %ld.
void ViwHoldMessage(ViwWindow* window, const char* format, long number);
// For long work, between two steps: true when a key was typed, which is then
// taken, and the status row says how far the work got (format with %ld for
// line). Looks at the keyboard only when the console is due a look, unless now
// (after a read that a key ended).
bool ViwStoppedByKey(ViwWindow* window, const char* format, long line, bool now = false);
// Whether step number step (from 1) of long work should look for a key: every
// 1024th, since a look costs more than a line (1024 lines take far less than
// the 50 ms a key may wait). A read that waits for input sees a key at once.
inline bool ViwLooksAtKeys(std::uint32_t step) { return step % 1024 == 0; }
// After reading ended for want of memory (or of room in the line count), says
// so on the status row and gives true; false otherwise.
bool ViwSayNoMemory(ViwWindow* window);
// Whether rc, a reader's result, means a line could not be stored; if so the
// window's state says why, for ViwSayNoMemory.
bool ViwStoppedStoring(ViwWindow* window, int rc);
// The bytes stored beyond the bar's line.
std::int64_t ViwBytesBeyondBar(ViwWindow* window);

// search.cpp: search.
int ViwFind(ViwWindow* window);
int ViwFindNext(ViwWindow* window);
int ViwFindPrev(ViwWindow* window);
int ViwAskSearch(ViwWindow* window, char* buffer);
int ViwShowFound(ViwWindow* window);
char* ViwTrimRight(char* text);
int ViwDefaultMatch(ViwWindow* window, int forwards);
// Where needle first occurs in text as search matches it (utf8: the letters of
// simple pairs fold too), or -1.
long ViwFindText(std::string_view text, std::string_view needle, bool utf8);
// The text the window shows of the line: the line itself, or, where the window
// reads escape sequences or overstrike in it, its visible text, made in store.
std::string_view ViwShownText(const ViwWindow* window, std::string_view line, std::string& store);

// prompt.cpp: a line of text asked for on the status row.
int ViwPrompt(ViwWindow* window, const char* prompt, char* buffer, std::uint16_t width,
              EditHistory* history);
