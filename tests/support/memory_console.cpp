// The in-memory console: see memory_console.h.
#include "memory_console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "seam.h"
#include "term_keys.h"

std::vector<KeyCode> KeyScript(std::string_view script) {
  std::vector<KeyCode> out;
  for (std::size_t i = 0; i < script.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(script[i]);
    std::size_t close = script.find('>', i + 1);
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
    out.push_back(static_cast<KeyCode>((r.Scan << 8) | r.Char));
  }
  return out;
}

namespace {

// The seam's allocation question goes to the installed console, when it is one
// of these.
bool InstalledConsoleFailsAllocation() {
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
  Seam().AllocationFails = InstalledConsoleFailsAllocation;
}

void MemoryConsole::SetSize(std::uint16_t rows, std::uint16_t cols) { Screen.Resize(rows, cols); }

void MemoryConsole::PushKey(KeyCode code, bool whenWaiting) {
  Pending.push_back(Typed{KeyRecordForCode(code), whenWaiting});
}

void MemoryConsole::ResizeTo(std::uint16_t rows, std::uint16_t cols) { Screen.Reshape(rows, cols); }

void MemoryConsole::PushResize(std::uint16_t rows, std::uint16_t cols, bool whenWaiting) {
  Typed t{KeyRecord{0, 0, 0}, whenWaiting};
  t.ResizeRows = std::max<std::uint16_t>(rows, 1);
  t.ResizeCols = std::max<std::uint16_t>(cols, 1);
  Pending.push_back(t);
}

void MemoryConsole::PushKeys(std::string_view script) {
  constexpr std::string_view Wait = "<wait>", Resize = "<resize ";
  bool whenWaiting = false;
  for (std::size_t at = 0;;) {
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
    unsigned long rows = std::strtoul(size.c_str(), &x, 10);
    unsigned long cols = *x == 'x' ? std::strtoul(x + 1, nullptr, 10) : 0;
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

Cell MemoryConsole::At(std::uint16_t row, std::uint16_t col) const {
  return Screen.Cells.at(static_cast<std::size_t>(row) * Screen.Cols + col);
}

std::string MemoryConsole::RowText(std::uint16_t row) const { return Text(row, 0, Screen.Cols); }

std::string MemoryConsole::Text(std::uint16_t row, std::uint16_t col, std::uint16_t count) const {
  return ScreenText(Screen, row, col, count);
}

std::string ScreenText(const ConsoleScreen& screen, std::uint16_t row, std::uint16_t col,
                       std::uint16_t count) {
  std::string s;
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
    auto ready = [this] { return !Pending.empty() && !Pending.front().WhenWaiting; };
    if (!ready() && OnIdlePoll) OnIdlePoll();
    if (!ready()) {
      key.Status = 0;
      return 0;
    }
  } else {
    ++Waits;
    if (Pending.empty()) {
      if (!Exhausted) ExhaustedScreen = Screen;
      Exhausted = true;
      if (++ExhaustedReads > 100000) std::abort();  // a test that loops on an empty script
      key = KeyRecordForCode(KeyEsc);
      return 0;
    }
  }
  Typed typed = Pending.front();
  Pending.pop_front();
  if (typed.ResizeRows) {
    ResizeTo(typed.ResizeRows, typed.ResizeCols);
    key = KeyRecord{0, 0, 0};
    return 0;
  }
  key = typed.Record;
  key.Status |= KbdFinalChar;
  return 0;
}

void MemoryConsole::FlushKeys() {
  ++Flushes;
  // Keys typed ahead go; a resize is no key and stays.
  std::deque<Typed> resizes;
  for (; !Pending.empty() && !Pending.front().WhenWaiting; Pending.pop_front())
    if (Pending.front().ResizeRows) resizes.push_back(Pending.front());
  Pending.insert(Pending.begin(), resizes.begin(), resizes.end());
}

void MemoryConsole::Beep(unsigned frequency, unsigned durationMs) {
  Tones.push_back(Tone{frequency, durationMs, NowMs});
  NowMs += durationMs;
}

void MemoryConsole::Sleep(unsigned ms) {
  if (OnPause) OnPause(ms);
  Pauses.push_back(Pause{ms, NowMs});
  NowMs += ms;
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
  return ++FrameAsks % static_cast<std::size_t>(FrameDueEvery) == 0;
}
