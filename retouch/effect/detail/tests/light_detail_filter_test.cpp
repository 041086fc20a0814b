// The light-detail filter (pyramid sizes, the 2x filters against their
// general rule, the collapse, the remapping and the colour ratio) and the
// light detail of versions 6 and 8 over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "LogCapture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/detail/LightDetailControl6.h"
#include "retouch/effect/detail/LightDetailFilter.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "ocl/OclBuffer.h"

namespace {

struct Tile {
  std::vector<PIXEL> px;
  tagPixelBuffer buffer;
  Tile(int w, int h) : px(static_cast<size_t>(4 * w * h), 0) {
    buffer.pBuffer = px.data();
    buffer.nWidth = w, buffer.nHeight = h, buffer.nStride = 4 * w;
    buffer.nChannelNumber = 4, buffer.nColorDepth = 16, buffer.nChannelBoundary = 65535;
  }
  PIXEL* At(int x, int y) { return px.data() + static_cast<size_t>(y) * buffer.nStride + 4 * x; }
};

// A picture with detail at every scale: a ramp, a disc and noise.
Tile Picture(int w, int h, unsigned seed) {
  Tile t(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-3000, 3000);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool disc = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4);
      const int base = 2000 + 40000 * x / w + (disc ? 15000 : 0);
      PIXEL* p = t.At(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<PIXEL>(std::clamp(base + noise(rng) + 3000 * c, 0, 65535));
      p[3] = static_cast<PIXEL>(1000 + x + y);
    }
  return t;
}

std::vector<float> RandomPlane(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> v(n);
  for (float& f : v) f = u(rng);
  return v;
}

// Saves and restores the SSE4.1 level besides the kit's switches.
struct Switches : pipelinekit::ScopedSwitches {
  int nSSE = RetouchModuleInfo::s_nSSEVersion;
  ~Switches() { RetouchModuleInfo::s_nSSEVersion = nSSE; }
};

CLightDetailFilter Filter(const LightDetail_ToneInfo* pFill = nullptr, const LightDetail_ToneInfo* pRecovery = nullptr) {
  CLightDetailFilter f;
  f.m_fAlpha = 12.0f, f.m_nIntensity = 4;
  f.m_pLDInfoFillLight = pFill, f.m_pLDInfoRecovery = pRecovery;
  return f;
}

TEST(PyramidFloatBuffer, LevelsHalveDownToTwentyPixelsAndAtMostEight) {
  struct Case {
    int w, h, levels, lastW, lastH;
  } cases[] = {{20, 300, 1, 20, 300}, {300, 17, 1, 300, 17}, {640, 480, 6, 20, 15}, {8000, 6000, 8, 62, 46}};
  for (const Case& c : cases) {
    CPyramidFloatBuffer pyr;
    ASSERT_EQ(pyr.CreatePyrBuffer(8, c.w, c.h, 1), S_OK) << c.w;
    EXPECT_EQ(pyr.m_nLevel, c.levels) << c.w;
    EXPECT_EQ(pyr.m_nWidth[c.levels - 1], c.lastW) << c.w;
    EXPECT_EQ(pyr.m_nHeight[c.levels - 1], c.lastH) << c.w;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pyr.m_pfPyr[i] != nullptr, i < c.levels) << c.w << " level " << i;
  }
  LogCapture log;
  CPyramidFloatBuffer pyr;
  EXPECT_EQ(pyr.CreatePyrBuffer(9, 640, 480, 1), E_INVALIDARG);
  EXPECT_TRUE(log.Contains("Exceed Pyramid Max Level"));
  EXPECT_EQ(pyr.m_nLevel, 0);
  EXPECT_EQ(pyr.m_pfPyr[0], nullptr);
}

// The 2x filters by their rule, tap by tap.
float DownRule(const std::vector<float>& s, int sw, int sh, int ch, int x, int y, int c) {
  const float k[4] = {1, 3, 3, 1};
  float sum = 0, div = 0;
  for (int r = 0; r < 4; ++r)
    for (int q = 0; q < 4; ++q) {
      const int row = 2 * y - 1 + r, col = 2 * x - 1 + q;
      if (row < 0 || row >= sh || col < 0 || col >= sw) continue;
      div += k[r] * k[q];
      sum += k[r] * k[q] * s[(static_cast<size_t>(row) * sw + col) * ch + c];
    }
  return div > 0 ? sum / div : 0;
}

float UpRule(const std::vector<float>& s, int sw, int sh, int dw, int dh, int ch, int x, int y, int c) {
  const float k[3] = {1, 2, 1};
  float sum = 0, div = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int row = y + dy, col = x + dx;
      if (row < 0 || row >= dh || col < 0 || col >= dw) continue;
      div += k[dy + 1] * k[dx + 1];
      if (row % 2 == 0 && col % 2 == 0 && col / 2 < sw && row / 2 < sh)
        sum += k[dy + 1] * k[dx + 1] * s[(static_cast<size_t>(row / 2) * sw + col / 2) * ch + c];
    }
  return div > 0 ? sum / div : sum;
}

