// Whole extractions: refused and tiny inputs, a flat picture, and on photo
// crops of mate-backgrounds (skipped without it) the shape of the result,
// nearest-descriptor matches under a known shift and the independence of
// the worker count.
#include <cmath>
#include <random>
#include <string>

#include "SiftFixture.h"

namespace sift_test {
namespace {

// Tests that need this photo skip when it cannot be loaded, so a machine without it still runs the
// refused, flat and tiny cases.
constexpr char kPhoto[] = "/usr/share/backgrounds/mate/nature/Garden.jpg";
constexpr int kCropW = 640, kCropH = 480;

// The photo in grey at half its size (1280 x 800, 2 x 2 means), through the
// engine's own loader; empty without the photo.
struct HalfSize {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool empty() const { return pixels.empty(); }
};

// The static local loads and shrinks the photo once, and each test that needs it shares the
// result. A failed load returns the default HalfSize, whose empty pixel vector is what NEED_PHOTO
// checks.
const HalfSize& HalfPhoto() {
  static const HalfSize half = [] {
    HalfSize h;
    QvImage* full = photo::qvLoadImageByCGImage(kPhoto, 0, nullptr);
    if (!full) return h;
    // Integer halving drops an odd last column or row, so the 2 x 2 reads below at 2x + 1 and 2y +
    // 1 stay inside the full picture.
    h.width = full->width / 2, h.height = full->height / 2;
    h.pixels.resize(size_t(h.width) * h.height);
    for (int y = 0; y < h.height; ++y)
      for (int x = 0; x < h.width; ++x) {
        const uint8_t* p = full->imageData + int64_t(2 * y) * full->rowStride + 2 * x;
        const int sum = p[0] + p[1] + p[full->rowStride] + p[full->rowStride + 1];
        // Adding 2 rounds to the nearest grey: a sum of 42 gives 44 / 4 = 11, and four whites give
        // 1022 / 4 = 255, which still fits the byte.
        h.pixels[size_t(y) * h.width + x] = uint8_t((sum + 2) / 4);
      }
    photo::qvReleaseImage(&full);
    return h;
  }();
  return half;
}

// The crop whose top-left corner is (x, y) of the half-size photo.
std::unique_ptr<GreyImage> Crop(int x0, int y0) {
  // Nothing here checks the range: the photo must be loaded and the crop must lie inside it. At
  // 1280 x 800 that allows x0 up to 640 and y0 up to 320.
  const HalfSize& half = HalfPhoto();
  auto image = std::make_unique<GreyImage>(kCropW, kCropH);
  for (int y = 0; y < kCropH; ++y)
    for (int x = 0; x < kCropW; ++x) image->At(x, y) = half.pixels[size_t(y0 + y) * half.width + size_t(x0 + x)];
  return image;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would go on to crop an empty photo.
#define NEED_PHOTO() \
  if (HalfPhoto().empty()) GTEST_SKIP() << kPhoto << " is not installed"

TEST(SiftExtraction, RefusedInputsAppendNothing) {
  Extractor sift(64, 64, 2);
  Features out;
  out.points.push_back(new FeaturePoint());  // the caller's earlier entries stay
  EXPECT_EQ(sift->ExtractSIFTFeatures(nullptr, 2, out.points, out.descriptors), 0);
  // The size fits the extractor, so the three channels alone must cause the refusal.
  QvImage* colour = photo::qvCreateImage(photo::QvSize{64, 64}, 8, 3);
  EXPECT_EQ(sift->ExtractSIFTFeatures(colour, 2, out.points, out.descriptors), 0);
  photo::qvReleaseImage(&colour);
  GreyImage large(65, 64, 128);
  EXPECT_EQ(sift->ExtractSIFTFeatures(large.get(), 2, out.points, out.descriptors), 0) << "past the size";
  GreyImage fits(64, 64, 128);
  // This case comes last because the extractor has no buffers from here on. The picture has the
  // accepted size and format, which leaves the missing buffers as the reason.
  sift->UninitialSIFTBuffer();
  EXPECT_EQ(sift->ExtractSIFTFeatures(fits.get(), 2, out.points, out.descriptors), 0) << "no buffers";
  EXPECT_EQ(out.points.size(), 1u);
  EXPECT_TRUE(out.descriptors.empty());
}

TEST(SiftExtraction, FlatAndTinyPicturesGiveNoPoints) {
  std::mt19937 random(3);
  const struct {
    const char* name;
    int width, height;
    bool noise;
  } cases[] = {{"flat", 100, 80, false}, {"22 columns", 22, 100, true}, {"22 rows", 100, 22, true},
               {"one pixel", 1, 1, true}, {"one row", 60, 1, true}};
  for (const auto& c : cases) {
    Extractor sift(c.width, c.height, 3);
    GreyImage image(c.width, c.height, 128);
    if (c.noise)
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) image.At(x, y) = uint8_t(random());
    Features out;
    EXPECT_EQ(sift->ExtractSIFTFeatures(image.get(), 2, out.points, out.descriptors), 0) << c.name;
    EXPECT_TRUE(out.points.empty()) << c.name;
    EXPECT_TRUE(out.descriptors.empty()) << c.name;
  }
  // 40 x 40: points from the image, none from its 20 x 20 half.
  Extractor sift(40, 40, 3);
  // At 40 pixels the range is 11 to 28, at 20 it is 11 to 8 and so empty; hence each point must
  // carry scale 1.
  GreyImage image(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) image.At(x, y) = uint8_t(random());
  Features out;
  EXPECT_GT(sift->ExtractSIFTFeatures(image.get(), 2, out.points, out.descriptors), 0);
  for (const FeaturePoint* p : out.points) EXPECT_EQ(p->nScale, 1);
}

TEST(SiftExtraction, PhotoPointsComeByOctaveAndLevelWithinTheirBounds) {
  NEED_PHOTO();
  const std::unique_ptr<GreyImage> image = Crop(300, 200);
  Extractor sift(kCropW, kCropH, 3);
  Features out;
  const int count = sift->ExtractSIFTFeatures(image->get(), 2, out.points, out.descriptors);
  ASSERT_EQ(count, int(out.points.size()));
  ASSERT_EQ(out.descriptors.size(), out.points.size());
  // Indexed directly by nScale, which is 1 or 2, so slot 0 stays unused.
  int perOctave[3] = {};
  for (size_t i = 0; i < out.points.size(); ++i) {
    const FeaturePoint& p = *out.points[i];
    SCOPED_TRACE("point " + std::to_string(i));
    ASSERT_TRUE(p.nScale == 1 || p.nScale == 2);
    ++perOctave[p.nScale];
    if (i > 0) {
      const FeaturePoint& q = *out.points[i - 1];
      ASSERT_TRUE(q.nScale < p.nScale || (q.nScale == p.nScale && q.nLevel <= p.nLevel)) << "order";
    }
    ASSERT_GE(p.nLevel, 1);
    ASSERT_LE(p.nLevel, 3);
    const int s = p.nScale, w = kCropW / s, h = kCropH / s;
    // The whole-pixel position is found in the octave and then multiplied by its scale: column 17
    // of the half-size octave is reported as 34.
    ASSERT_EQ(std::fmod(p.fRoundX, float(s)), 0.0f);
    ASSERT_EQ(std::fmod(p.fRoundY, float(s)), 0.0f);
    for (float v : {p.fRoundX, p.fX}) {
      ASSERT_GE(v / s, 11.0f);
      ASSERT_LE(v / s, float(w - 12));
    }
    for (float v : {p.fRoundY, p.fY}) {
      ASSERT_GE(v / s, 11.0f);
      ASSERT_LE(v / s, float(h - 12));
    }
    ASSERT_LT(std::fabs(p.fX - p.fRoundX), 1.5f * s);
    ASSERT_GE(p.fOrientation, 0.0f);
    ASSERT_LE(p.fOrientation, float(2 * M_PI));
    ASSERT_GE(p.fContrast, 0.0f);
    double squares = 0;
    for (int k = 0; k < 128; ++k) {
      const float v = out.descriptors[i][k];
      ASSERT_GE(v, 0.0f);
      ASSERT_LE(v, 0.3f);
      squares += double(v) * v;
    }
    // Cutting components at 0.3 after normalising can only shorten the unit vector; the margin
    // covers float rounding.
    ASSERT_LE(squares, 1.0 + 1e-5);
  }
  EXPECT_GT(perOctave[1], 500);
  EXPECT_LE(perOctave[1], 2500 + 8 * 350);
  EXPECT_GT(perOctave[2], 100);
  EXPECT_LE(perOctave[2], 625 + 8 * 87);
}

// Squared distance of two descriptors.
float Distance(const float* a, const float* b) {
  float d = 0;
  for (int k = 0; k < 128; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
  return d;
}

TEST(SiftExtraction, NearestDescriptorMatchesFollowAShiftOfTheCrop) {
  NEED_PHOTO();
  // B's content is A's moved by (7, 3).
  const std::unique_ptr<GreyImage> a = Crop(300, 200), b = Crop(293, 197);
  Extractor sift(kCropW, kCropH, 3);
  Features fa, fb;
  ASSERT_GT(sift->ExtractSIFTFeatures(a->get(), 2, fa.points, fa.descriptors), 0);
  Extractor other(kCropW, kCropH, 3);
  ASSERT_GT(other->ExtractSIFTFeatures(b->get(), 2, fb.points, fb.descriptors), 0);

  // Every fifth point of A against all of B, with the aligner's ratio test.
  int matches = 0, shifted = 0;
  for (size_t i = 0; i < fa.points.size(); i += 5) {
    // Infinity also settles the small cases: with no candidate the ratio test compares infinity
    // with infinity and fails, so found is never used unset.
    float best = INFINITY, second = INFINITY;
    size_t found = 0;
    for (size_t j = 0; j < fb.points.size(); ++j) {
      const float d = Distance(fa.descriptors[i], fb.descriptors[j]);
      if (d < best) {
        // The old best must move to second before it is overwritten. Distances 5, 3, 4 end with
        // best 3 and second 4.
        second = best, best = d, found = j;
      } else if (d < second) {
        second = d;
      }
    }
    // The distances are squared, so 0.6 here equals a ratio of about 0.77 between plain distances.
    // Two equally near descriptors in B fail the test, as neither is distinctive.
    if (!(best < 0.6f * second)) continue;
    ++matches;
    const FeaturePoint &p = *fa.points[i], &q = *fb.points[found];
    shifted += std::fabs(q.fX - p.fX - 7) <= 0.5f && std::fabs(q.fY - p.fY - 3) <= 0.5f;
  }
  // Without this floor, zero matches would satisfy the share below.
  EXPECT_GT(matches, 100);
  EXPECT_GE(shifted, 0.8 * matches) << shifted << " of " << matches << " matches moved by (7, 3)";
}

TEST(SiftExtraction, WorkerCountAndASecondRunChangeNothing) {
  NEED_PHOTO();
  const std::unique_ptr<GreyImage> image = Crop(520, 180);
  std::vector<std::vector<float>> results;
  const auto flatten = [](const Features& f) {
    std::vector<float> all;
    for (size_t i = 0; i < f.points.size(); ++i) {
      const FeaturePoint& p = *f.points[i];
      all.insert(all.end(), {p.fRoundX, p.fRoundY, p.fX, p.fY, float(p.nLevel), float(p.nScale), p.fOrientation,
                             p.fContrast});
      all.insert(all.end(), f.descriptors[i], f.descriptors[i] + 128);
    }
    return all;
  };
  for (int threads : {1, 3, 8}) {
    Extractor sift(kCropW, kCropH, threads);
    // Three workers run twice on one extractor, so state left in its buffers by the first
    // extraction would show up as a difference in the second.
    for (int run = 0; run < (threads == 3 ? 2 : 1); ++run) {
      Features out;
      sift->ExtractSIFTFeatures(image->get(), 2, out.points, out.descriptors);
      results.push_back(flatten(out));
    }
  }
  // Empty results would all compare equal and prove nothing.
  ASSERT_FALSE(results[0].empty());
  // The comparison is exact, covering the number and order of points as well as each float; a
  // not-a-number value would fail it too, since it never equals itself.
  for (size_t i = 1; i < results.size(); ++i) EXPECT_TRUE(results[i] == results[0]) << "result " << i;
}

}  // namespace
}  // namespace sift_test
