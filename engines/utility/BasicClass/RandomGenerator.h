// A fast deterministic pseudo-random source for sampling: two 16-bit
// multiply-with-carry streams combined into one 32-bit value. The sequence
// is fixed by the seed, so callers that sample with it repeat their results.
#pragma once

#include <cstdint>

#include "engutil/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class RandomGenerator {
 public:
  RandomGenerator() = default;
  // Seed 0 gives the states of a new generator.
  void SetRandomSeed(uint32_t seed);
  uint32_t GetRandomNumber();

  uint32_t m_nZ = 1;
  uint32_t m_nW = 2;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
