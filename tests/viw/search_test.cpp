// Search: find, next and previous through the key loop and directly, the restart
// after a search that ran off the end, the built-in matcher and the placing of a
// match.
#include <cstring>
#include <string>

#include "browse_fixture.h"

namespace {

// Gives the tests three ways in: the keys, ViwFindNext and ViwFindPrev after SetSearch, and the
// matcher alone through MatchBothWays.
class SearchTest : public BrowseTest {
 protected:
  // Where the last search left the match: line, first and last column.
  std::tuple<std::int32_t, int, int> Match() const {
    return {w.Found ? w.SearchLine : -1, w.FoundStart, w.FoundEnd};
  }
  // Puts the window in the state of a search that has been entered but not yet run: it starts at
  // column 0 of the bar line, with no match and no restart pending.
  void SetSearch(const char* text) {
    std::strcpy(searchText, text);
    w.SearchActive = 1;
    w.SearchRestart = 0;
    w.Found = 0;
    // BarLine is -1 when there is no bar, and the search then starts at the first line.
    w.SearchLine = w.BarLine < 0 ? 0 : w.BarLine;
    w.SearchCol = 0;
  }
  // The matcher's start on a line of its own, forwards from the line's start
  // and backwards from its end (-1: none); the last match stays in Found*.
  std::tuple<int, int> MatchBothWays(const std::string& line, const char* needle) {
    ViwFreeLines(&w);
    Add(line);
    std::strcpy(searchText, needle);
    // ViwDefaultMatch looks at SearchItem and SearchCol, which a direct call has to set itself.
    // Starting backwards at the line's length puts every possible start before the limit.
    w.SearchItem = w.Lines[0];
    w.SearchCol = 0;
    EXPECT_EQ(ViwDefaultMatch(&w, 1), 0);
    int forwards = w.Found ? w.FoundStart : -1;
    w.SearchCol = w.Lines[0]->Length;
    ViwDefaultMatch(&w, 0);
    return {forwards, w.Found ? w.FoundStart : -1};
  }
};

using Spot = std::tuple<std::int32_t, int, int>;

TEST_F(SearchTest, SlashAsksForASearchLikeF) {
  OpenWithLines({"nothing here", "xABCabc"});
  EXPECT_EQ(Run("/abc<Enter>"), -1);
  EXPECT_EQ(std::string(searchText), "abc");
  EXPECT_EQ(Match(), Spot(1, 1, 3));
  EXPECT_TRUE(con.Tones.empty());
}

// The match ignores case, so "abc" is found at 1-3 and at 4-6 of "xABCabc". Next and previous step
// between the two on the same line before they would go on to another.
TEST_F(SearchTest, FindNextPrevThroughTheKeys) {
  OpenWithLines({"nothing here", "xABCabc"});
  EXPECT_EQ(Run("fabc<Enter>"), -1);
  EXPECT_EQ(std::string(searchText), "abc");
  EXPECT_EQ(w.SearchActive, 1);
  EXPECT_EQ(Match(), Spot(1, 1, 3));
  EXPECT_EQ(w.BarLine, 1);
  EXPECT_EQ(RowAttr(1, 1), FoundAttr);
  EXPECT_EQ(RowAttr(1, 3), FoundAttr);
  // Column 4 begins the second occurrence, yet keeps the bar's colour: just the current match is
  // marked, not all that are in view.
  EXPECT_EQ(RowAttr(1, 4), BarAttr);
  EXPECT_EQ(Status().substr(0, 6), "L2 C1 ") << "the status text is back";
  Run("n");
  EXPECT_EQ(Match(), Spot(1, 4, 6));
  Run("P");
  EXPECT_EQ(Match(), Spot(1, 1, 3));
  EXPECT_TRUE(con.Tones.empty());
}

// The next search starts one column after the last match's start, not after its end, so "aa" is
// found at 0, 1 and 2 of "aaaa". Going back looks for a start before the current one, which gives
// 1 and 0.
TEST_F(SearchTest, OverlappingMatchesBothWays) {
  OpenWithLines({"aaaa"});
  SetSearch("aa");
  std::vector<int> starts;
  for (int i = 0; i < 3; ++i) {
    ViwFindNext(&w);
    starts.push_back(w.FoundStart);
  }
  for (int i = 0; i < 2; ++i) {
    ViwFindPrev(&w);
    starts.push_back(w.FoundStart);
  }
  EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 1, 0}));
  EXPECT_TRUE(con.Tones.empty());
}

