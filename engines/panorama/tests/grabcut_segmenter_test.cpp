// The burst shot's grab-cut on its picture record: labelling, the finish
// into a 255/0 mask, the copy out, the early stop and the grid steps, the
// protect weighting on a second run, a textured disc cut out of a textured
// background, one worker against eight, and allocations that fail in
// Initialize (FailingAlloc).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "panorama/grabcut/BurstShotGrabcut.h"
#include "panorama/grabcut/GrabCutImages.h"

namespace {

using panorama::GRBC_ImageInfo;

// A picture of `width` x `height` from colour(x, y) -> {c0, c1, c2}, in the
// record as the burst shot fills it (fourth byte 255, float planes / 255).
template <typename Colour>
std::unique_ptr<GRBC_ImageInfo> MakeSegmenterPicture(int width, int height, Colour colour) {
  auto info = std::make_unique<GRBC_ImageInfo>();
  EXPECT_TRUE(info->Initialize(width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::array<uint8_t, 3> c = colour(x, y);
      uint8_t* px = info->m_smallImage.pData + size_t(y) * info->m_smallImage.nStride + 4 * x;
      px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
      std::memcpy(info->m_fullImage.pData + size_t(y) * info->m_fullImage.nStride + 4 * x, px, 4);
      const size_t p = size_t(y) * info->m_smallFloat.nStride + x;
      info->m_smallFloat.pChannel0[p] = float(c[0]) / 255.0f;
      info->m_smallFloat.pChannel1[p] = float(c[1]) / 255.0f;
      info->m_smallFloat.pChannel2[p] = float(c[2]) / 255.0f;
    }
  return info;
}

std::array<uint8_t, 3> Flat(int, int) { return {90, 90, 90}; }

// A textured disc of radius 48 at (cx, 120) on a textured background of
// 320 x 240; one background pixel in ten takes the disc's colours. The
// background is the same whatever the disc's place.
struct DiscScene {
  static constexpr int kWidth = 320, kHeight = 240;
  static constexpr float kCy = 120, kRadius = 48;
  float kCx;
  std::vector<std::array<uint8_t, 3>> pixels;

  explicit DiscScene(float cx = 160) : kCx(cx), pixels(size_t(kWidth) * kHeight) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-25, 25), tenth(0, 9);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool speck = tenth(rng) == 0;
        const bool disc = Inside(x, y) || speck;
        const int stripe = ((x / 6 + y / 6) & 1) * 20;
        const int base[3] = {disc ? 60 : 190, disc ? 80 : 130, disc ? 200 : 60};
        std::array<uint8_t, 3> c{};
        for (int k = 0; k < 3; ++k) c[k] = uint8_t(std::clamp(base[k] + stripe + noise(rng), 0, 255));
        pixels[size_t(y) * kWidth + x] = c;
      }
  }
  float Distance(int x, int y) const { return std::hypot(float(x) - kCx, float(y) - kCy); }
  bool Inside(int x, int y) const { return Distance(x, y) <= kRadius; }
  std::unique_ptr<GRBC_ImageInfo> Picture() const {
    return MakeSegmenterPicture(kWidth, kHeight, [this](int x, int y) { return pixels[size_t(y) * kWidth + x]; });
  }
  // The burst shot's labelling: core foreground, a band unknown, definite
  // background in the rest of the object's box, nothing outside it.
  void Label(panorama::Grabcut& cut) const {
    for (int y = int(kCy - 1.6f * kRadius); y <= int(kCy + 1.6f * kRadius); ++y)
      for (int x = int(kCx - 1.6f * kRadius); x <= int(kCx + 1.6f * kRadius); ++x) {
        const float d = Distance(x, y);
        const auto v = d < 0.6f * kRadius ? engutil::TRIMAP_FOREGROUND
                                          : d < 1.3f * kRadius ? engutil::TRIMAP_UNKNOWN : engutil::TRIMAP_BACKGROUND;
        cut.SetTrimap(x, y, x, y, v);
      }
  }
  double IoU(const std::vector<uint8_t>& mask) const {
    int both = 0, either = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool m = mask[size_t(y) * kWidth + x] == 255, d = Inside(x, y);
        both += m && d;
        either += m || d;
      }
    return either ? double(both) / either : 0.0;
  }
};

