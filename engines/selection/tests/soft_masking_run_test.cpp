// Soft masking's run: the cutting of rectangles into regions, the ROI
// history, the region initialisation, the workspace set-up and whole runs
// over a small synthetic photo of a soft-edged disc.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <thread>

#include "FailingAlloc.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

using kelto::SoftMasking;
using engutil::QvRect;

bool Same(const QvRect& a, const QvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(SoftMaskingRun, DivideAndSplitTable) {
  std::vector<int> parts;
  SoftMasking::divide_into_n(10, 3, parts);
  EXPECT_EQ(parts, (std::vector<int>{4, 3, 3}));
  SoftMasking::divide_into_n(2, 3, parts);
  EXPECT_EQ(parts, (std::vector<int>{1, 1, 0}));
  SoftMasking::divide_into_n(5, 0, parts);
  EXPECT_TRUE(parts.empty());

  struct Case {
    QvRect rect;
    std::vector<QvRect> pieces;
  };
  std::vector<QvRect> thin;
  SoftMasking::split_rois({3, 4, 0, 10}, 800, 800, thin);
  ASSERT_EQ(thin.size(), 1u);
  EXPECT_TRUE(Same(thin[0], {3, 4, 1, 10}));
  const Case cases[] = {
      {{0, 0, 800, 800}, {{0, 0, 800, 800}}},
      {{10, 0, 801, 800}, {{10, 0, 401, 800}, {411, 0, 400, 800}}},
      {{0, 0, 2000, 900},
       {{0, 0, 667, 450}, {667, 0, 667, 450}, {1334, 0, 666, 450},
        {0, 450, 667, 450}, {667, 450, 667, 450}, {1334, 450, 666, 450}}},
  };
  for (const Case& c : cases) {
    std::vector<QvRect> out;
    SoftMasking::SplitStrokeROI(c.rect, 800, out);
    ASSERT_EQ(out.size(), c.pieces.size()) << c.rect.width;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(Same(out[i], c.pieces[i])) << c.rect.width << " " << i;
  }
  // A rectangle whose far edge overflows, that is empty or that has a
  // negative origin: one empty rectangle.
  for (const QvRect bad : {QvRect{INT_MAX - 1, 0, 10, 10}, QvRect{3, 4, 0, 10}, QvRect{-1, 0, 10, 10}}) {
    std::vector<QvRect> out;
    SoftMasking::SplitStrokeROI(bad, 800, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(Same(out[0], {0, 0, 0, 0})) << bad.x;
  }
}

TEST(SoftMaskingRun, FinerRegionsAndHistory) {
  auto object = softtest::MakeSoftMasking(1);
  SoftMasking& m = *object;
  const QvRect R{0, 0, 100, 100};
  struct Case {
    std::vector<QvRect> solved;
    std::vector<QvRect> expected;
  };
  const Case cases[] = {
      {{}, {R}},
      {{{0, 0, 50, 100}}, {{50, 0, 50, 100}}},
      {{{25, 25, 50, 50}}, {{0, 0, 100, 25}, {0, 25, 25, 50}, {0, 75, 100, 25}, {75, 25, 25, 50}}},
      {{{0, 0, 30, 30}}, {R}},  // 9 %
      {{{-5, -5, 200, 200}}, {}},
      // The larger overlap wins; a touching rectangle does not count.
      {{{100, 0, 10, 10}, {0, 0, 20, 100}, {0, 0, 50, 100}}, {{50, 0, 50, 100}}},
  };
  for (const Case& c : cases) {
    m.m_validRois.clear();
    for (const QvRect& s : c.solved) m.RecordValidROI(s);
    std::vector<QvRect> out{{1, 2, 3, 4}};
    m.GetFinerROIs(R, out);
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(Same(out[i], c.expected[i])) << i;
  }
  std::vector<QvRect> out{{1, 2, 3, 4}};
  m.GetFinerROIs({0, 0, 0, 5}, out);
  EXPECT_TRUE(out.empty());

  m.m_validRois.clear();
  for (int i = 0; i < 60; ++i) m.RecordValidROI({i, 0, 10, 10});
  EXPECT_EQ(m.m_validRois.size(), 51u);
  EXPECT_EQ(m.m_validRois.front().x, 9);
  EXPECT_TRUE(Same(m.GetMaxValidROI({55, 0, 100, 5}), {55, 0, 10, 5}));
  EXPECT_TRUE(Same(m.GetMaxValidROI({500, 0, 10, 5}), {0, 0, 0, 0}));
}

TEST(SoftMaskingRun, RegionInitialisationCollectsPaintedUnknowns) {
  softtest::Workspace ws(40, 20);
  SoftMasking& m = *ws.object;
  softtest::FillPlane(m.m_pWorkTrimap, 6);
  // Row 10: codes 0..7 at columns 0..7, painted unknowns at 14 and 15
  // (6 and 5 pixels left of the region at column 20); the collection
  // reaches 9 pixels beyond the region (columns 11 to 38).
  for (int x = 0; x < 8; ++x) *softtest::Px(m.m_pWorkTrimap, x, 10) = uint8_t(x);
  *softtest::Px(m.m_pWorkTrimap, 14, 10) = 2;
  *softtest::Px(m.m_pWorkTrimap, 15, 10) = 3;
  *softtest::Px(m.m_pWorkTrimap, 25, 12) = 2;
  m.m_nLastUnknownCount = 0;
  m.MattingInitialize(m.m_pWorkTrimap, nullptr, nullptr, nullptr, {20, 8, 10, 10});
  ASSERT_EQ(m.m_unknownPixels.size(), 3u);
  const kelto::UnknownPixel& a = m.m_unknownPixels[0];
  EXPECT_EQ(a.x, 14);
  EXPECT_EQ(a.flags, 0);
  EXPECT_EQ(m.m_unknownPixels[1].flags, kelto::UnknownPixel::kRefinement);
  EXPECT_EQ(m.m_unknownPixels[2].flags, kelto::UnknownPixel::kRefinement | kelto::UnknownPixel::kLocalSmoothing);
  EXPECT_EQ(a.foregroundSpread, -1.0f);
  EXPECT_EQ(a.refined.alpha, -1.0f);
  EXPECT_EQ(m.m_unknownIndexMap.x, 11);
  EXPECT_EQ(m.m_unknownIndexMap.width, 28);  // columns 11 to 38
  EXPECT_EQ(m.m_unknownIndexMap.Get(15, 10), 1);
  EXPECT_EQ(m.m_unknownIndexMap.Get(16, 10), -1);
  EXPECT_EQ(m.m_nLastUnknownCount, 3);
  // Codes 2 and 3 near the left edge: the collection rectangle starts at 0.
  m.MattingInitialize(m.m_pWorkTrimap, nullptr, nullptr, nullptr, {0, 10, 5, 1});
  ASSERT_EQ(m.m_unknownPixels.size(), 2u);
  EXPECT_EQ(m.m_unknownPixels[0].x, 2);
  EXPECT_EQ(m.m_unknownPixels[1].x, 3);
  m.ReleaseInternal();
  EXPECT_TRUE(m.m_unknownPixels.empty());
  EXPECT_EQ(m.m_unknownIndexMap.width, 0);
}

TEST(SoftMaskingRun, SampleSizeTable) {
  auto object = softtest::MakeSoftMasking(1);
  SoftMasking& m = *object;
  struct Case {
    int w, h, sw, sh;
  };
  for (const Case c : {Case{4000, 3000, 1000, 750}, Case{3000, 4001, 750, 1000}, Case{1000, 1000, 1000, 1000},
                       Case{2500, 1, 1000, 0}}) {
    m.m_sizeSource = {c.w, c.h};
    engutil::QvSize size{c.w, c.h};
    float ratio = 0.0f;
    m.GetMattingSampleSize(size, &ratio);
    EXPECT_EQ(size.width, c.sw) << c.w;
    EXPECT_EQ(size.height, c.sh) << c.w;
  }
}

// A w x h BGRA photo of a disc of colour F over B whose edge is a linear
// ramp from radius 12 (alpha 1) to 16 (alpha 0); the selection is the disc
// cut hard at radius 14.
struct DiscPhoto {
  explicit DiscPhoto(int threads = 1, int w = 64, int h = 48)
      : image(w, h, {0, 0, 0, 255}), alpha(w, h, 0), truth(size_t(w) * size_t(h)), object(softtest::MakeSoftMasking(threads)) {
    const float F[3] = {40, 60, 210}, B[3] = {200, 160, 30};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float d = std::hypot(float(x) - cx, float(y) - cy);
        const float a = std::clamp((16.0f - d) / 4.0f, 0.0f, 1.0f);
        truth[size_t(y) * size_t(w) + size_t(x)] = a;
        auto mix = [&](int c) { return uint8_t(std::lround(a * F[c] + (1.0f - a) * B[c])); };
        image.Set(x, y, {mix(0), mix(1), mix(2), 255});
        alpha.At(x, y) = d < 14.0f ? 255 : 0;
      }
    hr = object->Initialize(image.View(), alpha.View(), 1.0f);
  }
  // An add stroke of brush radius 3 around the ring at radius 14.
  void StrokeRing() {
    object->StartStroke(kelto::STROKE_ADD);
    for (int i = 0; i <= 72; ++i) {
      const float t = float(i) * 3.14159265f / 36.0f;
      object->UpdateStroke(int(std::lround(cx + 14.0f * std::cos(t))), int(std::lround(cy + 14.0f * std::sin(t))), 3);
    }
    object->EndStroke();
  }
  std::vector<uint8_t> Alpha() const { return Pixels(object->m_pWorkAlpha); }
  std::vector<uint8_t> Foreground() const { return Pixels(object->m_pWorkForeground); }
  static std::vector<uint8_t> Pixels(const engutil::QvImage* f) {
    std::vector<uint8_t> out;
    for (int y = 0; y < f->height; ++y)
      out.insert(out.end(), f->imageData + size_t(y) * size_t(f->rowStride),
                 f->imageData + size_t(y) * size_t(f->rowStride) + size_t(f->width) * size_t(f->channels));
    return out;
  }
  float cx = 32.0f, cy = 24.0f;
  wandtest::Image image;
  wandtest::Mask alpha;
  std::vector<float> truth;
  std::unique_ptr<SoftMasking> object;
  HRESULT hr;
};

TEST(SoftMaskingRun, StrokeFreeWorkspaceSetUp) {
  DiscPhoto photo;
  ASSERT_EQ(photo.hr, S_OK);
  SoftMasking& m = *photo.object;
  ASSERT_EQ(m.InitWorkspaceBuffer(nullptr, nullptr), S_OK);
  EXPECT_EQ(*softtest::Px(m.m_pWorkTrimap, 32, 24), kelto::MaskingValue::kForeground);
  EXPECT_EQ(*softtest::Px(m.m_pWorkTrimap, 0, 0), kelto::MaskingValue::kBackground);
  EXPECT_TRUE(Same(m.m_rectInvalid, {0, 0, 0, 0}));
  EXPECT_EQ(m.m_nExpandStep, 1);
  EXPECT_EQ(m.m_sizeSample.width, 64);
  EXPECT_EQ(m.m_fSampleToWorkScale, 1.0f);
  EXPECT_FALSE(m.m_bNoForeground);
  EXPECT_FALSE(m.m_bNoBackground);
  // Row 1 of the integral tables: the grey of pixel (0, 0) and its square.
  const int g = *softtest::Px(m.m_pSampleGray, 0, 0);
  EXPECT_EQ(m.m_pSampleIntegral[m.m_nIntegralWidth + 1], g);
  EXPECT_EQ(m.m_pSampleSqIntegral[m.m_nIntegralWidth + 1], g * g);
}

TEST(SoftMaskingRun, RunMattesTheStrokeBand) {
  DiscPhoto photo;
  ASSERT_EQ(photo.hr, S_OK);
  photo.StrokeRing();
  SoftMasking& m = *photo.object;
  ASSERT_EQ(m.Run(1.0f, 0, 0, 64, 48), S_OK);
  EXPECT_EQ(m.m_nState, 6);
  EXPECT_TRUE(Same(m.m_rectInvalid, {0, 0, 0, 0}));  // the whole view was solved
  int invalid = 0, unknown = 0;
  float ms = 0.0f;
  m.GetActionInfo(invalid, unknown, ms);
  EXPECT_GT(invalid, 0);
  EXPECT_GT(unknown, 0);
  const std::vector<uint8_t> alpha = photo.Alpha();
  double error = 0.0;
  int band = 0, soft = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const float d = std::hypot(float(x) - photo.cx, float(y) - photo.cy);
      const uint8_t a = alpha[size_t(y) * 64 + size_t(x)];
      if (d < 9.0f) { EXPECT_EQ(a, 255) << x << "," << y; }
      if (d > 19.0f) { EXPECT_EQ(a, 0) << x << "," << y; }
      if (d > 12.5f && d < 15.5f) {
        ++band;
        soft += a > 10 && a < 245;
        error += std::fabs(a / 255.0 - photo.truth[size_t(y) * 64 + size_t(x)]);
      }
    }
  ASSERT_GT(band, 0);
  EXPECT_GT(soft, band / 2);
  EXPECT_LE(error / band, 0.1);

  KT_AlphaROIImage view;
  std::vector<unsigned char> bytes(64 * 48);
  view.pData = bytes.data(), view.nWidth = 64, view.nHeight = 48, view.nPitch = 64;
  EXPECT_EQ(m.GetAlphaMattingMask(view), S_OK);
  EXPECT_EQ(bytes, alpha);
}

