// Every end of the program passes here, so the terminal is always given back.
#include <unistd.h>

#include "app.h"
#include "console.h"

int AppEnd(int code) {
  ConsoleGiveBack();
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

void PauseAfterMessage(std::FILE* stream, unsigned ms) {
  // The message must be on the screen while the reader pauses over it.
  std::fflush(stream);
  if (isatty(fileno(stream))) DosSleep(ms);
}
