// The subject detector: budget and set-up answers, the scene path, the map
// operations, the face path's rectangles, ellipses and strength, and the
// workers' results against one worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "InfoKit.h"
#include "photo/detection/roi/ROIDetector.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using grabcut_kit::Bgr;
using photo::BoostFace;
using photo::GMM;
using photo::ImageInfo;
using photo::ROIDetector;
using photo::ROIDetectResult;


using grabcut_kit::Flat;
using grabcut_kit::Noise;

// Builds a picture from a function of the pixel coordinates, so a test can state which colour
// stands where and work out the answers by hand.
std::unique_ptr<ImageInfo> Picture(int w, int h, const std::function<Bgr(int, int)>& colour) {
  return infokit::MakeGreyPicture(w, h, colour);
}

// Fixture that owns the picture, the detector and the output map. Members are destroyed in reverse
// order, so info must stay declared before roi: Initialize is handed a raw pointer into info, and
// the picture then outlives the detector.
struct Detector {
  explicit Detector(std::unique_ptr<ImageInfo> picture, int threads = 2) : info(std::move(picture)) {
    // The thread suggestion is set before the detector is built and initialised, so a test's own
    // count is in place by then, not the one the previous test left.
    grabcut_kit::SetSuggestedThreads(threads);
    roi = std::make_unique<ROIDetector>();
    roi->Initialize(info.get());
    // 77 is a filler that differs from the 0 and 255 of a segmentation. A byte that still reads 77
    // after a failed run shows that the run wrote nothing there.
    map.assign(size_t(roi->m_nMapHeight) * roi->m_nGreyStride, 77);
  }
  // The colour-model switch; the blend switch stays on.
  void ColourRoi(bool on) {
    ::AmbrelParameter p;
    p.bSubjectCue = on;
    roi->SetParameter(p);
  }
  ROIDetectResult Run(bool& fromFaces) {
    // Preset to true so that a later false proves that the call wrote the flag.
    fromFaces = true;
    return roi->ProcessROI(map.data(), &fromFaces);
  }
  // The output map is laid out with the grey stride, while the detector's own pixel maps, reached
  // through At, use the map stride. Swapping the two reads the wrong pixel as soon as the strides
  // differ.
  uint8_t& Map(int x, int y) { return map[size_t(y) * roi->m_nGreyStride + x]; }
  uint8_t& At(uint8_t* m, int x, int y) { return m[size_t(y) * roi->m_nMapStride + x]; }
  std::unique_ptr<ImageInfo> info;
  std::unique_ptr<ROIDetector> roi;
  std::vector<uint8_t> map;
};

BoostFace Face(int x, int y, int w, int h) {
  BoostFace f;
  f.rect = cvRect(x, y, w, h);
  return f;
}

// ---- ProcessROI's answers ----

TEST(RoiDetectorRun, BudgetAndSetUpAnswers) {
  Detector d(Picture(64, 48, Flat));
  // Both sides of the budget limit: 100 is still refused and 101 is the first value accepted. The
  // refused budgets come first on the same detector, so the last case also shows that a refusal
  // leaves it usable.
  struct Case {
    int budget;
    bool ok;
  } cases[] = {{100, false}, {0, false}, {-5, false}, {101, true}};
  for (const Case& c : cases) {
    d.roi->SetTimeout(c.budget);
    bool fromFaces = true;
    const ROIDetectResult r = d.roi->ProcessROI(d.map.data(), &fromFaces);
    EXPECT_EQ(r.ok, c.ok) << c.budget;
    if (!c.ok) {
      EXPECT_EQ(r.strength, 0);
      EXPECT_TRUE(fromFaces) << "fromFaces untouched";
    } else {
      // No cascade here: the detection fails (2) and the scene path runs.
      EXPECT_EQ(d.roi->m_nFaceDetectResult, 2);
      EXPECT_FALSE(fromFaces);
    }
  }
  // A detector without Initialize has to answer like one without budget: not ok, strength 0 and
  // the flag left alone.
  ROIDetector fresh;
  bool fromFaces = true;
  const ROIDetectResult r = fresh.ProcessROI(d.map.data(), &fromFaces);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.strength, 0);
  EXPECT_TRUE(fromFaces);
  // Arbitrary non-zero values, so that a write by GetFaceDetectionInfo would show. Without set-up
  // the count and the rectangle must come back as they went in.
  int count = 7;
  TqRect rect{1, 2, 3, 4};
  fresh.GetFaceDetectionInfo(count, &rect);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(rect.nBottom, 4);
}

