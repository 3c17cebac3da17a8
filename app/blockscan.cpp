// The scan of a file in blocks: newlines counted sixteen bytes a step, the
// index's entries and the highlighted lines found in the same pass, on as many
// threads as the process may run on.
//
// Workers take blocks in order and read each with pread into a buffer of their
// own; the calling thread merges the results in block order (only then are the
// blocks' line numbers known), asks Poll at least every 50 ms and decides where
// the scan stops. Workers keep at most a few blocks ahead of the merge, so the
// memory is bounded whatever the file's size.
#include <sched.h>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "console.h"
#include "fileindex.h"
#include "seam.h"

namespace {

constexpr std::size_t NotFound = SIZE_MAX;
constexpr auto PollEvery = std::chrono::milliseconds(25);

#if defined(__SSE2__)
// The bits of the '\n' bytes in text[0, 64); special: whether there is a tab
// or a byte above 0x7F among them.
inline std::uint64_t NewlineMask(const char* text, bool& special) {
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  const auto* p = reinterpret_cast<const __m128i*>(text);
  __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
  __m128i c = _mm_loadu_si128(p + 2), d = _mm_loadu_si128(p + 3);
  __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  __m128i tabs = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, tab), _mm_cmpeq_epi8(b, tab)),
                              _mm_or_si128(_mm_cmpeq_epi8(c, tab), _mm_cmpeq_epi8(d, tab)));
  special = _mm_movemask_epi8(_mm_or_si128(any, tabs)) != 0;
  auto bits = [&](__m128i x) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, newline))));
  };
  return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
}
#else
inline std::uint64_t NewlineMask(const char* text, bool& special) {
  std::uint64_t mask = 0;
  special = false;
  for (int i = 0; i < 64; ++i) {
    mask |= std::uint64_t{text[i] == '\n'} << i;
    special = special || text[i] == '\t' || static_cast<unsigned char>(text[i]) >= 0x80;
  }
  return mask;
}
#endif

inline bool IsLetter(unsigned char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

std::size_t FindFolded(const char* text, std::size_t length, const char* upper, std::size_t n) {
  if (n == 0 || length < n) return n == 0 ? 0 : NotFound;
  std::size_t i = 0;
  const auto first = static_cast<unsigned char>(upper[0]);
  const auto last = static_cast<unsigned char>(upper[n - 1]);
#if defined(__SSE2__)
  // A letter matches in either case: with the case bit set both sides compare
  // equal exactly for its two cases. Other bytes compare as they are.
  const __m128i firstBit = _mm_set1_epi8(IsLetter(first) ? 0x20 : 0);
  const __m128i firstWant = _mm_set1_epi8(static_cast<char>(IsLetter(first) ? first | 0x20 : first));
  const __m128i lastBit = _mm_set1_epi8(IsLetter(last) ? 0x20 : 0);
  const __m128i lastWant = _mm_set1_epi8(static_cast<char>(IsLetter(last) ? last | 0x20 : last));
  for (; i + n - 1 + 16 <= length; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + n - 1));
    auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstBit), firstWant),
                      _mm_cmpeq_epi8(_mm_or_si128(b, lastBit), lastWant))));
    while (candidates) {
      std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(candidates));
      if (n <= 2 || SameIgnoringCase({text + at + 1, n - 2}, {upper + 1, n - 2})) return at;
      candidates &= candidates - 1;
    }
  }
#endif
  for (; i + n <= length; ++i)
    if (UpperCase(static_cast<unsigned char>(text[i])) == first && SameIgnoringCase({text + i, n}, {upper, n})) return i;
  return NotFound;
}

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

