// The viewer's lines of a seekable file, read in place: the window is given
// each line when it is painted, searched or asked for, from the file through
// its line index; nothing is kept per line. Text lines are counted by the block
// scan; hex line i is the 16 bytes at offset 16 * i.
//
// The window sees the lines revealed as the stored path would have read them
// (a line for an idle look at the keyboard, a page for PgDn, all for End), so
// its results are the same; only the counting behind them is done in blocks.
#pragma once

#include <cstdint>

#include "viw.h"

// A new opening of the input on fd (not owned), as text or hex. False when the
// input can't be read in place (not a regular file, /proc or /sys, the test
// seam): the window then stores the lines.
bool InPlaceOpen(int fd, bool hex);
void InPlaceClose();
bool InPlaceActive();
// The window's callbacks for the lines in place.
void InPlaceAttach(ViwWindow& window);
// After the end: 1 when the file has grown since (End then counts on), else 0.
int InPlaceRegrown(ViwWindow* window);
// Tab and Shift+Tab: the next or previous line after from whose colour is not
// the default one, counting on as needed; -1 when there is none, InPlaceStopped
// when a key stopped the look (the status row says where).
inline constexpr std::int32_t InPlaceStopped = -2;
std::int32_t InPlaceHighlighted(ViwWindow& window, std::int32_t from, bool forwards);
// The private bytes the index holds (for the benchmark's figures and tests).
std::size_t InPlaceIndexBytes();
