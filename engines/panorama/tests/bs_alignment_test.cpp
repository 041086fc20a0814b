// Burst-shot frame intake and alignment: a photo burst with a moving disc on
// eight workers and on one, the subject's bounds, identity alignment, the
// matches left outside the subject, the inlier minimum, the similarity
// fallback, homography data and rectangle mapping, and the records'
// lookups and removal.
#include <gtest/gtest.h>

#include <opencv2/flann.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "BurstPhotoFixture.h"
#include "BurstShotHost.h"
#include "BurstShotRecordsFixture.h"
#include "FakeHost.h"
#include "PanoramaEngineHandle.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::FeaturePoint;
using panorama::Homography;
using panorama::HomographyData;
using panorama::ImageInfo;
using panorama::ImageMatchingInfo;
using panorama::PanoramaProcess;

using panotest::Engine;
using panotest::Make;
using panotest::Of;

// Offsets within 6 pixels of each other and a disc moving right by 60
// pixels a frame; frame 2 is the base.
const std::vector<bstest::BurstFrameSpec> kBurst = {
    {6, 6, 80, 150}, {4, 2, 140, 150}, {0, 0, 200, 150}, {2, 5, 260, 150}, {5, 3, 320, 150}};
constexpr int kBase = 2;

HRESULT InitializeWith(PanoramaProcess& o, bstest::PhotoBurst& burst, bstest::Host& host) {
  return o.BSInitialize(&burst, &bstest::PhotoBurst::Pixels, &bstest::PhotoBurst::Size, &host,
                        &bstest::Host::Notify, &host, &bstest::Host::Progress);
}

// The verification's distances for the 400 x 300 frames: the loose one 1 %
// of the shorter side, the tight one the setting's 2 pixels.
constexpr float kLooseDistance = 3.0f, kTightDistance = 2.0f;

// The positions of the pair's matches that h maps within the tight distance
// of their second points on both axes, in match order.
std::vector<int> TightInliers(const ImageMatchingInfo& pair, const float* h) {
  std::vector<int> inliers;
  for (int i = 0; i < pair.nMatchCount; ++i) {
    const panorama::FeatureMatchInfo& m = pair.pMatches[i];
    float u, v;
    PanoramaProcess::ComputeProjectionPointByHomography(m.pPoint1->fX, m.pPoint1->fY, h, u, v);
    if (std::fabs(u - m.pPoint2->fX) < kTightDistance && std::fabs(v - m.pPoint2->fY) < kTightDistance)
      inliers.push_back(i);
  }
  return inliers;
}

// The descriptor rows of a record, to give it its matrices and trees again
// after an alignment released them.
struct SavedDescriptors {
  std::vector<std::vector<float>> full, coarse;
  explicit SavedDescriptors(const ImageInfo& info) {
    for (size_t r = 0; r < info.pDescriptors->rows; ++r)
      full.emplace_back((*info.pDescriptors)[r], (*info.pDescriptors)[r] + panorama::kDescriptorLength);
    for (size_t r = 0; r < info.pCoarseDescriptors->rows; ++r)
      coarse.emplace_back((*info.pCoarseDescriptors)[r], (*info.pCoarseDescriptors)[r] + panorama::kDescriptorLength);
  }
  void Restore(PanoramaProcess& o, ImageInfo& info) {
    std::vector<float*> a, b;
    for (auto& r : full) a.push_back(r.data());
    for (auto& r : coarse) b.push_back(r.data());
    o.SetDescriptorMatrix(&info, a, b, int(a.size()));
    info.BuildKDTrees();
  }
};

