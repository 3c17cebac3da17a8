// ZAMPO's entry point: the real terminal as the console, then start-up.
#include <clocale>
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
  // The locale's character set decides how text is shown (UTF-8 or CP437).
  std::setlocale(LC_ALL, "");
  auto terminal = TerminalConsoleCreate();
  ConsoleInstall(terminal.get());
  return ZampoMain(argc, argv);
}
