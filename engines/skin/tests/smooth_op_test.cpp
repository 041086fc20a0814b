// The smoothing operation on the drawn portrait: level 0 as the source,
// skin smoothed while eyes keep their edges, the reported rectangle, the
// refusals, the slider sequence, one buffer for both images, failed
// allocations, and the merge with the whitening's rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "Portrait.h"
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

// The portrait with grain on the green channel of every pixel.
portrait::Photo NoisyPortrait() {
  portrait::Photo photo = portrait::MakePhoto();
  std::mt19937 random(21);
  std::normal_distribution<double> grain(0.0, 1500.0);
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x) {
      uint16_t* p = photo.Pixel(x, y);
      p[1] = uint16_t(std::clamp(std::lround(p[1] + grain(random)), 0L, 65535L));
    }
  return photo;
}

double GreenSigma(portrait::Photo& photo, int x0, int y0, int n) {
  double sum = 0, square = 0;
  for (int y = y0; y < y0 + n; ++y)
    for (int x = x0; x < x0 + n; ++x) sum += photo.Pixel(x, y)[1], square += double(photo.Pixel(x, y)[1]) * photo.Pixel(x, y)[1];
  const double m = sum / (n * n);
  return std::sqrt(std::max(0.0, square / (n * n) - m * m));
}

// Sum of squared horizontal and vertical green differences.
double Gradient(portrait::Photo& photo, int x0, int y0, int n) {
  double e = 0;
  for (int y = y0; y < y0 + n; ++y)
    for (int x = x0; x < x0 + n; ++x) {
      const double dx = double(photo.Pixel(x + 1, y)[1]) - photo.Pixel(x, y)[1];
      const double dy = double(photo.Pixel(x, y + 1)[1]) - photo.Pixel(x, y)[1];
      e += dx * dx + dy * dy;
    }
  return e;
}

bool Same(const portrait::Photo& a, const portrait::Photo& b) { return a.pixels == b.pixels; }

class SkinSmoothOperation : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine = MakeEngine(8);
    m_photo = NoisyPortrait();
  }
  HRESULT Init(SkinBeautify& e) { return e.InitBeautify(m_photo.Image(), portrait::kFace, m_landmarks); }

  std::unique_ptr<SkinBeautify> m_engine;
  portrait::Photo m_photo;
  SB_FaceAlignData m_landmarks = portrait::Landmarks();
};

TEST_F(SkinSmoothOperation, LevelZeroIsTheSourceAndSixtySmoothsTheSkin) {
  SkinBeautify& e = *m_engine;
  ASSERT_EQ(Init(e), S_OK);
  const portrait::Photo blank = portrait::MakePhoto();  // without the grain: every pixel of the rectangle is written
  portrait::Photo result = blank;
  FY_Rect modified{};
  ASSERT_EQ(e.SkinSmooth(m_photo.Image(), result.Image(), modified, 0, true), S_OK);
  EXPECT_EQ(Rect(modified), kWork);
  for (int y = modified.top; y < modified.bottom; ++y)
    for (int x = modified.left; x < modified.right; ++x) {
      // All four channels, alpha included, are the source's.
      ASSERT_EQ(std::memcmp(result.Pixel(x, y), m_photo.Pixel(x, y), 8), 0) << x << "," << y;
    }

  portrait::Photo smooth = m_photo;
  ASSERT_EQ(e.SkinSmooth(m_photo.Image(), smooth.Image(), modified, 60, false), S_OK);
  EXPECT_EQ(Rect(modified), kWork);
  for (int y = 0; y < portrait::kHeight; ++y)
    for (int x = 0; x < portrait::kWidth; ++x) {
      if (x < modified.left || x >= modified.right || y < modified.top || y >= modified.bottom) {
        ASSERT_EQ(std::memcmp(smooth.Pixel(x, y), m_photo.Pixel(x, y), 8), 0) << x << "," << y;
      }
    }
  // A cheek patch loses much of its grain (the strength at level 60 is
  // 61 %); the outer eye corner keeps most of its edges.
  EXPECT_LT(GreenSigma(smooth, 150, 190, 16), 0.6 * GreenSigma(m_photo, 150, 190, 16));
  EXPECT_GE(Gradient(smooth, 154, 150, 12), 0.8 * Gradient(m_photo, 154, 150, 12));

  // DoSmoothImage: the same core without the whitening.
  portrait::Photo core = m_photo;
  FY_Rect coreRect{};
  ASSERT_TRUE(e.DoSmoothImage(m_photo.Image(), core.Image(), coreRect, 60, false));
  EXPECT_EQ(Rect(coreRect), kWork);
  EXPECT_LT(GreenSigma(core, 150, 190, 16), 0.6 * GreenSigma(m_photo, 150, 190, 16));
}

