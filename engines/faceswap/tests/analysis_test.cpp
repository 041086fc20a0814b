// The analysis run on the engine object: the grey bands on the workers, the
// feature location classes, the scale conversions, and whole runs against a
// host from a table (sizes, copies, cancellation, later runs, the webcam
// grey copies, the resize setting).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AnalysisHost.h"
#include "FakeHost.h"
#include "GreyConversion.h"
#include "platform/ImagePrimitives.h"
#include "PictureFiles.h"
#include "StateLog.h"
#include "SwapObject.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/models/imagealignment/ImageAligner.h"

namespace analysis_test {

// OpenCV's own parallel loops (inside the rotate primitive of the turned
// face search) serial for the whole program: only the engine's threads run
// beside the test, so the thread sanitizer sees no uninstrumented pool.
const bool kOpenCVSerial = (cv::setNumThreads(0), true);

using namespace yoska;
using analysis_host::Host;
using engutil::QvSize;
using swap_object::Object;

// ---- grey bands ----

TEST(AnalysisGrey, BandsOfAbout150RowsAtMostOnePerWorker) {
  struct Case {
    int workers, height;
    std::vector<int32_t> bounds;
  } cases[] = {
      {8, 299, {0, 299}},                     // under 300 rows: one piece
      {8, 300, {0, 150, 300}},                // two bands of 150
      {4, 1000, {0, 250, 500, 750, 1000}},    // four of 250
      {1, 1000, {0, 1000}},                   // a single worker
      {3, 2000, {0, 666, 1333, 2000}},        // capped at the worker count
      {8, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", c.workers}});
    Object object;
    ASSERT_EQ(object->WorkerCount(), c.workers);
    EXPECT_EQ(object->GreyBandBounds(c.height), c.bounds) << c.workers << " " << c.height;
  }
}

TEST(AnalysisGrey, BandedConversionEqualsOneConversion) {
  for (const auto& [workers, height] : {std::pair{4, 1000}, {8, 300}, {8, 299}, {3, 451}}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
    Object object;
    grey_conversion::ExpectSameAsOneConversion(*object.p, 37, height,
                                               std::to_string(workers) + " workers, " + std::to_string(height));
    for (int j = 0; j < workers; ++j) EXPECT_EQ(object->WorkerTask(j).pParam, nullptr);
  }
}

// ---- feature location classes ----

TEST(AnalysisLocations, ClassesAndWeightsAroundOneFace) {
  // Face R = (100, 100, 40, 40): inner box (88, 76, 64, 76), outer box
  // (-20, -20, 280, 160), body box (52, 140, 136, 160).
  struct Case {
    float x, y;
    int32_t type;
    float weight;
  } cases[] = {
      {120, 60, 2, 8.0f * 16.0f / 96.0f + 1.0f},          // above the inner box, near
      {150, 200, 3, 0.5f},                                 // body box
      {0, 100, 2, 1.0f + 8.0f * (1.0f - 88.0f / 108.0f)},  // far left in the band
      {100, 100, 1, 0.7f},                                 // inside: weight as extracted
      {152, 100, 2, 8.0f / 108.0f + 1.0f},                 // on the inner box's right edge
      {500, 500, 0, 0.7f},                                 // far from the face: as extracted
      {60, 40, 2, 3.0f},                                   // middle of the band
  };
  ImageInfo image;
  image.vecAlignFaces.push_back(AlignmentFaceInfo{QvRect{100, 100, 40, 40}, 1});
  for (const Case& c : cases) {
    SIFTFeature f{};
    f.fX = c.x;
    f.fY = c.y;
    f.fLocationWeight = 0.7f;
    image.vecFeatures.push_back(f);
  }
  FaceSwap::AssignFeatureLocationWeights(image);
  for (size_t k = 0; k < image.vecFeatures.size(); ++k) {
    EXPECT_EQ(image.vecFeatures[k].nLocationType, cases[k].type) << cases[k].x << "," << cases[k].y;
    EXPECT_NEAR(image.vecFeatures[k].fLocationWeight, cases[k].weight, 1e-4) << cases[k].x << "," << cases[k].y;
  }

  // Without faces every feature stays as extracted.
  ImageInfo bare = image;
  bare.vecAlignFaces.clear();
  for (SIFTFeature& f : bare.vecFeatures) f.nLocationType = 0, f.fLocationWeight = 1.0f;
  FaceSwap::AssignFeatureLocationWeights(bare);
  for (const SIFTFeature& f : bare.vecFeatures) {
    EXPECT_EQ(f.nLocationType, 0);
    EXPECT_EQ(f.fLocationWeight, 1.0f);
  }
}

TEST(AnalysisLocations, NearHitsTakeTheSmallestWeightOthersTheLargest) {
  // Faces (100, 100, 40, 40) and (60, 110, 40, 40): inner boxes
  // (88, 76, 64, 76) and (48, 86, 64, 76), outer boxes (-20, -20, 280, 160)
  // and (-60, -10, 280, 160).
  ImageInfo image;
  image.vecAlignFaces.push_back(AlignmentFaceInfo{QvRect{100, 100, 40, 40}, 1});
  image.vecAlignFaces.push_back(AlignmentFaceInfo{QvRect{60, 110, 40, 40}, 1});
  for (const auto& [x, y] : {std::pair{105.0f, 70.0f}, {0.0f, 100.0f}}) {
    SIFTFeature f{};
    f.fX = x;
    f.fY = y;
    f.fLocationWeight = 1.0f;
    image.vecFeatures.push_back(f);
  }
  FaceSwap::AssignFeatureLocationWeights(image);
  // (105, 70): above both inner boxes, d = 6 / 96 and 16 / 96: both near,
  // the smaller weight.
  EXPECT_EQ(image.vecFeatures[0].nLocationType, 2);
  EXPECT_NEAR(image.vecFeatures[0].fLocationWeight, 8.0f * 6.0f / 96.0f + 1.0f, 1e-4);
  // (0, 100): left of both, d = 88 / 108 (2.4815) and 48 / 108 (3): the larger.
  EXPECT_EQ(image.vecFeatures[1].nLocationType, 2);
  EXPECT_NEAR(image.vecFeatures[1].fLocationWeight, 3.0f, 1e-4);
}

// ---- scale conversions ----

TEST(AnalysisScale, RescaleFacesCutsMovesAndRoundsToEven) {
  Object object;
  engutil::BoostFace past;
  past.rect = QvRect{90, 10, 30, 20};
  past.rotatedRect = QvRect{1, 2, 3, 4};
  past.nNeighbors = 7;
  past.nPose = 3;
  past.nOrientation = 0;
  engutil::BoostFace left;
  left.rect = QvRect{-10, 5, 20, 20};
  engutil::BoostFace tie;
  tie.rect = QvRect{5, 7, 5, 7};
  std::vector<engutil::BoostFace> out(3);
  object->RescaleFaces({past, left, tie}, out, ImageScale{}, 100, 100);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ((std::vector<int>{out[0].rect.x, out[0].rect.y, out[0].rect.width, out[0].rect.height}),
            (std::vector<int>{90, 10, 10, 20}));  // cut at the image's edge
  EXPECT_EQ((std::vector<int>{out[0].rotatedRect.x, out[0].rotatedRect.width, out[0].nNeighbors, out[0].nPose,
                              out[0].nOrientation}),
            (std::vector<int>{1, 3, 7, 3, 0}));  // the other fields as they were
  EXPECT_EQ((std::vector<int>{out[1].rect.x, out[1].rect.width}), (std::vector<int>{0, 20}));  // width kept

  object->RescaleFaces({tie}, out, ImageScale{0.5f, 0.5f}, 100, 100);
  ASSERT_EQ(out.size(), 1u);
  // 2.5 -> 2, 3.5 -> 4 (ties to even).
  EXPECT_EQ((std::vector<int>{out[0].rect.x, out[0].rect.y, out[0].rect.width, out[0].rect.height}),
            (std::vector<int>{2, 4, 2, 4}));
}

TEST(AnalysisScale, PointsFeaturesFacesAndHomographies) {
  Object object;
  const ImageScale s{2.0f, 3.0f};
  QvPoint2D32f points[2] = {{1.5f, 2.0f}, {-1.0f, 4.0f}}, out[2] = {};
  object->RescaleFeatures(points, out, 2, s);
  EXPECT_EQ((std::vector<float>{out[0].x, out[0].y, out[1].x, out[1].y}), (std::vector<float>{3, 6, -2, 12}));
  object->RescaleFeatures(points, 2, s);
  EXPECT_EQ(points[1].y, 12.0f);
  std::vector<SIFTFeature> features(1);
  features[0].fX = 10.0f;
  features[0].fY = 10.0f;
  object->RescaleFeatures(features, s);
  EXPECT_EQ(features[0].fX, 20.0f);
  EXPECT_EQ(features[0].fY, 30.0f);

  // An analysis face of a 4000 x 3000 image (analysis 800 x 600) in its
  // original pixels; a face of an image that fits is left as it is.
  FaceInfo face;
  face.rcFace = QvRect{100, 50, 40, 30};
  object->RescaleFace(face, QvRect{0, 0, 4000, 3000});
  EXPECT_EQ((std::vector<int>{face.rcFace.x, face.rcFace.y, face.rcFace.width, face.rcFace.height}),
            (std::vector<int>{500, 250, 200, 150}));
  object->RescaleFace(face, QvRect{0, 0, 700, 500});
  EXPECT_EQ(face.rcFace.x, 500);

  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float H[9];
  object->RescaleHomography(identity, H, ImageScale{2, 2}, ImageScale{4, 4});
  EXPECT_EQ(std::vector<float>(H, H + 9), (std::vector<float>{2, 0, 0, 0, 2, 0, 0, 0, 1}));
  // A translation by (10, 5) between analysis images (scale 4) is one by
  // (40, 20) between the originals (scale 1 over the originals themselves).
  const float shift[9] = {1, 0, 10, 0, 1, 5, 0, 0, 1};
  object->RescaleHomography(shift, H, ImageScale{0.25f, 0.25f}, ImageScale{1, 1});
  EXPECT_EQ(std::vector<float>(H, H + 9), (std::vector<float>{4, 0, 10, 0, 4, 5, 0, 0, 1}));
  object->RescaleHomography(shift, H, ImageScale{4, 4}, ImageScale{4, 4});
  EXPECT_EQ(std::vector<float>(H, H + 9), (std::vector<float>{1, 0, 40, 0, 1, 20, 0, 0, 1}));
}

// ---- runs ----

// One more analysis run on `object` against `host`, its state logged in
// `log` (declared before the object, so that it outlives the run's thread);
// the state it sent.
FS_State RunOnce(Object& object, Host& host, StateLog& log) {
  const size_t before = log.states.size();
  EXPECT_EQ(object->Initialize(&host, &Host::Size, &Host::Buffer, &log, &StateLog::Callback), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
  EXPECT_TRUE(log.WaitFor(before + 1));
  std::lock_guard<std::mutex> lock(log.mutex);
  return log.states.size() > before ? log.states[before] : FS_State(-1);
}

int Percent(Object& object) {
  int percent = -1;
  EXPECT_EQ(object->GetAnalysisProgress(percent), S_OK);
  return percent;
}

TEST(AnalysisRun, WithoutImagesCompletesAtOnceWithoutTheHost) {
  StateLog log;
  Host host;
  {
    Object object;
    ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_DONE);
    EXPECT_EQ(Percent(object), 0);
  }
  EXPECT_EQ(host.TotalCalls(), 0);
  EXPECT_EQ(log.states, std::vector<FS_State>{FS_STATE_ANALYZE_DONE});  // exactly one
}

TEST(AnalysisRun, ImagesTheHostCannotGiveStayUnanalysedWithNothingHeld) {
  StateLog log;
  Host host;
  host.Add("size fails", analysis_host::Pattern(64, 48)).sizeAnswer = 0;
  host.Add("buffer fails", analysis_host::Pattern(64, 48)).bufferAnswer = 0;
  host.Add("good", analysis_host::Pattern(64, 48));
  {
    Object object;
    ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    int id = -1;
    for (const char* path : {"size fails", "buffer fails", "unknown to the host", "good"})
      ASSERT_EQ(object->AddImage(path, id), S_OK);
    EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_DONE);
    EXPECT_EQ(Percent(object), 100);
    for (int k = 0; k < 3; ++k) {
      const ImageInfo& image = object->Images()[size_t(k)];
      EXPECT_FALSE(image.bAnalyzed) << k;
      EXPECT_EQ(image.nWidth, 0) << k;
      EXPECT_EQ(image.pScaledImage, nullptr) << k;
      EXPECT_EQ(image.pPreviewImage, nullptr) << k;
      int count = -1;
      EXPECT_EQ(object->GetFaceInfoCount(k, count), E_FAIL);
    }
    EXPECT_TRUE(object->Images()[3].bAnalyzed);
    EXPECT_EQ(host.pictures["size fails"].bufferCalls, 0);
    EXPECT_EQ(host.pictures["buffer fails"].bufferCalls, 1);

    // Without image callbacks nothing is analysed and the run still completes.
    ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    ASSERT_EQ(object->AddImage("good", id), S_OK);
    ASSERT_EQ(object->Initialize(nullptr, nullptr, nullptr, &log, &StateLog::Callback), S_OK);
    ASSERT_EQ(object->Analyze(), S_OK);
    EXPECT_TRUE(log.WaitFor(2));
    EXPECT_FALSE(object->Images()[0].bAnalyzed);
  }
  EXPECT_EQ(log.states, (std::vector<FS_State>{FS_STATE_ANALYZE_DONE, FS_STATE_ANALYZE_DONE}));
}

TEST(AnalysisRun, ScalesCopiesAndPreviewOfSmallAndLargeImages) {
  StateLog log;
  Host host;
  const cv::Mat small = analysis_host::Pattern(700, 500), large = analysis_host::Pattern(4000, 3000);
  host.Add("small", small);
  host.Add("large", large);
  Object object;
  ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 1024), S_OK);
  int id = -1;
  ASSERT_EQ(object->AddImage("small", id), S_OK);
  ASSERT_EQ(object->AddImage("large", id), S_OK);
  EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_DONE);

  const ImageInfo& a = object->Images()[0];
  EXPECT_EQ((std::vector<int>{a.nWidth, a.nHeight, a.nScaledWidth, a.nScaledHeight}),
            (std::vector<int>{700, 500, 700, 500}));
  EXPECT_EQ(a.scale.fScaleX, 1.0f);
  EXPECT_EQ(a.scale.fScaleY, 1.0f);
  ASSERT_TRUE(a.pScaledImage && a.pPreviewImage);
  EXPECT_NE(a.pPreviewImage, a.pScaledImage);  // a preview of its own, a copy of the image
  EXPECT_EQ((std::vector<int>{a.pPreviewImage->width, a.pPreviewImage->height}), (std::vector<int>{700, 500}));
  EXPECT_EQ(a.pGreyImage, nullptr);  // photo mode keeps no grey copy
  for (int y = 0; y < 500; y += 97)
    EXPECT_EQ(std::memcmp(a.pScaledImage->imageData + size_t(y) * a.pScaledImage->rowStride, small.ptr(y), 2100), 0);
  // Features in the image's own pixels.
  ASSERT_FALSE(a.vecFeatures.empty());
  for (const SIFTFeature& f : a.vecFeatures) {
    EXPECT_TRUE(f.fX >= 0 && f.fX < 700 && f.fY >= 0 && f.fY < 500);
    EXPECT_EQ(f.nLocationType, 0);  // no faces in a pattern
  }

  const ImageInfo& b = object->Images()[1];
  EXPECT_EQ((std::vector<int>{b.nWidth, b.nHeight, b.nScaledWidth, b.nScaledHeight}),
            (std::vector<int>{4000, 3000, 800, 600}));
  EXPECT_EQ(b.scale.fScaleX, 5.0f);
  EXPECT_EQ(b.scale.fScaleY, 5.0f);
  ASSERT_TRUE(b.pScaledImage && b.pPreviewImage);
  EXPECT_EQ((std::vector<int>{b.pScaledImage->width, b.pScaledImage->height}), (std::vector<int>{800, 600}));
  EXPECT_EQ((std::vector<int>{b.pPreviewImage->width, b.pPreviewImage->height}), (std::vector<int>{1024, 768}));
  for (const SIFTFeature& f : b.vecFeatures) EXPECT_TRUE(f.fX < 800 && f.fY < 600);
  // Every pair matched: the first image's own entry, then the pair's; the
  // second gets the pair's reverse entry before its own.
  ASSERT_EQ(a.vecMatchInfo.size(), 2u);
  ASSERT_EQ(b.vecMatchInfo.size(), 2u);
  EXPECT_EQ(a.vecMatchInfo[0].nImageId, 0);
  EXPECT_EQ(a.vecMatchInfo[1].nImageId, 1);
  EXPECT_EQ(b.vecMatchInfo[0].nImageId, 0);
  EXPECT_EQ(b.vecMatchInfo[1].nImageId, 1);
  EXPECT_EQ(Percent(object), 100);
}

