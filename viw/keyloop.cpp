// The key loop of a browse window: reading keys, moving the bar and the view,
// the sideways shift, and reading ahead through the window's ReadMore.
//
// Lines are pulled only as the view needs them: at the start until a selectable
// line is there, one line per empty keyboard poll while the user is idle, until
// a selectable line for Down, a page for PgDn, everything (in chunks of
// ReadChunk, interruptible by a key) for End. Once ReadMore reports the end,
// AtEof stays set and the keyboard is waited on instead of polled.
#include <algorithm>

#include "viw_internal.h"

namespace {

// No shown line can carry the bar (all are skip lines, or there are none); not
// to be confused with ViwNoBar, the caller's choice of scroll mode.
bool NoSelectableLine(const ViwWindow* window) { return (window->ViewState & ViwStateNoLine) != 0; }

bool IsSkip(ViwWindow* window, std::int32_t index) {
  return (ViwLineAt(window, index)->Flags & ViwLineSkip) != 0;
}

// The top line that puts line on the last text row, or 0.
std::int32_t TopForLastRow(const ViwWindow* window, std::int32_t line) {
  return std::max(0, line - (window->Rows - 1));
}

// Moves the bar and the view; repaints only when something changed (and, while
// End reads, only when the console would show it).
void ApplyMove(ViwWindow* window, std::int32_t bar, std::int32_t top, bool paint = true) {
  if (bar == window->BarLine && top == window->TopLine) return;
  window->BarLine = bar;
  window->TopLine = top;
  if (paint)
    ViwPaint(window);
  else
    window->ViewState |= ViwStatePaintOwed;
}

bool KeystrokeIn(const KeyRecord& key) { return (key.Status & KbdFinalChar) != 0; }

// A key typed meanwhile, without waiting; false when there is none or the
// keyboard call failed. A resize meanwhile is applied now.
bool PollKey(ViwWindow* window, KeyCode& code) {
  KeyRecord key{};
  int rc = KbdCharIn(key, KbdNoWait);
  if (rc == KbdResized) ViwRebuild(window);
  if (rc != 0 || !KeystrokeIn(key)) return false;
  code = ViwMakeKeyCode(key);
  return true;
}

void PressHome(ViwWindow* window) {
  if (NoSelectableLine(window) || window->LineCount == 0) return;
  std::int32_t bar = 0;
  if (IsSkip(window, 0)) ViwNextSelectable(window, 0, &bar);
  std::int32_t top = bar == 0 ? 0 : TopForLastRow(window, bar);
  if (bar == window->BarLine && top == window->TopLine && window->ColumnOffset == 0) return;
  window->BarLine = bar;
  window->TopLine = top;
  window->ColumnOffset = 0;
  ViwPaint(window);
}

void SayReadingOn(ViwWindow* window) {
  ViwMessage(window, "Please wait - Up to line #%lu...", static_cast<unsigned long>(window->BarLine));
}

// One pass of End: the bar to the end of what is stored, then another chunk,
// unless a key is waiting or the input is exhausted.
void PressEnd(ViwWindow* window) {
  if (NoSelectableLine(window) || window->LineCount == 0) return;
  std::int32_t last = window->LineCount - 1;
  std::int32_t bar = last;
  if (IsSkip(window, bar)) ViwPrevSelectable(window, bar, &bar);
  // Skip lines after the last selectable one stay in view below the bar. While
  // End reads on, a paint that no frame would show is left to the key loop.
  // A source that counts many lines at a call takes a frame's time a step, so
  // each step is painted: the last lines are on the screen before the end's tone.
  bool shown = ConsoleFrameDue() || window->ReadMany;
  // While a source that can show its last lines counts, the frames show them.
  bool tail = !window->AtEof && window->TailLine;
  ApplyMove(window, bar, bar == last ? TopForLastRow(window, bar) : bar, shown && !tail);
  if (tail && shown && !ViwPaintTail(window)) ViwPaint(window);
  // The poll below shows a frame: while more may follow it carries the message,
  // not the line number that would look as if End had stopped.
  if (!window->AtEof) SayReadingOn(window);

  KeyCode typed = 0;
  if (PollKey(window, typed)) {
    ViwMessage(window, nullptr);
    window->PendingKey = typed;
    return;
  }
  if (window->AtEof) {
    if (ViwSayNoMemory(window)) return;
    // A file that grew since its end was read is read on.
    if (!window->Regrown || window->Regrown(window) == 0) {
      ViwMessage(window, nullptr);
      return;
    }
    window->AtEof = 0;
  }
  SayReadingOn(window);
  std::int32_t before = window->LineCount;
  ViwReadMore(window, ViwReadEndStep, shown && !tail);
  // Nothing more for now (a followed file): the bar is at the end.
  if (window->LineCount == before && !window->AtEof && !KbdKeyWaiting() &&
      !window->PendingKey) {
    ViwMessage(window, nullptr);
    return;
  }
  // A key typed while the source counted is taken next instead.
  if (!window->PendingKey) window->PendingKey = KeyEnd;
}

void PressUp(ViwWindow* window) {
  if (NoSelectableLine(window)) return;
  if (ViwScrollMode(window)) {
    if (window->TopLine == 0) return;
    window->BarLine = --window->TopLine;
    ViwPaint(window);
    return;
  }
  std::int32_t above;
  if (ViwPrevSelectable(window, window->BarLine, &above) == 0) {
    window->BarLine = above;
    if (above < window->TopLine) window->TopLine = above;
    ViwPaint(window);
    return;
  }
  // Uncover the skip lines above the first selectable line, one a press.
  if (window->BarLine == window->BottomLine || window->TopLine == 0) return;
  --window->TopLine;
  ViwPaint(window);
}

void PressDown(ViwWindow* window) {
  if (NoSelectableLine(window)) return;
  if (ViwScrollMode(window)) {
    std::int32_t last = window->LineCount - 1;
    if (window->TopLine >= last || window->BottomLine >= last) return;
    window->BarLine = ++window->TopLine;
    ViwPaint(window);
    return;
  }
  std::int32_t below;
  if (ViwNextSelectable(window, window->BarLine, &below) == 0) {
    window->BarLine = below;
    if (below > window->BottomLine) window->TopLine = TopForLastRow(window, below);
    ViwPaint(window);
    return;
  }
  if (window->BarLine == window->TopLine || window->BottomLine >= window->LineCount - 1) return;
  ++window->TopLine;
  ViwPaint(window);
}

void PressPgUp(ViwWindow* window) {
  if (NoSelectableLine(window)) return;
  std::int32_t bar, top;
  if (window->BarLine != window->BottomLine && !(window->Flags & ViwPageScroll)) {
    bar = window->BarLine;
    top = TopForLastRow(window, bar);
  } else {
    top = std::max(0, window->TopLine - window->Rows);
    bar = std::max(0, window->BarLine - window->Rows);
    if (bar < window->LineCount && IsSkip(window, bar)) {
      std::int32_t other;
      if (ViwPrevSelectable(window, bar, &other) == 0) {
        top = std::max(0, top + (other - bar));
      } else {
        ViwNextSelectable(window, bar, &other);
        top += other - bar;
      }
      bar = other;
    }
  }
  ApplyMove(window, bar, top);
}

void PressPgDn(ViwWindow* window) {
  if (NoSelectableLine(window) || window->BottomLine >= window->LineCount - 1) return;
  std::int32_t bar, top;
  if (window->BarLine != window->TopLine && !(window->Flags & ViwPageScroll)) {
    bar = window->BarLine;
    top = window->BarLine;
  } else {
    top = window->TopLine + window->Rows;
    bar = window->BarLine + window->Rows;
    if (!window->AtEof && bar > window->LineCount - 1) ViwReadMore(window, window->Rows, 1);
    top = std::min(top, window->LineCount - 1);
    bar = std::min(bar, window->LineCount - 1);
    if (IsSkip(window, bar)) {
      std::int32_t other;
      if (ViwNextSelectable(window, bar, &other) != 0) ViwPrevSelectable(window, bar, &other);
      top += other - bar;
      bar = other;
    }
  }
  ApplyMove(window, bar, top);
}

// Left, Right, Ctrl+Left, Ctrl+Right: the shift, never below 0 nor past the
// right limit.
void Shift(ViwWindow* window, KeyCode key) {
  if (NoSelectableLine(window)) return;
  std::int64_t offset = window->ColumnOffset;
  std::int64_t step = window->ShiftStep;
  // Right needs the limit only as far as its step goes, Left not at all.
  std::int64_t enough = key == KeyRight ? offset + step : key == KeyCtrlRight ? INT64_MAX : -1;
  std::int64_t limit = ViwRightLimit(window, enough);
  std::int64_t shift = 0;
  switch (key) {
    case KeyLeft:
      shift = offset - step;
      break;
    case KeyRight:
      shift = std::min(offset + step, limit);
      break;
    case KeyCtrlRight:
      shift = limit;
      break;
    default:
      break;
  }
  if (shift < 0) shift = 0;
  if (shift == window->ColumnOffset) return;
  window->ColumnOffset = static_cast<std::int32_t>(shift);
  ViwPaint(window);
}

// Exit-key list first, in order: the first matching entry wins and becomes
// window->Key (a character entry stands for every key with that character).
bool TakeExitKey(ViwWindow* window) {
  if (!window->ExitKeys) return false;
  for (const KeyCode* entry = window->ExitKeys; *entry; ++entry) {
    KeyCode reported;
    if (KeyMatchesExit(*entry, window->Key, reported)) {
      window->Key = reported;
      return true;
    }
  }
  return false;
}

// Keys that people bring from other programs, each standing for a key of the
// window; none of them has a meaning of its own here. A window's exit keys are
// matched first, so a caller can still take them.
struct HabitKey {
  unsigned char Typed;
  KeyCode Meant;
};
constexpr HabitKey HabitKeys[] = {
    {'q', KeyEsc}, {'Q', KeyEsc}, {' ', KeyPgDn}, {'b', KeyPgUp}, {'j', KeyDown}, {'k', KeyUp},
};
constexpr unsigned char HabitFind = '/';

// A typed character, whatever scan code came with it.
bool IsTyped(KeyCode key, unsigned char c) { return (key & 0xFF) == c; }

void TranslateHabitKey(ViwWindow* window) {
  for (const HabitKey& h : HabitKeys)
    if (IsTyped(window->Key, h.Typed)) window->Key = h.Meant;
}

// Runs a search command; false when the key is none of them.
bool RunSearchKey(ViwWindow* window) {
  KeyCode key = KeyForSearch(window->Key);
  if (key == window->FindKey || IsTyped(window->Key, HabitFind)) {
    ViwFind(window);
    return true;
  }
  if (!window->SearchActive) return false;
  if (key == window->NextKey) {
    ViwFindNext(window);
    return true;
  }
  if (key == window->PrevKey) {
    ViwFindPrev(window);
    return true;
  }
  return false;
}

// The next key: a pending one, or one from the keyboard that the hook did not
// take. A failed keyboard call is no key: the record it left is not used.
bool TakeKey(ViwWindow* window) {
  if (window->PendingKey) {
    window->Key = window->PendingKey;
    window->PendingKey = 0;
    return true;
  }
  KeyRecord key{};
  int rc = ViwWaitKey(window, &key, 1);
  if (rc == KbdResized) ViwRebuild(window);
  if (rc != 0 || !KeystrokeIn(key)) return false;
  window->ViewState &= static_cast<std::uint16_t>(~ViwStateHeldMessage);
  window->Key = ViwMakeKeyCode(key);
  return !(window->KeyHook && window->KeyHook(window, window->Key));
}

}  // namespace

