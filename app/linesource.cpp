// The input and its two line sources (see linesource.h): each call adds one
// line to the window, or ends the input (-1) with a low tone.
//
// Text mode: one line of the input, whatever its length, as it is (NUL bytes and
// tabs kept; the window shows tabs at their stops), and the colour of the first
// highlight string it contains. Hex mode: the next 16 bytes as offset, hex
// digits, ASCII and EBCDIC columns.
//
// Both read the input in large blocks and cut lines out of the block sixteen
// bytes at a time. The highlight strings are looked for over the whole block,
// not line by line, so a line that holds none of them costs a comparison each;
// reading a big file costs little more than the copy into the window. The block
// grows to hold the longest line. A
// read gives what a pipe has, so a slow pipe shows each line as soon as it is
// complete; while it is silent the source waits on the keyboard and the input
// together, and a key ends the wait without a line. The input stays open at its
// end: a file may grow, and End or following read on.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "app.h"
#include "console.h"
#include "fileindex.h"
#include "linesource.h"
#include "seam.h"

LineSource Source;

namespace {

constexpr std::size_t BlockSize = 1 << 18;  // the block's first size; it doubles for a longer line
constexpr int PipeSize = 1 << 20;           // the most an unprivileged process may ask for
constexpr std::size_t Padding = 16;         // lets a line's end be looked for sixteen bytes at a time
constexpr std::size_t HexBytes = 16;
constexpr std::size_t NotFound = SIZE_MAX;

// Where a string next occurs in the block at or after the start of the line
// being read. It is looked for once over all the bytes held and kept while the
// lines before it are read, so lines without it cost one comparison.
struct Finder {
  std::size_t At = NotFound;  // start of the occurrence; NotFound: none within [.., Scanned)
  std::size_t Scanned = 0;    // the end of the bytes looked at
};

// The index of the first '\n' in text[0, limit), or limit. Looks at up to 15
// bytes behind limit, inside the block's padding.
inline std::size_t FindNewline(const char* text, std::size_t limit) {
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  for (std::size_t i = 0; i < limit; i += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline))))
      return std::min(limit, i + static_cast<std::size_t>(__builtin_ctz(found)));
  }
  return limit;
#else
  const void* found = std::memchr(text, '\n', limit);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : limit;
#endif
}

// The first occurrence of needle (n >= 2 bytes) in text[0, length): candidates
// are the places where both its first and its last byte match, sixteen places a
// step, so a needle that does not occur costs little more than reading the text.
const char* Find(const char* text, std::size_t length, const char* needle, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[n - 1]);
  for (; i + n - 1 + 16 <= length; i += 16) {
    __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + n - 1));
    auto candidates = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atFirst, first), _mm_cmpeq_epi8(atLast, last))));
    while (candidates) {
      std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(candidates));
      if (std::memcmp(text + at + 1, needle + 1, n - 2) == 0) return text + at;
      candidates &= candidates - 1;
    }
  }
  for (; i + n <= length; ++i)
    if (text[i] == needle[0] && std::memcmp(text + i + 1, needle + 1, n - 1) == 0) return text + i;
  return nullptr;
#else
  return static_cast<const char*>(memmem(text + i, length - i, needle, n));
#endif
}

// The first occurrence of needle (n >= 1 bytes) in area[from, end).
std::size_t Search(const char* area, std::size_t from, std::size_t end, const char* needle,
                   std::size_t n) {
  if (end < from || end - from < n) return NotFound;
  const void* found = n == 1 ? std::memchr(area + from, needle[0], end - from)
                             : Find(area + from, end - from, needle, n);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - area) : NotFound;
}

// The first occurrence at or after start that lies within area[.., end). Between
// two moves of the bytes start only grows, so what was found, or found missing
// up to end, still holds.
std::size_t NextOccurrence(Finder& f, const char* area, std::size_t start, std::size_t end,
                           const char* needle, std::size_t n) {
  if (f.At != NotFound ? f.At >= start : f.Scanned >= end) return f.At;
  f.At = Search(area, start, end, needle, n);
  f.Scanned = end;
  return f.At;
}

