// The whole viewer on the in-memory console: a screen of any size, a few
// switches, an input of any bytes from a file or standard input, and a script of
// keys, with resizes between them. Whatever comes, the viewer ends on Esc with
// 0, gives the console back and leaves the screen as it found it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "linesource.h"
#include "console.h"
#include "fuzz_input.h"
#include "memory_console.h"

namespace {

// Keys worth pressing: the viewer's, the prompts', and text to type.
const std::vector<KeyCode>& Keys() {
  static const std::vector<KeyCode> keys = KeyScript(
      "<Esc><Enter><KpEnter><Tab><S-Tab><BS><Del><Ins><Home><End><Up><Down><Left><Right>"
      "<PgUp><PgDn><C-Left><C-Right><C-Home><C-End><F1><F3><A-u>"
      "<A-1><A-2><A-0>1209fFnNpPgGhH-+ ax<C-l>");
  return keys;
}

// Switches to start from; the fuzzer's bytes give their values.
const char* const Switches[] = {
    "/EOF", "/Gap", "/Hex", "/TransparentBar", "/FileText:", "/BoxColor:", "/BarColor:",
    "/PastEofCharacter:", "/ColumnShift:", "/TabWidth:", "/:", "/", "-x:", "/CP437",
};

void ForgetRun() {
  SeamResetRun();
  Source.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  auto rows = static_cast<std::uint16_t>(in.Range(1, 60));
  auto cols = static_cast<std::uint16_t>(in.Range(1, 300));
  std::uint8_t flags = in.Byte();
  bool pipe = flags & 1;
  bool help = flags & 2;

  MemoryConsole con(rows, cols);
  ConsoleInstall(&con);
  const ConsoleScreen before = con.Screen;
  ForgetRun();
  MeasureScreen(false);

  int fd = memfd_create("zampo-fuzz", 0);
  FUZZ_CHECK(fd >= 0);
  static std::string name;
  name = pipe ? "*" : "/proc/self/fd/" + std::to_string(fd);
  SetDefaultOptions(name.data());

  bool refused = false;
  for (int n = in.Byte() % 5; n > 0 && !refused; --n) {
    std::string s = Switches[in.Byte() % std::size(Switches)];
    if (s.back() == ':' || s == "/" || s == "-x:") s += in.Text(12);
    refused = ProcessSwitch(s.c_str()).Code != 0;  // the switch fuzzer looks at these
  }
  std::snprintf(Viewer.HelpPath, sizeof Viewer.HelpPath, "%s",
                help ? ZAMPO_SOURCE_DIR "/app/zampo.inf" : "");

  // Keys, now and then a resize of the terminal between two of them.
  bool resized = false;
  for (int n = in.Byte() % 40; n > 0; --n) {
    std::uint8_t pick = in.Byte();
    if (pick == 0xFF) {
      auto r = static_cast<std::uint16_t>(in.Range(1, 60));
      auto c = static_cast<std::uint16_t>(in.Range(1, 300));
      con.PushResize(r, c, in.Byte() & 1);
      resized = true;
      continue;
    }
    KeyCode key = pick < Keys().size() * 3 ? Keys()[pick % Keys().size()]
                                           : static_cast<KeyCode>(in.Word());
    con.PushKey(key, pick & 0x80);
  }
  // Once the script has run out, a wait gives Esc; but following a file (T)
  // never waits, it polls: there the user presses Esc after a hundred polls.
  std::size_t idlePolls = 0;
  con.OnIdlePoll = [&] {
    if (con.Pending.empty() && ++idlePolls > 100) con.PushKey(KeyEsc);
  };
  // A frame due at every look, every few, or never (painting only where it must).
  const int frameEvery[] = {1, 0, 3, 1};
  con.FrameDueEvery = frameEvery[(flags >> 5) & 3];
  // A failed allocation may be the screen's save, and a resize changes what
  // there is to restore: the terminal's alternate screen still brings it back,
  // the memory console does not.
  bool failing = flags & 0x80;
  con.FailAllocations = failing ? 1 + (flags >> 2) % 8 : 0;
  // Text in UTF-8, as in a UTF-8 locale, unless /CP437 says otherwise.
  ConsoleSetTextUtf8(!failing && (flags & 4) && !Opt.Cp437);

  std::string_view bytes = in.Rest();
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  int savedStdin = -1;
  if (pipe) {
    savedStdin = dup(STDIN_FILENO);
    dup2(fd, STDIN_FILENO);
  }

  if (!refused) {
    FUZZ_CHECK(OpenViewerInput() == 0);
    FUZZ_CHECK(RunViewer() == 0);
    FUZZ_CHECK(!con.IsTaken);
    bool comparable = !failing && !resized;
    FUZZ_CHECK(!comparable || (con.Screen.Rows == before.Rows && con.Screen.Cols == before.Cols));
    for (std::size_t i = 0; comparable && i < before.Cells.size(); ++i) {
      FUZZ_CHECK(con.Screen.Cells[i].Char == before.Cells[i].Char);
      FUZZ_CHECK(con.Screen.Cells[i].Attr == before.Cells[i].Attr);
    }
  }

  ForgetRun();
  ConsoleSetTextUtf8(false);
  if (pipe) {
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
  }
  close(fd);
  ConsoleInstall(nullptr);
  return 0;
}
