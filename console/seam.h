// The test seam: the few places where tests reach into the program, gathered
// under one name so that none of them spreads through the interfaces. Nothing
// in the program sets them; the test-support library does.
//
// The seam's parts, one per layer that has one:
//   console  Seam().AllocationFails: asked before each allocation whose failure
//            the program handles (SeamMayAllocate below).
//   edit     SeamEditState(): the state of the edit that is running.
//   app      SeamResetRun(): frees the run's histories and highlight strings
//            and clears its records. Seam().StoreEveryLine: the viewer stores
//            the lines of a file it could read in place, as it does a pipe's.
//            Seam().ScanPollsEveryBlock: the scan of a file in place polls at
//            every block, as on a machine too slow for any block to take less
//            than the poll interval.
//   viw      Seam().LineLimit: the most lines a window counts (INT32_MAX), low
//            enough for a test to reach; Seam().LineBytesMax: the most bytes of
//            one line the line source reads to store it (2 GiB).
#pragma once

#include <cstddef>
#include <cstdint>

struct TestSeam {
  // True fails the allocation that asks; null: none fails.
  bool (*AllocationFails)() = nullptr;
  bool StoreEveryLine = false;
  bool ScanPollsEveryBlock = false;
  std::int32_t LineLimit = INT32_MAX;
  std::size_t LineBytesMax = std::size_t{1} << 31;
};

TestSeam& Seam();
// False when the seam injects an allocation failure.
bool SeamMayAllocate();
