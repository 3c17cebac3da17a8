// The two line sources behind the viewer window's ReadMore callback: each call
// adds one line, or ends the input (-1) with a low tone, closing the input
// unless it is standard input.
//
// Text mode: one line of the input, whatever its length, as it is (NUL bytes and
// tabs kept; the window shows tabs at their stops), and the colour of the first
// highlight string it contains. Hex mode: the next 16
// bytes as offset, hex digits, ASCII and EBCDIC columns.
//
// Both read Viewer.Input's descriptor in large blocks with read(2), not through
// stdio, and cut lines out of the block sixteen bytes at a time. The highlight
// strings are looked for over the whole block, not line by line, so a line
// that holds none of them costs a comparison each; reading a big file costs
// little more than the copy into the window. read(2) returns what a pipe has,
// so a slow pipe shows each line as soon as it is complete. The block grows to
// hold the longest line; it belongs to one opening of the input and is dropped
// when another begins.
#include <poll.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app.h"
#include "seam.h"

namespace {

constexpr std::size_t BlockSize = 1 << 18;  // the block's first size; it doubles for a longer line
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

// What has been read from the input and not yet handed out.
struct InputBlock {
  std::FILE* Stream;        // the opening this belongs to
  bool Hex;                 // the mode it was read in
  std::uint32_t HexOffset;  // the offset it expects next; another one means a new opening
  std::size_t Start;        // first byte not yet handed out
  std::size_t End;          // end of the bytes read
  bool AtEnd;               // read(2) returned 0
  int Error;                // errno of a failed read, reported once the bytes before it are out
  std::size_t Folded;       // Upper holds Bytes[0, Folded) upper-cased
  Finder Highlights[MaxHighlights];
  const char* HighlightTexts[MaxHighlights];  // what each finder looks for
  std::size_t HighlightLengths[MaxHighlights];
  bool HighlightFolds[MaxHighlights];
  std::size_t NewlineScanned;  // bytes after Start known to hold no newline
  std::size_t Capacity;        // of Bytes and Upper; Bytes has Padding more
  char* Bytes;
  char* Upper;
};

InputBlock Block;

// Finders and the upper-cased copy hold block positions: they go when the bytes move.
void ForgetPositions() {
  Block.Folded = 0;
  Block.NewlineScanned = 0;
  for (Finder& f : Block.Highlights) f = Finder{};
}

void Forget() {
  // A block grown for a long line goes with its opening.
  if (Block.Capacity > BlockSize) {
    std::free(Block.Bytes);
    std::free(Block.Upper);
    Block.Bytes = Block.Upper = nullptr;
    Block.Capacity = 0;
  }
  Block.Stream = nullptr;
  Block.Start = Block.End = 0;
  Block.AtEnd = false;
  Block.Error = 0;
  ForgetPositions();
}

// Drops what an earlier opening left behind.
void FollowInput() {
  if (Block.Stream != Viewer.Input || Block.Hex != Opt.Hex ||
      (Opt.Hex && Block.HexOffset != Viewer.HexOffset)) {
    Forget();
    Block.Stream = Viewer.Input;
    Block.Hex = Opt.Hex;
    Block.HexOffset = Viewer.HexOffset;
  }
}

// Room for twice the bytes, or for the first block; false without memory.
bool GrowBlock() {
  std::size_t size = Block.Capacity ? 2 * Block.Capacity : BlockSize;
  if (!SeamMayAllocate()) return false;
  char* bytes = static_cast<char*>(std::realloc(Block.Bytes, size + Padding));
  if (!bytes) return false;
  Block.Bytes = bytes;
  char* upper = static_cast<char*>(std::realloc(Block.Upper, size));
  if (!upper) return false;
  Block.Upper = upper;
  Block.Capacity = size;
  return true;
}

// One more read(2) behind the bytes held, which move to the block's start first;
// a block full of one line grows. False without memory for that.
bool ReadMoreBytes() {
  std::size_t held = Block.End - Block.Start;
  if (Block.Start > 0) {
    std::memmove(Block.Bytes, Block.Bytes + Block.Start, held);
    std::size_t scanned = Block.NewlineScanned;
    Block.Start = 0;
    Block.End = held;
    ForgetPositions();
    Block.NewlineScanned = scanned;  // it counts from Start
  }
  if (held == Block.Capacity && !GrowBlock()) return false;
  // A pipe with nothing to read yet blocks: show the screen as it stands first
  // (a "Please wait" message, the lines so far), as before any wait.
  pollfd ready{fileno(Block.Stream), POLLIN, 0};
  if (poll(&ready, 1, 0) == 0) ConsoleSendFrame();
  ssize_t n = ReadInput(fileno(Block.Stream), Block.Bytes + Block.End, Block.Capacity - Block.End);
  if (n > 0)
    Block.End += static_cast<std::size_t>(n);
  else if (n == 0)
    Block.AtEnd = true;
  else
    Block.Error = errno;
  return true;
}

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

enum class Next { Line, End, NoMemory };

// The next text line with its newline, if any, from Block.Start on. End at the
// end of the input or at a read error, once every byte before it is out. A
// line is looked through once however many reads it takes.
Next NextTextLine(std::size_t& start, std::size_t& length) {
  for (;;) {
    std::size_t held = Block.End - Block.Start;
    const char* first = Block.Bytes + Block.Start;
    std::size_t scanned = Block.NewlineScanned;
    std::size_t newline = scanned + FindNewline(first + scanned, held - scanned);
    if (newline < held || ((Block.AtEnd || Block.Error) && held > 0)) {
      length = newline < held ? newline + 1 : held;
      start = Block.Start;
      Block.Start += length;
      Block.NewlineScanned = 0;
      return Next::Line;
    }
    Block.NewlineScanned = held;
    if (Block.AtEnd || Block.Error) return Next::End;
    if (!ReadMoreBytes()) return Next::NoMemory;
  }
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


// Up to 16 bytes; fewer only at the end of the input or at a read error.
std::size_t NextHexBytes(const unsigned char*& bytes) {
  while (Block.End - Block.Start < HexBytes && !Block.AtEnd && !Block.Error)
    if (!ReadMoreBytes()) break;
  std::size_t n = std::min(Block.End - Block.Start, HexBytes);
  bytes = reinterpret_cast<const unsigned char*>(Block.Bytes + Block.Start);
  Block.Start += n;
  return n;
}

// The low tone that marks every end of the input; the input is closed unless it
// is standard input.
int EndOfInput() {
  DosBeep(60, 80);
  if (!Opt.Pipe && Viewer.Input) {
    std::fclose(Viewer.Input);
    Viewer.Input = nullptr;
  }
  Forget();
  return -1;
}

void AddReadErrorLine(ViwWindow* window, int error) {
  char line[300];
  int length = std::snprintf(line, sizeof line, ReadErrorFormat, std::strerror(error));
  length = std::clamp(length, 0, static_cast<int>(sizeof line - 1));
  if (ViwAddLine(window, line, static_cast<std::uint32_t>(length)) != 0) return;
  ViwLine* added = window->Lines[window->LineCount - 1];
  added->Attr = static_cast<std::uint8_t>((Opt.PastEofColor & 0xF0) | 0x04);
  // The bar never rests on it, unless it is the only line.
  if (window->LineCount > 1) added->Flags |= ViwLineSkip;
}

// The highlight strings that ColourLine looks for, their lengths kept.
int HighlightCount() { return std::clamp(Opt.HighlightCount, 0, MaxHighlights); }

std::size_t HighlightLength(int h) {
  const char* text = Opt.Highlights[h].Text;
  if (Block.HighlightTexts[h] != text) {
    Block.HighlightTexts[h] = text;
    Block.HighlightLengths[h] = std::strlen(text);
    Block.Highlights[h] = Finder{};
    // A string with letters beyond ASCII is matched line by line, with their
    // other case, in UTF-8.
    Block.HighlightFolds[h] =
        ConsoleTextIsUtf8() && std::any_of(text, text + Block.HighlightLengths[h],
                                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  }
  return Block.HighlightLengths[h];
}

// The first highlight string that the line contains, in the order of definition,
// gives the line its colour; the test looks at all its bytes, NUL included, in
// the block's upper-cased copy, through the block's finders.
void ColourLine(ViwLine* line, std::size_t blockStart) {
  std::size_t length = static_cast<std::size_t>(line->Length);
  for (int h = 0; h < HighlightCount(); ++h) {
    if (!Opt.Highlights[h].Text) continue;
    std::size_t n = HighlightLength(h);
    bool found;
    if (Block.HighlightFolds[h]) {
      found = ViwFindText(std::string_view(line->Text, length), std::string_view(Opt.Highlights[h].Text, n), true) >= 0;
    } else {
      std::size_t at = n == 0 ? blockStart
                              : NextOccurrence(Block.Highlights[h], Block.Upper, blockStart, Block.Folded,
                                               Opt.Highlights[h].Text, n);
      found = at != NotFound && at + n <= blockStart + length;
    }
    if (found) {
      line->Attr = Opt.Highlights[h].Attr;
      return;
    }
  }
}

// Two upper-case hexadecimal digits.
constexpr char HexDigits[] = "0123456789ABCDEF";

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

ssize_t ReadInput(int fd, void* bytes, std::size_t size) {
  for (;;) {
    ssize_t n = read(fd, bytes, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // A descriptor left non-blocking by whoever made the pipe: wait for data.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

void LineSourceReset() { Forget(); }

std::size_t FormatHexLine(char* out, std::uint32_t offset, const unsigned char* bytes, int n) {
  n = std::clamp(n, 0, 16);
  int length = std::snprintf(out, 100, "%4lX:", static_cast<unsigned long>(offset));
  char* p = out + length;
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

int ReadHexLine(ViwWindow* window) {
  if (!Viewer.Input) return -1;
  FollowInput();
  const unsigned char* bytes = nullptr;
  // A read error is not reported in hex mode: it simply ends the dump.
  std::size_t n = NextHexBytes(bytes);
  if (n == 0) return EndOfInput();
  char line[100];
  std::size_t length = FormatHexLine(line, Viewer.HexOffset, bytes, static_cast<int>(n));
  if (int rc = ViwAddLine(window, line, static_cast<std::uint32_t>(length))) return rc;
  Viewer.HexOffset += static_cast<std::uint32_t>(n);
  Block.HexOffset = Viewer.HexOffset;
  return 0;
}

int ReadInputLine(ViwWindow* window) {
  if (Opt.Hex) return ReadHexLine(window);
  if (!Viewer.Input) return -1;
  FollowInput();
  std::size_t start = 0, length = 0;
  Next next = NextTextLine(start, length);
  if (next == Next::NoMemory) return ViwErrNoMemory;
  if (next == Next::End) {
    if (Block.Error) AddReadErrorLine(window, Block.Error);
    return EndOfInput();
  }
  // The line goes from the block to the window as it is (the window cuts its
  // line end in place, in bytes already handed out).
  char* text = Block.Bytes + start;
  bool colour = HighlightCount() > 0;
  if (colour && Block.Folded < Block.End) {
    Fold(Block.Upper + Block.Folded, Block.Bytes + Block.Folded, Block.End - Block.Folded);
    Block.Folded = Block.End;
  }
  if (int rc = ViwAddLine(window, text, static_cast<std::uint32_t>(length))) return rc;
  if (colour) ColourLine(window->Lines[window->LineCount - 1], start);
  return 0;
}
