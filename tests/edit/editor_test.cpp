// The line editor on the in-memory console: key sequences and the text, cursor,
// mode, cells and refusals they leave.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "edit.h"
#include "memory_console.h"

namespace {

// The editor's text as bytes, as the CP437 form holds it.
std::string Bytes(const EditState& s) {
  std::string out;
  // Each element is cut to one byte, so this serves the CP437 tests; the UTF-8 test compares the
  // returned result and the screen instead.
  for (int i = 0; i < s.Length; ++i) out.push_back(static_cast<char>(s.Text[i]));
  return out;
}

// Hands the editor one key per read, so a refusal's flush drops none of the
// script, and keeps the editor's state and the screen of the moment the script
// ran out (the console then answers Esc, which ends the edit).
class EditConsole : public MemoryConsole {
 public:
  using MemoryConsole::MemoryConsole;
  // Kept apart from the console's own Pending queue, which a refusal flushes. A key moves over
  // only when the editor asks for it.
  std::deque<KeyRecord> Script;
  // Set at the first waiting read that finds the script empty. It stays false when a key of the
  // script ended the edit, and Seen and SeenScreen then hold nothing of use.
  bool Captured = false;
  EditState Seen{};
  ConsoleScreen SeenScreen;
  // Called before each waiting read that finds no pending key, the one after the last scripted key
  // included, so a test can check the state between keys.
  std::function<void(const EditState&)> OnRead;

  void Feed(std::string_view keys) {
    for (KeyCode k : KeyScript(keys)) Script.push_back(KeyRecordForCode(k));
  }
  // Keys with characters in UTF-8, typed as the terminal gives them.
  void FeedText(std::string_view keys) {
    // A second console, never installed, does the decoding: PushKeys turns the text into records
    // and these are copied into the script.
    MemoryConsole typed;
    typed.PushKeys(keys);
    for (const Typed& t : typed.Pending) Script.push_back(t.Record);
  }

  // Acts only when the editor waits and nothing is pending; a read that does not wait sees no
  // scripted key. Once the script is empty, the state is copied before the base class answers Esc,
  // because that Esc clears the text and a further one ends the edit. Captured keeps those later
  // reads from replacing the copy.
  int ReadKey(KeyRecord& key, bool wait) override {
    if (wait && Pending.empty()) {
      if (OnRead) OnRead(SeamEditState());
      if (!Script.empty()) {
        PushRecord(Script.front());
        Script.pop_front();
      } else if (!Captured) {
        Captured = true;
        Seen = SeamEditState();
        SeenScreen = Screen;
      }
    }
    return MemoryConsole::ReadKey(key, wait);
  }

  // A refusal is known by its tone of 1000 Hz for 500 ms. The condition counts as 0 or 1, so other
  // tones add nothing.
  int Refusals() const {
    int n = 0;
    for (const Tone& t : Tones) n += t.Frequency == 1000 && t.DurationMs == 500;
    return n;
  }

  std::string SeenText(std::uint16_t row, std::uint16_t col, std::size_t count) const {
    // Reads the copied screen: the console's own one has since been changed by the Esc keys that
    // ended the edit.
    return ScreenText(SeenScreen, row, col, static_cast<std::uint16_t>(count));
  }
};

constexpr std::uint16_t FieldRow = 10;
constexpr std::uint16_t FieldCol = 5;

// One edit's surroundings: the console, a history, a field at (10, 5) on a row of
// dots in 0x30 that show which cells the editor wrote and that it kept their colour.
struct Session {
  EditConsole con{25, 80};
  EditHistory history{};
  char result[EditTextSize];
  // A value no edit here returns, so a length that was not written stands out.
  std::uint8_t resultLength = 0xEE;

  // The console has to be installed first, since the Vio calls below draw on it. EditLine takes
  // its field from the cursor position set last.
  Session() {
    ConsoleInstall(&con);
    EditHistoryInit(&history);
    VioWrtNCell(Cell{'.', 0x30}, 80, FieldRow, 0);
    VioSetCurPos(FieldRow, FieldCol);
  }
  ~Session() {
    EditHistoryFree(&history);
    // Runs while con still exists, as members are destroyed after the destructor's body.
    ConsoleInstall(nullptr);
  }

