// The trimap from the brush's label map: the labels under the stroke, the
// widening of the region the cut may decide where the stroked colour
// continues past the stroke rectangle or edges close an area off next to
// it, and the trimap built from a finished segmentation instead.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "selection/graphcut/BrushGrabcut.h"
#include "selection/graphcut/GrabcutMorphology.h"
#include "selection/base/Rounding.h"

namespace kelto {

namespace {

// 17.5 / 255: how far a channel may stray from the edge's mean colour.
constexpr float kColorTolerance = 0.068627454f;
constexpr float kMinClipTolerance = 0.007843138f;  // 2 / 255
constexpr float kCloseTolerance = 0.02745098f;     // 7 / 255


// The label a stroke-map byte gives: the plain transfer copies it (or, with
// swapped labels, exchanges 1 and 2 and makes the rest unknown); the edge
// widening makes every value but 1 and 2 unknown in both modes.
unsigned char MapLabel(unsigned char m, bool swap, bool unknownToo) {
  if (m == 1) return swap ? 2 : 1;
  if (m == 2) return swap ? 1 : 2;
  return (swap || unknownToo) ? 3 : m;
}

// Matching pixels of one side: the run from `first` in steps of `delta`
// plane elements over at most `length` pixels while B, G and R each stay
// within the tolerance of the mean.
int32_t RunLength(const float* b, const float* g, const float* r, ptrdiff_t first, ptrdiff_t delta, int32_t length,
                  const float* mean) {
  int32_t n = 0;
  for (ptrdiff_t p = first; n < length; p += delta, ++n)
    if (std::fabs(b[p] - mean[0]) > kColorTolerance || std::fabs(g[p] - mean[1]) > kColorTolerance ||
        std::fabs(r[p] - mean[2]) > kColorTolerance)
      break;
  return n;
}

// How far a side grows from its rows' (or columns') run lengths: nothing
// unless more than minRuns gave one; else ext + minExtra, ext the rounded
// mean of the runs at least as long as their rounded average, but no more
// than `available`.
int32_t SideExtension(const int* runs, int32_t n, int32_t minRuns, int32_t minExtra, int32_t available) {
  if (n <= minRuns) return 0;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += runs[i];
  const int32_t avg = RoundHalfAway(float(sum) / float(n));
  int64_t longSum = 0;
  int32_t longCount = 0;
  for (int32_t i = 0; i < n; ++i)
    if (runs[i] >= avg) {
      longSum += runs[i];
      ++longCount;
    }
  const int32_t ext = longCount > 0 ? RoundHalfAway(float(longSum) / float(longCount)) : 0;
  return std::min(available, ext + minExtra);
}

// The sampling of one rectangle side of length `along` whose runs are
// counted over `across` lines.
struct SideSampling {
  SideSampling(int32_t along, int32_t across) {
    sampleLen = RoundHalfAway(0.15f * float(along));
    searchLen = RoundHalfAway(0.1f * float(along));
    minExtra = std::max(along / 100, 1);
    sampleStep = std::max(sampleLen / 30, 1);
    samples = sampleLen / sampleStep;
    minRuns = RoundHalfAway(0.75f * float(across));
  }
  int32_t sampleLen, searchLen, minExtra, sampleStep, samples, minRuns;
};

int* RunBuffer(AdaptiveBuffer<int>& runs, int32_t count) {
  int* data = runs.Require(size_t(std::max(count, 1)));
  if (!data) throw LocalBufferBadAlloc{};
  return data;
}

// Per channel mean and standard deviation of the samples `use` accepts.
template <class Use>
int32_t Statistics(const float* const planes[3], int32_t count, int32_t step, Use use, float* m, float* s) {
  double sum[3] = {0, 0, 0};
  double squares[3] = {0, 0, 0};
  int32_t n = 0;
  for (int32_t k = 0; k < count; ++k) {
    const size_t at = size_t(k) * size_t(step);
    if (!use(at)) continue;
    ++n;
    for (int c = 0; c < 3; ++c) {
      const double v = planes[c][at];
      sum[c] += v;
      squares[c] += v * v;
    }
  }
  if (n == 0) return 0;
  for (int c = 0; c < 3; ++c) {
    const double mean = sum[c] / n;
    m[c] = float(mean);
    s[c] = float(std::sqrt(std::max(squares[c] / n - mean * mean, 0.0)));
  }
  return n;
}

}  // namespace

// The trimap operations take their rectangles from the caller, who is to
// keep them inside the image; one that is not would be read and written
// past the planes' rows, so it writes nothing.
bool Grabcut::InsideImage(const QvRect& r) const {
  return trimap && segmentMap && r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 &&
         int64_t(r.x) + r.width <= width && int64_t(r.y) + r.height <= height;
}

void Grabcut::TransferLabels(const QvRect& rect, const StrokeMap& map) {
  if (!map.data || !InsideImage(rect)) return;
  for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
    const unsigned char* m = map.data + ptrdiff_t(y) * map.step + rect.x;
    const size_t row = size_t(y) * size_t(alignedWidth) + size_t(rect.x);
    for (int32_t i = 0; i < rect.width; ++i) WriteLabel(row + size_t(i), MapLabel(m[i], map.swapLabels, false));
  }
}

