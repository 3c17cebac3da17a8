// The terminal's key decoder, key table and glyphs, without a terminal: key
// values and characters are fed with the time they were read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "memory_console.h"
#include "term_glyphs.h"
#include "term_keys.h"

namespace {

// Codes are compared as text so that a failure prints them in hexadecimal. Four digits and the
// closing null fit into the eight bytes.
std::string Hex(KeyCode code) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", code);
  return text;
}

// A blank follows each code, the last one too, so expected literals end in a blank. An empty list
// gives an empty string.
std::string HexList(const std::vector<KeyCode>& codes) {
  std::string s;
  for (KeyCode c : codes) s += Hex(c) + " ";
  return s;
}

// A decoder with every row of the table bound to a key value of its own.
class DecoderTest : public ::testing::Test {
 protected:
  // Row i of the key table answers to the value 1000 + i. The number itself means nothing to the
  // decoder, which knows just what TermDecodeBind told it.
  static constexpr int FirstValue = 1000;
  TermDecoder d;

  void SetUp() override {
    for (std::size_t i = 0; i < TermKeyTable().size(); ++i)
      TermDecodeBind(d, FirstValue + static_cast<int>(i), i);
  }

  // Turns a key name into the value SetUp bound to its row. TermKeyFind answers an unknown name
  // with an index past the table; that is reported here and the test goes on with a value that has
  // no row.
  int Value(const std::string& name) {
    std::size_t row = TermKeyFind(name);
    EXPECT_LT(row, TermKeyTable().size()) << "no key named " << name;
    return FirstValue + static_cast<int>(row);
  }

  // Takes out what the decoder has ready and packs each record into one code, the scan code in the
  // high byte and the character in the low one: scan 0x21 with 'f' gives 0x2166. It passes no time
  // to the decoder, so an Esc that is still waiting stays inside and is missing from the list.
  std::vector<KeyCode> Drain() {
    std::vector<KeyCode> out;
    KeyRecord k{};
    while (TermDecodeNext(d, k)) {
      EXPECT_EQ(k.Status, KbdFinalChar);
      out.push_back(static_cast<KeyCode>((k.Scan << 8) | k.Char));
    }
    return out;
  }
};

// Keys without a character have 0 in the low byte. The keypad digits have both parts: KP7 is
// 0x4737, the scan code of Home with the character 7. Shift has no code of its own on the cursor
// keys, so S-Left equals Left, and C-S-Left equals C-Left, while S-F1 does differ from F1.
TEST_F(DecoderTest, NamedKeysGiveTheirKeyCodes) {
  const struct {
    const char* Name;
    KeyCode Code;
  } rows[] = {
      {"BS", 0x0E08},      {"S-Tab", 0x0F00},   {"KpEnter", 0xE00D}, {"F1", 0x3B00},
      {"F2", 0x3C00},      {"F3", 0x3D00},      {"F4", 0x3E00},      {"F5", 0x3F00},
      {"F6", 0x4000},      {"F7", 0x4100},      {"F8", 0x4200},      {"F9", 0x4300},
      {"F10", 0x4400},     {"F11", 0x8500},     {"F12", 0x8600},     {"Home", 0x4700},
      {"Up", 0x4800},      {"PgUp", 0x4900},    {"Left", 0x4B00},    {"Right", 0x4D00},
      {"End", 0x4F00},     {"Down", 0x5000},    {"PgDn", 0x5100},    {"Ins", 0x5200},
      {"Del", 0x5300},     {"C-Left", 0x7300},  {"C-Right", 0x7400}, {"C-End", 0x7500},
      {"C-Home", 0x7700},  {"C-Up", 0x8D00},    {"C-Down", 0x9100},  {"C-PgUp", 0x8400},
      {"C-PgDn", 0x7600},  {"S-Left", 0x4B00},  {"S-End", 0x4F00},   {"A-Up", 0x9800},
      {"A-Home", 0x9700},  {"C-S-Left", 0x7300}, {"S-F1", 0x5400},   {"S-F12", 0x8800},
      {"C-F1", 0x5E00},    {"C-F11", 0x8900},   {"A-F1", 0x6800},    {"A-F10", 0x7100},
      {"KP7", 0x4737},     {"KP0", 0x5230},     {"KP.", 0x532E},     {"KP/", 0xE02F},
      {"KP*", 0x372A},     {"KP-", 0x4A2D},     {"KP+", 0x4E2B},     {"Begin", 0x4C00},
  };
  for (const auto& row : rows) {
    TermDecodeKey(d, Value(row.Name), 0);
    EXPECT_EQ(HexList(Drain()), HexList({row.Code})) << row.Name;
  }
}

