// The two line sources behind the viewer window's ReadMore callback: each call
// adds one line, or ends the input (-1) with a low tone, closing the input
// unless it is standard input.
//
// Text mode: one line of the input, at most 2000 bytes a read including its
// newline (a longer line comes as several), NUL bytes kept, tabs expanded, and
// the colour of the first highlight string it contains. Hex mode: the next 16
// bytes as offset, hex digits, ASCII and EBCDIC columns.
//
// Both read Viewer.Input's descriptor in large blocks with read(2), not through
// stdio: the block is cut into lines with memchr, so reading a big file costs
// little more than the copy into the window. read(2) returns what a pipe has, so
// a slow pipe shows each line as soon as it is complete. The block belongs to
// one opening of the input and is dropped when another begins.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app.h"

namespace {

constexpr std::size_t LineMax = 2000;       // bytes a text read takes, newline included
constexpr std::size_t BlockSize = 1 << 18;  // a block read; far more than one line
constexpr std::size_t HexBytes = 16;

// What has been read from the input and not yet handed out.
struct InputBlock {
  std::FILE* Stream;    // the opening this belongs to
  bool Hex;             // the mode it was read in
  std::uint32_t HexOffset;  // the offset it expects next; another one means a new opening
  std::size_t Start;    // first byte not yet handed out
  std::size_t End;      // end of the bytes read
  bool AtEnd;           // read(2) returned 0
  int Error;            // errno of a failed read, reported once the bytes before it are out
  char Bytes[BlockSize];
};

InputBlock Block;

void Forget() {
  Block.Stream = nullptr;
  Block.Start = Block.End = 0;
  Block.AtEnd = false;
  Block.Error = 0;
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

// One more read(2) behind the bytes held, which move to the block's start first.
void ReadMoreBytes() {
  std::size_t held = Block.End - Block.Start;
  if (Block.Start > 0) {
    std::memmove(Block.Bytes, Block.Bytes + Block.Start, held);
    Block.Start = 0;
    Block.End = held;
  }
  for (;;) {
    ssize_t n = read(fileno(Block.Stream), Block.Bytes + Block.End, BlockSize - Block.End);
    if (n > 0) {
      Block.End += static_cast<std::size_t>(n);
    } else if (n == 0) {
      Block.AtEnd = true;
    } else if (errno == EINTR) {
      continue;
    } else {
      Block.Error = errno;
    }
    return;
  }
}

// The next text line with its newline, if any: up to LineMax bytes. False at
// the end of the input or at a read error, once every byte before it is out.
bool NextTextLine(char*& text, std::size_t& length) {
  for (;;) {
    std::size_t held = Block.End - Block.Start;
    char* first = Block.Bytes + Block.Start;
    const void* newline = std::memchr(first, '\n', std::min(held, LineMax));
    if (newline || held >= LineMax || ((Block.AtEnd || Block.Error) && held > 0)) {
      length = newline ? static_cast<const char*>(newline) - first + 1 : std::min(held, LineMax);
      text = first;
      Block.Start += length;
      return true;
    }
    if (Block.AtEnd || Block.Error) return false;
    ReadMoreBytes();
  }
}

// Up to 16 bytes; fewer only at the end of the input or at a read error.
std::size_t NextHexBytes(const unsigned char*& bytes) {
  while (Block.End - Block.Start < HexBytes && !Block.AtEnd && !Block.Error) ReadMoreBytes();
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
  char line[LineMax + 1];
  int length = std::snprintf(line, sizeof line, "<<  ZAMPO.EXE: Read error (%s)  >>",
                             std::strerror(error));
  if (ViwAddLine(window, line, static_cast<std::uint32_t>(length)) != 0) return;
  ViwLine* added = window->Lines[window->LineCount - 1];
  added->Attr = static_cast<std::uint8_t>((Opt.PastEofColor & 0xF0) | 0x04);
  // The bar never rests on it, unless it is the only line.
  if (window->LineCount > 1) added->Flags |= ViwLineSkip;
}

// The first highlight string that the line contains, in the order of definition,
// gives the line its colour. Matching works on an upper-cased copy.
void ColourLine(ViwLine* line) {
  static char upper[LineMax + 1];
  std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(line->Length), LineMax);
  for (std::size_t i = 0; i < length; ++i)
    upper[i] = static_cast<char>(UpperCase(static_cast<unsigned char>(line->Text[i])));
  for (int h = 0; h < Opt.HighlightCount; ++h) {
    const HighlightString& highlight = Opt.Highlights[h];
    if (!highlight.Text) continue;
    if (memmem(upper, length, highlight.Text, std::strlen(highlight.Text))) {
      line->Attr = highlight.Attr;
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

void LineSourceReset() { Forget(); }

// Tab stops fall at width - 1, 2 * width - 1, ...: the running count starts at 1.
std::uint32_t ExpandTabs(char* text, std::uint32_t length, int width) {
  if (width <= 0 || !std::memchr(text, '\t', length)) return length;
  static char expanded[LineMax + 1];
  std::size_t n = 0;
  long count = 1;
  for (std::uint32_t i = 0; i < length && n < LineMax; ++i) {
    if (text[i] == '\t') {
      long blanks = width - count % width;
      count += blanks;
      std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(blanks), LineMax - n);
      std::memset(expanded + n, ' ', room);
      n += room;
    } else {
      expanded[n++] = text[i];
      ++count;
    }
  }
  std::memcpy(text, expanded, n);
  text[n] = '\0';
  return static_cast<std::uint32_t>(n);
}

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

int ReadTextLine(ViwWindow* window) {
  if (Opt.Hex) return ReadHexLine(window);
  if (!Viewer.Input) return -1;
  FollowInput();
  char* text = nullptr;
  std::size_t length = 0;
  if (!NextTextLine(text, length)) {
    if (Block.Error) AddReadErrorLine(window, Block.Error);
    return EndOfInput();
  }
  // Tabs are expanded in a copy; otherwise the line goes from the block to the
  // window as it is (the window cuts its line end in place, in bytes already
  // handed out).
  static char expanded[LineMax + 1];
  if (Opt.TabWidth != 0 && std::memchr(text, '\t', length)) {
    std::memcpy(expanded, text, length);
    length = ExpandTabs(expanded, static_cast<std::uint32_t>(length), Opt.TabWidth);
    text = expanded;
  }
  if (int rc = ViwAddLine(window, text, static_cast<std::uint32_t>(length))) return rc;
  if (Opt.HighlightCount > 0) ColourLine(window->Lines[window->LineCount - 1]);
  return 0;
}
