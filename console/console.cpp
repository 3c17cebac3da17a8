// The console services over the installed console's cell array. Writes and reads
// touch only the array; the console shows it (terminal) or lets tests read it
// (memory).
#include "console.h"

#include <algorithm>
#include <array>

#include "term_glyphs.h"

namespace {

// Serves screen calls from the cell array of one installed console and hands keyboard, tone and
// process calls to that console's virtual methods. ConsoleInstall has to come first: without a
// console the services that return a code give 1 and do nothing. Text and cell calls check the
// start position, turn it into an array index and cut the length at the end of the array. A new
// terminal size travels through Screen.SizeChanged, which Reshape sets and KbdCharIn clears when
// it reports it.
Console* Current = nullptr;

// Return codes of the services, as the program's callers see them.
constexpr int RcNoConsole = 1;
constexpr int RcBadRow = 358;
constexpr int RcBadCol = 359;

// The row is tested first, so a position wrong in both gives 358. On 25 rows, row 24 passes and
// row 25 fails.
int CheckPosition(const ConsoleScreen& s, std::uint16_t row, std::uint16_t col) {
  if (row >= s.Rows) return RcBadRow;
  if (col >= s.Cols) return RcBadCol;
  return 0;
}

// Entry 0 is skipped by the loop and keeps code point 0, which makes a NUL byte a blank.
const std::array<char32_t, 256> ByteChars = [] {
  std::array<char32_t, 256> chars{};
  for (int b = 1; b < 256; ++b) chars[b] = Cp437Glyph(static_cast<unsigned char>(b));
  return chars;
}();

// A whole new Cell is stored, so combining marks left from earlier text go too. The caller has
// already limited n to the cells that remain.
void WriteRun(Cell* out, const unsigned char* in, std::size_t n, unsigned char attr) {
  for (std::size_t i = 0; i < n; ++i) out[i] = Cell{ByteChars[in[i]], attr};
}

// Row 2, column 5 on 80 columns is 165. Callers check or clamp the position first; nothing is
// checked here.
std::size_t Index(const ConsoleScreen& s, std::uint16_t row, std::uint16_t col) {
  return static_cast<std::size_t>(row) * s.Cols + col;
}

}  // namespace

namespace {

// A size of 0 becomes 1, which keeps Rows - 1 and Cols - 1 from wrapping around in the cursor and
// scroll code.
std::uint16_t Capped(std::uint16_t n, std::uint16_t most) {
  return std::clamp<std::uint16_t>(n, 1, most);
}

}  // namespace

char32_t CellCharOfByte(unsigned char byte) { return ByteChars[byte]; }

void ConsoleScreen::Resize(std::uint16_t rows, std::uint16_t cols) {
  Rows = Capped(rows, ConsoleMaxRows);
  Cols = Capped(cols, ConsoleMaxCols);
  Cells.assign(static_cast<std::size_t>(Rows) * Cols, Cell{' ', 0x07});
  CursorRow = 0;
  CursorCol = 0;
  Shape = VioCursorInfo{0, 0, 0, 0xFFFF};
}

// Going from 25 x 80 to 20 x 100 keeps 20 rows of 80 cells: old row 3 starts at index 240 and
// lands at 300. Cells cut off by a smaller size are lost, and growing again brings blanks.
void ConsoleScreen::Reshape(std::uint16_t rows, std::uint16_t cols) {
  rows = Capped(rows, ConsoleMaxRows);
  cols = Capped(cols, ConsoleMaxCols);
  std::vector<Cell> cells(static_cast<std::size_t>(rows) * cols, Cell{' ', 0x07});
  std::uint16_t keepRows = std::min(rows, Rows), keepCols = std::min(cols, Cols);
  for (std::uint16_t r = 0; r < keepRows; ++r)
    std::copy_n(Cells.begin() + static_cast<std::ptrdiff_t>(r) * Cols, keepCols,
                cells.begin() + static_cast<std::ptrdiff_t>(r) * cols);
  // Rows and Cols change only after the copy, which needs the old Cols to find where each old row
  // starts.
  Cells = std::move(cells);
  Rows = rows;
  Cols = cols;
  CursorRow = std::min<std::uint16_t>(CursorRow, rows - 1);
  CursorCol = std::min<std::uint16_t>(CursorCol, cols - 1);
  SizeChanged = true;
}

void ConsoleInstall(Console* console) { Current = console; }
Console* ConsoleCurrent() { return Current; }