TEST(LightDetailFilter, HalvingAndDoublingFollowTheirRuleWithAndWithoutStripes) {
  Switches switches;
  const CLightDetailFilter f = Filter();
  for (bool bStripes : {false, true})
    for (int ch : {1, 4}) {
      RetouchModuleInfo::s_bEnableSBMT = bStripes;
      pipelinekit::SetPoolThreads(3);
      SCOPED_TRACE(::testing::Message() << "stripes " << bStripes << " channels " << ch);
      const int sw = 27, sh = 13, dw = sw >> 1, dh = sh >> 1;
      const std::vector<float> src = RandomPlane(static_cast<size_t>(sw) * sh * ch, 3);
      std::vector<float> down(static_cast<size_t>(dw) * dh * ch, -1.0f);
      ASSERT_EQ(f.DownSample_2x_ALLCH(src.data(), sw, sh, down.data(), dw, dh, ch), S_OK);
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
          for (int c = 0; c < ch; ++c)
            ASSERT_NEAR(down[(static_cast<size_t>(y) * dw + x) * ch + c], DownRule(src, sw, sh, ch, x, y, c), 1e-6)
                << x << "," << y;
      // The expansion back into the odd-sized level: its last column and
      // row get no sample.
      std::vector<float> up(src.size(), -1.0f);
      ASSERT_EQ(f.UpSample_2x(down.data(), dw, dh, ch, up.data(), sw, sh, ch), S_OK);
      std::vector<float> sub = src;
      ASSERT_EQ(f.UpSample_2x_Sub(down.data(), dw, dh, ch, sub.data(), sw, sh, ch), S_OK);
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
          for (int c = 0; c < ch; ++c) {
            const size_t i = (static_cast<size_t>(y) * sw + x) * ch + c;
            ASSERT_NEAR(up[i], UpRule(down, dw, dh, sw, sh, ch, x, y, c), 1e-6) << x << "," << y;
            ASSERT_NEAR(sub[i], src[i] - up[i], 1e-6);
            if (x == sw - 1 || y == sh - 1) {
              ASSERT_EQ(up[i], 0.0f) << x << "," << y;
            }
          }
    }
}

