// Masked exposure: the exposure settings, the exposure tables, the three
// effect versions on the host (zero stops, the stated values, masks, the
// stripes against the inline loop) and the OpenCL forms against the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "retouch/effect/masks/ExposureData.h"
#include "LogCapture.h"
#include "retouch/effect/masks/MaskExposureAdjuster.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/effect/masks/MaskPixel.h"
#include "MaskTestTiles.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclDevice.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "TestHarness.h"
#include "imaging/exec/CoreThreadPool.h"

namespace {

// Goes together with a null mask pointer: the calls pass masks as a bare pointer, so the length of
// this list is what says how many masks to read.
const std::vector<double> kNoMasks;

// Runs f with the stripe switch off, then on with pools of 1, 2 and all
// threads; every run must give the bytes of the first.
template <class Fn>
void ExpectSameInEveryMode(Fn fn) {
  // Declared before the first switch is touched, because the loop below leaves the stripe switch
  // on and the pool at its last size.
  pipelinekit::ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = false;
  // fn runs four times in all, so it has to build its own tiles on each call. An in-place pass on
  // a captured tile would apply its exposure again to the result of the run before.
  const std::vector<PIXEL> inline_ = fn();
  for (int threads : {1, 2, 0}) {
    // The pool size is set before stripes are switched on, so that the run below already works
    // with the pool of this round.
    pipelinekit::SetPoolThreads(threads);
    RetouchModuleInfo::s_bEnableSBMT = true;
    EXPECT_EQ(fn(), inline_) << "threads " << threads;
  }
}

// Both sets of tables in one object, so a test can hand either one to the version it runs. The
// constructor uses EXPECT because the ASSERT macros return from the function, which a constructor
// does not allow.
struct Tables {
  Tables() {
    EXPECT_EQ(data.InitEffectData(), S_OK);
    EXPECT_EQ(data8.InitEffectData(), S_OK);
  }
  CExposureData data;
  CExposureData8 data8;
};

Tables& SharedTables() {
  // Built once, on first use, and kept until the program ends, so the tests do not each pay for
  // the curves. The reference is not const: passes without masks replace the table kept for the
  // last exposure, so a test must not rely on which one is there.
  static Tables t;
  return t;
}

// Follows one setting through its whole life: built from a record, merged with other settings in
// either order, compared, updated and written back to a task. Later steps use objects that earlier
// steps changed, so their order matters.
TEST(ExposureSettings, RecordMergeCompareAndWriteBack) {
  tagMaskToneSettingArray record;
  record.nCount = 3;
  const int types[3] = {50, 194, 70};
  for (int i = 0; i < 3; ++i) {
    record.nMaskType[i] = types[i];
    record.nMaskID[i] = 10 + i;
    // Gives 0.25, 0.5 and 0.75, which a double holds exactly, so the vectors below can be compared
    // with plain equality.
    record.toneSettingArray[i].dExposure = 0.25 * (i + 1);
    record.toneSettingArray[i].nBrightness = 40;
  }
  CSettingInfo info;
  info.eEffectVersion = EFFECT_VERSION_8;
  CExposureSetting masks(-1.0, record, info);
  EXPECT_EQ(masks.eFunctionID, FUNCTION_SET_EXPOSURE_MASK);
  EXPECT_EQ(masks.nSettingID, 45);
  EXPECT_EQ(masks.eSettingClass, SETTING_CLASS_MASK_ARRAY);
  EXPECT_EQ(masks.eEffectVersion, EFFECT_VERSION_8);
  ASSERT_EQ(masks.vecExposure, (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_EQ(masks.m_vecMaskType, (std::vector<int>{38, 54, 70}));  // stored kinds: 50 -> 38, 194 -> 54
  EXPECT_EQ(masks.m_vecMaskID, (std::vector<int>{10, 11, 12}));

  // A count past the record's 46 entries is limited to them.
  record.nCount = 1000;
  EXPECT_EQ(CExposureSetting(0.0, record, info).vecExposure.size(), 46u);
  // A negative count has to give an empty list. Taken as an unsigned size, -3 would turn into a
  // huge number of entries.
  record.nCount = -3;
  EXPECT_TRUE(CExposureSetting(0.0, record, info).vecExposure.empty());
  record.nCount = 3;

  // The tone task gives the global part and the masks, the camera
  // correction its own part: merged in either order both survive.
  CExposureSetting camera(0.5, info);
  EXPECT_EQ(camera.dCameraCorrectExposure, 0.5);
  // DeepCopy hands back a new object through a base pointer, and the caller owns it; the
  // unique_ptr frees it. The copy also keeps masks unchanged for the merge in the other order.
  std::unique_ptr<CExposureSetting> a(static_cast<CExposureSetting*>(masks.DeepCopy()));
  ASSERT_EQ(a->Merge(&camera), S_OK);
  // The camera setting carries no tone exposure of its own, and merging it must not wipe out the
  // -1.0 already there.
  EXPECT_EQ(a->dExposure, -1.0);
  EXPECT_EQ(a->dCameraCorrectExposure, 0.5);
  EXPECT_EQ(a->vecExposure.size(), 3u);
  CExposureSetting global;
  global.dExposure = 0.5;
  // This time the global part is set, so 0.5 replaces -1.0, while the three masks stay because the
  // incoming setting brings none.
  ASSERT_EQ(a->Merge(&global), S_OK);
  EXPECT_EQ(a->dExposure, 0.5);
  EXPECT_EQ(a->vecExposure.size(), 3u) << "an all-zero mask list keeps the receiver's masks";
  std::unique_ptr<CExposureSetting> b(static_cast<CExposureSetting*>(camera.DeepCopy()));
  ASSERT_EQ(b->Merge(&masks), S_OK);
  EXPECT_EQ(b->dExposure, -1.0);
  EXPECT_EQ(b->m_vecMaskID, masks.m_vecMaskID);
  // Null and a setting of another class both end in E_INVALIDARG here, whereas the effect classes
  // further down answer null with E_POINTER.
  EXPECT_EQ(b->Merge(nullptr), E_INVALIDARG);
  CCameraCorrectExpSetting other;
  EXPECT_EQ(b->Merge(&other), E_INVALIDARG);

  // Equality ignores the mask keys; the pool's comparison only the doubles.
  CExposureSetting moved(masks);
  moved.m_vecMaskID = {1, 2, 3};
  // The cast picks the overload, and the two compare different things. Once a mask exposure
  // becomes 0.6, the task form reports a difference and the effect setting form still reports
  // equality.
  EXPECT_TRUE(masks.IsEqual(static_cast<const CBaseTaskInfo*>(&moved)));
  moved.vecExposure[1] = 0.6;
  EXPECT_FALSE(masks.IsEqual(static_cast<const CBaseTaskInfo*>(&moved)));
  EXPECT_TRUE(masks.IsEqual(static_cast<const CBaseEffectSetting*>(&moved)));
  // An update from a setting without masks takes over its camera part and leaves the three mask
  // exposures alone.
  EXPECT_EQ(moved.Update(&camera), S_OK);
  EXPECT_EQ(moved.dCameraCorrectExposure, 0.5);
  EXPECT_EQ(moved.vecExposure.size(), 3u);
  EXPECT_EQ(moved.Update(&other), E_INVALIDARG);

  auto task = std::make_unique<tagTaskInfo>();
  // 77 differs from the 40 in the record the setting was built from, so a write-back that also
  // copied brightness would show up below.
  task->tagMaskToneSettingArray.toneSettingArray[1].nBrightness = 77;
  ASSERT_EQ(masks.GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->functionId, FUNCTION_SET_EXPOSURE_MASK);
  EXPECT_EQ(task->effectVersion, 8);
  EXPECT_EQ(task->tagMaskToneSettingArray.toneSetting_g.dExposure, -1.0);
  EXPECT_EQ(task->tagMaskToneSettingArray.nCount, 3);
  // The write-back gives the stored kind 38, not the 50 of the original record, so the conversion
  // of kinds is not undone on the way out.
  EXPECT_EQ(task->tagMaskToneSettingArray.nMaskType[0], 38);
  EXPECT_EQ(task->tagMaskToneSettingArray.toneSettingArray[2].dExposure, 0.75);
  EXPECT_EQ(task->tagMaskToneSettingArray.toneSettingArray[1].nBrightness, 77) << "brightness is not touched";
  ASSERT_EQ(camera.GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->cameracorrecttable.dExposure, 0.5);

  // The null copy and its DeepCopy.
  {
    LogCapture log;
    // The cast selects the constructor that copies from a pointer. Given null it logs the assert
    // and leaves the function id at 0, and DeepCopy of such an object returns null instead of a
    // half-filled copy.
    CExposureSetting none(static_cast<const CExposureSetting*>(nullptr));
    CCameraCorrectExpSetting noneCamera(static_cast<const CCameraCorrectExpSetting*>(nullptr));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pExposureSetting is nullptr!"));
    EXPECT_EQ(none.eFunctionID, 0);
    EXPECT_EQ(none.DeepCopy(), nullptr);
    EXPECT_EQ(noneCamera.DeepCopy(), nullptr);
  }

  CCameraCorrectExpSetting cc(0.3, info);
  EXPECT_EQ(cc.eFunctionID, FUNCTION_SET_CAMERACORRECT_EXPOSURE);
  EXPECT_EQ(cc.nSettingID, 17);
  EXPECT_EQ(cc.eSettingClass, SETTING_CLASS_EFFECT);
  auto before = std::make_unique<tagTaskInfo>();
  const auto untouched = std::make_unique<tagTaskInfo>(*before);
  EXPECT_EQ(cc.GetTrTaskInfo(*before), E_NOTIMPL);
  // Compares the whole structure byte by byte, so a write to any field before E_NOTIMPL is
  // returned would be caught.
  EXPECT_EQ(std::memcmp(before.get(), untouched.get(), sizeof(tagTaskInfo)), 0);
  std::unique_ptr<CBaseTaskInfo> ccCopy(cc.DeepCopy());
  EXPECT_TRUE(cc.IsEqual(ccCopy.get()));
  EXPECT_EQ(other.Update(&cc), S_OK);
  EXPECT_EQ(other.dExposure, 0.3);
}

// Pins single entries and the shape of the tables, then the way records share them. The passes in
// the other tests read these same tables, so a failure here usually explains failures there.
TEST(ExposureTables, StatedEntries) {
  const CExposureData& d = SharedTables().data;
  // The index counts thousandths of a stop: entry 1000 is 2^1 = 2, entry 12000 is 2^12 = 4096, and
  // the negative table holds the reciprocal, 2^-1 = 0.5.
  EXPECT_FLOAT_EQ(d.pfPowWeightTable_Pos[1000], 2.0f);
  EXPECT_FLOAT_EQ(d.pfPowWeightTable_Neg[1000], 0.5f);
  EXPECT_FLOAT_EQ(d.pfPowWeightTable_Pos[12000], 4096.0f);
  EXPECT_EQ(d.pnExpDistTable[0], 0);
  EXPECT_EQ(d.pnExpDistTable[65535], 65535);
  EXPECT_FLOAT_EQ(d.pfExpGrowthTable[0], 0.0f);
  EXPECT_FLOAT_EQ(d.pfExpGrowthTable[65535], 1.0f);
  // The two ends are left out because both tables meet the diagonal there. The 1e-6 leaves room
  // for float rounding where the growth curve comes close to it.
  for (int v = 1; v < 65535; ++v) {
    ASSERT_GE(d.pnExpDistTable[v], v) << "the shoulder lies above the diagonal";
    ASSERT_LT(d.pfExpGrowthTable[v], static_cast<float>(v) / 65535.0f + 1e-6f) << "growth lies below it";
  }

  const CExposureData8& c = SharedTables().data8;
  EXPECT_TRUE(c.m_bInitialized);
  // Curve k belongs to k + 1 whole stops, so index 0 is one stop. A quarter of the range, 16384,
  // lands a little above double at +1 stop.
  EXPECT_EQ(c.pnExpCurve_Pos[0][16384], 33342);
  EXPECT_EQ(c.pnExpCurve_Pos[1][16384], 49548);
  // Where white lands under -1 .. -5 stops.
  const int negativeWhite[5] = {65535, 36673, 16934, 6763, 2553};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(c.pnExpCurve_Pos[k][0], 0) << "+" << k + 1;
    EXPECT_EQ(c.pnExpCurve_Neg[k][0], 0) << "-" << k + 1;
    EXPECT_EQ(c.pnExpCurve_Pos[k][65535], 65535) << "+" << k + 1;
    EXPECT_EQ(c.pnExpCurve_Neg[k][65535], negativeWhite[k]) << "-" << k + 1;
    for (int i = 0; i < 65536; ++i) {
      ASSERT_EQ(c.pnIdentityTable[i], i);
      ASSERT_TRUE(c.pnExpCurve_Pos[k][i] >= 0 && c.pnExpCurve_Pos[k][i] <= 65535);
      ASSERT_TRUE(c.pnExpCurve_Neg[k][i] >= 0 && c.pnExpCurve_Neg[k][i] <= 65535);
      // Brighter curves lie above darker ones.
      ASSERT_GE(c.pnExpCurve_Pos[k][i], i) << "brightening curves lie above the diagonal";
      ASSERT_LE(c.pnExpCurve_Neg[k][i], i) << "darkening curves below it";
    }
  }
  // Records share one read-only copy of the curves, which outlives any one
  // of them, and the table of one exposure: a render that makes its records
  // afresh builds neither again.
  auto first = std::make_unique<CExposureData8>();
  CExposureData8 second;
  ASSERT_EQ(first->InitEffectData(), S_OK);
  ASSERT_EQ(second.InitEffectData(), S_OK);
  // Compares addresses, not contents. Equal pointers prove that both records read the same copy of
  // the curve.
  EXPECT_EQ(first->pnExpCurve_Neg[3], second.pnExpCurve_Neg[3]);
  int built = 0;
  // Counts its calls and maps each level to its mirror image, so both the number of levels
  // computed and a single entry are easy to check: 65535 - 1000 = 64535.
  const auto level = [&built](int v, int& out) {
    ++built;
    out = 65535 - v;
    return S_OK;
  };
  // No other pass in these tests uses this exposure, so the table has to be built by this call. If
  // it were already kept, the count would stay at 0.
  const auto table = first->FixedExposureTable(0.123457, level);
  // The record that built the table goes away before the table is read, so the returned handle and
  // the second record must not depend on it.
  first.reset();
  ASSERT_TRUE(table);
  EXPECT_EQ(second.FixedExposureTable(0.123457, level), table);
  // One call per 16-bit level for two requests: the second request, through another record, was
  // answered from the kept table.
  EXPECT_EQ(built, 65536);
  EXPECT_EQ((*table)[1000], 64535);
  // Reads the curves after the first record is gone. A step of 97 samples 676 points of each curve
  // instead of all 65536.
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i < 65536; i += 97) {
      ASSERT_EQ(second.pnExpCurve_Pos[k][i], c.pnExpCurve_Pos[k][i]);
      ASSERT_EQ(second.pnExpCurve_Neg[k][i], c.pnExpCurve_Neg[k][i]);
    }
  // Another exposure's table replaces it; the one handed out stays whole.
  EXPECT_NE(second.FixedExposureTable(0.654321, level), table);
  EXPECT_EQ((*table)[1000], 64535);

  // A second build is a no-op that keeps the tables.
  CExposureData again;
  ASSERT_EQ(again.InitEffectData(), S_OK);
  float* p = again.pfExpGrowthTable;
  EXPECT_EQ(again.InitEffectData(), S_OK);
  // An unchanged address shows that the second call did not allocate again, so pointers taken
  // earlier stay valid.
  EXPECT_EQ(again.pfExpGrowthTable, p);
}

// Works single pixels through each step by hand: the exposure formula of versions 3 and 6, the
// curve blend of version 8, then the hue fix. Expected values repeat the rounding of the formula,
// because one level of difference already fails.
TEST(MaskExposure, StatedPixelValues) {
  CExposureData& d = SharedTables().data;
  CMaskExposureAdjuster effect;
  // +1 stop: gain 2, a quarter of the way toward the shoulder.
  int v[3] = {10000, 30000, 40000};
  ASSERT_EQ(effect.m_fnApplyWeightExposure(1000, v, v, &d), S_OK);
  // 8192 / 32768 is the quarter, and 16384 is half the divisor, which makes the integer division
  // round to nearest for positive values.
  EXPECT_EQ(v[0], 20000 + ((d.pnExpDistTable[20000] - 20000) * 8192 + 16384) / 32768);
  EXPECT_EQ(v[1], 60000 + ((d.pnExpDistTable[60000] - 60000) * 8192 + 16384) / 32768);
  // Above white only the excess, 80000 - 65535 = 14465, is scaled, by the growth entry of the
  // source level 40000 and not of the gained level.
  EXPECT_EQ(v[2], static_cast<int>(static_cast<float>(80000 - 65535) * d.pfExpGrowthTable[40000] + 65535.5f));
  EXPECT_GT(v[2], 65535) << "the part above white reaches the hue fix unclamped";
  // -2 stops: a quarter gain, pulled halfway toward t x growth(v).
  int n[3] = {40000, 40000, 40000};
  ASSERT_EQ(effect.m_fnApplyWeightExposure(-2000, n, n, &d), S_OK);
  const int t = 10000;
  // growth(v) is below 1, so u is negative and both the cast and the later division cut toward
  // zero. Another order of these steps could give a value one level off.
  const int u = static_cast<int>(d.pfExpGrowthTable[40000] * t - t + 0.5f);
  EXPECT_EQ(n[0], t + (u * 16384 + 16384) / 32768);
  // Beyond 12 stops acts as 12.
  int big[3] = {100, 200, 300}, twelve[3] = {100, 200, 300};
  effect.m_fnApplyWeightExposure(20000, big, big, &d);
  effect.m_fnApplyWeightExposure(12000, twelve, twelve, &d);
  EXPECT_EQ(std::vector<int>(big, big + 3), std::vector<int>(twelve, twelve + 3));
  {
    LogCapture log;
    // The table pointer is checked before it is used, and the failure is logged under the name of
    // the parameter.
    EXPECT_EQ(effect.m_fnApplyWeightExposure(1000, v, v, nullptr), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pExposureData is nullptr!"));
  }

  // Version 8: whole stops give their curve; between them the blend.
  CMaskExposureAdjuster8 effect8;
  const CExposureData8& c = SharedTables().data8;
  int w[3] = {16384, 1000, 60000};
  // Version 8 takes the exposure in stops as a double, where the call for the other versions takes
  // whole thousandths: 1.0 here, 1000 there.
  ASSERT_EQ(effect8.m_fnApplyWeightExposure(1.0, w, w, &c), S_OK);
  EXPECT_EQ(w[0], 33342);
  int h[3] = {16384, 16384, 16384};
  effect8.m_fnApplyWeightExposure(-2.5, h, h, &c);
  // -2.5 lies between the curves for -2 and -3 stops, indexes 1 and 2, and takes half of each; the
  // last 0.5 rounds to nearest.
  EXPECT_EQ(h[0], static_cast<int>(c.pnExpCurve_Neg[1][16384] * 0.5 + c.pnExpCurve_Neg[2][16384] * 0.5 + 0.5));
  int q[3] = {20000, 20000, 20000};
  effect8.m_fnApplyWeightExposure(0.999, q, q, &c);
  // Below one stop there is no lower curve, so the input itself stands in for zero stops: 0.999 of
  // the +1 curve plus 0.001 of 20000.
  EXPECT_EQ(q[0], static_cast<int>(c.pnExpCurve_Pos[0][20000] * (0.999 - 0) + 20000 * (1 - 0.999) + 0.5));
  int f[3] = {5000, 5000, 5000};
  effect8.m_fnApplyWeightExposure(5.0, f, f, &c);
  // Five stops is the last curve, index 4. The result must come from it alone, as there is no
  // sixth curve to blend with.
  EXPECT_EQ(f[0], c.pnExpCurve_Pos[4][5000]);

  // The hue fix keeps the middle channel's place, never past its source.
  const PIXEL src[3] = {1000, 3000, 2000};
  // The middle channel is the third. In the source it lies halfway between 1000 and 3000, so its
  // target is halfway between 2000 and 6000, and 5000 comes down to 4000.
  int adj[3] = {2000, 6000, 5000};
  ASSERT_EQ(effect.m_fnAvoidHueShift(src, adj), S_OK);
  EXPECT_EQ(adj[2], 4000);
  int past[3] = {1000, 2000, 2500};  // the target lies below the source: held at the source
  effect.m_fnAvoidHueShift(src, past);
  EXPECT_EQ(past[2], 2000);
  // The other direction: 800 lies below its source 2000 and below the target, halfway from 500 to
  // 3500, so it is raised to 2000.
  int up[3] = {500, 3500, 800};
  effect.m_fnAvoidHueShift(src, up);
  EXPECT_EQ(up[2], 2000);
  const PIXEL grey[3] = {700, 700, 700};
  // A grey source has no middle channel whose place could be kept, so even unequal adjusted values
  // stay as they are.
  int g[3] = {900, 950, 1000};
  effect.m_fnAvoidHueShift(grey, g);
  EXPECT_EQ(std::vector<int>(g, g + 3), (std::vector<int>{900, 950, 1000}));
}

// The hue fix in its first, plainly branching form: the stripes' inlined
// fix must give its bits for every pixel.
void ReferenceMiddleHueFix(const PIXEL* srcBGR, int* dstBGR) {
  // The source is only read and the result replaces one entry of dstBGR, the middle channel; the
  // largest and smallest stay as the exposure left them.
  const int s0 = srcBGR[0], s1 = srcBGR[1], s2 = srcBGR[2];
  int nMax, nMin;
  // On ties the lowest index wins. For a grey pixel this gives largest 0, smallest 1 and middle 2,
  // and the inlined fix has to settle ties to the same effect.
  if (s0 >= s1 && s0 >= s2) nMax = 0;
  else if (s1 >= s0 && s1 >= s2) nMax = 1;
  else nMax = 2;
  nMin = -1;
  for (int c = 0; c < 3 && nMin < 0; ++c) {
    if (c == nMax) continue;
    // The three indexes add up to 3, so taking two of them away leaves the third. The middle
    // channel is found the same way below.
    const int o = 3 - nMax - c;
    if (srcBGR[c] <= srcBGR[nMax] && srcBGR[c] <= srcBGR[o]) nMin = c;
  }
  const int nMid = 3 - nMax - nMin;
  const int sMax = srcBGR[nMax], sMin = srcBGR[nMin], sMid = srcBGR[nMid];
  int l;
  // Equal ends would divide by zero. Taking the middle's own value as target makes both conditions
  // at the end false, so the pixel is left alone.
  if (sMax == sMin) {
    l = dstBGR[nMid];
  } else {
    const int dM = dstBGR[nMax], dm = dstBGR[nMin];
    // The adjusted ends may be in reverse order, which makes the product negative, and the cast
    // then cuts toward zero after the 0.5 is added. The order of the float operations is part of
    // the expected bits.
    l = dm + static_cast<int>(static_cast<float>(dM - dm) * static_cast<float>(sMid - sMin) /
                                  static_cast<float>(sMax - sMin) + 0.5f);
  }
  const int g = dstBGR[nMid], h = sMid;
  // The middle only moves toward its source value and stops there. With source 2000, adjusted 2500
  // and target 1500, the larger of 1500 and 2000 is kept, so the result is 2000.
  if (g >= h && l < g) dstBGR[nMid] = std::max(l, h);
  else if (g < h && l > g) dstBGR[nMid] = std::min(l, h);
}

// Sources with every kind of tie and grey, uniform and from a few values;
// adjusted channels near the source, anywhere in the 16-bit range, and far
// outside it (exposure sums before the clamp), in both directions.
TEST(MaskPixel, InlinedHueFixGivesTheReferenceBitsForEveryKindOfPixel) {
  // A fixed seed repeats the same pixels on each run, so a reported failure can be reproduced.
  std::mt19937 rng(50);
  // The widest values differ by at most 2^22 + 2^23 = 12582912, which is below 2^24, so the
  // difference of two of them still converts to float exactly.
  std::uniform_int_distribution<int> level(0, 65535), pick(0, 9), near(-3000, 3000), wide(-(1 << 22), 1 << 23);
  const int few[] = {0, 1, 2, 255, 256, 32767, 32768, 65533, 65534, 65535};
  long long changed = 0;
  for (int i = 0; i < (1 << 22); ++i) {
    PIXEL s[3];
    // Bit 0 of i picks the kind of source and bits 1 and 2 the kind of adjustment. The eight
    // combinations each get 2^22 / 8 = 524288 pixels.
    for (PIXEL& c : s) c = static_cast<PIXEL>(i & 1 ? level(rng) : few[pick(rng)]);
    int d[3];
    for (int k = 0; k < 3; ++k) {
      switch ((i >> 1) & 3) {
        case 0: d[k] = s[k]; break;
        case 1: d[k] = s[k] + near(rng); break;
        case 2: d[k] = level(rng); break;
        default: d[k] = wide(rng); break;
      }
    }
    int want[3] = {d[0], d[1], d[2]}, got[3] = {d[0], d[1], d[2]};
    ReferenceMiddleHueFix(s, want);
    KeepMiddleHue(s, got);
    // Counts pixels the reference changed. Where the adjusted values equal the source nothing can
    // move, so a quarter of the pixels never counts.
    changed += want[0] != d[0] || want[1] != d[1] || want[2] != d[2];
    ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
        << "source (" << s[0] << ", " << s[1] << ", " << s[2] << "), adjusted (" << d[0] << ", " << d[1] << ", "
        << d[2] << "): " << got[0] << ", " << got[1] << ", " << got[2] << " against " << want[0] << ", " << want[1]
        << ", " << want[2];
  }
  // The bound is 262144 of 4194304 pixels, one in sixteen. Without it, two forms that both did
  // nothing would pass the loop.
  EXPECT_GT(changed, 1 << 18);  // the fix moved many middles, not only left pixels alone
  // The checked form is the same fix.
  const PIXEL src[3] = {1000, 3000, 2000};
  int a[3] = {2000, 6000, 5000}, b[3] = {2000, 6000, 5000};
  ASSERT_EQ(AvoidMiddleHueShift(src, a), S_OK);
  ReferenceMiddleHueFix(src, b);
  EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(b, b + 3));
  EXPECT_EQ(AvoidMiddleHueShift(nullptr, a), E_POINTER);
}

TEST(MaskExposure, NoEffectRules) {
  CMaskExposureAdjuster v3;
  CMaskExposureAdjuster6 v6;
  CMaskExposureAdjuster8 v8;
  struct Case {
    // The two parts of the global exposure. They stand together here, but in the IsNoEffect call
    // the mask list goes between them.
    double x, y;
    std::vector<double> masks;
    bool v3, v6, v8;
  };
  // In the row {4.5, 1} the 1 lies within the limits, yet versions 3 and 6 report no effect: one
  // entry out of range settles it for the list. NaN counts as no effect in each version.
  const Case cases[] = {
      {0, 0, {}, true, true, true},
      {0, 0, {0, 0}, true, true, true},
      {0.5, -0.5, {0}, true, false, false},  // cancelling parts: an effect from version 6 on
      {1, -1, {}, true, false, false},
      {0, 0, {4.5, 1}, true, true, false},   // outside +-4, inside +-5
      {0, 0, {5.5}, true, true, true},
      {0.1, 0, {4.5}, false, false, false},  // a global sum runs whatever the masks say
      {0, 0, {0, -0.2}, false, false, false},
      {0, 0, {std::nan("")}, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v3.IsNoEffect(c.x, c.masks, c.y), c.v3) << c.x << " " << c.y;
    EXPECT_EQ(v6.IsNoEffect(c.x, c.masks, c.y), c.v6) << c.x << " " << c.y;
    EXPECT_EQ(v8.IsNoEffect(c.x, c.masks, c.y), c.v8) << c.x << " " << c.y;
  }
}

TEST(MaskExposure, ZeroStopsGiveTheInputBackAndAlphaIsNeverWritten) {
  Tables& t = SharedTables();
  const TestTile source = RandomTile(37, 23, 1);
  CMaskExposureAdjuster6 v6;
  CMaskExposureAdjuster8 v8;
  TestTile out = RandomTile(37, 23, 99);
  // Gives the output an alpha of its own, so a pass that copied the source's alpha along with the
  // colours would be noticed.
  for (size_t i = 3; i < out.px.size(); i += 4) out.px[i] = 0x7777;
  for (int version : {6, 8}) {
    TestTile in = source;
    tagPixelBuffer a = in.Buffer(), b = out.Buffer();
    const HRESULT hr = version == 6 ? v6.AdjustExposure(a, b, 0.0, nullptr, kNoMasks, &t.data)
                                    : v8.AdjustExposure(a, b, 0.0, nullptr, kNoMasks, &t.data8);
    ASSERT_EQ(hr, S_OK);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        // Six bytes are the three 16-bit colour channels; alpha is checked separately in the next
        // line.
        ASSERT_EQ(std::memcmp(out.at(x, y), source.at(x, y), 6), 0) << version;
        ASSERT_EQ(out.at(x, y)[3], 0x7777) << "alpha of the output stays the output's";
      }
  }
  // Version 3 with nothing to do writes nothing and says so.
  CMaskExposureAdjuster v3;
  TestTile in = source;
  tagPixelBuffer a = in.Buffer(), b = out.Buffer();
  // A caller of version 3 has to be ready for this code: zero exposure without masks is reported
  // as E_FAIL, where versions 6 and 8 return S_OK and give the input back.
  EXPECT_EQ(v3.AdjustExposure(a, b, 0.0, nullptr, kNoMasks, &t.data), E_FAIL);
  // The colour space is checked too: a buffer marked sRGB is refused with E_FAIL even though its
  // pixels and the exposure are usable.
  tagPixelBuffer srgb = in.Buffer(sRGB_SPACE);
  EXPECT_EQ(v6.AdjustExposure(srgb, b, 1.0, nullptr, kNoMasks, &t.data), E_FAIL);
  EXPECT_EQ(v8.AdjustExposure(srgb, b, 1.0, nullptr, kNoMasks, &t.data8), E_FAIL);
  tagPixelBuffer empty;
  EXPECT_EQ(v6.AdjustExposure(empty, b, 1.0, nullptr, kNoMasks, &t.data), E_POINTER);
}

