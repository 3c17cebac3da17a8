// Saving and restoring the whole screen with the cursor, and frames drawn from a
// description of corners and sides. Coordinates are screen cells from 0.
#include "console.h"
#include "seam.h"

#include <new>

// Copies the whole screen and cursor into a heap block and puts them back later, and draws filled
// areas and frames, all through the Vio services. A ScreenSave owns its block from a successful
// SaveScreen until RestoreScreen frees it, so each save is good for one restore. Saving again
// before that would lose the block.
int SaveScreen(ScreenSave& save) {
  save.Cells = nullptr;
  VioModeInfo mode{};
  if (int rc = VioGetMode(mode)) return rc;
  save.ByteLength = static_cast<std::uint32_t>(mode.Cols) * mode.Rows * 2;
  if (int rc = VioGetCurPos(save.CursorRow, save.CursorCol)) return rc;
  if (int rc = VioGetCurType(save.CursorShape)) return rc;
  Cell* cells = SeamMayAllocate() ? new (std::nothrow) Cell[save.ByteLength / 2] : nullptr;
  if (!cells) return -1;
  // The read overwrites its length argument; the copy keeps save.ByteLength for the comparison in
  // RestoreScreen.
  std::uint32_t length = save.ByteLength;
  if (int rc = VioReadCellStr(cells, length, 0, 0)) {
    delete[] cells;
    return rc;
  }
  // Set last, so each earlier return leaves Cells null.
  save.Cells = cells;
  return 0;
}

int RestoreScreen(ScreenSave& save) {
  if (!save.Cells) return -2;
  VioModeInfo mode{34, 0, 0};
  // If the size cannot be read, the write is tried anyway and its code decides.
  bool sameSize = VioGetMode(mode) != 0 ||
                  save.ByteLength == static_cast<std::uint32_t>(mode.Cols) * mode.Rows * 2;
  int rc = sameSize ? VioWrtCellStr(save.Cells, save.ByteLength, 0, 0) : 0;
  delete[] save.Cells;
  save.Cells = nullptr;
  if (!sameSize) {
    // A saved position outside a smaller screen is refused, and the cursor stays where it is.
    VioSetCurPos(save.CursorRow, save.CursorCol);
    VioSetCurType(save.CursorShape);
    return RcScreenSizeChanged;
  }
  if (rc) return rc;
  if (int pos = VioSetCurPos(save.CursorRow, save.CursorCol)) return pos;
  return VioSetCurType(save.CursorShape);
}

int WriteCellRun(std::uint16_t row, std::uint16_t col, unsigned char ch, unsigned char attr,
                 std::uint32_t count) {
  VioWrtNCell(ByteCell(ch, attr), count, row, col);
  return 0;
}

int FillArea(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
             unsigned char ch, unsigned char attr) {
  // The int counter can pass a bottom of 65535 and end the loop. left must not exceed right, as
  // the width becomes an unsigned count.
  for (int row = top; row <= bottom; ++row)
    WriteCellRun(static_cast<std::uint16_t>(row), left, ch, attr,
                 static_cast<std::uint32_t>(right - left + 1));
  return 0;
}

int DrawFrame(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
              std::string_view description, unsigned char attr) {
  if (description.size() != 8 && description.size() != 9) return -1;
  auto at = [&](int i) { return static_cast<unsigned char>(description[i]); };
  // An inside of a single row or column is left alone.
  if (description.size() == 9 && top + 1 < bottom - 1 && left + 1 < right - 1)
    FillArea(top + 1, left + 1, bottom - 1, right - 1, at(8), attr);
  // With left 10 and right 20 this covers columns 10 to 19.
  WriteCellRun(top, left, at(1), attr, right - left);
  WriteCellRun(bottom, left, at(5), attr, right - left);
  for (int row = top; row <= bottom; ++row) {
    WriteCellRun(static_cast<std::uint16_t>(row), left, at(3), attr, 1);
    WriteCellRun(static_cast<std::uint16_t>(row), right, at(7), attr, 1);
  }
  // Corners come last because the sides have just written over those four cells.
  WriteCellRun(top, left, at(0), attr, 1);
  WriteCellRun(top, right, at(2), attr, 1);
  WriteCellRun(bottom, right, at(4), attr, 1);
  WriteCellRun(bottom, left, at(6), attr, 1);
  return 0;
}
