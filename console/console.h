// The console layer: the screen, keyboard, tone and process services that every
// other layer uses, the key code and attribute byte they share, and the saved
// screen and frames.
//
// The screen is an array of cells (character, attribute byte) owned by the
// installed console. A cell's character is a Unicode code point; the services
// that take bytes write each byte as its code page 437 character (a NUL byte as
// code point 0, shown blank). Every write goes to that array and every read comes from it;
// the terminal implementation shows the array, the memory implementation lets
// tests read it. Rows and columns count from 0 at the top left.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- keys.cpp: key codes, cells, attributes ------------------------------------

// Scan code in the high byte, character in the low byte; 0 ends key lists.
using KeyCode = std::uint16_t;

// The right half of a wide character: the cell after the one that holds it.
inline constexpr char32_t CellWideTail = 0xFFFFFFFF;

struct Cell {
  char32_t Char;         // a code point, 0 (blank) or CellWideTail
  unsigned char Attr;    // background in the high nibble, foreground in the low
  char32_t Marks[2]{};  // combining marks shown with Char
  bool operator==(const Cell&) const = default;
};

// The cell a byte writes: its code page 437 character, a NUL as code point 0.
char32_t CellCharOfByte(unsigned char byte);
inline Cell ByteCell(unsigned char byte, unsigned char attr) { return Cell{CellCharOfByte(byte), attr}; }

// One keystroke as a PC keyboard reports it.
struct KeyRecord {
  unsigned char Char;  // a character above 0x7F as its CP437 byte, or 0 without one
  unsigned char Scan;
  unsigned char Status;     // KbdFinalChar once the record holds a key
  char32_t CodePoint = 0;   // a character above 0x7F as typed (scan code 0)
};

inline constexpr unsigned char KbdFinalChar = 0x40;

inline constexpr KeyCode KeyEsc = 0x011B;
inline constexpr KeyCode KeyBackspace = 0x0E08;
inline constexpr KeyCode KeyTab = 0x0F09;
inline constexpr KeyCode KeyShiftTab = 0x0F00;
inline constexpr KeyCode KeyEnter = 0x1C0D;
inline constexpr KeyCode KeyPadEnter = 0xE00D;
inline constexpr KeyCode KeyAltU = 0x1600;
inline constexpr KeyCode KeyF1 = 0x3B00;
inline constexpr KeyCode KeyF3 = 0x3D00;
inline constexpr KeyCode KeyHome = 0x4700;
inline constexpr KeyCode KeyUp = 0x4800;
inline constexpr KeyCode KeyPgUp = 0x4900;
inline constexpr KeyCode KeyLeft = 0x4B00;
inline constexpr KeyCode KeyRight = 0x4D00;
inline constexpr KeyCode KeyEnd = 0x4F00;
inline constexpr KeyCode KeyDown = 0x5000;
inline constexpr KeyCode KeyPgDn = 0x5100;
inline constexpr KeyCode KeyIns = 0x5200;
inline constexpr KeyCode KeyDel = 0x5300;
inline constexpr KeyCode KeyCtrlLeft = 0x7300;
inline constexpr KeyCode KeyCtrlRight = 0x7400;
inline constexpr KeyCode KeyCtrlEnd = 0x7500;
inline constexpr KeyCode KeyCtrlHome = 0x7700;
inline constexpr KeyCode KeyAlt1 = 0x7800;  // Alt+1 .. Alt+9 step by 0x100
inline constexpr KeyCode KeyAlt0 = 0x8100;
// Alt with a digit key: digit 1..9, or 0.
constexpr KeyCode KeyAltDigit(int digit) {
  return digit == 0 ? KeyAlt0 : static_cast<KeyCode>(KeyAlt1 + (digit - 1) * 0x100);
}

// a..z become A..Z; every other byte, those above 0x7F included, stays.
inline constexpr std::array<unsigned char, 256> UpperCaseTable = [] {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
  return table;
}();
inline unsigned char UpperCase(unsigned char c) { return UpperCaseTable[c]; }
void UpperCaseInPlace(char* text, std::size_t length);
// Equal once both are upper-cased.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The record a US keyboard gives for a character byte: printable ASCII with the
// scan code of its key, control characters with the scan code of their letter,
// other bytes with scan code 0.
KeyRecord KeyRecordForChar(unsigned char c);
// The record of a key code (scan code and character split), marked delivered.
KeyRecord KeyRecordForCode(KeyCode code);

// ---- utf8.cpp ------------------------------------------------------------------

