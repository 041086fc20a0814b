#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "LogCapture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/detail/Sharpness.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Owns the pixels of a plane or a tile.
struct Plane {
  std::vector<PIXEL> data;
  tagPixelBuffer buf;
  Plane(int w, int h, int channels, int boundary, PIXEL fill = 0) {
    data.assign(static_cast<size_t>(w) * h * channels, fill);
    buf.pBuffer = data.data();
    buf.nWidth = w;
    buf.nHeight = h;
    buf.nStride = w * channels;
    buf.nChannelNumber = channels;
    buf.nChannelBoundary = boundary;
    buf.nColorDepth = 16;
  }
};

struct IntPlane {
  std::vector<int> data;
  tagIntPixelBuffer buf;
  IntPlane(int w, int h, int fill = 0) {
    data.assign(static_cast<size_t>(w) * h, fill);
    buf.pBuffer = data.data();
    buf.nWidth = w;
    buf.nHeight = h;
    buf.nStride = w;
  }
};

// A tile with a different colour in every pixel and alpha 1234.
Plane PatternTile(int w, int h, int boundary) {
  Plane tile(w, h, 4, boundary);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      PIXEL* p = &tile.data[static_cast<size_t>(y * w + x) * 4];
      p[0] = static_cast<PIXEL>((x * 37 + y * 11) % (boundary + 1));
      p[1] = static_cast<PIXEL>((x * 5 + y * 53 + 100) % (boundary + 1));
      p[2] = static_cast<PIXEL>((x * 91 + y * 7 + 40) % (boundary + 1));
      p[3] = 1234 % (boundary + 1);
    }
  return tile;
}

CSharpenSetting Setting(int amount, int detail, int mask, int mode, int gray = 0) {
  CSharpenSetting s;
  s.m_Setting.nAmount = amount;
  s.m_Setting.fRadius = 2;
  s.m_Setting.nDetail = detail;
  s.m_Setting.nMask = mask;
  s.m_Setting.nOutputMode = mode;
  s.m_Setting.nOutputDiffGrayLevel = gray;
  return s;
}

// Restores the SIMD level a test forces.
struct ScopedSSE {
  int saved = RetouchModuleInfo::s_nSSEVersion;
  explicit ScopedSSE(int level) { RetouchModuleInfo::s_nSSEVersion = level; }
  ~ScopedSSE() { RetouchModuleInfo::s_nSSEVersion = saved; }
};

// The ways a staged operation can run: inline, stripes on pools of 1, 3 and
// all cores, each with and without the SSE4.1 forms.
template <class F>
void ForEveryWay(F f) {
  pipelinekit::ScopedSwitches switches;
  for (int sse : {0, 5})
    for (int threads : {-1, 1, 3, 0}) {
      SCOPED_TRACE(::testing::Message() << "sse " << sse << " threads " << threads);
      ScopedSSE level(sse);
      RetouchModuleInfo::s_bEnableSBMT = threads >= 0;
      pipelinekit::SetPoolThreads(threads < 0 ? 0 : threads);
      f(sse >= 5);
    }
}

TEST(SharpenSettingTest, ComparesValuesNotVersionsAndCopies) {
  CSharpenSetting a(Setting(40, 10, 0, 0));
  a.eFunctionID = FUNCTION_SET_SHARP;
  CSharpenSetting b(&a);
  b.eEffectVersion = EFFECT_VERSION_6;
  EXPECT_TRUE(a.IsEqual(&b));
  b.m_Setting.nMask = 1;
  EXPECT_FALSE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsEqual(nullptr));

  CSharpenSetting nan(a);
  nan.m_Setting.fRadius = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(nan.IsEqual(&nan));

  LogCapture log;
  const CSharpenSetting fromNull(static_cast<const CSharpenSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pSharpenSetting is nullptr!"));
  EXPECT_EQ(fromNull.DeepCopy(), nullptr);
  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(a.IsEqual(copy.get()));

  tagTaskInfo record{};
  EXPECT_EQ(a.GetTrTaskInfo(record), S_OK);
  EXPECT_EQ(record.functionId, FUNCTION_SET_SHARP);
  EXPECT_EQ(record.tagSharpenSetting.nAmount, 40);
  EXPECT_EQ(record.tagSharpenSetting.nDetail, 10);

  const CSharpenSetting fresh;
  EXPECT_EQ(fresh.nSettingID, 55);
  EXPECT_EQ(fresh.eEffectVersion, EFFECT_VERSION_3);
  EXPECT_EQ(fresh.m_Setting.fMidRadius, 8.0f);
}

