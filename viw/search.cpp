// Search in a browse window: the find, next and previous commands, the built-in
// matcher and the placing of a match.
//
// The search position is SearchLine and SearchCol; after a match Found is set
// and FoundStart..FoundEnd (inclusive) mark it in its line, which the painter
// draws in FoundAttr. A search that runs off the end beeps and sets
// SearchRestart: the next one starts over from the first line (forwards) or,
// after reading everything, the last line (backwards). Letters a to z match
// either case, and in UTF-8 the letters of a simple upper/lower pair (é/É);
// every other byte, NUL included, matches only itself.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "viw_internal.h"

namespace {

constexpr std::size_t EntrySize = EditTextSize;

// The upper-case mapping that keys and highlight strings use too.
constexpr const std::array<unsigned char, 256>& Fold = UpperCaseTable;

// What is looked for, and where its first byte may stand: the byte itself and,
// for a letter, the first byte of its other case.
struct Needle {
  std::string_view Text;
  bool Utf8;
  unsigned char First;
  unsigned char Other;
};

unsigned char LeadByte(char32_t ch) {
  std::string bytes;
  AppendUtf8(bytes, ch);
  return static_cast<unsigned char>(bytes[0]);
}

Needle NeedleOf(std::string_view text, bool utf8) {
  auto first = static_cast<unsigned char>(text[0]);
  Decoded d = utf8 && first >= 0x80 ? DecodeUtf8(text) : Decoded{0, 0};
  if (d.Length) return Needle{text, utf8, first, LeadByte(CaseMate(d.Char))};
  unsigned char upper = Fold[first];
  bool letter = upper >= 'A' && upper <= 'Z';
  return Needle{text, utf8, upper, letter ? static_cast<unsigned char>(upper | 0x20) : upper};
}

// The length of the match that starts at text and ends by end, or -1. ASCII
// letters match either case; in UTF-8 so do the letters of a simple pair, whose
// two forms may differ in length.
long MatchLength(const Needle& n, const char* text, const char* end) {
  const std::string_view needle = n.Text;
  std::size_t i = 0;
  const char* p = text;
  while (i < needle.size()) {
    if (p == end) return -1;
    auto nb = static_cast<unsigned char>(needle[i]);
    auto tb = static_cast<unsigned char>(*p);
    if (nb < 0x80 || !n.Utf8) {
      if (Fold[nb] != Fold[tb]) return -1;
      ++i;
      ++p;
      continue;
    }
    Decoded dn = DecodeUtf8(needle.substr(i));
    Decoded dt = DecodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (!dn.Length) {  // a byte that is not UTF-8 matches itself
      if (nb != tb) return -1;
      ++i;
      ++p;
      continue;
    }
    if (!dt.Length || (dn.Char != dt.Char && FoldCase(dn.Char) != FoldCase(dt.Char))) return -1;
    i += dn.Length;
    p += dt.Length;
  }
  return p - text;
}

const char* Next(const char* from, const char* end, unsigned char c) {
  const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return hit ? static_cast<const char*>(hit) : end;
}

const char* Prev(const char* begin, const char* end, unsigned char c) {
  const void* hit = memrchr(begin, c, static_cast<std::size_t>(end - begin));
  return hit ? static_cast<const char*>(hit) : nullptr;
}

struct Match {
  long Start;  // -1: none
  long Length;
};

// The first match that starts at from .. last within text[0, size), or none.
// Each form of the first byte is looked up once per occurrence, so a line is
// read once.
Match FindForwards(const Needle& n, const char* text, long size, long from, long last) {
  if (from > last) return {-1, 0};
  const char* end = text + last + 1;
  const char* p = text + from;
  const char* first = Next(p, end, n.First);
  const char* other = n.Other == n.First ? end : Next(p, end, n.Other);
  while (true) {
    const char* hit = std::min(first, other);
    if (hit == end) return {-1, 0};
    long length = MatchLength(n, hit, text + size);
    if (length >= 0) return {hit - text, length};
    p = hit + 1;
    if (first == hit) first = Next(p, end, n.First);
    if (other == hit) other = Next(p, end, n.Other);
  }
}

// The last match that starts at 0 .. last, or none.
Match FindBackwards(const Needle& n, const char* text, long size, long last) {
  if (last < 0) return {-1, 0};
  const char* end = text + last + 1;
  const char* first = Prev(text, end, n.First);
  const char* other = n.Other == n.First ? nullptr : Prev(text, end, n.Other);
  while (first || other) {
    const char* hit = std::max(first, other);
    long length = MatchLength(n, hit, text + size);
    if (length >= 0) return {hit - text, length};
    if (first == hit) first = Prev(text, hit, n.First);
    if (other == hit) other = Prev(text, hit, n.Other);
  }
  return {-1, 0};
}

}  // namespace

