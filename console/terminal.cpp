// The console on a real terminal, through ncursesw.
//
// The cell array (Screen) is the truth: the services write and read it, and this
// file shows it. A frame sends the cells that changed since the last one; frames
// go out before a wait for a key, a pause or a tone, on leaving the screen, and
// while the program polls the keyboard at most about 60 times a second (and
// never more than a quarter of the time, however slow the terminal), so work
// that polls runs at its own speed.
//
// Keys come from /dev/tty, so standard input can carry data; the library decodes
// the sequences, term_keys.cpp turns its answers into PC key records. The
// terminal is taken only in Take(): until then only its size is looked at.
// Giving it back (endwin) happens at every end: GiveBack, exit, and every
// signal that ends the process, whose handler writes the library's own leaving
// strings, captured at Take, with async-signal-safe calls only. Flow control is
// off while the screen is taken, so Ctrl+S and Ctrl+Q are keys. Ctrl+Z is the
// library's: it leaves the screen and draws all of it again on resume (while
// the screen is taken). A resize (SIGWINCH, or a resume) wakes the key wait,
// which measures the terminal, gives the cell array the new size and reports
// it to the program through KbdCharIn.

// Ours first: <term.h> defines every capability name as a macro (lines, ...).
#include "console.h"
#include "term_glyphs.h"
#include "term_keys.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RcNoTerminal = 1;
constexpr auto LookInterval = std::chrono::milliseconds(1);
constexpr auto PollFrameInterval = std::chrono::microseconds(16667);
constexpr int MaxInputsPerLook = 64;
constexpr unsigned BellWaitMs = 50;
// Key values for sequences the terminal description lacks, above the library's.
constexpr int FirstOwnKeyValue = 0x4000;

// What the signal handler needs, ready before the handler can run.
volatile sig_atomic_t LeaveArmed = 0;
char LeaveBytes[512];
std::size_t LeaveLength = 0;
int LeaveOutFd = STDOUT_FILENO;
int LeaveTtyFd = -1;
struct termios LeaveModes;
// The terminal's own cursor shape back (Se), owed once a shape was set.
char ShapeResetBytes[64];
std::size_t ShapeResetLength = 0;
volatile sig_atomic_t ShapeOwed = 0;

// Every signal whose default action ends the process: these and the real-time
// ones. The first four end it with 128 + the signal (Ctrl+\ raises SIGQUIT while
// the terminal's quit character is live); the rest are raised again with their
// default action, so the process ends with the signal's own status (and a core
// where that is the default).
const int LeaveSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                            SIGPIPE,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
                            SIGSTKFLT,
#endif
                            SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS};
constexpr int ExitingSignalCount = 4;
struct sigaction OldActions[NSIG];  // by signal number

