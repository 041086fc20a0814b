#include "engutil/fastmath/FastExp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

constexpr float kMaxExp2Input = 128.0f;
constexpr float kMinExp2Input = -126.00001f;
constexpr float kLog2E = 1.442695f;
static_assert(kMinExp2Input == -126.0f - 1.0f / 131072.0f, "the floor is the float just below -126");

// Table centre: E[kExp2Centre] = 2^0.
constexpr int kExp2Centre = 256;
constexpr int kExp2Entries = 512;
constexpr int kLog2Entries = 256;

constexpr uint32_t kOneBits = 0x3F800000u;  // 1.0f
constexpr uint32_t kMantissaMask = 0x007FFFFFu;

// Horner coefficients, highest degree first. The exponential's fits 2^f on
// [0, 1); the logarithm's Q makes (m - 1) * Q(m) fit log2 m on [1, 2).
constexpr float kExp2Poly[] = {0.0018775767f, 0.00898934f, 0.055826318f, 0.24015361f, 0.6931531f, 0.99999994f};
constexpr float kLog2Poly[] = {0.05965155f, -0.46572563f, 1.4811665f, -2.5207496f, 2.8882704f};

float ExpFloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t ToBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

template <size_t N>
float Horner(const float (&c)[N], float x) {
  float r = c[0];
  for (size_t i = 1; i < N; ++i) r = r * x + c[i];
  return r;
}

template <size_t N>
__m128 Horner(const float (&c)[N], __m128 x) {
  __m128 r = _mm_set1_ps(c[0]);
  for (size_t i = 1; i < N; ++i) r = _mm_add_ps(_mm_mul_ps(r, x), _mm_set1_ps(c[i]));
  return r;
}

// The scalar split of a clamped 2^x: p = 2^e with e truncated toward zero,
// and the fraction f = a - e in (-1, 1). The clamp is written so that a NaN
// takes the floor: the float-to-int conversion below never sees one.
struct ScalarSplit {
  float p;
  float f;
};

ScalarSplit SplitScalar(float x) {
  const float a = x > kMaxExp2Input ? kMaxExp2Input : std::max(kMinExp2Input, x);
  const int32_t e = static_cast<int32_t>(a);
  // e in [-126, 128]: the exponent field e + 127 lies in [1, 255]; unsigned,
  // because shifting a negative e is not defined.
  return {ExpFloatFromBits((static_cast<uint32_t>(e) << 23) + kOneBits), a - static_cast<float>(e)};
}

// The four-wide split: e rounded to nearest, f in [-0.5, 0.5]. The clamp's
// operand order sends a NaN lane to the floor, as in the scalar form
// (minps and maxps answer their second operand when either is NaN).
struct VectorSplit {
  __m128 p;
  __m128 f;
};

VectorSplit SplitVector(__m128 x) {
  const __m128 a = _mm_max_ps(_mm_min_ps(XMM_MAX_FASTEXPF2_INPUT, x), XMM_MIN_FASTEXPF2_INPUT);
  const __m128i e = _mm_cvtps_epi32(a);
  const __m128 p = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(e, _mm_set1_epi32(127)), 23));
  return {p, _mm_sub_ps(a, _mm_cvtepi32_ps(e))};
}

__m128 Gather(const float* table, __m128i index) {
  alignas(16) int32_t k[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(k), index);
  return _mm_setr_ps(table[k[0]], table[k[1]], table[k[2]], table[k[3]]);
}

// The unbiased exponent field of x, sign ignored: -127 for zero.
int32_t ExponentOf(uint32_t bits) { return static_cast<int32_t>((bits >> 23) & 255u) - 127; }

__m128i ExponentOf(__m128i bits) {
  return _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(255)), _mm_set1_epi32(127));
}

}  // namespace

const __m128 XMM_MAX_FASTEXPF2_INPUT = {kMaxExp2Input, kMaxExp2Input, kMaxExp2Input, kMaxExp2Input};
const __m128 XMM_MIN_FASTEXPF2_INPUT = {kMinExp2Input, kMinExp2Input, kMinExp2Input, kMinExp2Input};
const __m128 XMM_CONST_LOG2E = {kLog2E, kLog2E, kLog2E, kLog2E};

