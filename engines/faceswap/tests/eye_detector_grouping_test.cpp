// The eye detector's grouping of raw hits: components, the neighbour
// thresholds by orientation, the final clean-up and the combination with
// the rotated search's results.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EyeFixture.h"
#include "FakeHost.h"
#include "faceswap/models/detector/BoostEyeDetector.h"

namespace {

using ::yoska::BoostEye;
using ::yoska::BoostEyeDetector;
using engutil::QvRect;

using eyetest::Eye;

std::vector<int32_t> Values(const BoostEye& e) {
  return {e.rect.x, e.rect.y, e.rect.width, e.rect.height, e.nNeighbors, e.nPose, e.nOrientation};
}

class EyeGrouping : public testing::Test {
 protected:
  std::vector<BoostEye> Refine(std::vector<BoostEye> candidates, int32_t orientation) {
    std::sort(candidates.begin(), candidates.end());
    m_detector.m_candidates = candidates;
    std::vector<BoostEye> eyes;
    m_detector.RefineDetectResult(eyes, orientation);
    return eyes;
  }

  fakehost::FakeHost m_host{{{"machdep.cpu.thread_count", 1}}};
  BoostEyeDetector m_detector;
};

TEST_F(EyeGrouping, RefinementGroupsByPoseAndThresholdsByOrientation) {
  std::vector<BoostEye> eyes = Refine({Eye(12, 10, 20, 20), Eye(10, 10, 20, 20)}, 1);
  ASSERT_EQ(eyes.size(), 1u);
  EXPECT_EQ(Values(eyes[0]), (std::vector<int32_t>{11, 10, 20, 20, 2, 0, 1}));

  // Same place, poses 0 and 4 (of equal priority, so neither absorbs the
  // other): two components, each reported once its threshold is 1.
  m_detector.SetParameters(20, 1, 1.1f, 1, 4);
  eyes = Refine({Eye(10, 10, 20, 20, 1, 0), Eye(10, 10, 20, 20, 1, 4)}, 1);
  EXPECT_EQ(eyes.size(), 2u);

  // One hit: enough upright (threshold 1), not in a rotated scan (3).
  EXPECT_EQ(Refine({Eye(30, 30, 22, 22)}, 1).size(), 1u);
  EXPECT_TRUE(Refine({Eye(30, 30, 22, 22)}, 0).empty());
  eyes = Refine({Eye(30, 30, 22, 22), Eye(31, 30, 22, 22), Eye(30, 31, 22, 22)}, 2);
  ASSERT_EQ(eyes.size(), 1u);
  EXPECT_EQ(eyes[0].nNeighbors, 3);
  EXPECT_EQ(eyes[0].nOrientation, 2);
  EXPECT_TRUE(Refine({}, 1).empty());
}

TEST_F(EyeGrouping, FinalCleanUp) {
  struct Case {
    const char* what;
    std::vector<BoostEye> in;
    std::vector<std::vector<int32_t>> out;  // x, y, width, height, neighbours
  };
  const Case cases[] = {
      {"weighted merge truncates",
       {Eye(0, 0, 20, 20, 3), Eye(1, 1, 20, 20, 1)},
       {{0, 0, 20, 20, 4}}},
      {"nested dropped however supported",
       {Eye(5, 5, 20, 20, 9), Eye(0, 0, 40, 40, 1)},
       {{0, 0, 40, 40, 1}}},
      {"75 % each way merges", {Eye(0, 0, 20, 20, 1), Eye(5, 0, 20, 20, 1)}, {{2, 0, 20, 20, 2}}},
      {"another pose with more support takes over",
       {Eye(0, 0, 20, 20, 1, 0), Eye(2, 0, 20, 20, 5, 1)},
       {{2, 0, 20, 20, 6}}},
      {"smaller, mostly covered: suppressed",
       {Eye(0, 0, 40, 40, 1), Eye(25, 10, 20, 20, 1)},
       {{0, 0, 40, 40, 1}}},
      {"apart: both kept",
       {Eye(0, 0, 20, 20, 1), Eye(50, 0, 20, 20, 1)},
       {{0, 0, 20, 20, 1}, {50, 0, 20, 20, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<BoostEye> eyes = c.in;
    m_detector.FilterOutNonFaces(eyes);
    std::vector<std::vector<int32_t>> got;
    for (const BoostEye& e : eyes)
      got.push_back({e.rect.x, e.rect.y, e.rect.width, e.rect.height, e.nNeighbors});
    EXPECT_EQ(got, c.out) << c.what;
  }
}

TEST_F(EyeGrouping, RotatedResultsCoveredByMoreThan30PercentAreDropped) {
  // Rectangles one row high: the overlap in pixels is the percentage.
  std::vector<BoostEye> eyes{Eye(0, 0, 100, 1)};
  const std::vector<BoostEye> rotated{Eye(69, 0, 100, 1), Eye(70, 0, 100, 1), Eye(0, 5, 0, 0)};
  m_detector.CombineRotatedFacesIntoFaces(eyes, rotated);
  ASSERT_EQ(eyes.size(), 3u);
  EXPECT_EQ(eyes[1].rect.x, 70);
  EXPECT_EQ(eyes[2].rect.width, 0) << "an empty rectangle is never covered";
}

}  // namespace
