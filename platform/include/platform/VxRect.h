// The system's rectangle: left, top, right, bottom as signed 64-bit values,
// right and bottom exclusive. The shared records, the retouch core and the
// engines' interfaces all pass this one type.
#pragma once

#include <cstdint>

typedef struct tagRECT {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
} RECT;
static_assert(sizeof(RECT) == 32, "RECT holds four 64-bit values");
