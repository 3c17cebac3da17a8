// Painting a browse window and its status row.
//
// Text row r is screen row ScreenRow + r and shows line TopLine + r; its column x
// shows cell ColumnOffset + x of the line's shown form (lineform.h). The status
// row lies below the text rows, the scroll marks in its last four cells. All
// drawing goes to the console's cell array: a text row is built whole (text,
// fill, match) and written once, a row past the last line is one write.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "viw_internal.h"

namespace {

constexpr std::size_t MessageSize = 200;

// Marks for up, down, left, right, and the blank where a mark is off.
constexpr unsigned char ExhaustedMarks[5] = {0x18, 0x19, 0x1B, 0x1A, 0x20};
constexpr unsigned char MoreToComeMarks[5] = {0x1E, 0x1F, 0x11, 0x10, 0xF9};

// Positions past 16 bits lie off every screen.
void WriteText(long row, long col, std::string_view text, unsigned char attr) {
  if (text.empty() || row > 0xFFFF || col > 0xFFFF) return;
  VioWrtCharStrAtt(text, static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(col), attr);
}

void WriteCells(long row, long col, unsigned char ch, unsigned char attr, long count) {
  if (count <= 0 || row > 0xFFFF || col > 0xFFFF) return;
  VioWrtNCell(ByteCell(ch, attr), static_cast<std::uint32_t>(count), static_cast<std::uint16_t>(row),
              static_cast<std::uint16_t>(col));
}

long StatusRow(const ViwWindow* window) { return long{window->ScreenRow} + window->Rows; }

// The fields a caller may have moved out of range between calls are brought
// back, so that no row reads outside the stored lines.
void KeepInRange(ViwWindow* window) {
  if (window->TopLine < 0) window->TopLine = 0;
  if (window->ColumnOffset < 0) window->ColumnOffset = 0;
  if (!ViwHasLines(window)) return;
  if (window->BarLine > window->LineCount - 1) window->BarLine = window->LineCount - 1;
  if (window->BarLine < -1) window->BarLine = -1;
}

// Puts the bar on a selectable line; false when there is none.
bool PlaceBar(ViwWindow* window) {
  std::int32_t bar = window->BarLine;
  if (bar != -1 && !(ViwLineAt(window, bar)->Flags & ViwLineSkip)) return true;
  if (ViwNextSelectable(window, bar, &window->BarLine) == 0) return true;
  if (ViwPrevSelectable(window, window->BarLine, &window->BarLine) == 0) return true;
  window->ViewState |= ViwStateNoLine;
  window->BarLine = -1;
  return false;
}

void PaintLine(const ViwWindow* window, const ViwLine* line, bool bar, bool found, long row) {
  const unsigned char attr = line->Attr;
  if (row > 0xFFFF || window->Cols == 0) return;
  const LineForm form = ViwLineForm(window);
  const std::string_view text(line->Text, static_cast<std::size_t>(line->Length));
  const std::uint64_t offset = static_cast<std::uint64_t>(window->ColumnOffset);
  static std::vector<Cell> cells;
  cells.resize(window->Cols);
  LineFormCells(form, text, offset, window->Cols, attr, ByteCell(window->FillChar, attr), cells.data());

  // The bar lies over the colours of the input: a transparent one keeps their
  // foreground.
  if (bar && !ViwScrollMode(window)) {
    const bool transparent = window->Flags & ViwTransparentBar;
    for (Cell& cell : cells)
      cell.Attr = transparent ? static_cast<unsigned char>((window->BarAttr & 0xF0) | (cell.Attr & 0x0F))
                              : window->BarAttr;
  }

  // The match keeps its glyphs and takes the match colour.
  if (found && window->FoundStart >= 0 &&
      window->FoundStart < line->Length && window->FoundEnd >= window->FoundStart) {
    ColumnSpan span = LineFormColumnsOf(form, text, static_cast<std::uint64_t>(window->FoundStart),
                                        static_cast<std::uint64_t>(window->FoundEnd));
    for (std::uint64_t c = std::max(span.First, offset); c < span.End && c < offset + window->Cols; ++c)
      cells[c - offset].Attr = window->FoundAttr;
  }
  VioWrtCellStr(cells.data(), static_cast<std::uint32_t>(cells.size() * 2), static_cast<std::uint16_t>(row),
                window->ScreenCol);
}

}  // namespace