TEST_F(SearchTest, EntryLosesTrailingBlanksOnly) {
  OpenWithLines({"xab ab"});
  // The leading blank must survive: " ab" is found at 3-5, while "ab" would already be found at 1.
  Run("f ab <Enter>");
  EXPECT_EQ(std::string(searchText), " ab");
  EXPECT_EQ(Match(), Spot(0, 3, 5));
}

TEST_F(SearchTest, TrimRight) {
  struct Case {
    const char* Label;
    const char* Text;
    const char* Want;
  } cases[] = {
      {"blanks, tabs and line feeds", "ab \t\n ", "ab"},
      {"a carriage return stays", "ab\r", "ab\r"},
      {"leading blanks stay", "  ab", "  ab"},
      {"blanks only", " \t ", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    std::strcpy(buffer, c.Text);
    // The returned pointer is the new end of the text, where the closing NUL now stands, so a
    // caller can test for an empty result or take the length from it.
    char* end = ViwTrimRight(buffer);
    EXPECT_EQ(std::string(buffer), c.Want) << c.Label;
    EXPECT_EQ(end, buffer + std::strlen(c.Want)) << c.Label;
  }
}

TEST_F(SearchTest, EmptyEntryIsRefused) {
  OpenWithLines({"abc", "abc"});
  std::strcpy(searchText, "old");
  // Set to 0 first so that the test can see that a refused entry does not switch the search on.
  // The old text must also stay, so the entry may not be edited in place in SearchText.
  w.SearchActive = 0;
  con.PushKeys("<Enter>");
  EXPECT_EQ(ViwFind(&w), ViwErrEmptySearch);
  con.PushKeys("   <Enter>");
  EXPECT_EQ(ViwFind(&w), ViwErrEmptySearch);
  EXPECT_EQ(std::string(searchText), "old");
  EXPECT_EQ(w.SearchActive, 0);
  EXPECT_EQ(Beeps(), 2);
}

// Without a search text all three calls beep and return 0. A missing status row is a different
// refusal with its own error code, as there is no place to ask for the text.
TEST_F(SearchTest, RefusalsWithoutSearchTextOrStatusRow) {
  w.SearchText = nullptr;
  OpenWithLines({"abc"});
  EXPECT_EQ(ViwFind(&w), 0);
  EXPECT_EQ(ViwFindNext(&w), 0);
  EXPECT_EQ(ViwFindPrev(&w), 0);
  EXPECT_EQ(Beeps(), 3);

  w.SearchText = searchText;
  w.StatusText = nullptr;
  EXPECT_EQ(ViwFind(&w), ViwErrNoStatusRow);
  EXPECT_EQ(w.SearchActive, 0);
}

TEST_F(SearchTest, FindStartsAtTheBarLine) {
  std::vector<std::string> lines = Numbered(20);
  lines[9] = "key on 9";
  lines[10] = "key on 10";
  OpenWithLines(lines);
  w.BarLine = 10;
  Run("fkey<Enter>");
  EXPECT_EQ(Match(), Spot(10, 0, 2)) << "the bar line itself, from column 0";
  Run("n");
  EXPECT_EQ(Beeps(), 1) << "ran off the end";
  EXPECT_EQ(w.Found, 0);
  EXPECT_EQ(w.SearchRestart, 1);
  EXPECT_EQ(w.SearchLine, 0);
  EXPECT_EQ(w.BarLine, 10) << "the bar stays where it was";
  Run("n");
  EXPECT_EQ(Match(), Spot(9, 0, 2)) << "starts over from the first line";
}

TEST_F(SearchTest, PrevAfterAFailedSearchReadsAllAndStartsAtTheEnd) {
  std::vector<std::string> lines = Numbered(60);
  lines[5] = "find me";
  lines[55] = "find me too";
  OpenWithSource(lines);
  ViwReadMore(&w, 10, 0);
  std::vector<std::string> statuses;
  // Runs on each read and notes the status row whenever it has changed, because the message shown
  // during the reading is gone when the call returns.
  src.OnRead = [&] {
    std::string s = Status();
    if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
  };
  w.BarLine = 6;
  SetSearch("find");
  w.SearchRestart = 1;  // as after a search that found nothing
  ViwFindPrev(&w);
  EXPECT_EQ(w.AtEof, 1);
  EXPECT_EQ(w.LineCount, 60);
  EXPECT_EQ(Match(), Spot(55, 0, 3));
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses[0].substr(0, 16), "Reading to the e");
  ViwFindPrev(&w);
  EXPECT_EQ(Match(), Spot(5, 0, 3));
  ViwFindPrev(&w);
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(w.SearchLine, 59);
  EXPECT_EQ(w.SearchRestart, 1);
  ViwFindNext(&w);
  EXPECT_EQ(Match(), Spot(5, 0, 3)) << "after a failed backward search, forward starts at 0";
}

