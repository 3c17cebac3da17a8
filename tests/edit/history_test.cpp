// Edit histories: what Enter stores, and what Up and Down bring back, at the
// keyboard of the in-memory console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edit.h"
#include "memory_console.h"

namespace {

// Runs real edits through EditLine against one in-memory console and one history, then checks the
// stored texts, the recall position and the refusal tones. Both objects live as long as the
// fixture, so successive edits in a test build on each other. The console must be installed before
// the history is initialised, because its FailAllocations counter also governs the history's
// allocations, and the history is freed before the console goes.
class HistoryTest : public ::testing::Test {
 protected:
  MemoryConsole con{25, 80};
  EditHistory history{};

  void SetUp() override {
    ConsoleInstall(&con);
    EditHistoryInit(&history);
  }
  void TearDown() override {
    EditHistoryFree(&history);
    ConsoleInstall(nullptr);
  }

  // One edit on the status row of a 25 x 80 screen; the entered text.
  std::string Enter(std::string_view keys, std::uint16_t width = 80) {
    // All keys are queued before the edit starts, so a sequence that doesn't end the edit runs the
    // queue dry and sets Exhausted.
    con.PushKeys(keys);
    VioSetCurPos(24, 12);
    char result[300];
    std::uint8_t length = 0;
    EditLine(result, width, &length, 1, &history);
    EXPECT_FALSE(con.Exhausted) << "the keys " << keys << " did not end the edit";
    return result;
  }

  // Copies the texts, oldest first, so a result stays valid when later edits change the history.
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (int i = 0; i < history.Count; ++i) out.push_back(history.Entries[i]);
    return out;
  }

  int Refusals() const {
    int n = 0;
    // Adds 1 for each tone of 1000 Hz lasting 500 ms; other tones don't count.
    for (const MemoryConsole::Tone& t : con.Tones) n += t.Frequency == 1000 && t.DurationMs == 500;
    return n;
  }
};

using Texts = std::vector<std::string>;

TEST_F(HistoryTest, KeepsTheLatest25DifferentTexts) {
  for (int i = 1; i <= 26; ++i) Enter("e" + std::to_string(i) + "<Enter>");
  ASSERT_EQ(history.Count, 25);
  EXPECT_EQ(Entries().front(), "e2") << "the first one entered is gone";
  EXPECT_EQ(Entries().back(), "e26");
  EXPECT_EQ(history.Position, 24);
}

TEST_F(HistoryTest, WhatEnterStores) {
  Enter("abc<Enter>");
  Enter("b<Enter>");
  Enter("ABC<Enter>");
  EXPECT_EQ(Entries(), (Texts{"abc", "b", "ABC"})) << "letter case makes two entries";
  Enter("abc<Enter>");
  EXPECT_EQ(Entries(), (Texts{"b", "ABC", "abc"})) << "typed again: moved to the newest place";
  // The two Ups go from "abc" to "ABC", and the unchanged Enter leaves the recall position there.
  Enter("<Up><Up><Enter>");
  EXPECT_EQ(Entries(), (Texts{"b", "ABC", "abc"})) << "recalled and unchanged: stays";
  Enter("<Enter>");
  Enter("x<BS><Enter>");
  EXPECT_EQ(history.Count, 3) << "an empty text is never stored";
  // Up offers "ABC" again, because the empty edits between didn't move the position. Typing Z and
  // deleting it marks the field as changed, so Enter stores the text anew at the end.
  Enter("<Up><Left>Z<BS><Enter>");
  EXPECT_EQ(Entries(), (Texts{"b", "abc", "ABC"})) << "changed back to the same text: moved";
}

TEST_F(HistoryTest, RecallAfterTypingIsUnchangedAndInserts) {
  Enter("one<Enter>");
  Enter("two<Enter>");
  // Typing and deleting leaves an empty but changed field in overwrite mode.
  Enter("x<BS><Ins><Up><Up><Enter>");
  EXPECT_EQ(Entries(), (Texts{"one", "two"})) << "the recalled entry stays where it is";
  EXPECT_EQ(SeamEditState().InsertMode, 1);
  // Overwriting would replace the "o" and give "3ne"; the recall has to put the editor back into
  // insert mode after Ins.
  EXPECT_EQ(Enter("<Ins><Up><Home>3<Enter>"), "3one") << "typed after the recall, in insert mode";
}

// Up and Down from the history "a", "b", "c", entered in that order.
struct RecallCase {
  const char* Label;
  bool AfterUnchangedEnter;  // an edit "<Up><Up><Enter>" (b, not stored) came between
  const char* Keys;
  const char* Result;
};