TEST(RoiDetectorRun, FlatSceneIsAllBackgroundWithStrength102) {
  // Runs with the colour map blended in and with the segmentation alone; the strength and the
  // block marks must be the same in both.
  for (bool colorRoi : {true, false}) {
    Detector d(Picture(64, 48, Flat));
    d.ColourRoi(colorRoi);
    bool fromFaces;
    const ROIDetectResult r = d.Run(fromFaces);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.strength, 102);
    EXPECT_FALSE(fromFaces);
    // Blocks are 8 x 8 pixels, so 64 x 48 gives 8 columns and 6 rows. Rows are stepped by
    // BlockStride, not by the column count.
    for (int r2 = 0; r2 < 6; ++r2)
      for (int c = 0; c < 8; ++c) EXPECT_EQ(d.roi->m_pBlockRegionMap[r2 * d.roi->BlockStride() + c], 0);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(grabcut_kit::Trimap(d.roi->m_grabcut, x, y), engutil::TRIMAP_NONE);
        // With the segmentation at 0, what remains is three quarters of the colour map, rounded
        // down: a colour value of 201 gives 603 >> 2 = 150.
        if (!colorRoi) ASSERT_EQ(d.Map(x, y), 0);
        else
          ASSERT_EQ(d.Map(x, y), uint8_t((3 * d.At(d.roi->m_pColorRoiMap, x, y)) >> 2));
      }
  }
}

TEST(RoiDetectorRun, FewerThanThreeBlockRowsGetNoMarks) {
  // 16 rows are two block rows. Even with noise everywhere no block is marked, so the answer
  // equals that of a flat scene: strength 102 and an empty map.
  Detector d(Picture(64, 16, Noise));
  d.ColourRoi(false);
  bool fromFaces;
  const ROIDetectResult r = d.Run(fromFaces);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.strength, 102);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(grabcut_kit::Trimap(d.roi->m_grabcut, x, y), engutil::TRIMAP_NONE);
      ASSERT_EQ(d.Map(x, y), 0);
    }
}

TEST(RoiDetectorRun, TexturedSceneMarksBlocksAndKeepsOnlySegmentValues) {
  // A textured square on a flat field: its blocks are left to the cut.
  Detector d(Picture(96, 80, [](int x, int y) {
    // The square covers block columns 4 to 7 and block rows 3 to 6, aligned to the 8-pixel grid,
    // so no block mixes noise and flat colour.
    return (x >= 32 && x < 64 && y >= 24 && y < 56) ? Noise(x, y) : Bgr{0.2f, 0.6f, 0.3f};
  }));
  d.ColourRoi(false);
  bool fromFaces;
  const ROIDetectResult r = d.Run(fromFaces);
  ASSERT_TRUE(r.ok);
  // 102 and 230 are what SceneStrength gives for scores 0 and 1, so they bound the strength of a
  // scene run.
  EXPECT_GE(r.strength, 102);
  EXPECT_LE(r.strength, 230);
  EXPECT_EQ(grabcut_kit::Trimap(d.roi->m_grabcut, 0, 0), engutil::TRIMAP_NONE);
  // Block row 4, column 5 covers x 40 to 47 and y 32 to 39, one block inside the square's edge,
  // where erosion from the flat side is least likely to reach.
  EXPECT_EQ(d.roi->m_pBlockRegionMap[4 * d.roi->BlockStride() + 5], 1);
  // The loop walks the whole buffer, row padding included, so the filler 77 is accepted beside the
  // two segment values.
  for (uint8_t v : d.map) ASSERT_TRUE(v == 0 || v == 255 || v == 77);
}

TEST(RoiDetectorRun, SceneGrabcutOutOfTimeFailsAfterTheTrimap) {
  Detector d(Picture(96, 80, [](int x, int y) {
    return (x >= 32 && x < 64 && y >= 24 && y < 56) ? Noise(x, y) : Bgr{0.2f, 0.6f, 0.3f};
  }));
  // The scene step is called directly because ProcessROI refuses a budget of 0 at its entry, and
  // the trimap would not be reached.
  d.roi->SetTimeout(0);
  EXPECT_FALSE(d.roi->ProcessSceneGrabCut(d.map.data()));
  // Pixel (44, 36) lies in the textured square. Unknown here shows that the trimap was already
  // written when the time ran out, while the output map below is still untouched.
  EXPECT_EQ(grabcut_kit::Trimap(d.roi->m_grabcut, 44, 36), engutil::TRIMAP_UNKNOWN);
  EXPECT_TRUE(std::all_of(d.map.begin(), d.map.end(), [](uint8_t v) { return v == 77; }));
}