// The blend mixes the filtered alpha (255) with the source's on the weight
// map, and the result's alpha is stored as 257 A: at level 100 (strength
// 80) a = w / 255 * 80 / 100 and A = trunc(255 a + A_source (1 - a)).
TEST_F(SkinSmoothOperation, AlphaIsBlendedAndWrittenBack) {
  SkinBeautify& e = *m_engine;
  ASSERT_EQ(Init(e), S_OK);
  portrait::Photo result = m_photo;
  FY_Rect modified{};
  ASSERT_TRUE(e.DoSmoothImage(m_photo.Image(), result.Image(), modified, 100, true));
  const engutil::QvImage* weight = e.m_smooth_blend_map;
  ASSERT_NE(weight, nullptr);
  int raised = 0;
  for (int y = modified.top; y < modified.bottom; ++y)
    for (int x = modified.left; x < modified.right; ++x) {
      const uint16_t source = m_photo.Pixel(x, y)[3];
      const int w = weight->imageData[int64_t(weight->rowStride) * (y - modified.top) + (x - modified.left)];
      const float a = float(w) / 255.0f * 80.0f / 100.0f;
      const int blended = int(255.0f * a + float(source >> 8) * (1.0f - a));
      const uint16_t got = result.Pixel(x, y)[3];
      if (blended != source >> 8) {
        ASSERT_EQ(got, 257 * blended) << x << "," << y;
        ++raised;
      } else {
        // A pixel the blend did not change may keep the source's 16 bits.
        ASSERT_TRUE(got == 257 * blended || got == source) << x << "," << y;
      }
    }
  EXPECT_GT(raised, 1000);
}

// Levels 30 then 60 on one filter result equal one call at 60; one buffer
// for source and destination gives the two-buffer result.
TEST_F(SkinSmoothOperation, SliderSequenceAndOneBuffer) {
  ASSERT_EQ(Init(*m_engine), S_OK);
  portrait::Photo twice = m_photo;
  FY_Rect modified{};
  ASSERT_EQ(m_engine->SkinSmooth(m_photo.Image(), twice.Image(), modified, 30, false), S_OK);
  twice = m_photo;
  ASSERT_EQ(m_engine->SkinSmooth(m_photo.Image(), twice.Image(), modified, 60, false), S_OK);

  const auto other = MakeEngine(1);
  ASSERT_EQ(Init(*other), S_OK);
  portrait::Photo once = m_photo;
  ASSERT_EQ(other->SkinSmooth(m_photo.Image(), once.Image(), modified, 60, true), S_OK);
  EXPECT_TRUE(Same(twice, once));

  portrait::Photo shared = m_photo;
  ASSERT_EQ(other->SkinSmooth(shared.Image(), shared.Image(), modified, 60, true), S_OK);
  EXPECT_TRUE(Same(shared, once));
}

