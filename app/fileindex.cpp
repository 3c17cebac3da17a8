// The file read in place and its line index; the scan is in blockscan.cpp.
#include "fileindex.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app.h"

// Reads a file by offset and finds its lines through a sparse index. LineIndex::Before gives the
// nearest known start, LocateLines walks the newlines from there up to the index's tail and makes
// spans, and ReadLineBytes turns a span into text. All content comes through FileBytes::Read,
// which uses pread and so leaves the descriptor's own position alone. It repeats short reads, so a
// count below the size asked for means the end of the file, or an error after some bytes had come.
ssize_t FileBytes::Read(std::uint64_t offset, void* bytes, std::size_t size) const {
  auto* out = static_cast<char*>(bytes);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = pread(Fd, out + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return got > 0 ? static_cast<ssize_t>(got) : -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

std::int64_t FileBytes::Size() const {
  struct stat st{};
  if (fstat(Fd, &st) != 0) return -1;
  return st.st_size;
}

bool SizeIsContent(int fd) {
  // proc, sysfs, debugfs, tracefs, securityfs, configfs, cgroup and cgroup2.
  constexpr long Pseudo[] = {0x9fa0,     0x62656572, 0x64626720, 0x74726163,
                             0x73636673, 0x62656570, 0x27e0eb,   0x63677270};
  struct statfs fs{};
  // When the file system can't be asked, the size is taken at its word.
  if (fstatfs(fd, &fs) != 0) return true;
  return std::find(std::begin(Pseudo), std::end(Pseudo), static_cast<long>(fs.f_type)) == std::end(Pseudo);
}

bool IsSeekableFile(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // An empty file has nothing to read in place; one that only says so (a
  // pseudo file elsewhere) is read as a pipe.
  if (st.st_size == 0 || !SizeIsContent(fd)) return false;
  // Moving by 0 from the current position changes nothing; it only asks whether the descriptor can
  // seek.
  return lseek(fd, 0, SEEK_CUR) >= 0;
}

LineIndex::Entry LineIndex::Before(std::int64_t line) const {
  auto after = std::upper_bound(Entries.begin(), Entries.end(), line,
                                [](std::int64_t l, const Entry& e) { return l < e.Line; });
  return after == Entries.begin() ? Entries.front() : *(after - 1);
}

// The binary search needs Attrs in line order, which AddAttr keeps by appending only higher lines.
std::uint8_t LineIndex::AttrOf(std::int64_t line) const {
  auto at = std::lower_bound(Attrs.begin(), Attrs.end(), line,
                             [](const Attr& a, std::int64_t l) { return a.Line < l; });
  return at != Attrs.end() && at->Line == line ? at->Colour : 0;
}

std::int64_t LineIndex::NextWithAttr(std::int64_t line, bool forwards) const {
  if (forwards) {
    auto at = std::upper_bound(Attrs.begin(), Attrs.end(), line,
                               [](std::int64_t l, const Attr& a) { return l < a.Line; });
    return at == Attrs.end() ? -1 : at->Line;
  }
  auto at = std::lower_bound(Attrs.begin(), Attrs.end(), line,
                             [](const Attr& a, std::int64_t l) { return a.Line < l; });
  return at == Attrs.begin() ? -1 : (at - 1)->Line;
}

// An entry at line itself stays, since its start is still valid, but a colour there goes, because
// the line's text will be counted again.
void LineIndex::Truncate(std::int64_t line, std::uint64_t offset) {
  if (line >= KnownLines && !AtEnd) return;
  while (Entries.size() > 1 && Entries.back().Line > line) Entries.pop_back();
  while (!Attrs.empty() && Attrs.back().Line >= line) Attrs.pop_back();
  KnownLines = line;
  TailOffset = offset;
  ScannedEnd = offset;
  AtEnd = false;
  // A stale start left here would make a later Reopen step back to it, even if the new end has a
  // newline.
  PartialStart = NoPartial;
}

namespace {

constexpr std::size_t LocateStep = 16 * 1024;

// The CR bytes before a newline are not part of the line: those in bytes[0,
// at) are counted there, one before them is read from the file.
std::uint64_t TrimmedEnd(const FileBytes& file, const char* bytes, std::size_t at,
                         std::uint64_t offset, std::uint64_t start) {
  // For "ab\r\r\n" at offset 100 the newline is at 104 and the end falls to 102. Stopping at start
  // keeps a line of CR bytes only from reaching into the line before.
  std::uint64_t end = offset + at;
  while (end > start) {
    char c = 0;
    if (end - 1 >= offset) {
      c = bytes[end - 1 - offset];
    } else if (file.Read(end - 1, &c, 1) != 1) {
      break;
    }
    if (c != '\r') break;
    --end;
  }
  return end;
}

}  // namespace

bool LocateLines(const FileBytes& file, const LineIndex& index, std::int64_t first,
                 std::int64_t count, std::vector<LineSpan>& spans, int& error) {
  error = 0;
  spans.clear();
  if (first < 0 || first >= index.Known() || count <= 0) return false;
  const std::int64_t last = std::min(first + count, index.Known()) - 1;
  LineIndex::Entry from = index.Before(first);
  std::int64_t at = from.Line;
  std::uint64_t start = from.Offset;
  std::uint64_t offset = from.Offset;
  // The lines' ends are known to lie before the tail (or at it, for the last line).
  const std::uint64_t limit = index.Tail();
  char bytes[LocateStep];
  while (offset < limit && at <= last) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(LocateStep, limit - offset));
    ssize_t n = file.Read(offset, bytes, want);
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      return false;
    }
    std::size_t p = 0;
    const auto got = static_cast<std::size_t>(n);
    while (p < got && at <= last) {
      const void* newline = std::memchr(bytes + p, '\n', got - p);
      if (!newline) break;
      std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(newline) - bytes);
      std::uint64_t next = offset + nl + 1;
      // Lines between the index entry and first are only counted, not kept.
      if (at >= first) spans.push_back({start, TrimmedEnd(file, bytes, nl, offset, start), next});
      ++at;
      start = next;
      p = nl + 1;
    }
    // Without a newline in the rest, start stays put, so a line longer than LocateStep simply goes
    // on into the next read.
    offset += got;
  }
  // In a complete "a\nb\nc" the loop stops with at = 2 and start = 4, and the span becomes 4, 5,
  // 5.
  if (at == last && at < index.Known() && index.Complete() && start < limit) {
    // The last line, without a newline.
    char c = 0;
    std::uint64_t end = limit;
    while (end > start && file.Read(end - 1, &c, 1) == 1 && c == '\r') --end;
    spans.push_back({start, end, limit});
    ++at;
  }
  return !spans.empty();
}