// A wide strip: fitted into the analysis copy's 800 x 800 it is reduced
// (to 800 x 200), and each of the four runs analyses no more than it must.
TEST(AnalysisRun, ResizeSettingOtherThanLinearTakesSuperSampling) {
  const cv::Mat picture = analysis_host::Pattern(1000, 250);
  engutil::QvImagePtr full(engutil::qvCreateImage(QvSize{1000, 250}, 8, 3));
  for (int y = 0; y < 250; ++y) std::memcpy(full->imageData + size_t(y) * full->rowStride, picture.ptr(y), 3000);
  for (const auto& [setting, mode] : {std::pair{0, int(IPPI_INTER_LINEAR)}, {1, int(IPPI_INTER_SUPER)}, {5, int(IPPI_INTER_SUPER)},
                                      {-1, int(IPPI_INTER_SUPER)}}) {
    StateLog log;
    Host host;
    host.Add("p", picture);
    Object object;
    ASSERT_EQ(object->SetAlignmentResizeMethod(AlignmentResizeMethod(setting)), S_OK);
    EXPECT_EQ(object->AnalysisResizeMode(), mode) << setting;
    ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 256), S_OK);
    int id = -1;
    ASSERT_EQ(object->AddImage("p", id), S_OK);
    EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_DONE);
    engutil::QvImagePtr expected(engutil::qvCreateImage(QvSize{800, 200}, 8, 3));
    ASSERT_EQ(engutil::ippiResize(full.get(), expected.get(), mode), 0);
    const QvImage* kept = object->Images()[0].pScaledImage;
    ASSERT_TRUE(kept);
    ASSERT_EQ((std::vector<int>{kept->width, kept->height}), (std::vector<int>{800, 200}));
    for (int y = 0; y < 200; ++y)
      ASSERT_EQ(std::memcmp(kept->imageData + size_t(y) * kept->rowStride,
                            expected->imageData + size_t(y) * expected->rowStride, 2400),
                0)
          << setting << " row " << y;
  }
}