TEST(MaskExposure, GlobalPassMatchesThePixelFormulaAndMinusOneStopIsMinus999) {
  Tables& t = SharedTables();
  const TestTile source = RandomTile(13, 5, 2);
  CMaskExposureAdjuster6 v6;
  for (double e : {1.0, -1.0, 0.37, -3.2, 7.0}) {
    TestTile in = source;
    tagPixelBuffer a = in.Buffer();
    ASSERT_EQ(v6.AdjustExposure(a, a, e, nullptr, kNoMasks, &t.data), S_OK);
    // The cast cuts toward zero after 0.5 is added, so negative exposures lose a thousandth: 0.37
    // gives 370, but -3.2 gives -3199.5 and so -3199. The model has to convert in the same way to
    // match.
    const int milli = static_cast<int>(1000 * e + 0.5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        const PIXEL* s = source.at(x, y);
        // Works on a copy because the hue fix still needs the untouched source pixel after the
        // exposure has been applied.
        int v[3] = {s[0], s[1], s[2]};
        v6.m_fnApplyWeightExposure(milli, v, v, &t.data);
        v6.m_fnAvoidHueShift(s, v);
        // The clamp comes last. Clamping before the hue fix would flatten channels above white and
        // change the place worked out for the middle one.
        for (int k = 0; k < 3; ++k) ASSERT_EQ(in.at(x, y)[k], std::clamp(v[k], 0, 65535)) << e;
      }
  }
  EXPECT_EQ(static_cast<int>(1000 * -1.0 + 0.5), -999);
}

