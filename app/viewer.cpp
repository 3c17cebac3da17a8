// The viewer window and its main loop. For now: take the screen, draw the frame
// and wait for Esc.
#include "app.h"
#include "console.h"

#include <string_view>

void ClearBookmarks() {
  for (Bookmark& b : Run.TextBookmarks) b = Bookmark{};
  for (Bookmark& b : Run.HexBookmarks) b = Bookmark{};
}

void RunViewer() {
  ConsoleTakeScreen();
  ScreenSave save;
  SaveScreen(save);
  DrawFrame(0, 0, ScreenRows - 1, ScreenCols - 1, "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA ",
            Opt.BoxColor);
  const char* title = ScreenCols >= 80 ? "\x10 ZAMPO v96.196 (C) ZAMPO developers \x11"
                                       : "\x10 (C) ZAMPO developers \x11";
  std::string_view t(title);
  VioWrtCharStrAtt(t, 0, static_cast<std::uint16_t>((ScreenCols - t.size()) / 2), Opt.BoxColor);
  KeyRecord key{};
  do {
    KbdCharIn(key, KbdWait);
  } while (ViwMakeKeyCode(key) != KeyEsc);
  RestoreScreen(save);
  AppExit(0);
}