template <typename Each>
void ForEachLeaveSignal(Each each) {
  for (int sig : LeaveSignals) each(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}
// A crash from a stack overflow still finds a stack to give the terminal back on.
alignas(16) char SignalStack[64 * 1024];

bool EndsWithExit(int sig) {
  for (int i = 0; i < ExitingSignalCount; ++i)
    if (LeaveSignals[i] == sig) return true;
  return false;
}

// Async-signal-safe calls only.
extern "C" void LeaveOnSignal(int sig) {
  if (LeaveArmed) {
    ssize_t ignored = 0;
    if (ShapeOwed) ignored = write(LeaveOutFd, ShapeResetBytes, ShapeResetLength);
    ignored = write(LeaveOutFd, LeaveBytes, LeaveLength);
    (void)ignored;
    if (LeaveTtyFd >= 0) tcsetattr(LeaveTtyFd, TCSANOW, &LeaveModes);
  }
  if (EndsWithExit(sig)) _exit(128 + sig);
  struct sigaction plain{};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(sig, &plain, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

extern "C" int AppendLeaveByte(int c) {
  if (LeaveLength < sizeof LeaveBytes) LeaveBytes[LeaveLength++] = static_cast<char>(c);
  return c;
}

extern "C" int AppendShapeResetByte(int c) {
  if (ShapeResetLength < sizeof ShapeResetBytes)
    ShapeResetBytes[ShapeResetLength++] = static_cast<char>(c);
  return c;
}

// A terminfo string, or null where the terminal lacks it.
const char* Capability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  if (!s || s == reinterpret_cast<const char*>(-1) || !*s) return nullptr;
  return s;
}

// The strings endwin sends: attributes and colours reset, cursor shown, keypad
// off, alternate screen left; and the cursor shape reset.
void CaptureLeaveBytes() {
  LeaveLength = 0;
  for (const char* cap : {"sgr0", "op", "cnorm", "rmkx", "rmcup"})
    if (const char* s = Capability(cap)) tputs(s, 1, AppendLeaveByte);
  ShapeResetLength = 0;
  if (const char* s = Capability("Se")) tputs(s, 1, AppendShapeResetByte);
}

// SIGWINCH, and SIGCONT (a resize while suspended is never signalled): the
// handler notes it and wakes the wait through a pipe; the size is measured
// again there.
volatile sig_atomic_t SizeSignal = 0;
int WakeFds[2] = {-1, -1};
const int SizeSignals[] = {SIGWINCH, SIGCONT};
constexpr int SizeSignalCount = sizeof SizeSignals / sizeof SizeSignals[0];
struct sigaction OldSizeActions[SizeSignalCount];

extern "C" void NoteSizeSignal(int) {
  int saved = errno;
  SizeSignal = 1;
  if (WakeFds[1] >= 0) {
    ssize_t ignored = write(WakeFds[1], "w", 1);
    (void)ignored;
  }
  errno = saved;
}

void InstallSizeHandlers() {
  if (WakeFds[0] < 0 && pipe2(WakeFds, O_CLOEXEC | O_NONBLOCK) != 0) WakeFds[0] = WakeFds[1] = -1;
  for (int i = 0; i < SizeSignalCount; ++i) {
    struct sigaction now{};
    sigaction(SizeSignals[i], nullptr, &OldSizeActions[i]);
    now.sa_handler = NoteSizeSignal;
    now.sa_flags = SA_RESTART;
    sigemptyset(&now.sa_mask);
    sigaction(SizeSignals[i], &now, nullptr);
  }
}

void RestoreSizeHandlers() {
  for (int i = 0; i < SizeSignalCount; ++i) sigaction(SizeSignals[i], &OldSizeActions[i], nullptr);
}

void DrainWakePipe() {
  char bytes[64];
  while (WakeFds[0] >= 0 && read(WakeFds[0], bytes, sizeof bytes) > 0) {
  }
}

// Sets an environment variable for the life of the object, then puts it back.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, unsigned value) : Name(name) {
    const char* old = std::getenv(name);
    Had = old != nullptr;
    if (Had) Old = old;
    setenv(name, std::to_string(value).c_str(), 1);
  }
  ~EnvironmentValue() {
    if (Had)
      setenv(Name, Old.c_str(), 1);
    else
      unsetenv(Name);
  }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const char* Name;
  bool Had = false;
  std::string Old;
};

void InstallSignalHandlers() {
  InstallSizeHandlers();
  static bool stackSet = false;
  if (!stackSet) {
    stack_t stack{};
    stack.ss_sp = SignalStack;
    stack.ss_size = sizeof SignalStack;
    stackSet = sigaltstack(&stack, nullptr) == 0;
  }
  ForEachLeaveSignal([](int sig) {
    struct sigaction now{};
    sigaction(sig, nullptr, &OldActions[sig]);
    // A signal the program was started to ignore stays ignored.
    if (!(OldActions[sig].sa_flags & SA_SIGINFO) && OldActions[sig].sa_handler == SIG_IGN) return;
    now.sa_handler = LeaveOnSignal;
    now.sa_flags = SA_ONSTACK;
    sigemptyset(&now.sa_mask);
    sigaction(sig, &now, nullptr);
  });
}

void RestoreSignalHandlers() {
  RestoreSizeHandlers();
  ForEachLeaveSignal([](int sig) { sigaction(sig, &OldActions[sig], nullptr); });
}

// The library's Ctrl+Z handler draws its screen again on resume; once the
// terminal is given back it must not, so it is set aside until the next Take.
struct sigaction LibraryStop;
bool LibraryStopSetAside = false;

// Ctrl+Z leaves the screen through the library's handler; the cursor's shape
// goes back to the terminal's own first, and is set again on resume.
struct sigaction LibraryStopHandler;
volatile sig_atomic_t ShapeLost = 0;