// A character typed on an ASCII key brings the scan code of that key, so f and F share 0x21 and <
// has the 0x33 of its key. A character beyond ASCII has scan code 0 and its CP437 byte: e acute is
// 0x0082. One without a byte in CP437 yields no record at all.
TEST_F(DecoderTest, CharactersGiveTheRecordOfTheirKey) {
  const struct {
    const char* Label;
    char32_t Char;
    std::vector<KeyCode> Codes;  // empty: dropped
  } rows[] = {
      {"f", U'f', {0x2166}},
      {"F", U'F', {0x2146}},
      {"n", U'n', {0x316E}},
      {"g", U'g', {0x2267}},
      {"7", U'7', {0x0837}},
      {"blank", U' ', {0x3920}},
      {"<", U'<', {0x333C}},
      {"Enter and Ctrl+M", 13, {0x1C0D}},
      {"Ctrl+J", 10, {0x240A}},
      {"Tab", 9, {0x0F09}},
      {"Ctrl+C as a byte", 3, {0x2E03}},
      {"Ctrl+A", 1, {0x1E01}},
      {"Ctrl+@ on the 2 key", 0, {0x0300}},
      {"8 is Backspace", 8, {0x0E08}},
      {"127 is Backspace", 127, {0x0E08}},
      {"e acute is CP437 0x82", U'\u00E9', {0x0082}},
      {"double corner is 0xC9", U'\u2554', {0x00C9}},
      {"alpha is 0xE0", U'\u03B1', {0x00E0}},
      {"smiley picture is 0x01", U'\u263A', {0x0001}},
      {"house picture is 0x7F", U'\u2302', {0x007F}},
      {"no-break space is 0xFF", U'\u00A0', {0x00FF}},
      {"euro sign has no form", U'\u20AC', {}},
      {"CJK character has no form", U'\u4E2D', {}},
  };
  for (const auto& row : rows) {
    TermDecodeChar(d, row.Char, 0);
    EXPECT_EQ(HexList(Drain()), HexList(row.Codes)) << row.Label;
  }
}

TEST_F(DecoderTest, TheTerminalsEraseCharacterIsBackspace) {
  // The terminal's own erase character is added to 0x7F and 0x08 and does not replace them, so the
  // three inputs give the same Backspace. Without this setting 0x17 would be an ordinary control
  // character.
  d.EraseChar = 0x17;
  TermDecodeChar(d, 0x17, 0);
  TermDecodeChar(d, 0x7F, 0);
  TermDecodeChar(d, 0x08, 0);
  EXPECT_EQ(HexList(Drain()), "0E08 0E08 0E08 ");
}

// One input: a character, a key by table name, or time passing.
struct Input {
  // What says which fields count: Ch for a character, Name for a key. AtMs holds for all three and
  // is in milliseconds.
  enum Kind { Char, Key, Time } What;
  char32_t Ch;
  const char* Name;
  std::int64_t AtMs;
};
Input C(char32_t ch, std::int64_t at) { return {Input::Char, ch, nullptr, at}; }
// An empty name stands for a key value that no table row is bound to.
Input K(const char* name, std::int64_t at) { return {Input::Key, 0, name, at}; }
Input T(std::int64_t at) { return {Input::Time, 0, nullptr, at}; }

