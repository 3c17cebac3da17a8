// A line of text asked for on a browse window's status row: the prompt at the
// row's start, the line editor one blank column after it, in the status colour
// of the cells it lands on, and the window's own status text back afterwards.
// A resize while editing rebuilds the screen around the field, which keeps its
// text and cursor; a field that ran past the status row has the screen drawn
// again, so that nothing it covered stays lost.
#include <cstring>

#include "viw.h"

namespace {

struct FieldStart {
  std::uint16_t Row;
  std::uint16_t Col;
};

FieldStart ShowPrompt(ViwWindow* window, const char* prompt) {
  FieldStart at{static_cast<std::uint16_t>(window->ScreenRow + window->Rows),
                static_cast<std::uint16_t>(window->ScreenCol + std::strlen(prompt) + 1)};
  VioSetCurPos(at.Row, at.Col);
  // The prompt as text, never as a format: a '%' in it shows as itself.
  ViwMessage(window, "%s", prompt);
  return at;
}

// The field wrote past the status row's last cell, or the screen scrolled under it.
bool RanPastStatusRow(const ViwWindow* window, const EditState& s, FieldStart at) {
  return s.StartRow != at.Row || long{at.Col} + s.Reach > long{window->ScreenCol} + window->Cols;
}

}  // namespace

int ViwPrompt(ViwWindow* window, const char* prompt, char* buffer, std::uint16_t width,
              EditHistory* history) {
  if (!window->StatusText) {
    ViwBeep();
    return ViwErrNoStatusRow;
  }
  FieldStart at = ShowPrompt(window, prompt);
  std::uint8_t length = 0;
  EditState edit;
  int rc = EditBegin(edit, buffer, width, &length, 1, history);
  while (rc == EditResized) {
    ViwRebuild(window);
    at = ShowPrompt(window, prompt);
    rc = EditResume(edit, buffer, &length);
  }
  if (RanPastStatusRow(window, edit, at))
    ViwRebuild(window);
  else
    ViwMessage(window, nullptr);
  return 0;
}
