// The status-row prompt: the prompt, the field behind it, the refusal without a
// status row, and the status text back afterwards.
#include <cstdlib>
#include <cstring>
#include <string>

#include "browse_fixture.h"

namespace {

// Adds an edit history and an answer buffer to the browse fixture, so that each test can run the
// prompt on scripted keys.
class PromptTest : public BrowseTest {
 protected:
  EditHistory history{};
  char buffer[EditTextSize];

  void SetUp() override {
    BrowseTest::SetUp();
    EditHistoryInit(&history);
    // The buffer is filled with a letter rather than zeros, so a test can tell an empty answer
    // from a buffer that was not written.
    std::memset(buffer, 'Z', sizeof buffer);
  }
  void TearDown() override {
    EditHistoryFree(&history);
    BrowseTest::TearDown();
  }

  // Queues the keys before the call, because ViwPrompt returns only when the edit is over. The
  // field size passed is the window's width.
  int Prompt(std::string_view keys, const char* prompt = "Search For:") {
    con.PushKeys(keys);
    return ViwPrompt(&w, prompt, buffer, w.Cols, &history);
  }

  // The status row as it stood when the keys ran out.
  std::string ShownStatus() const {
    // Read from the saved screen, since the status text is back on the live one by the time
    // ViwPrompt returns.
    const ConsoleScreen& shown = con.ExhaustedScreen;
    return ScreenText(shown, static_cast<std::uint16_t>(w.ScreenRow + w.Rows), w.ScreenCol, w.Cols);
  }
};

TEST_F(PromptTest, FieldBehindThePromptInTheStatusColour) {
  OpenWithLines({"one", "two"});
  ViwPaint(&w);
  ASSERT_EQ(Prompt("abc"), 0);  // the keys run out; Esc, Esc end it
  EXPECT_EQ(ShownStatus().substr(0, 16), "Search For: abc ");
  for (int c = 2; c < 2 + 16; ++c)
    EXPECT_EQ(con.ExhaustedScreen.Cells[11 * 80 + c].Attr, StatusAttr) << "column " << c;
  EXPECT_EQ(con.ExhaustedScreen.CursorRow, 11);
  // Window column 2, 11 characters of prompt, one blank and the 3 typed characters: the cursor
  // stands at column 17.
  EXPECT_EQ(con.ExhaustedScreen.CursorCol, 2 + 11 + 1 + 3);
  EXPECT_STREQ(buffer, "") << "left with Esc";
  EXPECT_EQ(Status(), Padded("L1 C1", 16) + Marks()) << "the status text is back";
}

TEST_F(PromptTest, EnterGivesTheText) {
  OpenWithLines({"one"});
  ViwPaint(&w);
  ASSERT_EQ(Prompt("needle<Enter>"), 0);
  EXPECT_FALSE(con.Exhausted);
  EXPECT_STREQ(buffer, "needle");
  EXPECT_EQ(Status().substr(0, 5), "L1 C1");
  EXPECT_EQ(con.Screen.CursorRow, 11);
  EXPECT_EQ(con.Screen.CursorCol, 2 + 12 + 6) << "the cursor stays where the edit ended";
  EXPECT_NE(con.Screen.Shape.Attr, 0xFFFF) << "and visible";
  ASSERT_EQ(history.Count, 1);
  EXPECT_STREQ(history.Entries[0], "needle");
}

TEST_F(PromptTest, WindowWithoutStatusRow) {
  w.StatusText = nullptr;
  OpenWithLines({"one"});
  std::string before = con.RowText(11);
  EXPECT_EQ(Prompt("abc<Enter>"), ViwErrNoStatusRow);
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(con.Waits, 0u) << "no edit";
  EXPECT_EQ(con.RowText(11), before);
  EXPECT_EQ(buffer[0], 'Z') << "buffer untouched";
}

// The field starts at column 2 + 12 = 14. On a 30-column screen 16 characters fit, "a" to "p", and
// "qrs" wraps to the next row. Columns 22-29 lie outside the window and so show "i" to "p".
TEST_F(PromptTest, LongTextRunsOnPastTheWindowAndTheScreenEdge) {
  con.SetSize(25, 30);
  VioWrtNCell(Cell{'#', 0x1E}, 8, 11, 22);  // beside the window
  OpenWithLines({"one"});
  ViwPaint(&w);
  ASSERT_EQ(Prompt("abcdefghijklmnopqrs<Enter>"), 0);
  EXPECT_STREQ(buffer, "abcdefghijklmnopqrs") << "width 20 holds 19 characters";
  EXPECT_EQ(Status().substr(0, 5), "L1 C1") << "the status row is redrawn";
  EXPECT_EQ(con.Text(11, 22, 8), "ijklmnop") << "cells outside it are not";
  EXPECT_EQ(con.AttrAt(11, 22), 0x1E) << "in the colours found there";
  EXPECT_EQ(con.Text(12, 0, 4), "qrs ") << "on at column 0 of the row below";
}

TEST_F(PromptTest, PercentInThePromptShowsAsItIs) {
  OpenWithLines({"one"});
  // The prompt must be drawn as plain text; taken as a format it would lose its percent signs and
  // read arguments that were not passed.
  ASSERT_EQ(Prompt("", "100%d%s:"), 0);
  EXPECT_EQ(ShownStatus().substr(0, 9), "100%d%s: ");
}

}  // namespace