TEST(AnalysisRun, CancelDuringTheFirstImageAnalysesItThenResets) {
  StateLog log;
  Host host;
  host.Add("0", analysis_host::Pattern(320, 240));
  host.Add("1", analysis_host::Pattern(320, 240));
  {
    Object object;
    host.onBuffer = [&](const std::string&) { object->CancelAnalyze(); };
    ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 256), S_OK);
    int id = -1;
    ASSERT_EQ(object->AddImage("0", id), S_OK);
    ASSERT_EQ(object->AddImage("1", id), S_OK);
    EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_CANCELED);
    EXPECT_EQ(host.pictures["0"].bufferCalls, 1);
    EXPECT_EQ(host.pictures["1"].sizeCalls, 0);  // the run stopped after the first image
    EXPECT_EQ(Percent(object), 0);
    ASSERT_EQ(object->Images().size(), 2u);
    for (const ImageInfo& image : object->Images()) {
      EXPECT_FALSE(image.bAnalyzed);
      EXPECT_TRUE(image.vecFeatures.empty());
      EXPECT_TRUE(image.vecMatchInfo.empty());
      EXPECT_EQ(image.pScaledImage, nullptr);
      EXPECT_EQ(image.pPreviewImage, nullptr);
    }
    EXPECT_EQ(object->Images()[1].strPath, "1");
    EXPECT_TRUE(object->Faces().empty());
    EXPECT_TRUE(object->PreviewFaces().empty());
    // Ids go on after the kept images.
    ASSERT_EQ(object->AddImage("2", id), S_OK);
    EXPECT_EQ(id, 2);
  }
  EXPECT_EQ(log.states, std::vector<FS_State>{FS_STATE_ANALYZE_CANCELED});
}

