// One stroke's segmentation: the edge-dominance test and its edge-only pass,
// or coarse-to-fine passes that re-learn the colour models, cut the graph
// and narrow the trimap to the boundary; then the 255/0 conversion, the
// boundary snapped to the strongest colour step and a 5 x 5 median. Also
// the one-pass boundary variant and its masked read-out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/ImagePrimitives.h"
#include "selection/graphcut/BrushGrabcut.h"

namespace kelto {

namespace {

QvRect Union(const QvRect& a, const QvRect& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return QvRect{x0, y0, x1 - x0, y1 - y0};
}

int32_t ColourStep(const unsigned char* a, const unsigned char* b) {
  return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2]));
}

// Where a transition between positions 1 and 2 of a four-pixel window
// goes (k: the first k + 1 take the left value), ties to the 0 side.
int32_t SnapOffset(bool rising, int32_t d0, int32_t d1, int32_t d2) {
  int32_t k;
  if (rising) {
    k = d0 <= d1 ? 1 : 0;
    if (std::max(d0, d1) <= d2) k = 2;
  } else {
    k = d0 < d1 ? 1 : 0;
    if (std::max(d0, d1) < d2) k = 2;
  }
  return k;
}

}  // namespace

bool Grabcut::ProcessGrabcut(int32_t iterations, const QvRect* rect) {
  try {
    DoProcessGrabcut(iterations, rect);
    return true;
  } catch (...) {
    ReleaseLocalBuffers();
    return false;
  }
}

void Grabcut::DoProcessGrabcut(int32_t iterations, const QvRect* rect) {
  boundaryMode = false;
  // An object bound to no image has no planes to run on: the run fails
  // (false from ProcessGrabcut) instead of writing through null planes.
  if (!segmentMap || !trimap) throw std::bad_alloc();
  if (rect) {
    const int32_t x = std::max(rect->x, 0), y = std::max(rect->y, 0);
    const int64_t w = std::min<int64_t>(width, int64_t(rect->x) + rect->width) - x;
    const int64_t h = std::min<int64_t>(height, int64_t(rect->y) + rect->height) - y;
    processRect = QvRect{x, y, int32_t(std::max<int64_t>(w, 0)), int32_t(std::max<int64_t>(h, 0))};
  } else {
    processRect = QvRect{0, 0, width, height};
  }
  InitializeBrushGmm();
  gmmReady = false;
  if (brushGmm) {
    SetTrimapBoundary();
    InitializeGmm();
  }
  if (!brushGmm || !gmmReady) {
    const size_t count = PlaneCount();
    for (size_t i = 0; i < count; ++i) segmentMap[i] = trimap[i] == 1 ? 0 : 1;
    ApplyMatting();
    return;
  }
  edgeDominant = IsLocalEdgeDominant();
  if (edgeDominant) {
    const int32_t c = gridStep;
    ComputeTrimapRoiRect();
    processedRect = enlargedTrimapRect;
    ComputeLocalBeta();
    gridStep = 2;
    levelStep = 1;
    Dispatch(kTaskSmoothness);
    EnhanceEdgeInSmoothness();
    gridStep = c;
    refinementPass = 0;
    RunPass();
  } else {
    int32_t previousStep = 0;
    for (int32_t pass = 0; pass < iterations; ++pass) {
      const int32_t p = pyramidStep;
      if (p != 0 && p != 1) {
        gridStep = std::min(std::max(p, 1), 8);
        pyramidStep = p / 2;
      }
      ComputeTrimapRoiRect();
      if (pass == 0) {
        processedRect = enlargedTrimapRect;
        ComputeLocalBeta();
        ComputeLocalEdgeRatio();
        levelStep = gridStep;
        Dispatch(kTaskSmoothness);
        refinementPass = 0;
      } else {
        processedRect = Union(processedRect, enlargedTrimapRect);
        if (gridStep != previousStep) {
          levelStep = gridStep;
          Dispatch(kTaskSmoothness);
        }
        UpdateTrimap();
        refinementPass = 1;
      }
      previousStep = gridStep;
      if (RunPass() == 0) break;
    }
  }
  ApplyMatting();
}