TEST(SharpnessTest, NeighbourhoodAndBlurRadius) {
  const CSharpness effect;
  // A radius the blur refuses asks for no more than the largest it runs.
  const std::pair<float, int> sizes[] = {{2, 3},     {3.4f, 3}, {3.5f, 4}, {15, 15}, {16, 15}, {1e12f, 15},
                                         {std::numeric_limits<float>::infinity(), 15}};
  for (const auto& [radius, border] : sizes) {
    CSharpenSetting s;
    s.m_Setting.fRadius = radius;
    EXPECT_EQ(effect.GetNeighborSize(s), border) << radius;
  }
  std::vector<PIXEL> luma(16, 7);
  std::vector<int> image(16, -1);
  EXPECT_EQ(effect.GetBlurTenfold(luma.data(), image.data(), 4, 4, 4, 0.4f), E_INVALIDARG);
  EXPECT_EQ(effect.GetBlurTenfold(luma.data(), image.data(), 4, 4, 4, 15.5f), E_INVALIDARG);
  for (float bad : {1e12f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
    EXPECT_EQ(effect.GetBlurTenfold(luma.data(), image.data(), 4, 4, 4, bad), E_INVALIDARG) << bad;
  for (int v : image) EXPECT_EQ(v, -1);
  // 15.4 blurs with radius 15 (limited to the 4 x 4 plane): ten times the
  // constant; the plain blur keeps it.
  EXPECT_EQ(effect.GetBlurTenfold(luma.data(), image.data(), 4, 4, 4, 15.4f), S_OK);
  for (int v : image) EXPECT_EQ(v, 70);
  std::vector<PIXEL> blurred(16, 0);
  tagPixelBuffer src, dst;
  src.pBuffer = luma.data();
  dst.pBuffer = blurred.data();
  for (tagPixelBuffer* b : {&src, &dst}) b->nWidth = b->nHeight = b->nStride = 4;
  EXPECT_EQ(effect.GetBlur(src, dst, 2.0f), S_OK);
  EXPECT_EQ(blurred, luma);
  EXPECT_EQ(effect.GetBlur(src, dst, 16.0f), E_INVALIDARG);
}

// A luminance plane and a ten-fold "blur" whose edges spread over the bins.
struct EdgeImage {
  Plane luma;
  IntPlane image;
  EdgeImage(int w, int h, int boundary) : luma(w, h, 1, boundary), image(w, h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y * w + x);
        luma.data[i] = static_cast<PIXEL>((x * 97 + y * 31) % (boundary + 1));
        const int blur = (x * 13 + y * 71) % (boundary + 1);
        image.data[i] = blur * 10 + (x + y) % 10;
      }
  }
};

TEST(SharpnessInfoTest, DividersCountsAndHalves) {
  const CSharpness effect;
  for (int boundary : {65535, 255}) {
    SCOPED_TRACE(boundary);
    EdgeImage whole(23, 12, boundary);
    tagSharpnessInfo info;
    ForEveryWay([&](bool) {
      tagSharpnessInfo once;
      ASSERT_EQ(effect.GetSharpenessInfo(whole.luma.buf, whole.image.buf, once), S_OK);
      const int step = boundary == 255 ? 8 : 2048;
      for (int i = 0; i <= 32; ++i) ASSERT_EQ(once.nRangeDivider[i], i * step);

      // The top and bottom halves, one after the other, on one record.
      tagSharpnessInfo halves;
      for (int half = 0; half < 2; ++half) {
        tagPixelBuffer luma = whole.luma.buf;
        tagIntPixelBuffer image = whole.image.buf;
        luma.pBuffer += half * 6 * luma.nStride;
        image.pBuffer += half * 6 * image.nStride;
        luma.nHeight = image.nHeight = 6;
        ASSERT_EQ(effect.GetSharpenessInfo(luma, image, halves), S_OK);
      }
      uint64_t total = 0;
      for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(halves.nRangeNumber[k], once.nRangeNumber[k]);
        total += once.nRangeNumber[k];
      }
      EXPECT_EQ(total, 23u * 12u);
      EXPECT_EQ(halves.nPivot, once.nPivot);
      EXPECT_EQ(halves.nMaxEdge, once.nMaxEdge);
      EXPECT_EQ(halves.nMinEdge, once.nMinEdge);
      EXPECT_DOUBLE_EQ(halves.dBound, once.dBound);
      info = once;
    });
    // The pivot closes more than 80 % of the population.
    double below = 0;
    for (int k = 0; k < info.nPivot; ++k) below += info.dRangeRatio[k];
    EXPECT_GT(below, 0.8);
    EXPECT_GT(info.dBound, 0);
  }

  // No pixels: no shares and no bound, never 0 / 0.
  Plane luma(0, 0, 1, 65535);
  IntPlane image(0, 0);
  std::vector<PIXEL> one(1);
  std::vector<int> oneInt(1);
  luma.buf.pBuffer = one.data();
  image.buf.pBuffer = oneInt.data();
  tagSharpnessInfo empty;
  EXPECT_EQ(effect.GetSharpenessInfo(luma.buf, image.buf, empty), S_OK);
  EXPECT_EQ(empty.dBound, 0.0);
  for (double r : empty.dRangeRatio) EXPECT_EQ(r, 0.0);
  EXPECT_EQ(empty.nPivot, 1);

  LogCapture log;
  luma.buf.pBuffer = nullptr;
  EXPECT_EQ(effect.GetSharpenessInfo(luma.buf, image.buf, empty), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelLumChannelBuf.pBuffer is nullptr!"));
}

