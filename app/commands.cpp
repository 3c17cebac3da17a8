// The key-legend row below the status row, and the flash message that reports a
// refused command.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "app.h"
#include "console.h"

void DrawLegendText(ViwWindow* window, std::string_view full) {
  std::uint16_t row = static_cast<std::uint16_t>(window->ScreenRow + window->Rows + 1);
  std::uint16_t col = window->ScreenCol;
  std::uint16_t cols = window->Cols;
  VioWrtNCell(Cell{' ', Opt.LegendColor}, cols, row, col);

  std::size_t shown = full.size() < cols ? full.size() : cols;
  VioWrtCharStrAtt(full.substr(0, shown), row, col, Opt.LegendColor);

  // Each key name runs back from its '=' to a blank, a '(' or the start; only
  // its part within the shown text is drawn.
  for (std::size_t eq = full.find('='); eq != std::string_view::npos; eq = full.find('=', eq + 1)) {
    std::size_t start = eq;
    while (start > 0 && full[start - 1] != ' ' && full[start - 1] != '(') --start;
    if (start >= shown) break;
    std::size_t end = eq < shown ? eq : shown;
    VioWrtCharStrAtt(full.substr(start, end - start), row,
                     static_cast<std::uint16_t>(col + start), Opt.LegendKeyColor);
  }
}

// The way out closes the row where the whole row fits; on a narrower window
// the row is cut as it always was.
void DrawKeyLegend(ViwWindow* window) {
  char text[100];
  int n = std::snprintf(text, sizeof text, "%sF=Find(P=Prev N=Next)  [Alt+]0-9=Bookmarks  G=Goto%s",
                        Viewer.HelpPath[0] ? "F1=Help  " : "", Opt.Pipe ? "" : "  H=Hex");
  std::string_view legend(text, static_cast<std::size_t>(n));
  constexpr std::string_view Quit = "  Esc=Quit";
  std::string full = std::string(legend) + std::string(Quit);
  DrawLegendText(window, full.size() <= window->Cols ? std::string_view(full) : legend);
}

void FlashMessage(ViwWindow* window, const char* format, ...) {
  char message[300];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  ViwMessage(window, "%s", message);
  DosBeep(1000, 50);
  DosSleep(500);
  ViwMessage(window, nullptr);
  KbdFlushBuffer();
}