bool LocateLine(const FileBytes& file, const LineIndex& index, std::int64_t line, LineSpan& span,
                int& error) {
  std::vector<LineSpan> spans;
  if (!LocateLines(file, index, line, 1, spans, error) || spans.empty()) return false;
  span = spans.front();
  return true;
}

bool ReadLineBytes(const FileBytes& file, const LineSpan& span, std::size_t limit,
                   std::string& out, int& error) {
  error = 0;
  // The minimum is taken in 64 bits, before narrowing to size_t.
  std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(span.End - span.Start, limit));
  out.resize(size);
  ssize_t n = file.Read(span.Start, out.data(), size);
  // An empty line reads 0 bytes of 0 and succeeds; a shorter count means the file lost those
  // bytes, and error stays 0.
  if (n == static_cast<ssize_t>(size)) return true;
  error = n < 0 ? errno : 0;
  out.clear();
  return false;
}

std::size_t HexLineAt(const FileBytes& file, std::int64_t i, char* out, int& error) {
  error = 0;
  unsigned char bytes[16];
  const std::uint64_t offset = static_cast<std::uint64_t>(i) * 16;
  ssize_t n = i < 0 ? 0 : file.Read(offset, bytes, sizeof bytes);
  if (n <= 0) {
    error = n < 0 ? errno : 0;
    return 0;
  }
  return FormatHexLine(out, offset, bytes, static_cast<int>(n));
}