// Remapped images all equal to the luminance blend into its Laplacian
// pyramid, which collapses back to it; a single level is left as it is.
TEST(LightDetailFilter, EqualImagesCollapseBackToTheLuminance) {
  const CLightDetailFilter f = Filter();
  for (auto [w, h] : {std::pair{67, 45}, std::pair{640, 48}, std::pair{19, 30}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    CPyramidFloatBuffer pyr;
    ASSERT_EQ(pyr.CreatePyrBuffer(8, w, h, 1), S_OK);
    const std::vector<float> lumi = RandomPlane(static_cast<size_t>(w) * h, 7);
    std::copy(lumi.begin(), lumi.end(), pyr.m_pfPyr[0]);
    std::vector<float> img(lumi.size() * 4);
    for (size_t i = 0; i < lumi.size(); ++i) std::fill(img.begin() + 4 * i, img.begin() + 4 * i + 4, lumi[i]);
    ASSERT_EQ(f.PyrBlending(&pyr, img.data(), w, h), S_OK);
    const std::vector<float> blended(pyr.m_pfPyr[0], pyr.m_pfPyr[0] + lumi.size());
    ASSERT_EQ(f.ContructImgFromPyr(&pyr), S_OK);
    for (size_t i = 0; i < lumi.size(); ++i) {
      ASSERT_NEAR(pyr.m_pfPyr[0][i], lumi[i], 2e-6) << i;
      if (pyr.m_nLevel == 1) {
        ASSERT_EQ(pyr.m_pfPyr[0][i], blended[i]) << i;
      }
    }
  }
  CPyramidFloatBuffer pyr;
  CLightDetailFilter none = Filter();
  none.m_nIntensity = 0;
  std::vector<float> img(16);
  ASSERT_EQ(pyr.CreatePyrBuffer(1, 4, 4, 1), S_OK);
  EXPECT_EQ(none.PyrBlending(&pyr, img.data(), 4, 4), E_INVALIDARG);
  EXPECT_EQ(none.ProcessImg(img.data(), 4, 4, img.data(), 65535), E_INVALIDARG);
}

// The blend picks the two images around the Gaussian value and goes on
// linearly past the last one.
TEST(LightDetailFilter, BlendInterpolatesBetweenTheBracketingImages) {
  const CLightDetailFilter f = Filter();
  CPyramidFloatBuffer pyr;
  ASSERT_EQ(pyr.CreatePyrBuffer(8, 3, 1, 1), S_OK);
  pyr.m_pfPyr[0][0] = 0.125f, pyr.m_pfPyr[0][1] = 0.6f, pyr.m_pfPyr[0][2] = 1.0f;
  std::vector<float> img = {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40};
  ASSERT_EQ(f.PyrBlending(&pyr, img.data(), 3, 1), S_OK);
  EXPECT_FLOAT_EQ(pyr.m_pfPyr[0][0], 15.0f);  // halfway between images 0 and 1
  EXPECT_FLOAT_EQ(pyr.m_pfPyr[0][1], 34.0f);  // 0.4 of the way from image 2 to 3
  EXPECT_FLOAT_EQ(pyr.m_pfPyr[0][2], 50.0f);  // k = 2, f = 2
}

// The SSE4.1 blend gives the plain blend's bytes for 4, 3 and 1 images,
// luminances below, on, between and beyond the images' steps, and a width
// that leaves a rest.
TEST(LightDetailFilter, FourPixelBlendGivesThePlainBytes) {
  Switches switches;
  const int w = 19, h = 7;
  std::vector<float> guide = RandomPlane(static_cast<size_t>(w) * h, 21);
  const float specials[] = {-0.3f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.7f, 1.0f / 3, 0.999999f, -0.0f};
  for (size_t i = 0; i < std::size(specials); ++i) guide[3 * i] = specials[i];
  for (int N : {4, 3, 1}) {
    CLightDetailFilter f = Filter();
    f.m_nIntensity = N;
    const std::vector<float> img = RandomPlane(guide.size() * N, 22 + N);
    std::vector<float> out[2];
    for (int nSSE : {0, 5}) {
      RetouchModuleInfo::s_nSSEVersion = nSSE;
      CPyramidFloatBuffer pyr;
      ASSERT_EQ(pyr.CreatePyrBuffer(8, w, h, 1), S_OK);
      ASSERT_EQ(pyr.m_nLevel, 1);
      std::copy(guide.begin(), guide.end(), pyr.m_pfPyr[0]);
      std::vector<float> images = img;
      ASSERT_EQ(f.PyrBlending(&pyr, images.data(), w, h), S_OK);
      out[nSSE != 0].assign(pyr.m_pfPyr[0], pyr.m_pfPyr[0] + guide.size());
    }
    EXPECT_EQ(out[1], out[0]) << N << " images";
  }
}

TEST(LightDetailFilter, RemappingSpreadsOnlyWhereTheCurvesMoveThePixel) {
  Switches switches;
  std::vector<int> identity(65536), lift(65536), lower(65536);
  for (int i = 0; i < 65536; ++i) identity[i] = i, lift[i] = std::min(65535, i + 200), lower[i] = std::max(0, i - 200);
  LightDetail_ToneInfo same, up, down;
  same.m_pnMappingTable = identity.data(), up.m_pnMappingTable = lift.data(), down.m_pnMappingTable = lower.data();
  // On a boundary of 1024, L x boundary is the whole level 256.
  const float L = 0.25f;
  struct Case {
    const LightDetail_ToneInfo *pFill, *pRecovery;
    bool bSpread;
  } cases[] = {{&same, &same, false}, {&up, &same, true}, {&same, &down, true}, {&up, &down, false}};
  for (int nSSE : {0, 5})
    for (const Case& c : cases) {
      RetouchModuleInfo::s_nSSEVersion = nSSE;
      SCOPED_TRACE(::testing::Message() << "sse " << nSSE << " spread " << c.bSpread);
      const CLightDetailFilter f = Filter(c.pFill, c.pRecovery);
      std::vector<float> lumi(1, L), img(4, -1.0f);
      ASSERT_EQ(f.ProcessImg_SSE4(lumi.data(), 1, 1, img.data(), 1024), S_OK);
      const float x = L * 1024.0f;
      const int j = static_cast<int>(x);
      const float dF = c.pFill->m_pnMappingTable[j] - x, dR = c.pRecovery->m_pnMappingTable[j] - x;
      const float t = (dF + dR) / 1024.0f;
      for (int k = 0; k < 4; ++k) {
        const double g = k / 4.0;
        const double expected = L + t + (c.bSpread ? 12.0 * std::fabs(t) * (L - g) * std::exp(-0.5 * (L - g) * (L - g)) : 0);
        EXPECT_NEAR(img[k], expected, 2e-6) << k;
      }
      if (!c.bSpread) {
        EXPECT_EQ(img[0], img[3]);
      }
      // Without tables every pixel gets the plain detail boost.
      const CLightDetailFilter plain = Filter();
      ASSERT_EQ(plain.ProcessImg_SSE4(lumi.data(), 1, 1, img.data(), 65535), S_OK);
      for (int k = 0; k < 4; ++k) {
        const double g = k / 4.0;
        EXPECT_NEAR(img[k], L + 12.0 * (L - g) * std::exp(-0.5 * (L - g) * (L - g)), 2e-6) << k;
      }
    }
}

TEST(LightDetailFilter, ColourRatioIsHeldToSeventyPercentAndTheBoundary) {
  Switches switches;
  for (int nSSE : {0, 5}) {
    RetouchModuleInfo::s_nSSEVersion = nSSE;
    // Five pixels, so that the SSE4.1 form also finishes one by itself.
    Tile src(5, 1), dst(5, 1);
    const PIXEL colours[5][3] = {{1000, 2000, 3000}, {15000, 30000, 60000}, {500, 500, 500}, {100, 200, 300}, {65535, 0, 0}};
    const float oldL[5] = {0.5f, 0.1f, 0.2f, 0.5f, 0.1f};
    const float newL[5] = {0.1f, 0.5f, 0.2f, 0.1f, 0.5f};
    for (int x = 0; x < 5; ++x) {
      std::copy(colours[x], colours[x] + 3, src.At(x, 0));
      dst.At(x, 0)[3] = 77;
    }
    CPyramidFloatBuffer pyr;
    ASSERT_EQ(pyr.CreatePyrBuffer(1, 5, 1, 1), S_OK);
    std::copy(newL, newL + 5, pyr.m_pfPyr[0]);
    const CLightDetailFilter f = Filter();
    ASSERT_EQ(f.ReintroduceColor_SSE4(src.buffer, &pyr, oldL, dst.buffer), S_OK);
    for (int x : {0, 3})
      for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.At(x, 0)[c], static_cast<int>(colours[x][c] * 0.7f)) << x;
    const PIXEL* bright = dst.At(1, 0);
    EXPECT_GE(bright[2], 65534);
    EXPECT_NEAR(bright[1] * 2.0, bright[2], 2.0);
    EXPECT_NEAR(bright[0] * 4.0, bright[2], 4.0);
    EXPECT_EQ(dst.At(2, 0)[0], 500) << "an unchanged luminance keeps the colour";
    EXPECT_GE(dst.At(4, 0)[0], 65534);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.At(x, 0)[3], 77) << "channel 3 is not written";
  }
}

