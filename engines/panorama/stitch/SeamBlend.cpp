// Seams and composite blending: where a new warped image takes over from
// the pixels already painted (the seam), its mean-value paste across that
// seam, the seam carried to the output scale, the plain diagnostic pastes
// and the map of painted pixels.
//
// Every rectangle is in scaled spherical coordinates and is trimmed to the
// images it addresses before a pixel is touched: an overlap computed from
// unclipped bounds may reach past the warped image or the canvas.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;

namespace {

// Floors and ceilings become integers by rounding, halves away from zero;
// their values are integral already, so only the type changes. Values
// beyond 32 bits (no canvas has them) are held at its ends, and sides are
// formed in 64 bits, so that no bound overflows an int.
int32_t ToInt(float v) {
  constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
  return int32_t(std::lround(std::clamp(v, -kLimit, kLimit)));
}
int32_t FloorToInt(float v) { return ToInt(std::floor(v)); }
int32_t CeilToInt(float v) { return ToInt(std::ceil(v)); }
int32_t Side(int64_t low, int64_t high) {
  return int32_t(std::clamp<int64_t>(high - low + 1, INT32_MIN, INT32_MAX));
}

uint8_t* PixelAt(QvImage* image, int64_t x, int64_t y) {
  return image->imageData + y * image->rowStride + x * image->channels;
}
const uint8_t* PixelAt(const QvImage* image, int64_t x, int64_t y) {
  return image->imageData + y * image->rowStride + x * image->channels;
}

bool Usable(const QvImage* image, int channels) {
  return image && image->imageData && image->depth == 8 && image->channels == channels;
}

// Half-open rectangle arithmetic in 64 bits.
struct Span {
  int64_t x0, y0, x1, y1;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  Span Meet(const Span& o) const {
    return Span{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  QvRect Rect() const { return QvRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)}; }
};

Span SpanOf(const QvRect& r) {
  return Span{r.x, r.y, int64_t(r.x) + std::max(r.width, 0), int64_t(r.y) + std::max(r.height, 0)};
}

// The image rectangle's part that the image's own pixels cover.
Span ImageSpan(const QvRect& rect, const QvImage* image) {
  return Span{rect.x, rect.y, int64_t(rect.x) + std::clamp(rect.width, 0, image->width),
              int64_t(rect.y) + std::clamp(rect.height, 0, image->height)};
}

// The canvas (and every canvas-sized map given) in scaled coordinates.
Span CanvasSpan(const PanoramaSizeInfo& size, std::initializer_list<const QvImage*> maps) {
  int64_t w = std::max(size.nWidth, 0), h = std::max(size.nHeight, 0);
  for (const QvImage* m : maps) {
    w = std::min<int64_t>(w, m->width);
    h = std::min<int64_t>(h, m->height);
  }
  return Span{-int64_t(size.nOffsetX), -int64_t(size.nOffsetY), w - size.nOffsetX, h - size.nOffsetY};
}

QvImagePtr ZeroImage(int32_t w, int32_t h, int channels) {
  QvImagePtr image(qvCreateImageAndChkBuf(QvSize{w, h}, 8, channels));
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(h));
  return image;
}

// `span` (scaled coordinates) of `source`, whose pixel (0, 0) lies at
// `origin`, into `target` from its pixel (0, 0).
void CutOut(const QvImage* source, int64_t originX, int64_t originY, const Span& span, QvImage* target) {
  const size_t bytes = size_t(span.x1 - span.x0) * size_t(source->channels);
  for (int64_t y = span.y0; y < span.y1; ++y)
    std::memcpy(PixelAt(target, 0, y - span.y0), PixelAt(source, span.x0 - originX, y - originY), bytes);
}