  // Runs one edit to its end and returns the result up to its null. The buffer is filled with Z
  // first, so a missing terminator or an untouched result shows as stray letters.
  std::string Edit(std::uint16_t width = 80, int keepCursor = 1) {
    std::memset(result, 'Z', sizeof result);
    EditLine(result, width, &resultLength, keepCursor, &history);
    return result;
  }
};

struct EditCase {
  const char* Label;
  std::string Keys;
  std::uint16_t Width;
  const char* Text;   // when the keys ran out
  int Cursor;
  bool Insert;
  // Deleting where there is nothing to delete counts as a refusal, as does typing into a full
  // field. Moving against either end does not.
  int Refusals;
  // Null leaves the cells unchecked. Otherwise it ends with a dot of the background, which proves
  // that the editor wrote no further than that.
  const char* Shown;  // cells from the field's start
};

// Both strings must stay above the table, which keeps pointers from their c_str(): objects at this
// level are built in the order they are defined.
const std::string Letters77(77, 'x');
const std::string Letters80 = std::string(80, 'y');

// A field of width n holds n - 1 characters: 78 takes 77 and 6 takes five, while 1 and 0 take
// none. Deleted text is blanked, so "ab    ." is "abcdef" after four characters were cut. Ctrl+End
// and Ctrl+Home on text switch to overwrite, but a refused one leaves the mode alone. Alt+U brings
// back the text together with its cursor and mode, and a second Alt+U undoes the first. Two
// Shift+Tab go from 80 to 60, ten characters each.
const EditCase EditCases[] = {
    // Typing.
    {"insert", "abc", 80, "abc", 3, true, 0, "abc.."},
    {"insert inside", "abd<Left>c", 80, "abcd", 3, true, 0, "abcd."},
    {"overwrite inside", "abcd<Home><Ins>xy", 80, "xycd", 2, false, 0, "xycd."},
    {"overwrite appends at the end", "ab<Ins>cd", 80, "abcd", 4, false, 0, "abcd."},
    {"full field, insert", Letters77 + "y", 78, Letters77.c_str(), 77, true, 1, nullptr},
    {"full field, overwrite at the end", Letters77 + "<Ins>y", 78, Letters77.c_str(), 77, false, 1,
     nullptr},
    {"full field, overwrite inside", "abcde<Home><Ins>f", 6, "fbcde", 1, false, 0, "fbcde."},
    {"width 1 takes nothing", "a<Ins>b", 1, "", 0, false, 2, "."},
    {"width 0 takes nothing", "a", 0, "", 0, true, 1, "."},
    {"0xE0 typed as a character", "<0x00E0>", 80, "\xE0", 1, true, 0, "\xE0."},
    // Deleting.
    {"backspace at 0", "<BS>ab<Home><BS>", 80, "ab", 0, true, 2, "ab."},
    {"backspace inside", "abc<Left><BS>", 80, "ac", 1, true, 0, "ac ."},
    {"del at the end", "abc<Del>", 80, "abc", 3, true, 1, "abc."},
    {"del inside", "abc<Home><Del>", 80, "bc", 0, true, 0, "bc ."},
    {"ctrl+end deletes to the end", "abcdef<Home><Right><Right><C-End>", 80, "ab", 2, false, 0,
     "ab    ."},
    {"ctrl+end at the end", "abc<C-End>", 80, "abc", 3, false, 0, "abc."},
    {"ctrl+end on empty", "<C-End>", 80, "", 0, true, 1, "."},
    {"ctrl+home deletes to the start", "abcdef<Left><Left><C-Home>", 80, "ef", 0, false, 0,
     "ef    ."},
    {"ctrl+home at 0", "abc<Home><C-Home>", 80, "abc", 0, true, 1, "abc."},
    {"ctrl+home on empty", "<C-Home>", 80, "", 0, true, 1, "."},
    // Moving.
    {"left and right stop at the ends", "ab<Right><Left><Left><Left>", 80, "ab", 0, true, 0, nullptr},
    {"word right", "one two  three<Home><C-Right>", 80, "one two  three", 4, true, 0, nullptr},
    {"word right twice", "one two  three<Home><C-Right><C-Right>", 80, "one two  three", 9, true,
     0, nullptr},
    {"word right to the end", "one two<Home><C-Right><C-Right><C-Right>", 80, "one two", 7, true,
     0, nullptr},
    {"word left", "one two<C-Left>", 80, "one two", 4, true, 0, nullptr},
    {"word left over trailing blanks", "one two  <C-Left>", 80, "one two  ", 4, true, 0, nullptr},
    {"word left twice", "one two<C-Left><C-Left>", 80, "one two", 0, true, 0, nullptr},
    {"word left, leading blank", " word<C-Left>", 80, " word", 0, true, 0, nullptr},
    {"tab stops at the end", Letters80 + "<Home>" + "<Tab><Tab><Tab><Tab><Tab><Tab><Tab>" +
                                 "<Right><Right><Right><Right><Right><Tab>",
     100, Letters80.c_str(), 80, true, 0, nullptr},
    {"shift+tab stops at 0", "abcdef<Home><Right><Right><Right><Right><S-Tab>", 80, "abcdef", 0,
     true, 0, nullptr},
    {"shift+tab", Letters80 + "<S-Tab><S-Tab>", 100, Letters80.c_str(), 60, true, 0, nullptr},
    {"home and end", "abc<Home><End><Left>", 80, "abc", 2, true, 0, nullptr},
    // Esc and undo.
    {"esc clears", "abc<Esc>", 80, "", 0, true, 0, "   ."},
    {"esc clears overwrite to insert", "abc<Ins><Esc>", 80, "", 0, true, 0, "   ."},
    {"alt+u brings the cleared text back", "abc<Left><Esc><A-u>", 80, "abc", 2, true, 0, "abc."},
    {"alt+u twice clears again", "abc<Esc><A-u><A-u>", 80, "", 0, true, 0, "   ."},
    {"alt+u as the first key", "<A-u>", 80, "", 0, true, 1, "."},
    {"alt+u undoes ctrl+end", "abcdef<Home><Right><C-End><A-u>", 80, "abcdef", 1, true, 0,
     "abcdef."},
    {"up on an empty history keeps the text", "abc<Left><Up><Down>", 80, "abc", 2, true, 0,
     "abc."},
    // Keys that do nothing.
    {"ctrl+c, ctrl+g, ctrl+enter, function and alt keys", "<C-c><C-g><0x1C0A><F1><F12><A-x><PgUp>",
     80, "", 0, true, 0, "."},
};

TEST(Editor, KeySequences) {
  for (const EditCase& c : EditCases) {
    SCOPED_TRACE(c.Label);
    // A new session for each case, so neither history nor screen contents pass from one to the
    // next.
    Session session;
    EditConsole& con = session.con;
    con.Feed(c.Keys);
    session.Edit(c.Width);
    // Without a capture Seen is empty and the checks below would compare nothing real.
    ASSERT_TRUE(con.Captured);
    const EditState& s = con.Seen;
    EXPECT_EQ(Bytes(s), c.Text);
    EXPECT_EQ(s.Cursor, c.Cursor);
    EXPECT_EQ(s.InsertMode, c.Insert ? 1 : 0);
    EXPECT_EQ(con.Refusals(), c.Refusals);
    EXPECT_EQ(con.SeenScreen.Shape.Start, c.Insert ? 4 : 11);
    EXPECT_EQ(con.SeenScreen.Shape.Attr, 0);
    // The field starts in column 5 and wraps at 80. Cursor 77 is therefore cell 82 of the row,
    // which is column 2 of the next one.
    EXPECT_EQ(con.SeenScreen.CursorRow, FieldRow + (FieldCol + c.Cursor) / 80);
    EXPECT_EQ(con.SeenScreen.CursorCol, (FieldCol + c.Cursor) % 80);
    if (c.Shown) {
      EXPECT_EQ(con.SeenText(FieldRow, FieldCol, std::strlen(c.Shown)), Glyphs(c.Shown));
      // The editor writes characters only and must leave the 0x30 of the dots in place.
      EXPECT_EQ(con.SeenScreen.Cells[FieldRow * 80 + FieldCol].Attr, 0x30);
    }
  }
}

TEST(Editor, EnterReturnsTheTextAndPlacesTheCursor) {
  Session session;
  EditConsole& con = session.con;
  con.Feed("ab<Left>c<Enter>");
  EXPECT_EQ(session.Edit(80, 1), "acb");
  EXPECT_EQ(session.resultLength, 3);
  EXPECT_FALSE(con.Captured) << "Enter ended the edit";
  EXPECT_EQ(con.Screen.CursorRow, FieldRow);
  // Enter was pressed with the cursor at 2, between c and b. It still ends up behind the whole
  // text, at 5 + 3.
  EXPECT_EQ(con.Screen.CursorCol, FieldCol + 3) << "kept behind the text";

  // The first edit moved the cursor, and the next one would begin where it stands.
  VioSetCurPos(FieldRow, FieldCol);
  con.Feed("xyz<KpEnter>");
  EXPECT_EQ(session.Edit(80, 0), "xyz");
  EXPECT_EQ(con.Screen.CursorCol, 0) << "column 0 of the row where the text ends";
  EXPECT_EQ(con.Screen.CursorRow, FieldRow);
}

TEST(Editor, EscOnAnEmptyFieldEndsTheEdit) {
  Session session;
  EditConsole& con = session.con;
  // The first Esc clears the text, the second finds the field empty and ends the edit. Nothing
  // goes into the history.
  con.Feed("abc<Esc><Esc>");
  EXPECT_EQ(session.Edit(), "");
  EXPECT_EQ(session.resultLength, 0);
  EXPECT_FALSE(con.Captured);
  EXPECT_EQ(session.history.Count, 0);
}

TEST(Editor, AltUAsFirstKeyIgnoresTheLastEditsSnapshot) {
  Session session;
  EditConsole& con = session.con;
  // This edit leaves a snapshot of "abc" behind. If the next one could still reach it, Alt+U would
  // bring back "abc" and the result would not be "x"; instead it is refused.
  con.Feed("abc<Esc><Esc>");
  session.Edit();
  con.Feed("<A-u>x<Enter>");
  EXPECT_EQ(session.Edit(), "x");
  EXPECT_EQ(con.Refusals(), 1);
}

// Width 5 holds four characters. Two Up recall "abcd", the older entry, and the q is refused
// because the field is full. The text is unchanged but marked as changed, so Enter stores it
// again. The count stays at 2, as the older copy makes way for the new one.
TEST(Editor, ARefusedCharacterStillMarksTheTextChanged) {
  Session session;
  EditConsole& con = session.con;
  con.Feed("abcd<Enter>");
  session.Edit(5);
  con.Feed("wxyz<Enter>");
  session.Edit(5);
  con.Feed("<Up><Up>q<Enter>");
  EXPECT_EQ(session.Edit(5), "abcd");
  EXPECT_EQ(con.Refusals(), 1);
  ASSERT_EQ(session.history.Count, 2);
  EXPECT_STREQ(session.history.Entries[1], "abcd") << "stored again, as the newest";
}

TEST(Editor, RefusalDropsTheKeysTypedAhead) {
  Session session;
  EditConsole& con = session.con;
  // Pushed straight into the console's queue and not into the script, so the keys really are typed
  // ahead.
  con.PushKeys("abcdefg");
  session.Edit(4);
  // Width 4 takes a, b and c. The d is refused and its flush drops e, f and g, which would
  // otherwise bring three more refusals.
  EXPECT_EQ(con.Refusals(), 1);
  EXPECT_EQ(con.Flushes, 1u);
  ASSERT_EQ(con.Tones.size(), 1u);
  // The tone lasts its full time on the console's clock before the editor goes on.
  EXPECT_EQ(con.NowMs, 500u);
}

TEST(Editor, GrayCursorKeysActAsKeypadKeys) {
  Session session;
  EditConsole& con = session.con;
  con.Feed("abc");
  // 0xE0 as the character together with a scan code marks a gray key. With scan code 0 the same
  // byte is a typed character, as in the table above. From "abc", Left goes to 2, Home to 0, and
  // Del takes the a.
  con.Script.push_back(KeyRecord{0xE0, 0x4B, 0});  // gray Left
  con.Script.push_back(KeyRecord{0xE0, 0x47, 0});  // gray Home
  con.Script.push_back(KeyRecord{0xE0, 0x53, 0});  // gray Del
  session.Edit();
  EXPECT_EQ(Bytes(con.Seen), "bc");
  EXPECT_EQ(con.Seen.Cursor, 0);
}

TEST(Editor, WideWindowStillHolds132) {
  Session session;
  EditConsole& con = session.con;
  con.SetSize(25, 300);
  VioSetCurPos(0, 0);
  con.Feed(std::string(140, 'w'));
  session.Edit(300);
  // The width of 300 is cut to 132 characters, so the last 8 of the 140 keys are refused.
  EXPECT_EQ(con.Seen.MaxLength, 132);
  EXPECT_EQ(con.Seen.Length, 132);
  EXPECT_EQ(con.Refusals(), 8);
}

TEST(Editor, FailedModeQueryWorksOn25By80) {
  Session session;
  EditConsole& con = session.con;
  // The editor gets no size from the console and falls back on 25 rows and 80 columns. From column
  // 78 the a and b fill the row and c goes to the next one.
  con.GetModeRc = 355;
  VioSetCurPos(FieldRow, 78);
  con.Feed("abc");
  session.Edit();
  EXPECT_EQ(con.Seen.LastRow, 24);
  EXPECT_EQ(con.Seen.ScreenCols, 80);
  EXPECT_EQ(con.SeenText(FieldRow, 77, 3), ".ab");
  EXPECT_EQ(con.SeenText(FieldRow + 1, 0, 2), "c ");
  EXPECT_EQ(con.Refusals(), 0) << "no message, no tone";
}

TEST(Editor, TextWrapsAtTheRightEdge) {
  Session session;
  EditConsole& con = session.con;
  VioSetCurPos(FieldRow, 76);
  // From column 76 four cells fit into the row. After the insert the text is "aXbcdefg": "aXbc"
  // stays and "defg" wraps. The cursor, behind X, is at 76 + 2.
  con.Feed("abcdefg<Home><Right>X");
  session.Edit();
  EXPECT_EQ(con.SeenText(FieldRow, 74, 6), "..aXbc");
  EXPECT_EQ(con.SeenText(FieldRow + 1, 0, 5), "defg ");
  EXPECT_EQ(con.SeenScreen.CursorRow, FieldRow);
  EXPECT_EQ(con.SeenScreen.CursorCol, 78);
}

TEST(Editor, ScrollAtTheBottomRightCornerMovesTheField) {
  Session session;
  EditConsole& con = session.con;
  VioWrtCharStrAtt("top", 0, 0, 0x07);
  VioWrtCharStrAtt("second", 1, 0, 0x07);
  VioWrtNCell(Cell{'-', 0x1E}, 80, 24, 0);
  // Three cells are left before the bottom right corner. The text needs a further row, so the
  // screen scrolls, its top line is lost and the field's start moves from row 24 to 23. Later
  // drawing has to count from the new start, or X would land a row too low.
  VioSetCurPos(24, 77);
  con.Feed("abcdef");
  con.Feed("<Home>X");  // placing follows the field up
  session.Edit();
  EXPECT_EQ(con.SeenText(0, 0, 6), "second") << "the whole screen moved up";
  EXPECT_EQ(con.SeenText(23, 74, 6), "---Xab");
  EXPECT_EQ(con.SeenText(24, 0, 6), "cdef  ");
  EXPECT_EQ(con.SeenScreen.Cells[24 * 80 + 10].Attr, 0x1E) << "new row in the written cell's colour";
  EXPECT_EQ(con.Seen.StartRow, 23);
  EXPECT_EQ(con.SeenScreen.CursorRow, 23);
  EXPECT_EQ(con.SeenScreen.CursorCol, 78);
}

TEST(Editor, InsertThatScrollsPlacesTheCursorOnTheMovedText) {
  Session session;
  EditConsole& con = session.con;
  VioSetCurPos(24, 77);
  // The X makes three characters that end exactly in the last cell. Filling that cell is enough to
  // scroll, so the cursor must be placed from the moved start row, on 23 and not on 24.
  con.Feed("ab<Home>X");
  session.Edit();
  EXPECT_EQ(con.SeenText(23, 77, 3), "Xab");
  EXPECT_EQ(con.Seen.StartRow, 23);
  EXPECT_EQ(con.SeenScreen.CursorRow, 23);
  EXPECT_EQ(con.SeenScreen.CursorCol, 78);
}

// Sends each 16-bit key code except the three that could end the edit, and checks before each key
// that 0 <= cursor <= length <= maximum.
TEST(Editor, KeysOfEveryValueKeepTheInvariants) {
  Session session;
  EditConsole& con = session.con;
  // A small screen, so that the field wraps and scrolls all the time.
  for (std::uint16_t cols : {80, 7}) {
    SCOPED_TRACE(cols);
    // Three rows, with the field starting in the last one three columns from the right edge, so a
    // text of full length cannot stay where it began.
    con.SetSize(3, cols);
    VioSetCurPos(2, static_cast<std::uint16_t>(cols - 3));
    bool ok = true;
    con.OnRead = [&](const EditState& s) {
      ok = ok && 0 <= s.Cursor && s.Cursor <= s.Length && s.Length <= s.MaxLength;
    };
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
      if (code == KeyEnter || code == KeyPadEnter || code == KeyEsc) continue;
      con.Script.push_back(KeyRecordForCode(static_cast<KeyCode>(code)));
      // Undo is mixed in at intervals, so that snapshots of many different states are brought
      // back.
      if (code % 97 == 0) con.Script.push_back(KeyRecordForCode(KeyAltU));
    }
    // The console serves both widths, and the flag from the first would stop the second from being
    // captured.
    con.Captured = false;
    session.Edit(133);
    EXPECT_TRUE(ok);
    EXPECT_LE(std::strlen(session.result), 132u);
    // The function refers to ok, which ends with this pass of the loop.
    con.OnRead = nullptr;
  }
}

