// The HDR tone-mapping caller: blur geometry and tiles, the weighted
// exposure against its formulas, the hue correction's ties, the checks of
// the exposure calls and of DoHDR, the one-time light analysis, and a
// backlit photograph on one and on eight workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "FakeHost.h"
#include "panorama/hdr/HDRCaller.h"

namespace {

using panorama::HDRCaller;
using panorama::tagLightInfo;

struct Image {
  Image(int w, int h, int depth = 8, int channels = 3) {
    img = engutil::qvCreateImage(engutil::QvSize{w, h}, depth, channels);
  }
  ~Image() { engutil::qvReleaseImage(&img); }
  uint8_t* Row(int y) const { return img->imageData + static_cast<size_t>(y) * img->rowStride; }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> v;
    for (int y = 0; y < img->height; ++y) v.insert(v.end(), Row(y), Row(y) + img->width * img->channels);
    return v;
  }
  engutil::QvImage* img = nullptr;
};

// Dark textured subject in the lower half, a sky near white above.
void FillBacklit(const Image& image) {
  uint32_t seed = 12345;
  for (int y = 0; y < image.img->height; ++y)
    for (int x = 0; x < image.img->width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 24);
      uint8_t* p = image.Row(y) + 3 * x;
      const bool sky = y < image.img->height / 2;
      const int v = sky ? 248 + noise / 4 : 12 + noise;
      p[0] = static_cast<uint8_t>(sky ? std::min(v + 4, 255) : v);
      p[1] = static_cast<uint8_t>(v);
      p[2] = static_cast<uint8_t>(sky ? v - 4 : v + 4);
    }
}

TEST(ToneHDRGeometry, RadiiMarginAndTiles) {
  struct Case {
    int w, h;
    float d;
    int r1, r2, r3, margin;
  };
  for (const Case& c : {Case{3000, 2000, 2.9296875f, 6, 12, 18, 18}, Case{400, 300, 0.5f, 1, 2, 3, 3},
                        Case{2048, 100, 2.0f, 4, 8, 12, 12}}) {
    const HDRCaller::Geometry g = HDRCaller::GetGeometry(c.w, c.h);
    EXPECT_FLOAT_EQ(g.fScale, c.d) << c.w;
    EXPECT_EQ(g.nRadius[0], c.r1);
    EXPECT_EQ(g.nRadius[1], c.r2);
    EXPECT_EQ(g.nRadius[2], c.r3);
    EXPECT_EQ(g.nMargin, c.margin);
  }
  // Tile sides and every pixel in exactly one tile core.
  const int W = 1000, H = 700;
  std::vector<int> hits(W * H, 0);
  for (int t = 0; t < 3; ++t)
    for (int c = 0; c < 3; ++c) {
      const engutil::QvRect r = HDRCaller::GetTile(W, H, t, c);
      EXPECT_EQ(r.width, c == 2 ? 334 : 333);
      EXPECT_EQ(r.height, t == 2 ? 234 : 233);
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) ++hits[y * W + x];
    }
  EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](int n) { return n == 1; }));
}

// The weighted exposure of one channel value, in the formulas' own terms.
int ReferenceExposure(int g, int c) {
  const double w = std::abs(g) >= 4000 ? 32768 : std::floor(std::abs(g) * 32768.0 / 4000.0 + 0.5);
  const double e = (std::exp(2.0 * c / 65535.0) - 1.0) / 6.38905609893065;
  if (g > 0) {
    const int x = static_cast<int>(static_cast<float>(c) * static_cast<float>(std::pow(2.0, g / 1000.0)) + 0.5);
    if (x >= 65535) return static_cast<int>((x - 65535) * static_cast<float>(e) + 65535.5f);
    const int hl = static_cast<int>(65535.0 * (1.0 - std::exp(-4.0 * x / 65535.0)) / 0.9816843611112658 + 0.5);
    return x + static_cast<int>((w * (hl - x) + 16384) / 32768);
  }
  const int x = static_cast<int>(static_cast<float>(c) * static_cast<float>(std::pow(2.0, g / 1000.0)) + 0.5f);
  const int d = static_cast<int>(0.5f - x + x * static_cast<float>(e));
  return x + static_cast<int>(std::trunc((w * d + 16384) / 32768));
}