TEST(RoiDetectorRun, StatisticsWithoutARecordAreSkipped) {
  Detector d(Picture(64, 48, Flat));
  // The configuration is global to the test program, so the old value is put back at the end. The
  // checks in between are EXPECT, which carry on after a failure; an ASSERT would return early and
  // leave the switch on for later tests.
  const int64_t saved = photo::g_ambrel_config.nDumpInfo;
  photo::g_ambrel_config.nDumpInfo = 1;
  bool fromFaces = true;
  // Statistics are switched on but no record has been set yet; the run must still succeed.
  EXPECT_TRUE(d.roi->ProcessROI(d.map.data(), &fromFaces).ok);
  ::BatchInfo info;
  // Starts at 9 so that the 0 checked below can come only from the run having filled the record.
  info.nFaceCount = 9;
  d.roi->SetBatchInfo(&info);
  EXPECT_TRUE(d.roi->ProcessROI(d.map.data(), &fromFaces).ok);
  EXPECT_EQ(info.nFaceCount, 0);
  photo::g_ambrel_config.nDumpInfo = saved;
}

TEST(RoiDetectorRun, OnlyZeroSizeFacesTakeTheScenePath) {
  Detector d(Picture(64, 48, Flat));
  // One face has no width and the other no height. They are put straight into m_faces, which skips
  // the detection, and the outcome must match a flat scene without faces.
  d.roi->m_faces = {Face(10, 10, 0, 20), Face(5, 5, 12, 0)};
  bool fromFaces = true;
  const ROIDetectResult r = d.roi->ProcessFoundFaces(d.map.data(), &fromFaces);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.strength, 102);
  EXPECT_FALSE(fromFaces);
}

// ---- map operations ----

TEST(RoiDetectorMaps, HistogramSeedingTakesTheBinAtItsThreshold) {
  Detector d(Picture(32, 16, [](int x, int) {
    // Bytes 16 (bin 0) in columns 0-1, 255 (bin 7 in every channel) in 2-3.
    return x < 2 ? Bgr{16 / 255.0f, 16 / 255.0f, 16 / 255.0f} : Bgr{1.0f, 1.0f, 1.0f};
  }));
  std::vector<uint8_t> mask(size_t(16) * d.roi->m_nMapStride, 0);
  GMM empty(5, 3);
  // The row and column bounds name the last pixel: 15 and 31 for a 32 x 16 picture.
  d.roi->BuildGmmUseHistogram(&empty, mask.data(), 0, 15, 0, 31);
  // With no sample in the mask, the five components still get a defined mean, the centre of bin 0:
  // 16 / 255 = 0.0627451.
  for (int k = 0; k < 5; ++k)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(empty.m_ppGaussian[k]->m_pfMean[j], 0.0627451f, 1e-7f);
  for (int x = 0; x < 4; ++x) mask[x] = 1;  // two samples of each colour, step 2
  GMM two(2, 3);
  d.roi->BuildGmmUseHistogram(&two, mask.data(), 0, 15, 0, 31);
  EXPECT_NEAR(two.m_ppGaussian[0]->m_pfMean[0], 0.0627451f, 1e-6f);
  // Seeds are bin centres, not sample averages. Bins are 32 byte values wide, 32 / 255 =
  // 0.1254902, so bin 7 has its centre at 0.9411765 although the samples themselves are 1.0.
  EXPECT_NEAR(two.m_ppGaussian[1]->m_pfMean[2], 7 * 0.1254902f + 0.0627451f, 1e-6f);
}

TEST(RoiDetectorMaps, LearningPassesAndSampleSplit) {
  Detector d(Picture(32, 16, [](int x, int) {
    return x < 16 ? Bgr{16 / 255.0f, 16 / 255.0f, 16 / 255.0f} : Bgr{0.9f, 0.2f, 0.4f};
  }), 3);
  const int S = d.roi->m_nMapStride;
  std::vector<uint8_t> mask(size_t(16) * S, 0);
  // Samples exactly at the seeded means: the first pass moves nothing.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) mask[size_t(y) * S + x] = 1;
  GMM settled(5, 3);
  // The samples' byte 16 is exactly the centre of bin 0, so the seeded means already equal the
  // samples and learning has nothing to move.
  d.roi->BuildGmmUseHistogram(&settled, mask.data(), 0, 15, 0, 31);
  // The answer is the last pass's mean shift, here none.
  EXPECT_LE(d.roi->LearnColorModel(&settled, mask.data(), S), 0.001f);
  EXPECT_EQ(d.roi->m_nLastLearnPasses, 1);
  int total = 0;
  for (int k = 0; k < 5; ++k) total += settled.m_ppGaussian[k]->m_nCount;
  // The mask marks 16 x 16 pixels, and each sample is counted for one component, so the counts add
  // up to 256.
  EXPECT_EQ(total, 256);

  // An empty seed: zero sums, and at most 10 passes.
  std::vector<uint8_t> none(size_t(16) * S, 0);
  GMM empty(5, 3);
  d.roi->LearnColorModel(&empty, none.data(), S);
  EXPECT_GE(d.roi->m_nLastLearnPasses, 1);
  EXPECT_LE(d.roi->m_nLastLearnPasses, 10);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(empty.m_ppGaussian[k]->m_nCount, 0);
    EXPECT_EQ(empty.m_ppGaussian[k]->m_pfSum[0], 0.0f);
  }

  // Fewer samples than one row of S: only the calling thread's pass counts.
  std::vector<uint8_t> few(size_t(16) * S, 0);
  // The picture is 32 wide, so the stride is at least 32 and 20 samples stay below one row of it.
  for (int x = 0; x < 20; ++x) few[x] = 1;
  GMM small(5, 3);
  d.roi->BuildGmmUseHistogram(&small, few.data(), 0, 15, 0, 31);
  d.roi->LearnColorModel(&small, few.data(), S);
  // Zero counts in the workers' own sums show that the work was not shared out. The total of 20
  // below shows that the calling thread still took in every sample.
  for (int i = 0; i < d.roi->m_nThreadCount; ++i)
    for (int k = 0; k < 5; ++k) EXPECT_EQ(d.roi->m_workers[i].counts[k], 0);
  total = 0;
  for (int k = 0; k < 5; ++k) total += small.m_ppGaussian[k]->m_nCount;
  EXPECT_EQ(total, 20);
  EXPECT_LE(d.roi->m_nLastLearnPasses, 10);
}