TEST_F(SearchTest, NextAfterAFailedSearchStartsAtTheTop) {
  OpenWithLines({"ab", "x", "ab"});
  SetSearch("ab");
  w.BarLine = 2;
  w.SearchLine = 2;
  ViwFindNext(&w);
  EXPECT_EQ(Match(), Spot(2, 0, 1));
  ViwFindNext(&w);
  EXPECT_EQ(Beeps(), 1);
  ViwFindPrev(&w);
  EXPECT_EQ(Match(), Spot(2, 0, 1)) << "after a failed forward search, backward starts at the end";
}

TEST_F(SearchTest, ForwardSearchReadsOneLineAtATime) {
  std::vector<std::string> lines = Numbered(100);
  lines[50] = "the needle";
  OpenWithSource(lines);
  ViwReadMore(&w, 1, 0);
  SetSearch("NEEDLE");
  std::string during;
  src.OnRead = [&] {
    if (during.empty()) during = Status();
  };
  EXPECT_EQ(ViwFindNext(&w), 0);
  EXPECT_EQ(Match(), Spot(50, 4, 9));
  EXPECT_EQ(w.LineCount, 51) << "no further than the match";
  EXPECT_EQ(during.substr(0, 16), "Searching Forwar");
}

TEST_F(SearchTest, SearchMessages) {
  // 40 columns leave 36 for the text, room for both messages in full (34 and 35 characters).
  w.Cols = 40;
  OpenWithLines({"abc"});
  SetSearch("abc");
  // The matcher is a lambda without captures, as a local it captured would keep it from becoming a
  // plain function pointer. A static can be named inside it, and is cleared in case the test runs
  // more than once in the process.
  static std::string seen;
  seen.clear();
  w.Matcher = [](ViwWindow* win, int forwards) -> int {
    seen = static_cast<MemoryConsole*>(ConsoleCurrent())->Text(
        static_cast<std::uint16_t>(win->ScreenRow + win->Rows), win->ScreenCol, 36);
    win->Found = 0;
    return forwards ? 7 : 8;
  };
  EXPECT_EQ(ViwFindNext(&w), 7) << "the matcher's result is handed back";
  EXPECT_EQ(seen, Padded("Searching Forwards, Please wait...", 36));
  EXPECT_EQ(ViwFindPrev(&w), 8);
  EXPECT_EQ(seen, Padded("Searching Backwards, Please wait...", 36));
  EXPECT_EQ(Status().substr(0, 6), "L1 C1 ");
}