// Without a caller that draws its screen again, a resize leaves the edit going
// on where it began, its text and cursor kept.
TEST(Editor, AResizeGoesOnInPlace) {
  Session session;
  session.con.Feed("abd<Left>");
  session.con.PushResize(30, 100);
  session.con.Feed("c<Enter>");
  EXPECT_EQ(session.Edit(), "abcd");
  // The fifth cell is still a dot, so drawing after the resize wrote nothing behind the text.
  EXPECT_EQ(session.con.Text(FieldRow, FieldCol, 5), "abcd.");
}

// In UTF-8 the editor goes by characters: its text holds their bytes, each
// shows in its cells (a wide one in two), and the 132 limit counts them.
TEST(Editor, Utf8Characters) {
  struct Case {
    const char* Label;
    std::string Keys;
    std::string Result;
    int Cursor;
    int Refusals;
    std::string Shown;
  } cases[] = {
      {"typing", "café", "café", 4, 0, "café."},
      {"Backspace takes a whole character", "café<BS>", "caf", 3, 0, "caf ."},
      {"Left steps over a wide character", "日本<Left>x", "日x本", 2, 0, "日x本."},
      {"Backspace takes a wide character's two cells", "日本x<Left><BS>", "日x", 1, 0, "日x  ."},
      {"overwrite a narrow character with a wide one", "abc<Home><Ins>日", "日bc", 1, 0, "日bc."},
      {"overwrite a wide character with a narrow one", "日本<Home><Ins>a", "a本", 1, 0, "a本 ."},
      {"Del of a wide character", "日本<Home><Del>", "本", 0, 0, "本  ."},
      {"Del at the start", "жЖ<Home><Del>", "Ж", 0, 0, "Ж ."},
      {"word moves count characters", "ab éé<Home><C-Right>x", "ab xéé", 4, 0, "ab xéé."},
      {"overwrite a two-byte character with one byte", "éé<Home><Ins>e", "eé", 1, 0, "eé."},
      {"132 characters of two bytes, then a refusal", [] {
         // 133 characters are typed and 132 expected back. At two bytes each that is 264 bytes, so
         // a limit counted in bytes would stop far too early.
         std::string s;
         for (int i = 0; i < 133; ++i) s += "é";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 132; ++i) s += "é";
         return s;
       }(),
       132, 1, "éé"},
  };
  // This setting lies outside the session and lasts beyond it. It is switched back after the loop
  // because later tests count on the CP437 form.
  ConsoleSetTextUtf8(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Session session;
    session.con.FeedText(c.Keys);
    // A width of 200 leaves the limit of 132 as the one that refuses.
    std::string result = session.Edit(200);
    ASSERT_TRUE(session.con.Captured);
    EXPECT_EQ(session.con.Seen.Cursor, c.Cursor);
    EXPECT_EQ(session.con.Refusals(), c.Refusals);
    // SeenText counts cells, not bytes or characters. "日x本." has four characters in eight bytes
    // but takes 2 + 1 + 2 + 1 = 6 cells.
    std::size_t cells = 0;
    for (std::string_view rest = c.Shown; !rest.empty();) {
      Decoded d = DecodeUtf8(rest);
      cells += CharWidth(d.Char) == 2 ? 2 : 1;
      rest.remove_prefix(d.Length);
    }
    EXPECT_EQ(session.con.SeenText(FieldRow, FieldCol, cells), c.Shown);
    // Esc clears a text that is not empty; the result of Enter is the bytes.
    Session entered;
    // The first run ended by Esc, so its result is not the text; this one types the same keys and
    // ends with Enter. Its console is now the installed one, and the first session is only read
    // from here on.
    entered.con.FeedText(c.Keys + "<Enter>");
    EXPECT_EQ(entered.Edit(200), c.Result);
    EXPECT_EQ(entered.resultLength, session.con.Seen.Length) << "the result's length counts characters";
  }
  ConsoleSetTextUtf8(false);
}