TEST(AnalysisRun, CancelDuringTheMatchingResetsAndReportsCancelled) {
  StateLog log;
  Host host;
  for (const char* path : {"0", "1", "2"}) host.Add(path, analysis_host::Pattern(320, 240));
  {
    Object object;
    int pairs = 0;
    object->SetPairAlignFunction([&](ImageAligner&, int, int, float*, const std::vector<IA_FeatureMatchInfo>*,
                                     std::vector<IA_FeatureMatchInfo>*, const QvPoint2D32f*) {
      if (++pairs == 1) object->CancelAnalyze();
      return int32_t(-1);
    });
    ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 256), S_OK);
    int id = -1;
    for (const char* path : {"0", "1", "2"}) ASSERT_EQ(object->AddImage(path, id), S_OK);
    EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_CANCELED);
    EXPECT_EQ(pairs, 1);  // no pair after the cancel
    for (const ImageInfo& image : object->Images()) {
      EXPECT_FALSE(image.bAnalyzed);
      EXPECT_TRUE(image.vecMatchInfo.empty());
    }
    EXPECT_EQ(host.pictures["2"].sizeCalls, 1);  // every image was analysed first
  }
  EXPECT_EQ(log.states, std::vector<FS_State>{FS_STATE_ANALYZE_CANCELED});
}