// One character decoded from the front of text: its code point and length in
// bytes; length 0 for a byte that does not start valid UTF-8 (overlong,
// surrogate, above U+10FFFF, cut short).
struct Decoded {
  char32_t Char;
  std::uint32_t Length;
};
Decoded DecodeUtf8(std::string_view text);
// Appends ch in UTF-8.
void AppendUtf8(std::string& out, char32_t ch);
// Cells a code point takes: 1, 2 (East Asian wide, emoji), 0 (combining, zero
// width), or -1 (a control or unassigned: shown by its bytes).
int CharWidth(char32_t ch);
// CharWidth of the code points below CharWidthTableEnd, for loops that look up
// many; an entry is CharWidthUnknown until CharWidth has looked up its
// neighbourhood (the table fills as text needs it). For the thread that shows
// text.
inline constexpr char32_t CharWidthTableEnd = 0x40000;
inline constexpr signed char CharWidthUnknown = -2;
const signed char* CharWidthTable();
// Letters with a simple upper/lower pair (a/A, é/É, ж/Ж) fold to the lower one;
// every other character folds to itself.
char32_t FoldCase(char32_t ch);
// The other letter of ch's pair, or ch.
char32_t CaseMate(char32_t ch);

// Whether text is UTF-8: typed characters, the line editor and the lines shown.
// Set once at start (a UTF-8 locale without /CP437); off until then, so that
// text is CP437 bytes.
bool ConsoleTextIsUtf8();
void ConsoleSetTextUtf8(bool utf8);
// Whether the locale's character set is UTF-8 (after setlocale).
bool ConsoleLocaleIsUtf8();

// ---- console.cpp: the console services ------------------------------------------

inline constexpr std::uint16_t VioModeInfoLength = 34;  // as the services expect

struct VioModeInfo {
  std::uint16_t Length = VioModeInfoLength;
  std::uint16_t Cols;
  std::uint16_t Rows;
};

// First and last scan line, width, attribute; attribute 0xFFFF hides the cursor.
struct VioCursorInfo {
  std::uint16_t Start;
  std::uint16_t End;
  std::uint16_t Width;
  std::uint16_t Attr;
};

inline constexpr int KbdWait = 0;
inline constexpr int KbdNoWait = 1;
// KbdCharIn's answer, once, after the screen changed its size (the terminal was
// resized): no key. The caller rebuilds what it shows at the new size
// (VioGetMode); a resize gives no beep.
inline constexpr int KbdResized = 0x5253;
// Draws the whole screen again from the cell array; never reaches the program.
inline constexpr KeyCode KeyCtrlL = 0x260C;

int VioGetMode(VioModeInfo& mode);
// Writes run on into the following rows and stop at the end of the screen.
int VioWrtCharStrAtt(std::string_view text, std::uint16_t row, std::uint16_t col,
                     unsigned char attr);
int VioWrtNCell(Cell cell, std::uint32_t count, std::uint16_t row, std::uint16_t col);
int VioWrtCharStr(std::string_view text, std::uint16_t row, std::uint16_t col);
// Writes one character given as a code point, keeping the cell's attribute.
int VioWrtCodePoint(char32_t ch, std::uint16_t row, std::uint16_t col);
// byteLength: 2 bytes a cell, as the PC console counts them, however a Cell is
// held; on return the bytes actually read.
int VioReadCellStr(Cell* cells, std::uint32_t& byteLength, std::uint16_t row,
                   std::uint16_t col);
int VioWrtCellStr(const Cell* cells, std::uint32_t byteLength, std::uint16_t row,
                  std::uint16_t col);
int VioGetCurPos(std::uint16_t& row, std::uint16_t& col);
int VioSetCurPos(std::uint16_t row, std::uint16_t col);
int VioGetCurType(VioCursorInfo& shape);
int VioSetCurType(const VioCursorInfo& shape);
// Moves the area up by lines rows; the rows uncovered at its bottom get fill.
int VioScrollUp(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                std::uint16_t right, std::uint16_t lines, Cell fill);

// wait is KbdWait or KbdNoWait. Without waiting, Status has KbdFinalChar only
// when a key was there.
int KbdCharIn(KeyRecord& key, int wait);
int KbdFlushBuffer();
// Whether a key is waiting, without taking it.
bool KbdKeyWaiting();

// What ended a wait for a key or for input.
enum class WaitEvent { Key, Resized, Input, Timeout };
// Waits until a key is typed, the screen is resized or fd (unless -1) is
// readable (or hung up), at most timeoutMs (-1: no limit), showing the screen
// first. Nothing is read: the caller takes the key (or KbdCharIn reports the
// resize) afterwards.
WaitEvent KbdWaitInput(int fd, int timeoutMs);

int DosBeep(unsigned frequency, unsigned durationMs);
int DosSleep(unsigned ms);
// The program's name as it was started; 0 or an error number.
int DosGetInfoBlocks(std::string& programName);
// The executable's full path; 0 or an error number.
int DosQueryModuleName(std::string& path);

