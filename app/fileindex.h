// A seekable input read in place: its bytes through pread(2), where each of its
// lines starts, and the scan that finds out.
//
// Nothing here maps the file, so a file that shrinks while it is viewed never
// faults: a read past its new end comes back short and the caller shows the
// read-error line for what is gone.
//
// The index keeps one entry (line number, offset) for every IndexGroup-th line
// start of a scanned block and for the first line starting in each block, so a
// line is found from the entry before it by a scan of at most IndexGroup - 1
// newlines within one block; the lines that hold a highlight string are kept
// with their colour, the others cost nothing.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::int64_t IndexGroup = 64;
inline constexpr std::size_t ScanBlockSize = 1 << 20;

// The bytes of a file by offset. The descriptor is not owned.
class FileBytes {
 public:
  explicit FileBytes(int fd) : Fd(fd) {}
  // Up to size bytes at offset: their count (short at the end of the file), -1
  // with errno on an error.
  ssize_t Read(std::uint64_t offset, void* bytes, std::size_t size) const;
  // The file's size now; -1 with errno when it can't be asked.
  std::int64_t Size() const;

 private:
  int Fd;
};

// A regular file that can be read in place; /proc and /sys files (size 0 with
// content), FIFOs, terminals and devices are read as a pipe.
bool IsSeekableFile(int fd);
// False for a file of /proc, /sys and their kind, whose size (0, 4096) is not
// what it holds: only reading tells, so it can't be seen to grow or shrink.
bool SizeIsContent(int fd);

// What a line of the file is: its bytes [Start, End) without the CR and LF
// bytes that end it, and the offset of the next line.
struct LineSpan {
  std::uint64_t Start;
  std::uint64_t End;
  std::uint64_t Next;
};

class LineIndex {
 public:
  struct Entry {
    std::int64_t Line;
    std::uint64_t Offset;
    std::uint32_t Longest;  // bytes of the longest line from here to the next entry
    std::uint8_t Plain;     // 1: those lines have no tab and no byte above 0x7F
  };
  // Counts begin at line 0 at offset 0.
  LineIndex() { Entries.push_back({0, 0, 0, 1}); }

  // Lines whose end is known: [0, Known()); line Known() starts at Tail(). Once
  // complete, Known() is the file's line count (a last line without a newline
  // counts) and Tail() its end.
  std::int64_t Known() const { return KnownLines; }
  std::uint64_t Tail() const { return TailOffset; }
  // Counted to the end of the file.
  bool Complete() const { return AtEnd; }

  // Where line's start can be looked for from: the last entry at or before it.
  Entry Before(std::int64_t line) const;
  // The colour of line from the highlight strings, or 0.
  std::uint8_t AttrOf(std::int64_t line) const;
  // The next line after line (exclusive) with a colour, or the previous one
  // (forwards false); -1 when there is none among the known lines.
  std::int64_t NextWithAttr(std::int64_t line, bool forwards) const;
  std::size_t EntryCount() const { return Entries.size(); }
  const Entry& EntryAt(std::size_t i) const { return Entries[i]; }
  // Where counting goes on: bytes [Tail(), Scanned()) hold no newline.
  std::uint64_t Scanned() const { return std::max(ScannedEnd, TailOffset); }
  void SetScanned(std::uint64_t offset) { ScannedEnd = offset; }
  std::size_t AttrCount() const { return Attrs.size(); }
  // The private bytes the index holds.
  std::size_t MemoryBytes() const {
    return Entries.capacity() * sizeof(Entry) + Attrs.capacity() * sizeof(Attr);
  }

  // The scan's side: an entry, a coloured line, how far the count has come.
  void AddEntry(std::int64_t line, std::uint64_t offset, std::uint32_t longest, bool plain) {
    if (line > Entries.back().Line) Entries.push_back({line, offset, longest, plain});
  }
  // A line of the last entry's group of length bytes ended (plain: it has no
  // tab and no byte above 0x7F).
  void RaiseLongest(std::uint64_t length, bool plain = true) {
    Entries.back().Longest = std::max(Entries.back().Longest, Clamp32(length));
    if (!plain) Entries.back().Plain = 0;
  }
  static std::uint32_t Clamp32(std::uint64_t n) {
    return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
  }
  // rank: the highlight's place in the settings; of two found in one line (a
  // line across blocks), the first in the settings gives the colour.
  void AddAttr(std::int64_t line, std::uint8_t attr, std::uint8_t rank = 0) {
    if (Attrs.empty() || line > Attrs.back().Line) {
      Attrs.push_back({line, attr, rank});
    } else if (line == Attrs.back().Line && rank < Attrs.back().Rank) {
      Attrs.back().Colour = attr;
      Attrs.back().Rank = rank;
    }
  }
  void Advance(std::int64_t known, std::uint64_t tail) {
    KnownLines = known;
    TailOffset = tail;
  }
  void MarkEnd(std::uint64_t endOffset) {
    AtEnd = true;
    if (TailOffset < endOffset) {  // the last line has no newline
      RaiseLongest(endOffset - TailOffset);
      PartialStart = TailOffset;
      KnownLines += 1;
      TailOffset = endOffset;
    }
  }
  // A file that has grown since its end was counted: its last line, if it had
  // no newline, is counted again.
  void Reopen() {
    if (!AtEnd) return;
    AtEnd = false;
    if (PartialStart != NoPartial) {
      KnownLines -= 1;
      TailOffset = PartialStart;
      PartialStart = NoPartial;
    }
  }
  // Forgets what lies beyond the start of line, which is at offset (the file
  // changed there).
  void Truncate(std::int64_t line, std::uint64_t offset);
  // Frees what the vectors hold beyond their size.
  void Shrink() {
    Entries.shrink_to_fit();
    Attrs.shrink_to_fit();
  }