// edge = mask - (3 x 3 erosion of mask with replicated borders over the
// area [0, areaW) x [0, areaH) of `mask`), for the pixels of `part` (mask
// coordinates, inside the area), written into `edge` from (0, 0). Only
// `part` grown by one pixel is eroded: the erosion is local, so the result
// is the whole area's. Parts under 3 pixels on a side, which the primitive
// refuses, take the same erosion by a plain loop.
void EdgeOf(const QvImage* mask, int64_t areaW, int64_t areaH, const Span& part, QvImage* edge) {
  const Span grown = Span{part.x0 - 1, part.y0 - 1, part.x1 + 1, part.y1 + 1}.Meet(Span{0, 0, areaW, areaH});
  const int32_t gw = int32_t(grown.x1 - grown.x0), gh = int32_t(grown.y1 - grown.y0);
  QvImagePtr eroded(qvCreateImageAndChkBuf(QvSize{gw, gh}, 8, 1));
  const uint8_t* src = PixelAt(mask, grown.x0, grown.y0);
  bool done = false;
  if (gw >= 3 && gh >= 3) {
    done = engutil::ippiSafeErode(src, mask->rowStride, eroded->imageData, eroded->rowStride, IppiSize{gw, gh}, 3) ==
           0;
  }
  if (!done) {
    for (int32_t y = 0; y < gh; ++y) {
      for (int32_t x = 0; x < gw; ++x) {
        uint8_t m = 255;
        for (int32_t dy = -1; dy <= 1; ++dy) {
          const int32_t yy = std::clamp(y + dy, 0, gh - 1);
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t xx = std::clamp(x + dx, 0, gw - 1);
            m = std::min(m, src[int64_t(yy) * mask->rowStride + xx]);
          }
        }
        *PixelAt(eroded.get(), x, y) = m;
      }
    }
  }
  const IppiSize size{int32_t(part.x1 - part.x0), int32_t(part.y1 - part.y0)};
  ippiSub_8u_C1RSfs(PixelAt(eroded.get(), part.x0 - grown.x0, part.y0 - grown.y0), eroded->rowStride,
                    PixelAt(mask, part.x0, part.y0), mask->rowStride, edge->imageData, edge->rowStride, size, 0);
}

void FillImage(QvImage* image, uint8_t value) {
  for (int32_t y = 0; y < image->height; ++y)
    std::memset(PixelAt(image, 0, y), value, size_t(image->width) * size_t(image->channels));
}

// The neighbour order of both walks, (dx, dy) with y down.
constexpr int kStep[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

// Stretches and contours of this many pixels or fewer are noise.
constexpr size_t kMinPiece = 5;

}  // namespace

// ---- rectangles ----

bool PanoramaProcess::GetBlendOverlapInfo(QvRect& overlap, const SphericalROI& a, const SphericalROI& b,
                                          float scale) {
  if (!(a.fMaxTheta >= b.fMinTheta && a.fMinTheta <= b.fMaxTheta && a.fMaxPhi >= b.fMinPhi &&
        a.fMinPhi <= b.fMaxPhi))
    return false;
  const int32_t x = FloorToInt(std::max(a.fMinTheta, b.fMinTheta) * scale);
  const int32_t right = CeilToInt(std::min(a.fMaxTheta, b.fMaxTheta) * scale);
  const int32_t y = FloorToInt(std::max(a.fMinPhi, b.fMinPhi) * scale);
  const int32_t bottom = CeilToInt(std::min(a.fMaxPhi, b.fMaxPhi) * scale);
  overlap = QvRect{x, y, Side(x, right), Side(y, bottom)};
  return true;
}

void PanoramaProcess::GetBlendImageROI(const SphericalROI& roi, QvRect& rect, float scale,
                                       const PanoramaSizeInfo& size) {
  int32_t x = FloorToInt(roi.fMinTheta * scale);
  const int32_t right = CeilToInt(roi.fMaxTheta * scale);
  int32_t y = FloorToInt(roi.fMinPhi * scale);
  const int32_t bottom = CeilToInt(roi.fMaxPhi * scale);
  if (int64_t(x) + size.nOffsetX < 0) x = -size.nOffsetX;
  if (int64_t(y) + size.nOffsetY < 0) y = -size.nOffsetY;
  rect = QvRect{x, y, std::min(size.nWidth, Side(x, right)), std::min(size.nHeight, Side(y, bottom))};
}

// ---- the seam decision ----

