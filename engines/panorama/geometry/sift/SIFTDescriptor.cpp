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

// std::floor and std::ceil of four lanes within the 32-bit integers, by
// truncation and a step of one: the same values (no lane here is -0, the
// one place where the two could differ, in the sign of a zero).
__m128 FloorOfLanes(__m128 v) {
  const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
  return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f)));
}
__m128 CeilOfLanes(__m128 v) {
  const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
  return _mm_add_ps(t, _mm_and_ps(_mm_cmplt_ps(t, v), _mm_set1_ps(1.0f)));
}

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
  // The sampled gradients first, [p][q] as the outputs, four along q at a
  // time: the rotated positions, their floors and ceilings held to the map
  // and the bilinear blend in lanes, the same operations in the same order
  // as one sample at a time, so the same bits; a sample whose floor and
  // ceiling meet (an integer position) takes the entry itself.
  alignas(16) float gxs[kPatch][kPatch];
  alignas(16) float gys[kPatch][kPatch];
  const __m128 xs = _mm_set1_ps(x), ys = _mm_set1_ps(y), cs = _mm_set1_ps(c), ss = _mm_set1_ps(s);
  const __m128 lowest = _mm_setzero_ps();
  const __m128 xHighest = _mm_set1_ps(float(xMax)), yHighest = _mm_set1_ps(float(yMax));
  const float* map = m_gradientMap.Entry(0, 0);
  const int64_t mapWidth = m_gradientMap.m_nWidth;
  for (int32_t p = 0; p < kPatch; ++p) {
    const __m128 dx = _mm_set1_ps(float(p - 8));
    const __m128 dxc = _mm_mul_ps(dx, cs), dxs = _mm_mul_ps(dx, ss);
    for (int32_t q = 0; q < kPatch; q += 4) {
      const __m128 dy = _mm_setr_ps(float(q - 8), float(q - 7), float(q - 6), float(q - 5));
      const __m128 px = _mm_sub_ps(_mm_add_ps(xs, dxc), _mm_mul_ps(dy, ss));
      const __m128 py = _mm_add_ps(_mm_add_ps(ys, dxs), _mm_mul_ps(dy, cs));
      const __m128 fpx = FloorOfLanes(px), fpy = FloorOfLanes(py);
      const __m128 x0 = _mm_min_ps(_mm_max_ps(fpx, lowest), xHighest);
      const __m128 y0 = _mm_min_ps(_mm_max_ps(fpy, lowest), yHighest);
      const __m128 x1 = _mm_min_ps(_mm_max_ps(CeilOfLanes(px), lowest), xHighest);
      const __m128 y1 = _mm_min_ps(_mm_max_ps(CeilOfLanes(py), lowest), yHighest);
      const __m128 same = _mm_and_ps(_mm_cmpeq_ps(x0, x1), _mm_cmpeq_ps(y0, y1));
      alignas(16) int32_t ix0[4], iy0[4], ix1[4], iy1[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(ix0), _mm_cvttps_epi32(x0));
      _mm_store_si128(reinterpret_cast<__m128i*>(iy0), _mm_cvttps_epi32(y0));
      _mm_store_si128(reinterpret_cast<__m128i*>(ix1), _mm_cvttps_epi32(x1));
      _mm_store_si128(reinterpret_cast<__m128i*>(iy1), _mm_cvttps_epi32(y1));
      // Each corner's (dx, dy) pairs of lanes 0-1 and 2-3, then split into
      // a dx and a dy vector.
      __m128 pairs[4][2];
      for (int32_t k = 0; k < 2; ++k) {
        const float* e[4][2];
        for (int32_t h = 0; h < 2; ++h) {
          const int32_t l = 2 * k + h;
          const int64_t row0 = int64_t(iy0[l]) * mapWidth, row1 = int64_t(iy1[l]) * mapWidth;
          e[0][h] = map + 2 * (row0 + ix0[l]);  // (x0, y0)
          e[1][h] = map + 2 * (row1 + ix0[l]);  // (x0, y1)
          e[2][h] = map + 2 * (row0 + ix1[l]);  // (x1, y0)
          e[3][h] = map + 2 * (row1 + ix1[l]);  // (x1, y1)
        }
        for (int32_t corner = 0; corner < 4; ++corner) {
          const __m128 lo = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(e[corner][0]));
          pairs[corner][k] = _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(e[corner][1]));
        }
      }
      const __m128 fx = _mm_sub_ps(px, fpx), fy = _mm_sub_ps(py, fpy);
      for (int32_t k = 0; k < 2; ++k) {
        __m128 g[4];
        for (int32_t corner = 0; corner < 4; ++corner)
          g[corner] = k == 0 ? _mm_shuffle_ps(pairs[corner][0], pairs[corner][1], _MM_SHUFFLE(2, 0, 2, 0))
                             : _mm_shuffle_ps(pairs[corner][0], pairs[corner][1], _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 g00 = g[0], g01 = g[1], g10 = g[2], g11 = g[3];
        const __m128 across = _mm_sub_ps(g10, g00);
        const __m128 blend = _mm_add_ps(
            _mm_add_ps(g00, _mm_mul_ps(fx, across)),
            _mm_mul_ps(fy, _mm_add_ps(_mm_sub_ps(g01, g00), _mm_mul_ps(fx, _mm_sub_ps(_mm_sub_ps(g11, g01), across)))));
        _mm_store_ps(k == 0 ? &gxs[p][q] : &gys[p][q], SelectLanes(same, g00, blend));
      }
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
  // A sample's bin and its share of the next bin depend on the sample alone:
  // made once for the (up to four) cells that take it, four at a time.
  // min(8, max(0, v)) in this operand order keeps std::min and std::max's
  // answers, a -0 and a not-a-number included.
  alignas(16) int32_t bins[kPatch][kPatch];
  alignas(16) float shares[kPatch][kPatch];
  const __m128 toBins = _mm_set1_ps(kBinsPerRadian), zero = _mm_setzero_ps(), eight = _mm_set1_ps(8.0f);
  const __m128i seven = _mm_set1_epi32(7);
  for (int32_t r = 0; r < kPatch; ++r) {
    for (int32_t c = 0; c < kPatch; c += 4) {
      const __m128 a = _mm_min_ps(eight, _mm_max_ps(zero, _mm_mul_ps(_mm_loadu_ps(&orientation[r][c]), toBins)));
      // min(int(a), 7): a is below 7 or a whole 7 or 8 there.
      __m128i bin = _mm_cvttps_epi32(a);
      const __m128i over = _mm_cmpgt_epi32(bin, seven);
      bin = _mm_or_si128(_mm_and_si128(over, seven), _mm_andnot_si128(over, bin));
      _mm_store_si128(reinterpret_cast<__m128i*>(&bins[r][c]), bin);
      _mm_store_ps(&shares[r][c], _mm_sub_ps(a, _mm_cvtepi32_ps(bin)));
    }
  }
  for (int32_t k = 0; k < SIFTLocalBlockStructure::kCells; ++k) {
    const engutil::SIFTLocalBlock& block = m_blockStructure.m_Blocks[k];
    float* h = descriptor + 8 * k;
    for (int32_t r = block.nFirstBegin; r < block.nFirstEnd; ++r) {
      for (int32_t c = block.nSecondBegin; c < block.nSecondEnd; ++c) {
        const int32_t bin = bins[r][c];
        const float f = shares[r][c];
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