// ---- the two implementations behind one interface --------------------------------

// The largest screen a console keeps: a terminal reported larger (65535 x 65535
// from a broken size query) is used up to this, so the cell array stays small.
inline constexpr std::uint16_t ConsoleMaxRows = 1000;
inline constexpr std::uint16_t ConsoleMaxCols = 1000;

// What a console keeps: the cell array, the cursor and its shape.
struct ConsoleScreen {
  std::uint16_t Rows = 25;
  std::uint16_t Cols = 80;
  std::vector<Cell> Cells;  // Rows * Cols, row after row
  std::uint16_t CursorRow = 0;
  std::uint16_t CursorCol = 0;
  VioCursorInfo Shape{0, 0, 0, 0xFFFF};
  bool SizeChanged = false;  // a resize that KbdCharIn has yet to report

  // Both sizes at least 1 and at most the maximum.
  void Resize(std::uint16_t rows, std::uint16_t cols);  // blanks in 0x07
  // The terminal took a new size: the cells that still fit stay, the new ones are
  // blank, the cursor keeps its shape and comes inside; SizeChanged is set.
  void Reshape(std::uint16_t rows, std::uint16_t cols);
};

class Console {
 public:
  virtual ~Console() = default;
  ConsoleScreen Screen;

  // The video-mode query: 0 and the size, or a non-zero return code.
  virtual int QuerySize(std::uint16_t& rows, std::uint16_t& cols) = 0;
  // Takes the terminal over (alternate screen, keys); gives it back.
  virtual int Take() = 0;
  virtual void GiveBack() = 0;
  virtual bool Taken() const = 0;
  virtual int ReadKey(KeyRecord& key, bool wait) = 0;
  virtual bool KeyWaiting() = 0;
  virtual WaitEvent WaitKeyOrInput(int fd, int timeoutMs) = 0;
  virtual void FlushKeys() = 0;
  virtual void Beep(unsigned frequency, unsigned durationMs) = 0;
  virtual void Sleep(unsigned ms) = 0;
  virtual int ProgramName(std::string& name) = 0;
  virtual int ModulePath(std::string& path) = 0;
  // Whether the next look at the keyboard would show the screen; long work
  // paints only then, since a paint nobody sees is wasted.
  virtual bool FrameDue() const { return true; }
  // Shows the screen now, as before any wait (for input that is slow to come).
  virtual void SendFrame() {}
  // Ctrl+L: the whole screen sent again at the next frame.
  virtual void Redraw() {}
  // Why this terminal cannot show the screen (it cannot address the cursor),
  // or empty when it can.
  virtual std::string Unusable() { return {}; }
};

// The console that the services above use; not owned.
void ConsoleInstall(Console* console);
Console* ConsoleCurrent();
// Take the terminal over for the viewer; give it back before any output on the
// standard streams and at every end. Giving back twice is harmless.
int ConsoleTakeScreen();
void ConsoleGiveBack();
bool ConsoleFrameDue();
void ConsoleSendFrame();
// Empty, or why the terminal cannot show the screen; then the program copies
// its input as without a terminal.
std::string ConsoleUnusable();

// terminal.cpp: the real terminal on ncursesw, keys from /dev/tty.
std::unique_ptr<Console> TerminalConsoleCreate();

// ---- screen.cpp: saved screens and frames -------------------------------------

struct ScreenSave {
  Cell* Cells = nullptr;  // row after row from the top-left cell; null = nothing saved
  std::uint32_t ByteLength = 0;
  std::uint16_t CursorRow = 0;
  std::uint16_t CursorCol = 0;
  VioCursorInfo CursorShape{};
};

// 0; -1 without memory; else the failing service's code. Cells is null on failure.
int SaveScreen(ScreenSave& save);
// -2 when nothing is saved; -3 when the screen's size has changed since (only the
// cursor is put back: the caller draws its screen again); else the first
// failing code of the write, the cursor position and the cursor shape, or 0.
// Frees the cells in every case but -2.
inline constexpr int RcScreenSizeChanged = -3;
int RestoreScreen(ScreenSave& save);
// description: corners clockwise from the top left at 0, 2, 4, 6; top side 1,
// left side 3, bottom side 5, right side 7; optional inside 8. -1 unless 8 or 9
// characters long.
int DrawFrame(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
              std::uint16_t right, std::string_view description, unsigned char attr);
int WriteCellRun(std::uint16_t row, std::uint16_t col, unsigned char ch,
                 unsigned char attr, std::uint32_t count);
int FillArea(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
             std::uint16_t right, unsigned char ch, unsigned char attr);
