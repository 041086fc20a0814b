/*
 * Remaps an 8-bit plane so that its local contrast follows a reference plane. ProcessImage lays
 * half-overlapping square regions over the picture; job 1 builds one level table per region, and
 * job 2 blends the four nearest tables for each pixel and dithers the result to 8 bits. The region
 * size, grid and job number are members that the workers read, so they are set before a job starts
 * and one object runs one picture at a time. ApplyNoneOverlapped is the single-threaded form with
 * separate tiles and no blending, and it overwrites the same grid members.
 */
#include "photo/denoise/LocalContrastMatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr int32_t kOne = 16384;  // weight 1 of the 14-bit ramps

// A multiply-with-carry pair; both pairs of a remap restart at t = 2, o = 1.
struct DitherPair {
  // The first call gives t = 61806 and o = 18000, so the word is 0x4650F16E and its nibbles,
  // lowest first, are 14, 6, 1, 15, 0, 5, 6, 4.
  uint32_t t = 2, o = 1;
  uint32_t Next() {
    t = (t >> 16) + (t & 0xFFFFu) * 30903u;
    o = (o & 0xFFFFu) * 18000u + (o >> 16);
    return (o << 16) + (t & 0xFFFFu);
  }
};

// The part of an S x S sub-region at `start` that stays before the plane's
// last column (or row); 0 or less is empty.
int32_t CutExtent(int32_t start, int32_t side, int32_t extent) {
  // The sum is formed in 64 bits because start + side can pass INT32_MAX. With start 128, side 128
  // and extent 200 the result is 199 - 128 = 71; with extent 129 it is 0.
  return static_cast<int32_t>(std::min<int64_t>(int64_t{start} + side, int64_t{extent} - 1) - start);
}

}  // namespace

LocalContrastMatch::LocalContrastMatch(int32_t nThreadNumber) {
  const int32_t count = nThreadNumber > 0 ? nThreadNumber : engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(
      count, &LocalContrastMatch::LocalContrastMatchMultiCore,
      [this](ThreadParameter &record, int32_t i) {
        record.nThreadIndex = i;
        record.pOwner = this;
      },
      m_pThreadParameter, m_pThreadShell);
  m_nThreadNumber = count;
}

LocalContrastMatch::~LocalContrastMatch() = default;

void LocalContrastMatch::SetThreadPool(PThreadPool *pThreadPool) {
  m_pThreadPool = pThreadPool;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pThreadPool);
}

// The side grows with the picture's area and is at least 128: 800 x 600 gives exactly 128, 1920 x
// 1080 gives 552. The lower bound also keeps the divisions by the side or its half away from zero.
int32_t LocalContrastMatch::GetSubRegionSize(int32_t nWidth, int32_t nHeight) {
  // 128 / 480000 is exactly 1 / 3750, which keeps the product within 64 bits.
  const int64_t side = int64_t{nWidth} * int64_t{nHeight} / 3750;
  return static_cast<int32_t>(std::clamp<int64_t>(side, 128, INT32_MAX));
}

// Resets each record except for its index and owner, which are set once in the constructor and
// needed by every later job.
void LocalContrastMatch::ClearRecords() {
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    ThreadParameter &p = m_pThreadParameter[i];
    p = ThreadParameter{p.nThreadIndex, p.pOwner};
  }
}

void LocalContrastMatch::RunJob(int32_t nJob) {
  m_nJob = nJob;
  // A share the pool could not run is run here; a worker that ran out of
  // memory makes this throw std::bad_alloc once all have ended.
  ForkJoinShares(m_pThreadShell.get(), m_nThreadNumber,
                 [this](int32_t i) { LocalContrastMatchMultiCore(&m_pThreadParameter[i]); });
}