bool PanoramaProcess::ComputeBestSeam(QvImage* cutMap, QvImage* canvas, QvImage* validMap, QvImage* warped,
                                      QvImage* warpedMask, const QvRect& imageRect, const QvRect& overlap,
                                      PanoramaSizeInfo size) {
  if (IsCancelled()) return false;
  // Images of another form, or without pixels, would be read or written
  // past (or through) their rows.
  if (!Usable(cutMap, 1) || !Usable(canvas, 3) || !Usable(validMap, 1) || !Usable(warped, 3) ||
      !Usable(warpedMask, 1) || cutMap->width < overlap.width || cutMap->height < overlap.height)
    return false;
  const Span image = ImageSpan(imageRect, warped).Meet(ImageSpan(imageRect, warpedMask));
  const Span board = CanvasSpan(size, {canvas, validMap});
  const Span common = SpanOf(overlap).Meet(image).Meet(board);
  if (common.Empty()) return false;
  const QvRect t = common.Rect();

  QvImagePtr newPicture = ZeroImage(t.width, t.height, 3), oldPicture = ZeroImage(t.width, t.height, 3);
  QvImagePtr newMask = ZeroImage(t.width, t.height, 1), oldMask = ZeroImage(t.width, t.height, 1);
  QvImagePtr newEdge = ZeroImage(t.width, t.height, 1), oldEdge = ZeroImage(t.width, t.height, 1);
  const int64_t canvasX = -int64_t(size.nOffsetX), canvasY = -int64_t(size.nOffsetY);
  CutOut(warped, imageRect.x, imageRect.y, common, newPicture.get());
  CutOut(warpedMask, imageRect.x, imageRect.y, common, newMask.get());
  CutOut(canvas, canvasX, canvasY, common, oldPicture.get());
  CutOut(validMap, canvasX, canvasY, common, oldMask.get());
  const Span inImage{common.x0 - imageRect.x, common.y0 - imageRect.y, common.x1 - imageRect.x,
                     common.y1 - imageRect.y};
  EdgeOf(warpedMask, image.x1 - image.x0, image.y1 - image.y0, inImage, newEdge.get());
  const Span inCanvas{common.x0 - canvasX, common.y0 - canvasY, common.x1 - canvasX, common.y1 - canvasY};
  EdgeOf(validMap, board.x1 - board.x0, board.y1 - board.y0, inCanvas, oldEdge.get());

  std::vector<std::vector<QvPoint>> runs, contours;
  FindStartPoint(runs, contours, newMask.get(), newEdge.get(), oldEdge.get());

  // The trimmed overlap's cut map: the caller's when it is exactly that,
  // else a work map placed into the caller's with 128 around it.
  const bool direct = t.x == overlap.x && t.y == overlap.y && cutMap->width == t.width && cutMap->height == t.height;
  QvImagePtr work;
  QvImage* cut = cutMap;
  if (!direct) {
    work = ZeroImage(t.width, t.height, 1);
    cut = work.get();
  }

  bool decided = false;
  if (runs.empty() && contours.empty()) {
    const auto any255 = [](const QvImage* map) {
      for (int32_t y = 0; y < map->height; ++y)
        for (int32_t x = 0; x < map->width; ++x)
          if (*PixelAt(map, x, y) == 255) return true;
      return false;
    };
    // The new image covers that stretch of the panorama's edge whole: it
    // shows wherever it has pixels.
    if (any255(newEdge.get()) || !any255(oldEdge.get())) return false;
    for (int32_t y = 0; y < t.height; ++y)
      std::memcpy(PixelAt(cut, 0, y), PixelAt(newMask.get(), 0, y), size_t(t.width));
    decided = true;
  } else {
    if (!m_seamSearch.Initialize(newPicture.get(), newMask.get(), oldPicture.get(), oldMask.get())) return false;
    struct Uninit {
      SeamSearch& s;
      ~Uninit() { s.Uninitialize(); }
    } uninit{m_seamSearch};
    if (!IsCancelled())
      decided = m_seamSearch.ComputeCutMap(cut, runs, contours, newEdge.get(), oldEdge.get()) != 0;
  }
  if (decided && !direct) {
    FillImage(cutMap, 128);
    for (int32_t y = 0; y < t.height; ++y)
      std::memcpy(PixelAt(cutMap, t.x - overlap.x, int64_t(y) + t.y - overlap.y), PixelAt(cut, 0, y),
                  size_t(t.width));
  }
  return decided;
}

