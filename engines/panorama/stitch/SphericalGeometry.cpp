// The camera model between image pixels and the sphere, the spherical
// extents and panorama sizes, the turn that moves the +-pi seam into a gap,
// the up vector and straightening, the bundle-adjustment driver and the
// batch stitch job.
//
// The constants are those the stitch's results were tuned with: the half
// turn of the longitude of directions behind the camera is 3.141596 (not
// pi), the seam tests use 3.1415927, the turn's degrees 3.1415926.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "engutil/numerics/LapackCalls.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

constexpr float kBehindHalfTurn = 3.141596f;
constexpr float kSinglePi = 3.1415927f;
// A longitude span above this wraps over the seam.
constexpr float kWrapSpan = 6.2f;

// 1 / sqrt(v): the processor's estimate refined by one Newton step, the
// form the latitudes were tuned with (a correctly rounded 1 / sqrt differs
// in the last bits).
inline float ReciprocalSqrt(float v) {
  float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
  r = r * (3.0f - v * r * r) * 0.5f;
  return r;
}

inline int RoundHalfAway(float v) { return static_cast<int>(std::lround(v)); }

// Calls visit(x, y) for the border pixels of a width x height image, row by
// row, left to right.
template <typename Visit>
void ForEachBorderPixel(int width, int height, Visit&& visit) {
  if (width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    if (y == 0 || y == height - 1) {
      for (int x = 0; x < width; ++x) visit(x, y);
    } else {
      visit(0, y);
      if (width > 1) visit(width - 1, y);
    }
  }
}

// The Hamilton product a * b of (w, x, y, z) quaternions.
inline void QuaternionProduct(const float a[4], const float b[4], float out[4]) {
  const Quaternion<float> p = Quaternion<float>(a[0], a[1], a[2], a[3]) * Quaternion<float>(b[0], b[1], b[2], b[3]);
  out[0] = p.w;
  out[1] = p.x;
  out[2] = p.y;
  out[3] = p.z;
}

inline PAVector3<float> Normalised(PAVector3<float> v) {
  const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(n > static_cast<float>(kQuaternionMinLength))) return PAVector3<float>{0.0f, 0.0f, 0.0f};
  return PAVector3<float>{v.x / n, v.y / n, v.z / n};
}

}  // namespace

void ImageInfo::GetProjectionMatrix(engutil::TqMatrix<float>& matrix) const {
  matrix.Alloc(3, 3);
  if (!matrix.m_pData) throw std::bad_alloc();
  const float a = static_cast<float>(nWidth) * fFocalRatio;
  const float w = fRotation[0], x = fRotation[1], y = fRotation[2], z = fRotation[3];
  const float r[9] = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w),        2.0f * (x * z + y * w),
                      2.0f * (x * y + z * w),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w),
                      2.0f * (x * z - y * w),        2.0f * (y * z + x * w),        1.0f - 2.0f * (x * x + y * y)};
  // K R with K = diag(a, a, 1), then T (K R) with T the shift to the centre
  // ((W - 1) / 2, (H - 1) / 2).
  float kr[9];
  for (int c = 0; c < 3; ++c) {
    kr[c] = a * r[c];
    kr[3 + c] = a * r[3 + c];
    kr[6 + c] = r[6 + c];
  }
  const float cx = static_cast<float>(nWidth - 1) / 2.0f;
  const float cy = static_cast<float>(nHeight - 1) / 2.0f;
  float* p = matrix.m_pData;
  for (int c = 0; c < 3; ++c) {
    p[c] = kr[c] + cx * kr[6 + c];
    p[3 + c] = kr[3 + c] + cy * kr[6 + c];
    p[6 + c] = kr[6 + c];
  }
}

void PanoramaProcess::MatrixMultiplication(const engutil::TqMatrix<float>& a, const engutil::TqMatrix<float>& b,
                                           engutil::TqMatrix<float>& c) const {
  if (m_bSSE2) {
    const float b0 = b.m_pData[0], b1 = b.m_pData[1], b2 = b.m_pData[2];
    for (int i = 0; i < a.m_nRows; ++i) {
      const float* row = a.m_pData + static_cast<size_t>(i) * 3;
      c.m_pData[i] = row[0] * b0 + row[1] * b1 + row[2] * b2;
    }
    return;
  }
  for (int i = 0; i < a.m_nRows; ++i) {
    for (int j = 0; j < b.m_nCols; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < a.m_nCols; ++k) sum += a(i, k) * b(k, j);
      c(i, j) = sum;
    }
  }
}

