#include "engutil/random/RandCompatible.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void RandCompatible::Seed(uint32_t seed) {
  // The C library treats seed 0 as 1.
  int32_t word = seed == 0 ? 1 : int32_t(seed);
  state[0] = uint32_t(word);
  for (int i = 1; i < kDegree; ++i) {
    // 16807 x word mod (2^31 - 1) by Schrage's method, kept non-negative.
    const int32_t hi = word / 127773;
    const int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    state[i] = uint32_t(word);
  }
  front = kSeparation;
  rear = 0;
  // The first ten rounds of the table are discarded, as the library does.
  for (int i = 0; i < 10 * kDegree; ++i) Next();
}

int32_t RandCompatible::Next() {
  state[front] += state[rear];
  const int32_t result = int32_t(state[front] >> 1);
  if (++front == kDegree) front = 0;
  if (++rear == kDegree) rear = 0;
  return result;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
