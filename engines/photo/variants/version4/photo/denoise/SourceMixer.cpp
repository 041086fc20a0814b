/*
 * Puts part of the source luma's detail back into a denoised luma plane, splitting the rows among
 * worker threads. GetDenoiseImage leads to MultiScaleEdgeBasedBlend, which builds an edge map of
 * the source, mixes in place under its guidance and then smooths along edges. For the mix, the
 * worker records are filled first; RunJob then publishes the job kind, and each worker's RunBand
 * works on its own rows through the static row functions. The records own the scratch buffers from
 * AttachBuffer until FreeRecordBuffers. As the mix overwrites its own input, the rows bordering
 * each band are copied before any worker starts.
 */
#include "photo/denoise/SourceMixer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "photo/denoise/LazyWorkers.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/RoundUp16.h"

namespace photo {
inline namespace VX_PHOTO_NS {

SourceMixer::SourceMixer(int32_t nThreadNumber)
    : m_edgeSmooth(nThreadNumber), m_nRequestedThreadNumber(nThreadNumber) {
  InitialThread();
}

SourceMixer::~SourceMixer() {
  // The records hold the pointers to the scratch buffers, so these go first; the shells go before
  // the records, which their workers are handed.
  FreeRecordBuffers();
  m_pThreadShell.reset();
  m_pThreadParameter.reset();
}

void SourceMixer::InitialThread() {
  StartWorkersOnce(m_nThreadNumber, m_nRequestedThreadNumber, &SourceMixer::SourceMixerMultiCore,
                   [this](ThreadParameter& record, int32_t i) {
                     record.nThreadIndex = i;
                     record.pOwner = this;
                   },
                   m_pThreadParameter, m_pThreadShell, m_pThreadPool);
}

void SourceMixer::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  // The edge smoother is given the pool later, in MultiScaleEdgeBasedBlend, after each Initialize.
  m_sizeConvert.SetThreadPool(pool);
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

void SourceMixer::FreeRecordBuffers() {
  // Nulling the field keeps a block from being freed twice, since AttachBuffer also frees whatever
  // the field still holds.
  auto release = [](auto*& field) {
    engutil::g_memory_manager.AlignedFree(field);
    field = nullptr;
  };
  for (int32_t t = 0; t < m_nThreadNumber; ++t) {
    ThreadParameter& p = m_pThreadParameter[t];
    release(p.pDetailRows);
    release(p.pSumRows);
    release(p.pRowAbove);
    release(p.pRowBelow);
    release(p.pHalfRows);
    release(p.pQuarterRows);
    release(p.pQuarterEdgeRow);
    release(p.pDoubledRows);
    release(p.pVerticalPair);
    release(p.pDoubledPair);
  }
}

bool SourceMixer::IsSupportedSize(int32_t width, int32_t height) {
  // Multiples of 4 halve evenly twice; the smallest picture, 12 x 12, still has a 3 x 3
  // quarter-size image.
  return width >= 12 && height >= 12 && width % 4 == 0 && height % 4 == 0;
}

void SourceMixer::GetBandRows(int32_t n, int32_t count, int32_t index, bool even, int32_t& first, int32_t& end) {
  if (count < 1) count = 1;
  // Rounding up could leave the later workers idle on few rows, so below count squared the share
  // rounds down and the last band takes the rest: 50 rows over 8 workers give 6 each and 8 for the
  // last, while 100 rows give 13 each and 9 for the last.
  int32_t r = n < count * count ? n / count : (n + count - 1) / count;
  // Even band starts keep a pair of rows from being split between two workers. A share of 1
  // becomes 0, which leaves all bands but the last empty and gives the last one all n rows.
  if (even) r &= ~1;
  first = std::min(index * r, n);
  end = index == count - 1 ? n : std::min(first + r, n);
  if (end < first) end = first;
}

// ---- running a job ----

void SourceMixer::RunJob(JobKind kind) {
  // Workers read the kind in RunBand, so it is set before the shares start and cleared only once
  // ForkJoinShares is back.
  m_nJobKind = kind;
  // A share whose turn the pool handed back unrun runs here; the bands
  // allocate nothing, so no share runs out of memory.
  ForkJoinShares(m_pThreadShell.get(), m_nThreadNumber,
                 [this](int32_t i) { SourceMixerMultiCore(&m_pThreadParameter[i]); });
  m_nJobKind = kJobNone;
}

void* SourceMixer::SourceMixerMultiCore(void* record) {
  if (record) {
    ThreadParameter* p = static_cast<ThreadParameter*>(record);
    if (p->pOwner) p->pOwner->RunBand(*p);
  }
  return nullptr;
}

void SourceMixer::RunBand(ThreadParameter& p) {
  int32_t first = 0, end = 0;
  switch (m_nJobKind) {
    case kJobBlend: {
      const int32_t a = p.nStartRow, b = p.nEndRow, w = p.nWidth, h = p.nHeight, aw = p.nAlignedWidth;
      if (a >= b) return;
      // Rolling windows of three rows, slot = row mod 3.
      auto detailRow = [&](int32_t y) { return p.pDetailRows + int64_t(y % 3) * aw; };
      auto sumRow = [&](int32_t y) { return p.pSumRows + int64_t(y % 3) * aw; };
      auto make = [&](int32_t y) {
        // The neighbouring bands may be mixing rows a - 1 and b in place at this moment, so those
        // two come from the copies made before the job started.
        const uint8_t* denoised = y == a - 1  ? p.pRowAbove
                                  : y == b    ? p.pRowBelow
                                              : p.pDenoise + int64_t(y) * p.nDenoiseStride;
        GetDetailAndHorizontalSumRow(p.pSrc + int64_t(y) * p.nSrcStride, denoised, detailRow(y), sumRow(y), w);
      };
      if (a > 0) make(a - 1);
      make(a);
      for (int32_t y = a; y < b; ++y) {
        // Row y + 1 is made one turn before it is mixed, so its detail comes from unmixed luma. At
        // y = 5 it takes slot 0 over from row 3, leaving rows 4, 5 and 6 in slots 1, 2 and 0.
        if (y + 1 < h) make(y + 1);
        // At the top and bottom of the picture the row's own sums stand in for the missing
        // neighbour.
        const int16_t* above = sumRow(y > 0 ? y - 1 : y);
        const int16_t* below = sumRow(y + 1 < h ? y + 1 : y);
        BlendResultByEdgeRow(p.pDenoise + int64_t(y) * p.nDenoiseStride, detailRow(y), above, sumRow(y), below,
                             p.pEdge + int64_t(y) * p.nEdgeStride, p.pWeightTable, w);
      }
      return;
    }
    case kJobHalfEdge:
      GetBandRows(p.nHeight, m_nThreadNumber, p.nThreadIndex, true, first, end);
      if (first < end)
        GetSourceTo2xToEdge2x(p.pStageSrc, p.pHalfSrc, p.pHalfEdge, p.nWidth, p.nHeight, p.nStageStride,
                              p.nHalfStride, p.nHalfEdgeStride, first, end, p.pHalfRows);
      return;
    case kJobQuarterEdge:
      GetBandRows(p.nHeight, m_nThreadNumber, p.nThreadIndex, true, first, end);
      GetSourceTo2xToEdge1xBand(p.pStageSrc, p.pUp, p.nWidth, p.nHeight, p.nStageStride, p.nUpStride, first,
                                end - first, p.pQuarterRows, p.pQuarterEdgeRow, p.pDoubledRows, p.nQuarterStride,
                                p.nPairStride);
      return;
    case kJobTotalEdge:
      GetBandRows(p.nHeight, m_nThreadNumber, p.nThreadIndex, true, first, end);
      ComputeEdge1xAndTotalEdgeSumBand(p.pStageSrc, p.pSumHalfEdge, p.pSumUp, p.pSumEdge, p.nWidth, p.nHeight,
                                       p.nStageStride, p.nSumHalfEdgeStride, p.nSumUpStride, p.nSumEdgeStride,
                                       first, end - first, p.pVerticalPair, p.pDoubledPair, p.nPairStride);
      return;
    default:
      return;
  }
}

// ---- the mix ----

void SourceMixer::InitialWeightTable(int16_t* table, int32_t strength) {
  const int32_t s = std::clamp(strength, 0, 255);
  for (int32_t e = 0; e < 256; ++e) {
    // The weight falls with strength and rises with the edge value: at s = 64 it is 191 * 128 / 3
    // = 8149 for e = 0, and 24384, capped to 16384, for e = 255.
    const int32_t q = (255 - s) * (128 + e) / 3;
    // Below 64 the weight slides from the cap at s = 0 towards q, so the two branches meet at s =
    // 64. With s = 32 and e = 0, q is 9514 and the entry is (9514 + 16384) / 2 = 12949.
    const int32_t v = s >= 64 ? q : (s * q + 16384 * (64 - s)) / 64;
    // The cap is a quarter of 65536. Where the detail is d all round, BlendResultByEdgeRow forms T
    // = 4 d + 2, and a quarter of that, rounded down, is d, so a capped entry brings back the
    // source value exactly.
    table[e] = int16_t(std::min(v, 16384));
  }
}

// Eight 16-bit lanes at a time, the rest one by one; the same values.
void SourceMixer::GetDetailAndHorizontalSumRow(const uint8_t* source, const uint8_t* denoised, int16_t* detail,
                                               int16_t* sum, int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + x)), zero);
    const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(denoised + x)), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(detail + x), _mm_sub_epi16(s, d));
  }
  for (; x < width; ++x) detail[x] = int16_t(int32_t(source[x]) - int32_t(denoised[x]));
  if (width < 2) {
    if (width == 1) sum[0] = int16_t(4 * detail[0]);
    return;
  }
  sum[0] = int16_t(3 * detail[0] + detail[1]);
  x = 1;
  // The load at x + 1 reads up to detail[x + 8], which must not pass detail[width - 1]; the last
  // column has its own formula below.
  for (; x + 9 <= width; x += 8) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail + x - 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail + x));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail + x + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + x), _mm_add_epi16(_mm_add_epi16(l, r), _mm_add_epi16(c, c)));
  }
  for (; x < width - 1; ++x) sum[x] = int16_t(detail[x - 1] + 2 * detail[x] + detail[x + 1]);
  sum[width - 1] = int16_t(detail[width - 2] + 3 * detail[width - 1]);
}

