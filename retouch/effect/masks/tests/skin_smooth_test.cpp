// Masked skin smoothing: the setting, the radii, the cases that leave the
// tile as its gamma round trip, the mask region and the stripes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "MaskTestTiles.h"
#include "retouch/effect/masks/MaskSkinSmoothAdjuster.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Built on the first call and then shared by the tests that ask for it. The reference is const, so
// a test can read the gamma tables and call the const methods but cannot assign to the object.
const CMaskSkinSmoothAdjuster& Smooth() {
  static const CMaskSkinSmoothAdjuster effect;
  return effect;
}

// Amount and detail are the two values the smoothing tests vary. The mask type and key are not set
// here, so a test that looks at them fills a record of its own.
CSkinSmoothSetting Setting(int amount, int detail) {
  tagSkinSmoothSetting record;
  record.nAmount = amount;
  record.nDetail = detail;
  return CSkinSmoothSetting(record);
}

// A mid grey with noise: something for the smoothing to remove.
TestTile NoisyGrey(int w, int h, uint32_t seed) {
  // The random tile supplies the size and the alpha of 0x1234 that later tests look for; the three
  // colour channels are then overwritten.
  TestTile t = RandomTile(w, h, seed);
  std::mt19937 rng(seed + 1);
  // The channels start at 30000, 34000 and 38000 and gain 0 to 5999, so the highest value is 43999
  // and the noise stays clear of both ends of the 16-bit range.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) t.at(x, y)[c] = static_cast<PIXEL>(30000 + c * 4000 + rng() % 6000);
  return t;
}

// The sum of absolute differences between horizontal neighbours.
int64_t Roughness(const TestTile& t) {
  // Pixels are promoted to int before the subtraction, so a fall counts as much as a rise: a row
  // of 10, 14, 11 in one channel adds 4 + 3 = 7. A flat tile gives 0.
  int64_t s = 0;
  for (int y = 0; y < t.height; ++y)
    for (int x = 1; x < t.width; ++x)
      for (int c = 0; c < 3; ++c) s += std::abs(t.at(x, y)[c] - t.at(x - 1, y)[c]);
  return s;
}

TEST(SkinSmooth, SettingRecordAndCopies) {
  tagSkinSmoothSetting record;
  // Four different values, so that two fields swapped on the way into the setting or back out to
  // the task record would show.
  record.nAmount = 40, record.nDetail = 60, record.nMaskType = 50, record.nMaskID = 7;
  CSkinSmoothSetting setting(record);
  EXPECT_EQ(setting.eFunctionID, FUNCTION_SET_SKINSMOOTH);
  EXPECT_EQ(setting.nSettingID, 36);
  EXPECT_EQ(setting.eEffectVersion, EFFECT_VERSION_3);
  ASSERT_EQ(setting.m_vecMaskType.size(), 1u);
  ASSERT_EQ(setting.m_vecMaskID, std::vector<int>{7});

  // DeepCopy returns a raw pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<CBaseTaskInfo> copy(setting.DeepCopy());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(setting.IsEqual(copy.get()));
  CSkinSmoothSetting otherKey(record);
  otherKey.m_vecMaskID = {9};
  EXPECT_TRUE(setting.IsEqual(&otherKey));  // the mask keys are not compared
  EXPECT_FALSE(setting.IsEqual(static_cast<const CBaseTaskInfo*>(nullptr)));
  CSkinSmoothSetting other = Setting(41, 60);
  EXPECT_FALSE(setting.IsEqual(&other));

  auto task = std::make_unique<tagTaskInfo>();
  ASSERT_EQ(setting.GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->functionId, FUNCTION_SET_SKINSMOOTH);
  EXPECT_EQ(task->tagSkinSmoothSetting.nAmount, 40);
  EXPECT_EQ(task->tagSkinSmoothSetting.nDetail, 60);
  // Compared with the setting's own entry rather than with 50, so the test does not fix how the
  // record's mask type is translated.
  EXPECT_EQ(task->tagSkinSmoothSetting.nMaskType, setting.m_vecMaskType[0]);
  EXPECT_EQ(task->tagSkinSmoothSetting.nMaskID, 7);

  // The amount alone decides here: at the same detail, 0 counts as no effect and 1 is already
  // enough to run.
  EXPECT_TRUE(CMaskSkinSmoothAdjuster::IsNoEffect(Setting(0, 50)));
  EXPECT_FALSE(CMaskSkinSmoothAdjuster::IsNoEffect(Setting(1, 50)));
}

