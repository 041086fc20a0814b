// Colour replace: the hue distances, the matching rules on prepared records,
// the pass over buffers (same in place and into a fresh buffer), and the
// setting's copy, equality and record.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "ColourTestBuffer.h"
#include "retouch/effect/colour/ColorReplace.h"
#include "imaging/common/FastHSV.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Builds a setting from red, green, blue triples, the reverse of the buffers' channel order, where
// index 2 is red. One tolerance goes to both the source and the destination; tests that need them
// to differ overwrite fDstTolerance afterwards.
CColorReplaceSetting Setting(std::array<PIXEL, 3> src, std::array<PIXEL, 3> dst, float fTol,
                             COLOR_SPACE eSpace = ROMMRGB_SPACE) {
  tagColorReplaceSetting r;
  for (int i = 0; i < 3; ++i) r.srcColor[i] = src[i], r.dstColor[i] = dst[i];
  r.fSrcTolerance = r.fDstTolerance = fTol;
  r.eColorSpace = eSpace;
  return CColorReplaceSetting(r);
}

// Hues run in hundredths of a degree, 36000 to a turn. The signed distance takes the shorter way
// round: 100 to 35900 is 35800 raw, and less a full turn gives -200. Exactly half a turn comes out
// as -18000 in both directions.
TEST(ColorReplace, HueDistances) {
  struct Case {
    int a, b, d;
  };
  for (const Case& c : {Case{0, 18000, -18000}, Case{18000, 0, -18000}, Case{100, 35900, -200}, Case{35900, 100, 200},
                        Case{5, 5, 0}, Case{1000, 3000, 2000}}) {
    EXPECT_EQ(CColorReplace::GetHueDistance(c.a, c.b), c.d) << c.a << "->" << c.b;
  }
  // The one-way distances do not take the shorter path. Forward from 100 to 50 wraps to -50 +
  // 36000 = 35950, and backward from 50 to 100 gives 50 - 36000 = -35950. Equal hues count as a
  // full forward turn, not as 0.
  EXPECT_EQ(CColorReplace::GetForwardHueDistance(5, 5), 36000);
  EXPECT_EQ(CColorReplace::GetForwardHueDistance(100, 50), 35950);
  EXPECT_EQ(CColorReplace::GetBackwardHueDistance(50, 100), -35950);
}

// Matching on hand-made records: each row is a pixel, a prepared source and
// whether it matches.
TEST(ColorReplace, MatchingRules) {
  ColorReplaceInfo coloured;
  coloured.nSrcH = 0, coloured.nSrcS = 16000, coloured.nSrcV = 16000;
  coloured.nDstH = 12000, coloured.nDstS = 20000, coloured.nDstV = 20000;
  coloured.nSatTolerance = 32640, coloured.nValTolerance = 0;
  // With saturation 0 the source has no meaningful hue, so saturation and value are compared
  // instead, against 2000 and 1000. Saturation 1500 and value 16500 are 1500 and 500 away and
  // match; value 17100 is 1100 away and fails.
  ColorReplaceInfo grey = coloured;
  grey.nSrcS = 0, grey.nSatTolerance = 2000, grey.nValTolerance = 1000, grey.nHueTolerance = 0;
  struct Case {
    const char* what;
    ColorReplaceInfo info;
    int nHueTol;
    int h, s, v;
    bool bMatch;
  };
  // The hue limit is inclusive: hue 18000 lies half a turn from 0, so 17999 refuses it and 18000
  // accepts it. In the last row the pixel itself is grey, which switches the comparison from hue
  // to value: 16100 against 16000 fails at tolerance 0.
  const Case cases[] = {
      {"half a turn, tolerance below", coloured, 17999, 18000, 16000, 16000, false},
      {"half a turn, tolerance 18000", coloured, 18000, 18000, 16000, 16000, true},
      {"coloured ignores the value", coloured, 10, 5, 16000, 100, true},
      {"outside the hue tolerance", coloured, 10, 11, 16000, 16000, false},
      {"grey source, any hue", grey, 0, 25000, 1500, 16500, true},
      {"grey source, value too far", grey, 0, 25000, 1500, 17100, false},
      {"grey source, saturation too far", grey, 0, 25000, 2100, 16000, false},
      {"grey pixel against a coloured source, value off", coloured, 0, 30000, 0, 16100, false},
  };
  for (const Case& c : cases) {
    ColorReplaceInfo info = c.info;
    info.nHueTolerance = c.nHueTol ? c.nHueTol : info.nHueTolerance;
    // DoColorReplace takes the three components by reference and rewrites them on a match, so each
    // row works on copies.
    int h = c.h, s = c.s, v = c.v;
    EXPECT_EQ(CColorReplace::DoColorReplace(h, s, v, info), c.bMatch) << c.what;
  }
  // A grey pixel against a coloured source is matched by value: with a value
  // tolerance it matches whatever its hue.
  ColorReplaceInfo byValue = coloured;
  byValue.nValTolerance = 100;
  int h = 30000, s = 0, v = 16050;
  EXPECT_TRUE(CColorReplace::DoColorReplace(h, s, v, byValue));
}