// One table pair that lifts the shadows and pulls the highlights.
struct Curves {
  std::vector<int> fill, recovery;
  LightDetail_ToneInfo fillInfo, recoveryInfo;
  Curves() : fill(65536), recovery(65536) {
    for (int i = 0; i < 65536; ++i) {
      fill[i] = static_cast<int>(65535.0 * std::pow(i / 65535.0, 0.7));
      recovery[i] = static_cast<int>(65535.0 * std::pow(i / 65535.0, 1.3));
    }
    fillInfo.m_pnMappingTable = fill.data(), recoveryInfo.m_pnMappingTable = recovery.data();
  }
};

// The stripes and the SSE4.1 forms change nothing (the SSE4.1 remapping is
// held to one level); the filter changes the picture.
TEST(LightDetailFilter, StripesAndSSE41GiveThePlainResult) {
  Switches switches;
  Curves curves;
  const CLightDetailFilter f = Filter(&curves.fillInfo, &curves.recoveryInfo);
  Tile src = Picture(93, 71, 5);
  auto run = [&](bool bStripes, int nSSE, int nThreads) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    RetouchModuleInfo::s_nSSEVersion = nSSE;
    pipelinekit::SetPoolThreads(nThreads);
    Tile dst(93, 71);
    EXPECT_EQ(f.ApplyEffect(src.buffer, dst.buffer), S_OK);
    return dst.px;
  };
  const std::vector<PIXEL> plain = run(false, 0, 1);
  EXPECT_EQ(run(true, 0, 2), plain);
  EXPECT_EQ(run(true, 0, 0), plain);
  const std::vector<PIXEL> sse = run(true, 5, 0);
  EXPECT_EQ(run(false, 5, 1), sse);
  int nChanged = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i % 4 == 3) continue;
    ASSERT_NEAR(sse[i], plain[i], 1) << i;
    nChanged += plain[i] != src.px[i];
  }
  EXPECT_GT(nChanged, static_cast<int>(plain.size() / 2));
  // In place gives the same colours.
  RetouchModuleInfo::s_nSSEVersion = 0;
  Tile inPlace = src;
  inPlace.buffer.pBuffer = inPlace.px.data();
  ASSERT_EQ(f.ApplyEffect(inPlace.buffer, inPlace.buffer), S_OK);
  for (size_t i = 0; i < plain.size(); ++i)
    if (i % 4 != 3) {
      ASSERT_EQ(inPlace.px[i], plain[i]) << i;
    }
  Tile small(92, 71);
  EXPECT_EQ(f.ApplyEffect(src.buffer, small.buffer), E_INVALIDARG) << "a target of another size";
}