int64_t Grabcut::RunPass() {
  LearnGmm();
  InitializeGraph();
  graph.CalculateMaxFlow();
  return ReadOut();
}

int64_t Grabcut::ReadOut() {
  // A step of 0 would divide by 0 in the grid-point test.
  const int32_t c = gridStep > 0 ? gridStep : 1;
  const QvRect& t = trimapRect;
  const int32_t x0 = std::max(t.x, 0), y0 = std::max(t.y, 0);
  const int32_t x1 = int32_t(std::min<int64_t>(int64_t(t.x) + t.width, width));
  const int32_t y1 = int32_t(std::min<int64_t>(int64_t(t.y) + t.height, height));
  const size_t aw = size_t(alignedWidth);
  int64_t changed = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const size_t p = size_t(y) * aw + size_t(x);
      const unsigned char label = trimap[p];
      unsigned char v = segmentMap[p];
      if (label == 2) {
        v = 1;
      } else if (label == 1) {
        v = 0;
      } else if (label != 0) {
        if (x % c == 0 && y % c == 0) {
          const int32_t gx = x / c - t.x / c + graphPadLeft, gy = y / c - t.y / c + graphPadTop;
          // A grid point outside the graph has no node: it reads as the sink side.
          const Node3* n = (gx >= 0 && gy >= 0 && gx < graph.Width() && gy < graph.Height())
                               ? graph.Nodes().CellNode(gx, gy)
                               : nullptr;
          v = n && Graph3::IsSourceSide(*n) ? 0 : 1;
        } else {
          v = segmentMap[size_t(y - y % c) * aw + size_t(x - x % c)];
        }
      }
      if (v != segmentMap[p]) ++changed;
      segmentMap[p] = v;
    }
  }
  return changed;
}

void Grabcut::ApplyMatting() {
  // An object bound to no image has no map to convert.
  if (!segmentMap || width <= 0 || height <= 0) return;
  const IppiSize size{width, height};
  ippiThreshold_LTVal_8u_C1IR(segmentMap, alignedWidth, size, 1, 255);
  ippiThreshold_LTVal_8u_C1IR(segmentMap, alignedWidth, size, 255, 0);
  if (boundaryMode) return;
  RefineSegmentBoundary();
  DoFastMedianFilter();
}

int32_t Grabcut::RefineOnce() { return int32_t(std::min<int64_t>(RunPass(), INT32_MAX)); }

bool Grabcut::IsLocalEdgeDominant() {
  if (!foregroundGmm || !backgroundGmm || !sourceImage || !gradientStrength) return false;
  if (foregroundGmm->count < 1 || backgroundGmm->count < 1) return false;
  const QvRect s = strokeRect;
  // The stroke rectangle is the caller's; one reaching past the image would
  // be read past the planes' rows, so it is not dominant.
  if (s.width <= 0 || s.height <= 0 || s.x < 0 || s.y < 0 || int64_t(s.x) + s.width > width ||
      int64_t(s.y) + s.height > height)
    return false;
  const int64_t n = int64_t(s.width) * s.height;
  if (n <= 399) return false;
  auto heaviest = [](const GMM& m) {
    int32_t best = 0;
    for (int32_t k = 1; k < m.count; ++k)
      if (m.components[k]->weight > m.components[best]->weight) best = k;
    return m.components[best];
  };
  const Gaussian* f = heaviest(*foregroundGmm);
  const Gaussian* b = heaviest(*backgroundGmm);
  if (f->weight < 0.95f || b->weight < 0.9f) return false;
  if (SquaredDistance(f->mean, b->mean) > 0.04f) return false;

  int64_t strong = 0, weak = 0;
  for (int32_t y = s.y; y < s.y + s.height; ++y) {
    const unsigned char* row = gradientStrength + size_t(y) * size_t(alignedWidth);
    for (int32_t x = s.x; x < s.x + s.width; ++x) {
      strong += row[x] >= 50;
      weak += row[x] <= 10;
    }
  }
  const double strongShare = double(strong) / double(n), weakShare = double(weak) / double(n);
  const double mid = 1.0 - weakShare - strongShare;
  if (mid > 0.12) return false;
  const double limit = mid <= 0.05 ? 0.01 : 0.01 + (mid - 0.05) * 0.06 / 0.06999999;
  if (strongShare < limit) return false;

  const int32_t sx = std::max(int32_t(std::floor(s.width / 200.0 + 0.5)), 1);
  const int32_t sy = std::max(int32_t(std::floor(s.height / 200.0 + 0.5)), 1);
  double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  int64_t samples = 0;
  for (int32_t y = s.y; y < s.y + s.height; y += sy)
    for (int32_t x = s.x; x < s.x + s.width; x += sx) {
      if (gradientStrength[size_t(y) * size_t(alignedWidth) + size_t(x)] > 30) continue;
      const unsigned char* p = sourceImage + size_t(y) * size_t(sourceStep) + 3 * size_t(x);
      for (int c = 0; c < 3; ++c) {
        sum[c] += p[c];
        squares[c] += double(p[c]) * p[c];
      }
      ++samples;
    }
  if (samples == 0) return false;
  double variance = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double m = sum[c] / double(samples);
    variance += squares[c] / double(samples) - m * m;
  }
  return variance < 250.0;
}

