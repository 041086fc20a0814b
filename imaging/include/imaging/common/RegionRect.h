// The retouch core's rectangle: left, top, right, bottom in pixels, right and
// bottom exclusive; empty when left >= right or top >= bottom. Region kernels
// and work items take it by value.
#pragma once

#include <cstdint>

typedef struct tagVxRECT {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
} VxRECT;

inline bool IsEmptyVxRect(const tagVxRECT& rect) {
  return rect.left >= rect.right || rect.top >= rect.bottom;
}

inline bool IsSameVxRect(const tagVxRECT& a, const tagVxRECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
