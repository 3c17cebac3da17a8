// The terminal's keys as PC key records: the key table and the decoder that turns
// what the terminal library reads (characters and key values) into key records.
//
// The decoder does no input or output and reads no clock: it is given each
// character or key value with the time it was read, and the time that passes
// while nothing is read. That is where a lone Esc is told from Esc used as the
// Alt prefix, so the decision lives in this one place and is tested without
// sleeping. Only the terminal implementation knows the library's key values; it
// binds them to rows of the table at start (TermKeysResolve).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console.h"

// An Esc is Esc alone once no further byte has come within EscAloneMs. The
// terminal library assembles a sequence for the first EscSequenceMs of it (its
// escape delay); the decoder waits out the rest.
inline constexpr int EscAloneMs = 50;
inline constexpr int EscSequenceMs = 25;
inline constexpr int EscWaitMs = EscAloneMs - EscSequenceMs;
static_assert(EscWaitMs >= 0);

// One named key: the terminfo capability that names its sequence, the sequences
// xterm-style terminals send for it when the terminal description lacks them,
// and its key codes alone and with Alt (0: Alt makes no difference).
struct TermKey {
  std::string Name;  // "Up", "C-Left", "S-F3", "KP7": a name of KeyNameTable
  std::string Cap;   // empty when no capability names it
  std::vector<std::string> Sequences;
  KeyCode Plain;
  KeyCode Alt;
};

// Every named key, generated once from a compact description.
const std::vector<TermKey>& TermKeyTable();
// Index of the row with that name, or TermKeyTable().size().
std::size_t TermKeyFind(std::string_view name);

// The one table of key names, as tests and key scripts write them: every row of
// the key table with its plain code, then the keys typed as characters: Esc,
// Enter, Tab, lt (a '<'), A-0..A-9, A-a..A-z, C-a..C-z. Names are unique; a code
// may have several (S-Left is Left), the first is its own.
struct KeyName {
  std::string Name;
  KeyCode Code;
};
const std::vector<KeyName>& KeyNameTable();
// The code of a name; false when no key has it.
bool KeyCodeForName(std::string_view name, KeyCode& code);
// The first name of a code; empty when the code has none.
std::string_view KeyNameForCode(KeyCode code);

struct TermDecoder {
  std::unordered_map<int, std::size_t> Rows;  // library key value -> table row
  int EraseChar = 0x7F;                       // the terminal's erase character
  bool EscPending = false;
  std::int64_t EscAtMs = 0;
  std::deque<KeyRecord> Ready;  // decoded, not yet handed out
};

// Binds a key value of the terminal library to a row; the first binding stays.
void TermDecodeBind(TermDecoder& d, int keyValue, std::size_t row);
// A character as the library read it (a Unicode code point; 27 is Esc).
void TermDecodeChar(TermDecoder& d, char32_t ch, std::int64_t nowMs);
// A key value as the library read it; values bound to no row are dropped.
void TermDecodeKey(TermDecoder& d, int keyValue, std::int64_t nowMs);
// Time has passed with nothing read.
void TermDecodeTime(TermDecoder& d, std::int64_t nowMs);
// The time by which TermDecodeTime must be called, or -1 when nothing waits.
std::int64_t TermDecodeDeadline(const TermDecoder& d);
// The next decoded key (Status KbdFinalChar); false when there is none.
bool TermDecodeNext(TermDecoder& d, KeyRecord& key);
// Drops every key, decoded or waiting.
void TermDecodeClear(TermDecoder& d);

// How the terminal binds a row, as the terminal implementation answers it:
// CapKey(cap) is the key value the library gives for the capability's sequence
// (0 when the terminal has none); SeqKey(seq) the key value bound to a
// sequence, 0 when unbound, -1 when it conflicts with another (a prefix);
// DefineKey(seq, value) binds a sequence to a new value.
struct TermKeySource {
  std::function<int(const std::string&)> CapKey;
  std::function<int(const std::string&)> SeqKey;
  std::function<void(const std::string&, int)> DefineKey;
};

// Binds every row: first the terminal's own capabilities, then, for each
// sequence the terminal does not know, a new key value from firstNewValue up.
void TermKeysResolve(TermDecoder& d, const TermKeySource& source, int firstNewValue);