void Grabcut::SetExpandUnknownRegion(QvRect& rect, const StrokeMap& map) { TransferLabels(rect, map); }

// ---- SetTrimapData ----

bool Grabcut::SetTrimapData(QvRect& stroke, QvRect& brush, const StrokeMap& map, bool expand, float maxAreaRatio) {
  return TrimapDataSteps(stroke, brush, map, expand, maxAreaRatio, true);
}

void Grabcut::DoSetTrimapData(QvRect& stroke, QvRect& brush, const StrokeMap& map, bool expand,
                              float maxAreaRatio) {
  TrimapDataSteps(stroke, brush, map, expand, maxAreaRatio, false);
}

bool Grabcut::TrimapDataSteps(QvRect& stroke, QvRect& brush, const StrokeMap& map, bool expand, float maxAreaRatio,
                              bool guarded) {
  if (!map.data) return true;
  TransferLabels(stroke, map);
  const size_t bytes = EdgePlaneCount();
  // An object not bound to an image has no planes to copy between.
  if (trimap && strokeTrimap) std::memcpy(strokeTrimap, trimap, bytes);
  strokeRect = stroke;
  brushRect = brush;
  if (expand) {
    const QvRect remembered = stroke;
    if (segmentMap && savedSegmentMap) std::memcpy(savedSegmentMap, segmentMap, bytes);
    if (guarded) {
      try {
        ExpandUnknownRegionByColor(stroke, map);
        ExpandUnknownRegionByEdge(stroke, map);
      } catch (...) {
        ReleaseLocalBuffers();
        return false;
      }
    } else {
      ExpandUnknownRegionByColor(stroke, map);
      ExpandUnknownRegionByEdge(stroke, map);
    }
    const int64_t pixels = int64_t(width) * int64_t(height);
    // An unbound object has no area: the share would divide by 0.
    const float share = pixels > 0 ? float(int64_t(stroke.width) * int64_t(stroke.height)) / float(pixels) : 0.0f;
    if (share > maxAreaRatio) {
      stroke = remembered;
      if (trimap && strokeTrimap) std::memcpy(trimap, strokeTrimap, bytes);
      if (segmentMap && savedSegmentMap) std::memcpy(segmentMap, savedSegmentMap, bytes);
    }
  }
  expandedRect = stroke;
  return true;
}

bool Grabcut::ExpandUnknownRegion(QvRect& rect, const StrokeMap& map) {
  try {
    DoExpandUnknownRegion(rect, map);
    return true;
  } catch (...) {
    ReleaseLocalBuffers();
    return false;
  }
}

void Grabcut::DoExpandUnknownRegion(QvRect& rect, const StrokeMap& map) {
  ExpandUnknownRegionByColor(rect, map);
  ExpandUnknownRegionByEdge(rect, map);
}

// ---- the colour widening ----