// Without masks a pass reads the table of its exposure: every level in
// every channel still gives the formula's bytes, also while passes at other
// exposures on other threads replace the table of the shared data.
// A 256 x 256 tile in which each channel takes every 16-bit level once, the
// three in different orders, so that every order of the channels occurs.
TestTile EveryLevelTile() {
  TestTile source = RandomTile(256, 256, 3);
  for (int i = 0; i < 65536; ++i) {
    PIXEL* p = source.at(i % 256, i / 256);
    p[0] = static_cast<PIXEL>(i);
    p[1] = static_cast<PIXEL>(65535 - i);
    // 7919 is odd, so multiplying by it modulo 65536 reaches each level exactly once, in a
    // scattered order. Alpha keeps its random values.
    p[2] = static_cast<PIXEL>(i * 7919);
  }
  return source;
}

TEST(MaskExposure, UnmaskedPassesGiveTheFormulaForEveryLevel) {
  Tables& t = SharedTables();
  const TestTile source = EveryLevelTile();
  const auto expected = [&](double e) {
    // The expected pixels come from the per-pixel calls, which take the exposure itself and so do
    // not depend on the table kept for a whole pass.
    CMaskExposureAdjuster6 v6;
    TestTile out = source;
    const int milli = static_cast<int>(1000 * e + 0.5);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        const PIXEL* s = source.at(x, y);
        int v[3] = {s[0], s[1], s[2]};
        v6.m_fnApplyWeightExposure(milli, v, v, &t.data);
        v6.m_fnAvoidHueShift(s, v);
        for (int k = 0; k < 3; ++k) out.at(x, y)[k] = static_cast<PIXEL>(std::clamp(v[k], 0, 65535));
      }
    return out.px;
  };
  const double exposures[] = {1.3, -2.1, 0.004, 4.5};
  std::vector<std::vector<PIXEL>> want;
  // Computed on this thread before any pass starts, so that the passes running side by side are
  // the only ones competing for the kept table.
  for (double e : exposures) want.push_back(expected(e));
  // Sized before the threads start. Each thread writes only its own element, so no lock is needed
  // and the vector never moves.
  std::vector<std::vector<PIXEL>> got(std::size(exposures));
  std::vector<std::thread> passes;
  for (size_t k = 0; k < std::size(exposures); ++k)
    passes.emplace_back([&, k] {
      // Three rounds per thread make it likely that another exposure's table replaces the kept one
      // while a pass is still reading its own.
      for (int round = 0; round < 3; ++round) {
        CMaskExposureAdjuster6 v6;
        TestTile in = source;
        tagPixelBuffer a = in.Buffer();
        if (v6.AdjustExposure(a, a, exposures[k], nullptr, kNoMasks, &t.data) != S_OK) return;
        got[k] = in.px;
      }
    });
  // The results may only be read after the joins; until then a thread can still be writing its
  // element.
  for (std::thread& pass : passes) pass.join();
  for (size_t k = 0; k < std::size(exposures); ++k) EXPECT_TRUE(got[k] == want[k]) << exposures[k];
}