void Grabcut::RefineSegmentBoundary() {
  // Unbound planes would be read through null.
  if (!segmentMap || !sourceImage) return;
  const QvRect r = processedRect;
  const int32_t sx0 = std::max(r.x - 1, 0), sy0 = std::max(r.y - 1, 0);
  const int32_t sx1 = int32_t(std::min<int64_t>(int64_t(r.x) + r.width + 2, width));
  const int32_t sy1 = int32_t(std::min<int64_t>(int64_t(r.y) + r.height + 2, height));
  // A region outside the image has no pixels to snapshot.
  if (sx1 <= sx0 || sy1 <= sy0) return;
  const size_t sw = size_t(sx1 - sx0);
  RequestAdaptiveBuffer(int64_t(sw) * (sy1 - sy0));
  unsigned char* snap = localBuffer.data;
  const size_t aw = size_t(alignedWidth);
  for (int32_t y = sy0; y < sy1; ++y) std::memcpy(snap + size_t(y - sy0) * sw, segmentMap + size_t(y) * aw + sx0, sw);
  auto snapAt = [&](int32_t x, int32_t y) -> unsigned char& { return snap[size_t(y - sy0) * sw + size_t(x - sx0)]; };
  auto src = [&](int32_t x, int32_t y) { return sourceImage + size_t(y) * size_t(sourceStep) + 3 * size_t(x); };

  const int32_t rowEnd = int32_t(std::min<int64_t>(int64_t(r.y) + r.height, height));
  const int32_t colEnd = int32_t(std::min<int64_t>(int64_t(r.x) + r.width, width));
  for (int32_t y = std::max(r.y, 0); y < rowEnd; ++y) {
    const unsigned char* row = segmentMap + size_t(y) * aw;
    for (int32_t x = std::max(r.x, 1); x < std::min(colEnd, width - 2); ++x) {
      const unsigned char a = row[x], b = row[x + 1];
      if (!((a == 0 && b == 255) || (a == 255 && b == 0))) continue;
      const int32_t k = SnapOffset(a == 0, ColourStep(src(x - 1, y), src(x, y)), ColourStep(src(x, y), src(x + 1, y)),
                                   ColourStep(src(x + 1, y), src(x + 2, y)));
      for (int32_t i = 0; i < 4; ++i) snapAt(x - 1 + i, y) = i <= k ? a : b;
    }
  }
  // The row pass wrote only the copy, and the map takes only what the
  // column pass writes from it: a vertical boundary is not moved sideways
  // unless a column transition of the copy carries the move. This is the
  // segmenter's defined result, kept as it is.
  for (int32_t y = std::max(r.y, 1); y < std::min(rowEnd, height - 2); ++y) {
    for (int32_t x = std::max(r.x, 0); x < colEnd; ++x) {
      const unsigned char a = snapAt(x, y), b = snapAt(x, y + 1);
      if (!((a == 0 && b == 255) || (a == 255 && b == 0))) continue;
      const int32_t k = SnapOffset(a == 0, ColourStep(src(x, y - 1), src(x, y)), ColourStep(src(x, y), src(x, y + 1)),
                                   ColourStep(src(x, y + 1), src(x, y + 2)));
      for (int32_t i = 0; i < 4; ++i) segmentMap[size_t(y - 1 + i) * aw + size_t(x)] = i <= k ? a : b;
    }
  }
}

