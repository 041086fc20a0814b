// The smile shutter: the trigger rule on chosen histories, the detection
// pass on a stand-in face search and scorer, and the frame hand-off to the
// worker. Tests of the worker wait only on the documented state (busy,
// through IsSkipDetection) and hold the worker inside an analysis with a
// gate in the stand-in search, never on timing; every wait is bounded.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Bounded.h"
#include "faceswap/SmileDetector/SmileShutter.h"
#include "platform/PngJpeg.h"

namespace {

using yoska::BoostFace;
using yoska::DetectFaceInfo;
using yoska::QB_Image;
using yoska::QvImage;
using yoska::QvRect;
using yoska::SmileDetectionResult;
using yoska::SmileShutter;

constexpr int64_t kMs = 10000;  // 100 ns units per millisecond

// A result of faces with these scores; the smiling ones flagged, means as
// the pass makes them.
SmileDetectionResult ShutterResult(int64_t timeMs, const std::vector<float>& scores,
                                   const std::vector<bool>& smiling) {
  SmileDetectionResult r;
  r.time = timeMs * kMs;
  float smilingSum = 0.0f, sum = 0.0f;
  for (size_t i = 0; i < scores.size(); ++i) {
    DetectFaceInfo face{};
    face.score = scores[i];
    face.isSmile = smiling[i];
    r.faces.push_back(face);
    if (smiling[i]) {
      r.smilingFaces.push_back(int32_t(i));
      smilingSum += scores[i];
    }
    sum += scores[i];
  }
  if (!scores.empty()) {
    r.smilingMean = smilingSum / float(scores.size());
    r.scoreMean = sum / float(scores.size());
  }
  return r;
}

// One shutter for the rule and the pass (they do not use the worker), made
// once: its detectors are costly to build.
SmileShutter& SharedShutter() {
  static SmileShutter shutter;
  return shutter;
}

TEST(SmileShutterRule, TriggerTable) {
  struct Case {
    const char* name;
    int32_t sensitivity;
    yoska::ShutterMode mode;
    std::vector<SmileDetectionResult> history;
    int32_t streakBefore;
    SmileDetectionResult result;
    bool fires;
    int32_t streakAfter;
  };
  const SmileDetectionResult oneOfTwoBefore = ShutterResult(8500, {3.0f, 0.2f}, {true, false});  // mean 1.5
  const SmileDetectionResult oneOfTwoLonger = ShutterResult(7000, {3.0f, 0.2f}, {true, false});
  const std::vector<Case> cases = {
      {"no face: no fire, the streak grows", 1, 0, {}, 0, ShutterResult(100, {}, {}), false, 1},
      {"mode 1 fires on one smiler of three", 1, 1, {}, 0, ShutterResult(100, {-3.0f, -1.0f, 0.1f}, {false, false, true}),
       true, 0},
      {"two smilers 7 and 6: mean 6.5 > 6", 1, 0, {}, 0, ShutterResult(100, {7.0f, 6.0f}, {true, true}), true, 1},
      {"two smilers at level 0 (T0 10) wait", 0, 0, {}, 0, ShutterResult(100, {7.0f, 6.0f}, {true, true}), false, 1},
      {"one smiler at 0.5 fires at level 4 (T0 0)", 4, 0, {}, 0, ShutterResult(100, {0.5f}, {true}), true, 1},
      {"one smiler of two at 4: no previous result", 1, 0, {}, 2, ShutterResult(9000, {4.0f, 0.5f}, {true, false}),
       false, 3},
      {"one smiler of two at 4: previous mean 1.5, streak 3", 1, 0, {oneOfTwoBefore}, 2,
       ShutterResult(9000, {4.0f, 0.5f}, {true, false}), true, 3},
      {"one smiler of two: streak only 2", 1, 0, {oneOfTwoBefore}, 1, ShutterResult(9000, {4.0f, 0.5f}, {true, false}),
       false, 2},
      {"one smiler of two: previous mean 1.4", 1, 0, {ShutterResult(8500, {2.8f, 0.2f}, {true, false})}, 2,
       ShutterResult(9000, {4.0f, 0.5f}, {true, false}), false, 3},
      {"one smiler of two: the previous had two", 1, 0, {ShutterResult(8500, {2.0f, 2.0f}, {true, true})}, 2,
       ShutterResult(9000, {4.0f, 0.5f}, {true, false}), false, 3},
      {"3 then 4 all smiling at 4: step 7, streak 1", 1, 0, {ShutterResult(8500, {4.0f, 4.0f, 4.0f}, {true, true, true})},
       0, ShutterResult(9000, {4.0f, 4.0f, 4.0f, 4.0f}, {true, true, true, true}), false, 1},
      {"3 then 4 all smiling at 4: step 7, streak 3", 1, 0, {ShutterResult(8500, {4.0f, 4.0f, 4.0f}, {true, true, true})},
       2, ShutterResult(9000, {4.0f, 4.0f, 4.0f, 4.0f}, {true, true, true, true}), true, 3},
      {"4 then 4 all smiling at 4: the same group fires", 1, 0,
       {ShutterResult(8500, {4.0f, 4.0f, 4.0f, 4.0f}, {true, true, true, true})}, 0,
       ShutterResult(9000, {4.0f, 4.0f, 4.0f, 4.0f}, {true, true, true, true}), true, 1},
      {"a face-less entry 0.9 s back is passed over", 1, 0, {oneOfTwoLonger, ShutterResult(8100, {}, {})}, 2,
       ShutterResult(9000, {4.0f, 0.5f}, {true, false}), true, 3},
      {"a face-less entry 1.2 s back ends the search", 1, 0, {oneOfTwoLonger, ShutterResult(7800, {}, {})}, 2,
       ShutterResult(9000, {4.0f, 0.5f}, {true, false}), false, 3},
      // The streak's floor at level 1 is 0 - (3^t - 1): -2 after 1 s, -8 after 2 s.
      {"floor -2 at 1 s: -1.9 keeps the streak", 1, 0, {}, 4, ShutterResult(1000, {-1.9f}, {false}), false, 5},
      {"floor -2 at 1 s: -2.1 ends it", 1, 0, {}, 4, ShutterResult(1000, {-2.1f}, {false}), false, 0},
      {"floor -8 at 2 s: -7.9 keeps the streak", 1, 0, {}, 4, ShutterResult(2000, {-7.9f}, {false}), false, 5},
      {"floor -8 at 2 s: -8.1 ends it", 1, 0, {}, 4, ShutterResult(2000, {3.0f, -8.1f}, {true, false}), false, 0},
  };
  SmileShutter& shutter = SharedShutter();
  for (const Case& c : cases) {
    shutter.sensitivity = c.sensitivity;
    shutter.history.assign(c.history.begin(), c.history.end());
    shutter.streak = c.streakBefore;
    shutter.firstFrameTime = 0;
    EXPECT_EQ(shutter.JudgeIsDetectedSmile(c.mode, c.result), c.fires) << c.name;
    EXPECT_EQ(shutter.streak, c.streakAfter) << c.name;
  }
  shutter.sensitivity = 1;
  shutter.history.clear();
  shutter.streak = 0;
  EXPECT_FLOAT_EQ(yoska::s_smile_shutter_param[1][0], 6.0f);
  EXPECT_FLOAT_EQ(yoska::s_smile_shutter_param[2][3], -0.5f);
}

// A grey BGR24 frame of w x h.
std::vector<uint8_t> GreyBgr(int w, int h, uint8_t value) { return std::vector<uint8_t>(size_t(w) * h * 3, value); }

BoostFace DetectedFace(QvRect rect, int32_t orientation, QvRect rotated = QvRect{0, 0, 0, 0}) {
  BoostFace face;
  face.rect = rect;
  face.rotatedRect = rotated;
  face.nOrientation = orientation;
  return face;
}

TEST(SmileShutterPass, CandidatesTurnedFacesAndEntriesLeftZero) {
  SmileShutter& shutter = SharedShutter();
  // In the 320 x 240 detection image of a 640 x 480 frame (factor 2 back).
  BoostFace own = DetectedFace(QvRect{20, 20, 40, 40}, 1);
  own.combinedFaces.push_back({QvRect{25, 25, 40, 40}, QvRect{0, 0, 0, 0}, 2, 7});    // no image: skipped
  own.combinedFaces.push_back({QvRect{30, 30, 40, 40}, QvRect{0, 0, 0, 0}, 2, 1});    // does not smile
  own.combinedFaces.push_back({QvRect{60, 20, 40, 40}, QvRect{0, 0, 0, 0}, 2, 1});    // smiles
  own.combinedFaces.push_back({QvRect{100, 20, 40, 40}, QvRect{0, 0, 0, 0}, 2, 1});   // not reached
  const std::vector<BoostFace> found = {
      own,
      DetectedFace(QvRect{100, 100, 30, 30}, 7),                         // no image: left zero
      DetectedFace(QvRect{150, 100, 0, 30}, 1),                          // no area: left zero
      DetectedFace(QvRect{200, 100, 30, 30}, 1),                         // does not smile
      DetectedFace(QvRect{10, 150, 40, 40}, 2, QvRect{50, 160, 40, 40}), // turned +30, smiles
  };
  QvRect reducedSeen{0, 0, 0, 0};
  shutter.faceSearchHook = [&](const QvImage& reduced, std::vector<BoostFace>& faces) {
    reducedSeen = QvRect{0, 0, reduced.width, reduced.height};
    faces = found;
  };
  struct Call {
    const QvImage* image;
    QvRect rect;
  };
  std::vector<Call> calls;
  shutter.faceScoreHook = [&](const QvImage& image, const QvRect& rect, yoska::QB_DetectFaceInfo& info,
                              yoska::AlignFaceInfo& align) -> uint32_t {
    calls.push_back({&image, rect});
    align.cropX = rect.x;  // marks whose record it is
    info.score = float(rect.x) / 10.0f;
    info.smileScore = 1.0f;
    const bool smiles = rect.x == 120 || image.width != 640;
    info.isSmile = smiles;
    return smiles ? 1u : 0u;
  };
  std::vector<uint8_t> pixels = GreyBgr(640, 480, 90);
  yoska::TParam_DetectSmile item;
  item.frame.reset(new yoska::FrameImage(QB_Image{640, 480, 640 * 3, 0, pixels.data()}));
  item.time = 1234 * kMs;
  shutter.firstFrameTime = 0;
  shutter.streak = 0;
  shutter.history.clear();
  shutter.DetectSmileFromImage(item);
  shutter.faceSearchHook = nullptr;
  shutter.faceScoreHook = nullptr;

  EXPECT_EQ(reducedSeen.width, 320);
  EXPECT_EQ(reducedSeen.height, 240);
  const SmileDetectionResult& r = item.result;
  ASSERT_EQ(r.faces.size(), 5u);
  ASSERT_EQ(shutter.alignInfos.size(), 5u);
  EXPECT_EQ(r.smilingFaces, (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(r.time, 1234 * kMs);

  // Face 0: its own crop, the second candidate, the third (which smiles).
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].rect.x, 40);
  EXPECT_EQ(calls[1].rect.x, 60);
  EXPECT_EQ(calls[2].rect.x, 120);
  const DetectFaceInfo& f0 = r.faces[0];
  EXPECT_TRUE(f0.isSmile);
  EXPECT_TRUE(f0.fromCandidate);
  EXPECT_EQ(f0.orientation, 1);
  EXPECT_EQ(f0.rectInImage.x, 120);
  EXPECT_EQ(f0.rectInImage.width, 80);
  EXPECT_EQ(f0.rect.x, 120);  // the frame rectangle of the candidate
  EXPECT_EQ(f0.rect.y, 40);
  EXPECT_EQ(shutter.alignInfos[0].cropX, 120);  // the candidate's record

  for (size_t i : {size_t(1), size_t(2)}) {
    const DetectFaceInfo& zero = r.faces[i];
    EXPECT_EQ(zero.rect.width, 0) << i;
    EXPECT_FALSE(zero.isSmile) << i;
    EXPECT_EQ(zero.score, 0.0f) << i;
    EXPECT_EQ(zero.orientation, 0) << i;
    EXPECT_EQ(shutter.alignInfos[i].cropX, 0) << i;
  }
  EXPECT_FALSE(r.faces[3].isSmile);
  EXPECT_FALSE(r.faces[3].fromCandidate);
  EXPECT_EQ(r.faces[3].rect.x, 400);

  // The turned face is classified on the frame turned by +30 degrees, in
  // its turned-image rectangle, and keeps its frame rectangle.
  const Call& turned = calls.back();
  EXPECT_EQ(turned.image, item.frame->GetClockwiseRotateImage());
  EXPECT_EQ(turned.rect.x, 100);
  EXPECT_EQ(turned.rect.y, 320);
  const DetectFaceInfo& f4 = r.faces[4];
  EXPECT_EQ(f4.orientation, 2);
  EXPECT_FALSE(f4.fromCandidate);
  EXPECT_EQ(f4.rectInImage.x, 100);
  EXPECT_EQ(f4.rect.x, 20);
  EXPECT_EQ(f4.rect.y, 300);

  EXPECT_FLOAT_EQ(r.smilingMean, (12.0f + 10.0f) / 5.0f);
  EXPECT_FLOAT_EQ(r.scoreMean, (12.0f + 40.0f + 10.0f) / 5.0f);
  EXPECT_FALSE(r.detected);  // 2 of 5 smile and nothing came before
  EXPECT_EQ(shutter.streak, 1);
  shutter.alignInfos.clear();
}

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

// Until the worker has published and cleared busy.
void WaitIdle(SmileShutter& shutter) {
  bounded::Within("the worker going idle", [&] {
    bool skip = true;
    while (skip) {
      shutter.IsSkipDetection(skip);
      if (skip) sched_yield();
    }
  });
}

int64_t ShutterTime(SmileShutter& shutter) {
  int64_t time = -99;
  EXPECT_EQ(shutter.GetShutterFrameTime(time), S_OK);
  return time;
}

int32_t FaceCount(SmileShutter& shutter, std::vector<yoska::QB_DetectFaceInfo>* faces = nullptr) {
  yoska::QB_FaceList* list = nullptr;
  EXPECT_EQ(shutter.GetFaceListPtr(list), S_OK);
  if (!list) return -1;
  const int32_t count = list->count;
  if (faces) faces->assign(list->faces, list->faces + count);
  EXPECT_EQ(shutter.ReleaseFaceListPtr(list), S_OK);
  EXPECT_EQ(list, nullptr);
  return count;
}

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

// The shutter's own face search and scorer on the portrait of the test data
// (512 x 512, decoded without OpenCV): the face is found on the copy
// reduced to 320 x 320 with the rotated search on, and comes back in frame
// coordinates, classified on its crop with an alignment record.
TEST(SmileShutterFrames, PortraitFaceIsFoundAndScoredOnTheWorker) {
  std::ifstream in(VX_PORTRAIT, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vxpngjpeg::RgbaImage rgba;
  ASSERT_TRUE(vxpngjpeg::DecodePng(bytes.data(), bytes.size(), vxpngjpeg::DecodeLimits{}, &rgba)) << VX_PORTRAIT;
  ASSERT_EQ(rgba.width, 512u);
  ASSERT_EQ(rgba.height, 512u);
  std::vector<uint8_t> bgr(size_t(512) * 512 * 3);
  for (size_t y = 0; y < 512; ++y)
    for (size_t x = 0; x < 512; ++x)
      for (size_t c = 0; c < 3; ++c) bgr[(y * 512 + x) * 3 + c] = rgba.pixels[y * rgba.RowBytes() + x * 4 + 2 - c];

  SmileShutter shutter;
  ASSERT_EQ(shutter.DetectFrame(QB_Image{512, 512, 512 * 3, 0, bgr.data()}, 42 * kMs), S_OK);
  WaitIdle(shutter);
  EXPECT_EQ(ShutterTime(shutter), 42 * kMs);
  EXPECT_FLOAT_EQ(shutter.faceDetector.m_fRotateDegree, 30.0f);
  const SmileDetectionResult& last = shutter.history.back();
  ASSERT_FALSE(last.faces.empty());
  ASSERT_EQ(shutter.alignInfos.size(), last.faces.size());
  // The largest face: in the upper middle of the photo, with eyes fitted.
  size_t largest = 0;
  for (size_t i = 1; i < last.faces.size(); ++i)
    if (last.faces[i].rect.width > last.faces[largest].rect.width) largest = i;
  const DetectFaceInfo& face = last.faces[largest];
  EXPECT_GE(face.rect.width, 60);
  const int cx = face.rect.x + face.rect.width / 2, cy = face.rect.y + face.rect.height / 2;
  EXPECT_GT(cx, 128);
  EXPECT_LT(cx, 384);
  EXPECT_GT(cy, 40);
  EXPECT_LT(cy, 300);
  EXPECT_NE(face.score, 0.0f);
  const yoska::AlignFaceInfo& align = shutter.alignInfos[largest];
  EXPECT_LT(align.leftEye.x, align.rightEye.x);
}

}  // namespace