TEST(SoftMaskingRun, WorkerCountAndOtherRandCallersDoNotChangeTheResult) {
  DiscPhoto one(1), eight(8);
  one.StrokeRing();
  eight.StrokeRing();
  ASSERT_EQ(one.object->Run(1.0f, 0, 0, 64, 48), S_OK);
  std::atomic<bool> stop{false};
  std::thread noise([&] {
    while (!stop) (void)rand();
  });
  const HRESULT hr = eight.object->Run(1.0f, 0, 0, 64, 48);
  stop = true;
  noise.join();
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(one.Alpha(), eight.Alpha());
  EXPECT_EQ(one.Foreground(), eight.Foreground());
}

TEST(SoftMaskingRun, RefusalsAndViewsOutsideTheInvalidArea) {
  DiscPhoto photo;
  photo.StrokeRing();
  SoftMasking& m = *photo.object;
  const float nan = std::nanf("");
  for (const float scale : {0.0f, -0.0f, nan, INFINITY}) {
    EXPECT_EQ(m.Run(scale, 0, 0, 64, 48), HRESULT(0x80000008));
    EXPECT_EQ(m.m_nState, 1);
  }
  // A negative scale maps the view to no pixel: nothing matted, the run
  // completes.
  EXPECT_EQ(m.Run(-1.0f, 0, 0, 64, 48), S_OK);
  EXPECT_EQ(m.m_nState, 6);
  // Far outside the image: nothing matted, the run still completes.
  EXPECT_EQ(m.Run(1.0f, INT_MAX - 1, 0, INT_MAX, 10), S_OK);
  EXPECT_EQ(m.m_nState, 6);
  int invalid = 0, unknown = 0;
  float ms = 0.0f;
  m.GetActionInfo(invalid, unknown, ms);
  EXPECT_EQ(unknown, -1);
  // A view of the top-left corner holds no invalid pixel either.
  EXPECT_EQ(m.Run(1.0f, 0, 0, 8, 8), S_OK);
  EXPECT_EQ(*softtest::Px(m.m_pWorkAlpha, 0, 0), 0);
  EXPECT_FALSE(m.m_rectInvalid.width == 0);  // the ring is still to solve
  m.m_nState = 3;
  EXPECT_EQ(m.Run(1.0f, 0, 0, 64, 48), E_FAIL);
}

