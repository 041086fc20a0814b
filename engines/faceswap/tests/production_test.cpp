// Production on the engine object: the production base and size, runs on
// the background thread against a host serving pictures by path (requests
// counted) with a stand-in alignment (end states, output and union mask,
// the replayed decisions, cancellation), and a run with the real image-mode
// alignment that refines the stored homography at original size.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"
#include "AlignSession.h"
#include "AnalysisHost.h"
#include "GroupFaces.h"
#include "RefinePair.h"
#include "StateLog.h"
#include "SwapObject.h"

namespace production_test {

using namespace yoska;
using analysis_host::Host;
using engutil::QvImagePtr;
using refine_pair::ExpectRefineDumpsAndRemove;
using swap_object::Object;

// Analysis and preview 160 x 120; originals twice that.
constexpr int kW = 160, kH = 120, kScale = 2, kOW = kW * kScale, kOH = kH * kScale;

cv::Mat Picture(int k, int width, int height) {
  cv::Mat m(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) m.at<cv::Vec3b>(y, x)[c] = uchar(40 + (x * 3 + y * 5 + c + k * 50) % 150);
  return m;
}

// Copied row by row, as the image's stride may differ from the Mat's. The result owns its pixels
// and does not depend on the source afterwards.
cv::Mat ToMat(const QvImage* image) {
  cv::Mat m(image->height, image->width, CV_8UC3);
  for (int y = 0; y < image->height; ++y)
    std::memcpy(m.ptr(y), image->imageData + ptrdiff_t(y) * image->rowStride, size_t(image->width) * 3);
  return m;
}

// Both views share the Mat's memory, so the Mat must stay alive and keep its size until the run
// has reported its state.
YK_Image View(cv::Mat& m) { return YK_Image{m.cols, m.rows, int32_t(m.step), 0, m.data}; }
YK_MaskImage MaskView(cv::Mat& m) { return YK_MaskImage{m.cols, m.rows, int32_t(m.step), 0, m.data}; }

// Size and type are compared first because cv::norm throws on arrays that do not match.
bool Same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Every sample of m is v.
bool AllAre(const cv::Mat& m, int v) { return Same(m, cv::Mat(m.size(), m.type(), cv::Scalar::all(v))); }

// `images` images of `rects.size()` people: face i of image k has id
// k * n + i, group face i (the base image's own face ids being 0 ... n - 1)
// and lists every image's face of person i. Rectangles are original pixels;
// the host serves "k.jpg" at 320 x 240.
struct Scene {
  StateLog log;  // outlives the engine's thread
  // Also declared before the engine object: members are destroyed in reverse order, so the engine
  // goes while the host it calls still exists.
  Host host;
  Object s;
  int n = 0;