namespace {

// What a worker found in one block. Local line numbers count the newlines
// before a place in the block.
struct BlockResult {
  std::size_t Block = SIZE_MAX;  // which block the slot holds now
  bool Ready = false;
  int Error = 0;
  bool Short = false;  // the file ended before the block did
  std::int64_t Newlines = 0;
  std::uint64_t LastNewline = 0;  // offset of the last one
  struct Entry {
    std::int64_t Local;  // the line that starts there
    std::uint64_t Offset;
    std::uint32_t Longest;  // of the lines from there that end in the block
    bool Plain;             // no tab or byte above 0x7F among them (or near them)
  };
  bool FirstPlain = true;          // the same for the line carried in
  std::uint64_t FirstNewline = 0;  // the line carried in from before ends here,
  std::uint64_t FirstCrs = 0;      // after this many CR bytes
  std::vector<Entry> Entries;
  struct Mark {
    std::int64_t Local;
    std::uint8_t Attr;
    std::uint8_t Rank;  // the highlight's place in the settings
  };
  std::vector<Mark> Marks;           // highlighted lines, ascending
  std::int64_t FirstSearch = -1;     // the first line holding the search
};

struct Pass {
  const FileBytes* File;
  std::uint64_t From, To;  // From is a line start
  std::size_t Blocks;
  std::size_t BlockSize;
  const std::vector<ScanNeedle>* Highlights;  // null: none looked for
  const ScanNeedle* Search;
  std::size_t Overlap;  // bytes read past a block so that a match across its end is seen

  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<BlockResult> Slots;
  std::size_t Merged = 0;  // blocks merged so far
  std::size_t NextBlock = 0;
  bool Stop = false;
};

// A worker's read buffer, mapped so that it leaves the process with the worker
// instead of staying in the allocator's arenas.
class ReadBuffer {
 public:
  ~ReadBuffer() {
    if (Bytes) munmap(Bytes, Size);
  }
  // Room for size bytes; null when there is no memory.
  char* Room(std::size_t size) {
    if (size <= Size) return Bytes;
    if (Bytes) munmap(Bytes, Size);
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Bytes = at == MAP_FAILED ? nullptr : static_cast<char*>(at);
    Size = Bytes ? size : 0;
    return Bytes;
  }

