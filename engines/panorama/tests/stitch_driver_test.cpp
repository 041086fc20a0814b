// The batch stitch through the engine's slots with a fake host (paths
// dropped, one image, the large-set flag, a stitch not opened, a cancel on
// the matching workers), the verification stop, the memory budget, the
// output scale and the render states with their registration copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PairRecords.h"
#include "PanoramaEngineHandle.h"
#include "StitchHost.h"

namespace {

using panorama::ImageInfo;
using panorama::ImageRenderingInfo;
using panorama::PanoramaProcess;
using panorama::PanoramaSizeInfo;
using panorama::SphericalROI;

std::vector<std::string> Paths(int n) {
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) paths.push_back(std::to_string(i) + ".jpg");
  return paths;
}

// ---- the driver through the slots ----

TEST(PanoramaStitchDriver, PathsTheHostRefusesAreDroppedAndTheOthersKeepConsecutiveNumbers) {
  // Row: the paths whose size is refused, those given a size of no pixels
  // (or one whose rows overflow), the paths left.
  struct Row {
    std::vector<std::string> refused;
    std::vector<std::string> empty;
    std::vector<std::string> left;
  };
  const Row rows[] = {
      {{"1.jpg"}, {}, {"0.jpg", "2.jpg", "3.jpg"}},
      {{"0.jpg", "2.jpg"}, {"3.jpg"}, {"1.jpg"}},  // one image: no matching, no panorama
      {{"0.jpg", "1.jpg"}, {"2.jpg", "3.jpg"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.left.size());
    panotest::Engine engine = panotest::Make();
    PanoramaProcess& o = panotest::Of(engine);
    panotest::StitchHost host;
    for (const std::string& path : Paths(4)) host.Serve(path, 64, 48);
    for (const std::string& path : row.refused) host.RefuseSize(path);
    for (size_t i = 0; i < row.empty.size(); ++i) host.Serve(row.empty[i], i == 0 ? 0 : 0x7fffffff, 48);
    ASSERT_TRUE(host.Attach(engine.get()));
    ASSERT_TRUE(host.Stitch(engine.get(), Paths(4)));
    EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_STITCH);
    o.WaitForJob();
    EXPECT_EQ(host.SizeCalls(), 4);
    EXPECT_EQ(o.m_vImagePaths, row.left);
    EXPECT_EQ(o.m_vRequestedPaths, Paths(4));
    EXPECT_EQ(o.m_nImageCount.load(), static_cast<int32_t>(row.left.size()));
    ASSERT_EQ(o.m_vImages.size(), row.left.size());
    for (size_t i = 0; i < row.left.size(); ++i) {
      EXPECT_EQ(o.m_vImages[i]->nIndex, static_cast<int>(i));
      EXPECT_EQ(o.m_vImages[i]->strPath, row.left[i]);
      EXPECT_TRUE(o.m_vImages[i]->vecFeatures.empty());  // released at the end
    }
    EXPECT_TRUE(o.m_vVerifiedMatchings.empty());
    EXPECT_TRUE(o.m_vFailedPairs.empty() || row.left.size() > 1);
    int32_t count = -1;
    ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(o.m_vecRenderState.empty());
  }
}

TEST(PanoramaStitchDriver, MoreThanThirtyImagesAreALargeSet) {
  for (int n : {30, 31}) {
    panotest::Engine engine = panotest::Make();
    PanoramaProcess& o = panotest::Of(engine);
    panotest::StitchHost host;  // serves nothing: every path is dropped
    ASSERT_TRUE(host.Attach(engine.get()));
    ASSERT_TRUE(host.Stitch(engine.get(), Paths(n)));
    EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_STITCH);
    o.WaitForJob();
    EXPECT_EQ(o.m_bLargeImageSet, n > 30) << n;
    EXPECT_EQ(host.SizeCalls(), n);
    EXPECT_EQ(o.m_nImageCount.load(), 0);
  }
}