TEST(ToneHDRExposure, WeightedExposureFollowsTheFormulas) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  HDRCaller caller;
  int out[3] = {};
  const int in[3] = {1000, 20000, 60000};
  EXPECT_EQ(caller.m_fnApplyWeightExposure(320, in, out), E_POINTER);  // no tables yet
  ASSERT_EQ(caller.m_fnExposureGenerateTable(), S_OK);
  for (int g : {320, 2000, 5000, -100, -800, -4500}) {
    ASSERT_EQ(caller.m_fnApplyWeightExposure(g, in, out), S_OK);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], ReferenceExposure(g, in[k]), 1) << g << " " << in[k];
  }
  // The 0.32-stop weight 2621: 1000 -> 1249 scaled, pulled up by 2621/32768
  // of the highlight curve's lift.
  caller.m_fnApplyWeightExposure(320, in, out);
  const int x = static_cast<int>(1000.0f * std::pow(2.0f, 0.32f) + 0.5);
  const int hl = static_cast<int>(65535.0 * (1.0 - std::exp(-4.0 * x / 65535.0)) / 0.9816843611112658 + 0.5);
  EXPECT_EQ(out[0], x + (2621 * (hl - x) + 16384) / 32768);
  // Values pushed over the top stay at or above the ceiling, unclamped.
  EXPECT_GE(out[2], 65535);
  caller.m_fnApplyWeightExposure(0, in, out);
  EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(in, in + 3));
}

TEST(ToneHDRExposure, HueCorrectionTiesAndLimits) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  HDRCaller caller;
  struct Case {
    PIXEL src[3];
    int mid;
  };
  // B, G, R source values and the channel taken as the middle one.
  for (const Case& c : {Case{{100, 100, 50}, 1}, Case{{50, 100, 100}, 2}, Case{{100, 50, 100}, 2},
                        Case{{50, 50, 100}, 1}, Case{{100, 50, 50}, 2}}) {
    // Mapped far above every source: the middle channel is pulled down
    // towards the hue-keeping target but not below its source value.
    int32_t dst[3] = {30000, 30000, 30000};
    dst[c.mid] = 40000;
    ASSERT_EQ(caller.m_fnAvoidHueShift(c.src, dst), S_OK);
    for (int k = 0; k < 3; ++k)
      if (k == c.mid)
        EXPECT_EQ(dst[k], 30000) << c.src[0] << "," << c.src[1] << "," << c.src[2];
      else
        EXPECT_EQ(dst[k], 30000);
  }
  const PIXEL grey[3] = {500, 500, 500};
  int32_t dst[3] = {700, 900, 800};
  caller.m_fnAvoidHueShift(grey, dst);
  EXPECT_EQ(std::vector<int32_t>(dst, dst + 3), (std::vector<int32_t>{700, 900, 800}));
  // Target between min and max keeps the mid's relative position: source
  // 0/50/100 -> mapped 1000/?/3000 puts the middle at 2000, never below 50.
  const PIXEL ramp[3] = {0, 50, 100};
  int32_t mapped[3] = {1000, 2600, 3000};
  caller.m_fnAvoidHueShift(ramp, mapped);
  EXPECT_EQ(mapped[1], 2000);
  int32_t below[3] = {10, 20, 30};  // mid under its source, target 20: raised to at most 50
  caller.m_fnAvoidHueShift(ramp, below);
  EXPECT_EQ(below[1], 20);
  EXPECT_EQ(caller.m_fnAvoidHueShift(nullptr, below), E_POINTER);
}

TEST(ToneHDRExposure, BandSkipsHueWhenAChannelStaysAndLeavesPixelsWithoutTables) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 3}});
  HDRCaller caller;
  std::vector<PIXEL> px = {0, 10000, 30000, 7, 12000, 20000, 5000, 9};
  const std::vector<PIXEL> original = px;
  HDRCaller::ExposureThreadParameter p;
  p.pSrc = p.pDst = px.data();
  p.nWidth = 2;
  p.nHeight = 1;
  p.nStride = 8;
  p.nExposure = 320;
  caller.m_fnAdjustMaskExposureProPhoto_Fast(&p, 0, 1);
  EXPECT_EQ(px, original);  // no tables: unchanged
  ASSERT_EQ(caller.m_fnExposureGenerateTable(), S_OK);
  caller.m_fnAdjustMaskExposureProPhoto_Fast(&p, 0, 1);
  int in0[3] = {0, 10000, 30000}, out0[3];
  caller.m_fnApplyWeightExposure(320, in0, out0);
  // Blue stays 0, so the plain mapped values are stored.
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], out0[1]);
  EXPECT_EQ(px[2], out0[2]);
  EXPECT_EQ(px[3], 7);  // alpha untouched
  int in1[3] = {12000, 20000, 5000}, out1[3];
  caller.m_fnApplyWeightExposure(320, in1, out1);
  const PIXEL src1[3] = {12000, 20000, 5000};
  caller.m_fnAvoidHueShift(src1, out1);
  EXPECT_EQ(std::vector<int>(px.begin() + 4, px.begin() + 7), std::vector<int>(out1, out1 + 3));
  EXPECT_EQ(px[7], 9);
}