// The features once (the extractor is the workers' business nowhere), the
// alignment on eight workers and then on one from the same seed.
TEST(BurstShotAlignment, APhotoBurstAlignsEveryFrameAlikeOnEightWorkersAndOne) {
  bstest::PhotoBurst burst;
  ASSERT_TRUE(burst.Load(kBurst));
  fakehost::FakeHost system({{"machdep.cpu.thread_count", 8}});
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  ASSERT_EQ(o.ShareCount(), 8);
  bstest::Host host;
  ASSERT_EQ(InitializeWith(o, burst, host), S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  o.m_nHypothesisCount = 800;  // the incremental counts keep the test short
  o.m_nRetryHypothesisCount = 500;
  bstest::FrameList frames(burst.Names(), kBase, bstest::PhotoBurst::Subject(kBurst[kBase]));
  ASSERT_EQ(o.BSSetProcessData(frames.data), S_OK);
  ASSERT_TRUE(o.BSFeatureExtraction());
  ASSERT_EQ(o.m_vImages.size(), kBurst.size());
  EXPECT_FALSE(o.m_bIdentityAlignment);
  EXPECT_EQ(o.m_nBaseFrameId, kBase);
  EXPECT_EQ(o.m_vImages[1]->strPath, "frame1");
  std::vector<SavedDescriptors> saved;
  for (const ImageInfo* info : o.m_vImages) saved.emplace_back(*info);

  std::vector<std::vector<float>> reference;
  const int32_t all = o.m_nThreadCount;
  for (int32_t workers : {all, 1}) {
    if (workers != all) {
      for (ImageMatchingInfo* pair : o.m_vVerifiedMatchings) delete pair;
      o.m_vVerifiedMatchings.clear();
      for (size_t i = 0; i < saved.size(); ++i) saved[i].Restore(o, *o.m_vImages[i]);
      o.m_random.Seed(17);
    }
    o.m_nThreadCount = workers;  // the first `workers` take the shares
    const bool aligned = o.BSImageAlignment();
    o.m_nThreadCount = all;
    ASSERT_TRUE(aligned) << workers;
    EXPECT_TRUE(o.m_vecExcludedFrameIds.empty());
    EXPECT_TRUE(o.m_vFailedPairs.empty());
    EXPECT_EQ(o.m_vVerifiedMatchings.size(), kBurst.size() - 1);
    std::vector<std::vector<float>> homographies;
    for (int id = 0; id < int(kBurst.size()); ++id) {
      HomographyData data;
      if (id == kBase) {
        EXPECT_FALSE(o.GetHomographyData(id, data));
        continue;
      }
      ASSERT_TRUE(o.GetHomographyData(id, data)) << id;
      const float tx = float(kBurst[kBase].ox - kBurst[size_t(id)].ox);
      const float ty = float(kBurst[kBase].oy - kBurst[size_t(id)].oy);
      // The frames are whole-pixel shifts, so the exact shift is among the
      // hypotheses: the winner, the hypothesis with the most tight inliers,
      // counts at least as many as the shift, the pair's inliers are the
      // winner's, and they keep nearly all of the shift's. The winning
      // four-match fit is not refitted: within half a pixel of the shift at
      // the centre; at the corners, beyond the matches' spread, within the
      // loose distance.
      const ImageMatchingInfo* pair = nullptr;
      for (const ImageMatchingInfo* m : o.m_vVerifiedMatchings)
        if (m->pImage2 && m->pImage2->nIndex == id) pair = m;
      ASSERT_NE(pair, nullptr) << id;
      const float shift[9] = {1, 0, tx, 0, 1, ty, 0, 0, 1};
      const std::vector<int> won = TightInliers(*pair, data.fH), shifted = TightInliers(*pair, shift);
      EXPECT_EQ(won.size(), pair->vecInliers.size()) << id;
      EXPECT_GE(won.size(), shifted.size()) << id;
      std::vector<int> both;
      std::set_intersection(won.begin(), won.end(), shifted.begin(), shifted.end(), std::back_inserter(both));
      EXPECT_GE(both.size(), shifted.size() * 99 / 100) << id;
      for (const auto& p : {std::pair<float, float>{200, 150}, {0, 0}, {399, 0}, {0, 299}, {399, 299}}) {
        float u, v;
        PanoramaProcess::ComputeProjectionPointByHomography(p.first, p.second, data.fH, u, v);
        const float tolerance = p.first == 200 ? 0.5f : kLooseDistance;
        EXPECT_NEAR(u, p.first + tx, tolerance) << "frame " << id << " at " << p.first << ", " << p.second;
        EXPECT_NEAR(v, p.second + ty, tolerance) << "frame " << id << " at " << p.first << ", " << p.second;
      }
      EXPECT_LT(data.fMeanResidualX, 1.0f);
      EXPECT_LT(data.fMeanResidualY, 1.0f);
      homographies.emplace_back(data.fH, data.fH + 9);
    }
    // Matching is over: no record keeps its descriptors or trees.
    for (const ImageInfo* info : o.m_vImages) EXPECT_TRUE(!info->pDescriptors && !info->pKDTree);
    if (reference.empty()) reference = homographies;
    else EXPECT_EQ(homographies, reference);
  }

  // Tone matching keeps the base frame as it is.
  const engutil::QvImage* baseImage = o.GetSIFTImagePtr(kBase);
  ASSERT_NE(baseImage, nullptr);
  const std::vector<uint8_t> before(baseImage->imageData,
                                    baseImage->imageData + int64_t(baseImage->rowStride) * baseImage->height);
  ASSERT_TRUE(o.BSToneMatching());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), baseImage->imageData));
  EXPECT_EQ(o.m_debugInfo.strStage, "TONE_MATCHED");
  engutil::QvImagePtr reloaded(o.LoadImageByIdAndDoToneAdjustment(1));
  ASSERT_NE(reloaded.get(), nullptr);
  EXPECT_EQ(reloaded->width, bstest::kFrameWidth);
  EXPECT_EQ(o.LoadImageByIdAndDoToneAdjustment(99), nullptr);
  EXPECT_EQ(o.BSEndProduction(), S_OK);
  EXPECT_TRUE(o.m_vImages.empty());
}