// |detail| <= 255, |sum| <= 1020 and |T| <= 1022 stay within 16 bits, and
// the high half of table x T is the arithmetic shift by 16.
void SourceMixer::BlendResultByEdgeRow(uint8_t* denoised, const int16_t* detail, const int16_t* sumAbove,
                                       const int16_t* sum, const int16_t* sumBelow, const uint8_t* edge,
                                       const int16_t* table, int32_t width) {
  const __m128i zero = _mm_setzero_si128(), eight = _mm_set1_epi16(8), two = _mm_set1_epi16(2);
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sumAbove + x));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sumBelow + x));
    const __m128i l = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(_mm_add_epi16(c, c), eight)), 4);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail + x));
    // The 2 is half of the divisor 4 that the largest weight, 16384 / 65536, amounts to, so that
    // weight rounds to nearest. With d = 10 all round T is 42: weight 16384 adds 10, weight 8149
    // adds 5.
    const __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(d, d), d), _mm_add_epi16(l, two));
    const uint8_t* e = edge + x;
    const __m128i w = _mm_setr_epi16(table[e[0]], table[e[1]], table[e[2]], table[e[3]], table[e[4]], table[e[5]],
                                     table[e[6]], table[e[7]]);
    const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(denoised + x)), zero);
    const __m128i mixed = _mm_add_epi16(v, _mm_mulhi_epi16(w, t));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(denoised + x), _mm_packus_epi16(mixed, mixed));
  }
  for (; x < width; ++x) {
    const int32_t l = (sumAbove[x] + 2 * sum[x] + sumBelow[x] + 8) >> 4;
    const int32_t t = 3 * detail[x] + l + 2;
    const int32_t v = denoised[x] + ((table[edge[x]] * t) >> 16);
    denoised[x] = uint8_t(std::clamp(v, 0, 255));
  }
}