// The SSE4.1 remapping's four-pixel steps (and the eight-pixel steps where
// the processor has AVX2) give each pixel the bytes of its one-pixel form: luminances on and between the table's entries, at both
// ends, and where the curves cancel, with and without the curves.
TEST(LightDetailFilter, FourPixelRemappingGivesTheOnePixelBytes) {
  Curves curves;
  // A pair that cancels on the first half of the tones and lifts the rest.
  Curves cancel;
  for (int i = 0; i < 65536; ++i) {
    cancel.fill[i] = i < 32768 ? i + 500 : std::min(65535, i + 2000);
    cancel.recovery[i] = i < 32768 ? i - 500 : i;
  }
  std::vector<float> lumi = RandomPlane(64, 8);
  for (float v : {0.0f, 1.0f, 0.5f, 1.0f / 65535, 1000.0f / 65535, 0.49999f, 0.75f, 1.5f}) lumi.push_back(v);
  const int w = static_cast<int>(lumi.size());
  const Curves* const kinds[] = {&curves, &cancel, nullptr};
  for (const Curves* pCurves : kinds) {
    const CLightDetailFilter f = pCurves ? Filter(&pCurves->fillInfo, &pCurves->recoveryInfo) : Filter();
    std::vector<float> row(static_cast<size_t>(w) * 4, -1.0f), one(row.size(), -2.0f);
    ASSERT_EQ(f.ProcessImg_SSE4(lumi.data(), w, 1, row.data(), 65535), S_OK);
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(f.ProcessImg_SSE4(lumi.data() + x, 1, 1, one.data() + 4 * x, 65535), S_OK);
    for (size_t i = 0; i < row.size(); ++i) ASSERT_EQ(row[i], one[i]) << "pixel " << i / 4 << " image " << i % 4;
    // Five pixels a call: the four-pixel step and one more, where the
    // whole row took eight pixels a step on a processor with AVX2.
    std::vector<float> five(row.size(), -3.0f);
    for (int x = 0; x < w; x += 5)
      ASSERT_EQ(f.ProcessImg_SSE4(lumi.data() + x, std::min(5, w - x), 1, five.data() + 4 * x, 65535), S_OK);
    EXPECT_EQ(five, row);
  }
}

// The row-fused form gives the whole-plane form's bytes: sizes of one to
// seven levels, odd sizes whose last row and column get no sample, with and
// without the curves, 4, 3 and 1 images, the SSE4.1 forms, with and
// without stripes, and in place.
TEST(LightDetailFilter, ByRowsGivesTheWholePlaneBytes) {
  Switches switches;
  Curves curves;
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{93, 71}, {19, 40}, {45, 22}, {21, 300}, {129, 257}, {700, 690}, {43, 42}};
  for (const Size& size : sizes)
    for (bool bCurves : {true, false})
      for (int N : {4, 3, 1})
        for (int nSSE : {0, 5})
          for (int nThreads : {-1, 1, 3, 0}) {
            if ((N != 4 || !bCurves) && size.w * size.h > 50000) continue;
            SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " curves " << bCurves << " N " << N
                                              << " sse " << nSSE << " threads " << nThreads);
            CLightDetailFilter f = bCurves ? Filter(&curves.fillInfo, &curves.recoveryInfo) : Filter();
            f.m_nIntensity = N;
            RetouchModuleInfo::s_nSSEVersion = nSSE;
            RetouchModuleInfo::s_bEnableSBMT = nThreads >= 0;
            pipelinekit::SetPoolThreads(std::max(nThreads, 0));
            const Tile src = Picture(size.w, size.h, 11);
            Tile planes(size.w, size.h), rows(size.w, size.h);
            std::fill(planes.px.begin(), planes.px.end(), PIXEL{123});
            std::fill(rows.px.begin(), rows.px.end(), PIXEL{123});
            ASSERT_EQ(f.ApplyEffectByPlanes(src.buffer, planes.buffer), S_OK);
            ASSERT_EQ(f.ApplyEffect(src.buffer, rows.buffer), S_OK);
            ASSERT_EQ(rows.px, planes.px);
            if (nThreads == 0) {
              Tile inPlace = src;
              inPlace.buffer.pBuffer = inPlace.px.data();
              ASSERT_EQ(f.ApplyEffect(inPlace.buffer, inPlace.buffer), S_OK);
              for (size_t i = 0; i < inPlace.px.size(); ++i)
                ASSERT_EQ(inPlace.px[i], i % 4 == 3 ? src.px[i] : planes.px[i]) << i;
            }
          }
}

