// Field-by-field comparison of two active shape models for the readers'
// tests: the header values, the whole-model matrices and each filled
// level's matrices and profile specs, element by element.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "engutil/shapemodel/AsmRecords.h"

namespace engutil {
namespace testshapes {

inline bool MatEqual(const TqMat* a, const TqMat* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->nrows == b->nrows && a->ncols == b->ncols &&
         std::memcmp(a->data, b->data, sizeof(double) * a->nrows * a->ncols) == 0;
}

inline void ExpectSameModel(const tAsmModel& a, const tAsmModel& b) {
  EXPECT_EQ(a.nPoints, b.nPoints);
  EXPECT_EQ(a.nMaxLev, b.nMaxLev);
  EXPECT_EQ(a.PyramidRatio, b.PyramidRatio);
  EXPECT_EQ(a.ScaledFaceWidth, b.ScaledFaceWidth);
  EXPECT_EQ(a.SigmoidScale, b.SigmoidScale);
  EXPECT_EQ(a.NormalizedProfLen, b.NormalizedProfLen);
  EXPECT_EQ(a.TrimCovar, b.TrimCovar);
  EXPECT_EQ(a.ExplicitPrevNext, b.ExplicitPrevNext);
  EXPECT_TRUE(MatEqual(a.EigVecs, b.EigVecs));
  EXPECT_TRUE(MatEqual(a.EigVecsT, b.EigVecsT));
  EXPECT_TRUE(MatEqual(a.MeanShape, b.MeanShape));
  for (int lev = 0; lev <= a.nMaxLev; ++lev) {
    const tAsmLev& la = a.AsmLevs[lev];
    const tAsmLev& lb = b.AsmLevs[lev];
    EXPECT_TRUE(MatEqual(la.EigVals, lb.EigVals));
    EXPECT_TRUE(MatEqual(la.AvShape, lb.AvShape));
    EXPECT_EQ(la.ProfSpecs, lb.ProfSpecs);
    ASSERT_EQ(la.Covars.size(), lb.Covars.size());
    for (size_t i = 0; i < la.Covars.size(); ++i) {
      EXPECT_TRUE(MatEqual(la.Covars[i][0], lb.Covars[i][0])) << lev << " " << i;
      EXPECT_TRUE(MatEqual(la.Profs[i][0], lb.Profs[i][0])) << lev << " " << i;
    }
  }
}

}  // namespace testshapes
}  // namespace engutil