void LocalContrastMatch::ProcessImage(uint8_t *pTarget, const uint8_t *pReference, int32_t nWidth, int32_t nHeight,
                                      int32_t nTargetStride, int32_t nReferenceStride) {
  if (!Runs()) return;
  m_nRegionSize = GetSubRegionSize(nWidth, nHeight);
  m_nGridStep = m_nRegionSize / 2;
  // Rounded up so that a partial last step still gets a column: width 1920 with step 276 gives 7.
  m_nGridColumns = static_cast<int32_t>((int64_t{nWidth} + m_nGridStep - 1) / m_nGridStep);
  m_nGridRows = static_cast<int32_t>((int64_t{nHeight} + m_nGridStep - 1) / m_nGridStep);
  if (m_nGridColumns <= 0 || m_nGridRows <= 0) return;  // an empty plane has no pixel to remap

  const size_t count = size_t(m_nGridColumns) * size_t(m_nGridRows);
  std::unique_ptr<MatchInfo[]> mappings(new (std::nothrow) MatchInfo[count]);
  if (!mappings) throw std::bad_alloc();
  std::memset(mappings.get(), 0, count * sizeof(MatchInfo));

  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    ThreadParameter &p = m_pThreadParameter[i];
    p.pTarget = pTarget;
    p.pReference = pReference;
    p.nWidth = nWidth;
    p.nHeight = nHeight;
    p.nTargetStride = nTargetStride;
    p.nReferenceStride = nReferenceStride;
    p.pMatchInfo = mappings.get();
  }
  // Runs on a throw as well. Being declared after the tables, it is destroyed before them, so no
  // record keeps a pointer to freed memory.
  struct Clear {
    LocalContrastMatch *owner;
    ~Clear() { owner->ClearRecords(); }
  } clear{this};
  // Job 1 must end first: it measures the target's original pixels, which job 2 overwrites, and
  // job 2 reads tables from grid rows that other workers built.
  RunJob(1);
  RunJob(2);
}

void *LocalContrastMatch::LocalContrastMatchMultiCore(void *pParameter) {
  if (!pParameter) return nullptr;
  const ThreadParameter &p = *static_cast<const ThreadParameter *>(pParameter);
  const LocalContrastMatch &owner = *p.pOwner;
  if (owner.m_nJob == 1)
    owner.GenerateMatchInfo(p.pTarget, p.pReference, p.nWidth, p.nHeight, p.nTargetStride, p.nReferenceStride,
                            p.pMatchInfo, p.nThreadIndex, owner.m_nThreadNumber);
  else if (owner.m_nJob == 2)
    owner.AdjustImage(p.pTarget, p.nWidth, p.nHeight, p.nTargetStride, p.pMatchInfo, p.nThreadIndex,
                      owner.m_nThreadNumber);
  return nullptr;
}

void LocalContrastMatch::GenerateMatchInfo(const uint8_t *pTarget, const uint8_t *pReference, int32_t nWidth,
                                           int32_t nHeight, int32_t nTargetStride, int32_t nReferenceStride,
                                           MatchInfo *pMatchInfo, int32_t nFirstRow, int32_t nRowStep) const {
  ContrastMatch match;
  match.SetDenoiseParameter(m_parameter);
  const int32_t S = m_nRegionSize, D = m_nGridStep, C = m_nGridColumns;
  // Rows are interleaved: with 4 workers, worker 1 takes grid rows 1, 5, 9 and so on, so no two
  // workers write the same table.
  for (int32_t r = nFirstRow; r < m_nGridRows; r += nRowStep) {
    const int32_t y0 = r * D;
    const int32_t h = CutExtent(y0, S, nHeight);
    for (int32_t c = 0; c < C; ++c) {
      const int32_t x0 = c * D;
      // May be 0 or less for the last column, and GetMatchInfo is called even then, so every table
      // entry gets written.
      const int32_t w = CutExtent(x0, S, nWidth);
      pMatchInfo[size_t(r) * C + c] =
          match.GetMatchInfo(pTarget + int64_t{y0} * nTargetStride + x0,
                             pReference + int64_t{y0} * nReferenceStride + x0, w, h, nTargetStride, nReferenceStride);
    }
  }
}

