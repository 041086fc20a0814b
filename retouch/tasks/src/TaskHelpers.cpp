/*
 * Supplies the processors with a clock, trace lines and the release of malloc'd pixels.
 */
#include "TaskHelpers.h"

#include <time.h>

#include <cstdlib>

#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/TaskProcessor.h"

namespace taskhelpers {

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void LogInterfaceEntry(const char* name) { DebugMsg("INTERFACE: %s%s", name, "() entry"); }
void LogInterfaceEnd(const char* name) { DebugMsg("INTERFACE: %s%s", name, "() end"); }

void FreePixelBuffer(tagPixelBuffer& buffer) {
  // free accepts null, and the cleared pointer makes a second release of the same descriptor
  // harmless.
  std::free(buffer.pBuffer);
  buffer.pBuffer = nullptr;
}

}  // namespace taskhelpers
