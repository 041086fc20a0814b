// The masked blur: its radius and border rules, the blurred copy, the blend
// through a mask, and its two settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "retouch/effect/masks/MaskBlurAdjuster.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Builds a setting list through the fixed-size record. nCount doubles as the write index, so it
// must start at 0, and mask IDs run from 1: two levels get IDs 1 and 2. Nothing here checks the
// record's 46 entries, so keep the lists short.
CMaskBlurSettingArray List(std::initializer_list<double> levels) {
  tagMaskBlurSettingArray record;
  for (double level : levels) {
    record.maskBlurSetting[record.nCount].dBlurLevel = level;
    record.maskBlurSetting[record.nCount].nMaskID = record.nCount + 1;
    ++record.nCount;
  }
  return CMaskBlurSettingArray(record);
}

CMaskBlurSetting One(double level) {
  MaskBlurSetting record;
  record.dBlurLevel = level;
  return CMaskBlurSetting(record);
}

// A blurred tile of the input's size with packed rows.
struct BlurTile {
  // Allocates four elements a pixel, takes over the input's format fields, then swaps in its own
  // storage and a packed stride. A copied BlurTile would still point at the first one's pixels, so
  // use each where it is built.
  explicit BlurTile(const tagPixelBuffer& in) : px(static_cast<size_t>(4) * in.nWidth * in.nHeight, 0) {
    b = in;
    b.pBuffer = px.data();
    b.nStride = 4 * in.nWidth;
  }
  std::vector<PIXEL> px;
  tagPixelBuffer b;
  // Steps by the width instead of the stride, which holds only because the constructor packs the
  // rows.
  const PIXEL* at(int x, int y) const { return &px[(static_cast<size_t>(y) * b.nWidth + x) * 4]; }
};

}  // namespace

// The expected radii fit longer side x level / 10000 in whole pixels: 4000 x 25 / 10000 = 10, and
// 4000 x 0.1 / 10000 = 0.04 gives 0. The border is twice the radius because the blur runs two box
// passes and each reaches one radius further. Swapping width and height changes nothing, and a
// negative level gives 0.
TEST(MaskBlur, RadiusAndBorderFollowTheLongerSide) {
  struct Case {
    int w, h;
    double level;
    int radius, border;
  } cases[] = {
      {4000, 3000, 25, 10, 20}, {4000, 3000, 100, 40, 80}, {4000, 3000, 0.1, 0, 0},
      {3000, 4000, 50, 20, 40}, {4000, 3000, -30, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.radius, CBlurControl::GetRadiusSize(c.w, c.h, c.level)) << c.level;
    EXPECT_EQ(c.border, CBlurControl::GetNeighborSize(c.w, c.h, One(c.level))) << c.level;
  }
  // The short side of 10 plays no part: 1000 x 10 / 10000 = 1.
  EXPECT_EQ(1, CBlurControl::GetRadiusSize(1000, 10, 10));
  EXPECT_EQ(3, CBlurControl::GetRadiusSize(1000, 10, 30));
  // A list needs the border of its largest level, here 30: radius 3, border 6. In the next line
  // -400 has the larger magnitude but still loses to 30, and an empty list needs no border.
  EXPECT_EQ(6, CBlurControl::GetNeighborSize(1000, 10, List({10, 30})));
  EXPECT_EQ(6, CBlurControl::GetNeighborSize(1000, 10, List({-400, 30, 10})));
  EXPECT_EQ(0, CBlurControl::GetNeighborSize(1000, 10, List({})));
}

// NaN must count as no effect, although a plain "level <= 0" is false for it. One positive entry
// is enough to give a whole list an effect.
TEST(MaskBlur, OnlyAPositiveLevelHasAnEffect) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double level : {0.0, -1.0, nan}) EXPECT_TRUE(CBlurControl::IsNoEffect(One(level))) << level;
  EXPECT_FALSE(CBlurControl::IsNoEffect(One(0.5)));
  EXPECT_TRUE(CBlurControl::IsNoEffect(List({})));
  EXPECT_TRUE(CBlurControl::IsNoEffect(List({0, -3, nan})));
  EXPECT_FALSE(CBlurControl::IsNoEffect(List({0, 4})));
  // Converting NaN to an integer is undefined in C++, so the border has to come out as 0 before
  // any such cast.
  EXPECT_EQ(0, CBlurControl::GetNeighborSize(4000, 3000, One(nan)));
}