// Each line holds at most one match, so both directions must give the same start. "@" and "`"
// differ by 0x20, just like a letter's two cases, so a fold that flips this bit without checking
// for A to Z would wrongly join them.
TEST_F(SearchTest, CaseFoldsOnlyAToZ) {
  struct Case {
    const char* Label;
    std::string Line;
    const char* Needle;
    int Start;  // -1: no match
  } cases[] = {
      {"letters in either case", "xxHeLLo", "hello", 2},
      {"accented letters are exact", "\x90t\x82", "\x82", 2},
      {"no accented fold", "\x90t", "\x82", -1},
      {"digits and punctuation", "a[1]", "[1]", 1},
      {"@ is not `", "`a", "@A", -1},
      {"across a NUL byte", std::string("ab\0cd", 5), "cd", 3},
      {"a NUL byte is no blank", std::string("ab\0cd", 5), "b cd", -1},
      {"the last column", "abcz", "z", 3},
      {"longer than the line", "ab", "abc", -1},
      {"high bytes", "\xFF\xFE\xFF", "\xFE\xFF", 1},
  };
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(MatchBothWays(c.Line, c.Needle), std::make_tuple(c.Start, c.Start));
  }
}

// In UTF-8 the letters of a simple pair match either case too; a match may
// differ from the needle in length, and is drawn on the cells it shows in.
TEST_F(SearchTest, Utf8FoldsLettersOfSimplePairs) {
  // Start and End count bytes: in "un CAFÉ noir" the É takes bytes 6 and 7, so the match is 3-7.
  // The literals are split after \xFF because "b" is a hex digit and would be read as part of the
  // escape.
  struct Case {
    const char* Label;
    std::string Line;
    const char* Needle;
    int Start, End;  // -1: no match
  } cases[] = {
      {"café finds CAFÉ", "un CAFÉ noir", "café", 3, 7},
      {"CAFÉ finds café", "café", "CAFÉ", 0, 4},
      {"ü/Ü", "Grüße ÜBER", "über", 8, 12},
      {"ж/Ж", "ЖЖук", "жж", 0, 3},
      {"a CJK string after other wide characters", "東京と日本語です", "日本語", 9, 17},
      {"no fold without a simple pair", "STRASSE", "straße", -1, -1},
      {"an accent is no other letter", "cafe", "café", -1, -1},
      {"a byte that is not UTF-8 matches itself", "a\xFF" "b", "\xFF" "b", 1, 2},
      {"ASCII as before", "xxHeLLo", "hello", 2, 6},
  };
  w.Charset = ViwCharsetUtf8;
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(MatchBothWays(c.Line, c.Needle), std::make_tuple(c.Start, c.Start));
    // FoundEnd here is that of the backward search, the last one MatchBothWays runs.
    EXPECT_EQ(w.Found ? w.FoundEnd : -1, c.End);
  }
}

TEST_F(SearchTest, Utf8MatchTypedAndDrawnOnItsCells) {
  // Switched on for the typed É and off again right after the run, before the checks, so that the
  // setting does not carry over into other tests.
  ConsoleSetTextUtf8(true);
  w.Charset = ViwCharsetUtf8;
  OpenWithLines({"first", "日本語 café!"});
  Run("fCAFÉ<Enter>");
  ConsoleSetTextUtf8(false);
  // Bytes and cells part ways here. The three wide characters take 9 bytes but 6 cells, so after
  // the blank "café" is bytes 10-14 and cells 7-10.
  EXPECT_EQ(Match(), Spot(1, 10, 14));
  EXPECT_EQ(Row(1), "日本語 café!" + std::string(8, ' '));
  for (int x = 5; x <= 12; ++x)
    EXPECT_EQ(RowAttr(1, x) == FoundAttr, x >= 7 && x <= 10) << "cell " << x;
}

