// Painting the text rows and the status row, read back from the cells.
#include <string>

#include "browse_fixture.h"

namespace {

using PaintTest = BrowseTest;

// What the four mark cells show when the view can move nowhere but the input has not ended; Glyphs
// turns these bytes into the characters the cells hold.
const std::string Dots4 = "\xF9\xF9\xF9\xF9";

TEST_F(PaintTest, WindowWithoutLinesShowsPastEndRows) {
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  ASSERT_EQ(ViwPaint(&w), 0);
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(Row(r), Glyphs(std::string(20, '\xFA'))) << "row " << r;
    EXPECT_EQ(RowAttr(r, 19), PastAttr);
  }
  // Of the 20 status columns the last 4 are kept for the scroll marks, so the text gets 16. The
  // line number counts from 1 even while there is no line to stand on.
  EXPECT_EQ(Status(), Padded("L1 C1", 16) + "    ") << "no source: exhausted, blank marks";
  EXPECT_EQ(RowAttr(10, 0), StatusAttr);
  EXPECT_EQ(con.At(1, 1).Attr, 0x07) << "nothing left of the window";
  EXPECT_EQ(con.At(1, 22).Attr, 0x07) << "nothing right of the window";
  // BottomLine is worked out from the window, 0 + 10 - 1 = 9, and not from the lines there are, so
  // it may not be used as an index into Lines unchecked.
  EXPECT_EQ(w.BottomLine, 9);
}

TEST_F(PaintTest, LinesBarFillAndPastEnd) {
  OpenWithLines({"first", "", "third line"});
  w.Lines[2]->Attr = 0x1C;
  ASSERT_EQ(ViwPaint(&w), 0);
  EXPECT_EQ(Row(0), Padded("first", 20));
  EXPECT_EQ(RowAttr(0, 0), BarAttr);
  EXPECT_EQ(RowAttr(0, 19), BarAttr) << "the bar spans the whole width";
  EXPECT_EQ(Row(1), std::string(20, ' '));
  EXPECT_EQ(RowAttr(1, 5), LineAttr);
  EXPECT_EQ(Row(2), Padded("third line", 20));
  EXPECT_EQ(RowAttr(2, 15), 0x1C) << "the fill takes the line's own colour";
  EXPECT_EQ(Row(3), Glyphs(std::string(20, '\xFA')));
  EXPECT_EQ(RowAttr(3), PastAttr);
  // The bar found a line to stand on, so the flag for a view without a selectable line has to be
  // clear.
  EXPECT_EQ(w.ViewState & ViwStateNoLine, 0);
}

