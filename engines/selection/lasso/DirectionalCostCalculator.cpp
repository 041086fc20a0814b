#include "selection/lasso/DirectionalCostCalculator.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The vector and plain builds agree bit for bit: both run the same
// single-precision operations in the same order (the file is compiled
// without contraction of products into sums, which would round once less
// in one form only).

namespace kelto {

namespace {

constexpr float kDiagonal = 0.70710677f;
// The classes' unit vectors (a, b).
constexpr float kClassA[4] = {-kDiagonal, 0.0f, kDiagonal, 1.0f};
constexpr float kClassB[4] = {-kDiagonal, -1.0f, -kDiagonal, 0.0f};
// 255 angle units per right angle.
constexpr float kUnitsPerRadian = 162.33804f;
constexpr float kCostPerUnit = 0.3f;
constexpr uint8_t kParallelCost = 76;

// arccos on 0 ... 1 as sqrt(1 - x) times a degree-7 polynomial (absolute
// error about 2e-8 before rounding), the form both builds can evaluate
// with the same operations.
constexpr float kAcos[8] = {1.5707963050f,  -0.2145988016f, 0.0889789874f,  -0.0501743046f,
                            0.0308918810f,  -0.0170881256f, 0.0066700901f,  -0.0012624911f};

float AcosUnit(float x) {
  float p = kAcos[7];
  for (int i = 6; i >= 0; --i) p = p * x + kAcos[i];
  return std::sqrt(1.0f - x) * p;
}

__m128 AcosUnit(__m128 x) {
  __m128 p = _mm_set1_ps(kAcos[7]);
  for (int i = 6; i >= 0; --i) p = _mm_add_ps(_mm_mul_ps(p, x), _mm_set1_ps(kAcos[i]));
  return _mm_mul_ps(_mm_sqrt_ps(_mm_sub_ps(_mm_set1_ps(1.0f), x)), p);
}

uint8_t CellCost(float dx, float dy, float a, float b) {
  const float length = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
  const float c = (dx * a + dy * b) / length;
  const int units = int(AcosUnit(std::fabs(c)) * kUnitsPerRadian) & 255;
  return uint8_t(int(float(255 - units) * kCostPerUnit));
}

// Four cells (dx, dx + 1, dx + 2, dx + 3) of one row.
void CellCost4(int dx, float dy, float a, float b, uint8_t out[4]) {
  const __m128 vx = _mm_cvtepi32_ps(_mm_setr_epi32(dx, dx + 1, dx + 2, dx + 3));
  const __m128 vy = _mm_set1_ps(dy);
  const __m128 length =
      _mm_max_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy))), _mm_set1_ps(1.0f));
  const __m128 c =
      _mm_div_ps(_mm_add_ps(_mm_mul_ps(vx, _mm_set1_ps(a)), _mm_mul_ps(vy, _mm_set1_ps(b))), length);
  const __m128 absC = _mm_andnot_ps(_mm_set1_ps(-0.0f), c);
  const __m128i units = _mm_and_si128(
      _mm_cvttps_epi32(_mm_mul_ps(AcosUnit(absC), _mm_set1_ps(kUnitsPerRadian))), _mm_set1_epi32(255));
  const __m128 rest = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(255), units));
  alignas(16) int32_t v[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_cvttps_epi32(_mm_mul_ps(rest, _mm_set1_ps(kCostPerUnit))));
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(v[i]);
}

}  // namespace

DirectionalCostCalculator::DirectionalCostCalculator(int range) : m_nTableStride(kTableSide) { Compute(range); }

void DirectionalCostCalculator::SetQuantisation(int range) {
  // A negative range would give a negative step and a half size past the
  // table; it covers nothing, as 0 does.
  const int64_t r = std::max(range, 0);
  m_nScale = int32_t((2 * r) / 256 + 1);
  m_fInvScale = 1.0f / float(m_nScale);
  // d stays within the table (at most 127) by the choice of s; only
  // single-precision rounding of ranges above 2^23 could reach 128.
  m_nHalfSize = std::min(int32_t(float(r) * m_fInvScale), int32_t(kTableSide / 2 - 1));
}

void DirectionalCostCalculator::Finish(int range) {
  const int d = m_nHalfSize;
  std::memset(m_table + (d * m_nTableStride + d) * 4, kParallelCost, 4);
  // The index of a component of +range: 2d, or 2d + 1 where the step does
  // not divide 2 x range (never more, since d = trunc(range / s)).
  const int last = 2 * d;
  if (Quantise(std::max(range, 0), std::max(range, 0)) <= last || last + 1 >= kTableSide) return;
  for (int row = 0; row <= last; ++row)
    std::memcpy(m_table + (row * m_nTableStride + last + 1) * 4, m_table + (row * m_nTableStride + last) * 4, 4);
  std::memcpy(m_table + (last + 1) * m_nTableStride * 4, m_table + last * m_nTableStride * 4,
              size_t(last + 2) * 4);
}

void DirectionalCostCalculator::ComputePlain(int range) {
  SetQuantisation(range);
  const int d = m_nHalfSize;
  for (int k = 0; k < 4; ++k)
    for (int dy = -d; dy <= d; ++dy) {
      uint8_t* row = m_table + (dy + d) * m_nTableStride * 4;
      for (int dx = -d; dx <= d; ++dx) row[(dx + d) * 4 + k] = CellCost(float(dx), float(dy), kClassA[k], kClassB[k]);
    }
  Finish(range);
}

void DirectionalCostCalculator::Compute(int range) {
  SetQuantisation(range);
  const int d = m_nHalfSize;
  const int side = 2 * d + 1;
  for (int k = 0; k < 4; ++k)
    for (int dy = -d; dy <= d; ++dy) {
      uint8_t* row = m_table + (dy + d) * m_nTableStride * 4;
      int column = 0;
      for (; column + 4 <= side; column += 4) {
        uint8_t costs[4];
        CellCost4(column - d, float(dy), kClassA[k], kClassB[k], costs);
        for (int i = 0; i < 4; ++i) row[(column + i) * 4 + k] = costs[i];
      }
      for (; column < side; ++column)
        row[column * 4 + k] = CellCost(float(column - d), float(dy), kClassA[k], kClassB[k]);
    }
  Finish(range);
}

}  // namespace kelto