// Version 8 without masks (or with masks of exactly 0 stops) reads one
// table of the pass's exposure: the bytes of the per-pixel blend of the
// curves and the hue fix, for every level, in every mode, as the exposure
// changes back and forth (the table kept for the last one is replaced).
TEST(MaskExposure, Version8UnmaskedPassesGiveThePixelBlendForEveryLevel) {
  Tables& t = SharedTables();
  const TestTile source = EveryLevelTile();
  CMaskExposureAdjuster8 v8;
  const auto expected = [&](double e) {
    // NaN is turned into 0 first, because clamp would return it unchanged and it would then count
    // as not zero. 9.0 and -9.0 fall on the limits.
    const double h = std::clamp(std::isnan(e) ? 0.0 : e, TONE_MIN_EXPOSURE_V8, TONE_MAX_EXPOSURE_V8);
    TestTile out = source;
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        const PIXEL* s = source.at(x, y);
        int v[3] = {s[0], s[1], s[2]};
        if (h != 0) {
          EXPECT_EQ(v8.m_fnApplyWeightExposure(h, v, v, &t.data8), S_OK);
        }
        v8.m_fnAvoidHueShift(s, v);
        for (int k = 0; k < 3; ++k) out.at(x, y)[k] = static_cast<PIXEL>(std::clamp(v[k], 0, 65535));
      }
    return out.px;
  };
  // A full mask whose exposure is 0.0 adds nothing, so the masked call below has to give the same
  // bytes as the call without masks.
  TestMask full = FilledMask(256, 256, 1, 255);
  tagBufferData mask = full.Buffer(255);
  // 0.4 comes again after -1.7, so its table has to be made anew. A pass that kept reading the
  // table of the exposure before would fail here.
  for (double e : {0.4, -1.7, 0.4, 0.01, 4.2, 9.0, -9.0, 0.0, std::nan("")}) {
    SCOPED_TRACE(e);
    const std::vector<PIXEL> want = expected(e);
    ExpectSameInEveryMode([&] {
      TestTile in = source;
      tagPixelBuffer a = in.Buffer();
      EXPECT_EQ(v8.AdjustExposure(a, a, e, nullptr, kNoMasks, &t.data8), S_OK);
      // Checks each mode against the per-pixel blend; the helper around it only checks that the
      // modes agree with each other.
      EXPECT_TRUE(in.px == want);
      return in.px;
    });
    TestTile in = source;
    tagPixelBuffer a = in.Buffer();
    EXPECT_EQ(v8.AdjustExposure(a, a, e, &mask, {0.0}, &t.data8), S_OK);
    EXPECT_TRUE(in.px == want);
  }
}

