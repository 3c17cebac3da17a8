// ZAMPO's entry point: the real terminal as the console, then start-up.
#include <cstdlib>
#include <exception>

#include "app.h"
#include "console.h"

int main(int argc, char** argv) {
  // Even a failure nobody catches (no memory, say) gives the terminal back.
  std::set_terminate([] {
    ConsoleGiveBack();
    std::abort();
  });
  auto terminal = TerminalConsoleCreate();
  ConsoleInstall(terminal.get());
  return ZampoMain(argc, argv);
}