// Matches start at 0, 3 and 6. Forwards SearchCol is the first start allowed, so 3 finds 3 and 4
// finds 6. Backwards the start must lie before it, so 6 finds 3, 1 finds 0 and 0 finds none.
TEST_F(SearchTest, MatcherColumns) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  Add("abXabXab");
  std::strcpy(searchText, "AB");
  w.SearchItem = w.Lines[0];
  struct Case {
    const char* Label;
    int Forwards;
    std::int16_t Col;
    int Start;
  } cases[] = {
      {"forwards from a match's start", 1, 3, 3},
      {"forwards from after it", 1, 4, 6},
      {"forwards past the last", 1, 7, -1},
      {"backwards before a start", 0, 6, 3},
      {"backwards before the first", 0, 0, -1},
      {"backwards just after the first", 0, 1, 0},
      {"a column below 0 forwards is 0", 1, -4, 0},
  };
  for (const Case& c : cases) {
    w.SearchCol = c.Col;
    ViwDefaultMatch(&w, c.Forwards);
    EXPECT_EQ(w.Found ? w.FoundStart : -1, c.Start) << c.Label;
  }
}

// With escapes read, the matcher sees the text shown: a match may span
// sequences and overstrike, never matches their bytes, and is placed on the
// bytes of its first and last characters; next and previous step over it.
TEST_F(SearchTest, MatchesTheTextShownWithEscapes) {
  w.Escapes = 1;
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  // Positions are bytes of the stored line. In the first case the sequence fills bytes 0-3, "ab"
  // is 4-5 and "c" is 10. For overstruck text the last character struck counts, so "N\bN" puts the
  // start at 2, not 0.
  struct Case {
    const char* Label;
    std::string Line;
    const char* Needle;
    int Forwards, Backwards;  // FoundStart each way, -1: none
    int End;                  // FoundEnd forwards
  } cases[] = {
      {"across sequences", "\x1B[1mab\x1B[0mc", "abc", 4, 4, 10},
      {"not in a sequence's bytes", "\x1B[31mword", "31m", -1, -1, 0},
      {"not in an OSC's text", "\x1B]0;title\ax", "title", -1, -1, 0},
      {"overstruck text", "N\bNA\bAM\bME\bE", "name", 2, 2, 11},
      {"underlined text", "_\bu_\bp", "UP", 2, 2, 5},
      {"two in a line", "\x1B[31mab\x1B[0m ab", "ab", 5, 12, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(MatchBothWays(c.Line, c.Needle), std::make_tuple(c.Forwards, c.Backwards));
    if (c.Forwards < 0) continue;
    // MatchBothWays ended with the backward search, so the forward one is run again to check its
    // own end.
    w.SearchCol = 0;
    ViwDefaultMatch(&w, 1);
    EXPECT_EQ(w.FoundEnd, c.End);
  }
  // Next from a match starts after its first character; previous before it.
  w.SearchCol = 6;
  ViwDefaultMatch(&w, 1);
  EXPECT_EQ(w.Found ? w.FoundStart : -1, 12);
  w.SearchCol = 12;
  ViwDefaultMatch(&w, 0);
  EXPECT_EQ(w.Found ? w.FoundStart : -1, 5);
  // Through the keys, the match's cells take the match colour.
  ViwFreeLines(&w);
  Add("x\x1B[32mgreen\x1B[0m");
  Run("fGREEN<Enter>");
  EXPECT_EQ(Match(), Spot(0, 6, 10));
  for (int x = 0; x < 7; ++x) EXPECT_EQ(RowAttr(0, x) == FoundAttr, x >= 1 && x <= 5) << "cell " << x;
}

// Match columns must be held in more than 16 bits: 40000 is past the signed limit of 32767 and
// 199997 past the unsigned one of 65535.
TEST_F(SearchTest, MatchesPastSixteenBitColumns) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  std::string line(200000, '.');
  line.replace(1998, 3, "key");  // across byte 2,000
  line.replace(40000, 3, "key");
  line.replace(199997, 3, "key");
  Add(line);
  std::strcpy(searchText, "key");
  w.SearchItem = w.Lines[0];
  w.SearchCol = 0;
  ViwDefaultMatch(&w, 1);
  EXPECT_EQ(w.FoundStart, 1998);
  w.SearchCol = 32001;
  ViwDefaultMatch(&w, 1);
  EXPECT_EQ(w.FoundStart, 40000);
  SetSearch("key");
  // With a restart pending, the backward search begins at the end of the last line whatever
  // SearchLine and SearchCol say, so it finds 199997 first and 40000 next.
  w.SearchRestart = 1;
  ViwFindPrev(&w);
  EXPECT_EQ(Match(), Spot(0, 199997, 199999));
  ViwFindPrev(&w);
  EXPECT_EQ(Match(), Spot(0, 40000, 40002));
}

