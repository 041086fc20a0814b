// The three stages of the multi-scale edge map, whole or on a band of rows.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "photo/denoise/SourceMixer.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/ManagerBuffer.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/RoundUp16.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The edge weight row, SSSE3 form when the processor has it.
void EdgeWeightRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out, int32_t n) {
  if (engutil::g_cpu_count.HasSSSE3())
    EdgeDetector::GetEdgeWeightRowSSSE3(above, row, below, out, n, n, n);
  else
    EdgeDetector::GetEdgeWeightRow(above, row, below, out, n, n, n);
}

// A null block from the memory manager is a failed allocation too.
void Require(const void* block) {
  if (!block) throw std::bad_alloc();
}

// The cast makes the product 64-bit: row 50000 at a stride of 50000 lies 2,500,000,000 bytes in,
// more than int32_t holds.
inline const uint8_t* RowOf(const uint8_t* plane, int32_t stride, int32_t row) {
  return plane + int64_t(row) * stride;
}
inline uint8_t* RowOf(uint8_t* plane, int32_t stride, int32_t row) { return plane + int64_t(row) * stride; }

// A small cache of computed rows, slot = index mod Slots.
template <int Slots>
struct RowCache {
  uint8_t* base;
  int32_t stride;
  // The index each slot holds; -1 marks an empty slot, so the first request for a row reports
  // fresh.
  int32_t held[Slots];
  RowCache(uint8_t* b, int32_t s) : base(b), stride(s) { std::fill(held, held + Slots, -1); }
  // The slot of `index`, and whether it must be computed.
  uint8_t* Slot(int32_t index, bool& fresh) {
    // The index must not be negative, or the remainder would point before base. Consecutive
    // indexes take distinct slots: with three slots, rows 4, 5 and 6 sit in 1, 2 and 0, and asking
    // for 7 overwrites row 4, so a returned pointer is good only until then.
    const int slot = index % Slots;
    fresh = held[slot] != index;
    // The slot is claimed before its pixels exist, so a caller told fresh must fill it at once.
    held[slot] = index;
    return base + int64_t(slot) * stride;
  }
};

}  // namespace

// ---- stage 1 ----

void SourceMixer::GetSourceTo2xToEdge2x(const uint8_t* source, uint8_t* half, uint8_t* halfEdge, int32_t width,
                                        int32_t height, int32_t sourceStride, int32_t halfStride,
                                        int32_t halfEdgeStride, int32_t firstRow, int32_t endRow,
                                        uint8_t* halfRows) {
  if (endRow < 0) endRow = height;
  const int32_t wh = width / 2, hh = height / 2;
  // Both bounds round down, so bands sharing a bound meet without gap or overlap: ending at 33
  // gives r1 = 16, starting at 33 gives r0 = 16.
  const int32_t r0 = firstRow / 2, r1 = endRow / 2;
  if (r1 <= r0) return;
  // Room for two half rows when the caller brings none. The holder is declared outside the if so
  // that the block outlives it.
  uint8_t* own = nullptr;
  std::optional<engutil::AutoAlignedMallocByManager<uint8_t>> ownHolder;
  if (!halfRows) {
    ownHolder.emplace(own, 2 * uint64_t(halfStride));
    if (!own) throw std::bad_alloc();
    halfRows = own;
  }
  for (int32_t r = r0; r < r1; ++r)
    ResamplerSizeConvert::BilinearHalfFastRow(RowOf(source, sourceStride, 2 * r), RowOf(source, sourceStride, 2 * r + 1),
                                     RowOf(half, halfStride, r), wh);
  uint8_t* above = halfRows;
  uint8_t* below = halfRows + halfStride;
  // The band's end rows need a half row from the neighbouring band, which may not have written it
  // yet, so it is made again here in private rows. For source rows 16 to 31, above gets half row 7
  // from source rows 14 and 15, and below gets half row 16 from rows 32 and 33.
  if (r0 > 0)
    ResamplerSizeConvert::BilinearHalfFastRow(RowOf(source, sourceStride, 2 * r0 - 2),
                                     RowOf(source, sourceStride, 2 * r0 - 1), above, wh);
  if (r1 < hh)
    ResamplerSizeConvert::BilinearHalfFastRow(RowOf(source, sourceStride, 2 * r1), RowOf(source, sourceStride, 2 * r1 + 1),
                                     below, wh);
  auto halfRow = [&](int32_t k) -> const uint8_t* {
    if (k < r0) return above;
    if (k >= r1) return below;
    return RowOf(half, halfStride, k);
  };
  for (int32_t r = std::max(r0, 1); r < std::min(r1, hh - 1); ++r)
    EdgeWeightRow(halfRow(r - 1), halfRow(r), halfRow(r + 1), RowOf(halfEdge, halfEdgeStride, r), wh);
  // The outer rows have no neighbour on one side and copy the nearest computed row. The band
  // holding row 0 must therefore also hold row 1, and the last band row hh - 2.
  if (r0 == 0) std::memcpy(RowOf(halfEdge, halfEdgeStride, 0), RowOf(halfEdge, halfEdgeStride, 1), size_t(wh));
  if (r1 == hh)
    std::memcpy(RowOf(halfEdge, halfEdgeStride, hh - 1), RowOf(halfEdge, halfEdgeStride, hh - 2), size_t(wh));
}