// Images of the disc photo's workspace plane size (64 x 48 bytes).
bool WorkspacePlane(size_t bytes) { return bytes == 64 * 48; }

TEST(SoftMaskingRun, FailedFeatherCopyIsReportedAndRefusesLaterRuns) {
  DiscPhoto photo;
  photo.StrokeRing();
  SoftMasking& m = *photo.object;
  // Count the plane allocations of a whole run; the feather's copy is the
  // last of them.
  failalloc::FailAfter(1 << 30, &WorkspacePlane);
  ASSERT_EQ(m.Run(1.0f, 0, 0, 64, 48), S_OK);
  const int planes = failalloc::Counted();
  failalloc::FailNone();
  ASSERT_GT(planes, 0);
  failalloc::FailAfter(planes - 1, &WorkspacePlane);
  const HRESULT hr = m.Run(1.0f, 0, 0, 64, 48);
  const bool failed = failalloc::Failed();
  failalloc::FailNone();
  ASSERT_TRUE(failed);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(m.m_nState, 5);
  EXPECT_EQ(m.Run(1.0f, 0, 0, 64, 48), E_FAIL);
  // Initialised again, the object runs.
  ASSERT_EQ(m.Initialize(photo.image.View(), photo.alpha.View(), 1.0f), S_OK);
  EXPECT_EQ(m.Run(1.0f, 0, 0, 64, 48), S_OK);
}

