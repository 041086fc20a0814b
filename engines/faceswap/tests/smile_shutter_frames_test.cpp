// The smile shutter's frame hand-off and worker. The tests wait only on
// the documented state (busy, through IsSkipDetection) and hold the worker
// inside an analysis with a gate in the stand-in search, never on timing;
// every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "SmileShutterFixture.h"
#include "faceswap/models/smile/SmileShutter.h"

namespace {

// The shutter's types and the helpers.
using namespace shuttertest;

// Holds the worker inside an analysis until the test opens it.
class AnalysisGate {
 public:
  void Pass() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_cond.wait(hold, [&] { return m_open; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_open = true;
    m_cond.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_open = false;
};

// A stand-in scorer: the face at x == 8 smiles with score 7, others score 0.5.
uint32_t ScoreByPosition(const QvImage&, const QvRect& rect, yoska::QB_DetectFaceInfo& info, yoska::AlignFaceInfo&) {
  info.isSmile = rect.x == 8;
  info.score = info.isSmile ? 7.0f : 0.5f;
  return info.isSmile ? 1u : 0u;
}

TEST(SmileShutterFrames, BusyWorkerKeepsTheNewestFrameAndRefusedFramesDropIt) {
  SmileShutter shutter;
  AnalysisGate gate;
  shutter.faceSearchHook = [&](const QvImage&, std::vector<BoostFace>& faces) {
    gate.Pass();
    faces.push_back(DetectedFace(QvRect{20, 8, 16, 16}, 1));
  };
  shutter.faceScoreHook = ScoreByPosition;
  std::vector<uint8_t> pixels = GreyBgr(64, 48, 120);
  const QB_Image frame{64, 48, 64 * 3, 0, pixels.data()};

  ASSERT_EQ(shutter.DetectFrame(frame, 10 * kMs), S_OK);
  bool skip = false, detected = true;
  EXPECT_EQ(shutter.IsSkipDetection(skip), S_OK);
  EXPECT_TRUE(skip);  // set by the hand-off itself
  EXPECT_EQ(shutter.IsSmileDetected(detected), S_OK);
  EXPECT_FALSE(detected);
  EXPECT_EQ(shutter.DetectFrame(frame, 20 * kMs), S_OK);
  EXPECT_EQ(shutter.DetectFrame(frame, 30 * kMs), S_OK);  // replaces the one of 20 ms
  {
    engutil::PAutoLock hold(shutter.frameLock);
    EXPECT_EQ(shutter.pendingFrame.time, 30 * kMs);
    EXPECT_TRUE(shutter.pendingFrame.frame);
  }

  // Frames whose rows the copy would read past (or that have none): E_FAIL,
  // and the pending frame goes.
  std::vector<uint8_t> big(size_t(1282) * 64, 0);
  struct Refused {
    const char* name;
    QB_Image image;
  };
  const Refused refused[] = {
      {"YUY2 641 wide", QB_Image{641, 4, 1282, 2, big.data()}},
      {"YUY2 stride below 2 x width", QB_Image{64, 4, 127, 2, big.data()}},
      {"NV12 odd height", QB_Image{64, 47, 64, 1, big.data()}},
      {"NV12 odd width", QB_Image{63, 48, 64, 1, big.data()}},
      {"NV12 stride below width", QB_Image{64, 48, 63, 1, big.data()}},
      {"BGR24 stride 3w - 1", QB_Image{64, 48, 64 * 3 - 1, 0, big.data()}},
      {"no pixels", QB_Image{64, 48, 64 * 3, 0, nullptr}},
      {"width 0", QB_Image{0, 48, 64 * 3, 0, big.data()}},
      {"negative height", QB_Image{64, -2, 64 * 3, 0, big.data()}},
  };
  for (const Refused& r : refused) {
    ASSERT_EQ(shutter.DetectFrame(frame, 40 * kMs), S_OK) << r.name;
    EXPECT_EQ(shutter.DetectFrame(r.image, 50 * kMs), E_FAIL) << r.name;
    engutil::PAutoLock hold(shutter.frameLock);
    EXPECT_FALSE(shutter.pendingFrame.frame) << r.name;
    EXPECT_EQ(shutter.pendingFrame.time, -1) << r.name;
  }
  // Still busy with the first frame; the last frames only waited.
  EXPECT_EQ(shutter.IsSkipDetection(skip), S_OK);
  EXPECT_TRUE(skip);
  gate.Open();
  WaitIdle(shutter);
  EXPECT_EQ(ShutterTime(shutter), 10 * kMs);
  EXPECT_EQ(shutter.history.size(), 1u);

  // The next frame at the idle worker is analysed; strides of exactly one
  // row are taken.
  std::vector<uint8_t> yuy2(size_t(64) * 2 * 48, 100);
  ASSERT_EQ(shutter.DetectFrame(QB_Image{64, 48, 128, 2, yuy2.data()}, 60 * kMs), S_OK);
  WaitIdle(shutter);
  EXPECT_EQ(ShutterTime(shutter), 60 * kMs);
  ASSERT_EQ(shutter.DetectFrame(frame, 70 * kMs), S_OK);
  WaitIdle(shutter);
  EXPECT_EQ(ShutterTime(shutter), 70 * kMs);

  // A negative time is taken and never analysed.
  EXPECT_EQ(shutter.DetectFrame(frame, -5), S_OK);
  EXPECT_EQ(shutter.IsSkipDetection(skip), S_OK);
  EXPECT_FALSE(skip);
  EXPECT_EQ(ShutterTime(shutter), 70 * kMs);
}

TEST(SmileShutterFrames, FiredShutterKeepsItsFacesUntilInitialize) {
  SmileShutter shutter;
  yoska::QB_FaceList* none = nullptr;
  EXPECT_EQ(shutter.ReleaseFaceListPtr(none), S_OK);
  EXPECT_EQ(FaceCount(shutter), 0);
  int64_t untouched = 77;
  EXPECT_EQ(shutter.GetShutterFrameTime(untouched), E_FAIL);
  EXPECT_EQ(untouched, 77);

  ASSERT_EQ(shutter.Initialize(64, 48, yoska::kShutterModeAnySmile), S_OK);
  bool twoFaces = true;
  shutter.faceSearchHook = [&](const QvImage&, std::vector<BoostFace>& faces) {
    if (!twoFaces) return;
    faces.push_back(DetectedFace(QvRect{8, 8, 16, 16}, 1));
    faces.push_back(DetectedFace(QvRect{30, 8, 16, 16}, 1));
  };
  shutter.faceScoreHook = ScoreByPosition;
  std::vector<uint8_t> pixels = GreyBgr(64, 48, 120);
  const QB_Image frame{64, 48, 64 * 3, 0, pixels.data()};
  ASSERT_EQ(shutter.DetectFrame(frame, 5 * kMs), S_OK);
  WaitIdle(shutter);
  bool detected = false;
  EXPECT_EQ(shutter.IsSmileDetected(detected), S_OK);
  EXPECT_TRUE(detected);
  EXPECT_EQ(ShutterTime(shutter), 5 * kMs);
  std::vector<yoska::QB_DetectFaceInfo> faces;
  ASSERT_EQ(FaceCount(shutter, &faces), 2);
  EXPECT_TRUE(faces[0].isSmile);
  EXPECT_EQ(faces[0].rect.x, 8);
  EXPECT_FLOAT_EQ(faces[0].score, 7.0f);
  EXPECT_FALSE(faces[1].isSmile);

  // Fired: frames are taken and wait, none is analysed.
  twoFaces = false;
  ASSERT_EQ(shutter.DetectFrame(frame, 6 * kMs), S_OK);
  bool skip = true;
  EXPECT_EQ(shutter.IsSkipDetection(skip), S_OK);
  EXPECT_FALSE(skip);
  EXPECT_EQ(shutter.IsSmileDetected(detected), S_OK);
  EXPECT_TRUE(detected);
  EXPECT_EQ(ShutterTime(shutter), 5 * kMs);
  EXPECT_EQ(FaceCount(shutter), 2);

  ASSERT_EQ(shutter.Initialize(64, 48, yoska::kShutterModeGroup), S_OK);
  EXPECT_EQ(shutter.IsSmileDetected(detected), S_OK);
  EXPECT_FALSE(detected);
  EXPECT_EQ(FaceCount(shutter), 0);
  EXPECT_EQ(shutter.GetShutterFrameTime(untouched), E_FAIL);
  EXPECT_TRUE(shutter.history.empty());
  EXPECT_EQ(shutter.firstFrameTime, SmileShutter::kNoFrameTime);
}

TEST(SmileShutterFrames, HistoryLosesOneEntryPerAnalysisBeyondSixSeconds) {
  SmileShutter shutter;
  shutter.faceSearchHook = [](const QvImage&, std::vector<BoostFace>&) {};
  std::vector<uint8_t> pixels = GreyBgr(32, 32, 60);
  const QB_Image frame{32, 32, 32 * 3, 0, pixels.data()};
  struct Step {
    int64_t ms;
    size_t entries;
    int64_t oldestMs;
  };
  const Step steps[] = {{0, 1, 0},       {2000, 2, 0},    {4000, 3, 0},     {6000, 4, 0},
                        {6500, 4, 2000}, {8000, 5, 2000}, {20000, 5, 4000}};
  for (const Step& step : steps) {
    ASSERT_EQ(shutter.DetectFrame(frame, step.ms * kMs), S_OK);
    WaitIdle(shutter);
    ASSERT_EQ(shutter.history.size(), step.entries) << step.ms;
    EXPECT_EQ(shutter.history.front().time, step.oldestMs * kMs) << step.ms;
  }
  // Face-less frames: a result with its time, no face, not fired; each
  // lengthens the streak.
  const SmileDetectionResult& last = shutter.history.back();
  EXPECT_EQ(last.time, 20000 * kMs);
  EXPECT_TRUE(last.faces.empty());
  EXPECT_FALSE(last.detected);
  EXPECT_EQ(last.smilingMean, 0.0f);
  EXPECT_EQ(shutter.streak, 7);
  EXPECT_EQ(shutter.firstFrameTime, 0);
}

TEST(SmileShutterFrames, FrameOfAnotherFormatIsAnalysedWithoutFaces) {
  SmileShutter shutter;
  bool searched = false;
  shutter.faceSearchHook = [&](const QvImage&, std::vector<BoostFace>&) { searched = true; };
  std::vector<uint8_t> pixels(16 * 16 * 4, 50);
  ASSERT_EQ(shutter.DetectFrame(QB_Image{16, 16, 64, 9, pixels.data()}, 3 * kMs), S_OK);
  WaitIdle(shutter);
  EXPECT_EQ(ShutterTime(shutter), 3 * kMs);
  EXPECT_EQ(FaceCount(shutter), 0);
  EXPECT_FALSE(searched);
}

TEST(SmileShutterFrames, FailedAnalysisClearsBusyAndTheWorkerServesOn) {
  std::unique_ptr<SmileShutter> shutter(new SmileShutter);
  bool fail = true;
  shutter->faceSearchHook = [&](const QvImage&, std::vector<BoostFace>& faces) {
    if (fail) throw std::bad_alloc();
    faces.push_back(DetectedFace(QvRect{8, 8, 16, 16}, 1));
  };
  shutter->faceScoreHook = ScoreByPosition;
  std::vector<uint8_t> pixels = GreyBgr(64, 48, 120);
  const QB_Image frame{64, 48, 64 * 3, 0, pixels.data()};
  ASSERT_EQ(shutter->DetectFrame(frame, 5 * kMs), S_OK);
  WaitIdle(*shutter);
  int64_t time = 11;
  EXPECT_EQ(shutter->GetShutterFrameTime(time), E_FAIL);  // a reset result
  EXPECT_EQ(time, 11);
  EXPECT_EQ(FaceCount(*shutter), 0);
  bounded::Within("Reset after a failed analysis", [&] { shutter->Reset(); });

  fail = false;
  ASSERT_EQ(shutter->DetectFrame(frame, 8 * kMs), S_OK);
  WaitIdle(*shutter);
  EXPECT_EQ(ShutterTime(*shutter), 8 * kMs);
  EXPECT_EQ(FaceCount(*shutter), 1);
  bounded::Within("destroying the shutter", [&] { shutter.reset(); });
}

// Frames of a face whose brightness the stand-in scorer reads as its smile:
// the shutter fires on the first frame the rule accepts and keeps its time.
TEST(SmileShutterFrames, RecordedSequenceFiresOnTheFirstAcceptedFrame) {
  SmileShutter shutter;
  shutter.EnableDumpFaceFrame(true);  // the picture is composed on the worker too
  const int w = 640, h = 480;
  // The bright square found on the detection image (320 x 240).
  shutter.faceSearchHook = [](const QvImage& reduced, std::vector<BoostFace>& faces) {
    int x0 = reduced.width, y0 = reduced.height, x1 = -1, y1 = -1;
    for (int y = 0; y < reduced.height; ++y)
      for (int x = 0; x < reduced.width; ++x)
        if (reduced.imageData[int64_t{y} * reduced.rowStride + x] > 50) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 >= 0) faces.push_back(DetectedFace(QvRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1}, 1));
  };
  // Score (mean of the face's middle - 100) / 10 on the frame; a smile above 0.
  shutter.faceScoreHook = [](const QvImage& image, const QvRect& rect, yoska::QB_DetectFaceInfo& info,
                             yoska::AlignFaceInfo&) -> uint32_t {
    int64_t sum = 0, count = 0;
    for (int y = rect.y + rect.height / 4; y < rect.y + rect.height * 3 / 4; ++y)
      for (int x = rect.x + rect.width / 4; x < rect.x + rect.width * 3 / 4; ++x, ++count)
        sum += image.imageData[int64_t{y} * image.rowStride + x];
    info.score = (float(sum) / float(count) - 100.0f) / 10.0f;
    info.isSmile = info.score > 0.0f;
    return info.isSmile ? 1u : 0u;
  };
  // NV12: the Y plane (background 20, the face a 128-pixel square), then
  // neutral chroma.
  auto nv12 = [&](uint8_t level) {
    std::vector<uint8_t> frame(size_t(w) * h * 3 / 2, 128);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        frame[size_t(y) * w + x] = (x >= 200 && x < 328 && y >= 160 && y < 288) ? level : 20;
    return frame;
  };
  // Levels 100 (score 0), 100, 130 (3: a smile, but the frame before had
  // none), 140 (4: the same smiling face as before, >= 3 fires), 200.
  const uint8_t levels[] = {100, 100, 130, 140, 200};
  std::vector<bool> firedAfter;
  for (size_t i = 0; i < sizeof(levels); ++i) {
    std::vector<uint8_t> frame = nv12(levels[i]);
    ASSERT_EQ(shutter.DetectFrame(QB_Image{w, h, w, 1, frame.data()}, int64_t(i) * 100 * kMs), S_OK);
    WaitIdle(shutter);
    bool detected = false;
    shutter.IsSmileDetected(detected);
    firedAfter.push_back(detected);
  }
  EXPECT_EQ(firedAfter, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(ShutterTime(shutter), 300 * kMs);
  std::vector<yoska::QB_DetectFaceInfo> faces;
  ASSERT_EQ(FaceCount(shutter, &faces), 1);
  EXPECT_NEAR(faces[0].score, 4.0f, 0.01f);
  EXPECT_NEAR(faces[0].rect.x, 200, 2);
  EXPECT_NEAR(faces[0].rect.width, 128, 4);
}

// One thread pushes frames while another polls every query and switches
// the dump: each published result is a frame that was pushed, in order, and
// the face list always holds that result's one face.
TEST(SmileShutterFrames, CallersPushAndPollBesideTheWorker) {
  SmileShutter shutter;
  shutter.faceSearchHook = [](const QvImage&, std::vector<BoostFace>& faces) {
    faces.push_back(DetectedFace(QvRect{4, 4, 8, 8}, 1));
  };
  shutter.faceScoreHook = ScoreByPosition;  // never smiles at x 4: nothing fires
  std::vector<uint8_t> pixels = GreyBgr(24, 24, 80);
  const QB_Image frame{24, 24, 24 * 3, 0, pixels.data()};
  constexpr int kFrames = 200;
  std::atomic<bool> pushed{false};
  std::vector<int64_t> seen;
  bounded::Within("pushing and polling", [&] {
    std::thread pusher([&] {
      for (int i = 1; i <= kFrames; ++i) EXPECT_EQ(shutter.DetectFrame(frame, i * kMs), S_OK);
      pushed = true;
    });
    bool on = false;
    while (!pushed) {
      int64_t time = -1;
      if (shutter.GetShutterFrameTime(time) == S_OK && (seen.empty() || seen.back() != time)) seen.push_back(time);
      bool flag = true;
      shutter.IsSmileDetected(flag);
      EXPECT_FALSE(flag);
      shutter.IsSkipDetection(flag);
      std::vector<yoska::QB_DetectFaceInfo> faces;
      const int32_t count = FaceCount(shutter, &faces);
      EXPECT_TRUE(count == 0 || (count == 1 && faces[0].rect.x == 4)) << count;
      shutter.EnableDumpFaceFrame(on = !on);
    }
    pusher.join();
  });
  WaitIdle(shutter);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], kMs);
    EXPECT_LE(seen[i], kFrames * kMs);
    if (i > 0) {
      EXPECT_GT(seen[i], seen[i - 1]);
    }
  }
  EXPECT_FALSE(shutter.history.empty());
  EXPECT_LE(shutter.history.size(), size_t(kFrames));
}

}  // namespace
