// Saved screens and frames on the in-memory console.
#include <gtest/gtest.h>

#include "console.h"
#include "memory_console.h"

namespace {

// The nine characters of a frame in the order DrawFrame takes them: top left corner, top, top
// right corner, left side, bottom right corner, bottom, bottom left corner, right side, then the
// fill for the inside.
const char AppFrame[] = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA ";

class ScreenTest : public ::testing::Test {
 protected:
  // Every test gets a new 25 by 80 console. It is installed by address, so TearDown has to take it
  // out again before the fixture destroys it.
  MemoryConsole con{25, 80};
  void SetUp() override { ConsoleInstall(&con); }
  void TearDown() override { ConsoleInstall(nullptr); }
};

TEST_F(ScreenTest, SaveAndRestoreGiveBackCellsCursorAndShape) {
  VioWrtCharStrAtt("hello", 3, 7, 0x4E);
  VioSetCurPos(10, 20);
  VioSetCurType(VioCursorInfo{4, 13, 0, 0});
  ScreenSave save;
  ASSERT_EQ(SaveScreen(save), 0);
  // 25 rows of 80 cells at two bytes each, a character and its attribute.
  EXPECT_EQ(save.ByteLength, 4000u);
  // The frame covers the whole screen, and the cursor and its shape are changed as well, so
  // nothing below can pass unless the restore wrote it back.
  DrawFrame(0, 0, 24, 79, AppFrame, 0x1E);
  VioSetCurPos(0, 0);
  VioSetCurType(VioCursorInfo{0, 0, 0, 0xFFFF});
  EXPECT_EQ(RestoreScreen(save), 0);
  // A restore uses the save up: Cells is null afterwards, which is why the second restore returns
  // -2.
  EXPECT_EQ(save.Cells, nullptr);
  EXPECT_EQ(con.Text(3, 7, 5), "hello");
  EXPECT_EQ(con.AttrAt(3, 7), 0x4E);
  EXPECT_EQ(con.At(0, 0).Char, ' ');
  EXPECT_EQ(con.AttrAt(0, 0), 0x07);
  EXPECT_EQ(con.Screen.CursorRow, 10);
  EXPECT_EQ(con.Screen.CursorCol, 20);
  EXPECT_EQ(con.Screen.Shape.Start, 4);
  EXPECT_EQ(RestoreScreen(save), -2) << "a second restore has nothing to write";
}

TEST_F(ScreenTest, SaveFailures) {
  ScreenSave save;
  // The failed allocation gives -1 and leaves Cells null, so restoring from the failed save is
  // refused like a used one.
  con.FailAllocations = 1;
  EXPECT_EQ(SaveScreen(save), -1);
  EXPECT_EQ(save.Cells, nullptr);
  EXPECT_EQ(RestoreScreen(save), -2);
  // An error of the mode query comes back unchanged, not as -1.
  con.GetModeRc = 355;
  EXPECT_EQ(SaveScreen(save), 355);
  EXPECT_EQ(save.Cells, nullptr);
}

TEST_F(ScreenTest, WideScreenByteLengthDoesNotWrap) {
  // In 16 bits the 120,000 bytes would come out as 54,464, so the length has to be computed in a
  // wider type.
  con.SetSize(200, 300);  // 60,000 cells: more than 16 bits of bytes
  ScreenSave save;
  ASSERT_EQ(SaveScreen(save), 0);
  EXPECT_EQ(save.ByteLength, 120000u);
  EXPECT_EQ(RestoreScreen(save), 0);
}

TEST_F(ScreenTest, ApplicationFrameOnFullScreen) {
  ASSERT_EQ(DrawFrame(0, 0, 24, 79, AppFrame, 0x1E), 0);
  EXPECT_EQ(con.RowText(0), Glyphs("\xC9" + std::string(78, '\xCD') + "\xBB"));
  for (int r = 1; r <= 23; ++r)
    EXPECT_EQ(con.RowText(r), Glyphs("\xBA" + std::string(78, ' ') + "\xBA")) << "row " << r;
  EXPECT_EQ(con.RowText(24), Glyphs("\xC8" + std::string(78, '\xCD') + "\xBC"));
  // The fill is a blank and the new screen was blank too, so only the colour shows that the inside
  // was written.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(con.AttrAt(r, c), 0x1E) << r << "," << c;
}

TEST_F(ScreenTest, FrameDescriptions) {
  // 2000 cells of x fill the screen, so a cell that DrawFrame leaves alone can be told from one it
  // blanks.
  VioWrtNCell(Cell{'x', 0x07}, 2000, 0, 0);
  // Seven and ten characters are refused; eight and nine are the lengths accepted.
  EXPECT_EQ(DrawFrame(2, 2, 6, 10, "1234567", 0x1E), -1);
  EXPECT_EQ(DrawFrame(2, 2, 6, 10, "1234567890", 0x1E), -1);
  EXPECT_EQ(con.RowText(2), std::string(80, 'x')) << "a refused frame draws nothing";

  // Eight characters leave the inside; positions 3 and 7 are the left and right sides.
  ASSERT_EQ(DrawFrame(2, 2, 6, 10, "ABCLDEFR", 0x2F), 0);
  EXPECT_EQ(con.Text(2, 2, 9), "ABBBBBBBC");
  EXPECT_EQ(con.Text(4, 2, 9), "LxxxxxxxR");
  EXPECT_EQ(con.Text(6, 2, 9), "FEEEEEEED");
  EXPECT_EQ(con.AttrAt(4, 3), 0x07);
}

// The fill needs at least two inside rows and two inside columns. Rows 0 to 2 leave one row and
// columns 0 to 2 leave one column, so the x stays; rows 20 to 23 with columns 0 to 3 leave two of
// each and get dots.
TEST_F(ScreenTest, ThinInsideIsNotFilled) {
  VioWrtNCell(Cell{'x', 0x07}, 2000, 0, 0);
  DrawFrame(0, 0, 2, 9, "ABCLDEFR.", 0x1E);  // one inside row
  EXPECT_EQ(con.Text(1, 0, 10), "LxxxxxxxxR");
  DrawFrame(10, 0, 14, 2, "ABCLDEFR.", 0x1E);  // one inside column
  EXPECT_EQ(con.Text(12, 1, 1), "x");
  DrawFrame(20, 0, 23, 3, "ABCLDEFR.", 0x1E);  // two by two
  EXPECT_EQ(con.Text(21, 1, 2), "..");
}

TEST_F(ScreenTest, RestoreAfterAResizeWritesNothingButTheCursor) {
  VioWrtCharStrAtt("kept", 0, 0, 0x4E);
  ScreenSave save;
  ASSERT_EQ(SaveScreen(save), 0);
  con.ResizeTo(30, 100);
  VioWrtCharStrAtt("new", 0, 0, 0x1F);
  VioSetCurType(VioCursorInfo{11, 13, 0, 0});
  EXPECT_EQ(RestoreScreen(save), RcScreenSizeChanged);
  EXPECT_EQ(save.Cells, nullptr);
  EXPECT_EQ(con.Text(0, 0, 4), "newt") << "the old cells are not written over the new layout";
  // The save was taken before VioSetCurType, so it holds the new console's shape. A changed size
  // stops the cells from being written, not the cursor.
  EXPECT_EQ(con.Screen.Shape.Attr, 0xFFFF) << "the cursor as it was";
}

// A resize keeps the cells that fit and the cursor's shape, and is reported
// once, without a key, before the keys typed after it. Ctrl+L never reaches the
// program. Sizes are capped.
TEST_F(ScreenTest, KeyWaitReportsAResizeOnceAndSwallowsCtrlL) {
  VioWrtCharStrAtt("abcdef", 1, 0, 0x1F);
  VioSetCurPos(20, 70);
  VioSetCurType(VioCursorInfo{4, 13, 0, 0});
  con.PushKeys("<C-l>x<resize 10x5>y<C-l>");
  KeyRecord key{};
  ASSERT_EQ(KbdCharIn(key, KbdWait), 0);
  EXPECT_EQ(key.Char, 'x');
  // The resize is told by the return value, and the record then carries no KbdFinalChar.
  EXPECT_EQ(KbdCharIn(key, KbdNoWait), KbdResized);
  EXPECT_EQ(key.Status & KbdFinalChar, 0);
  EXPECT_EQ(con.Screen.Rows, 10);
  EXPECT_EQ(con.Screen.Cols, 5);
  EXPECT_EQ(con.Text(1, 0, 5), "abcde");
  EXPECT_EQ(con.AttrAt(1, 0), 0x1F);
  // The cursor stood at (20, 70), outside the new 10 by 5 screen, and is pulled to the last row
  // and column.
  EXPECT_EQ(con.Screen.CursorRow, 9);
  EXPECT_EQ(con.Screen.CursorCol, 4);
  EXPECT_EQ(con.Screen.Shape.Start, 4);
  ASSERT_EQ(KbdCharIn(key, KbdWait), 0) << "reported once";
  EXPECT_EQ(key.Char, 'y');
  ASSERT_EQ(KbdCharIn(key, KbdNoWait), 0);
  EXPECT_EQ(key.Status & KbdFinalChar, 0) << "Ctrl+L is no key";
  // One redraw for each of the two Ctrl+L in the script.
  EXPECT_EQ(con.Redraws, 2u);

  // Sizes are held within limits at both ends: too many rows become ConsoleMaxRows, and no columns
  // become one.
  con.ResizeTo(65535, 0);
  EXPECT_EQ(KbdCharIn(key, KbdNoWait), KbdResized);
  VioModeInfo mode{};
  ASSERT_EQ(VioGetMode(mode), 0);
  EXPECT_EQ(mode.Rows, ConsoleMaxRows);
  EXPECT_EQ(mode.Cols, 1);
}

}  // namespace
