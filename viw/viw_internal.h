// Rules of the browse window that its painting, key loop and search share.
#pragma once

#include <cstdint>

#include "lineform.h"
#include "viw.h"

// How the window's lines are shown.
inline LineForm ViwLineForm(const ViwWindow* window) {
  return LineForm{window->Charset == ViwCharsetCp437 ? LineCharset::Cp437 : LineCharset::Utf8,
                  window->TabWidth, window->Escapes != 0};
}

// Scroll mode: no bar; Up and Down move the view and BarLine follows TopLine.
inline bool ViwScrollMode(const ViwWindow* window) {
  return (window->Flags & (ViwNoBar | ViwPageScroll)) != 0;
}

// The rightmost shift: the longest line's end at the right edge. Lines are
// measured as far as needed to tell whether the limit lies beyond enough (window.cpp).
std::int32_t ViwRightLimit(ViwWindow* window, std::int64_t enough = INT64_MAX);

// keys.cpp: how the window reads and compares keys.

// A character byte of 0xE0 is dropped whatever the scan code, so the separate
// cursor block gives the keypad's codes.
KeyCode ViwMakeKeyCode(const KeyRecord& key);
// Exit-key comparison: an equal entry matches; an entry below 0x100 also
// matches the upper-cased character byte of the key, and is then reported
// as the key. Returns true and sets reported on a match.
bool KeyMatchesExit(KeyCode entry, KeyCode key, KeyCode& reported);
// A key with its character byte upper-cased and its scan code kept, as the
// search keys are compared.
KeyCode KeyForSearch(KeyCode key);