void PanoramaProcess::Dump3x3Matrix(const engutil::TqMatrix<float>&) const {}

void PanoramaProcess::ImagePointToSphericalPoint(SphericalPoint& out, const engutil::QvPoint& in,
                                                 const engutil::TqMatrix<float>& inverse) {
  m_matScratchIn.m_pData[0] = static_cast<float>(in.x);
  m_matScratchIn.m_pData[1] = static_cast<float>(in.y);
  m_matScratchIn.m_pData[2] = 1.0f;
  MatrixMultiplication(inverse, m_matScratchIn, m_matScratchOut);
  const float X = m_matScratchOut.m_pData[0];
  const float Y = m_matScratchOut.m_pData[1];
  const float Z = m_matScratchOut.m_pData[2];
  float theta = std::atan(X / Z);
  if (Z < 0.0f) theta = theta > 0.0f ? theta - kBehindHalfTurn : theta + kBehindHalfTurn;
  out.fTheta = theta;
  out.fPhi = std::atan(Y * ReciprocalSqrt(X * X + Z * Z));
}

void PanoramaProcess::SphericalPointToImagePointWithBuffer(engutil::QvPoint2D32f& out, const SphericalPoint& in,
                                                           const engutil::TqMatrix<float>& projection,
                                                           engutil::TqMatrix<float>& vector,
                                                           engutil::TqMatrix<float>& product) const {
  const float cosPhi = std::cos(in.fPhi);
  vector.m_pData[0] = std::sin(in.fTheta) * cosPhi;
  vector.m_pData[1] = std::sin(in.fPhi);
  vector.m_pData[2] = std::cos(in.fTheta) * cosPhi;
  MatrixMultiplication(projection, vector, product);
  out.x = product.m_pData[0] / product.m_pData[2];
  out.y = product.m_pData[1] / product.m_pData[2];
}

void PanoramaProcess::SphericalPointToImagePoint(engutil::QvPoint2D32f& out, const SphericalPoint& in,
                                                 const engutil::TqMatrix<float>& projection) {
  SphericalPointToImagePointWithBuffer(out, in, projection, m_matScratchIn, m_matScratchOut);
}

bool PanoramaProcess::ComputeImageSphericalROI(ImageRenderingInfo& record, SphericalROI* negative) {
  SphericalROI& roi = record.sphericalROI;
  roi = kEmptySphericalROI;
  engutil::TqMatrix<float> inverse(3, 3);
  if (!inverse.m_pData) throw std::bad_alloc();
  if (!GetInverseMatrix_3x3(inverse, record.matProjection)) return false;
  SphericalPoint s{};
  ForEachBorderPixel(record.nWidth, record.nHeight, [&](int x, int y) {
    ImagePointToSphericalPoint(s, engutil::QvPoint{x, y}, inverse);
    roi.fMinTheta = std::min(roi.fMinTheta, s.fTheta);
    roi.fMaxTheta = std::max(roi.fMaxTheta, s.fTheta);
    roi.fMinPhi = std::min(roi.fMinPhi, s.fPhi);
    roi.fMaxPhi = std::max(roi.fMaxPhi, s.fPhi);
  });
  if (!(roi.fMaxTheta - roi.fMinTheta > kWrapSpan)) return false;
  // The image wraps over the seam: its positive part, which reaches the
  // seam (the maximum is at least pi), and the rest, which starts at -pi.
  roi = SphericalROI{10.0f, kSinglePi, 10.0f, -10.0f};
  SphericalROI rest{-kSinglePi, -10.0f, 10.0f, -10.0f};
  ForEachBorderPixel(record.nWidth, record.nHeight, [&](int x, int y) {
    ImagePointToSphericalPoint(s, engutil::QvPoint{x, y}, inverse);
    SphericalROI& part = s.fTheta > 0.0f ? roi : rest;
    part.fMinTheta = std::min(part.fMinTheta, s.fTheta);
    part.fMaxTheta = std::max(part.fMaxTheta, s.fTheta);
    part.fMinPhi = std::min(part.fMinPhi, s.fPhi);
    part.fMaxPhi = std::max(part.fMaxPhi, s.fPhi);
  });
  if (negative) *negative = rest;
  return true;
}

