/*
 * Checks the grain effect from its lookup tables up to finished pixels. InitEffectData fills a
 * CGrainData with two tables, GenerateEffectData adds a grey noise texture to it, and
 * ApplyGrainMask blends grain into a picture through a mask, so the tables must come before either
 * of the later steps; without them both return E_POINTER. Several tests pass a hand-made grey
 * buffer in place of the generated texture, which makes the expected pixels computable. Tests that
 * compare pixels first set the static switch s_bEnableSBMT, which chooses between the inline loop
 * and stripes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "MaskTestTiles.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/finishing/Grain.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// The record brings amount, radius, strength and mask identity, the info brings function and
// effect version. EqualityCopyAndRecord reads both back through GetTrTaskInfo, so some values
// changed here must change there too.
CGrainSetting MakeSetting(double dAmount, double dRadius = 25, double dStrength = 50) {
  MaskGrainSetting record;
  record.dAmount = dAmount;
  record.dRadius = dRadius;
  record.dStrength = dStrength;
  record.nMaskType = 66;
  record.nMaskID = 1;
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_GRAIN;
  info.eEffectVersion = EFFECT_VERSION_6;
  return CGrainSetting(record, info);
}

// A 16-bit grey buffer of one value, or of the values given row by row.
struct GreyBuffer {
  int width, height;
  std::vector<unsigned short> px;
  GreyBuffer(int w, int h, unsigned short v) : width(w), height(h), px(static_cast<size_t>(w) * h, v) {}
  // Returns a view into px, not a copy, so the GreyBuffer must outlive it. The stride counts
  // bytes: a row of 9 samples takes 18.
  tagBufferData Buffer() {
    tagBufferData b;
    b.pBuffer = reinterpret_cast<BYTE*>(px.data());
    b.nWidth = width;
    b.nHeight = height;
    b.nStride = 2 * width;
    b.nColorDepth = 16;
    b.nChannelBoundary = 65535;
    b.ePixelFormat = PIXEL_GRAY16;
    b.eColorSpace = MASK_SPACE;
    return b;
  }
};

// The first eight samples of the texture for MakeSetting(20) at 60 by 40 and scale 1. They scatter
// around the neutral 32768, and a change to the noise or to its contrast step can shift them.
const std::vector<unsigned short> kPinnedTexture = {32648, 34449, 37979, 28443, 35731, 30780, 35837, 35498};

}  // namespace

TEST(Grain, TablesFollowTheirClosedForms) {
  CGrainData data;
  ASSERT_EQ(S_OK, data.InitEffectData());
  // Zero weight at both ends is what keeps pure black and pure white free of grain, as the "black"
  // and "white" cases of PixelRule show.
  EXPECT_EQ(0.0, data.pToneWeightTable[0]);
  EXPECT_EQ(0.0, data.pToneWeightTable[65535]);
  EXPECT_NEAR(1.0, data.pToneWeightTable[32768], 1e-9);
  // The lower half is a power curve: for 16384 it is 0.5 to the power 0.65, about 0.637, so the
  // entry lies near 20880.
  for (int v : {0, 16384, 32767}) {
    SCOPED_TRACE(v);
    EXPECT_NEAR(32768 * std::pow(v / 32768.0, 0.65), data.pGrainAdjuestTable[v], 1e-7);
  }
  // The upper half mirrors the curve down from white over 32767 steps. At 32768 the power is 1 and
  // the entry is 65535 - 32767 = 32768, so the two halves meet at neutral grey.
  for (int v : {32768, 65535}) {
    SCOPED_TRACE(v);
    EXPECT_NEAR(65535 - std::pow((65535 - v) / 32767.0, 0.65) * 32767, data.pGrainAdjuestTable[v], 1e-7);
  }
  // A second initialisation refills the tables it already has.
  double* pWeights = data.pToneWeightTable;
  ASSERT_EQ(S_OK, data.InitEffectData());
  EXPECT_EQ(pWeights, data.pToneWeightTable);
}

TEST(Grain, TextureIsSeventyPercentOfTheFullPicture) {
  // Each side is multiplied by the scale and by 0.7: 1000 by 800 at scale 2 gives 2000 * 0.7 =
  // 1400 and 1600 * 0.7 = 1120.
  struct Case {
    int w, h;
    float scale;
    int tw, th;
  } cases[] = {{4000, 3000, 1.0f, 2800, 2100}, {1000, 800, 2.0f, 1400, 1120}, {2000, 1600, 1.0f, 1400, 1120}};
  CGrain grain;
  CGrainSetting setting = MakeSetting(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    // The last two cases expect the same size, so with one shared object a stale texture could
    // pass for a new one.
    CGrainData data;
    ASSERT_EQ(S_OK, data.InitEffectData());
    ASSERT_EQ(S_OK, grain.GenerateEffectData(&setting, &data, c.w, c.h, c.scale));
    EXPECT_EQ(c.tw, data.pTexture.nWidth);
    EXPECT_EQ(c.th, data.pTexture.nHeight);
    EXPECT_EQ(2 * c.tw, data.pTexture.nStride);
    EXPECT_EQ(PIXEL_GRAY16, data.pTexture.ePixelFormat);
    EXPECT_EQ(MASK_SPACE, data.pTexture.eColorSpace);
  }
}

TEST(Grain, TexturesRepeatAndStartWithThePinnedValues) {
  CGrain grain;
  CGrainSetting setting = MakeSetting(20);
  CGrainData a, b;
  ASSERT_EQ(S_OK, a.InitEffectData());
  ASSERT_EQ(S_OK, b.InitEffectData());
  ASSERT_EQ(S_OK, grain.GenerateEffectData(&setting, &a, 60, 40, 1.0f));
  // The same data again (its old texture is freed) and a second object.
  ASSERT_EQ(S_OK, grain.GenerateEffectData(&setting, &a, 60, 40, 1.0f));
  // If the noise carried on from where the previous call stopped, b would differ from a, which has
  // been generated twice by the same CGrain.
  ASSERT_EQ(S_OK, grain.GenerateEffectData(&setting, &b, 60, 40, 1.0f));
  const size_t bytes = static_cast<size_t>(a.pTexture.nStride) * a.pTexture.nHeight;
  // Equal sizes are asserted first, because memcmp would otherwise run past the end of the shorter
  // texture.
  ASSERT_EQ(static_cast<size_t>(b.pTexture.nStride) * b.pTexture.nHeight, bytes);
  EXPECT_EQ(0, std::memcmp(a.pTexture.pBuffer, b.pTexture.pBuffer, bytes));
  const auto* values = reinterpret_cast<const unsigned short*>(a.pTexture.pBuffer);
  EXPECT_EQ(kPinnedTexture, std::vector<unsigned short>(values, values + kPinnedTexture.size()));
}

TEST(Grain, GenerationChecksItsArguments) {
  CGrain grain;
  CGrainSetting setting = MakeSetting(20);
  CGrainData data;
  EXPECT_EQ(E_POINTER, grain.GenerateEffectData(nullptr, &data, 10, 10, 1.0f));
  EXPECT_EQ(E_POINTER, grain.GenerateEffectData(&setting, nullptr, 10, 10, 1.0f));
  // Without the tables the contrast step has nothing to read; no texture is left.
  EXPECT_EQ(E_POINTER, grain.GenerateEffectData(&setting, &data, 10, 10, 1.0f));
  EXPECT_EQ(nullptr, data.pTexture.pBuffer);
}

// The expected value is in + weight(in) * mask / 255 * amount / 100 * r * (grain - 32768),
// truncated, with r = 1 at full ratio and 0.65 at ratio 0.5. Grain 40000 at amount 50 thus adds w
// * 0.5 * 7232, which is w * 3616.
TEST(Grain, PixelRule) {
  pipelinekit::ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = false;
  CGrain grain;
  CGrainData data;
  ASSERT_EQ(S_OK, data.InitEffectData());
  // Each case gives its three colour channels one value, so a single table entry serves the cases
  // at 30000.
  const double w = data.pToneWeightTable[30000];
  struct Case {
    const char* name;
    PIXEL in;
    unsigned short g;
    int mask;
    float ratio;
    double expected;
  } cases[] = {
      {"neutral grain", 30000, 32768, 255, 1.0f, 30000},
      {"mask 0", 30000, 40000, 0, 1.0f, 30000},
      {"black", 0, 40000, 255, 1.0f, 0},
      {"white", 65535, 20000, 255, 1.0f, 65535},
      {"mid-grey full", 30000, 40000, 255, 1.0f, std::trunc(30000 + w * 0.5 * 7232)},
      {"half mask", 30000, 20000, 128, 1.0f, std::trunc(30000 + w * 128.0 / 255 * 0.5 * -12768)},
      {"reduced ratio", 30000, 40000, 255, 0.5f, std::trunc(30000 + w * 0.5 * 0.65 * 7232)},
  };
  CGrainSetting setting = MakeSetting(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTile tile = RandomTile(3, 2, 7);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        PIXEL* p = tile.at(x, y);
        p[0] = p[1] = p[2] = c.in;
      }
    TestTile out = tile;
    // The filler differs from the expected colours, so a pixel that was skipped shows up, and so
    // does a write to alpha.
    for (PIXEL& v : out.px) v = 0x5A5A;
    TestMask mask = FilledMask(3, 2, 1, c.mask);
    GreyBuffer grainBuf(3, 2, c.g);
    tagPixelBuffer in = tile.Buffer(), outBuf = out.Buffer();
    ASSERT_EQ(S_OK, grain.ApplyGrainMask(in, outBuf, mask.Buffer(255), grainBuf.Buffer(), c.ratio, setting, data,
                                         tagROI{}));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const PIXEL* p = out.at(x, y);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(static_cast<PIXEL>(c.expected), p[ch]);
        EXPECT_EQ(0x5A5A, p[3]) << "alpha is never written";
      }
  }
  // The reduced-ratio offset is 0.65 of the full one.
  EXPECT_NEAR(0.65, (std::trunc(30000 + w * 0.5 * 0.65 * 7232) - 30000) / (std::trunc(30000 + w * 0.5 * 7232) - 30000),
              1e-3);
}

TEST(Grain, TileReadsTheGrainAtItsOwnPlace) {
  pipelinekit::ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = false;
  CGrain grain;
  CGrainData data;
  ASSERT_EQ(S_OK, data.InitEffectData());
  CGrainSetting setting = MakeSetting(80);
  GreyBuffer grainBuf(9, 7, 32768);
  // The 63 samples all differ and stay within 16 bits, the last being 20000 + 613 * 62 = 58006, so
  // reading from a wrong place changes the result.
  for (size_t i = 0; i < grainBuf.px.size(); ++i) grainBuf.px[i] = static_cast<unsigned short>(20000 + 613 * i);
  TestTile whole = RandomTile(9, 7, 3);
  TestMask mask = FilledMask(9, 7, 2, 40000);
  TestTile expected = whole;
  tagPixelBuffer wholeIn = whole.Buffer(), wholeOut = expected.Buffer();
  ASSERT_EQ(S_OK, grain.ApplyGrainMask(wholeIn, wholeOut, mask.Buffer(65535), grainBuf.Buffer(), 1.0f, setting,
                                       data, tagROI{}));
  // The lower right part alone, placed at (4, 3).
  TestTile part = RandomTile(5, 4, 1);
  // Copies alpha along with the colours, because the final comparison covers all four channels.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) std::memcpy(part.at(x, y), whole.at(x + 4, y + 3), 4 * sizeof(PIXEL));
  TestMask partMask = FilledMask(5, 4, 2, 40000);
  tagPixelBuffer partBuf = part.Buffer();
  tagROI roi{};
  // The grain buffer is still the whole 9 by 7 one. Tile pixel (0, 0) has to read sample 3 * 9 + 4
  // = 31, which is 39003; without the offset it would read 20000.
  roi.nLeft = 4;
  roi.nTop = 3;
  ASSERT_EQ(S_OK,
            grain.ApplyGrainMask(partBuf, partBuf, partMask.Buffer(65535), grainBuf.Buffer(), 1.0f, setting, data, roi));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(expected.at(x + 4, y + 3)[ch], part.at(x, y)[ch]);
}

TEST(Grain, StripesEqualTheInlineLoop) {
  pipelinekit::ScopedSwitches switches;
  CGrain grain;
  CGrainSetting setting = MakeSetting(100);
  CGrainData data;
  ASSERT_EQ(S_OK, data.InitEffectData());
  ASSERT_EQ(S_OK, grain.GenerateEffectData(&setting, &data, 53, 41, 1.0f));
  TestTile src = RandomTile(37, 23, 11);
  TestMask mask = FilledMask(37, 23, 1, 0);
  // A mask that varies from pixel to pixel exposes a stripe that starts at the wrong row. The
  // modulo keeps values within a byte: (36, 22) gives 494 % 256 = 238.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) mask.Set(x, y, (x * 7 + y * 11) % 256);
  tagROI roi{};
  roi.nLeft = 1;
  roi.nTop = 2;
  RetouchModuleInfo::s_bEnableSBMT = false;
  TestTile reference = src;
  tagPixelBuffer in = src.Buffer(), out = reference.Buffer();
  ASSERT_EQ(S_OK, grain.ApplyGrainMask(in, out, mask.Buffer(255), data.pTexture, 1.0f, setting, data, roi));
  // Without this check, the comparisons below would also pass if neither path changed anything.
  EXPECT_NE(src.px, reference.px);
  RetouchModuleInfo::s_bEnableSBMT = true;
  // The pixels must not depend on the pool setting, so each run starts from a fresh copy of src
  // and is held to the inline result exactly.
  for (int threads : {1, 2, 0}) {
    SCOPED_TRACE(threads);
    pipelinekit::SetPoolThreads(threads);
    TestTile striped = src;
    tagPixelBuffer stripedOut = striped.Buffer();
    ASSERT_EQ(S_OK, grain.ApplyGrainMask(in, stripedOut, mask.Buffer(255), data.pTexture, 1.0f, setting, data, roi));
    EXPECT_EQ(reference.px, striped.px);
  }
}

TEST(Grain, ApplyRefusesMissingBuffers) {
  CGrain grain;
  CGrainSetting setting = MakeSetting(50);
  CGrainData data;
  TestTile tile = RandomTile(2, 2, 1);
  TestMask mask = FilledMask(2, 2, 1, 255);
  GreyBuffer grainBuf(2, 2, 40000);
  tagPixelBuffer buf = tile.Buffer();
  // Has to run before InitEffectData, since here the missing tables are the cause of the refusal;
  // the later calls have tables and lack a buffer.
  EXPECT_EQ(E_POINTER,
            grain.ApplyGrainMask(buf, buf, mask.Buffer(255), grainBuf.Buffer(), 1.0f, setting, data, tagROI{}));
  ASSERT_EQ(S_OK, data.InitEffectData());
  EXPECT_EQ(E_POINTER, grain.ApplyGrainMask(buf, buf, tagBufferData{}, grainBuf.Buffer(), 1.0f, setting, data, tagROI{}));
  EXPECT_EQ(E_POINTER, grain.ApplyGrainMask(buf, buf, mask.Buffer(255), tagBufferData{}, 1.0f, setting, data, tagROI{}));
}

TEST(GrainSetting, EqualityCopyAndRecord) {
  CGrainSetting base = MakeSetting(30, 25, 50);
  // IsEqual is overloaded on the pointer's static type, so the casts choose the comparison: as
  // CBaseTaskInfo the amount counts, as CBaseEffectSetting it does not, because the amount plays
  // no part in the texture.
  EXPECT_TRUE(base.IsEqual(static_cast<const CBaseTaskInfo*>(&base)));
  CGrainSetting amount = MakeSetting(70, 25, 50);
  EXPECT_FALSE(base.IsEqual(static_cast<const CBaseTaskInfo*>(&amount))) << "a new amount renders anew";
  EXPECT_TRUE(base.IsEqual(static_cast<const CBaseEffectSetting*>(&amount))) << "the amount keeps the texture";
  // A difference of 0.002 in radius or strength must already count as a change.
  CGrainSetting radius = MakeSetting(30, 25.002, 50);
  EXPECT_FALSE(base.IsEqual(static_cast<const CBaseTaskInfo*>(&radius)));
  CGrainSetting strength = MakeSetting(30, 25, 50.002);
  EXPECT_FALSE(base.IsEqual(static_cast<const CBaseTaskInfo*>(&strength)));
  EXPECT_FALSE(base.IsEqual(static_cast<const CBaseTaskInfo*>(nullptr)));
  // Amount 0 is enough for no effect, although radius and strength keep their non-zero defaults.
  EXPECT_TRUE(CGrain::IsNoEffect(MakeSetting(0)));
  EXPECT_FALSE(CGrain::IsNoEffect(MakeSetting(1)));

  // The caller owns what DeepCopy returns, hence the unique_ptr.
  std::unique_ptr<CBaseTaskInfo> copy(base.DeepCopy());
  ASSERT_NE(nullptr, copy);
  tagTaskInfo record;
  ASSERT_EQ(S_OK, copy->GetTrTaskInfo(record));
  EXPECT_EQ(FUNCTION_SET_GRAIN, record.functionId);
  EXPECT_EQ(EFFECT_VERSION_6, record.effectVersion);
  EXPECT_EQ(30.0, record.MaskGrainSetting.dAmount);
  EXPECT_EQ(25.0, record.MaskGrainSetting.dRadius);
  EXPECT_EQ(50.0, record.MaskGrainSetting.dStrength);
  EXPECT_EQ(1, record.MaskGrainSetting.nMaskID);
  EXPECT_EQ(base.m_vecMaskType, static_cast<CGrainSetting*>(copy.get())->m_vecMaskType);

  // Building from a null pointer is allowed and leaves a setting with ID 0, which DeepCopy answers
  // with null.
  CGrainSetting empty(static_cast<const CGrainSetting*>(nullptr));
  EXPECT_EQ(0, empty.nSettingID);
  EXPECT_EQ(nullptr, empty.DeepCopy());
}
