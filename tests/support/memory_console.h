// The in-memory console for tests and benchmarks (the test-support library; the
// program never links it): a readable cell array and cursor, scripted
// keystrokes, tones and pauses recorded on a virtual clock (nothing really
// sleeps), a settable size, and failure injection through the test seam.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

// Keys written as text: plain characters as typed on a US keyboard, named keys in
// angle brackets by the names of KeyNameTable (term_keys.h): <Esc> <Enter>
// <KpEnter> <Tab> <S-Tab> <BS> <Del> <Ins> <Home> <End> <Up> <Down> <Left> <Right>
// <PgUp> <PgDn> <F1>..<F12> <C-Left> <C-Right> <C-Home> <C-End> <A-0>..<A-9>
// <A-a>..<A-z> <C-a>..<C-z> <lt> (a '<') and the rest, and <0x1234> for any key
// code.
std::vector<KeyCode> KeyScript(std::string_view script);

// What bytes written through the byte services read back as: each byte's code
// page 437 character in UTF-8 (printable ASCII as itself, NUL as NUL).
std::string Glyphs(std::string_view bytes);
// count cells of a screen from row, col on, as UTF-8 the way MemoryConsole::Text
// reads them.
std::string ScreenText(const ConsoleScreen& screen, std::uint16_t row, std::uint16_t col,
                       std::uint16_t count);

class MemoryConsole : public Console {
 public:
  struct Tone {
    unsigned Frequency;
    unsigned DurationMs;
    std::uint64_t AtMs;
  };
  struct Pause {
    unsigned Ms;
    std::uint64_t AtMs;
  };

  explicit MemoryConsole(std::uint16_t rows = 25, std::uint16_t cols = 80);

  void SetSize(std::uint16_t rows, std::uint16_t cols);
  // The terminal resized under the program: reported by the next key read.
  void ResizeTo(std::uint16_t rows, std::uint16_t cols);

  // Keys. A waiting read with nothing scripted gives Esc and sets Exhausted, so
  // a test that runs out of keys still ends. In PushKeys, <wait> holds the keys
  // after it back until the program waits for a key: they are typed once it is
  // idle, so polls don't see them and a flush doesn't drop them. <resize RxC>
  // resizes the screen to R rows and C columns where it stands in the script,
  // as a terminal window resized between two keys.
  void PushKey(KeyCode code, bool whenWaiting = false);
  // A character written in UTF-8 (more than one byte) is typed as that
  // character, with its CP437 byte where it has one.
  void PushKeys(std::string_view script);
  void PushRecord(KeyRecord record, bool whenWaiting = false);
  void PushResize(std::uint16_t rows, std::uint16_t cols, bool whenWaiting = false);
  // Keys typed at a virtual time: no look at the keyboard sees them earlier, and
  // a wait lets the clock run on to them.
  void PushKeysAt(std::uint64_t atMs, std::string_view script);
  struct Typed {
    KeyRecord Record;
    bool WhenWaiting;
    std::uint16_t ResizeRows = 0;  // non-zero: a resize instead of a key
    std::uint16_t ResizeCols = 0;
    std::uint64_t AtMs = 0;
  };
  std::deque<Typed> Pending;
  std::function<void()> OnIdlePoll;  // run on each poll that finds no key
  int FailKeyReads = 0;              // the next reads fail with return code 1
  bool Exhausted = false;
  std::size_t ExhaustedReads = 0;
  ConsoleScreen ExhaustedScreen;  // the screen when the script first ran out
  std::size_t Polls = 0;
  std::size_t Waits = 0;
  std::size_t Flushes = 0;
  std::size_t Redraws = 0;  // Ctrl+L

  // Frames: 1, every look says a frame is due; N > 1, every Nth; 0, never (work
  // that polls then paints only where it must, as between frames on a terminal).
  int FrameDueEvery = 1;
  mutable std::size_t FrameAsks = 0;

  // Scripted input on the virtual clock, waited on as ScriptFd and read with
  // ScriptRead. A pipe gives what has arrived, then ScriptBlocked until more
  // comes or its end; a file (ScriptIsFile) gives its bytes, then 0 at its end
  // for now, and may grow or shrink later.
  static constexpr int ScriptFd = 1 << 20;
  static constexpr long ScriptBlocked = -2;
  struct Arrival {
    std::uint64_t AtMs;
    std::string Bytes;
    bool End = false;           // a pipe's writer goes away
    int Error = 0;              // the next read fails with this errno
    long TruncateTo = -1;       // a file shrinks to this size
  };
  void ScriptInput(std::uint64_t atMs, std::string bytes);
  void ScriptEnd(std::uint64_t atMs);
  void ScriptError(std::uint64_t atMs, int error);
  void ScriptTruncate(std::uint64_t atMs, std::size_t size);
  long ScriptRead(void* bytes, std::size_t size);
  std::size_t ScriptSize();  // the file's size now
  std::size_t ScriptPosition = 0;
  bool ScriptIsFile = false;
  std::deque<Arrival> Arrivals;  // in time order, not yet arrived
  std::string ScriptData;        // what has arrived
  bool ScriptEnded = false;
  int ScriptFailure = 0;
  std::size_t InputWaits = 0;

  // Virtual time, tones and pauses.
  std::uint64_t NowMs = 0;
  // The screen as it was when the clock passed a time asked for with
  // WatchScreenAt (kept empty until then).
  void WatchScreenAt(std::uint64_t ms) { ScreensAt[ms] = ConsoleScreen{}; }
  std::map<std::uint64_t, ConsoleScreen> ScreensAt;
  std::vector<Tone> Tones;
  std::vector<Pause> Pauses;
  std::function<void(unsigned ms)> OnPause;  // run at each pause, before time moves on

  // Failure injection.
  int GetModeRc = 0;
  int ProgramNameRc = 0;
  int ModulePathRc = 0;
  int FailAllocations = 0;  // the next allocations that ask fail (see AllocationFails)
  std::string ProgramNameValue = "zampo";
  std::string ModulePathValue = "/usr/local/bin/zampo";

  // Reading the screen back.
  Cell At(std::uint16_t row, std::uint16_t col) const;
  // The cells' characters as UTF-8 (a NUL cell as a NUL byte, a wide
  // character's tail as nothing).
  std::string RowText(std::uint16_t row) const;
  std::string Text(std::uint16_t row, std::uint16_t col, std::uint16_t count) const;
  unsigned char AttrAt(std::uint16_t row, std::uint16_t col) const { return At(row, col).Attr; }

  int QuerySize(std::uint16_t& rows, std::uint16_t& cols) override;
  int Take() override;
  void GiveBack() override;
  bool Taken() const override { return IsTaken; }
  int ReadKey(KeyRecord& key, bool wait) override;
  bool KeyWaiting() override;
  WaitEvent WaitKeyOrInput(int fd, int timeoutMs) override;
  void FlushKeys() override;
  void Beep(unsigned frequency, unsigned durationMs) override;
  void Sleep(unsigned ms) override;
  int ProgramName(std::string& name) override;
  int ModulePath(std::string& path) override;
  // Whether the allocation that asks fails; the seam asks the installed console.
  virtual bool AllocationFails();
  bool FrameDue() const override;
  void Redraw() override { ++Redraws; }

  bool IsTaken = false;
  int TakeCount = 0;

  int GiveBackCount = 0;

 private:
  void Arrive();  // what is due by now
  bool KeyReady() const;
  bool ScriptReadable();
  // The next virtual time something is due: a typed key or an arrival.
  std::uint64_t NextDue() const;
  void AdvanceTo(std::uint64_t ms);  // the clock runs on to ms
};
