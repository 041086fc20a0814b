// The fill's records: the tuning defaults every holder starts from, the
// mask status before any verdict.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "photo/fill/BoundaryEvaluator.h"
#include "photo/fill/FillBlockSet.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillRecords.h"
#include "photo/include/IFill.h"

namespace {

// Each field's default, as the table of the fill's tuning record gives it.
struct Default {
  // The field's name as text, used in the failure message so that one loop over the table can
  // still tell which field differs.
  const char* name;
  std::function<double(const FillInternalParameter&)> read;
  double value;
};

// Builds one row from a field's name: the text, a reader and the expected value. The reader
// converts to double, so bool, integer and float fields share one table and one comparison. A
// misspelt or removed field fails to compile.
#define VX_FIELD(field, value) {#field, [](const FillInternalParameter& p) { return double(p.field); }, value}
const std::vector<Default> kDefaults = {
    VX_FIELD(nFillAlgorithm, 0),        VX_FIELD(nInpaintMode, 1),
    VX_FIELD(nSkipColorConversion, 0),  VX_FIELD(nLocalSearchRange, 240),
    VX_FIELD(nRandomMatchIteration, 10), VX_FIELD(nRefineIteration, 2),
    VX_FIELD(nScanOrderParity, 0),      VX_FIELD(nMeanShiftWindow, 11),
    VX_FIELD(bOptionD, 1),              VX_FIELD(fScaleGradient, 2.0),
    VX_FIELD(bSmoothMaskBoundary, 1),   VX_FIELD(nBlockSADMethod, 2),
    VX_FIELD(bSubtractVariance, 1),     VX_FIELD(bBoundaryFastMatch, 1),
    VX_FIELD(bBoundaryRandomMatch, 1),  VX_FIELD(nOptionE, 40),
    VX_FIELD(nOptionF, 20),             VX_FIELD(nPropagateIteration, 20),
    VX_FIELD(nMaxPropagateIteration, 255), VX_FIELD(bDistancePenalty, 1),
    VX_FIELD(bRegionSelectOption, 1),   VX_FIELD(nBoundaryMVPercent, 30),
    VX_FIELD(nMeanShiftMode, 2),        VX_FIELD(nBoundarySmoothMode, 2),
    VX_FIELD(nMotionBoundaryThreshold, 30), VX_FIELD(nMaskBoundarySmoothSize, 15),
    VX_FIELD(bMultiThreadRandomMatch, 1), VX_FIELD(bMultiThreadBoundaryMatch, 1),
    VX_FIELD(bRegionSelect, 1),         VX_FIELD(nInitialFillMode, 1),
    VX_FIELD(bPropagateOption, 1),      VX_FIELD(nVariancePenaltyWeight, 15),
    VX_FIELD(bAvoidOutOfThinAir, 1),    VX_FIELD(bPowerOfTwoScale, 0),
    VX_FIELD(bLocalSearchGradient, 1),  VX_FIELD(bRefineBoundaryMV, 1),
    VX_FIELD(nLocalSearchMode, 1),
};
#undef VX_FIELD

// The holder's name goes into each message, as the same table is checked against several records.
void ExpectDefaults(const FillInternalParameter& p, const std::string& holder) {
  for (const Default& d : kDefaults) EXPECT_EQ(d.read(p), d.value) << holder << ": " << d.name;
}

TEST(FillRecords, EveryHolderStartsFromTheDefaults) {
  // Guards the table's length. Nothing else ties the table to the record, so a new field needs a
  // row here and a higher count, or its default goes unchecked.
  ASSERT_EQ(kDefaults.size(), 37u);
  ExpectDefaults(FillInternalParameter{}, "the record");
  photo::BlockSet set;
  ExpectDefaults(set.m_stFillParameter, "BlockSet");
  photo::BoundaryEvaluator evaluator;
  ExpectDefaults(evaluator.m_stFillParameter, "BoundaryEvaluator");
}

TEST(FillRecords, HoldersTakeAWholeRecord) {
  FillInternalParameter changed;
  // Each of the three values differs from its default (240, false and 1), so a setter that ignored
  // the record would be caught. They sit at the table's start, middle and end.
  changed.nLocalSearchRange = 17;
  changed.bPowerOfTwoScale = true;
  changed.nLocalSearchMode = 0;
  photo::BlockSet set;
  set.SetFillInternalParameter(changed);
  photo::BoundaryEvaluator evaluator;
  evaluator.SetFillInternalParameter(changed);
  // Compares all the table's fields with the changed record, not just the three set above, so a
  // setter that copied some fields and disturbed others would fail.
  for (const FillInternalParameter* held : {&set.m_stFillParameter, &evaluator.m_stFillParameter})
    for (const Default& d : kDefaults) EXPECT_EQ(d.read(*held), d.read(changed)) << d.name;
}

// 0 is none of the verdicts 1 to 4 that a classified mask gets, so a caller can tell that no mask
// has been judged.
TEST(FillRecords, MaskStatusBeforeAnyVerdictIsZero) {
  FillMaskStatus status;
  EXPECT_EQ(status.nStatus, 0);
}

}  // namespace
