// The lines of a seekable file read in place (see inplace.h).
//
// Line texts are read with pread when the window asks, into a few slots that
// the window may hold at once; the starts of the lines of one index group are
// kept, so painting or walking neighbouring lines reads each group once. A
// line is cut at LineBytesMax bytes: one line of many gigabytes is shown,
// shifted and matched by its first 256 MiB without being read whole, and a
// long line stays in its slot while it is asked for again (each paint asks).
#include "inplace.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "fileindex.h"
#include "lineform.h"
#include "seam.h"

namespace {

constexpr std::size_t LineBytesMax = std::size_t{256} << 20;
// A line being counted is shown once this much of it is scanned.
constexpr std::uint64_t PartialShownBytes = 1 << 20;
// A slot that held more than this gives its memory back when it takes another line.
constexpr std::size_t SlotKeepBytes = 1 << 16;
constexpr int LineSlots = 4;
// Long work shows its progress and looks at the keyboard every 25 ms once it
// has run this long, so a short count never paints or takes a key meant for
// later.
constexpr auto KeyLookAfter = std::chrono::milliseconds(25);
constexpr std::size_t TailBytes = 256 * 1024;
constexpr std::int64_t FewLines = 10000;
constexpr std::int64_t FirstLines = 1000;
constexpr std::size_t FirstBlockBytes = 64 * 1024;

// The most lines a window counts (INT32_MAX but in tests); a file with more is
// shown up to there and says so.
std::int64_t LineLimit() { return Seam().LineLimit; }

struct Slot {
  ViwLine Line{};
  std::string Text;
  std::int64_t Index = -1;  // the text line it holds, with the span read
  LineSpan Span{};
};

struct InPlaceFile {
  bool Active = false;
  bool Hex = false;
  bool Ended = false;  // the count stopped for good (the file shrank or failed)
  bool NoMemory = false;  // it failed for want of memory
  bool TooMany = false;   // it reached LineLimit()
  FileBytes File{-1};
  LineIndex Index;
  std::vector<ScanNeedle> Highlights;
  ScanNeedle Needle;
  // The starts of the lines of one group, from line CacheFirst on.
  std::int64_t CacheFirst = -1;
  std::vector<LineSpan> Cache;
  Slot Slots[LineSlots];
  int NextSlot = 0;
  // The window's LongestLine covers lines [0, Measured); LongestGroup is the
  // first index entry whose group is not in it yet.
  std::int64_t Measured = 0;
  std::size_t LongestGroup = 0;
  std::vector<std::size_t> Unmeasured;  // groups that MeasureLines has yet to measure
  // End's last lines, read from the end of the file.
  std::vector<std::string> Tail;
  bool TailRead = false;
};

InPlaceFile In;

std::uint8_t DefaultAttr(const ViwWindow* window) { return window->LineAttr; }

Slot& TakeSlot() {
  Slot& slot = In.Slots[In.NextSlot];
  In.NextSlot = (In.NextSlot + 1) % LineSlots;
  slot.Index = -1;
  if (slot.Text.capacity() > SlotKeepBytes) std::string().swap(slot.Text);
  return slot;
}

// Lines read before may have changed (the file grew or shrank).
void ForgetSlots() {
  for (Slot& slot : In.Slots) slot.Index = -1;
}

// The window's line over a slot's bytes (the line form shows them).
const ViwLine* MakeLine(Slot& slot, std::uint8_t attr, std::uint8_t flags) {
  slot.Line.Flags = flags;
  slot.Line.Attr = attr;
  slot.Line.Length = static_cast<std::int32_t>(std::min<std::size_t>(slot.Text.size(), INT32_MAX));
  slot.Text.push_back('\0');
  slot.Line.Text = slot.Text.data();
  return &slot.Line;
}

const ViwLine* ErrorLine(int error) {
  Slot& slot = TakeSlot();
  char text[200];
  int n = std::snprintf(text, sizeof text, ReadErrorFormat,
                        error ? std::strerror(error) : "the file is shorter now");
  slot.Text.assign(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text - 1))));
  // It stands for a line of the file, so the bar may rest on it: were these
  // lines skipped as the stored input's one error line is, a file cut under
  // the view would leave no line for the bar.
  return MakeLine(slot, static_cast<std::uint8_t>((Opt.PastEofColor & 0xF0) | 0x04), 0);
}

