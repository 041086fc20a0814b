// The search for faces tilted in the image plane: copies of the image turned
// by minus and plus the rotate degree, each on a canvas large enough for the
// whole turned image, with the empty corners painted in flat grey levels so
// that the canvas edge does not read as an object edge. Faces found there
// are put back into the image as upright boxes about their centres.
// The steps are those of engutil/face/BoostFaceDetectorSteps.h, which the
// face-swap engine's eye detector takes too.
#include "engutil/face/BoostFaceDetector.h"
#include "engutil/face/BoostFaceDetectorSteps.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

float BoostFaceDetector::RotatedAngle(BoostOrientation nOrientation) const {
  return facedetect::TurnRadians(facedetect::TurnDegrees(*this, nOrientation));
}

uint8_t BoostFaceDetector::AttachRotatedBuffer(QvImage* header, BoostOrientation nOrientation) {
  if (nOrientation != kOrientationMinus && nOrientation != kOrientationPlus) return 0;
  const int32_t slot = nOrientation == kOrientationMinus ? 0 : 1;
  return facedetect::AttachGrowingBuffer(header, m_pRotatedBuffers[slot],
                                         m_nRotatedBufferSizes[slot])
             ? 1
             : 0;
}

int32_t BoostFaceDetector::PrepareRotatedImage(const QvImage* image, BoostOrientation nOrientation,
                                               QvSize& canvas) {
  return facedetect::PrepareTurnedCopy(*this, image, nOrientation, canvas);
}

void BoostFaceDetector::FillRotatedImageCorners(QvImage* canvas, bool bPlus, int32_t nWidth,
                                                int32_t nHeight, QvPoint center, float fAngle) {
  facedetect::FillTurnedCorners(canvas, bPlus, nWidth, nHeight, center, fAngle);
}

void BoostFaceDetector::MapRotatedFaceToImage(BoostFace& face, QvSize imageSize,
                                              QvSize canvasSize, float fAngle) {
  facedetect::MapTurnedRect(face.rect, face.rotatedRect, imageSize, canvasSize, fAngle);
}

int32_t BoostFaceDetector::DetectRotatedGreyImage(std::vector<BoostFace>& faces,
                                                  const QvImage* image) {
  return facedetect::DetectTurnedCopies(*this, faces, image);
}

void BoostFaceDetector::CombineRotatedFacesIntoFaces(
    std::vector<BoostFace>& faces, const std::vector<BoostFace>& rotatedFaces) const {
  const size_t upright = faces.size();
  std::vector<bool> kept(rotatedFaces.size(), true);
  for (size_t k = 0; k < rotatedFaces.size(); ++k) {
    const BoostFace& r = rotatedFaces[k];
    const int64_t i = grouping::FindCoveringFace(faces, upright, r);
    if (i < 0) continue;
    kept[k] = false;
    faces[static_cast<size_t>(i)].combinedFaces.push_back(
        CombinedRotateBoostFace{r.rect, r.rotatedRect, r.nPose, r.nOrientation});
  }
  for (size_t k = 0; k < rotatedFaces.size(); ++k)
    if (kept[k]) faces.push_back(rotatedFaces[k]);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
