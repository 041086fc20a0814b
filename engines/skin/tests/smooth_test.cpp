// The edge-preserving face smoothing (the colour round trip at radius 0,
// bands against the whole plane, edges kept, the cache, failed
// allocations), the box filters, the planar converter, the weighted mix and
// its weight map, and the smoothing operation on the drawn portrait (its
// own posix_memalign for the failures).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "Portrait.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvRect;
using skin::SkinBeautify;

std::unique_ptr<SkinBeautify> MakeEngine(int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  return std::make_unique<SkinBeautify>();
}

unsigned char* Px(const QvImage* image, int x, int y) {
  return image->imageData + int64_t(image->rowStride) * y + int64_t(image->channels) * x;
}

QvImagePtr Filled(int w, int h, int channels, uint8_t value) {
  QvImagePtr image(engutil::qvCreateImage({w, h}, 8, channels));
  for (int y = 0; y < h; ++y) std::memset(Px(image.get(), 0, y), value, size_t(w) * size_t(channels));
  return image;
}

QvImagePtr Noise(int w, int h, int channels, unsigned seed) {
  QvImagePtr image = Filled(w, h, channels, 0);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * channels; ++x) Px(image.get(), 0, y)[x] = uint8_t(random() % 256);
  return image;
}

bool SameBytes(const QvImage* a, const QvImage* b) {
  for (int y = 0; y < a->height; ++y)
    if (std::memcmp(Px(a, 0, y), Px(b, 0, y), size_t(a->width) * size_t(a->channels)) != 0) return false;
  return true;
}

// Standard deviation of channel c over a rectangle.
double Sigma(const QvImage* image, const QvRect& r, int c) {
  double sum = 0, square = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) {
      const double v = Px(image, x, y)[c];
      sum += v, square += v * v;
    }
  const double n = double(r.width) * r.height, mean = sum / n;
  return std::sqrt(std::max(0.0, square / n - mean * mean));
}

// ---- the edge-preserving filter ----

// At r = 0 nothing is averaged: the result is the colour round trip of each
// pixel, alpha 255, the Y bytes passing the 0 ... 100 scale exactly.
TEST(SkinBilateral, RadiusZeroIsTheColourRoundTrip) {
  const auto engine = MakeEngine(1);
  QvImagePtr src = Noise(45, 41, 4, 1), dst = Filled(45, 41, 4, 7);
  engutil::qvSetImageROI(src.get(), {3, 1, 39, 39});
  engutil::qvSetImageROI(dst.get(), {5, 2, 39, 39});
  engine->BilateralSmoothImage(src.get(), dst.get(), true);
  ASSERT_FALSE(engine->m_smooth_failed);

  QvImagePtr ycc = Filled(39, 39, 4, 0), back = Filled(39, 39, 4, 0);
  ASSERT_EQ(engine->BGRAToYCbCr(src.get(), ycc.get()), 0);
  ASSERT_EQ(engine->YCbCrToBGRA(ycc.get(), back.get()), 0);
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 45; ++x) {
      const unsigned char* d = Px(dst.get(), x, y);
      if (x < 5 || x >= 44 || y < 2 || y >= 41) {
        ASSERT_EQ(d[0], 7) << x << "," << y;  // outside the region
        continue;
      }
      ASSERT_EQ(std::memcmp(d, Px(back.get(), x - 5, y - 2), 3), 0) << x << "," << y;
      ASSERT_EQ(d[3], 255);
    }
}

// Bands with r overlap rows give the whole plane's bytes; channels other
// than Y are left; full-range Y (0 and 255 stripes) reads nothing past the
// filter's weight table.
TEST(SkinBilateral, BandsFilterAsTheWholePlane) {
  QvImagePtr src = Noise(640, 480, 4, 2);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (y % 40 < 4) Px(src.get(), x, y)[0] = (y / 40) % 2 ? 255 : 0;
  std::vector<QvImagePtr> results;
  for (const int threads : {1, 3, 8}) {
    const auto engine = MakeEngine(threads);
    QvImagePtr dst = Filled(640, 480, 4, 9);
    ASSERT_TRUE(engine->MultiThreadBilateralSmoothOnYChannel(src.get(), dst.get(), 16)) << threads;
    results.push_back(std::move(dst));
  }
  int largest = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      for (int c = 1; c < 4; ++c) ASSERT_EQ(Px(results[0].get(), x, y)[c], 9);
      for (size_t k = 1; k < results.size(); ++k)
        largest = std::max(largest, std::abs(Px(results[0].get(), x, y)[0] - Px(results[k].get(), x, y)[0]));
    }
  EXPECT_LE(largest, 1);  // up to float rounding
}