// The analyze stage on its worker: every frame taken and aligned, then each
// frame's subject found against the background plate: its box holds the
// disc (in base coordinates) and stays within 20 % of the disc's box (the
// alignment holds its inliers within the tight distance, so the plate and a
// frame may differ along the textured edges beside the disc).
TEST(BurstShotAlignment, TheAnalyzeStageAlignsThePhotoBurstAndFindsTheSubjects) {
  bstest::PhotoBurst burst;
  ASSERT_TRUE(burst.Load({kBurst[1], kBurst[2], kBurst[3]}));
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  bstest::Host host;
  ASSERT_EQ(InitializeWith(o, burst, host), S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  o.m_nHypothesisCount = 800;
  o.m_nRetryHypothesisCount = 500;
  bstest::FrameList frames(burst.Names(), 1, bstest::PhotoBurst::Subject(kBurst[kBase]));
  ASSERT_EQ(o.BSAnalyze(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(1), (std::vector<int32_t>{BS_NOTIFY_END_ANALYZE}));
  o.WaitForJob();
  const std::vector<std::pair<int32_t, float>> progress = host.Progressed();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, BS_OBJECT_BOUNDARY_DETECTION);
  EXPECT_NEAR(progress.back().second, 1.0f, 1e-5f);
  ASSERT_EQ(o.m_vecSegmentationData.size(), 3u);
  const bstest::BurstFrameSpec& base = kBurst[kBase];
  for (int k = 0; k < 3; ++k) {
    const bstest::BurstFrameSpec& s = kBurst[size_t(k + 1)];
    const engutil::QvRect& r = o.m_vecSegmentationData[size_t(k)].rcBaseObject;
    const int side = 2 * bstest::kDiscRadius + 1;
    const int left = s.dx + s.ox - base.ox - bstest::kDiscRadius, top = s.dy + s.oy - base.oy - bstest::kDiscRadius;
    EXPECT_LE(r.x, left) << k;
    EXPECT_LE(r.y, top) << k;
    EXPECT_GE(r.x + r.width + 1, left + side) << k;
    EXPECT_GE(r.y + r.height + 1, top + side) << k;
    EXPECT_LE(r.width + 1, side * 120 / 100) << k;
    EXPECT_LE(r.height + 1, side * 120 / 100) << k;
  }

  // The rebuild takes the base subject's region from the frames where the
  // disc has moved on: close to the photo itself (the base frame is the
  // photo's crop at its origin).
  ASSERT_TRUE(o.BSBuildBackgroundAvoidOverlap());
  const vximageio::ImageRef photo = vximageio::DecodeImageFile(bstest::kBurstPhoto);
  ASSERT_TRUE(photo);
  const engutil::QvRect& region = o.m_rcBaseObject;
  int worst = 0;
  for (int y = region.y; y < region.y + region.height; ++y) {
    for (int x = region.x; x < region.x + region.width; ++x) {
      const uint8_t* truth = &photo->pixels[size_t(y) * size_t(photo->layout.bytesPerRow) + size_t(x) * 4];
      const uint8_t* rebuilt = o.m_pBackground->imageData + int64_t(y) * o.m_pBackground->rowStride + x * 3;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(rebuilt[c]) - int(truth[2 - c])));
    }
  }
  EXPECT_LE(worst, 6);
  EXPECT_EQ(o.BSEndProduction(), S_OK);
}

