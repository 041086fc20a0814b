#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../src/CubicPair.h"
#include "LogCapture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/geometry/WarpingHandler.h"
#include "retouch/common/ImageInterpolation.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "platform/HostInfo.h"

namespace {

// A picture that owns its samples; every pixel distinct, alpha included.
struct Picture {
  std::vector<PIXEL> samples;
  tagPixelBuffer buffer;
  Picture(int w, int h, bool bFill = true) : samples(static_cast<size_t>(w) * h * 4 + 8) {
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = w * 4;
    buffer.nChannelNumber = 4;
    buffer.nColorDepth = 16;
    buffer.nChannelBoundary = 65535;
    buffer.pBuffer = samples.data();
    if (!bFill) return;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) At(x, y)[c] = static_cast<PIXEL>(1000 * x + 700 * y + 101 * c + 5000);
  }
  PIXEL* At(int x, int y) { return samples.data() + static_cast<size_t>(y) * buffer.nStride + 4 * x; }
};

// A full field of w x h vectors from fn(x, y), and optionally an area.
struct Info {
  CWarpInfoData data;
  Info(int w, int h, const std::function<WarpVector(int, int)>& fn = nullptr) {
    EXPECT_EQ(data.SizeField(w, h), S_OK);
    if (fn)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) data.warpVectorData.pWarpVector[y * w + x] = fn(x, y);
  }
  void SetArea(const tagVxRECT& rect, WarpVector v) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    auto* p = static_cast<WarpVector*>(std::malloc(sizeof(WarpVector) * w * h));
    for (int i = 0; i < w * h; ++i) p[i] = v;
    data.warpAreaVectorData = tagWarpVectorData{w, h, w, p, rect};
  }
};

// The four ways the application runs, by the two switches.
struct Mode {
  const char* name;
  bool bStripes;
  bool bPairs;
};
const Mode kModes[] = {{"whole plain", false, false},
                       {"whole pairs", false, true},
                       {"stripes plain", true, false},
                       {"stripes pairs", true, true}};

class ScopedMode {
 public:
  explicit ScopedMode(const Mode& mode) : m_nSSE(RetouchModuleInfo::s_nSSEVersion) {
    RetouchModuleInfo::s_bEnableSBMT = mode.bStripes;
    RetouchModuleInfo::s_nSSEVersion = mode.bPairs ? 5 : 0;
  }
  ~ScopedMode() { RetouchModuleInfo::s_nSSEVersion = m_nSSE; }

 private:
  pipelinekit::ScopedSwitches m_switches;
  int m_nSSE;
};

HRESULT Apply(const Picture& src, Picture& dst, const CWarpInfoData* pInfo, tagVxRECT rect) {
  CWarpingHandler handler(nullptr, 1.0f);
  return handler.ApplyWarp(src.buffer, dst.buffer, pInfo, rect);
}

void ExpectPixel(Picture& dst, int dx, int dy, const PIXEL* expected, const std::string& where) {
  for (int c = 0; c < 4; ++c) EXPECT_EQ(dst.At(dx, dy)[c], expected[c]) << where << " channel " << c;
}

}  // namespace

TEST(WarpApply, ZeroFieldCopiesTheBlockInEveryMode) {
  Picture src(11, 9);
  Info info(11, 9);
  for (const Mode& mode : kModes) {
    ScopedMode scoped(mode);
    Picture dst(7, 5, false);
    ASSERT_EQ(Apply(src, dst, &info.data, tagVxRECT{3, 2, 0, 0}), S_OK) << mode.name;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ExpectPixel(dst, x, y, src.At(x + 3, y + 2), mode.name);
  }
}

TEST(WarpApply, DisplacementOffThePictureSamplesTheBorder) {
  Picture src(10, 8);
  Info info(10, 8, [](int, int) { return WarpVector{-1000.0f, 0.0f}; });
  for (const Mode& mode : kModes) {
    ScopedMode scoped(mode);
    Picture dst(10, 8, false);
    ASSERT_EQ(Apply(src, dst, &info.data, tagVxRECT{}), S_OK) << mode.name;
    for (int y = 0; y < 8; ++y)
      for (int x = 1; x < 10; ++x) ExpectPixel(dst, x, y, src.At(0, y), mode.name);
  }
}

// A field half as wide and high as the picture: one field unit is two
// source pixels.
TEST(WarpApply, CoarserFieldStretchesTheDisplacement) {
  Picture src(13, 9);
  Info info(7, 5, [](int, int) { return WarpVector{1.0f, 0.0f}; });
  for (const Mode& mode : kModes) {
    ScopedMode scoped(mode);
    Picture dst(13, 9, false);
    ASSERT_EQ(Apply(src, dst, &info.data, tagVxRECT{}), S_OK) << mode.name;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) ExpectPixel(dst, x, y, src.At(std::min(x + 2, 12), y), mode.name);
  }
}

