// The steps of the boosted window search that the face detector and the
// face-swap engine's eye detector share: the sum images, the scale list, the
// two passes over it, the window scan of one scale and the turned copies of
// the rotated search. A detector hands in its own budget check, shell and
// hit recording; the rotated-copy steps and the freeing of the buffers read
// the members both detectors name alike (m_fRotateDegree, m_pRotatedImages,
// m_pRotatedBuffers, m_nRotatedBufferSizes, the sum images and the squared
// sum's scratch). Rounding is to nearest, ties to even
// unless the form rounds them away from zero (settings::kFaceRoundsHalfAway).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "platform/VxBandSplit.h"
#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/core/VariantSettings.h"
#include "engutil/face/BoostFaceClassifier.h"
#include "engutil/face/BoostFaceDetectorRecords.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace facedetect {

// To nearest, ties to even (the processor's default mode).
inline int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The rounding of the search's window sides, scan offsets and start scale:
// ties to even, or away from zero where the engine's form says so.
inline double RoundSearch(double v) {
  if constexpr (settings::kFaceRoundsHalfAway)
    return std::round(v);
  else
    return std::nearbyint(v);
}
inline int32_t RoundSearchToInt(double v) { return static_cast<int32_t>(RoundSearch(v)); }

// A constraint's rectangle is used only when none of its values is negative.
inline bool UsableRect(const QvRect& r) {
  return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0;
}

// Takes the front entry under the lock; false when the queue is empty.
template <typename T>
bool TakeFront(std::deque<T>& queue, PCritSec& lock, T& out) {
  PAutoLock hold(lock);
  if (queue.empty()) return false;
  out = queue.front();
  queue.pop_front();
  return true;
}

// Sides of at least 0.
inline QvRect BoundingBox(const QvRect& a, const QvRect& b) {
  const int32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  const int32_t right = std::max(a.x + a.width, b.x + b.width);
  const int32_t bottom = std::max(a.y + a.height, b.y + b.height);
  return QvRect{x, y, std::max(right - x, 0), std::max(bottom - y, 0)};
}

// `into` becomes `add` while it is empty.
inline void Cover(QvRect& into, const QvRect& add) {
  into = into.width == 0 ? add : BoundingBox(into, add);
}

// Pixel offset of scan position k at step t.
inline int32_t Offset(int32_t k, float step) {
  return RoundSearchToInt(static_cast<double>(static_cast<float>(k) * step));
}

// The first index in [from, count) whose offset reaches `limit`; `count`
// when none does.
inline int32_t FirstReaching(int32_t from, int32_t count, float step, int32_t limit) {
  for (int32_t i = from; i < count; ++i)
    if (Offset(i, step) >= limit) return i;
  return count;
}

// Grows a sum image to at least width x height floats.
inline bool Reserve(BoostSum& sum, int32_t width, int32_t height) {
  if (sum.IsValidSize(width, height) && sum.pData) return true;
  return sum.Allocate(width, height);
}

// The squared sum in double before it is narrowed into its float table (its
// first row holds the columns' running sums while the table is made); it is
// reallocated when the image's shape changes.
struct SqSumScratch {
  double*& pData;
  int32_t& nWidth;
  int32_t& nHeight;
};

// The strips the plain and squared tables can be cut into by columns: a
// strip starts its rows from their prefix sums, which is exact while a
// row's float running sum stays below 2^24; past that the table is made in
// one strip, so that the running sums round as they always did.
inline int32_t SumStripLimit(const QvImage* image, int32_t wanted) {
  if (!image || int64_t{image->width} * 255 >= (int64_t{1} << 24)) return 1;
  return std::max<int32_t>(1, wanted);
}

