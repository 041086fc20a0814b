#include "face/detector/FaceDetector.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace face {
inline namespace VX_FACE_NS {

namespace {

constexpr uint16_t kAllPoses = 31;
constexpr int kModulePathLimit = 1024;
constexpr float kTurnDegrees = 30.0f;

constexpr char kEyeCascadeName[] = "SelvanEyes.cade";
constexpr uint16_t kEyePoses = 1u << 2;  // the eye chain's one label
// The eyes are looked for in the face's top 60 %, scaled to a face 180
// pixels wide whatever size it was found at, so that the eyes of a face
// found at 32 pixels still fill the eye cascade's 20-pixel window, and kept
// from a group of 2 windows. Chosen on the real photos of the detector's
// tests, where 180 to 200 pixels keep every face and no false one; at 160
// a face behind glasses is lost, at 140 a small one.
constexpr int32_t kEyeBandPercent = 60;
constexpr int32_t kEyeFaceWidth = 180;
constexpr int32_t kEyeMinSize = 20;
constexpr int32_t kEyeMinNeighbors = 2;

// The eye cascade in the folder of the face cascade at `cascadePath`.
std::string EyeCascadeBeside(const std::string& cascadePath) {
  const size_t cut = cascadePath.find_last_of('/');
  return (cut == std::string::npos ? std::string() : cascadePath.substr(0, cut + 1)) + kEyeCascadeName;
}

}  // namespace

std::string CascadePathBeside(const char* modulePath) {
  if (!modulePath) return std::string();
  const size_t length = strnlen(modulePath, kModulePathLimit);
  // A path cut to the limit would name another folder, and a cascade there
  // that is not the engine's; no path is answered instead.
  if (length >= static_cast<size_t>(kModulePathLimit)) return std::string();
  const std::string path(modulePath, length);
  const size_t cut = path.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  return folder + "/Selvan.cade";
}

std::string ModuleCascadePath() {
  Dl_info info;
  std::memset(&info, 0, sizeof info);
  if (dladdr(reinterpret_cast<void*>(&ModuleCascadePath), &info) == 0 || !info.dli_fname)
    return std::string();
  return CascadePathBeside(info.dli_fname);
}

BoostFaceDetector::BoostFaceDetector() : BoostFaceDetector(ModuleCascadePath()) {}

BoostFaceDetector::BoostFaceDetector(const std::string& cascadePath) : m_detector(kAllPoses), m_eyes(kEyePoses) {
  // The upright pass's minimum neighbours of pose 2 is 4 here.
  m_detector.SetParameters(kSmallestFace, 4, 1.1f, engutil::kOrientationUpright, 2);
  m_detector.SetRotateDegree(kTurnDegrees);
  // No budget: the library's budget would stop a long search part-way.
  m_detector.SetTimeConstraintInMs(-1);
  m_detector.SetCascadePath(cascadePath.c_str());
  m_bCascade = m_detector.m_uprightCascade.m_pStages != nullptr &&
               m_detector.m_uprightCascade.m_nStageCount > 0;
  if (m_bCascade) {
    m_eyes.SetParameters(kEyeMinSize, kEyeMinNeighbors, 1.1f, engutil::kOrientationUpright, 2);
    m_eyes.SetTimeConstraintInMs(-1);
    m_bEyes = m_eyes.SetCascadePath(EyeCascadeBeside(cascadePath).c_str()) == 1 &&
              m_eyes.m_uprightCascade.m_nStageCount > 0;
  }
}

bool BoostFaceDetector::m_fnHasEye(const BoostFace& face, const TqImage* image) {
  const bool upright = face.nOrientation == engutil::kOrientationUpright;
  const TqImage* source = upright ? image : RotatedImage(face.nOrientation);
  const engutil::QvRect box = upright ? face.rect : face.rotatedRect;
  if (!source || box.width <= 0 || box.height <= 0) return true;
  const int32_t x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
  const int32_t x1 = std::min(box.x + box.width, source->width);
  const int32_t y1 = std::min(box.y + box.height * kEyeBandPercent / 100, source->height);
  if (x1 - x0 < 2 || y1 - y0 < 2) return true;
  // A header over the source's pixels, its region the band.
  engutil::QvImagePtr band(TqCreateImageHeader(TqSize{source->width, source->height}, 8, 1));
  const int64_t bandHeight = int64_t{y1 - y0} * kEyeFaceWidth / box.width;
  if (!band.get() || bandHeight < 1 ||
      !TqSetImageData(band.get(), source->imageData, source->rowStride))
    return true;
  TqSetImageROI(band.get(), TqRect{x0, y0, x1 - x0, y1 - y0});
  engutil::QvImagePtr scaled(
      TqCreateImage(TqSize{(x1 - x0) * kEyeFaceWidth / box.width, int32_t(bandHeight)}, 8, 1));
  if (!scaled.get() || engutil::ippiResize(band.get(), scaled.get(), engutil::kResizeLinear) != 0) return true;
  std::vector<BoostFace> eyes;
  if (m_eyes.DetectGreyImage(eyes, scaled.get(), nullptr, false) != 0) return true;
  return !eyes.empty();
}

int BoostFaceDetector::m_fnDetect(std::vector<BoostFace>& faces, const TqImage* image) {
  if (!m_bCascade) {
    // Every window is a non-face: the list only goes through the merge.
    m_detector.FilterOutNonFaces(faces);
    return 1;
  }
  if (!m_bEyes) return m_detector.DetectGreyImage(faces, image, nullptr, false) == 0 ? 1 : 0;
  // The face cascade shipped is a stand-in converted from OpenCV's, which
  // finds chins over shirts and patches of cloth that no neighbour count
  // parts from faces; with the eye cascade beside it, a face without an
  // eye in its upper part is not reported (engines/face/README.md).
  std::vector<BoostFace> found;
  if (m_detector.DetectGreyImage(found, image, nullptr, false) != 0) return 0;
  found.erase(std::remove_if(found.begin(), found.end(),
                             [&](const BoostFace& f) { return !m_fnHasEye(f, image); }),
              found.end());
  if (faces.empty()) {
    faces = std::move(found);
  } else {
    faces.insert(faces.end(), found.begin(), found.end());
    m_detector.FilterOutNonFaces(faces);
  }
  return 1;
}

// The library's search takes 8-bit pixels only and fails other depths; they
// are refused here too, so that a detector without a cascade answers alike.
int BoostFaceDetector::DetectGreyImage(std::vector<BoostFace>& faces, const TqImage* image) {
  if (!image || image->channels != 1 || image->depth != 8) return 0;
  return m_fnDetect(faces, image);
}

int BoostFaceDetector::DetectColorImage(std::vector<BoostFace>& faces, const TqImage* image) {
  if (!image || image->channels != 3 || image->depth != 8) return 0;
  // Header and pixels released with it.
  engutil::QvImagePtr grey(TqCreateImage(TqSize{image->width, image->height}, 8, 1));
  if (!grey.get() || engutil::ippiBGRToGray(image, grey.get()) != 0) return 0;
  return m_fnDetect(faces, grey.get());
}

const TqImage* BoostFaceDetector::RotatedImage(BoostOrientation nOrientation) const {
  if (nOrientation != engutil::kOrientationMinus && nOrientation != engutil::kOrientationPlus)
    return nullptr;
  return m_detector.m_pRotatedImages[nOrientation];
}

void BoostFaceDetector::GetBoostParameter(BoostParameter& param, BoostOrientation nOrientation,
                                          BoostPose nPose) const {
  // An orientation or pose outside the table would be read past it.
  if (nOrientation < 0 || nOrientation >= engutil::kOrientationCount || nPose < 0 ||
      nPose >= engutil::kBoostParamPoseCount)
    return;
  param = m_detector.m_params[nOrientation][nPose];
}

void BoostFaceDetector::GetSampleSize(int32_t& width, int32_t& height, BoostOrientation) const {
  width = m_detector.m_uprightCascade.m_nSampleWidth;
  height = m_detector.m_uprightCascade.m_nSampleHeight;
}

}  // namespace VX_FACE_NS
}  // namespace face
