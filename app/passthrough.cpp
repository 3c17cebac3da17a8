// No terminal on standard output: as a pager does, copy the open input there
// unchanged, byte for byte (decompressed, unless /Raw), or with /Hex write its hex-dump lines, each ended by
// a newline. A reader that goes away (EPIPE) ends the copy quietly.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app.h"

namespace {

constexpr std::size_t BlockSize = 64 * 1024;

// Writes all of data to standard output; false on a write error, with errno.
bool WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// 0, or 255 after a message on the error stream; a closed reader is no error.
int WriteFailed() {
  if (errno == EPIPE) return 0;
  std::fprintf(stderr, "ZAMPO.EXE: Write error (%s)\n", std::strerror(errno));
  return 255;
}

int ReadFailed(const InputReader& input, int error) {
  std::fprintf(stderr, ReadErrorFormat, input.Reason(error).c_str());
  std::fputc('\n', stderr);
  return 255;
}

int CopyText(InputReader& input) {
  static char block[BlockSize];
  for (;;) {
    ssize_t n = ReadWaiting(input, block, sizeof block);
    if (n == 0) return 0;
    if (n < 0) return ReadFailed(input, errno);
    if (!WriteAll(block, static_cast<std::size_t>(n))) return WriteFailed();
  }
}

// 16 bytes a line. What a read brings is dumped at once, up to its last whole
// line; the bytes of an unfinished one wait for the next read, so a pipe that
// delivers in small pieces still gives full lines, and only the input's end a
// shorter one. In a UTF-8 locale the line's bytes become the glyphs the screen
// shows (the separators, the ASCII column's 0x7F and 0x80), so the dump is
// UTF-8 text.
int CopyHex(InputReader& input, std::uint64_t offset) {
  const bool utf8 = ConsoleLocaleIsUtf8();
  std::string glyphs;
  static unsigned char in[BlockSize];
  static char out[4 * BlockSize];
  constexpr std::size_t LineRoom = 3 * HexLineSize + 1;  // its glyphs in UTF-8, its newline
  std::size_t held = 0;
  for (;;) {
    ssize_t got = ReadWaiting(input, in + held, sizeof in - held);
    int error = got < 0 ? errno : 0;
    if (got > 0) held += static_cast<std::size_t>(got);
    bool end = got <= 0;
    std::size_t whole = end ? held : held - held % 16;
    std::size_t used = 0;
    for (std::size_t i = 0; i < whole; i += 16) {
      if (used + LineRoom > sizeof out) {
        if (!WriteAll(out, used)) return WriteFailed();
        used = 0;
      }
      std::size_t n = std::min<std::size_t>(16, whole - i);
      std::size_t length = FormatHexLine(out + used, offset, in + i, static_cast<int>(n));
      if (utf8) {
        glyphs.clear();
        for (std::size_t k = 0; k < length; ++k)
          AppendUtf8(glyphs, CellCharOfByte(static_cast<unsigned char>(out[used + k])));
        length = glyphs.copy(out + used, glyphs.size());
      }
      used += length;
      out[used++] = '\n';
      offset += n;
    }
    if (!WriteAll(out, used)) return WriteFailed();
    std::memmove(in, in + whole, held - whole);
    held -= whole;
    if (end) return error ? ReadFailed(input, error) : 0;
  }
}

}  // namespace

int CopyInputToOutput() {
  // A reader that has gone shows as EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  InputReader* input = Source.Input();
  int rc = !input ? 0 : Opt.Hex ? CopyHex(*input, Source.HexOffset()) : CopyText(*input);
  Source.Close();
  return rc;
}