// ---- stage 2 ----

void SourceMixer::GetSourceTo2xToEdge1x(const uint8_t* half, uint8_t* up, int32_t halfWidth, int32_t halfHeight,
                                        int32_t halfStride, int32_t upStride) {
  const int32_t quarterStride = RoundUp16(halfWidth / 2), pairStride = RoundUp16(halfWidth);
  uint8_t *quarterRows = nullptr, *quarterEdge = nullptr, *doubled = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> a(quarterRows, 3 * uint64_t(quarterStride));
  engutil::AutoAlignedMallocByManager<uint8_t> b(quarterEdge, uint64_t(quarterStride));
  engutil::AutoAlignedMallocByManager<uint8_t> c(doubled, 2 * uint64_t(pairStride));
  Require(quarterRows);
  Require(quarterEdge);
  Require(doubled);
  GetSourceTo2xToEdge1xBand(half, up, halfWidth, halfHeight, halfStride, upStride, 0, halfHeight, quarterRows,
                            quarterEdge, doubled, quarterStride, pairStride);
}

// Shrinks half once more, takes edge weights at quarter size and enlarges them back to half size
// in up. Quarter rows are made on demand, so no quarter plane is stored. Bands running at once
// need separate scratch rows, because the row caches live in them.
void SourceMixer::GetSourceTo2xToEdge1xBand(const uint8_t* half, uint8_t* up, int32_t halfWidth,
                                            int32_t halfHeight, int32_t halfStride, int32_t upStride,
                                            int32_t firstRow, int32_t rows, uint8_t* quarterRows,
                                            uint8_t* quarterEdgeRow, uint8_t* doubledRows, int32_t quarterStride,
                                            int32_t pairStride) {
  if (rows <= 0) return;
  const int32_t wh = halfWidth, hh = halfHeight, wq = wh / 2;
  // With hh = 16 the quarter rows are 0 to 7 and those with a neighbour on both sides are 1 to 6.
  // Falling back on this row needs it to be at least 1, hence an hh of 6 or more.
  const int32_t lastPair = hh / 2 - 2;  // K: the last quarter row with an edge row
  // Edge row k needs quarter rows k - 1 to k + 1, so walking down the plane computes one new
  // quarter row per step.
  RowCache<3> quarter(quarterRows, quarterStride);
  RowCache<2> doubledCache(doubledRows, pairStride);
  auto quarterRow = [&](int32_t k) -> const uint8_t* {
    bool fresh = false;
    uint8_t* row = quarter.Slot(k, fresh);
    if (fresh)
      ResamplerSizeConvert::BilinearHalfFastRow(RowOf(half, halfStride, 2 * k), RowOf(half, halfStride, 2 * k + 1), row, wq);
    return row;
  };
  // U_k: the quarter-size edge row k doubled in width.
  auto upRow = [&](int32_t k) -> const uint8_t* {
    bool fresh = false;
    uint8_t* row = doubledCache.Slot(k, fresh);
    if (fresh) {
      const uint8_t* a = quarterRow(k - 1);
      const uint8_t* b = quarterRow(k);
      const uint8_t* c = quarterRow(k + 1);
      EdgeWeightRow(a, b, c, quarterEdgeRow, wq);
      ResamplerSizeConvert::BilinearHorizontalTwiceFastRow(quarterEdgeRow, row, wq);
    }
    return row;
  };
  // A band writes rows firstRow + 1 to endRow, one below its nominal range: rows 16 to 23 give k =
  // 9 to 12 and output rows 17 to 24. The next band starts at k = 13.
  const int32_t endRow = firstRow + rows;
  // Pair k makes C rows 2k - 1 and 2k.
  for (int32_t k = firstRow / 2 + 1; k <= endRow / 2; ++k) {
    if (k >= 2 && k <= lastPair) {
      const uint8_t* previous = upRow(k - 1);
      const uint8_t* current = upRow(k);
      ResamplerSizeConvert::BilinearVerticalTwiceFastRow(previous, current, RowOf(up, upStride, 2 * k - 1),
                                                RowOf(up, upStride, 2 * k), wh);
    } else {
      // Without an edge row on both sides the nearest one is repeated. With hh = 16, pair 1 fills
      // rows 1 and 2 from edge row 1, pair 7 fills 13 and 14 from edge row 6, and pair 8 fills
      // only 15.
      const uint8_t* copy = upRow(k < 2 ? 1 : lastPair);
      for (int32_t y = 2 * k - 1; y <= 2 * k && y < hh; ++y) std::memcpy(RowOf(up, upStride, y), copy, size_t(wh));
    }
  }
  // Row 0 belongs to no pair. Edge row 1 may have left the cache by now; upRow then builds it
  // again from half.
  if (firstRow == 0) std::memcpy(RowOf(up, upStride, 0), upRow(1), size_t(wh));
}