TEST(SkinBilateral, NoiseFallsAndTheStepStays) {
  const auto engine = MakeEngine(1);
  QvImagePtr src = Filled(200, 200, 4, 128), dst = Filled(200, 200, 4, 0);
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 8.0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      Px(src.get(), x, y)[0] = uint8_t(std::clamp(std::lround((x < 100 ? 60 : 200) + noise(random)), 0L, 255L));
  ASSERT_TRUE(engine->MultiThreadBilateralSmoothOnYChannel(src.get(), dst.get(), 5));
  EXPECT_LT(Sigma(dst.get(), {10, 10, 80, 180}, 0), 3.0);
  EXPECT_LT(Sigma(dst.get(), {110, 10, 80, 180}, 0), 3.0);
  for (int y = 10; y < 190; ++y) ASSERT_GT(Px(dst.get(), 101, y)[0] - Px(dst.get(), 98, y)[0], 120) << y;
}

// The cache answers while refresh is false and the destination keeps its
// size, even for changed source pixels; refresh or another size filters.
TEST(SkinBilateral, CacheKeyedByDestinationSize) {
  const auto engine = MakeEngine(1);
  QvImagePtr src = Noise(200, 150, 4, 4), first = Filled(200, 150, 4, 0);
  engine->BilateralSmoothImage(src.get(), first.get(), true);
  ASSERT_NE(engine->m_smooth_cache_image, nullptr);

  QvImagePtr changed = Noise(200, 150, 4, 5), again = Filled(200, 150, 4, 0);
  engine->BilateralSmoothImage(changed.get(), again.get(), false);
  EXPECT_TRUE(SameBytes(first.get(), again.get()));

  QvImagePtr refreshed = Filled(200, 150, 4, 0);
  engine->BilateralSmoothImage(changed.get(), refreshed.get(), true);
  EXPECT_FALSE(SameBytes(first.get(), refreshed.get()));

  // Another size: a 210-wide destination with the same 200 x 150 region.
  QvImagePtr wider = Filled(210, 150, 4, 0), fresh = Filled(200, 150, 4, 0);
  engutil::qvSetImageROI(wider.get(), {0, 0, 200, 150});
  engine->BilateralSmoothImage(src.get(), wider.get(), false);
  engine->BilateralSmoothImage(src.get(), fresh.get(), true);
  for (int y = 0; y < 150; ++y) ASSERT_EQ(std::memcmp(Px(wider.get(), 0, y), Px(fresh.get(), 0, y), 800), 0) << y;
}

// A large region is filtered at 640 x 480 and enlarged: still smooth,
// alpha 255 throughout.
TEST(SkinBilateral, LargeRegionIsShrunkAndEnlarged) {
  const auto engine = MakeEngine(4);
  QvImagePtr src = Noise(1280, 960, 4, 6), dst = Filled(1280, 960, 4, 0);
  engine->BilateralSmoothImage(src.get(), dst.get(), true);
  ASSERT_FALSE(engine->m_smooth_failed);
  EXPECT_LT(Sigma(dst.get(), {100, 100, 1000, 700}, 0), Sigma(src.get(), {100, 100, 1000, 700}, 0) / 4);
  for (int y = 0; y < 960; y += 7)
    for (int x = 0; x < 1280; x += 5) ASSERT_EQ(Px(dst.get(), x, y)[3], 255);
}

// Every allocation of the call failed in turn: a call either reports the
// failure, leaving the destination and keeping no cache, or finishes with
// its cache; the next call with memory works. (The filter's own box scratch
// failing is not seen by its caller: the filter then skips the spatial
// pass.)
TEST(SkinBilateral, FailedAllocationLeavesTheDestination) {
  const auto engine = MakeEngine(3);
  QvImagePtr src = Noise(220, 320, 4, 7);
  int refused = 0;
  for (int k = 0;; ++k) {
    QvImagePtr dst = Filled(220, 320, 4, 33);
    failalloc::FailAfter(k);
    engine->BilateralSmoothImage(src.get(), dst.get(), true);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) {
      EXPECT_FALSE(engine->m_smooth_failed);
      EXPECT_NE(engine->m_smooth_cache_image, nullptr);
      break;
    }
    ASSERT_LT(k, 100);
    if (!engine->m_smooth_failed) {
      EXPECT_NE(engine->m_smooth_cache_image, nullptr) << k;
      continue;
    }
    ++refused;
    EXPECT_EQ(engine->m_smooth_cache_image, nullptr) << k;
    EXPECT_TRUE(SameBytes(dst.get(), Filled(220, 320, 4, 33).get())) << k;
  }
  EXPECT_GE(refused, 7);  // cache, four planes, two float planes a band
}

// ---- box filters and the planar converter ----

