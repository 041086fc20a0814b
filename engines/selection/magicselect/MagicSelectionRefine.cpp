// The brush's boundary refinement at full resolution: the thick-edge
// extension after a foreground stroke, the edge snapping of every 0/255
// transition along rows and columns (on the workers), the majority
// smoothing, and the release of the upsampling's protection where the cut
// is solidly set.
//
// Edge snapping: a transition between t and t + 1 moves to the
// magnitude-weighted centre of the edge pixels of its direction class
// within r of it, pulled halfway towards the nearest thinned edge pixel.
// Close transitions (a thin sliver or gap) are left alone: snapping both
// sides to the same edge would erase the sliver.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/image/FloodFillTool.h"
#include "selection/graphcut/GrabcutMorphology.h"
#include "selection/magicselect/MagicSelection.h"
#include "platform/VxBandSplit.h"

namespace kelto {

namespace {

constexpr int kStripLines = 50;            // never a strip of fewer rows or columns
constexpr int kMinimumPeakMagnitude = 20;  // a window's strongest edge must exceed it
constexpr int kThickEdgeHoleArea = 20;     // holes of fewer pixels are filled
constexpr int kSolidCoreKernel = 13;       // the cut's result eroded this much is "solid"

int RoundHalfAway(float v) { return int(std::lround(v)); }

bool ValidFor(const QvRect& r, const QvImage* image) {
  return image && image->imageData && r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 &&
         int64_t(r.x) + r.width <= image->width && int64_t(r.y) + r.height <= image->height;
}

// Direction codes 0 ... 11 (bits 0-6 of the edge byte): the x class holds
// gradients within 45 degrees of the x axis, the y class those of the y
// axis; 3 and 9 lie on the diagonal and belong to both.
bool InXClass(unsigned char edge) {
  const int code = edge & 0x7F;
  return code <= 3 || (code >= 9 && code <= 11);
}
bool InYClass(unsigned char edge) {
  const int code = edge & 0x7F;
  return code >= 3 && code <= 9;
}

// One line (a row, or a column seen through the accessors) of the
// snapping. `before` is the line as it stood when its transitions are
// taken; value(t) gives the side value the rewrite starts from and
// write(p, v) rewrites position p.
template <class Protected, class Edge, class Magnitude, class Value, class Write>
void RefineLine(const unsigned char* before, int length, int radius, int gap, std::vector<int>& transitions,
                Protected isProtected, Edge edgeAt, bool (*inClass)(unsigned char), Magnitude magnitudeAt,
                Value value, Write write) {
  transitions.clear();
  for (int t = 0; t + 1 < length; ++t) {
    // Eight equal neighbours at a time: no transition among them.
    if (t + 9 <= length && std::memcmp(before + t, before + t + 1, 8) == 0) {
      t += 7;
      continue;
    }
    if (std::abs(int(before[t]) - int(before[t + 1])) == 255 && !isProtected(t)) transitions.push_back(t);
  }
  // Pairs closer than the gap are judged on the list as found, so every
  // member of a close run is dropped.
  const size_t n = transitions.size();
  std::vector<char> dropped(n, 0);
  for (size_t i = 0; i + 1 < n; ++i)
    if (transitions[i + 1] - transitions[i] < gap) dropped[i] = dropped[i + 1] = 1;
  for (size_t i = 0; i < n; ++i) {
    if (dropped[i]) continue;
    const int t = transitions[i];
    const int a = std::max(t - radius, 0);
    const int b = std::min(t + radius, length - 1);
    int64_t total = 0, moment = 0;
    int peak = 0;
    int nearest = -1, nearestMagnitude = 0;
    for (int p = a; p <= b; ++p) {
      const unsigned char edge = edgeAt(p);
      if (!inClass(edge)) continue;
      const int g = magnitudeAt(p);
      total += g;
      moment += int64_t(p) * g;
      peak = std::max(peak, g);
      if (!(edge & 0x80)) continue;
      const int d = std::abs(p - t);
      const int best = nearest < 0 ? -1 : std::abs(nearest - t);
      if (nearest < 0 || d < best || (d == best && g > nearestMagnitude)) {
        nearest = p;
        nearestMagnitude = g;
      }
    }
    if (total <= 0 || peak <= kMinimumPeakMagnitude) continue;
    float c = float(moment) / float(total) - 0.5f;
    if (nearest >= 0) c = (float(nearest) + c) * 0.5f;
    const int D = std::min(RoundHalfAway(c), b);
    if (D < 0) continue;
    const unsigned char left = value(t) != 0 ? 255 : 0;
    const unsigned char right = 255 - left;
    for (int p = a; p <= D; ++p) write(p, left);
    for (int p = D + 1; p <= b; ++p) write(p, right);
  }
}

// A working image of the thick-edge step, released on scope exit.
struct WorkImage {
  QvImage* image = nullptr;
  WorkImage(int w, int h) {
    image = engutil::qvCreateImage(QvSize{w, h}, 8, 1);
    if (!image) throw MagicSelection::QvImageBadAlloc();
  }
  ~WorkImage() { engutil::qvReleaseImage(&image); }
  WorkImage(const WorkImage&) = delete;
  WorkImage& operator=(const WorkImage&) = delete;
  unsigned char* Row(int y) const { return image->imageData + ptrdiff_t(y) * image->rowStride; }
  unsigned char* Data() const { return image->imageData; }
  int Step() const { return image->rowStride; }
};

}  // namespace

// ---- thick-edge extension ----

int MagicSelection::ThickEdgeDilationKernel(int width, int height) {
  const int64_t q = int64_t(width) * height / 4000;
  return std::max(13, int(std::sqrt(float(q))) | 1);
}

void MagicSelection::RefineThickEdge(QvImage* alpha, const QvRect& roi, const SelectionStroke& stroke,
                                     bool& touched) {
  touched = false;
  // Without the band map, or with a region past it, the bands would be read
  // through null or past their rows.
  if (!ValidFor(roi, alpha) || !m_pThickEdgeMap || !ValidFor(roi, m_pThickEdgeMap)) return;
  unsigned char* scratch = RequestAdaptiveBuffer(int64_t(roi.width) * roi.height);
  unsigned char* first = alpha->imageData + ptrdiff_t(roi.y) * alpha->rowStride + roi.x;
  const IppiSize size{roi.width, roi.height};
  ippiCopy_8u_C1R(first, alpha->rowStride, scratch, roi.width, size);
  QvImage* strokeImage = CreateLatestSourceStrokeImageROI(roi, stroke);
  if (!strokeImage) throw QvImageBadAlloc();
  const unsigned char* band = m_pThickEdgeMap->imageData + ptrdiff_t(roi.y) * m_pThickEdgeMap->rowStride + roi.x;
  try {
    DoThickEdgeRefinement(strokeImage, touched, band, m_pThickEdgeMap->rowStride, scratch, size);
  } catch (...) {
    engutil::qvReleaseImage(&strokeImage);
    throw;
  }
  engutil::qvReleaseImage(&strokeImage);
  ippiCopy_8u_C1R(scratch, roi.width, first, alpha->rowStride, size);
}

namespace {

// Every value below 255 of a w x h plane becomes 0.
void KeepFull(unsigned char* plane, int step, int w, int h) {
  for (int y = 0; y < h; ++y) {
    unsigned char* __restrict row = plane + ptrdiff_t(y) * step;
    for (int x = 0; x < w; ++x) row[x] = row[x] == 255 ? 255 : 0;
  }
}

// The first x >= from of the row holding `value`, or w.
int NextOf(const unsigned char* row, int from, int w, unsigned char value) {
  if (from >= w) return w;
  const void* hit = std::memchr(row + from, value, size_t(w - from));
  return hit ? int(static_cast<const unsigned char*>(hit) - row) : w;
}

}  // namespace

void MagicSelection::DoThickEdgeRefinement(const QvImage* strokeImage, bool& touched, const unsigned char* band,
                                           int bandStride, unsigned char* alpha, const IppiSize& size) {
  touched = false;
  const int w = size.width, h = size.height;
  if (!strokeImage || !band || !alpha || w <= 0 || h <= 0 || strokeImage->width < w || strokeImage->height < h)
    return;
  WorkImage A(w, h);
  for (int y = 0; y < h; ++y) {
    const unsigned char* __restrict s = strokeImage->imageData + ptrdiff_t(y) * strokeImage->rowStride;
    const unsigned char* __restrict e = band + ptrdiff_t(y) * bandStride;
    unsigned char* __restrict a = A.Row(y);
    for (int x = 0; x < w; ++x) a[x] = s[x] & e[x];
    touched = touched || NextOf(a, 0, w, 255) < w;
  }
  if (!touched) return;
  WorkImage B(w, h);
  for (int y = 0; y < h; ++y) {
    unsigned char* __restrict a = A.Row(y);
    unsigned char* __restrict b = B.Row(y);
    const unsigned char* __restrict p = alpha + ptrdiff_t(y) * w;
    for (int x = 0; x < w; ++x) {
      b[x] = a[x] & p[x];
      a[x] = std::min(a[x], static_cast<unsigned char>(128));
    }
  }
  // A band piece is taken when it holds a pixel under the disc that is
  // already selected. The fills change both images as the scan goes, so
  // each search starts from the images as they now are.
  // The tool and its fills fail only for memory (the sizes and seeds are
  // inside the region): answered as a buffer that cannot be had.
  FloodFillTool tool;
  if (!tool.Initialize(w, h)) throw LocalBufferBadAlloc();
  ConnectedComponent component{};
  for (int y = 0; y < h; ++y) {
    const unsigned char* b = B.Row(y);
    const unsigned char* a = A.Row(y);
    for (int x = NextOf(b, 0, w, 255); x < w; x = NextOf(b, x + 1, w, 255)) {
      if (a[x] == 255) continue;
      if (!tool.FloodFill_4Connect(B.Data(), B.Step(), QvPoint{x, y}, 128, component) ||
          !tool.FloodFill_4Connect(A.Data(), A.Step(), QvPoint{x, y}, 255, component))
        throw LocalBufferBadAlloc();
    }
  }
  KeepFull(A.Data(), A.Step(), w, h);

  // The taken pieces join the selection only where B (A grown by one
  // pixel) is set, so both dilations are formed over the box of the pieces
  // grown by one pixel alone, each from the source grown by its kernel's
  // reach: the windows clipped to the region are the same there.
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const unsigned char* a = A.Row(y);
    const int first = NextOf(a, 0, w, 255);
    if (first == w) continue;
    int last = w - 1;
    while (a[last] != 255) --last;
    x0 = std::min(x0, first), x1 = std::max(x1, last);
    y0 = std::min(y0, y), y1 = y;
  }
  if (x1 >= 0) {
    const int k = ThickEdgeDilationKernel(m_nWidth, m_nHeight);
    const QvRect box{std::max(x0 - 1, 0), std::max(y0 - 1, 0), 0, 0};
    const int right = std::min(x1 + 2, w), bottom = std::min(y1 + 2, h);
    auto grown = [&](int reach) {
      const int gx = std::max(box.x - reach, 0), gy = std::max(box.y - reach, 0);
      return QvRect{gx, gy, std::min(right + reach, w) - gx, std::min(bottom + reach, h) - gy};
    };
    const QvRect g3 = grown(1), gk = grown((k - 1) / 2);
    AdaptiveBuffer<unsigned char> buffer;
    if (!buffer.Require(size_t(4) * size_t(gk.width) * size_t(k))) throw LocalBufferBadAlloc();
    MultiThreadDilate(A.Row(g3.y) + g3.x, A.Step(), B.Row(g3.y) + g3.x, B.Step(), IppiSize{g3.width, g3.height}, 3,
                      buffer);
    MultiThreadDilate(alpha + ptrdiff_t(gk.y) * w + gk.x, w, A.Row(gk.y) + gk.x, A.Step(),
                      IppiSize{gk.width, gk.height}, k, buffer);

    // The widened pieces join where they lie within the selection's k-reach.
    for (int y = box.y; y < bottom; ++y) {
      const unsigned char* __restrict a = A.Row(y);
      const unsigned char* __restrict b = B.Row(y);
      unsigned char* __restrict p = alpha + ptrdiff_t(y) * w;
      for (int x = box.x; x < right; ++x) p[x] |= a[x] & b[x];
    }
  }
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = alpha + ptrdiff_t(y) * w;
    for (int x = NextOf(row, 0, w, 0); x < w; x = NextOf(row, x + 1, w, 0)) {
      if (!tool.FloodFill_4Connect(alpha, w, QvPoint{x, y}, 128, component)) throw LocalBufferBadAlloc();
      if (component.area < kThickEdgeHoleArea &&
          !tool.FloodFill_4Connect(alpha, w, QvPoint{x, y}, 255, component))
        throw LocalBufferBadAlloc();
    }
  }
  KeepFull(alpha, w, w, h);
}

