// The version-4 fill tuning record: every default, the layout it crosses
// the internal interface with, and the copies that the evaluator and the
// estimator start from.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "photo/fill/BoundaryEvaluator.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/StructureEstimator.h"

namespace {

using Record = FillInternalParameterV4;

// One row per field, in order: its offset and its default as a number.
struct Field {
  const char* name;
  size_t offset;
  size_t size;
  double value;
  double (*read)(const Record&);
};
#define VX_FIELD(name, offset, value) \
  Field { #name, offset, sizeof(Record::name), value, [](const Record& r) { return double(r.name); } }

const Field kFields[] = {
    VX_FIELD(eFillAlgorithm, 0, 0),
    VX_FIELD(nInpaintMode, 4, 1),
    VX_FIELD(nColorModel, 8, 0),
    VX_FIELD(nSearchRange, 12, 240),
    VX_FIELD(nFinalIterations, 16, 10),
    VX_FIELD(nRefineIterations, 20, 2),
    VX_FIELD(nScanParity, 24, 0),
    VX_FIELD(nMeanShiftWindow, 28, 11),
    VX_FIELD(bExtraSwitch9, 32, 1),
    VX_FIELD(fScaleBase, 36, 2.0),
    VX_FIELD(bCheckNeighborAvailable, 40, 1),
    VX_FIELD(eSADMethod, 44, 2),
    VX_FIELD(bPrepareWeightTable, 48, 1),
    VX_FIELD(bBoundaryMVFastSearch, 49, 1),
    VX_FIELD(bBoundaryRandomSearch, 50, 1),
    VX_FIELD(nExtraValue16, 52, 40),
    VX_FIELD(nExtraValue17, 56, 20),
    VX_FIELD(nPropagateIterations, 60, 20),
    VX_FIELD(nPropagateIterationsConnected, 64, 255),
    VX_FIELD(bAddOffsetPenalty, 68, 1),
    VX_FIELD(bSelectedMapSwitch, 69, 1),
    VX_FIELD(nChooseBoundaryMVValue, 72, 30),
    VX_FIELD(nStructureMode, 76, 2),
    VX_FIELD(nBoundarySmoothing, 80, 2),
    VX_FIELD(nMotionBoundaryValue, 84, 30),
    VX_FIELD(nMaskBoundaryValue, 88, 15),
    VX_FIELD(bRandomMatchSwitch1, 92, 1),
    VX_FIELD(bRandomMatchSwitch2, 93, 1),
    VX_FIELD(bBoundaryRandomSwitch, 94, 1),
    VX_FIELD(bLowResolutionMatch, 95, 1),
    VX_FIELD(bAlgorithmSet, 96, 0),
    VX_FIELD(nMeanValuePreFill, 100, 1),
    VX_FIELD(bVarianceThreshold, 104, 1),
    VX_FIELD(nPropagateValue, 108, 15),
    VX_FIELD(bSkipGlobalThreshold, 112, 1),
    VX_FIELD(bPowerOfTwoScale, 113, 0),
    VX_FIELD(bLocalSearch, 114, 1),
    VX_FIELD(bBoundaryPenalty, 115, 1),
    VX_FIELD(nLocalPredictValue, 116, 1),
};
#undef VX_FIELD

// Reads every field of a record through the table's offsets, so that a
// field out of place shows as a wrong value as well as a wrong offset.
void ExpectDefaults(const Record& r, const char* holder) {
  for (const Field& f : kFields) {
    EXPECT_EQ(f.read(r), f.value) << holder << ": " << f.name;
    double raw = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r) + f.offset;
    if (f.size == 1) raw = double(bytes[0]);
    if (f.size == 4) {
      int32_t i = 0;
      float v = 0;
      std::memcpy(&i, bytes, 4);
      std::memcpy(&v, bytes, 4);
      raw = f.name[0] == 'f' ? double(v) : double(i);  // the float field's name begins with f
    }
    EXPECT_EQ(raw, f.value) << holder << ": the bytes at " << f.offset << " (" << f.name << ")";
  }
}

TEST(V4FillRecord, ThirtyNineFieldsInOrderWithTheirDefaults) {
  ASSERT_EQ(std::size(kFields), 39u);
  EXPECT_EQ(sizeof(Record), 120u);
  for (size_t i = 0; i + 1 < std::size(kFields); ++i)
    EXPECT_LE(kFields[i].offset + kFields[i].size, kFields[i + 1].offset) << kFields[i].name;
  ExpectDefaults(Record{}, "a new record");
}

TEST(V4FillRecord, TheEngineNamesItAndItsClassesStartFromIt) {
  static_assert(std::is_same_v<photo::FillInternalParameter, Record>, "the engine's record is the version-4 one");
  static_assert(std::is_same_v<decltype(photo::BoundaryEvaluator::m_stFillParameter), Record>);
  static_assert(std::is_same_v<decltype(photo::StructureEstimator::parameters), Record>);
  photo::BoundaryEvaluator evaluator;
  ExpectDefaults(evaluator.m_stFillParameter, "the boundary evaluator");
  photo::StructureEstimator estimator;
  ExpectDefaults(estimator.parameters, "the structure estimator");

  // A record handed over replaces the copy whole.
  Record changed;
  changed.bAlgorithmSet = true;
  changed.nLocalPredictValue = 7;
  evaluator.SetFillInternalParameter(changed);
  EXPECT_TRUE(evaluator.m_stFillParameter.bAlgorithmSet);
  EXPECT_EQ(evaluator.m_stFillParameter.nLocalPredictValue, 7);
}

}  // namespace