int ViwFind(ViwWindow* window) {
  if (!window->SearchText) {
    ViwBeep();
    return 0;
  }
  char entry[EntrySize] = {};
  if (int rc = ViwAskSearch(window, entry)) return rc;
  entry[EntrySize - 1] = '\0';
  ViwTrimRight(entry);
  if (entry[0] == '\0') {
    ViwBeep();
    return ViwErrEmptySearch;
  }
  window->SearchLine = window->BarLine < 0 ? 0 : window->BarLine;
  window->SearchCol = 0;
  window->SearchItem = nullptr;
  window->SearchRestart = 0;
  window->Found = 0;
  std::memcpy(window->SearchText, entry, std::strlen(entry) + 1);
  window->SearchActive = 1;
  return ViwFindNext(window);
}

int ViwFindNext(ViwWindow* window) {
  if (!window->SearchText) {
    ViwBeep();
    return 0;
  }
  ViwMessage(window, "Searching Forwards, Please wait...");
  ConsoleSendFrame();  // a search shows nothing else until it ends
  if (window->SearchRestart) {
    window->SearchLine = 0;
    window->SearchCol = 0;
    window->SearchRestart = 0;
  } else if (window->Found) {
    // One column after the last match's start, so overlapping matches count.
    window->SearchCol = window->FoundStart + 1;
  }
  if (window->SearchLine < 0) window->SearchLine = 0;

  int result = 0;
  // A key stops it, on an endless input too; N goes on from the line it
  // stopped at. A source that can look for the text itself skips the lines
  // without it (and looks at the keys meanwhile).
  const char stopped[] = "Search stopped at line %ld (N searches on)";
  const bool skip = window->SkipTo && window->Matcher == ViwDefaultMatch;
  std::uint32_t steps = 0;
  for (bool first = true;; ++window->SearchLine, window->SearchCol = 0, first = false) {
    bool stop = !first && ViwLooksAtKeys(++steps) &&
                ViwStoppedByKey(window, stopped, window->SearchLine + 1);
    if (!stop && skip && window->SearchCol <= 0) {
      std::int32_t next = window->SkipTo(window, window->SearchLine);
      if (next == ViwSkipStopped) {
        window->Found = 0;
        window->SearchCol = 0;
        return result;
      }
      if (next < 0) break;
      window->SearchLine = next;
    }
    if (!stop && window->SearchLine >= window->LineCount) {
      ViwReadMore(window, 1, 1);
      if (window->SearchLine >= window->LineCount) {
        if (window->AtEof) break;
        // Nothing came yet: a key ends the search, else it waits on (a
        // followed file).
        stop = ViwStoppedByKey(window, stopped, window->SearchLine + 1, true);
        if (!stop) {
          --window->SearchLine;
          continue;
        }
      }
    }
    if (stop) {
      window->Found = 0;
      window->SearchCol = 0;
      return result;
    }
    window->SearchItem = ViwLineAt(window, window->SearchLine);
    result = window->Matcher(window, 1);
    if (window->Found) {
      ViwShowFound(window);
      ViwMessage(window, nullptr);
      return result;
    }
  }
  window->SearchLine = 0;
  window->Found = 0;
  window->SearchRestart = 1;
  ViwBeep();
  if (!ViwSayNoMemory(window)) ViwMessage(window, nullptr);
  return result;
}

int ViwFindPrev(ViwWindow* window) {
  if (!window->SearchText) {
    ViwBeep();
    return 0;
  }
  ViwMessage(window, "Searching Backwards, Please wait...");
  ConsoleSendFrame();
  bool fresh;
  if (window->SearchRestart) {
    if (!window->AtEof) {
      ViwMessage(window, "Reading to the end, please wait...");
      ConsoleSendFrame();
      ViwReadMore(window, ViwReadToEnd, 1);
      ViwMessage(window, nullptr);
      // A key stopped the reading: the next P reads on. (Without a key, a
      // followed file has been read as far as it goes for now.)
      if (!window->AtEof &&
          ViwStoppedByKey(window, "Search stopped: read up to line %ld", window->LineCount, true))
        return 0;
      ViwSayNoMemory(window);
    }
    window->SearchLine = window->LineCount - 1;
    window->SearchRestart = 0;
    fresh = true;
  } else {
    // Only matches that start before the last one's start.
    window->SearchCol = window->FoundStart;
    fresh = false;
  }
  if (window->SearchLine > window->LineCount - 1) {
    window->SearchLine = window->LineCount - 1;
    fresh = true;
  }

  int result = 0;
  std::uint32_t steps = 0;
  for (bool first = true; window->SearchLine >= 0; --window->SearchLine, fresh = true, first = false) {
    if (!first && ViwLooksAtKeys(++steps) &&
        ViwStoppedByKey(window, "Search stopped at line %ld (P searches on)", window->SearchLine + 1)) {
      window->Found = 0;
      return result;
    }
    const ViwLine* line = ViwLineAt(window, window->SearchLine);
    window->SearchItem = line;
    if (fresh)
      window->SearchCol = line->Length;
    result = window->Matcher(window, 0);
    if (window->Found) {
      ViwShowFound(window);
      ViwMessage(window, nullptr);
      return result;
    }
  }
  window->Found = 0;
  window->SearchRestart = 1;
  window->SearchLine = window->LineCount - 1;
  ViwBeep();
  ViwMessage(window, nullptr);
  return result;
}

