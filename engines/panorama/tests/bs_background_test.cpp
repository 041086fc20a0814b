// The background rebuild: the channel vote, the order in which frames fill
// the base subject's region, voting where no frame is free, and the
// seamless insertion into the final background.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "BSImages.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using namespace bsfix;
using panorama::PanoramaProcess;

TEST(BSBackgroundVote, GaussianWeightedMean) {
  struct Case {
    std::vector<int> values;
    double expected;
    double tolerance;
  };
  const Case cases[] = {
      {{10, 10, 10, 200}, 25.35, 0.01},  // the passing subject's 200 weighs little
      {{37, 37, 37}, 37.0, 1e-9},        // sigma 0: the mean
      {{}, 0.0, 0.0},
      {{0, 255}, 127.5, 1e-4},  // the weights' sum is single precision
  };
  for (const Case& c : cases) {
    std::vector<int> values = c.values;
    EXPECT_NEAR(PanoramaProcess::BSGetValueInNormalDistribution(values), c.expected, c.tolerance) << values.size();
  }
}

constexpr int kW = 48, kH = 40;
const engutil::QvRect kRegion{16, 12, 16, 16};

// `count` identity-aligned frames of flat grey 100 whose subject region
// holds 40 + 20 k; each frame's own subject lies at `objects[k]`.
struct RebuildBurst {
  std::unique_ptr<PanoramaProcess> engine = std::make_unique<PanoramaProcess>();
  PanoramaProcess& o = *engine;

  RebuildBurst(int count, int base, const std::vector<engutil::QvRect>& objects, bool blurred = false) {
    for (int k = 0; k < count; ++k) {
      auto* info = new panorama::ImageInfo(k, kW, kH, false, 0);
      Img frame = Image(kW, kH, 3, 100);
      for (int y = kRegion.y; y < kRegion.y + kRegion.height; ++y)
        for (int x = kRegion.x; x < kRegion.x + kRegion.width; ++x)
          for (int c = 0; c < 3; ++c) Px(frame, x, y, c) = uint8_t(40 + 20 * k);
      info->pSIFTImage = frame.release();
      o.m_vImages.push_back(info);
      panorama::BSObjectSegmentationData record;
      record.nBaseFrameId = base;
      record.nFrameId = k;
      record.rcBaseObject = objects[size_t(k)];
      record.bBlurred = blurred ? 1 : 0;
      o.m_vecSegmentationData.push_back(record);
    }
    o.m_nWorkWidth = kW;
    o.m_nWorkHeight = kH;
    o.m_nBaseFrameId = base;
    o.m_bIdentityAlignment = true;
    o.m_rcBaseObject = kRegion;
  }
  uint8_t Work(int x, int y) const {
    return o.m_pBackgroundWork->imageData[int64_t(y) * o.m_pBackgroundWork->rowStride + x * 3 + 1];
  }
  uint8_t Final(int x, int y) const {
    return o.m_pBackground->imageData[int64_t(y) * o.m_pBackground->rowStride + x * 3 + 1];
  }
};

const engutil::QvRect kNowhere{0, 0, 1, 1};
const engutil::QvRect kLeftHalf{16, 12, 8, 16};

TEST(BSBackgroundRebuild, FarthestFramesFirstAlternatingEarlierAndLater) {
  {
    // Base 0 of 4: frame 3 is tried first and covers the whole region.
    RebuildBurst b(4, 0, {kNowhere, kNowhere, kNowhere, kNowhere});
    ASSERT_TRUE(b.o.BSBuildBackgroundAvoidOverlap());
    EXPECT_EQ(b.Work(20, 20), 40 + 60);
    EXPECT_EQ(b.Work(5, 5), 100);
    EXPECT_EQ(b.Final(20, 20), 100);  // flat surroundings: the patch is kept
  }
  {
    // Base 2 of 5: frame 0 first, whose own subject hides the left half,
    // then frame 4 fills that half; frames 1 and 3 are never needed.
    RebuildBurst b(5, 2, {kLeftHalf, kNowhere, kNowhere, kNowhere, kNowhere});
    ASSERT_TRUE(b.o.BSBuildBackgroundAvoidOverlap());
    EXPECT_EQ(b.Work(28, 20), 40);
    // Tone-matched over the ring outside the region: within a level.
    EXPECT_NEAR(b.Work(18, 20), 40 + 80, 1);
  }
  {
    // Base 3 of 4, frame 0's subject over the whole region: 1 fills it.
    RebuildBurst b(4, 3, {kRegion, kNowhere, kNowhere, kNowhere});
    ASSERT_TRUE(b.o.BSBuildBackgroundAvoidOverlap());
    EXPECT_EQ(b.Work(20, 20), 60);
  }
}

TEST(BSBackgroundRebuild, BlurredFramesLeaveTheRegionToTheVote) {
  // Every frame blurred: the region is voted over all four frames (the
  // base included under identity alignment), one base pixel raised to 200.
  RebuildBurst b(4, 0, {kNowhere, kNowhere, kNowhere, kNowhere}, true);
  b.o.m_vImages[0]->pSIFTImage->imageData[int64_t(20) * b.o.m_vImages[0]->pSIFTImage->rowStride + 20 * 3 + 1] = 200;
  ASSERT_TRUE(b.o.BSBuildBackgroundAvoidOverlap());
  std::vector<int> atTheSpike{200, 60, 80, 100};
  std::vector<int> elsewhere{40, 60, 80, 100};
  EXPECT_EQ(b.Work(20, 20), int(PanoramaProcess::BSGetValueInNormalDistribution(atTheSpike)));
  EXPECT_EQ(b.Work(21, 20), int(PanoramaProcess::BSGetValueInNormalDistribution(elsewhere)));
  ASSERT_NE(b.o.m_pBackground, nullptr);

  // No base frame: false, nothing made.
  PanoramaProcess lonely;
  EXPECT_FALSE(lonely.BSBuildBackgroundAvoidOverlap());
  EXPECT_EQ(lonely.m_pBackground, nullptr);
}

}  // namespace