// Channels with ties, greys, blacks, whites and values that do not move,
// over widths that end rows after 0 to 3 pixels of four.
std::vector<PIXEL> HardPixels(int nPixels) {
  static const PIXEL kCases[][3] = {{0, 0, 0},         {65535, 65535, 65535}, {300, 300, 9000},   {9000, 300, 300},
                                    {300, 9000, 9000}, {9000, 9000, 300},     {65535, 0, 32768},  {1, 2, 3},
                                    {3, 2, 1},         {40000, 12, 40000},    {20000, 20001, 19999}};
  std::vector<PIXEL> px(4 * static_cast<size_t>(nPixels));
  uint32_t seed = 99;
  for (int i = 0; i < nPixels; ++i) {
    seed = seed * 1103515245u + 12345u;
    for (int c = 0; c < 3; ++c)
      px[4 * i + c] = i % 3 == 0 ? kCases[(i / 3) % 11][c] : static_cast<PIXEL>((seed >> (4 + 5 * c)) & 0xFFFF);
    px[4 * i + 3] = static_cast<PIXEL>(1000 + i);
  }
  return px;
}

// The exposure pass through its prepared table, plain and SSE4.1, against
// the formulas one pixel at a time.
TEST(ToneHDRExposure, TablePassesMatchTheFormulasOnBothForms) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 3}});
  HDRCaller caller;
  const int nSIMD = caller.GetSIMDLevel();
  for (int level : {nSIMD, 0})
    for (double stops : {0.32, 2.5, 4.2})
      for (int width : {37, 38, 39, 40}) {
        caller.SetSIMDLevel(level);
        const std::vector<PIXEL> original = HardPixels(width * 3);
        std::vector<PIXEL> px = original;
        tagPixelBuffer buffer;
        HDRCaller::m_fnSetupPixelBuffer(width, 3, 8 * width, 16, 65535, ROMMRGB_SPACE, px.data(), buffer);
        ASSERT_EQ(caller.AdjustExposure(buffer, buffer, stops, nullptr, {}), S_OK);
        const int g = static_cast<int>(stops * 1000.0 + 0.5);
        for (int i = 0; i < width * 3; ++i) {
          const PIXEL* s = original.data() + 4 * i;
          const int in[3] = {s[0], s[1], s[2]};
          int out[3];
          ASSERT_EQ(caller.m_fnApplyWeightExposure(g, in, out), S_OK);
          if (out[0] != in[0] && out[1] != in[1] && out[2] != in[2]) caller.m_fnAvoidHueShift(s, out);
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(px[4 * i + c], std::clamp(out[c], 0, 65535)) << level << " " << stops << " " << i << "," << c;
          ASSERT_EQ(px[4 * i + 3], s[3]);
        }
      }
  caller.SetSIMDLevel(nSIMD);
}

