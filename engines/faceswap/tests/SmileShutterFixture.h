// Helpers of the smile shutter's tests: frames, stand-in faces, and waits
// on the shutter's documented state (busy, through IsSkipDetection) that
// are bounded, never timed.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <vector>

#include "Bounded.h"
#include "faceswap/models/smile/SmileShutter.h"

namespace shuttertest {

using yoska::BoostFace;
using yoska::DetectFaceInfo;
using yoska::QB_Image;
using yoska::QvImage;
using yoska::QvRect;
using yoska::SmileDetectionResult;
using yoska::SmileShutter;

constexpr int64_t kMs = 10000;  // 100 ns units per millisecond

// A grey BGR24 frame of w x h.
inline std::vector<uint8_t> GreyBgr(int w, int h, uint8_t value) { return std::vector<uint8_t>(size_t(w) * h * 3, value); }

inline BoostFace DetectedFace(QvRect rect, int32_t orientation, QvRect rotated = QvRect{0, 0, 0, 0}) {
  BoostFace face;
  face.rect = rect;
  face.rotatedRect = rotated;
  face.nOrientation = orientation;
  return face;
}

// Until the worker has published and cleared busy.
inline void WaitIdle(SmileShutter& shutter) {
  bounded::Within("the worker going idle", [&] {
    bool skip = true;
    while (skip) {
      shutter.IsSkipDetection(skip);
      if (skip) sched_yield();
    }
  });
}

inline int64_t ShutterTime(SmileShutter& shutter) {
  int64_t time = -99;
  EXPECT_EQ(shutter.GetShutterFrameTime(time), S_OK);
  return time;
}

inline int32_t FaceCount(SmileShutter& shutter, std::vector<yoska::QB_DetectFaceInfo>* faces = nullptr) {
  yoska::QB_FaceList* list = nullptr;
  EXPECT_EQ(shutter.GetFaceListPtr(list), S_OK);
  if (!list) return -1;
  const int32_t count = list->count;
  if (faces) faces->assign(list->faces, list->faces + count);
  EXPECT_EQ(shutter.ReleaseFaceListPtr(list), S_OK);
  EXPECT_EQ(list, nullptr);
  return count;
}

}  // namespace shuttertest