int ViwAskSearch(ViwWindow* window, char* buffer) {
  return ViwPrompt(window, "Search For:", buffer, window->Cols, window->SearchHistory);
}

int ViwShowFound(ViwWindow* window) {
  window->BarLine = window->SearchLine;
  if (ViwScrollMode(window)) window->TopLine = window->SearchLine;
  window->ColumnOffset = 0;
  const long long cols = window->Cols;
  // The match's place in cells of the line as shown.
  long long start = window->FoundStart, end = window->FoundEnd + 1LL;
  if (const ViwLine* line = window->SearchLine >= 0 && window->SearchLine < window->LineCount
                                ? ViwLineAt(window, window->SearchLine)
                                : nullptr;
      line && start >= 0 && start < line->Length && end > start) {
    ColumnSpan span = LineFormColumnsOf(ViwLineForm(window), std::string_view(line->Text, static_cast<std::size_t>(line->Length)),
                                        static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end - 1));
    start = static_cast<long long>(span.First);
    end = static_cast<long long>(span.End);
  }
  if (start <= cols - 1) return 0;
  long long width = end - start;
  // Centred when it fits, else its start in the middle column.
  window->ColumnOffset = static_cast<std::int32_t>(width <= cols ? start - (cols - width) / 2 : start - cols / 2);
  return 0;
}

char* ViwTrimRight(char* text) {
  char* end = text + std::strlen(text);
  while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n')) --end;
  *end = '\0';
  return end;
}

int ViwDefaultMatch(ViwWindow* window, int forwards) {
  window->Found = 0;
  const ViwLine* line = window->SearchItem;
  if (!line || !window->SearchText) return 0;
  const std::string_view text(window->SearchText);
  if (text.empty()) return 0;
  const Needle needle = NeedleOf(text, window->Charset != ViwCharsetCp437);
  const LineForm form = ViwLineForm(window);
  const std::string_view bytes(line->Text, static_cast<std::size_t>(line->Length));
  // A line with escapes is searched in its visible text; the match's bytes are
  // then placed back in the line's own.
  static std::string visible;
  static std::vector<std::uint32_t> sourceOf;
  const bool escapes = LineFormHasEscapes(form, bytes);
  long searchCol = window->SearchCol;
  if (escapes) {
    visible = LineFormVisible(form, bytes, &sourceOf);
    searchCol = std::lower_bound(sourceOf.begin(), sourceOf.end(), static_cast<std::uint32_t>(std::max<long>(searchCol, 0))) -
                sourceOf.begin();
  }
  const char* searched = escapes ? visible.data() : line->Text;
  const long size = escapes ? static_cast<long>(visible.size()) : line->Length;
  const long lastStart = size - 1;
  Match m = forwards ? FindForwards(needle, searched, size, std::max<long>(searchCol, 0), lastStart)
                     : FindBackwards(needle, searched, size, std::min<long>(lastStart, searchCol - 1));
  if (m.Start < 0) return 0;
  long start = m.Start, end = m.Start + std::max<long>(m.Length, 1) - 1;
  if (escapes) {
    start = sourceOf[static_cast<std::size_t>(start)];
    end = sourceOf[static_cast<std::size_t>(end)];
  }
  window->Found = 1;
  window->FoundStart = static_cast<std::int32_t>(start);
  window->FoundEnd = static_cast<std::int32_t>(end);
  return 0;
}

long ViwFindText(std::string_view text, std::string_view needle, bool utf8) {
  if (needle.empty()) return 0;
  const long size = static_cast<long>(text.size());
  return FindForwards(NeedleOf(needle, utf8), text.data(), size, 0, size - 1).Start;
}

std::string_view ViwShownText(const ViwWindow* window, std::string_view line, std::string& store) {
  const LineForm form = ViwLineForm(window);
  if (!LineFormHasEscapes(form, line)) return line;
  store = LineFormVisible(form, line);
  return store;
}
