// The spherical warp: every pixel of a target rectangle (scaled longitude
// and latitude) is projected into the source image through the record's
// projection matrix and, where it lands inside, sampled bilinearly and
// marked 255 in the coverage mask. Samples are queued in fours for the
// 4-wide kernel; the last fewer than four take the scalar kernel. Also the
// preparation of a record's source image (host request, quarter turns, HDR
// tone pass).
//
// Directions behind the camera (t <= 0) are outside the image: projected
// anyway they would paint a mirrored copy of the image into the opposite
// half of any rectangle wider than pi (split parts at the seam, images near
// a pole).
#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

struct SampleQueue {
  float xs[4];
  float ys[4];
  unsigned char* targets[4];
  int count = 0;
};

inline bool IsUsableProjection(const engutil::TqMatrix<float>& p) {
  if (!p.m_pData || p.m_nRows != 3 || p.m_nCols != 3) return false;
  const float* m = p.m_pData;
  const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) + m[1] * (m[5] * m[6] - m[3] * m[8]) +
                    m[2] * (m[3] * m[7] - m[4] * m[6]);
  return det != 0.0f;
}

inline void ZeroImage(engutil::QvImage* image) {
  if (image && image->imageData)
    std::memset(image->imageData, 0, static_cast<size_t>(image->rowStride) * static_cast<size_t>(image->height));
}

// Rows rect.y + first, + step, ... of the warp. With `checkCancel` the
// flag is read before every row and every tail sample.
void WarpRows(const PanoramaProcess& engine, const SphericalImageThreadParameter& p, int first, int step,
              bool checkCancel) {
  const ImageRenderingInfo& record = *p.pRenderInfo;
  const engutil::QvRect& rect = *p.pRect;
  // A step of 0 would never end the row loop; a projection that is missing
  // or singular maps no direction to the picture (its inverse divides by 0).
  if (rect.width <= 0 || rect.height <= 0 || step <= 0) return;
  if (!IsUsableProjection(record.matProjection)) return;
  const float* P = record.matProjection.m_pData;
  const float k = 1.0f / p.fScale;
  const float maxX = static_cast<float>(record.nWidth - 1);
  const float maxY = static_cast<float>(record.nHeight - 1);
  // The longitude of a column is the same on every row: its sine and cosine
  // once per column.
  std::vector<float> sinTheta(static_cast<size_t>(rect.width));
  std::vector<float> cosTheta(static_cast<size_t>(rect.width));
  for (int c = 0; c < rect.width; ++c) {
    const float theta = static_cast<float>(rect.x + c) * k;
    sinTheta[static_cast<size_t>(c)] = std::sin(theta);
    cosTheta[static_cast<size_t>(c)] = std::cos(theta);
  }
  const engutil::QvImage* source = p.pSource;
  engutil::QvImage* picture = p.pSpherical;
  engutil::QvImage* mask = p.pMask;
  const size_t pixelBytes = static_cast<size_t>(picture->channels);
  const int maskChannels = mask->channels;
  SampleQueue queue;
  for (int64_t i = int64_t{rect.y} + first; i < int64_t{rect.y} + rect.height; i += step) {
    if (checkCancel && engine.IsCancelled()) return;
    const float phi = static_cast<float>(i) * k;
    const float sinPhi = std::sin(phi);
    const float cosPhi = std::cos(phi);
    const size_t row = static_cast<size_t>(i - rect.y);
    unsigned char* pictureRow = picture->imageData + row * static_cast<size_t>(picture->rowStride);
    unsigned char* maskRow = mask->imageData + row * static_cast<size_t>(mask->rowStride);
    for (int c = 0; c < rect.width; ++c) {
      const float vx = sinTheta[static_cast<size_t>(c)] * cosPhi;
      const float vz = cosTheta[static_cast<size_t>(c)] * cosPhi;
      const float t = P[6] * vx + P[7] * sinPhi + P[8] * vz;
      if (!(t > 0.0f)) continue;
      const float x = (P[0] * vx + P[1] * sinPhi + P[2] * vz) / t;
      const float y = (P[3] * vx + P[4] * sinPhi + P[5] * vz) / t;
      if (!(x >= 0.0f && x <= maxX && y >= 0.0f && y <= maxY)) continue;
      queue.xs[queue.count] = x;
      queue.ys[queue.count] = y;
      queue.targets[queue.count] = pictureRow + static_cast<size_t>(c) * pixelBytes;
      if (++queue.count == 4) {
        PanoramaProcess::InterpolateImagePixel4(queue.xs, queue.ys, source, queue.targets);
        queue.count = 0;
      }
      if (maskChannels == 1)
        maskRow[c] = 255;
      else
        std::memset(maskRow + static_cast<size_t>(c) * static_cast<size_t>(maskChannels), 255,
                    static_cast<size_t>(maskChannels));
    }
  }
  for (int s = 0; s < queue.count; ++s) {
    if (checkCancel && engine.IsCancelled()) return;
    PanoramaProcess::InterpolateImagePixel(engutil::QvPoint2D32f{queue.xs[s], queue.ys[s]}, source,
                                           queue.targets[s]);
  }
}

void SphericalImageTask(PanoramaProcess& engine, void* param, int32_t worker) {
  if (param) engine.GetSphericalImage_Thread(static_cast<SphericalImageThreadParameter*>(param), worker);
}

}  // namespace

void PanoramaProcess::GetSphericalImage(engutil::QvImage* source, engutil::QvImage* spherical,
                                        engutil::QvImage* mask, const ImageRenderingInfo& record,
                                        const engutil::QvRect& rect, float scale) {
  if (IsCancelled()) return;
  ZeroImage(spherical);
  ZeroImage(mask);
  WarpRows(*this, SphericalImageThreadParameter{source, spherical, mask, &record, &rect, scale}, 0, 1, false);
}

