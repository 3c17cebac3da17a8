// The key table and the key decoder: see term_keys.h.
//
// Values are those a PC keyboard gives (scan code set 1 in the high byte, the
// character in the low byte). Keys with Ctrl, Alt or Shift come from xterm's
// modifier parameter: "\033[1;5D" is Left with modifier 5 (Ctrl), "\033[5;3~" is
// PgUp with 3 (Alt); 2 is Shift, 4 Alt+Shift, 6 Ctrl+Shift, 7 Ctrl+Alt, 8 all
// three. Every such sequence gets a row, so none falls apart into typed bytes.
#include "term_keys.h"

#include "term_glyphs.h"

namespace {

// A key of the cursor block: how its capabilities and sequences are named.
struct CursorKey {
  const char* Name;
  const char* Cap;       // the key alone
  const char* ModName;   // kLFT5 and the like are "k" ModName modifier
  const char* ShiftCap;  // the Shift form's own capability
  std::vector<std::string> Sequences;
  const char* Form;  // "D": "\033[1;<m>D"; "5~": "\033[5;<m>~"
  KeyCode Plain, Ctrl, Alt;
};

struct FunctionKey {
  int Number;
  std::vector<std::string> Sequences;
  const char* Form;  // "P": "\033[1;<m>P"; "15~": "\033[15;<m>~"
  KeyCode Plain, Shift, Ctrl, Alt;
};

struct Modifier {
  int Param;           // xterm's modifier parameter
  const char* Prefix;  // of the row's name
  int FunctionCapBase; // kf<n + base> names F<n> with this modifier; 0: none
};

const Modifier Modifiers[] = {
    {2, "S-", 12}, {3, "A-", 48}, {4, "A-S-", 60}, {5, "C-", 24},
    {6, "C-S-", 36}, {7, "C-A-", 0}, {8, "C-A-S-", 0},
};

bool WithShiftOnly(int m) { return m == 2; }
bool WithCtrl(int m) { return m == 5 || m == 6; }

std::string Modified(const char* form, int m) {
  std::string f = form;
  std::string mod = std::to_string(m);
  if (f.size() == 1) return "\033[1;" + mod + f;  // final letter
  return "\033[" + f.substr(0, f.size() - 1) + ";" + mod + "~";
}

std::vector<TermKey> BuildTable() {
  const CursorKey cursor[] = {
      {"Up", "kcuu1", "UP", "kri", {"\033[A", "\033OA"}, "A", 0x4800, 0x8D00, 0x9800},
      {"Down", "kcud1", "DN", "kind", {"\033[B", "\033OB"}, "B", 0x5000, 0x9100, 0xA000},
      {"Right", "kcuf1", "RIT", "kRIT", {"\033[C", "\033OC"}, "C", 0x4D00, 0x7400, 0x9D00},
      {"Left", "kcub1", "LFT", "kLFT", {"\033[D", "\033OD"}, "D", 0x4B00, 0x7300, 0x9B00},
      {"Home", "khome", "HOM", "kHOM", {"\033[H", "\033OH", "\033[1~", "\033[7~"}, "H", 0x4700,
       0x7700, 0x9700},
      {"End", "kend", "END", "kEND", {"\033[F", "\033OF", "\033[4~", "\033[8~"}, "F", 0x4F00,
       0x7500, 0x9F00},
      {"PgUp", "kpp", "PRV", "kPRV", {"\033[5~"}, "5~", 0x4900, 0x8400, 0x9900},
      {"PgDn", "knp", "NXT", "kNXT", {"\033[6~"}, "6~", 0x5100, 0x7600, 0xA100},
      {"Ins", "kich1", "IC", "kIC", {"\033[2~"}, "2~", 0x5200, 0x9200, 0xA200},
      {"Del", "kdch1", "DC", "kDC", {"\033[3~"}, "3~", 0x5300, 0x9300, 0xA300},
  };
  // F1..F10 run on in steps of 0x100; F11 and F12 came later and sit apart.
  std::vector<FunctionKey> function;
  const char* f1to4[] = {"P", "Q", "R", "S"};
  const char* f5to12[] = {"15~", "17~", "18~", "19~", "20~", "21~", "23~", "24~"};
  for (int n = 1; n <= 12; ++n) {
    FunctionKey k{n, {}, n <= 4 ? f1to4[n - 1] : f5to12[n - 5], 0, 0, 0, 0};
    if (n <= 4) {
      k.Sequences = {std::string("\033O") + f1to4[n - 1], "\033[1" + std::to_string(n) + "~"};
    } else {
      k.Sequences = {std::string("\033[") + k.Form};
    }
    auto at = [n](KeyCode f1, KeyCode f11) {
      return n <= 10 ? static_cast<KeyCode>(f1 + (n - 1) * 0x100)
                     : static_cast<KeyCode>(f11 + (n - 11) * 0x100);
    };
    k.Plain = at(0x3B00, 0x8500);
    k.Shift = at(0x5400, 0x8700);
    k.Ctrl = at(0x5E00, 0x8900);
    k.Alt = at(0x6800, 0x8B00);
    function.push_back(k);
  }

  std::vector<TermKey> t;
  for (const CursorKey& k : cursor) {
    t.push_back({k.Name, k.Cap, k.Sequences, k.Plain, k.Alt});
    for (const Modifier& m : Modifiers) {
      std::string cap;
      if (WithShiftOnly(m.Param))
        cap = k.ShiftCap;
      else if (m.Param <= 7)
        cap = std::string("k") + k.ModName + std::to_string(m.Param);
      KeyCode code = WithShiftOnly(m.Param) ? k.Plain : WithCtrl(m.Param) ? k.Ctrl : k.Alt;
      KeyCode alt = WithShiftOnly(m.Param) ? k.Alt : 0;
      t.push_back({m.Prefix + std::string(k.Name), cap, {Modified(k.Form, m.Param)}, code, alt});
    }
  }
  for (const FunctionKey& k : function) {
    std::string name = "F" + std::to_string(k.Number);
    t.push_back({name, "kf" + std::to_string(k.Number), k.Sequences, k.Plain, k.Alt});
    for (const Modifier& m : Modifiers) {
      int capNumber = k.Number + m.FunctionCapBase;
      std::string cap = m.FunctionCapBase && capNumber <= 63 ? "kf" + std::to_string(capNumber) : "";
      KeyCode code = WithShiftOnly(m.Param) ? k.Shift : WithCtrl(m.Param) ? k.Ctrl : k.Alt;
      t.push_back({m.Prefix + name, cap, {Modified(k.Form, m.Param)}, code, 0});
    }
  }
  t.push_back({"S-Tab", "kcbt", {"\033[Z"}, KeyShiftTab, 0});
  t.push_back({"KpEnter", "kent", {"\033OM"}, KeyPadEnter, 0xA600});
  t.push_back({"BS", "kbs", {}, KeyBackspace, 0x0E00});
  // The keypad in application mode sends its own sequences; they are the keys
  // with NumLock on, digits with the keypad's scan codes. "Begin" is its 5 with
  // NumLock off.
  t.push_back({"Begin", "kbeg", {"\033[E", "\033OE"}, 0x4C00, 0});
  const struct {
    const char* Name;
    const char* Cap;
    char Final;
    KeyCode Code;
  } keypad[] = {
      {"KP0", "kpZRO", 'p', 0x5230}, {"KP1", "kc1", 'q', 0x4F31},   {"KP2", "kc2", 'r', 0x5032},
      {"KP3", "kc3", 's', 0x5133},   {"KP4", "kb1", 't', 0x4B34},   {"KP5", "kb2", 'u', 0x4C35},
      {"KP6", "kb3", 'v', 0x4D36},   {"KP7", "ka1", 'w', 0x4737},   {"KP8", "ka2", 'x', 0x4838},
      {"KP9", "ka3", 'y', 0x4939},   {"KP.", "kpDOT", 'n', 0x532E}, {"KP+", "kpADD", 'k', 0x4E2B},
      {"KP-", "kpSUB", 'm', 0x4A2D}, {"KP*", "kpMUL", 'j', 0x372A}, {"KP/", "kpDIV", 'o', 0xE02F},
      {"KP,", "kpCMA", 'l', 0x332C},
  };
  for (const auto& k : keypad)
    t.push_back({k.Name, k.Cap, {std::string("\033O") + k.Final}, k.Code, 0});
  return t;
}

// The record of a character read alone, or false when it has no CP437 form
// and text is not UTF-8.
bool RecordForChar(const TermDecoder& d, char32_t ch, KeyRecord& r) {
  if (ch >= 0x80) {
    int byte = Cp437FromUnicode(ch);
    if (byte < 0 && !ConsoleTextIsUtf8()) return false;
    r = KeyRecord{static_cast<unsigned char>(byte < 0 ? 0 : byte), 0, KbdFinalChar, ch};
    return true;
  }
  if (ch == 0) {
    r = KeyRecord{0, 0x03, KbdFinalChar};  // Ctrl+@ sits on the 2 key
  } else if (ch == 0x08 || ch == 0x7F || static_cast<int>(ch) == d.EraseChar) {
    r = KeyRecordForCode(KeyBackspace);
  } else {
    r = KeyRecordForChar(static_cast<unsigned char>(ch));
  }
  return true;
}

// A character key with Alt held, as the PC gives it: the scan code without a
// character; the digit row (1 .. 0, -, =) has codes of its own from 0x78 on.
// Keys without an Alt form (no scan code) stay as they are.
KeyRecord AltForm(KeyRecord r) {
  KeyCode code = static_cast<KeyCode>((r.Scan << 8) | r.Char);
  switch (code) {
    case KeyBackspace: return KeyRecordForCode(0x0E00);
    case KeyEnter: return KeyRecordForCode(0x1C00);
    case KeyTab: return KeyRecordForCode(0xA500);
    case 0x3920: return r;  // Alt+Space keeps its blank
    default: break;
  }
  if (r.Scan >= 0x02 && r.Scan <= 0x0D) return KeyRecordForCode(static_cast<KeyCode>((r.Scan + 0x76) << 8));
  if (r.Scan != 0) return KeyRecordForCode(static_cast<KeyCode>(r.Scan << 8));
  return r;
}

}  // namespace

