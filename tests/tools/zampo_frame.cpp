// Test-only program: the viewer's frame and title in the frame colour, drawn
// through the console layer as the viewer draws them, until Esc; then the screen
// is restored and the terminal given back. It takes (and ignores) a file name,
// so a test can run it where it would run zampo.
#include <string_view>

#include "console.h"

namespace {

const char FrameDescription[] = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA ";
const char LongTitle[] = "\x10 ZAMPO v96.196 (C) ZAMPO developers \x11";
const char ShortTitle[] = "\x10 (C) ZAMPO developers \x11";

}  // namespace

constexpr unsigned char BoxColor = 0x1E;  // the default frame colour

int main() {
  const unsigned char attr = BoxColor;
  auto console = TerminalConsoleCreate();
  ConsoleInstall(console.get());
  VioModeInfo mode{34, 80, 25};
  if (VioGetMode(mode) != 0) mode = VioModeInfo{34, 80, 25};
  if (ConsoleTakeScreen() != 0) return 1;

  ScreenSave saved;
  SaveScreen(saved);
  DrawFrame(0, 0, static_cast<std::uint16_t>(mode.Rows - 1), static_cast<std::uint16_t>(mode.Cols - 1),
            FrameDescription, attr);
  std::string_view title = mode.Cols >= 80 ? LongTitle : ShortTitle;
  title = title.substr(0, mode.Cols);
  VioWrtCharStrAtt(title, 0, static_cast<std::uint16_t>((mode.Cols - title.size()) / 2), attr);
  KeyRecord key{};
  do {
    KbdCharIn(key, KbdWait);
  } while (ViwMakeKeyCode(key) != KeyEsc);
  RestoreScreen(saved);
  ConsoleGiveBack();
  return 0;
}