// ---- hand-made records ----

using bstest::Frame;

TEST(BurstShotAlignment, TheSubjectsBoundsAndTheBaseFramesPointsOutsideIt) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  const engutil::QvRect subject{10, 20, 30, 40};
  struct Case {
    float x, y;
    bool inside;
  };
  for (const Case& c : {Case{39, 20, true}, Case{40, 20, false}, Case{10, 59, true}, Case{10, 60, false},
                        Case{9.9f, 30, false}, Case{39.5f, 30, false}}) {
    EXPECT_EQ(PanoramaProcess::BSIsInsideRect(c.x, c.y, subject), c.inside) << c.x << ", " << c.y;
  }
  o.m_rcBaseObject = subject;
  for (int outside : {9, 10}) {
    ImageInfo info;
    std::vector<FeaturePoint> points(size_t(outside) + 20);
    for (size_t k = 0; k < points.size(); ++k) {
      points[k].fX = k < size_t(outside) ? 100.0f + float(k) : 15.0f;
      points[k].fY = 30.0f;
      info.vecFeatures.push_back(&points[k]);
    }
    EXPECT_EQ(o.BSIsFeaturePointsAmountEnough(&info), outside == 10);
    info.vecFeatures.clear();
  }
}

TEST(BurstShotAlignment, IdentityAlignmentSkipsMatchingAndAnswersTheIdentity) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  Frame(o, 0, {{1, 1}, {2, 2}});
  Frame(o, 1, {{1, 1}, {2, 2}});
  o.m_nImageCount = 2;
  o.m_nBaseFrameId = 0;
  HomographyData data;
  EXPECT_FALSE(o.GetHomographyData(0, data));  // the base has no pair
  o.m_bIdentityAlignment = true;
  o.m_vecExcludedFrameIds = {1};  // left by an earlier run
  ASSERT_TRUE(o.BSImageAlignment());
  EXPECT_TRUE(o.m_vecExcludedFrameIds.empty());
  EXPECT_TRUE(o.m_vVerifiedMatchings.empty());
  EXPECT_NE(o.m_vImages[0]->pKDTree, nullptr);  // no matching ran
  for (int id : {0, 1, 7}) {
    data.fH[1] = 3.0f;
    data.fMeanResidualX = 2.0f;
    ASSERT_TRUE(o.GetHomographyData(id, data));
    EXPECT_EQ(std::vector<float>(data.fH, data.fH + 9), std::vector<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(data.fMeanResidualX, 0.0f);
  }
  // One record is too few, and so is a list shorter than the run.
  o.m_nImageCount = 3;
  EXPECT_FALSE(o.BSImageAlignment());
}

// Matches on the subject do not count: 8 outside exclude the frame at once,
// 9 go on to verification, which fails here, and to the similarity test,
// which fails too (the hand-made frames have no working image).
TEST(BurstShotAlignment, MatchesLeftOutsideTheSubjectDecideHowAFrameFails) {
  for (int outside : {8, 9}) {
    Engine e = Make();
    PanoramaProcess& o = Of(e);
    std::vector<std::pair<float, float>> points;
    for (int k = 0; k < 20; ++k) {
      points.emplace_back(k < outside ? 500.0f + 7.0f * float(k) : 20.0f + float(k), k < outside ? 400.0f : 20.0f);
    }
    Frame(o, 0, points);
    Frame(o, 1, points);
    o.m_nImageCount = 2;
    o.m_nBaseFrameId = 0;
    o.m_rcBaseObject = engutil::QvRect{10, 10, 100, 100};
    o.m_nHypothesisCount = 50;
    o.m_nRetryHypothesisCount = 50;
    EXPECT_FALSE(o.BSImageAlignment());
    EXPECT_EQ(o.m_vecExcludedFrameIds, std::vector<int32_t>{1}) << outside;
    EXPECT_TRUE(o.m_vVerifiedMatchings.empty());
    if (outside == 8) EXPECT_TRUE(o.m_vFailedPairs.empty());
    else EXPECT_EQ(o.m_vFailedPairs, (std::vector<std::pair<int, int>>{{0, 1}}));
  }
}

