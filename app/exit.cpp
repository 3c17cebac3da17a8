// Every end of the program passes here, so the terminal is always given back.
#include "app.h"
#include "console.h"

int AppEnd(int code) {
  ConsoleGiveBack();
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}
