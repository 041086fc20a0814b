// The shell's strength tables: the starting rows, the ISO factors and the
// resize ratio, the slider ends, the manual settings, and two table sets
// that do not see each other.
#include <gtest/gtest.h>

#include "photo/denoise/MultiScaleDenoiserShellTables.h"

namespace photo {
namespace {

// The expected strengths are written with three or four decimals, so they can match only to about
// that precision. The Wiener strengths are integers and are compared exactly.
constexpr float kTolerance = 1e-3f;

// Expected values at one slider position, used for luma detail and chroma strength alike.
struct Row {
  int slider;
  float high, lower;
  int wiener;
};

void ExpectLuma(const MultiScaleStrengthTables& t, const Row& r, const char* what) {
  EXPECT_NEAR(t.m_LumaDetailToHighbandTable[r.slider], r.high, kTolerance) << what << " detail " << r.slider;
  EXPECT_NEAR(t.m_LumaDetailToLowerbandTable[r.slider], r.lower, kTolerance) << what << " detail " << r.slider;
  EXPECT_EQ(t.m_LumaDetailToWienerStrengthTable[r.slider], r.wiener) << what << " detail " << r.slider;
}

void ExpectChroma(const MultiScaleStrengthTables& t, const Row& r, const char* what) {
  EXPECT_NEAR(t.m_ChromaStrengthToHighbandTable[r.slider], r.high, kTolerance) << what << " chroma " << r.slider;
  EXPECT_NEAR(t.m_ChromaStrengthToLowerbandTable[r.slider], r.lower, kTolerance) << what << " chroma " << r.slider;
  EXPECT_EQ(t.m_ChromaStrengthToWienerStrengthTable[r.slider], r.wiener) << what << " chroma " << r.slider;
}

// The three columns are tied together. The lower band fits the smaller of twice the high band and
// the high band plus 15 for luma or 10 for chroma: 10.128 gives 20.255, but 17.913 gives 32.913.
// The Wiener strength fits three times the high band, rounded and held at 72: 17.913 gives 54 and
// 37.984 gives 72. Luma falls as its slider rises, while chroma grows.
TEST(V4MsDenoiserTables, StartingRows) {
  const MultiScaleStrengthTables t;
  const Row luma[] = {{0, 50, 65, 72},           {32, 37.984f, 52.984f, 72},  {64, 27.251f, 42.251f, 72},
                      {96, 17.913f, 32.913f, 54}, {128, 10.128f, 20.255f, 30}, {160, 6.365f, 12.730f, 19},
                      {192, 3.299f, 6.598f, 10},  {224, 1.061f, 2.122f, 3},    {255, 0, 0, 0}};
  const Row chroma[] = {{0, 0, 0, 0},
                        {32, 0.4070f, 0.8140f, 1},
                        {64, 1.5189f, 3.0378f, 5},
                        {96, 3.2818f, 6.5635f, 10},
                        {128, 5.6688f, 11.3376f, 17},
                        {160, 8.6621f, 17.3241f, 26},
                        {192, 12.248f, 22.248f, 37},
                        {224, 16.416f, 26.416f, 49},
                        {255, 21, 31, 63}};
  for (const Row& r : luma) ExpectLuma(t, r, "start");
  for (const Row& r : chroma) ExpectChroma(t, r, "start");
  // The rows above are samples; the cap of 72 is checked on each entry of both tables.
  for (int i = 0; i < MultiScaleStrengthTables::kTableSize; ++i) {
    EXPECT_LE(t.m_LumaDetailToWienerStrengthTable[i], 72) << i;
    EXPECT_LE(t.m_ChromaStrengthToWienerStrengthTable[i], 72) << i;
  }
}

// Factors are held at both ends: 51200 gives the same as 12800, and 50 and 0 the same as 100. A
// speed of 0 thus still fills the two ratio fields, although the tables themselves are then left
// unscaled.
TEST(V4MsDenoiserTables, ISOFactors) {
  const struct {
    int iso;
    float chroma, luma;
  } cases[] = {{100, 0.695701f, 0.186400f},   {800, 1.170025f, 0.447361f},   {3200, 1.654665f, 0.758029f},
               {12800, 2.340050f, 1.255097f}, {51200, 2.340050f, 1.255097f}, {50, 0.695701f, 0.186400f},
               {0, 0.695701f, 0.186400f}};
  for (const auto& c : cases) {
    // A new set for each speed keeps one case from affecting the next.
    MultiScaleStrengthTables t;
    t.InitialStrengthTable(1.0f, c.iso);
    EXPECT_NEAR(t.m_fChromaISORatio, c.chroma, 1e-5f) << c.iso;
    EXPECT_NEAR(t.m_fLumaISORatio, c.luma, 1e-5f) << c.iso;
  }
}

// At slider 0 the luma value is 50 x 0.447361 = 22.368. At 128 the starting 10.128 times that
// factor would be 4.531, but 7.332 is expected, so a speed changes the shape of the curve as well
// as its scale.
TEST(V4MsDenoiserTables, ISOSpeedDropsTheRemappingAndScales) {
  MultiScaleStrengthTables t;
  t.InitialStrengthTable(1.0f, 800);
  ExpectLuma(t, {0, 22.368f, 37.368f, 67}, "ISO 800");
  ExpectLuma(t, {128, 7.332f, 14.664f, 22}, "ISO 800");
  ExpectLuma(t, {255, 0, 0, 0}, "ISO 800");
  // 21 x 1.170025 at full chroma strength.
  ExpectChroma(t, {255, 24.5705f, 34.5705f, 72}, "ISO 800");
  ExpectChroma(t, {0, 0, 0, 0}, "ISO 800");
  // Back to no speed: the starting tables again.
  t.InitialStrengthTable(1.0f, 0);
  // The set is rebuilt from its base and not from its present contents: slider 0 returns to 50
  // after having been 22.368, and the lowest ISO factor is not applied, which would give 9.32.
  ExpectLuma(t, {0, 50, 65, 72}, "ISO 0 again");
  ExpectLuma(t, {128, 10.128f, 20.255f, 30}, "ISO 0 again");
}

// Halving the ratio does not halve the strength. Luma at 0 goes from 50 to 27.376 and chroma at
// 255 from 21 to 11.498, both about 0.5475 times. The lower band and Wiener values follow from the
// weakened high band.
TEST(V4MsDenoiserTables, ResizeRatioBelowOneWeakens) {
  MultiScaleStrengthTables t;
  t.InitialStrengthTable(0.5f, 0);
  ExpectLuma(t, {0, 27.376f, 42.376f, 72}, "ratio 0.5");
  ExpectLuma(t, {128, 5.751f, 11.502f, 17}, "ratio 0.5");
  ExpectLuma(t, {255, 0, 0, 0}, "ratio 0.5");
  ExpectChroma(t, {255, 11.498f, 21.498f, 34}, "ratio 0.5");
  ExpectChroma(t, {0, 0, 0, 0}, "ratio 0.5");
  const MultiScaleStrengthTables start;
  // From 1 upwards the ratio has no effect, and the match is exact, without a tolerance.
  for (float ratio : {1.0f, 1.5f}) {
    MultiScaleStrengthTables same;
    same.InitialStrengthTable(ratio, 0);
    for (int i = 0; i < MultiScaleStrengthTables::kTableSize; ++i) {
      ASSERT_EQ(same.m_LumaDetailToHighbandTable[i], start.m_LumaDetailToHighbandTable[i]) << ratio << " " << i;
      ASSERT_EQ(same.m_ChromaStrengthToHighbandTable[i], start.m_ChromaStrengthToHighbandTable[i]) << ratio << " " << i;
    }
  }
}

// Sliders outside the table are held at its ends: detail 900 reads entry 255 and -3 reads entry 0.
// The two directions differ, so detail 0 gives the strongest luma setting and chroma 0 gives none.
TEST(V4MsDenoiserTables, LookUpAtTheSliders) {
  const MultiScaleStrengthTables t;
  const struct {
    const char* name;
    int detail, chroma;
    float lumaHigh, lumaLower;
    int lumaWiener;
    float chromaHigh, chromaLower;
    int chromaWiener;
  } cases[] = {{"defaults", 0, 0, 50, 65, 72, 0, 0, 0},
               {"detail 255", 255, 128, 0, 0, 0, 5.6688f, 11.3376f, 17},
               {"past the ends", 900, -7, 0, 0, 0, 0, 0, 0},
               {"below the ends", -3, 400, 50, 65, 72, 21, 31, 63}};
  for (const auto& c : cases) {
    DenoiseParameter p;
    p.nLumaDetail = c.detail;
    p.nChromaStrength = c.chroma;
    // The results are written into the internalParameter of the same object that carries the
    // sliders.
    t.LookUp(p);
    const DenoiseInternalParameter& q = p.internalParameter;
    EXPECT_NEAR(q.fLumaHighbandStrength, c.lumaHigh, kTolerance) << c.name;
    EXPECT_NEAR(q.fLumaLowerbandStrength, c.lumaLower, kTolerance) << c.name;
    EXPECT_EQ(q.nLumaWienerStrength, c.lumaWiener) << c.name;
    EXPECT_NEAR(q.fChromaHighbandStrength, c.chromaHigh, kTolerance) << c.name;
    EXPECT_NEAR(q.fChromaLowerbandStrength, c.chromaLower, kTolerance) << c.name;
    EXPECT_EQ(q.nChromaWienerStrength, c.chromaWiener) << c.name;
  }
  DenoiseParameter manual;
  // With this flag set LookUp leaves the strengths as the caller put them, whatever the sliders
  // say.
  manual.internalParameter.bManualStrength = 1;
  manual.internalParameter.fLumaHighbandStrength = 3.5f;
  manual.internalParameter.fChromaLowerbandStrength = 1.25f;
  manual.internalParameter.nLumaWienerStrength = 9;
  manual.internalParameter.nChromaWienerStrength = 11;
  DenoiseParameter kept = manual;
  t.LookUp(kept);
  EXPECT_EQ(kept.internalParameter.fLumaHighbandStrength, 3.5f);
  // This strength was never assigned and must stay 0; a lookup at detail 0 would have put 65 here.
  EXPECT_EQ(kept.internalParameter.fLumaLowerbandStrength, 0.0f);
  EXPECT_EQ(kept.internalParameter.fChromaLowerbandStrength, 1.25f);
  EXPECT_EQ(kept.internalParameter.nLumaWienerStrength, 9);
  EXPECT_EQ(kept.internalParameter.nChromaWienerStrength, 11);
}

// Both sets are filled before either is checked. If the curves were shared between objects,
// filling b would overwrite a and the first check would read 22.368 where it expects 27.376.
TEST(V4MsDenoiserTables, EachSetKeepsItsOwnCurves) {
  MultiScaleStrengthTables a, b;
  a.InitialStrengthTable(0.5f, 0);
  b.InitialStrengthTable(1.0f, 800);
  ExpectLuma(a, {0, 27.376f, 42.376f, 72}, "first set");
  ExpectLuma(b, {0, 22.368f, 37.368f, 67}, "second set");
}

}  // namespace
}  // namespace photo
