// The HDR caller's luminance gradient mask: flat pictures, a dark pixel in
// a bright field, bounds that are not negative, one against three gradient
// workers in the plain and the processor's forms, and the SSE4.1 band
// routines against the plain ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "FakeHost.h"
#include "panorama/hdr/HDRCaller.h"
#include "panorama/hdr/HdrWorkBuffers.h"
#include "platform/HostInfo.h"

namespace {

using panorama::HDRCaller;
using panorama::tagLightInfo;

struct Picture {
  Picture(int w, int h, PIXEL level) : samples(static_cast<size_t>(w) * h * 4, level) {
    b.pBuffer = samples.data();
    b.nWidth = w;
    b.nHeight = h;
    b.nStride = 4 * w;
    b.nColorDepth = 16;
    b.nChannelBoundary = 65535;
  }
  PIXEL* At(int x, int y) { return samples.data() + (static_cast<size_t>(y) * b.nWidth + x) * 4; }
  std::vector<PIXEL> samples;
  tagPixelBuffer b;
};

std::vector<PIXEL> MaskOf(HDRCaller& caller, Picture& picture, tagLightInfo& info) {
  tagPixelBuffer mask;
  EXPECT_EQ(caller.CreateGradientMask(picture.b, picture.b.nWidth, picture.b.nHeight, info, mask), S_OK);
  std::vector<PIXEL> out;
  if (mask.pBuffer) out.assign(mask.pBuffer, mask.pBuffer + static_cast<size_t>(mask.nHeight) * mask.nStride);
  caller.ReleaseGradientMask(mask);
  EXPECT_EQ(mask.pBuffer, nullptr);
  return out;
}

TEST(PanoramaToneGradient, DarkerThanItsSurroundingsIsMasked) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  HDRCaller caller;
  tagLightInfo analysed;
  analysed.fMinGradient = -10.0f;
  analysed.fMaxGradient = 0.0f;

  Picture flat(23, 17, 30000);
  EXPECT_EQ(MaskOf(caller, flat, analysed), std::vector<PIXEL>(23 * 17, 0)) << "equal to its blurred values";

  Picture spot(41, 41, 65535);
  for (int c = 0; c < 3; ++c) spot.At(20, 20)[c] = 0;
  const std::vector<PIXEL> mask = MaskOf(caller, spot, analysed);
  ASSERT_EQ(mask.size(), 41u * 41u);
  EXPECT_EQ(mask[20 * 41 + 20], 65535) << "a <= -10 with the bound -10";
  EXPECT_EQ(mask[0], 0);
  EXPECT_EQ(mask[20 * 41 + 25], 0) << "brighter than its surroundings";

  // An unanalysed record's bound (32767), 0 or NaN: no share, mask 0.
  for (float bound : {32767.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    tagLightInfo info;
    info.fMinGradient = bound;
    EXPECT_EQ(MaskOf(caller, spot, info), std::vector<PIXEL>(41 * 41, 0)) << bound;
  }

  // No source pixels: refused, the mask still the caller's to release.
  Picture none(4, 4, 0);
  none.b.pBuffer = nullptr;
  tagPixelBuffer m;
  EXPECT_EQ(caller.CreateGradientMask(none.b, 4, 4, analysed, m), E_POINTER);
  EXPECT_NE(m.pBuffer, nullptr);
  caller.ReleaseGradientMask(m);
}

TEST(PanoramaToneGradient, OneAndThreeWorkersGiveTheSameMaskInEitherForm) {
  Picture photo(37, 29, 0);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 37; ++x)
      for (int c = 0; c < 3; ++c)
        photo.At(x, y)[c] = static_cast<PIXEL>(((x * 977 + y * 1619) % 60000) * (c + 1) / 3 + (x == y ? 0 : 4000));
  tagLightInfo info;
  info.fMinGradient = -0.5f;
  // The plain forms, and the processor's (SSE4.1 where it has it).
  for (bool plain : {true, false}) {
    std::vector<std::vector<PIXEL>> masks;
    for (int workers : {1, 3}) {
      fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
      HDRCaller caller;
      EXPECT_EQ(caller.GetThreadCount(), workers);
      if (plain) caller.SetSIMDLevel(0);
      masks.push_back(MaskOf(caller, photo, info));
    }
    EXPECT_EQ(masks[0], masks[1]) << plain;
    size_t nMasked = 0;
    for (PIXEL v : masks[0]) nMasked += v != 0;
    EXPECT_GT(nMasked, 0u) << plain;
  }
}

