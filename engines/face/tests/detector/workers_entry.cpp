// The face engine's detector in its form with workers.
#include <cstring>

#include "DetectorEntries.h"
#include "face/detector/FaceDetector.h"

namespace detector_entry {

// Copies tightly packed 8-bit grey pixels into an engine image, runs the detector on it and hands
// the faces back as plain records; when either step fails, the caller's list keeps its old
// contents.
bool DetectWithWorkers(const std::string& cascadePath, const uint8_t* pixels, int width,
                       int height, std::vector<Found>& faces) {
  engutil::QvImagePtr image(face::TqCreateImage(face::TqSize{width, height}, 8, 1));
  if (!image.get()) return false;
  // Image rows may be padded, so the target moves by rowStride and the source by width.
  for (int y = 0; y < height; ++y)
    memcpy(image.get()->imageData + int64_t{y} * image.get()->rowStride,
           pixels + int64_t{y} * width, static_cast<size_t>(width));
  face::BoostFaceDetector detector(cascadePath);
  std::vector<face::BoostFace> found;
  if (detector.DetectGreyImage(found, image.get()) == 0) return false;
  faces.clear();
  for (const face::BoostFace& f : found)
    faces.push_back(Found{f.rect.x, f.rect.y, f.rect.width, f.rect.height, f.nNeighbors,
                          f.nPose, f.nOrientation});
  return true;
}

}  // namespace detector_entry