// A call's working block goes back to the filter's pool and the next call
// of the size takes it again; copies of the filter share the pool.
TEST(LightDetailFilter, WorkingBlocksAreKeptForTheNextCall) {
  Switches switches;
  RetouchModuleInfo::s_bEnableSBMT = true;
  Curves curves;
  const CLightDetailFilter f = Filter(&curves.fillInfo, &curves.recoveryInfo);
  const Tile src = Picture(120, 90, 2);
  Tile dst(120, 90);
  ASSERT_EQ(f.m_pBlocks->FreeCount(), 0u);
  ASSERT_EQ(f.ApplyEffect(src.buffer, dst.buffer), S_OK);
  ASSERT_EQ(f.m_pBlocks->FreeCount(), 1u);
  const size_t nFloats = f.m_pBlocks->FreeFloats();
  // The luminance, the finest blended level and the next level's four
  // images at least; less than the four finest images alone.
  EXPECT_GE(nFloats, size_t{120 * 90 * 3});
  EXPECT_LT(nFloats, size_t{120 * 90 * 4});
  const CLightDetailFilter copy = f;
  const std::vector<PIXEL> first = dst.px;
  ASSERT_EQ(copy.ApplyEffect(src.buffer, dst.buffer), S_OK);
  EXPECT_EQ(dst.px, first);
  EXPECT_EQ(f.m_pBlocks->FreeCount(), 1u);
  EXPECT_EQ(f.m_pBlocks->FreeFloats(), nFloats);
  // A smaller picture takes the same block; the pool keeps at most kKeep.
  Tile small(60, 45);
  ASSERT_EQ(f.ApplyEffect(Picture(60, 45, 2).buffer, small.buffer), S_OK);
  EXPECT_EQ(f.m_pBlocks->FreeCount(), 1u);
  CLightDetailBlockPool pool;
  std::vector<CLightDetailBlockPool::Block> taken;
  for (size_t n = 1; n <= CLightDetailBlockPool::kKeep + 2; ++n) taken.push_back(pool.Take(n * 100));
  for (const auto& b : taken) pool.Give(b);
  EXPECT_EQ(pool.FreeCount(), CLightDetailBlockPool::kKeep);
  EXPECT_EQ(pool.FreeFloats(), size_t{(3 + 4 + 5 + 6) * 100}) << "the smallest are freed";
  const CLightDetailBlockPool::Block b = pool.Take(350);
  EXPECT_EQ(b.nFloats, 400u) << "the smallest block that fits";
  pool.Release();
  EXPECT_EQ(pool.FreeCount(), 0u);
  pool.Give(b);
  EXPECT_EQ(pool.FreeCount(), 1u) << "a block lent during the release comes back";
}

// Under the AVX2 switch the reduction has no form: the call is refused
// before a pixel is written (the whole-plane form went on over levels it
// had not made).
TEST(LightDetailFilter, AVX2SwitchIsRefusedBeforeWriting) {
  Switches switches;
  const bool bAVX2 = RetouchModuleInfo::s_bEnableAVX2;
  RetouchModuleInfo::s_bEnableAVX2 = true;
  const CLightDetailFilter f = Filter();
  const Tile src = Picture(64, 48, 4);
  Tile dst(64, 48);
  std::fill(dst.px.begin(), dst.px.end(), PIXEL{9});
  EXPECT_EQ(f.ApplyEffect(src.buffer, dst.buffer), E_NOTIMPL);
  RetouchModuleInfo::s_bEnableAVX2 = bAVX2;
  EXPECT_TRUE(std::all_of(dst.px.begin(), dst.px.end(), [](PIXEL p) { return p == 9; }));
}

// ---- versions 6 and 8 ----

CLightDetailSetting Amounts(int fill, int recovery) {
  CLightDetailSetting s;
  s.nFillLight = fill, s.nRecovery = recovery;
  return s;
}

template <class TData>
void Analysis(TData& data) {
  tagLightInfo& info = data.m_LightInfo;
  std::fill(info.nFnv00, info.nFnv00 + 3, 1);
  std::fill(info.nFnv100, info.nFnv100 + 3, 65535);
  // A dark picture: most of its pixels in the shadows.
  for (int i = 0; i < HISTOGRAM_SIZE; ++i)
    info.HistogramGrey8BitCU[i] = static_cast<int>(10000 * std::sqrt((i + 1) / 256.0));
}

