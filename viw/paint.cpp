// Painting a browse window and its status row.
//
// Text row r is screen row ScreenRow + r and shows line TopLine + r; its column x
// shows byte ColumnOffset + x of the line (a NUL byte shows as a blank cell). The
// status row lies below the text rows, the scroll marks in its last four cells.
// All drawing goes to the console's cell array: a text row costs at most three
// writes (text, fill, match), a row past the last line one.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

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
  VioWrtNCell(Cell{ch, attr}, static_cast<std::uint32_t>(count), static_cast<std::uint16_t>(row),
              static_cast<std::uint16_t>(col));
}

long StatusRow(const ViwWindow* window) { return long{window->ScreenRow} + window->Rows; }

// The fields a caller may have moved out of range between calls are brought
// back, so that no row reads outside the stored lines.
void KeepInRange(ViwWindow* window) {
  if (window->TopLine < 0) window->TopLine = 0;
  if (window->ColumnOffset < 0) window->ColumnOffset = 0;
  if (!window->Lines) return;
  if (window->BarLine > window->LineCount - 1) window->BarLine = window->LineCount - 1;
  if (window->BarLine < -1) window->BarLine = -1;
}

// Puts the bar on a selectable line; false when there is none.
bool PlaceBar(ViwWindow* window) {
  std::int32_t bar = window->BarLine;
  if (bar != -1 && !(window->Lines[bar]->Flags & ViwLineSkip)) return true;
  if (ViwNextSelectable(window, bar, &window->BarLine) == 0) return true;
  if (ViwPrevSelectable(window, window->BarLine, &window->BarLine) == 0) return true;
  window->ViewState |= ViwStateNoLine;
  window->BarLine = -1;
  return false;
}

void PaintLine(const ViwWindow* window, std::int32_t index, long row) {
  const ViwLine* line = window->Lines[index];
  unsigned char attr = line->Attr;
  if (index == window->BarLine && !ViwScrollMode(window)) {
    attr = window->Flags & ViwTransparentBar
               ? static_cast<unsigned char>((window->BarAttr & 0xF0) | (line->Attr & 0x0F))
               : window->BarAttr;
  }
  long cols = window->Cols;
  long shown = std::clamp<long>(long{line->Length} - window->ColumnOffset, 0, cols);
  if (shown > 0)
    WriteText(row, window->ScreenCol,
              std::string_view(line->Text + window->ColumnOffset, static_cast<std::size_t>(shown)),
              attr);
  WriteCells(row, window->ScreenCol + shown, window->FillChar, attr, cols - shown);

  if (!window->Found || index != window->SearchLine) return;
  long last = long{window->ColumnOffset} + cols - 1;
  if (window->FoundEnd < window->ColumnOffset || window->FoundStart > last) return;
  long start = std::max<long>(window->FoundStart, window->ColumnOffset);
  long end = std::min<long>({window->FoundEnd, last, long{line->Length} - 1});
  if (end < start) return;
  WriteText(row, window->ScreenCol + (start - window->ColumnOffset),
            std::string_view(line->Text + start, static_cast<std::size_t>(end - start + 1)),
            window->FoundAttr);
}

}  // namespace

int ViwPaint(ViwWindow* window) {
  for (;;) {
    if (int rc = ViwCheckOpen(window)) return rc;
    KeepInRange(window);
    window->BottomLine = window->TopLine + window->Rows - 1;
    if (!window->Lines) break;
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
    PaintLine(window, static_cast<std::int32_t>(index), row);
  }
  ViwMessage(window, nullptr);
  return 0;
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
  shown = std::min<long>(shown, window->Cols);
  long row = StatusRow(window);
  WriteText(row, window->ScreenCol, std::string_view(message, static_cast<std::size_t>(shown)),
            window->StatusAttr);
  WriteCells(row, window->ScreenCol + shown, ' ', window->StatusAttr, window->Cols - shown);
  ViwScrollMarks(window);
}

void ViwScrollMarks(ViwWindow* window) {
  if (!window->StatusText) return;
  const unsigned char* set = window->AtEof ? ExhaustedMarks : MoreToComeMarks;
  const unsigned char blank = set[4];
  const char marks[4] = {
      static_cast<char>(window->TopLine > 0 ? set[0] : blank),
      static_cast<char>(window->BottomLine < window->LineCount - 1 ? set[1] : blank),
      static_cast<char>(window->ColumnOffset > 0 ? set[2] : blank),
      static_cast<char>(window->ColumnOffset < ViwRightLimit(window) ? set[3] : blank)};
  // A status row narrower than the marks shows those that fit.
  long cols = window->Cols;
  long at = cols >= 4 ? window->ScreenCol + cols - 4 : window->ScreenCol;
  WriteText(StatusRow(window), at, std::string_view(marks, static_cast<std::size_t>(std::min(cols, 4L))),
            window->StatusAttr);
}