int ViwProcessKeys(ViwWindow* window) {
  bool repaint = true;
  std::int32_t paintedCount = -1;
  if (int rc = ViwCheckOpen(window)) return rc;
  // An empty window shows its frame of rows and its status row while the
  // first line is waited for (a FIFO nobody writes to yet); a source that
  // counts in place has its first line at once.
  if (window->LineCount == 0 && !window->AtEof && !window->ReadMany) ViwPaint(window);
  // As the idle read-ahead: a bounded source may hold back an endless line.
  window->ViewState |= ViwStateIdleRead;
  ViwReadMore(window, ViwReadToSelectable, 1);
  window->ViewState &= static_cast<std::uint16_t>(~ViwStateIdleRead);
  if (window->Flags & ViwFlushKeys) KbdFlushBuffer();

  for (;;) {
    // The paint stays wanted while End goes on between frames; it is done once
    // a frame would show it, and always before any other key.
    bool deferred = window->PendingKey == KeyEnd && !ConsoleFrameDue();
    bool owed = (window->ViewState & ViwStatePaintOwed) != 0;
    if ((repaint || owed || window->LineCount != paintedCount) && !deferred) {
      paintedCount = window->LineCount;
      ViwPaint(window);
      repaint = false;
    }
    if (!TakeKey(window)) continue;
    if (TakeExitKey(window)) return -1;
    TranslateHabitKey(window);
    if (RunSearchKey(window)) {
      repaint = true;
      continue;
    }
    switch (window->Key) {
      case KeyEsc:
      case KeyF3:
        return -1;
      case KeyEnter:
      case KeyPadEnter:
        // Without stored lines there is no line to choose.
        if (!NoSelectableLine(window) && !ViwScrollMode(window) && window->LineCount > 0)
          return window->BarLine;
        break;
      case KeyF1:
        ViwHelp(window, window->HelpId);
        break;
      case KeyHome:
        PressHome(window);
        break;
      case KeyEnd:
        PressEnd(window);
        break;
      case KeyUp:
        PressUp(window);
        break;
      case KeyDown:
        PressDown(window);
        break;
      case KeyPgUp:
        PressPgUp(window);
        break;
      case KeyPgDn:
        PressPgDn(window);
        break;
      case KeyLeft:
      case KeyRight:
      case KeyCtrlLeft:
      case KeyCtrlRight:
        Shift(window, window->Key);
        break;
      default:
        ViwBeep();
        break;
    }
  }
}