TEST(PanoramaStitchDriver, StitchWithoutAnOpenRunIsRefused) {
  panotest::Engine engine = panotest::Make();
  EXPECT_EQ(engine->Stitch(), E_FAIL);
  EXPECT_EQ(engine->AddImage(nullptr), E_FAIL);
  // The first path opens the run; closing it refuses the stitch again.
  ASSERT_EQ(engine->AddImage("a.jpg"), S_OK);
  EXPECT_TRUE(panotest::Of(engine).m_bProductionStarted);
  ASSERT_EQ(engine->EndProductionStitch(), S_OK);
  EXPECT_EQ(engine->Stitch(), E_FAIL);
}

// Raises the cancel as the host would while the workers match, then runs
// the real share.
void CancellingMatch(PanoramaProcess& engine, void* param, int32_t worker) {
  engine.SetCancel(true);
  PanoramaProcess::FeatureMatchingTask(engine, param, worker);
}

TEST(PanoramaStitchDriver, ACancelDuringMatchingFreesTheRunAndSaysSo) {
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  o.m_pTaskBodies[panorama::TASK_FEATURE_MATCHING] = &CancellingMatch;
  panotest::StitchHost host;
  for (const std::string& path : Paths(3)) host.Serve(path, 96, 64);
  ASSERT_TRUE(host.Attach(engine.get()));
  ASSERT_TRUE(host.Stitch(engine.get(), Paths(3)));
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_CANCEL);
  o.WaitForJob();
  EXPECT_EQ(o.m_eState.load(), IMAGE_MATCHING);  // it got there
  EXPECT_TRUE(o.m_vImages.empty());
  EXPECT_TRUE(o.m_vImagePaths.empty());
  EXPECT_TRUE(o.m_vSequenceImageLists.empty());
  int32_t count = -1;
  ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST(PanoramaStitchDriver, PickedFlagsNameEveryAddedPathAndTheGroupsImagesAmongThem) {
  PanoramaProcess o;
  ImageInfo a(0, 64, 48, false, 600), c(1, 64, 48, false, 600);
  a.strPath = "a.jpg";
  c.strPath = "c.jpg";
  o.m_vRequestedPaths = {"a.jpg", "b.jpg", "c.jpg", "a.jpg2"};  // b failed to load
  o.m_vSequenceImageLists = {{&c, &a}};
  std::vector<bool> picked;
  o.CreateImagesPickedSequence(0, picked);
  EXPECT_EQ(picked, (std::vector<bool>{true, false, true, false}));
  for (int group : {-1, 1}) {
    std::vector<bool> none;
    o.CreateImagesPickedSequence(group, none);
    EXPECT_TRUE(none.empty()) << group;
  }
  o.m_vSequenceImageLists.clear();
}

// ---- verification of one image's candidates ----

