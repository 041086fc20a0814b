// The magic selection's component erasers of 0/255 maps. The edge-map
// workers run them concurrently on maps of their own, so they touch nothing
// but the map and a heap scratch of their own. Components are measured by a
// walk of their own pixels: a fill primitive that prepares a buffer of the
// whole map per call would make a map of many small components quadratic.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/image/FloodFillTool.h"
#include "selection/magicselect/MagicSelection.h"

namespace kelto {

namespace {

struct Pixel {
  int32_t x;
  int32_t y;
};

// The pixels of one component in the order they were reached; grows by
// doubling from the C heap, so that running out of memory is an answer
// (false), not an exception.
class PixelList {
 public:
  ~PixelList() { free(m_data); }
  bool Reserve(size_t n) {
    if (n <= m_capacity) return true;
    size_t capacity = std::max<size_t>(m_capacity * 2, 4096);
    while (capacity < n) capacity *= 2;
    void* p = nullptr;
    if (capacity > SIZE_MAX / sizeof(Pixel) || posix_memalign(&p, 16, capacity * sizeof(Pixel)) != 0) return false;
    if (m_size) std::memcpy(p, m_data, m_size * sizeof(Pixel));
    free(m_data);
    m_data = static_cast<Pixel*>(p);
    m_capacity = capacity;
    return true;
  }
  bool Push(int32_t x, int32_t y) {
    if (m_size == m_capacity && !Reserve(m_size + 1)) return false;
    m_data[m_size++] = Pixel{x, y};
    return true;
  }
  void Clear() { m_size = 0; }
  size_t Size() const { return m_size; }
  const Pixel& operator[](size_t i) const { return m_data[i]; }