// Table columns [w1 k / n, w1 (k + 1) / n) of both tables (w1 = width + 1),
// every row top to bottom: entry (X, Y + 1) = entry (X, Y) + the running sum
// of row Y's first X pixels, in float; the squared table the running sums
// of squares in double narrowed to float, the values a whole-row pass in
// double gives. The strips of one table may run at once on any threads.
inline void SumImageStrip(const SumStripJob& job, int32_t k, int32_t n) {
  const QvImage* image = job.pImage;
  const int32_t w = image->width, h = image->height, s = image->rowStride;
  const int64_t w1 = int64_t{w} + 1;
  const int32_t c0 = static_cast<int32_t>(vxplatform::FloorEdge(k, w1, n));
  const int32_t c1 = static_cast<int32_t>(vxplatform::FloorEdge(int64_t{k} + 1, w1, n));
  if (c0 >= c1) return;
  float* sums = job.pSum->pData;
  float* squares = job.pSqSum->pData;
  double* columns = job.pColumns;
  for (int32_t c = c0; c < c1; ++c) {
    sums[c] = 0.0f;
    squares[c] = 0.0f;
    columns[c] = 0.0;
  }
  // Column 0 is 0 in every row; the pixels start at column 1.
  const int32_t first = std::max(c0, 1);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = image->imageData + int64_t{y} * s;
    const float* above = sums + int64_t{y} * w1;
    float* out = sums + (int64_t{y} + 1) * w1;
    float* sqOut = squares + (int64_t{y} + 1) * w1;
    if (c0 == 0) out[0] = sqOut[0] = 0.0f;
    uint32_t prefix = 0;
    uint64_t sqPrefix = 0;
    for (int32_t x = 0; x + 1 < first; ++x) {
      prefix += src[x];
      sqPrefix += uint32_t{src[x]} * src[x];
    }
    float run = static_cast<float>(prefix);
    double sqRun = static_cast<double>(sqPrefix);
    for (int32_t c = first; c < c1; ++c) {
      const uint8_t v = src[c - 1];
      run += static_cast<float>(v);
      out[c] = above[c] + run;
      sqRun += static_cast<double>(v) * static_cast<double>(v);
      columns[c] += sqRun;
      sqOut[c] = static_cast<float>(columns[c]);
    }
  }
}

// The strips run by the caller, one after another.
struct SerialStrips {
  bool operator()(const SumStripJob& job, int32_t n) const {
    for (int32_t k = 0; k < n; ++k) SumImageStrip(job, k, n);
    return true;
  }
};

// Plain, squared and tilted integrals of an 8-bit grey image, laid out with
// rows of (width + 1) and (width + 2) values in buffers sized by the row
// stride. Without `bTilted` (no weak classifier of the cascades reads it)
// the tilted table is sized but neither cleared nor filled: it was a third
// of the cost on a 12-megapixel picture. The plain and squared tables are
// made in nStrips column strips (fewer where SumStripLimit says so):
// runStrips(job, n) runs SumImageStrip(job, k, n) for every k, false when one
// could not be run. 1, or 0 when a buffer cannot be had or its size passes
// the sum images' 32-bit element index.
template <typename RunStrips = SerialStrips>
inline int32_t ComputeSumImages(const QvImage* image, BoostSum& sum, BoostSum& sqsum,
                                BoostSum& tilted, SqSumScratch scratch, bool bTilted = true,
                                int32_t nStrips = 1, const RunStrips& runStrips = {}) {
  if (!image || !image->imageData) return 0;
  const int32_t w = image->width, h = image->height, s = image->rowStride;
  if ((int64_t{s} + 2) * (int64_t{h} + 2) > INT32_MAX) return 0;
  if (!Reserve(sum, s + 1, h + 1) || !Reserve(sqsum, s + 1, h + 1) ||
      !Reserve(tilted, s + 2, h + 2))
    return 0;
  if (scratch.nWidth != s + 1 || scratch.nHeight != h + 1 || !scratch.pData) {
    free(scratch.pData);
    scratch.pData = static_cast<double*>(
        AllocAlignedOrReport(static_cast<size_t>(int64_t{s + 1} * (h + 1)) * sizeof(double)));
    if (!scratch.pData) {
      scratch.nWidth = scratch.nHeight = 0;
      return 0;
    }
    scratch.nWidth = s + 1;
    scratch.nHeight = h + 1;
  }
  sum.nStep = w + 1;
  sqsum.nStep = w + 1;
  tilted.nStep = w + 2;
  if (w <= 0 || h <= 0 || s < w) return 0;
  const SumStripJob job{image, &sum, &sqsum, scratch.pData};
  if (!runStrips(job, SumStripLimit(image, nStrips))) return 0;
  if (bTilted) {
    const IppiSize size{w, h};
    tilted.ZeroBuffer(w + 2, h + 2);
    if (ippiTiltedIntegral_8u32f_C1R(image->imageData, s, tilted.pData, (w + 2) * 4, size, 0) !=
        ippStsNoErr)
      return 0;
  }
  return 1;
}