// Bin k counts the edges e = |luma - blur| with divider k <= e < divider
// k + 1, on the dividers the statistics make and on a caller's uneven ones;
// edges at or past the last divider are in no bin.
TEST(SharpnessInfoTest, BinsHoldTheEdgesBetweenTheirDividers) {
  const CSharpness effect;
  int uneven[33];
  for (int i = 0; i <= 32; ++i) uneven[i] = i * i * 40;
  struct Case {
    int boundary;
    const int* dividers;  // nullptr: the statistics' own
  };
  for (const Case& c : {Case{65535, nullptr}, Case{255, nullptr}, Case{1000, nullptr}, Case{65535, uneven}}) {
    SCOPED_TRACE(c.boundary);
    // A mixed picture, then one with a flat blur and every edge size from 0
    // to the boundary (each divider met exactly).
    EdgeImage mixed(41, 17, c.boundary), ramp(256, 256, c.boundary);
    for (size_t i = 0; i < ramp.luma.data.size(); ++i) {
      ramp.luma.data[i] = static_cast<PIXEL>(i % (c.boundary + 1));
      ramp.image.data[i] = 0;
    }
    for (const EdgeImage* pSource : {&mixed, &ramp}) ForEveryWay([&](bool) {
      const EdgeImage& source = *pSource;
      tagSharpnessInfo info;
      if (c.dividers) std::copy(c.dividers, c.dividers + 33, info.nRangeDivider);
      ASSERT_EQ(effect.GetSharpenessInfo(source.luma.buf, source.image.buf, info), S_OK);
      uint64_t expected[32] = {};
      for (size_t i = 0; i < source.luma.data.size(); ++i) {
        const int e = std::abs(source.luma.data[i] - source.image.data[i] / 10);
        for (int k = 0; k < 32; ++k)
          if (info.nRangeDivider[k] <= e && e < info.nRangeDivider[k + 1]) ++expected[k];
      }
      for (int k = 0; k < 32; ++k) EXPECT_EQ(info.nRangeNumber[k], expected[k]) << "bin " << k;
    });
  }
}

TEST(SharpnessEdgeTest, CompressesAbovePivotAndFormsAgree) {
  const CSharpness effect;
  EdgeImage source(23, 5, 65535);
  tagSharpnessInfo info;
  ASSERT_EQ(effect.GetSharpenessInfo(source.luma.buf, source.image.buf, info), S_OK);
  const int t = info.nRangeDivider[info.nPivot];

  std::vector<int> reference;
  ForEveryWay([&](bool sse) {
    IntPlane image = source.image;
    image.buf.pBuffer = image.data.data();
    ASSERT_EQ(effect.GetNormalEdge(source.luma.buf, image.buf, info), S_OK);
    if (reference.empty()) {
      reference = image.data;
      for (size_t i = 0; i < reference.size(); ++i) {
        const double d = source.luma.data[i] - source.image.data[i] / 10.0;
        if (std::fabs(d) <= t) {
          EXPECT_EQ(reference[i], static_cast<int>(d * 10)) << i;
        } else {
          EXPECT_LE(std::abs(reference[i]), static_cast<int>(info.dBound * 10) + 1) << i;
        }
      }
    }
    for (size_t i = 0; i < reference.size(); ++i) EXPECT_NEAR(image.data[i], reference[i], 1) << i;
  });

  // The largest edge is the divider itself: edges past it keep the size of
  // the divider instead of a division by zero.
  tagSharpnessInfo flat;
  flat.nRangeDivider[1] = 100;
  flat.nPivot = 1;
  flat.nMaxEdge = 100;
  flat.dBound = 150;
  Plane luma(5, 1, 1, 65535, 1000);
  ForEveryWay([&](bool) {
    IntPlane image(5, 1, (1000 - 100) * 10 - 5);  // edge 100.5
    ASSERT_EQ(effect.GetNormalEdge(luma.buf, image.buf, flat), S_OK);
    for (int v : image.data) EXPECT_EQ(v, 1000);
  });
}