void PanoramaProcess::FindStartPoint(std::vector<std::vector<QvPoint>>& runs,
                                     std::vector<std::vector<QvPoint>>& contours, const QvImage* newMask,
                                     const QvImage* newEdge, const QvImage* oldEdge) {
  const int32_t w = std::min({newMask->width, newEdge->width, oldEdge->width});
  const int32_t h = std::min({newMask->height, newEdge->height, oldEdge->height});
  if (w <= 0 || h <= 0) return;
  const size_t n = size_t(w) * size_t(h);
  // a: the panorama's edge inside the new image, 255 until a walk takes
  // it; labels then number its closed pieces from 2 (32 bits: no piece
  // count wraps onto the map's own values).
  std::vector<int32_t> a(n);
  std::vector<QvPoint> crossings;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t old = *PixelAt(oldEdge, x, y);
      a[size_t(y) * size_t(w) + size_t(x)] = (old & *PixelAt(newMask, x, y)) == 255 ? 255 : 0;
      if ((*PixelAt(newEdge, x, y) & old) == 255) crossings.push_back(QvPoint{x, y});
    }
  }
  const auto at = [&](int32_t x, int32_t y) -> int32_t& { return a[size_t(y) * size_t(w) + size_t(x)]; };
  const auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < w && y < h; };

  // Open runs: a breadth-first walk of the stretch from each crossing.
  std::deque<QvPoint> queue;
  for (const QvPoint& p : crossings) {
    if (at(p.x, p.y) != 255) continue;
    queue.push_back(p);
    size_t taken = 0;
    QvPoint end = p;
    while (!queue.empty()) {
      end = queue.front();
      queue.pop_front();
      ++taken;
      at(end.x, end.y) = 1;
      for (const auto& s : kStep) {
        const int32_t nx = end.x + s[0], ny = end.y + s[1];
        if (!inside(nx, ny) || at(nx, ny) != 255) continue;
        at(nx, ny) = 1;
        queue.push_back(QvPoint{nx, ny});
      }
    }
    if (taken > kMinPiece) runs.push_back({p, end});
  }

  // Closed pieces: each one labelled, then its outer contour traced.
  std::vector<QvPoint> stack;
  int32_t label = 2;
  for (int32_t sy = 0; sy < h; ++sy) {
    for (int32_t sx = 0; sx < w; ++sx) {
      if (at(sx, sy) != 255) continue;
      size_t pieceSize = 0;
      at(sx, sy) = label;
      stack.push_back(QvPoint{sx, sy});
      while (!stack.empty()) {
        const QvPoint q = stack.back();
        stack.pop_back();
        ++pieceSize;
        for (const auto& s : kStep) {
          const int32_t nx = q.x + s[0], ny = q.y + s[1];
          if (!inside(nx, ny) || at(nx, ny) != 255) continue;
          at(nx, ny) = label;
          stack.push_back(QvPoint{nx, ny});
        }
      }
      std::vector<QvPoint> contour;
      QvPoint c{sx, sy};
      int d = 3;
      // An outer contour visits a pixel at most four times; the bound only
      // guards the loop.
      const size_t limit = 4 * pieceSize + 4;
      do {
        contour.push_back(c);
        bool moved = false;
        for (int tries = 0; tries < 8 && !moved; ++tries) {
          if (!inside(c.x + kStep[d][0], c.y + kStep[d][1])) {
            // Turned to the first direction that stays in the picture.
            int turns = 0;
            while (turns < 8 && !inside(c.x + kStep[d][0], c.y + kStep[d][1])) {
              d = (d + 1) % 8;
              ++turns;
            }
            if (turns == 8) break;  // a one-pixel picture: nowhere to go
            continue;
          }
          const int32_t nx = c.x + kStep[d][0], ny = c.y + kStep[d][1];
          if (at(nx, ny) == label) {
            c = QvPoint{nx, ny};
            d = (d + 7) & 6;
            moved = true;
          } else {
            d = (d + 1) % 8;
          }
        }
        if (!moved) break;
      } while ((c.x != sx || c.y != sy) && contour.size() < limit);
      if (contour.size() > kMinPiece) contours.push_back(std::move(contour));
      // 255 marks the pixels not yet labelled: no piece takes it.
      if (++label == 255) ++label;
    }
  }
}

