// The line editor: one line of text typed where the screen cursor stands.
//
// The field starts at the cursor and runs on like typed output: it wraps at the
// screen's right edge to column 0 of the next row, and past the bottom-right
// corner the whole screen scrolls up one row (StartRow follows it up). Text
// index i lies at row StartRow + (StartCol + i) / ScreenCols, column
// (StartCol + i) % ScreenCols. Only characters are written, so the text takes
// the attributes the cells already have. One EditState serves every edit;
// 0 <= Cursor <= Length <= MaxLength <= 132 holds between keys.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "edit.h"
#include "edit_internal.h"

namespace {

constexpr std::int16_t TextMax = EditTextSize - 1;

EditState State;

void EditSetCursorShape() {
  VioSetCurType(VioCursorInfo{static_cast<std::uint16_t>(State.InsertMode ? 4 : 11), 13, 0, 0});
}

// Puts the screen cursor on text index Cursor. If the text's end would lie
// below the last row, the screen has scrolled under the field: its start moves up.
void EditPlaceCursor() {
  EditState& s = State;
  auto q = static_cast<std::uint16_t>((s.StartCol + s.Length) / s.ScreenCols);
  if (static_cast<std::uint16_t>(s.StartRow + q) > s.LastRow)
    s.StartRow = static_cast<std::uint16_t>(s.LastRow - q);
  auto at = static_cast<std::uint16_t>(s.StartCol + s.Cursor);
  VioSetCurPos(static_cast<std::uint16_t>(s.StartRow + at / s.ScreenCols),
               static_cast<std::uint16_t>(at % s.ScreenCols));
}

// Writes ch at the screen cursor and moves the cursor on, wrapping at the right
// edge and scrolling the whole screen at the bottom-right corner.
void EditEcho(char ch) {
  EditState& s = State;
  std::uint16_t row = 0, col = 0;
  VioGetCurPos(row, col);
  VioWrtCharStr(std::string_view(&ch, 1), row, col);
  if (col + 1 <= s.ScreenCols - 1) {
    VioSetCurPos(row, static_cast<std::uint16_t>(col + 1));
  } else if (row + 1 <= s.LastRow) {
    VioSetCurPos(static_cast<std::uint16_t>(row + 1), 0);
  } else {
    // The new bottom row takes the attribute of the cell just written.
    Cell written{' ', 0x07};
    std::uint32_t bytes = sizeof written;
    VioReadCellStr(&written, bytes, row, col);
    VioScrollUp(0, 0, s.LastRow, static_cast<std::uint16_t>(s.ScreenCols - 1), 1,
                Cell{' ', written.Attr});
    VioSetCurPos(s.LastRow, 0);
  }
}

// Text[Cursor..Length) written from the screen cursor (or from Cursor's cell
// when placing); Cursor stays.
void EditRedrawFromCursor(bool place) {
  if (place) EditPlaceCursor();
  for (int i = State.Cursor; i < State.Length; ++i) EditEcho(State.Text[i]);
}

// Blanks the cells from Cursor to the end of the text.
void BlankToEnd() {
  EditPlaceCursor();
  for (int i = State.Cursor; i < State.Length; ++i) EditEcho(' ');
}

}  // namespace

KeyCode EditMakeKeyCode(const KeyRecord& key) {
  if (key.Char == 0xE0 && key.Scan != 0) return static_cast<KeyCode>(key.Scan << 8);
  return static_cast<KeyCode>((key.Scan << 8) | key.Char);
}