TEST(LightDetailControl68, BorderIsTwoUnlessBothAmountsAreOff) {
  CLightDetailControl6 v6;
  CLightDetailControl8 v8;
  struct Case {
    int fill, recovery, border;
  } cases[] = {{-100, -100, 0}, {-100, -99, 2}, {0, 0, 2}, {-120, -101, 0}, {50, -100, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(v6.GetNeighborSize(Amounts(c.fill, c.recovery)), c.border) << c.fill << " " << c.recovery;
    EXPECT_EQ(v8.GetNeighborSize(Amounts(c.fill, c.recovery)), c.border) << c.fill << " " << c.recovery;
  }
  LogCapture log;
  v8.GetNeighborSize(Amounts(0, 0));
  EXPECT_TRUE(log.Contains("[CLightDetailControl8] LDF GetNeighborSize nNeighborSize  = 2 "));
}

template <class TControl, class TData, class TOther>
void ExpectCurvesFollowTheSwitchAndKinds() {
  Switches switches;
  TControl control;
  TData data;
  Analysis(data);
  int* fill = control.m_LDInfoFillLight.m_pnMappingTable;
  int* recovery = control.m_LDInfoRecovery.m_pnMappingTable;
  std::fill(fill, fill + 65536, -7);
  std::fill(recovery, recovery + 65536, -7);
  const CLightDetailSetting setting = Amounts(60, 40);
  // Wrong kinds leave both tables as they were.
  CLightInfoSetting otherSetting;
  TOther otherData;
  EXPECT_EQ(control.GenerateEffectData(&otherSetting, &data), E_INVALIDARG);
  EXPECT_EQ(control.GenerateEffectData(&setting, &otherData), E_INVALIDARG);
  {
    LogCapture log;
    EXPECT_EQ(control.GenerateEffectData(nullptr, &data), E_POINTER);
    EXPECT_EQ(control.GenerateEffectData(&setting, nullptr), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSetting is nullptr!"));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pEffectData is nullptr!"));
  }
  EXPECT_EQ(fill[0], -7);
  EXPECT_EQ(recovery[100], -7);
  // ProPhoto off: curves of 256 entries, the rest untouched. Version 8
  // has no curves for it: its recovery refuses the curve mode and the
  // generation stops there, the fill-light table untouched.
  RetouchDebug::s_lEnableProPhotoRGB = 0;
  if (std::is_same_v<TControl, CLightDetailControl8>) {
    LogCapture log;
    EXPECT_EQ(control.GenerateEffectData(&setting, &data), E_NOTIMPL);
    EXPECT_TRUE(log.Contains("[Assert] pLightDetailData->m_RecoveryAdjuster.SetRecovery( pLightDetailSetting->nRecovery, "
                             "pLightDetailData->m_LightInfo.HistogramGrey8BitCU, HISTOGRAM_SIZE, "
                             "pLightDetailData->m_LightInfo.valleys) , Error! hr=80004001"));
    EXPECT_FALSE(log.Contains("[CLightDetailControl8] LDF GenerateEffectData end"));
    EXPECT_EQ(fill[0], -7);
    EXPECT_EQ(fill[255], -7);
  } else {
    ASSERT_EQ(control.GenerateEffectData(&setting, &data), S_OK);
    EXPECT_EQ(control.m_LDInfoFillLight.m_nBoundary, 255);
    EXPECT_EQ(control.m_LDInfoRecovery.m_nBoundary, 255);
    EXPECT_NE(fill[255], -7);
    EXPECT_EQ(fill[256], -7);
    EXPECT_EQ(recovery[256], -7);
    EXPECT_GT(fill[64], 64) << "fill light lifts the shadows";
    // A 16-bit region on the 8-bit curves reads their last entry, never
    // the entries they did not write.
    Tile src = Picture(24, 18, 2), dst(24, 18), again(24, 18);
    ASSERT_EQ(control.SetLDFEffect(src.buffer, dst.buffer, &data), S_OK);
    std::fill(fill + 256, fill + 65536, 1 << 24);
    std::fill(recovery + 256, recovery + 65536, -(1 << 24));
    ASSERT_EQ(control.SetLDFEffect(src.buffer, again.buffer, &data), S_OK);
    EXPECT_EQ(again.px, dst.px);
  }
  RetouchDebug::s_lEnableProPhotoRGB = 1;
  ASSERT_EQ(control.GenerateEffectData(&setting, &data), S_OK);
  EXPECT_EQ(control.m_LDInfoFillLight.m_nBoundary, 65535);
  EXPECT_NE(fill[65535], -7);
  EXPECT_GT(fill[16000], 16000);
  EXPECT_LT(recovery[60000], 60000) << "recovery pulls the highlights";
}

