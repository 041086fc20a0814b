// The contrast curve and its pieces (amount, tone table, luma mean, the
// under-eye cut, the polygon fill, the landmark test), the contrast on the
// drawn portrait with its refusals, and one-key beautify against its five
// steps run by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "Portrait.h"
#include "engutil/smoothing/FastBilateralFilter.h"
#include "skin/beautify/ContourEnhancement.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using skin::SkinBeautify;

std::unique_ptr<SkinBeautify> MakeEngine(int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  return std::make_unique<SkinBeautify>();
}

std::vector<int> Rect(const FY_Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
const std::vector<int> kWork{portrait::kWorkX, portrait::kWorkY, portrait::kWorkX + portrait::kWorkWidth,
                             portrait::kWorkY + portrait::kWorkHeight};

// Pixels that differ between two photos, and whether any lies outside `r`.
int Changed(portrait::Photo& a, portrait::Photo& b, const FY_Rect& r, bool& outside) {
  int n = 0;
  outside = false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (std::memcmp(a.Pixel(x, y), b.Pixel(x, y), 8) != 0) {
        ++n;
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) outside = true;
      }
  return n;
}

TEST(SkinContrastCurve, AmountAndToneTable) {
  struct Case {
    int strength, amount;
  };
  for (const Case c : {Case{0, 0}, Case{30, 21}, Case{50, 35}, Case{51, 35}, Case{80, 44}, Case{100, 50}})
    EXPECT_EQ(skin::ContrastCurveAmount(c.strength), c.amount) << c.strength;

  uint8_t table[256];
  for (int mean : {0, 1, 117, 255}) {
    skin::PrepareMap(mean, 0, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i) << mean << " " << i;
  }
  // Mean 120, amount 40: E 60, F 188, H 36, G 215; the knees land on H and
  // G and the curve never falls.
  skin::PrepareMap(120, 40, table);
  EXPECT_EQ(table[60], 36);
  EXPECT_EQ(table[188], 215);
  EXPECT_EQ(table[30], 18);
  EXPECT_EQ(table[255], 215 + 67 * 41 / 68);
  for (int i = 1; i < 256; ++i) EXPECT_GE(table[i], table[i - 1]) << i;
}

TEST(SkinContrastCurve, LumaMeanAndUnderEyeBand) {
  engutil::QvImagePtr image(engutil::qvCreateImage({3, 2}, 8, 4));
  engutil::QvImagePtr mask(engutil::qvCreateImage({3, 2}, 8, 1));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      image->imageData[y * image->rowStride + 4 * x] = uint8_t(10 * (3 * y + x));
      mask->imageData[y * mask->rowStride + x] = uint8_t(x == 1 ? 0 : 9);
    }
  EXPECT_EQ(skin::LumaMean(image.get(), mask.get()), (0 + 20 + 30 + 50) / 4);
  std::memset(mask->imageData, 0, size_t(mask->rowStride) * 2);
  EXPECT_EQ(skin::LumaMean(image.get(), mask.get()), -1);

  // Eye A (0, 2), upper (3, 1), B (6, 2), lower (3, 4): h = 3 rows cut in
  // each column 0 ... 5 from the lid lines; a lower lid above the upper one
  // or at a corner's column cuts nothing on that side.
  const int W = 8, H = 10;
  auto cut = [&](const engutil::QvPoint (&q)[4]) {
    std::vector<uint8_t> m(W * H, 255);
    skin::ClearUnderEyeBand(m.data(), W, W, H, q);
    return m;
  };
  const std::vector<uint8_t> m = cut({{0, 2}, {3, 1}, {6, 2}, {3, 4}});
  for (int x = 0; x < W; ++x) {
    const int top = x < 3 ? 2 + x * 2 / 3 : (x < 6 ? 4 + (x - 3) * -2 / 3 : H);
    for (int y = 0; y < H; ++y)
      EXPECT_EQ(m[y * W + x], (y >= top && y < top + 3) ? 0 : 255) << x << "," << y;
  }
  EXPECT_EQ(cut({{0, 2}, {3, 5}, {6, 2}, {3, 4}}), std::vector<uint8_t>(W * H, 255));
  const std::vector<uint8_t> left = cut({{3, 2}, {3, 1}, {6, 2}, {3, 4}});
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < H; ++y) EXPECT_EQ(left[y * W + x], 255);
  EXPECT_EQ(left[4 * W + 3], 0);
}