// An Esc is held back until it is clear whether it stands alone. With Esc at 100, an x at 100 + W
// - 1 joins it to Alt+X, 0x2D00; at 100 + W the delay is over and the result is Esc, then a plain
// x, 0x2D78. A second Esc releases the first and starts its own wait. Input that decodes to
// nothing neither ends the wait nor uses it up. A key without an Alt form comes out as it would
// alone, and the Esc is gone.
TEST_F(DecoderTest, EscAloneAfterTheDelayElseAlt) {
  const std::int64_t W = EscWaitMs;
  const struct {
    const char* Label;
    std::vector<Input> Inputs;
    std::vector<KeyCode> Codes;
  } rows[] = {
      {"Esc waits for the delay", {C(27, 100), T(100 + W - 1)}, {}},
      {"Esc alone once the delay has passed", {C(27, 100), T(100 + W)}, {0x011B}},
      {"Esc and x within the delay is Alt+X", {C(27, 100), C(U'x', 100 + W - 1)}, {0x2D00}},
      {"Esc and x read together is Alt+X", {C(27, 100), C(U'x', 100)}, {0x2D00}},
      {"x after the delay is Esc, then x", {C(27, 100), C(U'x', 100 + W)}, {0x011B, 0x2D78}},
      {"Alt+U", {C(27, 0), C(U'u', 0)}, {0x1600}},
      {"Alt+Shift+U is Alt+U", {C(27, 0), C(U'U', 0)}, {0x1600}},
      {"Alt+1", {C(27, 0), C(U'1', 0)}, {0x7800}},
      {"Alt+2", {C(27, 0), C(U'2', 0)}, {0x7900}},
      {"Alt+5", {C(27, 0), C(U'5', 0)}, {0x7C00}},
      {"Alt+9", {C(27, 0), C(U'9', 0)}, {0x8000}},
      {"Alt+0", {C(27, 0), C(U'0', 0)}, {0x8100}},
      {"Alt+-", {C(27, 0), C(U'-', 0)}, {0x8200}},
      {"Alt+=", {C(27, 0), C(U'=', 0)}, {0x8300}},
      {"Alt+Enter", {C(27, 0), C(13, 0)}, {0x1C00}},
      {"Alt+Tab", {C(27, 0), C(9, 0)}, {0xA500}},
      {"Alt+Backspace", {C(27, 0), C(127, 0)}, {0x0E00}},
      {"Alt+blank keeps its character", {C(27, 0), C(U' ', 0)}, {0x3920}},
      {"Alt+[", {C(27, 0), C(U'[', 0)}, {0x1A00}},
      {"Alt+Up", {C(27, 0), K("Up", 0)}, {0x9800}},
      {"Alt+F1", {C(27, 0), K("F1", 0)}, {0x6800}},
      {"Alt+F12", {C(27, 0), K("F12", 0)}, {0x8C00}},
      {"Alt+keypad Enter", {C(27, 0), K("KpEnter", 0)}, {0xA600}},
      {"Alt+Shift+Tab has no form of its own", {C(27, 0), K("S-Tab", 0)}, {0x0F00}},
      {"Alt+Ctrl+Left is Ctrl+Left", {C(27, 0), K("C-Left", 0)}, {0x7300}},
      {"Up after the delay is Esc, then Up", {C(27, 0), K("Up", W)}, {0x011B, 0x4800}},
      {"Alt+e acute is e acute", {C(27, 0), C(U'\u00E9', 0)}, {0x0082}},
      {"Esc Esc: the first was alone", {C(27, 0), C(27, 1)}, {0x011B}},
      {"Esc Esc, then the delay", {C(27, 0), C(27, 1), T(1 + W)}, {0x011B, 0x011B}},
      {"a dropped character leaves Esc waiting", {C(27, 0), C(U'\u20AC', 1)}, {}},
      {"then Esc comes alone", {C(27, 0), C(U'\u20AC', 1), T(W)}, {0x011B}},
      {"an unknown key value leaves Esc waiting", {C(27, 0), K("", 1), T(W)}, {0x011B}},
  };
  for (const auto& row : rows) {
    // Some rows end with an Esc still waiting, and each row starts its clock anew. Without the
    // clear that Esc would join the first input of the next row.
    TermDecodeClear(d);
    for (const Input& in : row.Inputs) {
      switch (in.What) {
        case Input::Char: TermDecodeChar(d, in.Ch, in.AtMs); break;
        case Input::Key:
          // 99999 lies far above the values SetUp hands out, so the decoder finds no row for it.
          TermDecodeKey(d, *in.Name ? Value(in.Name) : 99999, in.AtMs);
          break;
        case Input::Time: TermDecodeTime(d, in.AtMs); break;
      }
    }
    EXPECT_EQ(HexList(Drain()), HexList(row.Codes)) << row.Label;
  }
}

