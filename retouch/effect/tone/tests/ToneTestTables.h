// Reads an adjuster's table out for the tone tests: entries 0 .. boundary.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "imaging/tone/CurveTableAdjuster.h"

inline std::vector<int> Table(const CBasicAdjuster& a) {
  std::vector<int> t(CBasicAdjuster::kTableSize);
  int n = 0;
  EXPECT_EQ(a.GetMappingTable(t.data(), n), S_OK);
  t.resize(n + 1);
  return t;
}
