/*
 * Scores each pixel of a YUV picture by its distance from the picture's dominant colours, giving 0
 * at the heaviest colour and up to 255 far from all of them. Initialize allocates and clears a
 * colour histogram, which must hold weights before ComputeColorMap can find anything.
 * ComputeColorMap reduces the histogram to at most eight merged colours, scales their counts to
 * weights, fills one parameter block per worker and forks. Each worker then runs RunShare on its
 * own band of rows, reading the shared colour list and expanding it into private scratch for the
 * row kernels.
 */
#include "photo/stereo/ColorModel.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engutil/host/CpuCount.h"
#include "photo/stereo/CueBuffers.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

constexpr int32_t kMaxColorCount = 8;
// Room for kMaxColorCount colours at 16 bytes each: 16 copies of a byte component, or 8 copies of
// an int16 weight. Raising the colour limit means raising this too.
constexpr int32_t kScratchBytes = 128;
constexpr int32_t kWeightScale = 128;  // the heaviest colour's weight
constexpr int32_t kFullScale = 32640;  // 255 x kWeightScale

// Ascending order, so the heaviest entry is at back() and the light ones can be erased from the
// front.
bool ByCount(const HistogramUnit& a, const HistogramUnit& b) { return a.nCount < b.nCount; }

// Drops entries from the front of an ascending list while their weight is
// at most `limit`, keeping the last one.
void DropLightest(std::vector<HistogramUnit>& list, int64_t limit) {
  size_t first = 0;
  while (first + 1 < list.size() && list[first].nCount <= limit) ++first;
  list.erase(list.begin(), list.begin() + ptrdiff_t(first));
}

}  // namespace

// Scalar form of the map, and the tail of the SSE2 one, so both must give identical bytes. With
// shifts 6 and 7 and scale 127, a pixel at distance 10 from a colour of weight 128 gets s = 1270
// >> 6 = 19 and value (32640 - 128 x 236) >> 7 = 19. An exact match with a colour of weight 64
// still scores (32640 - 64 x 255) >> 7 = 127, so light colours pull the result down less.
void ColorMapRow_c(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int32_t width,
                   const ColorMapVectors& c) {
  for (int32_t x = 0; x < width; ++x) {
    int32_t least = 255;
    // Colour vectors hold 16 equal bytes, or 8 equal weights, per colour; the first of each group
    // is enough here.
    for (int32_t k = 0; k < c.nColorCount; ++k) {
      // Luma difference counts half, rounded up (5 becomes 3), so chroma dominates the distance.
      const int32_t dy = (std::abs(y[x] - c.pColorY[16 * k]) + 1) >> 1;
      const int32_t d = std::min(255, dy + std::abs(u[x / 2] - c.pColorU[16 * k]) + std::abs(v[x / 2] - c.pColorV[16 * k]));
      const int32_t s = (c.nDistanceScale * d) >> c.nDistanceShift;
      const int32_t value = (kFullScale - c.pColorWeight[8 * k] * (255 - s)) >> c.nOutputShift;
      least = std::min(least, std::clamp(value, 0, 255));
    }
    out[x] = static_cast<uint8_t>(least);
  }
}

void ColorMapRow_sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int32_t width,
                      const ColorMapVectors& c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255), full = _mm_set1_epi16(int16_t(kFullScale));
  const __m128i scale = _mm_set1_epi16(int16_t(c.nDistanceScale));
  const __m128i distanceShift = _mm_cvtsi32_si128(c.nDistanceShift);
  const __m128i outputShift = _mm_cvtsi32_si128(c.nOutputShift);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
    const __m128i cb = _mm_unpacklo_epi8(u8, u8);  // one chroma sample for two pixels
    const __m128i cr = _mm_unpacklo_epi8(v8, v8);
    __m128i least = _mm_set1_epi8(char(-1));
    for (int32_t k = 0; k < c.nColorCount; ++k) {
      // Aligned loads: the scratch arrays must start on a 16-byte boundary, and each colour's
      // group is exactly 16 bytes long.
      const __m128i ky = _mm_load_si128(reinterpret_cast<const __m128i*>(c.pColorY + 16 * k));
      const __m128i ku = _mm_load_si128(reinterpret_cast<const __m128i*>(c.pColorU + 16 * k));
      const __m128i kv = _mm_load_si128(reinterpret_cast<const __m128i*>(c.pColorV + 16 * k));
      const __m128i kw = _mm_load_si128(reinterpret_cast<const __m128i*>(c.pColorWeight + 8 * k));
      const __m128i dy = _mm_or_si128(_mm_subs_epu8(luma, ky), _mm_subs_epu8(ky, luma));
      const __m128i du = _mm_or_si128(_mm_subs_epu8(cb, ku), _mm_subs_epu8(ku, cb));
      const __m128i dv = _mm_or_si128(_mm_subs_epu8(cr, kv), _mm_subs_epu8(kv, cr));
      // avg(dy, 0) is (dy + 1) >> 1; saturating sums stop at 255.
      const __m128i d = _mm_adds_epu8(_mm_adds_epu8(_mm_avg_epu8(dy, zero), du), dv);
      // 255 - s lies in -251..255 and w (255 - s) in int16; the numerator
      // 32640 - w (255 - s) lies in 0..64768, so it is read as unsigned.
      const auto value = [&](__m128i d16) {
        // At most 255 x 127 = 32385, so the low 16 bits hold the whole product.
        const __m128i s = _mm_srl_epi16(_mm_mullo_epi16(d16, scale), distanceShift);
        const __m128i product = _mm_mullo_epi16(kw, _mm_sub_epi16(c255, s));
        return _mm_srl_epi16(_mm_sub_epi16(full, product), outputShift);
      };
      // After the shift by 7 a value is at most 64768 >> 7 = 506, positive as int16, and the
      // saturating pack cuts it to 255 as the clamp does in the scalar row.
      const __m128i packed = _mm_packus_epi16(value(_mm_unpacklo_epi8(d, zero)), value(_mm_unpackhi_epi8(d, zero)));
      least = _mm_min_epu8(least, packed);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), least);
  }
  // x is a multiple of 16, so the rest starts on a chroma pair.
  ColorMapRow_c(y + x, u + x / 2, v + x / 2, out + x, width - x, c);
}