// The deadline is a point in time on the clock of the inputs, not a remaining wait: Esc at 500
// gives 500 + EscWaitMs. -1 means that nothing is waiting and a caller needs no timeout.
TEST_F(DecoderTest, DeadlineOnlyWhileEscWaits) {
  EXPECT_EQ(TermDecodeDeadline(d), -1);
  TermDecodeChar(d, 27, 500);
  EXPECT_EQ(TermDecodeDeadline(d), 500 + EscWaitMs);
  TermDecodeTime(d, 500 + EscWaitMs);
  EXPECT_EQ(TermDecodeDeadline(d), -1);
}

TEST_F(DecoderTest, ClearDropsDecodedAndWaitingKeys) {
  TermDecodeChar(d, U'a', 0);
  TermDecodeKey(d, Value("Up"), 0);
  // The decoder now holds both kinds of state: two finished keys and an Esc not yet decided. The
  // time passed after the clear would bring out an Esc that had been kept.
  TermDecodeChar(d, 27, 0);
  TermDecodeClear(d);
  TermDecodeTime(d, 1000);
  EXPECT_EQ(HexList(Drain()), "");
}

// Two rows with one sequence would make the same input mean two keys, and two rows with one name
// would leave TermKeyFind able to reach just one of them.
TEST(TermKeyTable, NamesAndSequencesAreUnique) {
  std::set<std::string> names;
  std::map<std::string, std::string> owner;
  for (const TermKey& k : TermKeyTable()) {
    EXPECT_TRUE(names.insert(k.Name).second) << "two rows named " << k.Name;
    EXPECT_NE(k.Plain, 0) << k.Name;
    for (const std::string& seq : k.Sequences) {
      // If the sequence is already there, emplace changes nothing and returns the older entry, so
      // the message can name both rows.
      auto [it, fresh] = owner.emplace(seq, k.Name);
      EXPECT_TRUE(fresh) << k.Name << " and " << it->second << " share a sequence";
      // An empty sequence fails here too, since seq[0] of an empty string is the null character.
      EXPECT_EQ(seq[0], '\033') << k.Name;
    }
  }
}

// The one table of key names: each leads to its code and back to a name of that
// code, the key scripts of the tests read the same names, and a code's first
// name comes back as itself.
TEST(KeyNameTable, NameToCodeToName) {
  std::set<std::string> seen;
  for (const KeyName& k : KeyNameTable()) {
    EXPECT_TRUE(seen.insert(k.Name).second) << "twice: " << k.Name;
    KeyCode code = 0;
    ASSERT_TRUE(KeyCodeForName(k.Name, code)) << k.Name;
    EXPECT_EQ(code, k.Code) << k.Name;
    // Several names may share a code, so the name that comes back can differ: S-Left leads to
    // 0x4B00 and from there to Left. The loop therefore compares codes and not names.
    std::string back(KeyNameForCode(code));
    KeyCode again = 0;
    ASSERT_TRUE(KeyCodeForName(back, again)) << k.Name << " -> " << back;
    EXPECT_EQ(again, code) << k.Name << " -> " << back;
    EXPECT_EQ(HexList(KeyScript("<" + k.Name + ">")), HexList({code})) << k.Name;
  }
  // The loop above holds the table only against itself. These rows fix real codes, among them
  // names made of a prefix and a character, such as C-a and A-1.
  const struct {
    const char* Name;
    KeyCode Code;
    const char* Back;
  } rows[] = {
      {"KpEnter", 0xE00D, "KpEnter"}, {"Esc", 0x011B, "Esc"},   {"Enter", 0x1C0D, "Enter"},
      {"Tab", 0x0F09, "Tab"},         {"lt", 0x333C, "lt"},     {"C-a", 0x1E01, "C-a"},
      {"A-z", 0x2C00, "A-z"},         {"A-1", 0x7800, "A-1"},   {"A-0", 0x8100, "A-0"},
      {"F12", 0x8600, "F12"},         {"C-Home", 0x7700, "C-Home"}, {"S-Left", 0x4B00, "Left"},
  };
  for (const auto& row : rows) {
    KeyCode code = 0;
    ASSERT_TRUE(KeyCodeForName(row.Name, code)) << row.Name;
    EXPECT_EQ(Hex(code), Hex(row.Code)) << row.Name;
    EXPECT_EQ(KeyNameForCode(code), row.Back) << row.Name;
  }
  KeyCode none = 0;
  // Names are matched by case: KpEnter is a key, KPEnter is none.
  EXPECT_FALSE(KeyCodeForName("KPEnter", none));
  // A code without a name gives an empty name.
  EXPECT_EQ(KeyNameForCode(0x0001), "");
}