PanoramaSizeInfo PanoramaProcess::GetSphericalToPanoramaSize(SphericalROI roi, float scale) {
  const int left = RoundHalfAway(std::floor(roi.fMinTheta * scale));
  const int right = RoundHalfAway(std::ceil(roi.fMaxTheta * scale));
  const int top = RoundHalfAway(std::floor(roi.fMinPhi * scale));
  const int bottom = RoundHalfAway(std::ceil(roi.fMaxPhi * scale));
  return PanoramaSizeInfo{right - left + 1, bottom - top + 1, -left, -top};
}

float PanoramaProcess::AppendRenderingRecords(const std::vector<ImageInfo*>& images,
                                              std::vector<ImageRenderingInfo>& records) {
  float scaleSum = 0.0f;
  for (size_t i = 0; i < images.size(); ++i) {
    const ImageInfo& image = *images[i];
    ImageRenderingInfo record;
    record.nWidth = image.nWidth;
    record.nHeight = image.nHeight;
    record.strPath = image.strPath;
    record.nImageIndex = image.nIndex;
    record.nRotation = image.nRotateDegree;
    record.nOrder = static_cast<int32_t>(i);
    image.GetProjectionMatrix(record.matProjection);
    records.push_back(std::move(record));
    scaleSum += static_cast<float>(image.nScaledWidth) * image.fFocalRatio;
  }
  return scaleSum;
}

void PanoramaProcess::GetImageRenderingInfo() {
  if (IsCancelled()) return;
  const float scaleSum = AppendRenderingRecords(m_vSequenceImages, m_vecRenderInfo);
  if (!m_vSequenceImages.empty()) m_fScale = scaleSum / static_cast<float>(m_vSequenceImages.size());
  m_nRenderingInfoCount.store(static_cast<int32_t>(m_vecRenderInfo.size()), std::memory_order_relaxed);
}

void PanoramaProcess::RecomputeSphericalROI(float angle) {
  const float deg = static_cast<float>(angle / 3.1415926 * 180.0);
  const float h = static_cast<float>(deg * 3.141592653589793) / 180.0f / 2.0f;
  const float turn[4] = {std::cos(h), 0.0f, std::sin(h), 0.0f};
  for (ImageInfo* image : m_vSequenceImages) {
    float q[4];
    QuaternionProduct(image->fRotation, turn, q);
    for (int k = 0; k < 4; ++k) image->fRotation[k] = q[k];
  }
  m_vecRenderInfo.clear();
  GetImageRenderingInfo();
  DoComputeImageROIInPanorama();
}

bool PanoramaProcess::ComputeSeamTurn(const std::vector<ImageRenderingInfo>& records, float& angle) {
  if (records.empty()) return false;
  float m0 = records[0].sphericalROI.fMinTheta;
  float m1 = records[0].sphericalROI.fMaxTheta;
  float apartMax = -10.0f;
  float apartMin = 10.0f;
  bool apart = false;
  for (size_t i = 1; i < records.size(); ++i) {
    const SphericalROI& r = records[i].sphericalROI;
    if (m1 >= r.fMinTheta && m0 <= r.fMaxTheta) {
      m0 = std::min(m0, r.fMinTheta);
      m1 = std::max(m1, r.fMaxTheta);
    } else {
      apart = true;
      apartMax = std::max(apartMax, r.fMaxTheta);
      apartMin = std::min(apartMin, r.fMinTheta);
    }
  }
  if (!apart) return false;
  // The chain touching the seam from below moves up to the gap's middle,
  // otherwise the chain's top moves down to it.
  angle = std::fabs(m0) > 3.1415f ? (m1 + apartMin) / 2.0f - m0 : (m0 + apartMax) / 2.0f - m1;
  return true;
}

void PanoramaProcess::ComputeImageROIInPanorama() {
  DoComputeImageROIInPanorama();
  if (IsCancelled() || m_vecRenderInfo.empty()) return;
  float angle = 0.0f;
  if (ComputeSeamTurn(m_vecRenderInfo, angle)) RecomputeSphericalROI(angle);
}

bool PanoramaProcess::CheckInvalidImageSphericalROI(float focal) {
  const float limit = focal > 0.0f ? 2.0f / focal : 2.0f;
  for (const ImageRenderingInfo& r : m_vecRenderInfo) {
    if (r.sphericalROI.fMaxTheta - r.sphericalROI.fMinTheta > limit) return true;
  }
  return false;
}

bool PanoramaProcess::NeedEnlargeInitialFocalLength(float focal) {
  if (IsCancelled()) return false;
  const bool invalidOverlap = CheckInvalidOverlap();
  return CheckInvalidImageSphericalROI(focal) || invalidOverlap;
}