TEST(SkinNosePieces, PolygonFillAndLandmarkTest) {
  const int W = 6, H = 4;
  auto fill = [&](std::vector<skin::NoseEnhancementPoint> v) {
    std::vector<float> map(W * H, 1.0f);
    skin::fill_polygon(map.data(), W, H, W, v.data(), int(v.size()), 0.5f);
    return map;
  };
  // A square from x = -3 to 2, rows 1 ... 3: columns 0 and 1 of rows 1, 2, 3.
  std::vector<float> partly = fill({{-3, 0.5f}, {2, 0.5f}, {2, 3.5f}, {-3, 3.5f}});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(partly[y * W + x], (y >= 1 && x < 2) ? 0.5f : 1.0f) << x << "," << y;
  EXPECT_EQ(fill({{6, 0.5f}, {9, 0.5f}, {9, 3.5f}, {6, 3.5f}}), std::vector<float>(W * H, 1.0f));
  EXPECT_EQ(fill({{-4, 0.5f}, {0, 0.5f}, {0, 3.5f}, {-4, 3.5f}}), std::vector<float>(W * H, 1.0f));

  EXPECT_FALSE(skin::CheckFeaturePoints(nullptr));
  SB_FaceAlignData face = portrait::Landmarks();
  EXPECT_TRUE(skin::CheckFeaturePoints(face.points));
  face.points[4].x = face.points[29].x;
  EXPECT_FALSE(skin::CheckFeaturePoints(face.points));

  skin::DirectProportion d;
  d.Reset(3, -4);
  EXPECT_EQ(d.a, 3);
  EXPECT_EQ(d.b, -4);
}

class SkinContourOnPortrait : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = MakeEngine(2);
    photo = portrait::MakePhoto();
    landmarks = portrait::Landmarks();
  }
  void Prepare() { ASSERT_EQ(engine->InitBeautify(photo.Image(), portrait::kFace, landmarks), S_OK); }
  std::unique_ptr<SkinBeautify> engine;
  portrait::Photo photo;
  SB_FaceAlignData landmarks{};
};

TEST_F(SkinContourOnPortrait, ContrastChangesTheSkinInsideTheWorkRectangleOnly) {
  portrait::Photo result = photo;
  FY_Rect modified{-1, -1, -1, -1};
  // Nothing prepared: the rectangle (the empty work rectangle) is written,
  // the call refused, nothing else touched.
  EXPECT_EQ(engine->AdjustContrast(photo.Image(), result.Image(), modified, 60, true), E_FAIL);
  EXPECT_EQ(Rect(modified), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_TRUE(result.pixels == photo.pixels);

  ASSERT_NO_FATAL_FAILURE(Prepare());
  // The curve is given for any strength: outside 0 ... 100 the call still
  // runs (its integers neither overflow nor wrap the table).
  for (int strength : {-1, 101, 2000000000}) {
    portrait::Photo other = photo;
    EXPECT_EQ(engine->AdjustContrast(photo.Image(), other.Image(), modified, strength, true), S_OK) << strength;
  }
  ASSERT_EQ(engine->AdjustContrast(photo.Image(), result.Image(), modified, 100, true), S_OK);
  EXPECT_EQ(Rect(modified), kWork);
  bool outside = false;
  EXPECT_GT(Changed(photo, result, modified, outside), 500);
  EXPECT_FALSE(outside);
  // The background inside the rectangle is left; alpha everywhere.
  for (auto [x, y] : {std::pair{80, 20}, {320, 390}})
    EXPECT_EQ(std::memcmp(result.Pixel(x, y), photo.Pixel(x, y), 8), 0) << x << "," << y;
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x) ASSERT_EQ(result.Pixel(x, y)[3], photo.Pixel(x, y)[3]);

  // Without its flag the contrast smooths first, with a fifth of its strength.
  portrait::Photo unflagged = photo, smoothed = photo;
  ASSERT_EQ(engine->AdjustContrast(photo.Image(), unflagged.Image(), modified, 50, false), S_OK);
  EXPECT_EQ(Rect(modified), kWork);
  ASSERT_EQ(engine->SkinSmoothForOneKey(photo.Image(), smoothed.Image(), modified, 10, true), S_OK);
  ASSERT_EQ(engine->AdjustContrast(photo.Image(), smoothed.Image(), modified, 50, true), S_OK);
  EXPECT_TRUE(unflagged.pixels == smoothed.pixels);
  EXPECT_EQ(engine->m_smooth_cache_image, nullptr);
  EXPECT_EQ(engine->m_smooth_blend_map, nullptr);
}