// ---- stage 3 ----

void SourceMixer::ComputeEdge1xAndTotalEdgeSum(const uint8_t* source, const uint8_t* halfEdge, const uint8_t* up,
                                               uint8_t* edge, int32_t width, int32_t height, int32_t sourceStride,
                                               int32_t halfEdgeStride, int32_t upStride, int32_t edgeStride) {
  const int32_t pairStride = RoundUp16(width);
  uint8_t *vertical = nullptr, *doubled = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> a(vertical, 2 * uint64_t(pairStride));
  engutil::AutoAlignedMallocByManager<uint8_t> b(doubled, 2 * uint64_t(pairStride));
  Require(vertical);
  Require(doubled);
  ComputeEdge1xAndTotalEdgeSumBand(source, halfEdge, up, edge, width, height, sourceStride, halfEdgeStride,
                                   upStride, edgeStride, 0, height, vertical, doubled, pairStride);
}

// Averages the half and quarter size weights, enlarges the result and averages it with the weights
// of the source itself. On a flat area with weights 80, 40 and 20 from full to quarter size, the
// inner average is 30 and the result 55. firstRow must be even, as pairs are counted from it: a
// band starting at 3 would begin writing at row 4 and blend the wrong M rows.
void SourceMixer::ComputeEdge1xAndTotalEdgeSumBand(const uint8_t* source, const uint8_t* halfEdge,
                                                   const uint8_t* up, uint8_t* edge, int32_t width, int32_t height,
                                                   int32_t sourceStride, int32_t halfEdgeStride, int32_t upStride,
                                                   int32_t edgeStride, int32_t firstRow, int32_t rows,
                                                   uint8_t* verticalPair, uint8_t* doubledPair, int32_t pairStride) {
  if (rows <= 0) return;
  const int32_t wh = width / 2;
  const int32_t endRow = firstRow + rows;
  uint8_t* v0 = verticalPair;
  uint8_t* v1 = verticalPair + pairStride;
  RowCache<2> doubled(doubledPair, pairStride);
  // M_h = HD(avg(E2 row h, C row h)); the average is made in the second V
  // row, which holds nothing needed by then.
  auto doubledRow = [&](int32_t h) -> const uint8_t* {
    bool fresh = false;
    uint8_t* row = doubled.Slot(h, fresh);
    if (fresh) {
      GetTwoRowAverage(RowOf(halfEdge, halfEdgeStride, h), RowOf(up, upStride, h), v1, wh);
      ResamplerSizeConvert::BilinearHorizontalTwiceFastRow(v1, row, wh);
    }
    return row;
  };
  // The edge weights of a row need the row below, so the pairs stop at height - 2. With height 16
  // they run from rows 1 and 2 to rows 13 and 14, the last using M rows 6 and 7; the height must
  // be even for them to end there.
  const int32_t lastRow = std::min(endRow, height - 2);
  for (int32_t y = firstRow + 1; y + 1 <= lastRow; y += 2) {
    const int32_t m = (y - 1) / 2;
    // Both M rows are fetched before the vertical step, since building one overwrites v1. The
    // lower row is the next pass's upper row, already cached.
    const uint8_t* upper = doubledRow(m);
    const uint8_t* lower = doubledRow(m + 1);
    ResamplerSizeConvert::BilinearVerticalTwiceFastRow(upper, lower, v0, v1, width);
    for (int32_t i = 0; i < 2; ++i) {
      const int32_t row = y + i;
      uint8_t* out = RowOf(edge, edgeStride, row);
      // This source row is read again for the row below, after out is written, so edge must not
      // share memory with source.
      EdgeWeightRow(RowOf(source, sourceStride, row - 1), RowOf(source, sourceStride, row),
                    RowOf(source, sourceStride, row + 1), out, width);
      GetTwoRowAverage(out, i == 0 ? v0 : v1, out, width);
    }
  }
  if (firstRow == 0) std::memcpy(RowOf(edge, edgeStride, 0), RowOf(edge, edgeStride, 1), size_t(width));
  if (endRow == height)
    std::memcpy(RowOf(edge, edgeStride, height - 1), RowOf(edge, edgeStride, height - 2), size_t(width));
}