  // Stands in for a finished analysis: sizes, the analysed flag and the faces are written straight
  // into the engine's records, so a test can start production at once.
  Scene(int images, const std::vector<QvRect>& rects) {
    int id = -1;
    EXPECT_EQ(s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    EXPECT_EQ(s->Initialize(&host, &Host::Size, &Host::Buffer, &log, &StateLog::Callback), S_OK);
    n = int(rects.size());
    for (int k = 0; k < images; ++k) {
      const std::string path = std::to_string(k) + ".jpg";
      EXPECT_EQ(s->AddImage(path.c_str(), id), S_OK);
      host.Add(path, Picture(k, kOW, kOH));
      // The reference is used only within this round, since the next AddImage may move the stored
      // images.
      ImageInfo& image = s->Images().back();
      image.nWidth = kOW;
      image.nHeight = kOH;
      image.bAnalyzed = true;
      for (int i = 0; i < n; ++i)
        group_faces::AddPersonFace(*s.p, image, i, rects[size_t(i)], group_faces::PersonFaceIds(images, n, i));
    }
  }

  // Base image 0, every face swapped for its own in image `from`.
  void SwapAllFrom(int from) {
    // The base comes first because choosing it builds the swap list that the updates then change.
    // With three people and `from` = 1, base faces 0, 1, 2 get swap faces 3, 4, 5.
    EXPECT_EQ(s->SetProductionBaseImage(0), S_OK);
    for (int i = 0; i < n; ++i) s->UpdateFaceSwapList(i, from * n + i, from, FS_COMPOSITE_BY_IMAGE);
  }

  // Starts one run and blocks until its state arrives. The number of states is taken before the
  // start, so a quick run cannot be missed, and exactly one new state is expected.
  FS_State Run(YK_Image out, YK_MaskImage mask) {
    size_t before = 0;
    {
      // Held only for the count. The background thread needs the same mutex to log its state, so
      // holding it while waiting would block the run.
      std::lock_guard<std::mutex> lock(log.mutex);
      before = log.states.size();
    }
    EXPECT_EQ(s->GetProductionCompositeImageEx(out, mask), S_OK);
    EXPECT_TRUE(log.WaitFor(before + 1));
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.states.size(), before + 1);
    return log.states.back();
  }
};

// The stand-in alignment: paints the swap face's rectangle white in the
// composite and the mask and records what each call was given; answers
// results[call] (S_OK past the list).
struct StubAlign {
  struct Call {
    // The fields hold the arguments as they were on entry, so a test can see which decisions the
    // engine passed in.
    int swapFace;
    ImageEqualizationMode equalization;
    bool compute, pure, fallback;
    float H[9];
    int32_t workingSize;
  };
  std::vector<HRESULT> results;
  std::vector<Call> calls;

  // The function keeps `this`, so the stub must stay where it is until the last run has finished.
  void Install(FaceSwap* s) {
    s->SetSwapAlignFunction([this, s](const CompositeAction& entry, QvImage* composite, float* H, bool compute,
                                      QvImage* labels, ImageEqualizationMode& equalization, bool& pure,
                                      bool& fallback) {
      Call call{entry.nSwapFaceIndex, equalization, compute, pure, fallback, {}, s->WorkingSize()};
      // Copied by value: the pointer belongs to the engine, and its contents may change after the
      // call.
      std::memcpy(call.H, H, sizeof(call.H));
      calls.push_back(call);
      const QvRect r = s->Faces()[size_t(entry.nSwapFaceIndex)].rcFace;
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
          std::memset(composite->imageData + ptrdiff_t(y) * composite->rowStride + 3 * x, 255, 3);
          labels->imageData[ptrdiff_t(y) * labels->rowStride + x] = 255;
        }
      // The current call is already in the list, so its answer is at size() - 1. With results
      // {S_OK, -1, S_OK} the second call gets -1.
      return calls.size() <= results.size() ? results[calls.size() - 1] : S_OK;
    });
  }
};

// The squares do not overlap and all fit into 320 x 240, so the union mask's area is the plain sum
// of theirs. Their growing sides make the order by size the same as the order by id.
const std::vector<QvRect> kThree = {{20, 20, 40, 40}, {120, 20, 60, 60}, {220, 20, 80, 80}};

// The fills 9 and 7 occur neither in the pictures nor in a finished mask, so any byte that was not
// written can be recognised.
cv::Mat Output() { return cv::Mat(kOH, kOW, CV_8UC3, cv::Scalar(9, 9, 9)); }
cv::Mat Mask() { return cv::Mat(kOH, kOW, CV_8UC1, cv::Scalar(7)); }

// ---- the production base and size ----

