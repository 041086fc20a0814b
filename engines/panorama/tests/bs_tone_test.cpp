// Tone matching between frames: a darkened frame brought to the base's
// means, targets out of reach and empty overlaps, the constraint, which
// frames a run changes, and the Laplacian and histogram comparisons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "PanoramaEngineHandle.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::Homography;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;
using panorama::PanoramaProcess;
using panorama::ToneMatchingADDNLConstraintParam;
using panorama::ToneMatchingData;

using panotest::Engine;
using panotest::Make;
using panotest::Of;

struct Free {
  void operator()(engutil::QvImage* p) const { engutil::qvReleaseImage(&p); }
};
using Img = std::unique_ptr<engutil::QvImage, Free>;

// A 3-channel picture of varied levels, each channel its own pattern, times
// `gain`.
engutil::QvImage* Picture(int width, int height, float gain) {
  engutil::QvImage* image = engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image->imageData + int64_t(y) * image->rowStride + 3 * x;
      p[0] = uint8_t(float(40 + (x * 5 + y * 3) % 150) * gain);
      p[1] = uint8_t(float(60 + (x * 7) % 120) * gain);
      p[2] = uint8_t(float(50 + (y * 11 + x) % 160) * gain);
    }
  }
  return image;
}

double Mean(const engutil::QvImage& image, int channel) {
  double sum = 0.0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) sum += image.imageData[int64_t(y) * image.rowStride + 3 * x + channel];
  return sum / (double(image.width) * image.height);
}

std::vector<uint8_t> Bytes(const engutil::QvImage& image) {
  return std::vector<uint8_t>(image.imageData, image.imageData + int64_t(image.rowStride) * image.height);
}

bool IsIdentity(const ToneMatchingData& d) {
  for (const auto& table : d.lut)
    for (int v = 0; v < 256; ++v)
      if (table[v] != v) return false;
  return true;
}

TEST(BurstShotTone, ADarkenedFrameIsRaisedToTheBasesMeans) {
  Img base(Picture(64, 48, 1.0f));
  Img frame(Picture(64, 48, 0.8f));
  ToneMatchingData data;
  ASSERT_TRUE(PanoramaProcess::ToneMatchingExposure(*base, *frame, Homography{}, data, true, nullptr, nullptr));
  EXPECT_EQ(data.nSampleCount, 64 * 48);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(Mean(*frame, c), Mean(*base, c), 1.0) << "byte " << c;
  EXPECT_FALSE(IsIdentity(data));
}

TEST(BurstShotTone, TablesStayTheIdentityOutOfReachOrWithoutOverlap) {
  // Black stays black under every exposure: the base's mean is out of reach.
  Img base(Picture(16, 12, 1.0f));
  Img black(Picture(16, 12, 0.0f));
  ToneMatchingData unreachable;
  PanoramaProcess::ToneMatchingExposure(*base, *black, Homography{}, unreachable, false, nullptr, nullptr);
  EXPECT_TRUE(IsIdentity(unreachable));
  // Every base pixel mapped beyond the frame: nothing sampled.
  Homography away;
  away.h[2] = 1000.0f;
  Img frame(Picture(16, 12, 0.5f));
  const std::vector<uint8_t> before = Bytes(*frame);
  ToneMatchingData none;
  PanoramaProcess::ToneMatchingExposure(*base, *frame, away, none, true, nullptr, nullptr);
  EXPECT_EQ(none.nSampleCount, 0);
  EXPECT_TRUE(IsIdentity(none));
  EXPECT_EQ(Bytes(*frame), before);
}

TEST(BurstShotTone, TheConstraintSamplesTheRingAroundTheRegion) {
  ToneMatchingADDNLConstraintParam p{{0, 0, 10, 8}, {2, 2, 4, 3}, {7, 0, 2, 2}, 0, 0};
  struct Case {
    int x, y;
    bool used;
  };
  for (const Case& c : {Case{0, 0, true}, Case{9, 7, true}, Case{10, 3, false}, Case{3, 8, false},
                        Case{2, 2, false}, Case{5, 4, false}, Case{6, 4, true}, Case{8, 1, false}, Case{9, 2, true},
                        Case{-1, 0, false}}) {
    p.nX = c.x;
    p.nY = c.y;
    EXPECT_EQ(panorama::IsInArea(p), c.used) << c.x << ", " << c.y;
  }
  // Only the ring is sampled: a frame darker inside the region does not
  // move the tables.
  Img base(Picture(10, 8, 1.0f));
  Img frame(Picture(10, 8, 1.0f));
  for (int y = 2; y < 5; ++y) std::memset(frame->imageData + int64_t(y) * frame->rowStride + 6, 0, 12);
  ToneMatchingData data;
  PanoramaProcess::ToneMatchingExposure(*base, *frame, Homography{}, data, false, &panorama::IsInArea, &p);
  EXPECT_EQ(data.nSampleCount, 80 - 12 - 4);
  // Equal means: the search stops next to 0 EV, within a level of the
  // identity (the dark region, sampled, would raise it by tens).
  for (const auto& table : data.lut)
    for (int v = 0; v < 256; ++v) ASSERT_LE(std::abs(int(table[v]) - v), 1) << v;
}

