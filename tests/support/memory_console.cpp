// The in-memory console: see memory_console.h.
#include "memory_console.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "seam.h"
#include "term_keys.h"

// Plays the terminal for tests: keys, resizes and input bytes are queued ahead and handed to the
// program as a virtual clock reaches them. KeyScript turns text into key codes, the Push methods
// queue them in Pending, and ReadKey takes them off its front; the Script methods fill Arrivals,
// which Arrive moves into ScriptData for ScriptRead. Both queues are looked at only from the
// front, so timed entries must be added in time order. Waits, tones and pauses move the clock
// through AdvanceTo, which also takes the watched screens.
std::vector<KeyCode> KeyScript(std::string_view script) {
  std::vector<KeyCode> out;
  for (std::size_t i = 0; i < script.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(script[i]);
    std::size_t close = script.find('>', i + 1);
    // A '<' with no '>' after it is no key name and is typed as a plain character.
    if (c == '<' && close != std::string_view::npos) {
      std::string_view name = script.substr(i + 1, close - i - 1);
      if (name.substr(0, 2) == "0x") {
        out.push_back(static_cast<KeyCode>(std::strtoul(std::string(name).c_str(), nullptr, 16)));
      } else {
        KeyCode code = 0;
        if (!KeyCodeForName(name, code)) {
          std::fprintf(stderr, "KeyScript: unknown key <%.*s>\n", static_cast<int>(name.size()),
                       name.data());
          std::abort();
        }
        out.push_back(code);
      }
      i = close;
      continue;
    }
    KeyRecord r = KeyRecordForChar(c);
    // The scan code goes in the high byte and the character in the low one: scan 0x2D with
    // character 0x18 gives 0x2D18.
    out.push_back(static_cast<KeyCode>((r.Scan << 8) | r.Char));
  }
  return out;
}

namespace {

// The seam's allocation question goes to the installed console, when it is one
// of these.
bool InstalledConsoleFailsAllocation() {
  // The cast gives null for another kind of console, and for none, so allocations then go through
  // and no count is used up.
  auto* memory = dynamic_cast<MemoryConsole*>(ConsoleCurrent());
  return memory && memory->AllocationFails();
}

}  // namespace

std::string Glyphs(std::string_view bytes) {
  std::string s;
  for (char b : bytes) AppendUtf8(s, CellCharOfByte(static_cast<unsigned char>(b)));
  return s;
}

MemoryConsole::MemoryConsole(std::uint16_t rows, std::uint16_t cols) {
  SetSize(rows, cols);
  // The hook is a plain function that looks up the installed console at each question, so
  // FailAllocations has no effect until this console is installed.
  Seam().AllocationFails = InstalledConsoleFailsAllocation;
}

void MemoryConsole::SetSize(std::uint16_t rows, std::uint16_t cols) { Screen.Resize(rows, cols); }

void MemoryConsole::PushKey(KeyCode code, bool whenWaiting) {
  Pending.push_back(Typed{KeyRecordForCode(code), whenWaiting});
}

void MemoryConsole::ResizeTo(std::uint16_t rows, std::uint16_t cols) { Screen.Reshape(rows, cols); }

void MemoryConsole::PushResize(std::uint16_t rows, std::uint16_t cols, bool whenWaiting) {
  Typed t{KeyRecord{0, 0, 0}, whenWaiting};
  // ResizeRows other than zero is what marks an entry as a resize, so 0 rows must become 1, or
  // ReadKey would hand it out as a key.
  t.ResizeRows = std::max<std::uint16_t>(rows, 1);
  t.ResizeCols = std::max<std::uint16_t>(cols, 1);
  Pending.push_back(t);
}