// The scale factors of the windows from `smallest` (the constraint's minimum
// when it is 0 or more and larger) up to below `largest` (the constraint's
// maximum when it is 0 or more and smaller): the start factor grows in
// single precision until its rounded window reaches the smallest, the list
// in double. The even indices go onto the front of `firstPass` one by one,
// so that the first pass starts from the largest windows. False (lists
// empty) when the step does not grow (or is not a number) or the window has
// no side: the start factor would then grow for ever, and the detection
// fails instead of hanging.
inline bool BuildScales(std::vector<double>& scales, std::deque<int32_t>& firstPass,
                        int32_t nWindowSize, int32_t largest, int32_t smallest, float step,
                        const BoostDetectConstraint& constraint) {
  scales.clear();
  firstPass.clear();
  if (constraint.nMaxFaceSize >= 0) largest = std::min(largest, constraint.nMaxFaceSize);
  if (constraint.nMinFaceSize >= 0) smallest = std::max(smallest, constraint.nMinFaceSize);
  if (!(step > 1.0f) || nWindowSize <= 0) return false;
  float first = 1.0f;
  while (static_cast<double>(smallest) >
         RoundSearch(static_cast<double>(static_cast<float>(nWindowSize) * first)))
    first *= step;
  for (double s = first; largest > s * nWindowSize; s *= step) scales.push_back(s);
  for (size_t i = 0; i < scales.size(); i += 2) firstPass.push_front(static_cast<int32_t>(i));
  return true;
}

// Merges the rectangle into the pending entry of the scale, or appends one.
inline void InsertPendingScale(std::deque<BoostScaleInfo>& pending, int32_t nScaleIndex,
                               const QvRect& rect) {
  for (BoostScaleInfo& entry : pending) {
    if (entry.nScaleIndex != nScaleIndex) continue;
    entry.rect = BoundingBox(entry.rect, rect);
    return;
  }
  pending.push_back(BoostScaleInfo{nScaleIndex, rect});
}

// Under the lock, the next band: of the cursor's item while it has bands
// left, else of the queue's front item, cut into bandsOf(item) bands (at
// least 1). False when both are spent.
template <typename T, typename BandsOf>
bool TakeBand(std::deque<T>& queue, BandCursor<T>& cursor, PCritSec& lock,
              const BandsOf& bandsOf, T& out, ScanBand& band) {
  PAutoLock hold(lock);
  if (cursor.nNext >= cursor.nCount) {
    if (queue.empty()) return false;
    cursor.item = queue.front();
    queue.pop_front();
    cursor.nNext = 0;
    cursor.nCount = std::max<int32_t>(1, bandsOf(cursor.item));
  }
  out = cursor.item;
  band = ScanBand{cursor.nNext++, cursor.nCount};
  return true;
}

// The first pass of one worker: bands of the scales from the front of
// `queue`, each scanned coarsely (over the constraint's rectangle when it is
// usable); a band with hits queues the scales one and three steps away with
// the union of its hits (merged with the other bands' unions, the scale's).
// d.ScanScaleInPass(param, index, region or null, coarse, union out, band)
// gives the number of hits; bandsOf(index) the bands a scale is cut into.
template <typename Detector, typename Param, typename BandsOf>
void RunFirstPass(Detector& d, Param* param, std::deque<int32_t>& queue,
                  BandCursor<int32_t>& cursor, const BandsOf& bandsOf) {
  const QvRect* region = UsableRect(d.m_constraint.rect) ? &d.m_constraint.rect : nullptr;
  for (;;) {
    int32_t index;
    ScanBand band;
    if (!TakeBand(queue, cursor, d.m_queueLock, bandsOf, index, band)) break;
    QvRect found{0, 0, 0, 0};
    if (d.ScanScaleInPass(param, index, region, true, found, band) > 0) {
      PAutoLock lock(d.m_pendingLock);
      for (int32_t offset : {-1, 1, -3, 3})
        InsertPendingScale(d.m_pendingScales, index + offset, found);
    }
    if (!d.IsWithinBudget()) break;
  }
}