std::vector<uint8_t> CutDisc(const DiscScene& scene, int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  auto info = scene.Picture();
  panorama::Grabcut cut;
  EXPECT_TRUE(cut.Initialize(info.get()));
  scene.Label(cut);
  EXPECT_TRUE(cut.ProcessGrabcut(3, true, true));
  std::vector<uint8_t> mask(size_t(DiscScene::kWidth) * DiscScene::kHeight, 7);
  cut.GetSegmentationResult(mask.data(), DiscScene::kWidth, DiscScene::kHeight, DiscScene::kWidth);
  cut.Uninitialize();
  return mask;
}

TEST(PanoramaGrabcut, TexturedDiscIsCutOut) {
  const DiscScene scene;
  const std::vector<uint8_t> mask = CutDisc(scene, 4);
  for (const uint8_t v : mask) ASSERT_TRUE(v == 0 || v == 255);
  EXPECT_GE(scene.IoU(mask), 0.95);
}

TEST(PanoramaGrabcut, OneWorkerAndEightGiveTheSameMask) {
  const DiscScene scene;
  EXPECT_EQ(CutDisc(scene, 1), CutDisc(scene, 8));
}

TEST(PanoramaGrabcut, LabellingAndTheMask) {
  auto info = MakeSegmenterPicture(24, 20, Flat);
  panorama::Grabcut cut;
  ASSERT_TRUE(cut.Initialize(info.get()));
  const int S = cut.m_nStride;
  auto trimapAt = [&](int x, int y) { return cut.m_pTrimap[y * S + x]; };

  // Corners in either order label one inclusive rectangle, and the protect
  // plane with it; a rectangle wholly outside labels nothing.
  cut.SetTrimap(10, 8, 2, 3, engutil::TRIMAP_UNKNOWN);
  cut.SetTrimap(30, 2, 40, 9, engutil::TRIMAP_FOREGROUND);
  cut.SetTrimap(-5, -1, -9, -7, engutil::TRIMAP_FOREGROUND);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool inside = x >= 2 && x <= 10 && y >= 3 && y <= 8;
      ASSERT_EQ(trimapAt(x, y), inside ? engutil::TRIMAP_UNKNOWN : engutil::TRIMAP_NONE) << x << "," << y;
      ASSERT_EQ(cut.m_pProtect[y * S + x], inside ? 0 : 255);
    }
  cut.SetTrimap(0, 0, 0, 0, engutil::TRIMAP_BACKGROUND);
  EXPECT_EQ(cut.m_pProtect[0], 255);
  EXPECT_EQ(cut.m_pMask[0], 1);

  // Inclusive bounds inside the picture, else nothing.
  cut.SetForegroundRect({20, 15, 23, 19});
  EXPECT_EQ(trimapAt(23, 19), engutil::TRIMAP_UNKNOWN);
  cut.SetForegroundRect({20, 15, 24, 19});
  cut.SetForegroundRect({5, 15, 4, 19});
  EXPECT_EQ(trimapAt(4, 15), engutil::TRIMAP_NONE);
}

