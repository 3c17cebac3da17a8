// The viewer window and its main loop: one browse window inside a double-line
// frame, the key legend below its status row, and the keys that the window hands
// back. The search buffer, the histories and the bookmarks (RunRecords) outlive every
// rebuild of the window; the window and its saved screen live here.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "app.h"
#include "console.h"
#include "inplace.h"

namespace {

const char FrameDescription[] = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA ";
const std::string LongTitle =
    std::string("\x10 ZAMPO v") + ZampoVersion + " (C) ZAMPO developers \x11";
const char ShortTitle[] = "\x10 (C) ZAMPO developers \x11";

// Entries below 0x100 match the character whatever the scan code (either Enter)
// and are reported as the character.
constexpr KeyCode EnterChar = '\r';
const KeyCode ExitKeys[] = {
    'G', 'H', 'T', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', EnterChar,
    KeyAltDigit(1), KeyAltDigit(2), KeyAltDigit(3), KeyAltDigit(4), KeyAltDigit(5),
    KeyAltDigit(6), KeyAltDigit(7), KeyAltDigit(8), KeyAltDigit(9), KeyAltDigit(0),
    KeyShiftTab, KeyTab, KeyF1, 0};

constexpr std::size_t StatusFormatSize = 400;

struct Viewing {
  ViwWindow Window;
  ScreenSave Saved;  // Cells null when the screen could not be saved
  char StatusFormat[StatusFormatSize];
  std::uint16_t BuiltRows;  // the screen size the frame and the window were made for
  std::uint16_t BuiltCols;
};

// The window's Rebuild is given the window, the first member of its Viewing.
static_assert(std::is_standard_layout_v<Viewing> && offsetof(Viewing, Window) == 0);

// The frame with the title that fits, the window's geometry and the legend, at
// the screen's size now; the default shift follows the width.
void LayOut(Viewing& v) {
  MeasureScreen(false);
  if (!Opt.ColumnShiftGiven) Opt.ColumnShift = (2 * ScreenCols) / 3;
  PlaceFramedWindow(v.Window, Opt.Gap);
  DrawFramedScreen(ScreenCols >= 80 ? std::string_view(LongTitle) : ShortTitle);
  DrawKeyLegend(&v.Window);
  v.BuiltRows = ScreenRows;
  v.BuiltCols = ScreenCols;
}

void RebuildViewer(ViwWindow* window) {
  LayOut(*reinterpret_cast<Viewing*>(window));
  ViwPaint(window);
}

// "LINE: %lu  COL: %d  FILE: " and the file text with each '%' doubled, cut to
// the buffer without splitting a doubled '%'; "FOLLOWING" before FILE while
// the viewer follows the input.
void BuildStatusFormat(char* out, const char* fileText) {
  std::string format = Opt.Follow ? "LINE: %lu  COL: %d  FOLLOWING  FILE: " : "LINE: %lu  COL: %d  FILE: ";
  for (const char* p = fileText; *p; ++p) {
    std::size_t need = *p == '%' ? 2 : 1;
    if (format.size() + need > StatusFormatSize - 1) break;
    format.append(need, *p);
  }
  format.copy(out, format.size());
  out[format.size()] = '\0';
}

void BuildWindow(Viewing& v) {
  ViwWindow& w = v.Window;
  w = ViwWindow{};
  BuildStatusFormat(v.StatusFormat, Opt.FileText);
  SetFramedWindow(w, Opt.Gap);
  w.Flags = Opt.TransparentBar ? ViwTransparentBar : 0;
  w.StatusText = v.StatusFormat;
  w.SearchText = RunRecords.SearchBuffer;
  w.SearchHistory = &RunRecords.SearchHistory;
  // A plain file is read in place; a pipe, and what can't be (a reader that
  // decodes, /proc), is stored line by line.
  InputReader* input = Source.Input();
  const bool inPlace =
      !Opt.Pipe && !Opt.Follow && input && input->CanGrow() && InPlaceOpen(input->Descriptor(), Opt.Hex);
  if (inPlace) {
    InPlaceAttach(w);
    w.Regrown = InPlaceRegrown;
  } else {
    InPlaceClose();
    w.ReadMore = ReadInputLine;
    w.Regrown = [](ViwWindow*) { return Source.HasGrown() ? 1 : 0; };
  }
  SetLineForm(w);
  if (Opt.Pipe) w.ReadChunk = 1;
  // A file is read to its end while the user is idle; anything else only so far.
  if (!input || !input->CanGrow()) w.ReadAheadLimit = PipeReadAheadBytes;
  Source.Follow(Opt.Follow);
  if (Opt.Follow) w.Flags |= ViwFollowEnd;
  if (Opt.Eof) w.PendingKey = KeyEnd;
  w.ExitKeys = ExitKeys;
  w.Rebuild = RebuildViewer;

  // Without a saved copy the viewer still runs; its screen is then left as it is
  // at the end, and giving the terminal back drops it.
  if (SaveScreen(v.Saved) != 0) v.Saved = ScreenSave{};
  LayOut(v);
  ViwWindowOpen(&w);
}

Bookmark* Bookmarks() { return Opt.Hex ? RunRecords.HexBookmarks : RunRecords.TextBookmarks; }

void StoreBookmark(ViwWindow& w) {
  Bookmark& b = Bookmarks()[(w.Key - KeyAlt1) / 0x100];
  b = Bookmark{1, w.BarLine, w.TopLine, w.ColumnOffset};
}

void RecallBookmark(ViwWindow& w) {
  char digit = static_cast<char>(w.Key);
  const Bookmark& b = Bookmarks()[digit == '0' ? 9 : digit - '1'];
  if (!b.IsSet) {
    FlashMessage(&w, "Bookmark '%c' not exist (Press Alt+%c to set)!", digit, digit);
    return;
  }
  if (b.BarLine <= w.LineCount - 1) {
    w.BarLine = b.BarLine;
    w.TopLine = b.TopLine;
    w.ColumnOffset = b.ColumnOffset;
    return;
  }
  FlashMessage(&w, "Sorry but that is past whats currently loaded");
  w.BarLine = w.LineCount - 1;
  w.TopLine = w.LineCount - 1;
  w.ColumnOffset = 0;
}

void GotoLine(ViwWindow& w) {
  char entry[EditTextSize];
  std::uint16_t width = std::min<std::uint16_t>(w.Cols, 300);
  if (ViwPrompt(&w, "Goto Where:", entry, width, &RunRecords.GotoHistory) != 0) return;
  // A negative entry is a very large unsigned number, and so is one past 32 bits:
  // both go to the last line read so far.
  long long n = std::strtoll(entry, nullptr, 10);
  if (n < 0 || n > w.LineCount) n = w.LineCount;
  if (n > 0) w.BarLine = static_cast<std::int32_t>(n - 1);
}

// The next or previous stored line whose colour is not the default one, as
// InPlaceHighlighted gives it. Forwards reads more input as it passes the
// stored lines; backwards reads none. A key stops the walk, on an endless input
// too.
std::int32_t StoredHighlighted(ViwWindow& w, bool forwards) {
  auto step = forwards ? ViwNextSelectable : ViwPrevSelectable;
  std::int32_t i = w.BarLine;
  std::int32_t found = 0;
  const char stopped[] = "Stopped looking at line %ld";
  for (std::uint32_t steps = 1;; ++steps) {
    if (ViwLooksAtKeys(steps) && ViwStoppedByKey(&w, stopped, i + 1)) return InPlaceStopped;
    if (step(&w, i, &found) == 0) {
      if (ViwLineAt(&w, found)->Attr != Opt.DefaultLineColor) return found;
      i = found;
      continue;
    }
    if (!forwards || w.AtEof) return -1;
    // Nothing came yet: a key ends the walk, else it waits on (a followed file).
    if (ViwStoppedByKey(&w, stopped, i + 1, true)) return InPlaceStopped;
  }
}

// A highlighted line is one whose colour is not the default one.
void JumpToHighlighted(ViwWindow& w, bool forwards) {
  ViwMessage(&w, forwards ? "Looking for next highlighted Line"
                          : "Looking for previous highlighted Line");
  ConsoleSendFrame();  // the walk may read the whole input first
  std::int32_t found = InPlaceActive() ? InPlaceHighlighted(w, w.BarLine, forwards) : StoredHighlighted(w, forwards);
  if (found == InPlaceStopped) return;  // the status row says where
  if (found >= 0) {
    w.BarLine = found;
    ViwMessage(&w, nullptr);
    return;
  }
  if (ViwSayNoMemory(&w)) return;
  FlashMessage(&w, forwards ? "No highlighted line after this line"
                            : "No highlighted line before this line");
}

// The input opened again and the window built anew at its first line: 0, or
// the exit status when the input can't be opened again (it has said why).
int Reopen(Viewing& v) {
  ViwFreeLines(&v.Window);
  if (v.Saved.Cells) RestoreScreen(v.Saved);
  Source.Close();
  if (int rc = OpenViewerInput()) return rc;
  BuildWindow(v);
  return 0;
}

// 0, or the exit status when the input can't be opened again (it has said why).
int ToggleHex(Viewing& v) {
  if (Opt.Pipe) {
    ViwBeep();
    return 0;
  }
  Opt.Hex = !Opt.Hex;
  return Reopen(v);
}

// T: following on or off. Turned on after the end of a file, reading goes on.
// A followed file is read by the line source, which waits for what it gains:
// one read in place is opened again that way, at its first line.
int ToggleFollow(Viewing& v) {
  ViwWindow& w = v.Window;
  Opt.Follow = !Opt.Follow;
  if (Opt.Follow && InPlaceActive()) return Reopen(v);
  if (Opt.Follow)
    w.Flags |= ViwFollowEnd;
  else
    w.Flags &= ~ViwFollowEnd;
  BuildStatusFormat(v.StatusFormat, Opt.FileText);
  if (Source.Follow(Opt.Follow) && !(w.ViewState & ViwStateNoMemory)) w.AtEof = 0;
  return 0;
}

// The command of a key the window handed back: 0, or the exit status when the
// command ends the run.
int RunCommandKey(Viewing& v) {
  ViwWindow& w = v.Window;
  KeyCode key = w.Key;
  if (key >= KeyAlt1 && key <= KeyAlt0 && (key & 0xFF) == 0) {
    StoreBookmark(w);
  } else if (key >= '0' && key <= '9') {
    RecallBookmark(w);
  } else if (key == 'G') {
    GotoLine(w);
  } else if (key == 'H') {
    return ToggleHex(v);
  } else if (key == 'T') {
    return ToggleFollow(v);
  } else if (key == KeyTab) {
    JumpToHighlighted(w, true);
  } else if (key == KeyShiftTab) {
    JumpToHighlighted(w, false);
  } else if (key == EnterChar) {
    w.TopLine = std::max(0, w.BarLine - w.Rows / 2 + 2);
  } else if (key == KeyF1) {
    if (Viewer.HelpPath[0] == '\0' || ShowHelp(Viewer.HelpPath) != 0)
      FlashMessage(&w, "Help is unavailable (should be in same dir as ZAMPO.EXE)");
  }
  return 0;
}

}  // namespace

