#include "app.h"
#include "console.h"

int main(int argc, char** argv) {
  auto terminal = TerminalConsoleCreate();
  ConsoleInstall(terminal.get());
  return ZampoMain(argc, argv);
}