// A wide character that would start in the last column shows there narrowed,
// in one cell; the text goes on at the next row and the cursor follows.
TEST(Editor, Utf8WideCharacterAtTheRowsEnd) {
  ConsoleSetTextUtf8(true);
  Session session;
  // From column 77, a and b take two cells and one is left for the wide character. The c then
  // starts the next row, and the cursor follows it in column 1.
  VioSetCurPos(FieldRow, 77);
  session.con.FeedText("ab日c");
  session.Edit();
  ConsoleSetTextUtf8(false);
  EXPECT_EQ(session.con.SeenText(FieldRow, 77, 3), "ab日");
  EXPECT_EQ(session.con.SeenText(FieldRow + 1, 0, 2), "c ");
  EXPECT_EQ(session.con.SeenScreen.CursorRow, FieldRow + 1);
  EXPECT_EQ(session.con.SeenScreen.CursorCol, 1);
}

// A character typed in UTF-8 that has no CP437 form types nothing in the CP437 form.
TEST(Editor, Cp437DropsCharactersWithoutAByte) {
  Session session;
  // The wide character has no CP437 byte and is dropped, while é becomes 0x82, so two bytes are
  // returned.
  session.con.FeedText("a日é<Enter>");
  EXPECT_EQ(session.Edit(), "a\x82");
}

}  // namespace
