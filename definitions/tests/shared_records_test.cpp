// The shared records as native code uses them: the camera profile's table
// ownership, bounded wide-text copies, and the tolerant comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "definitions/SharedTypes.h"

namespace {

TEST(CameraProfileRecord, AllocatesDefaultCellsAndAdjusters) {
  CameraProfile profile(2, 3, 4, 5);
  ASSERT_NE(profile.pTable, nullptr);
  ASSERT_NE(profile.pValAdjArray, nullptr);
  EXPECT_EQ(profile.ReadableCells(), 24);
  EXPECT_EQ(profile.ReadableValueAdjusters(), 5);
  EXPECT_EQ(profile.pTable[23].dSatScale, 1.0);
  EXPECT_EQ(profile.pTable[23].dValScale, 1.0);
  EXPECT_EQ(profile.pTable[23].nHueShift, 0);
  EXPECT_EQ(profile.pValAdjArray[4].dExposure, 0.0);
  EXPECT_EQ(profile.wstrCameraMaker[0], L'\0');   // zeroed, not left undefined
  EXPECT_EQ(profile.wstrCameraMode[31], L'\0');
}

TEST(CameraProfileRecord, SizesAtTheEdges) {
  CameraProfile empty(0, 3, 4, 0);
  EXPECT_NE(empty.pTable, nullptr);                // a valid pointer to no cells
  EXPECT_EQ(empty.ReadableCells(), 0);
  EXPECT_EQ(empty.pValAdjArray, nullptr);
  CameraProfile negativeAdjusters(1, 1, 1, -3);
  EXPECT_EQ(negativeAdjusters.pValAdjArray, nullptr);
  EXPECT_EQ(negativeAdjusters.ReadableValueAdjusters(), 0);

  // A negative count fails however the signs multiply; a count beyond memory
  // fails instead of wrapping in 32 bits.
  EXPECT_THROW(CameraProfile(-1, 2, 3, 0), std::bad_alloc);
  EXPECT_THROW(CameraProfile(-2, -2, 3, 0), std::bad_alloc);
  EXPECT_THROW(CameraProfile(1 << 20, 1 << 20, 1 << 20, 0), std::bad_alloc);
  EXPECT_EQ(CameraProfileCellCount(65536, 65536, 2), int64_t(1) << 33);
  // A product past 64 bits is no count either.
  EXPECT_EQ(CameraProfileCellCount(INT32_MAX, INT32_MAX, 2), int64_t(INT32_MAX) * INT32_MAX * 2);
  EXPECT_EQ(CameraProfileCellCount(INT32_MAX, INT32_MAX, INT32_MAX), -1);
  EXPECT_THROW(CameraProfile(INT32_MAX, INT32_MAX, INT32_MAX, 0), std::bad_alloc);
}

TEST(CameraProfileRecord, TableSetterFreesOnlyWhatTheProfileAllocated) {
  // Run under the sanitizers: a leak, a double free or a read of a freed
  // table fails the test.
  std::vector<CameraProfileElement> foreign(6);
  auto other = std::make_unique<CameraProfile>(1, 2, 3, 2);
  CameraProfile profile(2, 2, 2, 1);
  CameraProfileElement* const own = profile.pTable;  // as a getter's view holds it
  for (int round = 0; round < 3; ++round) {
    profile.SetTable(foreign.data());      // the setter frees nothing
    EXPECT_EQ(profile.pTable, foreign.data());
    EXPECT_EQ(profile.ReadableCells(), 0); // not the profile's: no reader walks it
    EXPECT_EQ(own[7].dSatScale, 1.0);      // the earlier table is still there
    profile.SetTable(other->pTable);
    profile.SetTable(nullptr);
  }
  profile.SetTable(own);
  EXPECT_EQ(profile.ReadableCells(), 8);   // its own again: freed with the profile
  profile.SetValueAdjusters(other->pValAdjArray);
  profile.SetValueAdjusters(other->pValAdjArray);
  EXPECT_EQ(profile.ReadableValueAdjusters(), 0);
  other.reset();                           // frees its own tables exactly once
  profile.pValAdjArray = nullptr;
}

TEST(CameraProfileRecord, ReadersSeeNoMoreThanWasAllocated) {
  CameraProfile profile(2, 2, 2, 2);
  profile.nValDivisions = 3;               // now claims 12 cells of 8
  EXPECT_EQ(profile.ReadableCells(), 0);
  profile.nValDivisions = 1;
  EXPECT_EQ(profile.ReadableCells(), 4);
  profile.nValAdjSize = 3;
  EXPECT_EQ(profile.ReadableValueAdjusters(), 0);
}

TEST(WideTextField, CopiesAtMostTheFieldAndEndsWithNul) {
  WCHAR field[8];
  std::fill(std::begin(field), std::end(field), L'#');
  // The source holds exactly its characters and no NUL: the sanitizers catch
  // any read beyond them.
  const std::wstring text = L"abcdefghij";
  auto exact = std::make_unique<WCHAR[]>(text.size());
  std::copy(text.begin(), text.end(), exact.get());
  SetWideText(field, exact.get(), text.size());
  EXPECT_EQ(std::wstring(field), L"abcdefg");
  SetWideText(field, exact.get(), 2);
  EXPECT_EQ(std::wstring(field), L"ab");
  for (size_t i = 2; i < 8; ++i) EXPECT_EQ(field[i], L'\0');
  SetWideText(field, nullptr, 5);
  EXPECT_EQ(WideTextLength(field), 0u);

  // From a longer field that is full to its end.
  WCHAR wide[64];
  std::fill(std::begin(wide), std::end(wide), L'z');
  SetWideText(field, wide);
  EXPECT_EQ(WideTextLength(field), 7u);
  WCHAR roomy[128];
  SetWideText(roomy, wide);
  EXPECT_EQ(WideTextLength(roomy), 64u);
  EXPECT_EQ(WideTextLength(wide), 64u);    // no NUL within: bounded by the field
}

TEST(RecordEquality, PointsWithinTheTolerance) {
  struct Case {
    PointD b;
    bool equal;
  } cases[] = {
      {{0.001, 0}, true},        // the tolerance is the float nearest 0.001, just above
      {{0.0011, 0}, false},
      {{0, -0.0011}, false},
      {{-0.0009, 0.0009}, true},
      {{NAN, 0}, false},
      {{0, NAN}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointD() == c.b, c.equal) << c.b.x << ", " << c.b.y;
    EXPECT_EQ(PointD() != c.b, !c.equal);
  }
}

TEST(RecordEquality, FaceRecordsCompareEveryPointButNotTheFace) {
  FeaturePoints a, b;
  b.nMaskID = 7;
  EXPECT_TRUE(a == b);
  b.faceOutline.rEar.bottom.x = 0.002;
  EXPECT_TRUE(a != b);
  b.faceOutline.rEar.bottom.x = 0.0009;
  b.mouth.interpupperright.y = -0.0009;
  b.lEye.center = PointD(0.0009, 0.0009);
  EXPECT_TRUE(a == b);
  b.lEye.center.x = 0.01;
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.lEye != b.lEye);
}

TEST(RecordEquality, RegionsIgnoreTheAngle) {
  ROI a, b;
  b.fAngle = 90.0f;
  EXPECT_TRUE(a == b);
  b.nHeight = 1;
  EXPECT_TRUE(a != b);
}

}  // namespace