const RecallCase RecallCases[] = {
    {"first Up after a storing Enter: that text", false, "<Up><Enter>", "c"},
    {"then older ones", false, "<Up><Up><Enter>", "b"},
    {"down to the oldest", false, "<Up><Up><Up><Enter>", "a"},
    {"from the oldest, Up wraps to the newest", false, "<Up><Up><Up><Up><Enter>", "c"},
    {"first Down: the oldest", false, "<Down><Enter>", "a"},
    {"Down after Up", false, "<Up><Up><Down><Enter>", "c"},
    {"Down from the newest wraps to the oldest", false, "<Up><Down><Enter>", "a"},
    {"after an unchanged Enter, Up offers it again", true, "<Up><Enter>", "b"},
    {"and then the one before", true, "<Up><Up><Enter>", "a"},
    {"Down goes on from it", true, "<Down><Enter>", "c"},
    {"Esc keeps the recall position", false, "<Up><Up><Esc><Up><Enter>", "a"},
    {"Alt+U undoes a recall", false, "x<Up><A-u><Enter>", "x"},
};

TEST_F(HistoryTest, RecallOrder) {
  for (const RecallCase& c : RecallCases) {
    SCOPED_TRACE(c.Label);
    // Each row needs a fresh history, since the position left by one row would change what the
    // next recalls.
    TearDown();
    SetUp();
    for (const char* text : {"a<Enter>", "b<Enter>", "c<Enter>"}) Enter(text);
    if (c.AfterUnchangedEnter) {
      ASSERT_EQ(Enter("<Up><Up><Enter>"), "b");
    }
    EXPECT_EQ(Enter(c.Keys), c.Result);
  }
}

TEST_F(HistoryTest, UpAndDownOnAnEmptyHistory) {
  EXPECT_EQ(Enter("<Up><Down><Enter>"), "");
  // Left puts the cursor between b and c, so the d lands there only if Up and Down leave it alone.
  EXPECT_EQ(Enter("abc<Left><Up><Down>d<Enter>"), "abdc") << "text and cursor kept";
  EXPECT_EQ(Refusals(), 0);
}

TEST_F(HistoryTest, RecallIntoANarrowerFieldIsCut) {
  Enter("abcdefgh<Enter>");
  // The width counts the terminating NUL: 5 leaves room for four characters.
  EXPECT_EQ(Enter("<Up><Enter>", 5), "abcd");
}

TEST_F(HistoryTest, NoMemoryForTheArray) {
  TearDown();
  // TearDown has also uninstalled the console, which must be back before the failing
  // initialisation.
  ConsoleInstall(&con);
  con.FailAllocations = 1;
  EditHistoryInit(&history);
  EXPECT_EQ(history.Allocated, 0);
  EXPECT_EQ(Enter("abc<Enter>"), "abc") << "the text still comes back";
  EXPECT_EQ(Refusals(), 1);
  EXPECT_EQ(history.Count, 0);
  EXPECT_EQ(Enter("<Up><Down><Enter>"), "");
  EXPECT_EQ(Refusals(), 1);
}

TEST_F(HistoryTest, NoMemoryForTheCopy) {
  Enter("a<Enter>");
  Enter("b<Enter>");
  // The second "b" is removed before its new copy is allocated, so the failure leaves one entry,
  // and a position of 1 would lie past it.
  con.FailAllocations = 1;
  EXPECT_EQ(Enter("b<Enter>"), "b");
  EXPECT_EQ(Refusals(), 1);
  EXPECT_EQ(Entries(), (Texts{"a"})) << "the equal entry was removed first";
  EXPECT_EQ(history.Position, 0) << "kept within the entries";
  EXPECT_EQ(Enter("<Up><Enter>"), "a");
}

TEST_F(HistoryTest, RemoveOutsideTheEntriesDoesNothing) {
  Enter("a<Enter>");
  Enter("b<Enter>");
  // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end.
  for (std::int32_t index : {-1, 2, 1000}) EditHistoryRemoveFrom(&history, index);
  EXPECT_EQ(Entries(), (Texts{"a", "b"}));
  EditHistoryRemoveFrom(&history, 0);
  EXPECT_EQ(Entries(), (Texts{"b"}));
}

TEST_F(HistoryTest, RecallCopiesAtMostTheEditorsText) {
  std::string longText(1000, 'L');
  EditHistoryAddTo(&history, longText.c_str());
  // The 8 extra bytes keep their '#' unless the recall writes past EditTextSize.
  char buffer[EditTextSize + 8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(EditHistoryPreviousFrom(&history, buffer), EditTextSize - 1);
  EXPECT_EQ(buffer[EditTextSize - 1], '\0');
  EXPECT_EQ(buffer[EditTextSize], '#');
}

}  // namespace