// Rows [nBegin, nEnd) for one worker. Both ends are clamped to the height, so a band starting past
// the last row comes out empty, and RunShare skips it.
RowBand ColorModelRowBand(int32_t height, int32_t count, int32_t index) {
  if (count <= 0 || height <= 0) return {0, 0};
  const vxplatform::Band<int64_t> band = vxplatform::SquareRuleBand(height, count, index, true);
  return {int32_t(std::min<int64_t>(band.first, height)), int32_t(std::min<int64_t>(band.end, height))};
}

template <int N>
ColorModel<N>::ColorModel() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  // Each parameter block keeps a pointer to this model, so the model must stay at its address
  // while the workers exist.
  MakeWorkers(count, &ColorModel::ColorModelMultiCore,
              [this](ThreadParam& p, int32_t i) {
                p.nThreadIndex = i;
                p.pModel = this;
              },
              m_pThreadParam, m_pShells);
  m_nThreadCount = count;
}

template <int N>
ColorModel<N>::~ColorModel() {
  // The shells go first, before the arrays their work uses. The parameter blocks go last because
  // FreeArrays reaches the per-thread scratch through them.
  m_pShells.reset();
  FreeArrays();
  m_pThreadParam.reset();
}

template <int N>
void ColorModel<N>::FreeArrays() {
  ReleaseCueArray(m_pnBinWeight);
  ReleaseCueArray(m_plSumY);
  ReleaseCueArray(m_plSumU);
  ReleaseCueArray(m_plSumV);
  ReleaseCueArray(m_pColors);
  ReleaseCueArray(m_pnColorWeight);
  for (int32_t i = 0; i < m_nThreadCount && m_pThreadParam; ++i) {
    ThreadParam& p = m_pThreadParam[i];
    ReleaseCueArray(p.pColorY);
    ReleaseCueArray(p.pColorU);
    ReleaseCueArray(p.pColorV);
    ReleaseCueArray(p.pColorWeight);
  }
}

template <int N>
void ColorModel<N>::Initialize(int32_t width, int32_t height) {
  m_nWidth = width;
  m_nHeight = height;
  m_nBinCount = kLayout.nBinsPerComponent * kLayout.nBinsPerComponent * kLayout.nBinsPerComponent;
  m_nMaxColorCount = kMaxColorCount;
  m_nColorCount = 0;
  // Releases the arrays of an earlier call, so the model can be set up again for another size.
  FreeArrays();
  const uint64_t bins = uint64_t(m_nBinCount);
  m_pnBinWeight = AllocateCueArray<int32_t>(bins);
  m_plSumY = AllocateCueArray<int64_t>(bins);
  m_plSumU = AllocateCueArray<int64_t>(bins);
  m_plSumV = AllocateCueArray<int64_t>(bins);
  m_pColors = AllocateCueArray<HistogramUnit>(kMaxColorCount);
  std::fill_n(m_pColors, kMaxColorCount, HistogramUnit{});
  m_pnColorWeight = AllocateCueArray<int32_t>(kMaxColorCount);
  std::fill_n(m_pnColorWeight, kMaxColorCount, 0);
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    ThreadParam& p = m_pThreadParam[i];
    p.pColorY = AllocateCueArray<uint8_t>(kScratchBytes);
    p.pColorU = AllocateCueArray<uint8_t>(kScratchBytes);
    p.pColorV = AllocateCueArray<uint8_t>(kScratchBytes);
    p.pColorWeight = AllocateCueArray<int16_t>(kScratchBytes / sizeof(int16_t));
  }
  ClearHistogram();
}