void PanoramaProcess::ComputeUpVector(PAVector3<float>& up, const std::vector<ImageInfo*>& images) {
  float c[9] = {};
  for (const ImageInfo* image : images) {
    const Quaternion<float> q =
        Quaternion<float>(image->fRotation[0], image->fRotation[1], image->fRotation[2], image->fRotation[3])
            .normalize();
    // The camera's x axis in the panorama frame: the difference of the
    // panorama points of two camera-frame points one working pixel apart
    // along x.
    const float wf = static_cast<float>(image->nScaledWidth) * image->fFocalRatio;
    const float g0 =
        (static_cast<float>(image->nWidth - 1) / 2.0f - static_cast<float>(image->nScaledWidth - 1) / 2.0f) / wf;
    const float g1 =
        (static_cast<float>(image->nHeight - 1) / 2.0f - static_cast<float>(image->nScaledHeight - 1) / 2.0f) / wf;
    const Quaternion<float> p1 = (q.conj() * Quaternion<float>(0.0f, g0, g1, 1.0f)) * q;
    const Quaternion<float> p2 = (q.conj() * Quaternion<float>(0.0f, g0 + 1.0f / wf, g1, 1.0f)) * q;
    const PAVector3<float> h = Normalised(PAVector3<float>{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z});
    const float hv[3] = {h.x, h.y, h.z};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) c[r * 3 + k] += hv[r] * hv[k];
  }
  // C is symmetric: its row-major and column-major forms are one.
  float s[3] = {};
  float u[9] = {};
  float vt[9] = {};
  engutil::clapackSVD(c, 3, 3, s, u, vt);
  // The third row of V^T (column-major, leading dimension 3): the normal of
  // the plane the horizontal axes lie in.
  const PAVector3<float> v{vt[2], vt[5], vt[8]};
  if (v.y > 0.0f)
    up = PAVector3<float>{-v.x, v.y, -v.z};
  else if (v.y < 0.0f)
    up = PAVector3<float>{v.x, -v.y, v.z};
  else
    up = PAVector3<float>{0.0f, 1.0f, 0.0f};
}

bool PanoramaProcess::DoStraightening(const std::vector<ImageInfo*>& images) {
  PAVector3<float> up{};
  ComputeUpVector(up, images);
  up = Normalised(up);
  if (m_nMode == kIncrementalMode && (std::fabs(up.z) > 0.9f || std::fabs(up.z) > std::fabs(up.y))) return false;
  const PAVector3<float> m = Normalised(PAVector3<float>{up.x, up.y + 1.0f, up.z});
  const Quaternion<float> s = Quaternion<float>(m.y, -m.z, 0.0f, m.x).normalize();
  const float turn[4] = {s.w, s.x, s.y, s.z};
  for (ImageInfo* image : images) {
    const Quaternion<float> q =
        Quaternion<float>(image->fRotation[0], image->fRotation[1], image->fRotation[2], image->fRotation[3])
            .normalize();
    const float qa[4] = {q.w, q.x, q.y, q.z};
    QuaternionProduct(qa, turn, image->fRotation);
  }
  m_nProgressCount.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void PanoramaProcess::DoBundleAdjustment(float focal) {
  if (m_vAdjustSequence.empty()) return;
  BundleAdjuster adjuster;
  for (ImageMatchingInfo* pair : m_vAdjustSequence) {
    if (IsCancelled()) break;
    adjuster.SolveSingleIteration(*pair, focal);
    m_nProgressCount.fetch_add(1, std::memory_order_relaxed);
  }
}

void PanoramaProcess::ComputeCameraParameter() {
  SetState(FEATURE_EXTRACTION);
  m_bLargeImageSet = m_vImagePaths.size() > 30;
  size_t i = 0;
  while (i < m_vImagePaths.size() && !IsCancelled()) {
    int index = 0;
    // A path whose image is not delivered or not taken is dropped; the next
    // one moves into its place.
    const std::string path = m_vImagePaths[i];
    if (AddImageForStitch(path.c_str(), index))
      ++i;
    else
      m_vImagePaths.erase(m_vImagePaths.begin() + static_cast<std::ptrdiff_t>(i));
  }
  m_nImageCount.store(static_cast<int32_t>(m_vImagePaths.size()), std::memory_order_relaxed);
  if (!IsCancelled()) StitchPanorama();
  if (IsCancelled()) FreeResources();
}

}  // namespace panorama
