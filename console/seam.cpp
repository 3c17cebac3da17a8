// The test seam: see seam.h.
#include "seam.h"

TestSeam& Seam() {
  static TestSeam seam;
  return seam;
}

bool SeamMayAllocate() { return !(Seam().AllocationFails && Seam().AllocationFails()); }