// a to z become A to Z, sixteen bytes at a time; every other byte stays.
void Fold(char* out, const char* in, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // c + 0x1F lands in 0x80..0x99, the lowest signed bytes, exactly for a to z.
  const __m128i shift = _mm_set1_epi8(0x1F);
  const __m128i below = _mm_set1_epi8(static_cast<char>(0x80 + 26));
  const __m128i caseBit = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(x, shift), below);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_xor_si128(x, _mm_and_si128(lower, caseBit)));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<char>(UpperCase(static_cast<unsigned char>(in[i])));
}


// A descriptor read with read(2). Only a descriptor that is ready is read, so
// a silent pipe, or a FIFO that no writer has opened yet, never blocks; one
// left non-blocking by whoever made it is the same.
class DescriptorInput final : public InputReader {
 public:
  DescriptorInput(int fd, bool owned) : Fd(fd), Owned(owned) {
    struct stat st {};
    Regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && SizeIsContent(fd);
    SizeWasZero = Regular && st.st_size == 0;
    if (Regular) Position = std::max<off_t>(0, lseek(fd, 0, SEEK_CUR));
    // A larger pipe lets its writer run ahead and each read bring more: End
    // through a pipe is bound by the wakeups of both sides. Best effort.
    if (S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, PipeSize);
  }
  ~DescriptorInput() override {
    if (Notify >= 0) close(Notify);
    if (Owned) close(Fd);
  }
  DescriptorInput(const DescriptorInput&) = delete;
  DescriptorInput& operator=(const DescriptorInput&) = delete;

  ssize_t Read(void* bytes, std::size_t size) override {
    if (!Regular) {
      pollfd ready{Fd, POLLIN, 0};
      if (poll(&ready, 1, 0) == 0) return ReadBlocked;
    }
    for (;;) {
      ssize_t n = read(Fd, bytes, size);
      if (n >= 0) {
        Position += n;
        if (SizeWasZero && n > 0) NoteContentOfNoSize();
        return n;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadBlocked;
      return -1;
    }
  }

  int Descriptor() const override { return Fd; }
  bool CanGrow() const override { return Regular; }

  InputChange Recheck() override {
    Drain();
    struct stat st {};
    if (fstat(Fd, &st) != 0) return InputChange::Same;
    if (st.st_size > Position) return InputChange::Grown;
    if (st.st_size < Position && lseek(Fd, 0, SEEK_SET) == 0) {
      Position = 0;
      return InputChange::Shrunk;
    }
    return InputChange::Same;
  }

  // The file itself is watched, through the descriptor, so a rename or a
  // deletion changes nothing.
  int ChangeDescriptor() override {
    if (!Regular || NotifyFailed) return -1;
    if (Notify < 0) {
      Notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      std::string self = "/proc/self/fd/" + std::to_string(Fd);
      if (Notify >= 0 && inotify_add_watch(Notify, self.c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE) < 0) {
        close(Notify);
        Notify = -1;
      }
      NotifyFailed = Notify < 0;
    }
    return Notify;
  }

 private:
  // A file that said 0 bytes and gives some, and still says 0, is one whose
  // size tells nothing (a pseudo file of a kind SizeIsContent doesn't know):
  // read as a pipe, or End would take each look at its size for a truncation.
  void NoteContentOfNoSize() {
    SizeWasZero = false;
    struct stat st {};
    if (fstat(Fd, &st) == 0 && st.st_size == 0) Regular = false;
  }

  void Drain() {
    if (Notify < 0) return;
    alignas(inotify_event) char events[4096];
    while (read(Notify, events, sizeof events) > 0) {
    }
  }

  int Fd;
  bool Owned;
  bool Regular = false;
  bool SizeWasZero = false;  // a regular file that said 0 bytes, before its first read
  off_t Position = 0;
  int Notify = -1;
  bool NotifyFailed = false;
};

}  // namespace

