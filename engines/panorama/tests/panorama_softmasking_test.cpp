// The panorama's soft masking: the stroke mask rasterized into workspace
// images, the run's states and refusals, the guided refinement confined to
// the mask's marks, and a workspace build that runs out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/image/QvImage.h"
#include "selection/softmask/SoftMasking.h"

namespace {

using engutil::QvImage;
using panorama::kelto::SoftMasking;

// An 8-bit image of `channels` that releases itself, every byte `fill`.
struct OwnedImage {
  OwnedImage(int w, int h, int channels = 1, uint8_t fill = 0) : image(engutil::qvCreateImage({w, h}, 8, channels)) {
    if (image) std::memset(image->imageData, fill, size_t(image->rowStride) * size_t(h));
  }
  ~OwnedImage() { engutil::qvReleaseImage(&image); }
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  uint8_t* At(int x, int y) const {
    return image->imageData + size_t(y) * size_t(image->rowStride) + size_t(x) * size_t(image->channels);
  }
  QvImage* image;
};

std::vector<uint8_t> PixelsOf(const QvImage* f) {
  std::vector<uint8_t> out;
  for (int y = 0; y < f->height; ++y) {
    const uint8_t* row = f->imageData + size_t(y) * size_t(f->rowStride);
    out.insert(out.end(), row, row + size_t(f->width) * size_t(f->channels));
  }
  return out;
}

// Marks (channel 0 = 200) on a square of a quarter of each side about the
// centre; the other channels carry marks that must not count.
void MarkSquare(const OwnedImage& mask) {
  const int w = mask.image->width, h = mask.image->height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = mask.At(x, y);
      const bool inside = x >= w * 3 / 8 && x < w * 5 / 8 && y >= h * 3 / 8 && y < h * 5 / 8;
      p[0] = inside ? 200 : 0;
      for (int c = 1; c < mask.image->channels; ++c) p[c] = 90;
    }
}

TEST(PanoramaSoftMasking, StrokeMaskRasterizationByResizeDirection) {
  struct Case {
    int maskW, maskH, channels;
    int mode;  // the resize the rasterization must equal
  };
  // Enlarged 200 x 150 -> 400 x 300 bilinearly; reduced in both directions
  // by super-sampling, which differs from bilinear there.
  for (const Case c : {Case{200, 150, 1, 2}, Case{200, 150, 3, 2}, Case{700, 500, 1, 8}, Case{1000, 900, 4, 8}}) {
    OwnedImage mask(c.maskW, c.maskH, c.channels);
    MarkSquare(mask);
    OwnedImage target(400, 300, 1, 77);
    ASSERT_TRUE(SoftMasking::RasterizeStrokeMask(mask.image, 255, target.image)) << c.maskW;

    OwnedImage marks(c.maskW, c.maskH, 1);
    for (int y = 0; y < c.maskH; ++y)
      for (int x = 0; x < c.maskW; ++x) *marks.At(x, y) = mask.At(x, y)[0] ? 255 : 0;
    OwnedImage expected(400, 300), other(400, 300);
    engutil::ippiResize(marks.image, expected.image, c.mode);
    engutil::ippiResize(marks.image, other.image, c.mode == 2 ? 8 : 2);
    EXPECT_EQ(PixelsOf(target.image), PixelsOf(expected.image)) << c.maskW;
    if (c.mode == 8) {
      EXPECT_NE(PixelsOf(target.image), PixelsOf(other.image)) << c.maskW;
    }

    // The whole target is written; the square's core is exactly 255, its
    // outside 0, its border strictly between.
    int soft = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) {
        const uint8_t v = *target.At(x, y);
        const bool core = x >= 155 && x < 245 && y >= 117 && y < 183;
        const bool outside = x < 145 || x >= 255 || y < 108 || y >= 192;
        if (core) {
          EXPECT_EQ(v, 255) << x << "," << y;
        }
        if (outside) {
          EXPECT_EQ(v, 0) << x << "," << y;
        }
        soft += v > 0 && v < 255;
      }
    EXPECT_GT(soft, 0) << c.maskW;
  }

  // Nothing to rasterize: the target stays as it was.
  OwnedImage target(8, 8, 1, 77);
  EXPECT_FALSE(SoftMasking::RasterizeStrokeMask(nullptr, 255, target.image));
  EXPECT_EQ(*target.At(3, 3), 77);
}

