// Test-only program: takes the screen through the console layer and shows the
// key code of every key it reads, so a terminal test can read it back.
//
//   zampo_keys [--poll]
//
// Row 0 says it is ready; row 1 holds "n=<count> k=<code>" for the last key
// (code: scan code and character, 4 hex digits); row 2 lists the last codes.
// Ctrl+X twice in a row ends it. With --poll it reads without waiting, in a loop,
// as reading ahead does.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "console.h"

namespace {

constexpr KeyCode CtrlX = 0x2D18;

void Show(std::uint16_t row, const std::string& text, std::uint16_t cols) {
  std::string line = text.substr(0, cols);
  line.resize(cols, ' ');
  VioWrtCharStrAtt(line, row, 0, 0x07);
}

// A resize is reported without a key: it is not counted.
KeyRecord ReadOne(bool poll) {
  KeyRecord key{};
  do {
    KbdCharIn(key, poll ? KbdNoWait : KbdWait);
  } while (!(key.Status & KbdFinalChar));
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  bool poll = argc > 1 && std::strcmp(argv[1], "--poll") == 0;
  auto console = TerminalConsoleCreate();
  ConsoleInstall(console.get());
  VioModeInfo mode{VioModeInfoLength, 80, 25};
  if (VioGetMode(mode) != 0) mode = VioModeInfo{VioModeInfoLength, 80, 25};
  if (ConsoleTakeScreen() != 0) return 1;

  Show(0, poll ? "zampo_keys ready (poll)" : "zampo_keys ready (wait)", mode.Cols);
  Show(1, "n=0 k=----", mode.Cols);
  std::deque<std::string> last;
  KeyCode previous = 0;
  for (int n = 1;; ++n) {
    KeyRecord key = ReadOne(poll);
    KeyCode code = static_cast<KeyCode>((key.Scan << 8) | key.Char);
    char text[32];
    std::snprintf(text, sizeof text, "n=%d k=%04X", n, code);
    Show(1, text, mode.Cols);
    last.push_front(text + std::strlen(text) - 4);
    if (last.size() > 16) last.pop_back();
    std::string list;
    for (const std::string& s : last) list += s + " ";
    Show(2, list, mode.Cols);
    if (code == CtrlX && previous == CtrlX) break;
    previous = code;
  }
  ConsoleGiveBack();
  return 0;
}
