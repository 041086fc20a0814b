#include "face/detector/FaceDetector.h"

#include <dlfcn.h>

#include <cstring>

namespace face {
inline namespace VX_FACE_NS {

namespace {

constexpr uint16_t kAllPoses = 31;
constexpr int kModulePathLimit = 1024;
constexpr float kTurnDegrees = 30.0f;

}  // namespace

std::string CascadePathBeside(const char* modulePath) {
  if (!modulePath) return std::string();
  const size_t length = strnlen(modulePath, kModulePathLimit);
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

BoostFaceDetector::BoostFaceDetector(const std::string& cascadePath) : m_detector(kAllPoses) {
  // The upright pass's minimum neighbours of pose 2 is 4 here.
  m_detector.SetParameters(20, 4, 1.1f, engutil::kOrientationUpright, 2);
  m_detector.SetRotateDegree(kTurnDegrees);
  // No budget: the library's budget would stop a long search part-way.
  m_detector.SetTimeConstraintInMs(-1);
  m_detector.SetCascadePath(cascadePath.c_str());
  m_bCascade = m_detector.m_uprightCascade.m_pStages != nullptr &&
               m_detector.m_uprightCascade.m_nStageCount > 0;
}

int BoostFaceDetector::m_fnDetect(std::vector<BoostFace>& faces, const TqImage* image) {
  if (!m_bCascade) {
    // Every window is a non-face: the list only goes through the merge.
    m_detector.FilterOutNonFaces(faces);
    return 1;
  }
  return m_detector.DetectGreyImage(faces, image, nullptr, false) == 0 ? 1 : 0;
}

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
