// Edit histories: the 25 latest different entries of one prompt, oldest first
// (index 0), each a malloc'ed copy owned by the history. Position is the entry
// last recalled or stored, the starting point of the next recall; HoldPosition
// (set by Enter) makes the next Up recall that entry itself. A history whose
// Entries array could not be had stays empty.
#include <cstdlib>
#include <cstring>

#include "edit.h"
#include "edit_internal.h"
#include "seam.h"

namespace {

// Entry i into buffer, cut to what the editor's text holds; its length.
int CopyEntry(const EditHistory* history, std::int32_t i, char* buffer) {
  std::size_t length = strnlen(history->Entries[i], EditTextSize - 1);
  std::memcpy(buffer, history->Entries[i], length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace

EditHistory* EditHistoryInit(EditHistory* history) {
  history->Position = 0;
  history->HoldPosition = 0;
  history->Count = 0;
  history->Entries = nullptr;
  if (SeamMayAllocate())
    history->Entries = static_cast<char**>(std::calloc(EditHistoryMax, sizeof(char*)));
  history->Allocated = history->Entries != nullptr;
  return history;
}

void EditHistoryFree(EditHistory* history) {
  if (!history) return;
  for (std::int32_t i = 0; history->Entries && i < history->Count; ++i) std::free(history->Entries[i]);
  std::free(history->Entries);
  *history = EditHistory{0, 0, 0, nullptr, 0};
}

void EditHistoryAddTo(EditHistory* history, const char* text) {
  if (!history) return;
  if (!history->Entries) {
    EditErrorSignal();
    return;
  }
  // An equal entry moves to the newest place instead of appearing twice.
  for (std::int32_t i = 0; i < history->Count; ++i) {
    if (std::strcmp(history->Entries[i], text) == 0) {
      EditHistoryRemoveFrom(history, i);
      break;
    }
  }
  if (history->Count >= EditHistoryMax) EditHistoryRemoveFrom(history, 0);
  std::size_t size = std::strlen(text) + 1;
  char* copy = SeamMayAllocate() ? static_cast<char*>(std::malloc(size)) : nullptr;
  if (!copy) {
    EditErrorSignal();
    // A removal may have left Position past the newest entry.
    if (history->Position >= history->Count)
      history->Position = history->Count > 0 ? history->Count - 1 : 0;
    return;
  }
  std::memcpy(copy, text, size);
  history->Entries[history->Count] = copy;
  history->Position = history->Count;
  ++history->Count;
}

void EditHistoryRemoveFrom(EditHistory* history, std::int32_t index) {
  if (!history || index < 0 || index > history->Count - 1) return;
  std::free(history->Entries[index]);
  std::memmove(history->Entries + index, history->Entries + index + 1,
               sizeof(char*) * static_cast<std::size_t>(history->Count - index - 1));
  --history->Count;
  history->Entries[history->Count] = nullptr;
}

// From the oldest, Up wraps to the newest.
int EditHistoryPreviousFrom(EditHistory* history, char* buffer) {
  if (!history || history->Count == 0) return 0;
  std::int32_t i = history->HoldPosition ? history->Position : history->Position - 1;
  if (i < 0 || i >= history->Count) i = history->Count - 1;
  int length = CopyEntry(history, i, buffer);
  history->HoldPosition = 0;
  history->Position = i;
  return length;
}

// From the newest, Down wraps to the oldest.
int EditHistoryNextFrom(EditHistory* history, char* buffer) {
  if (!history || history->Count == 0) return 0;
  std::int32_t i = history->Position + 1;
  if (i < 0 || i >= history->Count) i = 0;
  int length = CopyEntry(history, i, buffer);
  history->HoldPosition = 0;
  history->Position = i;
  return length;
}

void EditHistoryAdd(const char* text) { EditHistoryAddTo(EditRunningHistory(), text); }
void EditHistoryRemove(std::int32_t index) { EditHistoryRemoveFrom(EditRunningHistory(), index); }
int EditHistoryPrevious(char* buffer) { return EditHistoryPreviousFrom(EditRunningHistory(), buffer); }
int EditHistoryNext(char* buffer) { return EditHistoryNextFrom(EditRunningHistory(), buffer); }
