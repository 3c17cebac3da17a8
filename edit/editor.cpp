// The line editor: one line of text typed where the screen cursor stands.
//
// The field starts at the cursor and runs on like typed output: it wraps at the
// screen's right edge to column 0 of the next row, and past the bottom-right
// corner the whole screen scrolls up one row (StartRow follows it up). Text
// index i (a character: a byte, or a code point in UTF-8) lies CellOf(i)
// cells after the field's start, at row StartRow + (StartCol + CellOf(i)) /
// ScreenCols: a cell a character, two for a wide one. Only characters are
// written, so the text takes the attributes the cells already have. Each edit has its EditState, passed
// to every step; 0 <= Cursor <= Length <= MaxLength <= 132 holds between keys.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "edit.h"
#include "edit_internal.h"

namespace {

constexpr std::int16_t TextMax = EditMaxChars;

// The edit that is running, and the last one once it has ended: where the
// history calls without a history and the test seam look.
const EditState* Running = nullptr;
EditState Last{};

// Marks an edit as the running one while it lasts.
struct RunningEdit {
  explicit RunningEdit(const EditState& s) : State(s) { Running = &s; }
  ~RunningEdit() {
    Last = State;
    Running = nullptr;
  }
  RunningEdit(const RunningEdit&) = delete;
  RunningEdit& operator=(const RunningEdit&) = delete;
  const EditState& State;
};

void EditSetCursorShape(EditState& s) {
  VioSetCurType(VioCursorInfo{static_cast<std::uint16_t>(s.InsertMode ? 4 : 11), 13, 0, 0});
}

bool IsWide(const EditState& s, EditChar ch) { return s.Utf8 && ch >= 0x1100 && CharWidth(ch) == 2; }

// The cells Text[0, i) takes from the field's start: a cell a character, two
// for a wide one, unless it would start in the last column, where it shows
// narrowed in one.
int CellOf(const EditState& s, int i) {
  int at = s.StartCol;
  for (int k = 0; k < i; ++k)
    at += IsWide(s, s.Text[k]) && at % s.ScreenCols != s.ScreenCols - 1 ? 2 : 1;
  return at - s.StartCol;
}

// Puts the screen cursor on text index Cursor. If the text's end would lie
// below the last row, the screen has scrolled under the field: its start moves up.
void EditPlaceCursor(EditState& s) {
  auto q = static_cast<std::uint16_t>((s.StartCol + CellOf(s, s.Length)) / s.ScreenCols);
  if (static_cast<std::uint16_t>(s.StartRow + q) > s.LastRow)
    s.StartRow = static_cast<std::uint16_t>(s.LastRow - q);
  auto at = static_cast<std::uint16_t>(s.StartCol + CellOf(s, s.Cursor));
  VioSetCurPos(static_cast<std::uint16_t>(s.StartRow + at / s.ScreenCols),
               static_cast<std::uint16_t>(at % s.ScreenCols));
}

// Writes ch at the screen cursor and moves the cursor on, wrapping at the right
// edge and scrolling the whole screen at the bottom-right corner. A wide
// character takes the next cell too, when the row has it.
void EditEcho(EditState& s, EditChar ch) {
  std::uint16_t row = 0, col = 0;
  VioGetCurPos(row, col);
  if (s.Utf8) {
    VioWrtCodePoint(ch, row, col);
    if (IsWide(s, ch) && col + 1 <= s.ScreenCols - 1) VioWrtCodePoint(CellWideTail, row, ++col);
  } else {
    char byte = static_cast<char>(ch);
    VioWrtCharStr(std::string_view(&byte, 1), row, col);
  }
  if (col + 1 <= s.ScreenCols - 1) {
    VioSetCurPos(row, static_cast<std::uint16_t>(col + 1));
  } else if (row + 1 <= s.LastRow) {
    VioSetCurPos(static_cast<std::uint16_t>(row + 1), 0);
  } else {
    // The new bottom row takes the attribute of the cell just written.
    Cell written{' ', 0x07};
    std::uint32_t bytes = 2;  // one cell
    VioReadCellStr(&written, bytes, row, col);
    VioScrollUp(0, 0, s.LastRow, static_cast<std::uint16_t>(s.ScreenCols - 1), 1,
                Cell{' ', written.Attr});
    VioSetCurPos(s.LastRow, 0);
  }
}

// Text[Cursor..Length) written from the screen cursor (or from Cursor's cell
// when placing); Cursor stays.
void EditRedrawFromCursor(EditState& s, bool place) {
  if (place) EditPlaceCursor(s);
  for (int i = s.Cursor; i < s.Length; ++i) EditEcho(s, s.Text[i]);
}

// Blanks count cells from the screen cursor on.
void EchoBlanks(EditState& s, int count) {
  for (int n = 0; n < count; ++n) EditEcho(s, ' ');
}

// Blanks the cells from Cursor to the end of the text.
void BlankToEnd(EditState& s) {
  EditPlaceCursor(s);
  EchoBlanks(s, CellOf(s, s.Length) - CellOf(s, s.Cursor));
}

}  // namespace

