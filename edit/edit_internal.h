// What the editor and its histories share inside the layer.
#pragma once

#include "edit.h"

// The history of the edit that is running, or of the last one once it has ended;
// null before any edit or without one.
EditHistory* EditRunningHistory();