// Base 0, frame 1 darker and aligned, frame 2 darker and excluded, frame 3
// darker without an accepted pair.
TEST(BurstShotTone, ARunMatchesOnlyItsAlignedFrames) {
  for (bool identity : {true, false}) {
    Engine e = Make();
    PanoramaProcess& o = Of(e);
    for (int id = 0; id < 4; ++id) {
      o.m_vImages.push_back(new ImageInfo(id, 32, 24, false, 600));
      o.m_vImages.back()->pSIFTImage = Picture(32, 24, id == 0 ? 1.0f : 0.7f);
    }
    o.m_nBaseFrameId = 0;
    o.m_vecExcludedFrameIds = {2};
    o.m_bIdentityAlignment = identity;
    o.m_vVerifiedMatchings.push_back(new ImageMatchingInfo());
    o.m_vVerifiedMatchings.back()->InitMatchingInfo(o.m_vImages[0], o.m_vImages[1], 0);
    std::vector<std::vector<uint8_t>> before;
    for (const ImageInfo* info : o.m_vImages) before.push_back(Bytes(*info->pSIFTImage));
    ASSERT_TRUE(o.BSToneMatching());
    EXPECT_EQ(Bytes(*o.m_vImages[0]->pSIFTImage), before[0]);
    EXPECT_NE(Bytes(*o.m_vImages[1]->pSIFTImage), before[1]);
    EXPECT_NEAR(Mean(*o.m_vImages[1]->pSIFTImage, 1), Mean(*o.m_vImages[0]->pSIFTImage, 1), 1.0);
    EXPECT_EQ(Bytes(*o.m_vImages[2]->pSIFTImage), before[2]);
    // Under identity alignment every frame not excluded is aligned.
    EXPECT_EQ(Bytes(*o.m_vImages[3]->pSIFTImage) == before[3], !identity);
    EXPECT_TRUE(IsIdentity(o.m_vImages[2]->toneData));

    // A frame without a working image fails the run, aligned or not; so
    // does a missing base.
    engutil::qvReleaseImage(&o.m_vImages[3]->pSIFTImage);
    EXPECT_FALSE(o.BSToneMatching());
    o.m_nBaseFrameId = 9;
    EXPECT_FALSE(o.BSToneMatching());
  }
}

TEST(BurstShotTone, TheLaplacianMapAndTheHistogramComparisons) {
  // A flat picture has no response: 128 everywhere, in every channel.
  Img flat(engutil::qvCreateImage(engutil::QvSize{9, 7}, 8, 3));
  std::memset(flat->imageData, 77, size_t(flat->rowStride) * 7);
  Img map(engutil::qvCreateImage(engutil::QvSize{9, 7}, 8, 3));
  ASSERT_TRUE(PanoramaProcess::BSGetLaplacianImage(flat.get(), map.get()));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 27; ++x) ASSERT_EQ(map->imageData[int64_t(y) * map->rowStride + x], 128) << x << ", " << y;
  EXPECT_FALSE(PanoramaProcess::BSGetLaplacianImage(nullptr, map.get()));

  // The window about a corner counts only the pixels inside the image.
  Img grey(engutil::qvCreateImage(engutil::QvSize{6, 5}, 8, 1));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) grey->imageData[int64_t(y) * grey->rowStride + x] = uint8_t(10 * y + x);
  uint8_t bins[256] = {};
  EXPECT_EQ(PanoramaProcess::BSGetHistogram(grey.get(), 5, 0, 2, bins), 5);
  int total = 0;
  for (int v = 0; v < 256; ++v) total += bins[v];
  EXPECT_EQ(total, 9);
  for (int v : {3, 4, 5, 13, 14, 15, 23, 24, 25}) EXPECT_EQ(bins[v], 1) << v;

  uint8_t other[256] = {};
  other[3] = 4;
  other[14] = 1;
  other[200] = 9;
  EXPECT_DOUBLE_EQ(PanoramaProcess::BSCompareHistogram(bins, other, 121.0), 2.0 / 121.0);
}

}  // namespace
