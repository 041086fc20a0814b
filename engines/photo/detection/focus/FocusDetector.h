// The subject detector of the smart-focus request. It shares the subject
// detector's maps, workers, colour models and face stage (ROIDetector) and
// differs in what it hands back: the grab-cut's 0/255 mask as it is, with
// no colour-model blend and no strength.
//
// Set-ups (faces found / hint given):
//   faces, no hint   ProcessGrabCut(mask): regions grown from each face
//                    over the body, face interiors fixed as subject;
//   faces, hint      ProcessGrabCut(mask, hint): the hint's 255 pixels
//                    unknown, faces wholly inside the hint fixed as subject;
//   no face, no hint ProcessSceneGrabCut(mask): the picture minus the
//                    smooth background carved from the top and the sides;
//   no face, hint    ProcessSceneGrabCut(mask, hint): the hint's 255 pixels.
//
// Faces with a width or height of 0 or less are dropped after detection;
// with none left the picture is handled as one without faces.
#pragma once

#include <cstdint>

#include "photo/detection/roi/ROIDetector.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FocusDetector : public ROIDetector {
 public:
  FocusDetector() = default;

  // mask: map height rows of luma stride bytes, written only on success.
  // hint: null, or map height rows of map stride bytes (P). The value is
  // 255 for a face-seeded result, else 0 (0 on failure).
  ROIDetectResult ProcessROI(uint8_t* mask, bool* usedFaces, const uint8_t* hint);

  bool ProcessGrabCut(uint8_t* mask);
  bool ProcessGrabCut(uint8_t* mask, const uint8_t* hint);
  bool ProcessSceneGrabCut(uint8_t* mask);
  bool ProcessSceneGrabCut(uint8_t* mask, const uint8_t* hint);

  // The set-ups' trimaps in the grab-cut, without the cut (initialised
  // detector). The object set-up also leaves its subject rectangle of the
  // last face in m_lastSubject.
  void BuildObjectTrimap();
  void BuildHintTrimap(const uint8_t* hint);
  void BuildSceneTrimap();
  TqRect m_lastSubject{};

  // After a detection: drops the faces without a positive width and height.
  void DropEmptyFaces();

  // The inclusive pixel rectangle of a face's ellipse test and the test.
  static bool InFaceEllipse(const BoostFace& face, int px, int py);

  // Test seam: replaces the face stage's detection (false = out of time).
  bool (*m_pDetectHook)(FocusDetector& self) = nullptr;

 private:
  bool RunGrabcut(uint8_t* mask);
  void MarkFaceEllipse(const BoostFace& face);
  bool DetectFaces();
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