// The caller's gamma table as the tables' rule gives it: 65535 (i /
// 65535)^0.55, rounded.
std::vector<int32_t> GammaTable() {
  std::vector<int32_t> g(65536);
  for (int i = 0; i < 65536; ++i) g[i] = static_cast<int32_t>(65535.0 * std::pow(i / 65535.0, 0.55) + 0.5);
  return g;
}

// `simd` lies within one gamma table index of `plain` (one above only,
// when `upOnly`): the table is monotone with runs of equal entries, so the
// bounds are the entries just outside plain's run.
::testing::AssertionResult WithinOneIndex(const std::vector<int32_t>& g, PIXEL plain, PIXEL simd, bool upOnly) {
  const auto lo = std::lower_bound(g.begin(), g.end(), plain);
  const auto hi = std::upper_bound(g.begin(), g.end(), plain);
  if (lo == hi) return ::testing::AssertionFailure() << plain << " is no table entry";
  const int32_t below = upOnly || lo == g.begin() ? plain : *(lo - 1);
  const int32_t above = hi == g.end() ? plain : *hi;
  if (simd < below || simd > above)
    return ::testing::AssertionFailure() << "plain " << plain << ", SSE4.1 " << simd;
  return ::testing::AssertionSuccess();
}

bool HasSSE41() { return vxsys::CpuAllows(vxsys::CpuFeature::kSSE41); }

}  // namespace

namespace panorama {

// Hands the caller three blurred planes of the test's for the gradient
// band and takes them back before the caller would free them.
struct HDRCallerProbe {
  HDRCallerProbe(HDRCaller& c, PIXEL* a, PIXEL* b, PIXEL* d) : caller(c) {
    caller.m_pBlurred[0] = a;
    caller.m_pBlurred[1] = b;
    caller.m_pBlurred[2] = d;
  }
  ~HDRCallerProbe() {
    for (PIXEL*& p : caller.m_pBlurred) p = nullptr;
  }
  HDRCaller& caller;
};

}  // namespace panorama

