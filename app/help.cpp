// Help: the help file in a framed browse window of its own, with the viewer's
// keys, opened at the topic "Keys". A topic is a heading line underlined by a
// line of '=' characters. The viewer's screen is saved before and put back after.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app.h"
#include "console.h"

namespace {

const char FrameDescription[] = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA ";
const char Title[] = "\x10 ZAMPO Help \x11";

bool IsUnderline(const ViwLine* line) {
  return line->Length >= 3 &&
         std::all_of(line->Text, line->Text + line->Length, [](char c) { return c == '='; });
}

// Stores the file's lines; marks headings and their underlines. Returns the index
// of the topic "Keys", or 0.
int LoadHelp(ViwWindow& w, std::FILE* file) {
  char* text = nullptr;
  std::size_t size = 0;
  ssize_t n;
  while ((n = getline(&text, &size, file)) > 0) {
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), 65535);
    if (ViwAddLine(&w, text, static_cast<std::uint32_t>(length)) != 0) break;
  }
  std::free(text);

  int keys = 0;
  for (int i = 1; i < w.LineCount; ++i) {
    if (!IsUnderline(w.Lines[i])) continue;
    ViwLine* heading = w.Lines[i - 1];
    heading->Attr = Opt.BoxColor;
    w.Lines[i]->Attr = Opt.BoxColor;
    w.Lines[i]->Flags |= ViwLineSkip;
    if (keys == 0 && std::string_view(heading->Text, heading->Length) == "Keys") keys = i - 1;
  }
  return keys;
}

}  // namespace

int ShowHelp(const char* path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "r"), std::fclose);
  if (!file) return errno ? errno : 1;

  ScreenSave saved;
  SaveScreen(saved);
  DrawFrame(0, 0, static_cast<std::uint16_t>(ScreenRows - 1),
            static_cast<std::uint16_t>(ScreenCols - 1), FrameDescription, Opt.BoxColor);
  std::string_view title = std::string_view(Title).substr(0, ScreenCols);
  VioWrtCharStrAtt(title, 0, static_cast<std::uint16_t>((ScreenCols - title.size()) / 2),
                   Opt.BoxColor);

  static char searchText[EditTextSize];
  std::string status = "LINE: %lu  COL: %d  HELP";
  ViwWindow w{};
  w.ScreenRow = 1;
  w.ScreenCol = 1;
  w.Rows = static_cast<std::uint16_t>(std::max(1, ScreenRows - 3));
  w.Cols = static_cast<std::uint16_t>(std::max(4, ScreenCols - 2));
  w.LineAttr = Opt.DefaultLineColor;
  w.BarAttr = Opt.BarColor;
  w.PastEofAttr = Opt.PastEofColor;
  w.PastEofChar = Opt.PastEofCharacter;
  w.FoundAttr = Opt.FoundColor;
  w.StatusAttr = Opt.StatusLineColor;
  w.ShiftStep = static_cast<std::uint16_t>(Opt.ColumnShift);
  w.StatusText = status.c_str();
  w.SearchText = searchText;
  w.SearchHistory = &Run.SearchHistory;
  ViwWindowOpen(&w);

  int keys = LoadHelp(w, file.get());
  w.BarLine = keys;
  w.TopLine = keys;
  DrawLegendText(&w, "Esc=Back  F=Find(P=Prev N=Next)");
  do {
    ViwProcessKeys(&w);
  } while (w.Key != KeyEsc && w.Key != KeyF3);

  ViwFreeLines(&w);
  RestoreScreen(saved);
  return 0;
}
