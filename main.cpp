// ZAMPO's entry point: the real terminal as the console, then start-up.
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <exception>
#include <new>

#include "app.h"
#include "console.h"

int main(int argc, char** argv) {
  // Even a failure nobody catches (no memory, say) gives the terminal back.
  std::set_terminate([] {
    ConsoleGiveBack();
    try {
      if (std::exception_ptr failure = std::current_exception()) std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      const char said[] = "zampo: not enough memory\n";
      ssize_t ignored = write(STDERR_FILENO, said, sizeof said - 1);
      (void)ignored;
    } catch (...) {
    }
    std::abort();
  });
  // The locale's character set decides how text is shown (UTF-8 or CP437).
  std::setlocale(LC_ALL, "");
  auto terminal = TerminalConsoleCreate();
  ConsoleInstall(terminal.get());
  return ZampoMain(argc, argv);
}