void PanoramaProcess::GetSphericalImage_Thread(SphericalImageThreadParameter* param, int worker) {
  if (IsCancelled()) return;
  WarpRows(*this, *param, worker, ShareCount(), true);
}

bool PanoramaProcess::GetSphericalImageOnWorkers(engutil::QvImage* source, engutil::QvImage* spherical,
                                                 engutil::QvImage* mask, const ImageRenderingInfo& record,
                                                 const engutil::QvRect& rect, float scale) {
  m_pTaskBodies[TASK_SPHERICAL_IMAGE] = &SphericalImageTask;
  ZeroImage(spherical);
  ZeroImage(mask);
  std::vector<SphericalImageThreadParameter> params(
      static_cast<size_t>(ShareCount()), SphericalImageThreadParameter{source, spherical, mask, &record, &rect, scale});
  return DispatchTask(TASK_SPHERICAL_IMAGE, params.data(), sizeof(SphericalImageThreadParameter));
}

void PanoramaProcess::InterpolateImagePixel4(const float* xs, const float* ys, const engutil::QvImage* source,
                                             unsigned char* const* targets) {
  const int channels = source->channels;
  const size_t stride = static_cast<size_t>(source->rowStride);
  const unsigned char* p00[4];
  const unsigned char* p10[4];
  const unsigned char* p01[4];
  const unsigned char* p11[4];
  alignas(16) float fx[4];
  alignas(16) float fy[4];
  for (int s = 0; s < 4; ++s) {
    const int ix = static_cast<int>(xs[s]);
    const int iy = static_cast<int>(ys[s]);
    fx[s] = xs[s] - static_cast<float>(ix);
    fy[s] = ys[s] - static_cast<float>(iy);
    // A neighbour is stepped to only when its fraction is non-zero, so a
    // sample on the last column or row reads nothing past the image.
    const size_t right = fx[s] != 0.0f ? static_cast<size_t>(channels) : 0;
    const size_t down = fy[s] != 0.0f ? stride : 0;
    p00[s] = source->imageData + static_cast<size_t>(iy) * stride + static_cast<size_t>(ix) * channels;
    p10[s] = p00[s] + right;
    p01[s] = p00[s] + down;
    p11[s] = p01[s] + right;
  }
  const __m128 vfx = _mm_load_ps(fx);
  const __m128 vfy = _mm_load_ps(fy);
  alignas(16) int32_t values[4];
  for (int c = 0; c < channels; ++c) {
    const __m128 a = _mm_setr_ps(p00[0][c], p00[1][c], p00[2][c], p00[3][c]);
    const __m128 b = _mm_setr_ps(p10[0][c], p10[1][c], p10[2][c], p10[3][c]);
    const __m128 d = _mm_setr_ps(p01[0][c], p01[1][c], p01[2][c], p01[3][c]);
    const __m128 e = _mm_setr_ps(p11[0][c], p11[1][c], p11[2][c], p11[3][c]);
    const __m128 top = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), vfx));
    const __m128 bottom = _mm_add_ps(d, _mm_mul_ps(_mm_sub_ps(e, d), vfx));
    const __m128 value = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), vfy));
    // The default rounding mode: to nearest, ties to even.
    _mm_store_si128(reinterpret_cast<__m128i*>(values), _mm_cvtps_epi32(value));
    for (int s = 0; s < 4; ++s) targets[s][c] = static_cast<unsigned char>(values[s] & 0xff);
  }
}

void PanoramaProcess::InterpolateImagePixel(const engutil::QvPoint2D32f& point, const engutil::QvImage* source,
                                            unsigned char* target) {
  const int channels = source->channels;
  const size_t stride = static_cast<size_t>(source->rowStride);
  const int x0 = static_cast<int>(std::lround(std::floor(point.x)));
  const int x1 = static_cast<int>(std::lround(std::ceil(point.x)));
  const int y0 = static_cast<int>(std::lround(std::floor(point.y)));
  const int y1 = static_cast<int>(std::lround(std::ceil(point.y)));
  auto at = [&](int x, int y) {
    return source->imageData + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
  };
  const unsigned char* p00 = at(x0, y0);
  if (x0 == x1 && y0 == y1) {
    std::memcpy(target, p00, static_cast<size_t>(channels));
    return;
  }
  const unsigned char* p10 = at(x1, y0);
  const unsigned char* p01 = at(x0, y1);
  const unsigned char* p11 = at(x1, y1);
  const float fx = point.x - static_cast<float>(x0);
  const float fy = point.y - static_cast<float>(y0);
  for (int c = 0; c < channels; ++c) {
    const float a = p00[c], b = p10[c], d = p01[c], e = p11[c];
    const float value = a + (b - a) * fx + ((e - d - (b - a)) * fx + (d - a)) * fy;
    target[c] = static_cast<unsigned char>(static_cast<int>(value + 0.5f));
  }
}

engutil::QvImage* PanoramaProcess::GetPreprocesedImage(ImageRenderingInfo& record, engutil::QvImage* previous) {
  engutil::QvImage* image = previous;
  if (!RequestImage(record.strPath.c_str(), image)) return nullptr;
  if (record.nRotation == 90)
    engutil::qvRotateImage90(&image);
  else if (record.nRotation == 270)
    engutil::qvRotateImage270(&image);
  if (record.nHDRType == 0 || IsCancelled()) return image;
  AdjustGlobalEffect(image, image, record.nHDRType, &record.lightInfo);
  return image;
}

}  // namespace panorama