// ---- edge snapping ----

int MagicSelection::RefineBoundaryStripCount(int length) const {
  // Without workers (or lines) the whole runs as one strip on this thread.
  if (length < 1 || m_nThreadCount < 1 || !m_pThreads || !m_pThreadParams) return 1;
  return std::max(1, std::min(std::max(1, length / kStripLines), m_nThreadCount));
}

int MagicSelection::GradientMagnitudeAt(int x, int y) const {
  for (int k = 0; k < m_gradientMagnitude.count; ++k) {
    const QvRect& r = m_gradientMagnitude.rects[k];
    if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height || !m_gradientMagnitude.arrays[k])
      continue;
    return m_gradientMagnitude.arrays[k][ptrdiff_t(y - r.y) * r.width + (x - r.x)];
  }
  return 0;
}

MagicSelection::GradientRowView MagicSelection::GradientRow(int y, int x0, int x1) const {
  for (int k = 0; k < m_gradientMagnitude.count; ++k) {
    const QvRect& r = m_gradientMagnitude.rects[k];
    if (y < r.y || y >= r.y + r.height || !m_gradientMagnitude.arrays[k]) continue;
    // A span leaving its strip would be read past the strip's row.
    if (x0 < r.x || x1 > r.x + r.width) return GradientRowView{};
    return GradientRowView{m_gradientMagnitude.arrays[k] + ptrdiff_t(y - r.y) * r.width, r.x};
  }
  return GradientRowView{};
}