TEST(SkinSmooth, RadiiAndNeighbourSize) {
  struct Case {
    int detail;
    HRESULT hr;
    float radius, dradius;
    int neighbour;
  };
  // The radius 75 is a fortieth of the shorter side, 3000, and the neighbourhood is (int)(75 + 1 +
  // 0.5) = 76 whatever the detail. A detail outside 0 to 100 is refused with both radii set to 0,
  // which leaves a neighbourhood of (int)(0 + 1 + 0.5) = 1.
  const Case cases[] = {
      {0, S_OK, 75.0f, 1.0f, 76},
      {100, S_OK, 75.0f, 11.71875f, 76},
      {101, E_INVALIDARG, 0.0f, 0.0f, 1},
      {-1, E_INVALIDARG, 0.0f, 0.0f, 1},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that a refused detail still writes its zeros instead of leaving the
    // arguments alone.
    float r = -1, d = -1;
    EXPECT_EQ(CMaskSkinSmoothAdjuster::m_fnGetRadius(3000, 4000, c.detail, r, d), c.hr) << c.detail;
    EXPECT_FLOAT_EQ(r, c.radius) << c.detail;
    EXPECT_FLOAT_EQ(d, c.dradius) << c.detail;
    // The sides are passed the other way round from the call above, and the expected size still
    // follows the shorter one.
    EXPECT_EQ(CMaskSkinSmoothAdjuster::GetNeighborSize(4000, 3000, Setting(50, c.detail)), c.neighbour);
  }
  // Below 768 pixels the divisor shrinks: 384 gives 6, and the detail radius
  // at 100 is 12 / 6 = 2.
  float r = 0, d = 0;
  ASSERT_EQ(CMaskSkinSmoothAdjuster::m_fnGetRadius(384, 384, 100, r, d), S_OK);
  EXPECT_FLOAT_EQ(d, 2.0f);
}

TEST(SkinSmooth, CasesThatKeepTheGammaRoundTrip) {
  const auto& fx = Smooth();
  struct Case {
    const char* what;
    int amount, detail, maskValue;
  };
  // The two details outside the range make m_fnGetRadius fail, yet the effect itself returns S_OK
  // and writes the round trip, as it does for an empty mask or no amount.
  const Case cases[] = {
      {"detail 101", 100, 101, 255},
      {"detail -1", 100, -1, 255},
      {"zero mask", 100, 50, 0},
      {"amount 0", 0, 50, 255},
      {"negative amount held at 0", -5, 50, 255},
  };
  const TestTile source = RandomTile(37, 29, 5);
  for (const Case& c : cases) {
    // The output starts as different noise from the source, so a colour pixel the effect failed to
    // write would not match the expected round trip.
    TestTile out = RandomTile(37, 29, 6);
    TestTile in = source;
    TestMask mask = FilledMask(37, 29, 1, c.maskValue);
    tagPixelBuffer ib = in.Buffer(), ob = out.Buffer();
    const tagBufferData mb = mask.Buffer(255);
    ASSERT_EQ(fx.SkinSmooth(ib, ob, mb, Setting(c.amount, c.detail), 37, 29), S_OK) << c.what;
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 37; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          const int v = source.at(x, y)[ch];
          // The expected value goes through the effect's own tables, encode first and then decode.
          // The mask keeps the decode index within 16 bits.
          const int trip = fx.m_nGammaDecodeTable[fx.m_nGammaEncodeTable[v] & 0xFFFF];
          ASSERT_NEAR(out.at(x, y)[ch], trip, 2) << c.what << " at " << x << "," << y << " ch " << ch;
        }
        ASSERT_EQ(out.at(x, y)[3], 0x1234) << c.what;  // alpha kept
      }
  }
}

