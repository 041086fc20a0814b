// From verified pairs to registration: the parallax and coverage decision,
// the connected groups in adjust order, their image lists, the registration
// of one group and the release of the matching data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "PairRecords.h"
#include "SyntheticPanorama.h"

namespace {

using namespace pairtest;
using Groups = std::vector<std::vector<ImageMatchingInfo*>>;

// Images 0 ... n - 1 of the run and verified pairs between them.
struct PairRun {
  explicit PairRun(int images) {
    for (int i = 0; i < images; ++i) engine->m_vImages.push_back(records.Image(i));
  }
  ImageInfo* Image(int i) { return engine->m_vImages[size_t(i)]; }
  ImageMatchingInfo* Verified(int a, int b, int inliers, const H& h = Translation(-300, 5)) {
    ImageMatchingInfo* pair = records.Pair(Image(a), Image(b), h, inliers);
    engine->m_vVerifiedMatchings.push_back(pair);
    Image(a)->vecMatchings.push_back(pair);
    return pair;
  }
  PairRecords records;
  LendingEngine engine;
};

TEST(PanoramaRegistration, ParallaxAndCoverage) {
  struct Case {
    const char* name;
    int images;
    int rounds, second, strong;  // the driver's sums over the two pairs
    bool dense;                  // the first pair's images begin 10 pairs together
    bool parallax, coverage;
  };
  const Case cases[] = {
      {"one plane per pair", 3, 2, 0, 0, false, false, false},
      {"second planes", 3, 4, 30, 2, false, true, false},
      // 29 / 2 = 14.5 per strong plane; with fewer than two the sum itself counts.
      {"second planes at the limit", 3, 3, 29, 2, false, true, false},
      {"too few second-plane inliers", 3, 4, 28, 2, false, false, false},
      {"one strong plane", 3, 3, 14, 1, false, false, false},
      {"too few rounds", 3, 2, 60, 2, false, false, false},
      // One dense pair of two: 0.5 is not above 0.6.
      {"one dense pair", 3, 2, 0, 0, true, false, false},
      {"200 images", 200, 4, 60, 2, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PairRun run(c.images);
    ImageMatchingInfo* p01 = run.Verified(0, 1, 20);
    ImageMatchingInfo* p12 = run.Verified(1, 2, 16);
    if (c.dense) {
      for (int k = 0; k < 9; ++k) run.Image(0)->vecMatchings.push_back(p01);
    }
    bool parallax = false, coverage = c.images >= 200;  // a large run clears it
    run.engine->DecideIsParallaxAndComplexCoverage(c.rounds, c.second, c.strong, {12, 10}, parallax, coverage);
    EXPECT_EQ(parallax, c.parallax);
    EXPECT_EQ(coverage, c.coverage);
    // Without parallax the first round's inliers alone stay; 200 images or
    // more never truncate.
    const bool truncated = !c.parallax && c.images < 200;
    EXPECT_EQ(p01->vecInliers.size(), truncated ? 12u : 20u);
    EXPECT_EQ(p12->vecInliers.size(), truncated ? 10u : 16u);
    // Overlap counts, before any truncation: own inliers and verified
    // counts, plus the neighbours'.
    const int d0 = int(run.Image(0)->vecMatchings.size());
    EXPECT_EQ(p12->nOverlapCount, 16 + 1 + 0 + d0);
  }

  // Two dense pairs of three: coverage.
  PairRun run(4);
  ImageMatchingInfo* p01 = run.Verified(0, 1, 20);
  run.Verified(1, 2, 20);
  run.Verified(2, 3, 20);
  for (int k = 0; k < 10; ++k) run.Image(1)->vecMatchings.push_back(p01);
  bool parallax = false, coverage = false;
  run.engine->DecideIsParallaxAndComplexCoverage(3, 0, 0, {20, 20}, parallax, coverage);
  EXPECT_TRUE(coverage);
  EXPECT_FALSE(parallax);
  EXPECT_EQ(run.engine->m_vVerifiedMatchings[2]->vecInliers.size(), 20u);  // no count listed: kept
}

// Every pair of a group after its first touches an image already in it.
void ExpectGrown(const std::vector<ImageMatchingInfo*>& group) {
  std::set<int> seen;
  for (size_t k = 0; k < group.size(); ++k) {
    if (k > 0) {
      EXPECT_TRUE(seen.count(group[k]->pImage1->nIndex) || seen.count(group[k]->pImage2->nIndex)) << k;
    }
    seen.insert(group[k]->pImage1->nIndex);
    seen.insert(group[k]->pImage2->nIndex);
  }
}

std::vector<int> Numbers(const std::vector<ImageInfo*>& images) {
  std::vector<int> numbers;
  for (const ImageInfo* image : images) numbers.push_back(image->nIndex);
  return numbers;
}

TEST(PanoramaRegistration, GroupsAndImageLists) {
  {
    // A-B matched, C unmatched: one group, C in no list.
    PairRun run(3);
    ImageMatchingInfo* ab = run.Verified(0, 1, 20);
    Groups groups;
    run.engine->GetAdjustSequenceList(groups, false, false);
    EXPECT_EQ(groups, (Groups{{ab}}));
    run.engine->LinkImageSequenceByImageMatching(groups);
    ASSERT_EQ(run.engine->m_vSequenceImageLists.size(), 1u);
    EXPECT_EQ(Numbers(run.engine->m_vSequenceImageLists[0]), (std::vector<int>{0, 1}));
  }
  {
    // Two components and a loop: each component one group, ordered by
    // inliers, each pair touching the group; the half turn is dropped.
    PairRun run(7);
    ImageMatchingInfo* p01 = run.Verified(0, 1, 50);
    ImageMatchingInfo* p34 = run.Verified(3, 4, 45);
    ImageMatchingInfo* p02 = run.Verified(0, 2, 30);
    ImageMatchingInfo* p21 = run.Verified(2, 1, 40);  // closes the loop
    ImageMatchingInfo* p45 = run.Verified(4, 5, 20);
    run.Verified(5, 6, 60, HalfTurn(800, 600));
    Groups groups{{p45}};  // appended to
    run.engine->GetAdjustSequenceList(groups, false, false);
    EXPECT_EQ(groups, (Groups{{p45}, {p01, p21, p02}, {p34, p45}}));
    for (const auto& group : groups) ExpectGrown(group);
    groups.erase(groups.begin());
    run.engine->LinkImageSequenceByImageMatching(groups);
    ASSERT_EQ(run.engine->m_vSequenceImageLists.size(), 2u);
    EXPECT_EQ(Numbers(run.engine->m_vSequenceImageLists[0]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Numbers(run.engine->m_vSequenceImageLists[1]), (std::vector<int>{3, 4, 5}));

    // Parallax on dense coverage: ascending overlap counts instead; the
    // group still grows from its first pair.
    p01->nOverlapCount = 9;
    p21->nOverlapCount = 3;
    p02->nOverlapCount = 5;
    p34->nOverlapCount = 1;
    p45->nOverlapCount = 2;
    groups.clear();
    run.engine->GetAdjustSequenceList(groups, true, true);
    EXPECT_EQ(groups, (Groups{{p34, p45}, {p21, p02, p01}}));

    // A cancelled run builds nothing.
    groups.clear();
    run.engine->SetCancel(true);
    run.engine->GetAdjustSequenceList(groups, false, false);
    run.engine->LinkImageSequenceByImageMatching({{p01}});
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(run.engine->m_vSequenceImageLists.size(), 2u);
  }
  {
    // Three photos in a row.
    PairRun run(3);
    ImageMatchingInfo* p12 = run.Verified(1, 2, 30);
    ImageMatchingInfo* p01 = run.Verified(0, 1, 20);
    Groups groups;
    run.engine->GetAdjustSequenceList(groups, false, false);
    EXPECT_EQ(groups, (Groups{{p12, p01}}));
    run.engine->LinkImageSequenceByImageMatching(groups);
    EXPECT_EQ(Numbers(run.engine->m_vSequenceImageLists[0]), (std::vector<int>{1, 2, 0}));
  }
  {
    // Image numbers beyond the list's positions (an incremental run with
    // images undone): the flags reach the largest number.
    PairRecords records;
    LendingEngine engine;
    engine->GoToIncrementalMode();
    ImageInfo* a = records.Image(5);
    ImageInfo* b = records.Image(9);
    ImageMatchingInfo* ab = records.Pair(a, b, Translation(-300, 5), 20);
    engine->m_vImages = {a, b};
    engine->m_vIncrementalMatchings = {ab};
    Groups groups;
    engine->GetAdjustSequenceList(groups, false, false);
    EXPECT_EQ(groups, (Groups{{ab}}));
  }
}

// The angle between two cameras' rotations, in degrees.
double RelativeTurn(const ImageInfo& a, const ImageInfo& b) {
  double dot = 0.0;
  for (int i = 0; i < 4; ++i) dot += double(a.fRotation[i]) * double(b.fRotation[i]);
  return 2.0 * std::acos(std::min(1.0, std::fabs(dot))) * 180.0 / M_PI;
}

TEST(PanoramaRegistration, RegistrationOfAGroup) {
  struct Case {
    const char* name;
    bool verified;  // the run has verified pairs
    bool keep, skipVerification, noStraightening;
    Panorama_State state;
    size_t copies;
  };
  const Case cases[] = {
      {"adjusted and straightened", true, false, false, false, STRAIGHTENING, 0},
      {"copies kept", true, true, false, true, BUNDLE_ADJUSTMENT, 3},
      {"copies not kept without verification", true, true, true, true, BUNDLE_ADJUSTMENT, 0},
      {"nothing verified", false, false, false, true, INITIALIZE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panoramatest::Panorama scene(3, 12);
    LendingEngine engine;
    engine->SetState(INITIALIZE);
    if (c.verified) engine->m_vVerifiedMatchings = scene.sequence;
    engine->m_vAdjustSequence = scene.sequence;
    for (auto& image : scene.images) engine->m_vSequenceImages.push_back(image.get());
    engine->m_setting.bKeepSequenceImages = c.keep;
    engine->m_setting.bSkipVerification = c.skipVerification;
    engine->m_setting.bNoStraightening = c.noStraightening;
    engine->DoImageRegistration(1.0f);
    EXPECT_EQ(engine->m_eState.load(), c.state);
    ASSERT_EQ(engine->m_vRegisteredImageCopies.size(), c.copies);
    for (size_t i = 0; i < c.copies; ++i) {
      const ImageInfo* copy = engine->m_vRegisteredImageCopies[i];
      EXPECT_NE(copy, scene.images[i].get());
      EXPECT_EQ(copy->vecFeatures, scene.images[i]->vecFeatures);
      EXPECT_EQ(copy->vecMatchings, scene.images[i]->vecMatchings);
      EXPECT_EQ(copy->fRotation[2], scene.images[i]->fRotation[2]);  // taken after the adjustment
    }
    if (c.verified) {
      // The cameras (18 degrees apart) moved apart from their common start,
      // whether straightened or not; the photo test measures how well.
      EXPECT_GT(RelativeTurn(*scene.images[0], *scene.images[1]), 10.0);
      EXPECT_GT(RelativeTurn(*scene.images[1], *scene.images[2]), 10.0);
    } else {
      EXPECT_EQ(RelativeTurn(*scene.images[0], *scene.images[1]), 0.0);
    }
    engine->m_vSequenceImages.clear();
    engine->m_vAdjustSequence.clear();
  }
}

TEST(PanoramaRegistration, ReleasingTheMatchingData) {
  PanoramaProcess engine;
  ImageInfo image(0, 64, 48, false, 0);
  std::vector<float> rows(3 * panorama::kDescriptorLength);
  for (size_t k = 0; k < rows.size(); ++k) rows[k] = float(k % 7);
  std::vector<float*> descriptors = {rows.data(), rows.data() + 128, rows.data() + 256};
  engine.SetDescriptorMatrix(&image, descriptors, descriptors, 3);
  image.BuildKDTrees();
  ASSERT_NE(image.pKDTree, nullptr);
  PanoramaProcess::ReleaseFeatureMatchingResource({&image, nullptr});
  EXPECT_EQ(image.pDescriptors, nullptr);
  EXPECT_EQ(image.pCoarseDescriptors, nullptr);
  EXPECT_EQ(image.pKDTree, nullptr);
  EXPECT_EQ(image.pCoarseKDTree, nullptr);
}

}  // namespace