namespace {

// Lines from a source that adds one a call, until mode is met (see ViwReadMore).
void ReadLines(ViwWindow* window, int mode) {
  const std::int32_t before = window->LineCount;
  const bool end = mode == ViwReadEndStep;
  if (end) mode = window->ReadChunk;
  for (;;) {
    std::int32_t count = window->LineCount;
    if (int rc = window->ReadMore(window)) {
      window->AtEof = 1;
      if (ViwStoppedStoring(window, rc)) ViwSayNoMemory(window);
      break;
    }
    // A source that reports a line without adding one would read forever; it
    // adds none when a key came first.
    if (window->LineCount == count) break;
    bool more;
    if (mode == ViwReadToEnd)
      more = true;
    else if (mode == ViwReadToSelectable)
      more = IsSkip(window, window->LineCount - 1);
    else
      more = window->LineCount < before + std::max(mode, 1);
    // A step of End goes on until the next frame is due: a step costs a
    // message and a look at the keys, too many for a few lines each.
    // The clock is asked at the chunk's end and then every 64 lines.
    if (!more && end) more = (window->LineCount - before - std::max(mode, 1)) % 64 != 0 || !ConsoleFrameDue();
    if (!more) break;
    // Reading to the end stops for a key, which the caller then sees.
    if (mode == ViwReadToEnd && ConsoleFrameDue() && KbdKeyWaiting()) break;
  }
}

}  // namespace