TEST(SkinSmooth, SmoothsInsideTheMaskAndHoldsLargeAmounts) {
  const auto& fx = Smooth();
  const TestTile source = NoisyGrey(48, 40, 11);
  // The mask is taken by value, so each run works on its own copy, and input and output both start
  // as fresh copies of the source.
  auto run = [&](int amount, TestMask mask, int boundary) {
    TestTile in = source, out = source;
    tagPixelBuffer ib = in.Buffer(), ob = out.Buffer();
    // The radius comes from the 400 x 400 image and not from the 48 x 40 tile: 400 / 40 = 10,
    // which gives a neighbourhood of 11.
    EXPECT_EQ(fx.SkinSmooth(ib, ob, mask.Buffer(boundary), Setting(amount, 0), 400, 400), S_OK);
    return out;
  };
  const TestMask full8 = FilledMask(48, 40, 1, 255);
  const TestTile smoothed = run(100, full8, 255);
  // The smoothing has to remove more than half of the neighbour differences; a merely measurable
  // drop would not pass.
  EXPECT_LT(Roughness(smoothed) * 2, Roughness(source));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(smoothed.at(x, y)[3], 0x1234);
  // Amounts beyond the slider are held at 100; a full 16-bit mask of 4095
  // weighs as a full 8-bit one.
  EXPECT_EQ(run(150, full8, 255).px, smoothed.px);
  EXPECT_EQ(run(100, FilledMask(48, 40, 2, 4095), 4095).px, smoothed.px);
  // A weaker amount smooths less.
  EXPECT_GT(Roughness(run(30, full8, 255)), Roughness(smoothed));
  // In place: each plane is read before it is written.
  TestTile same = source;
  tagPixelBuffer sb = same.Buffer();
  TestMask mask = full8;
  ASSERT_EQ(fx.SkinSmooth(sb, sb, mask.Buffer(255), Setting(100, 0), 400, 400), S_OK);
  EXPECT_EQ(same.px, smoothed.px);
}

TEST(SkinSmooth, MaskRegionLimitsTheWrittenPixels) {
  const auto& fx = Smooth();
  const TestTile source = NoisyGrey(60, 50, 21);
  const TestTile before = RandomTile(60, 50, 22);
  const CSkinSmoothSetting setting = Setting(100, 0);
  // The whole image is 200 pixels on its shorter side: the neighbourhood
  // is (int)(5 + 1 + 0.5) = 6.
  ASSERT_EQ(CMaskSkinSmoothAdjuster::GetNeighborSize(200, 300, setting), 6);
  struct Case {
    const char* what;
    RECT roi;
    int l, t, r, b;  // the pixels expected written
  };
  // Each region grows by the neighbourhood of 6 and is then cut to the 60 x 50 tile. The first
  // goes from 20, 15, 30, 25 to 14, 9, 36, 31. In the second, 2 - 6 falls below 0 and becomes 0,
  // and 58 + 6 = 64 becomes 60.
  const Case cases[] = {
      {"inner region widened", {20, 15, 30, 25}, 14, 9, 36, 31},
      {"cut at the mask's edges", {2, 40, 58, 50}, 0, 34, 60, 50},
      {"all zeros: whole tile", {0, 0, 0, 0}, 0, 0, 60, 50},
      {"outside the mask: whole tile", {70, 10, 90, 20}, 0, 0, 60, 50},
  };
  for (const Case& c : cases) {
    TestTile in = source, out = before;
    TestMask mask = FilledMask(60, 50, 1, 255);
    tagBufferData mb = mask.Buffer(255);
    mb.rectROI = c.roi;
    tagPixelBuffer ib = in.Buffer(), ob = out.Buffer();
    ASSERT_EQ(fx.SkinSmooth(ib, ob, mb, setting, 200, 300), S_OK) << c.what;
    int written = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 60; ++x) {
        // Right and bottom are exclusive, as in the RECT passed in.
        const bool inside = x >= c.l && x < c.r && y >= c.t && y < c.b;
        // The comparison stops before channel 3, so alpha is left to the separate check below.
        const bool changed = !std::equal(out.at(x, y), out.at(x, y) + 3, before.at(x, y));
        if (!inside) {
          ASSERT_FALSE(changed) << c.what << " at " << x << "," << y;
        }
        written += changed;
        ASSERT_EQ(out.at(x, y)[3], before.at(x, y)[3]) << c.what;
      }
    // Nine tenths and not the full area, because a written pixel can happen to equal the noise it
    // replaces. For the first case the area is 22 * 22 = 484, so more than 435 changed pixels are
    // needed.
    EXPECT_GT(written, (c.r - c.l) * (c.b - c.t) * 9 / 10) << c.what;
  }
}