TEST(FaceSwapProduction, BaseImageSwitchesTheListAndGivesTheOriginalSize) {
  // Follows the base image through its states: none chosen, a refused id, a first choice, the same
  // id again and a different one. The swap list and the undo history must follow only real
  // changes.
  Scene scene(2, kThree);
  int width = -1, height = -1;
  EXPECT_EQ(scene.s->GetProductionImageSize(width, height), E_FAIL);
  // Only ids 0 and 1 exist. The refused id must leave the base at -1.
  EXPECT_EQ(scene.s->SetProductionBaseImage(5), E_FAIL);
  EXPECT_EQ(scene.s->BaseImageId(), -1);

  // A size that no other image has, so the answer can only come from image 1's own record.
  scene.s->Images()[1].nWidth = 333;
  scene.s->Images()[1].nHeight = 222;
  ASSERT_EQ(scene.s->SetProductionBaseImage(1), S_OK);
  EXPECT_EQ(scene.s->BaseImageId(), 1);
  ASSERT_EQ(scene.s->SwapList().size(), 3u);
  // A fresh list pairs each base face with itself, which is how an entry says that nothing is
  // swapped.
  for (const CompositeAction& entry : scene.s->SwapList()) {
    EXPECT_EQ(entry.nBaseImageIndex, 1);
    EXPECT_EQ(entry.nSwapFaceIndex, entry.nBaseFaceIndex);
  }
  EXPECT_EQ(scene.s->GetProductionImageSize(width, height), S_OK);
  EXPECT_EQ(width, 333);
  EXPECT_EQ(height, 222);

  // The same id again keeps the list; another one restarts the history.
  scene.s->UpdateFaceSwapList(3, 0, 0, FS_COMPOSITE_BY_IMAGE);
  // Undo needs a recorded step, so one is pushed by hand; without it the later loss of the history
  // could not be seen.
  AM_UserAction step;
  step.nType = 1;
  step.vecSwapList = scene.s->SwapList();
  scene.s->PushElementIntoActionQueue(step);
  ASSERT_EQ(scene.s->SetProductionBaseImage(1), S_OK);
  // Still the face set above, not 3, which a rebuilt list would hold.
  EXPECT_EQ(scene.s->SwapList().front().nSwapFaceIndex, 0);
  bool can = false;
  EXPECT_EQ(scene.s->CanUndo(can), S_OK);
  EXPECT_TRUE(can);
  ASSERT_EQ(scene.s->SetProductionBaseImage(0), S_OK);
  EXPECT_EQ(scene.s->CanUndo(can), S_OK);
  EXPECT_FALSE(can);
  EXPECT_EQ(scene.s->GetProductionImageSize(width, height), S_OK);
  EXPECT_EQ(width, kOW);
  EXPECT_EQ(height, kOH);
}

// ---- runs ----

TEST(FaceSwapProduction, UnswappedListOrFacelessBaseGivesTheBase) {
  {
    Scene scene(2, kThree);
    StubAlign stub;
    stub.Install(scene.s.p);
    ASSERT_EQ(scene.s->SetProductionBaseImage(0), S_OK);
    cv::Mat out = Output(), mask = Mask();
    EXPECT_EQ(scene.Run(View(out), MaskView(mask)), FS_STATE_PRODUCTION_DONE);
    EXPECT_TRUE(Same(out, scene.host.pictures["0.jpg"].bgr));
    EXPECT_EQ(cv::countNonZero(mask), 0);
    EXPECT_TRUE(stub.calls.empty());
    // Image 1 is not fetched at all, since no entry takes a face from it.
    EXPECT_EQ(scene.host.pictures["1.jpg"].bufferCalls, 0);
  }
  {
    // An empty list: a copy at the original size, else a failure that
    // writes nothing.
    Scene scene(2, {});
    ASSERT_EQ(scene.s->SetProductionBaseImage(1), S_OK);
    ASSERT_TRUE(scene.s->SwapList().empty());
    cv::Mat out = Output(), mask = Mask();
    EXPECT_EQ(scene.Run(View(out), MaskView(mask)), FS_STATE_PRODUCTION_DONE);
    EXPECT_TRUE(Same(out, scene.host.pictures["1.jpg"].bgr));
    EXPECT_EQ(cv::countNonZero(mask), 0);
    // One row short of the original. The run must fail without a scaled or cut copy, and both
    // buffers keep their fill.
    cv::Mat small(kOH - 1, kOW, CV_8UC3, cv::Scalar(9, 9, 9)), smallMask(kOH - 1, kOW, CV_8UC1, cv::Scalar(7));
    EXPECT_EQ(scene.Run(View(small), MaskView(smallMask)), FS_STATE_PRODUCTION_FAILED);
    EXPECT_TRUE(AllAre(small, 9));
    EXPECT_TRUE(AllAre(smallMask, 7));
  }
}