void MemoryConsole::PushKeys(std::string_view script) {
  constexpr std::string_view Wait = "<wait>", Resize = "<resize ";
  // Set by <wait> for the next entry only, key or resize. The entries after it need no flag: they
  // queue behind it, and only the front is looked at.
  bool whenWaiting = false;
  for (std::size_t at = 0;;) {
    // npos is the largest value, so the smaller of the two is the nearer mark, and npos is left
    // only when neither is found.
    std::size_t mark = std::min(script.find(Wait, at), script.find(Resize, at));
    std::string_view piece = script.substr(at, mark == std::string_view::npos ? mark : mark - at);
    // A character of more than one byte in UTF-8 is typed as the terminal
    // gives it; every other byte as KeyScript has it.
    while (!piece.empty()) {
      std::size_t plain = 0;
      while (plain < piece.size() && DecodeUtf8(piece.substr(plain)).Length < 2) ++plain;
      for (KeyCode k : KeyScript(piece.substr(0, plain))) {
        PushKey(k, whenWaiting);
        whenWaiting = false;
      }
      piece.remove_prefix(plain);
      if (piece.empty()) break;
      Decoded d = DecodeUtf8(piece);
      int byte = -1;
      // Looks for the first upper-half byte that shows this character: é is found at 0x82, while €
      // has none, so its byte stays 0 and only the record's full character tells it.
      for (int b = 0x80; b < 256 && byte < 0; ++b)
        if (CellCharOfByte(static_cast<unsigned char>(b)) == d.Char) byte = b;
      PushRecord(KeyRecord{static_cast<unsigned char>(byte < 0 ? 0 : byte), 0, 0, d.Char}, whenWaiting);
      whenWaiting = false;
      piece.remove_prefix(d.Length);
    }
    if (mark == std::string_view::npos) break;
    if (script.substr(mark, Wait.size()) == Wait) {
      whenWaiting = true;
      at = mark + Wait.size();
      continue;
    }
    std::size_t close = script.find('>', mark);
    std::string size(script.substr(mark + Resize.size(), close - mark - Resize.size()));
    char* x = nullptr;
    // For "40x120" the first number stops at the x, which gives 40 rows, and the second starts
    // after it, which gives 120 columns. Without an x, cols is 0 and PushResize makes it 1.
    unsigned long rows = std::strtoul(size.c_str(), &x, 10);
    unsigned long cols = *x == 'x' ? std::strtoul(x + 1, nullptr, 10) : 0;
    // The range check must come before the casts below, where 65536 would turn into 0. A missing
    // '>' is caught here too, before close is used to move on.
    if (close == std::string_view::npos || rows > 0xFFFF || cols > 0xFFFF) {
      std::fprintf(stderr, "KeyScript: bad resize <%s>\n", size.c_str());
      std::abort();
    }
    PushResize(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols), whenWaiting);
    whenWaiting = false;
    at = close + 1;
  }
}

void MemoryConsole::PushRecord(KeyRecord record, bool whenWaiting) {
  record.Status |= KbdFinalChar;
  Pending.push_back(Typed{record, whenWaiting});
}

void MemoryConsole::PushKeysAt(std::uint64_t atMs, std::string_view script) {
  // A key stays behind the ones queued before it even when its own time is earlier.
  for (KeyCode k : KeyScript(script)) Pending.push_back(Typed{KeyRecordForCode(k), false, 0, 0, atMs});
}

void MemoryConsole::ScriptInput(std::uint64_t atMs, std::string bytes) {
  Arrivals.push_back(Arrival{atMs, std::move(bytes)});
}

void MemoryConsole::ScriptEnd(std::uint64_t atMs) {
  Arrivals.push_back(Arrival{atMs, {}, true});
}

void MemoryConsole::ScriptError(std::uint64_t atMs, int error) {
  Arrivals.push_back(Arrival{atMs, {}, false, error});
}

void MemoryConsole::ScriptTruncate(std::uint64_t atMs, std::size_t size) {
  Arrivals.push_back(Arrival{atMs, {}, false, 0, static_cast<long>(size)});
}

void MemoryConsole::Arrive() {
  while (!Arrivals.empty() && Arrivals.front().AtMs <= NowMs) {
    Arrival& a = Arrivals.front();
    ScriptData += a.Bytes;
    if (a.End) ScriptEnded = true;
    if (a.Error) ScriptFailure = a.Error;
    // ScriptPosition stays where it was. With 10 bytes read and a cut to 4, reads find nothing
    // until the data grows past 10 again.
    if (a.TruncateTo >= 0) ScriptData.resize(static_cast<std::size_t>(a.TruncateTo));
    Arrivals.pop_front();
  }
}

long MemoryConsole::ScriptRead(void* bytes, std::size_t size) {
  Arrive();
  // An error comes before data that has arrived, and is given once: clearing it lets the next read
  // go on from the same position.
  if (ScriptFailure) {
    errno = ScriptFailure;
    ScriptFailure = 0;
    return -1;
  }
  if (ScriptPosition < ScriptData.size()) {
    std::size_t n = std::min(size, ScriptData.size() - ScriptPosition);
    std::memcpy(bytes, ScriptData.data() + ScriptPosition, n);
    ScriptPosition += n;
    return static_cast<long>(n);
  }
  return ScriptIsFile || ScriptEnded ? 0 : ScriptBlocked;
}