bool MagicSelection::Proc_RefineBoundaryX(MS_TParam_RefineBoundaryX* p) {
  // A record without its planes would be read through null.
  if (!p || !p->pMask || !p->pEdgeMap || p->nWidth <= 0) return true;
  std::vector<int> transitions;
  for (int y = 0; y < p->nHeight; ++y) {
    unsigned char* row = p->pMask + ptrdiff_t(y) * p->nWidth;
    const unsigned char* edges = p->pEdgeMap + ptrdiff_t(y) * p->nEdgeMapStep;
    const unsigned char* protect = p->pProtect ? p->pProtect + ptrdiff_t(y) * p->nProtectStep : nullptr;
    const int iy = p->nImageY + y;
    const GradientRowView g = GradientRow(iy, p->nImageX, p->nImageX + p->nWidth);
    const ptrdiff_t shift = ptrdiff_t(p->nImageX) - g.left;
    RefineLine(
        row, p->nWidth, p->nSearchRadius, p->nMinimumGap, transitions,
        [&](int t) { return protect && protect[t] != 0; }, [&](int q) { return edges[q]; }, InXClass,
        [&](int q) { return g.values ? int(g.values[shift + q]) : GradientMagnitudeAt(p->nImageX + q, iy); },
        [&](int t) { return row[t]; },
        [&](int q, unsigned char v) { row[q] = v; });
  }
  return true;
}