int ConsoleTakeScreen() { return Current ? Current->Take() : RcNoConsole; }

void ConsoleGiveBack() {
  if (Current) Current->GiveBack();
}

// The size comes from the console's own query, not from Screen. A failed query leaves mode as it
// was.
int VioGetMode(VioModeInfo& mode) {
  if (!Current) return RcNoConsole;
  std::uint16_t rows = 0, cols = 0;
  int rc = Current->QuerySize(rows, cols);
  if (rc != 0) return rc;
  mode.Rows = rows;
  mode.Cols = cols;
  return 0;
}

int VioWrtCharStrAtt(std::string_view text, std::uint16_t row, std::uint16_t col,
                     unsigned char attr) {
  if (!Current) return RcNoConsole;
  ConsoleScreen& s = Current->Screen;
  if (int rc = CheckPosition(s, row, col)) return rc;
  std::size_t at = Index(s, row, col);
  // Text past the last cell is dropped and the call still returns 0. At row 24, column 70 of 25 x
  // 80 the index is 1990, so 10 characters fit.
  std::size_t n = std::min(text.size(), s.Cells.size() - at);
  WriteRun(s.Cells.data() + at, reinterpret_cast<const unsigned char*>(text.data()), n, attr);
  return 0;
}

int VioWrtNCell(Cell cell, std::uint32_t count, std::uint16_t row, std::uint16_t col) {
  if (!Current) return RcNoConsole;
  ConsoleScreen& s = Current->Screen;
  if (int rc = CheckPosition(s, row, col)) return rc;
  std::size_t at = Index(s, row, col);
  std::size_t n = std::min<std::size_t>(count, s.Cells.size() - at);
  std::fill_n(s.Cells.begin() + at, n, cell);
  return 0;
}

int VioWrtCharStr(std::string_view text, std::uint16_t row, std::uint16_t col) {
  if (!Current) return RcNoConsole;
  ConsoleScreen& s = Current->Screen;
  if (int rc = CheckPosition(s, row, col)) return rc;
  std::size_t at = Index(s, row, col);
  std::size_t n = std::min(text.size(), s.Cells.size() - at);
  for (std::size_t i = 0; i < n; ++i) {
    s.Cells[at + i].Char = ByteChars[static_cast<unsigned char>(text[i])];
    // The marks belonged to the character just replaced; the attribute is left alone.
    s.Cells[at + i].Marks[0] = s.Cells[at + i].Marks[1] = 0;
  }
  return 0;
}

int VioWrtCodePoint(char32_t ch, std::uint16_t row, std::uint16_t col) {
  if (!Current) return RcNoConsole;
  ConsoleScreen& s = Current->Screen;
  if (int rc = CheckPosition(s, row, col)) return rc;
  Cell& cell = s.Cells[Index(s, row, col)];
  // Rebuilding the cell clears its marks. The next cell is not touched, even when ch is two cells
  // wide.
  cell = Cell{ch, cell.Attr};
  return 0;
}

int VioReadCellStr(Cell* cells, std::uint32_t& byteLength, std::uint16_t row,
                   std::uint16_t col) {
  if (!Current) return RcNoConsole;
  ConsoleScreen& s = Current->Screen;
  if (int rc = CheckPosition(s, row, col)) return rc;
  std::size_t at = Index(s, row, col);
  // The buffer must hold byteLength / 2 cells. An odd byte is ignored: 5 asks for 2 cells and
  // comes back as 4.
  std::size_t n = std::min<std::size_t>(byteLength / 2, s.Cells.size() - at);
  std::copy_n(s.Cells.begin() + at, n, cells);
  byteLength = static_cast<std::uint32_t>(n * 2);
  return 0;
}

int VioWrtCellStr(const Cell* cells, std::uint32_t byteLength, std::uint16_t row,
                  std::uint16_t col) {
  if (!Current) return RcNoConsole;
  ConsoleScreen& s = Current->Screen;
  if (int rc = CheckPosition(s, row, col)) return rc;
  std::size_t at = Index(s, row, col);
  std::size_t n = std::min<std::size_t>(byteLength / 2, s.Cells.size() - at);
  std::copy_n(cells, n, s.Cells.begin() + at);
  return 0;
}

int VioGetCurPos(std::uint16_t& row, std::uint16_t& col) {
  if (!Current) return RcNoConsole;
  row = Current->Screen.CursorRow;
  col = Current->Screen.CursorCol;
  return 0;
}