// The apply stage on a flat luminance with a known ten-fold edge.
struct ApplyCase {
  Plane tile, luma, mask;
  IntPlane image;
  tagSharpnessInfo info;
  ApplyCase(int boundary, int edgeTenfold, PIXEL lumaValue, PIXEL maskValue)
      : tile(7, 3, 4, boundary), luma(7, 3, 1, boundary, lumaValue), mask(7, 3, 1, boundary, maskValue),
        image(7, 3, edgeTenfold) {
    info.dBound = 200;
  }
};

TEST(SharpnessApplyTest, ModesAndLimits) {
  const CSharpness effect;
  struct Case {
    const char* what;
    int boundary, edgeTenfold;
    PIXEL luma, mask;
    int amount, nMask, mode;
    int expected;
  };
  const Case cases[] = {
      // nDetail is 0 throughout: every edge passes; amount 20 adds it once.
      {"detail 0", 65535, 123, 1000, 0, 20, 0, 0, 1012},
      {"amount 0, mode 0", 65535, 5000, 1000, 0, 0, 0, 0, 1000},
      {"amount 0, mode 1", 65535, 5000, 1000, 0, 0, 0, 1, 1000},
      {"no mask in mode 4 is white", 255, 5000, 10, 3, 50, 0, 4, 255},
      // Modes 2 and 3 are one picture, around the default grey.
      {"mode 2 grey", 65535, 0, 10, 0, 50, 0, 2, 45875},
      {"mode 3 grey", 65535, 0, 10, 0, 50, 0, 3, 45875},
      {"mode 2 grey at 255", 255, 0, 10, 0, 50, 0, 2, 179},
      {"mode 3 grey at 255", 255, 0, 10, 0, 50, 0, 3, 179},
      {"a mask scales the difference", 65535, 1000, 1000, 32768, 40, 10, 0, 1100},
      {"mode 5 changes nothing", 65535, 5000, 1000, 0, 50, 0, 5, 1000},
  };
  ForEveryWay([&](bool) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      ApplyCase c(k.boundary, k.edgeTenfold, k.luma, k.mask);
      ASSERT_EQ(effect.ApplySharpeness(c.luma.buf, c.image.buf, c.mask.buf, c.tile.buf,
                                       Setting(k.amount, 0, k.nMask, k.mode), c.info),
                S_OK);
      EXPECT_EQ(c.info.dThreshold, 0);
      for (PIXEL v : c.luma.data) EXPECT_EQ(v, k.expected);
    }
  });

  ApplyCase c(255, 5000, 10, 0);
  EXPECT_EQ(effect.ApplySharpeness(c.luma.buf, c.image.buf, c.mask.buf, c.tile.buf, Setting(50, 0, 0, 2, 256), c.info),
            E_INVALIDARG);
  EXPECT_EQ(effect.ApplySharpeness(c.luma.buf, c.image.buf, c.mask.buf, c.tile.buf, Setting(-1, 0, 0, 0), c.info),
            E_INVALIDARG);
  for (PIXEL v : c.luma.data) EXPECT_EQ(v, 10);
  LogCapture log;
  c.mask.buf.pBuffer = nullptr;
  EXPECT_EQ(effect.ApplySharpeness(c.luma.buf, c.image.buf, c.mask.buf, c.tile.buf, Setting(50, 0, 0, 0), c.info),
            E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelMaskBuf.pBuffer is nullptr!"));
}