TEST_F(SkinContourOnPortrait, ContrastOfAFaceWithoutSkinIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  engutil::QvImage* region = engine->m_skin_region_mask;
  for (int y = 0; y < region->height; ++y) std::memset(region->imageData + int64_t(region->rowStride) * y, 0, size_t(region->width));
  portrait::Photo result = photo;
  FY_Rect modified{};
  EXPECT_EQ(engine->AdjustContrast(photo.Image(), result.Image(), modified, 60, true), E_FAIL);
  EXPECT_TRUE(result.pixels == photo.pixels);
}

TEST_F(SkinContourOnPortrait, OneKeyRefusalsAndTheChainByHand) {
  portrait::Photo result = photo;
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(engine->OneKeyBeautify(photo.Image(), result.Image(), modified, 3), E_FAIL);  // not prepared
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (int level : {0, 6}) EXPECT_EQ(engine->OneKeyBeautify(photo.Image(), result.Image(), modified, level), E_FAIL);
  FY_Image other = result.Image();
  other.format = 1;
  EXPECT_EQ(engine->OneKeyBeautify(photo.Image(), other, modified, 3), E_FAIL);
  other = result.Image();
  other.width -= 1;
  EXPECT_EQ(engine->OneKeyBeautify(photo.Image(), other, modified, 3), E_FAIL);
  EXPECT_EQ(Rect(modified), (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_TRUE(result.pixels == photo.pixels);

  // Level 3 by hand: each step reads the source with the earlier steps'
  // rectangles of the output, and the rectangles' corners make the union.
  portrait::Photo work = photo, byHand = photo;
  auto take = [&](const FY_Rect& r) {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) std::memcpy(work.Pixel(x, y), byHand.Pixel(x, y), 8);
  };
  FY_Rect r{};
  std::vector<FY_Rect> steps;
  EXPECT_GE(engine->SpotRemovalAuto(work.Image(), byHand.Image(), r), 0);
  steps.push_back(r), take(r);
  ASSERT_EQ(engine->AntiShine(work.Image(), byHand.Image(), r, 20), S_OK);
  steps.push_back(r), take(r);
  ASSERT_EQ(engine->SkinSmoothForOneKey(work.Image(), byHand.Image(), r, 30, true), S_OK);
  steps.push_back(r), take(r);
  ASSERT_EQ(engine->AdjustContrast(work.Image(), byHand.Image(), r, 40, true), S_OK);
  steps.push_back(r), take(r);
  ASSERT_EQ(engine->SkinWhitening(work.Image(), byHand.Image(), r, 30), S_OK);
  steps.push_back(r);
  FY_Rect all = steps[0];
  for (const FY_Rect& s : steps)
    all = FY_Rect{std::min(all.left, s.left), std::min(all.top, s.top), std::max(all.right, s.right),
                  std::max(all.bottom, s.bottom)};

  ASSERT_EQ(engine->OneKeyBeautify(photo.Image(), result.Image(), modified, 3), S_OK);
  EXPECT_EQ(Rect(modified), Rect(all));
  EXPECT_TRUE(result.pixels == byHand.pixels);
  bool outside = false;
  EXPECT_GT(Changed(photo, result, modified, outside), 1000);
  EXPECT_FALSE(outside);
  EXPECT_EQ(engine->m_smooth_cache_image, nullptr);
  EXPECT_EQ(engine->m_smooth_blend_map, nullptr);
}

// Level 1 passes anti-shine strength 0 and every step still answers.
TEST_F(SkinContourOnPortrait, OneKeyLevelOne) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  EXPECT_EQ(skin::g_onekey_table[0][2], 0);
  portrait::Photo result = photo;
  FY_Rect modified{};
  ASSERT_EQ(engine->OneKeyBeautify(photo.Image(), result.Image(), modified, 1), S_OK);
  bool outside = false;
  Changed(photo, result, modified, outside);
  EXPECT_FALSE(outside);
}

TEST(SkinNosePieces, Strength) {
  struct Case {
    int strength, s;
  };
  for (const Case c : {Case{0, 0}, Case{15, 25}, Case{30, 50}, Case{31, 50}, Case{100, 92}})
    EXPECT_EQ(skin::NoseStrength(c.strength), c.s) << c.strength;
}

