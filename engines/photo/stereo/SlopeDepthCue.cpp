/*
 * Builds a depth map with one value per row from how strongly neighbouring luma rows differ.
 * GetDepthMap calls CreateVerticalSkewMap, which has GetScanlineSAD fill the row measures,
 * combines them into m_pnSkew, then scales, clamps and accumulates that into m_pnSlopeProfile. The
 * five arrays hold one entry per aligned row and are reused by each run, so Initialize has to come
 * first. Work is done at the size rounded up to 16, so the luma plane must be readable that far.
 */
#include "photo/stereo/SlopeDepthCue.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// The SAD instruction leaves one partial sum in each 64-bit half; this adds the low 32 bits of
// both.
inline int32_t Total(__m128i sums) {
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

}  // namespace

RowPairMeasures MeasureRowPair_c(const uint8_t* row, const uint8_t* next, int32_t width) {
  RowPairMeasures m;
  for (int32_t x = 0; x < width; ++x) {
    m.nVerticalSAD += std::abs(row[x] - next[x]);
    m.nHorizontalSAD += std::abs(row[x] - row[x + 1]);
    m.nRowSum += row[x];
    m.nNextSum += next[x];
  }
  return m;
}

RowPairMeasures MeasureRowPair_sse2(const uint8_t* row, const uint8_t* next, int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  __m128i vertical = zero, horizontal = zero, sum = zero, nextSum = zero;
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i a = Load16(row + x);
    const __m128i b = Load16(next + x);
    vertical = _mm_add_epi32(vertical, _mm_sad_epu8(a, b));
    horizontal = _mm_add_epi32(horizontal, _mm_sad_epu8(a, Load16(row + x + 1)));
    // A SAD against zero is the plain sum of the bytes.
    sum = _mm_add_epi32(sum, _mm_sad_epu8(a, zero));
    nextSum = _mm_add_epi32(nextSum, _mm_sad_epu8(b, zero));
  }
  // The plain form measures the last width % 16 columns, and its totals are the start for the
  // vector sums.
  RowPairMeasures m = MeasureRowPair_c(row + x, next + x, width - x);
  m.nVerticalSAD += Total(vertical);
  m.nHorizontalSAD += Total(horizontal);
  m.nRowSum += Total(sum);
  m.nNextSum += Total(nextSum);
  return m;
}

SlopeDepthCue::SlopeDepthCue() = default;

SlopeDepthCue::~SlopeDepthCue() { FreeArrays(); }

void SlopeDepthCue::FreeArrays() {
  for (int32_t** array : {&m_pnVerticalSAD, &m_pnSlopeProfile, &m_pnRowSumChange, &m_pnHorizontalSAD, &m_pnSkew}) {
    engutil::g_memory_manager.AlignedFree(*array);
    *array = nullptr;
  }
}

void SlopeDepthCue::Initialize(int32_t width, int32_t height) {
  m_nWidth = width;
  m_nHeight = height;
  // Rounds up to a multiple of 16: 1080 becomes 1088, and 1088 stays.
  m_nAlignedWidth = (width + 15) & ~15;
  m_nAlignedHeight = (height + 15) & ~15;
  FreeArrays();
  const uint64_t bytes = uint64_t(std::max(m_nAlignedHeight, 0)) * sizeof(int32_t);
  for (int32_t** array : {&m_pnVerticalSAD, &m_pnSlopeProfile, &m_pnRowSumChange, &m_pnHorizontalSAD, &m_pnSkew})
    *array = static_cast<int32_t*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
}

void SlopeDepthCue::SetParameter(AmbrelParameter parameter) { m_parameter = parameter; }

DepthCueResult SlopeDepthCue::GetDepthMap(unsigned char* map, DepthCueImage planes, int32_t pitch) {
  CreateVerticalSkewMap(map, planes.pY, pitch, m_nStrength);
  return {true, 255};
}