TEST_F(SkinSmoothOperation, Refusals) {
  SkinBeautify& e = *m_engine;
  portrait::Photo result = m_photo;
  FY_Rect modified{1, 2, 3, 4};
  EXPECT_EQ(e.SkinSmooth(m_photo.Image(), result.Image(), modified, 50, true), E_FAIL);  // nothing prepared
  EXPECT_FALSE(e.DoSmoothImage(m_photo.Image(), result.Image(), modified, 50, true));
  ASSERT_EQ(Init(e), S_OK);
  for (const int level : {-1, 101}) {
    EXPECT_EQ(e.SkinSmooth(m_photo.Image(), result.Image(), modified, level, true), E_FAIL) << level;
    EXPECT_FALSE(e.DoSmoothImage(m_photo.Image(), result.Image(), modified, level, true)) << level;
  }
  // Another size than the prepared one: level 0 smooths nothing and says S_OK.
  portrait::Photo small = portrait::MakePhoto({300, 300}), smallResult = small;
  EXPECT_EQ(e.SkinSmooth(small.Image(), smallResult.Image(), modified, 0, true), S_OK);
  EXPECT_FALSE(e.DoSmoothImage(small.Image(), smallResult.Image(), modified, 0, true));
  EXPECT_TRUE(Same(small, smallResult));
  EXPECT_EQ(Rect(modified), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(Same(result, m_photo));

  ASSERT_EQ(e.UnInitBeautify(), S_OK);
  EXPECT_EQ(e.SkinSmooth(m_photo.Image(), result.Image(), modified, 50, true), E_FAIL);
  EXPECT_TRUE(Same(result, m_photo));
}

// Every allocation of a call failed in turn: E_FAIL with the destination
// and the rectangle untouched and no half-made weight map kept; then it
// works.
TEST_F(SkinSmoothOperation, FailedAllocationTouchesNothing) {
  ASSERT_EQ(Init(*m_engine), S_OK);
  const auto clean = MakeEngine(8);
  ASSERT_EQ(Init(*clean), S_OK);
  portrait::Photo expected = m_photo;
  FY_Rect expectedRect{};
  ASSERT_EQ(clean->SkinSmooth(m_photo.Image(), expected.Image(), expectedRect, 40, true), S_OK);
  int refused = 0;
  for (int k = 0;; ++k) {
    portrait::Photo result = m_photo;
    FY_Rect modified{1, 2, 3, 4};
    failalloc::FailAfter(k);
    const HRESULT hr = m_engine->SkinSmooth(m_photo.Image(), result.Image(), modified, 40, true);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) {
      // Nothing half made (the weight map) serves the call after the failures.
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(Same(result, expected));
      break;
    }
    if (hr == S_OK) continue;  // a failure inside the whitening leaves the smoothed result
    ++refused;
    EXPECT_EQ(hr, E_FAIL) << k;
    EXPECT_TRUE(Same(result, m_photo)) << k;
    EXPECT_EQ(Rect(modified), (std::vector<int>{1, 2, 3, 4})) << k;
    ASSERT_LT(k, 200);
  }
  EXPECT_GT(refused, 5);
}

// The whitening's rectangle W beside the smoothed F: the union is reported
// and filled whitened / smoothed / source; a failed whitening leaves the
// smoothed result with F.
class StubWhitening : public SkinBeautify {
 public:
  HRESULT WhitenWorkRect(FY_Image destination, FY_Rect& modified, int, const engutil::QvImage*,
                         engutil::QvImage*) override {
    if (result < 0) return result;
    for (int y = w.top; y < w.bottom; ++y)
      for (int x = w.left; x < w.right; ++x) {
        auto* p = reinterpret_cast<uint16_t*>(destination.p_data + int64_t(destination.stride) * y) + 4 * x;
        p[0] = p[1] = p[2] = 11111;
      }
    modified = w;
    return result;
  }
  FY_Rect w{};
  HRESULT result = S_OK;
};

