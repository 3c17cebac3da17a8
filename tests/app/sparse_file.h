// A file of 4 GiB + 32 bytes that takes no room: a hole made by truncate, with a
// marker in the last two lines of its dump.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "linesource.h"

inline constexpr std::uint64_t FourGiB = std::uint64_t{1} << 32;

// True when the file could be made; the bytes at 4 GiB and 4 GiB + 16 are
// "ABCD" and "WXYZ", all others zero.
inline bool MakeSparsePast4GiB(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, static_cast<off_t>(FourGiB + 32)) == 0 &&
            pwrite(fd, "ABCD", 4, static_cast<off_t>(FourGiB)) == 4 &&
            pwrite(fd, "WXYZ", 4, static_cast<off_t>(FourGiB + 16)) == 4;
  return close(fd) == 0 && ok;
}

// The viewer's input opened on path 32 bytes before 4 GiB, the dump's offset
// there, as if the 268,435,454 lines before had been read.
inline bool OpenJustBefore4GiB(const std::string& path, bool hex) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  if (lseek(fd, static_cast<off_t>(FourGiB - 32), SEEK_SET) < 0) {
    close(fd);
    return false;
  }
  Source.Open(DescriptorReader(fd, true), hex, FourGiB - 32);
  return true;
}