// What has been read from the input and not yet handed out.
struct LineSource::Block {
  std::size_t Start = 0;  // first byte not yet handed out
  std::size_t End = 0;    // end of the bytes read
  bool AtEnd = false;     // the reader gave 0
  int Error = 0;          // errno of a failed read, reported once the bytes before it are out
  bool Ended = false;     // the end was reported
  std::size_t Folded = 0; // Upper holds Bytes[0, Folded) upper-cased
  std::size_t NewlineScanned = 0;  // bytes after Start known to hold no newline
  Finder Highlights[MaxHighlights];
  std::size_t Capacity = 0;  // of Bytes, which has Padding more
  std::size_t UpperCapacity = 0;  // Upper is made only when highlight strings look at it
  char* Bytes = nullptr;
  char* Upper = nullptr;

  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    std::free(Bytes);
    std::free(Upper);
  }

  // Finders and the upper-cased copy hold block positions: they go when the bytes move.
  void ForgetPositions() {
    Folded = 0;
    NewlineScanned = 0;
    for (Finder& f : Highlights) f = Finder{};
  }

  void Forget() {
    // A block grown for a long line goes with its opening.
    if (Capacity > BlockSize) {
      std::free(Bytes);
      std::free(Upper);
      Bytes = Upper = nullptr;
      Capacity = UpperCapacity = 0;
    }
    Start = End = 0;
    AtEnd = Ended = false;
    Error = 0;
    ForgetPositions();
  }

  // Room for twice the bytes, or for the first block; false without memory,
  // or when the block already holds the longest line a window can store (its
  // length is 32 bits: Seam().LineBytesMax).
  bool Grow() {
    std::size_t size = Capacity ? 2 * Capacity : BlockSize;
    if (Capacity >= Seam().LineBytesMax || !SeamMayAllocate()) return false;
    char* bytes = static_cast<char*>(std::realloc(Bytes, size + Padding));
    if (!bytes) return false;
    Bytes = bytes;
    Capacity = size;
    return true;
  }

  // Room in Upper for the whole block; false without memory.
  bool UpperRoom() {
    if (UpperCapacity >= Capacity) return true;
    if (!SeamMayAllocate()) return false;
    char* upper = static_cast<char*>(std::realloc(Upper, Capacity));
    if (!upper) return false;
    Upper = upper;
    UpperCapacity = Capacity;
    return true;
  }

  enum class Filled { More, Stopped, NoMemory };

  // One more read behind the bytes held, which move to the block's start first;
  // a block full of one line grows. Stopped when nothing came because a key is
  // waiting.
  Filled Fill(InputReader& reader) {
    std::size_t held = End - Start;
    if (Start > 0) {
      std::memmove(Bytes, Bytes + Start, held);
      std::size_t scanned = NewlineScanned;
      Start = 0;
      End = held;
      ForgetPositions();
      NewlineScanned = scanned;  // it counts from Start
    }
    if (held == Capacity && !Grow()) return Filled::NoMemory;
    for (;;) {
      ssize_t n = reader.Read(Bytes + End, Capacity - End);
      if (n > 0) {
        End += static_cast<std::size_t>(n);
      } else if (n == 0) {
        AtEnd = true;
      } else if (n != ReadBlocked) {
        Error = errno;
      } else if (KbdWaitInput(reader.Descriptor(), -1) == WaitEvent::Input) {
        continue;
      } else {
        return Filled::Stopped;
      }
      return Filled::More;
    }
  }
};