TEST_F(SkinSmoothOperation, WhiteningRectangleMerge) {
  std::unique_ptr<StubWhitening> e;
  {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
    e = std::make_unique<StubWhitening>();
  }
  ASSERT_EQ(Init(*e), S_OK);
  portrait::Photo smoothed = m_photo;
  FY_Rect modified{};
  ASSERT_TRUE(e->DoSmoothImage(m_photo.Image(), smoothed.Image(), modified, 70, true));

  // W overlaps F's right edge: U reaches to W's right and bottom.
  e->w = FY_Rect{300, 300, 360, 399};
  portrait::Photo other = portrait::MakePhoto({400, 400, 1.0f, 3.0f, 0.0f});  // a destination unlike the source
  portrait::Photo result = other;
  ASSERT_EQ(e->SkinSmooth(m_photo.Image(), result.Image(), modified, 70, false), S_OK);
  EXPECT_EQ(Rect(modified), (std::vector<int>{portrait::kWorkX, portrait::kWorkY, 360, 400}));
  const struct {
    int x, y;
    const char* zone;
  } probes[] = {{310, 310, "whitened"}, {200, 200, "smoothed"}, {340, 100, "source"}, {340, 399, "source"}, {370, 200, "caller"}};
  for (const auto& p : probes) {
    const uint16_t* got = result.Pixel(p.x, p.y);
    const std::string zone = p.zone;
    if (zone == "whitened") {
      EXPECT_EQ(got[0], 11111);
    }
    // Smoothed and source pixels are written whole, alpha included.
    if (zone == "smoothed") {
      EXPECT_EQ(std::memcmp(got, smoothed.Pixel(p.x, p.y), 8), 0);
    }
    if (zone == "source") {
      EXPECT_EQ(std::memcmp(got, m_photo.Pixel(p.x, p.y), 8), 0);
    }
    if (zone == "caller") {
      EXPECT_EQ(std::memcmp(got, other.Pixel(p.x, p.y), 8), 0);  // outside U
    }
  }

  e->result = E_FAIL;
  result = other;
  ASSERT_EQ(e->SkinSmooth(m_photo.Image(), result.Image(), modified, 70, false), S_OK);
  EXPECT_EQ(Rect(modified), kWork);
  EXPECT_EQ(std::memcmp(result.Pixel(200, 200), smoothed.Pixel(200, 200), 6), 0);
  EXPECT_EQ(std::memcmp(result.Pixel(340, 100), other.Pixel(340, 100), 8), 0);
}

// The bytes of every result, held by digest from before the working images
// were cut to the work rectangle and the conversions went to the workers:
// the slider sequence and the core on the small portrait (the filter at
// full size) and on one three times as large (the filter scaled), into a
// destination unlike the source, on eight workers and on one. (A few
// pixels of the filtered face come out differently on one worker than on
// eight; each is held as it was.) Taken again when the blended alpha came
// to be written back with the colours.
uint64_t Digest(const portrait::Photo& p) {
  uint64_t h = 1469598103934665603ull;
  for (uint16_t v : p.pixels) {
    h = (h ^ (v & 0xff)) * 1099511628211ull;
    h = (h ^ (v >> 8)) * 1099511628211ull;
  }
  return h;
}