// A translation by (3, -2) seen through n exact matches.
TEST(BurstShotAlignment, VerificationNeedsSixteenInliersWhateverTheSettingsMinimum) {
  for (int n : {15, 16}) {
    Engine e = Make();
    PanoramaProcess& o = Of(e);
    o.m_setting.nMinInliers = 4;
    o.m_nHypothesisCount = 300;
    o.m_nRetryHypothesisCount = 100;
    o.m_random.Seed(17);
    ImageInfo first(0, 800, 600, false, 600), second(1, 800, 600, false, 600);
    std::vector<FeaturePoint> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    ImageMatchingInfo pair;
    pair.InitMatchingInfo(&first, &second, n);
    for (int k = 0; k < n; ++k) {
      a[size_t(k)].fX = float((k * 137) % 700 + 20);
      a[size_t(k)].fY = float((k * 89) % 500 + 20);
      b[size_t(k)].fX = a[size_t(k)].fX + 3.0f;
      b[size_t(k)].fY = a[size_t(k)].fY - 2.0f;
      pair.pMatches[k].pPoint1 = &a[size_t(k)];
      pair.pMatches[k].pPoint2 = &b[size_t(k)];
    }
    PanoramaProcess::ClassifyFeatureMatching(&pair);
    int unused = 0;
    float rx = -1.0f, ry = -1.0f;
    EXPECT_EQ(o.BSImageVerification(&pair, 0, unused, rx, ry), n == 16) << n;
    if (n == 16) {
      EXPECT_EQ(pair.vecInliers.size(), 16u);
      EXPECT_NEAR(pair.fHomography[2], 3.0f, 0.05f);
      EXPECT_NEAR(pair.fHomography[5], -2.0f, 0.05f);
      EXPECT_LT(rx, 0.1f);
      EXPECT_LT(ry, 0.1f);
    }
  }
}

// A duplicate of the base that fails verification (an unreachable minimum
// here) is the same picture: taken with the identity; a darker copy is not.
TEST(BurstShotAlignment, TheSimilarityTestTakesADuplicateAndExcludesAnotherPicture) {
  bstest::PhotoBurst burst;
  ASSERT_TRUE(burst.Load({{0, 0, 80, 150}, {0, 0, 80, 150}, {3, 2, 80, 150, 0.6f}}));
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  bstest::Host host;
  ASSERT_EQ(InitializeWith(o, burst, host), S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  o.m_nHypothesisCount = 200;
  o.m_nRetryHypothesisCount = 100;
  o.m_setting.nMinInliers = 1000000;
  bstest::FrameList frames(burst.Names(), 0, bstest::PhotoBurst::Subject({0, 0, 80, 150}));
  ASSERT_EQ(o.BSSetProcessData(frames.data), S_OK);
  ASSERT_TRUE(o.BSFeatureExtraction());
  EXPECT_TRUE(o.BSCompareSimilarity(0, 1));
  EXPECT_FALSE(o.BSCompareSimilarity(0, 2));
  EXPECT_FALSE(o.BSCompareSimilarity(0, 9));
  ASSERT_TRUE(o.BSImageAlignment());
  ASSERT_EQ(o.m_vVerifiedMatchings.size(), 1u);
  const ImageMatchingInfo& taken = *o.m_vVerifiedMatchings[0];
  EXPECT_EQ(taken.pImage2->nIndex, 1);
  EXPECT_EQ(taken.nVerifiedInlierCount, 0);
  HomographyData data;
  ASSERT_TRUE(o.GetHomographyData(1, data));
  EXPECT_EQ(std::vector<float>(data.fH, data.fH + 9), std::vector<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(data.fMeanResidualX, 0.0f);
  EXPECT_EQ(data.fMeanResidualY, 0.0f);
  EXPECT_EQ(o.m_vecExcludedFrameIds, std::vector<int32_t>{2});
  EXPECT_EQ(o.m_vFailedPairs, (std::vector<std::pair<int, int>>{{0, 2}}));
  EXPECT_FALSE(o.GetHomographyData(2, data));
  EXPECT_EQ(o.BSEndProduction(), S_OK);
}

TEST(BurstShotAlignment, RectanglesMapThroughTheTruncatedCorners) {
  struct Case {
    const char* name;
    Homography h;
    engutil::QvRect in, out;
  };
  Homography shift;
  shift.h[2] = 2.7f;
  shift.h[5] = -1.2f;
  Homography scale;
  scale.h[0] = 2.0f;
  scale.h[4] = 0.5f;
  Homography far;
  far.h[2] = 1e20f;
  far.h[5] = -1e20f;
  for (const Case& c : {Case{"identity", Homography{}, {10, 5, 30, 20}, {10, 5, 30, 20}},
                        Case{"shift", shift, {10, 5, 30, 20}, {12, 3, 30, 20}},
                        Case{"shift at the origin's row", shift, {0, 2, 7, 9}, {2, 0, 7, 9}},
                        Case{"scale", scale, {10, 6, 30, 20}, {20, 3, 60, 10}},
                        Case{"beyond the int range", far, {10, 5, 30, 20}, {INT32_MAX, INT32_MIN, 0, 0}}}) {
    engutil::QvRect r = c.in;
    PanoramaProcess::BSRectTransformation(r, c.h);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
              (std::vector<int>{c.out.x, c.out.y, c.out.width, c.out.height}))
        << c.name;
  }
}

// A frame without feature points is refused and leaves neither its record
// nor its working image (the sanitizers' leak check sees the rest).
TEST(BurstShotAlignment, AFrameWithoutFeaturesLeavesNoRecord) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  engutil::QvImagePtr flat(engutil::qvCreateImage(engutil::QvSize{64, 48}, 8, 3));
  std::memset(flat->imageData, 90, size_t(flat->rowStride) * 48);
  EXPECT_FALSE(o.BSAddImage(3, flat.get()));
  EXPECT_TRUE(o.m_vImages.empty());
  EXPECT_FALSE(o.BSAddImage(3, nullptr));
  EXPECT_FALSE(o.BSAddImageAndExtractSIFT(3, "nowhere"));  // no host: no image
}