TEST(PanoramaGrabcut, CopyOutRules) {
  auto info = MakeSegmenterPicture(20, 12, Flat);
  panorama::Grabcut cut;
  ASSERT_TRUE(cut.Initialize(info.get()));
  cut.SetTrimap(0, 0, 19, 11, engutil::TRIMAP_FOREGROUND);
  ASSERT_TRUE(cut.ProcessGrabcut(3, true, true));
  struct Case {
    int width, height, step;
    int written;  // bytes of the first row that change
  } cases[] = {{8, 5, 8, 8}, {30, 16, 32, 20}, {20, 12, 10, 0}, {0, 12, 20, 0}, {20, -1, 20, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out(64 * 20, 7);
    cut.GetSegmentationResult(out.data(), c.width, c.height, c.step);
    int written = 0;
    for (int x = 0; x < c.step; ++x) written += out[x] != 7;
    if (c.written) {
      EXPECT_EQ(out[0], 255);
    }
    EXPECT_EQ(written, c.written) << c.width << " x " << c.height << " step " << c.step;
    if (c.height > 12) {
      EXPECT_EQ(out[size_t(12) * c.step], 7);  // rows below the picture untouched
    }
  }
  cut.GetSegmentationResult(nullptr, 20, 12, 20);
}

TEST(PanoramaGrabcut, RunsOnEdgeCasePictures) {
  {  // No labels at all: the result is all 0.
    auto info = MakeSegmenterPicture(30, 20, Flat);
    panorama::Grabcut cut;
    ASSERT_TRUE(cut.Initialize(info.get()));
    ASSERT_TRUE(cut.ProcessGrabcut(3, true, true));
    std::vector<uint8_t> out(600, 7);
    cut.GetSegmentationResult(out.data(), 30, 20, 30);
    for (const uint8_t v : out) ASSERT_EQ(v, 0);
  }
  for (auto size : {std::pair{1, 40}, std::pair{40, 1}}) {  // no pairs across; edges replicated
    auto info = MakeSegmenterPicture(size.first, size.second, [](int x, int y) {
      return std::array<uint8_t, 3>{uint8_t(x * 5), uint8_t(y * 5), 40};
    });
    panorama::Grabcut cut;
    ASSERT_TRUE(cut.Initialize(info.get()));
    cut.SetTrimap(0, 0, 0, 0, engutil::TRIMAP_FOREGROUND);
    cut.SetTrimap(0, 1, 39, 39, engutil::TRIMAP_UNKNOWN);
    EXPECT_TRUE(cut.ProcessGrabcut(3, true, true));
  }
  {  // Not initialised, and refused records.
    panorama::Grabcut cut;
    EXPECT_FALSE(cut.ProcessGrabcut(3, true, true));
    EXPECT_FALSE(cut.Initialize(nullptr));
    GRBC_ImageInfo empty;
    EXPECT_FALSE(cut.Initialize(&empty));
  }
}

TEST(PanoramaGrabcut, EarlyStopAndGridSteps) {
  {  // Only definite labels: the first iteration changes nothing.
    auto info = MakeSegmenterPicture(40, 30, Flat);
    panorama::Grabcut cut;
    ASSERT_TRUE(cut.Initialize(info.get()));
    cut.SetTrimap(5, 5, 20, 20, engutil::TRIMAP_FOREGROUND);
    cut.SetTrimap(21, 5, 35, 20, engutil::TRIMAP_BACKGROUND);
    const int64_t before = cut.m_nIterationsRun;
    ASSERT_TRUE(cut.ProcessGrabcut(3, true, true));
    EXPECT_EQ(cut.m_nIterationsRun - before, 1);
  }
  // The band at step 3, then steps 3, 2, 2.
  const DiscScene scene;
  for (auto expected : {std::pair{0, 3}, std::pair{1, 3}, std::pair{2, 2}, std::pair{3, 2}}) {
    auto info = scene.Picture();
    panorama::Grabcut cut;
    ASSERT_TRUE(cut.Initialize(info.get()));
    scene.Label(cut);
    ASSERT_TRUE(cut.ProcessGrabcut(expected.first, true, true));
    EXPECT_EQ(cut.m_nBlockSize, expected.second) << expected.first << " iterations";
  }
}

TEST(PanoramaGrabcut, SecondRunStartsFromTheMaskWithFiniteProtectFactors) {
  const DiscScene scene;
  auto info = scene.Picture();
  panorama::Grabcut cut;
  ASSERT_TRUE(cut.Initialize(info.get()));
  scene.Label(cut);
  ASSERT_TRUE(cut.ProcessGrabcut(3, true, true));
  EXPECT_GT(cut.m_nProtectDepth, 1);
  // Without a new Initialize the depth stays 0 (factor 1) and the mask is
  // read back as labels, not run through the finish again.
  ASSERT_TRUE(cut.ProcessGrabcut(2, true, true));
  EXPECT_EQ(cut.m_nProtectDepth, 0);
  const engutil::ImageGraph& graph = cut.m_graph;
  for (int i = 0; i < graph.m_nWidth * graph.m_nHeight; ++i) {
    ASSERT_FALSE(std::isnan(graph.m_pNodes[i].fTerminal)) << i;
    for (const float c : graph.m_pNodes[i].fCapacity) ASSERT_FALSE(std::isnan(c)) << i;
  }
  std::vector<uint8_t> mask(size_t(DiscScene::kWidth) * DiscScene::kHeight);
  cut.GetSegmentationResult(mask.data(), DiscScene::kWidth, DiscScene::kHeight, DiscScene::kWidth);
  for (const uint8_t v : mask) ASSERT_TRUE(v == 0 || v == 255);
  EXPECT_GE(scene.IoU(mask), 0.95);
  // Prepare starts over on the same picture: the same labels give the
  // first run's mask again.
  ASSERT_TRUE(cut.Prepare());
  EXPECT_EQ(cut.m_pTrimap[120 * cut.m_nStride + 160], engutil::TRIMAP_NONE);
  std::vector<uint8_t> again(mask.size(), 7);
  scene.Label(cut);
  ASSERT_TRUE(cut.ProcessGrabcut(3, true, true));
  cut.GetSegmentationResult(again.data(), DiscScene::kWidth, DiscScene::kHeight, DiscScene::kWidth);
  EXPECT_EQ(again, CutDisc(scene, 4));
}

// A burst-shot-like frame: the disc moved by 40 pixels, the unknown band
// the frame's difference from the background plate (the same background
// without the disc) grown by 8 pixels, the moved disc's core foreground,
// the rest of the box background.
TEST(PanoramaGrabcut, MovedDiscOfABurstFrameIsCutOut) {
  const DiscScene plate(-1000), frame(200);
  const int W = DiscScene::kWidth, H = DiscScene::kHeight, grow = 8;
  std::vector<uint8_t> differs(size_t(W) * H), rows(size_t(W) * H), band(size_t(W) * H);
  for (size_t i = 0; i < differs.size(); ++i) {
    const auto& a = plate.pixels[i];
    const auto& b = frame.pixels[i];
    differs[i] = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 90;
  }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int d = -grow; d <= grow && !rows[size_t(y) * W + x]; ++d)
        rows[size_t(y) * W + x] = x + d >= 0 && x + d < W && differs[size_t(y) * W + x + d];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int d = -grow; d <= grow && !band[size_t(y) * W + x]; ++d)
        band[size_t(y) * W + x] = y + d >= 0 && y + d < H && rows[size_t(y + d) * W + x];
  auto info = frame.Picture();
  panorama::Grabcut cut;
  ASSERT_TRUE(cut.Initialize(info.get()));
  for (int y = 40; y < 200; ++y)
    for (int x = 100; x < 300; ++x) {
      const auto v = frame.Distance(x, y) < 0.6f * DiscScene::kRadius ? engutil::TRIMAP_FOREGROUND
                     : band[size_t(y) * W + x]                       ? engutil::TRIMAP_UNKNOWN
                                                                      : engutil::TRIMAP_BACKGROUND;
      cut.SetTrimap(x, y, x, y, v);
    }
  ASSERT_TRUE(cut.ProcessGrabcut(3, true, true));
  std::vector<uint8_t> mask(size_t(W) * H);
  cut.GetSegmentationResult(mask.data(), W, H, W);
  EXPECT_GE(frame.IoU(mask), 0.9);
}

