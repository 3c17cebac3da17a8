// Rules of the browse window that its painting, key loop and search share.
#pragma once

#include <cstdint>

#include "viw.h"

// Scroll mode: no bar; Up and Down move the view and BarLine follows TopLine.
inline bool ViwScrollMode(const ViwWindow* window) {
  return (window->Flags & (ViwNoBar | ViwPageScroll)) != 0;
}

// The rightmost shift: the longest line's end at the right edge. Worked out in
// 16-bit signed arithmetic, so a line of more than 32,767 + Cols characters
// wraps it below 0 and it becomes 0.
inline std::int16_t ViwRightLimit(const ViwWindow* window) {
  auto limit = static_cast<std::int16_t>(window->LongestLine - window->Cols);
  return limit < 0 ? std::int16_t{0} : limit;
}