TEST(SkinSmoothDigests, ResultsKeepTheirBytes) {
  struct Step {
    int level;
    bool refresh;
    bool core;  // DoSmoothImage
  };
  const Step steps[] = {{60, true, false}, {30, false, false}, {0, false, false}, {100, false, false},
                        {45, false, true}, {80, true, true}, {70, false, false}};
  const struct {
    float scale;
    int threads;
    std::vector<uint64_t> digests;
  } cases[] = {
      {1.0f, 8, {0xaafb41c11f847420ull, 0xa350da87b76b4f02ull, 0x27cd72e1fc763b71ull, 0x7c765246d3f2bc58ull,
                 0xce7f793e35bf147dull, 0x05496e7038874579ull, 0x5ada5ac507531f91ull}},
      {1.0f, 1, {0xaafb41c11f847420ull, 0xa350da87b76b4f02ull, 0x27cd72e1fc763b71ull, 0x6e182752f50371dcull,
                 0xf635d3bb05a67243ull, 0x05496e7038874579ull, 0x5ada5ac507531f91ull}},
      {3.0f, 8, {0x1ee5c2e474fd73d2ull, 0x59c1e7fff21167a7ull, 0xf3a4e09f1859513bull, 0xdfeb1594adbedae8ull,
                 0x82fe983a529d34ceull, 0xa0025e74a1ece4c0ull, 0x557b59923c6383d2ull}},
      {3.0f, 1, {0x5d002192837f0760ull, 0x9d698cc1e8fa5713ull, 0xf3a4e09f1859513bull, 0xcac881964cc4d27full,
                 0x25b446d358f1aa6dull, 0xcaf56f0d57c286f8ull, 0xc2828303071d29b0ull}},
  };
  for (const auto& c : cases) {
    const portrait::Placement at{int(400 * c.scale), int(400 * c.scale), c.scale, 0.0f, 0.0f};
    portrait::Photo photo = portrait::MakePhoto(at);
    std::mt19937 random(7);
    std::normal_distribution<double> grain(0.0, 1500.0);
    for (uint16_t& v : photo.pixels) v = uint16_t(std::clamp(std::lround(v + grain(random)), 0L, 65535L));
    const portrait::Photo other = portrait::MakePhoto({at.width, at.height, c.scale, 3.0f * c.scale, 0.0f});
    const auto e = MakeEngine(c.threads);
    ASSERT_EQ(e->InitBeautify(photo.Image(), portrait::Face(at), portrait::Landmarks(at)), S_OK);
    std::vector<uint64_t> run;
    for (const Step& s : steps) {
      portrait::Photo result = other;
      FY_Rect modified{};
      if (s.core) {
        ASSERT_TRUE(e->DoSmoothImage(photo.Image(), result.Image(), modified, s.level, s.refresh));
      } else {
        ASSERT_EQ(e->SkinSmooth(photo.Image(), result.Image(), modified, s.level, s.refresh), S_OK);
      }
      run.push_back(Digest(result) ^ uint64_t(modified.left) ^ (uint64_t(modified.bottom) << 32));
    }
    EXPECT_EQ(run, c.digests) << c.scale << " " << c.threads;
  }
}

// The working images kept through a preparation serve only that one: a
// second preparation on the same engine, of another face and picture size,
// gives what a fresh engine gives, and so does the first face again.
TEST(SkinSmoothBuffers, ANewPreparationMakesItsOwn) {
  const portrait::Placement small{}, large{600, 560, 1.3f, 20.0f, 10.0f};
  auto run = [](SkinBeautify& e, const portrait::Placement& at, int level) {
    portrait::Photo photo = portrait::MakePhoto(at);
    for (size_t i = 0; i < photo.pixels.size(); i += 7) photo.pixels[i] = uint16_t(photo.pixels[i] ^ 0x1234);
    portrait::Photo result = portrait::MakePhoto({at.width, at.height, at.scale, at.ox + 5.0f, at.oy});
    FY_Rect modified{};
    EXPECT_EQ(e.InitBeautify(photo.Image(), portrait::Face(at), portrait::Landmarks(at)), S_OK);
    EXPECT_EQ(e.SkinSmooth(photo.Image(), result.Image(), modified, level, true), S_OK);
    EXPECT_EQ(e.SkinSmooth(photo.Image(), result.Image(), modified, level, false), S_OK);
    return result.pixels;
  };
  const auto kept = MakeEngine(4);
  const auto first = run(*kept, small, 50);
  const auto second = run(*kept, large, 70);
  const auto again = run(*kept, small, 50);
  EXPECT_EQ(second, run(*MakeEngine(4), large, 70));
  EXPECT_EQ(first, run(*MakeEngine(4), small, 50));
  EXPECT_EQ(again, first);
}

}  // namespace
