// What the editor and its histories share inside the layer.
#pragma once

#include "edit.h"

// The history of the edit that is running; null outside an edit or without one.
EditHistory* EditRunningHistory();