TEST(MaskBlur, BlurredCopyIsTwoBoxPassesOrTheInputAtRadiusZero) {
  TestTile tile = RandomTile(13, 9, 5);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) tile.at(x, y)[3] = 65535;
  const tagPixelBuffer in = tile.Buffer();
  CBlurControl control;
  BlurTile copy(in);
  // 0.1 % of 13 pixels rounds to radius 0.
  ASSERT_EQ(S_OK, control.GetBlur(in, One(0.1), copy.b, 13, 9));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(tile.at(x, y)[c], copy.at(x, y)[c]);

  // Radius 1 (level 800 on 13 pixels): the second pass reaches two pixels.
  TestTile spot;
  spot.width = 13, spot.height = 9, spot.stride = 4 * 13;
  spot.px.assign(static_cast<size_t>(spot.stride) * 9, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) spot.at(x, y)[3] = 65535;
  // Two 3 x 3 passes share the spot out with weights 1 2 3 2 1 along each axis, 81 in total. The
  // value 8100 divides evenly in both passes (8100 / 9 = 900, 900 / 9 = 100), so rounding cannot
  // blur the expected numbers. The spot sits far enough inside the tile that the edges play no
  // part.
  spot.at(6, 4)[1] = 9 * 9 * 100;
  const tagPixelBuffer spotIn = spot.Buffer();
  BlurTile blurred(spotIn);
  ASSERT_EQ(1, CBlurControl::GetRadiusSize(13, 9, 800));
  ASSERT_EQ(S_OK, control.GetBlur(spotIn, One(800), blurred.b, 13, 9));
  EXPECT_EQ(900, blurred.at(6, 4)[1]);  // (3 x 3 windows over 3 x 3 means) / 81 x 9
  // Two pixels away on both axes the weight is 1 x 1, so 8100 / 81 = 100. Three pixels away is out
  // of reach and stays 0.
  EXPECT_EQ(100, blurred.at(8, 6)[1]);
  EXPECT_EQ(0, blurred.at(9, 4)[1]);

  LogCapture log;
  tagPixelBuffer none = copy.b;
  none.pBuffer = nullptr;
  EXPECT_EQ(E_POINTER, control.GetBlur(in, One(50), none, 13, 9));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferBlur.pBuffer is nullptr!"));
}