TEST(RoiDetectorMaps, LogNormalisationHasNoUndefinedValues) {
  struct Case {
    float p, logMax, expect;
  } cases[] = {
      {1.0f, 0.0f, 0.0f},                    // M = 1: ln p = 0, 0 / 0
      {0.5f, 0.0f, 0.0f},                    // M = 1, -inf
      {0.0f, 0.0f, 0.0f},                    // p = M = 0
      {0.0f, -INFINITY, 0.0f},               // ln 0 / ln 0
      {std::exp(2.0f), 2.0f, 255.0f},        // the maximum
      {std::exp(1.0f), 2.0f, 127.5f},        // half way
      {1.0f, 2.0f, 0.0f},                    // a likelihood of 1
      {std::exp(3.0f), 2.0f, 255.0f},        // above the maximum: clamped
      {NAN, 2.0f, 0.0f},
  };
  // The expected value is 255 x ln p / logMax, clamped to 0 ... 255, with 0 wherever the quotient
  // is undefined. For p = e^3 and logMax = 2 it would be 382.5, so the clamp gives 255.
  for (const Case& c : cases) EXPECT_NEAR(ROIDetector::NormalizeLog(c.p, c.logMax), c.expect, 1e-3f) << c.p;
}

TEST(RoiDetectorMaps, HalfResolutionLikelihoodsOfAFlatPicture) {
  Detector d(Picture(48, 32, Flat));
  const int S = d.roi->m_nMapStride;
  std::vector<uint8_t> mask(size_t(32) * S, 1);
  GMM model(5, 3);
  d.roi->BuildGmmUseHistogram(&model, mask.data(), 0, 31, 0, 47);
  d.roi->LearnColorModel(&model, mask.data(), S);
  float full = 0;
  const float answered = d.roi->GetColorProbabilityImage(&model, full, TqRect{0, 0, 47, 31});
  // The maximum comes back twice, as the return value and through the reference, and both must
  // agree.
  EXPECT_EQ(answered, full);
  EXPECT_GT(full, 0.0f);
  // A likelihood cannot be negative, so -1 marks the cells the call has not written.
  std::vector<float> out(size_t(32) * S, -1.0f);
  float maxLog = 0;
  d.roi->SubSampleProbabilityImageLogMax(&model, out.data(), maxLog, TqRect{4, 2, 40, 29});
  // The logarithm's maximum has a floor of 0: a likelihood of 0.5, with a logarithm of -0.69,
  // would be reported as 0.
  EXPECT_NEAR(maxLog, std::max(0.0f, std::log(full)), 1e-4f);
  float seeded = 50.0f;  // the running maximum starts from 0, not from the caller's value
  d.roi->SubSampleProbabilityImageLogMax(&model, out.data(), seeded, TqRect{4, 2, 40, 29});
  EXPECT_EQ(seeded, maxLog);
  // Right and bottom are part of the rectangle. Its 37 columns are an odd number, so the last
  // column, without a partner for a half-resolution step, must be filled too.
  for (int y = 2; y <= 29; ++y)
    for (int x = 4; x <= 40; ++x) ASSERT_NEAR(out[size_t(y) * S + x], full, 1e-4f * full) << x << "," << y;
  EXPECT_EQ(out[size_t(1) * S + 4], -1.0f);  // outside the rectangle
}