TEST(SkinSmooth, StripesEqualThePlainLoops) {
  const auto& fx = Smooth();
  const TestTile source = NoisyGrey(53, 31, 31);
  for (int bytes : {1, 2}) {
    const int boundary = bytes == 1 ? 255 : 4095;
    // A ramp gives the pixels differing weights, so a stripe reading the wrong mask row would be
    // likely to change the result.
    TestMask mask = RampMask(53, 31, bytes, boundary, 32);
    auto run = [&] {
      TestTile in = source, out = source;
      tagPixelBuffer ib = in.Buffer(), ob = out.Buffer();
      EXPECT_EQ(fx.SkinSmooth(ib, ob, mask.Buffer(boundary), Setting(70, 40), 900, 700),
                S_OK);
      return out.px;
    };
    // Created before the switch and the pool are touched, and alive until the end of this pass
    // over the mask depth.
    pipelinekit::ScopedSwitches restore;
    RetouchModuleInfo::s_bEnableSBMT = false;
    const std::vector<PIXEL> plain = run();
    // Without this check the comparisons below would also pass for an effect that wrote nothing.
    EXPECT_NE(plain, source.px);
    // The 31 rows do not divide evenly by 3, so stripes of unequal height are covered. The match
    // must be exact, with no tolerance at the seams.
    for (int threads : {1, 3, 0}) {
      pipelinekit::SetPoolThreads(threads);
      RetouchModuleInfo::s_bEnableSBMT = true;
      EXPECT_EQ(run(), plain) << bytes << " bytes, threads " << threads;
    }
  }
}

// The lightness form smooths lightness noise under a full mask, more than
// under a half one, and leaves alpha alone.
TEST(SkinSmooth, LightnessFormSmoothsByTheMask) {
  const auto& fx = Smooth();
  TestTile source = NoisyGrey(40, 36, 41);
  // Copying channel 0 into the other two makes the tile grey, so its noise lies in lightness and
  // not in colour.
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 40; ++x) source.at(x, y)[1] = source.at(x, y)[2] = source.at(x, y)[0];
  auto run = [&](int value) {
    // The output begins as unrelated noise, so a low roughness can only come from pixels the call
    // has written.
    TestTile in = source, out = RandomTile(40, 36, 42);
    TestMask mask = FilledMask(40, 36, 1, value);
    tagPixelBuffer ib = in.Buffer(), ob = out.Buffer();
    EXPECT_EQ(fx.SkinSmoothLAB(ib, ob, mask.Buffer(255), Setting(100, 0), 400, 400), S_OK);
    EXPECT_EQ(in.px, source.px);
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 40; ++x) EXPECT_EQ(out.at(x, y)[3], 0x1234);
    return out;
  };
  // A mask value of 128 weighs about half, 128 / 255 = 0.502, so its result should lie between the
  // source and the full smoothing.
  const int64_t full = Roughness(run(255)), half = Roughness(run(128));
  EXPECT_LT(full * 2, Roughness(source));
  EXPECT_LT(full, half);
}