TEST(MaskBlur, BlendFollowsTheMaskAndLeavesAlpha) {
  pipelinekit::ScopedSwitches restore;
  for (bool stripes : {true, false}) {
    RetouchModuleInfo::s_bEnableSBMT = stripes;
    TestTile in = RandomTile(11, 4, 7);
    TestTile blur = RandomTile(11, 4, 8, 0);
    TestTile out = RandomTile(11, 4, 9);
    // Two bytes a sample, since the values 4095 and 9000 set below do not fit in one.
    TestMask mask = FilledMask(11, 4, 2, 0);
    // Row 0: nothing selected; row 1: fully; row 2: half; row 3: above the
    // boundary, which counts as fully selected.
    for (int x = 0; x < 11; ++x) mask.Set(x, 1, 4095), mask.Set(x, 2, 2048), mask.Set(x, 3, 9000);
    tagPixelBuffer inB = in.Buffer(), outB = out.Buffer(), blurB = blur.Buffer();
    tagBufferData m = mask.Buffer(4095);
    // Taken before the blend so that the fourth element can be compared with what the output held
    // earlier.
    const TestTile outBefore = out;
    ASSERT_EQ(S_OK, CBlurControl().ApplyBlur(inB, outB, blurB, m));
    for (int x = 0; x < 11; ++x)
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(in.at(x, 0)[c], out.at(x, 0)[c]);
        EXPECT_EQ(blur.at(x, 1)[c], out.at(x, 1)[c]);
        // The weight is a little over one half: with blur 40000 and input 20000 the sum is
        // 30002.44, and adding 0.5 before truncating gives 30002.
        const double a = 2048.0 / 4095.0;
        EXPECT_EQ(static_cast<int>(blur.at(x, 2)[c] * a + in.at(x, 2)[c] * (1 - a) + 0.5), out.at(x, 2)[c]);
        EXPECT_EQ(blur.at(x, 3)[c], out.at(x, 3)[c]);
      }
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 11; ++x) EXPECT_EQ(outBefore.at(x, y)[3], out.at(x, y)[3]) << "alpha is never written";

    // A mask format without a byte count selects nothing.
    m.ePixelFormat = static_cast<PIXEL_FORMAT>(99);
    ASSERT_EQ(S_OK, CBlurControl().ApplyBlur(inB, outB, blurB, m));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 11; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(in.at(x, y)[c], out.at(x, y)[c]);
  }
  LogCapture log;
  TestTile t = RandomTile(3, 3, 1);
  TestMask mask = FilledMask(3, 3, 1, 0);
  tagPixelBuffer b = t.Buffer(), none = t.Buffer();
  none.pBuffer = nullptr;
  // The mask is valid for the first call, so the blur is what gets reported. It is cleared only
  // afterwards, together with a valid blur.
  tagBufferData m = mask.Buffer(255);
  EXPECT_EQ(E_POINTER, CBlurControl().ApplyBlur(b, b, none, m));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] blur.pBuffer is nullptr!"));
  m.pBuffer = nullptr;
  EXPECT_EQ(E_POINTER, CBlurControl().ApplyBlur(b, b, b, m));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] mask.pBuffer is nullptr!"));
}

// The single setting writes the converted mask type back (50 becomes 38). The list keeps the raw
// 50 in its entries and holds the converted types apart in m_vecMaskType.
TEST(MaskBlur, SettingsCopyCompareAndWriteBack) {
  MaskBlurSetting gradient;
  gradient.dBlurLevel = 40;
  gradient.nMaskType = 50;
  gradient.nMaskID = 3;
  CMaskBlurSetting one(gradient);
  EXPECT_EQ(FUNCTION_SET_BLUR_MASK, one.eFunctionID);
  EXPECT_EQ(EFFECT_VERSION_3, one.eEffectVersion);
  EXPECT_EQ(SETTING_CLASS_MASK_ARRAY, one.eSettingClass);
  tagTaskInfo record;
  ASSERT_EQ(S_OK, one.GetTrTaskInfo(record));
  EXPECT_EQ(38, record.MaskBlurSetting.nMaskType) << "the converted type";
  EXPECT_EQ(3, record.MaskBlurSetting.nMaskID);
  EXPECT_EQ(40, record.MaskBlurSetting.dBlurLevel);

  tagMaskBlurSettingArray array;
  array.nCount = 50;  // beyond the record: only its 46 entries are read
  for (int i = 0; i < 46; ++i) array.maskBlurSetting[i] = gradient;
  CMaskBlurSettingArray list(array);
  EXPECT_EQ(46u, list.vecMaskBlurSetting.size());
  EXPECT_EQ(46u, list.m_vecMaskType.size());
  EXPECT_EQ(38, list.m_vecMaskType[0]);
  tagTaskInfo listRecord;
  ASSERT_EQ(S_OK, list.GetTrTaskInfo(listRecord));
  // The written count is the number of entries kept, not the 50 that came in.
  EXPECT_EQ(46, listRecord.tagMaskBlurSettingArray.nCount);
  EXPECT_EQ(50, listRecord.tagMaskBlurSettingArray.maskBlurSetting[0].nMaskType) << "the record's own type";
  EXPECT_EQ(EFFECT_VERSION_7, listRecord.effectVersion);

  // Levels decide equality, mask keys do not.
  std::unique_ptr<CBaseTaskInfo> copy(one.DeepCopy());
  ASSERT_TRUE(copy);
  static_cast<CMaskBlurSetting&>(*copy).m_vecMaskID = {9};
  EXPECT_TRUE(one.IsEqual(copy.get()));
  static_cast<CMaskBlurSetting&>(*copy).dBlurLevel = 41;
  EXPECT_FALSE(one.IsEqual(copy.get()));
  EXPECT_FALSE(one.IsEqual(&list));
  std::unique_ptr<CBaseTaskInfo> listCopy(list.DeepCopy());
  ASSERT_TRUE(listCopy);
  EXPECT_TRUE(list.IsEqual(listCopy.get()));
  static_cast<CMaskBlurSettingArray&>(*listCopy).vecMaskBlurSetting.pop_back();
  EXPECT_FALSE(list.IsEqual(listCopy.get()));
  // Comparing the object with itself shows that IsEqual has no shortcut for identical addresses. A
  // setting with a NaN level therefore always counts as changed.
  const CMaskBlurSetting nan = One(std::nan(""));
  EXPECT_FALSE(nan.IsEqual(&nan)) << "NaN never equals";

  LogCapture log;
  // The cast picks the pointer constructor. The capture has to exist first, because the message is
  // logged during construction. The object is still built, with an unknown function ID, and
  // DeepCopy then returns null, which callers must expect.
  CMaskBlurSetting empty(static_cast<const CMaskBlurSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("pMaskBlur is nullptr!"));
  EXPECT_EQ(FUNCTION_ID_UNKNOWN, empty.eFunctionID);
  EXPECT_EQ(nullptr, empty.DeepCopy());
}