void PlaceFramedWindow(ViwWindow& w, bool gap) {
  int side = gap ? 1 : 0;
  w.ScreenRow = 1;
  w.ScreenCol = static_cast<std::uint16_t>(1 + side);
  // A terminal too small for the frame still gets a window of one row and one
  // column: what lies inside the screen shows, writes past it are refused.
  w.Rows = static_cast<std::uint16_t>(std::max(1, ScreenRows - 3));
  w.Cols = static_cast<std::uint16_t>(std::max(1, ScreenCols - 2 - 2 * side));
  // The geometry fields are 16-bit here, so the whole shift fits; a given
  // shift wider than the window is cut to it.
  w.ShiftStep = static_cast<std::uint16_t>(std::clamp<std::int32_t>(Opt.ColumnShift, 1, w.Cols));
}

void SetFramedWindow(ViwWindow& w, bool gap) {
  PlaceFramedWindow(w, gap);
  w.LineAttr = Opt.DefaultLineColor;
  w.BarAttr = Opt.BarColor;
  w.PastEofAttr = Opt.PastEofColor;
  w.PastEofChar = Opt.PastEofCharacter;
  w.FoundAttr = Opt.FoundColor;
  w.StatusAttr = Opt.StatusLineColor;
}

void SetLineForm(ViwWindow& w) {
  // The hex view always shows bytes.
  w.Charset = Opt.Cp437 || Opt.Hex ? ViwCharsetCp437 : ViwCharsetLocale;
  w.TabWidth = Opt.Hex ? 0 : Opt.TabWidth;
  w.Escapes = Opt.Raw || Opt.Hex ? 0 : 1;
}