TEST(ColorReplace, GreyToGreyShiftsTheValueAndClamps) {
  ColorReplaceInfo info;
  // Grey to grey moves the value by the difference of destination and source, 30000 - 10000 =
  // 20000, rather than setting it to 30000. So 11000 becomes 31000, while 14000 would reach 34000
  // and stops at the top of the scale, 32640.
  info.nSrcS = 0, info.nSrcV = 10000, info.nDstS = 0, info.nDstV = 30000;
  info.nSatTolerance = 32640, info.nValTolerance = 32640;
  int h = 500, s = 0, v = 11000;
  ASSERT_TRUE(CColorReplace::DoColorReplace(h, s, v, info));
  EXPECT_EQ(h, 500);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 31000);
  v = 14000;
  ASSERT_TRUE(CColorReplace::DoColorReplace(h, s, v, info));
  EXPECT_EQ(v, 32640);
}

// A picture of a red patch beside a blue patch: red goes black, blue stays,
// the same in place and into a zeroed buffer, alpha included.
TEST(ColorReplace, PassReplacesOnlyMatchesWhetherInPlaceOrNot) {
  Buf src(6, 3);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) SetHSV(src.at(x, y), x < 3 ? 0 : 24000, 30000, 20000);
  // The source colour is made from the same hue, saturation and value as the patch, so the match
  // does not hinge on rounding in the conversion.
  PIXEL r, g, b;
  FastHSVtoRGB48(0, 30000, 20000, r, g, b);
  CColorReplace effect;
  const CColorReplaceSetting setting = Setting({r, g, b}, {0, 0, 0}, 0.05f);
  Buf fresh(6, 3), same = src;
  tagPixelBuffer in = src.View(), out = fresh.View(), inPlace = same.View();
  ASSERT_EQ(effect.ApplyColorReplace(in, setting, out), S_OK);
  ASSERT_EQ(effect.ApplyColorReplace(inPlace, setting, inPlace), S_OK);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(fresh.at(x, y)[k], same.at(x, y)[k]) << x << "," << y;
        EXPECT_EQ(fresh.at(x, y)[k], x < 3 ? 0 : src.at(x, y)[k]) << x << "," << y;
      }
  EXPECT_EQ(fresh.at(0, 0)[3], 65535);
}