TEST(MaskExposure, FullMaskEqualsTheGlobalEffectAndMasksAddUp) {
  Tables& t = SharedTables();
  const TestTile source = RandomTile(21, 9, 3);
  CMaskExposureAdjuster6 v6;
  CMaskExposureAdjuster8 v8;
  for (int version : {6, 8}) {
    for (int bytes : {1, 2}) {
      // A mask's full value goes with its sample size here, 255 for one byte and 4095 for two.
      // Both must weight the exposure by exactly 1.
      const int full = bytes == 1 ? 255 : 4095;
      TestMask mask = FilledMask(21, 9, bytes, full);
      tagBufferData m = mask.Buffer(full);
      TestTile global = source, masked = source;
      tagPixelBuffer g = global.Buffer(), k = masked.Buffer();
      const std::vector<double> one = {1.5};
      if (version == 6) {
        ASSERT_EQ(v6.AdjustExposure(g, g, 1.5, nullptr, kNoMasks, &t.data), S_OK);
        ASSERT_EQ(v6.AdjustExposure(k, k, 0.0, &m, one, &t.data), S_OK);
      } else {
        ASSERT_EQ(v8.AdjustExposure(g, g, 1.5, nullptr, kNoMasks, &t.data8), S_OK);
        ASSERT_EQ(v8.AdjustExposure(k, k, 0.0, &m, one, &t.data8), S_OK);
      }
      EXPECT_EQ(global.px, masked.px) << version << " " << bytes;
    }
  }
  // Full masks of +1 and -1 stop: in floating point they cancel; in
  // thousandths the rounding leaves +1000 - 999.
  TestMask full = FilledMask(21, 9, 1, 255), none = FilledMask(21, 9, 1, 0);
  tagBufferData masks[2] = {full.Buffer(255), full.Buffer(255)};
  TestTile cancel = source;
  tagPixelBuffer c = cancel.Buffer();
  // The weighted exposures are added before the curves are applied, so the sum is exactly 0.
  // Applying the masks one after the other would not bring the input back.
  ASSERT_EQ(v8.AdjustExposure(c, c, 0.0, masks, {1.0, -1.0}, &t.data8), S_OK);
  EXPECT_EQ(cancel.px, source.px);
  TestTile nearly = source, milli = source;
  tagPixelBuffer n1 = nearly.Buffer(), n2 = milli.Buffer();
  ASSERT_EQ(v6.AdjustExposure(n1, n1, 0.0, masks, {1.0, -1.0}, &t.data), S_OK);
  // 0.001 stops becomes int(1 + 0.5) = 1 thousandth, the same as the 1000 - 999 left over by the
  // two masks.
  ASSERT_EQ(v6.AdjustExposure(n2, n2, 0.001, nullptr, kNoMasks, &t.data), S_OK);
  EXPECT_EQ(nearly.px, milli.px);
  tagBufferData zero = none.Buffer(255);
  TestTile untouched = source;
  c = untouched.Buffer();
  // A mask that is zero throughout is a normal case, not a failure: the pass returns S_OK and the
  // pixels keep their values.
  ASSERT_EQ(v8.AdjustExposure(c, c, 0.0, &zero, {3.0}, &t.data8), S_OK);
  EXPECT_EQ(untouched.px, source.px);
  // Masks adding up past 5 stops act as 5 in version 8.
  tagBufferData three[3] = {full.Buffer(255), full.Buffer(255), full.Buffer(255)};
  TestTile seven = source, five = source;
  tagPixelBuffer s7 = seven.Buffer(), s5 = five.Buffer();
  // 3 + 3 + 1 = 7 stops. Each part is within the range on its own, so the limit has to be applied
  // to the sum.
  ASSERT_EQ(v8.AdjustExposure(s7, s7, 0.0, three, {3.0, 3.0, 1.0}, &t.data8), S_OK);
  ASSERT_EQ(v8.AdjustExposure(s5, s5, 5.0, nullptr, kNoMasks, &t.data8), S_OK);
  EXPECT_EQ(seven.px, five.px);
  // A mask without pixels among others leaves the others their exposures.
  tagBufferData holed[2] = {full.Buffer(255), full.Buffer(255)};
  holed[1].pBuffer = nullptr;
  TestTile withHole = source, alone = source;
  tagPixelBuffer h = withHole.Buffer(), l = alone.Buffer();
  ASSERT_EQ(v6.AdjustExposure(h, h, 0.0, holed, {0.5, 2.0}, &t.data), S_OK);
  // Only one exposure is given for the two buffers, so the second is not looked at. The result is
  // that of the first mask alone, which the call above must match with its missing second mask.
  ASSERT_EQ(v6.AdjustExposure(l, l, 0.0, holed, {0.5}, &t.data), S_OK);
  EXPECT_EQ(withHole.px, alone.px);
}

