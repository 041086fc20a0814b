// Face scoring: the eye and smile measures of a face from the patches
// normalised by its fitted eyes, and the head-turn ratios of its feature
// points.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/models/imagealignment/ImageAligner.h"
#include "faceswap/models/smile/AlignedFaceGenerator.h"

namespace yoska {

using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvPoint2D32f;
using engutil::QvRect;
using engutil::QvSize;

namespace {

constexpr int kPatchSide = 96;
// Votes above which an eye detection is confident.
constexpr int32_t kConfidentEyeVotes = 10;
constexpr float kSmileResponseLimit = 10.0f;
// The turn of the feature crop for faces found turned (kinds 0 and 2).
constexpr double kFeatureTurnDegrees = 30.0;
constexpr double kFeaturePi = 3.1415926;
constexpr int32_t kFaceUpright = 1;
constexpr int32_t kFaceTurnedLeft = 0;
static_assert(engutil::kRegFaceLandmarkCount == 7, "the engine's seven-point shape");

bool FinitePoint(const QvPoint2D32f& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

QvPoint RoundedPoint(const QvPoint2D32f& p) { return {int32_t(std::lround(p.x)), int32_t(std::lround(p.y))}; }

// The eye centres of a fitted shape; false when the fit left points that
// are not numbers (no patch can be built from them).
bool FittedEyes(const engutil::FAFace& shape, QvPoint& first, QvPoint& second) {
  const QvPoint2D32f& a = shape[engutil::kLeftEyeCentre];
  const QvPoint2D32f& b = shape[engutil::kRightEyeCentre];
  if (!FinitePoint(a) || !FinitePoint(b) || std::fabs(a.x) > 1e9f || std::fabs(a.y) > 1e9f ||
      std::fabs(b.x) > 1e9f || std::fabs(b.y) > 1e9f)
    return false;
  first = RoundedPoint(a);
  second = RoundedPoint(b);
  return true;
}

// A destination that can take the whole 96 x 96 patch; a smaller one would
// be written past its rows.
bool PatchDestination(const QvImage* dst) {
  return dst && dst->imageData && dst->depth == 8 && dst->channels == 1 && dst->width >= kPatchSide &&
         dst->height >= kPatchSide;
}

// Builds the patch, or an all-0 one (equal eye points) when there are no
// eyes to build it from.
bool PatchOrBlack(const QvImage* src, QvImage* dst, bool haveEyes, const QvPoint& first, const QvPoint& second,
                  bool mouthPatch) {
  return FaceSwap::AffineTransformFaceByEyePos(src, dst, first, haveEyes ? second : first, mouthPatch);
}

}  // namespace

bool FaceSwap::AffineTransformFaceByEyePos(const QvImage* src, QvImage* dst, const QvPoint& first,
                                           const QvPoint& second, bool mouthPatch) {
  if (!PatchDestination(dst)) return false;
  const float angle = float(std::atan2(double(second.y) - first.y, double(second.x) - first.x));
  AlignedFaceGenerator::AffineTransformAtAngle(src, dst, first, second, mouthPatch, angle, nullptr);
  return true;
}

bool FaceSwap::AlignFaceImage(const QvImage* face, QvImage* dst) {
  // A face image without pixels would be read through null.
  if (!face || !face->imageData || !PatchDestination(dst)) return false;
  engutil::FAAligner aligner;
  engutil::FAFace shape{};
  aligner.AlignImage(face, QvRect{0, 0, face->width, face->height}, shape, false);
  QvPoint first{0, 0}, second{0, 0};
  const bool haveEyes = FittedEyes(shape, first, second);
  return PatchOrBlack(face, dst, haveEyes, first, second, false);
}

float FaceSwap::EyeScore(std::vector<BoostEye> eyes, float* eyeMin) {
  std::stable_sort(eyes.begin(), eyes.end(), SortEyeInfo);
  int confident = 0;
  float weak = 0;
  for (size_t i = 0; i < eyes.size() && i < 2; ++i) {
    if (eyes[i].nNeighbors > kConfidentEyeVotes)
      ++confident;
    else
      weak += float(eyes[i].nNeighbors) / 10.0f;
  }
  if (eyeMin) *eyeMin = weak;
  const float base = confident == 2 ? 4.0f : confident == 1 ? 2.0f : 0.0f;
  return base + weak;
}

float FaceSwap::SmileScore(bool smiling, float response, int32_t baseMethod) {
  if (smiling) return std::min(response, kSmileResponseLimit) / 10.0f + (baseMethod != 0 ? 4.5f : 1.5f);
  return std::clamp(response, -kSmileResponseLimit, kSmileResponseLimit) / 10.0f;
}

float FaceSwap::ComputeFaceScore(const QvImage* grey, const QvRect& face) {
  QvRect region{};
  QvImagePtr crop = AlignedFaceGenerator::CropAroundFace(grey, face, &region);
  QvImagePtr eyePatch(engutil::qvCreateImage(QvSize{kPatchSide, kPatchSide}, 8, 1));
  QvImagePtr mouthPatch(engutil::qvCreateImage(QvSize{kPatchSide, kPatchSide}, 8, 1));
  // No crop (a face outside the image) or patches to be had: nothing to
  // score, the lowest neutral score.
  if (!crop || !eyePatch || !mouthPatch) return 0;
  engutil::FAAligner aligner;
  engutil::FAFace shape{};
  aligner.AlignImage(crop.get(), QvRect{face.x - region.x, face.y - region.y, face.width, face.height}, shape,
                     false);
  QvPoint first{0, 0}, second{0, 0};
  const bool haveEyes = FittedEyes(shape, first, second);
  PatchOrBlack(crop.get(), eyePatch.get(), haveEyes, first, second, false);
  PatchOrBlack(crop.get(), mouthPatch.get(), haveEyes, first, second, true);

  float mouthScore = 0;
  QB_DetectFaceInfo mouth{};
  m_SmileShutter.DetectSingleMouth(mouthPatch.get(), face, mouthScore, mouth);
  const float smile = SmileScore(mouth.isSmile, mouth.smileScore, m_nAutoswapBaseMethod);
  // A fit without numbers finds no eyes (its patch is all 0).
  std::vector<BoostEye> eyes;
  if (haveEyes) m_EyeDetector.DetectGreyFaceImage(eyes, eyePatch.get());
  float eyeMin = 0;
  const float eye = EyeScore(eyes, &eyeMin);
  const float score = eye + smile;

  if (m_bDumpAutoswapInfo && m_pAutoswapDumpImage) {
    QvImage* dump = m_pAutoswapDumpImage;
    engutil::qvRectangle(dump, face, 0xFF, 3);
    for (const BoostEye& e : eyes) {
      const QvRect r{int32_t(std::lround(double(e.rect.x) * face.width / kPatchSide)) + face.x,
                     int32_t(std::lround(double(e.rect.y) * face.height / kPatchSide)) + face.y,
                     int32_t(std::lround(double(e.rect.width) * face.width / kPatchSide)),
                     int32_t(std::lround(double(e.rect.height) * face.height / kPatchSide))};
      engutil::qvRectangle(dump, r, 0xFF00, 2);
      engutil::qvPutText(dump, QvPoint{r.x, r.y}, 0xFF0000, 30, "%d", e.nNeighbors);
    }
    const int32_t x = face.x, y = face.y + face.height;
    engutil::qvPutText(dump, QvPoint{x, y}, 0xFF00, 30, "eye: %.2f", double(eye));
    engutil::qvPutText(dump, QvPoint{x, y + 35}, 0xFF00, 30, "eye_min: %.2f", double(eyeMin));
    engutil::qvPutText(dump, QvPoint{x, y + 70}, 0xFF00, 30, "smile: %.2f", double(smile));
    engutil::qvPutText(dump, QvPoint{x, y + 105}, 0xFF00, 30, "full-s: %.2f", double(mouth.smileScore));
    engutil::qvPutText(dump, QvPoint{x, y + 140}, 0xFF0000, 30, "total: %.2f", double(score));
  }
  return score;
}

void FaceSwap::FeatureRatios(const QvPoint2D32f& e1, const QvPoint2D32f& e2, const QvPoint2D32f& n, float& ratio1,
                             float& ratio2) {
  ratio1 = ratio2 = 0;
  const double mx = (double(e1.x) + e2.x) / 2, my = (double(e1.y) + e2.y) / 2;
  const double ux = double(e2.x) - e1.x, uy = double(e2.y) - e1.y;
  const double length2 = ux * ux + uy * uy;
  // Coinciding eyes give no eye line: the ratios would divide by 0.
  if (!(length2 > 0)) return;
  // The foot of the perpendicular from the nose to the eye line.
  const double t = ((n.x - e1.x) * ux + (n.y - e1.y) * uy) / length2;
  const double fx = e1.x + t * ux, fy = e1.y + t * uy;
  const double hx = e2.x - mx, hy = e2.y - my;
  ratio1 = float(std::fabs(hx) > std::fabs(hy) ? (fx - mx) / hx : (fy - my) / hy);
  const double noseDistance = std::hypot(n.x - fx, n.y - fy);
  // A nose on the eye line would divide by 0.
  if (noseDistance > 0) ratio2 = float(std::sqrt(length2) / noseDistance);
}

engutil::QvImagePtr FaceSwap::FeatureCrop(const QvImage* grey, const QvRect& face, int32_t kind, QvRect* region,
                                          QvPoint2D32f* centre) {
  // Pixels of another form or none would be read wrongly or through null; a
  // face wholly outside the image has no crop.
  if (!grey || !grey->imageData || grey->channels != 1) return QvImagePtr();
  const QvRect r = engutil::qvEnlargeROI(face, QvSize{grey->width, grey->height}, 1.0f, false);
  if (r.width <= 0 || r.height <= 0) return QvImagePtr();
  const QvPoint2D32f c{float(face.x + face.width / 2 - r.x), float(face.y + face.height / 2 - r.y)};
  if (kind == kFaceUpright) {
    QvImagePtr crop = AlignedFaceGenerator::CropAroundFace(grey, face, nullptr);
    if (!crop) return QvImagePtr();
    if (region) *region = r;
    if (centre) *centre = c;
    return crop;
  }
  QvImagePtr crop(engutil::qvCreateImage(QvSize{r.width, r.height}, 8, 1));
  if (!crop) return QvImagePtr();
  for (int y = 0; y < r.height; ++y) std::memset(crop->imageData + size_t(y) * crop->rowStride, 0, size_t(r.width));
  const double angle = kind == kFaceTurnedLeft ? -kFeatureTurnDegrees : kFeatureTurnDegrees;
  double shiftX = 0, shiftY = 0;
  ippiGetRotateShift(c.x, c.y, angle, &shiftX, &shiftY);
  const uint8_t* from = grey->imageData + size_t(r.y) * grey->rowStride + size_t(r.x);
  ippiRotate_8u_C1R(from, IppiSize{r.width, r.height}, grey->rowStride, IppiRect{0, 0, r.width, r.height},
                    crop->imageData, crop->rowStride, IppiRect{0, 0, r.width, r.height}, angle, shiftX, shiftY,
                    IPPI_INTER_LINEAR);
  if (region) *region = r;
  if (centre) *centre = c;
  return crop;
}

QvPoint2D32f FaceSwap::TurnBack(const QvPoint2D32f& p, const QvPoint2D32f& centre, int32_t kind, float degrees) {
  if (kind == kFaceUpright) return p;
  const double t = (kind == kFaceTurnedLeft ? -degrees : degrees) * kFeaturePi / 180.0;
  const double dx = p.x - centre.x, dy = p.y - centre.y;
  return {float(centre.x + std::cos(t) * dx - std::sin(t) * dy), float(centre.y + std::sin(t) * dx + std::cos(t) * dy)};
}

bool FaceSwap::FaceFeaturePoints(const QvImage* grey, const QvRect& face, int32_t kind, QvPoint2D32f points[7]) {
  QvRect region{};
  QvPoint2D32f centre{};
  QvImagePtr crop = FeatureCrop(grey, face, kind, &region, &centre);
  if (!crop) return false;
  engutil::RegFaceShape32f shape{};
  if (!m_ShapeAligner.AlignFace(crop.get(), QvRect{face.x - region.x, face.y - region.y, face.width, face.height},
                                shape))
    return false;
  QvPoint2D32f p[7];
  for (int i = 0; i < 7; ++i) {
    p[i] = TurnBack(shape.pt[i], centre, kind, m_fFaceRotateDegree);
    p[i].x += float(region.x);
    p[i].y += float(region.y);
  }
  auto mid = [](const QvPoint2D32f& a, const QvPoint2D32f& b) { return QvPoint2D32f{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  points[0] = mid(p[0], p[1]);
  points[1] = mid(p[2], p[3]);
  points[2] = mid(points[0], points[1]);
  points[3] = p[4];
  points[4] = p[5];
  points[5] = p[6];
  points[6] = mid(p[5], p[6]);
  return true;
}

bool FaceSwap::DumpFeatureCrop(const QvImage* colour, const QvRect& face, const QvPoint2D32f points[7],
                               const std::string& folder, const std::string& stem, int k) {
  // No pixels or points to read, or a face wholly outside the image: no crop.
  if (!colour || !colour->imageData || !points) return false;
  const QvRect r = engutil::qvEnlargeROI(face, QvSize{colour->width, colour->height}, 1.0f, false);
  if (r.width <= 0 || r.height <= 0) return false;
  QvImagePtr crop(engutil::qvCreateImage(QvSize{r.width, r.height}, 8, colour->channels));
  if (!crop) return false;
  QvImage view = *colour;
  view.roi = r;
  if (engutil::ippiCopy(&view, crop.get()) != 0) return false;
  const int32_t radius = std::max(3, std::min(r.width, r.height) / 100);
  for (int i : {0, 1, 3, 4, 5}) {
    const QvPoint2D32f p{points[i].x - float(r.x), points[i].y - float(r.y)};
    if (FinitePoint(p)) engutil::qvFillCircle(crop.get(), RoundedPoint(p), radius, 0xFF0000);
  }
  engutil::qvSaveImage(crop.get(), "%s/%s_face_%d.%s", folder.c_str(), stem.c_str(), k, "png");
  return true;
}

std::string FaceSwap::DumpStem(const std::string& path) { return ImageAligner::NameStem(path.c_str()); }

void FaceSwap::ComputeFaceFeatureRatio(FaceInfo& face) {
  FeatureRatios(face.ptFeature[0], face.ptFeature[1], face.ptFeature[3], face.fFeatureRatio1, face.fFeatureRatio2);
}

void FaceSwap::DetectFaceFeatures(const QvImage* grey, const std::vector<int32_t>& faceIndices) {
  // Besides the one-channel rule: an image without pixels or size would be
  // read through null and its analysis scale divide by 0.
  if (!grey || !grey->imageData || grey->channels != 1 || grey->width <= 0 || grey->height <= 0 ||
      faceIndices.empty())
    return;
  int analysisWidth = grey->width, analysisHeight = grey->height;
  engutil::tq_NeedScale(analysisWidth, analysisHeight, m_nAnalyzeMaxWidth, m_nAnalyzeMaxHeight);
  const float sx = float(analysisWidth) / float(grey->width), sy = float(analysisHeight) / float(grey->height);
  for (int32_t index : faceIndices) {
    // Indices outside either face list would be read or written past it.
    if (index < 0 || size_t(index) >= m_vecFaces.size()) continue;
    FaceInfo& face = m_vecFaces[size_t(index)];
    FaceInfo* preview = size_t(index) < m_vecPreviewFaces.size() ? &m_vecPreviewFaces[size_t(index)] : nullptr;
    QvPoint2D32f points[7] = {};
    const bool found = FaceFeaturePoints(grey, face.rcFace, face.nFaceKind, points);
    for (int i = 0; i < 7; ++i) face.ptFeature[i] = found ? points[i] : QvPoint2D32f{0, 0};
    face.fFeatureRatio1 = face.fFeatureRatio2 = 0;
    if (found) ComputeFaceFeatureRatio(face);
    if (!preview) continue;
    for (int i = 0; i < 7; ++i) preview->ptFeature[i] = {face.ptFeature[i].x * sx, face.ptFeature[i].y * sy};
    preview->fFeatureRatio1 = face.fFeatureRatio1;
    preview->fFeatureRatio2 = face.fFeatureRatio2;
  }
}

void FaceSwap::DumpFaceFeatures(const QvImage* colour, const ImageInfo& image) {
  // Debug files go only into a folder that was given: an empty one would put
  // them at the root of the file system.
  if (!m_bDumpFaceFeatures || m_strDebugDumpFolder.empty() || !colour) return;
  const std::string stem = DumpStem(image.strPath);
  for (size_t k = 0; k < image.vecFaceIndex.size(); ++k) {
    const int32_t index = image.vecFaceIndex[k];
    // An index outside the face list would be read past it.
    if (index < 0 || size_t(index) >= m_vecFaces.size()) continue;
    const FaceInfo& face = m_vecFaces[size_t(index)];
    DumpFeatureCrop(colour, face.rcFace, face.ptFeature, m_strDebugDumpFolder, stem, int(k));
  }
}

}  // namespace yoska