// The two pixels differ in hue alone, 9000 against 9400, four degrees apart. Tolerance 0 still
// accepts the first one, so the comparison includes equality. Index 2 is red, which the black
// destination takes to 0.
TEST(ColorReplace, ToleranceZeroMatchesTheExactColourOnly) {
  Buf src(2, 1);
  SetHSV(src.at(0, 0), 9000, 20000, 20000);
  SetHSV(src.at(1, 0), 9400, 20000, 20000);
  PIXEL r, g, b;
  FastHSVtoRGB48(9000, 20000, 20000, r, g, b);
  CColorReplace effect;
  const CColorReplaceSetting setting = Setting({r, g, b}, {0, 0, 0}, 0.0f);
  Buf out = src;
  tagPixelBuffer in = src.View(), o = out.View();
  ASSERT_EQ(effect.ApplyColorReplace(in, setting, o), S_OK);
  EXPECT_EQ(out.at(0, 0)[2], 0);
  EXPECT_EQ(out.at(1, 0)[2], src.at(1, 0)[2]);
}

TEST(ColorReplace, Refusals) {
  CColorReplace effect;
  Buf src(2, 2), dst(2, 2);
  for (PIXEL& p : dst.px) p = 7;
  // A default descriptor has no buffer and is refused both as source and as destination. Filling
  // dst with 7 beforehand makes a pixel written by the refused call show up.
  tagPixelBuffer in = src.View(), out = dst.View(), none;
  const CColorReplaceSetting other = Setting({1, 2, 3}, {4, 5, 6}, 0.5f, static_cast<COLOR_SPACE>(2));
  EXPECT_EQ(effect.ApplyColorReplace(in, other, out), E_NOTIMPL);
  EXPECT_EQ(dst.px, std::vector<PIXEL>(dst.px.size(), 7)) << "refused before any pixel";
  const CColorReplaceSetting ok = Setting({1, 2, 3}, {4, 5, 6}, 0.5f);
  EXPECT_EQ(effect.ApplyColorReplace(none, ok, out), E_POINTER);
  EXPECT_EQ(effect.ApplyColorReplace(in, ok, none), E_POINTER);
  ColorReplaceInfo info;
  EXPECT_EQ(effect.PrepareReplaceInfo(Setting({65535, 0, 0}, {0, 0, 0}, 1.0f, sRGB_SPACE), info), S_OK);
}

TEST(ColorReplaceSetting, CopyEqualityRecordAndNoEffect) {
  CColorReplaceSetting a = Setting({10, 20, 30}, {40, 50, 60}, 0.25f);
  a.fDstTolerance = 0.5f;
  EXPECT_EQ(a.eFunctionID, FUNCTION_SET_COLORREPLACE);
  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsEqual(&a));
  CColorReplaceSetting b(&a);
  b.eColorSpace = sRGB_SPACE;  // not compared
  EXPECT_TRUE(b.IsEqual(&a));
  b.fDstTolerance = 0.25f;
  EXPECT_FALSE(b.IsEqual(&a));
  auto record = std::make_unique<tagTaskInfo>();
  ASSERT_EQ(a.GetTrTaskInfo(*record), S_OK);
  EXPECT_EQ(record->functionId, FUNCTION_SET_COLORREPLACE);
  EXPECT_TRUE(CColorReplaceSetting(record->tagColorReplaceSetting).IsEqual(&a));
  // IsEqual leaves the colour space out, so the line above would pass with a wrong one; the
  // record's field is therefore checked by itself.
  EXPECT_EQ(record->tagColorReplaceSetting.eColorSpace, ROMMRGB_SPACE);

  struct Case {
    std::array<PIXEL, 3> dst;
    float fDstTol;
    bool bNoEffect;
  };
  // No effect means that source and destination agree in both colour and tolerance. A tolerance of
  // 0.3 against 0.25, or one channel of 31 against 30, is enough to make the setting count.
  for (const Case& c : {Case{{10, 20, 30}, 0.25f, true}, Case{{10, 20, 30}, 0.3f, false},
                        Case{{10, 20, 31}, 0.25f, false}}) {
    CColorReplaceSetting s = Setting({10, 20, 30}, c.dst, 0.25f);
    s.fDstTolerance = c.fDstTol;
    EXPECT_EQ(CColorReplace::IsNoEffect(s), c.bNoEffect);
  }
  CColorReplaceSetting none(static_cast<const CColorReplaceSetting*>(nullptr));
  EXPECT_EQ(none.srcColor[0], 0);
}

}  // namespace