TEST(AnalysisRun, ALaterRunAnalysesOnlyNewImagesAndAppendsMatchEntries) {
  for (FS_SwapMode mode : {FS_SWAP_MODE_PHOTO, FS_SWAP_MODE_WEBCAM}) {
    StateLog log;
    Host host;
    host.Add("0", analysis_host::Pattern(320, 240));
    host.Add("1", analysis_host::Pattern(320, 240));
    Object object;
    ASSERT_EQ(object->NewSwapSession(mode, 256), S_OK);
    int id = -1;
    ASSERT_EQ(object->AddImage("0", id), S_OK);
    EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_DONE);
    ASSERT_EQ(object->Images()[0].vecMatchInfo.size(), 1u);
    // The webcam grey copies live only during their run.
    EXPECT_EQ(object->Images()[0].pGreyImage, nullptr);
    const QvImage* firstPreview = object->Images()[0].pPreviewImage;

    ASSERT_EQ(object->AddImage("1", id), S_OK);
    EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_DONE);
    EXPECT_EQ(host.pictures["0"].sizeCalls, 1) << mode;  // not analysed again
    EXPECT_EQ(host.pictures["1"].sizeCalls, 1) << mode;
    EXPECT_EQ(object->Images()[0].pPreviewImage, firstPreview);
    const ImageInfo& a = object->Images()[0];
    const ImageInfo& b = object->Images()[1];
    EXPECT_TRUE(a.bAnalyzed && b.bAnalyzed);
    // The first run's self entry stays first; the second run's follow.
    ASSERT_EQ(a.vecMatchInfo.size(), 3u) << mode;
    EXPECT_EQ((std::vector<int>{a.vecMatchInfo[0].nImageId, a.vecMatchInfo[1].nImageId, a.vecMatchInfo[2].nImageId}),
              (std::vector<int>{0, 0, 1}));
    ASSERT_EQ(b.vecMatchInfo.size(), 2u);
    if (mode != FS_SWAP_MODE_PHOTO) {
      // The earlier frame's grey copy was released after its run: the pair
      // is aligned by features, not by the motion between the frames.
      EXPECT_TRUE(a.vecMatchInfo[2].bFeatureAligned);
      EXPECT_FALSE(a.vecMatchInfo[2].bMotionAligned);
    }
    EXPECT_EQ(a.pGreyImage, nullptr);
    EXPECT_EQ(b.pGreyImage, nullptr);
  }
}

