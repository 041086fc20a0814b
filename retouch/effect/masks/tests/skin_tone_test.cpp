// Skin tone: the two settings, the analysis (dropper window, skin mask,
// tables) and the effect (lightness factor, mask sampling, mask preview,
// stripes).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "MaskTestTiles.h"
#include "retouch/effect/masks/MaskSkinToneAdjuster.h"
#include "retouch/common/LABColorContext.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// One shared converter, used to work out expected LAB values independently of the adjuster under
// test.
const CLABColorContext& Lab() {
  static const CLABColorContext context;
  return context;
}

tagSkinToneSetting Record() {
  // The braces zero the whole record first, so fields not named below have a known value.
  tagSkinToneSetting r{};
  const unsigned short src[3] = {40000, 30000, 25000}, dst[3] = {42000, 30000, 26000};
  std::memcpy(r.srcRGB, src, sizeof(src));
  std::memcpy(r.dstRGB, dst, sizeof(dst));
  r.fThreshold = 50, r.fAmount = 80, r.fWarnth = 5, r.fTint = -5, r.fWhiten = 10;
  r.nMaskType = 66, r.nMaskID = 9, r.nDropperX = 12, r.nDropperY = 7, r.bShowMask = 1;
  // A non-zero reserved byte, so that a setting which clears it can be told from one that copies
  // it.
  r.bReserved[0] = 0x55;
  return r;
}

// The function given here is that of the effect. An analysis setting built from the same info
// still reports its own function, which the first test checks.
CSettingInfo Info(EFFECT_VERSION v) {
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_SKINTONE;
  info.eEffectVersion = v;
  return info;
}

// A LAB image of one colour, with blocks of others painted in.
struct LabImage {
  // The vector holds L, a and b side by side, three ints to a pixel, with no padding between rows.
  int width, height;
  std::vector<int> v;
  LabImage(int w, int h, int L, int a, int b) : width(w), height(h), v(static_cast<size_t>(3) * w * h) {
    Fill(0, 0, w, h, L, a, b);
  }
  // Right and bottom are exclusive, and nothing is clipped, so the block must lie inside the
  // image.
  void Fill(int x0, int y0, int x1, int y1, int L, int a, int b) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        int* p = &v[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = L, p[1] = a, p[2] = b;
      }
  }
  // The buffer points into the vector, so it is valid only as long as this image exists and its
  // vector is not resized.
  tagIntPixelBuffer Buffer() {
    tagIntPixelBuffer b;
    b.pBuffer = v.data();
    b.nWidth = width;
    b.nHeight = height;
    // The stride counts ints, not bytes.
    b.nStride = 3 * width;
    b.nColorDepth = 16;
    b.nChannelBoundary = 65535;
    return b;
  }
};

// The fields other than tolerance and amount come from Record(), so two analyses made here differ
// in nothing but the arguments.
CSkinToneInfoSetting Analysis(float threshold, float amount = 80) {
  tagSkinToneSetting r = Record();
  r.fThreshold = threshold;
  r.fAmount = amount;
  return CSkinToneInfoSetting(r, Info(EFFECT_VERSION_6));
}

// Rows must be stepped by the stride, not the width, because they are padded: a mask 21 wide has a
// stride of 24.
int MaskByte(const CSkinToneInfoData& d, int x, int y) { return d.mask.pBuffer[y * d.mask.nStride + x]; }