namespace {

// A tightly packed 8-bit mask. data points into bytes, so the Mask has to outlive each descriptor
// copied from it, and later edits of bytes are seen through data without rebuilding it. nBoundary
// is the weight that stands for full replacement.
struct Mask {
  std::vector<BYTE> bytes;
  tagBufferData data;
  Mask(int w, int h, BYTE value, int nBoundary = 255) : bytes(static_cast<size_t>(w) * h, value) {
    data.pBuffer = bytes.data();
    data.nWidth = w, data.nHeight = h, data.nStride = w, data.nChannelBoundary = nBoundary;
    data.ePixelFormat = PIXEL_GRAY8;
  }
};

// Two settings that both match red, with different destinations, over
// full masks: the second one's colour is what remains, in place or not.
TEST(MaskColorReplace, OverlappingSettingsTheSecondWins) {
  Buf src(4, 2);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) SetHSV(src.at(x, y), 0, 30000, 20000);
  PIXEL r, g, b;
  FastHSVtoRGB48(0, 30000, 20000, r, g, b);
  const CColorReplaceSetting toBlack = Setting({r, g, b}, {0, 0, 0}, 0.1f);
  PIXEL gr, gg, gb;
  FastHSVtoRGB48(12000, 30000, 20000, gr, gg, gb);
  const CColorReplaceSetting toGreen = Setting({r, g, b}, {gr, gg, gb}, 0.1f);
  Mask m1(4, 2, 255), m2(4, 2, 255);
  const tagBufferData masks[2] = {m1.data, m2.data};
  CColorReplace effect;
  Buf out(4, 2), same = src, greenOnly(4, 2);
  tagPixelBuffer in = src.View(), o = out.View(), inPlace = same.View(), g1 = greenOnly.View();
  ASSERT_EQ(effect.ApplyMaskColorReplace(in, o, masks, {toBlack, toGreen}), S_OK);
  ASSERT_EQ(effect.ApplyMaskColorReplace(inPlace, inPlace, masks, {toBlack, toGreen}), S_OK);
  // Masks and settings pair up by index, and the number of pairs comes from the settings list.
  // Passing masks + 1 with one setting therefore runs the second pair alone, which gives a
  // reference that black never touched.
  ASSERT_EQ(effect.ApplyMaskColorReplace(in, g1, masks + 1, {toGreen}), S_OK);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out.at(x, y)[k], greenOnly.at(x, y)[k]);
        EXPECT_EQ(same.at(x, y)[k], greenOnly.at(x, y)[k]);
      }
  // Equality with the reference would also hold if no run had changed anything, so this confirms
  // that the red source really turned green.
  EXPECT_GT(out.at(0, 0)[1], out.at(0, 0)[2]) << "green over red";
}

// Weight 0 leaves the pixel, the boundary replaces it fully, and a weight
// above the boundary counts as full.
TEST(MaskColorReplace, WeightsBlendByTheBoundary) {
  Buf src(3, 1);
  for (int x = 0; x < 3; ++x) SetHSV(src.at(x, 0), 0, 30000, 20000);
  PIXEL r, g, b;
  FastHSVtoRGB48(0, 30000, 20000, r, g, b);
  const CColorReplaceSetting toBlack = Setting({r, g, b}, {0, 0, 0}, 0.1f);
  Mask m(3, 1, 0, 100);
  m.bytes[1] = 100, m.bytes[2] = 200;
  CColorReplace effect;
  Buf out(3, 1);
  tagPixelBuffer in = src.View(), o = out.View();
  ASSERT_EQ(effect.ApplyMaskColorReplace(in, o, &m.data, {toBlack}), S_OK);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(out.at(0, 0)[k], src.at(0, 0)[k]);
    EXPECT_EQ(out.at(1, 0)[k], 0);
    EXPECT_EQ(out.at(2, 0)[k], 0);
  }
  // Weight 50 of 100 mixes half the source with half of black, so red drops to half. The call
  // reads src again, so the 0 left in out by the first run does not enter the result.
  m.bytes[1] = 50;
  ASSERT_EQ(effect.ApplyMaskColorReplace(in, o, &m.data, {toBlack}), S_OK);
  EXPECT_EQ(out.at(1, 0)[2], src.at(1, 0)[2] / 2);
}

