// The application's records: one instance each for the whole run.
#include "app.h"

Options Opt;
ViewerState Viewer;
RunState Run;
std::uint16_t ScreenRows = 25;
std::uint16_t ScreenCols = 80;
char* InputName = nullptr;
char* OpenName = nullptr;