TEST(MaskExposure, MaskWeightsAsStated) {
  EXPECT_EQ(WeightByMask(255, 1000, 255), 1000);
  // 128 * 1000 / 255 = 501.96, which rounds to 502.
  EXPECT_EQ(WeightByMask(128, 1000, 255), 502);
  // Adding 0.5 and cutting toward zero turns -204800 into -204799 even under a full mask, the same
  // loss of one that negative exposures show in thousandths.
  EXPECT_EQ(WeightByMask(255, -204800, 255), -204799);
  EXPECT_EQ(WeightByMask(4095, 8192, 4095), 8192);
  EXPECT_EQ(WeightByMask(1, 5, 0), 0) << "a mask without a full value weights nothing";
  TestMask m = FilledMask(3, 2, 2, 0);
  // Sets the last sample of the last row, so a wrong row length or a wrong step for two-byte
  // samples would read another place and return 0.
  m.Set(2, 1, 0x0ABC);
  EXPECT_EQ(MaskSampleAt(m.Buffer(4095), 2, 1, 2), 0x0ABC);
}

TEST(MaskExposure, StripesEqualTheInlineLoopWithMasks) {
  Tables& t = SharedTables();
  const TestTile source = RandomTile(103, 17, 4, 5);
  TestMask m1 = RampMask(103, 17, 1, 255, 5), m2 = RampMask(103, 17, 2, 4095, 6);
  // The masks differ in sample size and full value, so each stripe has to find its starting row in
  // each of them separately.
  tagBufferData masks[2] = {m1.Buffer(255), m2.Buffer(4095)};
  const std::vector<double> amounts = {1.7, -2.3};
  CMaskExposureAdjuster v3;
  CMaskExposureAdjuster6 v6;
  CMaskExposureAdjuster8 v8;
  // Negative, zero and positive global parts, since the sum with the mask weights can then change
  // sign from pixel to pixel.
  for (double global : {-0.6, 0.0, 0.9}) {
    ExpectSameInEveryMode([&] {
      TestTile in = source, out = source;
      tagPixelBuffer a = in.Buffer(), b = out.Buffer();
      EXPECT_EQ(v6.AdjustExposure(a, b, global, masks, amounts, &t.data), S_OK);
      return out.px;
    });
    ExpectSameInEveryMode([&] {
      TestTile in = source;
      tagPixelBuffer a = in.Buffer();
      EXPECT_EQ(v8.AdjustExposure(a, a, global, masks, amounts, &t.data8), S_OK);
      return in.px;
    });
    ExpectSameInEveryMode([&] {
      TestTile in = source, out = source;
      tagPixelBuffer a = in.Buffer(), b = out.Buffer();
      // Accepts any success code, because failures are negative HRESULT values. The pixels are
      // still compared between the modes.
      EXPECT_GE(v3.AdjustExposure(a, b, global, masks, amounts, &t.data), S_OK);
      return out.px;
    });
  }
}