void Grabcut::DoFastMedianFilter() {
  // An object bound to no image has no map to filter.
  if (!segmentMap) return;
  const QvRect r = processedRect;
  const int32_t x0 = std::max(r.x - 3, 0), y0 = std::max(r.y - 3, 0);
  const int32_t x1 = int32_t(std::min<int64_t>(int64_t(r.x) + r.width + 3, width));
  const int32_t y1 = int32_t(std::min<int64_t>(int64_t(r.y) + r.height + 3, height));
  // A region outside the image has no pixels to filter.
  if (x1 <= x0 || y1 <= y0) return;
  const int32_t w = x1 - x0, h = y1 - y0;
  const size_t bw = size_t(w) + 4;
  RequestAdaptiveBuffer(int64_t(bw) * (h + 4));
  unsigned char* buffer = localBuffer.data;
  const size_t aw = size_t(alignedWidth);
  // The buffer stands for the region grown by 2; outside the image the
  // nearest column, then the nearest row, is repeated.
  for (int32_t j = 0; j < h + 4; ++j) {
    const int32_t y = std::min(std::max(y0 - 2 + j, 0), height - 1);
    const unsigned char* row = segmentMap + size_t(y) * aw;
    for (int32_t i = 0; i < w + 4; ++i) buffer[size_t(j) * bw + size_t(i)] = row[std::min(std::max(x0 - 2 + i, 0), width - 1)];
  }
  // A median the primitive refused (its own scratch) has not written the
  // map: the run fails as for a scratch buffer that cannot grow, rather
  // than answer a map that skipped its last step.
  if (ippiFilterMedian_8u_C1R(buffer + 2 * bw + 2, int(bw), segmentMap + size_t(y0) * aw + size_t(x0), alignedWidth,
                              IppiSize{w, h}, IppiSize{5, 5}, IppiPoint{2, 2}) != ippStsNoErr)
    throw LocalBufferBadAlloc{};
}

bool Grabcut::ProcessGrabcutOnBoundary(const QvRect& rect, bool& done) {
  done = false;
  try {
    done = DoProcessGrabcutOnBoundary(rect);
    return true;
  } catch (...) {
    ReleaseLocalBuffers();
    return false;
  }
}

bool Grabcut::DoProcessGrabcutOnBoundary(const QvRect&) {
  boundaryMode = true;
  ComputeTrimapRoiRect();
  processedRect = processRect = enlargedTrimapRect;
  gmmReady = false;
  InitializeGmm();
  if (!gmmReady) return false;
  levelStep = gridStep;
  Dispatch(kTaskSmoothness);
  refinementPass = 1;
  RunPass();
  ApplyMatting();
  return true;
}

bool Grabcut::GetSegmentationResultOnBoundary(const QvRect& rect, unsigned char* out, int32_t outStep) {
  try {
    DoGetSegmentationResultOnBoundary(rect, out, outStep);
    return true;
  } catch (...) {
    ReleaseLocalBuffers();
    return false;
  }
}

void Grabcut::DoGetSegmentationResultOnBoundary(const QvRect& rect, unsigned char* out, int32_t outStep) {
  // (Unbound maps would be read through null.)
  if (!out || !trimap || !segmentMap) return;
  // Only a rectangle inside the image is read: one reaching past it would
  // be read past the planes' rows and written past the caller's image.
  if (!InsideImage(rect)) return;
  const IppiSize size{rect.width, rect.height};
  RequestAdaptiveBuffer(int64_t(rect.width) * rect.height);
  unsigned char* mask = localBuffer.data;
  const size_t at = size_t(rect.y) * size_t(alignedWidth) + size_t(rect.x);
  ippiCompareC_8u_C1R(trimap + at, alignedWidth, 3, mask, rect.width, size, ippCmpEq);
  ippiCopy_8u_C1MR(segmentMap + at, alignedWidth, out + ptrdiff_t(rect.y) * outStep + rect.x, outStep, size, mask,
                   rect.width);
}

}  // namespace kelto