// The second pass of one worker: every position of the pending scales'
// regions, band by band (bandsOf(entry) bands each); entries outside the
// scale list are passed over.
template <typename Detector, typename Param, typename BandsOf>
void RunSecondPass(Detector& d, Param* param, BandCursor<BoostScaleInfo>& cursor,
                   const BandsOf& bandsOf) {
  const auto inList = [&d](const BoostScaleInfo& entry) {
    return entry.nScaleIndex >= 0 && static_cast<size_t>(entry.nScaleIndex) < d.m_scales.size();
  };
  const auto bands = [&](const BoostScaleInfo& entry) {
    return inList(entry) ? bandsOf(entry) : 1;
  };
  for (;;) {
    BoostScaleInfo entry;
    ScanBand band;
    if (!TakeBand(d.m_pendingScales, cursor, d.m_queueLock, bands, entry, band)) break;
    if (!inList(entry)) continue;
    QvRect found{0, 0, 0, 0};
    d.ScanScaleInPass(param, entry.nScaleIndex, &entry.rect, false, found, band);
    if (!d.IsWithinBudget()) break;
  }
}

// One pass on every worker (prepare(param) sets its argument first), then
// the waits in index order; true when a worker's cycle failed.
template <typename Param, typename Prepare>
bool RunWorkerPass(PThreadControl* controls, Param* params, int32_t count, int32_t nPass,
                   const Prepare& prepare) {
  for (int32_t i = 0; i < count; ++i) {
    params[i].nPass = nPass;
    prepare(params[i]);
    controls[i].SignalStart();
  }
  bool failed = false;
  for (int32_t i = 0; i < count; ++i)
    if (controls[i].m_bThreadCreated && controls[i].WaitCycleComplete() != 0) failed = true;
  return failed;
}

// Scans one scale, or the rows of one band of it: evaluate(poseFlags,
// depth, bestPose, x, y) is the detector's shell (updated for the scale) on
// one window. Windows of side
// round(nWindowSize x scale) at offsets round(k x t), t = max(1.6, scale);
// within a region (widened by half a window) only the positions whose
// offsets reach into it. Coarse: every second column, a further one skipped
// after a rejection at a depth not above skipDepth[best pose], and the
// columns beside each hit looked at after the row. The budget is checked
// before the first row and every 20 rows (bInTime false when it ran out).
// onHit(window, pose flags) records a hit and gives the records it added;
// the sum of those is returned, foundRect the union of the hit windows.
// The windows of one scale: their side, the step between scan positions
// and the positions [i0, i1) x [j0, j1) that are scanned (see ScanScale).
struct ScanGrid {
  int32_t side = 0;
  float step = 1.6f;
  int32_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
};

inline ScanGrid ScanGridOf(int32_t nWindowSize, double dScale, QvSize size,
                           const QvRect* pSearchRect) {
  ScanGrid g;
  g.side = RoundSearchToInt(nWindowSize * dScale);
  g.step = std::max(1.6f, static_cast<float>(dScale));
  const int32_t nx =
      static_cast<int32_t>(std::trunc(static_cast<float>(size.width - g.side - 1) / g.step)) + 1;
  const int32_t ny =
      static_cast<int32_t>(std::trunc(static_cast<float>(size.height - g.side - 1) / g.step)) + 1;
  g.i1 = nx;
  g.j1 = ny;
  if (pSearchRect) {
    const int32_t half = g.side / 2;
    g.i0 = FirstReaching(0, nx, g.step, std::max(0, pSearchRect->x - half));
    g.i1 = FirstReaching(g.i0, nx, g.step,
                         std::min(size.width, pSearchRect->x + pSearchRect->width + half));
    g.j0 = FirstReaching(0, ny, g.step, std::max(0, pSearchRect->y - half));
    g.j1 = FirstReaching(g.j0, ny, g.step,
                         std::min(size.height, pSearchRect->y + pSearchRect->height + half));
  }
  return g;
}

// The bands a scale's scan is cut into for `threads` workers: one per
// kWindowsPerBand windows (about ten milliseconds of work), at most one per
// row, and 1 for a single worker.
inline int32_t ScanBandCount(const ScanGrid& g, bool bCoarse, int32_t threads) {
  constexpr int64_t kWindowsPerBand = 16384;
  const int64_t rows = int64_t{g.j1} - g.j0, columns = int64_t{g.i1} - g.i0;
  if (threads < 2 || rows < 2 || columns < 1) return 1;
  const int64_t windows = rows * columns / (bCoarse ? 2 : 1);
  return static_cast<int32_t>(std::clamp<int64_t>(windows / kWindowsPerBand, 1, rows));
}

