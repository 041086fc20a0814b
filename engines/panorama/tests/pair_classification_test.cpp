// Pair classification: the quarter-turn, half-turn and direction decisions
// on a homography, the overlap counts of a chain, the three orders, the
// look-ups of failed and verified pairs, the candidate of every two images
// and the adjustment sequence grown from the best pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PairRecords.h"

namespace {

using namespace pairtest;

TEST(PanoramaPairClassification, HomographyDecisions) {
  ImageInfo first(0, 800, 600, false, 0);
  ImageInfo second(1, 800, 600, false, 0);
  struct Case {
    const char* name;
    H h;
    bool quarter;
    int degree;
    bool sideBySide;
    bool upsideDown;
  };
  const Case cases[] = {
      {"quarter turn", {{0, -1, 0, 1, 0, 0, 0, 0, 1}}, true, 90, true, false},
      {"quarter turn back", {{0, 1, 0, -1, 0, 0, 0, 0, 1}}, true, -90, false, false},
      // The turn's own offset (the height for 90, the width for -90) is no
      // displacement: what is left decides the direction.
      {"90 then right", Turn90(600, 200, 5), true, 90, true, false},
      {"90 then down", Turn90(600, 5, 200), true, 90, false, false},
      {"-90 then right", TurnMinus90(800, 200, 5), true, -90, true, false},
      {"-90 then down", TurnMinus90(800, 5, 200), true, -90, false, false},
      {"translation right", Translation(200, 5), false, 0, true, false},
      {"translation down", Translation(5, 200), false, 0, false, false},
      {"equal offsets", Translation(50, 50), false, 0, false, false},
      // Off-diagonal as large as the diagonal: no quarter turn yet.
      {"45 degrees", {{1, -1, 0, 1, 1, 0, 0, 0, 1}}, false, 0, false, false},
      {"one diagonal term flipped", {{-0.02f, 0, 0, 0, 0.5f, 0, 0, 0, 1}}, false, 0, false, false},
      {"at the limit", {{-0.01f, 0, 0, 0, -0.01f, 0, 0, 0, 1}}, false, 0, false, false},
      {"past the limit", {{-0.011f, 0, 0, 0, -0.011f, 0, 0, 0, 1}}, false, 0, false, true},
      {"half turn", HalfTurn(800, 600), false, 0, true, true},
      // A zero diagonal and off-diagonal (or NaN) is neither a turn nor a flip.
      {"zero matrix", {{0, 0, 0, 0, 0, 0, 0, 0, 1}}, false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PanoramaProcess::IsNeedRotate90(c.h.h), c.quarter);
    EXPECT_EQ(PanoramaProcess::IsUpsideDown(c.h.h), c.upsideDown);
    ImageMatchingInfo pair;
    pair.InitMatchingInfo(&first, &second, 0);
    std::copy(c.h.h, c.h.h + 9, pair.fHomography);
    int degree = 7;
    bool side = !c.sideBySide;
    PanoramaProcess::GetDegreeAndRotatedDirection(&pair, degree, side);
    EXPECT_EQ(degree, c.degree);
    EXPECT_EQ(side, c.sideBySide);
  }
}

TEST(PanoramaPairClassification, DirectionTakesTheFirstImagesWorkingSize) {
  // The turn's offset is the first image's working height, not its source
  // height, nor the second image's.
  ImageInfo first(0, 4000, 3000, true, 600);  // working 800 x 600
  ImageInfo second(1, 500, 400, false, 0);
  ASSERT_EQ(first.nScaledHeight, 600);
  ImageMatchingInfo pair;
  pair.InitMatchingInfo(&first, &second, 0);
  // Offsets (200, 300) after the turn: one above the other. The source
  // height would leave 2200 across, the second image's height 400.
  const H h = Turn90(600, 200, 300);
  std::copy(h.h, h.h + 9, pair.fHomography);
  int degree = 0;
  bool side = true;
  PanoramaProcess::GetDegreeAndRotatedDirection(&pair, degree, side);
  EXPECT_EQ(degree, 90);
  EXPECT_FALSE(side);
}

TEST(PanoramaPairClassification, OverlapCountOfAChain) {
  PairRecords records;
  ImageInfo* a = records.Image(0);
  ImageInfo* b = records.Image(1);
  ImageInfo* c = records.Image(2);
  ImageInfo* d = records.Image(3);
  // Verified pairs each image begins: A 2, B 3, C 8, D 1 (only their number
  // is read).
  a->vecMatchings.resize(2);
  b->vecMatchings.resize(3);
  c->vecMatchings.resize(8);
  d->vecMatchings.resize(1);
  ImageMatchingInfo* ab = records.Pair(a, b, Translation(100, 0), 4);
  ImageMatchingInfo* bc = records.Pair(b, c, Translation(100, 0), 5);
  ImageMatchingInfo* cd = records.Pair(c, d, Translation(100, 0), 6);
  std::vector<ImageMatchingInfo*> chain = {ab, bc, cd};
  // AB: own 2 + 3, inliers 4, BC through B adds C's 8.
  // BC: own 3 + 8 (well connected), inliers 5, AB through B adds A's 2, CD
  // through C adds D's 1.
  // CD: own 8 + 1, inliers 6, BC through C adds B's 3.
  EXPECT_FLOAT_EQ(PanoramaProcess::ComputeMatchingOverlapCount(chain), 1.0f / 3.0f);
  EXPECT_EQ(ab->nOverlapCount, 5 + 4 + 8);
  EXPECT_EQ(bc->nOverlapCount, 11 + 5 + 2 + 1);
  EXPECT_EQ(cd->nOverlapCount, 9 + 6 + 3);

  // Images are the same by number, not by record: a copy of B still joins
  // the pairs.
  ImageInfo bCopy = *b;
  ImageMatchingInfo* bcCopy = records.Pair(&bCopy, c, Translation(100, 0), 5);
  std::vector<ImageMatchingInfo*> withCopy = {ab, bcCopy};
  PanoramaProcess::ComputeMatchingOverlapCount(withCopy);
  EXPECT_EQ(ab->nOverlapCount, 5 + 4 + 8);

  std::vector<ImageMatchingInfo*> empty;
  EXPECT_EQ(PanoramaProcess::ComputeMatchingOverlapCount(empty), 0.0f);
}

TEST(PanoramaPairClassification, ThreeOrders) {
  PairRecords records;
  ImageInfo* a = records.Image(0);
  ImageInfo* b = records.Image(1);
  ImageMatchingInfo* p = records.Pair(a, b, Translation(10, 0), 50);
  ImageMatchingInfo* q = records.Pair(a, b, Translation(10, 0), 50);
  ImageMatchingInfo* r = records.Pair(a, b, Translation(10, 0), 60);
  p->nLooseInlierCount = 70;
  q->nLooseInlierCount = 90;
  r->nLooseInlierCount = 10;
  std::vector<ImageMatchingInfo*> list = {p, q, r};
  std::sort(list.begin(), list.end(), PanoramaProcess::CompareImageMatchingInfoByError);
  EXPECT_EQ(list, (std::vector<ImageMatchingInfo*>{r, q, p}));
  // Strict: a record is never before itself or an equal one.
  EXPECT_FALSE(PanoramaProcess::CompareImageMatchingInfoByError(p, p));

  p->nMatchCount = 30;
  q->nMatchCount = 80;
  r->nMatchCount = 55;
  std::sort(list.begin(), list.end(), PanoramaProcess::CompareImageMatchingInfoFeatureMatching);
  EXPECT_EQ(list, (std::vector<ImageMatchingInfo*>{q, r, p}));

  p->nOverlapCount = 3;
  q->nOverlapCount = 9;
  r->nOverlapCount = 1;
  std::sort(list.begin(), list.end(), PanoramaProcess::CompareImageMatchingInfoByOverlapCount);
  EXPECT_EQ(list, (std::vector<ImageMatchingInfo*>{r, p, q}));
}

TEST(PanoramaPairClassification, FailedAndVerifiedLookUps) {
  PairRecords records;
  LendingEngine engine;
  engine->m_vFailedPairs = {{5, 3}, {1, 2}};
  EXPECT_TRUE(engine->IsFailMatchingPair(3, 5));
  EXPECT_TRUE(engine->IsFailMatchingPair(5, 3));
  EXPECT_FALSE(engine->IsFailMatchingPair(3, 2));

  ImageInfo* three = records.Image(3);
  ImageInfo* five = records.Image(5);
  ImageMatchingInfo* batch = records.Pair(three, five, Translation(10, 0));
  ImageMatchingInfo* incremental = records.Pair(three, five, Translation(20, 0));
  engine->m_vVerifiedMatchings = {batch};
  engine->m_vIncrementalMatchings = {incremental};
  engine->GoToProductionMode();
  EXPECT_EQ(engine->QueryImageMatchingInfo(3, 5), batch);
  EXPECT_EQ(engine->QueryImageMatchingInfo(5, 3), nullptr);  // the order is the pair's
  engine->GoToIncrementalMode();
  EXPECT_EQ(engine->QueryImageMatchingInfo(3, 5), incremental);
  engine->m_nMode = 2;
  EXPECT_EQ(engine->QueryImageMatchingInfo(3, 5), nullptr);
}

TEST(PanoramaPairClassification, UpsideDownPairsAreFilteredOut) {
  PairRecords records;
  ImageInfo* a = records.Image(0);
  ImageInfo* b = records.Image(1);
  ImageInfo* c = records.Image(2);
  const H right = Translation(200, 5);
  ImageMatchingInfo* straight = records.Pair(a, b, right);
  // The pair's own homography reads straight; its inliers are a half turn.
  ImageMatchingInfo* flipped = records.Pair(b, c, HalfTurn(800, 600));
  std::copy(right.h, right.h + 9, flipped->fHomography);
  ImageMatchingInfo* turned = records.Pair(a, c, Turn90(600, 200, 5));
  std::vector<ImageMatchingInfo*> list = {flipped, straight, turned};
  PanoramaProcess::FilterUpsideDownMatchingInfo(list);
  EXPECT_EQ(list, (std::vector<ImageMatchingInfo*>{straight, turned}));
}

TEST(PanoramaPairClassification, GlobalPointLinksOfTheIncrementalSequenceAreCleared) {
  PairRecords records;
  LendingEngine engine;
  ImageInfo* a = records.Image(0);
  ImageInfo* b = records.Image(1);
  ImageMatchingInfo* adjusted = records.Pair(a, b, Translation(10, 0), 4);
  ImageMatchingInfo* other = records.Pair(a, b, Translation(10, 0), 4);
  panorama::GlobalKeypoint global;
  panorama::GlobalKeypoint* link = &global;
  for (ImageMatchingInfo* pair : {adjusted, other}) {
    for (FeatureMatchInfo* m : pair->vecInliers) m->pPoint1->pGlobalKeypoint = m->pPoint2->pGlobalKeypoint = link;
  }
  engine->m_vIncrementalAdjustMatchings = {adjusted};
  engine->ClearFeatureMatchingGlobalPoint();
  for (FeatureMatchInfo* m : adjusted->vecInliers) {
    EXPECT_EQ(m->pPoint1->pGlobalKeypoint, nullptr);
    EXPECT_EQ(m->pPoint2->pGlobalKeypoint, nullptr);
  }
  for (FeatureMatchInfo* m : other->vecInliers) EXPECT_EQ(m->pPoint1->pGlobalKeypoint, link);
}

// Six images, 0 ... 5, lent to an engine in order, and verified pairs
// between them (a shift, all matches inliers).
class PanoramaVerifiedPairs : public testing::Test {
 protected:
  PanoramaVerifiedPairs() {
    for (int i = 0; i < 6; ++i) im.push_back(records.Image(i));
    engine->m_vImages = im;
  }
  ImageMatchingInfo* Verified(int first, int second, int inliers = 12) {
    return records.Pair(im[size_t(first)], im[size_t(second)], Translation(100, 0), inliers);
  }
  PairRecords records;
  LendingEngine engine;
  std::vector<ImageInfo*> im;
};

TEST_F(PanoramaVerifiedPairs, CandidatesTakeOneDirectionPerImagePair) {
  ImageMatchingInfo* p01 = Verified(0, 1);
  ImageMatchingInfo* p10 = Verified(1, 0);
  ImageMatchingInfo* p02 = Verified(0, 2);
  ImageMatchingInfo* p20 = Verified(2, 0);
  ImageMatchingInfo* p12 = Verified(1, 2, 8);  // below nMinInliers (9)
  ImageMatchingInfo* p21 = Verified(2, 1, 9);
  ImageMatchingInfo* p23 = Verified(2, 3, 8);
  p01->fError = 5;
  p10->fError = 3;
  p02->fError = p20->fError = 4;
  p12->fError = 1;
  p21->fError = 100;
  p23->fError = 1;
  engine->m_vVerifiedMatchings = {p21, p01, p20, p23, p12, p10, p02};
  std::vector<ImageMatchingInfo*> candidates;
  engine->GetCandidateMatchingInfo(candidates);
  // 0-1: the smaller error; 0-2: equal errors, the earlier image first;
  // 1-2: the only direction with enough inliers; 2-3: none.
  EXPECT_EQ(candidates, (std::vector<ImageMatchingInfo*>{p10, p02, p21}));

  engine->GoToIncrementalMode();
  candidates.clear();
  engine->GetCandidateMatchingInfo(candidates);
  EXPECT_TRUE(candidates.empty());
}

TEST_F(PanoramaVerifiedPairs, AdjustSequenceGrowsFromTheBestPair) {
  ImageMatchingInfo* p12 = Verified(1, 2, 50);
  ImageMatchingInfo* p23 = Verified(2, 3, 40);
  ImageMatchingInfo* p02 = Verified(0, 2, 35);  // brings image 0
  ImageMatchingInfo* p01 = Verified(0, 1, 30);  // closes a loop: no new image
  ImageMatchingInfo* p45 = Verified(4, 5, 20);  // touches nothing of the chain
  engine->m_vVerifiedMatchings = {p45, p01, p02, p23, p12};
  std::vector<ImageMatchingInfo*> sequence;
  engine->GetAdjustSequenceBestInliers(sequence);
  EXPECT_EQ(sequence, (std::vector<ImageMatchingInfo*>{p12, p23, p02, p01}));
  EXPECT_EQ(engine->m_vSequenceImages, (std::vector<ImageInfo*>{im[1], im[2], im[3], im[0]}));
}

// The growth ends once the output is as long as the candidate list, pairs
// the caller's list held before included.
TEST_F(PanoramaVerifiedPairs, AdjustSequenceEndsAtTheCandidateCount) {
  ImageMatchingInfo* p12 = Verified(1, 2, 50);
  ImageMatchingInfo* p23 = Verified(2, 3, 40);
  ImageMatchingInfo* p02 = Verified(0, 2, 35);
  ImageMatchingInfo* held = Verified(4, 5, 20);
  engine->m_vVerifiedMatchings = {p02, p23, p12};
  std::vector<ImageMatchingInfo*> sequence{held};
  engine->GetAdjustSequenceBestInliers(sequence);
  EXPECT_EQ(sequence, (std::vector<ImageMatchingInfo*>{held, p12, p23}));
  EXPECT_EQ(engine->m_vSequenceImages, (std::vector<ImageInfo*>{im[1], im[2], im[3]}));
}

TEST_F(PanoramaVerifiedPairs, AdjustSequenceOfABestPairAloneAndOfNoCandidate) {
  ImageMatchingInfo* p01 = Verified(0, 1, 20);
  ImageMatchingInfo* p23 = Verified(2, 3, 60);
  engine->m_vVerifiedMatchings = {p01, p23};
  std::vector<ImageMatchingInfo*> sequence;
  engine->GetAdjustSequenceBestInliers(sequence);
  EXPECT_EQ(sequence, (std::vector<ImageMatchingInfo*>{p23}));
  EXPECT_EQ(engine->m_vSequenceImages, (std::vector<ImageInfo*>{im[2], im[3]}));

  engine->m_vVerifiedMatchings.clear();
  engine->m_vSequenceImages.clear();
  sequence.clear();
  engine->GetAdjustSequenceBestInliers(sequence);
  EXPECT_TRUE(sequence.empty());
  EXPECT_TRUE(engine->m_vSequenceImages.empty());
}

}  // namespace