namespace {

enum class Next { Line, Stopped, End, NoMemory };

Next Refill(LineSource::Block& b, InputReader& reader) {
  switch (b.Fill(reader)) {
    case LineSource::Block::Filled::More: return Next::Line;
    case LineSource::Block::Filled::Stopped: return Next::Stopped;
    case LineSource::Block::Filled::NoMemory: break;
  }
  return Next::NoMemory;
}

// The next text line with its newline, if any, from Start on. End at the end
// of the input or at a read error, once every byte before it is out; with
// holdPartial, a last line without its newline stays back at the end (its
// writer may be about to finish it). A line is looked through once however
// many reads it takes.
// An endless line (a device of zeros) is read on only while no key waits,
// and no further than idleLimit bytes (0: no limit) when the user is idle.
Next NextTextLine(LineSource::Block& b, InputReader& reader, bool holdPartial, std::int64_t idleLimit,
                  std::size_t& start, std::size_t& length) {
  for (;;) {
    std::size_t held = b.End - b.Start;
    const char* first = b.Bytes + b.Start;
    std::size_t scanned = b.NewlineScanned;
    std::size_t newline = scanned + FindNewline(first + scanned, held - scanned);
    bool last = b.Error || (b.AtEnd && !holdPartial);
    if (newline < held || (last && held > 0)) {
      length = newline < held ? newline + 1 : held;
      start = b.Start;
      b.Start += length;
      b.NewlineScanned = 0;
      return Next::Line;
    }
    b.NewlineScanned = held;
    if (b.AtEnd || b.Error) return Next::End;
    if (held >= BlockSize) {
      if (idleLimit > 0 && static_cast<std::int64_t>(held) >= idleLimit) return Next::Stopped;
      if (ConsoleFrameDue() && KbdKeyWaiting()) return Next::Stopped;
    }
    if (Next n = Refill(b, reader); n != Next::Line) return n;
  }
}

// Up to 16 bytes; fewer only at the end of the input or at a read error.
Next NextHexBytes(LineSource::Block& b, InputReader& reader, const unsigned char*& bytes,
                  std::size_t& n) {
  while (b.End - b.Start < HexBytes && !b.AtEnd && !b.Error)
    if (Next next = Refill(b, reader); next != Next::Line) return next;
  n = std::min(b.End - b.Start, HexBytes);
  bytes = reinterpret_cast<const unsigned char*>(b.Bytes + b.Start);
  b.Start += n;
  return n > 0 ? Next::Line : Next::End;
}

void AddReadErrorLine(ViwWindow* window, const std::string& reason) {
  char line[300];
  int length = std::snprintf(line, sizeof line, ReadErrorFormat, reason.c_str());
  length = std::clamp(length, 0, static_cast<int>(sizeof line - 1));
  if (ViwAddLine(window, line, static_cast<std::uint32_t>(length)) != 0) return;
  ViwLine* added = ViwStoredLine(window, window->LineCount - 1);
  added->Attr = static_cast<std::uint8_t>((Opt.PastEofColor & 0xF0) | 0x04);
  // The bar never rests on it, unless it is the only line.
  if (window->LineCount > 1) added->Flags |= ViwLineSkip;
}

// Two upper-case hexadecimal digits.
constexpr char HexDigits[] = "0123456789ABCDEF";

// The first highlight string that the line contains, in the order of definition,
// gives the line its colour; the test looks at all its bytes, NUL included, in
// the block's upper-cased copy, through the block's finders. A string with
// letters beyond ASCII is matched line by line, with their other case, in UTF-8;
// so is a line with escapes read, in the text it shows.
void ColourLine(const ViwWindow* window, LineSource::Block& b, const Highlight* highlights, int count,
                ViwLine* line, std::size_t blockStart) {
  std::size_t length = static_cast<std::size_t>(line->Length);
  const std::string_view bytes(line->Text, length);
  std::string visible;
  const std::string_view shown = ViwShownText(window, bytes, visible);
  const bool escapes = shown.data() != bytes.data();
  for (int h = 0; h < count; ++h) {
    const std::string& text = highlights[h].Text;
    std::size_t n = text.size();
    bool found;
    if (highlights[h].Folds || escapes) {
      found = ViwFindText(shown, text, highlights[h].Folds) >= 0;
    } else {
      std::size_t at = n == 0 ? blockStart
                              : NextOccurrence(b.Highlights[h], b.Upper, blockStart, b.Folded, text.data(), n);
      found = at != NotFound && at + n <= blockStart + length;
    }
    if (found) {
      line->Attr = highlights[h].Attr;
      return;
    }
  }
}

}  // namespace

const unsigned char EbcdicTable[256] = {
    // 0x00 - 0x3F
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
    // 0x40
    ' ', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '<', '(', '+', '.',
    // 0x50
    '&', '.', '.', '.', '.', '.', '.', '.', '.', '.', '!', '$', '*', ')', ';', '.',
    // 0x60
    '-', '/', '.', '.', '.', '.', '.', '.', '.', '.', '|', ',', '%', '_', '>', '?',
    // 0x70
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', ':', '#', '@', '\'', '=', '"',
    // 0x80
    '.', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', '.', '{', '.', '.', '+', '.',
    // 0x90
    '.', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', '.', '}', '.', '.', '.', '.',
    // 0xA0
    '.', '~', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '.', '.', '.', '[', '.', '.',
    // 0xB0
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', ']', '.', '.',
    // 0xC0
    '.', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', '.', '.', '.', '.', '.', '.',
    // 0xD0
    '.', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', '.', '.', '.', '.', '.', '.',
    // 0xE0
    '\\', '.', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '.', '.', '.', '.', '.', '.',
    // 0xF0
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '.', '.', '.', '.', '.',
};