TEST(FaceSwapProduction, RefusedRunsWriteNothing) {
  struct Case {
    const char* what;
    int outWidth, maskWidth;
    bool setBase, baseServed;
  } cases[] = {
      {"no base image", kOW, kOW, false, true},
      {"base image not served", kOW, kOW, true, false},
      {"output of another size", kOW + 2, kOW + 2, true, true},
      {"mask of another size", kOW, kOW - 1, true, true},
  };
  for (const Case& c : cases) {
    Scene scene(2, kThree);
    StubAlign stub;
    stub.Install(scene.s.p);
    if (c.setBase) scene.SwapAllFrom(1);
    // An answer of 0 makes the host refuse the picture although it knows the path.
    scene.host.pictures["0.jpg"].bufferAnswer = c.baseServed ? 1 : 0;
    cv::Mat out(kOH, c.outWidth, CV_8UC3, cv::Scalar(9, 9, 9)), mask(kOH, c.maskWidth, CV_8UC1, cv::Scalar(7));
    EXPECT_EQ(scene.Run(View(out), MaskView(mask)), FS_STATE_PRODUCTION_FAILED) << c.what;
    EXPECT_TRUE(AllAre(out, 9)) << c.what;
    EXPECT_TRUE(AllAre(mask, 7)) << c.what;
    EXPECT_TRUE(stub.calls.empty()) << c.what;
    // The working size must be back at 0 after a refusal as well.
    EXPECT_EQ(scene.s->WorkingSize(), 0) << c.what;
  }
}

TEST(FaceSwapProduction, FacesComposeInListOrderWithTheUnionMask) {
  Scene scene(2, kThree);
  StubAlign stub;
  stub.Install(scene.s.p);
  scene.SwapAllFrom(1);
  cv::Mat out = Output(), mask = Mask();
  EXPECT_EQ(scene.Run(View(out), MaskView(mask)), FS_STATE_PRODUCTION_DONE);
  ASSERT_EQ(stub.calls.size(), 3u);
  // Swap faces 3, 4, 5 belong to base faces with sides of 40, 60 and 80.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stub.calls[size_t(i)].swapFace, 3 + i);  // smallest base face first
  const cv::Mat& base = scene.host.pictures["0.jpg"].bgr;
  for (const QvRect& r : kThree) {
    EXPECT_EQ(out.at<cv::Vec3b>(r.y + 1, r.x + 1), cv::Vec3b(255, 255, 255));
    // The last pixel of each rectangle, so a mask that is one row or column short fails.
    EXPECT_EQ(mask.at<uchar>(r.y + r.height - 1, r.x + r.width - 1), 255);
  }
  // 1600 + 3600 + 6400 = 11600. A mask holding only the last face would count 6400.
  EXPECT_EQ(cv::countNonZero(mask), 40 * 40 + 60 * 60 + 80 * 80);
  // Row 200 lies below all three rectangles, so it must show the untouched base.
  EXPECT_EQ(out.at<cv::Vec3b>(200, 10), base.at<cv::Vec3b>(200, 10));
  // Nothing recorded for undo, the list unchanged.
  bool can = true;
  EXPECT_EQ(scene.s->CanUndo(can), S_OK);
  EXPECT_FALSE(can);
  EXPECT_EQ(scene.s->SwapList()[0].nSwapFaceIndex, 3);
}

