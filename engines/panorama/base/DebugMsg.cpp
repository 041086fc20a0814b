/*
 * Turns a printf-style call into one log line stamped from a monotonic clock, so setting the wall
 * clock does not disturb the seconds shown.
 */
#include "panorama/base/DebugMsg.h"

#include <cstdarg>
#include <ctime>
#include <string>

#include "engutil/core/Common.h"
#include "platform/LogLine.h"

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
  // Tested before the arguments are touched: with the switch off, a message costs one relaxed
  // load.
  if (!g_bDebugMessages.load(std::memory_order_relaxed) || !format) return;
  // The clock starts with the first message written.
  static const double first = MonotonicSeconds();
  va_list args;
  va_start(args, format);
  int n = 0;
  const std::string text = vxsys::FormatLogText(512, format, args, &n);
  va_end(args);
  if (n < 0) return;
  engutil::tq_dprintf("%.6f %s", MonotonicSeconds() - first, text.c_str());
}

}  // namespace panorama