const char ReadErrorFormat[] = "<<  ZAMPO.EXE: Read error (%s)  >>";

std::string InputReader::Reason(int error) const { return std::strerror(error); }

std::unique_ptr<InputReader> DescriptorReader(int fd, bool owned) {
  return std::make_unique<DescriptorInput>(fd, owned);
}

ssize_t ReadWaiting(InputReader& reader, void* bytes, std::size_t size) {
  for (;;) {
    ssize_t n = reader.Read(bytes, size);
    if (n != ReadBlocked) return n;
    pollfd ready{reader.Descriptor(), POLLIN, 0};
    if (poll(&ready, 1, reader.Descriptor() < 0 ? 10 : -1) < 0 && errno != EINTR) return -1;
  }
}

LineSource::LineSource() = default;
LineSource::~LineSource() = default;

void LineSource::Open(std::unique_ptr<InputReader> reader, bool hex, std::uint64_t hexOffset) {
  Close();
  if (!Bytes && SeamMayAllocate()) Bytes.reset(new (std::nothrow) Block);
  if (Bytes) Bytes->Forget();
  Reader = std::move(reader);
  Hex = hex;
  Resting = WaitedAtEnd = Shrunk = false;
  NextHexOffset = hexOffset;
  // Copied: the settings' strings may change or go while this opening lasts.
  HighlightCount = 0;
  for (int h = 0; h < std::clamp(Opt.HighlightCount, 0, MaxHighlights); ++h)
    if (const char* text = Opt.Highlights[h].Text) {
      std::string_view t(text);
      bool folds = ConsoleTextIsUtf8() &&
                   std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      Highlights[HighlightCount++] = Highlight{Opt.Highlights[h].Attr, text, folds};
    }
}

void LineSource::Close() {
  Reader.reset();
  if (Bytes) Bytes->Forget();
}

int LineSource::ReadLine(ViwWindow* window) {
  if (!Reader) return -1;
  if (!Bytes) return ViwErrNoMemory;
  if (Bytes->Ended) return -1;
  return Hex ? ReadHex(window) : ReadText(window);
}

// The low tone that marks every end of the input.
int LineSource::EndOfInput() {
  DosBeep(60, 80);
  Bytes->Ended = true;
  return -1;
}

bool LineSource::Follow(bool on) {
  FollowOn = on;
  if (!on || !Reader || !Bytes || Bytes->Error || !Reader->CanGrow()) return false;
  Bytes->Ended = false;
  return true;
}

bool LineSource::HasGrown() {
  if (!Reader || !Bytes || Bytes->Error || !Reader->CanGrow()) return false;
  InputChange change = Reader->Recheck();
  if (change == InputChange::Same) return false;
  // A file that shrank is read again from its start by the next read.
  Shrunk = change == InputChange::Shrunk;
  Bytes->AtEnd = Bytes->Ended = false;
  return true;
}

// At the end of the bytes: 1 to read again, else what ReadLine gives. Only a
// followed file that can grow is waited for: not on the call that reaches its
// end, so the window shows what it has, and then once a call for at most
// FollowPollMs, so End and the key loop go on. The read after the wait brings
// what came, or an error, or the end again.
int LineSource::AtEnd(ViwWindow* window, bool& waited) {
  Block& b = *Bytes;
  if (b.Error || !FollowOn || !Reader->CanGrow()) return EndOfInput();
  InputChange change = Reader->Recheck();
  if (change == InputChange::Shrunk) return Restart(window);
  if (change == InputChange::Same) {
    if (!Resting || waited) {
      Resting = true;
      return 0;
    }
    waited = true;
    if (KbdWaitInput(Reader->ChangeDescriptor(), FollowPollMs) == WaitEvent::Key) return 0;
    WaitedAtEnd = true;
  }
  b.AtEnd = false;
  return 1;
}

// The file shrank under the view: what was shown is gone, so it is read again
// from its start, and the user is told why the lines changed.
int LineSource::Restart(ViwWindow* window) {
  Shrunk = false;
  Bytes->Forget();
  NextHexOffset = 0;
  ViwFreeLines(window);
  window->BarLine = 0;
  FlashMessage(window, "The file was truncated: reading it again from the start");
  return 0;
}