TEST(SharpnessOutputTest, GreyKeepsAlphaAndUnknownModeWritesNothing) {
  const CSharpness effect;
  Plane luma(6, 2, 1, 65535, 777);
  IntPlane c1(6, 2), c2(6, 2);
  ForEveryWay([&](bool) {
    Plane tile(6, 2, 4, 65535, 5);
    LogCapture log;
    EXPECT_EQ(effect.GetSharpnessOutput(luma.buf, c1.buf, c2.buf, tile.buf, Setting(0, 0, 0, 5)), S_OK);
    EXPECT_TRUE(log.Contains("CSharpness : GetSharpnessOutput incorrect output mode"));
    for (PIXEL v : tile.data) EXPECT_EQ(v, 5);

    EXPECT_EQ(effect.GetSharpnessOutput(luma.buf, c1.buf, c2.buf, tile.buf, Setting(0, 0, 0, 2)), S_OK);
    for (size_t i = 0; i < tile.data.size(); ++i) EXPECT_EQ(tile.data[i], i % 4 == 3 ? 5 : 777) << i;

    // A device tile receives the grey in its host copy.
    Plane host(6, 2, 4, 65535, 5);
    tagPixelBuffer device = host.buf;
    device.pOclBuffer = host.data.data();
    device.pBuffer = nullptr;
    EXPECT_EQ(effect.m_fnToGrayOutput(luma.buf, device), S_OK);
    EXPECT_EQ(host.data[0], 777);
    EXPECT_EQ(host.data[3], 5);
    device.pOclBuffer = nullptr;
    EXPECT_EQ(effect.m_fnToGrayOutput(luma.buf, device), E_POINTER);
  });
}

TEST(SharpnessSpacesTest, YuvValuesAndRoundTripOnDeviceTile) {
  const CSharpness effect;
  struct Case {
    PIXEL b, g, r;
    int y, u, v;
  };
  const Case cases[] = {{0, 0, 0, 0, 128, 128}, {255, 255, 255, 255, 127, 127}, {0, 0, 255, 76, 84, 255}};
  ForEveryWay([&](bool) {
    for (const Case& c : cases) {
      Plane tile(5, 1, 4, 255);
      for (int x = 0; x < 5; ++x) {
        tile.data[x * 4] = c.b;
        tile.data[x * 4 + 1] = c.g;
        tile.data[x * 4 + 2] = c.r;
        tile.data[x * 4 + 3] = 9;
      }
      Plane luma(5, 1, 1, 255);
      IntPlane u(5, 1), v(5, 1);
      ASSERT_EQ(effect.RGBToLumiColorSpace(tile.buf, luma.buf, u.buf, v.buf), S_OK);
      EXPECT_EQ(luma.buf.eColorSpace, sRGB_SPACE);
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(luma.data[x], c.y);
        EXPECT_EQ(u.data[x], c.u);
        EXPECT_EQ(v.data[x], c.v);
      }
      Plane back(5, 1, 4, 255, 9);
      tagPixelBuffer device = back.buf;
      device.pOclBuffer = back.data.data();
      device.pBuffer = nullptr;
      ASSERT_EQ(effect.m_fnYUVToRGB(luma.buf, u.buf, v.buf, device), S_OK);
      for (int x = 0; x < 5; ++x) {
        EXPECT_NEAR(back.data[x * 4], c.b, 2);
        EXPECT_NEAR(back.data[x * 4 + 1], c.g, 2);
        EXPECT_NEAR(back.data[x * 4 + 2], c.r, 2);
        EXPECT_EQ(back.data[x * 4 + 3], 9);
      }
    }
  });

  // Every plane must cover the tile.
  Plane tile(5, 2, 4, 255);
  Plane narrow(4, 2, 1, 255, 3);
  Plane luma(5, 2, 1, 255, 3);
  IntPlane u(5, 2), v(5, 2), narrowU(4, 2);
  EXPECT_EQ(effect.RGBToLumiColorSpace(tile.buf, narrow.buf, u.buf, v.buf), E_INVALIDARG);
  EXPECT_EQ(effect.RGBToLumiColorSpace(tile.buf, luma.buf, narrowU.buf, v.buf), E_INVALIDARG);
  for (PIXEL p : narrow.data) EXPECT_EQ(p, 3);
  for (PIXEL p : luma.data) EXPECT_EQ(p, 3);
}