int VioSetCurPos(std::uint16_t row, std::uint16_t col) {
  if (!Current) return RcNoConsole;
  ConsoleScreen& s = Current->Screen;
  if (int rc = CheckPosition(s, row, col)) return rc;
  s.CursorRow = row;
  s.CursorCol = col;
  return 0;
}

int VioGetCurType(VioCursorInfo& shape) {
  if (!Current) return RcNoConsole;
  shape = Current->Screen.Shape;
  return 0;
}

int VioSetCurType(const VioCursorInfo& shape) {
  if (!Current) return RcNoConsole;
  Current->Screen.Shape = shape;
  return 0;
}

int VioScrollUp(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                std::uint16_t right, std::uint16_t lines, Cell fill) {
  if (!Current) return RcNoConsole;
  ConsoleScreen& s = Current->Screen;
  if (int rc = CheckPosition(s, top, left)) return rc;
  bottom = std::min<std::uint16_t>(bottom, s.Rows - 1);
  right = std::min<std::uint16_t>(right, s.Cols - 1);
  if (top > bottom || left > right) return 0;
  int height = bottom - top + 1;
  int shift = std::min<int>(lines, height);
  std::size_t width = right - left + 1;
  // Going downwards matters: each row is read before a later step overwrites it.
  for (int r = top; r + shift <= bottom; ++r)
    std::copy_n(s.Cells.begin() + Index(s, r + shift, left), width,
                s.Cells.begin() + Index(s, r, left));
  for (int r = bottom - shift + 1; r <= bottom; ++r)
    std::fill_n(s.Cells.begin() + Index(s, r, left), width, fill);
  return 0;
}

int KbdCharIn(KeyRecord& key, int wait) {
  if (!Current) return RcNoConsole;
  for (;;) {
    // A resize is reported once, before the keys typed after it.
    if (Current->Screen.SizeChanged) {
      Current->Screen.SizeChanged = false;
      // The zeroed Status lacks KbdFinalChar, so the record cannot pass for a key.
      key = KeyRecord{0, 0, 0};
      return KbdResized;
    }
    int rc = Current->ReadKey(key, wait == KbdWait);
    bool delivered = rc == 0 && (key.Status & KbdFinalChar);
    // Scan 0x26 with character 0x0C makes 0x260C. The redraw is handled here; a waiting caller
    // goes on waiting, the other gets 0 and an empty record.
    if (delivered && ((key.Scan << 8) | key.Char) == KeyCtrlL) {
      Current->Redraw();
      key = KeyRecord{0, 0, 0};
      if (wait == KbdWait) continue;
      return 0;
    }
    // The size may change during the read. Going round again reports it at once, while a key that
    // did arrive is returned first and the resize on the next call.
    if (!delivered && rc == 0 && Current->Screen.SizeChanged) continue;
    return rc;
  }
}

bool KbdKeyWaiting() { return Current && Current->KeyWaiting(); }

WaitEvent KbdWaitInput(int fd, int timeoutMs) {
  // Key sends the caller on to KbdCharIn, which then returns the missing-console code.
  if (!Current) return WaitEvent::Key;
  if (Current->Screen.SizeChanged) return WaitEvent::Resized;
  WaitEvent event = Current->WaitKeyOrInput(fd, timeoutMs);
  // A key wins over a resize that came during the wait, but input and timeout give way to it. The
  // flag stays set for KbdCharIn.
  return Current->Screen.SizeChanged && event != WaitEvent::Key ? WaitEvent::Resized : event;
}

int KbdFlushBuffer() {
  if (!Current) return RcNoConsole;
  Current->FlushKeys();
  return 0;
}

int DosBeep(unsigned frequency, unsigned durationMs) {
  if (!Current) return RcNoConsole;
  Current->Beep(frequency, durationMs);
  return 0;
}

int DosSleep(unsigned ms) {
  if (!Current) return RcNoConsole;
  Current->Sleep(ms);
  return 0;
}

int DosGetInfoBlocks(std::string& programName) {
  if (!Current) return RcNoConsole;
  return Current->ProgramName(programName);
}

int DosQueryModuleName(std::string& path) {
  if (!Current) return RcNoConsole;
  return Current->ModulePath(path);
}

bool ConsoleFrameDue() { return !Current || Current->FrameDue(); }

void ConsoleSendFrame() {
  if (Current) Current->SendFrame();
}

std::string ConsoleUnusable() { return Current ? Current->Unusable() : std::string(); }