TEST(PanoramaStitchVerification, AfterTwoAcceptedPairsAWeakRejectionFailsTheRest) {
  // Candidates of image 0 by their exact matches (all inliers of one
  // translation); nMinInliers 9, so 8 are rejected yet not weak.
  struct Row {
    std::vector<int> matches;
    std::vector<int> accepted;  // second images' numbers
    std::vector<int> failed;
  };
  const Row rows[] = {
      {{12, 12, 7, 12, 12}, {1, 2}, {3, 4, 5}},  // the third stops the image
      {{12, 12, 8, 12}, {1, 2, 4}, {3}},         // 8 inliers: no stop
      {{12, 7, 12}, {1, 3}, {2}},                // one accepted before: no stop
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.matches.size());
    pairtest::LendingEngine engine;
    engine->m_nHypothesisCount = 200;
    engine->m_nRetryHypothesisCount = 100;
    engine->m_random.Seed(17);
    pairtest::PairRecords records;
    ImageInfo* first = records.Image(0);
    std::vector<panorama::ImageMatchingInfo*> candidates;
    for (size_t k = 0; k < row.matches.size(); ++k) {
      candidates.push_back(records.Pair(first, records.Image(int(k) + 1), pairtest::Translation(-40, -30),
                                        row.matches[k]));
      candidates.back()->vecInliers.clear();  // as the matching leaves them
    }
    PanoramaProcess::VerificationSums sums;
    engine->VerifyImageCandidates(first, candidates, sums);
    std::vector<int> accepted;
    for (const panorama::ImageMatchingInfo* pair : engine->m_vVerifiedMatchings) {
      accepted.push_back(pair->pImage2->nIndex);
      EXPECT_EQ(pair->nVerifiedInlierCount, 12);
    }
    std::vector<int> failed;
    for (const auto& numbers : engine->m_vFailedPairs) {
      EXPECT_EQ(numbers.first, 0);
      failed.push_back(numbers.second);
    }
    EXPECT_EQ(accepted, row.accepted);
    EXPECT_EQ(failed, row.failed);
    EXPECT_EQ(first->vecMatchings.size(), row.accepted.size());
    EXPECT_EQ(sums.vecFirstRoundInliers.size(), row.accepted.size());
    for (panorama::ImageMatchingInfo* pair : engine->m_vVerifiedMatchings) delete pair;
    engine->m_vVerifiedMatchings.clear();
  }
}

// ---- the memory budget ----

// One group of two images laid out at 1000 pixels per radian, the output
// asked for at 100 % with the working images at 20 % (scale 5000).
struct Layout {
  ImageInfo a{0, 400, 300, false, 600};
  ImageInfo b{1, 400, 300, false, 600};
  static constexpr SphericalROI kBox{-0.5f, 0.5f, -0.25f, 0.25f};

  void Apply(PanoramaProcess& o, bool scaled, int sourceWidth, int sourceHeight) {
    o.m_vSequenceImages = {&a, &b};
    o.m_vecRenderInfo.assign(2, ImageRenderingInfo());
    o.m_vecRenderInfo[0].nWidth = sourceWidth;
    o.m_vecRenderInfo[0].nHeight = sourceHeight;
    o.m_vecRenderInfo[0].sphericalROI = kBox;
    o.m_vecRenderInfo[1].nWidth = 10;
    o.m_vecRenderInfo[1].nHeight = 10;
    o.m_vecRenderInfo[1].sphericalROI = panorama::kEmptySphericalROI;  // widens nothing, counts nothing
    o.m_roiPanorama = kBox;
    o.m_fScale = 1000.0f;
    o.m_sizeInfo = PanoramaProcess::GetSphericalToPanoramaSize(kBox, 1000.0f);  // 1001 x 501
    o.m_fMinWorkingPercent = 20.0f;
    o.m_fOutputSizeRatio = 100.0f;
    o.m_bOutputScaled = scaled;
    o.m_fOutputScale = scaled ? 5000.0f : 1000.0f;
    o.m_outputSizeInfo = PanoramaProcess::GetSphericalToPanoramaSize(kBox, o.m_fOutputScale);
  }
  static void Clear(PanoramaProcess& o) { o.m_vSequenceImages.clear(); }
};

TEST(PanoramaMemoryBudget, TheEstimateCountsCanvasesWarpsAndSources) {
  // Canvas 1001 x 501 = 501501 pixels, the warped box 501501 at 1000 and
  // 2001 x 1001 = 2003001 at 2000 pixels per radian; sources 400 x 300 or
  // 4000 x 3000.
  struct Row {
    bool scaled;
    float scale;
    int sourceWidth, sourceHeight;
    bool hdr;
    int megabytes;
  };
  const Row rows[] = {
      {false, 1000.0f, 400, 300, false, 10},  // (4 + 14) x 501501 bytes, + 5 %
      {true, 2000.0f, 400, 300, false, 41},   // 4 x 501501 + 4 x 2003001 + 5 x 501501 + 14 x 2003001
      {false, 1000.0f, 4000, 3000, false, 87},  // 7 bytes a source pixel outweigh the warp
      {false, 1000.0f, 4000, 3000, true, 113},  // 6 + 29 / 9 bytes a source pixel
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.megabytes);
    PanoramaProcess o;
    Layout layout;
    layout.Apply(o, row.scaled, row.sourceWidth, row.sourceHeight);
    EXPECT_EQ(o.ComputeMemoryUse(row.scale, row.hdr), row.megabytes);
    o.SetCancel(true);
    EXPECT_EQ(o.ComputeMemoryUse(row.scale, row.hdr), 0);
    Layout::Clear(o);
  }
}

