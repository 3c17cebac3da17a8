// Every end of the program passes here, so the terminal is always given back.
#include <unistd.h>

#include <cstdlib>

#include "app.h"
#include "console.h"

bool AppExitThrows = false;

void AppExit(int code) {
  ConsoleGiveBack();
  std::fflush(stdout);
  std::fflush(stderr);
  if (AppExitThrows) throw AppExitCode{code};
  std::exit(code);
}

void PauseAfterMessage(std::FILE* stream, unsigned ms) {
  // The message must be on the screen while the reader pauses over it.
  std::fflush(stream);
  if (isatty(fileno(stream))) DosSleep(ms);
}
