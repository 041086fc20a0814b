// A fast deterministic pseudo-random source for sampling: two 16-bit
// multiply-with-carry streams combined into one 32-bit value. The sequence
// is fixed by the seed, so callers that sample with it repeat their results.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class RandomGenerator {
 public:
  // Where the engine's settings start both words at 0, the generator
  // yields 0 until it is seeded; otherwise a new one stands where seed 0
  // puts it.
  RandomGenerator() = default;
  void SetRandomSeed(uint32_t seed);
  uint32_t GetRandomNumber();

  uint32_t m_nZ = settings::kRandomGeneratorStartsAtZero ? 0u : 1u;
  uint32_t m_nW = settings::kRandomGeneratorStartsAtZero ? 0u : 2u;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