extern "C" void StopWithShapeBack(int sig) {
  if (ShapeOwed) {
    ssize_t ignored = write(LeaveOutFd, ShapeResetBytes, ShapeResetLength);
    (void)ignored;
    ShapeOwed = 0;
    ShapeLost = 1;
  }
  LibraryStopHandler.sa_handler(sig);
}

// Once, after the library has set its handler up.
void WrapLibraryStop() {
  sigaction(SIGTSTP, nullptr, &LibraryStopHandler);
  if ((LibraryStopHandler.sa_flags & SA_SIGINFO) || LibraryStopHandler.sa_handler == SIG_IGN ||
      LibraryStopHandler.sa_handler == SIG_DFL)
    return;
  struct sigaction wrapped = LibraryStopHandler;
  wrapped.sa_handler = StopWithShapeBack;
  sigaction(SIGTSTP, &wrapped, nullptr);
}

void SetAsideLibraryStop() {
  sigaction(SIGTSTP, nullptr, &LibraryStop);
  if (LibraryStop.sa_handler == SIG_IGN || LibraryStop.sa_handler == SIG_DFL) return;
  signal(SIGTSTP, SIG_DFL);
  LibraryStopSetAside = true;
}

void RestoreLibraryStop() {
  if (LibraryStopSetAside) sigaction(SIGTSTP, &LibraryStop, nullptr);
  LibraryStopSetAside = false;
}