TEST(PanoramaMemoryBudget, TheOutputShrinksUntilTheEstimateFitsOrTheRatioIsSpent) {
  struct Row {
    const char* name;
    int budget;  // MB; kEstimate: exactly the first estimate
    bool oneImage, cancelled;
    bool fits;
    float ratio;  // the output ratio afterwards
  };
  constexpr int kEstimate = -1000;
  const Row rows[] = {
      {"one image", -1, true, false, true, 100.0f},
      {"cancelled", 0, false, true, true, 100.0f},
      {"exactly the estimate", kEstimate, false, false, true, 100.0f},
      {"no memory", 0, false, false, false, 0.009765625f},  // 100, 95, ..., 10, 5, 2.5, ... below 0.01
      {"negative budget", -1, false, false, false, 0.009765625f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PanoramaProcess o;
    Layout layout;
    layout.Apply(o, true, 400, 300);
    if (row.oneImage) o.m_vSequenceImages.pop_back();
    o.SetMaxMemoryUsage(row.budget == kEstimate ? o.ComputeMemoryUse(o.m_fOutputScale, false) : row.budget);
    if (row.cancelled) o.SetCancel(true);
    EXPECT_EQ(o.CheckMemoryUsage(false), row.fits);
    EXPECT_FLOAT_EQ(o.m_fOutputSizeRatio, row.ratio);
    if (row.ratio == 100.0f) {
      EXPECT_FLOAT_EQ(o.m_fOutputScale, 5000.0f);  // the requested output stays
      EXPECT_FLOAT_EQ(o.m_fScale, 1000.0f);
      EXPECT_TRUE(o.m_bOutputScaled);
    } else {
      // Below the working ratio the working canvas went down with it.
      EXPECT_FLOAT_EQ(o.m_fMinWorkingPercent, row.ratio);
      EXPECT_NEAR(o.m_fScale, 1000.0f * row.ratio / 20.0f, 1e-3f);
      EXPECT_EQ(o.m_sizeInfo.nWidth, 3);  // -0.24 ... 0.24 pixels
      EXPECT_FALSE(o.m_bOutputScaled);
      EXPECT_EQ(o.m_outputSizeInfo.nWidth, o.m_sizeInfo.nWidth);
    }
    Layout::Clear(o);
  }
}

TEST(PanoramaMemoryBudget, OneMegabyteShortGivesAStepDown) {
  PanoramaProcess o;
  Layout layout;
  layout.Apply(o, true, 400, 300);
  o.SetMaxMemoryUsage(o.ComputeMemoryUse(o.m_fOutputScale, false) - 1);
  EXPECT_TRUE(o.CheckMemoryUsage(false));
  EXPECT_LT(o.m_fOutputSizeRatio, 100.0f);
  EXPECT_GT(o.m_fOutputSizeRatio, 20.0f);  // the working canvas is untouched
  EXPECT_FLOAT_EQ(o.m_fOutputScale, o.m_fOutputSizeRatio / 20.0f * 1000.0f);
  EXPECT_EQ(o.m_outputSizeInfo.nWidth,
            PanoramaProcess::GetSphericalToPanoramaSize(Layout::kBox, o.m_fOutputScale).nWidth);
  EXPECT_EQ(o.m_sizeInfo.nWidth, 1001);
  EXPECT_LE(o.ComputeMemoryUse(o.m_fOutputScale, false), o.m_nMaxMemoryUsage);
  Layout::Clear(o);
}

// ---- output scale ----

// Two images of the given source and working widths.
struct Widths {
  ImageInfo a, b;
  Widths(int sourceA, int workingA, int sourceB, int workingB)
      : a(0, sourceA, 100, false, 0), b(1, sourceB, 100, false, 0) {
    a.nScaledWidth = workingA;
    b.nScaledWidth = workingB;
  }
  std::vector<ImageInfo*> List() { return {&a, &b}; }
};

TEST(PanoramaOutputScale, TheWorkingRatioDecidesWhetherTheOutputGetsItsOwnScale) {
  struct Row {
    int sourceA, workingA, sourceB, workingB;
    float requested;
    bool noOutputScale, keepImages;
    float working;
    bool scaled;
    float factor, ratio;
  };
  const Row rows[] = {
      {4000, 600, 3000, 600, 50.0f, false, false, 15.0f, true, 50.0f / 15.0f, 50.0f},
      {4000, 600, 3000, 600, 10.0f, false, false, 15.0f, false, 1.0f, 15.0f},  // never below the working size
      {4000, 600, 3000, 600, 50.0f, true, false, 15.0f, false, 1.0f, 15.0f},
      {4000, 600, 3000, 600, 50.0f, false, true, 15.0f, false, 1.0f, 15.0f},
      {2000, 600, 2000, 600, 100.0f, false, false, 30.0f, true, 100.0f / 30.0f, 100.0f},
      {2000, 600, 2000, 600, 100.0f, true, false, 30.0f, false, 1.0f, 30.0f},
      {12001, 60, 600, 600, 100.0f, false, false, 1.0f, true, 100.0f, 100.0f},  // 0.49996 % would be 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.requested + 1000.0f * row.working);
    panotest::Engine engine = panotest::Make();
    PanoramaProcess& o = panotest::Of(engine);
    PanoramaSetting setting;
    setting.bNoOutputScale = row.noOutputScale;
    setting.bKeepSequenceImages = row.keepImages;
    ASSERT_EQ(o.SetPanoramaSetting(setting), S_OK);
    o.m_fOutputSizeRatio = row.requested;
    Widths widths(row.sourceA, row.workingA, row.sourceB, row.workingB);
    o.ComputeNeedScaleRatio(widths.List());
    EXPECT_FLOAT_EQ(o.m_fMinWorkingPercent, row.working);
    EXPECT_EQ(o.m_bOutputScaled, row.scaled);
    EXPECT_FLOAT_EQ(o.m_fOutputRatio, row.factor);
    int32_t reported = -1;
    ASSERT_EQ(engine->GetOutputRenderRatio(&reported), S_OK);
    EXPECT_EQ(reported, static_cast<int32_t>(row.ratio));
  }
  // Cancelled: nothing changes.
  PanoramaProcess o;
  Widths widths(4000, 600, 3000, 600);
  o.SetCancel(true);
  o.ComputeNeedScaleRatio(widths.List());
  EXPECT_EQ(o.m_fMinWorkingPercent, 0.0f);
  EXPECT_EQ(o.m_fOutputSizeRatio, 100.0f);
}

TEST(PanoramaOutputScale, AReductionTakesFiveAboveTenAndHalvesBelow) {
  PanoramaProcess o;
  o.m_fMinWorkingPercent = 15.0f;
  o.m_fScale = 300.0f;
  const float steps[][2] = {{12.0f, 7.0f}, {10.0f, 5.0f}, {5.0f, 2.5f}, {100.0f, 95.0f}};
  for (const auto& step : steps) {
    float ratio = step[0], scale = 0.0f;
    o.ReduceCurrentOutputScale(ratio, scale);
    EXPECT_FLOAT_EQ(ratio, step[1]) << step[0];
    EXPECT_FLOAT_EQ(scale, step[1] / 15.0f * 300.0f) << step[0];
  }
}

// ---- render states ----

TEST(PanoramaRenderStates, SavedStatesComeBackAndIndexesOutsideChangeNothing) {
  PanoramaProcess o;
  o.m_fScale = 300.0f;
  o.m_fOutputScale = 600.0f;
  o.m_vecRenderInfo.assign(2, ImageRenderingInfo());
  o.m_vecRenderInfo[1].fGain = 1.5f;
  o.m_sizeInfo = PanoramaSizeInfo{100, 50, 10, 5};
  o.m_outputSizeInfo = PanoramaSizeInfo{200, 100, 20, 10};
  o.m_bMemoryFits = false;
  o.SaveRenderInfo(0);
  ASSERT_EQ(o.m_vecRenderState.size(), 1u);
  const PanoramaProcess::PanoramaRenderState& state = *o.m_vecRenderState[0];
  EXPECT_EQ(state.vecRenderInfo.size(), 2u);
  EXPECT_EQ(state.sizeOutput.nWidth, 200);
  EXPECT_FALSE(state.bMemoryEnough);

  o.m_fScale = 1.0f;
  o.m_vecRenderInfo.clear();
  o.m_outputSizeInfo = PanoramaSizeInfo{1, 1, 0, 0};
  o.m_bMemoryFits = true;
  for (int index : {-1, 1}) {
    o.UpdateRenderInfo(index);
    o.LoadRenderInfo(index);
    EXPECT_EQ(o.m_fScale, 1.0f) << index;
    EXPECT_EQ(state.fRenderScale, 300.0f) << index;
  }
  o.LoadRenderInfo(0);
  EXPECT_EQ(o.m_fScale, 300.0f);
  EXPECT_EQ(o.m_fOutputScale, 600.0f);
  ASSERT_EQ(o.m_vecRenderInfo.size(), 2u);
  EXPECT_EQ(o.m_vecRenderInfo[1].fGain, 1.5f);
  EXPECT_EQ(o.m_sizeInfo.nOffsetY, 5);
  EXPECT_EQ(o.m_outputSizeInfo.nWidth, 200);
  EXPECT_FALSE(o.m_bMemoryFits);

  o.SetCancel(true);
  o.SaveRenderInfo(1);
  EXPECT_EQ(o.m_vecRenderState.size(), 1u);
  o.m_fScale = 2.0f;
  o.LoadRenderInfo(0);
  EXPECT_EQ(o.m_fScale, 2.0f);
}

TEST(PanoramaRenderStates, RegistrationCopiesHaveOneOwnerWhateverListsThem) {
  // Saved, restored into the engine's list, saved again by a second state,
  // an unsaved one beside them: each is freed once (the address checker
  // sees a second free, the leak checker a copy left).
  PanoramaProcess o;
  PanoramaSetting setting;
  setting.bKeepSequenceImages = true;
  o.SetPanoramaSetting(setting);
  ImageInfo* saved = new ImageInfo(0, 64, 48, false, 600);
  o.m_vRegisteredImageCopies = {saved};
  o.SaveRenderInfo(0);
  o.FreeUnsavedRegistrationCopies();  // the next group's first attempt
  EXPECT_TRUE(o.m_vRegisteredImageCopies.empty());
  o.LoadRenderInfo(0);
  ASSERT_EQ(o.m_vRegisteredImageCopies.size(), 1u);
  EXPECT_EQ(o.m_vRegisteredImageCopies[0], saved);
  o.SaveRenderInfo(1);
  // A state given a new list lets its old copy go only when nothing lists it.
  o.m_vRegisteredImageCopies = {new ImageInfo(2, 64, 48, false, 600)};
  o.UpdateRenderInfo(1);
  EXPECT_EQ(o.m_vecRenderState[1]->vecRegistrationImages.size(), 1u);
  EXPECT_EQ(o.m_vecRenderState[0]->vecRegistrationImages[0], saved);
  o.FreeResources();
  EXPECT_TRUE(o.m_vecRenderState.empty());
  EXPECT_TRUE(o.m_vRegisteredImageCopies.empty());
}

}  // namespace