// A 64 x 48 BGRA photo of a disc of one colour over another with a soft
// edge (alpha ramp from radius 11 to 17), its alpha the disc cut hard at
// radius 14, and a stroke mask at half the size marking the edge band.
struct DiscShot {
  DiscShot() : pixels(size_t(kW) * kH * 4), alpha(size_t(kW) * kH), mask(kW / 2, kH / 2, 1) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float d = std::hypot(float(x) - 32.0f, float(y) - 24.0f);
        const float a = std::clamp((17.0f - d) / 6.0f, 0.0f, 1.0f);
        uint8_t* p = &pixels[(size_t(y) * kW + size_t(x)) * 4];
        p[0] = uint8_t(std::lround(a * 40 + (1 - a) * 200));
        p[1] = uint8_t(std::lround(a * 60 + (1 - a) * 160));
        p[2] = uint8_t(std::lround(a * 210 + (1 - a) * 30));
        p[3] = 255;
        alpha[size_t(y) * kW + size_t(x)] = d < 14.0f ? 255 : 0;
      }
    for (int y = 0; y < kH / 2; ++y)
      for (int x = 0; x < kW / 2; ++x) {
        const float d = std::hypot(float(x) - 16.0f, float(y) - 12.0f);
        *mask.At(x, y) = d > 4.5f && d < 9.5f ? 1 : 0;
      }
    object = std::make_unique<SoftMasking>();
    KT_Image image;
    image.width = kW, image.height = kH, image.channels = 4, image.stride = kW * 4, image.format = 1;
    image.pixels = pixels.data();
    KT_AlphaImage prior;
    prior.width = kW, prior.height = kH, prior.stride = kW, prior.pixels = alpha.data();
    hr = object->Initialize(image, prior, 1.0f);
  }
  HRESULT Run(QvImage* strokeMask) { return object->Run(1.0f, 0, 0, kW, kH, strokeMask); }

  static constexpr int kW = 64, kH = 48;
  std::vector<uint8_t> pixels, alpha;
  OwnedImage mask;
  std::unique_ptr<SoftMasking> object;
  HRESULT hr;
};

TEST(PanoramaSoftMasking, RunStatesAndRefusals) {
  DiscShot shot;
  ASSERT_EQ(shot.hr, S_OK);
  SoftMasking& m = *shot.object;
  ASSERT_EQ(m.m_nState, 1);
  ASSERT_EQ(shot.Run(shot.mask.image), S_OK);
  EXPECT_EQ(m.m_nState, 6);
  EXPECT_EQ(m.m_pStrokeMask, shot.mask.image);
  // The band was matted: soft alpha inside it, none left to do.
  const std::vector<uint8_t> matted = PixelsOf(m.m_pWorkAlpha);
  EXPECT_TRUE(std::any_of(matted.begin(), matted.end(), [](uint8_t a) { return a > 0 && a < 255; }));
  EXPECT_EQ(m.m_rectInvalid.width * m.m_rectInvalid.height, 0);

  OwnedImage other(4, 4, 1, 255);
  for (const int state : {0, 3, 4, 5}) {
    m.m_nState = state;
    EXPECT_EQ(shot.Run(other.image), E_FAIL) << state;
    EXPECT_EQ(m.m_nState, state);
    EXPECT_EQ(m.m_pStrokeMask, shot.mask.image) << state;
  }
  m.m_nState = 6;
  EXPECT_EQ(shot.Run(nullptr), E_FAIL);
  EXPECT_EQ(m.m_pStrokeMask, shot.mask.image);
  EXPECT_EQ(m.m_nState, 6);
  EXPECT_EQ(m.Run(0.0f, 0, 0, 64, 48, other.image), E_FAIL);
  EXPECT_EQ(m.m_pStrokeMask, shot.mask.image);
  // A mask of 16-bit samples is no mask: its marks would be read bytewise.
  QvImage* deep = engutil::qvCreateImage({4, 4}, 16, 1);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(shot.Run(deep), E_FAIL);
  engutil::qvReleaseImage(&deep);
  EXPECT_EQ(m.m_pStrokeMask, shot.mask.image);
  // Run again from 6 with the same mask: the same matting, not feathered.
  ASSERT_EQ(shot.Run(shot.mask.image), S_OK);
  EXPECT_EQ(PixelsOf(m.m_pWorkAlpha), matted);
}

