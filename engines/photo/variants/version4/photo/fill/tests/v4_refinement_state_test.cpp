// The version-4 refinement as constructed: its tables, its workers' records
// and visited maps, its starting state and the cancel flag's lifecycle.
#include <gtest/gtest.h>

#include <cmath>

#include "photo/fill/MultiScaleRefinement.h"

namespace {

using photo::FillPoint;
using photo::MultiScaleRefinement;

TEST(V4RefinementState, TablesHoldTheirDefinitions) {
  MultiScaleRefinement r;
  // Exponential table: e^(-i / 100).
  EXPECT_EQ(r.m_fExpTable[0], 1.0f);
  // Entry i holds e^(-i / 100), so entry 100 is one whole power down, about 0.368.
  EXPECT_FLOAT_EQ(r.m_fExpTable[100], float(std::exp(-1.0)));
  EXPECT_FLOAT_EQ(r.m_fExpTable[1999], float(std::exp(-19.99)));
  // Distances of the offsets -11 ... -1.
  EXPECT_FLOAT_EQ(r.m_fCornerDistance[0][0], float(std::sqrt(242.0)));
  // Index i stands for the offset i - 11 on either axis, so [10][0] pairs -1 with -11: 1 + 121 =
  // 122 under the root. [3][7] pairs -8 with -4, giving 64 + 16.
  EXPECT_FLOAT_EQ(r.m_fCornerDistance[10][0], float(std::sqrt(122.0)));
  EXPECT_FLOAT_EQ(r.m_fCornerDistance[10][10], float(std::sqrt(2.0)));
  EXPECT_FLOAT_EQ(r.m_fCornerDistance[3][7], float(std::sqrt(64.0 + 16.0)));
  // The eight neighbours as (x, y) in their order.
  const FillPoint neighbours[8] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(r.m_ptNeighborOffset[k].x, neighbours[k].x) << k;
    EXPECT_EQ(r.m_ptNeighborOffset[k].y, neighbours[k].y) << k;
  }
  // Offset penalty weights: 0.1 * 1.6^-|(r, c)| inside, none from 49 on.
  EXPECT_FLOAT_EQ(r.m_fDistancePenalty[0][0], 0.1f);
  // Row 3, column 4 lies 5 from the origin, so the weight is 0.1 / 1.6^5 = 0.1 / 10.48576, about
  // 0.0095.
  EXPECT_FLOAT_EQ(r.m_fDistancePenalty[3][4], float(0.1 * std::pow(1.6, -5.0)));
  EXPECT_FLOAT_EQ(r.m_fDistancePenalty[48][48], float(0.1 * std::pow(1.6, -std::sqrt(2.0 * 48 * 48))));
  // The cut goes by row or column index, not by distance: [48][48], about 67.9 out, still has a
  // weight while [49][0], 49 out, has none.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(r.m_fDistancePenalty[49][i], 0.0f) << i;
    EXPECT_EQ(r.m_fDistancePenalty[i][49], 0.0f) << i;
  }
}

TEST(V4RefinementState, EveryWorkerHasItsRecordAndAClearVisitedMap) {
  MultiScaleRefinement r;
  // With zero workers the loop below would check nothing, and with a null array it would
  // dereference it; an ASSERT leaves the test before either can happen.
  ASSERT_GE(r.m_nThreadNumber, 1);
  ASSERT_TRUE(r.m_pThreadParameter && r.m_pThreadShell && r.m_pVisitedHandler);
  for (int32_t k = 0; k < r.m_nThreadNumber; ++k) {
    const auto& record = r.m_pThreadParameter[k];
    EXPECT_EQ(record.nThreadIndex, k);
    EXPECT_EQ(record.pRefinement, &r);
    EXPECT_EQ(record.ptCurrent.x, -1);
    EXPECT_EQ(record.ptCurrent.y, -1);
    EXPECT_EQ(record.nJobStart, 0);
    EXPECT_EQ(record.nJobStep, 0);
    EXPECT_EQ(record.pValues, nullptr);
    EXPECT_EQ(record.pBlockSet, nullptr);

    const photo::VisitedHandler& h = r.m_pVisitedHandler[k];
    // The sizes are asserted first because the loop reads the stamps at y * 101 + x, which fits
    // only a map 101 wide and 101 high.
    ASSERT_EQ(h.m_nWidth, 101);
    ASSERT_EQ(h.m_nHeight, 101);
    // The cast compares the low 16 bits as a signed value, so a stamp kept as 65535 passes as well
    // as one kept as -1.
    EXPECT_EQ(int16_t(h.m_nStamp), -1);
    bool anyVisited = false, allZero = true;
    for (int32_t y = 0; y < 101; ++y)
      for (int32_t x = 0; x < 101; ++x) {
        anyVisited = anyVisited || h.IsVisited(x, y);
        allZero = allZero && h.m_pStamp[y * 101 + x] == 0;
      }
    EXPECT_FALSE(anyVisited);
    EXPECT_TRUE(allZero);
  }
  // Two objects keep their workers' visited maps apart.
  MultiScaleRefinement other;
  // Both objects are alive here, so equal addresses would mean shared storage, not memory freed
  // and handed out again.
  EXPECT_NE(other.m_pVisitedHandler[0].m_pStamp, r.m_pVisitedHandler[0].m_pStamp);
}

