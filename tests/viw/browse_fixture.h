// A browse window on the in-memory console, fed by a synthetic line source that
// counts its calls, for the browse-window tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "memory_console.h"
#include "viw.h"

// What ReadFromSource delivers: Lines one per call, those at Skip flagged as
// skip lines; at the end an optional error line, then EndResult.
struct TestSource {
  std::vector<std::string> Lines;
  std::set<int> Skip;
  std::size_t Next = 0;
  int Calls = 0;
  int EndResult = 1;
  std::string ErrorLine;  // added with the end result when not empty
  int FailAfter = -1;     // after this many lines, ViwErrNoMemory instead
  std::function<void()> OnRead;  // run at the start of each call
};

inline TestSource* CurrentSource = nullptr;

inline int ReadFromSource(ViwWindow* window) {
  TestSource& s = *CurrentSource;
  ++s.Calls;
  if (s.OnRead) s.OnRead();
  if (s.FailAfter >= 0 && static_cast<int>(s.Next) >= s.FailAfter) return ViwErrNoMemory;
  if (s.Next >= s.Lines.size()) {
    if (!s.ErrorLine.empty()) {
      std::string text = s.ErrorLine;
      s.ErrorLine.clear();
      ViwAddLine(window, text.data(), static_cast<std::uint32_t>(text.size()));
    }
    return s.EndResult;
  }
  std::string text = s.Lines[s.Next];
  int rc = ViwAddLine(window, text.data(), static_cast<std::uint32_t>(text.size()));
  if (rc != 0) return rc;
  if (s.Skip.count(static_cast<int>(s.Next))) window->Lines[window->LineCount - 1]->Flags |= ViwLineSkip;
  ++s.Next;
  return 0;
}

// "line 0", "line 1", ...
inline std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

class BrowseTest : public ::testing::Test {
 protected:
  static constexpr unsigned char LineAttr = 0x1F;
  static constexpr unsigned char BarAttr = 0x5E;
  static constexpr unsigned char StatusAttr = 0x3B;
  static constexpr unsigned char PastAttr = 0x7F;
  static constexpr unsigned char FoundAttr = 0x2F;

  MemoryConsole con{25, 80};
  ViwWindow w{};
  TestSource src;
  char searchText[EditTextSize] = {};

  void SetUp() override {
    ConsoleInstall(&con);
    CurrentSource = &src;
    // Text rows 1..10 at columns 2..21, status row 11.
    w.ScreenRow = 1;
    w.ScreenCol = 2;
    w.Rows = 10;
    w.Cols = 20;
    w.LineAttr = LineAttr;
    w.BarAttr = BarAttr;
    w.StatusAttr = StatusAttr;
    w.PastEofChar = 0xFA;
    w.PastEofAttr = PastAttr;
    w.FoundAttr = FoundAttr;
    w.StatusText = "L%lu C%d";
    w.SearchText = searchText;
  }
  void TearDown() override {
    if (w.IsOpen) ViwFreeLines(&w);
    CurrentSource = nullptr;
    ConsoleInstall(nullptr);
  }
  // A fresh window, source and console, for the next case of a table.
  void Restart() {
    TearDown();
    w = ViwWindow{};
    src = TestSource{};
    con = MemoryConsole{25, 80};
    SetUp();
  }

  // Opens the window on the source with these lines.
  void OpenWithSource(std::vector<std::string> lines) {
    src.Lines = std::move(lines);
    w.ReadMore = ReadFromSource;
    ASSERT_EQ(ViwWindowOpen(&w), 0);
  }
  // Opens the window with these lines stored and no source.
  void OpenWithLines(const std::vector<std::string>& lines) {
    ASSERT_EQ(ViwWindowOpen(&w), 0);
    for (const std::string& line : lines) Add(line);
  }
  void Add(std::string text) {
    ASSERT_EQ(ViwAddLine(&w, text.data(), static_cast<std::uint32_t>(text.size())), 0);
  }
  void MarkSkip(std::initializer_list<int> indexes) {
    for (int i : indexes) w.Lines[i]->Flags |= ViwLineSkip;
  }
  // Runs the key loop on a key script; the script's end gives Esc.
  int Run(std::string_view keys) {
    con.PushKeys(keys);
    return ViwProcessKeys(&w);
  }

  // Text row r of the window as shown, and its attribute at column x.
  std::string Row(int r) const { return con.Text(static_cast<std::uint16_t>(w.ScreenRow + r), w.ScreenCol, w.Cols); }
  unsigned char RowAttr(int r, int x = 0) const {
    return con.AttrAt(static_cast<std::uint16_t>(w.ScreenRow + r), static_cast<std::uint16_t>(w.ScreenCol + x));
  }
  std::string Status() const { return con.Text(static_cast<std::uint16_t>(w.ScreenRow + w.Rows), w.ScreenCol, w.Cols); }
  std::string Marks() const {
    return con.Text(static_cast<std::uint16_t>(w.ScreenRow + w.Rows),
                    static_cast<std::uint16_t>(w.ScreenCol + w.Cols - 4), 4);
  }
  int Beeps() const {
    int n = 0;
    for (const auto& t : con.Tones) n += t.Frequency == 1000 && t.DurationMs == 80;
    return n;
  }
};

// Text padded with blanks to width.
inline std::string Padded(std::string text, std::size_t width, char fill = ' ') {
  text.resize(width, fill);
  return text;
}