// The lines the window may be shown: the counted ones, and the one being
// counted once PartialShownBytes of it are scanned (a line of many gigabytes shows
// before its end is found).
bool PartialShown() {
  return !In.Index.Complete() && In.Index.Scanned() - In.Index.Tail() >= PartialShownBytes;
}
std::int64_t Showable() { return In.Index.Known() + (PartialShown() ? 1 : 0); }

// The span of a known line, through the group cache.
bool SpanOf(std::int64_t line, LineSpan& span, int& error) {
  error = 0;
  if (line == In.Index.Known() && PartialShown()) {
    span = {In.Index.Tail(), In.Index.Scanned(), In.Index.Scanned()};
    return true;
  }
  if (In.CacheFirst >= 0 && line >= In.CacheFirst &&
      line < In.CacheFirst + static_cast<std::int64_t>(In.Cache.size())) {
    span = In.Cache[static_cast<std::size_t>(line - In.CacheFirst)];
    return true;
  }
  // The line's group up to it and a group beyond, so the lines around it
  // come from memory.
  LineIndex::Entry from = In.Index.Before(line);
  In.CacheFirst = from.Line;
  if (!LocateLines(In.File, In.Index, from.Line, line - from.Line + IndexGroup, In.Cache, error) ||
      line - from.Line >= static_cast<std::int64_t>(In.Cache.size())) {
    In.CacheFirst = -1;
    In.Cache.clear();
    return false;
  }
  span = In.Cache[static_cast<std::size_t>(line - from.Line)];
  return true;
}

const ViwLine* TextLineAt(ViwWindow* window, std::int32_t index) {
  LineSpan span{};
  int error = 0;
  if (!SpanOf(index, span, error)) return ErrorLine(error);
  std::uint8_t attr = In.Index.AttrOf(index);
  // A line is held in one slot at most. One that is still being counted grows:
  // it is read again only once it has doubled (or passed the cut), so a paint
  // costs no read of a long line; once its end is known it is read whole.
  const bool growing = index == In.Index.Known() && PartialShown();
  Slot* slot = nullptr;
  for (Slot& held : In.Slots)
    if (held.Index == index && held.Span.Start == span.Start) slot = &held;
  if (slot) {
    std::uint64_t had = slot->Span.End - slot->Span.Start, now = span.End - span.Start;
    if (had == now || (growing && had < now && had * 2 > now) || had >= LineBytesMax) {
      slot->Line.Attr = attr ? attr : DefaultAttr(window);
      return &slot->Line;
    }
  } else {
    slot = &TakeSlot();
  }
  slot->Index = -1;
  if (!ReadLineBytes(In.File, span, LineBytesMax, slot->Text, error)) return ErrorLine(error);
  const ViwLine* line = MakeLine(*slot, attr ? attr : DefaultAttr(window), 0);
  slot->Index = index;
  slot->Span = span;
  return line;
}

const ViwLine* HexLineAtIndex(ViwWindow* window, std::int32_t index) {
  Slot& slot = TakeSlot();
  char text[100];
  int error = 0;
  std::size_t n = HexLineAt(In.File, index, text, error);
  if (n == 0) return ErrorLine(error);
  slot.Text.assign(text, n);
  return MakeLine(slot, DefaultAttr(window), 0);
}

const ViwLine* LineAt(ViwWindow* window, std::int32_t index) {
  return In.Hex ? HexLineAtIndex(window, index) : TextLineAt(window, index);
}

// The first highlight string a line holds gives its colour; 0 for none.
std::uint8_t ColourOf(const std::string& text) {
  for (const ScanNeedle& h : In.Highlights)
    if (FindFolded(text.data(), text.size(), h.Upper.data(), h.Upper.size()) != SIZE_MAX) return h.Attr;
  return 0;
}

