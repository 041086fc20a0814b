#include "panorama/base/DebugMsg.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "engutil/core/Common.h"

namespace panorama {

std::atomic<bool> g_bDebugMessages{false};

namespace {

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

void DebugMsg(const char* format, ...) {
  if (!g_bDebugMessages.load(std::memory_order_relaxed) || !format) return;
  // The clock starts with the first message written.
  static const double first = MonotonicSeconds();
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  engutil::tq_dprintf("%.6f %s", MonotonicSeconds() - first, text);
}

}  // namespace panorama