void SleepFor(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int64_t Millis(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// 0 and the size, else an error number. A terminal that answers 0 x 0 knows no
// size either.
int MeasureTerminal(std::uint16_t& rows, std::uint16_t& cols) {
  struct winsize ws{};
  int error = ENOTTY;
  auto ask = [&](int fd) {
    ws = {};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0) {
      error = errno;
      return false;
    }
    return ws.ws_row != 0 && ws.ws_col != 0;
  };
  bool known = ask(STDOUT_FILENO);
  if (!known) {
    int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    known = ask(fd);
    close(fd);
  }
  if (!known) return error;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return 0;
}

class TerminalConsole;
TerminalConsole* Active = nullptr;  // the console that holds the terminal

class TerminalConsole : public Console {
 public:
  TerminalConsole() {
    std::uint16_t rows = 25, cols = 80;
    MeasureRc = MeasureTerminal(rows, cols);
    Screen.Resize(rows, cols);
  }

  ~TerminalConsole() override {
    GiveBack();
    if (Term) delscreen(Term);
    if (Tty) std::fclose(Tty);
  }

  int QuerySize(std::uint16_t& rows, std::uint16_t& cols) override {
    if (MeasureRc != 0) return MeasureRc;
    rows = Screen.Rows;
    cols = Screen.Cols;
    return 0;
  }

  int Take() override {
    if (IsTaken) return 0;
    if (!Term) {
      if (int rc = Open()) {
        std::fprintf(stderr, "zampo: can't take over the terminal (%s)\n",
                     rc > 0 ? std::strerror(rc) : "unknown terminal type");
        return rc > 0 ? rc : RcNoTerminal;
      }
    } else {
      // Again after a give-back: the modes now, the screen with the next frame.
      InstallSignalHandlers();
      RestoreLibraryStop();
      reset_prog_mode();
      LeaveArmed = 1;
    }
    static bool exitHook = false;
    if (!exitHook) {
      std::atexit([] {
        if (Active) Active->GiveBack();
      });
      exitHook = true;
    }
    Active = this;
    IsTaken = true;
    FullRedraw = true;
    SizeSignal = 1;  // the size may have changed while the terminal was not ours
    ShownCursor = -1;
    return 0;
  }

  void GiveBack() override {
    if (!IsTaken) return;
    Frame();
    ResetCursorShape();
    LeaveArmed = 0;
    endwin();
    RestoreSignalHandlers();
    SetAsideLibraryStop();
    IsTaken = false;
    if (Active == this) Active = nullptr;
  }

  bool Taken() const override { return IsTaken; }

  int ReadKey(KeyRecord& key, bool wait) override {
    key = KeyRecord{0, 0, 0};
    if (!IsTaken) {
      // No terminal to read from: a waiting caller gets Esc, so it ends.
      if (wait) key = KeyRecordForCode(KeyEsc);
      return RcNoTerminal;
    }
    if (wait) {
      Frame();
      SettleBell();
      for (;;) {
        if (TermDecodeNext(Decoder, key)) return 0;
        if (Screen.SizeChanged) return 0;  // no key: the resize is reported
        if (FullRedraw) Frame();           // a redraw at the same size
        std::int64_t deadline = TermDecodeDeadline(Decoder);
        int timeout = -1;
        if (deadline >= 0)
          timeout = static_cast<int>(std::max<std::int64_t>(0, deadline - Millis(Clock::now())));
        Look(timeout);
        TermDecodeTime(Decoder, Millis(Clock::now()));
      }
    }
    if (TermDecodeNext(Decoder, key)) return 0;
    // Called for every line read ahead: look at the terminal at most once a
    // millisecond, answer from that look in between.
    Clock::time_point now = Clock::now();
    if (now - LastLook < LookInterval && !SizeSignal) return 0;
    LastLook = now;
    if (now >= NextPollFrame) Frame();
    Look(0);
    TermDecodeTime(Decoder, Millis(Clock::now()));
    TermDecodeNext(Decoder, key);
    return 0;
  }

  // Asked between the steps of long work: looks at the terminal at most once a
  // millisecond, and shows a frame when one is due, as a poll for a key does.
  bool KeyWaiting() override {
    if (!IsTaken) return false;
    if (!Decoder.Ready.empty()) return true;
    Clock::time_point now = Clock::now();
    if (now - LastLook < LookInterval) return false;
    LastLook = now;
    if (now >= NextPollFrame) Frame();
    return LookForKey();
  }

  // One poll on the terminal, the input and the size signal's pipe together, so
  // a key typed while the input is silent is seen at once; the screen is shown
  // first.
  WaitEvent WaitKeyOrInput(int fd, int timeoutMs) override {
    const std::int64_t until = Millis(Clock::now()) + std::max(timeoutMs, 0);
    if (IsTaken) Frame();
    SettleBell();
    for (;;) {
      if (IsTaken && LookForKey()) return WaitEvent::Key;
      if (Screen.SizeChanged) return WaitEvent::Resized;
      std::int64_t now = Millis(Clock::now());
      if (timeoutMs >= 0 && now >= until) return WaitEvent::Timeout;
      std::int64_t timeout = timeoutMs < 0 ? -1 : until - now;
      // An Esc that waits to be told from a sequence is decided on time.
      std::int64_t deadline = TermDecodeDeadline(Decoder);
      if (deadline >= 0) {
        std::int64_t rest = std::max<std::int64_t>(0, deadline - now);
        timeout = timeout < 0 ? rest : std::min(timeout, rest);
      }
      if (LibraryHoldsInput || SizeSignal) timeout = 0;
      pollfd fds[3] = {{fd, POLLIN, 0}, {IsTaken ? LeaveTtyFd : -1, POLLIN, 0}, {WakeFds[0], POLLIN, 0}};
      if (poll(fds, 3, static_cast<int>(timeout)) < 0 && errno != EINTR) return WaitEvent::Timeout;
      if (fds[0].revents) return WaitEvent::Input;
      if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) EndIfHungUp();
      if (fds[2].revents && !SizeSignal) DrainWakePipe();
    }
  }

  bool FrameDue() const override { return !IsTaken || Clock::now() >= NextPollFrame; }

  void SendFrame() override {
    if (IsTaken) Frame();
  }

  void Redraw() override {
    FullRedraw = true;
    if (IsTaken) clearok(curscr, TRUE);
  }

  void FlushKeys() override {
    if (IsTaken) flushinp();
    TermDecodeClear(Decoder);
  }

  void Beep(unsigned, unsigned durationMs) override {
    if (IsTaken) {
      Frame();
      beep();
    } else if (isatty(STDERR_FILENO)) {
      // Before the screen is taken (the usage screen) the bell goes with the text.
      ssize_t ignored = write(STDERR_FILENO, "\a", 1);
      (void)ignored;
    }
    // The bell has a length of its own: nobody waits for a tone not played.
    // The wait is owed, not slept here: what the program draws next (End's
    // last screen) is shown at once; the next wait for a key or for input, a
    // pause or the next tone waits for it first.
    SettleBell();
    BellUntil = Clock::now() + std::chrono::milliseconds(std::min(durationMs, BellWaitMs));
  }

  void Sleep(unsigned ms) override {
    Frame();
    SettleBell();
    SleepFor(ms);
  }

  // Looked up before anything is taken, in a terminal description of its own
  // that is dropped again.
  std::string Unusable() override {
    if (Term) return {};
    const char* type = std::getenv("TERM");
    std::string name = type ? type : "";
    TERMINAL* before = cur_term;
    int error = 0;
    if (name.empty() || setupterm(name.c_str(), STDOUT_FILENO, &error) != OK) {
      set_curterm(before);
      return "unknown terminal type \"" + name + "\"";
    }
    bool addressable = Capability("cup") != nullptr;
    TERMINAL* probe = set_curterm(before);
    if (probe && probe != before) del_curterm(probe);
    if (addressable) return {};
    return "terminal type \"" + name + "\" cannot address the cursor";
  }

  int ProgramName(std::string& name) override {
    std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return errno;
    std::string first;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\0') first.push_back(static_cast<char>(c));
    int error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (error) return error;
    if (first.empty()) return ENOENT;
    name = first;
    return 0;
  }

  int ModulePath(std::string& path) override {
    std::vector<char> buffer(PATH_MAX);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= buffer.size()) return ENAMETOOLONG;
    path.assign(buffer.data(), static_cast<std::size_t>(n));
    return 0;
  }

 private:
  // The rest of a tone's wait, before a key is taken or anything else waits.
  void SettleBell() {
    if (!BellUntil) return;
    std::this_thread::sleep_until(*BellUntil);
    BellUntil.reset();
  }

  // How the terminal shows one cell.
  enum : unsigned char { ItemNarrow, ItemWide, ItemCovered };
  struct Item {
    wchar_t Text[4] = {L' ', 0, 0, 0};  // the character, its marks, a terminating 0
    unsigned char Attr = 0;
    unsigned char Kind = ItemNarrow;
    bool operator==(const Item&) const = default;
  };

  // Sets the terminal up once; 0, an error number, or -1 for a terminal type
  // the library does not know.
  int Open() {
    std::setlocale(LC_ALL, "");
    Tty = std::fopen("/dev/tty", "r+e");
    if (!Tty) return errno;
    LeaveTtyFd = fileno(Tty);
    LeaveOutFd = STDOUT_FILENO;
    tcgetattr(LeaveTtyFd, &LeaveModes);
    std::fflush(stdout);
    // Before the library starts, so that it leaves these signals to us.
    InstallSignalHandlers();
    int openError = 0;
    {
      // The library takes its size from these: the size measured here, capped,
      // not what the environment says.
      std::optional<EnvironmentValue> rowsValue, colsValue;
      if (MeasureRc == 0) {
        rowsValue.emplace("LINES", Screen.Rows);
        colsValue.emplace("COLUMNS", Screen.Cols);
      }
      errno = 0;
      Term = newterm(nullptr, stdout, Tty);
      openError = errno;
    }
    if (!Term) {
      // Out of memory is said as such, not as a terminal type it did not know.
      int error = openError == ENOMEM ? ENOMEM : -1;
      RestoreSignalHandlers();
      std::fclose(Tty);
      Tty = nullptr;
      LeaveTtyFd = -1;
      return error;
    }
    set_term(Term);
    WrapLibraryStop();
    // Every cell gets a pair of its own colours; the terminal's default ones
    // are the library's blank, so that it clears the screen with one sequence
    // instead of a row of blanks at a time (a terminal without bce).
    if (has_colors()) {
      start_color();
      use_default_colors();
    }
    Colours = has_colors() ? COLORS : 0;
    cbreak();  // keeps Ctrl+C a signal
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(EscSequenceMs);
    typeahead(-1);  // a frame is sent whole, keys waiting or not
    FlowControlOff();
    curs_set(0);
    ShapeStart = Capability("Ss");
    CaptureLeaveBytes();
    LeaveArmed = 1;
    ResolveKeys();
    return 0;
  }

  // Ctrl+S and Ctrl+Q reach the program as keys. The library keeps the change
  // as its program mode (for resume); endwin and the signal handler put back
  // the modes of before.
  void FlowControlOff() {
    struct termios modes;
    if (tcgetattr(LeaveTtyFd, &modes) != 0) return;
    modes.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
    tcsetattr(LeaveTtyFd, TCSANOW, &modes);
    def_prog_mode();
  }

  // Hidden, or shown: where the terminal describes shapes (Ss), a blinking block
  // for a start line in the cell's upper half (insert) and a blinking underline
  // for one in its lower half (overwrite); elsewhere the normal visible cursor.
  // Goes out with the frame.
  void ShowCursor(const VioCursorInfo& shape) {
    enum { Hidden, Block, Underline };
    if (ShapeLost) {
      ShapeLost = 0;
      ShownCursor = -1;
    }
    int want = shape.Attr == 0xFFFF ? Hidden : shape.Start <= 7 ? Block : Underline;
    if (want == ShownCursor) return;
    ShownCursor = want;
    if (want == Hidden) {
      curs_set(0);
      return;
    }
    curs_set(1);
    if (!ShapeStart) return;
    if (const char* s = tiparm(ShapeStart, want == Block ? 1 : 3)) {
      ShapeBytes = s;
      ShapeOwed = 1;
    }
  }

  // The library's output goes straight to the descriptor, so the shape follows
  // the frame the same way.
  void SendShape() {
    if (ShapeBytes.empty()) return;
    WriteAll(ShapeBytes.data(), ShapeBytes.size());
    ShapeBytes.clear();
  }

  void WriteAll(const char* bytes, std::size_t length) {
    while (length > 0) {
      ssize_t n = write(LeaveOutFd, bytes, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes += n;
      length -= static_cast<std::size_t>(n);
    }
  }

  // The terminal's own shape back, before the screen is left.
  void ResetCursorShape() {
    ShapeBytes.clear();
    if (!ShapeOwed) return;
    WriteAll(ShapeResetBytes, ShapeResetLength);
    ShapeOwed = 0;
  }

  void ResolveKeys() {
    TermKeySource source;
    source.CapKey = [](const std::string& cap) {
      const char* s = tigetstr(const_cast<char*>(cap.c_str()));
      if (!s || s == reinterpret_cast<const char*>(-1) || !*s) return 0;
      return key_defined(s);
    };
    source.SeqKey = [](const std::string& seq) { return key_defined(seq.c_str()); };
    source.DefineKey = [](const std::string& seq, int value) { define_key(seq.c_str(), value); };
    TermKeysResolve(Decoder, source, FirstOwnKeyValue);
    int erase = erasechar();
    if (erase != ERR) Decoder.EraseChar = static_cast<unsigned char>(erase);
  }

  // The columns the locale shows ch in, or -1 when it cannot write it.
  int LocaleWidth(char32_t ch) {
    auto known = Widths.find(ch);
    if (known != Widths.end()) return known->second;
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    int width = std::wcrtomb(bytes, static_cast<wchar_t>(ch), &state) == static_cast<std::size_t>(-1)
                    ? -1
                    : wcwidth(static_cast<wchar_t>(ch));
    Widths.emplace(ch, width);
    return width;
  }

  // What the terminal shows for a code point in width columns: itself where the
  // locale writes it so, else the stand-in of its CP437 byte, else '?'; 0 for a
  // wide one that cannot be shown wide.
  wchar_t ShownChar(char32_t ch, int width) {
    if (ch == 0) return L' ';
    if (ch >= 0x20 && ch < 0x7F) return static_cast<wchar_t>(ch);
    if (LocaleWidth(ch) == width) return static_cast<wchar_t>(ch);
    if (width == 2) return 0;
    int byte = Cp437FromUnicode(ch);
    return static_cast<wchar_t>(byte >= 0 ? Cp437StandIn(static_cast<unsigned char>(byte)) : '?');
  }

  // The terminal's view of one row of cells: a wide character takes its cell and
  // the tail after it; a tail without one, or a character that cannot be shown
  // in its cells, is a narrow stand-in, so the terminal's columns stay those of
  // the cells.
  void RowItems(const Cell* cells, int cols, Item* out) {
    for (int c = 0; c < cols; ++c) {
      const Cell& cell = cells[c];
      Item item{{L' ', 0, 0, 0}, cell.Attr, ItemNarrow};
      if (cell.Char == CellWideTail) {
        if (c > 0 && out[c - 1].Kind == ItemWide) item.Kind = ItemCovered;
        out[c] = item;
        continue;
      }
      wchar_t ch = 0;
      if (c + 1 < cols && cells[c + 1].Char == CellWideTail) {
        ch = ShownChar(cell.Char, 2);
        if (ch) item.Kind = ItemWide;
      }
      if (!ch) ch = ShownChar(cell.Char, 1);
      item.Text[0] = ch;
      int marks = 0;
      for (char32_t m : cell.Marks)
        if (m && LocaleWidth(m) == 0) item.Text[1 + marks++] = static_cast<wchar_t>(m);
      out[c] = item;
    }
  }

  // Reads what the terminal has, waiting up to timeoutMs (-1: until something
  // comes) for the first of it.
  void Look(int timeoutMs) {
    if (timeoutMs != 0 && !LibraryHoldsInput) WaitForInput(timeoutMs);
    wtimeout(stdscr, 0);
    int n = 0;
    for (; n < MaxInputsPerLook; ++n) {
      wint_t ch = 0;
      int r = wget_wch(stdscr, &ch);
      if (r == ERR) {
        if (TtyHungUp) EndIfHungUp();
        break;
      }
      std::int64_t now = Millis(Clock::now());
      if (r == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
          SizeSignal = 1;
        } else {
          TermDecodeKey(Decoder, static_cast<int>(ch), now);
        }
      } else {
        TermDecodeChar(Decoder, static_cast<char32_t>(ch), now);
      }
    }
    // The library may have read ahead of what it gave: look again before waiting.
    LibraryHoldsInput = n == MaxInputsPerLook;
    if (SizeSignal) TakeTerminalSize();
  }

  // Until the terminal has input, a size signal came, or the time is up.
  void WaitForInput(int timeoutMs) {
    TtyHungUp = false;
    if (SizeSignal) return;
    pollfd fds[2] = {{LeaveTtyFd, POLLIN, 0}, {WakeFds[0], POLLIN, 0}};
    int n = poll(fds, WakeFds[0] >= 0 ? 2 : 1, timeoutMs);
    TtyHungUp = n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  // What the terminal has, decoded; whether a key is ready.
  bool LookForKey() {
    if (Decoder.Ready.empty()) {
      Look(0);
      TermDecodeTime(Decoder, Millis(Clock::now()));
    }
    return !Decoder.Ready.empty();
  }

  // A terminal that has hung up would answer every wait at once and spin for
  // ever (SIGHUP may be ignored): end as the hangup would have.
  void EndIfHungUp() {
    pollfd tty{LeaveTtyFd, POLLIN, 0};
    if (LeaveTtyFd < 0 || poll(&tty, 1, 0) < 0 || !(tty.revents & (POLLHUP | POLLERR | POLLNVAL)))
      return;
    GiveBack();
    _exit(128 + SIGHUP);
  }

  // The size the terminal reports now (not LINES and COLUMNS), capped; 0 x 0
  // keeps the size there is. Whatever it is, the whole screen goes again.
  void TakeTerminalSize() {
    SizeSignal = 0;
    DrainWakePipe();
    std::uint16_t rows = 0, cols = 0;
    if (MeasureTerminal(rows, cols) == 0) {
      MeasureRc = 0;
      rows = std::min(rows, ConsoleMaxRows);
      cols = std::min(cols, ConsoleMaxCols);
      if (rows != LINES || cols != COLS) resizeterm(rows, cols);
      if (rows != Screen.Rows || cols != Screen.Cols) Screen.Reshape(rows, cols);
    }
    Redraw();
  }

  // The attributes and colour pair of an attribute byte, pairs made on demand.
  void StyleOf(unsigned char attr, attr_t& attrs, short& pair) {
    Style& s = Styles[attr];
    if (!s.Ready) {
      TermColour c = TermColourFor(attr, Colours);
      s.Attrs = (c.Bold ? A_BOLD : A_NORMAL) | (c.Reverse ? A_REVERSE : A_NORMAL);
      s.Pair = 0;
      if (c.Fg >= 0) {
        int key = c.Bg * 256 + c.Fg;
        for (int i = 0; i < PairCount; ++i)
          if (PairKeys[i] == key) s.Pair = static_cast<short>(i + 1);
        if (s.Pair == 0 && PairCount + 1 < COLOR_PAIRS && PairCount < 256 &&
            init_pair(static_cast<short>(PairCount + 1), c.Fg, c.Bg) == OK) {
          PairKeys[PairCount++] = key;
          s.Pair = static_cast<short>(PairCount);
        }
      }
      s.Ready = true;
    }
    attrs = s.Attrs;
    pair = s.Pair;
  }

  // Sends the cells changed since the last frame, and the cursor.
  void Frame() {
    if (!IsTaken) return;
    Clock::time_point start = Clock::now();
    const ConsoleScreen& s = Screen;
    if (Shown.size() != s.Cells.size()) FullRedraw = true;
    if (FullRedraw) {
      Shown.assign(s.Cells.size(), Cell{0, 0});
      ShownItems.assign(s.Cells.size(), Item{});
    }
    int rows = std::min<int>(s.Rows, LINES);
    int cols = std::min<int>(s.Cols, COLS);
    Run.resize(static_cast<std::size_t>(std::max(cols, 1)));
    Want.resize(static_cast<std::size_t>(std::max(cols, 1)));
    for (int r = 0; r < rows; ++r) {
      const Cell* cells = &s.Cells[static_cast<std::size_t>(r) * s.Cols];
      Cell* shownCells = &Shown[static_cast<std::size_t>(r) * s.Cols];
      if (!FullRedraw && std::equal(cells, cells + cols, shownCells)) continue;
      std::copy(cells, cells + cols, shownCells);
      RowItems(cells, cols, Want.data());
      Item* shown = &ShownItems[static_cast<std::size_t>(r) * s.Cols];
      const Item* want = Want.data();
      int c = 0;
      while (c < cols) {
        if (!FullRedraw && want[c] == shown[c]) {
          ++c;
          continue;
        }
        // A run starts at a wide character, never at its tail.
        int first = want[c].Kind == ItemCovered ? c - 1 : c;
        int n = 0;
        for (c = first; c < cols && (c == first || FullRedraw || !(want[c] == shown[c]) ||
                                     want[c].Kind == ItemCovered);
             ++c) {
          shown[c] = want[c];
          if (want[c].Kind == ItemCovered) continue;
          attr_t attrs;
          short pair;
          StyleOf(want[c].Attr, attrs, pair);
          setcchar(&Run[static_cast<std::size_t>(n++)], want[c].Text, attrs, pair, nullptr);
        }
        mvwadd_wchnstr(stdscr, r, first, Run.data(), n);
      }
    }
    ShowCursor(s.Shape);
    if (s.CursorRow < LINES && s.CursorCol < COLS) wmove(stdscr, s.CursorRow, s.CursorCol);
    wnoutrefresh(stdscr);
    doupdate();
    SendShape();
    FullRedraw = false;
    Clock::time_point end = Clock::now();
    // A slow terminal gets frames less often, so it never holds up the work.
    NextPollFrame = end + std::max<Clock::duration>(PollFrameInterval, 3 * (end - start));
  }

  struct Style {
    bool Ready = false;
    attr_t Attrs = A_NORMAL;
    short Pair = 0;
  };

  int MeasureRc = 0;
  SCREEN* Term = nullptr;
  std::FILE* Tty = nullptr;
  bool IsTaken = false;
  int Colours = 0;
  TermDecoder Decoder;
  std::unordered_map<char32_t, int> Widths;
  Style Styles[256];
  int PairKeys[256] = {};
  int PairCount = 0;
  std::vector<Cell> Shown;        // the cells sent, as of the last frame
  std::vector<Item> ShownItems;  // and how the terminal shows them
  std::vector<Item> Want;
  std::vector<cchar_t> Run;
  bool FullRedraw = true;
  bool LibraryHoldsInput = false;
  bool TtyHungUp = false;
  int ShownCursor = -1;
  const char* ShapeStart = nullptr;  // Ss, or null
  std::string ShapeBytes;             // a shape to send after the frame
  Clock::time_point LastLook{};
  std::optional<Clock::time_point> BellUntil;  // a tone's wait still owed
  Clock::time_point NextPollFrame{};
};

}  // namespace

std::unique_ptr<Console> TerminalConsoleCreate() { return std::make_unique<TerminalConsole>(); }