TEST(PanoramaSoftMasking, RefinementOnlyWhereTheMaskMarks) {
  DiscShot shot;
  ASSERT_EQ(shot.hr, S_OK);
  SoftMasking& m = *shot.object;
  OwnedImage empty(DiscShot::kW / 2, DiscShot::kH / 2, 1, 0);
  ASSERT_EQ(shot.Run(empty.image), S_OK);
  // No marks: no unknown pixels, nothing invalid, the alpha the prior's.
  const std::vector<uint8_t> trimap = PixelsOf(m.m_pWorkTrimap);
  EXPECT_TRUE(std::none_of(trimap.begin(), trimap.end(), [](uint8_t t) { return (t & 6) == 2 || (t & 1); }));
  EXPECT_EQ(PixelsOf(m.m_pWorkAlpha), shot.alpha);

  // A soft alpha the guided filter would change: left alone without marks,
  // changed once the whole picture is marked.
  for (int y = 0; y < DiscShot::kH; ++y)
    for (int x = 0; x < DiscShot::kW; ++x)
      m.m_pWorkAlpha->imageData[size_t(y) * size_t(m.m_pWorkAlpha->rowStride) + size_t(x)] =
          uint8_t((x * 37 + y * 11) % 256);
  const std::vector<uint8_t> before = PixelsOf(m.m_pWorkAlpha), foreground = PixelsOf(m.m_pWorkForeground);
  m.PostProcessingOfMatting();
  EXPECT_EQ(PixelsOf(m.m_pWorkAlpha), before);
  EXPECT_EQ(PixelsOf(m.m_pWorkForeground), foreground);
  OwnedImage all(8, 8, 1, 1);
  m.m_pStrokeMask = all.image;
  m.PostProcessingOfMatting();
  EXPECT_NE(PixelsOf(m.m_pWorkAlpha), before);
  m.m_pStrokeMask = nullptr;
}

TEST(PanoramaSoftMasking, MattedBandRecoversTheSoftEdge) {
  // The mask marks the band over the edge's ramp: the matted alpha follows
  // the true ramp there, where the hard prior is off by up to a half.
  DiscShot shot;
  ASSERT_EQ(shot.hr, S_OK);
  ASSERT_EQ(shot.Run(shot.mask.image), S_OK);
  const QvImage* alpha = shot.object->m_pWorkAlpha;
  double matted = 0.0, prior = 0.0;
  int count = 0;
  for (int y = 0; y < DiscShot::kH; ++y)
    for (int x = 0; x < DiscShot::kW; ++x) {
      const float d = std::hypot(float(x) - 32.0f, float(y) - 24.0f);
      if (d < 11.0f || d > 17.0f) continue;
      const double truth = std::clamp((17.0 - d) / 6.0, 0.0, 1.0);
      matted += std::abs(alpha->imageData[size_t(y) * size_t(alpha->rowStride) + size_t(x)] / 255.0 - truth);
      prior += std::abs(shot.alpha[size_t(y) * DiscShot::kW + size_t(x)] / 255.0 - truth);
      ++count;
    }
  ASSERT_GT(count, 0);
  EXPECT_LT(matted / count, 0.1);
  EXPECT_GT(prior / count, 0.2);
}

// The workspace's one-channel planes (64 x 48 bytes).
bool WorkspacePlane(size_t bytes) { return bytes == size_t(DiscShot::kW) * DiscShot::kH; }

// The planes of one run on a fresh object with the given mask.
int CountRunPlanes(bool marks) {
  DiscShot shot;
  OwnedImage empty(DiscShot::kW / 2, DiscShot::kH / 2, 1, 0);
  failalloc::FailAfter(1 << 30, &WorkspacePlane);
  const HRESULT hr = shot.Run(marks ? shot.mask.image : empty.image);
  const int planes = failalloc::Counted();
  failalloc::FailNone();
  EXPECT_EQ(hr, S_OK);
  return planes;
}

TEST(PanoramaSoftMasking, PlanesThatCannotBeHadFailTheRun) {
  // A mask without marks mattes nothing: its run's planes are those of the
  // workspace build. Each fails in turn on a fresh object: the run reports
  // it and leaves the object initialised, and the next run works. Later
  // planes (the post-processing's) fail the run too, but for the guided
  // filter's working memory, which leaves the alpha unfiltered.
  const int build = CountRunPlanes(false), planes = CountRunPlanes(true);
  ASSERT_GT(build, 3);
  ASSERT_GT(planes, build);
  for (int k = 0; k < planes; ++k) {
    DiscShot shot;
    ASSERT_EQ(shot.hr, S_OK);
    failalloc::FailAfter(k, &WorkspacePlane);
    const HRESULT hr = shot.Run(shot.mask.image);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    ASSERT_TRUE(failed) << k;
    if (k < build) {
      EXPECT_EQ(hr, E_OUTOFMEMORY) << k;
      EXPECT_EQ(shot.object->m_nState, 1) << k;
      // Nothing of a half-built workspace is left for the view getters.
      EXPECT_EQ(shot.object->m_pWorkAlpha, nullptr) << k;
      EXPECT_EQ(shot.object->m_pWorkForeground, nullptr) << k;
    } else {
      EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == S_OK) << k;
      EXPECT_EQ(shot.object->m_nState, 6) << k;
    }
    EXPECT_EQ(shot.Run(shot.mask.image), S_OK) << k;
    EXPECT_EQ(shot.object->m_nState, 6);
  }
}

}  // namespace