TEST(LightDetailControl68, CurvesFollowTheProPhotoSwitchAndWrongKindsLeaveThem) {
  ExpectCurvesFollowTheSwitchAndKinds<CLightDetailControl6, CLightDetailData6, CLightDetailData8>();
  ExpectCurvesFollowTheSwitchAndKinds<CLightDetailControl8, CLightDetailData8, CLightDetailData6>();
}

TEST(LightDetailControl68, EveryRunIsTimedAndMissingPixelsAreRefused) {
  CLightDetailControl8 v8;
  CLightDetailData8 data;
  Analysis(data);
  const CLightDetailSetting setting = Amounts(50, 0);
  ASSERT_EQ(v8.GenerateEffectData(&setting, &data), S_OK);
  Tile src = Picture(30, 20, 9), dst(30, 20), wrong(29, 20);
  LogCapture log;
  ASSERT_EQ(v8.SetLDFEffect(src.buffer, dst.buffer, &data), S_OK);
  EXPECT_NE(dst.px, src.px);
  EXPECT_EQ(v8.m_pLDF->m_pBlocks->FreeCount(), 0u) << "a region's block is not kept past its call";
  EXPECT_EQ(v8.SetLDFEffect(src.buffer, wrong.buffer, &data), E_INVALIDARG);
  int nTimed = 0;
  for (const auto& line : log.Lines()) nTimed += line.find("LDF Total Time : ") != std::string::npos;
  EXPECT_EQ(nTimed, 2);
  tagPixelBuffer none = dst.buffer;
  none.pBuffer = nullptr;
  EXPECT_EQ(v8.SetLDFEffect(none, dst.buffer, &data), E_POINTER);
  EXPECT_EQ(v8.SetLDFEffect(src.buffer, none, &data), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferSrc.pBuffer is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferDst.pBuffer is nullptr!"));
}

}  // namespace

// ---- the device form ----

namespace devicefilter {

std::vector<PIXEL> RunOnDevice(const CLightDetailFilter& f, Tile& src, Tile& dst, HRESULT& hr) {
  const size_t n = src.px.size();
  cl_mem ms = ocl::oclBuf::R<uint16_t>(src.px.data(), static_cast<cl_uint>(n));
  cl_mem md = ocl::oclBuf::create<uint16_t>(dst.px.data(), static_cast<cl_uint>(n),
                                            CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR);
  std::vector<PIXEL> out(n);
  if (!ms || !md) {
    hr = E_FAIL;
  } else {
    tagPixelBuffer s = src.buffer, d = dst.buffer;
    s.pBuffer = nullptr, d.pBuffer = nullptr;
    s.pOclMem = ms, d.pOclMem = md;
    hr = f.ApplyEffect_OCL(s, d);
    if (clEnqueueReadBuffer(ocl::oclGetCommandQueue(), md, CL_TRUE, 0, n * sizeof(PIXEL), out.data(), 0, nullptr,
                            nullptr) != CL_SUCCESS)
      hr = E_FAIL;
  }
  if (ms) clReleaseMemObject(ms);
  if (md) clReleaseMemObject(md);
  return out;
}

// Sizes that are not multiples of the launch groups, with and without the
// tone tables: the device gives the host's colours within float rounding
// (its exponentials may be off by a few units in the last place, which the
// detail strength of 12 carries into a few levels of 65535) and leaves
// channel 3 alone.
TEST(LightDetailFilterOCL, DeviceStepsGiveTheHostColours) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  Switches switches;
  RetouchModuleInfo::s_nSSEVersion = 0;
  Curves curves;
  for (bool bTables : {true, false})
    for (auto [w, h] : {std::pair{37, 23}, std::pair{101, 61}}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << (bTables ? " tables" : " no tables"));
      const CLightDetailFilter f = bTables ? Filter(&curves.fillInfo, &curves.recoveryInfo) : Filter();
      Tile src = Picture(w, h, 11), host(w, h), dev(w, h);
      for (size_t i = 3; i < dev.px.size(); i += 4) dev.px[i] = 4321;
      ASSERT_EQ(f.ApplyEffect(src.buffer, host.buffer), S_OK);
      HRESULT hr = E_FAIL;
      const std::vector<PIXEL> out = RunOnDevice(f, src, dev, hr);
      ASSERT_EQ(hr, S_OK);
      for (size_t i = 0; i < out.size(); ++i) {
        if (i % 4 == 3) {
          ASSERT_EQ(out[i], 4321) << i;
        } else {
          ASSERT_NEAR(out[i], host.px[i], 4) << i;
        }
      }
    }
  const CLightDetailFilter f = Filter();
  Tile src = Picture(8, 8, 1), dst(8, 8);
  LogCapture log;
  EXPECT_EQ(f.ApplyEffect_OCL(src.buffer, dst.buffer), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferSrc.pOclMem is nullptr!"));
}

}  // namespace devicefilter