// ---- blending across the seam ----

void PanoramaProcess::BlendCompositeSeam(QvImage* cutMap, QvImage* canvas, QvImage* validMap, QvImage* warped,
                                         QvImage* warpedMask, const QvRect& imageRect, const QvRect& overlap,
                                         const PanoramaSizeInfo& size) {
  if (IsCancelled()) return;
  // Images of another form, or without pixels, would be read or written
  // past (or through) their rows: nothing is blended.
  if (!Usable(canvas, 3) || !Usable(validMap, 1) || !Usable(warped, 3) || !Usable(warpedMask, 1)) return;
  const Span image = ImageSpan(imageRect, warped).Meet(ImageSpan(imageRect, warpedMask));
  if (Usable(cutMap, 1)) {
    const Span cutSpan{overlap.x, overlap.y, int64_t(overlap.x) + std::min(overlap.width, cutMap->width),
                       int64_t(overlap.y) + std::min(overlap.height, cutMap->height)};
    const Span shared = image.Meet(cutSpan);
    for (int64_t y = shared.y0; y < shared.y1; ++y) {
      for (int64_t x = shared.x0; x < shared.x1; ++x) {
        if (*PixelAt(cutMap, x - overlap.x, y - overlap.y) == 0)
          std::memset(PixelAt(warpedMask, x - imageRect.x, y - imageRect.y), 0, size_t(warpedMask->channels));
      }
    }
  }
  // The clone works on the image rectangle's part on the canvas (all of it
  // for the rectangles the renderer makes).
  const Span onCanvas = image.Meet(CanvasSpan(size, {canvas, validMap}));
  if (onCanvas.Empty()) return;
  const QvRect inImage{int32_t(onCanvas.x0 - imageRect.x), int32_t(onCanvas.y0 - imageRect.y),
                       int32_t(onCanvas.x1 - onCanvas.x0), int32_t(onCanvas.y1 - onCanvas.y0)};
  const QvRect inCanvas{int32_t(onCanvas.x0 + size.nOffsetX), int32_t(onCanvas.y0 + size.nOffsetY), inImage.width,
                        inImage.height};
  m_meanValueClone.SetImageSize(inImage.width, inImage.height);
  struct Release {
    MeanValueClone& c;
    ~Release() { c.ReleaseBuffer(); }
  } release{m_meanValueClone};
  if (IsCancelled()) return;
  engutil::CloneImage source{}, target{};
  engutil::CloneMask mask{}, valid{};
  SetCloneImage(source, warped, inImage);
  SetCloneImage(target, canvas, inCanvas);
  SetCloneMask(mask, warpedMask, inImage);
  SetCloneMask(valid, validMap, inCanvas);
  m_meanValueClone.ProcessMeanValueCloneInnerContour(source, target, mask, engutil::BLENDING_PREVIEW, valid);
}

// ---- the seam at the output scale ----

bool PanoramaProcess::DoRepairCutMap(int64_t index, QvPoint probe, const QvImage* marker, QvImage* cutMap) {
  if (probe.x < 0 || probe.y < 0 || probe.x >= cutMap->width || probe.y >= cutMap->height ||
      probe.x >= marker->width || probe.y >= marker->height || cutMap->width <= 0 || index < 0 ||
      index >= int64_t(cutMap->width) * cutMap->height)
    return false;
  if (*PixelAt(marker, probe.x, probe.y) == 127) return false;
  const uint8_t value = *PixelAt(cutMap, probe.x, probe.y);
  if (value != 0 && value != 255) return false;
  std::memset(PixelAt(cutMap, index % cutMap->width, index / cutMap->width), value, size_t(cutMap->channels));
  return true;
}

