// The face engine's face detector: the utility library's multi-pose boosted
// detector (engutil/face/BoostFaceDetector.h) as the engine's analysis uses
// it. It loads one cascade file twice, for all five poses (the upright
// pass) and for poses 1 to 3 (the passes over the copies turned by -30 and
// +30 degrees), searches on the calling thread with no time budget, and
// answers nonzero for a search done and 0 for an image it cannot take.
//
// One analysing thread uses a detector at a time; each analysing object
// owns its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engutil/face/BoostFaceDetector.h"
#include "face/base/use_opencv.h"

namespace face {
inline namespace VX_FACE_NS {

using BoostFace = engutil::BoostFace;
using BoostOrientation = engutil::BoostOrientation;
using BoostPose = engutil::BoostPose;
using BoostParameter = engutil::BoostDetectParam;

// The cascade file of a module at `modulePath`: the path cut after its last
// slash or backslash, then "/Selvan.cade" (so the separator comes twice);
// "/Selvan.cade" for a path without a separator, and an empty path for a
// null path or one of 1024 characters or more.
std::string CascadePathBeside(const char* modulePath);
// The cascade file beside the module that holds this code, as the dynamic
// loader names it; empty when the loader does not know the module.
std::string ModuleCascadePath();

class BoostFaceDetector {
 public:
  // The side of the smallest window the search reports a face at (the
  // upright pass's minimum; the turned passes' is larger): no face it finds
  // is smaller, as the faces it averages from windows are not.
  static constexpr int32_t kSmallestFace = 20;

  // Loads the cascade beside the module, and the eye cascade
  // "SelvanEyes.cade" beside that. Never fails: without a readable cascade
  // every detection succeeds with no faces; without the eye cascade every
  // face the search finds is kept.
  BoostFaceDetector();
  // The same from the cascade file at `cascadePath`.
  explicit BoostFaceDetector(const std::string& cascadePath);
  BoostFaceDetector(const BoostFaceDetector&) = delete;
  BoostFaceDetector& operator=(const BoostFaceDetector&) = delete;

  // The faces of an 8-bit grey image are added to `faces` and the whole
  // list goes through the final merge; a face found where the eye cascade
  // finds no eye in its upper part (a chin over a shirt, a patch of cloth)
  // is not added. Nonzero on success; 0, `faces`
  // untouched, for a null image or one of other than one channel, and 0
  // when the sum images cannot be had.
  int DetectGreyImage(std::vector<BoostFace>& faces, const TqImage* image);
  // The same for a three-channel (blue, green, red) image, searched as its
  // grey copy.
  int DetectColorImage(std::vector<BoostFace>& faces, const TqImage* image);

  // The canvas of a turned copy of the last grey detection (orientation 0:
  // -30 degrees, 2: +30 degrees), corners filled; valid until the next
  // detection or FreeResources. Null for orientation 1 or before any.
  const TqImage* RotatedImage(BoostOrientation nOrientation) const;
  // Frees the sum images and canvases; the next detection grows them again.
  void FreeResources() { m_detector.FreeResources(); }

  void SetEnableDebugMode(bool bEnable) { m_detector.SetEnableDebugMode(bEnable); }
  void GetEnableDebugMode(bool& bEnable) const { m_detector.GetEnableDebugMode(bEnable); }
  void GetBoostParameter(BoostParameter& param, BoostOrientation nOrientation,
                         BoostPose nPose) const;
  // The sample size of the five-pose cascade, whatever the orientation.
  void GetSampleSize(int32_t& width, int32_t& height, BoostOrientation nOrientation) const;
  // One window of the current sum images through every stage of the
  // five-pose cascade, and the lists it leaves (see the library's detector).
  int DetectSampleForDebug(int32_t* poseHits, int32_t& bestLength, int32_t& bestPose,
                           int32_t x, int32_t y, double dScale) {
    return m_detector.DetectSampleForDebug(poseHits, bestLength, bestPose, x, y, dScale);
  }
  int GetCascadeLength(int32_t& length, BoostPose nPose) const {
    return m_detector.GetCascadeLength(length, nPose);
  }
  int GetPoseDebugInfo(float* pScores, float* pThresholds, BoostPose nPose) const {
    return m_detector.GetPoseDebugInfo(pScores, pThresholds, nPose);
  }

  // Whether a cascade with stages was read.
  bool HasCascade() const { return m_bCascade; }
  // The library's detector, for the search's own steps.
  engutil::BoostFaceDetector& Detector() { return m_detector; }

 private:
  // An 8-bit grey image, searched; `faces` only merged without a cascade.
  int m_fnDetect(std::vector<BoostFace>& faces, const TqImage* image);
  // Whether the eye cascade finds an eye in the upper part of a face just
  // found in `image` (a turned face on its canvas, where it stands
  // upright); true where the check cannot be made.
  bool m_fnHasEye(const BoostFace& face, const TqImage* image);

  engutil::BoostFaceDetector m_detector;
  bool m_bCascade = false;
  // The eye cascade beside the face cascade; without it no face is checked.
  engutil::BoostFaceDetector m_eyes;
  bool m_bEyes = false;
};

}  // namespace VX_FACE_NS
}  // namespace face