TEST(SkinBoxFilters, PlainAndMaskWeightedMeans) {
  QvImagePtr ramp = Filled(9, 9, 4, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      unsigned char* p = Px(ramp.get(), x, y);
      p[0] = uint8_t(10 * x), p[1] = uint8_t(10 * y + x % 2), p[2] = uint8_t(x * y), p[3] = uint8_t(x + 9 * y);
    }
  QvImagePtr plain = Filled(9, 9, 4, 1);
  SkinBeautify::SmoothImage(ramp.get(), plain.get(), 1);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const unsigned char* d = Px(plain.get(), x, y);
      if (x == 0 || y == 0 || x == 8 || y == 8) {
        ASSERT_EQ(d[0], 1);  // the band of r is not written
        continue;
      }
      int sum[3] = {0, 0, 0};
      for (int v = -1; v <= 1; ++v)
        for (int u = -1; u <= 1; ++u)
          for (int c = 0; c < 3; ++c) sum[c] += Px(ramp.get(), x + u, y + v)[c];
      for (int c = 0; c < 3; ++c) ASSERT_EQ(d[c], sum[c] / 9) << x << "," << y << " " << c;
      ASSERT_EQ(d[3], Px(ramp.get(), x, y)[3]);
    }

  // Mask 255 on the left five columns: there the mean of masked pixels;
  // where the centre is 0 the centre pixel is copied.
  QvImagePtr mask = Filled(9, 9, 1, 0);
  for (int y = 0; y < 9; ++y) std::memset(Px(mask.get(), 0, y), 255, 5);
  QvImagePtr weighted = Filled(9, 9, 4, 1);
  SkinBeautify::SmoothImage(ramp.get(), mask.get(), weighted.get(), 1);
  EXPECT_EQ(Px(weighted.get(), 4, 4)[0], (30 + 40) * 3 / 6);  // columns 3 and 4 only
  EXPECT_EQ(std::memcmp(Px(weighted.get(), 6, 4), Px(ramp.get(), 6, 4), 4), 0);

  // A window sum of mask x value past 2^31 (r = 92): 64-bit sums.
  QvImagePtr white = Filled(186, 186, 4, 255), whiteMask = Filled(186, 186, 1, 255), out = Filled(186, 186, 4, 0);
  SkinBeautify::SmoothImage(white.get(), whiteMask.get(), out.get(), 92);
  for (int y = 92; y < 94; ++y)
    for (int x = 92; x < 94; ++x) EXPECT_EQ(Px(out.get(), x, y)[0], 255);
  // A negative radius writes nothing.
  QvImagePtr untouched = Filled(9, 9, 4, 1);
  SkinBeautify::SmoothImage(ramp.get(), untouched.get(), -1);
  SkinBeautify::SmoothImage(ramp.get(), mask.get(), untouched.get(), -2);
  EXPECT_TRUE(SameBytes(untouched.get(), Filled(9, 9, 4, 1).get()));
}

TEST(SkinBoxFilters, PlanarYCbCr422ToBGRA) {
  const struct {
    int width, y;
    int result, value;
  } cases[] = {{1, 16, -6, 0}, {2, 16, 0, 0}, {2, 235, 0, 255}, {2, 255, 0, 255}, {3, 128, 0, 130}};
  for (const auto& c : cases) {
    unsigned char Y[3] = {uint8_t(c.y), uint8_t(c.y), uint8_t(c.y)}, Cb[2] = {128, 128}, Cr[2] = {128, 128};
    const unsigned char* planes[3] = {Y, Cb, Cr};
    const int steps[3] = {3, 2, 2};
    unsigned char out[12];
    std::memset(out, 77, sizeof out);
    ASSERT_EQ(SkinBeautify::YCbCr422ToBGR_8u_P3C4R(planes, steps, out, 12, {c.width, 1}, 200), c.result) << c.y;
    if (c.result != 0) {
      EXPECT_EQ(out[0], 77);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(out[4 * i + k], c.value) << c.y;
      EXPECT_EQ(out[4 * i + 3], 200);
    }
    if (c.width == 3) {
      EXPECT_EQ(out[8], 77);  // an odd last column is left
    }
  }
  unsigned char Y[2] = {16, 16};
  const unsigned char* missing[3] = {Y, nullptr, Y};
  const int steps[3] = {2, 2, 2};
  unsigned char out[8];
  EXPECT_EQ(SkinBeautify::YCbCr422ToBGR_8u_P3C4R(missing, steps, out, 8, {2, 1}, 0), -8);
}

// ---- the weighted mix and its weight map ----

TEST(SkinWeightedMix, StrengthOfALevel) {
  const int table[][2] = {{0, 0},   {1, 7},   {5, 16},  {10, 24}, {25, 39}, {50, 56},
                          {75, 68}, {90, 76}, {100, 80}, {-1, -1}, {101, -1}};
  for (const auto& c : table) EXPECT_EQ(skin::SkinSmoothStrength(c[0]), c[1]) << c[0];
}

