// The application's records: one instance each for the whole run. They are
// globals because the window's read callback (ReadInputLine, ReadHexLine) has no
// context pointer: the line sources find the settings (Opt), the input (Viewer)
// and the screen size here. RunRecords outlives every rebuild of the viewer's window;
// the names and NoTerminal are the start-up's findings that the rest reads.
// Everything else is passed or kept where it is used.
#include "app.h"

Options Opt;
ViewerState Viewer;
RunState RunRecords;
std::uint16_t ScreenRows = 25;
std::uint16_t ScreenCols = 80;
std::string InputNameStore;
char* InputName = nullptr;
char* OpenName = nullptr;
bool NoTerminal = false;
