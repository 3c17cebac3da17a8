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

const char Title[] = "\x10 ZAMPO Help \x11";
const char Legend[] = "Esc=Back  F=Find(P=Prev N=Next)";

// At the screen's size now: the frame, the window's place, the legend.
void RebuildHelp(ViwWindow* w) {
  MeasureScreen(false);
  DrawFramedScreen(Title);
  PlaceFramedWindow(*w, false);
  DrawLegendText(w, Legend);
  ViwPaint(w);
}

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
    if (ViwAddLine(&w, text, static_cast<std::uint32_t>(n)) != 0) break;
  }
  std::free(text);

  int keys = 0;
  for (int i = 1; i < w.LineCount; ++i) {
    if (!IsUnderline(ViwStoredLine(&w, i))) continue;
    ViwLine* heading = ViwStoredLine(&w, i - 1);
    heading->Attr = Opt.BoxColor;
    ViwStoredLine(&w, i)->Attr = Opt.BoxColor;
    ViwStoredLine(&w, i)->Flags |= ViwLineSkip;
    if (keys == 0 && std::string_view(heading->Text, heading->Length) == "Keys") keys = i - 1;
  }
  return keys;
}

}  // namespace

int ShowHelp(const char* path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "r"), std::fclose);
  if (!file) return errno ? errno : 1;

  // Help that could not give the viewer's screen back is not shown.
  ScreenSave saved;
  if (int rc = SaveScreen(saved)) return rc;
  DrawFramedScreen(Title);

  static char searchText[EditTextSize];
  std::string status = "LINE: %lu  COL: %d  HELP";
  ViwWindow w{};
  SetFramedWindow(w, false);
  w.StatusText = status.c_str();
  w.SearchText = searchText;
  w.SearchHistory = &RunRecords.SearchHistory;
  w.Rebuild = RebuildHelp;
  ViwWindowOpen(&w);

  int keys = LoadHelp(w, file.get());
  w.BarLine = keys;
  w.TopLine = keys;
  DrawLegendText(&w, Legend);
  do {
    ViwProcessKeys(&w);
  } while (w.Key != KeyEsc && w.Key != KeyF3);

  ViwFreeLines(&w);
  RestoreScreen(saved);
  return 0;
}