TEST(RoiDetectorMaps, WeightRampAndBorders) {
  Detector d(Picture(64, 48, Flat));
  const int S = d.roi->m_nMapStride;
  std::vector<uint8_t> w(size_t(48) * S, 0);
  TqRect window;
  // Core touching the left and top borders: no fade there.
  d.roi->GetWeightImage(w.data(), 0, 9, 0, 9, &window, 4, true);
  EXPECT_EQ(window.nLeft, 0);
  EXPECT_EQ(window.nTop, 0);
  // To the right the core is not extended: it ends at column 9 and the fade of 4 ends at 13.
  // Downwards it is first extended by 4 and then fades.
  EXPECT_EQ(window.nRight, 13);
  EXPECT_EQ(window.nBottom, 17);  // core to 9 + 4, fade 4
  EXPECT_EQ(w[0], 255);
  // Row 13 is the last one of the core after its extension, so it still has the full weight.
  EXPECT_EQ(w[size_t(13) * S + 0], 255);
  EXPECT_EQ(w[size_t(5) * S + 9], 255);
  // Two columns into a fade of four: 255 - 2 x 63.75 = 127.5, cut to 127. Four columns in, the
  // weight reaches 0.
  EXPECT_EQ(w[size_t(5) * S + 11], uint8_t(255 - 2 * (255.0f / 4)));
  EXPECT_EQ(w[size_t(5) * S + 13], 0);
  EXPECT_EQ(w[size_t(5) * S + 14], 0) << "outside the window";
}

TEST(RoiDetectorMaps, SegmentationScores) {
  Detector d(Picture(32, 16, [](int x, int) { return x < 16 ? Bgr{0.9f, 0.1f, 0.1f} : Bgr{0.1f, 0.1f, 0.9f}; }));
  const int gs = d.roi->m_nGreyStride;
  std::vector<uint8_t> seg(size_t(16) * gs, 0);
  // With one side empty there is nothing to compare, so the score is 0, whether the map is all
  // background here or all subject below.
  EXPECT_EQ(d.roi->EvaluateSegmentation(seg.data()), 0.0f);
  std::fill(seg.begin(), seg.end(), 255);
  EXPECT_EQ(d.roi->EvaluateSegmentation(seg.data()), 0.0f);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) seg[size_t(y) * gs + x] = x < 16 ? 255 : 0;
  // Red on one side and blue on the other share no colour, which gives the highest score.
  EXPECT_NEAR(d.roi->EvaluateSegmentation(seg.data()), 1.0f, 1e-6f);
  // Every second column is subject, so each side gets 8 red and 8 blue columns. Equal colour
  // distributions score 0 although both sides are filled.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) seg[size_t(y) * gs + x] = (x % 2 == 0) ? 255 : 0;
  EXPECT_NEAR(d.roi->EvaluateSegmentation(seg.data()), 0.0f, 1e-6f);
}

TEST(RoiDetectorMaps, WeakBoxOverTheWholeMap) {
  Detector d(Picture(40, 32, Flat));
  const int S = d.roi->m_nMapStride;
  std::vector<uint8_t> strong(size_t(32) * S, 0), weak(size_t(32) * S, 0);
  std::vector<float> prob(size_t(32) * S, 100.0f);
  strong[size_t(10) * S + 10] = 1;  // a 1 x 1 mark: its box divides by at least 1
  TqRect box;
  d.roi->EstimateForegroundRect(nullptr, strong.data(), weak.data(), prob.data(), TqRect{0, 0, 39, 31},
                                TqRect{0, 0, 39, 31}, &box);
  EXPECT_EQ(box.nLeft, 3);
  EXPECT_EQ(box.nTop, 3);
  EXPECT_EQ(box.nRight, 36);
  EXPECT_EQ(box.nBottom, 31);
  // A mark goes in as 1 and becomes 255 once its likelihood counts as strong. In the second half
  // of the test the mark stays at 1.
  EXPECT_EQ(strong[size_t(10) * S + 10], 255);
  // A 10 x 4 core box: (10 + 4) / 16 = 0 counts as 1, so s = 1 and the
  // likelihood 0.5 at distance 0 is weak but not strong.
  std::fill(strong.begin(), strong.end(), 0);
  std::fill(weak.begin(), weak.end(), 0);
  std::fill(prob.begin(), prob.end(), 0.5f);
  // Rows 5 to 8 and columns 5 to 14 match the core rectangle {5, 5, 14, 8}, whose right and bottom
  // name the last pixel.
  for (int y = 5; y < 9; ++y)
    for (int x = 5; x < 15; ++x) strong[size_t(y) * S + x] = 1;
  d.roi->EstimateForegroundRect(nullptr, strong.data(), weak.data(), prob.data(), TqRect{0, 0, 39, 31},
                                TqRect{5, 5, 14, 8}, &box);
  EXPECT_EQ(weak[size_t(6) * S + 6], 255);
  EXPECT_EQ(strong[size_t(6) * S + 6], 1);
  // Column 20 is 6 pixels right of the core's last column 14. With s = 1 the likelihood is scaled
  // by e^-6, about 0.0025, which leaves roughly 0.0012, too little for a weak mark.
  EXPECT_EQ(weak[size_t(6) * S + 20], 0);  // e^-6 * 0.5
  EXPECT_EQ(box.nLeft, 5);
  EXPECT_EQ(box.nRight, 14);
}