TEST(SharpnessSpacesTest, LabFormsAgreeAndKeepAlpha) {
  const CSharpness effect;
  const Plane tile = PatternTile(7, 3, 65535);
  std::vector<PIXEL> refLuma, refTile;
  ForEveryWay([&](bool) {
    Plane luma(7, 3, 1, 65535);
    IntPlane a(7, 3), b(7, 3);
    ASSERT_EQ(effect.RGBToLumiColorSpace(tile.buf, luma.buf, a.buf, b.buf), S_OK);
    EXPECT_EQ(luma.buf.eColorSpace, ROMMRGB_SPACE);
    Plane out(7, 3, 4, 65535, 4321);
    ASSERT_EQ(effect.LumiColorSpaceToRGB(luma.buf, a.buf, b.buf, out.buf), S_OK);
    if (refLuma.empty()) {
      refLuma = luma.data;
      refTile = out.data;
    }
    for (size_t i = 0; i < refLuma.size(); ++i) EXPECT_NEAR(luma.data[i], refLuma[i], 1) << i;
    for (size_t i = 0; i < out.data.size(); ++i) {
      if (i % 4 == 3) {
        EXPECT_EQ(out.data[i], 4321) << i;
      } else {
        EXPECT_NEAR(out.data[i], refTile[i], 2) << i;
        // Every pixel of the row tails was converted.
        EXPECT_NEAR(out.data[i], tile.data[i], 300) << i;
      }
    }
  });
}

}  // namespace

namespace {

// While AVX2 forms are selected the SSE4.1 stripe jobs and the statistics
// stripe job refuse; the inline forms and the plain edge jobs still run.
TEST(SharpnessEdgeTest, SSE41FormsRefuseWhileAVX2IsSelected) {
  const CSharpness effect;
  EdgeImage source(9, 2, 65535);
  tagSharpnessInfo info;
  ASSERT_EQ(effect.GetSharpenessInfo(source.luma.buf, source.image.buf, info), S_OK);
  const bool saved = RetouchModuleInfo::s_bEnableAVX2;
  RetouchModuleInfo::s_bEnableAVX2 = true;
  ForEveryWay([&](bool sse) {
    IntPlane image = source.image;
    image.buf.pBuffer = image.data.data();
    const bool stripes = RetouchModuleInfo::s_bEnableSBMT;
    EXPECT_EQ(effect.GetNormalEdge(source.luma.buf, image.buf, info), sse && stripes ? E_NOTIMPL : S_OK);
    if (sse && stripes) {
      EXPECT_EQ(image.data, source.image.data);
    }
    tagSharpnessInfo refused;
    EXPECT_EQ(effect.GetSharpenessInfo(source.luma.buf, source.image.buf, refused), stripes ? E_NOTIMPL : S_OK);
  });
  RetouchModuleInfo::s_bEnableAVX2 = saved;
}

}  // namespace

namespace {

// Every mode, with and without a mask, on a width whose rows end in a tail:
// the SSE4.1 and striped forms stay within one of the plain inline form.
TEST(SharpnessApplyTest, FormsAgreeWithinOne) {
  const CSharpness effect;
  for (int boundary : {65535, 255}) {
    for (int mode = 0; mode <= 4; ++mode) {
      for (int nMask : {0, 40}) {
        SCOPED_TRACE(::testing::Message() << "boundary " << boundary << " mode " << mode << " mask " << nMask);
        Plane tile(11, 3, 4, boundary);
        Plane mask(11, 3, 1, boundary);
        IntPlane image(11, 3);
        Plane start(11, 3, 1, boundary);
        for (size_t i = 0; i < image.data.size(); ++i) {
          image.data[i] = static_cast<int>((i * 7919) % 4001) * (boundary / 255) - 2000 * (boundary / 255);
          mask.data[i] = static_cast<PIXEL>((i * 613) % (boundary + 1));
          start.data[i] = static_cast<PIXEL>((i * 4099) % (boundary + 1));
        }
        std::vector<PIXEL> reference;
        ForEveryWay([&](bool) {
          Plane luma = start;
          luma.buf.pBuffer = luma.data.data();
          tagSharpnessInfo info;
          info.dBound = 60.0 * boundary / 255;
          ASSERT_EQ(effect.ApplySharpeness(luma.buf, image.buf, mask.buf, tile.buf, Setting(70, 30, nMask, mode), info),
                    S_OK);
          if (reference.empty()) reference = luma.data;
          for (size_t i = 0; i < reference.size(); ++i) EXPECT_NEAR(luma.data[i], reference[i], 1) << i;
        });
      }
    }
  }
}

}  // namespace