void ViwReadMore(ViwWindow* window, int mode, int repaint) {
  if (window->AtEof) return;
  if (!window->ReadMore && !window->ReadMany) {
    window->AtEof = 1;
    return;
  }
  const std::int32_t before = window->LineCount;
  // While following, a bar on the last line stays there.
  const bool keepAtEnd = (window->Flags & ViwFollowEnd) && before > 0 && window->BarLine == before - 1;
  if (!window->ReadMany) {
    ReadLines(window, mode);
  } else if (int rc = window->ReadMany(window, mode)) {
    window->AtEof = 1;
    if (ViwStoppedStoring(window, rc)) ViwSayNoMemory(window);
  }
  if (keepAtEnd && window->LineCount > before) {
    window->BarLine = window->LineCount - 1;
    window->TopLine = TopForLastRow(window, window->BarLine);
  }
  if (window->BottomLine >= before - 1) {
    if (repaint)
      ViwPaint(window);
    else
      window->ViewState |= ViwStatePaintOwed;
  }
  ViwScrollMarks(window);
}

std::int64_t ViwBytesBeyondBar(ViwWindow* window) {
  if (window->LineAt) return 0;  // lines read in place are not stored
  std::int32_t through = std::clamp(window->BarLine + 1, 0, window->LineCount);
  while (window->CountedLines < through)
    window->CountedBytes += ViwLineCost(ViwStoredLine(window, window->CountedLines++)->Length);
  while (window->CountedLines > through)
    window->CountedBytes -= ViwLineCost(ViwStoredLine(window, --window->CountedLines)->Length);
  return window->StoredBytes - window->CountedBytes;
}

