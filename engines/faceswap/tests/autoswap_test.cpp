// Auto-swap on the engine object with session records filled by hand: the
// suggested base, the face choice with its pose rule, runs on the
// background thread with a stand-in alignment (states, progress, output,
// recorded decisions and homographies, the cancel reset) and the
// swapped-face report.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"
#include "GroupFaces.h"
#include "StateLog.h"
#include "SwapObject.h"

namespace autoswap_test {

using namespace yoska;
using engutil::QvImagePtr;
using swap_object::Object;

constexpr int kW = 160, kH = 120;

QvImagePtr Pattern(int k) {
  return faceswaptest::Image(kW, kH, 3, [k](int x, int y, int c) { return 40 + (x * 3 + y * 5 + c + k * 50) % 150; });
}

YK_Image View(QvImage* image) { return YK_Image{image->width, image->height, image->rowStride, 0, image->imageData}; }

bool Same(const QvImage* a, const QvImage* b) {
  for (int y = 0; y < a->height; ++y)
    if (std::memcmp(a->imageData + ptrdiff_t(y) * a->rowStride, b->imageData + ptrdiff_t(y) * b->rowStride,
                    size_t(a->width) * 3) != 0)
      return false;
  return true;
}

uint8_t At(const QvImage* image, int x, int y) { return image->imageData[ptrdiff_t(y) * image->rowStride + 3 * x]; }

// `images` images of the same `rects.size()` people: face i of image k has
// id k * n + i, group face i, and lists every image's face of person i in
// image order. Scores scores[k][i], ratios 0. Originals are `scale` times
// the 160 x 120 analysis and preview images.
struct Scene {
  StateLog log;  // outlives the engine's thread
  Object s;
  int n = 0;
  QvImagePtr result;

  Scene(int images, const std::vector<QvRect>& rects, const std::vector<std::vector<float>>& scores,
        int scale = 1) {
    int id = -1;
    EXPECT_EQ(s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    EXPECT_EQ(s->Initialize(nullptr, nullptr, nullptr, &log, &StateLog::Callback), S_OK);
    n = int(rects.size());
    for (int k = 0; k < images; ++k) {
      EXPECT_EQ(s->AddImage("x.jpg", id), S_OK);
      ImageInfo& image = s->Images().back();
      image.nWidth = kW * scale;
      image.nHeight = kH * scale;
      image.bAnalyzed = true;
      image.pScaledImage = Pattern(k).release();
      image.pPreviewImage = Pattern(k).release();
      for (int i = 0; i < n; ++i) {
        group_faces::AddPersonFace(*s.p, image, i, rects[size_t(i)], group_faces::PersonFaceIds(images, n, i));
        const float score = scores[size_t(k)][size_t(i)];
        s->Faces().back().fFaceScore = s->PreviewFaces().back().fFaceScore = score;
        image.fImageScore += score;
      }
    }
    result = Pattern(9);
  }

  FS_State Run(YK_Image out) {
    size_t before = 0;
    {
      std::lock_guard<std::mutex> lock(log.mutex);
      before = log.states.size();
    }
    EXPECT_EQ(s->GetFaceAutoSwapImage(out, 0), S_OK);
    EXPECT_TRUE(log.WaitFor(before + 1));
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.states.size(), before + 1);
    return log.states.back();
  }
  FS_State Run() { return Run(View(result.get())); }
};

// The stand-in alignment: paints the swap face's rectangle white in the
// composite and the mask, leaves translation (4, 0), both decisions set and
// the equalisation applied; answers results[call] (S_OK past the list).
struct StubAlign {
  std::vector<HRESULT> results;
  std::vector<int> progress;  // the percentage seen at each call
  int cancelAt = -1;          // the call that cancels, as the host would
  FaceSwap* engine = nullptr;

  void Install(FaceSwap* s) {
    engine = s;
    s->SetSwapAlignFunction([this](const CompositeAction& entry, QvImage* composite, float* H, bool compute,
                                   QvImage* labels, ImageEqualizationMode& equalization, bool& pure,
                                   bool& fallback) {
      int percent = -1;
      engine->GetFaceAutoSwapProgress(percent);
      const size_t call = progress.size();
      progress.push_back(percent);
      EXPECT_TRUE(compute);
      const QvRect r = engine->Faces()[size_t(entry.nSwapFaceIndex)].rcFace;
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
          std::memset(composite->imageData + ptrdiff_t(y) * composite->rowStride + 3 * x, 255, 3);
          labels->imageData[ptrdiff_t(y) * labels->rowStride + x] = 255;
        }
      const float t[9] = {1, 0, 4, 0, 1, 0, 0, 0, 1};
      std::memcpy(H, t, sizeof(t));
      pure = fallback = true;
      equalization = EQUALIZATION_APPLY;
      if (int(call) == cancelAt) engine->CancelAnalyze();
      return call < results.size() ? results[call] : S_OK;
    });
  }
};

