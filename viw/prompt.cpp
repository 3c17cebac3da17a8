// A line of text asked for on a browse window's status row: the prompt at the
// row's start, the line editor one blank column after it, in the status colour
// of the cells it lands on, and the window's own status text back afterwards.
#include <cstring>

#include "viw.h"

int ViwPrompt(ViwWindow* window, const char* prompt, char* buffer, std::uint16_t width,
              EditHistory* history) {
  if (!window->StatusText) {
    ViwBeep();
    return ViwErrNoStatusRow;
  }
  VioSetCurPos(static_cast<std::uint16_t>(window->ScreenRow + window->Rows),
               static_cast<std::uint16_t>(window->ScreenCol + std::strlen(prompt) + 1));
  // The prompt as text, never as a format: a '%' in it shows as itself.
  ViwMessage(window, "%s", prompt);
  std::uint8_t length = 0;
  EditLine(buffer, width, &length, 1, history);
  ViwMessage(window, nullptr);
  return 0;
}
