// The descriptor stage of the panorama extractor: the gradient map of one
// smoothed level, the rotated 16 x 16 samples about a feature, the 4 x 4
// cells of 8-bin histograms and their normalisation.
//
// Element 8 (4u + v) + b: cell u along the rotated x axis, v along the
// rotated y axis, bin b of the angle relative to the feature's orientation.
// Samples carry only their cell weights, no window about the feature.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "panorama/geometry/sift/AngleLanes.h"
#include "panorama/geometry/sift/SIFT.h"

namespace panorama {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kBinsPerRadian = 1.2732395f;  // 8 / (2 pi)

}  // namespace

void SIFT::FillGradientMap(const float* level, int32_t width, int32_t height, int32_t stride) {
  m_gradientMap.SetSize(width - 1, height - 1);
  const int32_t mw = m_gradientMap.m_nWidth, mh = m_gradientMap.m_nHeight;
  if (mw <= 0 || mh <= 0) return;
  // Row 0 and column 0 are never computed; cleared so that no earlier level
  // or larger image shows through near the margin.
  std::memset(m_gradientMap.Entry(0, 0), 0, size_t(mw) * 2 * sizeof(float));
  for (int32_t y = 1; y < mh; ++y) {
    float* e = m_gradientMap.Entry(0, y);
    e[0] = e[1] = 0.0f;
  }
  auto row = [level, stride](int32_t y) {
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(level) + int64_t(y) * stride);
  };
  for (int32_t y = 1; y <= height - 2; ++y) {
    const float* up = row(y - 1);
    const float* mid = row(y);
    const float* down = row(y + 1);
    float* e = m_gradientMap.Entry(0, y);
    for (int32_t x = 1; x <= width - 2; ++x) {
      e[2 * x] = (mid[x + 1] - mid[x - 1]) * 0.5f;
      e[2 * x + 1] = (down[x] - up[x]) * 0.5f;
    }
  }
}

void SIFT::GetFeatureRotateBlock(float x, float y, float theta, float magnitude[kPatch][kPatch],
                                 float orientation[kPatch][kPatch]) const {
  const float s = std::sin(theta), c = std::cos(theta);
  const int32_t xMax = m_gradientMap.m_nWidth - 1;  // W - 2 of the level
  const int32_t yMax = m_gradientMap.m_nHeight - 1;
  // The sampled gradients first, [p][q] as the outputs; then magnitudes and
  // angles four at a time along q, each lane the plain formula's bits.
  alignas(16) float gxs[kPatch][kPatch];
  alignas(16) float gys[kPatch][kPatch];
  for (int32_t q = 0; q < kPatch; ++q) {
    for (int32_t p = 0; p < kPatch; ++p) {
      const float dx = float(p - 8), dy = float(q - 8);
      const float px = x + dx * c - dy * s;
      const float py = y + dx * s + dy * c;
      const float fpx = std::floor(px), fpy = std::floor(py);
      const QvPoint p0{std::min(std::max(int32_t(fpx), 0), xMax), std::min(std::max(int32_t(fpy), 0), yMax)};
      const QvPoint p1{std::min(std::max(int32_t(std::ceil(px)), 0), xMax),
                       std::min(std::max(int32_t(std::ceil(py)), 0), yMax)};
      float gx, gy;
      if (p0.x == p1.x && p0.y == p1.y) {
        const float* e = m_gradientMap.Entry(p0.x, p0.y);
        gx = e[0];
        gy = e[1];
      } else {
        const float fx = px - fpx, fy = py - fpy;
        float g[2];
        for (int32_t k = 0; k < 2; ++k) {
          float g00, g01, g10, g11;
          GetGradientValue(p0, p1, g00, g01, g10, g11, k == 0);
          g[k] = g00 + fx * (g10 - g00) + fy * ((g01 - g00) + fx * ((g11 - g01) - (g10 - g00)));
        }
        gx = g[0];
        gy = g[1];
      }
      gxs[p][q] = gx;
      gys[p][q] = gy;
    }
  }
  const __m128 twoPi = _mm_set1_ps(kTwoPi), turn = _mm_set1_ps(theta), zero = _mm_setzero_ps();
  const __m128 plain = _mm_set1_ps(2.0f);
  for (int32_t p = 0; p < kPatch; ++p) {
    for (int32_t q = 0; q < kPatch; q += 4) {
      const __m128 gx = _mm_load_ps(&gxs[p][q]), gy = _mm_load_ps(&gys[p][q]);
      _mm_storeu_ps(&magnitude[p][q], _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(gx, gx), _mm_mul_ps(gy, gy))));
      // The angle is 0 where both components are zero (of either sign);
      // those lanes are given a plain pair, so that they leave the four-wide
      // path for nothing.
      const __m128 flat = _mm_and_ps(_mm_cmpeq_ps(gx, zero), _mm_cmpeq_ps(gy, zero));
      alignas(16) float ys[4], xs[4], angles[4];
      _mm_store_ps(ys, SelectLanes(flat, plain, gy));
      _mm_store_ps(xs, SelectLanes(flat, plain, gx));
      Atan2Lanes(ys, xs, angles);
      // Plus 2 pi where negative, then relative to theta, plus 2 pi where
      // negative; a lane not below 0 keeps its bits (a -0 too).
      __m128 angle = _mm_andnot_ps(flat, _mm_load_ps(angles));
      angle = SelectLanes(_mm_cmplt_ps(angle, zero), _mm_add_ps(angle, twoPi), angle);
      __m128 relative = _mm_sub_ps(angle, turn);
      relative = SelectLanes(_mm_cmplt_ps(relative, zero), _mm_add_ps(relative, twoPi), relative);
      _mm_storeu_ps(&orientation[p][q], relative);
    }
  }
}