TEST(MaskExposure, Version8TinyMaskExposureCountsOnlyInStripes) {
  Tables& t = SharedTables();
  TestTile source = RandomTile(8, 2, 7);
  // At 0.0003 stops the blend moves a level by 0.0003 of its distance to the +1 curve, so that
  // distance must be about 1667 or more to change a 16-bit value. A flat 30000 is far enough from
  // its curve.
  for (PIXEL& p : source.px) p = 30000;
  TestMask full = FilledMask(8, 2, 1, 255);
  tagBufferData m = full.Buffer(255);
  CMaskExposureAdjuster8 v8;
  TestTile striped = source, inlined = source;
  tagPixelBuffer s = striped.Buffer(), i = inlined.Buffer();
  pipelinekit::ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = true;
  ASSERT_EQ(v8.AdjustExposure(s, s, 0.0, &m, {0.0003}, &t.data8), S_OK);
  RetouchModuleInfo::s_bEnableSBMT = false;
  ASSERT_EQ(v8.AdjustExposure(i, i, 0.0, &m, {0.0003}, &t.data8), S_OK);
  EXPECT_NE(striped.px, source.px);
  // Without stripes such a small mask exposure leaves the pixels alone. Version 8 therefore cannot
  // be put through ExpectSameInEveryMode with amounts this small.
  EXPECT_EQ(inlined.px, source.px);
}

TEST(MaskExposure, Version3NegativeGlobalGoesThroughTheCurve) {
  Tables& t = SharedTables();
  CMaskExposureAdjuster v3;
  // A record of its own and not the shared one, because GenerateEffectData stores the curve for
  // this setting in it.
  CExposureData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  CExposureSetting setting;
  setting.dExposure = -1.0;
  // Has to run before the pass: version 3 takes a negative global exposure from the curve made
  // here.
  ASSERT_EQ(v3.GenerateEffectData(&setting, &data), S_OK);
  const TestTile source = RandomTile(19, 7, 8);
  TestTile curve = source, out = source;
  tagPixelBuffer c = curve.Buffer(), o = out.Buffer();
  ASSERT_EQ(data.m_ExposureAdjuster.ApplyMappingAvoidHueShift(c, c), S_OK);
  TestTile in = source;
  tagPixelBuffer a = in.Buffer();
  ASSERT_EQ(v3.AdjustExposure(a, o, -1.0, nullptr, kNoMasks, &data), S_OK);
  // Compared here because the version 6 pass below works in place on the same curve tile and
  // changes it.
  EXPECT_EQ(out.px, curve.px);
  // With masks, the masks work on the curve's result.
  TestMask full = FilledMask(19, 7, 1, 255);
  tagBufferData m = full.Buffer(255);
  TestTile both = source;
  tagPixelBuffer bb = both.Buffer();
  ASSERT_EQ(v3.AdjustExposure(a, bb, -1.0, &m, {0.5}, &data), S_OK);
  CMaskExposureAdjuster6 v6;
  // A zero global part leaves only the mask at work, so this is the second step alone, applied to
  // the result of the curve.
  ASSERT_EQ(v6.AdjustExposure(c, c, 0.0, &m, {0.5}, &t.data), S_OK);
  EXPECT_EQ(both.px, curve.px);
  // Kinds are checked.
  CCameraCorrectExpSetting wrong;
  EXPECT_EQ(v3.GenerateEffectData(&wrong, &data), E_INVALIDARG);
  EXPECT_EQ(v3.GenerateEffectData(nullptr, &data), E_POINTER);
}

// A tile on the device: its memory object holds the same pixels.
struct DeviceTile {
  explicit DeviceTile(TestTile& host) : tile(host) {
    // The pixels are copied when the object is created, so later changes on the device do not
    // reach the host tile; Read is the way to get them.
    mem = ocl::oclBuf::create(host.px.data(), static_cast<cl_uint>(host.px.size()),
                              CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR);
  }
  ~DeviceTile() {
    // This object owns one reference to the memory and gives it back here. Pass it by reference,
    // since a copy would release the same memory again.
    if (mem) clReleaseMemObject(mem);
  }
  tagPixelBuffer Buffer() {
    tagPixelBuffer b = tile.Buffer();
    // The host pointer is cleared so that a pass can reach the pixels only through the memory
    // object. Sizes and stride still come from the host tile.
    b.pBuffer = nullptr;
    b.pOclMem = mem;
    return b;
  }
  std::vector<PIXEL> Read() {
    std::vector<PIXEL> out(tile.px.size());
    void* p = nullptr;
    ocl::oclBuf::map(mem, p, CL_MAP_READ, 0, out.size() * sizeof(PIXEL));
    // Copies the pixels out while the memory is still mapped; after the unmap the pointer is no
    // longer valid.
    std::memcpy(out.data(), p, out.size() * sizeof(PIXEL));
    ocl::oclMem::unmap(mem, p);
    // Waits for the device's command queue to run empty, so the next pass does not meet a mapping
    // still being undone.
    clFinish(ocl::oclGetManager().CurrentDevice()->m_cmdque);
    return out;
  }
  // Only a reference, so the host tile has to outlive this object.
  TestTile& tile;
  cl_mem mem = nullptr;
};

int MaxDifference(const std::vector<PIXEL>& a, const std::vector<PIXEL>& b) {
  int d = 0;
  // The 16-bit values are widened to int before the subtraction, so it cannot wrap around. The
  // length is taken from a, and b must not be shorter.
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

TEST(MaskExposureOCL, DeviceEqualsHostWithinOneLevel) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  Tables& t = SharedTables();
  // 1001 x 7 runs over a 1008 x 8 range; the items past the tile write nothing.
  const TestTile source = RandomTile(1001, 7, 9, 2);
  CMaskExposureAdjuster6 v6;
  CMaskExposureAdjuster8 v8;
  // -0.001 is the edge of the version 6 rounding: int(-1 + 0.5) is 0 thousandths, while version 8
  // works with the exposure as given.
  for (double e : {1.0, -1.0, -0.001, -0.0015, 2.7, -4.2, 0.0}) {
    for (int version : {6, 8}) {
      SCOPED_TRACE(::testing::Message() << "version " << version << " exposure " << e);
      TestTile host = source, dev = source;
      DeviceTile device(dev);
      ASSERT_NE(device.mem, nullptr);
      tagPixelBuffer h = host.Buffer(), d = device.Buffer();
      if (version == 6) {
        ASSERT_EQ(v6.AdjustExposure(h, h, e, nullptr, kNoMasks, &t.data), S_OK);
        ASSERT_EQ(v6.AdjustExposure_OCL(d, d, e, nullptr, kNoMasks, &t.data), S_OK);
      } else {
        ASSERT_EQ(v8.AdjustExposure(h, h, e, nullptr, kNoMasks, &t.data8), S_OK);
        ASSERT_EQ(v8.AdjustExposure_OCL(d, d, e, nullptr, kNoMasks, &t.data8), S_OK);
      }
      const std::vector<PIXEL> got = device.Read();
      // One level of slack allows for different float rounding on the device. The masked cases
      // below ask for equal bytes, since there the host code does the work.
      EXPECT_LE(MaxDifference(got, host.px), 1);
      for (size_t i = 3; i < got.size(); i += 4) ASSERT_EQ(got[i], source.px[i]) << "alpha and padding untouched";
    }
  }
  // With masks the host pass runs on the mapped device memory: the same bytes.
  TestMask m = RampMask(1001, 7, 1, 255, 10);
  tagBufferData mask = m.Buffer(255);
  TestTile host = source, dev = source;
  DeviceTile device(dev);
  tagPixelBuffer h = host.Buffer(), d = device.Buffer();
  ASSERT_EQ(v8.AdjustExposure(h, h, 0.4, &mask, {-1.3}, &t.data8), S_OK);
  ASSERT_EQ(v8.AdjustExposure_OCL(d, d, 0.4, &mask, {-1.3}, &t.data8), S_OK);
  EXPECT_EQ(device.Read(), host.px);
  TestTile host6 = source, dev6 = source;
  DeviceTile device6(dev6);
  h = host6.Buffer();
  d = device6.Buffer();
  ASSERT_EQ(v6.AdjustExposure(h, h, 0.4, &mask, {-1.3}, &t.data), S_OK);
  ASSERT_EQ(v6.AdjustExposure_OCL(d, d, 0.4, &mask, {-1.3}, &t.data), S_OK);
  EXPECT_EQ(device6.Read(), host6.px);
}