bool Grabcut::ComputeMeanColor(const float* b, const float* g, const float* r, int32_t count, int32_t step,
                               float* mean) {
  if (!mean) return false;
  mean[0] = mean[1] = mean[2] = 0.0f;
  if (!b || !g || !r || count <= 0) return false;
  const float* const planes[3] = {b, g, r};
  float m[3];
  float s[3];
  Statistics(planes, count, step, [](size_t) { return true; }, m, s);
  for (int round = 0; round < 2; ++round) {
    float tolerance[3];
    for (int c = 0; c < 3; ++c) tolerance[c] = std::max(s[c], kMinClipTolerance);
    const float centre[3] = {m[0], m[1], m[2]};
    auto inlier = [&](size_t at) {
      for (int c = 0; c < 3; ++c)
        if (std::fabs(planes[c][at] - centre[c]) > tolerance[c]) return false;
      return true;
    };
    if (Statistics(planes, count, step, inlier, m, s) == 0) return false;
  }
  for (int c = 0; c < 3; ++c) mean[c] = m[c];
  int32_t close = 0;
  for (int32_t k = 0; k < count; ++k) {
    const size_t at = size_t(k) * size_t(step);
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::fabs(planes[c][at] - m[c]) <= kCloseTolerance;
    close += near;
  }
  return close > 0 && close >= RoundHalfAway(0.5f * float(count));
}

void Grabcut::ExpandUnknownRegionByColor(QvRect& rect, const StrokeMap& map) {
  // Without the colour planes there is no colour to follow.
  if (!InsideImage(rect) || !planeB || !planeG || !planeR || rect.width < 20 || rect.height < 20) return;
  const int32_t x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  const ptrdiff_t aw = alignedWidth;
  const float* b = planeB;
  const float* g = planeG;
  const float* r = planeR;
  auto at = [aw](int32_t px, int32_t py) { return ptrdiff_t(py) * aw + px; };
  float mean[3];

  // One side: for each of `lines` rows (or columns) the mean colour of the
  // samples from meanAt(i), `delta` elements apart, then the run of
  // matching pixels from runAt(i) in steps of `delta` away from the
  // rectangle, at most `available` long.
  AdaptiveBuffer<int> buffer;
  int* runs = nullptr;
  auto extend = [&](const SideSampling& sampling, int32_t lines, auto meanAt, auto runAt, ptrdiff_t delta,
                    int32_t available) {
    int32_t n = 0;
    for (int32_t i = 0; i < lines; ++i) {
      const ptrdiff_t p = meanAt(i);
      if (!ComputeMeanColor(b + p, g + p, r + p, sampling.samples, int32_t(sampling.sampleStep * std::abs(delta)),
                            mean))
        continue;
      runs[n++] = RunLength(b, g, r, runAt(i), delta, available, mean);
    }
    return SideExtension(runs, n, sampling.minRuns, sampling.minExtra, available);
  };

  const SideSampling across(w, h);
  runs = RunBuffer(buffer, h);
  int32_t left = 0;
  if (x > 0) {
    const int32_t limit = std::max(x - across.searchLen, 0);
    left = extend(
        across, h, [&](int32_t i) { return at(x, y + i); }, [&](int32_t i) { return at(x - 1, y + i); }, -1,
        x - limit);
    QvRect strip{x - left, y, left, h};
    SetExpandUnknownRegion(strip, map);
  }
  int32_t right = 0;
  const int32_t xr = x + w;
  if (xr < width) {
    const int32_t limit = std::min(xr + across.searchLen, width);
    right = extend(
        across, h, [&](int32_t i) { return at(xr - across.sampleLen, y + i); },
        [&](int32_t i) { return at(xr, y + i); }, 1, limit - xr);
    QvRect strip{xr, y, right, h};
    SetExpandUnknownRegion(strip, map);
  }

  const int32_t x2 = x - left;
  const int32_t w2 = w + left + right;
  const SideSampling down(h, w2);
  runs = RunBuffer(buffer, w2);
  int32_t top = 0;
  if (y > 0) {
    const int32_t limit = std::max(y - down.searchLen, 0);
    top = extend(
        down, w2, [&](int32_t i) { return at(x2 + i, y); }, [&](int32_t i) { return at(x2 + i, y - 1); }, -aw,
        y - limit);
    QvRect strip{x2, y - top, w2, top};
    SetExpandUnknownRegion(strip, map);
  }
  int32_t bottom = 0;
  const int32_t yb = y + h;
  if (yb < height) {
    const int32_t limit = std::min(yb + down.searchLen, height);
    bottom = extend(
        down, w2, [&](int32_t i) { return at(x2 + i, yb - down.sampleLen); },
        [&](int32_t i) { return at(x2 + i, yb); }, aw, limit - yb);
    QvRect strip{x2, yb, w2, bottom};
    SetExpandUnknownRegion(strip, map);
  }
  rect = QvRect{x2, y - top, w2, yb + bottom - (y - top)};
}