namespace {

// Planes smaller than the tile they are walked over are refused before any
// pixel is touched.
TEST(SharpnessSpacesTest, PlanesSmallerThanTheTileAreRefused) {
  const CSharpness effect;
  Plane tile(6, 2, 4, 65535, 9);
  Plane luma(6, 2, 1, 65535, 3), narrow(5, 2, 1, 65535, 3), mask(6, 2, 1, 65535);
  IntPlane a(6, 2), b(6, 2), shortB(6, 1), image(6, 2, 100);
  tagSharpnessInfo info;
  EXPECT_EQ(effect.LumiColorSpaceToRGB(narrow.buf, a.buf, b.buf, tile.buf), E_INVALIDARG);
  EXPECT_EQ(effect.LumiColorSpaceToRGB(luma.buf, a.buf, shortB.buf, tile.buf), E_INVALIDARG);
  EXPECT_EQ(effect.m_fnToGrayOutput(narrow.buf, tile.buf), E_INVALIDARG);
  for (PIXEL v : tile.data) EXPECT_EQ(v, 9);
  EXPECT_EQ(effect.ApplySharpeness(narrow.buf, image.buf, mask.buf, tile.buf, Setting(50, 0, 0, 0), info),
            E_INVALIDARG);
  for (PIXEL v : narrow.data) EXPECT_EQ(v, 3);
}

}  // namespace