 private:
  Pixel* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// What a component covers: its pixel count and bounding box.
struct Component {
  int64_t area;
  int32_t x0, y0, x1, y1;  // x1, y1 exclusive
};

// Relabels the 4- or 8-connected region of the seed's value within the
// w x h plane to `to` (a breadth-first walk, each pixel visited once), with
// its pixel count and bounding box. False when the list cannot grow; the
// region is then partly relabelled.
bool FillComponent(Ipp8u* data, ptrdiff_t step, int w, int h, int sx, int sy, Ipp8u to, bool eightConnected,
                   PixelList& list, Component& c) {
  static const int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
  static const int kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
  const Ipp8u from = data[sy * step + sx];
  c = Component{0, sx, sy, sx + 1, sy + 1};
  list.Clear();
  if (from == to) return true;
  const int neighbours = eightConnected ? 8 : 4;
  data[sy * step + sx] = to;
  if (!list.Push(sx, sy)) return false;
  for (size_t i = 0; i < list.Size(); ++i) {
    const Pixel p = list[i];
    c.x0 = std::min(c.x0, p.x);
    c.x1 = std::max(c.x1, p.x + 1);
    c.y0 = std::min(c.y0, p.y);
    c.y1 = std::max(c.y1, p.y + 1);
    for (int k = 0; k < neighbours; ++k) {
      const int nx = p.x + kDx[k];
      const int ny = p.y + kDy[k];
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      Ipp8u& v = data[ny * step + nx];
      if (v != from) continue;
      v = to;
      if (!list.Push(nx, ny)) return false;
    }
  }
  c.area = int64_t(list.Size());
  return true;
}

// Every component of 255 is relabelled 254 as it is measured and set to 0
// when `erase` picks it; the survivors go back to 255. False, with the map
// unchanged, when the first scratch cannot be had; false as well when a
// later one cannot (the map then holds 0 and 255 only, part of the erasing
// done).
template <class Erase>
bool RemoveComponents(QvImage* map, bool eightConnected, Erase erase) {
  // A missing or empty map has no component to remove.
  if (!map || !map->imageData || map->width <= 0 || map->height <= 0) return true;
  const int w = map->width;
  const int h = map->height;
  const ptrdiff_t step = map->rowStride;
  Ipp8u* data = map->imageData;
  PixelList list;
  if (!list.Reserve(4096)) return false;
  bool ok = true;
  for (int y = 0; ok && y < h; ++y) {
    for (int x = 0; ok && x < w; ++x) {
      if (data[y * step + x] != 255) continue;
      Component c{};
      ok = FillComponent(data, step, w, h, x, y, 254, eightConnected, list, c);
      if (ok && erase(c, w, h))
        for (size_t i = 0; i < list.Size(); ++i) data[list[i].y * step + list[i].x] = 0;
    }
  }
  ippiThreshold_GTVal_8u_C1IR(data, int(step), IppiSize{w, h}, 127, 255);
  return ok;
}

// Component sizes of the spot and hole passes, in working-scale pixels, and
// the mean squared colour step across a component's boundary below which a
// mid-sized one is taken for noise.
constexpr int64_t kSmallComponent = 40;
constexpr int64_t kLargeComponent = 250;
constexpr float kColourBoundaryLimit = 3000.0f;

bool ValidFor(const QvRect& r, const QvImage* image) {
  return image && image->imageData && r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 &&
         int64_t(r.x) + r.width <= image->width && int64_t(r.y) + r.height <= image->height;
}

// The roi's pixels of a one-channel image: first byte and stride.
Ipp8u* RoiStart(QvImage* image, const QvRect& r) {
  return image->imageData + ptrdiff_t(r.y) * image->rowStride + r.x;
}

// A fill inside the roi of `map` that ran out of memory fails the stroke.
void Fill4(QvImage* map, const QvRect& roi, int x, int y, Ipp8u to, PixelList& list, Component& c) {
  if (!FillComponent(RoiStart(map, roi), map->rowStride, roi.width, roi.height, x, y, to, false, list, c))
    throw LocalBufferBadAlloc();
}

bool MeetsWithArea(const Component& c, const QvRect& square) {
  const int64_t w = std::min<int64_t>(c.x1, int64_t(square.x) + square.width) - std::max<int64_t>(c.x0, square.x);
  const int64_t h = std::min<int64_t>(c.y1, int64_t(square.y) + square.height) - std::max<int64_t>(c.y0, square.y);
  return w > 0 && h > 0;
}

IppiConnectedComp AsConnectedComp(const Component& c) {
  IppiConnectedComp out{};
  out.area = double(c.area);
  out.rect = IppiRect{c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0};
  return out;
}

// Left, top, right (exclusive) and bottom (exclusive) of a growing box.
struct Box {
  int64_t x0, y0, x1, y1;
  void Include(const Component& c) {
    x0 = std::min<int64_t>(x0, c.x0);
    y0 = std::min<int64_t>(y0, c.y0);
    x1 = std::max<int64_t>(x1, c.x1);
    y1 = std::max<int64_t>(y1, c.y1);
  }
};

}  // namespace

bool MagicSelection::RemoveIsolate(QvImage* map, int area) const {
  // A component on the map's frame may continue beyond it: kept.
  return RemoveComponents(map, true, [area](const Component& c, int w, int h) {
    return c.area < int64_t(area) && c.x0 > 0 && c.y0 > 0 && c.x1 < w && c.y1 < h;
  });
}

bool MagicSelection::RemoveIsolateBlock(QvImage* map, int size) const {
  return RemoveComponents(map, false, [size](const Component& c, int, int) {
    return c.x1 - c.x0 < size && c.y1 - c.y0 < size;
  });
}

}  // namespace kelto

namespace kelto {

// ---- the spot and hole passes ----

void MagicSelection::FloodFillFromBoundary(QvImage* map, const QvRect& roi, unsigned char from, unsigned char to,
                                           unsigned char* scratch) {
  // Without the map or its scratch, or with a region past it, the fill would
  // write through null or past the rows.
  if (!map || !scratch || !ValidFor(roi, map)) return;
  PixelList list;
  Component c{};
  Ipp8u* first = RoiStart(map, roi);
  const ptrdiff_t step = map->rowStride;
  auto seed = [&](int x, int y) {
    if (first[y * step + x] == from) Fill4(map, roi, x, y, to, list, c);
  };
  for (int x = 0; x < roi.width; ++x) seed(x, 0);
  for (int x = 0; x < roi.width; ++x) seed(x, roi.height - 1);
  for (int y = 0; y < roi.height; ++y) seed(0, y);
  for (int y = 0; y < roi.height; ++y) seed(roi.width - 1, y);
}

float MagicSelection::ComputeBoundaryDifference(const QvImage* labels, const QvRect& box, unsigned char inside,
                                                unsigned char outside) const {
  if (!labels || !labels->imageData || !m_pScaleImage || !ValidFor(box, labels) || !ValidFor(box, m_pScaleImage))
    return 0.0f;
  const int channels = m_pScaleImage->channels;
  auto label = [&](int x, int y) { return labels->imageData[ptrdiff_t(y) * labels->rowStride + x]; };
  auto colour = [&](int x, int y) {
    return m_pScaleImage->imageData + ptrdiff_t(y) * m_pScaleImage->rowStride + ptrdiff_t(x) * channels;
  };
  float total = 0.0f;
  int64_t count = 0;
  auto pair = [&](int xa, int ya, int xb, int yb) {
    const unsigned char a = label(xa, ya);
    const unsigned char b = label(xb, yb);
    if (!((a == inside && b == outside) || (a == outside && b == inside))) return;
    const unsigned char* p = colour(xa, ya);
    const unsigned char* q = colour(xb, yb);
    int d = 0;
    for (int c = 0; c < 3; ++c) d += (int(p[c]) - int(q[c])) * (int(p[c]) - int(q[c]));
    total += float(d);
    ++count;
  };
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x + 1 < box.x + box.width; ++x) pair(x, y, x + 1, y);
  for (int x = box.x; x < box.x + box.width; ++x)
    for (int y = box.y; y + 1 < box.y + box.height; ++y) pair(x, y, x, y + 1);
  return count ? total / float(count) : 0.0f;
}

void MagicSelection::RecordSpotRegion(unsigned char* spots, int spotStride, const unsigned char* labels,
                                      int labelStride, const IppiConnectedComp& component, unsigned char label) {
  const IppiRect& r = component.rect;
  // Missing planes would be written or read through null.
  if (!spots || !labels || r.width <= 0 || r.height <= 0) return;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      if (labels[ptrdiff_t(y) * labelStride + x] == label) spots[ptrdiff_t(y) * spotStride + x] = 255;
}

void MagicSelection::RemoveSpotRegions(const QvRect& roi, QvRect& changed) {
  // The work mask and the spot map are read and written over roi too: a
  // region past them, or no spot map, would be written past (or through) them.
  if (!ValidFor(roi, m_pScaleAlpha) || !ValidFor(roi, m_pScaleWorkMask) || !m_pLocalScaleBuffer) return;
  int scratchBytes = 0;
  ippiFloodFillGetSize(IppiSize{roi.width, roi.height}, &scratchBytes);
  unsigned char* scratch = RequestAdaptiveBuffer(scratchBytes);
  const QvRect brush{m_brushRoi.x - roi.x, m_brushRoi.y - roi.y, m_brushRoi.width, m_brushRoi.height};
  const IppiSize size{roi.width, roi.height};
  unsigned char* spots = m_pLocalScaleBuffer;
  std::memset(spots, 0, size_t(roi.width) * size_t(roi.height));

  Ipp8u* alpha = RoiStart(m_pScaleAlpha, roi);
  const int alphaStep = m_pScaleAlpha->rowStride;
  Ipp8u* labels = RoiStart(m_pScaleWorkMask, roi);
  const int labelStep = m_pScaleWorkMask->rowStride;
  ippiCopy_8u_C1R(alpha, alphaStep, labels, labelStep, size);
  ippiThreshold_GTVal_8u_C1IR(labels, labelStep, size, 0, 255);
  FloodFillFromBoundary(m_pScaleWorkMask, roi, 255, 1, scratch);

  Box grown{int64_t(changed.x) - roi.x, int64_t(changed.y) - roi.y, int64_t(changed.x) - roi.x + changed.width,
            int64_t(changed.y) - roi.y + changed.height};
  PixelList list;
  Component c{};
  Component again{};
  // A mid-sized component stays when its boundary is a strong colour step
  // between `inside` and `outside`.
  auto strongBoundary = [&](unsigned char outside) {
    const int x0 = std::max(c.x0 - 1, 0);
    const int y0 = std::max(c.y0 - 1, 0);
    const int x1 = std::min(c.x1 + 1, roi.width);
    const int y1 = std::min(c.y1 + 1, roi.height);
    const QvRect g{roi.x + x0, roi.y + y0, x1 - x0, y1 - y0};
    return ComputeBoundaryDifference(m_pScaleWorkMask, g, 2, outside) >= kColourBoundaryLimit;
  };

  // One pass over the components seeded by `candidate`: a component meeting
  // the brush square keeps label 2; a large one, or a mid-sized one with a
  // strong colour boundary to `outside`, gets 3 and stays; the others are
  // taken.
  auto pass = [&](unsigned char candidate, unsigned char outside, auto take) {
    for (int y = 0; y < roi.height; ++y)
      for (int x = 0; x < roi.width; ++x) {
        if (labels[ptrdiff_t(y) * labelStep + x] != candidate) continue;
        Fill4(m_pScaleWorkMask, roi, x, y, 2, list, c);
        if (MeetsWithArea(c, brush)) continue;
        if (c.area >= kSmallComponent && (c.area > kLargeComponent || strongBoundary(outside))) {
          Fill4(m_pScaleWorkMask, roi, x, y, 3, list, again);
          continue;
        }
        take(x, y);
        grown.Include(c);
      }
  };

  // Spots: islands of selection away from the brush and the roi's border.
  pass(255, 0, [&](int x, int y) {
    RecordSpotRegion(spots, roi.width, labels, labelStep, AsConnectedComp(c), 2);
    Fill4(m_pScaleWorkMask, roi, x, y, 0, list, again);
  });
  ippiThreshold_GTVal_8u_C1IR(labels, labelStep, size, 0, 255);
  ippiNot_8u_C1IR(labels, labelStep, size);
  ippiSet_8u_C1MR(0, alpha, alphaStep, size, labels, labelStep);

  // Holes: partly or not selected pixels inside the fully selected area.
  ippiCopy_8u_C1R(alpha, alphaStep, labels, labelStep, size);
  ippiThreshold_LTVal_8u_C1IR(labels, labelStep, size, 255, 0);
  FloodFillFromBoundary(m_pScaleWorkMask, roi, 0, 1, scratch);
  pass(0, 255, [&](int x, int y) { Fill4(m_pScaleWorkMask, roi, x, y, 255, list, again); });
  changed = QvRect{int(grown.x0 + roi.x), int(grown.y0 + roi.y), int(std::max<int64_t>(grown.x1 - grown.x0, 0)),
                   int(std::max<int64_t>(grown.y1 - grown.y0, 0))};
  ippiThreshold_LTVal_8u_C1IR(labels, labelStep, size, 255, 0);
  ippiSet_8u_C1MR(255, alpha, alphaStep, size, labels, labelStep);

  // The upsampling reads each removed spot with its eight neighbours.
  unsigned char* copy = RequestAdaptiveBuffer(int64_t(roi.width) * roi.height);
  std::memcpy(copy, spots, size_t(roi.width) * size_t(roi.height));
  engutil::ippiSafeDilate(copy, roi.width, spots, roi.width, size, 3);
}

void MagicSelection::RemoveIsolatedRegions() {
  QvImage* segment = m_pSegmentImage;
  const QvRect& roi = m_segmentRoi;
  if (!ValidFor(roi, segment)) return;
  const int cx = m_strokeCenterX - roi.x;
  const int cy = m_strokeCenterY - roi.y;
  if (cx < 0 || cy < 0 || cx >= roi.width || cy >= roi.height) return;
  Ipp8u* first = RoiStart(segment, roi);
  const int step = segment->rowStride;
  if (first[ptrdiff_t(cy) * step + cx] != 255) return;
  const IppiSize size{roi.width, roi.height};
  ippiThreshold_GTVal_8u_C1IR(first, step, size, 0, 1);
  int scratchBytes = 0;
  ippiFloodFillGetSize(size, &scratchBytes);
  RequestAdaptiveBuffer(scratchBytes);
  PixelList list;
  Component c{};
  Fill4(segment, roi, cx, cy, 255, list, c);
  ippiThreshold_LTVal_8u_C1IR(first, step, size, 255, 0);
}

void MagicSelection::RestoreUnrelatedAlphaChange(QvImage* alpha, const QvRect& roi, const SelectionStroke& stroke) {
  // The alpha before the update is read over roi: without it, or smaller,
  // it would be read through null or past its rows.
  if (!ValidFor(roi, alpha) || !m_pOriginalAlphaRoi || m_pOriginalAlphaRoi->width < roi.width ||
      m_pOriginalAlphaRoi->height < roi.height)
    return;
  const int cx = stroke.nX - roi.x;
  const int cy = stroke.nY - roi.y;
  if (cx < 0 || cy < 0 || cx >= roi.width || cy >= roi.height) return;
  const IppiSize size{roi.width, roi.height};
  unsigned char* changes = RequestAdaptiveBuffer(int64_t(roi.width) * roi.height);
  Ipp8u* current = RoiStart(alpha, roi);
  const int step = alpha->rowStride;
  const Ipp8u* original = m_pOriginalAlphaRoi->imageData;
  const int originalStep = m_pOriginalAlphaRoi->rowStride;
  ippiCompare_8u_C1R(current, step, original, originalStep, changes, roi.width, size, ippCmpEq);
  ippiNot_8u_C1IR(changes, roi.width, size);

  const int r = stroke.nRadius;
  const int x0 = int(std::max<int64_t>(int64_t(cx) - r, 0));
  const int x1 = int(std::min<int64_t>(int64_t(cx) + r + 1, roi.width));
  const int y0 = int(std::max<int64_t>(int64_t(cy) - r, 0));
  const int y1 = int(std::min<int64_t>(int64_t(cy) + r + 1, roi.height));
  FloodFillTool tool;
  if (!tool.Initialize(roi.width, roi.height)) throw LocalBufferBadAlloc();
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (changes[ptrdiff_t(y) * roi.width + x] != 255) continue;
      ConnectedComponent component{};
      if (!tool.FloodFill_8Connect(changes, roi.width, QvPoint{x, y}, 0, component)) throw LocalBufferBadAlloc();
    }
  ippiCopy_8u_C1MR(original, originalStep, current, step, size, changes, roi.width);
}

}  // namespace kelto