std::size_t MemoryConsole::ScriptSize() {
  Arrive();
  return ScriptData.size();
}

bool MemoryConsole::ScriptReadable() {
  Arrive();
  // An error or the end counts as readable, since a read would return at once. A file that is
  // merely at its end for now does not, so a wait runs on to the next arrival.
  return ScriptFailure || ScriptEnded || ScriptPosition < ScriptData.size();
}

bool MemoryConsole::KeyReady() const {
  return !Pending.empty() && !Pending.front().WhenWaiting && Pending.front().AtMs <= NowMs;
}

std::uint64_t MemoryConsole::NextDue() const {
  std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
  // A held key has no time of its own and is left out. An overdue one counts as due now, so the
  // result is never before NowMs.
  if (!Pending.empty() && !Pending.front().WhenWaiting) next = std::max(NowMs, Pending.front().AtMs);
  if (!Arrivals.empty()) next = std::min(next, std::max(NowMs, Arrivals.front().AtMs));
  return next;
}

bool MemoryConsole::KeyWaiting() {
  // Asks again after the callback, so a key it pushes is seen by this same poll.
  if (!KeyReady() && OnIdlePoll) OnIdlePoll();
  return KeyReady();
}

void MemoryConsole::AdvanceTo(std::uint64_t ms) {
  if (ms <= NowMs) return;
  // Fills the watched times after NowMs up to and including ms: going from 100 to 250 fills 150
  // and 250, but not 100 or 300. It must run before NowMs moves.
  for (auto it = ScreensAt.upper_bound(NowMs); it != ScreensAt.end() && it->first <= ms; ++it)
    it->second = Screen;
  NowMs = ms;
}

WaitEvent MemoryConsole::WaitKeyOrInput(int fd, int timeoutMs) {
  ++InputWaits;
  const std::uint64_t until = timeoutMs < 0 ? std::numeric_limits<std::uint64_t>::max()
                                            : NowMs + static_cast<std::uint64_t>(timeoutMs);
  for (;;) {
    Arrive();
    // Keys are looked at before input, so when both are ready the key is reported first.
    if (KeyReady()) return WaitEvent::Key;
    if (fd == ScriptFd && ScriptReadable()) return WaitEvent::Input;
    if (fd >= 0 && fd != ScriptFd) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 0) > 0) return WaitEvent::Input;
    }
    // Idle: a key held back for the program's wait is typed now.
    if (!Pending.empty() && Pending.front().WhenWaiting) {
      // The key stays in the queue for ReadKey to take. Without the flag and with the time set to
      // now, KeyReady accepts it from here on, and so does a flush.
      Pending.front().WhenWaiting = false;
      Pending.front().AtMs = NowMs;
      return WaitEvent::Key;
    }
    std::uint64_t next = std::min(NextDue(), until);
    if (next == std::numeric_limits<std::uint64_t>::max()) {
      // A real descriptor (a test's pipe) is waited on for real; with nothing
      // else to come the script has run out, and a key ends the wait.
      if (fd >= 0 && fd != ScriptFd) {
        pollfd ready{fd, POLLIN, 0};
        poll(&ready, 1, -1);
        return WaitEvent::Input;
      }
      if (!Exhausted) ExhaustedScreen = Screen;
      Exhausted = true;
      if (++ExhaustedReads > 100000) std::abort();
      // Queued and not just reported, so that the read that follows finds the Esc this event
      // promises.
      Pending.push_back(Typed{KeyRecordForCode(KeyEsc), false, 0, 0, NowMs});
      return WaitEvent::Key;
    }
    // Nothing is ready and the deadline is already here, as with a timeout of 0.
    if (next == until && next <= NowMs) return WaitEvent::Timeout;
    AdvanceTo(next);
    // What falls due exactly at the deadline still wins. From 100 with a timeout of 50, a key at
    // 150 is reported as a key, while one at 160 gives Timeout with the clock at 150.
    if (NowMs >= until) {
      Arrive();
      if (!KeyReady() && !(fd == ScriptFd && ScriptReadable())) return WaitEvent::Timeout;
    }
  }
}

Cell MemoryConsole::At(std::uint16_t row, std::uint16_t col) const {
  // Only an index past the last cell throws; a col past the row's end reads from the next row.
  return Screen.Cells.at(static_cast<std::size_t>(row) * Screen.Cols + col);
}

std::string MemoryConsole::RowText(std::uint16_t row) const { return Text(row, 0, Screen.Cols); }

std::string MemoryConsole::Text(std::uint16_t row, std::uint16_t col, std::uint16_t count) const {
  return ScreenText(Screen, row, col, count);
}