template <int N>
void ColorModel<N>::ClearHistogram() {
  // Tolerates a model without arrays: null pointers are skipped and a negative bin count becomes
  // zero.
  const size_t bins = size_t(std::max(m_nBinCount, 0));
  if (m_pnBinWeight) std::fill_n(m_pnBinWeight, bins, 0);
  for (int64_t* sums : {m_plSumY, m_plSumU, m_plSumV})
    if (sums) std::fill_n(sums, bins, int64_t{0});
}

template <int N>
void ColorModel<N>::SetThreadPool(PThreadPool* pool) {
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pShells[i].SetThreadPool(pool);
}

// Condenses the histogram into at most m_nMaxColorCount colours, heaviest first. Returns false
// when no bin has a positive weight, and then leaves *count untouched, so the caller must preset
// it. The sums come from the members, so binWeights must be the weights they were accumulated
// with.
template <int N>
bool ColorModel<N>::GetMergedDominateColors(HistogramUnit* out, int32_t* count, int32_t* binWeights) {
  std::fill_n(out, m_nMaxColorCount, HistogramUnit{});
  bool means = false;
  // One nonzero sum anywhere switches all bins to true means; with no sums at all, bin centres
  // stand in for the colours.
  for (int32_t b = 0; b < m_nBinCount && !means; ++b) means = m_plSumY[b] != 0 || m_plSumU[b] != 0 || m_plSumV[b] != 0;

  std::vector<HistogramUnit> candidates;
  const int32_t perComponent = kLayout.nBinsPerComponent;
  for (int32_t b = 0; b < m_nBinCount; ++b) {
    const int32_t w = binWeights[b];
    if (w <= 0) continue;
    HistogramUnit unit;
    unit.nCount = w;
    if (means) {
      unit.nY = int32_t(m_plSumY[b] / w);
      unit.nU = int32_t(m_plSumU[b] / w);
      unit.nV = int32_t(m_plSumV[b] / w);
    } else {
      // A bin index is y x n x n + u x n + v for n bins per component; these lines take it apart.
      unit.nY = BinCentre(b / (perComponent * perComponent));
      unit.nU = BinCentre(b / perComponent % perComponent);
      unit.nV = BinCentre(b % perComponent);
    }
    candidates.push_back(unit);
  }
  if (candidates.empty()) return false;

  std::sort(candidates.begin(), candidates.end(), ByCount);
  // Drops bins at or below a fortieth of the heaviest: with a top count of 1000, those of 25 or
  // less go. Below 40 the limit is 0 and nothing is dropped.
  DropLightest(candidates, candidates.back().nCount / 40);

  std::vector<HistogramUnit> merged;
  const int32_t distance = kLayout.nMergeDistance;
  while (!candidates.empty()) {
    // A copy, because the loop below zeroes the count of the entry it came from. Distances are
    // measured to this fixed seed and not to the running mean, so the order of joining does not
    // change the group.
    const HistogramUnit seed = candidates.back();
    int64_t total = 0, sumY = 0, sumU = 0, sumV = 0;
    for (size_t i = candidates.size(); i-- > 0;) {
      HistogramUnit& c = candidates[i];
      if (std::abs(c.nY - seed.nY) + std::abs(c.nU - seed.nU) + std::abs(c.nV - seed.nV) > distance) continue;
      total += c.nCount;
      sumY += int64_t{c.nCount} * c.nY;
      sumU += int64_t{c.nCount} * c.nU;
      sumV += int64_t{c.nCount} * c.nV;
      // Zero marks the entry as absorbed; sorting then gathers these at the front for erasing and
      // leaves the next heaviest seed at the back. At least the seed goes each round, so the loop
      // ends.
      c.nCount = 0;
    }
    // The seed always joins itself, so total > 0.
    merged.push_back({int32_t(total), int32_t(sumY / total), int32_t(sumU / total), int32_t(sumV / total)});
    std::sort(candidates.begin(), candidates.end(), ByCount);
    const auto firstLeft = std::find_if(candidates.begin(), candidates.end(),
                                        [](const HistogramUnit& c) { return c.nCount != 0; });
    candidates.erase(candidates.begin(), firstLeft);
  }

  // Groups are not formed in order of total: a lone seed of 100 can be followed by 90 + 60 = 150.
  std::sort(merged.begin(), merged.end(), ByCount);
  DropLightest(merged, merged.back().nCount / 20);
  const int32_t kept = std::min<int32_t>(int32_t(merged.size()), m_nMaxColorCount);
  for (int32_t k = 0; k < kept; ++k) out[k] = merged[merged.size() - 1 - size_t(k)];
  *count = kept;
  return true;
}