const std::vector<QvRect> kThree = {{10, 10, 20, 20}, {60, 10, 30, 30}, {110, 10, 40, 40}};

// ---- the suggested base ----

TEST(FaceSwapAutoSwap, SuggestedBaseIsTheEarliestBestScoredImage) {
  struct Case {
    std::vector<float> scores;
    int image;
    HRESULT hr;
  } cases[] = {{{3.0f, 3.0f, 2.0f}, 0, S_OK},
               {{2.0f, 3.0f}, 1, S_OK},
               {{}, -1, E_FAIL},
               {{-99999.0f, -99999.0f}, -1, E_FAIL}};
  for (const Case& c : cases) {
    Object s;
    int id = -1;
    ASSERT_EQ(s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    for (float score : c.scores) {
      ASSERT_EQ(s->AddImage("x.jpg", id), S_OK);
      s->Images().back().fImageScore = score;
    }
    id = 7;
    EXPECT_EQ(s->GetFaceAutoSwapBaseImageID(id), c.hr) << c.scores.size();
    EXPECT_EQ(id, c.image) << c.scores.size();
  }
}

// ---- the face choice ----

TEST(FaceSwapAutoSwap, SimilarPoseBeatsABetterFaceOfAnotherPose) {
  // Base face 4.0 at ratios (0, 0); image 1 holds the similar-pose
  // candidate, image 2 the other-pose one.
  struct Case {
    const char* what;
    float similarScore, otherScore, similarRatio1;
    int face, image;
  } cases[] = {
      {"similar above the base", 5.0f, 6.0f, 0.1f, 1, 1},
      {"no similar above the base", 3.0f, 6.0f, 0.1f, 2, 2},
      {"nothing above the base", 4.0f, 3.5f, 0.1f, 0, 0},
      {"ratio1 exactly at the limit", 5.0f, 6.0f, 0.154f, 1, 1},
      {"ratio1 past the limit", 5.0f, 6.0f, 0.2f, 2, 2},
  };
  for (const Case& c : cases) {
    Scene scene(3, {{10, 10, 20, 20}}, {{4.0f}, {c.similarScore}, {c.otherScore}});
    std::vector<FaceInfo>& faces = scene.s->Faces();
    faces[1].fFeatureRatio1 = c.similarRatio1;
    faces[1].fFeatureRatio2 = 1.0f;
    faces[2].fFeatureRatio1 = 1.0f;
    faces[2].fFeatureRatio2 = 1.0f;
    int image = -1;
    EXPECT_EQ(scene.s->ChooseAutoswapFace(0, image), c.face) << c.what;
    EXPECT_EQ(image, c.image) << c.what;
  }
}

// ---- runs ----

TEST(FaceSwapAutoSwap, BaseWithoutFacesGivesItsPreview) {
  Scene scene(2, {}, {{}, {}});
  int percent = -1;
  EXPECT_EQ(scene.Run(), FS_STATE_AUTOSWAP_DONE);
  EXPECT_EQ(scene.s->GetFaceAutoSwapProgress(percent), S_OK);
  EXPECT_EQ(percent, 0);
  EXPECT_TRUE(Same(scene.result.get(), scene.s->Images()[0].pPreviewImage));
}

TEST(FaceSwapAutoSwap, OutputsThatCannotTakeThePictureFailUntouched) {
  Scene scene(2, kThree, {{1, 1, 1}, {2, 2, 2}});
  StubAlign stub;
  stub.Install(scene.s.p);
  QvImagePtr wider = faceswaptest::Image(kW + 1, kH, 3, [](int, int, int) { return 5; });
  const QvImagePtr before = Pattern(9);
  EXPECT_EQ(scene.Run(View(wider.get())), FS_STATE_AUTOSWAP_FAILED);
  EXPECT_EQ(At(wider.get(), 15, 15), 5);
  YK_Image zeroWord = View(scene.result.get());
  zeroWord.zero = 1;
  EXPECT_EQ(scene.Run(zeroWord), FS_STATE_AUTOSWAP_FAILED);
  EXPECT_TRUE(Same(scene.result.get(), before.get()));
  YK_Image noPixels = View(scene.result.get());
  noPixels.pixels = nullptr;
  EXPECT_EQ(scene.Run(noPixels), FS_STATE_AUTOSWAP_FAILED);
  EXPECT_TRUE(stub.progress.empty());
}

TEST(FaceSwapAutoSwap, FailedAlignmentLeavesThePartialPictureAndNoUndoStep) {
  Scene scene(2, kThree, {{1, 1, 1}, {2, 2, 2}});
  StubAlign stub;
  stub.results = {S_OK, -1, S_OK};
  stub.Install(scene.s.p);
  EXPECT_EQ(scene.Run(), FS_STATE_AUTOSWAP_FAILED);
  EXPECT_EQ(stub.progress.size(), 3u);  // the loop goes on after the failure
  for (const QvRect& r : kThree) EXPECT_EQ(At(scene.result.get(), r.x + 2, r.y + 2), 255);
  bool can = true;
  EXPECT_EQ(scene.s->CanUndo(can), S_OK);
  EXPECT_FALSE(can);
}

TEST(FaceSwapAutoSwap, CancelledRunResetsTheSessionAndLeavesTheOutput) {
  Scene scene(2, kThree, {{1, 1, 1}, {2, 2, 2}});
  StubAlign stub;
  stub.Install(scene.s.p);
  const QvImagePtr before = Pattern(9);
  ASSERT_EQ(scene.s->CancelAnalyze(), S_OK);
  EXPECT_EQ(scene.Run(), FS_STATE_AUTOSWAP_CANCELED);
  EXPECT_TRUE(Same(scene.result.get(), before.get()));
  EXPECT_TRUE(stub.progress.empty());
  EXPECT_TRUE(scene.s->Faces().empty());
  EXPECT_TRUE(scene.s->SwapList().empty());
  ASSERT_EQ(scene.s->Images().size(), 2u);
  EXPECT_EQ(scene.s->Images()[1].nImageId, 1);
  EXPECT_EQ(scene.s->Images()[1].pPreviewImage, nullptr);
  EXPECT_EQ(scene.s->BaseImageId(), -1);
  int id = -1;
  EXPECT_EQ(scene.s->AddImage("y.jpg", id), S_OK);
  EXPECT_EQ(id, 2);  // ids stay valid
}

TEST(FaceSwapAutoSwap, CancelDuringCompositionStopsBeforeTheOutput) {
  Scene scene(2, kThree, {{1, 1, 1}, {2, 2, 2}});
  StubAlign stub;
  stub.cancelAt = 0;
  stub.Install(scene.s.p);
  const QvImagePtr before = Pattern(9);
  EXPECT_EQ(scene.Run(), FS_STATE_AUTOSWAP_CANCELED);
  EXPECT_EQ(stub.progress.size(), 1u);
  EXPECT_TRUE(Same(scene.result.get(), before.get()));
  EXPECT_TRUE(scene.s->Faces().empty());
  EXPECT_EQ(scene.s->Images().size(), 2u);
}

TEST(FaceSwapAutoSwap, SuccessRecordsDecisionsAndOriginalSizeHomographies) {
  // Originals 5 times the analysis size: the analysis translation (4, 0)
  // becomes (20, 0).
  Scene scene(2, kThree, {{1, 1, 1}, {2, 2, 2}}, 5);
  StubAlign stub;
  stub.Install(scene.s.p);
  EXPECT_EQ(scene.Run(), FS_STATE_AUTOSWAP_DONE);
  int percent = -1;
  EXPECT_EQ(scene.s->GetFaceAutoSwapProgress(percent), S_OK);
  EXPECT_EQ(percent, 100);
  ASSERT_EQ(scene.s->SwapList().size(), 3u);
  for (const CompositeAction& entry : scene.s->SwapList()) {
    EXPECT_EQ(entry.nSwapFaceIndex, entry.nBaseFaceIndex + 3);
    EXPECT_EQ(entry.nSwapImageIndex, 1);
    EXPECT_TRUE(entry.bUsePureFaceHomography);
    EXPECT_TRUE(entry.bFaceAlignFallback);
    EXPECT_TRUE(entry.bEqualized);
    EXPECT_FLOAT_EQ(entry.fHomography[2], 20.0f);
    EXPECT_FLOAT_EQ(entry.fHomography[5], 0.0f);
    EXPECT_FLOAT_EQ(entry.fHomography[0], 1.0f);
  }
  // Pasted faces only: the picture away from them is the base preview.
  EXPECT_EQ(At(scene.result.get(), 12, 12), 255);
  EXPECT_EQ(At(scene.result.get(), 5, 100), At(scene.s->Images()[0].pPreviewImage, 5, 100));
  bool can = false;
  EXPECT_EQ(scene.s->CanUndo(can), S_OK);
  EXPECT_TRUE(can);
  ASSERT_EQ(scene.s->Undo(), S_OK);
  EXPECT_EQ(scene.s->CanUndo(can), S_OK);
  EXPECT_FALSE(can);  // one step
}

TEST(FaceSwapAutoSwap, SkippedEntryDoesNotAdvanceProgress) {
  // The middle face (by area) scores best in the base image: kept, skipped.
  Scene scene(2, kThree, {{1, 9, 1}, {2, 2, 2}});
  StubAlign stub;
  stub.Install(scene.s.p);
  EXPECT_EQ(scene.Run(), FS_STATE_AUTOSWAP_DONE);
  EXPECT_EQ(stub.progress, (std::vector<int>{0, 33}));  // 0 done, then 1 of 3
  int percent = -1;
  EXPECT_EQ(scene.s->GetFaceAutoSwapProgress(percent), S_OK);
  EXPECT_EQ(percent, 100);
  EXPECT_NE(At(scene.result.get(), 62, 12), 255);
}

TEST(FaceSwapAutoSwap, RunsInARowEachReport) {
  Scene scene(2, kThree, {{1, 1, 1}, {2, 2, 2}});
  StubAlign stub;
  stub.Install(scene.s.p);
  ASSERT_EQ(scene.s->GetFaceAutoSwapImage(View(scene.result.get()), 0), S_OK);
  ASSERT_EQ(scene.s->GetFaceAutoSwapImage(View(scene.result.get()), 0), S_OK);
  ASSERT_TRUE(scene.log.WaitFor(2));
  std::lock_guard<std::mutex> lock(scene.log.mutex);
  EXPECT_EQ(scene.log.states, (std::vector<FS_State>{FS_STATE_AUTOSWAP_DONE, FS_STATE_AUTOSWAP_DONE}));
}

TEST(FaceSwapAutoSwap, AnalysisStartedRightAfterStillLetsTheRunReport) {
  // A start the run's thread has not taken yet must not be dropped by the
  // next start: each run reports, the auto-swap first.
  Scene scene(2, kThree, {{1, 1, 1}, {2, 2, 2}});
  StubAlign stub;
  stub.Install(scene.s.p);
  std::vector<FS_State> expected;
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(scene.s->GetFaceAutoSwapImage(View(scene.result.get()), 0), S_OK);
    ASSERT_EQ(scene.s->Analyze(), S_OK);
    expected.push_back(FS_STATE_AUTOSWAP_DONE);
    expected.push_back(FS_STATE_ANALYZE_DONE);
    ASSERT_TRUE(scene.log.WaitFor(expected.size())) << k;
  }
  std::lock_guard<std::mutex> lock(scene.log.mutex);
  EXPECT_EQ(scene.log.states, expected);
}