TEST(SkinTone, SettingsTakeTheirPartsOfTheRecord) {
  const tagSkinToneSetting r = Record();
  CSkinToneInfoSetting info(r, Info(EFFECT_VERSION_6));
  EXPECT_EQ(info.eFunctionID, FUNCTION_GET_SKINTONE_INFO);
  EXPECT_EQ(info.nSettingID, 38);
  EXPECT_EQ(info.eEffectVersion, EFFECT_VERSION_6);
  EXPECT_TRUE(info.bInfoTask);
  // The mask key 9 moves from the record to the setting's list, while the kept copy of the record
  // has its own key reset to -1.
  EXPECT_EQ(info.m_vecMaskID, std::vector<int>{9});
  ASSERT_EQ(info.m_vecMaskType.size(), 1u);
  // The analysis keeps the dropper point and drops the preview flag. The effect below does the
  // reverse, so each task holds what its own result depends on.
  EXPECT_EQ(info.m_skinToneSetting.nDropperX, 12);
  EXPECT_EQ(info.m_skinToneSetting.nDropperY, 7);
  EXPECT_EQ(info.m_skinToneSetting.fAmount, 80);
  EXPECT_EQ(info.m_skinToneSetting.nMaskID, -1);
  EXPECT_EQ(info.m_skinToneSetting.bShowMask, 0);
  EXPECT_EQ(info.m_skinToneSetting.bReserved[0], 0);

  CSkinToneSetting effect(r, Info(EFFECT_VERSION_6));
  EXPECT_EQ(effect.eFunctionID, FUNCTION_SET_SKINTONE);
  EXPECT_EQ(effect.nSettingID, 37);
  EXPECT_FALSE(effect.bInfoTask);
  EXPECT_EQ(effect.m_skinToneSetting.nDropperX, 0);
  EXPECT_EQ(effect.m_skinToneSetting.nMaskID, -1);
  EXPECT_EQ(effect.m_skinToneSetting.bShowMask, 1);
  EXPECT_EQ(effect.m_skinToneSetting.fWhiten, 10);

  // Equal colours: nothing to move towards.
  tagSkinToneSetting same = r;
  std::memcpy(same.dstRGB, same.srcRGB, sizeof(same.srcRGB));
  // The record asks for 80, but a source equal to the target turns the amount into 0 in both
  // settings.
  EXPECT_EQ(CSkinToneInfoSetting(same, Info(EFFECT_VERSION_6)).m_skinToneSetting.fAmount, 0);
  EXPECT_EQ(CSkinToneSetting(same, Info(EFFECT_VERSION_6)).m_skinToneSetting.fAmount, 0);

  tagTaskInfo record{};
  EXPECT_EQ(effect.GetTrTaskInfo(record), S_OK);
  EXPECT_EQ(record.functionId, FUNCTION_SET_SKINTONE);
  EXPECT_EQ(record.effectVersion, EFFECT_VERSION_6);
  EXPECT_EQ(record.tagSkinToneSetting.nMaskID, -1);
  EXPECT_EQ(record.tagSkinToneSetting.fAmount, 80);
  // Only the effect can be written to a task record; the analysis refuses.
  EXPECT_EQ(info.GetTrTaskInfo(record), E_INVALIDARG);
}

TEST(SkinTone, CopiesCompareWhatEachTaskDependsOn) {
  const tagSkinToneSetting r = Record();
  CSkinToneInfoSetting info(r, Info(EFFECT_VERSION_6));
  info.UpdateTasks(TaskInfoList{std::make_shared<CSkinToneSetting>(r, Info(EFFECT_VERSION_6))});
  std::unique_ptr<CBaseTaskInfo> copy(info.DeepCopy());
  ASSERT_NE(copy, nullptr);
  // The cast relies on DeepCopy returning the same class as the object it was called on.
  auto* infoCopy = static_cast<CSkinToneInfoSetting*>(copy.get());
  EXPECT_TRUE(info.IsEqual(copy.get()));
  ASSERT_EQ(infoCopy->m_vecPreTasks.size(), 1u);
  // The preceding tasks are copied too: the list has the same length but its entry is a different
  // object, so the copy shares no task with the original.
  EXPECT_NE(infoCopy->m_vecPreTasks[0], info.m_vecPreTasks[0]);
  EXPECT_EQ(infoCopy->m_vecMaskID, info.m_vecMaskID);
  // The target and amounts do not change the analysis's mask; the dropper does.
  tagSkinToneSetting changed = r;
  changed.dstRGB[0] = 1, changed.fAmount = 5, changed.fWhiten = -9;
  // The temporary setting lives until the end of the full expression, so the pointer from get() is
  // valid during the comparison.
  EXPECT_TRUE(info.IsEqual(std::make_unique<CSkinToneInfoSetting>(changed, Info(EFFECT_VERSION_6)).get()));
  changed.nDropperY = 8;
  EXPECT_FALSE(info.IsEqual(std::make_unique<CSkinToneInfoSetting>(changed, Info(EFFECT_VERSION_6)).get()));
  // The same record under another effect version counts as a different analysis.
  EXPECT_FALSE(info.IsEqual(std::make_unique<CSkinToneInfoSetting>(r, Info(EFFECT_VERSION_3)).get()));
  EXPECT_EQ(info.Update(infoCopy), S_OK);
  // A null source is an invalid argument here, not a pointer error as in the pixel calls.
  EXPECT_EQ(info.Update(nullptr), E_INVALIDARG);

  CSkinToneSetting effect(r, Info(EFFECT_VERSION_6));
  std::unique_ptr<CBaseTaskInfo> effectCopy(effect.DeepCopy());
  ASSERT_NE(effectCopy, nullptr);
  EXPECT_TRUE(effect.IsEqual(effectCopy.get()));
  tagSkinToneSetting other = r;
  other.fWarnth = 50;  // every value the pixels depend on is compared
  EXPECT_FALSE(effect.IsEqual(std::make_unique<CSkinToneSetting>(other, Info(EFFECT_VERSION_6)).get()));
  other = r;
  other.fAmount = 81;
  EXPECT_FALSE(effect.IsEqual(std::make_unique<CSkinToneSetting>(other, Info(EFFECT_VERSION_6)).get()));
  other = r;
  other.nDropperX = 3;  // the effect task does not take the dropper point
  EXPECT_TRUE(effect.IsEqual(std::make_unique<CSkinToneSetting>(other, Info(EFFECT_VERSION_6)).get()));
  // The analysis setting is also a task, but of another class, so the effect refuses to take its
  // values.
  EXPECT_EQ(effect.Update(&info), E_INVALIDARG);
  EXPECT_EQ(effect.Update(static_cast<CSkinToneSetting*>(effectCopy.get())), S_OK);
}