TEST(SkinSmooth, NullBuffersAreRefused) {
  const auto& fx = Smooth();
  TestTile t = RandomTile(8, 8, 1);
  TestMask mask = FilledMask(8, 8, 1, 255);
  // The default-made buffers stand for missing pixels. Each call below has one such argument, so
  // each pointer check is reached by itself.
  tagPixelBuffer good = t.Buffer(), none;
  tagBufferData mb = mask.Buffer(255), noMask;
  EXPECT_EQ(fx.SkinSmooth(none, good, mb, Setting(50, 50), 8, 8), E_POINTER);
  EXPECT_EQ(fx.SkinSmooth(good, none, mb, Setting(50, 50), 8, 8), E_POINTER);
  EXPECT_EQ(fx.SkinSmooth(good, good, noMask, Setting(50, 50), 8, 8), E_POINTER);
  EXPECT_EQ(fx.SkinSmoothLAB(none, good, mb, Setting(50, 50), 8, 8), E_POINTER);
  EXPECT_EQ(fx.SkinSmoothLAB(good, none, mb, Setting(50, 50), 8, 8), E_POINTER);
  EXPECT_EQ(fx.SkinSmoothLAB(good, good, noMask, Setting(50, 50), 8, 8), E_POINTER);
}

}  // namespace

// Each colour plane is blended on its own, as its dodge or burn gives it: a
// near-white catch-light on a darker iris inside the dab is burnt plane by
// plane, and its planes clip at different levels, so it leaves its grey.
// The colour tile's planes are exactly those of three grey tiles, each made
// of one of its planes.
TEST(SkinSmooth, NearWhitePatchIsBlendedPlaneByPlane) {
  const auto& fx = Smooth();
  const int w = 40, h = 40;
  TestTile colour = RandomTile(w, h, 5);
  // Multiplying by 257 spreads an 8-bit level over 16 bits, since 255 * 257 = 65535.
  const PIXEL iris[3] = {70 * 257, 90 * 257, 120 * 257};  // B, G, R
  const PIXEL white[3] = {215 * 257, 215 * 257, 221 * 257};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The patch is the 3 x 3 block from 19 to 21 in both directions, far smaller than the radius
      // of 512 / 40 = 12.8.
      const bool patch = std::abs(x - w / 2) <= 1 && std::abs(y - h / 2) <= 1;
      for (int c = 0; c < 3; ++c) colour.at(x, y)[c] = patch ? white[c] : iris[c];
    }
  auto smooth = [&](const TestTile& in) {
    TestTile src = in, out = in;
    tagPixelBuffer ib = src.Buffer(), ob = out.Buffer();
    TestMask mask = FilledMask(w, h, 1, 255);
    EXPECT_EQ(fx.SkinSmooth(ib, ob, mask.Buffer(255), Setting(100, 0), 512, 512), S_OK);
    return out;
  };
  const TestTile smoothed = smooth(colour);
  for (int p = 0; p < 3; ++p) {
    // Starting from the colour tile keeps its alpha; the three colour planes are then all filled
    // from plane p, and just that plane of the two results is compared.
    TestTile grey = colour;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) grey.at(x, y)[c] = colour.at(x, y)[p];
    const TestTile one = smooth(grey);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(smoothed.at(x, y)[p], one.at(x, y)[p]) << p << " " << x << "," << y;
  }
  // The grey (215, 215, 221) turns orange: blue burnt most, red least.
  const PIXEL* mid = smoothed.at(w / 2, h / 2);
  // Blue and green start equal at 215 in the patch, so a gap of 20 levels between them can only
  // come from planes burnt by different amounts.
  EXPECT_LT(mid[0] + 20 * 257, mid[1]);
  EXPECT_LT(mid[1] + 20 * 257, mid[2]);
}