// Writes m_nWidth x m_nHeight bytes with no row padding; pitch applies to the input planes only.
// Without any colours the map is all zero and the result is false.
template <int N>
bool ColorModel<N>::ComputeColorMap(unsigned char* map, DepthCueImage planes, int32_t pitch) {
  m_nColorCount = 0;
  if (!GetMergedDominateColors(m_pColors, &m_nColorCount, m_pnBinWeight)) {
    std::memset(map, 0, size_t(std::max(m_nWidth, 0)) * size_t(std::max(m_nHeight, 0)));
    return false;
  }
  // Weights are relative to the heaviest colour: counts 1000 and 300 give 128 and 300 x 128 / 1000
  // = 38. Unused slots get 0.
  int64_t heaviest = 0;
  for (int32_t k = 0; k < m_nColorCount; ++k) heaviest = std::max<int64_t>(heaviest, m_pColors[k].nCount);
  for (int32_t k = 0; k < m_nMaxColorCount; ++k)
    m_pnColorWeight[k] = k < m_nColorCount && heaviest > 0 ? int32_t(m_pColors[k].nCount * int64_t{kWeightScale} / heaviest) : 0;

  // Must be set before the fork, since RunShare returns at once without it.
  m_bReady = 1;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    ThreadParam& p = m_pThreadParam[i];
    p.nWidth = m_nWidth;
    p.nHeight = m_nHeight;
    p.nPitch = pitch;
    p.pY = planes.pY;
    p.pU = planes.pU;
    p.pV = planes.pV;
    p.pOut = map;
    p.nOutputShift = 7;
    p.pColors = m_pColors;
    p.nColorCount = m_nColorCount;
    // Scale 127 and shift 6 nearly double the distance, so a full-weight colour reaches 255 from
    // distance 129 on. Larger values could overflow the 16-bit arithmetic of the SSE2 row.
    p.nDistanceScale = 127;
    p.nDistanceShift = 6;
    p.pnColorWeight = m_pnColorWeight;
  }
  ForkJoinShares(m_pShells.get(), m_nThreadCount, [this](int32_t i) { RunShare(m_pThreadParam[i]); });
  return true;
}

// Entry point given to the worker shells; it does the same work as the fork's lambda, and a null
// argument does nothing.
template <int N>
void* ColorModel<N>::ColorModelMultiCore(void* argument) {
  if (argument) RunShare(*static_cast<const ThreadParam*>(argument));
  return nullptr;
}

template <int N>
void ColorModel<N>::RunShare(const ThreadParam& p) {
  if (!p.pModel || !p.pModel->m_bReady) return;
  const RowBand band = ColorModelRowBand(p.nHeight, p.pModel->m_nThreadCount, p.nThreadIndex);
  if (band.nBegin >= band.nEnd) return;
  // Repeats each colour across a full vector in this worker's own scratch, so workers never write
  // to a shared array. Weights are at most 128 and fit int16.
  for (int32_t k = 0; k < p.nColorCount; ++k) {
    std::memset(p.pColorY + 16 * k, uint8_t(p.pColors[k].nY), 16);
    std::memset(p.pColorU + 16 * k, uint8_t(p.pColors[k].nU), 16);
    std::memset(p.pColorV + 16 * k, uint8_t(p.pColors[k].nV), 16);
    std::fill_n(p.pColorWeight + 8 * k, 8, int16_t(p.pnColorWeight[k]));
  }
  ColorMapVectors vectors;
  vectors.pColorY = p.pColorY;
  vectors.pColorU = p.pColorU;
  vectors.pColorV = p.pColorV;
  vectors.pColorWeight = p.pColorWeight;
  vectors.nColorCount = p.nColorCount;
  vectors.nOutputShift = p.nOutputShift;
  vectors.nDistanceScale = p.nDistanceScale;
  vectors.nDistanceShift = p.nDistanceShift;
  const int32_t chromaPitch = p.nPitch / 2;
  for (int32_t y = band.nBegin; y < band.nEnd; ++y) {
    // Two luma rows share a chroma row. Taking it from the absolute y keeps this right for a band
    // that begins on an odd row.
    const int64_t chroma = int64_t{y / 2} * chromaPitch;
    ColorMapRow_sse2(p.pY + int64_t{y} * p.nPitch, p.pU + chroma, p.pV + chroma, p.pOut + int64_t{y} * p.nWidth,
                     p.nWidth, vectors);
  }
}

// The member templates are defined in this source file, so other sources can link only against the
// sizes instantiated here.
template class ColorModel<16>;
template class ColorModel<32>;

}  // namespace VX_PHOTO_NS
}  // namespace photo