TEST(RoiDetectorMaps, DetailErosionAndPeeling) {
  struct Case {
    const char* name;
    std::function<Bgr(int, int)> colour;
  } cases[] = {
      {"texture-free", Flat},
      {"one textured block", [](int x, int y) { return (x / 8 == 3 && y / 8 == 3) ? Noise(x, y) : Flat(x, y); }},
  };
  for (const Case& c : cases) {
    // Each case gets its own detector, so no block marks carry over from the one before.
    Detector d(Picture(64, 64, c.colour));
    const int sb = d.roi->BlockStride();
    // A single textured block surrounded by flat ones must be peeled away as well, so both cases
    // end with empty detail and region maps.
    d.roi->ErodeSmoothRegion(d.info->smallYV12.pY, TqRect{1, 1, 7, 8});
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 8; ++col) {
        EXPECT_EQ(d.roi->m_pBlockDetailMap[r * sb + col], 0) << c.name << " " << r << "," << col;
        EXPECT_EQ(d.roi->m_pBlockRegionMap[r * sb + col], 0) << c.name << " " << r << "," << col;
      }
  }
  // The whole grid, up to its last column, where the stride leaves no
  // cell right of the rectangle.
  Detector d(Picture(64, 64, Noise));
  const int sb = d.roi->BlockStride();
  // This has to hold for the check below to mean anything: with a wider stride there would be a
  // spare cell to the right of the last column, and the edge would not be tested.
  ASSERT_EQ(sb, 8);
  // Block indices end at 7, so the 8s are one past the end, unlike the pixel rectangles above,
  // which name their last pixel.
  d.roi->ComputeDetailMap(d.info->smallYV12.pY, d.roi->m_nGreyStride, 30, TqRect{0, 0, 8, 8});
  EXPECT_EQ(d.roi->m_pBlockDetailMap[7 * sb + 7], 255);
}

// ---- the face path ----

TEST(RoiDetectorFaces, RectanglesAndSeeds) {
  Detector d(Picture(200, 150, Noise));
  // There is no cascade to find faces in these tests, so the list is filled by hand and
  // ProcessGrabCut is called directly.
  d.roi->m_faces = {Face(40, 30, 32, 32)};
  ASSERT_TRUE(d.roi->ProcessGrabCut(d.map.data()));
  uint8_t* seed = d.roi->m_pSeedMap;
  // Probes come in neighbouring pairs, one on the last pixel of a region and one just outside, so
  // an edge that is off by one fails. F spans columns 44 to 68, 4 inside the face's 40 and 72, and
  // starts 8 rows above the face.
  struct Probe {
    int x, y, value;
  } probes[] = {
      {44, 22, 255}, {68, 22, 255}, {43, 40, 0},  {69, 40, 0},  {56, 21, 0},    // F
      {48, 70, 255}, {64, 70, 255}, {47, 70, 0},  {65, 70, 0},                  // N below F
      {40, 78, 255}, {72, 78, 255}, {39, 78, 0},  {73, 78, 0},                  // T's first row
      {40, 79, 254}, {56, 149, 129},                                            // the fade
  };
  for (const Probe& p : probes) EXPECT_EQ(d.At(seed, p.x, p.y), p.value) << p.x << "," << p.y;
  // This holds exactly when the strength is at most 255.
  EXPECT_EQ(d.roi->m_nRoiStrength, std::min(255, d.roi->m_nRoiStrength));
}

TEST(RoiDetectorFaces, ZeroSizeFacesAreDropped) {
  // Returns a copy because the detector that owns the seed map ends with the lambda. The check
  // inside is EXPECT since an ASSERT cannot be used in a function that returns a value.
  auto seeds = [](std::vector<BoostFace> faces) {
    Detector d(Picture(120, 96, Noise));
    d.roi->m_faces = faces;
    EXPECT_TRUE(d.roi->ProcessGrabCut(d.map.data()));
    const uint8_t* s = d.roi->m_pSeedMap;
    return std::vector<uint8_t>(s, s + size_t(96) * d.roi->m_nMapStride);
  };
  // The maps are compared byte for byte, so a dropped face may leave no trace beside the valid
  // one.
  EXPECT_EQ(seeds({Face(10, 10, 0, 20), Face(30, 20, 24, 24)}), seeds({Face(30, 20, 24, 24)}));
}