bool ViwKeyTyped(ViwWindow* window) {
  KeyCode typed = 0;
  if (!PollKey(window, typed)) return false;
  window->PendingKey = typed;
  return true;
}

int ViwWaitKey(ViwWindow* window, KeyRecord* key, int repaint) {
  while (!window->AtEof) {
    key->Status = 0;
    if (int rc = KbdCharIn(*key, KbdNoWait)) return rc;
    if (KeystrokeIn(*key)) return 0;
    // Enough is held ahead of the bar: wait for the user instead.
    if (window->ReadAheadLimit > 0 && ViwBytesBeyondBar(window) >= window->ReadAheadLimit) break;
    std::int32_t before = window->LineCount;
    window->ViewState |= ViwStateIdleRead;
    ViwReadMore(window, 1, repaint);
    window->ViewState &= static_cast<std::uint16_t>(~ViwStateIdleRead);
    // A bounded source that held back (an endless line at the bound) waits for a key.
    if (window->ReadAheadLimit > 0 && window->LineCount == before && !window->AtEof && !KbdKeyWaiting())
      break;
  }
  key->Status = 0;
  return KbdCharIn(*key, KbdWait);
}

void ViwHoldMessage(ViwWindow* window, const char* format, long number) {
  ViwMessage(window, format, number);
  window->ViewState |= ViwStateHeldMessage;
}

bool ViwStoppedByKey(ViwWindow* window, const char* format, long line, bool now) {
  if (!(now || ConsoleFrameDue()) || !KbdKeyWaiting()) return false;
  KeyRecord key{};
  // A resize reported first is acted on; the key then stays for the key loop.
  if (KbdCharIn(key, KbdNoWait) == KbdResized) ViwRebuild(window);
  ViwHoldMessage(window, format, line);
  return true;
}

bool ViwStoppedStoring(ViwWindow* window, int rc) {
  if (rc == ViwErrTooManyLines)
    window->ViewState |= ViwStateNoMemory | ViwStateLineLimit;
  else if (rc == ViwErrNoMemory || rc == ViwErrGrowLines)
    window->ViewState |= ViwStateNoMemory;
  else
    return false;
  return true;
}

bool ViwSayNoMemory(ViwWindow* window) {
  if (!(window->ViewState & ViwStateNoMemory)) return false;
  ViwHoldMessage(window,
                 window->ViewState & ViwStateLineLimit ? "Too many lines: input shown up to line %ld"
                                                       : "Not enough memory: input shown up to line %ld",
                 window->LineCount);
  return true;
}

void ViwBeep() { DosBeep(1000, 80); }

void ViwRebuild(ViwWindow* window) {
  if (window->Rebuild)
    window->Rebuild(window);
  else
    ViwPaint(window);
}

// The library has no help of its own; a caller that offers help takes F1 as an
// exit key.
void ViwHelp(ViwWindow*, std::uint16_t) {}