bool MagicSelection::Proc_RefineBoundaryY(MS_TParam_RefineBoundaryY* p) {
  // A record without its planes would be read through null.
  if (!p || !p->pMask || !p->pEdgeMap || !p->pTransposed || p->size.width <= 0 || p->size.height <= 0) return true;
  const int h = p->size.height;
  ippiTranspose_8u_C1R(p->pMask, p->nMaskStep, p->pTransposed, h, p->size);
  std::vector<int> transitions;
  // The strips' rows of the record's rows, looked up once.
  std::vector<GradientRowView> rows(static_cast<size_t>(h));
  for (int q = 0; q < h; ++q) rows[size_t(q)] = GradientRow(p->nImageY + q, p->nImageX, p->nImageX + p->size.width);
  for (int x = 0; x < p->size.width; ++x) {
    const unsigned char* column = p->pTransposed + ptrdiff_t(x) * h;
    const int ix = p->nImageX + x;
    auto magnitude = [&](int q) {
      const GradientRowView& g = rows[size_t(q)];
      return g.values ? int(g.values[ptrdiff_t(ix) - g.left]) : GradientMagnitudeAt(ix, p->nImageY + q);
    };
    RefineLine(
        column, h, p->nSearchRadius, p->nMinimumGap, transitions,
        [&](int t) { return p->pProtect && p->pProtect[ptrdiff_t(t) * p->nProtectStep + x] != 0; },
        [&](int q) { return p->pEdgeMap[ptrdiff_t(q) * p->nEdgeMapStep + x]; }, InYClass, magnitude,
        [&](int t) { return column[t]; },
        [&](int q, unsigned char v) { p->pMask[ptrdiff_t(q) * p->nMaskStep + x] = v; });
  }
  return true;
}