// ---- the swapped-face report ----

TEST(FaceSwapAutoSwap, SwappedFaceReportIgnoresPose) {
  Scene scene(3, {{10, 10, 20, 20}, {60, 10, 30, 30}}, {{4, 4}, {5, 1}, {6, 1}});
  scene.s->Faces()[4].fFeatureRatio1 = 1.0f;  // image 2's first face: another pose
  scene.s->Faces()[4].fFeatureRatio2 = 1.0f;
  scene.s->Faces()[4].rcFace = QvRect{12, 14, 20, 22};
  EXPECT_EQ(scene.s->ComputeAutowapFaceInfo(0), S_OK);
  int count = -1;
  EXPECT_EQ(scene.s->GetSwapedFaceInfoCount(count), S_OK);
  ASSERT_EQ(count, 2);
  FS_SwapedFaceInfo infos[4] = {};
  infos[2].nImageId = 77;
  EXPECT_EQ(scene.s->GetSwapedFaceInfos(infos, 4), S_OK);  // more than the list: only its records
  EXPECT_EQ(infos[0].nImageId, 2);
  EXPECT_EQ(infos[0].rect.left, 12);
  EXPECT_EQ(infos[0].rect.bottom, 36);
  EXPECT_EQ(infos[1].nImageId, 0);
  EXPECT_EQ(infos[2].nImageId, 77);
  FS_SwapedFaceInfo untouched[1] = {};
  untouched[0].nImageId = 55;
  EXPECT_EQ(scene.s->GetSwapedFaceInfos(untouched, -1), S_OK);
  EXPECT_EQ(untouched[0].nImageId, 55);
  EXPECT_EQ(scene.s->GetSwapedFaceInfos(nullptr, 1), E_FAIL);

  EXPECT_EQ(scene.s->ComputeAutowapFaceInfo(42), E_FAIL);
  EXPECT_EQ(scene.s->GetSwapedFaceInfoCount(count), S_OK);
  EXPECT_EQ(count, 0);
}

}  // namespace autoswap_test