 private:
  char* Bytes = nullptr;
  std::size_t Size = 0;
};

void ScanBlock(Pass& pass, std::size_t block, ReadBuffer& buffer, BlockResult& out) {
  const std::uint64_t offset = pass.From + std::uint64_t{block} * pass.BlockSize;
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(pass.BlockSize, pass.To - offset));
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size + pass.Overlap, pass.To - offset));
  char* bytes = buffer.Room(std::max(pass.BlockSize + pass.Overlap, want) + 64);
  ssize_t n = bytes ? pass.File->Read(offset, bytes, want) : -1;
  out.Error = 0;
  out.Short = false;
  out.Newlines = 0;
  out.Entries.clear();
  out.FirstPlain = true;
  out.Marks.clear();
  out.FirstSearch = -1;
  if (n < 0) {
    out.Error = bytes ? errno : ENOMEM;
    return;
  }
  if (static_cast<std::size_t>(n) < want) {
    out.Short = true;
    return;
  }
  const char* text = bytes;
  std::memset(bytes + want, 0, 64);

  // Matches by their offset: the first of each highlight in a line, the first
  // of the search.
  struct Match {
    std::size_t At;
    std::size_t Which;  // highlight number; SIZE_MAX for the search
  };
  std::vector<Match> matches;
  auto look = [&](const ScanNeedle& needle, std::size_t which, bool all) {
    const std::string& u = needle.Upper;
    if (u.find('\n') != std::string::npos) return;  // no line holds a newline
    std::size_t from = 0;
    while (from < size) {
      std::size_t at = FindFolded(text + from, want - from, u.data(), u.size());
      if (at == NotFound || from + at >= size) return;
      matches.push_back({from + at, which});
      if (!all) return;
      const void* newline = std::memchr(text + from + at, '\n', want - from - at);
      if (!newline) return;
      from = static_cast<std::size_t>(static_cast<const char*>(newline) - text) + 1;
    }
  };
  if (pass.Highlights)
    for (std::size_t h = 0; h < pass.Highlights->size(); ++h) look((*pass.Highlights)[h], h, true);
  if (pass.Search) look(*pass.Search, SIZE_MAX, false);
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    return a.At != b.At ? a.At < b.At : a.Which < b.Which;
  });

  std::int64_t newlines = 0;
  std::int64_t toEntry = 0;  // newlines before the one after which an entry starts
  std::size_t lastNewline = 0;
  std::size_t m = 0;
  std::int64_t markLine = -1;
  std::size_t markWhich = SIZE_MAX;
  auto flushMark = [&] {
    if (markLine >= 0 && markWhich != SIZE_MAX)
      out.Marks.push_back({markLine, (*pass.Highlights)[markWhich].Attr, static_cast<std::uint8_t>(markWhich)});
  };
  std::size_t lineStart = 0;  // in the block; the first line began before it
  std::size_t longest = 0;    // of the lines since the last entry
  auto crsBefore = [&](std::size_t at) {
    std::size_t crs = 0;
    while (at > lineStart + crs && text[at - 1 - crs] == '\r') ++crs;
    return crs;
  };
  bool plain = true;  // of the group since the last entry
  const std::size_t matchCount = matches.size();
  for (std::size_t c = 0; c < size; c += 64) {
    // Tabs and bytes above 0x7F make a line's cells differ from its bytes: the
    // groups that the 64 bytes touch are marked (the 64-byte padding is NUL).
    bool special;
    std::uint64_t mask = NewlineMask(text + c, special);
    if (size - c < 64) mask &= (std::uint64_t{1} << (size - c)) - 1;
    if (special) {
      if (out.Entries.empty()) out.FirstPlain = false;
      plain = false;
    }
    for (; m < matchCount && matches[m].At < c + 64; ++m) {
      std::size_t below = matches[m].At - c;
      std::int64_t local = newlines + __builtin_popcountll(mask & ((std::uint64_t{1} << below) - 1));
      if (matches[m].Which == SIZE_MAX) {
        if (out.FirstSearch < 0) out.FirstSearch = local;
        continue;
      }
      if (local != markLine) {
        flushMark();
        markLine = local;
        markWhich = matches[m].Which;
      } else {
        markWhich = std::min(markWhich, matches[m].Which);
      }
    }
    for (std::uint64_t bits = mask; bits; bits &= bits - 1) {
      std::size_t at = c + static_cast<std::size_t>(__builtin_ctzll(bits));
      std::size_t end = at > lineStart && text[at - 1] == '\r' ? at - crsBefore(at) : at;
      if (toEntry == 0) {
        // A group ends here and another starts after this newline.
        if (newlines == 0) {
          out.FirstNewline = offset + at;
          out.FirstCrs = at - end;
        } else {
          longest = std::max(longest, end - lineStart);
          out.Entries.back().Longest = LineIndex::Clamp32(longest);
          out.Entries.back().Plain = plain;
        }
        longest = 0;
        plain = !special;
        out.Entries.push_back({newlines + 1, offset + at + 1, 0, plain});
        toEntry = IndexGroup;
      } else {
        longest = std::max(longest, end - lineStart);
      }
      --toEntry;
      ++newlines;
      lineStart = at + 1;
      lastNewline = at;
    }
  }
  if (newlines > 0) out.LastNewline = offset + lastNewline;
  flushMark();
  if (!out.Entries.empty()) {
    out.Entries.back().Longest = LineIndex::Clamp32(longest);
    out.Entries.back().Plain = plain;
  }
  out.Newlines = newlines;
}

void Worker(Pass& pass) {
  ReadBuffer buffer;
  BlockResult result;
  for (;;) {
    std::size_t block;
    {
      std::unique_lock hold(pass.Lock);
      pass.Changed.wait(hold, [&] {
        return pass.Stop || pass.NextBlock >= pass.Blocks ||
               pass.NextBlock < pass.Merged + pass.Slots.size();
      });
      if (pass.Stop || pass.NextBlock >= pass.Blocks) return;
      block = pass.NextBlock++;
    }
    ScanBlock(pass, block, buffer, result);
    {
      std::lock_guard hold(pass.Lock);
      BlockResult& slot = pass.Slots[block % pass.Slots.size()];
      std::swap(slot, result);
      slot.Block = block;
      slot.Ready = true;
    }
    pass.Changed.notify_all();
  }
}