// In xterm the number after the semicolon is one more than the sum of Shift 1, Alt 2 and Ctrl 4,
// so Shift is 2, Alt 3 and Ctrl 5; names such as kLFT5 end in the same digit. Function keys are
// counted on instead: Shift adds 12, Ctrl 24 and Alt 48, so Ctrl+F5 is kf29 and Alt+F12 is kf60.
TEST(TermKeyTable, ModifiedSequencesFollowXterm) {
  const auto& t = TermKeyTable();
  const struct {
    const char* Name;
    const char* Sequence;
    const char* Cap;
  } rows[] = {
      {"C-Left", "\033[1;5D", "kLFT5"}, {"C-Right", "\033[1;5C", "kRIT5"},
      {"C-Home", "\033[1;5H", "kHOM5"}, {"C-End", "\033[1;5F", "kEND5"},
      {"C-Up", "\033[1;5A", "kUP5"},    {"C-Down", "\033[1;5B", "kDN5"},
      {"A-PgUp", "\033[5;3~", "kPRV3"}, {"S-Up", "\033[1;2A", "kri"},
      {"S-F1", "\033[1;2P", "kf13"},    {"C-F5", "\033[15;5~", "kf29"},
      {"A-F12", "\033[24;3~", "kf60"},
  };
  for (const auto& row : rows) {
    std::size_t i = TermKeyFind(row.Name);
    ASSERT_LT(i, t.size()) << row.Name;
    EXPECT_EQ(t[i].Cap, row.Cap) << row.Name;
    // An assertion, because the next line reads the first sequence and must not run on an empty
    // list.
    ASSERT_EQ(t[i].Sequences.size(), 1u) << row.Name;
    EXPECT_EQ(t[i].Sequences[0], row.Sequence) << row.Name;
  }
}

TEST(TermKeysResolve, CapabilitiesFirstThenSequencesTheTerminalLacks) {
  // The made-up terminal knows two keys by capability, as values 5 and 7; 0 means that it has no
  // such key.
  std::map<std::string, int> caps{{"kcuu1", 5}, {"kLFT5", 7}, {"khome", 0}};
  // For a sequence, 0 means unbound and free to define, a positive number is the key value it
  // already gives, and -1 is a conflict that must be left alone.
  std::map<std::string, int> bound{{"\033[A", 5}, {"\033[1~", 9}, {"\033[H", -1}};
  std::vector<std::string> defined;
  TermKeySource source;
  // The resolver reaches the terminal through these three functions alone, so maps can stand in
  // for it and DefineKey can simply note what it was asked for.
  source.CapKey = [&](const std::string& cap) { return caps.count(cap) ? caps[cap] : 0; };
  source.SeqKey = [&](const std::string& seq) { return bound.count(seq) ? bound[seq] : 0; };
  source.DefineKey = [&](const std::string& seq, int) { defined.push_back(seq); };
  TermDecoder d;
  TermKeysResolve(d, source, 0x4000);

  // Goes from a key value to the name of the row the decoder would use, or "(none)" when the value
  // is not bound.
  auto rowOf = [&](int value) {
    auto it = d.Rows.find(value);
    return it == d.Rows.end() ? std::string("(none)") : TermKeyTable()[it->second].Name;
  };
  EXPECT_EQ(rowOf(5), "Up");
  EXPECT_EQ(rowOf(7), "C-Left");
  // Home has no usable capability here, but one of its sequences is already bound to 9, so that
  // value is taken over instead of defining a new one.
  EXPECT_EQ(rowOf(9), "Home") << "a sequence the terminal binds to a key of its own";
  auto isDefined = [&](const char* seq) {
    return std::find(defined.begin(), defined.end(), seq) != defined.end();
  };
  EXPECT_TRUE(isDefined("\033OA")) << "Up in the other cursor mode";
  EXPECT_FALSE(isDefined("\033[A")) << "already bound";
  EXPECT_FALSE(isDefined("\033[H")) << "conflicts with a longer sequence";
  // The values 5, 7 and 9 came from the terminal. Each other bound value must match one DefineKey
  // call; two sequences sharing a value would make the counts differ.
  EXPECT_EQ(defined.size(), d.Rows.size() - 3) << "each defined sequence has a value of its own";
}