// A workspace build that fails part-way leaves no workspace image behind
// (some would be of the new build, some of the last one): the views refuse
// instead of reading them, the state stays and the next run works.
TEST(SoftMaskingRun, FailedWorkspaceBuildLeavesNoImages) {
  DiscPhoto photo;
  photo.StrokeRing();
  SoftMasking& m = *photo.object;
  ASSERT_EQ(m.Run(1.0f, 0, 0, 64, 48), S_OK);
  failalloc::FailAfter(1 << 30, &WorkspacePlane);
  ASSERT_EQ(m.InitWorkspaceBuffer(nullptr, nullptr), S_OK);
  const int planes = failalloc::Counted();
  failalloc::FailNone();
  ASSERT_GT(planes, 1);
  std::vector<unsigned char> view(64 * 48);
  for (int k = 0; k < planes; ++k) {
    failalloc::FailAfter(k, &WorkspacePlane);
    const HRESULT hr = m.Run(1.0f, 0, 0, 64, 48);
    failalloc::FailNone();
    EXPECT_EQ(hr, E_OUTOFMEMORY) << k;
    EXPECT_EQ(m.m_nState, 6) << k;
    for (const engutil::QvImage* image : {m.m_pWorkImage, m.m_pWorkAlpha, m.m_pWorkForeground, m.m_pWorkTrimap,
                                          m.m_pWorkTrimapView, m.m_pWorkStrokeMap})
      EXPECT_EQ(image, nullptr) << k;
    KT_AlphaROIImage roi{0, 0, 64, 48, 64, view.data()};
    EXPECT_EQ(m.GetAlphaMattingMask(roi), E_FAIL) << k;
    EXPECT_EQ(m.Run(1.0f, 0, 0, 64, 48), S_OK) << k;
  }
}