TEST(RoiDetectorFaces, OverlappingFacesCombineByMaximumAndOr) {
  struct Maps {
    std::vector<uint8_t> colour, strong, blocks;
  };
  auto run = [](std::vector<BoostFace> faces) {
    Detector d(Picture(160, 120, Noise));
    d.roi->m_faces = faces;
    EXPECT_TRUE(d.roi->ProcessGrabCut(d.map.data()));
    const size_t n = size_t(120) * d.roi->m_nMapStride;
    // The block map has its own size, block rows by block stride, and must not be copied with the
    // pixel count.
    const size_t nb = size_t(d.roi->BlockRows()) * d.roi->BlockStride();
    return Maps{std::vector<uint8_t>(d.roi->m_pColorRoiMap, d.roi->m_pColorRoiMap + n),
                std::vector<uint8_t>(d.roi->m_pStrongAccumMap, d.roi->m_pStrongAccumMap + n),
                std::vector<uint8_t>(d.roi->m_pBlockAccumMap, d.roi->m_pBlockAccumMap + nb)};
  };
  // The faces share columns 55 to 69 and rows 30 to 49, so the rules for combining are exercised
  // where both write.
  const BoostFace a = Face(40, 20, 30, 30), b = Face(55, 30, 30, 30);
  const Maps ma = run({a}), mb = run({b}), both = run({a, b});
  for (size_t i = 0; i < both.colour.size(); ++i) {
    // The larger value wins and nothing is added up: 100 and 180 give 180. This also makes the
    // result independent of the order of the faces.
    ASSERT_EQ(both.colour[i], std::max(ma.colour[i], mb.colour[i])) << i;
    ASSERT_EQ(both.strong[i], ma.strong[i] | mb.strong[i]) << i;
  }
  for (size_t i = 0; i < both.blocks.size(); ++i) ASSERT_EQ(both.blocks[i], ma.blocks[i] | mb.blocks[i]) << i;
}

TEST(RoiDetectorFaces, EllipsesAreSubjectAndLargeOnesWhole) {
  struct Case {
    int w, h, x, y, fw, fh;
  } cases[] = {
      {256, 256, 20, 20, 220, 220},  // a * b = 110 * 128 > 46341
      {96, 80, 30, 20, 24, 24},
      {64, 48, 10, 4, 20, 60},       // taller than the picture
  };
  for (const Case& c : cases) {
    Detector d(Picture(c.w, c.h, Noise));
    d.ColourRoi(false);  // the segmentation alone
    d.roi->m_faces = {Face(c.x, c.y, c.fw, c.fh)};
    ASSERT_TRUE(d.roi->ProcessGrabCut(d.map.data()));
    // The head region starts a third of the face height above the face, clamped to the picture.
    // For the second case that is 20 - 8 = 12 down to 44, with its centre at (42, 28).
    const int top = std::max(0, c.y - c.fh / 3), bottom = c.y + c.fh;
    const int cy = top + ((bottom - top) >> 1), cx = c.x + (c.fw >> 1);
    const int py = std::min(cy, c.h - 1);
    EXPECT_EQ(grabcut_kit::Trimap(d.roi->m_grabcut, cx, py), engutil::TRIMAP_FOREGROUND);
    EXPECT_EQ(grabcut_kit::Trimap(d.roi->m_grabcut, c.x + 1, py), engutil::TRIMAP_FOREGROUND);
    // The corner of the bounding box must not be subject while the left end of the centre row is;
    // this tells an ellipse from a filled rectangle.
    EXPECT_NE(grabcut_kit::Trimap(d.roi->m_grabcut, c.x, top), engutil::TRIMAP_FOREGROUND);
    EXPECT_EQ(d.Map(cx, py), 255);
  }
}

TEST(RoiDetectorFaces, BudgetUsedUpLeavesTheMap) {
  Detector d(Picture(96, 80, Noise));
  d.roi->m_faces = {Face(30, 20, 24, 24)};
  // A budget of 0 makes the call fail, and the caller's map must keep its former contents rather
  // than a partial result.
  d.roi->SetTimeout(0);
  EXPECT_FALSE(d.roi->ProcessGrabCut(d.map.data()));
  EXPECT_TRUE(std::all_of(d.map.begin(), d.map.end(), [](uint8_t v) { return v == 77; }));
}