struct PassOutcome {
  ScanResult Result;
  bool Finished = false;  // every block merged
};

// The longest string looked for, less one: what a block is read beyond its end.
std::size_t NeedleOverlap(const ScanRequest& request) {
  std::size_t longest = 1;
  if (request.Highlights)
    for (const ScanNeedle& h : *request.Highlights) longest = std::max(longest, h.Upper.size());
  if (request.Search) longest = std::max(longest, request.Search->Upper.size());
  return longest - 1;
}

// Scans [from, to) from line fromLine, which starts at lineStart (at or before
// from, with no newline between); record: add to the index.
PassOutcome RunPass(const FileBytes& file, LineIndex& index, const ScanRequest& request,
                    std::uint64_t from, std::uint64_t lineStart, std::int64_t fromLine,
                    std::uint64_t to, bool record, std::chrono::steady_clock::time_point& lastPoll) {
  PassOutcome outcome;
  if (to <= from) {
    outcome.Finished = true;
    return outcome;
  }
  Pass pass;
  pass.File = &file;
  pass.From = from;
  pass.To = to;
  pass.BlockSize = request.BlockSize ? request.BlockSize : ScanBlockSize;
  pass.Blocks = static_cast<std::size_t>((to - from + pass.BlockSize - 1) / pass.BlockSize);
  bool wantAttrs = request.Highlights && !request.Highlights->empty() && (record || request.StopAtAttr);
  pass.Highlights = wantAttrs ? request.Highlights : nullptr;
  pass.Search = request.Search;
  pass.Overlap = NeedleOverlap(request);
  int threads = request.Threads > 0 ? request.Threads : UsableCpus();
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), pass.Blocks));
  pass.Slots.resize(static_cast<std::size_t>(threads) * 3);

  // One thread is the calling one: a worker would only cost its start and a
  // block read ahead (the first screen asks for one line).
  std::vector<std::thread> workers;
  try {
    for (int t = 0; threads > 1 && t < threads; ++t) workers.emplace_back(Worker, std::ref(pass));
  } catch (const std::exception&) {
    // No thread (or no memory for one): fewer workers.
  }
  // Without any, the calling thread reads the blocks itself, one at a merge.
  const bool alone = workers.empty();
  // The calling thread keeps its buffer from pass to pass: idle counting runs a
  // pass a block.
  thread_local ReadBuffer ownBuffer;

  std::int64_t line = fromLine;  // the line that holds the next block's first byte
  std::uint64_t tail = lineStart;
  BlockResult result;
  const bool everyBlock = Seam().ScanPollsEveryBlock;
  for (;;) {
    if (alone) {
      ScanBlock(pass, pass.Merged, ownBuffer, result);
      result.Ready = true;
      ++pass.Merged;
    } else {
      std::unique_lock hold(pass.Lock);
      BlockResult& slot = pass.Slots[pass.Merged % pass.Slots.size()];
      auto ready = [&] { return slot.Ready && slot.Block == pass.Merged; };
      if (everyBlock)
        pass.Changed.wait(hold, ready);
      else
        pass.Changed.wait_until(hold, lastPoll + PollEvery, ready);
      if (slot.Ready && slot.Block == pass.Merged) {
        std::swap(result, slot);
        slot.Ready = false;
        ++pass.Merged;
      } else {
        result.Ready = false;
      }
    }
    pass.Changed.notify_all();
    if (result.Ready) {
      if (result.Error || result.Short) {
        outcome.Result.How = result.Error ? ScanResult::Failed : ScanResult::Shrunk;
        outcome.Result.Error = result.Error;
        break;
      }
      if (record) {
        if (result.Newlines > 0) index.RaiseLongest(result.FirstNewline - result.FirstCrs - tail, result.FirstPlain);
        // A block without a newline leaves its bytes to the group of the line it is in.
        if (result.Newlines == 0 && !result.FirstPlain) index.RaiseLongest(0, false);
        for (const auto& e : result.Entries) index.AddEntry(line + e.Local, e.Offset, e.Longest, e.Plain);
        for (const auto& mark : result.Marks) index.AddAttr(line + mark.Local, mark.Attr, mark.Rank);
      }
      std::int64_t found = -1;
      if (result.FirstSearch >= 0) found = line + result.FirstSearch;
      if (request.StopAtAttr && found < 0)
        for (const auto& mark : result.Marks)
          if (line + mark.Local >= request.SearchFrom) {
            found = line + mark.Local;
            break;
          }
      line += result.Newlines;
      if (result.Newlines > 0) tail = result.LastNewline + 1;
      if (record) {
        index.Advance(line, tail);
        index.SetScanned(std::min(to, pass.From + std::uint64_t{pass.Merged} * pass.BlockSize));
      }
      if (found >= 0) {
        outcome.Result = {ScanResult::Found, found, 0};
        break;
      }
      if ((request.StopLine >= 0 && line > request.StopLine) ||
          (record && request.StopScanned && index.Scanned() >= request.StopScanned)) {
        outcome.Result.How = ScanResult::ReachedLine;
        break;
      }
      if (pass.Merged == pass.Blocks) {
        outcome.Finished = true;
        break;
      }
    }
    // The poll comes after the block is merged, so a scan stopped at every
    // poll (each block slower than the interval) still gains a block a call.
    auto now = std::chrono::steady_clock::now();
    if (everyBlock ? result.Ready : now >= lastPoll + PollEvery) {
      lastPoll = now;
      if (request.Poll && request.Poll(line)) {
        outcome.Result.How = ScanResult::Stopped;
        break;
      }
    }
  }
  {
    std::lock_guard hold(pass.Lock);
    pass.Stop = true;
  }
  pass.Changed.notify_all();
  for (std::thread& t : workers) t.join();
  return outcome;
}

}  // namespace