TEST(MaskExposureOCL, MissingMemoryAndSpaces) {
  Tables& t = SharedTables();
  TestTile tile = RandomTile(4, 4, 11);
  // An ordinary host buffer: it has pixels but no memory object, which the device forms must
  // refuse and not quietly handle on the host.
  tagPixelBuffer b = tile.Buffer();
  CMaskExposureAdjuster6 v6;
  CMaskExposureAdjuster8 v8;
  LogCapture log;
  EXPECT_EQ(v6.AdjustExposure_OCL(b, b, 1.0, nullptr, kNoMasks, &t.data), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] input.pOclMem is nullptr!"));
  EXPECT_EQ(v8.AdjustExposure_OCL(b, b, 1.0, nullptr, kNoMasks, nullptr), E_POINTER);
  // No device memory behind a non-null handle is the layer's failure, not a crash.
  if (!HaveOpenCL()) return;
  // From here on a real memory object is used, so the codes below come from the colour space and
  // the missing tables.
  DeviceTile device(tile);
  tagPixelBuffer d = device.Buffer();
  d.eColorSpace = sRGB_SPACE;
  EXPECT_EQ(v6.AdjustExposure_OCL(d, d, 1.0, nullptr, kNoMasks, &t.data), E_FAIL);
  // Called directly, this form answers missing tables with E_POINTER although the buffer is marked
  // sRGB.
  EXPECT_EQ(v8.AdjustMaskExposureProPhoto_OCL(d, d, 1.0, nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------
// Plus and minus one stop against the NumPy model of the formulas, on a ramp
// through every 16-bit level and on a photo.

const char* kPython = "/usr/bin/python3";

std::string ModelScript() { return VX_MASK_EXPOSURE_MODEL; }

bool WriteRaw(const std::string& path, const TestTile& t) {
  std::ofstream f(path, std::ios::binary);
  // Width and height are each split into a low and a high 16-bit half, so 256 x 256 is written as
  // 256, 0, 256, 0. ReadRaw joins them again, and the model script has to use the same layout.
  const uint16_t head[4] = {static_cast<uint16_t>(t.width & 0xFFFF), static_cast<uint16_t>(t.width >> 16),
                            static_cast<uint16_t>(t.height & 0xFFFF), static_cast<uint16_t>(t.height >> 16)};
  f.write(reinterpret_cast<const char*>(head), sizeof(head));
  // Writes 8 bytes per pixel, four channels of two bytes, row by row from at(0, y), so padding at
  // the end of a row does not get into the file.
  for (int y = 0; y < t.height; ++y) f.write(reinterpret_cast<const char*>(t.at(0, y)), 8 * t.width);
  return static_cast<bool>(f);
}

bool ReadRaw(const std::string& path, TestTile& t) {
  std::ifstream f(path, std::ios::binary);
  uint16_t head[4] = {};
  if (!f.read(reinterpret_cast<char*>(head), sizeof(head))) return false;
  t.width = head[0] | head[1] << 16;
  t.height = head[2] | head[3] << 16;
  // The stride counts channel values, not bytes. The file has no padding, so it is exactly four
  // per pixel.
  t.stride = 4 * t.width;
  t.px.resize(static_cast<size_t>(t.stride) * t.height);
  // A file shorter than its header promises makes the read fail and returns false; the tile has
  // its new size by then and should not be used.
  return static_cast<bool>(f.read(reinterpret_cast<char*>(t.px.data()), 2 * t.px.size()));
}

int RunCommand(const std::string& command) { return std::system(command.c_str()); }

// Each run writes into a folder of its own: other builds' runs of the same
// test may share the system's temporary folder.
void ExpectModelAgrees(const TestTile& source, const std::string& name) {
  Tables& t = SharedTables();
  CMaskExposureAdjuster6 v6;
  CMaskExposureAdjuster8 v8;
  // The folder has to live until the last check has run, since the script opens both files by
  // path.
  const vxtest::TempDir dir;
  const std::string in = dir / (name + "_in.raw"), out = dir / (name + "_out.raw");
  ASSERT_TRUE(WriteRaw(in, source));
  for (int version : {6, 8})
    for (double stops : {1.0, -1.0}) {
      SCOPED_TRACE(::testing::Message() << name << " version " << version << " stops " << stops);
      TestTile tile = source;
      tagPixelBuffer b = tile.Buffer();
      ASSERT_EQ(version == 6 ? v6.AdjustExposure(b, b, stops, nullptr, kNoMasks, &t.data)
                             : v8.AdjustExposure(b, b, stops, nullptr, kNoMasks, &t.data8),
                S_OK);
      ASSERT_TRUE(WriteRaw(out, tile));
      // The script gets the input, the result, the version and the stops, and reports agreement
      // through exit status 0. to_string writes the stops with six decimals, such as -1.000000.
      EXPECT_EQ(RunCommand(std::string(kPython) + " " + ModelScript() + " check " + in + " " + out + " " +
                    std::to_string(version) + " " + std::to_string(stops)),
                0);
    }
}

TEST(MaskExposureModel, OneStopOnARampThroughEveryLevel) {
  TestTile ramp;
  ramp.width = 256;
  ramp.height = 256;
  ramp.stride = 4 * 256;
  ramp.px.resize(static_cast<size_t>(ramp.stride) * 256);
  for (int i = 0; i < 65536; ++i) {
    PIXEL* p = ramp.at(i % 256, i / 256);
    p[0] = static_cast<PIXEL>(i);
    // An odd factor again, so this channel also takes each level once and the ramp covers every
    // level in all three colours.
    p[1] = static_cast<PIXEL>((i * 7919) & 0xFFFF);
    p[2] = static_cast<PIXEL>(65535 - i);
    p[3] = 0x1234;
  }
  ExpectModelAgrees(ramp, "ramp");
}

TEST(MaskExposureModel, OneStopOnAPhoto) {
  const std::string photo = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
  // The photo belongs to the desktop's wallpapers and is not there on every system, so its absence
  // skips the test and does not fail it.
  if (!std::ifstream(photo)) GTEST_SKIP() << "no " << photo;
  const vxtest::TempDir dir;
  const std::string raw = dir / "photo.raw";
  // The script turns the photo into the raw layout ReadRaw expects, so no image decoder is needed
  // in the test program.
  ASSERT_EQ(RunCommand(std::string(kPython) + " " + ModelScript() + " photo " + photo + " " + raw + " 320"), 0);
  TestTile tile;
  ASSERT_TRUE(ReadRaw(raw, tile));
  ExpectModelAgrees(tile, "photo");
}

}  // namespace
