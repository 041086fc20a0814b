/*
 * Gives wall-clock milliseconds cut to 32 bits, so the count wraps after 2^32 ms.
 */
#include "buffers/TickCount.h"

#include <ctime>

uint32_t GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return uint32_t(now.tv_sec) * 1000u + uint32_t(now.tv_nsec / 1000000);
}