int LineSource::ReadHex(ViwWindow* window) {
  if (Shrunk) return Restart(window);
  const unsigned char* bytes = nullptr;
  std::size_t n = 0;
  // A read error is not reported in hex mode: it simply ends the dump.
  for (bool waited = false;;) {
    Next next = NextHexBytes(*Bytes, *Reader, bytes, n);
    if (next == Next::Stopped) return 0;
    if (next == Next::NoMemory) return ViwErrNoMemory;
    if (next == Next::Line) break;
    if (int rc = AtEnd(window, waited); rc != 1) return rc;
  }
  char line[HexLineSize];
  std::size_t length = FormatHexLine(line, NextHexOffset, bytes, static_cast<int>(n));
  if (int rc = ViwAddLine(window, line, static_cast<std::uint32_t>(length))) return rc;
  NextHexOffset += n;
  Resting = false;
  return 0;
}

int LineSource::ReadText(ViwWindow* window) {
  if (Shrunk) return Restart(window);
  Block& b = *Bytes;
  std::size_t start = 0, length = 0;
  for (bool waited = false;;) {
    // A followed file's unfinished last line waits one look for the rest.
    bool holdPartial = FollowOn && Reader->CanGrow() && !WaitedAtEnd;
    std::int64_t idleLimit = window->ViewState & ViwStateIdleRead ? window->ReadAheadLimit : 0;
    Next next = NextTextLine(b, *Reader, holdPartial, idleLimit, start, length);
    if (next == Next::Stopped) return 0;
    if (next == Next::NoMemory) return ViwErrNoMemory;
    if (next == Next::Line) break;
    if (b.Error) AddReadErrorLine(window, Reader->Reason(b.Error));
    if (int rc = AtEnd(window, waited); rc != 1) return rc;
  }
  // The line goes from the block to the window as it is (the window cuts its
  // line end in place, in bytes already handed out).
  char* text = b.Bytes + start;
  bool colour = HighlightCount > 0;
  if (colour && b.Folded < b.End) {
    if (!b.UpperRoom()) return ViwErrNoMemory;
    Fold(b.Upper + b.Folded, b.Bytes + b.Folded, b.End - b.Folded);
    b.Folded = b.End;
  }
  if (int rc = ViwAddLine(window, text, static_cast<std::uint32_t>(length))) return rc;
  if (colour) ColourLine(window, b, Highlights, HighlightCount, ViwStoredLine(window, window->LineCount - 1), start);
  Resting = WaitedAtEnd = false;
  return 0;
}

int ReadInputLine(ViwWindow* window) { return Source.ReadLine(window); }

std::size_t FormatHexLine(char* out, std::uint64_t offset, const unsigned char* bytes, int n) {
  n = std::clamp(n, 0, 16);
  // Right-aligned in at least 4 places, padded with blanks; up to 16 digits.
  char digitsOf[16];
  int count = 0;
  do {
    digitsOf[count++] = HexDigits[offset & 0x0F];
    offset >>= 4;
  } while (offset != 0);
  char* p = out;
  for (int i = count; i < 4; ++i) *p++ = ' ';
  while (count > 0) *p++ = digitsOf[--count];
  *p++ = ':';
  // Hex digits with a blank after every fourth byte, in exactly 35 columns: the
  // blank after the 16th falls away.
  char* digits = p;
  for (int i = 0; i < n; ++i) {
    *p++ = HexDigits[bytes[i] >> 4];
    *p++ = HexDigits[bytes[i] & 0x0F];
    if (i % 4 == 3) *p++ = ' ';
  }
  while (p < digits + 35) *p++ = ' ';
  p = digits + 35;
  *p++ = ' ';
  *p++ = '\xDD';
  for (int i = 0; i < 16; ++i)
    *p++ = i >= n ? ' ' : bytes[i] >= 0x20 && bytes[i] <= 0x80 ? static_cast<char>(bytes[i]) : '.';
  *p++ = '\xDD';
  for (int i = 0; i < 16; ++i) *p++ = i < n ? static_cast<char>(EbcdicTable[bytes[i]]) : ' ';
  *p++ = '\xDD';
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