TEST(BurstShotAlignment, LookupsAndRemovalOfRecords) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  EXPECT_EQ(o.BSGetBaseImageInfoIndex(), -1);
  ImageInfo* a = Frame(o, 4, {{1, 1}, {2, 2}});
  ImageInfo* b = Frame(o, 7, {{1, 1}, {2, 2}});
  a->pSIFTImage = engutil::qvCreateImage(engutil::QvSize{4, 4}, 8, 3);
  b->pSIFTImage = engutil::qvCreateImage(engutil::QvSize{4, 4}, 8, 3);
  o.m_nBaseFrameId = 7;
  EXPECT_EQ(o.BSGetBaseImageInfoIndex(), 1);
  EXPECT_EQ(o.GetImageInfo(4), a);
  EXPECT_EQ(o.GetImageInfo(5), nullptr);
  EXPECT_EQ(o.GetSIFTImagePtr(7), b->pSIFTImage);
  // Pictures of two sizes compare over their common part (the second is
  // never read past its own rows).
  std::memset(a->pSIFTImage->imageData, 7, size_t(a->pSIFTImage->rowStride) * 4);
  engutil::qvReleaseImage(&b->pSIFTImage);
  b->pSIFTImage = engutil::qvCreateImage(engutil::QvSize{2, 1}, 8, 3);
  std::memset(b->pSIFTImage->imageData, 7, size_t(b->pSIFTImage->rowStride));
  EXPECT_TRUE(o.BSCompareSimilarity(4, 7));
  b->pSIFTImage->imageData[0] = 8;
  EXPECT_FALSE(o.BSCompareSimilarity(4, 7));  // half of channel 0 differs
  EXPECT_FALSE(o.FreeAllSIFTImage());
  EXPECT_TRUE(!a->pSIFTImage && !b->pSIFTImage);

  std::vector<ImageMatchingInfo*> pairs;
  for (int k = 0; k < 2; ++k) {
    pairs.push_back(new ImageMatchingInfo());
    pairs.back()->InitMatchingInfo(k == 0 ? b : a, k == 0 ? a : b, 3);
  }
  ImageMatchingInfo* kept = pairs[1];
  o.BSRemoveFailMatching(7, 5, pairs);
  EXPECT_EQ(pairs.size(), 2u);
  o.BSRemoveFailMatching(7, 4, pairs);
  EXPECT_EQ(pairs, std::vector<ImageMatchingInfo*>{kept});
  delete kept;

  o.BSRemoveFailImageInfo(5);
  EXPECT_EQ(o.m_vImages.size(), 2u);
  o.BSRemoveFailImageInfo(4);
  EXPECT_EQ(o.m_vImages, std::vector<ImageInfo*>{b});
}

}  // namespace