// Narrows the scan rows [j0, j1) to the band's share of them:
// [j0 + rows b / n, j0 + rows (b + 1) / n), so that the n bands cover every
// row once.
inline void NarrowToBand(ScanBand band, int32_t& j0, int32_t& j1) {
  if (band.nCount <= 1 || j1 <= j0) return;
  const int64_t rows = int64_t{j1} - j0;
  const int32_t first = j0 + static_cast<int32_t>(rows * band.nBand / band.nCount);
  j1 = j0 + static_cast<int32_t>(rows * (band.nBand + 1) / band.nCount);
  j0 = first;
}

template <typename Evaluate, typename InBudget, typename OnHit>
int32_t ScanScale(const Evaluate& evaluateWindow, int32_t nWindowSize, double dScale, QvSize size,
                  const QvRect* pSearchRect, bool bCoarse, const int32_t* skipDepth,
                  QvRect& foundRect, bool& bInTime, const InBudget& inBudget,
                  const OnHit& onHit, ScanBand band = {}) {
  constexpr int32_t kRowsPerBudgetCheck = 20;
  bInTime = true;
  foundRect = QvRect{0, 0, 0, 0};
  const ScanGrid grid = ScanGridOf(nWindowSize, dScale, size, pSearchRect);
  const int32_t side = grid.side;
  const float step = grid.step;
  const int32_t i0 = grid.i0, i1 = grid.i1;
  int32_t j0 = grid.j0, j1 = grid.j1;
  NarrowToBand(band, j0, j1);
  const int32_t stride = bCoarse ? 2 : 1;
  int32_t count = 0;
  // A window the shell declines leaves depth 0 and pose 2, as a rejected
  // flat window would.
  const auto evaluate = [&](int32_t x, int32_t y, int32_t& depth, int32_t& bestPose) {
    int32_t flags[kBoostPoseCount] = {};
    depth = 0;
    bestPose = 2;
    if (evaluateWindow(static_cast<int32_t*>(flags), depth, bestPose, x, y) < 1) return false;
    const QvRect window{x, y, side, side};
    Cover(foundRect, window);
    count += onHit(window, static_cast<const int32_t*>(flags));
    return true;
  };
  if (j0 >= j1) return 0;
  std::vector<int32_t> rechecks;
  for (int32_t j = j0;;) {
    if (!inBudget()) {
      bInTime = false;
      return count;
    }
    for (int32_t row = 0; row < kRowsPerBudgetCheck; ++row) {
      const int32_t y = Offset(j, step);
      rechecks.clear();
      for (int32_t i = i0; i < i1;) {
        int32_t depth, bestPose;
        if (evaluate(Offset(i, step), y, depth, bestPose)) {
          if (rechecks.empty() || rechecks.back() != i - 1) rechecks.push_back(i - 1);
          rechecks.push_back(i + 1);
        } else if (depth <= skipDepth[bestPose]) {
          i += stride;
        }
        i += stride;
      }
      if (bCoarse) {
        for (int32_t c : rechecks) {
          if (c < i0 || c >= i1) continue;
          int32_t depth, bestPose;
          evaluate(Offset(c, step), y, depth, bestPose);
        }
      }
      if (++j >= j1) return count;
    }
  }
}

// Appends, under the lock, one raw record of the window (one neighbour,
// upright) per pose whose flag is set; the number appended.
template <typename Record>
int32_t AppendPoseHits(std::vector<Record>& records, PCritSec& lock, const QvRect& window,
                       const int32_t* flags) {
  int32_t added = 0;
  for (int32_t pose = 0; pose < kBoostPoseCount; ++pose) {
    if (!flags[pose]) continue;
    Record r;
    r.rect = window;
    r.nNeighbors = 1;
    r.nPose = pose;
    r.nOrientation = kOrientationUpright;
    {
      PAutoLock hold(lock);
      records.push_back(std::move(r));
    }
    ++added;
  }
  return added;
}

// ---- the search's buffers ----

// Frees the sum images, the squared sum's scratch and the turned copies'
// buffers and headers of a detector (the members both detectors name
// alike), leaving each empty.
template <typename Detector>
void FreeSearchBuffers(Detector& d) {
  d.m_sum.Free();
  d.m_sqsum.Free();
  d.m_tiltedSum.Free();
  free(d.m_pSqSumScratch);
  d.m_pSqSumScratch = nullptr;
  d.m_nSqSumScratchWidth = d.m_nSqSumScratchHeight = 0;
  for (int k = 0; k < 2; ++k) {
    free(d.m_pRotatedBuffers[k]);
    d.m_pRotatedBuffers[k] = nullptr;
    d.m_nRotatedBufferSizes[k] = 0;
  }
  for (QvImage*& header : d.m_pRotatedImages) qvReleaseImageHeader(&header);
}