std::string ScreenText(const ConsoleScreen& screen, std::uint16_t row, std::uint16_t col,
                       std::uint16_t count) {
  std::string s;
  // count is in cells, not characters, and is cut at the right edge; a wide character takes two
  // cells but adds its text once.
  for (std::uint16_t i = 0; i < count && col + i < screen.Cols; ++i) {
    Cell cell = screen.Cells.at(static_cast<std::size_t>(row) * screen.Cols + col + i);
    if (cell.Char == CellWideTail) continue;
    AppendUtf8(s, cell.Char);
    for (char32_t m : cell.Marks)
      if (m) AppendUtf8(s, m);
  }
  return s;
}

int MemoryConsole::QuerySize(std::uint16_t& rows, std::uint16_t& cols) {
  if (GetModeRc) return GetModeRc;
  rows = Screen.Rows;
  cols = Screen.Cols;
  return 0;
}

int MemoryConsole::Take() {
  IsTaken = true;
  ++TakeCount;
  return 0;
}

void MemoryConsole::GiveBack() {
  // Giving back a console that isn't taken is not counted, so GiveBackCount tells real returns.
  if (IsTaken) ++GiveBackCount;
  IsTaken = false;
}

int MemoryConsole::ReadKey(KeyRecord& key, bool wait) {
  if (FailKeyReads > 0) {
    --FailKeyReads;
    return 1;
  }
  if (!wait) {
    ++Polls;
    if (!KeyReady() && OnIdlePoll) OnIdlePoll();
    if (!KeyReady()) {
      // A status of 0 with return code 0 means no key; the other fields keep what the caller had
      // in them.
      key.Status = 0;
      return 0;
    }
  } else {
    ++Waits;
    // A key typed later: the clock runs on to it.
    if (!Pending.empty()) AdvanceTo(Pending.front().AtMs);
    if (Pending.empty()) {
      if (!Exhausted) ExhaustedScreen = Screen;
      Exhausted = true;
      if (++ExhaustedReads > 100000) std::abort();  // a test that loops on an empty script
      key = KeyRecordForCode(KeyEsc);
      return 0;
    }
  }
  // A waiting read takes the front even if it is held back: this wait is what it was held for.
  Typed typed = Pending.front();
  Pending.pop_front();
  if (typed.ResizeRows) {
    ResizeTo(typed.ResizeRows, typed.ResizeCols);
    // The status stays 0, so callers that check for KbdFinalChar can tell a resize from a key.
    key = KeyRecord{0, 0, 0};
    return 0;
  }
  key = typed.Record;
  key.Status |= KbdFinalChar;
  return 0;
}

void MemoryConsole::FlushKeys() {
  ++Flushes;
  // Keys typed ahead go; a resize is no key and stays; keys typed later stay.
  std::deque<Typed> resizes;
  // Stops at the first held or later entry. Of a, b, a resize, c and a held d, the resize and d
  // are left, in that order.
  for (; !Pending.empty() && !Pending.front().WhenWaiting && Pending.front().AtMs <= NowMs;
       Pending.pop_front())
    if (Pending.front().ResizeRows) resizes.push_back(Pending.front());
  Pending.insert(Pending.begin(), resizes.begin(), resizes.end());
}

void MemoryConsole::Beep(unsigned frequency, unsigned durationMs) {
  Tones.push_back(Tone{frequency, durationMs, NowMs});
  AdvanceTo(NowMs + durationMs);
}

void MemoryConsole::Sleep(unsigned ms) {
  // The callback runs before the clock moves, so it sees the time at which the pause starts.
  if (OnPause) OnPause(ms);
  Pauses.push_back(Pause{ms, NowMs});
  AdvanceTo(NowMs + ms);
}

int MemoryConsole::ProgramName(std::string& name) {
  if (ProgramNameRc) return ProgramNameRc;
  name = ProgramNameValue;
  return 0;
}

int MemoryConsole::ModulePath(std::string& path) {
  if (ModulePathRc) return ModulePathRc;
  path = ModulePathValue;
  return 0;
}

bool MemoryConsole::AllocationFails() {
  if (FailAllocations <= 0) return false;
  --FailAllocations;
  return true;
}

bool MemoryConsole::FrameDue() const {
  if (FrameDueEvery <= 0) return false;
  // With FrameDueEvery at 3, the third, sixth and ninth asks say yes; at 1, each one does.
  return ++FrameAsks % static_cast<std::size_t>(FrameDueEvery) == 0;
}