// A match that starts within the unshifted view puts the shift at 0, even if its end is cut off.
// Otherwise it is centred: 100 - (78 - 10) / 2 = 66. One wider than the window has its start put
// in the middle: 200 - 78 / 2 = 161.
TEST_F(SearchTest, ShowFoundPlacesTheView) {
  struct Case {
    const char* Label;
    std::int16_t Start, End;
    std::int32_t Offset;
  } cases[] = {
      {"far right: centred", 100, 109, 66},
      {"starting in view", 70, 89, 0},
      {"wider than the window: start in the middle", 200, 299, 161},
      {"at the last column of the unshifted view", 77, 80, 0},
  };
  w.Cols = 78;
  w.ScreenCol = 1;
  OpenWithLines({std::string(400, 'q')});
  for (const Case& c : cases) {
    // A shift that none of the cases expects, so that a result of 0 shows it was set and not just
    // left alone.
    w.ColumnOffset = 5;
    w.SearchLine = 0;
    w.FoundStart = c.Start;
    w.FoundEnd = c.End;
    EXPECT_EQ(ViwShowFound(&w), 0);
    EXPECT_EQ(w.ColumnOffset, c.Offset) << c.Label;
  }
  w.Found = 1;
  w.FoundStart = 100;
  w.FoundEnd = 109;
  ViwShowFound(&w);
  ViwPaint(&w);
  // With the shift of 66, columns 100-109 show in cells 34-43; one cell on either side is checked
  // to stay in another colour.
  for (int x = 33; x <= 44; ++x)
    EXPECT_EQ(RowAttr(0, x) == FoundAttr, x >= 34 && x <= 43) << "screen column " << x;
}

TEST_F(SearchTest, ScrollModeMakesTheMatchTheTopLine) {
  w.Flags = ViwNoBar;
  std::vector<std::string> lines = Numbered(40);
  lines[25] = "target";
  OpenWithLines(lines);
  Run("ftarget<Enter>");
  EXPECT_EQ(w.TopLine, 25);
  EXPECT_EQ(w.BarLine, 25);
  EXPECT_EQ(RowAttr(0, 0), FoundAttr);
}

TEST_F(SearchTest, FreeingTheLinesEndsNextAndPrev) {
  OpenWithLines({"abc"});
  Run("fabc<Enter>");
  ASSERT_EQ(w.SearchActive, 1);
  ViwFreeLines(&w);
  Add("abc");
  // Freeing the lines also clears SearchActive, so both keys just beep, although the new line
  // would match the old text.
  Run("np");
  EXPECT_EQ(Beeps(), 2);
}

TEST_F(SearchTest, WindowWithoutLinesFindsNothing) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  SetSearch("x");
  EXPECT_EQ(ViwFindNext(&w), 0);
  EXPECT_EQ(ViwFindPrev(&w), 0);
  EXPECT_EQ(Beeps(), 2);
  // There is no last line to restart from, so SearchLine becomes -1; it must not be used as an
  // index without a check.
  EXPECT_EQ(w.SearchLine, -1);
}

TEST_F(SearchTest, PositionsLeftOutOfRangeAreSafe) {
  OpenWithLines({"abc", "abc"});
  SetSearch("abc");
  w.SearchLine = 50;  // as after the lines were replaced by fewer
  ViwFindPrev(&w);
  EXPECT_EQ(Match(), Spot(1, 0, 2));
  w.SearchLine = -7;
  w.SearchCol = 0;
  w.Found = 0;
  ViwFindNext(&w);
  EXPECT_EQ(Match(), Spot(0, 0, 2));
}

}  // namespace