TEST(ToneHDRCalls, ExposureChecks) {
  {
    // A count of 0 still gives each pool a worker that writes its band.
    fakehost::FakeHost none({{"machdep.cpu.thread_count", 0}});
    HDRCaller caller;
    EXPECT_EQ(caller.GetThreadCount(), 1);
    std::vector<PIXEL> px(4 * 6, 20000);
    tagPixelBuffer buffer;
    HDRCaller::m_fnSetupPixelBuffer(3, 2, 24, 16, 65535, ROMMRGB_SPACE, px.data(), buffer);
    EXPECT_EQ(caller.AdjustExposure(buffer, buffer, 0.5, nullptr, {}), S_OK);
    EXPECT_GT(px[20], 20000);
  }
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  HDRCaller caller;
  std::vector<PIXEL> px(4 * 6, 20000);
  tagPixelBuffer buffer;
  HDRCaller::m_fnSetupPixelBuffer(3, 2, 24, 16, 65535, ROMMRGB_SPACE, px.data(), buffer);
  EXPECT_EQ(buffer.nStride, 12);
  EXPECT_EQ(caller.AdjustExposure(buffer, buffer, 0.0, nullptr, {}), E_FAIL);
  tagPixelBuffer srgb = buffer;
  srgb.eColorSpace = sRGB_SPACE;
  EXPECT_EQ(caller.AdjustExposure(srgb, srgb, 0.5, nullptr, {}), E_FAIL);
  tagPixelBuffer empty;
  EXPECT_EQ(caller.AdjustExposure(empty, buffer, 0.5, nullptr, {}), E_POINTER);
  EXPECT_EQ(caller.m_fnAdjustMaskExposureProPhoto_Fast(buffer, empty, nullptr, 0.5, {}), E_POINTER);
  EXPECT_EQ(caller.AdjustExposure(buffer, buffer, 0.5, nullptr, {}), S_OK);
  EXPECT_GT(px[0], 20000);
  const PIXEL brightened = px[0];
  EXPECT_EQ(caller.AdjustExposure(buffer, buffer, -0.8, nullptr, {}), S_OK);
  EXPECT_LT(px[0], brightened);
  EXPECT_EQ(px[0], px[1]);  // a grey pixel stays grey
}

TEST(ToneHDRCalls, DoHDRRefusesWithoutTouchingTheDestination) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  HDRCaller caller;
  Image src(12, 9), dst(12, 9), shortDst(12, 8), grey(12, 9, 8, 1);
  FillBacklit(src);
  std::memset(dst.img->imageData, 77, static_cast<size_t>(dst.img->rowStride) * 9);
  std::memset(shortDst.img->imageData, 77, static_cast<size_t>(shortDst.img->rowStride) * 8);
  tagLightInfo info;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(caller.DoHDR(src.img, shortDst.img, 0.32, 40, &info), E_INVALIDARG);
  EXPECT_EQ(caller.DoHDR(grey.img, dst.img, 0.32, 40, &info), E_INVALIDARG);
  EXPECT_EQ(caller.DoHDR(src.img, dst.img, 0.32, std::numeric_limits<double>::infinity(), &info), E_INVALIDARG);
  EXPECT_EQ(caller.DoHDR(src.img, dst.img, 0.32, 40, nullptr), E_POINTER);
  EXPECT_EQ(caller.DoHDR(nullptr, dst.img, 0.32, 40, &info), E_POINTER);
  EXPECT_FALSE(info.bAnalyzed);
  const auto untouched = [](const Image& image) {
    const std::vector<uint8_t> b = image.Bytes();
    return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 77; });
  };
  EXPECT_TRUE(untouched(dst));
  EXPECT_TRUE(untouched(shortDst));

  // An exposure that is no number makes no exposure curve and no exposure
  // pass: the fill light alone, as for exposure 0.
  Image still(12, 9);
  tagLightInfo stillInfo;
  ASSERT_EQ(caller.DoHDR(src.img, still.img, 0, 40, &stillInfo), S_OK);
  EXPECT_EQ(caller.DoHDR(src.img, dst.img, nan, 40, &info), S_OK);
  EXPECT_EQ(dst.Bytes(), still.Bytes());
}

struct Analyses {
  int count = 0, width = 0, height = 0;
};

void CountAnalysis(void* p, int w, int h) {
  auto* a = static_cast<Analyses*>(p);
  ++a->count;
  a->width = w;
  a->height = h;
}