TEST(AnalysisRun, AutoswapPictureSavedPerImageIntoTheGivenFolderOnly) {
  char folder[] = "/tmp/faceswap_analysis_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  StateLog log;
  Host host;
  host.Add("0", analysis_host::Pattern(160, 120));
  host.Add("1", analysis_host::Pattern(160, 120));
  Object object;
  ASSERT_EQ(object->EnableDumpAutoswapInfo(true), S_OK);
  ASSERT_EQ(object->SetDebugDumpFolder(folder), S_OK);
  ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 128), S_OK);
  int id = -1;
  ASSERT_EQ(object->AddImage("0", id), S_OK);
  ASSERT_EQ(object->AddImage("1", id), S_OK);
  EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_DONE);
  EXPECT_EQ(object->AutoswapDumpImage(), nullptr);  // released after each image
  for (const char* name : {"debug_0.png", "debug_1.png"}) {
    const std::string path = std::string(folder) + "/" + name;
    const cv::Mat saved = picture_files::Read(path.c_str());
    EXPECT_EQ((std::vector<int>{saved.cols, saved.rows}), (std::vector<int>{160, 120})) << path;
    std::remove(path.c_str());
  }
  // Without a folder nothing is written (never at the file system's root).
  ASSERT_EQ(object->SetDebugDumpFolder(""), S_OK);
  ASSERT_EQ(object->AddImage("0", id), S_OK);
  EXPECT_EQ(RunOnce(object, host, log), FS_STATE_ANALYZE_DONE);
  EXPECT_TRUE(object->Images()[2].bAnalyzed);
  EXPECT_EQ(object->AutoswapDumpImage(), nullptr);
  EXPECT_EQ(rmdir(folder), 0);  // empty
}

}  // namespace analysis_test