namespace {

CSharpenSetting WholeSetting(int amount, float radius, int mode, int mask = 0, int gray = 0) {
  CSharpenSetting s = Setting(amount, 0, mask, mode, gray);
  s.m_Setting.fRadius = radius;
  return s;
}

TEST(SharpnessWholeTest, RadiusOutsideOneToFifteenIsRefused) {
  const Plane src = PatternTile(9, 7, 65535);
  const signed char bAuto = 0;
  const struct {
    float radius;
    HRESULT hr;
  } cases[] = {{0.9f, E_INVALIDARG}, {15.1f, E_INVALIDARG}, {1.0f, S_OK}, {15.0f, S_OK}};
  for (const auto& c : cases) {
    Plane dst(9, 7, 4, 65535);
    CSharpness sharpness;
    EXPECT_EQ(sharpness.SetSharpeness(src.buf, dst.buf, WholeSetting(50, c.radius, 0), bAuto), c.hr) << c.radius;
  }
}

TEST(SharpnessWholeTest, ZeroAmountCopiesColourOrWritesNothing) {
  const Plane src = PatternTile(9, 7, 65535);
  const signed char bAuto = 0;
  CSharpness sharpness;
  Plane copy(9, 7, 4, 65535, 77);
  ASSERT_EQ(sharpness.SetSharpeness(src.buf, copy.buf, WholeSetting(0, 2, 0), bAuto), S_OK);
  for (size_t i = 0; i < copy.data.size(); ++i) EXPECT_EQ(copy.data[i], i % 4 == 3 ? 77 : src.data[i]) << i;
  Plane untouched(9, 7, 4, 65535, 77);
  ASSERT_EQ(sharpness.SetSharpeness(src.buf, untouched.buf, WholeSetting(0, 2, 2), bAuto), S_OK);
  for (PIXEL v : untouched.data) EXPECT_EQ(v, 77);
}

TEST(SharpnessWholeTest, TargetSmallerThanTheSourceIsRefused) {
  const Plane src = PatternTile(9, 7, 65535);
  Plane dst(8, 7, 4, 65535, 77);
  const signed char bAuto = 0;
  CSharpness sharpness;
  EXPECT_EQ(sharpness.SetSharpeness(src.buf, dst.buf, WholeSetting(50, 2, 0), bAuto), E_INVALIDARG);
  for (PIXEL v : dst.data) EXPECT_EQ(v, 77);
}

// A white point on a dark ground: its positive edge lifts the luminance
// past the boundary, which must be stored as the boundary.
TEST(SharpnessWholeTest, BrightPixelIsClampedNotWrapped) {
  Plane src(15, 15, 4, 65535, 3000);
  for (int c = 0; c < 3; ++c) src.data[(7 * 15 + 7) * 4 + c] = 65535;
  const signed char bAuto = 0;
  for (int mode : {0, 1}) {
    Plane dst(15, 15, 4, 65535);
    CSharpness sharpness;
    LogCapture log;
    ASSERT_EQ(sharpness.SetSharpeness(src.buf, dst.buf, WholeSetting(100, 1, mode), bAuto), S_OK);
    // The whole-buffer statistics report their threshold.
    EXPECT_TRUE(log.Contains("CSharpness : dAccumRatio (")) << mode;
    EXPECT_TRUE(log.Contains(") dThreshold (")) << mode;
    // Only that line: the staged statistics' own line is not written here.
    EXPECT_FALSE(log.Contains("CSharpness : dAccumRatio(")) << mode;
    // The grey output shows the luminance itself; the colour keeps the
    // point near white (the YUV round trip moves white by about 120).
    for (int c = 0; c < 3; ++c) EXPECT_GE(dst.data[(7 * 15 + 7) * 4 + c], mode == 1 ? 65535 : 65300) << mode << c;
    // The dark ground around the point is pushed down, not up.
    EXPECT_LE(dst.data[(7 * 15 + 6) * 4 + 1], 3000) << mode;
  }
}

// A flat image has no edge: the colour comes back through YUV, the difference outputs show the grey level shifted to 16 bits, the
// mask output shows the boundary without a mask.
TEST(SharpnessWholeTest, FlatImageOutputs) {
  Plane src(11, 6, 4, 65535);
  for (size_t i = 0; i < src.data.size(); i += 4) {
    src.data[i] = 20000;
    src.data[i + 1] = 30000;
    src.data[i + 2] = 40000;
  }
  const signed char bAuto = 0;
  const struct {
    int mode;
    int gray;
    int expected;  // grey value; -1: the source colour
  } cases[] = {{0, 0, -1}, {2, 100, 100 << 8}, {3, 40, 40 << 8}, {4, 0, 65535}};
  // The colour output without an edge is the YUV round trip.
  CSharpness sharpness;
  Plane Y(11, 6, 1, 65535);
  IntPlane U(11, 6), V(11, 6);
  Plane roundTrip(11, 6, 4, 65535);
  ASSERT_EQ(sharpness.m_fnRGBToYUV(src.buf, Y.buf, U.buf, V.buf), S_OK);
  ASSERT_EQ(sharpness.m_fnYUVToRGB(Y.buf, U.buf, V.buf, roundTrip.buf), S_OK);
  for (const auto& c : cases) {
    Plane dst(11, 6, 4, 65535);
    ASSERT_EQ(sharpness.SetSharpeness(src.buf, dst.buf, WholeSetting(60, 3, c.mode, 0, c.gray), bAuto), S_OK);
    for (size_t i = 0; i < dst.data.size(); ++i) {
      if (i % 4 == 3) continue;
      if (c.expected < 0)
        EXPECT_NEAR(dst.data[i], roundTrip.data[i], 1) << i;
      else
        EXPECT_EQ(dst.data[i], c.expected) << c.mode << " " << i;
    }
  }
}

// The blur is the integer Gaussian with renormalised borders: on a flat
// grey of 40000 at radius 3 its mask sums to 32767, so the interior columns,
// shifted instead of divided, come out at 39998 and carry an edge of 2, while
// the three border columns on each side stay exact. A float Gaussian would
// leave the whole picture flat.
TEST(SharpnessWholeTest, FlatGreyShowsTheIntegerBlursInteriorShortfall) {
  Plane src(15, 15, 4, 65535);
  for (size_t i = 0; i < src.data.size(); i += 4) src.data[i] = src.data[i + 1] = src.data[i + 2] = 40000;
  Plane dst(15, 15, 4, 65535);
  CSharpness sharpness;
  const signed char bAuto = 0;
  ASSERT_EQ(sharpness.SetSharpeness(src.buf, dst.buf, WholeSetting(60, 3, 2, 0, 100), bAuto), S_OK);
  // Grey level 100 << 8 plus (65535 - 25600) / 2048 (the bound) times the edge.
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x)
      EXPECT_EQ(dst.data[(y * 15 + x) * 4 + 1], x < 3 || x > 11 ? 25600 : 25638) << x << "," << y;
}

TEST(SharpnessWholeTest, ResizeSettingFollowsTheAreaRatio) {
  const struct {
    int sw, sh, dw, dh;
    HRESULT hr;
    float radius;
  } cases[] = {{100, 100, 100, 100, S_OK, 5.0f}, {100, 100, 200, 200, S_OK, 7.0f},
               {100, 100, 201, 200, S_OK, 9.0f}, {100, 100, 400, 400, S_OK, 9.0f},
               {100, 100, 401, 400, S_OK, 11.0f}, {0, 100, 200, 200, E_FAIL, 0},
               {100, 100, 200, 0, E_FAIL, 0}};
  for (const auto& c : cases) {
    tagSharpenSetting sharp;
    sharp.nDetail = 9;
    EXPECT_EQ(CSharpness::GetResizeSharpSetting(c.sw, c.sh, c.dw, c.dh, sharp), c.hr);
    if (c.hr != S_OK) continue;
    EXPECT_EQ(sharp.fRadius, c.radius) << c.dw << "x" << c.dh;
    EXPECT_EQ(sharp.nAmount, 25);
    EXPECT_EQ(sharp.fMidRadius, 8.0f);
    EXPECT_EQ(sharp.nDetail, 0);
  }
}

}  // namespace