void MagicSelection::MultiThreadRefineBoundary(unsigned char* mask, unsigned char* transposed, const IppiSize& size,
                                               int radius, int gap, const unsigned char* edgeMap, int edgeMapStride,
                                               int imageX, int imageY, const unsigned char* protect,
                                               int protectStride) {
  // Missing planes would be read through null; an empty size has nothing.
  if (!mask || !transposed || !edgeMap || size.width <= 0 || size.height <= 0) return;
  const int w = size.width, h = size.height;
  auto at = [](const unsigned char* q, int step, int y, int x) { return q ? q + ptrdiff_t(y) * step + x : nullptr; };

  int n = RefineBoundaryStripCount(h);
  if (n == 1) {
    MS_TParam_RefineBoundaryX whole{mask, w, h, radius, gap, edgeMap, edgeMapStride, imageX, imageY, protect,
                                    protectStride};
    Proc_RefineBoundaryX(&whole);
  } else {
    std::vector<MS_TParam_RefineBoundaryX> rows(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const int y0 = int(vxplatform::FloorEdge(i, h, n)), y1 = int(vxplatform::FloorEdge(i + 1, h, n));
      rows[size_t(i)] = MS_TParam_RefineBoundaryX{mask + ptrdiff_t(y0) * w, w, y1 - y0, radius, gap,
                                                  at(edgeMap, edgeMapStride, y0, 0), edgeMapStride, imageX,
                                                  imageY + y0, at(protect, protectStride, y0, 0), protectStride};
      m_pThreadParams[i].nTaskType = MS_TASK_REFINE_BOUNDARY_X;
      m_pThreadParams[i].pTaskParam = &rows[size_t(i)];
    }
    DoMultiThreadProcess(n);
  }

  n = RefineBoundaryStripCount(w);
  if (n == 1) {
    MS_TParam_RefineBoundaryY whole{mask, w, transposed, size, radius, gap, edgeMap, edgeMapStride, imageX, imageY,
                                    protect, protectStride};
    Proc_RefineBoundaryY(&whole);
    return;
  }
  std::vector<MS_TParam_RefineBoundaryY> columns(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int x0 = int(vxplatform::FloorEdge(i, w, n)), x1 = int(vxplatform::FloorEdge(i + 1, w, n));
    columns[size_t(i)] = MS_TParam_RefineBoundaryY{
        mask + x0, w, transposed + ptrdiff_t(h) * x0, IppiSize{x1 - x0, h}, radius, gap,
        at(edgeMap, edgeMapStride, 0, x0), edgeMapStride, imageX + x0, imageY, at(protect, protectStride, 0, x0),
        protectStride};
    m_pThreadParams[i].nTaskType = MS_TASK_REFINE_BOUNDARY_Y;
    m_pThreadParams[i].pTaskParam = &columns[size_t(i)];
  }
  DoMultiThreadProcess(n);
}