KeyCode EditMakeKeyCode(const KeyRecord& key) {
  if (key.Char == 0xE0 && key.Scan != 0) return static_cast<KeyCode>(key.Scan << 8);
  return static_cast<KeyCode>((key.Scan << 8) | key.Char);
}

namespace {

struct TypedKey {
  KeyCode Code;
  EditChar Char;  // what it types, or 0
};

// A character key types its byte; in UTF-8 its code point (a byte above 0x7F
// that came alone stands for its CP437 character). A character that has no
// CP437 form types nothing in the CP437 form. False when the screen changed
// its size instead.
bool EditReadKey(const EditState& s, TypedKey& typed) {
  KeyRecord key{};
  if (KbdCharIn(key, KbdWait) == KbdResized) return false;
  KeyCode code = EditMakeKeyCode(key);
  EditChar ch = code & 0xFF;
  if (s.Utf8 && key.CodePoint >= 0x80)
    ch = key.CodePoint;
  else if (s.Utf8 && ch >= 0x80)
    ch = CellCharOfByte(static_cast<unsigned char>(ch));
  typed = TypedKey{code, ch};
  return true;
}

// The bytes of text[0, length) into out, NUL-ended; their count.
std::size_t EncodeText(const EditState& s, const EditChar* text, int length, char* out) {
  std::string bytes;
  for (int i = 0; i < length; ++i) {
    if (s.Utf8)
      AppendUtf8(bytes, text[i]);
    else
      bytes.push_back(static_cast<char>(text[i]));
  }
  bytes.copy(out, bytes.size());
  out[bytes.size()] = '\0';
  return bytes.size();
}

// The characters of a NUL-ended text, at most max of them; their count.
int DecodeText(const EditState& s, const char* bytes, EditChar* out, int max) {
  std::string_view rest(bytes);
  int n = 0;
  while (!rest.empty() && n < max) {
    Decoded d = s.Utf8 ? DecodeUtf8(rest) : Decoded{0, 0};
    if (d.Length == 0)
      d = Decoded{s.Utf8 ? CellCharOfByte(static_cast<unsigned char>(rest[0]))
                         : static_cast<unsigned char>(rest[0]),
                  1};
    out[n++] = d.Char;
    rest.remove_prefix(d.Length);
  }
  out[n] = 0;
  return n;
}

void SetInsertMode(EditState& s, bool insert) {
  s.InsertMode = insert ? 1 : 0;
  EditSetCursorShape(s);
}

void DeleteAtCursor(EditState& s) {
  if (s.Cursor == s.Length) {
    EditErrorSignal();
    return;
  }
  int before = CellOf(s, s.Length);
  std::copy(s.Text + s.Cursor + 1, s.Text + s.Length, s.Text + s.Cursor);
  --s.Length;
  EditRedrawFromCursor(s, true);
  EchoBlanks(s, before - CellOf(s, s.Length));  // over the old last character
  s.Changed = 1;
}

// Deletes [from, to); false when there was nothing to delete.
bool EditDeleteRange(EditState& s, std::int16_t from, std::int16_t to) {
  if (from == to || s.Length == 0) return false;
  s.Cursor = from;
  BlankToEnd(s);
  std::copy(s.Text + to, s.Text + s.Length, s.Text + from);
  s.Length = static_cast<std::int16_t>(s.Length - (to - from));
  EditRedrawFromCursor(s, true);
  s.Changed = 1;
  return true;
}

// Even with the cursor at the end, the mode turns to overwrite and the text
// counts as changed.
void EditDeleteToEnd(EditState& s) {
  if (s.Length == 0) {
    EditErrorSignal();
    return;
  }
  BlankToEnd(s);
  s.Length = s.Cursor;
  SetInsertMode(s, false);
  s.Changed = 1;
}

void EditClearLine(EditState& s) {
  if (s.Length == 0) return;
  s.Cursor = 0;
  EditDeleteToEnd(s);
  SetInsertMode(s, true);
  s.Changed = 0;
}

void EditFinish(EditState& s) {
  s.Text[s.Length] = '\0';
  s.Cursor = s.Length;
  EditPlaceCursor(s);
  if (!s.KeepCursor) {
    std::uint16_t row = 0, col = 0;
    VioGetCurPos(row, col);
    VioSetCurPos(row, 0);
  }
}

EditSnapshot CurrentSnapshot(EditState& s) {
  EditSnapshot snap;
  std::memcpy(snap.Text, s.Text, sizeof snap.Text);
  snap.Cursor = s.Cursor;
  snap.Length = s.Length;
  snap.InsertMode = s.InsertMode;
  snap.Changed = s.Changed;
  return snap;
}

void EditSaveUndo(EditState& s) {
  s.Undo = CurrentSnapshot(s);
  s.UndoValid = 1;
}

void EditRestore(EditState& s, const EditSnapshot& snap) {
  if (!s.UndoValid) {
    EditErrorSignal();
    return;
  }
  EditClearLine(s);
  s.Length = snap.Length;
  s.InsertMode = snap.InsertMode;
  s.Changed = snap.Changed;
  std::memcpy(s.Text, snap.Text, sizeof s.Text);
  s.Cursor = 0;
  EditRedrawFromCursor(s, true);
  s.Cursor = snap.Cursor;
  EditSetCursorShape(s);
}

// Alt+U: the current state and the snapshot change places.
void UndoSwap(EditState& s) {
  if (!s.UndoValid) {
    EditErrorSignal();
    return;
  }
  EditSnapshot current = CurrentSnapshot(s);
  EditClearLine(s);
  EditRestore(s, s.Undo);
  s.Undo = current;
}

void EditRecall(EditState& s, bool previous) {
  EditSaveUndo(s);
  EditClearLine(s);
  int length = 0;
  char entry[EditTextSize];
  if (s.History)
    length = previous ? EditHistoryPreviousFrom(s.History, entry)
                      : EditHistoryNextFrom(s.History, entry);
  if (length > 0) DecodeText(s, entry, s.Text, EditMaxChars);
  if (length == 0) {
    EditRestore(s, s.Undo);
    return;
  }
  // The entry shows as if typed over itself in overwrite mode; an entry longer
  // than this field (a history shared with a wider one) is cut to the field.
  EditPlaceCursor(s);
  while (s.Cursor < s.MaxLength && s.Text[s.Cursor] != '\0') {
    ++s.Cursor;
    s.Length = std::max(s.Length, s.Cursor);
    EditEcho(s, s.Text[s.Cursor - 1]);
  }
  // Clearing an empty field resets nothing, yet a recalled entry is always
  // unchanged and in insert mode: entered as it is, it must not be stored again.
  s.Changed = 0;
  SetInsertMode(s, true);
}

void WordRight(EditState& s) {
  std::int16_t p = s.Cursor;
  while (p < s.Length && s.Text[p] != ' ') ++p;
  while (p < s.Length && s.Text[p] == ' ') ++p;
  s.Cursor = p;
}

// Index 0 is never examined, so a text that begins with a blank gives 0.
void WordLeft(EditState& s) {
  std::int16_t p = s.Cursor;
  if (p == 0) return;
  if (s.Text[p - 1] == ' ') --p;
  while (p > 0 && s.Text[p] == ' ') --p;
  while (p > 0) {
    if (s.Text[p] == ' ') {
      ++p;
      break;
    }
    --p;
  }
  s.Cursor = p;
}

void Type(EditState& s, EditChar ch) {
  s.Changed = 1;  // also when the character is refused
  if (s.InsertMode) {
    if (s.Length >= s.MaxLength) {
      EditErrorSignal();
      return;
    }
    ++s.Length;
    std::copy_backward(s.Text + s.Cursor, s.Text + s.Length - 1, s.Text + s.Length);
    // ch and the moved tail from the cursor's cell.
    s.Text[s.Cursor] = ch;
    EditRedrawFromCursor(s, false);
    ++s.Cursor;
  } else {
    if (s.Cursor >= s.MaxLength) {
      EditErrorSignal();
      return;
    }
    bool sameWidth = s.Cursor == s.Length || IsWide(s, s.Text[s.Cursor]) == IsWide(s, ch);
    int before = CellOf(s, s.Length);
    s.Text[s.Cursor] = ch;
    s.Length = std::max<std::int16_t>(s.Length, static_cast<std::int16_t>(s.Cursor + 1));
    if (sameWidth) {
      EditEcho(s, ch);
    } else {
      // A character of another width moves the rest of the text.
      EditRedrawFromCursor(s, false);
      EchoBlanks(s, before - CellOf(s, s.Length));
    }
    ++s.Cursor;
  }
}

// Keys without an action of their own are typed, apart from these low bytes:
// function keys, Alt combinations, Ctrl+C, Ctrl+G, Ctrl+Enter and the like.
bool IgnoredCharacter(unsigned char ch) {
  switch (ch) {
    case 0x00: case 0x03: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0D: case 0x1B:
      return true;
    default:
      return false;
  }
}

// One key; false when it ends the edit.
bool HandleKey(EditState& s, TypedKey typed) {
  KeyCode key = typed.Code;
  switch (key) {
    case KeyEnter:
    case KeyPadEnter:
      if (s.History) s.History->HoldPosition = 1;
      EditFinish(s);
      return false;
    case KeyEsc:
      if (s.Length == 0) {
        EditFinish(s);
        return false;
      }
      EditSaveUndo(s);
      EditClearLine(s);
      break;
    case KeyAltU: UndoSwap(s); break;
    case KeyLeft: if (s.Cursor > 0) --s.Cursor; break;
    case KeyRight: if (s.Cursor < s.Length) ++s.Cursor; break;
    case KeyHome: s.Cursor = 0; break;
    case KeyEnd: s.Cursor = s.Length; break;
    case KeyTab: s.Cursor = static_cast<std::int16_t>(std::min(s.Cursor + 10, int{s.Length})); break;
    case KeyShiftTab: s.Cursor = static_cast<std::int16_t>(std::max(s.Cursor - 10, 0)); break;
    case KeyCtrlLeft: WordLeft(s); break;
    case KeyCtrlRight: WordRight(s); break;
    case KeyBackspace:
      if (s.Cursor == 0) {
        EditErrorSignal();
      } else {
        --s.Cursor;
        DeleteAtCursor(s);
      }
      break;
    case KeyDel: DeleteAtCursor(s); break;
    case KeyIns: SetInsertMode(s, !s.InsertMode); break;
    case KeyCtrlEnd:
      EditSaveUndo(s);
      EditDeleteToEnd(s);
      break;
    case KeyCtrlHome:
      EditSaveUndo(s);
      if (EditDeleteRange(s, 0, s.Cursor))
        SetInsertMode(s, false);
      else
        EditErrorSignal();
      break;
    case KeyUp: EditRecall(s, true); break;
    case KeyDown: EditRecall(s, false); break;
    default:
      // A character above 0x7F may have no byte of its own in the key code.
      if (typed.Char >= 0x80 || (!IgnoredCharacter(static_cast<unsigned char>(key & 0xFF)) && typed.Char != 0))
        Type(s, typed.Char);
      break;
  }
  return true;
}

}  // namespace

