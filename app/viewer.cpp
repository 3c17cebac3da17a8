// The viewer window and its main loop. For now: take the screen, draw the frame
// and wait for Esc.
#include "app.h"
#include "console.h"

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
  KeyRecord key{};
  do {
    KbdCharIn(key, KbdWait);
  } while (ViwMakeKeyCode(key) != KeyEsc);
  RestoreScreen(save);
  AppExit(0);
}