TEST(SkinTone, NoEffectRules) {
  struct Case {
    float threshold, amount, warmth, tint, whiten;
    bool show, none;
  } cases[] = {
      {0, 0, 0, 0, 0, true, false},    {0, 50, 10, 10, 10, false, true}, {40, 0, 0, 0, 0, false, true},
      {40, 0, 0, 0.5f, 0, false, false}, {40, 0, 0, 0, -3, false, false}, {40, 20, 0, 0, 0, false, false},
  };
  // Showing the mask counts as an effect even with all values at 0. Without the preview, a
  // tolerance of 0 cancels the amounts, since 50, 10, 10, 10 still gives none. With a tolerance,
  // one non-zero value of either sign is enough.
  for (const Case& c : cases) {
    tagSkinToneSetting r = Record();
    r.fThreshold = c.threshold, r.fAmount = c.amount, r.fWarnth = c.warmth, r.fTint = c.tint, r.fWhiten = c.whiten;
    r.bShowMask = c.show;
    EXPECT_EQ(CMaskSkinToneAdjuster::IsNoEffect(CSkinToneSetting(r, Info(EFFECT_VERSION_6))), c.none)
        << c.threshold << " " << c.amount << " " << c.show;
    // No neighbours are needed, whatever the setting, so a tile can be processed without a margin.
    EXPECT_EQ(CMaskSkinToneAdjuster::GetNeighborSize(4000, 3000, CSkinToneSetting(r, Info(EFFECT_VERSION_6))), 0);
  }
}

TEST(SkinToneAnalysis, DropperWindowIsClippedToTheImage) {
  // The background lightness of 1000 is far from the values painted next, so extra pixels in the
  // window would shift the mean visibly.
  LabImage lab(20, 14, 1000, 0, 0);
  // Values inside the corner's 3 x 3 window and just outside it.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) lab.Fill(x, y, x + 1, y + 1, x < 3 && y < 3 ? 30000 + 900 * (3 * y + x) : 2, 9, -9);
  CSkinToneInfoData data(20, 14);
  CMaskSkinToneAdjuster fx;
  // The point is the corner itself, so the part of the window inside the image is 3 x 3. Its
  // lightness steps average (0 + 1 + ... + 8) / 9 = 4, giving 30000 + 900 * 4 = 33600.
  ASSERT_EQ(fx.GenerateSkinMask(lab.Buffer(), data.mask, Analysis(0), 20, 14, 0, 0), S_OK);
  EXPECT_EQ(fx.m_nDropperL, 30000 + 900 * 4);
  EXPECT_EQ(fx.m_nDropperA, 9);
  EXPECT_EQ(fx.m_nDropperB, -9);
  // A window with no pixel of the image leaves the mean at black.
  ASSERT_EQ(fx.GenerateSkinMask(lab.Buffer(), data.mask, Analysis(0), 20, 14, -3, 40), S_OK);
  EXPECT_EQ(fx.m_nDropperL, 0);
  EXPECT_EQ(fx.m_nDropperA, 0);
  EXPECT_EQ(fx.m_nDropperB, 0);
  // So does a window at either end of int, which a script can send.
  for (int end : {INT_MIN, INT_MAX}) {
    // Adding or subtracting a window radius from these points in plain int would overflow, so this
    // case guards the arithmetic as well as the result.
    ASSERT_EQ(fx.GenerateSkinMask(lab.Buffer(), data.mask, Analysis(0), 20, 14, end, end), S_OK) << end;
    EXPECT_EQ(fx.m_nDropperL, 0) << end;
  }
  // A tolerance too small to widen the lightness range selects nothing.
  std::memset(data.mask.pBuffer, 77, static_cast<size_t>(data.mask.nStride) * 14);
  // The tolerance is the smallest positive float, so it is not the 0 that skips the mask. Added to
  // a lightness it vanishes in rounding, the range stays empty, and even the dropper's own pixel
  // is not selected.
  ASSERT_EQ(fx.GenerateSkinMask(lab.Buffer(), data.mask, Analysis(1e-45f), 20, 14, 1, 1), S_OK);
  EXPECT_EQ(MaskByte(data, 1, 1), 0);
  // A tolerance of 0 leaves the mask as it was.
  std::memset(data.mask.pBuffer, 77, static_cast<size_t>(data.mask.nStride) * 14);
  ASSERT_EQ(fx.GenerateSkinMask(lab.Buffer(), data.mask, Analysis(0), 20, 14, 5, 5), S_OK);
  // The last pixel still holds the 77 set above.
  EXPECT_EQ(MaskByte(data, 19, 13), 77);
  // A width of 20 is already a multiple of 4 and keeps its stride; 21 is rounded up to 24.
  EXPECT_EQ(data.mask.nStride, 20);
  EXPECT_EQ(CSkinToneInfoData(21, 3).mask.nStride, 24);
}

