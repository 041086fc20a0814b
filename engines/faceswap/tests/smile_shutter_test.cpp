// The smile shutter: the trigger rule on chosen histories, the detection
// pass on a stand-in face search and scorer, and the shutter's own search
// and scorer on a portrait.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "FailingAlloc.h"
#include "SmileShutterFixture.h"
#include "faceswap/models/smile/SmileShutter.h"
#include "platform/PngJpeg.h"

namespace {

// The shutter's types and the helpers.
using namespace shuttertest;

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

// A reduced copy or a mouth crop that cannot be allocated (FailingAlloc's
// posix_memalign, counting only images of that size): the pass finds no
// face, or leaves the face unscored and not smiling; the frame still gets
// its result.
TEST(SmileShutterPass, FailedImagesGiveNoFaceOrAnUnscoredOne) {
  SmileShutter& shutter = SharedShutter();
  shutter.faceSearchHook = [](const QvImage&, std::vector<BoostFace>& faces) {
    faces.push_back(DetectedFace(QvRect{8, 8, 32, 32}, 1));
  };
  std::vector<uint8_t> pixels = GreyBgr(64, 48, 90);
  struct Case {
    const char* name;
    failalloc::SizeFilter image;
    size_t faces;
  };
  const Case cases[] = {
      {"the 64 x 48 reduced copy", [](size_t bytes) { return bytes == 64 * 48; }, 0},
      {"the 96 x 96 mouth crop", [](size_t bytes) { return bytes == 96 * 96; }, 1},
  };
  for (const Case& c : cases) {
    yoska::TParam_DetectSmile item;
    item.frame.reset(new yoska::FrameImage(QB_Image{64, 48, 64 * 3, 0, pixels.data()}));
    item.time = 7 * kMs;
    failalloc::FailAfter(0, c.image);
    shutter.DetectSmileFromImage(item);
    EXPECT_TRUE(failalloc::Failed()) << c.name;
    failalloc::FailNone();
    EXPECT_EQ(item.result.time, 7 * kMs) << c.name;
    ASSERT_EQ(item.result.faces.size(), c.faces) << c.name;
    EXPECT_TRUE(item.result.smilingFaces.empty()) << c.name;
    if (c.faces == 1) {
      EXPECT_EQ(item.result.faces[0].score, 0.0f);
      EXPECT_EQ(item.result.faces[0].rect.width, 32);
    }
  }
  shutter.faceSearchHook = nullptr;
  shutter.alignInfos.clear();
}

// The shutter's own face search and scorer on the portrait of the test data
// (512 x 512, decoded without OpenCV): the face is found on the copy
// reduced to 320 x 320 with the rotated search on, and comes back in frame
// coordinates, classified on its crop with an alignment record.
TEST(SmileShutterPass, PortraitFaceIsFoundAndScoredOnTheWorker) {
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