TEST(Cp437, GlyphsAndStandIns) {
  const struct {
    unsigned char Byte;
    char32_t Glyph;
    char StandIn;
  } rows[] = {
      {0x00, U' ', ' '},      {0x01, U'\u263A', 'o'}, {0x10, U'\u25BA', '>'},
      {0x11, U'\u25C4', '<'}, {0x1E, U'\u25B2', '^'}, {0x41, U'A', 'A'},
      {0x7F, U'\u2302', '.'}, {0x82, U'\u00E9', 'e'}, {0xB0, U'\u2591', '#'},
      {0xB3, U'\u2502', '|'}, {0xBA, U'\u2551', '|'}, {0xBB, U'\u2557', '+'},
      {0xBC, U'\u255D', '+'}, {0xC4, U'\u2500', '-'}, {0xC8, U'\u255A', '+'},
      {0xC9, U'\u2554', '+'}, {0xCD, U'\u2550', '-'}, {0xDB, U'\u2588', '#'},
      {0xE1, U'\u00DF', 'B'}, {0xFA, U'\u00B7', '.'}, {0xFF, U'\u00A0', ' '},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Cp437Glyph(row.Byte), row.Glyph) << Hex(row.Byte);
    EXPECT_EQ(Cp437StandIn(row.Byte), row.StandIn) << Hex(row.Byte);
  }
}

TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
  // Starts at 1 because byte 0 has the same glyph as the blank, 0x20, and so cannot be found again
  // from it. That the others lead back also proves that no two of them share a glyph. The counter
  // is an int, as an unsigned char would never reach 256.
  for (int b = 1; b < 256; ++b) {
    char32_t g = Cp437Glyph(static_cast<unsigned char>(b));
    EXPECT_EQ(Cp437FromUnicode(g), b) << Hex(static_cast<KeyCode>(b));
    char s = Cp437StandIn(static_cast<unsigned char>(b));
    EXPECT_TRUE(s >= 0x20 && s < 0x7F) << Hex(static_cast<KeyCode>(b));
  }
}

// An attribute holds the background in its high four bits and the foreground in its low four. PC
// colours count blue as 1 and red as 4, terminal colours the other way round, so these two bits
// change places. In 0x1E the background 1 becomes 4; the foreground 14 is bright 6, and 6 becomes
// 3, so it is 11 with 16 colours or 3 and bold with 8. Without colours both numbers are -1 and
// bold and reverse carry what is left.
TEST(TermColour, PcPaletteOnTerminalColours) {
  const struct {
    const char* Label;
    unsigned char Attr;
    int Colours;
    TermColour Want;
  } rows[] = {
      {"yellow on blue, 16 colours", 0x1E, 256, {11, 4, false, false}},
      {"yellow on blue, 8 colours: bold brown", 0x1E, 8, {3, 4, true, false}},
      {"light grey on black", 0x07, 16, {7, 0, false, false}},
      {"white on red", 0x4F, 16, {15, 1, false, false}},
      {"bright cyan on cyan", 0x3B, 16, {14, 6, false, false}},
      {"black on white: bright background, no blink", 0xF0, 16, {0, 15, false, false}},
      {"bright background on 8 colours is its normal form", 0xF0, 8, {0, 7, false, false}},
      {"brown on magenta", 0x56, 16, {3, 5, false, false}},
      {"no colours: light grey background is reverse", 0x70, 0, {-1, -1, false, true}},
      {"no colours: bright is bold", 0x0F, 0, {-1, -1, true, false}},
  };
  for (const auto& row : rows) {
    TermColour c = TermColourFor(row.Attr, row.Colours);
    EXPECT_EQ(c.Fg, row.Want.Fg) << row.Label;
    EXPECT_EQ(c.Bg, row.Want.Bg) << row.Label;
    EXPECT_EQ(c.Bold, row.Want.Bold) << row.Label;
    EXPECT_EQ(c.Reverse, row.Want.Reverse) << row.Label;
  }
}

}  // namespace