void DrawFramedScreen(std::string_view title) {
  DrawFrame(0, 0, static_cast<std::uint16_t>(ScreenRows - 1),
            static_cast<std::uint16_t>(ScreenCols - 1), FrameDescription, Opt.BoxColor);
  title = title.substr(0, ScreenCols);
  VioWrtCharStrAtt(title, 0, static_cast<std::uint16_t>((ScreenCols - title.size()) / 2),
                   Opt.BoxColor);
}

void ClearBookmarks() {
  for (Bookmark& b : RunRecords.TextBookmarks) b = Bookmark{};
  for (Bookmark& b : RunRecords.HexBookmarks) b = Bookmark{};
}

void SeamResetRun() {
  EditHistoryFree(&RunRecords.SearchHistory);
  EditHistoryFree(&RunRecords.GotoHistory);
  RunRecords = RunState{};
  // The program keeps its highlight strings to the end of the run.
  for (int i = 0; i < Opt.HighlightCount; ++i) std::free(Opt.Highlights[i].Text);
  Opt.HighlightCount = 0;
}

int RunViewer() {
  ClearBookmarks();
  EditHistoryInit(&RunRecords.SearchHistory);
  EditHistoryInit(&RunRecords.GotoHistory);
  // Without a terminal to take there is nothing to view; the console has said why.
  if (ConsoleTakeScreen() != 0) return AppEnd(255);

  Viewing v{};
  BuildWindow(v);
  do {
    // Help may have ended at another size than it began.
    if (v.BuiltRows != ScreenRows || v.BuiltCols != ScreenCols)
      LayOut(v);
    else
      DrawKeyLegend(&v.Window);
    ViwProcessKeys(&v.Window);
    if (int rc = RunCommandKey(v)) return AppEnd(rc);
  } while (v.Window.Key != KeyEsc);

  ViwFreeLines(&v.Window);
  if (v.Saved.Cells) RestoreScreen(v.Saved);
  return AppEnd(0);
}