TEST(ToneHDRCalls, AnalysisOnceNoExposureForTypeThreeAndTinyPhotographs) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  HDRCaller caller;
  Analyses analyses;
  caller.m_pfnOnAnalysis = &CountAnalysis;
  caller.m_pOnAnalysisContext = &analyses;
  Image a(60, 40), b(60, 40);
  FillBacklit(a);
  std::memset(b.img->imageData, 128, static_cast<size_t>(b.img->rowStride) * 40);
  tagLightInfo info;
  ASSERT_EQ(caller.DoHDR(a.img, a.img, 0, 40, &info), S_OK);  // HDR type 3
  EXPECT_TRUE(info.bAnalyzed);
  EXPECT_FALSE(caller.HasExposureTables());
  ASSERT_EQ(caller.DoHDR(b.img, b.img, 0.32f, 40, &info), S_OK);
  EXPECT_EQ(analyses.count, 1);
  EXPECT_EQ(analyses.width, 60);  // within 1024 x 1024: at full size
  EXPECT_EQ(analyses.height, 40);
  EXPECT_TRUE(caller.HasExposureTables());
  // With (0, 0) each tile only makes the round trip through ProPhoto: a
  // core written from the wrong place of its work image or to the wrong
  // place of the result shows in a photograph of distinct pixels.
  Image c(37, 23), d(37, 23);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37 * 3; ++x) c.Row(y)[x] = static_cast<uint8_t>((x * 7 + y * 31) % 200 + 20);
  tagLightInfo other;
  ASSERT_EQ(caller.DoHDR(c.img, d.img, 0, 0, &other), S_OK);
  EXPECT_EQ(analyses.count, 2);
  const std::vector<uint8_t> in = c.Bytes(), out = d.Bytes();
  int worst = 0;
  for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(in[i] - out[i]));
  EXPECT_LE(worst, 1);
  for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 5}, std::pair{5, 2}}) {
    Image tiny(w, h);
    FillBacklit(tiny);
    tagLightInfo tinyInfo;
    EXPECT_EQ(caller.DoHDR(tiny.img, tiny.img, 0.32f, 40, &tinyInfo), S_OK) << w << "x" << h;
  }
  // A wider photograph is analysed fitted into 1024 x 1024.
  Image wide(1100, 12);
  FillBacklit(wide);
  tagLightInfo wideInfo;
  ASSERT_EQ(caller.DoHDR(wide.img, wide.img, 0, 40, &wideInfo), S_OK);
  EXPECT_EQ(analyses.width, 1024);
  EXPECT_EQ(analyses.height, 11);
}

struct Deciles {
  double dark = 0, bright = 0;  // mean luminance of the source's darkest and brightest tenths
};

Deciles Measure(const std::vector<uint8_t>& source, const std::vector<uint8_t>& v) {
  const auto luma = [](const std::vector<uint8_t>& p, size_t i) {
    return 0.114 * p[i] + 0.587 * p[i + 1] + 0.299 * p[i + 2];
  };
  std::vector<std::pair<double, size_t>> order;
  for (size_t i = 0; i < source.size(); i += 3) order.push_back({luma(source, i), i});
  std::sort(order.begin(), order.end());
  const size_t n = order.size() / 10;
  Deciles d;
  for (size_t k = 0; k < n; ++k) {
    d.dark += luma(v, order[k].second) / n;
    d.bright += luma(v, order[order.size() - 1 - k].second) / n;
  }
  return d;
}

std::vector<uint8_t> Backlit(int workers, double dExposure, double dFill, std::vector<uint8_t>* pSource = nullptr) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
  HDRCaller caller;
  Image src(160, 120), dst(160, 120);
  FillBacklit(src);
  tagLightInfo info;
  EXPECT_EQ(caller.DoHDR(src.img, dst.img, dExposure, dFill, &info), S_OK);
  if (pSource) *pSource = src.Bytes();
  return dst.Bytes();
}

// HDR type 1: the shadows rise above both the photograph and its exposure
// step alone, the sky moves by the exposure step only.
TEST(ToneHDRQuality, BacklitShadowsLiftOnOneAndEightWorkers) {
  std::vector<uint8_t> source;
  const std::vector<uint8_t> one = Backlit(1, 0.32f, 40, &source);
  const Deciles before = Measure(source, source), typeOne = Measure(source, one);
  const Deciles exposureOnly = Measure(source, Backlit(1, 0.32f, 0));
  EXPECT_GT(typeOne.dark, before.dark + 1.0);
  EXPECT_GT(typeOne.dark, exposureOnly.dark + 0.5);
  EXPECT_LT(std::fabs(typeOne.bright - exposureOnly.bright), 2.0);
  EXPECT_LT(std::fabs(typeOne.bright - before.bright), 4.0);
  EXPECT_EQ(one, Backlit(8, 0.32f, 40));
}

}  // namespace