void SourceMixer::MultiScaleEdgeBasedBlendMultiThread(const uint8_t* edge, int32_t edgeStride,
                                                      const uint8_t* source, int32_t sourceStride,
                                                      uint8_t* denoised, int32_t denoisedStride, int32_t width,
                                                      int32_t height, int32_t strength) {
  if (width <= 0 || height <= 0) return;
  int16_t table[256];
  InitialWeightTable(table, strength);
  const int32_t aw = RoundUp16(width);
  // Every buffer and every row copy before any band starts: the bands see
  // the denoised rows as they were before the mix.
  for (int32_t t = 0; t < m_nThreadNumber; ++t) {
    ThreadParameter& p = m_pThreadParameter[t];
    GetBandRows(height, m_nThreadNumber, t, false, p.nStartRow, p.nEndRow);
    p.nWidth = width;
    p.nHeight = height;
    p.nSrcStride = sourceStride;
    p.nDenoiseStride = denoisedStride;
    p.nEdgeStride = edgeStride;
    p.nAlignedWidth = aw;
    p.pSrc = source;
    p.pDenoise = denoised;
    p.pEdge = edge;
    p.pWeightTable = table;
    // An empty band gets no buffers; RunBand returns before it would touch them.
    if (p.nStartRow >= p.nEndRow) continue;
    AttachBuffer(p.pDetailRows, 3 * uint64_t(aw));
    AttachBuffer(p.pSumRows, 3 * uint64_t(aw));
    if (p.nStartRow > 0) {
      AttachBuffer(p.pRowAbove, uint64_t(RoundUp16(std::max(denoisedStride, width))));
      std::memcpy(p.pRowAbove, denoised + int64_t(p.nStartRow - 1) * denoisedStride, size_t(width));
    }
    if (p.nEndRow < height) {
      AttachBuffer(p.pRowBelow, uint64_t(RoundUp16(std::max(denoisedStride, width))));
      std::memcpy(p.pRowBelow, denoised + int64_t(p.nEndRow) * denoisedStride, size_t(width));
    }
  }
  RunJob(kJobBlend);
  FreeRecordBuffers();
  // The table lives on this call's stack, so no record may keep a pointer to it.
  for (int32_t t = 0; t < m_nThreadNumber; ++t) m_pThreadParameter[t].pWeightTable = nullptr;
}

