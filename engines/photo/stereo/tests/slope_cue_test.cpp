#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "photo/stereo/SlopeDepthCue.h"

namespace photo {
namespace {

// A working picture's luma plane (W16 x H16 at pitch W16, one spare byte
// after it) and the cue's map.
struct SlopeFixture {
  SlopeFixture(int32_t width, int32_t height) {
    cue.Initialize(width, height);
    luma.assign(size_t(cue.m_nAlignedWidth) * cue.m_nAlignedHeight + 16, 128);
    map.assign(size_t(cue.m_nAlignedWidth) * cue.m_nAlignedHeight, 0xCD);
  }
  DepthCueResult Run() {
    DepthCueImage planes;
    planes.pY = luma.data();
    return cue.GetDepthMap(map.data(), planes, cue.m_nAlignedWidth);
  }
  int32_t Profile(int32_t row) const { return cue.m_pnSlopeProfile[row]; }
  // Every byte of each map row is the row's profile value.
  void ExpectMapIsProfile() const {
    for (int32_t j = 0; j < cue.m_nAlignedHeight; ++j)
      for (int32_t x = 0; x < cue.m_nAlignedWidth; ++x)
        ASSERT_EQ(map[size_t(j) * cue.m_nAlignedWidth + x], uint8_t(Profile(j))) << j << "," << x;
  }
  SlopeDepthCue cue;
  std::vector<uint8_t> luma, map;
};

// A flat picture: nothing measured, every row adds lower / (2 x W16); with
// W16 = 640 lower is 307, and 480 rows end at 115, below the normalising.
TEST(SlopeDepthCue, FlatPictureIsAnUnnormalisedRamp) {
  SlopeFixture f(640, 480);
  const DepthCueResult r = f.Run();
  EXPECT_TRUE(r.bValid);
  EXPECT_EQ(r.nConfidence, 255);
  for (int32_t j = 0; j < 480; ++j) {
    EXPECT_EQ(f.cue.m_pnSkew[j], 307) << j;
    ASSERT_EQ(f.Profile(j), (j + 1) * 307 / 1280) << j;
  }
  EXPECT_EQ(f.Profile(0), 0);
  EXPECT_EQ(f.Profile(479), 115);
  f.ExpectMapIsProfile();
  // Half strength halves every value.
  f.cue.CreateVerticalSkewMap(f.map.data(), f.luma.data(), 640, 64);
  EXPECT_EQ(f.Profile(479), 57);
  f.ExpectMapIsProfile();
}

// Rows alternately black and white: every measured row saturates (q = 1),
// the factor is mid / mean skew with mid = (307 + 1331) / 2 = 819, every
// value is limited to 307 .. 1331, and the profile is normalised to end at
// 255.
TEST(SlopeDepthCue, StrongRowsScaleByMidAndNormalise) {
  SlopeFixture f(640, 480);
  for (int32_t j = 0; j < 480; ++j) std::fill_n(f.luma.begin() + j * 640, 640, uint8_t(j % 2 ? 255 : 0));
  f.Run();
  int64_t sum = 0;
  for (int32_t j = 0; j < 480; ++j) {
    const bool measured = j >= 8 && j <= 470;
    EXPECT_EQ(f.cue.m_pnVerticalSAD[j], measured ? 255 * 640 : 0) << j;
    EXPECT_EQ(f.cue.m_pnRowSumChange[j], measured ? 255 * 640 : 0) << j;
    // Only the last column differs: it reads the next row's first byte.
    EXPECT_EQ(f.cue.m_pnHorizontalSAD[j], measured ? 255 : 0) << j;
    EXPECT_EQ(f.cue.m_pnSkew[j], measured ? 2 * 255 * 640 - 255 : 307) << j;
    sum += f.cue.m_pnSkew[j];
  }
  const float factor = (819.0f * 1.0f) / float(sum / 480) + 1.0f - 1.0f;
  std::vector<int32_t> expected(480);
  int64_t total = 0;
  for (int32_t j = 0; j < 480; ++j) {
    total += std::clamp(int32_t(float(f.cue.m_pnSkew[j]) * factor), 307, 1331);
    expected[size_t(j)] = int32_t(total / 1280);
  }
  ASSERT_GT(expected[479], 255);
  for (int32_t j = 0; j < 480; ++j) ASSERT_EQ(f.Profile(j), expected[size_t(j)] * 255 / expected[479]) << j;
  EXPECT_EQ(f.Profile(479), 255);
  f.ExpectMapIsProfile();
}

// H16 = 16: no row is measured, whatever the picture; the profile grows by
// lower / (2 x W16) a row (W16 = 32: lower = 15).
TEST(SlopeDepthCue, ShortPictureMeasuresNoRow) {
  SlopeFixture f(20, 16);
  std::mt19937 random(3);
  for (uint8_t& v : f.luma) v = uint8_t(random());
  f.Run();
  for (int32_t j = 0; j < 16; ++j) {
    EXPECT_EQ(f.cue.m_pnVerticalSAD[j] + f.cue.m_pnHorizontalSAD[j] + f.cue.m_pnRowSumChange[j], 0);
    EXPECT_EQ(f.Profile(j), (j + 1) * 15 / 64) << j;
  }
  f.ExpectMapIsProfile();
}

TEST(SlopeDepthCue, SlopeInfoLeavesTrailingOutputs) {
  SlopeFixture f(64, 64);
  f.Run();
  int32_t* profile = nullptr;
  int32_t a = -11, b = -12, c = -13, d = -14;
  f.cue.GetSlopeInfo(&profile, &a, &b, &c, &d);
  EXPECT_EQ(profile, f.cue.m_pnSlopeProfile);
  EXPECT_EQ(a, -11);
  EXPECT_EQ(b, -12);
  EXPECT_EQ(c, -13);
  EXPECT_EQ(d, -14);
}

TEST(SlopeDepthCue, SimdRowMeasuresEqualPlain) {
  std::mt19937 random(7);
  for (int32_t width : {16, 17, 32, 33, 48}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<uint8_t> rows(size_t(width) * 2 + 1);
      for (uint8_t& v : rows) v = uint8_t(random());
      const RowPairMeasures c = MeasureRowPair_c(rows.data(), rows.data() + width, width);
      const RowPairMeasures s = MeasureRowPair_sse2(rows.data(), rows.data() + width, width);
      EXPECT_EQ(c.nVerticalSAD, s.nVerticalSAD) << width;
      EXPECT_EQ(c.nHorizontalSAD, s.nHorizontalSAD) << width;
      EXPECT_EQ(c.nRowSum, s.nRowSum) << width;
      EXPECT_EQ(c.nNextSum, s.nNextSum) << width;
    }
  }
}

}  // namespace
}  // namespace photo