TEST(FaceSwapProduction, UndeliverableSwapImageKeepsThatFace) {
  // Faces 0 and 2 from image 1, face 1 from image 2, which cannot be had.
  Scene scene(3, kThree);
  StubAlign stub;
  stub.Install(scene.s.p);
  scene.SwapAllFrom(1);
  // Person 1 in image 2 has the id 2 * 3 + 1 = 7. The update replaces the choice that SwapAllFrom
  // made for base face 1.
  scene.s->UpdateFaceSwapList(1, 2 * 3 + 1, 2, FS_COMPOSITE_BY_IMAGE);
  scene.host.pictures["2.jpg"].bufferAnswer = 0;
  cv::Mat out = Output(), mask = Mask();
  // A swap picture that cannot be had skips its face but does not fail the run, unlike a missing
  // base image.
  EXPECT_EQ(scene.Run(View(out), MaskView(mask)), FS_STATE_PRODUCTION_DONE);
  ASSERT_EQ(stub.calls.size(), 2u);
  // The picture was asked for once and not retried.
  EXPECT_EQ(scene.host.pictures["2.jpg"].bufferCalls, 1);
  const QvRect r = kThree[1];
  EXPECT_EQ(out.at<cv::Vec3b>(r.y + 5, r.x + 5), scene.host.pictures["0.jpg"].bgr.at<cv::Vec3b>(r.y + 5, r.x + 5));
  EXPECT_EQ(mask.at<uchar>(r.y + 5, r.x + 5), 0);
  // Face 2 comes after the skipped one, so this shows that the loop went on.
  EXPECT_EQ(out.at<cv::Vec3b>(kThree[2].y + 5, kThree[2].x + 5), cv::Vec3b(255, 255, 255));
}

