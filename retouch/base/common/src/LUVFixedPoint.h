// Rows of the LUV context shared by its plain and SSE4.1 forms.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace luvfixed {

// Working RGB to X, Y, Z, scale 2^14, not divided by the white.
constexpr int32_t kX[3] = {13069, 2215, 514};
constexpr int32_t kY[3] = {4719, 11663, 1};
constexpr int32_t kZB = 13520;
constexpr int32_t kRound = 8192;
constexpr int kShift = 14;

// XYZ back to working RGB.
constexpr double kInverse[3][3] = {
    {1.3459433, -0.2556075, -0.0511118},
    {-0.5445989, 1.5081673, 0.0205351},
    {0.0, 0.0, 1.2118128},
};

// A table index for an outside L: kept inside the table.
inline int32_t TableIndex(int64_t L) { return static_cast<int32_t>(std::clamp<int64_t>(L, 0, 65535)); }

}  // namespace luvfixed