// Measures rows 8 to H16 - 10 and leaves the others at zero, so the top and bottom edges add no
// differences. With 32 aligned rows these are rows 8 to 22; with 16 there are none.
int32_t SlopeDepthCue::GetScanlineSAD(unsigned char* luma, int32_t pitch) {
  const size_t bytes = size_t(m_nAlignedHeight) * sizeof(int32_t);
  std::memset(m_pnVerticalSAD, 0, bytes);
  std::memset(m_pnRowSumChange, 0, bytes);
  std::memset(m_pnHorizontalSAD, 0, bytes);
  if (m_nAlignedHeight - 9 <= 8) return 0;
  int32_t lastSum = 0;
  for (int32_t j = 8; j <= m_nAlignedHeight - 10; ++j) {
    const uint8_t* row = luma + int64_t{j} * pitch;
    const RowPairMeasures m = MeasureRowPair_sse2(row, row + pitch, m_nAlignedWidth);
    m_pnVerticalSAD[j] = m.nVerticalSAD;
    m_pnHorizontalSAD[j] = m.nHorizontalSAD;
    m_pnRowSumChange[j] = std::abs(m.nRowSum - m.nNextSum);
    lastSum = m.nRowSum;
  }
  return lastSum;
}

void SlopeDepthCue::CreateVerticalSkewMap(unsigned char* map, unsigned char* luma, int32_t pitch, int32_t strength) {
  GetScanlineSAD(luma, pitch);
  const int32_t rows = m_nAlignedHeight;
  const int32_t w16 = m_nAlignedWidth;
  // Bounds for one row's contribution. An aligned width of 1920 gives lower 921, upper 3995 and
  // mid 2458.
  const int32_t lower = static_cast<int32_t>(static_cast<float>(2 * w16) / 4.167f);
  const int32_t upper = static_cast<int32_t>(static_cast<float>(2 * w16) / 0.961f);
  const int32_t mid = (lower + upper) / 2;

  int32_t saturated = 0;
  int64_t total = 0;  // 64-bit: tall padded pictures can pass 2^31
  for (int32_t j = 0; j < rows; ++j) {
    // Horizontal differences are subtracted, so a row rich in sideways detail falls back to the
    // lower bound, as an unmeasured row does.
    m_pnSkew[j] = std::max(m_pnVerticalSAD[j] + m_pnRowSumChange[j] - m_pnHorizontalSAD[j], lower);
    if (m_pnSkew[j] >= upper) ++saturated;
    total += m_pnSkew[j];
  }
  // q grows from 0 to 1 as the saturated rows go from none to half of all. At 0 the factor is 1
  // and the skews stay; at 1 it is mid / mean, which pulls the average towards mid.
  const float q = 2.0f * std::min(0.5f, static_cast<float>(saturated) / static_cast<float>(rows));
  const float factor = (static_cast<float>(mid) * q) / static_cast<float>(total / rows) + 1.0f - q;

  std::memset(m_pnSlopeProfile, 0, size_t(rows) * sizeof(int32_t));
  int64_t running = 0;
  for (int32_t j = 0; j < rows; ++j) {
    const int32_t e = std::clamp(static_cast<int32_t>(static_cast<float>(m_pnSkew[j]) * factor), lower, upper);
    running += e;
    // Dividing the running sum, not each row's share, keeps the fractions: a row adds only about
    // 0.24 to 1.04 levels.
    m_pnSlopeProfile[j] = static_cast<int32_t>(running / (2 * w16));
  }
  // 128 is unity, so a strength of 64 turns 100 into 50.
  if (strength != 128)
    for (int32_t j = 0; j < rows; ++j) m_pnSlopeProfile[j] = (strength * m_pnSlopeProfile[j]) >> 7;
  const int32_t last = m_pnSlopeProfile[rows - 1];
  // The last entry is the largest for a positive strength, so scaling by it fits the profile into
  // a byte: with a last entry of 300, 150 becomes 127.
  if (last > 255)
    for (int32_t j = 0; j < rows; ++j)
      m_pnSlopeProfile[j] = static_cast<int32_t>(int64_t{m_pnSlopeProfile[j]} * 255 / last);
  for (int32_t j = 0; j < rows; ++j)
    std::memset(map + int64_t{j} * w16, static_cast<uint8_t>(m_pnSlopeProfile[j] & 0xFF), size_t(w16));
}

void SlopeDepthCue::GetSlopeInfo(int32_t** profile, int32_t*, int32_t*, int32_t*, int32_t*) {
  *profile = m_pnSlopeProfile;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