// Bands 13 pixels wide, so that the box blur of radius 5 leaves their
// middle column at the unblurred value.
TEST(SkinToneAnalysis, SkinMaskFollowsColourAndLightness) {
  const int L0 = 30000;
  const float D = 65535 - L0;
  // With D = 35535 this is 8883.75 * 0.894, about 7946, so the half-range cases below lie about
  // 3973 above and below the dropper.
  const float R20 = D * 0.25f * std::sqrt(20.0f / 25);  // the lightness range at tolerance 20
  struct Case {
    float threshold;
    int a0, b0;  // the dropper's colour (lightness L0)
    int L, a, b;
    bool skin;
    const char* what;
  } cases[] = {
      {50, 0, 0, L0, -6200, 0, false, "a below -6117"},
      {50, 0, 0, L0, 0, -5700, false, "b below -5646"},
      {50, 0, 0, L0, -6000, -5500, true, "a and b just above their limits"},
      {25, 0, 0, static_cast<int>(L0 + 0.9f * D / 4), 0, 0, true, "inside a quarter of the range"},
      {25, 0, 0, static_cast<int>(L0 + 1.1f * D / 4), 0, 0, false, "beyond a quarter of the range"},
      {24.999f, 0, 0, static_cast<int>(L0 + 0.9f * D / 4), 0, 0, true, "the lower formula meets the middle one"},
      {24.999f, 0, 0, static_cast<int>(L0 + 1.1f * D / 4), 0, 0, false, "... at both ends"},
      {100, 0, 0, 65535, 0, 0, true, "the whole range at 100"},
      {10, 0, 0, L0, 9000, 0, false, "far from the colour at a low tolerance"},
      {100, 0, 0, L0, 9000, 0, true, "near enough at the full tolerance"},
      // Halfway up the range the fall-off is 0.72: lighter skin is expected
      // that much less saturated, darker skin that much more.
      {20, 12000, 14000, static_cast<int>(L0 + 0.5f * R20), 8640, 10080, true, "lighter, less saturated"},
      {20, 12000, 14000, static_cast<int>(L0 + 0.5f * R20), 12000, 14000, false, "lighter, as saturated"},
      {20, 12000, 14000, static_cast<int>(L0 - 0.5f * R20), 15360, 17920, true, "darker, more saturated"},
      {20, 12000, 14000, static_cast<int>(L0 - 0.5f * R20), 12000, 14000, false, "darker, as saturated"},
  };
  // At tolerance 25 the range is 35535 / 4, about 8884, so offsets of 0.9 and 1.1 times that fall
  // on either side of its limit. In the last four cases the factors are 0.72 for lighter and 1.28
  // for darker skin: 12000 becomes 8640 or 15360, and 14000 becomes 10080 or 17920.
  for (const Case& c : cases) {
    // Three bands: the outer two keep the dropper's colour and the middle one, from column 13 to
    // 25, takes the colour of the case.
    LabImage lab(39, 13, L0, c.a0, c.b0);
    lab.Fill(13, 0, 26, 13, c.L, c.a, c.b);
    CSkinToneInfoData data(39, 13);
    CMaskSkinToneAdjuster fx;
    ASSERT_EQ(fx.GenerateSkinMask(lab.Buffer(), data.mask, Analysis(c.threshold), 0, 0, 3, 6), S_OK) << c.what;
    // The dropper's own band must be selected in full, whatever the tolerance of the case.
    EXPECT_EQ(MaskByte(data, 3, 6), 255) << c.what;
    // Column 19 is the middle of the second band: a blur of radius 5 reads columns 14 to 24 and so
    // stays inside it. Selected skin may have a partial weight, hence the check against 100 and
    // not 255.
    if (c.skin)
      EXPECT_GT(MaskByte(data, 19, 6), 100) << c.what;
    else
      EXPECT_EQ(MaskByte(data, 19, 6), 0) << c.what;
  }
}