// ---- the rotated search's turned copies ----

// The angle in radians of a turn by `degrees`, stored in single precision.
inline float TurnRadians(double degrees) { return static_cast<float>(degrees / 180.0 * 3.1415926); }

// Gives the header its orientation slot's buffer (0: minus, 1: plus), grown
// to stride x height bytes when smaller; false for an empty header, a size
// past the 32-bit limit or a buffer that cannot be had.
inline bool AttachGrowingBuffer(QvImage* header, uint8_t*& buffer, int64_t& bytesHeld) {
  if (!header) return false;
  const int64_t bytes = int64_t{header->rowStride} * header->height;
  // The canvas's sum images and window indexes are 32-bit element counts,
  // which a canvas past int32 bytes would wrap; a header without rows has
  // nothing for a buffer to hold.
  if (bytes <= 0 || bytes > INT32_MAX) return false;
  if (!buffer || bytesHeld < bytes) {
    free(buffer);
    bytesHeld = 0;
    buffer = static_cast<uint8_t*>(AllocAlignedOrReport(static_cast<size_t>(bytes)));
    if (!buffer) return false;
    bytesHeld = bytes;
  }
  return qvSetImageData(header, buffer, header->rowStride) == 0;
}

// Paints the four empty corners of a canvas holding the image (nWidth x
// nHeight, turned by fAngle radians about `center`) 60, 120, 180 and 240.
inline void FillTurnedCorners(QvImage* canvas, bool bPlus, int32_t nWidth, int32_t nHeight,
                              QvPoint center, float fAngle) {
  // The canvas size is read from the header: a null one would be read
  // through.
  if (!canvas) return;
  const int32_t dx = canvas->width / 2 - center.x;
  const int32_t dy = canvas->height / 2 - center.y;
  const float cs = std::cos(-fAngle), sn = std::sin(-fAngle);
  const float cx = static_cast<float>(center.x), cy = static_cast<float>(center.y);
  const QvPoint corners[4] = {{0, 0}, {nWidth - 1, 0}, {nWidth - 1, nHeight - 1}, {0, nHeight - 1}};
  QvPoint placed[4];
  for (int k = 0; k < 4; ++k) {
    const float u = static_cast<float>(corners[k].x) - cx;
    const float v = static_cast<float>(corners[k].y) - cy;
    placed[k] = QvPoint{static_cast<int32_t>(cs * u + cx - sn * v) + dx,
                        static_cast<int32_t>(sn * u + cy + cs * v) + dy};
  }
  const QvPoint canvasCorners[4] = {
      {0, 0}, {canvas->width - 1, 0}, {canvas->width - 1, canvas->height - 1},
      {0, canvas->height - 1}};
  for (int k = 0; k < 4; ++k) {
    const QvPoint triangle[3] = {canvasCorners[bPlus ? k : (k + 1) % 4], placed[k],
                                 placed[(k + 1) % 4]};
    qvFillConvexPoly(canvas, triangle, 3, 60 * (k + 1));
  }
}

// A rectangle found on a canvas (canvasSize) of the image (imageSize) turned
// by fAngle radians, put back as an upright box about its centre, clamped
// to the image; `rotatedRect` keeps the one found. Single precision,
// conversions truncating toward zero: callers' boxes depend on it to the
// pixel.
inline void MapTurnedRect(QvRect& rect, QvRect& rotatedRect, QvSize imageSize, QvSize canvasSize,
                          float fAngle) {
  const QvPoint c{imageSize.width / 2, imageSize.height / 2};
  const int32_t dx = canvasSize.width / 2 - c.x, dy = canvasSize.height / 2 - c.y;
  const QvRect r = rect;
  const int32_t fx = r.x + r.width / 2, fy = r.y + r.height / 2;
  const float cb = std::cos(-fAngle), sb = std::sin(-fAngle);
  const float ca = std::cos(fAngle), sa = std::sin(fAngle);
  const auto clamp = [](int32_t v, int32_t hi) { return std::max(0, std::min(v, hi)); };
  const auto back = [&](int32_t u, int32_t v, int32_t& X, int32_t& Y) {
    const float fu = static_cast<float>(u), fv = static_cast<float>(v);
    const int32_t px = static_cast<int32_t>(cb * fu + static_cast<float>(fx) - sb * fv) - dx - c.x;
    const int32_t py = static_cast<int32_t>(sb * fu + static_cast<float>(fy) + cb * fv) - dy - c.y;
    const float fpx = static_cast<float>(px), fpy = static_cast<float>(py);
    X = clamp(static_cast<int32_t>(ca * fpx + static_cast<float>(c.x) - sa * fpy),
              imageSize.width - 1);
    Y = clamp(static_cast<int32_t>(sa * fpx + static_cast<float>(c.y) + ca * fpy),
              imageSize.height - 1);
  };
  int32_t x1, y1, x2, y2;
  back(r.x - fx, r.y - fy, x1, y1);
  back(r.x + r.width - fx, r.y + r.height - fy, x2, y2);
  rotatedRect = r;
  rect = QvRect{x1, y1, x2 - x1, y2 - y1};
}

