// The line editor: one line of text typed where the screen cursor stands, with
// insert and overwrite typing, word moves, a swap-style undo and recall of the
// latest different entries from an EditHistory.
#pragma once

#include <cstdint>

#include "console.h"

inline constexpr int EditHistoryMax = 25;
inline constexpr int EditMaxChars = 132;
// The bytes of the text: 132 characters of up to 4 bytes each in UTF-8, and the
// terminator.
inline constexpr int EditTextSize = 4 * EditMaxChars + 1;

// Up to 25 different earlier entries, oldest first.
struct EditHistory {
  std::int32_t Position;
  std::int32_t HoldPosition;
  std::int32_t Count;
  char** Entries;
  std::int32_t Allocated;
};

// The text as characters: bytes in the CP437 form, code points in UTF-8
// (ConsoleTextIsUtf8); the result is their bytes.
using EditChar = char32_t;

struct EditSnapshot {
  EditChar Text[EditMaxChars + 1];
  std::int16_t Cursor;
  std::int16_t Length;
  std::int32_t InsertMode;
  std::int32_t Changed;
};

struct EditState {
  EditChar Text[EditMaxChars + 1];
  std::int16_t Length;
  std::int16_t Cursor;
  std::int16_t MaxLength;
  std::int32_t InsertMode;
  std::int32_t Changed;
  std::uint16_t StartRow;
  std::uint16_t StartCol;
  std::uint16_t LastRow;
  std::uint16_t ScreenCols;
  std::int32_t KeepCursor;
  EditHistory* History;
  EditSnapshot Undo;
  std::int32_t UndoValid;
  // The longest the text has been since the field was drawn: the cells from
  // the field's start that the edit may have written.
  std::int16_t Reach;
  bool Utf8;
};

// editor.cpp
// The line editor's key rule: a character byte of 0xE0 counts as 0 only with a
// non-zero scan code.
KeyCode EditMakeKeyCode(const KeyRecord& key);
// result: room for EditTextSize bytes; resultLength: the characters typed.
int EditLine(char* result, std::uint16_t width, std::uint8_t* resultLength, int keepCursor,
             EditHistory* history);
// An edit whose state the caller keeps, so that it can go on after the screen
// changed its size. EditBegin takes EditLine's arguments and gives 0 once the
// edit ended, or EditResized with the text, cursor and mode kept: the caller
// draws its screen again, puts the cursor where the field now begins and calls
// EditResume, which gives the same two answers. (EditLine goes on in place.)
inline constexpr int EditResized = 1;
int EditBegin(EditState& s, char* result, std::uint16_t width, std::uint8_t* resultLength,
              int keepCursor, EditHistory* history);
int EditResume(EditState& s, char* result, std::uint8_t* resultLength);
void EditErrorSignal();

// Test seam (see seam.h): the state of the edit that is running, or of the last
// one once it has ended.
const EditState& SeamEditState();

// history.cpp
EditHistory* EditHistoryInit(EditHistory* history);
// Frees the entries and their array; the history is then empty, as without memory.
void EditHistoryFree(EditHistory* history);
// The next three act on the history of the edit that is running.
void EditHistoryAdd(const char* text);
void EditHistoryRemove(std::int32_t index);
int EditHistoryPrevious(char* buffer);
int EditHistoryNext(char* buffer);
// The same on a given history. A recall copies at most EditTextSize - 1
// characters and the terminator into buffer.
void EditHistoryAddTo(EditHistory* history, const char* text);
void EditHistoryRemoveFrom(EditHistory* history, std::int32_t index);
int EditHistoryPreviousFrom(EditHistory* history, char* buffer);
int EditHistoryNextFrom(EditHistory* history, char* buffer);