void PanoramaProcess::GetOutputSizeBlendMap(QvImage* cutMap, QvImage* outputCutMap, QvImage* outputValidMap,
                                            QvImage* outputMask, const QvRect& outputImageRect,
                                            const QvRect& outputOverlap) {
  if (IsCancelled()) return;
  // Images of another form, or without pixels, would be read or written
  // past (or through) their rows.
  if (!Usable(cutMap, 1) || !Usable(outputCutMap, 1) || !Usable(outputValidMap, 1) || !Usable(outputMask, 1))
    return;
  engutil::ippiResize(cutMap, outputCutMap, 2);
  const int32_t w = outputCutMap->width, h = outputCutMap->height;
  ippiThreshold_LTValGTVal_8u_C1IR(outputCutMap->imageData, outputCutMap->rowStride, IppiSize{w, h}, 128, 0, 128,
                                   255);
  QvImagePtr marker(qvCreateImageAndChkBuf(QvSize{w, h}, 8, 1));
  FillImage(marker.get(), 255);

  // Where the output image or the output canvas has no pixel, undecided.
  const PanoramaSizeInfo& out = m_outputSizeInfo;
  const Span onCut = SpanOf(outputOverlap).Meet(Span{outputOverlap.x, outputOverlap.y,
                                                     int64_t(outputOverlap.x) + w, int64_t(outputOverlap.y) + h});
  const Span shared = onCut.Meet(ImageSpan(outputImageRect, outputMask)).Meet(CanvasSpan(out, {outputValidMap}));
  for (int64_t y = shared.y0; y < shared.y1 && !IsCancelled(); ++y) {
    for (int64_t x = shared.x0; x < shared.x1; ++x) {
      if (*PixelAt(outputMask, x - outputImageRect.x, y - outputImageRect.y) != 0 &&
          *PixelAt(outputValidMap, x + out.nOffsetX, y + out.nOffsetY) != 0)
        continue;
      *PixelAt(outputCutMap, x - outputOverlap.x, y - outputOverlap.y) = 128;
      *PixelAt(marker.get(), x - outputOverlap.x, y - outputOverlap.y) = 128;
    }
  }
  // 127 now marks exactly the common area's undecided pixels.
  ippiSub_8u_C1IRSfs(outputCutMap->imageData, outputCutMap->rowStride, marker->imageData, marker->rowStride,
                     IppiSize{w, h}, 0);

  constexpr int32_t kRings = 20;
  for (int32_t y = 0; y < h && !IsCancelled(); ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (*PixelAt(marker.get(), x, y) != 127) continue;
      const int64_t index = int64_t(y) * w + x;
      bool repaired = false;
      for (int32_t r = 1; r <= kRings && !repaired; ++r) {
        // Clockwise from the upper-left corner, 2r steps a side.
        QvPoint p{x - r, y - r};
        constexpr int kSide[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int side = 0; side < 4 && !repaired; ++side) {
          for (int32_t i = 0; i < 2 * r && !repaired; ++i) {
            if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h)
              repaired = DoRepairCutMap(index, p, marker.get(), outputCutMap);
            p.x += kSide[side][0];
            p.y += kSide[side][1];
          }
        }
      }
    }
  }
}

// ---- diagnostic pastes and the valid map ----

namespace {

// Copies mask-255 pixels of the warped image onto the canvas where `take`
// (scaled coordinates) agrees.
template <typename Take>
void PasteMasked(QvImage* canvas, const QvImage* warped, const QvImage* mask, const QvRect& rect,
                 const PanoramaSizeInfo& size, Take take) {
  // Images of another form, or without pixels, would be read or written
  // past (or through) their rows: nothing is blended.
  if (!Usable(canvas, 3) || !Usable(warped, 3) || !Usable(mask, 1)) return;
  const Span part = ImageSpan(rect, warped).Meet(ImageSpan(rect, mask)).Meet(CanvasSpan(size, {canvas}));
  for (int64_t y = part.y0; y < part.y1; ++y) {
    for (int64_t x = part.x0; x < part.x1; ++x) {
      if (*PixelAt(mask, x - rect.x, y - rect.y) != 255 || !take(x, y)) continue;
      std::memcpy(PixelAt(canvas, x + size.nOffsetX, y + size.nOffsetY), PixelAt(warped, x - rect.x, y - rect.y), 3);
    }
  }
}

}  // namespace