TEST(V4RefinementState, StartsWithNoLevelAndTheVersionFourDefaults) {
  MultiScaleRefinement r;
  EXPECT_EQ(r.m_nFillPass, MultiScaleRefinement::kLevelNone);
  EXPECT_EQ(r.m_nCurrentLevel, -1);
  EXPECT_EQ(r.m_nLevelNumber, 0);
  EXPECT_EQ(r.m_nProgressStage.load(), 1);
  EXPECT_EQ(r.m_nTaskMode, 0);
  EXPECT_FALSE(r.m_bPropagateAll);
  EXPECT_FALSE(r.m_bInteriorBlockDistance);
  EXPECT_FALSE(r.m_bSkipBlockVariance);
  EXPECT_FALSE(r.m_bMeanShiftSettled);
  EXPECT_EQ(r.m_nFillSeed, 0);
  EXPECT_EQ(r.m_pMask, nullptr);
  EXPECT_EQ(r.m_pReferenceMask, nullptr);
  EXPECT_EQ(r.m_pCandidateCheckMap, nullptr);
  EXPECT_EQ(r.m_pThreadPool, nullptr);
  EXPECT_TRUE(r.m_vBoundaryPoint.empty());
  EXPECT_TRUE(r.m_qAvailablePoint.empty());
  // The record starts at the version-4 defaults; the algorithm-set flag is
  // false until a region starts.
  const photo::FillInternalParameter defaults;
  const photo::FillInternalParameter& p = r.m_stFillParameter;
  // These compare with a freshly built record, so a changed default still passes here;
  // nSearchRange below is held to the literal 240.
  EXPECT_EQ(p.nInpaintMode, defaults.nInpaintMode);
  EXPECT_EQ(p.nColorModel, defaults.nColorModel);
  EXPECT_EQ(p.eSADMethod, defaults.eSADMethod);
  EXPECT_EQ(p.fScaleBase, defaults.fScaleBase);
  EXPECT_EQ(p.nPropagateIterationsConnected, defaults.nPropagateIterationsConnected);
  EXPECT_EQ(p.bLowResolutionMatch, defaults.bLowResolutionMatch);
  EXPECT_EQ(p.nLocalPredictValue, defaults.nLocalPredictValue);
  EXPECT_FALSE(r.m_stFillParameter.bAlgorithmSet);
  EXPECT_EQ(r.m_stFillParameter.nSearchRange, 240);
  // Choosing an algorithm stores the value but does not raise the algorithm-set flag.
  r.SetFillAlgorithm(photo::AmbrelFillAlgorithm(1));
  EXPECT_EQ(r.m_stFillParameter.eFillAlgorithm, 1);
  EXPECT_FALSE(r.m_stFillParameter.bAlgorithmSet);
}

TEST(V4RefinementState, CancelLastsUntilTheNextReset) {
  MultiScaleRefinement r;
  EXPECT_FALSE(r.IsCancelled());
  // Two cancels against one reset: the flag does not count requests, so a single reset clears
  // both.
  r.CancelFillProcess();
  r.CancelFillProcess();
  EXPECT_TRUE(r.IsCancelled());
  // A run starts by clearing the flag: a cancel before it does not reach it.
  r.ResetCancelState();
  EXPECT_FALSE(r.IsCancelled());
}

}  // namespace