void LocalContrastMatch::AdjustImage(uint8_t *pTarget, int32_t nWidth, int32_t nHeight, int32_t nStride,
                                     const MatchInfo *pMatchInfo, int32_t nFirstRow, int32_t nRowStep) const {
  const int32_t D = m_nGridStep, C = m_nGridColumns;
  if (D <= 0 || nWidth <= 0) return;
  int32_t *ramp = nullptr;
  engutil::AutoAlignedMallocByManager<int32_t> hold(ramp, uint64_t(D));
  if (!ramp) throw std::bad_alloc();
  // Falls from 16384 at i = 0 towards 0: with D = 64, ramp[32] is 8192 and ramp[63] is 256.
  for (int32_t i = 0; i < D; ++i) ramp[i] = kOne - static_cast<int32_t>(std::nearbyint(double(i) * kOne / double(D)));

  // Groups of 8 pixels and the shorter ones at a block's end draw from separate sequences. Both
  // run on across all rows of one worker, so the dither a row receives depends on the worker
  // count.
  DitherPair full, shortGroup;
  const int32_t blocks = static_cast<int32_t>((int64_t{nWidth} + D - 1) / D);
  for (int32_t y = nFirstRow; y < nHeight; y += nRowStep) {
    // Region u - 1 is centred near the start of step u and region u near its end, so the weight
    // moves from the former to the latter across the step. In step 0 both indices are 0 and there
    // is nothing to blend.
    const int32_t u = y / D, u0 = std::max(u - 1, 0);
    const int32_t wy = ramp[y - u * D];
    uint8_t *row = pTarget + int64_t{y} * nStride;
    for (int32_t j = 0; j < blocks; ++j) {
      const int32_t j0 = std::max(j - 1, 0);
      const int16_t *TL = pMatchInfo[size_t(u0) * C + j0].nMappedLevel;
      const int16_t *TR = pMatchInfo[size_t(u0) * C + j].nMappedLevel;
      const int16_t *BL = pMatchInfo[size_t(u) * C + j0].nMappedLevel;
      const int16_t *BR = pMatchInfo[size_t(u) * C + j].nMappedLevel;
      const int32_t first = j * D, end = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + D, nWidth));
      for (int32_t g = first; g < end; g += 8) {
        const int32_t n = std::min(8, end - g);
        // One 32-bit word serves up to 8 pixels, 4 bits each.
        const uint32_t word = n == 8 ? full.Next() : shortGroup.Next();
        for (int32_t m = 0; m < n; ++m) {
          const int32_t x = g + m, p = row[x], wx = ramp[x - first];
          const int32_t top = (wx * TL[p] + (kOne - wx) * TR[p] + 8192) >> 14;
          const int32_t bottom = (wx * BL[p] + (kOne - wx) * BR[p] + 8192) >> 14;
          // Table levels carry 7 fraction bits. Shifting by 17 removes the 14 weight bits and 3 of
          // those, leaving 4 for the dither.
          const int32_t value = (wy * top + (kOne - wy) * bottom + 65536) >> 17;
          // A table level of 12864, which is 100.5, arrives as 1608; nibbles 0 to 7 then give 100
          // and 8 to 15 give 101, so the average keeps the fraction.
          const int32_t level = (value + int32_t((word >> (4 * m)) & 15u)) >> 4;
          row[x] = static_cast<uint8_t>(std::clamp(level, 0, 255));
        }
      }
    }
  }
}

void LocalContrastMatch::ApplyNoneOverlapped(uint8_t *pTarget, const uint8_t *pReference, int32_t nWidth,
                                             int32_t nHeight, int32_t nTargetStride, int32_t nReferenceStride) {
  if (!Runs()) return;
  const int32_t S = GetSubRegionSize(nWidth, nHeight);
  m_nRegionSize = S;
  m_nGridStep = S;
  // Rounded down, so pixels beyond the last full tile stay as they are: width 300 with S = 128
  // gives 2 columns and leaves 256 to 299 untouched. A plane narrower or lower than S is not
  // changed at all.
  m_nGridColumns = nWidth / S;
  m_nGridRows = nHeight / S;
  ContrastMatch match;
  match.SetDenoiseParameter(m_parameter);
  for (int32_t r = 0; r < m_nGridRows; ++r) {
    const int32_t y0 = r * S, h = CutExtent(y0, S, nHeight);
    for (int32_t c = 0; c < m_nGridColumns; ++c) {
      const int32_t x0 = c * S, w = CutExtent(x0, S, nWidth);
      uint8_t *target = pTarget + int64_t{y0} * nTargetStride + x0;
      // Measuring and remapping can alternate here because tiles share no pixels.
      const MatchInfo info = match.GetMatchInfo(target, pReference + int64_t{y0} * nReferenceStride + x0, w, h,
                                                nTargetStride, nReferenceStride);
      for (int32_t y = 0; y < h; ++y) {
        uint8_t *row = target + int64_t{y} * nTargetStride;
        // Rounds the 7 fraction bits away: 12800 becomes 100. The cap is needed as 32767 would
        // round to 256.
        for (int32_t x = 0; x < w; ++x)
          row[x] = static_cast<uint8_t>(std::min((info.nMappedLevel[row[x]] + 64) >> 7, 255));
      }
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
