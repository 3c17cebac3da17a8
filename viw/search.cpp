// Search in a browse window: the find, next and previous commands, the built-in
// matcher and the placing of a match.
//
// The search position is SearchLine and SearchCol; after a match Found is set
// and FoundStart..FoundEnd (inclusive) mark it in its line, which the painter
// draws in FoundAttr. A search that runs off the end beeps and sets
// SearchRestart: the next one starts over from the first line (forwards) or,
// after reading everything, the last line (backwards). Letters a to z match
// either case; every other byte, NUL included, matches only itself.
#include <algorithm>
#include <array>
#include <cstring>

#include "viw_internal.h"

namespace {

constexpr std::size_t EntrySize = 300;

// The upper-case mapping that keys and highlight strings use too.
constexpr const std::array<unsigned char, 256>& Fold = UpperCaseTable;

bool MatchesAt(const char* text, const char* needle, long length) {
  for (long i = 0; i < length; ++i)
    if (Fold[static_cast<unsigned char>(text[i])] != Fold[static_cast<unsigned char>(needle[i])])
      return false;
  return true;
}

// Where the needle's first byte may stand: the byte itself and, for a letter,
// its other case.
struct FirstByte {
  unsigned char Upper;
  unsigned char Other;
};

FirstByte FirstOf(const char* needle) {
  unsigned char upper = Fold[static_cast<unsigned char>(needle[0])];
  bool letter = upper >= 'A' && upper <= 'Z';
  return FirstByte{upper, letter ? static_cast<unsigned char>(upper | 0x20) : upper};
}

const char* Next(const char* from, const char* end, unsigned char c) {
  const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return hit ? static_cast<const char*>(hit) : end;
}

const char* Prev(const char* begin, const char* end, unsigned char c) {
  const void* hit = memrchr(begin, c, static_cast<std::size_t>(end - begin));
  return hit ? static_cast<const char*>(hit) : nullptr;
}

// The first start at from .. last that matches, or -1. Each case of the first
// byte is looked up once per occurrence, so a line is read once.
long FindForwards(const char* text, long from, long last, const char* needle, long length) {
  if (from > last) return -1;
  FirstByte first = FirstOf(needle);
  const char* end = text + last + 1;
  const char* p = text + from;
  const char* upper = Next(p, end, first.Upper);
  const char* other = first.Other == first.Upper ? end : Next(p, end, first.Other);
  while (true) {
    const char* hit = std::min(upper, other);
    if (hit == end) return -1;
    if (MatchesAt(hit + 1, needle + 1, length - 1)) return hit - text;
    p = hit + 1;
    if (upper == hit) upper = Next(p, end, first.Upper);
    if (other == hit) other = Next(p, end, first.Other);
  }
}

// The last start at 0 .. last that matches, or -1.
long FindBackwards(const char* text, long last, const char* needle, long length) {
  if (last < 0) return -1;
  FirstByte first = FirstOf(needle);
  const char* end = text + last + 1;
  const char* upper = Prev(text, end, first.Upper);
  const char* other = first.Other == first.Upper ? nullptr : Prev(text, end, first.Other);
  while (upper || other) {
    const char* hit = std::max(upper, other);
    if (MatchesAt(hit + 1, needle + 1, length - 1)) return hit - text;
    if (upper == hit) upper = Prev(text, hit, first.Upper);
    if (other == hit) other = Prev(text, hit, first.Other);
  }
  return -1;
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
  for (;; ++window->SearchLine, window->SearchCol = 0) {
    if (window->SearchLine >= window->LineCount) {
      ViwReadMore(window, 1, 1);
      if (window->SearchLine >= window->LineCount) break;
    }
    window->SearchItem = window->Lines[window->SearchLine];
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
  ViwMessage(window, nullptr);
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
  for (; window->SearchLine >= 0; --window->SearchLine, fresh = true) {
    ViwLine* line = window->Lines[window->SearchLine];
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
                                ? window->Lines[window->SearchLine]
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
  const char* needle = window->SearchText;
  const long length = static_cast<long>(std::strlen(needle));
  if (length == 0) return 0;
  const long lastStart = long{line->Length} - length;
  long at = forwards ? FindForwards(line->Text, std::max<long>(window->SearchCol, 0), lastStart,
                                    needle, length)
                     : FindBackwards(line->Text, std::min<long>(lastStart, window->SearchCol - 1),
                                     needle, length);
  if (at < 0) return 0;
  window->Found = 1;
  window->FoundStart = static_cast<std::int32_t>(at);
  window->FoundEnd = static_cast<std::int32_t>(at + length - 1);
  return 0;
}