int ViwPaint(ViwWindow* window) {
  for (;;) {
    if (int rc = ViwCheckOpen(window)) return rc;
    KeepInRange(window);
    window->BottomLine = window->TopLine + window->Rows - 1;
    if (!ViwHasLines(window)) break;
    window->ViewState &= static_cast<std::uint16_t>(~ViwStateNoLine);
    if (!PlaceBar(window) || window->Rows == 0) break;
    if (window->BarLine >= window->TopLine && window->BarLine <= window->BottomLine) break;
    // The bar lands on the last row, or the view starts at line 0.
    window->TopLine = std::max(0, window->BarLine - (window->Rows - 1));
  }

  window->ViewState &= static_cast<std::uint16_t>(~ViwStatePaintOwed);
  for (long r = 0; r < window->Rows; ++r) {
    long row = long{window->ScreenRow} + r;
    long index = long{window->TopLine} + r;
    if (index >= window->LineCount) {
      WriteCells(row, window->ScreenCol, window->PastEofChar, window->PastEofAttr, window->Cols);
      continue;
    }
    auto at = static_cast<std::int32_t>(index);
    PaintLine(window, ViwLineAt(window, at), at == window->BarLine,
              window->Found && at == window->SearchLine, row);
  }
  if (window->ViewState & ViwStateHeldMessage)
    ViwScrollMarks(window);
  else
    ViwMessage(window, nullptr);
  return 0;
}

bool ViwPaintTail(ViwWindow* window) {
  if (!window->TailLine || window->Rows == 0 || !window->TailLine(window, window->Rows - 1))
    return false;
  for (long r = 0; r < window->Rows; ++r) {
    auto fromEnd = static_cast<std::int32_t>(window->Rows - 1 - r);
    const ViwLine* line = window->TailLine(window, fromEnd);
    PaintLine(window, line, fromEnd == 0 && !(line->Flags & ViwLineSkip), false,
              long{window->ScreenRow} + r);
  }
  return true;
}

void ViwMessage(ViwWindow* window, const char* format, ...) {
  if (!window->StatusText) return;
  char message[MessageSize];
  int length;
  if (!format) {
    length = std::snprintf(message, sizeof message, window->StatusText,
                           static_cast<unsigned long>(window->BarLine + 1),
                           static_cast<int>(window->ColumnOffset + 1));
  } else {
    va_list args;
    va_start(args, format);
    length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
  }
  long shown = std::clamp<long>(length, 0, static_cast<long>(MessageSize - 1));
  long row = StatusRow(window);
  const std::string_view text(message, static_cast<std::size_t>(shown));
  // A file name in UTF-8 shows as its characters. The status row is written for
  // every line End reads from a pipe: plain ASCII takes the short way.
  if (ConsoleTextIsUtf8() && std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) {
    if (row <= 0xFFFF && window->Cols > 0) {
      static std::vector<Cell> cells;
      cells.resize(window->Cols);
      LineFormCells(LineForm{LineCharset::Utf8, 0}, text, 0, window->Cols, window->StatusAttr,
                    Cell{' ', window->StatusAttr}, cells.data());
      VioWrtCellStr(cells.data(), static_cast<std::uint32_t>(cells.size() * 2), static_cast<std::uint16_t>(row),
                    window->ScreenCol);
    }
  } else {
    shown = std::min<long>(shown, window->Cols);
    WriteText(row, window->ScreenCol, std::string_view(message, static_cast<std::size_t>(shown)),
              window->StatusAttr);
    WriteCells(row, window->ScreenCol + shown, ' ', window->StatusAttr, window->Cols - shown);
  }
  ViwScrollMarks(window);
}

void ViwScrollMarks(ViwWindow* window) {
  if (!window->StatusText) return;
  // Reading that stopped for want of memory has not seen the whole input.
  bool whole = window->AtEof && !(window->ViewState & ViwStateNoMemory);
  const unsigned char* set = whole ? ExhaustedMarks : MoreToComeMarks;
  const unsigned char blank = set[4];
  const char marks[4] = {
      static_cast<char>(window->TopLine > 0 ? set[0] : blank),
      static_cast<char>(window->BottomLine < window->LineCount - 1 ? set[1] : blank),
      static_cast<char>(window->ColumnOffset > 0 ? set[2] : blank),
      static_cast<char>(window->ColumnOffset < ViwRightLimit(window, window->ColumnOffset) ? set[3] : blank)};
  // A status row narrower than the marks shows those that fit.
  long cols = window->Cols;
  long at = cols >= 4 ? window->ScreenCol + cols - 4 : window->ScreenCol;
  WriteText(StatusRow(window), at, std::string_view(marks, static_cast<std::size_t>(std::min(cols, 4L))),
            window->StatusAttr);
}
