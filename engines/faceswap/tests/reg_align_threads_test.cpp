// The regression aligner's workers: how many the reported processors give,
// and the same fit whatever their number (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakeHost.h"
#include "RegFaceFixture.h"
#include "SyntheticLandmarkFaces.h"
#include "engutil/regaligner/RegFaceShapeAligner.h"

namespace {

using namespace engutil;
namespace sf = ::yoska::synthface;

TEST(RegFaceAlignerThreads, WorkersFollowTheReportedProcessorsUpToFive) {
  struct Case {
    int reported;  // 0: the setting cannot be read
    int workers;
  } cases[] = {{8, 5}, {5, 5}, {2, 2}, {1, 1}, {0, 1}};
  for (const Case& c : cases) {
    std::vector<fakehost::Answer> answers;
    if (c.reported) answers.push_back({"machdep.cpu.thread_count", c.reported});
    fakehost::FakeHost host(answers);
    RegFaceShapeAligner aligner(nullptr);
    EXPECT_EQ(aligner.m_nThreadAmount, c.workers) << c.reported;
    // Worker i walks tasks i, i + workers, ...: each index once, in order.
    for (int i = 0; i < c.workers; ++i) EXPECT_EQ(aligner.m_pThreadParams[i].nThreadIndex, i);
  }
}

TEST(RegFaceAlignerThreads, SameFitForOneTwoAndFiveWorkers) {
  sf::Lcg rng(77);
  const sf::Face face = sf::RandomFace(rng, 80, 80, 90, 0.15);
  engutil::QvImagePtr image = regfacetest::Grey(160, 160);
  sf::Draw(image.get(), face, 1);
  const QvRect rect = sf::DetectorRect(face, rng, 0.05);
  RegFaceShapeAligner aligner(nullptr);
  std::vector<RegFaceShape32f> fits;
  for (int workers : {1, 2, 5}) {
    aligner.SetThreadAmount(workers);
    ASSERT_EQ(aligner.m_nThreadAmount, workers);
    RegFaceShape32f shape{};
    ASSERT_EQ(aligner.AlignFace(image.get(), rect, shape), 1);
    fits.push_back(shape);
  }
  EXPECT_EQ(0, std::memcmp(&fits[0], &fits[1], sizeof(RegFaceShape32f)));
  EXPECT_EQ(0, std::memcmp(&fits[0], &fits[2], sizeof(RegFaceShape32f)));
}

}  // namespace