// The last lines of the file, read from its end once per count.
void ReadTail() {
  In.TailRead = true;
  In.Tail.clear();
  std::int64_t size = In.File.Size();
  if (size <= 0) return;
  auto end = static_cast<std::uint64_t>(size);
  std::uint64_t start = end > TailBytes ? end - TailBytes : 0;
  std::string bytes(static_cast<std::size_t>(end - start), '\0');
  ssize_t n = In.File.Read(start, bytes.data(), bytes.size());
  if (n <= 0) return;
  bytes.resize(static_cast<std::size_t>(n));
  std::size_t stop = bytes.size();
  if (stop > 0 && bytes[stop - 1] == '\n') --stop;
  for (;;) {
    std::size_t newline = stop == 0 ? std::string::npos : bytes.rfind('\n', stop - 1);
    std::size_t from = newline == std::string::npos ? 0 : newline + 1;
    // A line cut by the start of what was read is not shown.
    if (newline == std::string::npos && start > 0) break;
    std::string line = bytes.substr(from, stop - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    In.Tail.push_back(std::move(line));
    if (newline == std::string::npos || In.Tail.size() > 200) break;
    stop = newline;
  }
}

const ViwLine* TailLine(ViwWindow* window, std::int32_t fromEnd) {
  if (!In.TailRead) ReadTail();
  if (fromEnd < 0 || static_cast<std::size_t>(fromEnd) >= In.Tail.size()) return nullptr;
  Slot& slot = TakeSlot();
  slot.Text = In.Tail[static_cast<std::size_t>(fromEnd)];
  std::uint8_t attr = ColourOf(slot.Text);
  return MakeLine(slot, attr ? attr : DefaultAttr(window), 0);
}

// The cells a line takes as the window shows it.
// A line of more than PartialShownBytes is taken at its bytes (as many cells
// but for tabs), to be measured without being read.
std::uint64_t CellsOf(const ViwWindow* window, std::int64_t line) {
  LineSpan span{};
  int error = 0;
  std::string bytes;
  if (!SpanOf(line, span, error)) return 0;
  if (span.End - span.Start > PartialShownBytes) return std::min<std::uint64_t>(span.End - span.Start, LineBytesMax);
  // A group without tabs and bytes above 0x7F has a cell a byte: no read.
  if (In.Index.Before(line).Plain) return span.End - span.Start;
  if (!ReadLineBytes(In.File, span, LineBytesMax, bytes, error)) return 0;
  LineForm form{window->Charset == ViwCharsetCp437 ? LineCharset::Cp437 : LineCharset::Utf8, window->TabWidth};
  return LineFormWidth(form, bytes);
}

void Raise(ViwWindow* window, std::uint64_t cells) {
  window->LongestLine = std::max<std::int32_t>(
      window->LongestLine, static_cast<std::int32_t>(std::min<std::uint64_t>(cells, INT32_MAX)));
}

// The window's LongestLine over lines [0, LineCount): a group of plain lines
// (no tab, nothing above 0x7F: a cell a byte) by its longest from the index;
// the lines of other groups are measured when the shift or the right mark asks
// (MeasureLines); lines not in a whole group yet are measured one by one, a
// plain group's at once by their bytes, another's when MeasureLines is asked.
void MeasureRevealed(ViwWindow* window) {
  std::int64_t upTo = window->LineCount;
  if (In.Hex) {
    if (upTo > 0) {
      char text[100];
      int error = 0;
      Raise(window, HexLineAt(In.File, upTo - 1, text, error));  // a byte a cell
    }
    return;
  }
  const LineIndex& index = In.Index;
  while (In.LongestGroup < index.EntryCount()) {
    const LineIndex::Entry& e = index.EntryAt(In.LongestGroup);
    bool last = In.LongestGroup + 1 == index.EntryCount();
    std::int64_t end = last ? index.Known() : index.EntryAt(In.LongestGroup + 1).Line;
    if (end > upTo || (last && !index.Complete())) break;
    if (e.Plain)
      Raise(window, e.Longest);
    else
      In.Unmeasured.push_back(In.LongestGroup);
    In.Measured = std::max(In.Measured, end);
    ++In.LongestGroup;
  }
  // (Idle reading reveals a line at a time: a read of each would cost more
  // than the reading.)
  if (In.LongestGroup < index.EntryCount() && !index.EntryAt(In.LongestGroup).Plain) return;
  for (; In.Measured < upTo; ++In.Measured) Raise(window, CellsOf(window, In.Measured));
}

void MeasureLines(ViwWindow* window, std::int64_t enough) {
  auto limit = [&] { return std::max(window->LongestLine - window->Cols, 0); };
  if (In.Hex) return;  // a line is measured as it is revealed
  // The lines revealed of a group not yet whole.
  for (; In.Measured < window->LineCount && limit() <= enough; ++In.Measured)
    Raise(window, CellsOf(window, In.Measured));
  while (!In.Unmeasured.empty() && limit() <= enough) {
    std::size_t g = In.Unmeasured.back();
    In.Unmeasured.pop_back();
    const LineIndex& index = In.Index;
    std::int64_t first = index.EntryAt(g).Line;
    std::int64_t end = g + 1 < index.EntryCount() ? index.EntryAt(g + 1).Line : index.Known();
    for (std::int64_t line = first; line < end; ++line) Raise(window, CellsOf(window, line));
  }
}

// The end of the input, as the stored path marks it: the low tone. Counting
// that stopped for want of memory says so instead, as reading does.
int EndOfInput(ViwWindow* window) {
  if (In.NoMemory || In.TooMany) {
    int rc = In.NoMemory ? ViwErrNoMemory : ViwErrTooManyLines;
    ViwStoppedStoring(window, rc);
    return rc;
  }
  DosBeep(60, 80);
  return -1;
}

// A scan of the text, the lines of the settings' highlights coloured. Once
// the scan has run KeyLookAfter, progress is asked every 25 ms and stops it
// when it says so.
ScanResult Scan(ScanRequest request, const std::function<bool(std::int64_t)>& progress = nullptr) {
  auto begun = std::chrono::steady_clock::now();
  request.Highlights = &In.Highlights;
  // Lines past the window's count are not counted.
  request.StopLine = request.StopLine < 0 ? LineLimit() : std::min(request.StopLine, LineLimit());
  if (progress)
    request.Poll = [&](std::int64_t lines) {
      return (Seam().ScanPollsEveryBlock || std::chrono::steady_clock::now() - begun >= KeyLookAfter) &&
             progress(lines);
    };
  std::int64_t size = In.File.Size();
  request.End = size < 0 ? In.Index.Tail() : static_cast<std::uint64_t>(size);
  if (request.End < In.Index.Scanned()) {
    // Shorter than what was counted already.
    In.Ended = true;
    ForgetSlots();
    return {ScanResult::Shrunk, -1, 0};
  }
  ScanResult result = ScanFile(In.File, In.Index, request);
  // The workers' buffers go back to the system, not to their arenas.
  if (request.Threads != 1) malloc_trim(0);
  if (result.How == ScanResult::Failed || result.How == ScanResult::Shrunk) {
    In.Ended = true;
    In.NoMemory = result.How == ScanResult::Failed && result.Error == ENOMEM;
    ForgetSlots();
  }
  return result;
}

// Counted to the end, and the file has not grown since (what it gained is
// counted on, as reading on would have met it).
bool CountDone() {
  if (In.Ended || In.TooMany) return true;
  if (In.Index.Known() > LineLimit()) {
    In.TooMany = true;
    return true;
  }
  if (!In.Index.Complete()) return false;
  std::int64_t size = In.File.Size();
  if (size < 0 || static_cast<std::uint64_t>(size) <= In.Index.Tail()) return true;
  In.Index.Reopen();
  In.TailRead = false;
  ForgetSlots();
  return false;
}

// Lines [0, count) shown to the window, as far as they are counted.
void Reveal(ViwWindow* window, std::int64_t count) {
  count = std::min({count, Showable(), LineLimit()});
  if (count > window->LineCount) {
    window->LineCount = static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
    MeasureRevealed(window);
  }
}

// Counts until at least lines are known, or the end. A few more lines (the
// first screen, a page, an idle look) take one block on one thread, which is
// sooner than waking the others and reading their blocks too.
// Idle counting stops once it has run KeyLookAfter and a poll comes, so that a
// line of gigabytes does not hold the keys up; the window asks again. Other
// callers wait for their lines, as reading them would.
void CountLines(std::int64_t lines, bool idle) {
  while (Showable() < lines && !CountDone()) {
    ScanRequest request;
    request.StopLine = lines - 1;
    if (lines - 1 == In.Index.Known()) request.StopScanned = In.Index.Tail() + PartialShownBytes;
    if (lines - In.Index.Known() < FewLines) request.Threads = 1;
    // The first lines of the file (the first screen) are in its first bytes.
    if (In.Index.Scanned() == 0 && lines <= FirstLines) request.BlockSize = FirstBlockBytes;
    if (!idle) {
      Scan(request);
    } else if (Scan(request, [](std::int64_t) { return true; }).How == ScanResult::Stopped) {
      return;
    }
  }
}

// A look through to the end that found nothing: every line counted is shown,
// and the end is met as reading would meet it.
void RevealToTheEnd(ViwWindow* window) {
  Reveal(window, In.Index.Known());
  if (window->AtEof) return;
  window->AtEof = 1;
  EndOfInput(window);
}

int ReadMany(ViwWindow* window, int mode) {
  const std::int64_t before = window->LineCount;
  if (In.Hex) {
    std::int64_t size = In.File.Size();
    std::int64_t total = HexLineCount(size < 0 ? 0 : static_cast<std::uint64_t>(size));
    std::int64_t want = mode >= 1 ? before + mode : mode == ViwReadToSelectable ? before + 1 : total;
    window->LineCount = static_cast<std::int32_t>(std::min<std::int64_t>({want, total, LineLimit()}));
    MeasureRevealed(window);
    if (mode == ViwReadEndStep && window->LineCount > before) return 0;  // shown before the tone
    if (total > LineLimit() && window->LineCount == LineLimit() && (want > LineLimit() || mode < ViwReadToSelectable))
      In.TooMany = true;
    return In.TooMany || want > total || mode < ViwReadToSelectable ? EndOfInput(window) : 0;
  }
  if (mode == ViwReadEndStep) {
    // The whole count in one scan; meanwhile the frames show the file's last
    // lines and how far the count has come, and a key typed stops it (and is
    // the window's next).
    bool typed = false;
    if (!CountDone())
      Scan(ScanRequest{}, [&](std::int64_t lines) {
        Reveal(window, lines);
        if (!ViwPaintTail(window)) ViwPaint(window);
        ViwMessage(window, "Please wait - Up to line #%lu...", static_cast<unsigned long>(lines));
        typed = ViwKeyTyped(window);
        return typed;
      });
    Reveal(window, In.Index.Known());
    // The last lines are shown before the tone of the end, which waits.
    if (typed || !CountDone() || window->LineCount > before) return 0;
    In.TailRead = false;
    return EndOfInput(window);
  }
  if (mode == ViwReadToEnd) {
    while (!CountDone()) {
      if (Scan(ScanRequest{}).How == ScanResult::Stopped) {
        Reveal(window, In.Index.Known());
        return 0;
      }
    }
    Reveal(window, In.Index.Known());
    return EndOfInput(window);
  }
  std::int64_t want = before + std::max(mode, 1);
  CountLines(want, (window->ViewState & ViwStateIdleRead) != 0);
  Reveal(window, want);
  // As the stored path does: asked for more lines than there are, it meets the end.
  if (window->LineCount < want && CountDone()) return EndOfInput(window);
  return 0;
}

// Letters beyond ASCII fold as characters in UTF-8 (the search's and the
// highlights' rule); the block scan folds bytes, so such a string is not
// looked for by it.
bool FoldsAsCharacters(std::string_view text) {
  return ConsoleTextIsUtf8() &&
         std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::int32_t SkipTo(ViwWindow* window, std::int32_t from) {
  if (In.Hex || !window->SearchText || FoldsAsCharacters(window->SearchText)) return from;
  In.Needle.Upper = window->SearchText;
  UpperCaseInPlace(In.Needle.Upper.data(), In.Needle.Upper.size());
  if (In.Needle.Upper.empty()) return from;
  for (;;) {
    if (from >= In.Index.Known() && CountDone()) break;
    ScanRequest request;
    request.Search = &In.Needle;
    request.SearchFrom = from;
    std::int64_t reached = from;
    ScanResult r = Scan(request, [&](std::int64_t lines) {
      // As the stored lines' search does: a look at the keys every 1024 lines.
      if (lines < reached + 1024) return false;
      reached = lines;
      return ViwStoppedByKey(window, "Search stopped at line %ld (N searches on)", static_cast<long>(reached + 1));
    });
    if (r.How == ScanResult::Found && r.Line >= LineLimit()) {
      In.TooMany = true;
      break;
    }
    if (r.How == ScanResult::Found) {
      Reveal(window, std::int64_t{r.Line} + 1);
      return static_cast<std::int32_t>(r.Line);
    }
    if (r.How == ScanResult::Stopped) {
      // N goes on from where it stopped.
      Reveal(window, reached);
      window->SearchLine = static_cast<std::int32_t>(std::min<std::int64_t>(reached, window->LineCount));
      return ViwSkipStopped;
    }
    if (CountDone()) break;
    from = static_cast<std::int32_t>(In.Index.Known());
  }
  RevealToTheEnd(window);
  return -1;
}

}  // namespace

bool InPlaceOpen(int fd, bool hex) {
  InPlaceClose();
  if (Seam().StoreEveryLine || fd < 0 || !IsSeekableFile(fd)) return false;
  for (int h = 0; h < std::clamp(Opt.HighlightCount, 0, MaxHighlights); ++h) {
    if (!Opt.Highlights[h].Text) continue;
    // A highlight string that folds as characters is matched line by line:
    // the lines are stored.
    if (!hex && FoldsAsCharacters(Opt.Highlights[h].Text)) {
      InPlaceClose();
      return false;
    }
    In.Highlights.push_back({Opt.Highlights[h].Text, Opt.Highlights[h].Attr});
  }
  In.Active = true;
  In.Hex = hex;
  In.File = FileBytes(fd);
  return true;
}

void InPlaceClose() { In = InPlaceFile{}; }

bool InPlaceActive() { return In.Active; }

int InPlaceRegrown(ViwWindow* window) {
  std::int64_t size = In.File.Size();
  if (size < 0) return 0;
  if (In.Hex) return HexLineCount(static_cast<std::uint64_t>(size)) > window->LineCount ? 1 : 0;
  return static_cast<std::uint64_t>(size) > In.Index.Tail() ? 1 : 0;
}

std::size_t InPlaceIndexBytes() { return In.Index.MemoryBytes(); }

void InPlaceAttach(ViwWindow& window) {
  window.LineAt = LineAt;
  window.ReadMany = ReadMany;
  window.ReadMore = nullptr;
  window.SkipTo = In.Hex ? nullptr : SkipTo;
  window.TailLine = In.Hex ? nullptr : TailLine;
  window.MeasureLines = MeasureLines;
  In.Measured = 0;
  In.LongestGroup = 0;
  In.Unmeasured.clear();
}

std::int32_t InPlaceHighlighted(ViwWindow& window, std::int32_t from, bool forwards) {
  auto highlighted = [&](std::int64_t line) {
    std::uint8_t attr = In.Hex ? 0 : In.Index.AttrOf(line);
    return attr != 0 && attr != Opt.DefaultLineColor;
  };
  if (!forwards) {
    for (std::int64_t at = In.Index.NextWithAttr(from, false); at >= 0; at = In.Index.NextWithAttr(at, false))
      if (at < window.LineCount && highlighted(at)) return static_cast<std::int32_t>(at);
    return -1;
  }
  if (In.Hex) {
    ReadMany(&window, ViwReadToEnd);
    window.AtEof = 1;
    return -1;
  }
  std::int64_t at = from;
  for (;;) {
    std::int64_t next = In.Index.NextWithAttr(at, true);
    if (next >= LineLimit()) {
      In.TooMany = true;
      break;
    }
    if (next >= 0) {
      if (highlighted(next)) {
        Reveal(&window, next + 1);
        return static_cast<std::int32_t>(next);
      }
      at = next;
      continue;
    }
    if (CountDone()) break;
    ScanRequest request;
    request.StopAtAttr = true;
    request.SearchFrom = std::max(at + 1, In.Index.Known());
    ScanResult r = Scan(request, [&](std::int64_t lines) {
      return ViwStoppedByKey(&window, "Stopped looking at line %ld", static_cast<long>(lines + 1));
    });
    if (r.How == ScanResult::Stopped) return InPlaceStopped;
  }
  RevealToTheEnd(&window);
  return -1;
}