void PanoramaProcess::RenderNoCutNoBlendPanorama(QvImage* canvas, const QvImage* warped, const QvImage* warpedMask,
                                                 const QvRect& imageRect, const PanoramaSizeInfo& size) {
  PasteMasked(canvas, warped, warpedMask, imageRect, size, [](int64_t, int64_t) { return true; });
}

void PanoramaProcess::RenderNoBlendPanorama(QvImage* canvas, const QvImage* warped, const QvImage* warpedMask,
                                            const QvImage* cutMap, const QvRect& imageRect, const QvRect& overlap,
                                            const PanoramaSizeInfo& size) {
  // The overlap's part the cut map covers; the rest of the image is pasted.
  Span cut{0, 0, 0, 0};
  if (Usable(cutMap, 1))
    cut = Span{overlap.x, overlap.y, int64_t(overlap.x) + std::min(overlap.width, cutMap->width),
               int64_t(overlap.y) + std::min(overlap.height, cutMap->height)};
  PasteMasked(canvas, warped, warpedMask, imageRect, size, [&](int64_t x, int64_t y) {
    if (x < cut.x0 || y < cut.y0 || x >= cut.x1 || y >= cut.y1) return true;
    return *PixelAt(cutMap, x - overlap.x, y - overlap.y) != 0;
  });
}

void PanoramaProcess::PasteImageToPanoramaResult(QvImage* canvas, QvImage* warped, const QvRect& imageRect,
                                                 const PanoramaSizeInfo& size) {
  if (IsCancelled()) return;
  // Images of another form, or without pixels, would be read or written
  // past (or through) their rows: nothing is blended.
  if (!Usable(canvas, 3) || !Usable(warped, 3)) return;
  const Span part = ImageSpan(imageRect, warped).Meet(CanvasSpan(size, {canvas}));
  if (part.Empty()) return;
  const Span inWarped{part.x0 - imageRect.x, part.y0 - imageRect.y, part.x1 - imageRect.x, part.y1 - imageRect.y};
  for (int64_t y = inWarped.y0; y < inWarped.y1; ++y)
    std::memcpy(PixelAt(canvas, inWarped.x0 + imageRect.x + size.nOffsetX, y + imageRect.y + size.nOffsetY),
                PixelAt(warped, inWarped.x0, y), size_t(inWarped.x1 - inWarped.x0) * 3);
  engutil::qvResetImageROI(canvas);
}

void PanoramaProcess::SetPanoramaInvalidMap(QvImage* validMap, const QvImage* warpedMask, const QvRect& imageRect,
                                            const PanoramaSizeInfo& size) {
  // (As above: no map to mark, or a mask of another form.)
  if (!validMap || !validMap->imageData || validMap->depth != 8 || !Usable(warpedMask, 1)) return;
  const Span onMap{-int64_t(size.nOffsetX), -int64_t(size.nOffsetY), int64_t(validMap->width) - size.nOffsetX,
                   int64_t(validMap->height) - size.nOffsetY};
  const Span part = ImageSpan(imageRect, warpedMask).Meet(onMap);
  if (part.Empty()) return;
  const int64_t count = part.x1 - part.x0;
  const int channels = validMap->channels;
  for (int64_t y = part.y0; y < part.y1; ++y) {
    if (IsCancelled()) return;
    const uint8_t* mask = PixelAt(warpedMask, part.x0 - imageRect.x, y - imageRect.y);
    uint8_t* valid = PixelAt(validMap, part.x0 + size.nOffsetX, y + size.nOffsetY);
    if (channels == 1) {
      for (int64_t x = 0; x < count; ++x)
        if (mask[x] == 255) valid[x] = 255;
    } else {
      for (int64_t x = 0; x < count; ++x)
        if (mask[x] == 255) std::memset(valid + x * channels, 255, size_t(channels));
    }
  }
}

}  // namespace panorama