// The attribute holds the background in its high digit and the foreground in its low one. A
// transparent bar takes 7 from the bar's 0x70 and E from the line's 0x1E, which gives 0x7E.
TEST_F(PaintTest, BarColours) {
  struct Case {
    const char* Label;
    std::uint32_t Flags;
    unsigned char Bar;
  } cases[] = {
      {"plain bar", 0, 0x70},
      {"transparent bar keeps the line's foreground", ViwTransparentBar, 0x7E},
      {"no bar in scroll mode", ViwNoBar, 0x1E},
      {"no bar in page-scroll mode", ViwPageScroll, 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // Each case works on a copy of the fixture's window. w is neither opened nor filled in this
    // test, so the lines added below belong to the copy, which frees them at the end of its turn.
    ViwWindow win = w;
    win.Flags = c.Flags;
    win.BarAttr = 0x70;
    win.LineAttr = 0x1E;
    ViwWindowOpen(&win);
    char a[] = "a", b[] = "b";
    ViwAddLine(&win, a, 1);
    ViwAddLine(&win, b, 1);
    ViwPaint(&win);
    // Columns 2 and 21 are the first and last cells of the window. With a one-letter line the
    // second is fill, so the bar must colour that as well.
    EXPECT_EQ(con.AttrAt(1, 2), c.Bar);
    EXPECT_EQ(con.AttrAt(1, 21), c.Bar);
    EXPECT_EQ(con.AttrAt(2, 2), 0x1E);
    ViwFreeLines(&win);
  }
}

// The input's colours lie under the bar (a transparent bar keeps their
// foreground) and under the match; the line's own colour, as a highlight
// string sets it, shows where the input gave none.
TEST_F(PaintTest, InputColoursUnderTheBarAndTheMatch) {
  struct Case {
    const char* Label;
    std::uint32_t Flags;
    std::int32_t Bar;
    std::string Attrs;  // cells 0-3 of line 0, as hex digits per cell: "bf"
  } cases[] = {
      {"no bar: red, then the line's colour", 0, 1, "14 1F 1F 4F"},
      {"the bar covers the colours", 0, 0, "5E 5E 5E 5E"},
      {"a transparent bar keeps the input's foreground", ViwTransparentBar, 0, "54 5F 5F 5F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ViwWindow win = w;
    win.Flags = c.Flags;
    win.Escapes = 1;
    ViwWindowOpen(&win);
    // Cell by cell on 0x1F: 31 changes just the foreground (0x14), 0 goes back to the line's
    // colour (0x1F), and 41 changes just the background, so the blank becomes 0x4F.
    char first[] = "\x1B[31mr\x1B[0mab\x1B[41m ", second[] = "b";
    // The length leaves out the literal's closing NUL, which would otherwise become a character of
    // the line.
    ViwAddLine(&win, first, sizeof first - 1);
    ViwAddLine(&win, second, 1);
    win.BarLine = c.Bar;
    ViwPaint(&win);
    char seen[16];
    std::snprintf(seen, sizeof seen, "%02X %02X %02X %02X", con.AttrAt(1, 2), con.AttrAt(1, 3), con.AttrAt(1, 4),
                  con.AttrAt(1, 5));
    EXPECT_EQ(std::string(seen), c.Attrs);
    EXPECT_EQ(con.Text(1, 2, 4), "rab ");
    ViwFreeLines(&win);
  }
  w.Escapes = 1;
  OpenWithLines({"\x1B[31mred\x1B[0m plain", "b"});
  // Set after the line was added and before the paint. The input's red foreground then lands on
  // background 4, so cell 0 is 0x44.
  w.Lines[0]->Attr = 0x4E;  // as a highlight string colours it
  w.BarLine = 1;
  w.Found = 1;
  w.SearchLine = 0;
  // Match positions are bytes of the stored line, not cells. The sequence takes bytes 0-4 and "r"
  // byte 5, so "ed" is bytes 6-7 but shows in cells 1-2.
  w.FoundStart = 6;  // "ed"
  w.FoundEnd = 7;
  ViwPaint(&w);
  EXPECT_EQ(RowAttr(0, 0), 0x44) << "the input's red on the highlight's background";
  EXPECT_EQ(RowAttr(0, 1), FoundAttr);
  EXPECT_EQ(RowAttr(0, 2), FoundAttr);
  EXPECT_EQ(RowAttr(0, 4), 0x4E) << "the highlight's colour where the input gave none";
}

// With a shift of 8 the four lines keep 28, 0, 20 and 22 characters for 20 columns: cut, all fill,
// an exact fit, and cut again. The exact fit guards the edge between cutting and filling.
TEST_F(PaintTest, ShiftCutsAndFills) {
  w.FillChar = '.';
  OpenWithLines({"0123456789abcdefghijklmnopqrstuvwxyz", "short", std::string(28, 'x'),
                 std::string(30, 'y')});
  w.ColumnOffset = 8;
  ASSERT_EQ(ViwPaint(&w), 0);
  EXPECT_EQ(Row(0), "89abcdefghijklmnopqr") << "cut at the right edge";
  EXPECT_EQ(Row(1), std::string(20, '.')) << "a line shorter than the shift is all fill";
  EXPECT_EQ(RowAttr(1), LineAttr);
  EXPECT_EQ(Row(2), std::string(20, 'x')) << "exactly the width after the shift: no fill";
  EXPECT_EQ(Row(3), std::string(20, 'y'));
  // The status column is the shift counted from 1, so 8 shows as C9.
  EXPECT_EQ(Status().substr(0, 6), "L1 C9 ");
}

// Start and End are both part of the match, and the shift is taken off before clipping. Columns
// 5-12 shifted by 8 become -3 to 4, so cells 0-4 are coloured; columns 2-7 become -6 to -1 and
// leave nothing to draw.
TEST_F(PaintTest, MatchOverlay) {
  struct Case {
    const char* Label;
    std::int32_t Offset;
    std::int16_t Start, End;
    std::int32_t Bar;
    std::string Found;  // 'F' where FoundAttr is expected
  } cases[] = {
      {"in view", 0, 3, 5, 1, "...FFF.............."},
      {"cut at the left", 8, 5, 12, 1, "FFFFF..............."},
      {"cut at the right", 0, 17, 25, 1, ".................FFF"},
      {"wholly left", 8, 2, 7, 1, "...................."},
      {"wholly right", 0, 20, 22, 1, "...................."},
      {"over the bar", 0, 0, 1, 0, "FF.................."},
      {"past the line's end", 0, 28, 40, 1, "...................."},
  };
  OpenWithLines({std::string(30, 'm'), "other"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    w.ColumnOffset = c.Offset;
    w.BarLine = c.Bar;
    w.Found = 1;
    w.SearchLine = 0;
    w.FoundStart = c.Start;
    w.FoundEnd = c.End;
    ViwPaint(&w);
    std::string seen;
    for (int x = 0; x < 20; ++x) seen += RowAttr(0, x) == FoundAttr ? 'F' : '.';
    EXPECT_EQ(seen, c.Found);
    EXPECT_EQ(Row(0), std::string(20, 'm'));
    // Row 1 must keep its plain or bar colour in each case, which shows that the overlay is tied
    // to SearchLine and does not spill into the next row.
    EXPECT_EQ(RowAttr(1), c.Bar == 1 ? BarAttr : LineAttr) << "only the match's line";
  }
  // FoundStart and FoundEnd still hold the last case's values here, so clearing Found alone has to
  // be enough to stop the overlay.
  w.Found = 0;
  w.BarLine = 1;
  w.ColumnOffset = 0;
  ViwPaint(&w);
  EXPECT_EQ(RowAttr(0, 0), LineAttr) << "no match drawn once Found is clear";
}

TEST_F(PaintTest, MatchOverlayOnAScrolledView) {
  OpenWithLines(Numbered(30));
  w.TopLine = 20;
  w.BarLine = 25;
  w.Found = 1;
  w.SearchLine = 22;
  w.FoundStart = 5;
  w.FoundEnd = 6;
  ViwPaint(&w);
  EXPECT_EQ(RowAttr(2, 5), FoundAttr);
  EXPECT_EQ(RowAttr(2, 4), LineAttr);
  EXPECT_EQ(con.Text(3, 7, 2), "22");
}

// When the bar is out of view, the new top is the bar minus Rows - 1, and not below 0. Bar 100
// with 20 rows gives 81, bar 50 gives 31, and bar 3 would give -16 and so becomes 0. A bar already
// between top and bottom moves nothing.
TEST_F(PaintTest, BarIsBroughtIntoView) {
  struct Case {
    const char* Label;
    std::int32_t Bar, Top;
    std::uint16_t Rows;
    std::int32_t WantTop;
  } cases[] = {
      {"below: the bar on the last row", 100, 0, 20, 81},
      {"above, near the start: the view starts at 0", 3, 10, 20, 0},
      {"above: the bar on the last row", 50, 60, 20, 31},
      {"in view: stays", 15, 10, 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // A zeroed window of its own, because the cases need 20 rows where the fixture's window has
    // 10. It has no status text and so no status row.
    ViwWindow win{};
    win.Rows = c.Rows;
    win.Cols = 20;
    ViwWindowOpen(&win);
    for (int i = 0; i < 200; ++i) {
      char t[] = "x";
      ViwAddLine(&win, t, 1);
    }
    win.BarLine = c.Bar;
    win.TopLine = c.Top;
    ViwPaint(&win);
    EXPECT_EQ(win.TopLine, c.WantTop);
    EXPECT_EQ(win.BarLine, c.Bar);
    EXPECT_EQ(win.BottomLine, c.WantTop + c.Rows - 1);
    ViwFreeLines(&win);
  }
}

TEST_F(PaintTest, BarLeavesASkipLineDownwardsThenUpwards) {
  OpenWithSource({"a", "b", "c", "d", "e"});
  src.Skip = {1, 2, 3};
  for (int i = 0; i < 2; ++i) ReadFromSource(&w);  // "a" and the skip line "b"
  w.BarLine = 1;
  ASSERT_EQ(ViwPaint(&w), 0);
  EXPECT_EQ(w.BarLine, 4) << "read on until a selectable line arrived";
  EXPECT_EQ(w.LineCount, 5);
  EXPECT_EQ(RowAttr(4), BarAttr);

  ViwFreeLines(&w);
  src = TestSource{};
  src.Lines = {"a", "b", "c"};
  src.Skip = {1, 2};
  w.AtEof = 0;
  ReadFromSource(&w);
  ReadFromSource(&w);
  w.BarLine = 1;
  ASSERT_EQ(ViwPaint(&w), 0);
  EXPECT_EQ(w.BarLine, 0) << "the input ended first: back to the line above";
  EXPECT_EQ(w.AtEof, 1);
}

// BarLine -1 stands for no bar, and the status text, which adds 1, then shows L0. Code that
// indexes Lines with BarLine has to allow for this value.
TEST_F(PaintTest, EveryLineASkipLineMeansNoBar) {
  OpenWithLines(Numbered(15));
  for (int i = 0; i < 15; ++i) w.Lines[i]->Flags |= ViwLineSkip;
  w.TopLine = 4;
  w.BarLine = 7;
  ASSERT_EQ(ViwPaint(&w), 0);
  EXPECT_EQ(w.BarLine, -1);
  EXPECT_NE(w.ViewState & ViwStateNoLine, 0);
  EXPECT_EQ(w.TopLine, 4) << "without a bar the view stays";
  for (int r = 0; r < 10; ++r) EXPECT_EQ(RowAttr(r), LineAttr) << "row " << r;
  EXPECT_EQ(Status().substr(0, 6), "L0 C1 ");

  w.Lines[9]->Flags = 0;
  ASSERT_EQ(ViwPaint(&w), 0);
  EXPECT_EQ(w.BarLine, 9) << "a selectable line brings the bar back";
  EXPECT_EQ(w.ViewState & ViwStateNoLine, 0);
}

TEST_F(PaintTest, StatusRowIsCutAndPadded) {
  OpenWithLines({"x"});
  // The text is a format that gets the line and the column, both counted from 1. It is expanded
  // first and cut to 16 characters afterwards, which here ends just behind the column number.
  w.StatusText = "LINE: %lu  COL: %d  FILE: A-VERY-LONG-NAME.TXT";
  ViwPaint(&w);
  EXPECT_EQ(Status(), "LINE: 1  COL: 1 " + std::string(4, ' '));
  EXPECT_EQ(con.At(11, 22).Attr, 0x07) << "nothing past the window's width";

  ViwMessage(&w, "n=%d", 42);
  EXPECT_EQ(Status(), Padded("n=42", 16) + "    ");
  for (int x = 0; x < 20; ++x) EXPECT_EQ(RowAttr(10, x), StatusAttr);

  // Longer than the 200-character buffer: cut there, and to the width.
  std::string huge(500, 'h');
  // 250 columns less 4 for the marks leave 246 for the text. The buffer gives 199 characters and
  // its closing NUL, so 47 blanks follow.
  w.Cols = 250;
  con.SetSize(25, 260);
  ViwMessage(&w, "%s", huge.c_str());
  EXPECT_EQ(con.Text(11, 2, 250), std::string(199, 'h') + std::string(47, ' ') + "    ");
}

// A null StatusText means the window has no status row. Messages and marks must then leave the
// screen row below the window alone, since it is not the window's to draw on.
TEST_F(PaintTest, StatusTextWithoutStatusRowDrawsNothing) {
  w.StatusText = nullptr;
  OpenWithLines({"x"});
  ViwPaint(&w);
  ViwMessage(&w, "hello");
  ViwScrollMarks(&w);
  EXPECT_EQ(con.RowText(11), std::string(80, ' '));
  EXPECT_EQ(Row(0), Padded("x", 20));
}

// The marks stand in the order up, down, left, right. Down shows while TopLine + 10 is below the
// line count: 5 + 10 < 30 has it, 20 + 10 has not. Right shows while the shift is below
// LongestLine - 20, so with 40 it goes out at 20 and is still lit at 19.
TEST_F(PaintTest, ScrollMarks) {
  struct Case {
    const char* Label;
    int Lines;
    std::int32_t Top, Offset, Longest;
    int AtEof;
    std::string Marks;
  } cases[] = {
      {"nothing to move, input exhausted", 10, 0, 0, 20, 1, "    "},
      {"nothing to move, more may follow", 10, 0, 0, 20, 0, Dots4},
      {"all four, exhausted", 30, 5, 4, 40, 1, "\x18\x19\x1B\x1A"},
      {"all four, more to come", 30, 5, 4, 40, 0, "\x1E\x1F\x11\x10"},
      {"at the right limit", 30, 0, 20, 40, 1, " \x19\x1B "},
      {"short of the right limit", 30, 0, 19, 40, 1, " \x19\x1B\x1A"},
      {"the last line on the last row", 30, 20, 0, 10, 1, "\x18   "},
      {"the last line higher up", 30, 25, 0, 10, 1, "\x18   "},
  };
  ASSERT_EQ(ViwWindowOpen(&w), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ViwFreeLines(&w);
    for (const std::string& line : Numbered(c.Lines)) Add(line);
    w.TopLine = c.Top;
    // The bar goes to the top line so that it is in view; otherwise the paint would move TopLine
    // and spoil the case.
    w.BarLine = c.Top;
    w.ColumnOffset = c.Offset;
    // Set after the lines are added, so that the case's width counts and not that of the numbered
    // lines.
    w.LongestLine = c.Longest;
    w.AtEof = c.AtEof;
    ViwPaint(&w);
    EXPECT_EQ(Marks(), Glyphs(c.Marks));
  }
}

// The limit is the longest line less the window's width, 100 - 78 = 22. At 22 the right mark is
// blank, at 16 it shows.
TEST_F(PaintTest, RightMarkUsesTheRightLimit) {
  w.Cols = 78;
  OpenWithLines({std::string(100, 'r')});
  w.ColumnOffset = 22;
  ViwPaint(&w);
  EXPECT_EQ(Marks().substr(2), Glyphs("\x1B "));
  w.ColumnOffset = 16;
  ViwPaint(&w);
  EXPECT_EQ(Marks().substr(2), Glyphs("\x1B\x1A"));
}

TEST_F(PaintTest, DownMarkFollowsLinesReadSinceThePaint) {
  OpenWithLines(Numbered(10));
  ViwPaint(&w);
  EXPECT_EQ(Marks(), "    ");
  Add("one more");
  // Redraws the marks without a paint. Ten lines filled the ten rows exactly, so the eleventh is
  // the first that can be scrolled to.
  ViwScrollMarks(&w);
  EXPECT_EQ(Marks(), Glyphs(" \x19  "));
}

TEST_F(PaintTest, NulAndEveryByteShowAsTheyAre) {
  w.Cols = 256;
  con.SetSize(25, 260);
  std::string all;
  // The counter is an int, because an unsigned char would wrap from 255 to 0 and the loop would
  // not end.
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  // The explicit length 3 keeps the "b" behind the NUL; built from the literal alone, the string
  // would end after "a".
  OpenWithLines({all, std::string("a\0b", 3)});
  ViwPaint(&w);
  for (int c = 0; c < 256; ++c)
    ASSERT_EQ(con.At(1, static_cast<std::uint16_t>(2 + c)).Char, CellCharOfByte(static_cast<unsigned char>(c)))
        << "byte " << c;
  EXPECT_EQ(con.At(2, 3).Char, 0u) << "a NUL cell, shown blank by the console";
  EXPECT_EQ(con.At(2, 4).Char, U'b');
  EXPECT_EQ(con.At(2, 5).Char, U' ');
}

// Odd geometry and fields a caller left out of range: every paint stays inside
// the cell array and the lines, and the window stays usable.
TEST_F(PaintTest, OddWindowsPaintSafely) {
  struct Case {
    const char* Label;
    std::uint16_t ScreenRows, ScreenCols, Row, Col, Rows, Cols;
    bool Status;
  } cases[] = {
      {"1 row, 1 column, no status row", 5, 5, 0, 0, 1, 1, false},
      {"1 row, 1 column, a status row", 5, 5, 0, 0, 1, 1, true},
      {"4 columns with a status row", 5, 10, 1, 1, 2, 4, true},
      {"300 columns", 30, 300, 1, 0, 20, 300, true},
      {"runs off the screen's corner", 5, 10, 3, 8, 5, 40, true},
      {"far off the screen", 5, 10, 60000, 60000, 9000, 9000, true},
  };
  std::vector<std::string> lines = {"", std::string(65535, 'L'), "\r\n", std::string("\0\0\0", 3)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    MemoryConsole small(c.ScreenRows, c.ScreenCols);
    // The console is a local of this turn of the loop, so con must be installed again before it
    // goes out of scope. The checks in between are EXPECTs, which do not return early and skip
    // that step.
    ConsoleInstall(&small);
    ViwWindow win{};
    win.ScreenRow = c.Row;
    win.ScreenCol = c.Col;
    win.Rows = c.Rows;
    win.Cols = c.Cols;
    win.StatusText = c.Status ? "LINE: %lu  COL: %d" : nullptr;
    ViwWindowOpen(&win);
    // Each line is copied, since ViwAddLine is given a writable pointer and the same list serves
    // the next case.
    for (std::string text : lines) ViwAddLine(&win, text.data(), static_cast<std::uint32_t>(text.size()));
    EXPECT_EQ(ViwPaint(&win), 0);
    win.ColumnOffset = 65530;
    win.Found = 1;
    win.SearchLine = 1;
    win.FoundStart = 32000;
    win.FoundEnd = 32767;
    EXPECT_EQ(ViwPaint(&win), 0);
    // All three fields are out of range at once. The paint must pull them back: the bar to 3, the
    // last of the four lines, the top to 0 or more, and the shift to 0.
    win.TopLine = -5;
    win.BarLine = 999;
    win.ColumnOffset = -3;
    EXPECT_EQ(ViwPaint(&win), 0);
    EXPECT_EQ(win.BarLine, 3);
    EXPECT_GE(win.TopLine, 0);
    EXPECT_EQ(win.ColumnOffset, 0);
    ViwMessage(&win, "%s", std::string(400, 'm').c_str());
    EXPECT_EQ(small.Screen.Cells.size(), std::size_t{c.ScreenRows} * c.ScreenCols);
    ViwFreeLines(&win);
    ConsoleInstall(&con);
  }
}

// Four columns are just enough for the marks, so no status text shows. Lines lie above 3 and below
// 12, the shift is 0, and 7 columns of text do not fit in 4, hence up, down, blank, right.
TEST_F(PaintTest, FourColumnStatusRowIsAllMarks) {
  w.Cols = 4;
  OpenWithLines(Numbered(30));
  w.TopLine = 3;
  w.BarLine = 5;
  ViwPaint(&w);
  EXPECT_EQ(Status(), Glyphs("\x18\x19 \x1A")) << "the longest line is 7 wide";
}

}  // namespace