const EditState& SeamEditState() { return Running ? *Running : Last; }

EditHistory* EditRunningHistory() { return SeamEditState().History; }

// The refusal: a long low-pitched tone, and the keys typed ahead are dropped.
void EditErrorSignal() {
  DosBeep(1000, 500);
  KbdFlushBuffer();
}

namespace {

// The field's place and the screen's size, from the cursor and the video mode.
void EditMeasure(EditState& s) {
  VioGetCurPos(s.StartRow, s.StartCol);
  VioModeInfo mode{};
  if (VioGetMode(mode) == 0 && mode.Rows > 0 && mode.Cols > 0) {
    s.LastRow = static_cast<std::uint16_t>(mode.Rows - 1);
    s.ScreenCols = mode.Cols;
  } else {
    s.LastRow = 24;
    s.ScreenCols = 80;
  }
}

// Keys until the edit ends (0) or the screen changes its size (EditResized).
int EditRun(EditState& s, char* result, std::uint8_t* resultLength) {
  for (;;) {
    EditPlaceCursor(s);
    TypedKey key{};
    if (!EditReadKey(s, key)) return EditResized;
    bool editing = HandleKey(s, key);
    s.Reach = static_cast<std::int16_t>(std::max<int>(s.Reach, CellOf(s, s.Length)));
    if (!editing) break;
  }

  EncodeText(s, s.Text, s.Length, result);
  if (s.Length >= 1 && s.History && (s.History->Count == 0 || s.Changed))
    EditHistoryAddTo(s.History, result);
  if (resultLength) *resultLength = static_cast<std::uint8_t>(s.Length);
  return 0;
}

}  // namespace