namespace {

KeyCode EditReadKey() {
  KeyRecord key{0, 0, 0};
  KbdCharIn(key, KbdWait);
  return EditMakeKeyCode(key);
}

void SetInsertMode(bool insert) {
  State.InsertMode = insert ? 1 : 0;
  EditSetCursorShape();
}

void DeleteAtCursor() {
  EditState& s = State;
  if (s.Cursor == s.Length) {
    EditErrorSignal();
    return;
  }
  std::memmove(s.Text + s.Cursor, s.Text + s.Cursor + 1, s.Length - s.Cursor - 1);
  --s.Length;
  EditRedrawFromCursor(true);
  EditEcho(' ');  // over the old last character
  s.Changed = 1;
}

// Deletes [from, to); false when there was nothing to delete.
bool EditDeleteRange(std::int16_t from, std::int16_t to) {
  EditState& s = State;
  if (from == to || s.Length == 0) return false;
  s.Cursor = from;
  BlankToEnd();
  std::memmove(s.Text + from, s.Text + to, s.Length - to);
  s.Length = static_cast<std::int16_t>(s.Length - (to - from));
  EditRedrawFromCursor(true);
  s.Changed = 1;
  return true;
}

// Even with the cursor at the end, the mode turns to overwrite and the text
// counts as changed.
void EditDeleteToEnd() {
  EditState& s = State;
  if (s.Length == 0) {
    EditErrorSignal();
    return;
  }
  BlankToEnd();
  s.Length = s.Cursor;
  SetInsertMode(false);
  s.Changed = 1;
}

void EditClearLine() {
  if (State.Length == 0) return;
  State.Cursor = 0;
  EditDeleteToEnd();
  SetInsertMode(true);
  State.Changed = 0;
}

void EditFinish() {
  EditState& s = State;
  s.Text[s.Length] = '\0';
  s.Cursor = s.Length;
  EditPlaceCursor();
  if (!s.KeepCursor) {
    std::uint16_t row = 0, col = 0;
    VioGetCurPos(row, col);
    VioSetCurPos(row, 0);
  }
}

EditSnapshot CurrentSnapshot() {
  EditSnapshot snap;
  std::memcpy(snap.Text, State.Text, sizeof snap.Text);
  snap.Cursor = State.Cursor;
  snap.Length = State.Length;
  snap.InsertMode = State.InsertMode;
  snap.Changed = State.Changed;
  return snap;
}

void EditSaveUndo() {
  State.Undo = CurrentSnapshot();
  State.UndoValid = 1;
}

void EditRestore(const EditSnapshot& snap) {
  EditState& s = State;
  if (!s.UndoValid) {
    EditErrorSignal();
    return;
  }
  EditClearLine();
  s.Length = snap.Length;
  s.InsertMode = snap.InsertMode;
  s.Changed = snap.Changed;
  std::memcpy(s.Text, snap.Text, sizeof s.Text);
  s.Cursor = 0;
  EditRedrawFromCursor(true);
  s.Cursor = snap.Cursor;
  EditSetCursorShape();
}

// Alt+U: the current state and the snapshot change places.
void UndoSwap() {
  if (!State.UndoValid) {
    EditErrorSignal();
    return;
  }
  EditSnapshot current = CurrentSnapshot();
  EditClearLine();
  EditRestore(State.Undo);
  State.Undo = current;
}

void EditRecall(bool previous) {
  EditState& s = State;
  EditSaveUndo();
  EditClearLine();
  int length = 0;
  if (s.History)
    length = previous ? EditHistoryPrevious(s.Text) : EditHistoryNext(s.Text);
  if (length == 0) {
    EditRestore(s.Undo);
    return;
  }
  // The entry shows as if typed over itself in overwrite mode; an entry longer
  // than this field (a history shared with a wider one) is cut to the field.
  EditPlaceCursor();
  while (s.Cursor < s.MaxLength && s.Text[s.Cursor] != '\0') {
    ++s.Cursor;
    s.Length = std::max(s.Length, s.Cursor);
    EditEcho(s.Text[s.Cursor - 1]);
  }
  // Clearing an empty field resets nothing, yet a recalled entry is always
  // unchanged and in insert mode: entered as it is, it must not be stored again.
  s.Changed = 0;
  SetInsertMode(true);
}

void WordRight() {
  EditState& s = State;
  std::int16_t p = s.Cursor;
  while (p < s.Length && s.Text[p] != ' ') ++p;
  while (p < s.Length && s.Text[p] == ' ') ++p;
  s.Cursor = p;
}

// Index 0 is never examined, so a text that begins with a blank gives 0.
void WordLeft() {
  EditState& s = State;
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

void Type(char ch) {
  EditState& s = State;
  s.Changed = 1;  // also when the character is refused
  if (s.InsertMode) {
    if (s.Length >= s.MaxLength) {
      EditErrorSignal();
      return;
    }
    ++s.Length;
    std::memmove(s.Text + s.Cursor + 1, s.Text + s.Cursor, s.Length - 1 - s.Cursor);
    // Shows the moved tail from the cursor's cell; ch then goes over that cell.
    EditRedrawFromCursor(false);
    EditPlaceCursor();
    s.Text[s.Cursor++] = ch;
    EditEcho(ch);
  } else {
    if (s.Cursor >= s.MaxLength) {
      EditErrorSignal();
      return;
    }
    s.Text[s.Cursor++] = ch;
    s.Length = std::max(s.Length, s.Cursor);
    EditEcho(ch);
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
bool HandleKey(KeyCode key) {
  EditState& s = State;
  switch (key) {
    case KeyEnter:
    case KeyPadEnter:
      if (s.History) s.History->HoldPosition = 1;
      EditFinish();
      return false;
    case KeyEsc:
      if (s.Length == 0) {
        EditFinish();
        return false;
      }
      EditSaveUndo();
      EditClearLine();
      break;
    case KeyAltU: UndoSwap(); break;
    case KeyLeft: if (s.Cursor > 0) --s.Cursor; break;
    case KeyRight: if (s.Cursor < s.Length) ++s.Cursor; break;
    case KeyHome: s.Cursor = 0; break;
    case KeyEnd: s.Cursor = s.Length; break;
    case KeyTab: s.Cursor = static_cast<std::int16_t>(std::min(s.Cursor + 10, int{s.Length})); break;
    case KeyShiftTab: s.Cursor = static_cast<std::int16_t>(std::max(s.Cursor - 10, 0)); break;
    case KeyCtrlLeft: WordLeft(); break;
    case KeyCtrlRight: WordRight(); break;
    case KeyBackspace:
      if (s.Cursor == 0) {
        EditErrorSignal();
      } else {
        --s.Cursor;
        DeleteAtCursor();
      }
      break;
    case KeyDel: DeleteAtCursor(); break;
    case KeyIns: SetInsertMode(!s.InsertMode); break;
    case KeyCtrlEnd:
      EditSaveUndo();
      EditDeleteToEnd();
      break;
    case KeyCtrlHome:
      EditSaveUndo();
      if (EditDeleteRange(0, s.Cursor))
        SetInsertMode(false);
      else
        EditErrorSignal();
      break;
    case KeyUp: EditRecall(true); break;
    case KeyDown: EditRecall(false); break;
    default:
      if (!IgnoredCharacter(static_cast<unsigned char>(key & 0xFF)))
        Type(static_cast<char>(key & 0xFF));
      break;
  }
  return true;
}

}  // namespace

const EditState& SeamEditState() { return State; }

EditHistory* EditRunningHistory() { return State.History; }

// The refusal: a long low-pitched tone, and the keys typed ahead are dropped.
void EditErrorSignal() {
  DosBeep(1000, 500);
  KbdFlushBuffer();
}

int EditLine(char* result, std::uint16_t width, std::uint8_t* resultLength, int keepCursor,
             EditHistory* history) {
  EditState& s = State;
  // The text holds 132 characters whatever the width: a wide window gets a
  // field of 132.
  s.MaxLength = static_cast<std::int16_t>(std::min(int{width} - 1, int{TextMax}));
  s.Changed = 0;
  s.Length = 0;
  s.Cursor = 0;
  s.UndoValid = 0;
  s.KeepCursor = keepCursor;
  s.History = history;
  VioGetCurPos(s.StartRow, s.StartCol);
  VioModeInfo mode{34, 0, 0};
  if (VioGetMode(mode) == 0 && mode.Rows > 0 && mode.Cols > 0) {
    s.LastRow = static_cast<std::uint16_t>(mode.Rows - 1);
    s.ScreenCols = mode.Cols;
  } else {
    s.LastRow = 24;
    s.ScreenCols = 80;
  }
  SetInsertMode(true);

  for (;;) {
    EditPlaceCursor();
    if (!HandleKey(EditReadKey())) break;
  }

  if (s.Length >= 1 && s.History && (s.History->Count == 0 || s.Changed))
    EditHistoryAdd(s.Text);
  std::memcpy(result, s.Text, static_cast<std::size_t>(s.Length) + 1);
  if (resultLength) *resultLength = static_cast<std::uint8_t>(s.Length);
  return 0;
}