const std::vector<TermKey>& TermKeyTable() {
  static const std::vector<TermKey> table = BuildTable();
  return table;
}

std::size_t TermKeyFind(std::string_view name) {
  const auto& t = TermKeyTable();
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i].Name == name) return i;
  return t.size();
}

const std::vector<KeyName>& KeyNameTable() {
  static const std::vector<KeyName> names = [] {
    std::vector<KeyName> n;
    for (const TermKey& k : TermKeyTable()) n.push_back({k.Name, k.Plain});
    n.push_back({"Esc", KeyEsc});
    n.push_back({"Enter", KeyEnter});
    n.push_back({"Tab", KeyTab});
    KeyRecord less = KeyRecordForChar('<');
    n.push_back({"lt", static_cast<KeyCode>((less.Scan << 8) | less.Char)});
    for (int d = 1; d <= 9; ++d)
      n.push_back({"A-" + std::to_string(d), static_cast<KeyCode>(KeyAlt1 + (d - 1) * 0x100)});
    n.push_back({"A-0", KeyAlt0});
    for (char c = 'a'; c <= 'z'; ++c) {
      KeyRecord r = KeyRecordForChar(static_cast<unsigned char>(c));
      n.push_back({std::string("A-") + c, static_cast<KeyCode>(r.Scan << 8)});
      n.push_back({std::string("C-") + c, static_cast<KeyCode>((r.Scan << 8) | (c - 'a' + 1))});
    }
    return n;
  }();
  return names;
}