void SIFT::ConstructSIFTDescriptor(const float magnitude[kPatch][kPatch], const float orientation[kPatch][kPatch],
                                   float* descriptor) const {
  std::fill(descriptor, descriptor + kDescriptorLength, 0.0f);
  for (int32_t k = 0; k < SIFTLocalBlockStructure::kCells; ++k) {
    const engutil::SIFTLocalBlock& block = m_blockStructure.m_Blocks[k];
    float* h = descriptor + 8 * k;
    for (int32_t r = block.nFirstBegin; r < block.nFirstEnd; ++r) {
      for (int32_t c = block.nSecondBegin; c < block.nSecondEnd; ++c) {
        const float a = std::min(std::max(orientation[r][c] * kBinsPerRadian, 0.0f), 8.0f);
        const int32_t bin = std::min(int32_t(a), 7);
        const float f = a - float(bin);
        const float w = magnitude[r][c] * block.Weight(r, c);
        h[bin] += w - f * w;
        h[(bin + 1) & 7] += f * w;
      }
    }
  }
  NormalizeFeatureDescriptor(descriptor);
}

void SIFT::NormalizeFeatureDescriptor(float* descriptor, bool vector) {
  if (!descriptor) return;
  // Eight partial sums, lane l taking elements l, l + 8, l + 16 ..., added
  // lane 0 to 7 at the end: the packed and the plain form give the same bits.
  float lanes[8] = {};
  if (vector) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    for (int32_t i = 0; i < kDescriptorLength; i += 8) {
      const __m128 a = _mm_loadu_ps(descriptor + i), b = _mm_loadu_ps(descriptor + i + 4);
      lo = _mm_add_ps(lo, _mm_mul_ps(a, a));
      hi = _mm_add_ps(hi, _mm_mul_ps(b, b));
    }
    _mm_storeu_ps(lanes, lo);
    _mm_storeu_ps(lanes + 4, hi);
  } else {
    for (int32_t i = 0; i < kDescriptorLength; i += 8)
      for (int32_t l = 0; l < 8; ++l) lanes[l] += descriptor[i + l] * descriptor[i + l];
  }
  float sum = 0.0f;
  for (float lane : lanes) sum += lane;
  const float norm = std::sqrt(sum);
  if (norm == 0.0f) return;
  const float scale = 1.0f / norm;
  if (vector) {
    const __m128 s = _mm_set1_ps(scale), cap = _mm_set1_ps(kDescriptorClamp);
    for (int32_t i = 0; i < kDescriptorLength; i += 4)
      _mm_storeu_ps(descriptor + i, _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(descriptor + i), s), cap));
  } else {
    for (int32_t i = 0; i < kDescriptorLength; ++i) descriptor[i] = std::min(descriptor[i] * scale, kDescriptorClamp);
  }
}

}  // namespace panorama