TEST(SkinToneAnalysis, TablesFromTheSkinAndTheTarget) {
  // Skin at L 55 % with a at +20 % and b at -10 %, the rest unmasked.
  const int L = static_cast<int>(55 * 655.35), a = 19035, b = -11293;
  LabImage lab(16, 10, L, a, b);
  CSkinToneInfoData data(16, 10);
  CMaskSkinToneAdjuster fx;
  // The dropper colour is set by hand, so the tables are tested without relying on the mask step
  // that normally fills it.
  fx.m_nDropperL = L, fx.m_nDropperA = a, fx.m_nDropperB = b;
  for (int y = 0; y < 10; ++y) std::memset(data.mask.pBuffer + y * data.mask.nStride, 200, 16);

  // No target colour: refused, the tables as they were.
  tagSkinToneSetting r = Record();
  // A target of all zeros counts as no target, so the call fails before it touches the tables. The
  // -7 written next would be lost otherwise.
  std::memset(r.dstRGB, 0, sizeof(r.dstRGB));
  data.OriCenterTable_a[50] = -7;
  EXPECT_EQ(fx.GenerateTableInfo(lab.Buffer(), std::make_unique<CSkinToneInfoSetting>(r, Info(EFFECT_VERSION_6)).get(),
                                 &data),
            E_FAIL);
  EXPECT_EQ(data.OriCenterTable_a[50], -7);

  // Equal colours: the target is the dropper colour itself.
  r = Record();
  std::memcpy(r.dstRGB, r.srcRGB, sizeof(r.srcRGB));
  // With the toning values at 0, the tables depend on nothing but the dropper, the skin and the
  // target.
  r.fWarnth = r.fTint = r.fWhiten = 0;
  CSkinToneInfoSetting same(r, Info(EFFECT_VERSION_6));
  ASSERT_EQ(fx.GenerateTableInfo(lab.Buffer(), &same, &data), S_OK);
  // Lightness is divided by 65536, not 65535, so 55 % of the full value comes out as about 54.999.
  // The tolerance covers this calculation's fraction lost when L was cut to an int.
  EXPECT_NEAR(data.SrcMidtone[0], 55 * 655.35 / 65536 * 100, 1e-3);
  EXPECT_NEAR(data.SrcMidtone[1], 20, 1e-3);
  EXPECT_NEAR(data.SrcMidtone[2], -10, 1e-2);
  // An exact match: equal colours take the source midtone over as it is, with no second conversion
  // that could round differently.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(data.DstMidtone[c], data.SrcMidtone[c]);
  // The a bins centre on bin 101: +20 % counts as 19. Negative b centres
  // count as 0, as do the bands without skin.
  EXPECT_EQ(data.OriCenterTable_a[50], 19);
  EXPECT_EQ(data.OriCenterTable_b[50], 0);
  // No pixel has the a or b value of this band, so its centre is 0.
  EXPECT_EQ(data.OriCenterTable_a[20], 0);
  // ... while the dropper's own band goes to the dropper's 20 %.
  EXPECT_EQ(data.DstCenterTable_a[50], 20);
  // With equal colours and no whitening, the lightness curve maps these points to themselves.
  EXPECT_EQ(data.DstCenterTable_l[55], 55);
  EXPECT_EQ(data.DstCenterTable_l[100], 100);

  // A negative whitening darkens the top of the lightness curve to 90.
  r.fWhiten = -50;
  CSkinToneInfoSetting whiten(r, Info(EFFECT_VERSION_6));
  ASSERT_EQ(fx.GenerateTableInfo(lab.Buffer(), &whiten, &data), S_OK);
  EXPECT_EQ(data.DstCenterTable_l[100], 90);
  // The same whitening also pulls the dropper's band of the a table below the 20 it had before.
  EXPECT_LT(data.DstCenterTable_a[50], 20);

  // A target colour moves the dropper's band all the way to it.
  r = Record();
  r.fWarnth = r.fTint = r.fWhiten = 0;
  const unsigned short target[3] = {50000, 30000, 20000};
  std::memcpy(r.dstRGB, target, sizeof(target));
  CSkinToneInfoSetting towards(r, Info(EFFECT_VERSION_6));
  ASSERT_EQ(fx.GenerateTableInfo(lab.Buffer(), &towards, &data), S_OK);
  int32_t t[3];
  const PIXEL rgb[3] = {target[0], target[1], target[2]};
  Lab().FastRGB48toLAB(rgb, t);
  // The expected a percentage divides by 95175, the scale that made 19035 stand for 20 % above.
  EXPECT_NEAR(data.DstMidtone[1], t[1] / 95175.0 * 100, 1e-3);
  // The table may differ from the exact midtone by up to 1, which leaves room for rounding to its
  // steps.
  EXPECT_NEAR(data.DstCenterTable_a[50], data.DstMidtone[1], 1);

  // A dropper on black or on white still gives tables within 0 .. 100.
  for (int L : {0, 65535}) {
    // The loop's L hides the outer one. The two ends put the dropper at the limits of the
    // lightness curve, where one side of it has no length left.
    fx.m_nDropperL = L, fx.m_nDropperA = fx.m_nDropperB = 0;
    ASSERT_EQ(fx.GenerateTableInfo(lab.Buffer(), &towards, &data), S_OK) << L;
    for (int i = 0; i <= 100; ++i) {
      ASSERT_GE(data.DstCenterTable_l[i], 0) << L << " " << i;
      ASSERT_LE(data.DstCenterTable_l[i], 100) << L << " " << i;
      ASSERT_GE(data.DstCenterTable_a[i], 0) << L << " " << i;
      ASSERT_LE(data.DstCenterTable_b[i], 100) << L << " " << i;
    }
  }

  // Nulls.
  EXPECT_EQ(fx.GenerateTableInfo(lab.Buffer(), nullptr, &data), E_POINTER);
  EXPECT_EQ(fx.GenerateTableInfo(lab.Buffer(), &towards, nullptr), E_POINTER);
  // A valid output array, so that the null given for the other argument is what causes the
  // refusal.
  float mid[3] = {1, 2, 3};
  EXPECT_EQ(fx.m_fnGetPerferedColor(&towards, nullptr, mid), E_POINTER);
}

