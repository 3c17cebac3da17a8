// No terminal on standard output: as a pager does, copy the open input there
// unchanged, byte for byte, or with /Hex write its hex-dump lines, each ended by
// a newline. A reader that goes away (EPIPE) ends the copy quietly.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

int ReadFailed(int error) {
  std::fprintf(stderr, "<<  ZAMPO.EXE: Read error (%s)  >>\n", std::strerror(error));
  return 255;
}

int CopyText(int fd) {
  static char block[BlockSize];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadFailed(errno);
    }
    if (!WriteAll(block, static_cast<std::size_t>(n))) return WriteFailed();
  }
}

// Up to want bytes; fewer only at the end of the input or on a read error.
std::size_t ReadBlock(std::FILE* input, unsigned char* bytes, std::size_t want) {
  std::size_t n = 0;
  while (n < want) {
    n += std::fread(bytes + n, 1, want - n, input);
    if (n < want && std::ferror(input) && errno == EINTR) {
      std::clearerr(input);
      continue;
    }
    if (n < want) break;
  }
  return n;
}

// Reads 16 bytes at a time through the stream, as the hex line source does, so
// a pipe that delivers in small pieces still gives full lines.
int CopyHex(std::FILE* input) {
  static char out[BlockSize];
  std::size_t used = 0;
  std::uint32_t offset = Viewer.HexOffset;
  unsigned char bytes[16];
  for (;;) {
    std::size_t n = ReadBlock(input, bytes, sizeof bytes);
    if (n > 0) {
      if (used + 101 > sizeof out) {
        if (!WriteAll(out, used)) return WriteFailed();
        used = 0;
      }
      used += FormatHexLine(out + used, offset, bytes, static_cast<int>(n));
      out[used++] = '\n';
      offset += static_cast<std::uint32_t>(n);
    }
    if (n < sizeof bytes) break;
  }
  int error = std::ferror(input) ? errno : 0;
  if (!WriteAll(out, used)) return WriteFailed();
  return error ? ReadFailed(error) : 0;
}

}  // namespace

int CopyInputToOutput() {
  // A reader that has gone shows as EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  std::FILE* input = Viewer.Input;
  int rc = Opt.Hex ? CopyHex(input) : CopyText(fileno(input));
  if (input != stdin) std::fclose(input);
  Viewer.Input = nullptr;
  return rc;
}