// The average rounds up, so 10 and 13 give 12; the scalar tail adds 1 to match _mm_avg_epu8. out
// may be a or b itself, because each block is loaded before it is stored.
void SourceMixer::GetTwoRowAverage(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))));
  for (; x < n; ++x) out[x] = uint8_t((a[x] + b[x] + 1) >> 1);
}

// ---- the banded runs ----

void SourceMixer::GetSourceTo2xToEdge2xMultiThread(const uint8_t* source, uint8_t* half, uint8_t* halfEdge,
                                                   int32_t width, int32_t height, int32_t sourceStride,
                                                   int32_t halfStride, int32_t halfEdgeStride) {
  for (int32_t t = 0; t < m_nThreadNumber; ++t) {
    ThreadParameter& p = m_pThreadParameter[t];
    p.nWidth = width;
    p.nHeight = height;
    p.nStageStride = sourceStride;
    p.nHalfStride = halfStride;
    p.nHalfEdgeStride = halfEdgeStride;
    p.pStageSrc = source;
    p.pHalfSrc = half;
    p.pHalfEdge = halfEdge;
    AttachBuffer(p.pHalfRows, 2 * uint64_t(halfStride));
  }
  // The spare rows, one pair per record, are in use until the last band ends, so they are released
  // only after the job.
  RunJob(kJobHalfEdge);
  FreeRecordBuffers();
}