TEST(SoftMaskingRun, PostProcessingTouchesOnlyTheAddStrokeArea) {
  DiscPhoto photo;
  photo.StrokeRing();
  SoftMasking& m = *photo.object;
  ASSERT_EQ(m.InitWorkspaceBuffer(nullptr, nullptr), S_OK);
  // A rough alpha: a hard step at radius 14 everywhere.
  softtest::Plane area(64, 48);
  m.DrawStrokes(area.image, 1.0f, kelto::kAddAreaValues);
  const std::vector<uint8_t> alphaBefore = DiscPhoto::Pixels(m.m_pWorkAlpha);
  const std::vector<uint8_t> colourBefore = DiscPhoto::Pixels(m.m_pWorkForeground);
  m.PostProcessingOfMatting();
  const std::vector<uint8_t> alphaAfter = DiscPhoto::Pixels(m.m_pWorkAlpha);
  const std::vector<uint8_t> colourAfter = DiscPhoto::Pixels(m.m_pWorkForeground);
  int changed = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const size_t i = size_t(y) * 64 + size_t(x);
      if (area.At(x, y) == 255) {
        changed += alphaAfter[i] != alphaBefore[i];
        continue;
      }
      EXPECT_EQ(alphaAfter[i], alphaBefore[i]) << x << "," << y;
      for (size_t c = 0; c < 4; ++c) EXPECT_EQ(colourAfter[i * 4 + c], colourBefore[i * 4 + c]) << x << "," << y;
    }
  EXPECT_GT(changed, 0);  // the filter softened the step inside the band
}

