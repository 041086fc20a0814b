/*
 * Checks the defringe effect from the bottom up: first the setting object, then the single pixel
 * steps, the samplers, the line integral convolution and the mean blur, and at the end the
 * per-picture pass and the automatic detection that combine them. Test images are plain vectors of
 * interleaved 16-bit pixels, wrapped in views that borrow the memory, so a step writes straight
 * into the vector that the test then compares. Most buffers have four channels, and the fourth
 * carries side data such as a mask, a weight or a brightness. Outputs are often filled with an odd
 * value beforehand, which shows both what a step writes and what it leaves alone. Most expected
 * values are worked out by hand rather than taken from a second run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/finishing/Defringe.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// The view borrows the vector's memory, so the vector must outlive it and must not be resized
// while it is in use. nStride counts 16-bit elements, not bytes: a width of 20 with four channels
// gives 80. tagBufferData further down uses bytes instead.
tagPixelBuffer View(std::vector<unsigned short>& v, int w, int h, int channels = 4) {
  tagPixelBuffer b;
  b.pBuffer = reinterpret_cast<PIXEL*>(v.data());
  b.nWidth = w;
  b.nHeight = h;
  b.nChannelNumber = channels;
  b.nStride = w * channels;
  return b;
}

// Works only for tightly packed four-channel data, because it steps by four from the start and
// knows nothing of rows. The result is row-major, one value per pixel, so pixel (x, y) sits at y *
// w + x.
std::vector<unsigned short> Channel(const std::vector<unsigned short>& v, int c) {
  std::vector<unsigned short> out;
  for (size_t i = c; i < v.size(); i += 4) out.push_back(v[i]);
  return out;
}

// One mask as a single row; Setting spreads it over the record's three parallel arrays, where one
// index must always mean the same mask.
struct MaskEntry {
  int nType, nID, nAmount;
};

// Fills the two records and lets the constructor combine them. The info deliberately differs from
// the result expected below: function and content type are replaced by the constructor, while the
// effect version passes through. The list must hold no more than the record's 46 entries, since
// the copy loop does not check.
std::unique_ptr<CMaskDefringeParam> Setting(int nAmount, int nHighLight, const std::vector<MaskEntry>& masks = {},
                                            EFFECT_VERSION version = EFFECT_VERSION_9) {
  tagDefringeSetting d;
  d.nAmount = nAmount;
  d.nHighLight = nHighLight;
  tagMaskDefringeSetting m;
  m.nCount = static_cast<int>(masks.size());
  for (size_t i = 0; i < masks.size(); ++i) {
    m.nMaskType[i] = masks[i].nType;
    m.nMaskID[i] = masks[i].nID;
    m.MaskSettingArray[i] = masks[i].nAmount;
  }
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_DEFRINGE;
  info.eEffectVersion = version;
  info.eContentType = CONTENT_TYPE_VIDEO;
  return std::make_unique<CMaskDefringeParam>(d, m, info);
}

// ---- The setting ------------------------------------------------------------

TEST(DefringeSetting, RecordsBuildOneMaskedSettingWithConvertedKinds) {
  // Kinds 50, 194 and 66 come out as 38, 54 and 22, and kind 3 is kept. Order is preserved, so IDs
  // and amounts still line up with the converted kinds.
  auto s = Setting(3, 40, {{50, 7, 10}, {194, 8, -20}, {66, 9, 30}, {3, 10, 40}});
  EXPECT_EQ(s->eFunctionID, FUNCTION_SET_MASK_DEFRINGE);
  EXPECT_EQ(s->nSettingID, 50);
  EXPECT_EQ(s->eSettingClass, SETTING_CLASS_MASK_ARRAY);
  EXPECT_EQ(s->eEffectVersion, EFFECT_VERSION_9);
  EXPECT_EQ(s->eContentType, CONTENT_TYPE_PICTURE);
  EXPECT_EQ(s->m_vecMaskType, (std::vector<int>{38, 54, 22, 3}));
  EXPECT_EQ(s->m_vecMaskID, (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(s->vecMaskAmount, (std::vector<int>{10, -20, 30, 40}));

  tagTaskInfo t{};
  t.tagMaskDefringeSetting.nMaskID[4] = 99;  // above the count: left alone
  ASSERT_EQ(s->GetTrTaskInfo(t), S_OK);
  EXPECT_EQ(t.functionId, FUNCTION_SET_MASK_DEFRINGE);
  EXPECT_EQ(t.effectVersion, EFFECT_VERSION_9);
  EXPECT_EQ(t.tagDefringeSetting.nAmount, 3);
  EXPECT_EQ(t.tagDefringeSetting.nHighLight, 40);
  EXPECT_EQ(t.tagMaskDefringeSetting.nCount, 4);
  EXPECT_EQ(t.tagMaskDefringeSetting.nMaskType[0], 38);
  EXPECT_EQ(t.tagMaskDefringeSetting.nMaskID[3], 10);
  EXPECT_EQ(t.tagMaskDefringeSetting.MaskSettingArray[1], -20);
  EXPECT_EQ(t.tagMaskDefringeSetting.nMaskID[4], 99);
}

// A count outside the record's arrays reads none (negative) or only the 46
// entries the record holds.
TEST(DefringeSetting, CountIsHeldToTheRecordsCapacity) {
  tagDefringeSetting d;
  tagMaskDefringeSetting m;
  for (int i = 0; i < 46; ++i) m.MaskSettingArray[i] = i + 1;
  // 46 and 47 sit on either side of the capacity, and 1 << 30 would run far past the arrays if the
  // count were used as it stands. All three vectors must be cut alike, because they are read by a
  // common index.
  for (int count : {-1, 0, 46, 47, 1 << 30}) {
    m.nCount = count;
    CMaskDefringeParam s(d, m, CSettingInfo{});
    const size_t want = count < 0 ? 0 : std::min(count, 46);
    EXPECT_EQ(s.vecMaskAmount.size(), want) << count;
    EXPECT_EQ(s.m_vecMaskType.size(), want) << count;
    EXPECT_EQ(s.m_vecMaskID.size(), want) << count;
  }
}

// Amount and highlight travel as a pair. Merge takes both as soon as one is non-zero, so 0/40 over
// 5/30 gives 0/40 and not 5/40, while 0/0 keeps 5/30. Update takes the pair unconditionally. In
// both, the mask list is replaced as a whole, and only if at least one new mask value is non-zero.
TEST(DefringeSetting, MergeAndUpdateTakeOnlyWhatTheNewerSettingSets) {
  struct Case {
    const char* what;
    int nAmount, nHighLight;
    std::vector<MaskEntry> masks;
    bool update;
    int wantAmount, wantHighLight;
    std::vector<int> wantMaskIDs;
  };
  const Case cases[] = {
      {"merge of zeros keeps", 0, 0, {}, false, 5, 30, {1}},
      {"merge of a highlight takes both", 0, 40, {}, false, 0, 40, {1}},
      {"merge of zero mask values keeps the masks", 7, 0, {{3, 2, 0}}, false, 7, 0, {1}},
      {"merge of a mask value takes the masks", 0, 0, {{3, 2, 6}, {3, 4, 0}}, false, 5, 30, {2, 4}},
      {"update of zeros sets zeros", 0, 0, {}, true, 0, 0, {1}},
      {"update of zero mask values keeps the masks", 2, 3, {{3, 2, 0}}, true, 2, 3, {1}},
  };
  for (const Case& c : cases) {
    // The two settings carry different versions so that the last check can tell the calls apart:
    // Update adopts the newer version 9, Merge stays at 3.
    auto s = Setting(5, 30, {{3, 1, 20}}, EFFECT_VERSION_3);
    auto o = Setting(c.nAmount, c.nHighLight, c.masks);
    EXPECT_EQ(c.update ? s->Update(o.get()) : s->Merge(o.get()), S_OK) << c.what;
    EXPECT_EQ(s->nAmount, c.wantAmount) << c.what;
    EXPECT_EQ(s->nHighLight, c.wantHighLight) << c.what;
    EXPECT_EQ(s->m_vecMaskID, c.wantMaskIDs) << c.what;
    // Kinds and amounts must be replaced together; taking over just one of the lists would leave
    // them with different lengths.
    EXPECT_EQ(s->m_vecMaskType.size(), s->vecMaskAmount.size()) << c.what;
    EXPECT_EQ(s->eEffectVersion, c.update ? EFFECT_VERSION_9 : EFFECT_VERSION_3) << c.what;
  }
}

TEST(DefringeSetting, ForeignOrMissingSettingsAreRefusedAndChangeNothing) {
  LogCapture log;
  auto s = Setting(5, 30, {{3, 1, 20}});
  // A valid object of another function: the refusal has to look at the kind of setting, not just
  // at null.
  CNoSettingTask other(FUNCTION_SET_DEHAZE);
  EXPECT_EQ(s->Merge(nullptr), E_INVALIDARG);
  EXPECT_EQ(s->Merge(&other), E_INVALIDARG);
  EXPECT_EQ(s->Update(nullptr), E_INVALIDARG);
  EXPECT_FALSE(s->IsEqual(static_cast<const CBaseTaskInfo*>(nullptr)));
  EXPECT_FALSE(s->IsEqual(&other));
  EXPECT_EQ(s->nAmount, 5);
  EXPECT_EQ(s->vecMaskAmount, std::vector<int>{20});
}

// Equality covers the amount, the highlight and the list of mask values, including its length: an
// extra mask of value 0 already makes two settings differ, although it would change no pixel.
TEST(DefringeSetting, EqualityIgnoresMaskKindsAndIdsAndCopiesKeepEverything) {
  auto a = Setting(5, 30, {{3, 1, 20}});
  EXPECT_TRUE(a->IsEqual(Setting(5, 30, {{50, 9, 20}}).get()));
  EXPECT_FALSE(a->IsEqual(Setting(5, 31, {{3, 1, 20}}).get()));
  EXPECT_FALSE(a->IsEqual(Setting(5, 30, {{3, 1, 21}}).get()));
  EXPECT_FALSE(a->IsEqual(Setting(5, 30, {{3, 1, 20}, {3, 2, 0}}).get()));

  // Changed after construction to show that the copy does not take this field over: it comes back
  // as a picture setting, as any newly built one does.
  a->eContentType = CONTENT_TYPE_VIDEO;
  // DeepCopy hands ownership to the caller, hence the unique_ptr.
  std::unique_ptr<CBaseTaskInfo> copy(a->DeepCopy());
  ASSERT_NE(copy, nullptr);
  const auto* c = static_cast<const CMaskDefringeParam*>(copy.get());
  EXPECT_EQ(c->eFunctionID, FUNCTION_SET_MASK_DEFRINGE);
  EXPECT_EQ(c->nSettingID, 50);
  EXPECT_EQ(c->eEffectVersion, EFFECT_VERSION_9);
  EXPECT_EQ(c->eContentType, CONTENT_TYPE_PICTURE);
  EXPECT_EQ(c->nAmount, 5);
  EXPECT_EQ(c->nHighLight, 30);
  EXPECT_EQ(c->m_vecMaskType, a->m_vecMaskType);
  EXPECT_EQ(c->m_vecMaskID, a->m_vecMaskID);
  EXPECT_EQ(c->vecMaskAmount, a->vecMaskAmount);

  // DeepCopy depends on the setting ID: with anything but the expected 50, here 49, it returns
  // null instead of a copy, so callers have to check the result.
  a->nSettingID = 49;
  EXPECT_EQ(a->DeepCopy(), nullptr);
}

// The destructor runs at the end of the scope on an object whose planes were never created, so it
// has to cope with empty buffers.
TEST(DefringeSetting, DataNeverFilledIsDestroyedCleanly) {
  CDefringeEffectData d;
  EXPECT_EQ(d.nSettingID, 50);
  EXPECT_EQ(d.InitEffectData(), S_OK);
}

// ---- The effect --------------------------------------------------------------

TEST(DefringeEffect, NoEffectMarginAndReducedSize) {
  CDefringe e;
  // A highlight level alone changes nothing. There is work only if the amount or at least one mask
  // value is non-zero, which is why 0/40 counts as no effect while 0/0 with a mask value of 5 does
  // not.
  EXPECT_TRUE(e.IsNoEffect(*Setting(0, 40)));
  EXPECT_TRUE(e.IsNoEffect(*Setting(0, 40, {{3, 1, 0}})));
  EXPECT_FALSE(e.IsNoEffect(*Setting(0, 0, {{3, 1, 5}})));
  EXPECT_FALSE(e.IsNoEffect(*Setting(1, 0)));
  // The margin is 50 plus the signed amount: 12 gives 62 and -10 gives 40.
  EXPECT_EQ(e.GetNeighborSize(*Setting(0, 0)), 50);
  EXPECT_EQ(e.GetNeighborSize(*Setting(12, 0)), 62);
  EXPECT_EQ(e.GetNeighborSize(*Setting(-10, 0)), 40);
  EXPECT_TRUE(e.IsSupportInPlace());
  // Both tables keep the ends of the 16-bit range fixed, so black and full white survive a trip
  // through them without a shift.
  EXPECT_FLOAT_EQ(e.m_fGammaLUT[65535], 65535.0f);
  EXPECT_FLOAT_EQ(e.m_fLinearLUT[65535], 65535.0f);
  EXPECT_EQ(e.m_fGammaLUT[0], 0.0f);

  struct Case {
    int w, h, rw, rh;
    float ratio;
  };
  // The target width is 1024, but the ratio stays between 0.25 and 1. 3000 gives 1024 / 3000, and
  // 2000 rows become 682.67, truncated to 682. 8000 would need 0.128 and is held at 0.25; 800 is
  // not enlarged. At 4100 the ratio 0.2498 is just raised to 0.25, giving a width of 1025, and 10
  // rows become 2.
  const Case cases[] = {{3000, 2000, 1024, 682, 1024.0f / 3000}, {8000, 6000, 2000, 1500, 0.25f},
                        {800, 600, 800, 600, 1.0f}, {6000, 4000, 1500, 1000, 0.25f}, {4100, 10, 1025, 2, 0.25f}};
  for (const Case& c : cases) {
    int rw = 0, rh = 0;
    float ratio = 0;
    CDefringe::ReducedSize(c.w, c.h, rw, rh, ratio);
    EXPECT_EQ(rw, c.rw) << c.w;
    EXPECT_EQ(rh, c.rh) << c.w;
    EXPECT_FLOAT_EQ(ratio, c.ratio) << c.w;
  }
}

// The converter also sets the fourth channel to 32767, the neutral mask weight that later steps
// add to or subtract from; the source's own fourth value, 0 here, is not carried over. The
// gradient writes channel 0 alone.
TEST(DefringeEffect, BlackBecomesNeutralChromaAndGradientsLeaveTheBorderAtZero) {
  CDefringe e;
  std::vector<unsigned short> src(3 * 2 * 4, 0), dst(3 * 2 * 4, 1234);
  tagPixelBuffer s = View(src, 3, 2), d = View(dst, 3, 2);
  e.CvtBGR2YCbCr(d, s);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(std::vector<unsigned short>(&dst[4 * i], &dst[4 * i + 4]),
              (std::vector<unsigned short>{0, 32767, 32767, 32767}));

  // A vertical step of 1000 between columns 1 and 2 of a 4 x 4 channel.
  std::vector<unsigned short> y(4 * 4 * 4, 0), g(4 * 4 * 4, 777);
  for (int r = 0; r < 4; ++r)
    for (int c = 2; c < 4; ++c) y[(r * 4 + c) * 4] = 1000;
  tagPixelBuffer yb = View(y, 4, 4), gb = View(g, 4, 4);
  e.ComputeGradient(gb, yb);
  // In rows 1 and 2, the pixels on both sides of the step see the difference of 1000 with
  // neighbour weights that add up to 4, hence 4000. Columns 0 and 3 and the outer rows are border
  // and get 0 rather than keeping the old 777.
  const std::vector<unsigned short> want = {0, 0, 0, 0, 0, 4000, 4000, 0, 0, 4000, 4000, 0, 0, 0, 0, 0};
  EXPECT_EQ(Channel(g, 0), want);
  EXPECT_EQ(Channel(g, 1), std::vector<unsigned short>(16, 777));
}

// A row of strong edges of which only the middle one is bright: amount 1
// marks it alone, amount 2 reaches its strong neighbours, amount 0 nothing.
TEST(DefringeEffect, HighlightMaskWidensOverStrongEdgesByTheAmount) {
  const int w = 8, h = 8;
  std::vector<unsigned short> edge(w * h * 4, 0), ycc(w * h * 4, 0);
  // Columns 2 to 5 of row 4 are strong, and column 3 alone is also bright: 60000 is about 91.6 %
  // of full scale and so passes the highlight level of 90 set below.
  for (int x = 2; x <= 5; ++x) edge[(4 * w + x) * 4] = 20000;
  edge[(4 * w + 6) * 4] = 15000;  // weak: never marked
  ycc[(4 * w + 3) * 4] = 60000;
  struct Case {
    int nAmount;
    std::vector<int> marked;  // columns of row 4
  };
  // Amount n reaches n - 1 pixels from a bright strong edge, and only onto pixels that are strong
  // themselves. From column 3, amount 3 would span columns 1 to 5, but column 1 has no edge and
  // stays unmarked.
  for (const Case& c : {Case{0, {}}, Case{1, {3}}, Case{2, {2, 3, 4}}, Case{3, {2, 3, 4, 5}}}) {
    std::vector<unsigned short> e = edge;
    // The mask shares the buffer with the edge strengths, so each case starts from a new copy. The
    // 111 in the mask channel proves that unmarked pixels are written as 0, even for amount 0.
    for (size_t i = 3; i < e.size(); i += 4) e[i] = 111;
    tagPixelBuffer eb = View(e, w, h), cb = View(ycc, w, h);
    InternalDefringeParam p;
    p.nAmount = c.nAmount;
    p.nHighLight = 90;
    CDefringe().ComputeHighLightDefringeMask(eb, cb, p);
    std::vector<unsigned short> want(w * h, 0);
    for (int x : c.marked) want[4 * w + x] = 65535;
    EXPECT_EQ(Channel(e, 3), want) << c.nAmount;
  }
}

TEST(DefringeEffect, StretchSamplesTheReducedImageAtTheScaledPosition) {
  std::vector<unsigned short> src(4 * 4 * 4);
  // Each value names its pixel and channel, 100 * index + channel, so a wrong position or swapped
  // channels would show up at once.
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) src[4 * i + k] = static_cast<unsigned short>(100 * i + k);
  std::vector<unsigned short> dst(2 * 2 * 4, 0);
  tagPixelBuffer s = View(src, 4, 4), d = View(dst, 2, 2);
  tagVxRECT rc;
  rc.left = 3;
  rc.top = 1;
  // (3 + c) / 2 + 0.5 ... the centres of source pixels at ratio 0.5 with
  // odd offsets: (3, 1) -> (1.5, 0.5), the centre of pixel (1, 0).
  CDefringe().Stretch(d, s, 0.5f, rc);
  std::vector<unsigned short> want(4);
  GetInterVal(want.data(), s, 1.5f, 0.5f);
  EXPECT_EQ(std::vector<unsigned short>(dst.begin(), dst.begin() + 4), want);
  // A fixed number beside the comparison with GetInterVal, which would still agree if the sampler
  // itself were off: pixel (1, 0) has index 1, so channel 0 is 100.
  EXPECT_EQ(dst[0], 100);
  // The last target pixel is source position (4, 2), scaled to (2.0, 1.0). That is the corner
  // shared by four reduced pixels, so channel 0 is the mean of 100, 200, 500 and 600, which is
  // 350.
  GetInterVal(want.data(), s, 2.0f, 1.0f);
  EXPECT_EQ(std::vector<unsigned short>(dst.begin() + 12, dst.end()), want);
}

// Masks add amount x coverage; an RGB mask and masks past the setting's
// amounts add nothing.
TEST(DefringeEffect, MaskWeightsAddUpInTheFourthChannel) {
  // 32767 stands for a weight of zero, so the sum can go down as well as up: full scale is +1 at
  // 65534 and -1 at 0.
  std::vector<unsigned short> d(2 * 1 * 4, 32767);
  tagPixelBuffer b = View(d, 2, 1);
  std::vector<BYTE> full8 = {255, 0};
  std::vector<unsigned short> half16 = {32767, 65535};
  std::vector<BYTE> rgb(8, 255);
  tagBufferData masks[4];
  // The mask points into the caller's vector and owns nothing. Its stride is in bytes, so two
  // pixels take 2, 4 or 8 depending on the format.
  auto gray = [](tagBufferData& m, void* p, PIXEL_FORMAT f, int bound, int stride) {
    m.pBuffer = static_cast<BYTE*>(p);
    m.nWidth = 2;
    m.nHeight = 1;
    m.nStride = stride;
    m.ePixelFormat = f;
    m.nChannelBoundary = bound;
  };
  gray(masks[0], full8.data(), PIXEL_GRAY8, 255, 2);
  gray(masks[1], half16.data(), PIXEL_GRAY16, 65535, 4);
  gray(masks[2], rgb.data(), PIXEL_ARGB32, 255, 8);
  gray(masks[3], full8.data(), PIXEL_GRAY8, 255, 2);
  // Amounts are percentages, so 100 is a weight of 1. The third mask has an amount but is skipped
  // for its colour format; the fourth is a valid grey mask but has no amount, since the setting
  // lists only three.
  auto s = Setting(0, 0, {{3, 1, 100}, {3, 2, -100}, {3, 3, 100}});
  CDefringe().ComputeSelectionMaskWeight(b, 4, masks, *s);
  // Pixel 0: +1 - 0.5 = 0.5; pixel 1: 0 - 1 = -1.
  EXPECT_NEAR(d[3], 32767 + 16383, 1);
  // The weight of -1 lands exactly on the bottom of the range: 32767 - 32767 = 0.
  EXPECT_EQ(d[7], 0);
}

// A grey pixel has no saturation to lose, so it must come back nearly unchanged, with some
// tolerance for the conversions on the way: 102 at 20000 and 329 at 65535. Black gets none,
// because its saturation is 0 / 0 and a value leaking out of that division would be visible here.
TEST(DefringeEffect, DesaturationKeepsGreyAndBlack) {
  CDefringe e;
  const int w = 48, h = 40;
  for (unsigned short grey : {0, 20000, 65535}) {
    // The target starts at 1, so a black pixel that is never written fails the exact comparison
    // with 0.
    std::vector<unsigned short> src(w * h * 4, grey), dst(w * h * 4, 1);
    tagPixelBuffer s = View(src, w, h), d = View(dst, w, h);
    InternalDefringeParam p;
    p.nAmount = 1;
    e.ComputeDesaturationResult(d, s, p);
    // Black stays exactly black.
    const int tol = grey ? grey / 200 + 2 : 0;
    for (int i = 0; i < w * h; ++i) {
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(dst[4 * i + c], grey, tol) << grey << " channel " << c;
      ASSERT_EQ(dst[4 * i + 3], 32767);
    }
  }
}

// Pixel by pixel: (source B, G, R), blurred copy's weight, edge strength,
// highlight mask, and whether the pixel takes the copy's colour.
TEST(DefringeEffect, HighlightDefringePullsSaturatedPixelsTowardsTheCopy) {
  struct Case {
    const char* what;
    std::vector<unsigned short> px;
    unsigned short weight, strength, mask;
    std::vector<unsigned short> want;
  };
  const std::vector<unsigned short> fringe = {40000, 10000, 40000}, grey = {30000, 30000, 30000};
  // The pull is the highlight mask plus the signed weight, where 65534 is +1 and 0 is -1. A
  // positive weight counts only on a strong edge: 30000 is too weak, 40000 is enough. A weight of
  // -1 cancels a full mask. The half mask moves 40000 halfway to 30000 and 10000 halfway to 30000,
  // about 35000 and 20000.
  const Case cases[] = {
      {"full highlight mask", fringe, 32767, 0, 65535, grey},
      {"no mask, no weight", fringe, 32767, 0, 0, fringe},
      {"positive weight off the strong edges", fringe, 65534, 30000, 0, fringe},
      {"positive weight on a strong edge", fringe, 65534, 40000, 0, grey},
      {"negative weight cancels the mask", fringe, 0, 40000, 65535, fringe},
      {"half mask", fringe, 32767, 0, 32767, {34999, 19999, 34999}},
      {"black never changes", {0, 0, 0}, 65534, 40000, 65535, {0, 0, 0}},
      {"less saturated than the copy", grey, 32767, 0, 65535, grey},
  };
  for (const Case& c : cases) {
    // The target starts as a copy of the source, and its fourth value 5 must survive, since only
    // the three colours may be changed.
    std::vector<unsigned short> t = {c.px[0], c.px[1], c.px[2], 5};
    std::vector<unsigned short> src = t;
    std::vector<unsigned short> d = {30000, 30000, 30000, c.weight};
    // For the grey pixel the colours are swapped, so the copy is the more saturated of the two.
    // Even under a full mask the pixel must not take on colour from it.
    if (c.px == grey) d = {40000, 10000, 40000, c.weight};
    // The edge plane combines two inputs: strength in channel 0 and the highlight mask in channel
    // 3.
    std::vector<unsigned short> e = {c.strength, 0, 0, c.mask};
    tagPixelBuffer tb = View(t, 1, 1), sb = View(src, 1, 1), db = View(d, 1, 1), eb = View(e, 1, 1);
    CDefringe().DoHighLightDefringe(tb, sb, eb, db);
    std::vector<unsigned short> want = c.want;
    want.push_back(5);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[k], want[k], 1) << c.what << " channel " << k;
    EXPECT_EQ(t[3], 5) << c.what;
  }
}

// ---- Sampling ---------------------------------------------------------------

TEST(DefringeSampling, BilinearSamplesAreExactAtCentresAndClampAtTheEdges) {
  // 3 x 2, channel k of pixel (x, y) = 1000 * (1 + x + 3y) + k, channel 0 of
  // (1, 0) 2000 so that the midpoint of (0, 0) and (1, 0) is 1500.
  std::vector<unsigned short> v(3 * 2 * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 4; ++k) v[(y * 3 + x) * 4 + k] = static_cast<unsigned short>(1000 * (1 + x + 3 * y) + k);
  const tagPixelBuffer b = View(v, 3, 2);
  auto at = [&](float x, float y) {
    std::vector<unsigned short> out(4);
    GetInterVal(out.data(), b, x, y);
    return out;
  };
  auto px = [&](int x, int y) { return std::vector<unsigned short>(&v[(y * 3 + x) * 4], &v[(y * 3 + x) * 4 + 4]); };
  // Pixel centres lie at half coordinates, so x + 0.5 and y + 0.5 must return the stored pixel
  // with no share of its neighbours.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(at(x + 0.5f, y + 0.5f), px(x, y)) << x << "," << y;
  EXPECT_EQ(at(1.0f, 0.5f)[0], 1500);
  // Points outside the image are clamped to the nearest corner pixel, so callers may sample past
  // the edge without a check of their own.
  EXPECT_EQ(at(-3.0f, -3.0f), px(0, 0));
  EXPECT_EQ(at(3 + 5.0f, 2 + 5.0f), px(2, 1));

  // Blending two full-scale pixels must give exactly 65535: rounding must neither lose a unit nor
  // wrap round to a small number.
  std::vector<unsigned short> full(2 * 1 * 4, 65535);
  std::vector<unsigned short> out(4);
  GetInterVal(out.data(), View(full, 2, 1), 1.0f, 0.5f);
  EXPECT_EQ(out, std::vector<unsigned short>(4, 65535));
}

// Saturation is (max - min) / max of the values looked up in the table, for instance (400 - 100) /
// 400 = 0.75. Black gives 0 / 0, a NaN that fails every ordered comparison, so callers have to
// allow for it.
TEST(DefringeSampling, SaturationOfGreyIsZeroAndOfBlackUndefined) {
  std::vector<float> table(65536);
  // An identity table, so that the expected ratios follow directly from the pixel values.
  for (int i = 0; i < 65536; ++i) table[i] = static_cast<float>(i);
  const unsigned short grey[3] = {300, 300, 300}, red[3] = {0, 0, 400}, mid[3] = {100, 300, 400}, black[3] = {};
  EXPECT_EQ(GetSaturationVal(grey, table.data()), 0.0f);
  EXPECT_EQ(GetSaturationVal(red, table.data()), 1.0f);
  EXPECT_FLOAT_EQ(GetSaturationVal(mid, table.data()), 0.75f);
  EXPECT_TRUE(std::isnan(GetSaturationVal(black, table.data())));
}

// ---- Line integral convolution --------------------------------------------

struct Lic {
  int w, h;
  // The field holds two floats per pixel, x then y, and starts at zero. Both kernel tables have
  // 2048 entries, which is why the last index, 2047, corresponds to the kernel length L.
  std::vector<float> field, fwd = std::vector<float>(2048), bwd = std::vector<float>(2048);
  std::vector<unsigned char> noise, out;
  Lic(int w_, int h_) : w(w_), h(h_), field(2 * w_ * h_), noise(w_ * h_), out(w_ * h_, 77) {
    GenBoxFiltrLUT(2048, fwd.data(), bwd.data());
  }
  void Run(float L) { FlowImagingLIC(w, h, field.data(), noise.data(), out.data(), fwd.data(), bwd.data(), L); }
};

// A size of n writes the values 0 to n - 1 and nothing beyond them; the trailing -1 shows where
// writing stops. Zero and negative sizes leave the arrays as they were.
TEST(DefringeLic, BoxTablesCountUpAndEmptySizesWriteNothing) {
  std::vector<float> f(4, -1.0f), b(4, -1.0f);
  GenBoxFiltrLUT(3, f.data(), b.data());
  EXPECT_EQ(f, (std::vector<float>{0, 1, 2, -1}));
  EXPECT_EQ(b, f);
  GenBoxFiltrLUT(0, f.data(), b.data());
  GenBoxFiltrLUT(-2, f.data(), b.data());
  EXPECT_EQ(f, (std::vector<float>{0, 1, 2, -1}));
}

// A pixel without a direction gets 0, not its own noise of 200, so areas without a gradient come
// out black. If either dimension is zero or negative, the output is left alone.
TEST(DefringeLic, ZeroFieldGivesZeroAndEmptyImagesAreNotTouched) {
  Lic l(5, 4);
  std::fill(l.noise.begin(), l.noise.end(), 200);
  l.Run(10.0f);
  EXPECT_EQ(l.out, std::vector<unsigned char>(20, 0));

  for (auto wh : {std::pair<int, int>{0, 4}, {5, 0}, {-1, 4}}) {
    std::vector<unsigned char> out(20, 77);
    FlowImagingLIC(wh.first, wh.second, l.field.data(), l.noise.data(), out.data(), l.fwd.data(), l.bwd.data(),
                   10.0f);
    EXPECT_EQ(out, std::vector<unsigned char>(20, 77));
  }
}

// A horizontal field along a row whose noise is a ramp: each pixel averages
// the noise it passes over, within L each way and cut at the image's ends.
TEST(DefringeLic, StreamlinesAverageTheNoiseAlongTheFieldWithinTheKernel) {
  Lic l(12, 1);
  for (int i = 0; i < 12; ++i) {
    // Only the x part is set; y stays 0, so every streamline runs along the single row.
    l.field[2 * i] = 1.0f;
    l.noise[i] = static_cast<unsigned char>(10 * i);
  }
  // L = 2: from a centre, half a pixel to the border, then one pixel, then
  // the last half pixel cut to end at L (weights 0.5, 1, 0.5 in 2047/L units
  // truncated), in each direction.
  l.Run(2.0f);
  // These pixels have their full reach on both sides, and on an even ramp the two sides cancel
  // out, so the mean is the pixel's own value. The pixels nearer the ends are checked separately.
  for (int i = 3; i < 9; ++i) EXPECT_NEAR(l.out[i], 10 * i, 1) << i;
  // Flat noise: every pixel, at the ends too, keeps it.
  std::fill(l.noise.begin(), l.noise.end(), 90);
  // The sum is divided by the weight actually walked. Dividing by the full kernel would darken the
  // end pixels, whose streamlines are cut short.
  l.Run(2.0f);
  EXPECT_EQ(l.out, std::vector<unsigned char>(12, 90));
  // The first pixel only looks forward (its backward walk leaves at once
  // after a half pixel whose midpoint is inside): ramp mean is above 0.
  for (int i = 0; i < 12; ++i) l.noise[i] = static_cast<unsigned char>(10 * i);
  l.Run(2.0f);
  // With the weights above, pixel 0 collects 0.5 * 0 + 1 * 10 + 0.5 * 20 forwards and 0.5 * 0
  // backwards, and 20 / 2.5 is about 8. Pixel 11 mirrors this with about 102.
  EXPECT_GT(l.out[0], 0);
  EXPECT_LT(l.out[0], 10);
  EXPECT_GT(l.out[11], 100);
  EXPECT_LT(l.out[11], 110);
}

// ---- Mean blur ----------------------------------------------------------------

TEST(DefringeMeanBlur, CutWindowMeansOfOneChannel) {
  {
    // A size of 1 means a window of one pixel, so the blur succeeds and changes nothing.
    std::vector<unsigned short> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const auto before = v;
    tagPixelBuffer b = View(v, 2, 2);
    EXPECT_EQ(MeanBlur().Run(b, 1, 1), S_OK);
    EXPECT_EQ(v, before);
  }
  {
    // Four rows of 4, 8, 12, 16 in channel 2; the others untouched.
    std::vector<unsigned short> v(4 * 4 * 4, 5);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) v[(y * 4 + x) * 4 + 2] = static_cast<unsigned short>(4 * (x + 1));
    tagPixelBuffer b = View(v, 4, 4);
    EXPECT_EQ(MeanBlur().Run(b, 2, 2), S_OK);
    std::vector<unsigned short> want;
    // Size 2 reaches one pixel to each side, and at the border the mean is taken over the pixels
    // that exist: (4 + 8) / 2 = 6, (4 + 8 + 12) / 3 = 8, then 12 and (12 + 16) / 2 = 14. The
    // columns are constant, so the vertical pass changes nothing.
    for (int y = 0; y < 4; ++y) want.insert(want.end(), {6, 8, 12, 14});
    EXPECT_EQ(Channel(v, 2), want);
    for (int c : {0, 1, 3}) EXPECT_EQ(Channel(v, c), std::vector<unsigned short>(16, 5));
  }
}

// A size of n needs at least 2n pixels: for 20, a width of 39 is refused and 40 is accepted. Sizes
// of zero and below are refused as well. S_FALSE is not a failure code, so a caller testing only
// for failure goes on with the unblurred buffer.
TEST(DefringeMeanBlur, SmallBuffersAndMissingPixelsAreRefused) {
  std::vector<unsigned short> v(39 * 40 * 4);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned short>(i * 7919);
  const auto before = v;
  tagPixelBuffer b = View(v, 39, 40);
  EXPECT_EQ(MeanBlur().Run(b, 0, 20), S_FALSE);
  EXPECT_EQ(MeanBlur().Run(b, 0, 0), S_FALSE);
  EXPECT_EQ(MeanBlur().Run(b, 0, -1), S_FALSE);
  EXPECT_EQ(v, before);
  std::vector<unsigned short> w(40 * 40 * 4, 0);
  // The window of (0, 0) is cut to columns and rows 0 to 19, which makes (19, 19) its farthest
  // corner. One pixel further out and the result would be 0.
  w[4 * (19 * 40 + 19)] = 60000;  // in reach of (0, 0): 60000 / 20 / 20
  tagPixelBuffer c = View(w, 40, 40);
  EXPECT_EQ(MeanBlur().Run(c, 0, 20), S_OK);
  EXPECT_EQ(w[0], 150);

  LogCapture log;
  tagPixelBuffer none;
  EXPECT_EQ(MeanBlur().Run(none, 0, 2), E_POINTER);
  EXPECT_TRUE(log.Contains("data_buffer.pBuffer is nullptr!"));
}

// The plain passes are the reference and the results must match bit for bit, truncation included.
// Widths and heights that are not multiples of four make the SIMD passes deal with leftover
// columns and rows. The fixed seed repeats the same data on every run, and the smallest side, 6,
// still holds twice the largest size, 3.
TEST(DefringeMeanBlur, FourAtOnceEqualsThePlainPasses) {
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> d(0, 65535);
  for (auto wh : {std::pair<int, int>{10, 9}, {8, 8}, {13, 6}, {40, 17}}) {
    std::vector<unsigned short> v(wh.first * wh.second * 4);
    for (auto& x : v) x = static_cast<unsigned short>(d(gen));
    for (int n : {1, 2, 3}) {
      for (int c : {1, 3}) {
        auto plain = v, simd = v;
        tagPixelBuffer p = View(plain, wh.first, wh.second), s = View(simd, wh.first, wh.second);
        MeanBlur m;
        // Horizontal before vertical in both variants: the second pass works on the truncated
        // output of the first, so a different order could change the last digit.
        m.BlurH(p, c, n);
        m.BlurV(p, c, n);
        m.BlurH_SIMD(s, c, n);
        m.BlurV_SIMD(s, c, n);
        EXPECT_EQ(plain, simd) << wh.first << "x" << wh.second << " n " << n << " channel " << c;
      }
    }
  }
}

// One 65535 spread over a 255-pixel square leaves 1 on it (65535 / 255 = 257,
// 257 / 255 = 1); over 257 pixels it falls to 0.
TEST(DefringeMeanBlur, ALonePeakSpreadsToItsWindowAndTruncates) {
  const int w = 520, cx = 260;
  // The window is 2n - 1 pixels wide, so 128 gives 255 and 129 gives 257. For 257, 65535 / 257 =
  // 255, and 255 / 257 truncates to 0. The peak lies far enough from the border that no window
  // holding it is cut.
  for (int n : {128, 129}) {
    std::vector<unsigned short> v(w * w * 4, 0);
    v[4 * (cx * w + cx) + 3] = 65535;
    tagPixelBuffer b = View(v, w, w);
    ASSERT_EQ(MeanBlur().Run(b, 3, n), S_OK);
    int ones = 0, others = 0;
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < w; ++x) {
        const int val = v[4 * (y * w + x) + 3];
        const bool inside = std::abs(x - cx) <= 127 && std::abs(y - cx) <= 127;
        if (val == 1 && inside) ++ones;
        else if (val != 0) ++others;
      }
    EXPECT_EQ(ones, n == 128 ? 255 * 255 : 0) << n;
    EXPECT_EQ(others, 0) << n;
  }
}

}  // namespace

// ---- The per-picture pass ------------------------------------------------------

namespace {

// A 16-bit working-space master of w x h grey pixels, `left` on columns
// below `step` and `right` from there on.
struct Master {
  // The buffer points into px, so a copied Master would still refer to the original's pixels. Its
  // stride is in bytes, 8 per pixel, unlike that of View. A step of 0 makes the whole picture
  // `right`, which is how flat masters are made.
  Master(int width, int height, unsigned short left, unsigned short right, int step) : w(width), h(height) {
    px.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) px[(static_cast<size_t>(y) * w + x) * 4 + c] = c == 3 ? 65535 : x < step ? left : right;
    buffer.pBuffer = reinterpret_cast<BYTE*>(px.data());
    buffer.nWidth = w, buffer.nHeight = h, buffer.nStride = 8 * w;
    buffer.ePixelFormat = PIXEL_ARGB64;
    buffer.nColorDepth = 16, buffer.nChannelBoundary = 65535;
    buffer.eColorSpace = ROMMRGB_SPACE;
  }
  int w, h;
  std::vector<unsigned short> px;
  tagBufferData buffer;
};

// Stride times height is the number of 16-bit values because the stride of a tagPixelBuffer
// already includes the channels; multiplying by four again would read past the end.
std::vector<unsigned short> Copy(const tagPixelBuffer& b) {
  const auto* p = reinterpret_cast<const unsigned short*>(b.pBuffer);
  return std::vector<unsigned short>(p, p + static_cast<size_t>(b.nStride) * b.nHeight);
}

}  // namespace

// A dark-to-bright step: the strong edge on its bright side is marked, and
// the amount widens the mark onto the strong edge beside it; amount 0 marks
// nothing. The planes are the reduced size's, the ratio its width's.
TEST(DefringeEffectData, TheMasterBecomesReducedPlanesWithTheHighlightMask) {
  CDefringe e;
  // Columns below 10 are dark and the rest bright, so the strong gradient lies on columns 9 and
  // 10, and of these only 10 is above the level of 50 %. With a width of 20 nothing is reduced, so
  // columns can be compared one to one.
  Master m(20, 12, 5000, 60000, 10);
  struct Case {
    int nAmount;
    std::vector<int> marked;  // columns marked in the interior rows
  };
  for (const Case& c : {Case{0, {}}, Case{1, {10}}, Case{2, {9, 10}}}) {
    CDefringeEffectData data;
    ASSERT_EQ(e.GenerateEffectData(Setting(c.nAmount, 50).get(), &data, m.buffer), S_OK);
    ASSERT_EQ(data.pixelBufferEdge.nWidth, 20);
    ASSERT_EQ(data.pixelBufferEdge.nHeight, 12);
    EXPECT_EQ(data.pixelBufferYCbCr.nStride, 80);
    EXPECT_FLOAT_EQ(data.ratio, 1.0f);
    const std::vector<unsigned short> mask = Channel(Copy(data.pixelBufferEdge), 3);
    for (int y = 1; y < 11; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool want = std::find(c.marked.begin(), c.marked.end(), x) != c.marked.end();
        ASSERT_EQ(mask[y * 20 + x], want ? 65535 : 0) << c.nAmount << " at " << x << ", " << y;
      }
    // The Y plane is the master's converted brightness.
    std::vector<unsigned short> want(20 * 12 * 4);
    // Converting the master directly gives the expected plane. Since the ratio is 1, any
    // difference would come from the reading or scaling in between.
    tagPixelBuffer master = View(m.px, 20, 12), w = View(want, 20, 12);
    e.CvtBGR2YCbCr(w, master);
    EXPECT_EQ(Copy(data.pixelBufferYCbCr), want);
  }

  CDefringeEffectData data;
  CMaskDefringeParam plain;
  // A missing setting and a missing target are refused separately, and the refusal comes before
  // any plane is allocated.
  EXPECT_EQ(e.GenerateEffectData(nullptr, &data, m.buffer), E_INVALIDARG);
  EXPECT_EQ(e.GenerateEffectData(&plain, nullptr, m.buffer), E_INVALIDARG);
  EXPECT_EQ(data.pixelBufferEdge.pBuffer, nullptr);
}

// ---- Automatic defringe ------------------------------------------------------

namespace {

// An analysis buffer of 100 x 10 pixels: weak background, one row of strong
// pixels that climb nowhere (so that the 99 % threshold lies above the climbs'
// own pixels), and climbs laid along rows towards the right.
struct Analysis {
  static constexpr int kW = 100, kH = 10;
  Analysis() : px(kW * kH * 4) {
    // Channel 0 holds the strength, 1 and 2 the vertical and horizontal differences with 32768 as
    // zero, and 3 the brightness. Row 8 supplies 100 of the 1000 pixels at 40000, so the strongest
    // one percent never reaches down to the 30000 of the climbs.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) Set(x, y, y == 8 ? 40000 : 0, 32768, 1000);
  }
  void Set(int x, int y, unsigned short strength, unsigned short dh, unsigned short brightness) {
    unsigned short* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
    p[0] = strength, p[1] = 32768, p[2] = dh, p[3] = brightness;
  }
  // A start at x0 whose climb crosses `length` pixels to the right, each
  // reached pixel of the given brightness; bWeakEnd false: the climb runs on.
  void Climb(int y, int x0, int length, unsigned short brightness, bool bWeakEnd = true) {
    // A horizontal difference of 0 is the strongest negative value, left minus right, so the climb
    // moves right towards the brighter side. Length 7 from column 3 gives strong pixels up to
    // column 9 and a weak one at 10, which is seven moves.
    Set(x0, y, 65535, 0, brightness);
    for (int x = x0 + 1; x < x0 + length && x < kW; ++x) Set(x, y, 30000, 0, brightness);
    if (x0 + length < kW) Set(x0 + length, y, bWeakEnd ? 0 : 30000, bWeakEnd ? 32768 : 0, brightness);
  }
  tagPixelBuffer Buffer() { return View(px, kW, kH); }
  std::vector<unsigned short> px;
};

}  // namespace

TEST(DefringeAuto, TheLongestClimbSetsTheWidthAndItsBrightnessTheLevel) {
  struct Case {
    const char* what;
    void (*lay)(Analysis&);
    int nAmount, nHighLight;
  };
  // The amount is half the longest climb, rounded down but at least 1: 7 gives 3, 1 gives 1 and 80
  // gives 40. The highlight is still a raw 16-bit brightness here; DetectAutoDefringe turns it
  // into a percentage.
  const Case cases[] = {
      {"a climb of 7", [](Analysis& a) { a.Climb(2, 3, 7, 50000); }, 3, 50000},
      {"a climb of 1", [](Analysis& a) { a.Climb(2, 3, 1, 50000); }, 1, 50000},
      {"no climb: the level is at least 35000", [](Analysis&) {}, 1, 35000},
      {"equal climbs: the first row wins",
       [](Analysis& a) {
         a.Climb(1, 3, 4, 50000);
         a.Climb(3, 3, 4, 60000);
       },
       2, 50000},
      {"a climb leaving the picture never wins",
       [](Analysis& a) {
         a.Climb(1, 90, 12, 50000, false);
         a.Climb(3, 3, 4, 60000);
       },
       2, 60000},
      {"a climb of more than 80 moves never wins",
       [](Analysis& a) {
         // The weak end at column 92 is inside the picture, so the limit of 80 moves is the only
         // thing that rules this climb out.
         a.Climb(1, 2, 90, 50000);
         a.Climb(3, 3, 4, 60000);
       },
       2, 60000},
      {"a climb of 80 moves counts",
       [](Analysis& a) {
         a.Climb(1, 2, 80, 50000);
         a.Climb(3, 3, 4, 60000);
       },
       40, 50000},
  };
  for (const Case& c : cases) {
    Analysis a;
    c.lay(a);
    InternalDefringeParam p;
    ASSERT_EQ(CDefringe().ComputeAdaptiveThreshold(p, a.Buffer()), S_OK) << c.what;
    EXPECT_EQ(p.nAmount, c.nAmount) << c.what;
    EXPECT_EQ(p.nHighLight, c.nHighLight) << c.what;
  }
}

TEST(DefringeAuto, AClimbWritesItsLengthOnlyWhenItEndsOnAWeakPixel) {
  Analysis a;
  a.Climb(2, 3, 7, 50000);
  a.Climb(5, 95, 9, 50000, false);
  const tagPixelBuffer b = a.Buffer();
  const auto* p = reinterpret_cast<const unsigned short*>(b.pBuffer);
  // The length is written only on success, so the caller's initial value doubles as the sign that
  // no climb ended. The position is passed as column then row, but the size as height then width.
  int length = -1;
  FindLengthByGradientDescent(length, 3, 2, b.nHeight, b.nWidth, p, b.nStride, 4, 80, 28384);
  EXPECT_EQ(length, 7);
  length = -1;
  FindLengthByGradientDescent(length, 3, 2, b.nHeight, b.nWidth, p, b.nStride, 4, 5, 28384);
  EXPECT_EQ(length, -1);  // more moves than allowed
  FindLengthByGradientDescent(length, 95, 5, b.nHeight, b.nWidth, p, b.nStride, 4, 80, 28384);
  EXPECT_EQ(length, -1);  // out of the picture
  FindLengthByGradientDescent(length, 0, 0, b.nHeight, b.nWidth, p, b.nStride, 4, 80, 28384);
  EXPECT_EQ(length, 0);  // weak where it starts: it stays
}

// Brightness goes into channel 3 only; the gradient from it leaves the
// border at zero strength and neutral differences.
TEST(DefringeAuto, BrightnessAndItsGradientFillTheAnalysisChannels) {
  CDefringe e;
  std::vector<unsigned short> src(4 * 4 * 4, 0), g(4 * 4 * 4, 777);
  for (int r = 0; r < 4; ++r)
    for (int c = 2; c < 4; ++c)
      for (int k = 0; k < 3; ++k) src[(r * 4 + c) * 4 + k] = 65535;
  tagPixelBuffer s = View(src, 4, 4), b = View(g, 4, 4);
  e.CvtBGR2Y(b, s);
  EXPECT_EQ(Channel(g, 0), std::vector<unsigned short>(16, 777));
  EXPECT_EQ(g[3], 0);
  EXPECT_EQ(g[(1 * 4 + 2) * 4 + 3], 65535);
  // Works in place: it reads the brightness from channel 3 and fills the other three, so CvtBGR2Y
  // has to run first. The full step would give four times 65535 and is held at 65535 instead of
  // wrapping.
  e.ComputeGradient(b);
  const std::vector<unsigned short> strength = {0, 0, 0, 0, 0, 65535, 65535, 0, 0, 65535, 65535, 0, 0, 0, 0, 0};
  EXPECT_EQ(Channel(g, 0), strength);
  EXPECT_EQ(Channel(g, 1), std::vector<unsigned short>(16, 32768));
  // Left minus right: the right is brighter.
  EXPECT_EQ(g[(1 * 4 + 1) * 4 + 2], 0);
  EXPECT_EQ(g[(0 * 4 + 1) * 4 + 2], 32768);
  EXPECT_EQ(Channel(g, 3)[6], 65535);
}

// Flat pictures have no edge: amount 1, and the level of their brightness
// as a percentage (35000 or less gives 53, full white 100). A master that
// cannot be read leaves the setting.
TEST(DefringeAuto, FlatPicturesAndUnreadableMasters) {
  CDefringe e;
  struct Case {
    unsigned short grey;
    int nHighLight;
  };
  // The level never drops below 35000, and 35000 * 100 / 65535 = 53.4 is truncated to 53; a
  // brightness of 10000 therefore gives the same answer as any other dark picture.
  for (const Case& c : {Case{10000, 53}, Case{65535, 100}}) {
    Master m(64, 48, c.grey, c.grey, 0);
    tagDefringeSetting s{7, 7};
    ASSERT_EQ(e.DetectAutoDefringe(s, m.buffer), S_OK) << c.grey;
    EXPECT_EQ(s.nAmount, 1) << c.grey;
    EXPECT_EQ(s.nHighLight, c.nHighLight) << c.grey;
  }
  Master m(64, 48, 100, 100, 0);
  // Only the declared format changes. The detection must report a failure and leave both fields as
  // the caller set them, so a previous setting survives.
  m.buffer.ePixelFormat = PIXEL_RGB24;
  tagDefringeSetting s{7, 8};
  EXPECT_LT(e.DetectAutoDefringe(s, m.buffer), 0);
  EXPECT_EQ(s.nAmount, 7);
  EXPECT_EQ(s.nHighLight, 8);
}

// The debug view normalises the directions it smears along; with image
// dumping on the detection answers exactly as with it off.
TEST(DefringeAuto, TheDebugViewChangesNoResult) {
  CDefringe e;
  std::vector<float> field = {3.0f, 4.0f, 0.0f, 0.0f};
  std::vector<unsigned char> image;
  // The field is changed in place: (3, 4) has length 5 and becomes (0.6, 0.8). The zero vector has
  // to be skipped, since dividing by its length would give NaN. The image is sized by the call,
  // one byte per pixel.
  ASSERT_EQ(e.GetLICImg(field, 2, 1, image), S_OK);
  EXPECT_FLOAT_EQ(field[0], 0.6f);
  EXPECT_FLOAT_EQ(field[1], 0.8f);
  EXPECT_EQ(field[2], 0.0f);
  EXPECT_EQ(image.size(), 2u);

  Master m(64, 48, 9000, 60000, 30);
  tagDefringeSetting quiet{0, 0}, dumped{0, 0};
  ASSERT_EQ(e.DetectAutoDefringe(quiet, m.buffer), S_OK);
  // The switch is static and shared with every other test. It is put back before the result is
  // asserted, because a failing ASSERT leaves the test at once and would otherwise keep dumping
  // switched on.
  const int64_t saved = RetouchDebug::s_lEnableDumpImage;
  RetouchDebug::s_lEnableDumpImage = 1;
  const HRESULT hr = e.DetectAutoDefringe(dumped, m.buffer);
  RetouchDebug::s_lEnableDumpImage = saved;
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(dumped.nAmount, quiet.nAmount);
  EXPECT_EQ(dumped.nHighLight, quiet.nHighLight);
  EXPECT_GT(quiet.nHighLight, 53);  // the bright side of the step
}