TEST(SkinWeightedMix, BlendMergeAndWorkers) {
  const struct {
    uint8_t dst, src, weight;
    int strength;
    uint8_t result;
  } cases[] = {{200, 100, 255, 56, 156}, {200, 100, 0, 80, 100}, {201, 13, 255, 100, 201}, {200, 100, 255, 80, 180}};
  for (const auto& c : cases) {
    QvImagePtr src = Filled(3, 2, 4, c.src), weight = Filled(3, 2, 1, c.weight), dst = Filled(3, 2, 4, c.dst);
    SkinBeautify::WeightedBlending(src.get(), weight.get(), dst.get(), c.strength);
    EXPECT_TRUE(SameBytes(dst.get(), Filled(3, 2, 4, c.result).get())) << int(c.result);
  }
  // 1000 rows: one call on 1 worker and in six bands on 8 give one result,
  // equal to the single-threaded mix.
  QvImagePtr src = Noise(64, 1000, 4, 8), weight = Noise(64, 1000, 1, 9), base = Noise(64, 1000, 4, 10);
  QvImagePtr single = Noise(64, 1000, 4, 10);
  SkinBeautify::WeightedBlending(src.get(), weight.get(), single.get(), 73);
  for (const int threads : {1, 8}) {
    const auto engine = MakeEngine(threads);
    QvImagePtr dst = Noise(64, 1000, 4, 10);
    engine->MultiThreadWeightedBlending(src.get(), weight.get(), dst.get(), 73);
    EXPECT_TRUE(SameBytes(dst.get(), single.get())) << threads;
  }
  EXPECT_FALSE(SameBytes(single.get(), base.get()));

  QvImagePtr a = Noise(5, 4, 4, 11), b = Noise(5, 4, 4, 12), b0 = Noise(5, 4, 4, 12);
  SkinBeautify::WeightedMerge(a.get(), b.get(), 100);
  EXPECT_TRUE(SameBytes(b.get(), b0.get()));
  SkinBeautify::WeightedMerge(a.get(), b.get(), 0);
  EXPECT_TRUE(SameBytes(b.get(), a.get()));
}

// Weight = probability - protection, times feather / 255; a large map is
// computed small and enlarged to its own size.
TEST(SkinWeightedMix, WeightMapFromProbabilityProtectionAndFeather) {
  const struct {
    int width, height;
    uint8_t probability, protection, feather, weight;
  } cases[] = {{40, 30, 200, 255, 255, 0}, {40, 30, 200, 50, 255, 150}, {40, 30, 200, 50, 128, 75},
               {1500, 1800, 200, 50, 255, 150}};
  for (const auto& c : cases) {
    const auto engine = MakeEngine(1);
    engine->m_feather_weight_map = Filled(37, 21, 1, c.protection).release();
    engine->m_feather_weight_map_small = Filled(37, 21, 1, c.feather).release();
    QvImagePtr probability = Filled(c.width, c.height, 1, c.probability), weight = Filled(c.width, c.height, 1, 9);
    ASSERT_TRUE(engine->ComputeWeightedBlendingMap(probability.get(), weight.get()));
    EXPECT_TRUE(SameBytes(weight.get(), Filled(c.width, c.height, 1, c.weight).get())) << c.width << " " << int(c.weight);
  }
  const auto bare = MakeEngine(1);
  QvImagePtr probability = Filled(4, 4, 1, 1), weight = Filled(4, 4, 1, 1);
  EXPECT_FALSE(bare->ComputeWeightedBlendingMap(probability.get(), weight.get()));  // no feather maps
}

TEST(SkinWeightedMix, AlaBandOnlyForAUsableScale) {
  SB_FaceAlignData landmarks = portrait::Landmarks();
  for (const skin::ImageScale scale : {skin::ImageScale{0, 1}, skin::ImageScale{1, -1}, skin::ImageScale{NAN, 1},
                                       skin::ImageScale{INFINITY, 1}}) {
    QvImagePtr mask = Filled(400, 400, 1, 0);
    SkinBeautify::DrawAlaProtectionBand(mask.get(), landmarks, scale, {0, 0});
    EXPECT_TRUE(SameBytes(mask.get(), Filled(400, 400, 1, 0).get())) << scale.sx << " " << scale.sy;
  }
  QvImagePtr mask = Filled(200, 200, 1, 0);
  SkinBeautify::DrawAlaProtectionBand(mask.get(), landmarks, {2, 2}, {0, 0});
  // Points 18 (95, 102) and 20 (105, 102) at half scale: the band between.
  EXPECT_EQ(Px(mask.get(), 100, 102)[0], 60);
  EXPECT_EQ(Px(mask.get(), 100, 180)[0], 0);
}

}  // namespace
