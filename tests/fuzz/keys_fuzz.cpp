// The terminal's key decoder on any stream of characters, key values and pauses,
// against a model of what must come out: every character with a CP437 form and
// every bound key value gives exactly one key, Esc followed within the wait by
// another key gives that key's Alt form, and a lone Esc comes out once its wait
// has passed, never earlier and never twice.
#include <algorithm>
#include <deque>

#include "fuzz_input.h"
#include "term_glyphs.h"
#include "term_keys.h"

namespace {

constexpr int FirstValue = 1000;
constexpr KeyCode AnyKey = 0;  // a character: its exact code is the decoder's table

struct Model {
  bool EscPending = false;
  std::int64_t EscAtMs = 0;
  std::deque<KeyCode> Expected;

  void Time(std::int64_t now) {
    if (EscPending && now - EscAtMs >= EscWaitMs) {
      EscPending = false;
      Expected.push_back(KeyEsc);
    }
  }
};

KeyCode CodeOf(const KeyRecord& k) { return static_cast<KeyCode>(k.Scan << 8 | k.Char); }

void Drain(TermDecoder& d, Model& m) {
  KeyRecord k{};
  while (TermDecodeNext(d, k)) {
    FUZZ_CHECK(k.Status == KbdFinalChar);
    FUZZ_CHECK(!m.Expected.empty());
    KeyCode want = m.Expected.front();
    m.Expected.pop_front();
    // A character never comes out as Esc: only a real Esc does.
    FUZZ_CHECK(want == AnyKey ? CodeOf(k) != KeyEsc : CodeOf(k) == want);
  }
  FUZZ_CHECK(m.Expected.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::size_t rows = TermKeyTable().size();
  FuzzInput in(data, size);
  TermDecoder d;
  for (std::size_t i = 0; i < rows; ++i) TermDecodeBind(d, FirstValue + static_cast<int>(i), i);
  d.EraseChar = in.Byte() & 0x7F;
  Model m;
  std::int64_t now = in.Byte() & 1 ? std::int64_t{1} << 40 : 0;

  while (!in.Empty()) {
    std::uint8_t op = in.Byte();
    switch (op % 8) {
      case 0:
      case 1: {  // a character: mostly ASCII, some beyond, any 32-bit value now and then
        char32_t ch = op % 8 == 0 ? char32_t{in.Byte()} & 0x7F
                      : op & 0x80 ? char32_t{in.Long()}
                                  : char32_t{in.Word()};
        m.Time(now);
        if (ch == 0x1B) {
          if (m.EscPending) m.Expected.push_back(KeyEsc);
          m.EscPending = true;
          m.EscAtMs = now;
        } else if (ch < 0x80 || Cp437FromUnicode(ch) >= 0) {
          m.EscPending = false;
          m.Expected.push_back(AnyKey);
        }
        TermDecodeChar(d, ch, now);
        break;
      }
      case 2:  // Esc
        m.Time(now);
        if (m.EscPending) m.Expected.push_back(KeyEsc);
        m.EscPending = true;
        m.EscAtMs = now;
        TermDecodeChar(d, 0x1B, now);
        break;
      case 3: {  // a key value, a few of them bound to nothing
        int value = FirstValue - 4 + static_cast<int>(in.Word() % (rows + 8));
        m.Time(now);
        auto row = static_cast<std::size_t>(value - FirstValue);
        if (value >= FirstValue && row < rows) {
          const TermKey& k = TermKeyTable()[row];
          m.Expected.push_back(m.EscPending && k.Alt ? k.Alt : k.Plain);
          m.EscPending = false;
        }
        TermDecodeKey(d, value, now);
        break;
      }
      case 4:  // a pause, up to a quarter second
        now += in.Byte();
        m.Time(now);
        TermDecodeTime(d, now);
        break;
      case 5: {  // the terminal's wait: up to the deadline, or just short of it
        std::int64_t deadline = TermDecodeDeadline(d);
        if (deadline >= 0) {
          now = std::max(now, deadline - (op & 0x80 ? 1 : 0));
          m.Time(now);
          TermDecodeTime(d, now);
        }
        break;
      }
      case 6:
        Drain(d, m);
        break;
      case 7:
        if (op & 0x80) {
          TermDecodeClear(d);
          m.Expected.clear();
          m.EscPending = false;
        }
        break;
    }
    FUZZ_CHECK(TermDecodeDeadline(d) == (m.EscPending ? m.EscAtMs + EscWaitMs : -1));
  }
  Drain(d, m);
  // Whatever waits comes out by its deadline.
  if (std::int64_t deadline = TermDecodeDeadline(d); deadline >= 0) {
    FUZZ_CHECK(deadline > now - EscWaitMs);
    m.Time(deadline);
    TermDecodeTime(d, deadline);
    FUZZ_CHECK(TermDecodeDeadline(d) == -1);
    Drain(d, m);
  }
  return 0;
}
