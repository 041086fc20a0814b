// The trimap at fixed points of a run: the region the graph must cover,
// background secured around the labelled area (a ring, or a frame along
// the image borders when everything is labelled), unknown pixels near the
// borders unlike the brush turned to background, and the unknown band
// narrowed to the boundary found at the coarser level.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "selection/graphcut/BrushGrabcut.h"
#include "selection/graphcut/GrabcutMorphology.h"

namespace kelto {

namespace {

// A refused morphology step (a region smaller than its mask, or no memory
// for the primitive) leaves its destination unwritten; the run is failed as
// for a scratch buffer that cannot grow, rather than go on labelling from
// whatever the scratch buffer held before.
void Morph(bool dilate, const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize size, int k) {
  const int status = dilate ? tq_SafeDilate(src, srcStep, dst, dstStep, size, k)
                            : tq_SafeErode(src, srcStep, dst, dstStep, size, k);
  if (status != 0) throw LocalBufferBadAlloc{};
}

// A grid step of 0 would never leave the first sample.
int32_t Step(int32_t gridStep) { return gridStep > 0 ? gridStep : 1; }

}  // namespace

int32_t Grabcut::ComputeTrimapRoiRect() {
  const int32_t g = Step(gridStep);
  int32_t minX = width, minY = height, maxX = -1, maxY = -1;
  // An object bound to no image has no labelled sample.
  if (trimap) {
    for (int32_t y = 0; y < height; y += g) {
      const unsigned char* row = trimap + size_t(y) * size_t(alignedWidth);
      for (int32_t x = 0; x < width; x += g) {
        if (row[x] == 0) continue;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
  }
  if (maxX < 0) {
    trimapRect = enlargedTrimapRect = QvRect{0, 0, 0, 0};
    return 0;
  }
  const int32_t right = std::min(maxX + g, width);
  const int32_t bottom = std::min(maxY + g, height);
  trimapRect = QvRect{minX, minY, right - minX, bottom - minY};
  const int32_t x0 = std::max(minX - g, 0);
  const int32_t y0 = std::max(minY - g, 0);
  enlargedTrimapRect = QvRect{x0, y0, std::min(right + g, width) - x0, std::min(bottom + g, height) - y0};
  return trimapRect.width;
}

void Grabcut::SetTrimapBoundary() {
  // An object bound to no image has no trimap to secure.
  if (!trimap || !segmentMap || !workMask || width <= 0 || height <= 0) return;
  const int32_t g = Step(gridStep);
  const size_t aw = size_t(alignedWidth);
  const IppiSize size{width, height};
  bool unlabelled = false;
  for (int32_t y = 0; y < height && !unlabelled; ++y)
    unlabelled = std::memchr(trimap + size_t(y) * aw, 0, size_t(width)) != nullptr;

  if (unlabelled) {
    // The ring of width g just outside the labelled area becomes background.
    ippiCompareC_8u_C1R(trimap, alignedWidth, 0, workMask, alignedWidth, size, ippCmpGreater);
    RequestAdaptiveBuffer(int64_t(width) * height);
    Morph(true, workMask, alignedWidth, localBuffer.data, width, size, 2 * g + 1);
    ippiXor_8u_C1IR(localBuffer.data, width, workMask, alignedWidth, size);
    ippiSet_8u_C1MR(2, trimap, alignedWidth, size, workMask, alignedWidth);
    AdjustTrimapOnImageBoundary();
    return;
  }

  int32_t minX = width, minY = height, maxX = -1, maxY = -1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (trimap[size_t(y) * aw + size_t(x)] == 1) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  if (maxX < 0) return;
  ippiCompareC_8u_C1R(trimap, alignedWidth, 1, workMask, alignedWidth, size, ippCmpEq);
  // Sides in the order left, top, right, bottom; the first nearest keeps
  // its labels.
  const int32_t distance[4] = {minX, minY, width - maxX - 1, height - maxY - 1};
  const int32_t nearest = int32_t(std::min_element(distance, distance + 4) - distance);
  const QvRect strips[4] = {{0, 0, g, height}, {0, 0, width, g}, {width - g, 0, g, height}, {0, height - g, width, g}};
  for (int32_t side = 0; side < 4; ++side) {
    if (side == nearest) continue;
    // Left and right strips need g columns, top and bottom ones g rows.
    if (side % 2 == 0 ? width < g : height < g) continue;
    const QvRect& s = strips[side];
    for (int32_t y = s.y; y < s.y + s.height; ++y)
      for (int32_t x = s.x; x < s.x + s.width; ++x) WriteLabel(size_t(y) * aw + size_t(x), 2);
  }
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (workMask[size_t(y) * aw + size_t(x)] != 0) WriteLabel(size_t(y) * aw + size_t(x), 1);
}

void Grabcut::AdjustTrimapOnImageBoundary() {
  // Without a brush model there are no brush colours to compare with.
  if (!brushGmm || IsSingleColorGMM(brushGmm)) return;
  const QvRect& e = expandedRect;
  auto adjust = [this](const QvRect& strip) {
    if (strip.width > 0 && strip.height > 0) AdjustTrimapByBrushColor(strip);
  };
  if (brushRect.width >= 5) {
    const int32_t half = brushRect.width / 2;
    const int32_t cx = brushRect.x + half;
    const int32_t rightEdge = e.x + e.width;
    if (cx < width / 2 && cx > 2 * half && e.x < half) adjust(QvRect{e.x, e.y, half - e.x, e.height});
    if (cx >= width / 2 && cx <= width - 2 * half && rightEdge > width - half)
      adjust(QvRect{width - half, e.y, rightEdge - (width - half), e.height});
  }
  if (brushRect.height >= 5) {
    const int32_t half = brushRect.height / 2;
    const int32_t cy = brushRect.y + half;
    const int32_t bottomEdge = e.y + e.height;
    if (cy < height / 2 && cy > 2 * half && e.y < half) adjust(QvRect{e.x, e.y, e.width, half - e.y});
    if (cy >= height / 2 && cy <= height - 2 * half && bottomEdge > height - half)
      adjust(QvRect{e.x, height - half, e.width, bottomEdge - (height - half)});
  }
}

void Grabcut::AdjustTrimapByBrushColor(const QvRect& rect) {
  // Without a brush model or the planes nothing can be scored; a rectangle
  // outside the image would be read and written past the planes' rows.
  if (!brushGmm || !InsideImage(rect) || !planeB || !planeG || !planeR) return;
  const int32_t w = rect.width, h = rect.height;
  const IppiSize size{w, h};
  const size_t aw = size_t(alignedWidth);
  const size_t origin = size_t(rect.y) * aw + size_t(rect.x);
  const size_t maskBytes = size_t(w) * size_t(h);
  int fillBytes = 0;
  ippiFloodFillGetSize(size, &fillBytes);
  // T, S and M, then the scores from the next 16-byte boundary (floats
  // right after three byte masks of any size could sit at an address they
  // may not be read from), then the fill's work area.
  const size_t scoreOffset = (3 * maskBytes + 15) & ~size_t(15);
  const size_t fillOffset = scoreOffset + maskBytes * sizeof(float);
  RequestAdaptiveBuffer(int64_t(fillOffset) + std::max(fillBytes, 0));
  Ipp8u* t = localBuffer.data;
  Ipp8u* s = t + maskBytes;
  Ipp8u* m = s + maskBytes;
  float* scores = reinterpret_cast<float*>(localBuffer.data + scoreOffset);
  Ipp8u* work = localBuffer.data + fillOffset;

  int64_t n = 0;
  double sum = 0.0, squares = 0.0;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      const size_t p = origin + size_t(j) * aw + size_t(i);
      if (trimap[p] != 3) continue;
      const float z[3] = {planeB[p], planeG[p], planeR[p]};
      const float score = float(-std::log(double(ModelLikelihood(*brushGmm, z))));
      scores[size_t(j) * size_t(w) + size_t(i)] = score;
      ++n;
      sum += score;
      squares += double(score) * score;
    }
  if (n == 0) return;
  const double mean = sum / double(n);
  if (!(mean >= 0.3)) return;
  const double variance = std::max(squares / double(n) - mean * mean, 0.0);
  const float threshold = variance < 2.0 ? 0.3f : float(mean);
  int64_t above = 0;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      if (trimap[origin + size_t(j) * aw + size_t(i)] == 3 && scores[size_t(j) * size_t(w) + size_t(i)] > threshold)
        ++above;
  if (!(double(above) / double(n) > 0.35)) return;

  ippiCopy_8u_C1R(trimap + origin, alignedWidth, t, w, size);
  ippiCopy_8u_C1R(segmentMap + origin, alignedWidth, s, w, size);
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      const size_t p = origin + size_t(j) * aw + size_t(i);
      if (trimap[p] == 3 && scores[size_t(j) * size_t(w) + size_t(i)] > threshold) WriteLabel(p, 2);
    }
  ippiCompare_8u_C1R(trimap + origin, alignedWidth, t, w, m, w, size, ippCmpEq);
  // Changed regions smaller than a tenth of the rectangle are undone.
  const double minArea = double(maskBytes / 10);
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      if (m[size_t(j) * size_t(w) + size_t(i)] != 0) continue;
      IppiConnectedComp component;
      // A refused fill leaves the mask half marked: the run fails as for a
      // scratch buffer that cannot grow.
      if (ippiFloodFill_4Con_8u_C1IR(m, w, size, IppiPoint{i, j}, 1, &component, work) < 0)
        throw LocalBufferBadAlloc{};
      if (std::floor(component.area + 0.5) < minArea &&
          ippiFloodFill_4Con_8u_C1IR(m, w, size, IppiPoint{i, j}, 255, &component, work) < 0)
        throw LocalBufferBadAlloc{};
    }
  for (size_t i = 0; i < maskBytes; ++i)
    if (m[i] < 255) m[i] = 0;
  ippiCopy_8u_C1MR(t, w, trimap + origin, alignedWidth, size, m, w);
  ippiCopy_8u_C1MR(s, w, segmentMap + origin, alignedWidth, size, m, w);
}

