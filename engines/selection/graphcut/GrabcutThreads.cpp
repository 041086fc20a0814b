// The workers' shares: the component assignment of the expectation step,
// four pixels at a time over the table of both models' parameters, the
// smoothness rows and the decay rays.
#include <emmintrin.h>

#include <algorithm>
#include <limits>

#include "selection/graphcut/BrushGrabcut.h"

namespace kelto {

namespace {

constexpr int kEntryFloats = 180;
constexpr int kRowFloats = 12;

// Best of the three components of one lane set: -(z - mean)' inv (z - mean)
// for the components of positive weight and determinant, the lowest float
// for the rest; a later component wins only with a strictly higher score.
// The products and sums run in the order of MahalanobisSquared so both
// forms give the same scores bit for bit.
inline __m128i BestOfFour(const float* entry, __m128 zb, __m128 zg, __m128 zr) {
  const __m128 zero = _mm_setzero_ps();
  __m128 best = _mm_set1_ps(std::numeric_limits<float>::lowest());
  __m128i index = _mm_setzero_si128();
  for (int j = 0; j < 3; ++j) {
    const float* c = entry + 4 * j;
    const __m128 d[3] = {_mm_sub_ps(zb, _mm_load_ps(c)), _mm_sub_ps(zg, _mm_load_ps(c + kRowFloats)),
                         _mm_sub_ps(zr, _mm_load_ps(c + 2 * kRowFloats))};
    __m128 m = zero;
    for (int i = 0; i < 3; ++i) {
      __m128 row = zero;
      for (int k = 0; k < 3; ++k)
        row = _mm_add_ps(row, _mm_mul_ps(_mm_load_ps(c + (3 + 3 * i + k) * kRowFloats), d[k]));
      m = _mm_add_ps(m, _mm_mul_ps(d[i], row));
    }
    const __m128 valid = _mm_and_ps(_mm_cmpgt_ps(_mm_load_ps(c + 13 * kRowFloats), zero),
                                    _mm_cmpgt_ps(_mm_load_ps(c + 14 * kRowFloats), zero));
    const __m128 score = _mm_or_ps(_mm_and_ps(valid, _mm_sub_ps(zero, m)), _mm_andnot_ps(valid, best));
    const __m128 better = _mm_and_ps(valid, _mm_cmpgt_ps(score, best));
    best = _mm_or_ps(_mm_and_ps(better, score), _mm_andnot_ps(better, best));
    const __m128i take = _mm_castps_si128(better);
    index = _mm_or_si128(_mm_and_si128(take, _mm_set1_epi32(j)), _mm_andnot_si128(take, index));
  }
  return index;
}

// The same for lane 0 alone.
inline unsigned char BestOfOne(const float* entry, float zb, float zg, float zr) {
  float best = std::numeric_limits<float>::lowest();
  unsigned char index = 0;
  for (int j = 0; j < 3; ++j) {
    const float* c = entry + 4 * j;
    if (!(c[13 * kRowFloats] > 0.0f && c[14 * kRowFloats] > 0.0f)) continue;
    const float d[3] = {zb - c[0], zg - c[kRowFloats], zr - c[2 * kRowFloats]};
    float m = 0.0f;
    for (int i = 0; i < 3; ++i) {
      float row = 0.0f;
      for (int k = 0; k < 3; ++k) row += c[(3 + 3 * i + k) * kRowFloats] * d[k];
      m += d[i] * row;
    }
    const float score = -m;
    if (score > best) best = score, index = static_cast<unsigned char>(j);
  }
  return index;
}

}  // namespace

void Grabcut::AssignModelRow(const float* b, const float* g, const float* r, const unsigned char* labels,
                             unsigned char* out, int32_t begin, int32_t end) const {
  int32_t x = begin;
  for (; x + 4 <= end; x += 4) {
    const int e = ((labels[x] != 0) << 3) | ((labels[x + 1] != 0) << 2) | ((labels[x + 2] != 0) << 1) |
                  (labels[x + 3] != 0);
    const __m128i index =
        BestOfFour(gmmTable + e * kEntryFloats, _mm_loadu_ps(b + x), _mm_loadu_ps(g + x), _mm_loadu_ps(r + x));
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), index);
    for (int l = 0; l < 4; ++l) out[x + l] = static_cast<unsigned char>(lanes[l]);
  }
  AssignModelRowPlain(b, g, r, labels, out, x, end);
}

void Grabcut::AssignModelRowPlain(const float* b, const float* g, const float* r, const unsigned char* labels,
                                  unsigned char* out, int32_t begin, int32_t end) const {
  for (int32_t x = begin; x < end; ++x)
    out[x] = BestOfOne(gmmTable + (labels[x] != 0 ? 8 : 0) * kEntryFloats, b[x], g[x], r[x]);
}

void Grabcut::RunThreadTask(const GrabcutThreadParam& param) {
  const int64_t n = threadCount > 0 ? threadCount : 1;
  // Worker i takes the rows top + i c, top + (i + n) c, ... of `rect`,
  // handing each its row offset and columns. The rectangle is clipped to
  // the image (where the run's rectangles lie, so nothing changes there):
  // rows past it would be read and written past the planes.
  auto rows = [&](const QvRect& rect, int32_t step, auto&& row) {
    const int32_t x0 = std::max(rect.x, 0);
    const int32_t x1 = int32_t(std::min<int64_t>(int64_t(rect.x) + rect.width, width));
    const int64_t top = std::max(rect.y, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(rect.y) + rect.height, height);
    const int64_t c = step > 0 ? step : 1;
    if (x1 <= x0) return;
    for (int64_t y = top + int64_t(param.index) * c; y < bottom; y += n * c)
      row(size_t(y) * size_t(alignedWidth), int32_t(y), x0, x1);
  };
  switch (threadTask) {
    case kTaskAssignComponents:
      rows(processRect, expectationStep, [&](size_t at, int32_t, int32_t x0, int32_t x1) {
        AssignModelRow(planeB + at, planeG + at, planeR + at, segmentMap + at, componentIndex + at, x0, x1);
      });
      return;
    case kTaskSmoothness: {
      const int32_t c = gridStep;
      const unsigned char* edges = c == 1 ? edgeMap : c == 2 ? edgeMapHalf : c == 4 ? edgeMapQuarter : nullptr;
      rows(trimapRect, c, [&](size_t at, int32_t y, int32_t x0, int32_t x1) {
        ComputeSmoothnessRow(planeB + at, planeG + at, planeR + at, edges ? edges + at : nullptr, gradientX + at,
                             gradientY + at, gradientSum + at, edgeEnergy + at, y, x0, x1);
      });
      return;
    }
    case kTaskDecayRays:
      UpdateDecayTempMapMT(param.index);
      return;
    default:
      return;
  }
}

}  // namespace kelto