int SourceMixer::MultiScaleEdgeBasedBlend(DenoiseImageYUV source, DenoiseImageYUV& denoised) {
  const int32_t w = source.nWidth, h = source.nHeight;
  if (!IsSupportedSize(w, h) || denoised.nWidth != w || denoised.nHeight != h || !source.pY || !denoised.pY)
    return 0;
  const int32_t strength = m_denoiseParameter.nLumaStrength;
  if (strength == 0) {
    // Strength 0 needs neither edge map nor mix; memmove allows a source row and its destination
    // row to overlap.
    for (int32_t y = 0; y < h; ++y)
      std::memmove(denoised.pY + int64_t(y) * denoised.nStride, source.pY + int64_t(y) * source.nStride, size_t(w));
    return 1;
  }
  const int32_t edgeStride = RoundUp16(w);
  uint8_t* edge = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> edgeHolder(edge, uint64_t(h) * uint64_t(edgeStride));
  if (!edge) throw std::bad_alloc();
  GetMultiScaleEdgeMap(edge, edgeStride, source.pY, w, h, source.nStride);
  MultiScaleEdgeBasedBlendMultiThread(edge, edgeStride, source.pY, source.nStride, denoised.pY, denoised.nStride, w,
                                      h, strength);
  // Smoothing grows with strength and shrinks as the detail setting rises: strength 100 and detail
  // 200 give 4 * min(100, 55, 64) = 220, and the ceiling is 4 * 64 = 256.
  const int32_t smooth = 4 * std::min({strength, 255 - m_denoiseParameter.nLumaDetail, 64});
  m_edgeSmooth.Initialize(w, h);
  m_edgeSmooth.SetThreadPool(m_pThreadPool);
  m_edgeSmooth.EdgeDirectionSmooth(denoised.pY, h, w, denoised.nStride, smooth, true);
  m_edgeSmooth.Uninitialize();
  return 1;
}

int SourceMixer::GetDenoiseImage(DenoiseImageYUV source, DenoiseImageYUV& denoised) {
  if (m_denoiseParameter.internalParameter.nBypassSourceMixer != 0) return 0;
  return MultiScaleEdgeBasedBlend(source, denoised);
}

// ---- plane utilities ----

void SourceMixer::ResizeImage(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                              int32_t sourceStride, uint8_t* destination, int32_t destinationWidth,
                              int32_t destinationHeight, int32_t destinationStride) {
  // Exactly four times on both sides goes through half the destination size: 100 x 80 to 400 x 320
  // passes by 200 x 160. The middle image is written to the top left of the destination with the
  // destination's stride, so it needs no buffer of its own.
  if (destinationWidth == 4 * sourceWidth && destinationHeight == 4 * sourceHeight) {
    const int32_t halfWidth = destinationWidth / 2, halfHeight = destinationHeight / 2;
    m_sizeConvert.Initialize(sourceWidth, sourceHeight, sourceStride, halfWidth, halfHeight, destinationStride);
    m_sizeConvert.Resize(source, destination, RESIZE_BILINEAR, 1);
    m_sizeConvert.Initialize(halfWidth, halfHeight, destinationStride, destinationWidth, destinationHeight,
                             destinationStride);
    m_sizeConvert.Resize(destination, destination, RESIZE_BILINEAR, 1);
    return;
  }
  m_sizeConvert.Initialize(sourceWidth, sourceHeight, sourceStride, destinationWidth, destinationHeight,
                           destinationStride);
  m_sizeConvert.Resize(source, destination, RESIZE_BILINEAR, 1);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
