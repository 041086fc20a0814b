/*
 * Seeds and steps two multiply-with-carry words; the bit set in each keeps it from starting at
 * zero, where it would stay.
 */
#include "engutil/random/RandomGenerator.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void RandomGenerator::SetRandomSeed(uint32_t seed) {
  m_nZ = seed | 1u;
  m_nW = seed | 2u;
}

uint32_t RandomGenerator::GetRandomNumber() {
  m_nZ = 18000u * (m_nZ & 65535u) + (m_nZ >> 16);
  m_nW = 30903u * (m_nW & 65535u) + (m_nW >> 16);
  return (m_nZ << 16) + (m_nW & 65535u);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