int EditResume(EditState& s, char* result, std::uint8_t* resultLength) {
  RunningEdit running(s);
  EditMeasure(s);
  std::int16_t cursor = s.Cursor;
  s.Cursor = 0;
  EditRedrawFromCursor(s, true);
  s.Cursor = cursor;
  s.Reach = static_cast<std::int16_t>(CellOf(s, s.Length));
  EditSetCursorShape(s);
  return EditRun(s, result, resultLength);
}

int EditLine(char* result, std::uint16_t width, std::uint8_t* resultLength, int keepCursor,
             EditHistory* history) {
  EditState s{};
  int rc = EditBegin(s, result, width, resultLength, keepCursor, history);
  while (rc == EditResized) {
    // No caller to draw the screen again: the field goes on where it began.
    VioSetCurPos(s.StartRow, s.StartCol);
    rc = EditResume(s, result, resultLength);
  }
  return rc;
}

int EditBegin(EditState& s, char* result, std::uint16_t width, std::uint8_t* resultLength,
              int keepCursor, EditHistory* history) {
  s = EditState{};
  RunningEdit running(s);
  // The text holds 132 characters whatever the width: a wide window gets a
  // field of 132.
  s.MaxLength = static_cast<std::int16_t>(std::min(int{width} - 1, int{TextMax}));
  s.Changed = 0;
  s.Length = 0;
  s.Cursor = 0;
  s.UndoValid = 0;
  s.KeepCursor = keepCursor;
  s.History = history;
  s.Reach = 0;
  s.Utf8 = ConsoleTextIsUtf8();
  EditMeasure(s);
  SetInsertMode(s, true);
  return EditRun(s, result, resultLength);
}