ScanResult ScanFile(const FileBytes& file, LineIndex& index, const ScanRequest& request) {
  // The first merge polls at once: a key typed before the scan stops it.
  std::chrono::steady_clock::time_point lastPoll{};
  if (request.Search && request.SearchFrom < index.Known()) {
    // The known part first, only looked through.
    LineSpan span{};
    int error = 0;
    if (!LocateLine(file, index, request.SearchFrom, span, error))
      return {error ? ScanResult::Failed : ScanResult::Shrunk, -1, error};
    PassOutcome known = RunPass(file, index, request, span.Start, span.Start, request.SearchFrom,
                                index.Tail(), false, lastPoll);
    if (!known.Finished) return known.Result;
  }
  if (index.Complete()) return {};
  if ((request.StopLine >= 0 && request.StopLine < index.Known()) ||
      (request.StopScanned && index.Scanned() >= request.StopScanned))
    return {ScanResult::ReachedLine, -1, 0};
  // Bytes scanned before without a newline are passed over, but for what a
  // string looked for may have begun with.
  std::uint64_t from = std::max(index.Tail(), index.Scanned() - std::min<std::uint64_t>(index.Scanned(), NeedleOverlap(request)));
  PassOutcome rest = RunPass(file, index, request, from, index.Tail(), index.Known(), request.End, true, lastPoll);
  if (rest.Finished) {
    std::int64_t size = file.Size();
    // Counted to the end only when the file ends there; a file that grew is
    // counted on by the next scan.
    if (size >= 0 && static_cast<std::uint64_t>(size) <= request.End) index.MarkEnd(request.End);
    index.Shrink();
  }
  if (rest.Result.How == ScanResult::Found && rest.Result.Line >= index.Known() && !index.Complete()) {
    // The line found goes on past its block: count on to its end.
    ScanRequest toEnd;
    toEnd.End = request.End;
    toEnd.StopLine = rest.Result.Line;
    toEnd.Highlights = request.Highlights;
    toEnd.Poll = request.Poll;
    toEnd.Threads = request.Threads;
    ScanResult counted = ScanFile(file, index, toEnd);
    if (counted.How != ScanResult::ReachedLine && counted.How != ScanResult::Counted) return counted;
  }
  return rest.Result;
}