FastExp::FastExp() {
  std::fill(std::begin(m_fExp2Table), std::end(m_fExp2Table), 0.0f);
  std::fill(std::begin(m_fLog2Table), std::end(m_fLog2Table), 0.0f);
  for (int k = 0; k < kExp2Entries; ++k)
    m_fExp2Table[k] = static_cast<float>(std::exp2((k - kExp2Centre) / static_cast<double>(EXP2_TABLE_SCALE)));
  const double step = 1.0 / static_cast<double>(LOG2_TABLE_SCALE);
  for (int k = 0; k < kLog2Entries; ++k)
    m_fLog2Table[k] = static_cast<float>(std::log(1.0 + k * step) / std::log(2.0));
}

float FastExp::FastExpf2_Table(float x) const {
  const ScalarSplit s = SplitScalar(x);
  // |f × 255| < 255: the index stays within 2 … 510.
  return s.p * m_fExp2Table[kExp2Centre + static_cast<int32_t>(s.f * EXP2_TABLE_SCALE)];
}

__m128 FastExp::FastExpf2_Table(__m128 x) const {
  const VectorSplit s = SplitVector(x);
  // |f × 255| <= 127.5 rounds into -128 … 128: the index stays within 128 … 384.
  const __m128i k =
      _mm_add_epi32(_mm_cvtps_epi32(_mm_mul_ps(s.f, _mm_set1_ps(EXP2_TABLE_SCALE))), _mm_set1_epi32(kExp2Centre));
  return _mm_mul_ps(s.p, Gather(m_fExp2Table, k));
}

float FastExp::FastExpf_Table(float x) const { return FastExpf2_Table(x * kLog2E); }

__m128 FastExp::FastExpf_Table(__m128 x) const { return FastExpf2_Table(_mm_mul_ps(x, XMM_CONST_LOG2E)); }

float FastExp::FastLogf2_Table(float x) const {
  const uint32_t b = ToBits(x);
  return static_cast<float>(ExponentOf(b)) + m_fLog2Table[(b >> 15) & 255u];
}

__m128 FastExp::FastLogf2_Table(__m128 x) const {
  const __m128i b = _mm_castps_si128(x);
  const __m128i k = _mm_and_si128(_mm_srli_epi32(b, 15), _mm_set1_epi32(255));
  return _mm_add_ps(_mm_cvtepi32_ps(ExponentOf(b)), Gather(m_fLog2Table, k));
}

float FastExp::FastPowf_Table(float x, float y) const { return FastExpf2_Table(y * FastLogf2_Table(x)); }

__m128 FastExp::FastPowf_Table(__m128 x, __m128 y) const { return FastExpf2_Table(_mm_mul_ps(y, FastLogf2_Table(x))); }

float FastExp::FastExpf2_Poly(float x) const {
  const ScalarSplit s = SplitScalar(x);
  return s.p * Horner(kExp2Poly, s.f);
}

__m128 FastExp::FastExpf2_Poly(__m128 x) const {
  const VectorSplit s = SplitVector(x);
  return _mm_mul_ps(s.p, Horner(kExp2Poly, s.f));
}

float FastExp::FastExpf_Poly(float x) const { return FastExpf2_Poly(x * kLog2E); }

__m128 FastExp::FastExpf_Poly(__m128 x) const { return FastExpf2_Poly(_mm_mul_ps(x, XMM_CONST_LOG2E)); }

float FastExp::FastLogf2_Poly(float x) const {
  const uint32_t b = ToBits(x);
  // The mantissa as a float in [1, 2): its bits under the exponent of 1.0.
  const float m = ExpFloatFromBits((b & kMantissaMask) | kOneBits);
  return static_cast<float>(ExponentOf(b)) + (m - 1.0f) * Horner(kLog2Poly, m);
}

__m128 FastExp::FastLogf2_Poly(__m128 x) const {
  const __m128i b = _mm_castps_si128(x);
  const __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(b, _mm_set1_epi32(static_cast<int32_t>(kMantissaMask))),
                                                 _mm_set1_epi32(static_cast<int32_t>(kOneBits))));
  const __m128 logM = _mm_mul_ps(_mm_sub_ps(m, _mm_set1_ps(1.0f)), Horner(kLog2Poly, m));
  return _mm_add_ps(_mm_cvtepi32_ps(ExponentOf(b)), logM);
}

// The exponential clamps y × log2 x itself.
float FastExp::FastPowf_Poly(float x, float y) const { return FastExpf2_Poly(y * FastLogf2_Poly(x)); }

__m128 FastExp::FastPowf_Poly(__m128 x, __m128 y) const { return FastExpf2_Poly(_mm_mul_ps(y, FastLogf2_Poly(x))); }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