TEST(MaskColorReplace, Refusals) {
  Buf src(4, 2), out(4, 2);
  tagPixelBuffer in = src.View(), o = out.View();
  const CColorReplaceSetting s = Setting({1, 2, 3}, {4, 5, 6}, 0.5f);
  CColorReplace effect;
  Mask full(4, 2, 255), narrow(2, 2, 255);
  tagBufferData empty = full.data;
  empty.pBuffer = nullptr;
  EXPECT_EQ(effect.ApplyMaskColorReplace(in, o, &full.data, {}), E_INVALIDARG);
  EXPECT_EQ(effect.ApplyMaskColorReplace(in, o, nullptr, {s}), E_POINTER);
  EXPECT_EQ(effect.ApplyMaskColorReplace(in, o, &empty, {s}), E_POINTER);
  EXPECT_EQ(effect.ApplyMaskColorReplace(in, o, &narrow.data, {s}), E_INVALIDARG);
  CColorReplaceSetting other = s;
  other.eColorSpace = static_cast<COLOR_SPACE>(2);
  EXPECT_EQ(effect.ApplyMaskColorReplace(in, o, &full.data, {other}), E_NOTIMPL);
}

TEST(MaskColorRepSettingArray, RecordCountNoEffectAndCopy) {
  auto record = std::make_unique<tagMaskColorRepSettingArray>();
  record->nCount = 60;
  for (int i = 0; i < 46; ++i) {
    record->colorReplaceSettingArray[i].srcColor[0] = static_cast<PIXEL>(i);
    record->colorReplaceSettingArray[i].dstColor[0] = static_cast<PIXEL>(i);
    record->nMaskID[i] = i;
  }
  CMaskColorRepSettingArray a(*record);
  EXPECT_EQ(a.eFunctionID, FUNCTION_SET_COLORREPLACE_MASK);
  EXPECT_EQ(a.vecColorReplaceSetting.size(), 46u) << "a count past the record's entries is clamped";
  EXPECT_EQ(a.m_vecMaskID.size(), 46u);
  EXPECT_TRUE(CColorReplace::IsMaskNoEffect(a));
  EXPECT_TRUE(CColorReplace::IsMaskNoEffect(CMaskColorRepSettingArray()));
  // One effective setting among 46 is enough to make the whole array count.
  a.vecColorReplaceSetting[3].fDstTolerance = 0.5f;
  EXPECT_FALSE(CColorReplace::IsMaskNoEffect(a)) << "equal colours, different tolerances";

  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsEqual(&a));
  auto task = std::make_unique<tagTaskInfo>();
  ASSERT_EQ(a.GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->tagMaskColorRepSettingArray.nCount, 46);
  EXPECT_EQ(task->tagMaskColorRepSettingArray.nMaskID[45], 45);
  EXPECT_TRUE(CMaskColorRepSettingArray(task->tagMaskColorRepSettingArray).IsEqual(&a));
  // The copy owns its settings, so shortening the original leaves the copy at 46 entries and the
  // two no longer compare equal.
  a.vecColorReplaceSetting.pop_back();
  EXPECT_FALSE(copy->IsEqual(&a));
}

}  // namespace