// Inside the area the area's vectors apply; a position whose right or lower
// neighbour would leave the area reads the full field (zero here).
TEST(WarpApply, AreaEdgeRowAndColumnUseTheFullField) {
  Picture src(12, 12);
  Info info(12, 12);
  info.SetArea(tagVxRECT{2, 2, 7, 7}, WarpVector{1.0f, 1.0f});
  // From column 1 the pairs (1, 2) and (5, 6) straddle the area's edge.
  for (int left : {0, 1})
    for (const Mode& mode : kModes) {
      ScopedMode scoped(mode);
      Picture dst(12 - left, 12, false);
      ASSERT_EQ(Apply(src, dst, &info.data, tagVxRECT{left, 0, 0, 0}), S_OK) << mode.name;
      for (int y = 0; y < 12; ++y)
        for (int x = left; x < 12; ++x) {
          const bool bInArea = x >= 2 && y >= 2 && x < 6 && y < 6;
          ExpectPixel(dst, x - left, y, bInArea ? src.At(x + 1, y + 1) : src.At(x, y),
                      std::string(mode.name) + " at " + std::to_string(x) + "," + std::to_string(y));
        }
    }
}

TEST(WarpApply, OnePixelWideSourceUsesScaleOne) {
  Picture src(1, 6);
  Info info(1, 6, [](int, int) { return WarpVector{0.0f, 2.0f}; });
  for (const Mode& mode : kModes) {
    ScopedMode scoped(mode);
    Picture dst(1, 6, false);
    ASSERT_EQ(Apply(src, dst, &info.data, tagVxRECT{}), S_OK) << mode.name;
    for (int y = 0; y < 6; ++y) EXPECT_EQ(dst.At(0, y)[3], src.At(0, std::min(y + 2, 5))[3]) << mode.name;
  }
}

TEST(WarpApply, RefusesMissingDataAndBlocksOutsideTheSource) {
  Picture src(8, 6);
  Info info(8, 6);
  CWarpInfoData empty;
  struct Case {
    const char* name;
    const CWarpInfoData* pInfo;
    tagVxRECT rect;
    int w, h;
    HRESULT hr;
  } cases[] = {
      {"no info", nullptr, {}, 8, 6, E_POINTER},
      {"no field", &empty, {}, 8, 6, E_POINTER},
      {"negative left", &info.data, {-1, 0, 0, 0}, 4, 4, E_INVALIDARG},
      {"past the right", &info.data, {5, 0, 0, 0}, 4, 4, E_INVALIDARG},
      {"past the bottom", &info.data, {0, 3, 0, 0}, 4, 4, E_INVALIDARG},
      {"exactly inside", &info.data, {4, 2, 0, 0}, 4, 4, S_OK},
  };
  for (const Mode& mode : kModes) {
    ScopedMode scoped(mode);
    for (const Case& c : cases) {
      LogCapture log;
      Picture dst(c.w, c.h, false);
      EXPECT_EQ(Apply(src, dst, c.pInfo, c.rect), c.hr) << mode.name << ": " << c.name;
    }
  }
}

TEST(WarpApply, BilinearVectorUsesOnlyTheNeighboursTheFieldHas) {
  const WarpVector field[4] = {{0, 0}, {4, 8}, {2, 2}, {6, 10}};
  const tagVxRECT rect{0, 0, 2, 2};
  double dx = 0, dy = 0;
  ASSERT_EQ(CWarpingHandler::m_fnBilinear_WarpVector(0.5, 0.5, field, 2, rect, dx, dy), S_OK);
  EXPECT_DOUBLE_EQ(dx, 3.0);
  EXPECT_DOUBLE_EQ(dy, 5.0);
  // Last column and row: no right or lower neighbour, the vector itself.
  ASSERT_EQ(CWarpingHandler::m_fnBilinear_WarpVector(1.0, 1.0, field, 2, rect, dx, dy), S_OK);
  EXPECT_DOUBLE_EQ(dx, 6.0);
  EXPECT_DOUBLE_EQ(dy, 10.0);
  float dxy[4] = {0.5f, 0.0f, 1.0f, 0.5f};
  ASSERT_EQ(CWarpingHandler::m_fnBilinear_WarpVector_SSE4_2pix(field, 2, rect, dxy), S_OK);
  EXPECT_FLOAT_EQ(dxy[0], 2.0f);
  EXPECT_FLOAT_EQ(dxy[1], 4.0f);
  EXPECT_FLOAT_EQ(dxy[2], 5.0f);
  EXPECT_FLOAT_EQ(dxy[3], 9.0f);
  float zero[4] = {0.0f, 0.0f, 0.2f, 0.0f};
  const WarpVector none[4] = {};
  EXPECT_EQ(CWarpingHandler::m_fnBilinear_WarpVector_SSE4_2pix(none, 2, rect, zero), S_FALSE);
  EXPECT_FLOAT_EQ(zero[2], 0.2f);
  LogCapture log;
  EXPECT_EQ(CWarpingHandler::m_fnBilinear_WarpVector(0, 0, nullptr, 2, rect, dx, dy), E_POINTER);
  EXPECT_EQ(CWarpingHandler::m_fnBilinear_WarpVector_SSE4_2pix(field, 2, rect, nullptr), E_POINTER);
}