namespace {

using panorama::HDRCallerProbe;

// 37 columns (a row end of one pixel), rows 1 ... 3 of 5 in the band; rows
// 0 and 4 keep their sentinel, padding too.
constexpr int kBandWidth = 37, kBandHeight = 5, kBandStride = 40, kBandFirst = 1, kBandRows = 3;
constexpr PIXEL kSentinel = 12345;

struct Plane {
  std::vector<PIXEL> samples = std::vector<PIXEL>(static_cast<size_t>(kBandStride) * kBandHeight, kSentinel);
  tagPixelBuffer b;
  explicit Plane(int boundary) {
    b.pBuffer = samples.data();
    b.nWidth = kBandWidth;
    b.nHeight = kBandHeight;
    b.nStride = kBandStride;
    b.nColorDepth = 16;
    b.nChannelBoundary = boundary;
    b.nChannelNumber = 1;
  }
};

void ExpectBandOnly(const Plane& out, const char* what) {
  for (int y = 0; y < kBandHeight; ++y)
    for (int x = 0; x < kBandStride; ++x) {
      const bool inBand = y >= kBandFirst && y < kBandFirst + kBandRows && x < kBandWidth;
      if (!inBand) {
        ASSERT_EQ(out.samples[static_cast<size_t>(y) * kBandStride + x], kSentinel) << what;
      }
    }
}

TEST(PanoramaToneGradient, SSE41LuminanceWithinOneLevelOfThePlainForm) {
  if (!HasSSE41()) GTEST_SKIP() << "no SSE4.1";
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  HDRCaller caller;
  const std::vector<int32_t> g = GammaTable();
  Picture source(kBandWidth, kBandHeight, 0);
  std::mt19937 random(11);
  for (PIXEL& v : source.samples) v = static_cast<PIXEL>(random() % 65536);
  source.At(3, 2)[0] = source.At(3, 2)[1] = source.At(3, 2)[2] = 65535;
  // The full range, and a boundary that clamps.
  for (int boundary : {65535, 40000}) {
    source.b.nChannelBoundary = boundary;
    Plane plain(boundary), simd(boundary);
    HDRCaller::GradientMaskThreadParameter p;
    p.pSrc = &source.b;
    p.pLumi = &plain.b;
    ASSERT_EQ(caller.GetLuminance_Thread(&p, kBandFirst, kBandRows), S_OK);
    p.pLumi = &simd.b;
    ASSERT_EQ(caller.GetLuminance_SSE4_Thread(&p, kBandFirst, kBandRows), S_OK);
    ExpectBandOnly(plain, "plain");
    ExpectBandOnly(simd, "SSE4.1");
    int same = 0;
    for (int y = kBandFirst; y < kBandFirst + kBandRows; ++y)
      for (int x = 0; x < kBandWidth; ++x) {
        const size_t i = static_cast<size_t>(y) * kBandStride + x;
        ASSERT_TRUE(WithinOneIndex(g, plain.samples[i], simd.samples[i], true)) << x << ", " << y;
        ASSERT_LE(simd.samples[i], g[boundary]);
        same += plain.samples[i] == simd.samples[i];
      }
    EXPECT_GT(same, 0);
  }
}

TEST(PanoramaToneGradient, SSE41GradientMaskWithinOneLevelOfThePlainForm) {
  if (!HasSSE41()) GTEST_SKIP() << "no SSE4.1";
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  HDRCaller caller;
  const std::vector<int32_t> g = GammaTable();
  Plane lumi(65535);
  std::vector<std::vector<PIXEL>> blurred(3, std::vector<PIXEL>(lumi.samples.size()));
  std::mt19937 random(12);
  for (size_t i = 0; i < lumi.samples.size(); ++i) {
    lumi.samples[i] = static_cast<PIXEL>(random() % 65536);
    // Mostly brighter surroundings (a darker pixel), some darker ones.
    for (auto& plane : blurred) {
      const int v = lumi.samples[i] + static_cast<int>(random() % 30000) - 6000;
      plane[i] = static_cast<PIXEL>(std::clamp(v, 0, 65535));
    }
  }
  const HDRCallerProbe probe(caller, blurred[0].data(), blurred[1].data(), blurred[2].data());
  struct Bound {
    float fMinGradient;
    signed char bUseMinGradient;
  };
  // The record's bound, -ln(boundary), and a bound that masks nothing.
  for (const Bound& bound : {Bound{-0.5f, 1}, Bound{-0.5f, 0}, Bound{32767.0f, 1}}) {
    Plane plain(65535), simd(65535);
    HDRCaller::GradientMaskThreadParameter p;
    p.pLumi = &lumi.b;
    p.fMinGradient = bound.fMinGradient;
    p.pMask = &plain.b;
    caller.GetGradientMask_Thread(&p, kBandFirst, kBandRows, bound.bUseMinGradient);
    p.pMask = &simd.b;
    ASSERT_EQ(caller.GetGradientMask_SSE4_Thread(&p, kBandFirst, kBandRows, bound.bUseMinGradient), S_OK);
    ExpectBandOnly(simd, "SSE4.1");
    int masked = 0;
    for (int y = kBandFirst; y < kBandFirst + kBandRows; ++y)
      for (int x = 0; x < kBandWidth; ++x) {
        const size_t i = static_cast<size_t>(y) * kBandStride + x;
        ASSERT_TRUE(WithinOneIndex(g, plain.samples[i], simd.samples[i], false)) << x << ", " << y;
        masked += simd.samples[i] != 0;
      }
    if (bound.fMinGradient > 0)
      EXPECT_EQ(masked, 0);
    else
      EXPECT_GT(masked, 0);
  }
}

}  // namespace