void Grabcut::UpdateTrimap() {
  const int32_t s = Step(gridStep);
  const QvRect r = trimapRect;
  const QvRect e = enlargedTrimapRect;
  // Rectangles outside the image, or no planes, would be read and written
  // past (or through) the planes.
  if (!InsideImage(r) || !InsideImage(e) || !workMask) return;
  const size_t aw = size_t(alignedWidth);
  const int32_t cols = (r.width + s - 1) / s;
  const int32_t rows = (r.height + s - 1) / s;
  const IppiSize cells{cols, rows};
  const size_t cellBytes = size_t(cols) * size_t(rows);
  RequestAdaptiveBuffer(int64_t(4 * cellBytes));
  Ipp8u* p = localBuffer.data;
  Ipp8u* eroded = p + cellBytes;
  Ipp8u* dilated = eroded + cellBytes;
  Ipp8u* level = dilated + cellBytes;

  for (int32_t j = 0; j < rows; ++j)
    for (int32_t i = 0; i < cols; ++i)
      p[size_t(j) * size_t(cols) + size_t(i)] =
          segmentMap[size_t(r.y + j * s) * aw + size_t(r.x + i * s)] == 0 ? 255 : 0;
  Morph(false, p, cols, eroded, cols, cells, 5);
  Morph(true, p, cols, dilated, cols, cells, 5);
  // 255 deep in the foreground, 0 deep in the background, 128 between.
  for (size_t i = 0; i < cellBytes; ++i) level[i] = eroded[i] ? 255 : (dilated[i] ? 128 : 0);

  const size_t origin = size_t(e.y) * aw + size_t(e.x);
  const IppiSize area{e.width, e.height};
  ippiCopy_8u_C1R(trimap + origin, alignedWidth, workMask + origin, alignedWidth, area);
  for (int32_t py = r.y; py < r.y + r.height; ++py)
    for (int32_t px = r.x; px < r.x + r.width; ++px) {
      unsigned char& label = workMask[size_t(py) * aw + size_t(px)];
      if (label != 3) continue;
      const unsigned char v = level[size_t(py / s - r.y / s) * size_t(cols) + size_t(px / s - r.x / s)];
      if (v == 255) label = 1;
      if (v == 0) label = 2;
    }

  // The labels stay only within s of a pixel that is still unknown.
  const size_t areaBytes = size_t(e.width) * size_t(e.height);
  RequestAdaptiveBuffer(int64_t(2 * areaBytes));
  Ipp8u* k = localBuffer.data;
  Ipp8u* k2 = k + areaBytes;
  ippiCompareC_8u_C1R(workMask + origin, alignedWidth, 3, k, e.width, area, ippCmpEq);
  Morph(true, k, e.width, k2, e.width, area, 2 * s + 1);
  ippiSet_8u_C1R(0, trimap + origin, alignedWidth, area);
  ippiCopy_8u_C1MR(workMask + origin, alignedWidth, trimap + origin, alignedWidth, area, k2, e.width);
}

}  // namespace kelto