void SourceMixer::GetSourceTo2xToEdge1xMultiThread(const uint8_t* half, uint8_t* up, int32_t halfWidth,
                                                   int32_t halfHeight, int32_t halfStride, int32_t upStride) {
  const int32_t quarterStride = RoundUp16(halfWidth / 2), pairStride = RoundUp16(halfWidth);
  for (int32_t t = 0; t < m_nThreadNumber; ++t) {
    ThreadParameter& p = m_pThreadParameter[t];
    // Here nWidth and nHeight describe the half plane, in the other two stages the full image, so
    // the records are refilled before each job.
    p.nWidth = halfWidth;
    p.nHeight = halfHeight;
    p.nStageStride = halfStride;
    p.nUpStride = upStride;
    p.nPairStride = pairStride;
    p.nQuarterStride = quarterStride;
    p.pStageSrc = half;
    p.pUp = up;
    // These sizes follow the slot counts of the row caches in the band function; a change there
    // must be made here and in the single-threaded version too.
    AttachBuffer(p.pQuarterRows, 3 * uint64_t(quarterStride));
    AttachBuffer(p.pQuarterEdgeRow, uint64_t(quarterStride));
    AttachBuffer(p.pDoubledRows, 2 * uint64_t(pairStride));
  }
  RunJob(kJobQuarterEdge);
  FreeRecordBuffers();
}

void SourceMixer::ComputeEdge1xAndTotalEdgeSumMultiThread(const uint8_t* source, const uint8_t* halfEdge,
                                                          const uint8_t* up, uint8_t* edge, int32_t width,
                                                          int32_t height, int32_t sourceStride,
                                                          int32_t halfEdgeStride, int32_t upStride,
                                                          int32_t edgeStride) {
  const int32_t pairStride = RoundUp16(width);
  for (int32_t t = 0; t < m_nThreadNumber; ++t) {
    ThreadParameter& p = m_pThreadParameter[t];
    p.nWidth = width;
    p.nHeight = height;
    p.nStageStride = sourceStride;
    p.nPairStride = pairStride;
    p.nSumHalfEdgeStride = halfEdgeStride;
    p.nSumUpStride = upStride;
    p.nSumEdgeStride = edgeStride;
    p.pStageSrc = source;
    p.pSumHalfEdge = halfEdge;
    p.pSumUp = up;
    p.pSumEdge = edge;
    AttachBuffer(p.pVerticalPair, 2 * uint64_t(pairStride));
    AttachBuffer(p.pDoubledPair, 2 * uint64_t(pairStride));
  }
  RunJob(kJobTotalEdge);
  FreeRecordBuffers();
}

void SourceMixer::GetMultiScaleEdgeMap(uint8_t* edge, int32_t edgeStride, const uint8_t* source, int32_t width,
                                       int32_t height, int32_t sourceStride) {
  // An unsupported size or a null plane returns without a sign to the caller and leaves edge
  // untouched.
  if (!IsSupportedSize(width, height) || !edge || !source) return;
  const int32_t wh = width / 2, hh = height / 2, halfStride = RoundUp16(wh);
  uint8_t *half = nullptr, *halfEdge = nullptr, *up = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> a(half, uint64_t(hh) * uint64_t(halfStride));
  engutil::AutoAlignedMallocByManager<uint8_t> b(halfEdge, uint64_t(hh) * uint64_t(halfStride));
  engutil::AutoAlignedMallocByManager<uint8_t> c(up, uint64_t(hh) * uint64_t(halfStride));
  Require(half);
  Require(halfEdge);
  Require(up);
  // Small images stay on the calling thread. With 4 threads the limit is hh = 32, so height 62
  // runs here and height 64 in bands.
  if (hh < 8 * m_nThreadNumber) {
    GetSourceTo2xToEdge2x(source, half, halfEdge, width, height, sourceStride, halfStride, halfStride);
    GetSourceTo2xToEdge1x(half, up, wh, hh, halfStride, halfStride);
    ComputeEdge1xAndTotalEdgeSum(source, halfEdge, up, edge, width, height, sourceStride, halfStride, halfStride,
                                 edgeStride);
    return;
  }
  // The order is fixed: stage 2 reads half, stage 3 reads halfEdge and up, and both look past
  // their own band, so each job must be complete before the next starts.
  GetSourceTo2xToEdge2xMultiThread(source, half, halfEdge, width, height, sourceStride, halfStride, halfStride);
  GetSourceTo2xToEdge1xMultiThread(half, up, wh, hh, halfStride, halfStride);
  ComputeEdge1xAndTotalEdgeSumMultiThread(source, halfEdge, up, edge, width, height, sourceStride, halfStride,
                                          halfStride, edgeStride);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