// ---- the edge widening ----

void Grabcut::ExpandUnknownRegionByEdge(QvRect& rect, const StrokeMap& map) {
  // Without the edge map or the stroke map there is nothing to read the
  // enclosed areas or their labels from.
  if (!InsideImage(rect) || !thickEdgeMap || !map.data || rect.width < 9 || rect.height < 9) return;
  const int32_t x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  const int32_t dx = RoundHalfAway(0.25f * float(w));
  const int32_t dy = RoundHalfAway(0.25f * float(h));
  const int32_t x0 = std::max(x - dx, 0), x1 = std::min(x + w + dx, width);
  const int32_t y0 = std::max(y - dy, 0), y1 = std::min(y + h + dy, height);
  const int32_t ew = x1 - x0, eh = y1 - y0;
  const IppiSize region{ew, eh};
  const size_t aw = size_t(alignedWidth);

  int fillBytes = 0;
  ippiFloodFillGetSize(region, &fillBytes);
  const size_t maskBytes = size_t(ew) * size_t(eh);
  RequestAdaptiveBuffer(int64_t(2 * maskBytes) + std::max(fillBytes, 0));
  Ipp8u* a = localBuffer.data;
  Ipp8u* bMask = a + maskBytes;
  Ipp8u* work = bMask + maskBytes;

  ippiCopy_8u_C1R(thickEdgeMap + size_t(y0) * aw + size_t(x0), alignedWidth, a, ew, region);
  ippiSet_8u_C1R(255, a + ptrdiff_t(y + 4 - y0) * ew + (x + 4 - x0), ew, IppiSize{w - 8, h - 8});

  // Every zero area E's border reaches without crossing an edge or the
  // inner block is filled, so only the enclosed ones stay 0.
  auto fillFrom = [&](int32_t i, int32_t j) {
    if (a[ptrdiff_t(j) * ew + i] != 0) return;
    IppiConnectedComp component;
    // A refused fill (no work memory) ends the call as a failed scratch
    // request does: labels read from a half-filled mask would be arbitrary.
    if (ippiFloodFill_4Con_8u_C1IR(a, ew, region, IppiPoint{i, j}, 255, &component, work) < 0)
      throw LocalBufferBadAlloc{};
  };
  for (int32_t i = 0; i < ew; ++i) fillFrom(i, 0);
  for (int32_t i = 0; i < ew; ++i) fillFrom(i, eh - 1);
  for (int32_t j = 0; j < eh; ++j) fillFrom(0, j);
  for (int32_t j = 0; j < eh; ++j) fillFrom(ew - 1, j);
  ippiNot_8u_C1IR(a, ew, region);
  // Likewise a refused dilation: the mask it did not write would be labelled.
  if (tq_SafeDilate(a, ew, bMask, ew, region, 5) != 0 || tq_SafeDilate(bMask, ew, a, ew, region, 5) != 0)
    throw LocalBufferBadAlloc{};
  ippiSet_8u_C1R(0, a + ptrdiff_t(y - y0) * ew + (x - x0), ew, IppiSize{w, h});

  int32_t minX = x, minY = y, maxX = x + w - 1, maxY = y + h - 1;
  for (int32_t j = 0; j < eh; ++j) {
    const int32_t py = y0 + j;
    const unsigned char* m = map.data + ptrdiff_t(py) * map.step + x0;
    const size_t row = size_t(py) * aw + size_t(x0);
    for (int32_t i = 0; i < ew; ++i) {
      if (a[ptrdiff_t(j) * ew + i] != 0) WriteLabel(row + size_t(i), MapLabel(m[i], map.swapLabels, true));
      if (trimap[row + size_t(i)] != 0) {
        minX = std::min(minX, x0 + i);
        maxX = std::max(maxX, x0 + i);
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
      }
    }
  }
  rect = QvRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

// ---- the trimap of a finished segmentation ----

bool Grabcut::SetSegmentAndBoundaryTrimapImage(const unsigned char* segment, int32_t segmentStep,
                                               const unsigned char* boundary, int32_t boundaryStep,
                                               const QvRect& rect, bool excludeNearBoundary) {
  try {
    DoSetSegmentAndBoundaryTrimapImage(segment, segmentStep, boundary, boundaryStep, rect, excludeNearBoundary);
    return true;
  } catch (...) {
    ReleaseLocalBuffers();
    return false;
  }
}

void Grabcut::DoSetSegmentAndBoundaryTrimapImage(const unsigned char* segment, int32_t segmentStep,
                                                 const unsigned char* boundary, int32_t boundaryStep,
                                                 const QvRect& rect, bool excludeNearBoundary) {
  if (!segment || !boundary || !InsideImage(rect)) return;
  const int32_t w = rect.width, h = rect.height;
  const IppiSize size{w, h};
  const size_t aw = size_t(alignedWidth);
  const size_t origin = size_t(rect.y) * aw + size_t(rect.x);
  ippiCopy_8u_C1R(segment, segmentStep, segmentMap + origin, alignedWidth, size);

  const size_t maskBytes = size_t(w) * size_t(h);
  RequestAdaptiveBuffer(int64_t(3 * maskBytes));
  Ipp8u* a = localBuffer.data;
  Ipp8u* bMask = a + maskBytes;
  Ipp8u* c = bMask + maskBytes;
  // A refused morphology step (a rectangle smaller than its mask, or no
  // memory for the primitive) ends the call as a failed scratch request
  // does: the trimap built on a mask it did not write would be arbitrary.
  auto check = [](int status) {
    if (status != 0) throw LocalBufferBadAlloc{};
  };

  // The inner border of the foreground.
  ippiCompareC_8u_C1R(segment, segmentStep, 0, a, w, size, ippCmpEq);
  check(tq_SafeErode(a, w, bMask, w, size, 3));
  ippiXor_8u_C1IR(a, w, bMask, w, size);
  // Kept away from the boundary, or to where it is.
  ippiCompareC_8u_C1R(boundary, boundaryStep, 0, a, w, size, ippCmpEq);
  if (excludeNearBoundary) {
    check(tq_SafeDilate(a, w, c, w, size, 5));
    ippiSet_8u_C1MR(0, bMask, w, size, c, w);
  } else {
    check(tq_SafeErode(a, w, c, w, size, 5));
    ippiAnd_8u_C1IR(c, w, bMask, w, size);
  }
  check(tq_SafeDilate(bMask, w, a, w, size, 5));
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      if (a[size_t(j) * size_t(w) + size_t(i)] != 0) WriteLabel(origin + size_t(j) * aw + size_t(i), 3);

  // The ring of width k around the unknown band takes the segment's side.
  int32_t k = std::min(pyramidStep, 8);
  if (k <= 0) k = 1;
  check(tq_SafeDilate(a, w, c, w, size, 2 * k + 1));
  ippiXor_8u_C1IR(c, w, a, w, size);
  for (int32_t j = 0; j < h; ++j) {
    const size_t row = origin + size_t(j) * aw;
    for (int32_t i = 0; i < w; ++i)
      if (a[size_t(j) * size_t(w) + size_t(i)] != 0)
        WriteLabel(row + size_t(i), segmentMap[row + size_t(i)] != 0 ? 2 : 1);
  }
}

}  // namespace kelto