// The hole filling against its rule by brute force: inside the add-stroke
// area each alpha becomes the highest, over 4-connected paths to a pixel
// outside the area, of the lowest alpha along the path (the pixel itself
// and the outside one included). The area lies inside the workspace, whose
// sides (70 x 45) are not multiples of 16. Random alphas hold islands at
// every level.
std::vector<uint8_t> BruteHoleFill(const std::vector<uint8_t>& alpha, const softtest::Plane& area, int w, int h) {
  std::vector<uint8_t> out(alpha.size(), 0);
  const auto inside = [&](int x, int y) {
    return area.image->imageData[size_t(y) * size_t(area.image->rowStride) + size_t(x)] == 255;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!inside(x, y)) out[size_t(y) * size_t(w) + size_t(x)] = alpha[size_t(y) * size_t(w) + size_t(x)];
  for (bool changed = true; changed;) {
    changed = false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!inside(x, y)) continue;
        uint8_t best = 0;
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k)
          if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < w && ny[k] < h)
            best = std::max(best, out[size_t(ny[k]) * size_t(w) + size_t(nx[k])]);
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        const uint8_t v = std::min(alpha[i], best);
        if (v != out[i]) out[i] = v, changed = true;
      }
  }
  return out;
}

struct HoleFillCase {
  DiscPhoto photo{1, 70, 45};
  softtest::Plane area{70, 45};
  std::vector<uint8_t> before;
  HoleFillCase() {
    photo.StrokeRing();
    SoftMasking& m = *photo.object;
    m.InitWorkspaceBuffer(nullptr, nullptr);
    m.m_bGuidedFiltering = false;
    m.DrawStrokes(area.image, 1.0f, kelto::kAddAreaValues);
    uint32_t seed = 12345;
    for (int y = 0; y < 45; ++y)
      for (int x = 0; x < 70; ++x) {
        seed = seed * 1103515245u + 12345u;
        *softtest::Px(m.m_pWorkAlpha, x, y) = uint8_t(seed >> 24);
      }
    before = photo.Alpha();
  }
};

TEST(SoftMaskingRun, HoleFillingBoundsTheAddAreaByItsOutside) {
  HoleFillCase c;
  SoftMasking& m = *c.photo.object;
  ASSERT_FALSE(m.m_bNoForeground || m.m_bNoBackground);
  const std::vector<uint8_t> want = BruteHoleFill(c.before, c.area, 70, 45);
  ASSERT_NE(want, c.before);  // some islands are lowered
  m.PostProcessingOfMatting();
  ASSERT_NE(m.m_pWorkAlpha, nullptr);
  EXPECT_EQ(c.photo.Alpha(), want);

  // Switched off, or no known foreground or background: nothing filled.
  struct Switch {
    const char* name;
    bool SoftMasking::*member;
    bool value;
  };
  for (const Switch sw : {Switch{"post-processing off", &SoftMasking::m_bPostProcessing, false},
                          Switch{"no foreground", &SoftMasking::m_bNoForeground, true},
                          Switch{"no background", &SoftMasking::m_bNoBackground, true}}) {
    HoleFillCase off;
    off.photo.object.get()->*sw.member = sw.value;
    off.photo.object->PostProcessingOfMatting();
    EXPECT_EQ(off.photo.Alpha(), off.before) << sw.name;
  }
}

// Any buffer of the hole filling that cannot be had (the new alpha, the
// two planes, the stroke image, the tool's carries, marker and fill
// buffers) leaves the old alpha in place and unchanged.
TEST(SoftMaskingRun, HoleFillingWithoutItsBuffersLeavesTheAlpha) {
  int calls = 0;
  {
    HoleFillCase c;
    failalloc::FailAfter(1 << 30);
    c.photo.object->PostProcessingOfMatting();
    calls = failalloc::Counted();
    failalloc::FailNone();
  }
  ASSERT_GE(calls, 8);
  for (int k = 0; k < calls; ++k) {
    HoleFillCase c;
    testing::internal::CaptureStdout();
    failalloc::FailAfter(k);
    c.photo.object->PostProcessingOfMatting();
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failed) << k;
    ASSERT_NE(c.photo.object->m_pWorkAlpha, nullptr) << k;
    EXPECT_EQ(c.photo.Alpha(), c.before) << k;
    EXPECT_TRUE(c.photo.object->m_bMattingMemoryFailed) << k;  // the run answers E_OUTOFMEMORY
  }
}