bool KeyCodeForName(std::string_view name, KeyCode& code) {
  for (const KeyName& k : KeyNameTable())
    if (k.Name == name) {
      code = k.Code;
      return true;
    }
  return false;
}

std::string_view KeyNameForCode(KeyCode code) {
  for (const KeyName& k : KeyNameTable())
    if (k.Code == code) return k.Name;
  return {};
}

void TermDecodeBind(TermDecoder& d, int keyValue, std::size_t row) {
  if (row < TermKeyTable().size()) d.Rows.emplace(keyValue, row);
}

void TermDecodeTime(TermDecoder& d, std::int64_t nowMs) {
  if (d.EscPending && nowMs - d.EscAtMs >= EscWaitMs) {
    d.EscPending = false;
    d.Ready.push_back(KeyRecordForCode(KeyEsc));
  }
}

void TermDecodeChar(TermDecoder& d, char32_t ch, std::int64_t nowMs) {
  TermDecodeTime(d, nowMs);
  if (ch == 0x1B) {
    // A second Esc: the first was alone (Alt+Esc is no key anyone needs, and two
    // quick presses of Esc must not vanish).
    if (d.EscPending) d.Ready.push_back(KeyRecordForCode(KeyEsc));
    d.EscPending = true;
    d.EscAtMs = nowMs;
    return;
  }
  KeyRecord r{};
  if (!RecordForChar(d, ch, r)) return;  // as if not typed: a waiting Esc still waits
  if (d.EscPending) {
    d.EscPending = false;
    r = AltForm(r);
  }
  d.Ready.push_back(r);
}

void TermDecodeKey(TermDecoder& d, int keyValue, std::int64_t nowMs) {
  TermDecodeTime(d, nowMs);
  auto it = d.Rows.find(keyValue);
  if (it == d.Rows.end()) return;
  const TermKey& k = TermKeyTable()[it->second];
  KeyCode code = d.EscPending && k.Alt ? k.Alt : k.Plain;
  d.EscPending = false;
  d.Ready.push_back(KeyRecordForCode(code));
}

std::int64_t TermDecodeDeadline(const TermDecoder& d) {
  return d.EscPending ? d.EscAtMs + EscWaitMs : -1;
}

bool TermDecodeNext(TermDecoder& d, KeyRecord& key) {
  if (d.Ready.empty()) return false;
  key = d.Ready.front();
  key.Status = KbdFinalChar;
  d.Ready.pop_front();
  return true;
}

void TermDecodeClear(TermDecoder& d) {
  d.Ready.clear();
  d.EscPending = false;
}

void TermKeysResolve(TermDecoder& d, const TermKeySource& source, int firstNewValue) {
  const auto& t = TermKeyTable();
  // The terminal's own description first: where it names a key, that wins.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].Cap.empty()) continue;
    int value = source.CapKey(t[i].Cap);
    if (value > 0) TermDecodeBind(d, value, i);
  }
  int next = firstNewValue;
  for (std::size_t i = 0; i < t.size(); ++i) {
    for (const std::string& seq : t[i].Sequences) {
      int value = source.SeqKey(seq);
      if (value == 0) {
        value = next++;
        source.DefineKey(seq, value);
      }
      if (value > 0) TermDecodeBind(d, value, i);
    }
  }
}
