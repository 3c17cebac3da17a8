// The key loop: navigation in bar, scroll and page-scroll mode, exit keys, the
// pending key and the hook, and where the loop reads ahead and how much.
#include <string>

#include "browse_fixture.h"

namespace {

using KeyLoopTest = BrowseTest;

// ---- navigation on stored lines --------------------------------------------

struct MoveCase {
  const char* Label;
  // Window flags for the case. With 0 the window is in bar mode: the bar walks over the rows and
  // the view follows it only when it has to.
  std::uint32_t Flags;
  int Lines;
  // Indexes of the lines flagged as skip lines, on which the bar does not come to rest.
  std::set<int> Skip;
  // Start state, written straight into the window, so a case can begin in mid-list without relying
  // on other keys to get there. With 10 rows, a view from Top shows the lines Top to Top + 9.
  std::int32_t Bar, Top;
  const char* Keys;
  // State once the keys are used up. For example, End on 30 lines wants bar 29 and top 20, because
  // 29 - 9 puts the last line on the bottom row. PgUp from bar 15 and top 12 wants top 6, as 15 -
  // 9 puts the bar's line there.
  std::int32_t WantBar, WantTop;
};

// 10 rows; every line stored, the input exhausted.
const MoveCase MoveCases[] = {
    // Down, bar mode
    {"Down", 0, 30, {}, 0, 0, "<Down>", 1, 0},
    {"Down off the last row scrolls", 0, 30, {}, 9, 0, "<Down>", 10, 1},
    {"Down on the last line does nothing", 0, 30, {}, 29, 20, "<Down>", 29, 20},
    {"Down jumps skip lines", 0, 30, {1, 2}, 0, 0, "<Down>", 3, 0},
    {"Down uncovers skip lines below, one a press", 0, 30, {25, 26, 27, 28, 29}, 24, 15,
     "<Down><Down>", 24, 17},
    {"...until the last line is in view", 0, 30, {25, 26, 27, 28, 29}, 24, 15,
     "<Down><Down><Down><Down><Down><Down><Down>", 24, 20},
    // Up, bar mode
    {"Up", 0, 30, {}, 5, 0, "<Up>", 4, 0},
    {"Up off the first row scrolls", 0, 30, {}, 10, 10, "<Up>", 9, 9},
    {"Up on the first line does nothing", 0, 30, {}, 0, 0, "<Up>", 0, 0},
    {"Up jumps skip lines", 0, 30, {3, 4}, 5, 0, "<Up>", 2, 0},
    {"Up uncovers one skip line above", 0, 30, {0, 1}, 2, 2, "<Up>", 2, 1},
    {"...and the other", 0, 30, {0, 1}, 2, 2, "<Up><Up>", 2, 0},
    {"...then nothing", 0, 30, {0, 1}, 2, 2, "<Up><Up><Up>", 2, 0},
    // PgDn
    {"PgDn first brings the bar's line to the top", 0, 40, {}, 5, 0, "<PgDn>", 5, 5},
    {"PgDn then moves by a page", 0, 40, {}, 5, 0, "<PgDn><PgDn>", 15, 15},
    {"PgDn with page scroll moves at once", ViwPageScroll, 40, {}, 0, 0, "<PgDn>", 10, 10},
    {"PgDn with the last line in view does nothing", 0, 30, {}, 22, 20, "<PgDn>", 22, 20},
    {"PgDn near the end stops at the last line", 0, 30, {}, 15, 15, "<PgDn>", 25, 25},
    {"...and the next does nothing", 0, 30, {}, 15, 15, "<PgDn><PgDn>", 25, 25},
    {"PgDn onto a skip line goes on to the next", 0, 40, {10}, 0, 0, "<PgDn>", 11, 11},
    {"PgDn onto trailing skip lines goes back", 0, 30, {27, 28, 29}, 17, 17, "<PgDn>", 26, 26},
    // PgUp
    {"PgUp first brings the bar's line to the bottom", 0, 40, {}, 15, 12, "<PgUp>", 15, 6},
    {"PgUp from the last row moves by a page", 0, 40, {}, 12, 3, "<PgUp>", 2, 0},
    {"PgUp with page scroll moves at once", ViwPageScroll, 40, {}, 20, 20, "<PgUp>", 10, 10},
    {"PgUp onto a skip line goes on to the previous", 0, 40, {5}, 15, 6, "<PgUp>", 4, 0},
    {"PgUp onto leading skip lines goes forward", 0, 40, {0, 1, 2}, 9, 0, "<PgUp>", 3, 3},
    // Home and End
    {"Home", 0, 30, {}, 15, 10, "<Home>", 0, 0},
    {"Home keeps leading skip lines in view", 0, 30, {0, 1, 2}, 20, 15, "<Home>", 3, 0},
    {"Home after many skip lines", 0, 30, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 20,
     15, "<Home>", 15, 6},
    {"End", 0, 30, {}, 0, 0, "<End>", 29, 20},
    {"End above trailing skip lines puts the bar on top", 0, 30, {27, 28, 29}, 0, 0, "<End>", 26,
     26},
    {"End on a short list", 0, 4, {}, 0, 0, "<End>", 3, 0},
    // scroll mode
    {"scroll Down", ViwNoBar, 30, {}, 0, 0, "<Down>", 1, 1},
    {"scroll Down with the last line in view", ViwNoBar, 30, {}, 20, 20, "<Down>", 20, 20},
    {"scroll Up", ViwNoBar, 30, {}, 5, 5, "<Up>", 4, 4},
    {"scroll Up at the top", ViwNoBar, 30, {}, 0, 0, "<Up>", 0, 0},
    {"page scroll Down", ViwPageScroll, 30, {}, 3, 3, "<Down><Down>", 5, 5},
    {"scroll Up onto a skip line: the paint moves the bar off it", ViwNoBar, 30, {4}, 5, 5, "<Up>",
     5, 4},
    {"scroll Enter does nothing", ViwNoBar, 30, {}, 5, 5, "<Enter>", 5, 5},
    // keys from other programs' habits
    {"j is Down", 0, 30, {}, 9, 0, "j", 10, 1},
    {"k is Up", 0, 30, {3, 4}, 5, 0, "k", 2, 0},
    {"Space is PgDn", 0, 40, {}, 5, 0, "  ", 15, 15},
    {"b is PgUp", 0, 40, {}, 15, 12, "b", 15, 6},
    {"j in scroll mode", ViwNoBar, 30, {}, 0, 0, "jj", 2, 2},
};

// Runs each case on its own console and window, so that no position, shift or beep carries over
// from the case before. The window gets no ReadMore, which keeps the moves on stored lines alone.
// The Esc that follows the script's last key ends the loop, hence the result -1 and KeyEsc in
// every case.
TEST_F(KeyLoopTest, Moves) {
  for (const MoveCase& c : MoveCases) {
    SCOPED_TRACE(c.Label);
    MemoryConsole fresh;
    ConsoleInstall(&fresh);
    ViwWindow win{};
    win.Rows = 10;
    win.Cols = 20;
    win.Flags = c.Flags;
    win.StatusText = "L%lu C%d";
    ViwWindowOpen(&win);
    for (int i = 0; i < c.Lines; ++i) {
      std::string text = "line " + std::to_string(i);
      ViwAddLine(&win, text.data(), static_cast<std::uint32_t>(text.size()));
      // The flag goes on after the add, since Lines[i] exists only once line i is stored.
      if (c.Skip.count(i)) win.Lines[i]->Flags |= ViwLineSkip;
    }
    // Bar and top are set after the lines they index have been stored, and before the loop first
    // looks at them.
    win.BarLine = c.Bar;
    win.TopLine = c.Top;
    fresh.PushKeys(c.Keys);
    EXPECT_EQ(ViwProcessKeys(&win), -1);
    EXPECT_EQ(win.Key, KeyEsc);
    EXPECT_EQ(win.BarLine, c.WantBar);
    EXPECT_EQ(win.TopLine, c.WantTop);
    EXPECT_TRUE(fresh.Tones.empty()) << "moves at a limit do not beep";
    ViwFreeLines(&win);
    // The case's console dies at the end of this pass, so the fixture's console must be the
    // installed one again before that.
    ConsoleInstall(&con);
  }
}

// Home and End differ in what they do to the horizontal shift. Home clears it even when the bar
// has nowhere to go. End leaves it at 16 although its target, the line "c", is one cell long and
// so lies wholly left of the view.
TEST_F(KeyLoopTest, HomeResetsTheShiftAndEndKeepsIt) {
  // The 60 cells against 20 columns allow a shift of up to 40, so the 16 set below is a valid one.
  OpenWithLines({std::string(60, 'x'), "b", "c"});
  w.ColumnOffset = 16;
  Run("<Home>");
  EXPECT_EQ(w.ColumnOffset, 0) << "even with the bar already on the first line";
  w.ColumnOffset = 16;
  Run("<End>");
  EXPECT_EQ(w.BarLine, 2);
  EXPECT_EQ(w.ColumnOffset, 16);
}

// The largest shift is the longest line's width less the window's columns, here 100 - 78 = 22,
// whichever line the bar is on. A step that would pass a limit is cut to it.
TEST_F(KeyLoopTest, ShiftStopsAtItsLimits) {
  w.ScreenCol = 1;
  w.Cols = 78;
  OpenWithLines({std::string(100, 'w'), "short"});
  std::vector<std::int32_t> seen;
  // Plays one key and notes the shift it leaves. The key goes in as the pending key, which the
  // loop takes before it looks at the keyboard, and the Esc pushed behind it ends the call. The
  // shift stays in the window from one call to the next.
  auto press = [&](const char* key) {
    w.PendingKey = KeyScript(key)[0];
    con.PushKeys("<Esc>");
    ViwProcessKeys(&w);
    seen.push_back(w.ColumnOffset);
  };
  for (int i = 0; i < 4; ++i) press("<Right>");
  for (int i = 0; i < 4; ++i) press("<Left>");
  // Steps of 8: 8, 16, then 24 cut to 22, where the fourth press changes nothing. Back again: 14,
  // 6, then -2 cut to 0, and again the fourth press changes nothing.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{8, 16, 22, 22, 14, 6, 0, 0}));
  press("<C-Right>");
  press("<C-Right>");
  press("<C-Left>");
  EXPECT_EQ(seen.back(), 0);
  // The entry before the last is the second Ctrl+Right, which was already at the limit. The single
  // Ctrl+Left after it goes all the way back to 0.
  EXPECT_EQ(seen[seen.size() - 2], 22);
  EXPECT_EQ(w.BarLine, 0) << "the bar and the view stay on their lines";
  EXPECT_TRUE(con.Tones.empty());
}

// Shifts and line lengths beyond 65535 must not wrap. The 30000-cell line gives the limit 30000 -
// 20 = 29980, and the 200000-cell line added later gives 199980.
TEST_F(KeyLoopTest, ShiftReachesPastSixteenBits) {
  OpenWithLines({std::string(30000, 'w')});
  w.ShiftStep = 100;
  Run("<Right>");
  EXPECT_EQ(w.ColumnOffset, 100);
  Run("<C-Right>");
  EXPECT_EQ(w.ColumnOffset, 29980);
  // A longer line added between two runs raises the limit but does not move the view: the next
  // step counts on from the old shift, 29980 + 100 = 30080.
  Add(std::string(200000, 'v'));
  Run("<Right>");
  EXPECT_EQ(w.ColumnOffset, 30080);
  Run("<C-Right>");
  EXPECT_EQ(w.ColumnOffset, 199980);
  Run("<Right>");
  EXPECT_EQ(w.ColumnOffset, 199980) << "no step past the limit";
  EXPECT_EQ(Row(1), std::string(20, 'v')) << "the long line's end at the right edge";
}

// Ctrl+Right reaches the longest line's end in cells, not bytes, and the right
// mark shows only while a line runs on past the edge.
TEST_F(KeyLoopTest, ShiftCountsCells) {
  // The width of a line depends on the character set. Counted in bytes, the accented line would be
  // 38 wide and allow a shift of 18, where its 19 cells allow none.
  w.Charset = ViwCharsetUtf8;
  std::string accents, wide;
  for (int i = 0; i < 19; ++i) accents += "é";  // 38 bytes, 19 cells
  for (int i = 0; i < 12; ++i) wide += "日";    // 36 bytes, 24 cells
  OpenWithLines({accents});
  Run("<C-Right>");
  EXPECT_EQ(w.ColumnOffset, 0) << "19 cells fit the 20 columns";
  EXPECT_EQ(Marks().substr(Marks().size() - 1), " ");
  // The new line is 24 cells wide, which makes the limit 24 - 20 = 4.
  Add(wide);
  w.ShiftStep = 3;
  Run("<Right><Right>");
  EXPECT_EQ(w.ColumnOffset, 4) << "the second step stops at the limit";
  // From 4 one step left gives 1, and Ctrl+Right returns to 4.
  Run("<Left><C-Right>");
  EXPECT_EQ(w.ColumnOffset, 4);
  // Ten characters of three bytes fill the 20 columns. All twelve are alike, so the first 30 bytes
  // equal the last 30. The shift of 4 falls between two characters, so none is cut at the left
  // edge.
  EXPECT_EQ(Row(1), wide.substr(0, 30)) << "the last ten wide characters";
}

// The key that ends a run of a fresh window of one line with these exit keys on
// keys; the run must not beep.
KeyCode KeyThatEnds(const KeyCode* exits, const char* keys) {
  MemoryConsole fresh;
  ConsoleInstall(&fresh);
  ViwWindow win{};
  win.Rows = 5;
  win.Cols = 20;
  win.ExitKeys = exits;
  ViwWindowOpen(&win);
  char text[] = "x";
  ViwAddLine(&win, text, 1);
  fresh.PushKeys(keys);
  fresh.PushKeys("<0x0101>");  // were the key not taken, this would beep
  EXPECT_EQ(ViwProcessKeys(&win), -1);
  EXPECT_TRUE(fresh.Tones.empty());
  ViwFreeLines(&win);
  // The local console is about to die, so none stays installed. A caller that goes on to use the
  // fixture's console has to install it again, as the tests below do after their loops.
  ConsoleInstall(nullptr);
  return win.Key;
}

// A window's own exit keys are looked up before a key's usual meaning, so F1 does not open help
// and F does not start a search. What the loop reports in Key is the list's entry: pressing g
// arrives as 0x2267 and is reported as 0x0047. Esc and F3 end the loop without being listed.
TEST_F(KeyLoopTest, ExitKeys) {
  // The list ends with a 0. An entry with a zero high byte is compared by character, with the
  // other entries by full code. G comes before g here, and both letters are reported as the
  // upper-case entry.
  const KeyCode exits[] = {0x0047, 0x000D, 0x3B00, 0x2146, 0x0067, 0};
  struct Case {
    const char* Label;
    const char* Keys;
    KeyCode Want;
  } cases[] = {
      {"g by its letter", "g", 0x0047},
      {"G by its letter", "G", 0x0047},
      {"Enter by its character", "<Enter>", 0x000D},
      {"keypad Enter by its character", "<KpEnter>", 0x000D},
      {"F1 by its code, before help", "<F1>", 0x3B00},
      {"an exit key that is the find key wins", "F", 0x2146},
      {"Esc", "<Esc>", KeyEsc},
      {"F3", "<F3>", KeyF3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(KeyThatEnds(exits, c.Keys), c.Want);
  }
  ConsoleInstall(&con);
}

// q and Q are reported as KeyEsc, so a caller cannot tell them from Esc. When the window lists
// 0x0051, the entry wins and is reported itself. Space works the same way: as an exit key it ends
// the loop and does not page down.
TEST_F(KeyLoopTest, QLeavesLikeEscUnlessTheWindowTakesIt) {
  struct Case {
    const char* Label;
    const char* Keys;
    KeyCode Exit;  // an exit key of the window, or 0
    KeyCode Want;
  } cases[] = {
      {"q", "q", 0, KeyEsc},
      {"Q", "Q", 0, KeyEsc},
      {"q as an exit key", "q", 0x0051, 0x0051},
      {"Space as an exit key", " ", 0x0020, 0x0020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // For a case whose Exit is 0 the list starts with its terminator and is therefore empty.
    const KeyCode exits[] = {c.Exit, 0};
    EXPECT_EQ(KeyThatEnds(exits, c.Keys), c.Want);
  }
  ConsoleInstall(&con);
}

// An upper-case entry takes both cases of its letter, but a lower-case entry takes neither by its
// character. Only a key whose whole code is 0x0067 ends the loop here.
TEST_F(KeyLoopTest, LowerCaseEntryMatchesOnlyItsOwnCode) {
  const KeyCode exits[] = {0x0067, 0};
  w.ExitKeys = exits;
  OpenWithLines({"x"});
  con.PushKeys("g");  // 0x2267: not 0x0067, so it beeps
  // Pushed as a bare code, because the script's g carries a high byte and would give 0x2267 again.
  con.PushKey(0x0067);
  EXPECT_EQ(ViwProcessKeys(&w), -1);
  EXPECT_EQ(w.Key, 0x0067);
  EXPECT_EQ(Beeps(), 1);
}

// Enter is the key that returns a line index, where Esc gives -1. The two Enter keys return the
// same line, but Key tells them apart. The window keeps its bar between calls, so the last Down
// goes from 2 to 3.
TEST_F(KeyLoopTest, EnterReturnsTheBarLine) {
  OpenWithLines(Numbered(30));
  EXPECT_EQ(Run("<Down><Down><Enter>"), 2);
  EXPECT_EQ(w.Key, KeyEnter);
  EXPECT_EQ(Run("<KpEnter>"), 2);
  EXPECT_EQ(w.Key, KeyPadEnter);
  EXPECT_EQ(Run("<Down>"), -1) << "the state carries over between calls";
  EXPECT_EQ(w.BarLine, 3);
}

// When every line is a skip line there is no place for the bar, and BarLine becomes -1. Keys that
// move from the bar or return its line then have nothing to work on. Enter does not end the loop
// either, so the -1 returned comes from the closing Esc.
TEST_F(KeyLoopTest, WithoutABarMovesAndEnterDoNothing) {
  OpenWithLines(Numbered(30));
  for (int i = 0; i < 30; ++i) w.Lines[i]->Flags |= ViwLineSkip;
  w.TopLine = 5;
  EXPECT_EQ(Run("<Down><PgDn><End><Home><Up><PgUp><Right><C-Right><Enter>"), -1);
  EXPECT_EQ(w.BarLine, -1);
  EXPECT_EQ(w.TopLine, 5);
  EXPECT_EQ(w.ColumnOffset, 0);
  EXPECT_TRUE(con.Tones.empty());
}

// Five keys give five beeps, one each: z has no meaning here, and the other four are search keys
// that find no string to look for. Beeps() counts only tones of 1000 Hz and 80 ms, which the last
// checks confirm for the first tone.
TEST_F(KeyLoopTest, UnknownKeysBeepAndSearchKeysWaitForAString) {
  OpenWithLines({"x"});
  Run("z<F2>n<S-Tab>p");
  EXPECT_EQ(Beeps(), 5) << "Next and Prev before any search string beep";
  ASSERT_FALSE(con.Tones.empty());
  EXPECT_EQ(con.Tones[0].Frequency, 1000u);
  EXPECT_EQ(con.Tones[0].DurationMs, 80u);
}

// Help is silent and does not leave the loop, which runs on to the closing Esc.
TEST_F(KeyLoopTest, F1RunsHelpWhichDoesNothing) {
  OpenWithLines({"x"});
  Run("<F1>");
  EXPECT_TRUE(con.Tones.empty());
  EXPECT_EQ(w.Key, KeyEsc);
}

// PendingKey is used once, before any keyboard key, and then set back to 0. The bar shows which
// keys took effect: the pending Down gives 1, the first Down 2, the hook swallows x, and the last
// Down gives 3.
TEST_F(KeyLoopTest, PendingKeyComesFirstAndSkipsTheHook) {
  OpenWithLines(Numbered(30));
  // Static, because the hook is a lambda without captures and could not reach an ordinary local.
  // It is set to 0 here in case the test runs more than once in one process.
  static int hooked;
  hooked = 0;
  // A result other than 0 means that the hook has dealt with the key and the loop must not act on
  // it. With 0 the key keeps its usual meaning.
  w.KeyHook = [](ViwWindow*, KeyCode key) -> int {
    ++hooked;
    return key == 0x2D78;  // x is the hook's
  };
  w.PendingKey = KeyDown;
  EXPECT_EQ(Run("<Down>x<Down>"), -1);
  EXPECT_EQ(w.PendingKey, 0);
  EXPECT_EQ(w.BarLine, 3);
  EXPECT_EQ(hooked, 4) << "Down, x, Down and the closing Esc; not the pending Down";
  EXPECT_TRUE(con.Tones.empty()) << "the hook took x";
}

// With ViwFlushKeys, keys typed before the window had anything to show are thrown away, so they
// cannot act on lines the user has not seen. All three keys of the script go, and the Esc at its
// end closes the window.
TEST_F(KeyLoopTest, FlushKeysDropsTypeAheadOnceAfterTheFirstLine) {
  OpenWithSource(Numbered(3));
  w.Flags = ViwFlushKeys;
  int linesAtFlush = -1;
  // Runs at the start of each read, and up to the flush it notes how many lines were stored by
  // then. A final 0 means that exactly one read came before the flush. It would be 1 if a second
  // line had been read first, and -1 if the flush had preceded all reading.
  src.OnRead = [&] {
    if (con.Flushes == 0) linesAtFlush = w.LineCount;
  };
  EXPECT_EQ(Run("<Down><Down>q"), -1);
  EXPECT_EQ(con.Flushes, 1u);
  EXPECT_EQ(w.BarLine, 0) << "the typed-ahead keys were dropped";
  EXPECT_TRUE(con.Tones.empty());
  EXPECT_EQ(linesAtFlush, 0) << "the first line was read before the flush";
}

// The hook arms two failures while Down is being handled and returns 0, so that Down still moves
// the bar. If the loop took the leftovers of a failed read for a key, a second Down would move the
// bar to 2 or beyond.
TEST_F(KeyLoopTest, FailedKeyboardCallIsNoKey) {
  OpenWithLines(Numbered(30));
  w.KeyHook = [](ViwWindow*, KeyCode key) -> int {
    // The hook cannot capture the fixture, so it reaches the console through the installed one.
    if (key == KeyDown) static_cast<MemoryConsole*>(ConsoleCurrent())->FailKeyReads = 2;
    return 0;
  };
  EXPECT_EQ(Run("<Down>"), -1);
  EXPECT_EQ(w.BarLine, 1) << "the record of the failed reads is not acted on";
  EXPECT_TRUE(con.Tones.empty());
}

// The same rule for the poll made between reads: one failure counts as no key, and the Down behind
// it is still delivered and moves the bar to 1.
TEST_F(KeyLoopTest, FailedPollWhileReadingAheadIsNoKey) {
  OpenWithSource(Numbered(5));
  con.FailKeyReads = 1;
  EXPECT_EQ(Run("<Down>"), -1);
  EXPECT_EQ(w.BarLine, 1);
}

// ---- reading ahead -------------------------------------------------------------

TEST_F(KeyLoopTest, StartReadsUntilASelectableLine) {
  OpenWithSource(Numbered(20));
  src.Skip = {0, 1};
  // A pending Esc ends the loop without a look at the keyboard. No empty poll occurs, so the three
  // calls counted are those made at the start.
  w.PendingKey = KeyEsc;
  EXPECT_EQ(ViwProcessKeys(&w), -1);
  EXPECT_EQ(src.Calls, 3);
  EXPECT_EQ(w.LineCount, 3);
  EXPECT_EQ(w.BarLine, 2);
  EXPECT_EQ(Row(2), Padded("line 2", 20));
  EXPECT_EQ(RowAttr(2), BarAttr);
}

// While input remains, the loop polls and does not wait. After a poll that finds nothing it reads
// one line and polls again.
TEST_F(KeyLoopTest, IdleReadsOneLinePerEmptyPoll) {
  OpenWithSource(Numbered(100));
  // The callback runs on polls that find no key. At the fifth it supplies Esc, which leaves four
  // empty polls with a read after each.
  con.OnIdlePoll = [&] {
    if (con.Polls == 5) con.PushKey(KeyEsc);
  };
  EXPECT_EQ(ViwProcessKeys(&w), -1);
  EXPECT_EQ(w.LineCount, 5) << "one at the start, one after each of four empty polls";
  EXPECT_EQ(w.AtEof, 0);
  EXPECT_EQ(con.Waits, 0u);
  EXPECT_EQ(Row(4), Padded("line 4", 20)) << "new lines in view are painted";
  EXPECT_EQ(Marks(), Glyphs("\xF9\xF9\xF9\xF9")) << "more may follow";
}

// With no key typed, idle reading goes through the whole source. Only then does the loop block for
// a key, once, and the script's end answers with Esc.
TEST_F(KeyLoopTest, IdleReadsToTheEndThenWaits) {
  OpenWithSource(Numbered(30));
  EXPECT_EQ(ViwProcessKeys(&w), -1);
  EXPECT_EQ(w.LineCount, 30);
  EXPECT_EQ(w.AtEof, 1);
  EXPECT_EQ(src.Calls, 31) << "the call that reported the end, and none after";
  EXPECT_EQ(con.Waits, 1u);
  EXPECT_EQ(Marks(), Glyphs(" \x19  ")) << "thin arrows on blanks once exhausted";
}

TEST_F(KeyLoopTest, DownReadsUntilASelectableLine) {
  OpenWithSource(Numbered(10));
  src.Skip = {2, 3};
  // The Esc is written out, so the polls find a key waiting. If the script just ran out, idle
  // reading would add lines and spoil the counts. The next two tests do the same.
  EXPECT_EQ(Run("<Down><Down><Esc>"), -1);
  EXPECT_EQ(w.BarLine, 4);
  EXPECT_EQ(w.LineCount, 5);
  EXPECT_EQ(src.Calls, 5);
}

TEST_F(KeyLoopTest, PgDnWithPageScrollReadsAPage) {
  OpenWithSource(Numbered(100));
  w.Flags = ViwPageScroll;
  for (int i = 0; i < 15; ++i) ReadFromSource(&w);
  w.TopLine = 0;
  w.BarLine = 9;
  EXPECT_EQ(Run("<PgDn><Esc>"), -1);
  EXPECT_EQ(w.LineCount, 26) << "15, one at the start, then a page of 10";
  EXPECT_EQ(w.TopLine, 10);
  EXPECT_EQ(w.BarLine, 19);
}

// The start stores one line, and as it is already in view, PgDn has nowhere to go. It does not
// read to find out whether more would follow.
TEST_F(KeyLoopTest, PgDnWithTheLastStoredLineInViewReadsNothing) {
  OpenWithSource(Numbered(100));
  EXPECT_EQ(Run("<PgDn><PgDn><Esc>"), -1);
  EXPECT_EQ(w.LineCount, 1);
  EXPECT_EQ(w.TopLine, 0);
}

// End reads in chunks of 50 and moves the bar to the last line stored after each. The message
// therefore names bar 0, then 50, 100 and 150, as the counts are 1, 51, 101 and 151. The final bar
// is 199 and top 190.
TEST_F(KeyLoopTest, EndReadsInChunksWithItsMessage) {
  OpenWithSource(Numbered(200));
  std::vector<std::string> messages;
  // Collects each new text of the status row as the source sees it at the start of a call, leaving
  // out repeats.
  src.OnRead = [&] {
    std::string status = Status();
    if (messages.empty() || messages.back() != status) messages.push_back(status);
  };
  w.StatusText = "LINE: %lu  COL: %d";
  w.Cols = 40;
  EXPECT_EQ(Run("<End>"), -1);
  ASSERT_GE(messages.size(), 5u);
  // The first entry is dropped: it is what the row held before the first line was read, when End
  // had not yet begun.
  std::vector<std::string> waits(messages.begin() + 1, messages.end());
  std::vector<std::string> want;
  for (int bar : {0, 50, 100, 150})
    want.push_back(Padded("Please wait - Up to line #" + std::to_string(bar) + "...", 36) +
                   Glyphs(std::string(bar == 0 ? "\xF9" : "\x1E") + "\xF9\xF9\xF9"));
  // The 40 columns are 36 of message and 4 of marks. The first mark is a dot at bar 0 and an up
  // triangle once lines lie above the view.
  EXPECT_EQ(waits, want);
  EXPECT_EQ(w.LineCount, 200);
  EXPECT_EQ(w.BarLine, 199);
  EXPECT_EQ(w.TopLine, 190);
  EXPECT_EQ(w.AtEof, 1);
  EXPECT_EQ(Status(), Glyphs(Padded("LINE: 200  COL: 1", 36) + "\x18   "));
}

// Between frames a step of End reads on: with no frame due, the first step
// reads to the end; with one due at every look, steps of 50 lines.
TEST_F(KeyLoopTest, EndStepsLastUntilAFrameIsDue) {
  struct Case {
    int FrameDueEvery;
    std::vector<int> Bars;
  } cases[] = {{0, {0}}, {1, {0, 50, 100, 150}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FrameDueEvery);
    // Restart replaces the console and the source, so the frame setting and the read callback have
    // to be set after it.
    Restart();
    con.FrameDueEvery = c.FrameDueEvery;
    OpenWithSource(Numbered(200));
    std::vector<int> bars;
    src.OnRead = [&] {
      if (bars.empty() || bars.back() != w.BarLine) bars.push_back(w.BarLine);
    };
    EXPECT_EQ(Run("<End>"), -1);
    EXPECT_EQ(w.LineCount, 200);
    EXPECT_EQ(w.BarLine, 199);
    EXPECT_EQ(bars, c.Bars);
  }
}

// A terminal shows a frame when the keyboard is polled: while End reads on, each
// such look finds its message on the status row, never the line number that
// would pass for End having stopped.
TEST_F(KeyLoopTest, EndShowsItsMessageAtEveryLookForAKey) {
  OpenWithSource(Numbered(200));
  w.StatusText = "LINE: %lu  COL: %d";
  w.Cols = 40;
  std::vector<std::string> reading;
  // Looks made after the source has ended are left out, for by then the ordinary status text is
  // back.
  con.OnIdlePoll = [&] {
    if (!w.AtEof) reading.push_back(Status());
  };
  EXPECT_EQ(Run("<End>"), -1);
  ASSERT_GE(reading.size(), 4u);
  for (std::size_t i = 0; i < reading.size(); ++i)
    EXPECT_EQ(reading[i].rfind("Please wait - Up to line #", 0), 0u) << "look " << i << ": " << reading[i];
  EXPECT_EQ(Status(), Glyphs(Padded("LINE: 200  COL: 1", 36) + "\x18   ")) << "the status row once at the end";
}

// End polls before each chunk. The first two polls are empty and are followed by 50 lines each;
// the third finds the keys and stops it. The bar is then on index 100, and Up takes it to 99,
// which the status row shows counted from 1.
TEST_F(KeyLoopTest, KeyPressInterruptsEnd) {
  OpenWithSource(Numbered(1000));
  int emptyPolls = 0;
  con.OnIdlePoll = [&] {
    if (++emptyPolls == 3) con.PushKeys("<Up><Esc>");
  };
  EXPECT_EQ(Run("<End>"), -1);
  EXPECT_EQ(w.LineCount, 101) << "two chunks of 50 after the first line";
  EXPECT_EQ(w.BarLine, 99) << "End stopped at line 100, then Up";
  EXPECT_EQ(w.AtEof, 0);
  EXPECT_EQ(Status().substr(0, 6), "L100 C") << "the status row is back";
}

// The key is there at the first empty poll, before any chunk, so only the line read at the start
// is stored.
TEST_F(KeyLoopTest, EscInterruptsEndAtOnce) {
  OpenWithSource(Numbered(1000));
  con.OnIdlePoll = [&] { con.PushKey(KeyEsc); };
  EXPECT_EQ(Run("<End>"), -1);
  EXPECT_EQ(w.Key, KeyEsc);
  EXPECT_EQ(w.LineCount, 1);
}

TEST_F(KeyLoopTest, EndWithAPipeChunkOfOne) {
  OpenWithSource(Numbered(7));
  w.ReadChunk = 1;
  int reads = 0;
  src.OnRead = [&] { ++reads; };
  EXPECT_EQ(Run("<End>"), -1);
  EXPECT_EQ(w.BarLine, 6);
  // Seven calls give the lines and the eighth reports the end.
  EXPECT_EQ(reads, 8);
}

// The source's last call adds a line and reports the end at once. That line must count as part of
// the input, and End has to land on it.
TEST_F(KeyLoopTest, SourceEndingWithAnErrorLine) {
  OpenWithSource(Numbered(3));
  src.ErrorLine = "read error";
  EXPECT_EQ(Run("<End>"), -1);
  ASSERT_EQ(w.LineCount, 4);
  EXPECT_EQ(std::string(w.Lines[3]->Text), "read error");
  EXPECT_EQ(w.BarLine, 3);
  EXPECT_EQ(w.AtEof, 1);
}

// A source that fails on its first call is treated as ended: AtEof is set and no key makes the
// loop call it again. Each key of the script must cope with a window that has no lines, and Enter
// must not end the loop.
TEST_F(KeyLoopTest, SourceFailingAtOnceLeavesAnEmptyUsableWindow) {
  OpenWithSource(Numbered(3));
  src.FailAfter = 0;
  EXPECT_EQ(Run("<End><Down><PgDn><PgUp><Home><Up><Right><Enter><Esc>"), -1);
  EXPECT_EQ(w.AtEof, 1);
  EXPECT_EQ(w.LineCount, 0);
  EXPECT_EQ(src.Calls, 1) << "never asked again";
  EXPECT_EQ(Row(0), Glyphs(std::string(20, '\xFA')));
  // The message is cut to 16 characters, the 20 columns less the 4 marks.
  EXPECT_EQ(Status(), Glyphs(std::string("Not enough memor") + "\xF9\xF9\xF9\xF9"))
      << "the lack of memory is named, and the marks do not say the whole input was read";
}

// A failure after 12 lines ends the input just as a normal end does. The lines already stored
// stay, and End goes to the last of them, index 11.
TEST_F(KeyLoopTest, SourceFailingMidwayKeepsItsLines) {
  OpenWithSource(Numbered(30));
  src.FailAfter = 12;
  EXPECT_EQ(Run("<End>"), -1);
  EXPECT_EQ(w.LineCount, 12);
  EXPECT_EQ(w.BarLine, 11);
  EXPECT_EQ(w.AtEof, 1);
}

// Calls ViwReadMore without the key loop. Its mode is either a number of lines or one of the two
// named values, and a count of 0 still reads one line. AtEof is set only in the cases that ask for
// more than the 20 lines there are.
TEST_F(KeyLoopTest, ReadMoreModes) {
  struct Case {
    const char* Label;
    int Mode;
    std::set<int> Skip;
    int WantLines;
  } cases[] = {
      {"a count of 0 reads one line", 0, {}, 1},
      {"a count", 7, {}, 7},
      {"to a selectable line", ViwReadToSelectable, {0, 1, 2}, 4},
      {"to a selectable line reads at least one", ViwReadToSelectable, {}, 1},
      {"to the end", ViwReadToEnd, {}, 20},
      {"a count past the end", 50, {}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ViwWindow win{};
    win.Rows = 5;
    win.Cols = 10;
    win.ReadMore = ReadFromSource;
    ViwWindowOpen(&win);
    TestSource s;
    s.Lines = Numbered(20);
    s.Skip = c.Skip;
    CurrentSource = &s;
    ViwReadMore(&win, c.Mode, 0);
    EXPECT_EQ(win.LineCount, c.WantLines);
    EXPECT_EQ(win.AtEof, c.WantLines == 20 ? 1 : 0);
    ViwFreeLines(&win);
  }
  // The last case's source is gone, so the pointer goes back to the fixture's.
  CurrentSource = &src;
}

TEST_F(KeyLoopTest, ReadMoreOnAnExhaustedInputDoesNothing) {
  OpenWithSource(Numbered(2));
  ViwReadMore(&w, ViwReadToEnd, 1);
  ASSERT_EQ(w.AtEof, 1);
  int calls = src.Calls;
  // Clears the screen, so anything painted by the next call would show. Row 11 is the status row.
  con.Screen.Resize(25, 80);
  ViwReadMore(&w, 5, 1);
  EXPECT_EQ(src.Calls, calls);
  EXPECT_EQ(con.RowText(11), std::string(80, ' ')) << "not even the marks";
}

// A '#' is written over the window's top left cell as a marker. It survives a read that repaints
// only the status row and is overwritten when the text rows are painted again.
TEST_F(KeyLoopTest, ReadMoreRepaintsOnlyWhenNewLinesCanShow) {
  OpenWithSource(Numbered(100));
  for (int i = 0; i < 30; ++i) ReadFromSource(&w);
  ViwPaint(&w);
  VioWrtCharStrAtt("#", 1, 2, 0x07);
  ViwReadMore(&w, 1, 1);
  EXPECT_EQ(con.At(1, 2).Char, '#') << "the view ends far above the new line";
  EXPECT_EQ(Marks(), Glyphs("\xF9\x1F\xF9\xF9")) << "but the marks are redrawn";
  w.TopLine = 21;
  w.BarLine = 30;
  ViwPaint(&w);
  VioWrtCharStrAtt("#", 1, 2, 0x07);
  ViwReadMore(&w, 1, 1);
  EXPECT_EQ(con.At(1, 2).Char, 'l') << "the last rows can show the new line";
}

// ---- every move painted, also between frames ------------------------------

// On a terminal a frame is due about every 16 ms; a move made sooner is painted
// only when the loop is about to wait. Whatever ended the handling of a key,
// the screen at the wait shows the window's state.
TEST_F(KeyLoopTest, TheScreenAtEachWaitShowsTheWindow) {
  struct Case {
    const char* Label;
    bool Source;  // else every line is stored and the input exhausted
    int FrameDueEvery;
    const char* Keys;
    // In the case that wants 0, End's poll finds Right before the first chunk, so the bar has not
    // moved. Idle reading then stores the remaining lines before the loop waits.
    std::int32_t WantBar;
  } cases[] = {
      {"Down End: End finds nothing more", false, 0, "<Down><End>", 199},
      {"Down End, every other look due", false, 2, "<Down><End>", 199},
      {"End then a key that does nothing, found by End's poll", false, 0, "<End><Right>", 199},
      {"End reading, a key found by its poll", true, 0, "<End><Right>", 0},
      {"End reading to the end", true, 0, "<End>", 199},
      {"End reading, every third look due", true, 3, "<End>", 199},
      {"Up right after End", false, 0, "<End><Up>", 198},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Restart();
    con.FrameDueEvery = c.FrameDueEvery;
    if (c.Source)
      OpenWithSource(Numbered(200));
    else
      OpenWithLines(Numbered(200));
    EXPECT_EQ(Run(c.Keys), -1);
    EXPECT_EQ(w.BarLine, c.WantBar);
    // The comparison uses the screen kept from the wait, not the live one that Row() and RowAttr()
    // read, so the cells are picked out by hand, row by row.
    const ConsoleScreen& shown = con.ExhaustedScreen;
    for (int r = 0; r < w.Rows; ++r) {
      std::string row;
      for (int x = 0; x < w.Cols; ++x)
        row.push_back(static_cast<char>(shown.Cells[(w.ScreenRow + r) * shown.Cols + w.ScreenCol + x].Char));
      int index = w.TopLine + r;
      std::string want = index < w.LineCount ? Padded("line " + std::to_string(index), 20)
                                             : std::string(20, '\xFA');
      EXPECT_EQ(row, want) << "row " << r;
      unsigned char attr = shown.Cells[(w.ScreenRow + r) * shown.Cols + w.ScreenCol].Attr;
      // Compares two conditions, so the bar's colour must be on the bar's row and on no other.
      EXPECT_EQ(attr == BarAttr, index == w.BarLine) << "bar on row " << r;
    }
  }
}

}  // namespace
