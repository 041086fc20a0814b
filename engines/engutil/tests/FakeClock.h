// A clock a test moves by hand, for the detectors' time budgets (their
// m_pfnClock): microseconds, far from 0.
#pragma once

#include <atomic>
#include <cstdint>

namespace fakeclock {

inline std::atomic<int64_t> g_now{int64_t(1) << 40};
inline int64_t Read() { return g_now.load(); }
inline void Advance(int64_t microseconds) { g_now += microseconds; }

}  // namespace fakeclock