// The signed degrees of an orientation's turned copy.
template <typename Detector>
double TurnDegrees(const Detector& d, BoostOrientation nOrientation) {
  return nOrientation == kOrientationMinus ? -double{d.m_fRotateDegree} : double{d.m_fRotateDegree};
}

// The copy of the image's region of interest turned for an orientation (0
// or 2) in d.m_pRotatedImages[orientation], on a canvas holding all of it,
// its corners painted: 1 made, 0 an empty canvas (no copy), -1 a header or
// buffer that could not be made. `canvas` gets the size.
template <typename Detector>
int32_t PrepareTurnedCopy(Detector& d, const QvImage* image, BoostOrientation nOrientation,
                          QvSize& canvas) {
  const QvSize size{image->width, image->height};
  const QvPoint c{size.width / 2, size.height / 2};
  const double degrees = TurnDegrees(d, nOrientation);
  double xShift = 0.0, yShift = 0.0;
  canvas = QvSize{0, 0};
  ippiGetEnlargeRotateCenterInfo(canvas, xShift, yShift, qvGetImageROI(image), degrees, c.x, c.y);
  if (canvas.width <= 0 || canvas.height <= 0) return 0;
  QvImage*& header = d.m_pRotatedImages[nOrientation];
  qvReleaseImageHeader(&header);
  header = qvCreateImageHeader(canvas, 8, 1);
  if (!header) return -1;
  const int32_t slot = nOrientation == kOrientationMinus ? 0 : 1;
  if (!AttachGrowingBuffer(header, d.m_pRotatedBuffers[slot], d.m_nRotatedBufferSizes[slot]))
    return -1;
  memset(header->imageData, 0, static_cast<size_t>(int64_t{header->rowStride} * header->height));
  ippiRotate(image, header, degrees, xShift, yShift);
  FillTurnedCorners(header, nOrientation == kOrientationPlus, size.width, size.height, c,
                    TurnRadians(degrees));
  return 1;
}

// The results of the copies turned by minus and plus the rotate degree,
// mapped into the image, into `out` (emptied first): d.DetectFace on each
// copy after d.ComputeSumImages. 0 for no image or not one channel, else 1,
// also when it stopped early (no time left, a copy or scan that failed),
// keeping what was mapped so far.
template <typename Detector, typename Result>
int32_t DetectTurnedCopies(Detector& d, std::vector<Result>& out, const QvImage* image) {
  if (!image || image->channels != 1) return 0;
  out.clear();
  const QvSize size{image->width, image->height};
  for (BoostOrientation o : {kOrientationMinus, kOrientationPlus}) {
    if (!d.IsWithinBudget()) return 1;
    QvSize canvas{0, 0};
    const int32_t made = PrepareTurnedCopy(d, image, o, canvas);
    if (made == 0) continue;
    if (made < 0) return 1;
    const QvImage* copy = d.m_pRotatedImages[o];
    std::vector<Result> found;
    if (d.ComputeSumImages(copy) == 0 || d.DetectFace(found, copy, o) == 0) return 1;
    const float angle = TurnRadians(TurnDegrees(d, o));
    for (Result& f : found) {
      MapTurnedRect(f.rect, f.rotatedRect, size, canvas, angle);
      out.push_back(std::move(f));
    }
  }
  return 1;
}

}  // namespace facedetect
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