// ---- majority smoothing ----

void MagicSelection::SmoothAlphaMap(unsigned char* alpha, unsigned char* bordered, const IppiSize& size, int k) {
  // An even or non-positive kernel has no centre: its border would be
  // formed wrong and the box read off the plane.
  if (!alpha || !bordered || size.width <= 0 || size.height <= 0 || k < 1 || k % 2 == 0) return;
  const int half = (k - 1) / 2;
  const int step = size.width + k - 1;
  ippiCopyReplicateBorder_8u_C1R(alpha, size.width, size, bordered, step, IppiSize{step, size.height + k - 1}, half,
                                 half);
  MultiThreadSmooth(bordered + ptrdiff_t(half) * step + half, step, alpha, size.width, size, k, true, true);
}

// ---- release of protection by the cut ----

void MagicSelection::AdjustBoundaryMaskByGraphCutInfo(unsigned char* target, int targetStride, const IppiSize& size,
                                                      unsigned char* mask, unsigned char* scratch, const QvRect& roi,
                                                      unsigned char label) {
  if (!target || !mask || !scratch || size.width <= 0 || size.height <= 0 || !ValidFor(roi, m_pSegmentImage) ||
      !ValidFor(roi, m_pStrokeMap))
    return;
  FreeBytes(m_pLocalBuffer3);
  m_pLocalBuffer3 = AllocateBytes(size_t(roi.width) * size_t(roi.height));
  if (!m_pLocalBuffer3) throw LocalBufferBadAlloc();
  try {
    unsigned char* solid = m_pLocalBuffer3;
    const IppiSize working{roi.width, roi.height};
    const unsigned char* segment = m_pSegmentImage->imageData + ptrdiff_t(roi.y) * m_pSegmentImage->rowStride + roi.x;
    if (tq_SafeErode(segment, m_pSegmentImage->rowStride, solid, roi.width, working, kSolidCoreKernel) != 0)
      throw LocalBufferBadAlloc();
    for (int y = 0; y < roi.height; ++y) {
      const unsigned char* labels = m_pStrokeMap->imageData + ptrdiff_t(roi.y + y) * m_pStrokeMap->rowStride + roi.x;
      unsigned char* s = solid + ptrdiff_t(y) * roi.width;
      for (int x = 0; x < roi.width; ++x)
        if (labels[x] == label) s[x] = 255;
    }
    if (ResizePixel_8u_C1R(solid, working, roi.width, IppiRect{0, 0, roi.width, roi.height}, mask, size.width, size,
                           double(size.width) / roi.width, double(size.height) / roi.height, 2) != 0)
      throw LocalBufferBadAlloc();
    const int E = ReleaseKernel();
    if (size.width >= E && size.height >= E) {
      const int half = (E - 1) / 2;
      std::memcpy(scratch, mask, size_t(size.width) * size_t(size.height));
      const ptrdiff_t inset = ptrdiff_t(half) * size.width + half;
      MultiThreadSmooth(scratch + inset, size.width, mask + inset, size.width,
                        IppiSize{size.width - 2 * half, size.height - 2 * half}, E, true, false);
    }
    MultiThreadMaskedSet(0, target, targetStride, size, mask, size.width);
  } catch (...) {
    FreeBytes(m_pLocalBuffer3);
    throw;
  }
  FreeBytes(m_pLocalBuffer3);
}

void MagicSelection::RefineSegmentationResult() { RemoveIsolatedRegions(); }

}  // namespace kelto