TEST(SkinToneAnalysis, InverseMatrixIsScaledToItsLargestEntry) {
  // The determinant is 2 * 1 - 1 * 1 = 1, so the plain inverse is 1, -1, -1, 2. Dividing by its
  // largest entry, 2, gives the expected 0.5, -0.5, -0.5, 1.
  const double m[2][2] = {{2, 1}, {1, 1}};
  double inv[2][2];
  ASSERT_EQ(CMaskSkinToneAdjuster::m_fnGetInverseMatrix(m, inv), S_OK);
  EXPECT_DOUBLE_EQ(inv[0][0], 0.5);
  EXPECT_DOUBLE_EQ(inv[0][1], -0.5);
  EXPECT_DOUBLE_EQ(inv[1][0], -0.5);
  EXPECT_DOUBLE_EQ(inv[1][1], 1);
  EXPECT_EQ(CMaskSkinToneAdjuster::m_fnGetInverseMatrix(nullptr, inv), E_POINTER);
}

TEST(SkinToneAnalysis, ConversionMatchesTheColourPairEitherWay) {
  const TestTile tile = RandomTile(37, 11, 5);
  TestTile in = tile;
  tagPixelBuffer ib = in.Buffer();
  pipelinekit::ScopedSwitches restore;
  std::vector<int> reference;
  // Here -1 turns the switch off and runs the plain loop; the other values turn it on and are
  // passed to the pool.
  for (int threads : {-1, 1, 3, 0}) {
    RetouchModuleInfo::s_bEnableSBMT = threads >= 0;
    if (threads >= 0) pipelinekit::SetPoolThreads(threads);
    LabImage lab(37, 11, 0, 0, 0);
    tagIntPixelBuffer lb = lab.Buffer();
    ASSERT_EQ(CMaskSkinToneAdjuster().TransferRGBToLAB(ib, lb), S_OK);
    // The first pass has the switch off. Its result is checked against the one-pixel conversion
    // and then serves as the reference for the striped runs.
    if (reference.empty()) {
      reference = lab.v;
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) {
          // The tile stores blue, green, red, while the converter takes red, green, blue, so the
          // order is reversed here.
          const PIXEL rgb[3] = {tile.at(x, y)[2], tile.at(x, y)[1], tile.at(x, y)[0]};
          int32_t v[3];
          Lab().FastRGB48toLAB(rgb, v);
          for (int c = 0; c < 3; ++c) ASSERT_EQ(lab.v[(y * 37 + x) * 3 + c], v[c]);
        }
    }
    EXPECT_EQ(lab.v, reference) << threads;
  }
  // One column narrower than the tile: differing sizes are refused rather than converted in part.
  LabImage small(36, 11, 0, 0, 0);
  tagIntPixelBuffer sb = small.Buffer();
  EXPECT_EQ(CMaskSkinToneAdjuster().TransferRGBToLAB(ib, sb), E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// The effect

// An analysis whose tables send every lightness to black and leave a and b:
// a grey pixel under a full mask then keeps (1 - c) of its value at amount 100.
void BlackTables(CSkinToneInfoData& data, float srcLightPercent) {
  // The tables have 101 entries, one for each whole percentage from 0 to 100. Equal source and
  // target centres in a and b mean no move in colour.
  for (int i = 0; i <= 100; ++i) {
    data.DstCenterTable_l[i] = 0;
    data.DstCenterTable_a[i] = data.OriCenterTable_a[i] = 10;
    data.DstCenterTable_b[i] = data.OriCenterTable_b[i] = 10;
  }
  data.SrcMidtone[0] = srcLightPercent;
  // Whole rows are filled, padding included.
  std::memset(data.mask.pBuffer, 255, static_cast<size_t>(data.mask.nStride) * data.mask.nHeight);
}

TEST(SkinToneEffect, StrengthFollowsTheTargetsLightness) {
  tagSkinToneSetting r = Record();
  r.fAmount = 100;
  r.bShowMask = 0;
  const CSkinToneSetting setting(r, Info(EFFECT_VERSION_6));
  const PIXEL dst[3] = {r.dstRGB[0], r.dstRGB[1], r.dstRGB[2]};
  int32_t t[3];
  Lab().FastRGB48toLAB(dst, t);
  const float targetL = static_cast<float>(t[0] * (1.0 / 65536) * 100);
  struct Case {
    double ratio, c;
  } cases[] = {{1.1, 0.575}, {1.0, 0.75}, {0.8, 0.75}, {1.2, 0.4}, {1.5, 0.4}};
  // The strength is 0.75 up to a ratio of 1.0 and 0.4 from 1.2 on, with a straight line between:
  // at 1.1 it is halfway, (0.75 + 0.4) / 2 = 0.575. The grey of 40000 should then end near 40000 *
  // 0.425 = 17000.
  for (const Case& c : cases) {
    CSkinToneInfoData data(8, 6);
    // The ratio is target over source lightness, so dividing the target by it gives the source
    // midtone that produces the wanted ratio.
    BlackTables(data, static_cast<float>(targetL / c.ratio));
    TestTile tile = RandomTile(8, 6, 3);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) tile.at(x, y)[0] = tile.at(x, y)[1] = tile.at(x, y)[2] = 40000;
    TestTile out = tile;
    tagPixelBuffer ib = tile.Buffer(), ob = out.Buffer();
    ASSERT_EQ(CMaskSkinToneAdjuster().SkinToneLAB(ib, ob, data, setting, 8, 6, tagVxRECT{0, 0, 8, 6}), S_OK);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.at(3, 2)[ch], 40000 * (1 - c.c), 60) << c.ratio;
    EXPECT_EQ(out.at(3, 2)[3], 0x1234);
  }
}

