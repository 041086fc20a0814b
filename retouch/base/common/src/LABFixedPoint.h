// Fixed-point rows and table rules of the LAB context, shared by its plain
// and SSE4.1 forms.
#pragma once

#include <cmath>
#include <cstdint>

#include "retouch/common/LABColorContext.h"

namespace labfixed {

// Working RGB to X/Xn and Y/Yn, scale 2^14; Z/Zn is blue itself.
constexpr int32_t kX[3] = {13554, 2297, 533};
constexpr int32_t kY[3] = {4719, 11663, 1};
constexpr int32_t kRound = 8192;
constexpr int kShift = 14;

// X', Y', Z' (white-relative, scale 65535) back to working RGB.
constexpr double kR[3] = {1.2977854, -0.2556075, -0.0421779};
constexpr double kG[3] = {-0.5251131, 1.5081673, 0.0169457};

// Inverse table rule for f = j / 65535, truncating toward zero.
inline int32_t InverseRule(int64_t j) {
  const double f = static_cast<double>(j) / 65535.0;
  if (f > 0.206893) return static_cast<int32_t>(std::trunc(f * f * f * 65535.0 + 0.5));
  return static_cast<int32_t>(std::trunc((f - 0.137931) * 8415.949659 + 0.5));
}

// X', Y' or Z' for an index computed from LAB values: the table where it
// reaches, the linear branch below it, the table's own rule above it, so that
// no LAB value reads outside the table.
inline int32_t InverseEntry(const int32_t* table, int64_t j) {
  if (j >= 0 && j < CLABColorContext::kInverseEntries) return table[j];
  return InverseRule(j);
}

}  // namespace labfixed