namespace {
// A smooth swirl with an area over part of it, on a picture of smooth
// colour, so that single precision moves a sample by little.
struct SmoothCase {
  Picture src{37, 23};
  Info info{37, 23, [](int x, int y) {
              return WarpVector{static_cast<float>(2.0 * std::sin(y * 0.3)), static_cast<float>(1.5 * std::cos(x * 0.2))};
            }};
  SmoothCase() {
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x)
        for (int c = 0; c < 4; ++c)
          src.At(x, y)[c] = static_cast<PIXEL>(20000 + 15000 * std::sin(x * 0.17 + c) * std::cos(y * 0.13));
    info.SetArea(tagVxRECT{5, 4, 20, 15}, WarpVector{1.5f, -0.75f});
  }
};

std::vector<PIXEL> Render(const SmoothCase& s, const Mode& mode, int nPool, int w, int h, tagVxRECT rect) {
  ScopedMode scoped(mode);
  pipelinekit::SetPoolThreads(nPool);
  Picture dst(w, h, false);
  EXPECT_EQ(Apply(s.src, dst, &s.info.data, rect), S_OK) << mode.name;
  return dst.samples;
}
}  // namespace

// The pair form works in single precision and truncates its colour: within
// 3 levels of 65535 of the double-precision form, odd widths included. The
// block keeps every sample position where both forms are bicubic (the pair
// sampler turns bilinear for both when one position nears the border).
TEST(WarpApply, PairsStayWithinSinglePrecisionOfThePlainForm) {
  SmoothCase s;
  for (int w : {29, 28, 9}) {
    const std::vector<PIXEL> plain = Render(s, kModes[0], 0, w, 15, tagVxRECT{3, 3, 0, 0});
    const std::vector<PIXEL> pairs = Render(s, kModes[1], 0, w, 15, tagVxRECT{3, 3, 0, 0});
    int nWorst = 0;
    for (size_t i = 0; i < plain.size(); ++i) nWorst = std::max(nWorst, std::abs(plain[i] - pairs[i]));
    EXPECT_LE(nWorst, 3) << "width " << w;
  }
}

TEST(WarpApply, StripesEqualTheWholeBlockAtEveryPoolSize) {
  SmoothCase s;
  for (int nForm = 0; nForm < 2; ++nForm) {
    const std::vector<PIXEL> whole = Render(s, kModes[nForm], 0, 29, 19, tagVxRECT{3, 2, 0, 0});
    for (int nPool : {1, 2, 0})
      EXPECT_EQ(Render(s, kModes[2 + nForm], nPool, 29, 19, tagVxRECT{3, 2, 0, 0}), whole)
          << kModes[2 + nForm].name << " pool " << nPool;
  }
}

// The two-position samplers give the bytes of the samplers they stand for:
// whole and fractional positions, the last ones of the cubic domain, pairs
// with one position outside it (both turn bilinear), two tensions, on a
// picture of unrelated samples; every channel of the one-channel form.
TEST(WarpApply, PairSamplersEqualThePerChannelOnes) {
  if (!vxsys::CpuAllows(vxsys::CpuFeature::kSSE41)) GTEST_SKIP() << "no SSE4.1";
  Picture src(12, 10, false);
  uint32_t seed = 7;
  for (PIXEL& v : src.samples) v = static_cast<PIXEL>((seed = seed * 1664525u + 1013904223u) >> 16);
  const PIXEL* p = src.buffer.pBuffer;
  const int S = src.buffer.nStride;
  const float positions[][4] = {{1, 1, 2, 1},          {4.25f, 3.5f, 5.75f, 3.5f}, {8.999f, 7.999f, 1.001f, 1.5f},
                                {0.5f, 4, 6.3f, 4.1f}, {9.0f, 2.2f, 3.3f, 8.0f},   {5.5f, 0.99f, 2.5f, 6.5f},
                                {7.1f, 6.9f, 2.6f, 1.4f}};
  for (float fTension : {0.5f, 1.0f})
    for (const auto& xy : positions) {
      SCOPED_TRACE(::testing::Message() << xy[0] << "," << xy[1] << " / " << xy[2] << "," << xy[3] << " tension "
                                        << fTension);
      PIXEL lanes[8] = {}, channels[8] = {};
      ASSERT_EQ(cubicpair::BGRA16(p, 12, 10, S, xy, lanes, fTension), S_OK);
      ASSERT_EQ(Bicubic_BGRA16b_2pix_SSE4(p, 12, 10, S, xy, channels, fTension), S_OK);
      for (int c : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(lanes[c], channels[c]) << "colour sample " << c;
      for (int c = 0; c < 4; ++c) {
        PIXEL pair[8] = {}, single[8] = {};
        ASSERT_EQ(cubicpair::Channel16(p + c, 12, 10, 4, S, xy, pair, fTension), S_OK);
        ASSERT_EQ(Bicubic_2pix_SSE4(p + c, 12, 10, 4, S, xy, single, fTension), S_OK);
        EXPECT_EQ(pair[0], single[0]) << "channel " << c;
        EXPECT_EQ(pair[4], single[4]) << "channel " << c;
      }
    }
}
