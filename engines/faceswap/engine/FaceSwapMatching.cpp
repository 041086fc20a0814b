// How the images of a session relate: a homography for every ordered pair
// of analysis images (photo mode by features, webcam mode by the global
// motion between frames where the frames allow it), the faces of one person
// linked across the images, the support test of a local alignment and the
// reset of all analysis data.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/regaligner/RegFaceCommon.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/models/imagealignment/AffineTransform.h"
#include "faceswap/models/imagealignment/ImageAligner.h"
#include "faceswap/models/motionestimation/VideoMotionEstimator.h"

namespace yoska {

namespace matching_detail {

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr int kBrightnessLimit = 24;     // webcam frames differing this much are aligned by features
constexpr size_t kSupportMatches = 30;   // fewest matches a local alignment may rest on
constexpr int kSupportNearFace = 15;     // fewest of them near the face

void SetIdentity(float* H) { std::memcpy(H, kIdentity, sizeof(kIdentity)); }

ImageMatchInfo Entry(int32_t otherId, bool featureAligned, bool motionAligned, QvPoint2D32f motion,
                     const float* H) {
  ImageMatchInfo entry;
  entry.nImageId = otherId;
  entry.bFeatureAligned = featureAligned;
  entry.bMotionAligned = motionAligned;
  entry.ptMotion = motion;
  std::memcpy(entry.fHomography, H, sizeof(entry.fHomography));
  return entry;
}

// The image to itself: both flags for a real image, the identity.
ImageMatchInfo SelfEntry(const ImageInfo& image) {
  const bool real = image.nImageId != -1;
  return Entry(image.nImageId, real, real, QvPoint2D32f{0.0f, 0.0f}, kIdentity);
}

// The integer mean of a one-channel 8-bit image's pixels; 0 for an empty one.
int MeanBrightness(const QvImage* image) {
  if (!image || image->width <= 0 || image->height <= 0 || !image->imageData) return 0;
  int64_t sum = 0;
  for (int y = 0; y < image->height; ++y) {
    const unsigned char* row = image->imageData + size_t(y) * size_t(image->rowStride);
    for (int x = 0; x < image->width; ++x) sum += row[x];
  }
  return int(sum / (int64_t(image->width) * int64_t(image->height)));
}

// The centre of a rectangle, halves truncated toward zero.
void Centre(const QvRect& r, int64_t& x, int64_t& y) {
  x = int64_t(r.x) + int64_t(r.width / 2);
  y = int64_t(r.y) + int64_t(r.height / 2);
}

}  // namespace matching_detail

bool FaceSwap::GetHomography(ImageAligner& aligner, int a, int b, const std::vector<IA_FeatureMatchInfo>* matches,
                             std::vector<IA_FeatureMatchInfo>* inliers, float* H, float* Hinv,
                             const QvPoint2D32f* motion) {
  using namespace matching_detail;
  // An index outside the session would read past the image list: no
  // alignment, the identity both ways.
  if (a < 0 || b < 0 || size_t(a) >= m_vecImages.size() || size_t(b) >= m_vecImages.size()) {
    SetIdentity(H);
    SetIdentity(Hinv);
    return false;
  }
  const ImageInfo& first = m_vecImages[size_t(a)];
  const ImageInfo& second = m_vecImages[size_t(b)];
  int32_t result = -1;
  if (m_pairAlign) {
    result = m_pairAlign(aligner, a, b, H, matches, inliers, motion);
  } else if (m_bDumpAlignInfo) {
    QvImage* image1 = nullptr;
    QvImage* image2 = nullptr;
    RequestReducedImage(first, image1, true);
    RequestReducedImage(second, image2, true);
    result = aligner.AlignEx(first.vecFeatures, second.vecFeatures, first.vecAlignFaces, second.vecAlignFaces, H,
                             matches, inliers, motion, image1, image2, first.strPath.c_str(),
                             second.strPath.c_str(), m_strDebugDumpFolder.c_str());
    qvReleaseImage(&image1);
    qvReleaseImage(&image2);
  } else {
    result = aligner.Align(first.vecFeatures, second.vecFeatures, first.vecAlignFaces, second.vecAlignFaces, H,
                           matches, inliers, motion);
  }
  if (result >= 0) {
    engutil::MatrixInverse3x3(Hinv, H);
    return true;
  }
  SetIdentity(H);
  SetIdentity(Hinv);
  return false;
}

void FaceSwap::DetermineImageMatchInfoQELMode() {
  using namespace matching_detail;
  ImageAligner aligner;
  aligner.m_param.checkAlreadyAligned = m_bGuessStaticCamera;
  aligner.m_param.strictThreshold = 2.25f;
  aligner.m_param.checkDistortion = true;
  const size_t n = m_vecImages.size();
  for (size_t i = 0; i < n; ++i) {
    m_vecImages[i].vecMatchInfo.push_back(SelfEntry(m_vecImages[i]));
    for (size_t j = i + 1; j < n; ++j) {
      float H[9], Hinv[9];
      SetIdentity(H);
      SetIdentity(Hinv);
      std::vector<IA_FeatureMatchInfo> inliers;
      // A failure leaves the identity both ways; the pair keeps its entries.
      GetHomography(aligner, int(i), int(j), nullptr, &inliers, H, Hinv, nullptr);
      ImageMatchInfo forward = Entry(m_vecImages[j].nImageId, true, false, QvPoint2D32f{0.0f, 0.0f}, H);
      forward.vecMatches = std::move(inliers);
      m_vecImages[i].vecMatchInfo.push_back(std::move(forward));
      m_vecImages[j].vecMatchInfo.push_back(
          Entry(m_vecImages[i].nImageId, true, false, QvPoint2D32f{0.0f, 0.0f}, Hinv));
      if (m_bCancelAnalyze) {
        ClearAnalyzeData();
        return;
      }
    }
  }
}

void FaceSwap::DetermineImageMatchInfoWebCamMode() {
  using namespace matching_detail;
  ImageAligner aligner;
  VideoMotionEstimator estimator;
  const size_t n = m_vecImages.size();
  bool cancelled = false;
  for (size_t i = 0; i < n && !cancelled; ++i) {
    m_vecImages[i].vecMatchInfo.push_back(SelfEntry(m_vecImages[i]));
    for (size_t j = i + 1; j < n; ++j) {
      const ImageInfo& first = m_vecImages[i];
      const ImageInfo& second = m_vecImages[j];
      float mx = 0.0f, my = 0.0f;
      bool motionAligned = false;
      float H[9], Hinv[9];
      SetIdentity(H);
      SetIdentity(Hinv);
      // Frames without a grey image (never delivered, or released after an
      // earlier run) cannot be compared: they are aligned by features.
      if (first.pGreyImage && second.pGreyImage && first.nWidth == second.nWidth &&
          first.nHeight == second.nHeight &&
          std::abs(MeanBrightness(first.pGreyImage) - MeanBrightness(second.pGreyImage)) < kBrightnessLimit) {
        estimator.Initialize(first.pGreyImage->width, first.pGreyImage->height);
        estimator.EstimateMotion(nullptr, first.pGreyImage);
        estimator.EstimateMotion(nullptr, second.pGreyImage);
        if (estimator.GetGlobalMotion(mx, my)) {
          const float forward[9] = {1, 0, -mx, 0, 1, -my, 0, 0, 1};
          const float backward[9] = {1, 0, mx, 0, 1, my, 0, 0, 1};
          std::memcpy(H, forward, sizeof(H));
          std::memcpy(Hinv, backward, sizeof(Hinv));
          motionAligned = true;
        }
      }
      if (!motionAligned) GetHomography(aligner, int(i), int(j), nullptr, nullptr, H, Hinv, nullptr);
      const int32_t firstId = first.nImageId, secondId = second.nImageId;
      m_vecImages[i].vecMatchInfo.push_back(
          Entry(secondId, !motionAligned, motionAligned, QvPoint2D32f{mx, my}, H));
      m_vecImages[j].vecMatchInfo.push_back(
          Entry(firstId, !motionAligned, motionAligned, QvPoint2D32f{-mx, -my}, Hinv));
      if (m_bCancelAnalyze) {
        ClearAnalyzeData();
        cancelled = true;
        break;
      }
    }
  }
  estimator.UnInitialize();
}

void FaceSwap::FindCorrespondingFaces(std::vector<ImageInfo>& images) {
  using namespace matching_detail;
  const size_t faceCount = std::min(m_vecFaces.size(), m_vecPreviewFaces.size());
  // Appends `id` to the face's list in both face lists; an index outside
  // either list would be written past its end.
  auto link = [&](int32_t faceIndex, int32_t id) {
    if (faceIndex < 0 || size_t(faceIndex) >= faceCount) return;
    m_vecFaces[size_t(faceIndex)].vecCorrespondFaceIds.push_back(id);
    m_vecPreviewFaces[size_t(faceIndex)].vecCorrespondFaceIds.push_back(id);
  };
  auto faceId = [&](int32_t faceIndex) {
    return faceIndex >= 0 && size_t(faceIndex) < faceCount ? m_vecPreviewFaces[size_t(faceIndex)].nFaceId : -1;
  };
  for (size_t i = 0; i < images.size(); ++i) {
    if (!images[i].bAnalyzed) continue;
    for (size_t l = i; l < images.size(); ++l) {
      if (!images[l].bAnalyzed) continue;
      if (l == i) {
        for (int32_t face : images[i].vecFaceIndex) link(face, faceId(face));
        continue;
      }
      // A: the image with fewer faces (the later one on equal counts).
      const bool firstIsA = images[i].vecFaceIndex.size() < images[l].vecFaceIndex.size();
      const ImageInfo& A = firstIsA ? images[i] : images[l];
      const ImageInfo& B = firstIsA ? images[l] : images[i];
      float H[9];
      SetIdentity(H);
      for (const ImageMatchInfo& entry : A.vecMatchInfo)
        if (entry.nImageId == B.nImageId) {
          std::memcpy(H, entry.fHomography, sizeof(H));
          break;
        }
      const std::vector<int32_t>& facesA = A.vecFaceIndex;
      const std::vector<int32_t>& facesB = B.vecFaceIndex;
      const size_t na = facesA.size(), nb = facesB.size();
      if (na == 0 || nb == 0) continue;
      auto rect = [&](int32_t face) {
        return face >= 0 && size_t(face) < faceCount ? m_vecPreviewFaces[size_t(face)].rcFace : QvRect{0, 0, 0, 0};
      };
      std::vector<int64_t> d(nb * na);
      for (size_t a = 0; a < na; ++a) {
        QvRect mapped{0, 0, 0, 0};
        AffineTransform::Transform(rect(facesA[a]), H, mapped);
        int64_t ax = 0, ay = 0;
        Centre(mapped, ax, ay);
        for (size_t b = 0; b < nb; ++b) {
          int64_t bx = 0, by = 0;
          Centre(rect(facesB[b]), bx, by);
          d[b * na + a] = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        }
      }
      std::vector<bool> linkedA(na, false), linkedB(nb, false);
      std::vector<int64_t> best(nb, 0);
      std::vector<bool> hasBest(nb, false);
      // The smallest distance from b to a face of A not yet linked.
      auto recompute = [&](size_t b) {
        hasBest[b] = false;
        for (size_t a = 0; a < na; ++a)
          if (!linkedA[a] && (!hasBest[b] || d[b * na + a] < best[b])) {
            best[b] = d[b * na + a];
            hasBest[b] = true;
          }
      };
      for (size_t b = 0; b < nb; ++b) recompute(b);
      for (size_t pass = 0; pass < nb; ++pass) {
        size_t pickB = nb;
        for (size_t b = 0; b < nb; ++b)
          if (!linkedB[b] && hasBest[b] && (pickB == nb || best[b] < best[pickB])) pickB = b;
        if (pickB == nb) continue;
        size_t pickA = na;
        for (size_t a = 0; a < na; ++a)
          if (!linkedA[a] && (pickA == na || d[pickB * na + a] <= d[pickB * na + pickA])) pickA = a;
        if (pickA == na) continue;
        linkedA[pickA] = true;
        linkedB[pickB] = true;
        link(facesB[pickB], faceId(facesA[pickA]));
        link(facesA[pickA], faceId(facesB[pickB]));
        for (size_t v = 0; v < nb; ++v)
          if (hasBest[v] && best[v] >= d[v * na + pickA]) recompute(v);
      }
    }
  }
}

bool FaceSwap::IsAlignmentResultValid(const engutil::QvSize& imageSize, const QvRect& face,
                                      const std::vector<SIFTFeature>& features,
                                      const std::vector<IA_FeatureMatchInfo>& matches) {
  using namespace matching_detail;
  if (matches.size() < kSupportMatches) return false;
  const QvRect R = engutil::qvEnlargeROI(face, imageSize, 2.0f, 2.0f, 2.0f, 2.0f, false);
  int k = 0;
  for (const IA_FeatureMatchInfo& match : matches) {
    // A match naming no feature of the list supports nothing.
    if (match.featureIndex1 < 0 || size_t(match.featureIndex1) >= features.size()) continue;
    const SIFTFeature& f = features[size_t(match.featureIndex1)];
    const long x = std::lround(f.fX), y = std::lround(f.fY);
    if (x >= R.x && x < long(R.x) + R.width && y >= R.y && y < long(R.y) + R.height) ++k;
  }
  const double imageArea = double(imageSize.width) * double(imageSize.height);
  // An empty image has no share to compare with: the division would be by 0.
  if (k < kSupportNearFace || imageArea <= 0.0) return false;
  const double regionShare = double(R.width) * double(R.height) / imageArea;
  return double(k) / double(matches.size()) > regionShare / 3.0;
}

void FaceSwap::ClearAnalyzeData() {
  std::vector<ImageInfo> fresh;
  fresh.reserve(m_vecImages.size());
  for (const ImageInfo& image : m_vecImages) {
    ImageInfo record;
    record.nImageId = image.nImageId;
    record.strPath = image.strPath;
    fresh.push_back(std::move(record));
  }
  const int32_t imageIdCounter = m_nImageIdCounter;
  NewSwapSession(m_nSwapMode, m_nPreviewMaxSize);
  m_vecImages = std::move(fresh);
  m_nImageIdCounter = imageIdCounter;
}

}  // namespace yoska