// With the guided filter on, any buffer of the post-processing that cannot
// be had marks the run's matting as failed for memory: one of the filter's
// leaves the alpha as it was, one of the hole filling's leaves it filtered.
TEST(SoftMaskingRun, GuidedFilterWithoutItsMemoryFailsTheRun) {
  const auto made = [](bool holes) {
    auto c = std::make_unique<HoleFillCase>();
    c->photo.object->m_bGuidedFiltering = true;
    c->photo.object->m_bPostProcessing = holes;
    return c;
  };
  std::vector<uint8_t> filtered;
  {
    auto c = made(false);
    c->photo.object->PostProcessingOfMatting();
    filtered = c->photo.Alpha();
    EXPECT_FALSE(c->photo.object->m_bMattingMemoryFailed);
    ASSERT_NE(filtered, c->before);
  }
  int calls = 0;
  {
    auto c = made(true);
    failalloc::FailAfter(1 << 30);
    c->photo.object->PostProcessingOfMatting();
    calls = failalloc::Counted();
    failalloc::FailNone();
    EXPECT_FALSE(c->photo.object->m_bMattingMemoryFailed);
  }
  int unfiltered = 0;
  for (int k = 0; k < calls; ++k) {
    auto c = made(true);
    testing::internal::CaptureStdout();
    failalloc::FailAfter(k);
    c->photo.object->PostProcessingOfMatting();
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failed) << k;
    EXPECT_TRUE(c->photo.object->m_bMattingMemoryFailed) << k;
    const std::vector<uint8_t> alpha = c->photo.Alpha();
    EXPECT_TRUE(alpha == c->before || alpha == filtered) << k;
    unfiltered += alpha == c->before;
  }
  EXPECT_GT(unfiltered, 0);  // the filter's own buffers were among them
}

// The size of the refinement's 9 x 9 window, from a filter that records
// the size of every call it sees (it stays the filter until the next
// FailAfter).
std::atomic<size_t> g_lastBytes{0};
size_t g_windowBytes = 0;
bool RecordSize(size_t bytes) {
  g_lastBytes = bytes;
  return true;
}
bool WindowSize(size_t bytes) { return bytes == g_windowBytes; }

// Each worker's window of each region failed in turn: the matting still
// finishes (state 6), the run answers E_OUTOFMEMORY and the next run works;
// nothing leaks (the sanitiser's leak check).
TEST(SoftMaskingRun, AWorkerWithoutItsWindowFailsTheRunAndTheNextWorks) {
  failalloc::FailAfter(1 << 30, &RecordSize);
  void* window = engutil::tq_GetMem2D(4, 9, 9);
  g_windowBytes = g_lastBytes;
  failalloc::FailAfter(-1, &WindowSize);
  engutil::tq_FreeMem(window);
  ASSERT_GT(g_windowBytes, 0u);
  int calls = 0;
  {
    DiscPhoto photo(3);
    photo.StrokeRing();
    failalloc::FailAfter(1 << 30, &WindowSize);
    ASSERT_EQ(photo.object->Run(1.0f, 0, 0, 64, 48), S_OK);
    calls = failalloc::Counted();
    failalloc::FailNone();
  }
  ASSERT_GE(calls, 3);  // a window for each worker at least
  for (int k = 0; k < calls; ++k) {
    DiscPhoto photo(3);
    photo.StrokeRing();
    SoftMasking& m = *photo.object;
    testing::internal::CaptureStdout();
    failalloc::FailAfter(k, &WindowSize);
    const HRESULT hr = m.Run(1.0f, 0, 0, 64, 48);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failed) << k;
    EXPECT_TRUE(m.m_bMattingMemoryFailed) << k;
    EXPECT_EQ(hr, E_OUTOFMEMORY) << k;
    EXPECT_EQ(m.m_nState, 6) << k;
    EXPECT_EQ(m.Run(1.0f, 0, 0, 64, 48), S_OK) << k;
  }
}
}  // namespace
