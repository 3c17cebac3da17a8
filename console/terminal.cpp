// Placeholder until the terminal implementation lands.
#include "console.h"
#include "memory_console.h"

std::unique_ptr<Console> TerminalConsoleCreate() { return std::make_unique<MemoryConsole>(); }