TEST(RoiDetectorFaces, StrengthAndOutputMix) {
  // The scene path's strength: 102 for an empty side, 230 for d = 2.
  EXPECT_EQ(ROIDetector::SceneStrength(0.0f), 102);
  EXPECT_EQ(ROIDetector::SceneStrength(1.0f), 230);
  // The middle value shows a straight line between the ends: 102 + 0.5 x 128 = 166.
  EXPECT_EQ(ROIDetector::SceneStrength(0.5f), 166);
  EXPECT_EQ(ROIDetector::SeedCoverageStrength(1.0f, 500, 500), 255);
  EXPECT_LE(ROIDetector::SeedCoverageStrength(1.0f, 0, 500), 101);
  EXPECT_EQ(ROIDetector::SeedCoverageStrength(0.0f, 250, 500), 76);  // 0.3 * 255
  // A zero last argument gives strength 0 instead of a division by zero, even though the count
  // before it is not zero.
  EXPECT_EQ(ROIDetector::SeedCoverageStrength(1.0f, 3, 0), 0);

  Detector d(Picture(32, 16, Flat));
  const int gs = d.roi->m_nGreyStride, S = d.roi->m_nMapStride;
  // With one switch on, that source passes through unmixed. With both on, strength 255 gives 200 x
  // 0.25 + 40 x 0.75 = 80, and strength 0 takes the segmentation out, leaving the colour value 10.
  struct Case {
    bool colorRoi, segment;
    int strength, roi, color, expect;
  } cases[] = {
      {false, true, 255, 200, 40, 200},
      {true, false, 255, 200, 40, 40},
      {true, true, 255, 200, 40, int(200 * 0.25f + 40 * 0.75f)},
      {true, true, 102, 255, 255, 255},
      {true, true, 0, 255, 10, 10},
  };
  for (const Case& c : cases) {
    ::AmbrelParameter p;
    p.bSubjectCue = c.colorRoi;
    p.bSubjectBlend = c.segment;
    d.roi->SetParameter(p);
    d.roi->m_nRoiStrength = c.strength;
    std::vector<uint8_t> roi(size_t(16) * gs, uint8_t(c.roi));
    std::memset(d.roi->m_pColorRoiMap, c.color, size_t(16) * S);
    d.roi->MixOutput(roi.data(), true);
    // Both inputs are uniform, so one pixel stands for the whole map.
    EXPECT_EQ(roi[size_t(5) * gs + 7], c.expect) << c.colorRoi << c.segment << c.strength;
  }
}

// ---- workers ----

TEST(RoiDetectorWorkers, ModelsAndLikelihoodsMatchOneWorker) {
  // Integer division makes patches of 3 x 3 pixels with one colour each.
  auto colour = [](int x, int y) { return Noise(x / 3, y / 3); };
  auto run = [&](int threads, std::vector<float>& means, std::vector<float>& prob, float& max) {
    Detector d(Picture(80, 40, colour), threads);
    const int S = d.roi->m_nMapStride;
    std::vector<uint8_t> mask(size_t(40) * S, 0);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) mask[size_t(y) * S + x] = 1;
    GMM model(5, 3);
    d.roi->BuildGmmUseHistogram(&model, mask.data(), 0, 39, 0, 79);
    d.roi->LearnColorModel(&model, mask.data(), S);
    means.clear();
    for (int k = 0; k < 5; ++k)
      for (int j = 0; j < 3; ++j) means.push_back(model.m_ppGaussian[k]->m_pfMean[j]);
    d.roi->GetColorProbabilityImage(&model, max, TqRect{5, 3, 70, 36});
    // The whole map is copied, so the comparison also covers cells outside the rectangle, which
    // must not depend on the number of workers.
    prob.assign(d.roi->m_pProbabilityMap, d.roi->m_pProbabilityMap + size_t(40) * S);
  };
  std::vector<float> means1, prob1;
  float max1 = 0;
  run(1, means1, prob1, max1);
  // The rectangle's 34 rows divide evenly by neither 3 nor 8, so equal shares of rows are not
  // possible.
  for (int threads : {3, 8}) {
    std::vector<float> means, prob;
    float max = 0;
    run(threads, means, prob, max);
    ASSERT_EQ(means.size(), means1.size());
    // Sums split over workers are added in another order, and float rounding then differs
    // slightly. Hence a relative tolerance, with a small absolute part for values near 0.
    for (size_t i = 0; i < means.size(); ++i) EXPECT_NEAR(means[i], means1[i], 1e-6 * std::fabs(means1[i]) + 1e-7);
    EXPECT_NEAR(max, max1, 1e-6 * max1);
    for (size_t i = 0; i < prob.size(); ++i) ASSERT_NEAR(prob[i], prob1[i], 1e-6 * std::fabs(prob1[i]) + 1e-12);
  }
}

TEST(RoiDetectorWorkers, BudgetPushedFromAnotherThread) {
  Detector d(Picture(96, 80, [](int x, int y) {
    return (x >= 32 && x < 64 && y >= 24 && y < 56) ? Noise(x, y) : Bgr{0.2f, 0.6f, 0.3f};
  }), 3);
  std::atomic<bool> done{false};
  // Renews the budget every 10 ms while the detection runs, so SetTimeout is called at the same
  // time as the run reads its limit.
  std::thread reminder([&] {
    while (!done.load()) {
      d.roi->SetTimeout(60000);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  bool fromFaces = true;
  const ROIDetectResult r = d.roi->ProcessROI(d.map.data(), &fromFaces);
  done = true;
  // The thread uses d and done by reference and must be joined before they go out of scope;
  // destroying a thread that is still joinable ends the program. The checks come after it, so none
  // can skip the join.
  reminder.join();
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(fromFaces);
}

}  // namespace