TEST(FaceSwapProduction, FailedAlignmentGoesOnAndFails) {
  Scene scene(2, kThree);
  StubAlign stub;
  // The middle face fails, so the test sees both that a later face is still handled and that its
  // success does not hide the failure.
  stub.results = {S_OK, -1, S_OK};
  stub.Install(scene.s.p);
  scene.SwapAllFrom(1);
  cv::Mat out = Output(), mask = Mask();
  EXPECT_EQ(scene.Run(View(out), MaskView(mask)), FS_STATE_PRODUCTION_FAILED);
  ASSERT_EQ(stub.calls.size(), 3u);
  // The output is delivered in spite of the failed state, including what the failing call had
  // painted.
  for (const QvRect& r : kThree) EXPECT_EQ(out.at<cv::Vec3b>(r.y + 1, r.x + 1), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(scene.s->WorkingSize(), 0);
}

TEST(FaceSwapProduction, CancelStopsBeforeTheOutput) {
  struct Case {
    const char* what;
    // The host's callback cancels while a picture is being requested. During "0.jpg" no face has
    // been started, so no alignment runs. During "1.jpg" the first face is under way and is still
    // aligned, and the run stops before the second.
    const char* cancelAtPath;  // the request during which the host cancels
    size_t calls;
  } cases[] = {{"while the base loads", "0.jpg", 0}, {"after the first face", "1.jpg", 1}};
  for (const Case& c : cases) {
    Scene scene(2, kThree);
    StubAlign stub;
    stub.Install(scene.s.p);
    scene.SwapAllFrom(1);
    FaceSwap* engine = scene.s.p;
    scene.host.onBuffer = [&](const std::string& path) {
      if (path == c.cancelAtPath) engine->CancelProduction();
    };
    cv::Mat out = Output(), mask = Mask();
    EXPECT_EQ(scene.Run(View(out), MaskView(mask)), FS_STATE_PRODUCTION_CANCELED) << c.what;
    EXPECT_EQ(stub.calls.size(), c.calls) << c.what;
    // In the second case one face was already composed, but a cancelled run must not deliver a
    // partial picture.
    EXPECT_TRUE(AllAre(out, 9)) << c.what;
    EXPECT_EQ(scene.s->WorkingSize(), 0) << c.what;
    // The next start clears the flag.
    scene.host.onBuffer = nullptr;
    // With the flag still set this run would end as cancelled too. The same buffers can be reused
    // because Run returns only after the state has arrived.
    EXPECT_EQ(scene.Run(View(out), MaskView(mask)), FS_STATE_PRODUCTION_DONE) << c.what;
  }
}

TEST(FaceSwapProduction, ReplayUsesTheRecordedChoices) {
  Scene scene(2, kThree);
  StubAlign stub;
  stub.Install(scene.s.p);
  scene.SwapAllFrom(1);
  // A reference to the engine's own list, so the edits below are what the run replays.
  std::vector<CompositeAction>& list = scene.s->SwapList();
  // A plain shift by (8, -4), easy to tell from a computed or empty matrix.
  const float fixed[9] = {1, 0, 8, 0, 1, -4, 0, 0, 1};
  list[0].bEqualized = true;
  list[0].bUsePureFaceHomography = true;
  list[1].bEqualized = false;
  list[1].bFaceAlignFallback = true;
  list[1].bHasPreviewHomography = true;
  std::memcpy(list[1].fHomography, fixed, sizeof(fixed));
  list[2].fHomography[2] = 5;  // no preview homography: not used
  // Set opposite to entry 0, which has pure on and fallback off. If the run used the engine's
  // settings instead of the entry's, the first call would show it.
  scene.s->UsePureFaceHomography() = false;
  scene.s->FaceAlignFallback() = true;
  ASSERT_EQ(scene.s->SetCompositeByFaceMode(FS_COMPOSITE_BY_FACE), S_OK);
  // The working size as the state arrives: the host's own callback.
  struct Seen {
    explicit Seen(FaceSwap* e) : engine(e) {}
    FaceSwap* engine;
    int32_t workingSize = -1;
    StateLog log;
    static void Callback(void* self, FS_State state) {
      auto* seen = static_cast<Seen*>(self);
      // Read before the state is passed on: the log wakes the waiting test, and a later reading
      // could miss a reset that came too late.
      seen->workingSize = seen->engine->WorkingSize();
      StateLog::Callback(&seen->log, state);
    }
  } seen(scene.s.p);
  ASSERT_EQ(scene.s->Initialize(&scene.host, &Host::Size, &Host::Buffer, &seen, &Seen::Callback), S_OK);
  cv::Mat out = Output(), mask = Mask();
  ASSERT_EQ(scene.s->GetProductionCompositeImageEx(View(out), MaskView(mask)), S_OK);
  ASSERT_TRUE(seen.log.WaitFor(1));
  EXPECT_EQ(seen.log.states[0], FS_STATE_PRODUCTION_DONE);
  // The reset comes before the report, so a host that reacts to the state already sees 0.
  EXPECT_EQ(seen.workingSize, 0);

  ASSERT_EQ(stub.calls.size(), 3u);
  const StubAlign::Call& a = stub.calls[0];
  const StubAlign::Call& b = stub.calls[1];
  const StubAlign::Call& c = stub.calls[2];
  // The recorded flag becomes an explicit choice: true gives APPLY and false gives NONE, so the
  // alignment does not decide again.
  EXPECT_EQ(a.equalization, EQUALIZATION_APPLY);
  EXPECT_EQ(b.equalization, EQUALIZATION_NONE);
  EXPECT_TRUE(a.pure);
  EXPECT_FALSE(a.fallback);
  EXPECT_FALSE(b.pure);
  EXPECT_TRUE(b.fallback);
  // A stored preview homography switches the computation off and is handed over bit for bit.
  EXPECT_FALSE(b.compute);
  EXPECT_EQ(std::memcmp(b.H, fixed, sizeof(fixed)), 0);
  EXPECT_TRUE(a.compute);
  EXPECT_TRUE(c.compute);
  // Entry 2 has no preview homography, so the stray 5 in its matrix must not get through.
  for (float v : c.H) EXPECT_EQ(v, 0.0f);
  // The working size is 1 while a run is aligning and 0 outside it.
  for (const StubAlign::Call& call : stub.calls) EXPECT_EQ(call.workingSize, 1);
  // The engine's own decisions and mode come back.
  EXPECT_FALSE(scene.s->UsePureFaceHomography());
  EXPECT_TRUE(scene.s->FaceAlignFallback());
  // Starts at the other mode, so a call that wrote nothing would fail the check below.
  FS_CompositeFaceMode mode = FS_COMPOSITE_BY_IMAGE;
  EXPECT_EQ(scene.s->GetCompositeByFaceMode(mode), S_OK);
  EXPECT_EQ(mode, FS_COMPOSITE_BY_FACE);
  // Restore the logging callback before the scene's log goes.
  ASSERT_EQ(scene.s->Initialize(&scene.host, &Host::Size, &Host::Buffer, &scene.log, &StateLog::Callback), S_OK);
}

TEST(FaceSwapProduction, SwapImageIsRequestedForEachFace) {
  Scene scene(2, kThree);
  StubAlign stub;
  stub.Install(scene.s.p);
  scene.SwapAllFrom(1);
  // Base face 1 is paired with itself in image 0, which leaves it as it is.
  scene.s->UpdateFaceSwapList(1, 1, 0, FS_COMPOSITE_BY_IMAGE);  // kept: not requested for it
  cv::Mat out = Output(), mask = Mask();
  EXPECT_EQ(scene.Run(View(out), MaskView(mask)), FS_STATE_PRODUCTION_DONE);
  // Faces 0 and 2 both come from image 1 and each asks for it again: the picture is not kept
  // between faces.
  EXPECT_EQ(scene.host.pictures["1.jpg"].bufferCalls, 2);
  EXPECT_EQ(scene.host.pictures["0.jpg"].bufferCalls, 1);
}

TEST(FaceSwapProduction, PlainStartWritesTheOutputAndRunsInARowEachReport) {
  Scene scene(2, kThree);
  StubAlign stub;
  stub.Install(scene.s.p);
  scene.SwapAllFrom(1);
  cv::Mat empty;
  // An output without size is refused by the call itself, so no run starts and no state is logged.
  EXPECT_EQ(scene.s->GetProductionCompositeImage(View(empty)), E_FAIL);
  cv::Mat out = Output();
  ASSERT_EQ(scene.s->GetProductionCompositeImage(View(out)), S_OK);
  // Started without waiting for the first run. Both must be carried out and each must report, so
  // neither request may be dropped or merged.
  ASSERT_EQ(scene.s->GetProductionCompositeImage(View(out)), S_OK);
  ASSERT_TRUE(scene.log.WaitFor(2));
  {
    std::lock_guard<std::mutex> lock(scene.log.mutex);
    EXPECT_EQ(scene.log.states, (std::vector<FS_State>{FS_STATE_PRODUCTION_DONE, FS_STATE_PRODUCTION_DONE}));
  }
  // Read only after both states are in, as the runs write into this buffer from their own thread.
  EXPECT_EQ(out.at<cv::Vec3b>(kThree[0].y + 1, kThree[0].x + 1), cv::Vec3b(255, 255, 255));
}

// ---- the real alignment at original size ----

// The refinement pair served by the host: the stored preview homography is
// a pixel off the candidate's true move, the entry's choice the image
// alignment without equalisation.
struct RefinedRun {
  refine_pair::JitteredPair j;
  StateLog log;
  Host host;

  // Only `refine` differs between two objects, so a difference in their results comes from the
  // refinement alone.
  explicit RefinedRun(bool refine) {
    FaceSwap& s = *j.s.p;
    EXPECT_EQ(s.Initialize(&host, &Host::Size, &Host::Buffer, &log, &StateLog::Callback), S_OK);
    host.Add("0.jpg", ToMat(j.base.get()));
    host.Add("1.jpg", ToMat(j.candidate.get()));
    for (int k = 0; k < 2; ++k) {
      s.Images()[size_t(k)].bAnalyzed = true;
      // The faces are held in two lists, and both copies get the same group and features so that
      // they agree.
      for (std::vector<FaceInfo>* list : {&s.Faces(), &s.PreviewFaces()}) {
        FaceInfo& face = (*list)[size_t(k)];
        face.nGroupFaceId = 0;
        // Image 0's face is drawn at (200, 150) without an offset and image 1's is moved by (3,
        // 2), so the features follow the candidate's shift.
        const FaceInfo drawn = align_session::MakeFace({200, 150}, 0, {k * 3.0f, k * 2.0f});
        std::copy(drawn.ptFeature, drawn.ptFeature + 7, face.ptFeature);
      }
    }
    s.SetRefineImageAlignment(refine);
    // The order matters: choosing the base builds the list, the update selects face 1 for face 0,
    // and only then is there an entry to receive the homography.
    EXPECT_EQ(s.SetProductionBaseImage(0), S_OK);
    s.UpdateFaceSwapList(0, 1, 1, FS_COMPOSITE_BY_IMAGE);
    CompositeAction& entry = s.SwapList()[0];
    // Without this flag the run would ignore the matrix and compute its own.
    entry.bHasPreviewHomography = true;
    std::memcpy(entry.fHomography, j.H, sizeof(j.H));
  }
  FS_State Run(cv::Mat& out, cv::Mat& mask) {
    EXPECT_EQ(j.s->GetProductionCompositeImageEx(View(out), MaskView(mask)), S_OK);
    EXPECT_TRUE(log.WaitFor(1));
    // Takes the first state logged, so an object is good for one run.
    return log.states.at(0);
  }
  // The mean absolute difference to the base inside the mask.
  double Error(const cv::Mat& out, const cv::Mat& mask) {
    cv::Mat diff;
    cv::absdiff(out, host.pictures["0.jpg"].bgr, diff);
    // Averages only where the mask is set; pixels outside it equal the base and would pull the
    // error towards 0.
    const cv::Scalar mean = cv::mean(diff, mask);
    return (mean[0] + mean[1] + mean[2]) / 3.0;
  }
};

TEST(FaceSwapProduction, ImageModeRunRefinesTheStoredHomographyAndDumps) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/faceswap_production_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  RefinedRun refined(true);
  refined.j.s->SetDebugDumpFolder(folder);
  refined.j.s->EnableDumpRefineAlignmentInfo(true);
  cv::Mat out(300, 400, CV_8UC3, cv::Scalar(9, 9, 9)), mask(300, 400, CV_8UC1, cv::Scalar(7));
  EXPECT_EQ(refined.Run(out, mask), FS_STATE_PRODUCTION_DONE);
  // One aligned face, one dump.
  EXPECT_EQ(refined.j.s->DumpCounter(), 1);
  ExpectRefineDumpsAndRemove(folder);
  // The candidate moved by the refined homography lands on the base's own
  // pixels; by the stored one it stays a pixel off.
  ASSERT_GT(cv::countNonZero(mask), 40 * 40);
  const double error = refined.Error(out, mask);

  // The comparison run: same pair and same stored matrix with refinement off. Its error shows that
  // the pair can reveal a one-pixel offset at all.
  RefinedRun stored(false);
  cv::Mat out2(300, 400, CV_8UC3, cv::Scalar(9, 9, 9)), mask2(300, 400, CV_8UC1, cv::Scalar(7));
  EXPECT_EQ(stored.Run(out2, mask2), FS_STATE_PRODUCTION_DONE);
  EXPECT_EQ(stored.j.s->DumpCounter(), 0);
  ASSERT_GT(cv::countNonZero(mask2), 40 * 40);
  const double storedError = stored.Error(out2, mask2);
  // The limits leave a wide gap, 0.5 against 2.0, so small changes in interpolation do not matter.
  // Each check prints the other run's error for comparison.
  EXPECT_LT(error, 0.5) << storedError;
  EXPECT_GT(storedError, 2.0) << error;
}

}  // namespace production_test
