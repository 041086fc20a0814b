// A private random generator that yields, after Seed(s), the same numbers as
// the C library's srand(s) followed by rand() on this platform (glibc's
// additive feedback generator of degree 31). Each instance has its own
// state, so a shuffle that must be repeatable neither disturbs nor is
// disturbed by other users of rand() in the process.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class RandCompatible {
 public:
  RandCompatible() { Seed(1); }
  explicit RandCompatible(uint32_t seed) { Seed(seed); }

  void Seed(uint32_t seed);
  // 0 ... 2147483647, as rand() gives.
  int32_t Next();

 private:
  static constexpr int kDegree = 31;
  static constexpr int kSeparation = 3;
  uint32_t state[kDegree];
  int front;  // index of the older tap
  int rear;   // index of the newer tap, where the sum is stored
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