// Strength 0 rewrites nothing; 100 shades the nose inside the face and
// leaves the rectangle argument alone.
TEST_F(SkinContourOnPortrait, NoseShadingStaysOnTheNose) {
  portrait::Photo result = photo;
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(engine->NoseEnhancement(photo.Image(), result.Image(), modified, 60), E_FAIL);  // not prepared
  ASSERT_NO_FATAL_FAILURE(Prepare());
  FY_Image none = result.Image();
  none.p_data = nullptr;
  EXPECT_EQ(engine->NoseEnhancement(photo.Image(), none, modified, 60), E_FAIL);
  // Any strength is shaded except one whose scaled value would overflow.
  for (int strength : {-1, 101, 2000000000}) {
    portrait::Photo other = photo;
    EXPECT_EQ(engine->NoseEnhancement(photo.Image(), other.Image(), modified, strength), S_OK) << strength;
  }
  EXPECT_EQ(engine->NoseEnhancement(photo.Image(), result.Image(), modified, skin::kLowestNoseStrength - 1), E_FAIL);
  ASSERT_EQ(engine->NoseEnhancement(photo.Image(), result.Image(), modified, 0), S_OK);
  EXPECT_TRUE(result.pixels == photo.pixels);
  ASSERT_EQ(engine->NoseEnhancement(photo.Image(), result.Image(), modified, 100), S_OK);
  EXPECT_EQ(Rect(modified), (std::vector<int>{-1, -1, -1, -1}));
  bool outside = false;
  EXPECT_GT(Changed(photo, result, portrait::kFace, outside), 50);
  EXPECT_FALSE(outside);
  // The bridge lighter, a side band darker, the eyes' line and the mouth
  // left.
  EXPECT_GT(result.Pixel(200, 195)[1], photo.Pixel(200, 195)[1]);
  EXPECT_EQ(std::memcmp(result.Pixel(200, 241), photo.Pixel(200, 241), 8), 0);
}

// Each large block of the chain (the smoothing filter's planes, the
// working images) failed in turn: the chain refuses with E_FAIL or, where a
// step copes, still answers S_OK; nothing throws and nothing outside the
// reported rectangle changes.
TEST_F(SkinContourOnPortrait, OneKeyFailedAllocationsRefuseWithoutThrowing) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const failalloc::SizeFilter large = [](size_t size) { return size >= 380000; };
  int refused = 0;
  for (int k = 0;; ++k) {
    portrait::Photo result = photo;
    FY_Rect modified{1, 2, 3, 4};
    failalloc::FailAfter(k, large);
    const HRESULT hr = engine->OneKeyBeautify(photo.Image(), result.Image(), modified, 3);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    ASSERT_TRUE(hr == S_OK || hr == E_FAIL) << k << " " << hr;
    if (hr == E_FAIL) {
      ++refused;
      EXPECT_EQ(Rect(modified), (std::vector<int>{1, 2, 3, 4})) << k;
    }
    ASSERT_LT(k, 60);
  }
  EXPECT_GT(refused, 0);
}

// Every filter frees its old buffers when initialised again (the leak
// checker sees one that does not) and then serves the new size.
TEST(SkinSmoothingFilters, InitialisedAgainServeTheNewSize) {
  std::vector<float> plane(32 * 24, 50.0f), out(32 * 24, 0.0f);
  engutil::FastBilateralFilter bilateral;
  bilateral.Initialize(16, 8, 16, 2, 100.0f);
  bilateral.Initialize(32, 24, 32, 2, 100.0f);
  bilateral.Process(plane.data(), out.data());
  EXPECT_NEAR(out[32 * 23 + 31], 50.0f, 0.01f);
  engutil::AverageFilter box;
  box.Initialize(8, 8, 8, 1);
  box.Initialize(32, 24, 32, 2);
  plane[0] = 75.0f;
  box.Process(plane.data());
  EXPECT_GT(plane[1], 50.0f);
  EXPECT_NEAR(plane[32 * 23 + 31], 50.0f, 0.001f);
  engutil::GaussianRecursive gaussian;
  gaussian.Initialize(1.0f, 0, 8, 8, 8);
  gaussian.Initialize(1.0f, 0, 32, 24, 32);
  gaussian.Process(plane.data());
  EXPECT_NEAR(plane[32 * 23 + 31], 50.0f, 0.01f);
}

}  // namespace