namespace {

// The using-declaration makes the blur step callable from the tests. It is called without an
// object, so the control is passed as its last argument.
struct BlurProbe : CBlurControl {
  using CBlurControl::m_fnGetGaussianBlur;
};

}  // namespace

TEST(MaskBlur, BrightnessBlurSpreadsValueAndKeepsColour) {
  // Grey with one bright pixel, and a uniform orange: the first spreads its
  // brightness and stays grey, the second keeps its colour.
  TestTile spot;
  spot.width = 13, spot.height = 9, spot.stride = 4 * 13;
  spot.px.assign(static_cast<size_t>(spot.stride) * 9, 10000);
  for (int c = 0; c < 3; ++c) spot.at(6, 4)[c] = 60000;
  const tagPixelBuffer in = spot.Buffer();
  BlurProbe control;
  BlurTile out(in);
  ASSERT_EQ(S_OK, BlurProbe::m_fnGetGaussianBlur(in, 1.5, out.b, &control));
  EXPECT_LT(out.at(6, 4)[1], 60000);
  // The limit of 10100 is well above the background of 10000, so the neighbour must really have
  // received light from the spot.
  EXPECT_GT(out.at(7, 4)[1], 10100);
  EXPECT_NEAR(10000, out.at(0, 0)[1], 8);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out.at(7, 4)[1], out.at(7, 4)[c]) << "grey stays grey";

  TestTile orange;
  // The input rows carry 8 extra elements (stride 32) while the output rows are packed (stride
  // 24), so the blur has to step each buffer by its own stride.
  orange.width = 6, orange.height = 5, orange.stride = 4 * 6 + 8;
  orange.px.assign(static_cast<size_t>(orange.stride) * 5, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) orange.at(x, y)[0] = 8000, orange.at(x, y)[1] = 30000, orange.at(x, y)[2] = 50000;
  const tagPixelBuffer flat = orange.Buffer();
  // Sigmas that give no radius, or no number at all, leave the colours.
  for (double sigma : {2.0, 0.4, std::numeric_limits<double>::quiet_NaN(), 1e30}) {
    // A fresh, zeroed output for each sigma keeps one pass's result from standing in for the next.
    BlurTile kept(flat);
    ASSERT_EQ(S_OK, BlurProbe::m_fnGetGaussianBlur(flat, sigma, kept.b, &control)) << sigma;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(orange.at(3, 2)[c], kept.at(3, 2)[c], 8) << sigma << " " << c;
  }
  BlurTile none(in);
  none.b.pBuffer = nullptr;
  EXPECT_EQ(E_POINTER, BlurProbe::m_fnGetGaussianBlur(in, 1.0, out.b, nullptr));
  EXPECT_EQ(E_POINTER, BlurProbe::m_fnGetGaussianBlur(in, 1.0, none.b, &control));
}