TEST(PanoramaGrabcut, InitializeFailsCleanlyWhenAPlaneCannotBeHad) {
  auto info = MakeSegmenterPicture(40, 30, Flat);
  panorama::Grabcut cut;
  int refused = 0;
  for (int call = 0; call < 64; ++call) {
    failalloc::FailAfter(call);
    const bool made = cut.Initialize(info.get());
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) break;
    ++refused;
    EXPECT_FALSE(made) << call;
    EXPECT_FALSE(cut.IsInitialized());
  }
  EXPECT_GT(refused, 0);
  ASSERT_TRUE(cut.Initialize(info.get()));
  cut.SetTrimap(5, 5, 20, 20, engutil::TRIMAP_FOREGROUND);
  EXPECT_TRUE(cut.ProcessGrabcut(3, true, true));
  // The record's own planes.
  GRBC_ImageInfo record;
  failalloc::FailAfter(2);
  EXPECT_FALSE(record.Initialize(40, 30));
  failalloc::FailNone();
  EXPECT_EQ(record.m_fullImage.pData, nullptr);
  EXPECT_EQ(record.m_nSmallWidth, 0);
  EXPECT_TRUE(record.Initialize(40, 30));
}

}  // namespace

namespace {

// Every block the run allocates failing in turn (the graph's nodes, the
// solvers' queues on this thread and on the block workers): the run answers
// false exactly when one failed, and a new Initialize cuts out the disc.
TEST(PanoramaGrabcut, RunReportsAFailedAllocationAsFalse) {
  const DiscScene scene;
  auto info = scene.Picture();
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  panorama::Grabcut cut;
  int failures = 0;
  for (int call = 0; call < 48; call += 3) {
    ASSERT_TRUE(cut.Initialize(info.get()));
    scene.Label(cut);
    failalloc::FailAfter(call);
    const bool done = cut.ProcessGrabcut(3, true, true);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_EQ(done, !failed) << call;
    failures += failed;
  }
  EXPECT_GT(failures, 0);
  ASSERT_TRUE(cut.Initialize(info.get()));
  scene.Label(cut);
  ASSERT_TRUE(cut.ProcessGrabcut(3, true, true));
  std::vector<uint8_t> mask(size_t(DiscScene::kWidth) * DiscScene::kHeight);
  cut.GetSegmentationResult(mask.data(), DiscScene::kWidth, DiscScene::kHeight, DiscScene::kWidth);
  EXPECT_GE(scene.IoU(mask), 0.95);
}

}  // namespace