TEST(SkinToneEffect, MaskIsSampledAtTheImageScale) {
  // A mask half the image's size: image pixel 2k reads mask pixel k, 2k + 1
  // the middle between k and k + 1.
  CSkinToneInfoData data(10, 4);
  // Column x holds 20 * x, up to 180 in the last, and the rows are alike, so a sampled value tells
  // which columns were read.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) data.mask.pBuffer[y * data.mask.nStride + x] = static_cast<BYTE>(x * 20);
  const CMaskSkinToneAdjuster fx;
  EXPECT_EQ(fx.m_fnGetMaskWeighting(&data.mask, 1, 3.0f, 1.0f), 60);
  // Halfway between columns 3 and 4, so (60 + 80) / 2 = 70.
  EXPECT_EQ(fx.m_fnGetMaskWeighting(&data.mask, 1, 3.5f, 1.0f), 70);
  EXPECT_EQ(fx.m_fnGetMaskWeighting(&data.mask, 1, 9.5f, 3.5f), 180);  // the last column holds
  // A missing mask gives weight 0, so the pixel counts as unmasked.
  EXPECT_EQ(fx.m_fnGetMaskWeighting(nullptr, 1, 0, 0), 0);

  // The preview of a tile at (6, 2) of a 20-wide image writes alpha only.
  const TestTile tile = RandomTile(7, 3, 8);
  TestTile out = tile;
  // Buffer() cannot be called on a const tile, hence the cast; the input is only meant to be read.
  tagPixelBuffer ib = const_cast<TestTile&>(tile).Buffer(), ob = out.Buffer();
  // The image is 20 x 8, twice the mask in both directions, and the rectangle places the 7 x 3
  // tile inside it.
  ASSERT_EQ(fx.ShowMask(ib, ob, data.mask, 20, 8, tagVxRECT{6, 2, 13, 5}), S_OK);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) {
      // Sampling must follow the position in the image, not in the tile. For x = 1 the image
      // column is 7, the mask value 3 * 20 + 10 = 70, and the alpha 70 * 257 = 17990.
      const int imageX = 6 + x;
      const int expected = imageX % 2 ? (imageX / 2) * 20 + 10 : (imageX / 2) * 20;
      EXPECT_EQ(out.at(x, y)[3], static_cast<int>(expected / 255.0f * 65535 + 0.5f)) << x;
      for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(out.at(x, y)[ch], tile.at(x, y)[ch]);
    }
  tagBufferData none;
  EXPECT_EQ(fx.ShowMask(ib, ob, none, 20, 8, tagVxRECT{0, 0, 7, 3}), E_POINTER);
}

