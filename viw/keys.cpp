// How the browse window turns key records into key codes and compares them with
// the keys its caller expects.
#include "viw_internal.h"

KeyCode ViwMakeKeyCode(const KeyRecord& key) {
  if (key.Char == 0xE0) return static_cast<KeyCode>(key.Scan << 8);
  return static_cast<KeyCode>((key.Scan << 8) | key.Char);
}

bool KeyMatchesExit(KeyCode entry, KeyCode key, KeyCode& reported) {
  if (entry == key) {
    reported = key;
    return true;
  }
  if (entry < 0x100 && entry == UpperCase(static_cast<unsigned char>(key & 0xFF))) {
    reported = entry;
    return true;
  }
  return false;
}

KeyCode KeyForSearch(KeyCode key) {
  return static_cast<KeyCode>((key & 0xFF00) | UpperCase(static_cast<unsigned char>(key & 0xFF)));
}