 private:
  struct Attr {
    std::int64_t Line;
    std::uint8_t Colour;
    std::uint8_t Rank;
  };
  std::vector<Entry> Entries;
  std::vector<Attr> Attrs;
  static constexpr std::uint64_t NoPartial = UINT64_MAX;
  std::int64_t KnownLines = 0;
  std::uint64_t TailOffset = 0;
  std::uint64_t PartialStart = NoPartial;  // start of a last line without a newline
  std::uint64_t ScannedEnd = 0;
  bool AtEnd = false;
};

// The line span of a known line, read from the file: false when the file ends
// (or fails) before the line does; error is then the errno, or 0 when the file
// got shorter.
bool LocateLine(const FileBytes& file, const LineIndex& index, std::int64_t line, LineSpan& span,
                int& error);
// The spans of known lines [first, first + count), as many as the file still
// holds; false when it holds none of them.
bool LocateLines(const FileBytes& file, const LineIndex& index, std::int64_t first,
                 std::int64_t count, std::vector<LineSpan>& spans, int& error);
// Up to limit bytes of the line; false as LocateLine, or when the bytes are gone.
bool ReadLineBytes(const FileBytes& file, const LineSpan& span, std::size_t limit,
                   std::string& out, int& error);

// A string looked for by the scan: upper case, matched without regard to case.
struct ScanNeedle {
  std::string Upper;
  std::uint8_t Attr = 0;  // a highlight's colour
};

struct ScanRequest {
  // Count on from the index's tail to this offset (the file's size when the scan
  // began); lines beyond it stay unknown.
  std::uint64_t End = 0;
  // Stop once this line's end is known; -1: don't.
  std::int64_t StopLine = -1;
  // Stop once the bytes before this offset are scanned; 0: don't.
  std::uint64_t StopScanned = 0;
  // Lines holding a highlight get its colour in the index (the first that a
  // line holds, in this order).
  const std::vector<ScanNeedle>* Highlights = nullptr;
  // A search: the first line at or after SearchFrom that holds it ends the scan.
  const ScanNeedle* Search = nullptr;
  std::int64_t SearchFrom = 0;
  // A Tab: the first line at or after SearchFrom with a colour ends the scan.
  bool StopAtAttr = false;
  // Asked at the first block merged, then every 25 ms, with the lines counted
  // so far; true stops the scan.
  std::function<bool(std::int64_t lines)> Poll;
  // Worker threads; 0: as many as the CPUs this process may run on.
  int Threads = 0;
  // Bytes a block; 0: ScanBlockSize. (The first screen needs far less.)
  std::size_t BlockSize = 0;
};

struct ScanResult {
  enum Outcome { Counted, Stopped, Found, ReachedLine, Failed, Shrunk };
  Outcome How = Counted;
  std::int64_t Line = -1;  // Found: the line that holds the search or the colour
  int Error = 0;           // Failed: errno
};

// Scans the file in blocks on several threads. Counting starts at the index's
// tail, or for a search at line SearchFrom when that line is known (the known
// part is then only looked through); what lies beyond the tail is added to the
// index in order, up to request.End.
ScanResult ScanFile(const FileBytes& file, LineIndex& index, const ScanRequest& request);

// The CPUs this process may run on (taskset), at least 1.
int UsableCpus();

// The first occurrence of upper (upper case, n >= 1 bytes) in text[0, length)
// with text upper-cased; NotFound (SIZE_MAX) when none.
std::size_t FindFolded(const char* text, std::size_t length, const char* upper, std::size_t n);

// The hex view of a file: line i is the 16 bytes at offset 16 * i.
inline std::int64_t HexLineCount(std::uint64_t size) {
  return static_cast<std::int64_t>((size + 15) / 16);
}
// Hex line i of the file formatted into out (room for 100 characters): its
// length, 0 when the file ends before it (or the read fails: error is then the
// errno).
std::size_t HexLineAt(const FileBytes& file, std::int64_t i, char* out, int& error);