TEST(SkinToneEffect, UnmaskedPixelsAndAlphaStayAndStripesEqualThePlainLoop) {
  // A real analysis of a random tile, its mask cleared on the left half.
  TestTile tile = RandomTile(41, 23, 17);
  tagPixelBuffer ib = tile.Buffer();
  LabImage lab(41, 23, 0, 0, 0);
  tagIntPixelBuffer lb = lab.Buffer();
  CMaskSkinToneAdjuster analysis;
  // The steps build on each other: the conversion fills the LAB image, the mask step reads it and
  // sets the dropper colour, and the table step needs all three.
  ASSERT_EQ(analysis.TransferRGBToLAB(ib, lb), S_OK);
  CSkinToneInfoData data(41, 23);
  for (int y = 0; y < 23; ++y) std::memset(data.mask.pBuffer + y * data.mask.nStride, 255, 41);
  tagSkinToneSetting r = Record();
  r.bShowMask = 0;
  CSkinToneInfoSetting info(r, Info(EFFECT_VERSION_6));
  ASSERT_EQ(analysis.GenerateSkinMask(lb, data.mask, info, 41, 23, 20, 11), S_OK);
  ASSERT_EQ(analysis.GenerateTableInfo(lb, &info, &data), S_OK);
  // The mask is replaced after the tables are built, so they still describe the analysed skin
  // while the effect sees 21 empty columns and 20 full ones.
  for (int y = 0; y < 23; ++y) {
    std::memset(data.mask.pBuffer + y * data.mask.nStride, 0, 21);
    std::memset(data.mask.pBuffer + y * data.mask.nStride + 21, 255, 20);
  }

  const CSkinToneSetting setting(r, Info(EFFECT_VERSION_6));
  pipelinekit::ScopedSwitches restore;
  std::vector<PIXEL> reference;
  for (int threads : {-1, 1, 2, 0}) {
    RetouchModuleInfo::s_bEnableSBMT = threads >= 0;
    if (threads >= 0) pipelinekit::SetPoolThreads(threads);
    TestTile out = tile;
    tagPixelBuffer ob = out.Buffer();
    ASSERT_EQ(CMaskSkinToneAdjuster().SkinToneLAB(ib, ob, data, setting, 41, 23, tagVxRECT{0, 0, 41, 23}), S_OK);
    if (reference.empty()) {
      reference = out.px;
      int changed = 0;
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 41; ++x) {
          ASSERT_EQ(out.at(x, y)[3], 0x1234);
          // The comparison covers the three colour channels; alpha is checked on its own just
          // above.
          const bool moved = std::memcmp(out.at(x, y), tile.at(x, y), 3 * sizeof(PIXEL)) != 0;
          if (x < 21) {
            ASSERT_FALSE(moved) << x << "," << y;
          }
          changed += moved;
        }
      // The masked part has 20 * 23 = 460 pixels, and more than 230 must move, so an effect that
      // did nothing cannot serve as the reference.
      EXPECT_GT(changed, 20 * 23 / 2);
    }
    EXPECT_EQ(out.px, reference) << threads;
  }
  TestTile out = tile;
  tagPixelBuffer ob = out.Buffer(), none;
  // The empty rectangle does not matter here: the missing buffer is what the call reports.
  EXPECT_EQ(CMaskSkinToneAdjuster().SkinToneLAB(none, ob, data, setting, 41, 23, tagVxRECT{}), E_POINTER);
  EXPECT_EQ(CMaskSkinToneAdjuster().SkinToneLAB(ib, none, data, setting, 41, 23, tagVxRECT{}), E_POINTER);
}

}  // namespace
