// Corner refinement of each brush update: the working-scale cut rounds the
// selection's sharp corners. Corners are found on the outline of the fully
// selected area as points far from the chord between the points e before
// and e after them, and the c x c window (c = 2e + 1) around each is
// re-cut from the source's grey levels, blended towards the old alpha at
// the window's border so the new cut joins the old boundary.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engutil/colour/ColorConverter.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/magicselect/MagicSelection.h"

namespace kelto {

namespace {

constexpr float kMinimumContrast = 30.0f;   // grey levels between the class means
constexpr float kConfusedShare = 0.3f;      // of the noisier class nearer the other mean
constexpr double kSmallComponent = 9.0;     // islands and holes of fewer pixels go

// Halves go away from zero for either sign, 2.5 to 3 and -2.5 to -3, so corner offsets round alike
// in opposite directions.
int RoundHalfAway(float v) { return int(std::lround(v)); }

bool ValidFor(const QvRect& r, const QvImage* image) {
  return image && image->imageData && r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 &&
         int64_t(r.x) + r.width <= image->width && int64_t(r.y) + r.height <= image->height;
}

// 16-byte aligned floating arrays of the corner search, freed on scope exit.
template <class T>
struct AlignedArray {
  // Stays null when n is 0, when the byte count would overflow or when memory runs out, so the
  // user has to test it. The elements start uninitialised.
  T* data = nullptr;
  explicit AlignedArray(size_t n) {
    void* p = nullptr;
    if (n > 0 && n <= SIZE_MAX / sizeof(T) && posix_memalign(&p, 16, n * sizeof(T)) == 0) data = static_cast<T*>(p);
  }
  ~AlignedArray() { free(data); }
  AlignedArray(const AlignedArray&) = delete;
  AlignedArray& operator=(const AlignedArray&) = delete;
};

// Every 4-connected region of `from` becomes 128, or `small` when it has
// fewer than kSmallComponent pixels. False when a fill fails.
bool RemoveSmall(Ipp8u* plane, int c, Ipp8u* buffer, Ipp8u from, Ipp8u small) {
  // The first fill measures a region and marks it 128, so the scan does not meet it again; the
  // second starts at the same seed and turns a small one into `small`. A region of 8 pixels is
  // replaced, one of 9 stays 128. The plane must hold no 128 on entry, or the second fill could
  // spread into it.
  const IppiSize size{c, c};
  for (int y = 0; y < c; ++y)
    for (int x = 0; x < c; ++x) {
      if (plane[y * c + x] != from) continue;
      IppiConnectedComp comp{};
      if (ippiFloodFill_4Con_8u_C1IR(plane, c, size, IppiPoint{x, y}, 128, &comp, buffer) < 0) return false;
      if (comp.area < kSmallComponent &&
          ippiFloodFill_4Con_8u_C1IR(plane, c, size, IppiPoint{x, y}, small, &comp, buffer) < 0)
        return false;
    }
  return true;
}

}  // namespace

// ---- the window's working set ----

int RefineCornerStructure::GetTotalBufferSize() const {
  if (nRadius < 1) return 0;
  const int c = 2 * nRadius + 1;
  int fill = 0;
  ippiFloodFillGetSize(IppiSize{c, c}, &fill);
  // Six planes of c x c bytes, then the flood fill's scratch as the seventh and last block, in the
  // order in which Initialize hands them out. Radius 4 gives c = 9 and 486 bytes before the
  // scratch.
  return 6 * c * c + fill;
}

bool RefineCornerStructure::Initialize(Ipp8u* block) {
  if (!block || nRadius < 1) return false;
  const int c = 2 * nRadius + 1;
  const size_t plane = size_t(c) * size_t(c);
  Ipp8u** planes[] = {&pGray, &pAlpha, &pResult, &pInverseWeight, &pWeight, &pFilter, &pFloodFill};
  for (size_t i = 0; i < 7; ++i) *planes[i] = block + i * plane;
  // The new cut's weight climbs from 0 at the window's border to 255 at depth L, two thirds of the
  // radius. Radius 6 gives L = 4 and the ramp 0, 64, 128, 191, 255, 255, 255. The lower limit of 1
  // keeps the border weight at 0 for radius 1 too.
  const int L = std::max(1, 2 * nRadius / 3);
  std::vector<Ipp8u> ramp(size_t(nRadius) + 1);
  for (int d = 0; d <= nRadius; ++d)
    ramp[size_t(d)] = d < L ? Ipp8u(RoundHalfAway(255.0f * float(d) / float(L))) : 255;
  for (int y = 0; y < c; ++y)
    for (int x = 0; x < c; ++x) {
      // Distance to the nearest side, nRadius at most (in the centre), so it always has an entry
      // in the ramp.
      const int d = std::min({x, y, c - 1 - x, c - 1 - y});
      pWeight[y * c + x] = ramp[size_t(d)];
      pInverseWeight[y * c + x] = Ipp8u(255 - ramp[size_t(d)]);
    }
  return true;
}

// ---- corners of a path ----

bool MagicSelection::ComputeCornerStrength(const BoundaryPath& path, QvPoint2D32f* points, float* strengths,
                                           int a) const {
  const int size = path.m_nSize;
  // `points` must have a writable entries before its start and, past the path's size, a more after
  // it: a closed path fills both margins below.
  if (!points || !strengths || a <= 0 || size < 2 * a + 1) return false;
  for (int i = 0; i < size; ++i) points[i] = QvPoint2D32f{float(path.m_pPoints[i].x), float(path.m_pPoints[i].y)};
  int first = a, last = size - a - 1;
  if (path.IsClosed()) {
    for (int j = 1; j <= a; ++j) points[-j] = points[size - j];
    for (int j = 0; j < a; ++j) points[size + j] = points[j];
    first = 0, last = size - 1;
  } else {
    // Within a points of an open path's end the chord would leave the path, so no corner is looked
    // for there.
    for (int j = 0; j < a; ++j) strengths[j] = strengths[size - 1 - j] = 0.0f;
  }
  // The weights rise to a at the middle point and fall again, and their sum is a * a: for a = 2
  // they are 1, 2, 1, which makes 4.
  const float total = float(a) * float(a);
  for (int i = first; i <= last; ++i) {
    const QvPoint2D32f& from = points[i - a];
    const QvPoint2D32f& to = points[i + a];
    float sum = 0.0f;
    for (int k = 0; k <= 2 * a - 2; ++k) {
      const float t = float(k + 1) / float(2 * a);
      const float w = float(std::min(k + 1, 2 * a - 1 - k));
      const QvPoint2D32f& q = points[i - a + 1 + k];
      const float dx = from.x * (1.0f - t) + to.x * t - q.x;
      const float dy = from.y * (1.0f - t) + to.y * t - q.y;
      sum += w * (dx * dx + dy * dy);
    }
    // A weighted mean of squared distances between path points and their matching points on the
    // chord; an evenly stepped straight run gives 0. For a = 2 and a right angle through (-2,0),
    // (-1,0), (0,0), (0,1), (0,2) the squares are 0.5, 2 and 0.5, so the strength is 5 / 4 = 1.25.
    strengths[i] = sum / total;
  }
  return true;
}

bool MagicSelection::FindCornerPoints(const BoundaryPath& path, const QvPoint2D32f* points, const float* strengths,
                                      std::vector<QvPoint>& corners, int a) const {
  const int size = path.m_nSize;
  if (!points || !strengths || a <= 0 || size < 2 * a + 1) return false;
  const bool closed = path.IsClosed();
  float k = 1.0f;
  const int shortPath = 5 * (2 * a + 1);
  // A short closed outline bends everywhere, so it has to show a stronger corner. With a = 4 the
  // limit length is 45; 30 points give k = 2/3 and a threshold of 2.25 instead of 1. The floor of
  // 0.5 stops the rise at four times the normal threshold.
  if (closed && size < shortPath) k = std::max(float(size) / float(shortPath), 0.5f);
  const float threshold = (float(a) / (4.0f * k)) * (float(a) / (4.0f * k));
  std::vector<char> above(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) above[size_t(i)] = strengths[i] > threshold;

  // The strength-weighted mean index of a run, rounded.
  auto centre = [&](int from, int to, int shift) {
    float sum = 0.0f, moment = 0.0f;
    for (int i = from; i <= to; ++i) {
      sum += strengths[i];
      moment += strengths[i] * float(i + shift);
    }
    return sum > 0.0f ? RoundHalfAway(moment / sum) : from + shift;
  };
  std::vector<int> candidates;
  if (closed && above[0] && above[size_t(size - 1)]) {
    int end = 1;
    while (end < size && above[size_t(end)]) ++end;
    if (end == size) {
      candidates.push_back(int(std::max_element(strengths, strengths + size) - strengths));
    } else {
      int s = size - 1;
      while (s > 0 && above[size_t(s - 1)]) --s;
      float sum = 0.0f, moment = 0.0f;
      // The run crosses the start of the path, so its tail is counted with negative indices to
      // keep the mean inside the run. With 100 points, a run over 97 to 99 and 0 to 2 counts as -3
      // to 2; a mean of -1 then becomes index 99.
      for (int i = s; i < size; ++i) sum += strengths[i], moment += strengths[i] * float(i - size);
      for (int i = 0; i < end; ++i) sum += strengths[i], moment += strengths[i] * float(i);
      int c = sum > 0.0f ? RoundHalfAway(moment / sum) : 0;
      if (c < 0) c += size;
      candidates.push_back(c);
      // Cleared so that the scan below does not report the two halves of this run again.
      for (int i = s; i < size; ++i) above[size_t(i)] = 0;
      for (int i = 0; i < end; ++i) above[size_t(i)] = 0;
    }
    if (end == size) std::fill(above.begin(), above.end(), 0);
  }
  for (int i = 0; i < size;) {
    if (!above[size_t(i)]) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < size && above[size_t(j + 1)]) ++j;
    // A run of a single point is dropped as a candidate.
    if (j > i) candidates.push_back(centre(i, j, 0));
    i = j + 1;
  }
  // The run across the start was pushed first but may lie near the end, and the thinning below
  // compares neighbours in ascending order.
  std::sort(candidates.begin(), candidates.end());

  std::vector<int> kept;
  for (int i : candidates) {
    if (kept.empty() || i - kept.back() >= a) {
      kept.push_back(i);
    } else if (!(strengths[kept.back()] > strengths[i])) {
      kept.back() = i;  // the later one stays on equal strengths
    }
  }
  // The first and last corner of a closed path can be neighbours across its start: with 100
  // points, indices 2 and 97 are 5 apart. The weaker goes, and the first one on equal strengths.
  if (closed && kept.size() >= 2) {
    const int f = kept.front(), l = kept.back();
    if (f < l && size + f - l < a) {
      if (strengths[f] > strengths[l])
        kept.pop_back();
      else
        kept.erase(kept.begin());
    }
  }
  for (int i : kept) {
    const QvPoint2D32f& from = points[((i - a) % size + size) % size];
    const QvPoint2D32f& to = points[(i + a) % size];
    // The window's centre is moved outwards by half the distance between the path point and the
    // chord's midpoint, towards where the sharp tip would be. Point (10,10) with midpoint (6,8)
    // gives (12,11). Results are appended, so the caller clears the list for each path.
    const float mx = (from.x + to.x) * 0.5f, my = (from.y + to.y) * 0.5f;
    const QvPoint& p = path.m_pPoints[i];
    corners.push_back(QvPoint{p.x + RoundHalfAway((points[i].x - mx) * 0.5f),
                              p.y + RoundHalfAway((points[i].y - my) * 0.5f)});
  }
  return true;
}

// ---- one window ----

void MagicSelection::RefineCorner(QvImage* alpha, const QvPoint& corner, RefineCornerStructure& st) {
  const int n = st.nRadius;
  if (n < 1 || !alpha || !alpha->imageData || !st.pGray) return;
  const int c = 2 * n + 1;
  if (corner.x < n || corner.y < n || corner.x >= alpha->width - n || corner.y >= alpha->height - n) return;
  const int x0 = corner.x - n, y0 = corner.y - n;
  const IppiSize size{c, c};
  if (m_pThickEdgeMap) {
    // A window past the band map would be counted past its rows.
    if (!ValidFor(QvRect{x0, y0, c, c}, m_pThickEdgeMap)) return;
    int count = 0;
    ippiCountInRange_8u_C1R(m_pThickEdgeMap->imageData + ptrdiff_t(y0) * m_pThickEdgeMap->rowStride + x0,
                            m_pThickEdgeMap->rowStride, size, &count, 1, 255);
    // More than one percent of band pixels leaves the corner alone. The division is whole: c = 21
    // allows 4 pixels, while c = 9 allows none.
    if (count > c * c / 100) return;
  }
  Ipp8u* window = alpha->imageData + ptrdiff_t(y0) * alpha->rowStride + x0;
  ippiCopy_8u_C1R(window, alpha->rowStride, st.pAlpha, c, size);
  const int plane = c * c;
  for (int i = 0; i < plane; ++i)
    if (st.pAlpha[i] != 0 && st.pAlpha[i] != 255) return;

  // The grey window.
  if (m_bPlanarSource) {
    // Unbound planes would be read through null.
    if (!m_pSourcePlaneR || !m_pSourcePlaneG || !m_pSourcePlaneB) return;
    // One stride serves the three planes, so they must share the row layout of the red one.
    const int step = m_pSourcePlaneR->rowStride;
    auto at = [&](const QvImage* p) { return p->imageData + ptrdiff_t(y0) * step + x0; };
    if (m_bExactGraySimulation) {
      QvImage* colour = engutil::qvCreateImage(QvSize{c, c}, 8, 3);
      if (!colour) return;  // this corner stays; the others are refined
      const Ipp8u* bgr[3] = {at(m_pSourcePlaneB), at(m_pSourcePlaneG), at(m_pSourcePlaneR)};
      ippiCopy_8u_P3C3R(bgr, step, colour->imageData, colour->rowStride, size);
      ippiColorToGray_8u_C3C1R(colour->imageData, colour->rowStride, st.pGray, c, size,
                               engutil::ipp_bgr_to_gray_coeff);
      engutil::qvReleaseImage(&colour);
    } else {
      const Ipp8u* rgb[3] = {at(m_pSourcePlaneR), at(m_pSourcePlaneG), at(m_pSourcePlaneB)};
      ippiRGBToY_JPEG_8u_P3C1R(rgb, step, st.pGray, c, size);
    }
  } else {
    const QvImage* src = m_pSourceImage;
    // An unbound source, or a window past it, would be read through null or
    // past its rows.
    if (!src || !src->imageData || !ValidFor(QvRect{x0, y0, c, c}, src)) return;
    const int channels = src->channels;
    const Ipp8u* first = src->imageData + ptrdiff_t(y0) * src->rowStride + ptrdiff_t(x0) * channels;
    if (channels == 1)
      ippiCopy_8u_C1R(first, src->rowStride, st.pGray, c, size);
    else if (m_bSelectAlpha && channels == 4)
      engutil::ColorConverter::BGRA32ToAlpha8(first, src->rowStride, st.pGray, c, c, c);
    else if (channels == 3)
      ippiColorToGray_8u_C3C1R(first, src->rowStride, st.pGray, c, size, engutil::ipp_bgr_to_gray_coeff);
    else if (channels == 4)
      ippiColorToGray_8u_AC4C1R(first, src->rowStride, st.pGray, c, size, engutil::ipp_bgr_to_gray_coeff);
    else
      return;
  }

  // The two classes.
  float sumIn = 0, sqIn = 0, sumOut = 0, sqOut = 0;
  int nIn = 0, nOut = 0;
  for (int i = 0; i < plane; ++i) {
    const float g = float(st.pGray[i]);
    if (st.pAlpha[i] == 255)
      sumIn += g, sqIn += g * g, ++nIn;
    else
      sumOut += g, sqOut += g * g, ++nOut;
  }
  if (nIn == 0 || nOut == 0) return;
  const float muIn = sumIn / float(nIn), muOut = sumOut / float(nOut);
  // Rounding in the float sums can bring the variance of a flat class just below 0, which the
  // square root must not see.
  const float sdIn = std::sqrt(std::max(sqIn / float(nIn) - muIn * muIn, 0.0f));
  const float sdOut = std::sqrt(std::max(sqOut / float(nOut) - muOut * muOut, 0.0f));
  const float d = std::fabs(muIn - muOut);
  // This also keeps d away from 0 for the division in the grey mapping below.
  if (d < kMinimumContrast) return;
  // Counts the pixels of one class whose grey is nearer the other class's mean. Of 100 pixels, 30
  // such still pass and 31 refuse the window. Only the class noisier by more than one grey level
  // is put to this test.
  auto confused = [&](Ipp8u label, float own, float other, int count) {
    int nearer = 0;
    for (int i = 0; i < plane; ++i)
      if (st.pAlpha[i] == label && std::fabs(float(st.pGray[i]) - other) < std::fabs(float(st.pGray[i]) - own))
        ++nearer;
    return float(nearer) > kConfusedShare * float(count);
  };
  if (sdIn > sdOut + 1.0f) {
    if (confused(255, muIn, muOut, nIn)) return;
  } else if (sdOut > sdIn + 1.0f) {
    if (confused(0, muOut, muIn, nOut)) return;
  }

  // Grey-likeness, blended towards the old alpha at the border.
  for (int i = 0; i < plane; ++i) {
    // The outside mean maps to 0 and the inside mean to 255, with a straight line between them
    // whichever is brighter. With means 200 inside and 100 outside, grey 150 gives 127.5, rounded
    // to 128.
    const float g = float(st.pGray[i]);
    Ipp8u v;
    if (muIn > muOut)
      v = g > muIn ? 255 : g < muOut ? 0 : Ipp8u(RoundHalfAway(255.0f * (g - muOut) / d));
    else
      v = g < muIn ? 255 : g > muOut ? 0 : Ipp8u(RoundHalfAway(255.0f * (muOut - g) / d));
    st.pResult[i] = v;
  }
  // Each product is divided by 256. On the border the old alpha has weight 255 and the new cut 0,
  // so 255 becomes 254 plus 0, and the cut at 128 brings it back to 255: the window's rim repeats
  // the old selection.
  ippiMul_8u_C1IRSfs(st.pInverseWeight, c, st.pAlpha, c, size, 8);
  ippiMul_8u_C1IRSfs(st.pWeight, c, st.pResult, c, size, 8);
  ippiAdd_8u_C1IRSfs(st.pAlpha, c, st.pResult, c, size, 0);

  // The 3 x 3 filters run only on the inner pixels, as a window on the rim would read past the
  // plane. The rim keeps its value through both filters, each of which reads a fresh copy.
  const IppiSize inner{c - 2, c - 2};
  std::memcpy(st.pFilter, st.pResult, size_t(plane));
  ippiFilterGauss_8u_C1R(st.pFilter + c + 1, c, st.pResult + c + 1, c, inner, ippMskSize3x3);
  for (int i = 0; i < plane; ++i) st.pResult[i] = st.pResult[i] < 128 ? 0 : 255;
  std::memcpy(st.pFilter, st.pResult, size_t(plane));
  ippiFilterMedianCross_8u_C1R(st.pFilter + c + 1, c, st.pResult + c + 1, c, inner, ippMskSize3x3);

  // No hole or island of fewer than 9 pixels; a fill that fails keeps the
  // window as it was.
  if (!RemoveSmall(st.pResult, c, st.pFloodFill, 0, 255)) return;
  // The large background regions left at 128 must return to 0 before the islands are measured. An
  // island marked 128 beside them would otherwise merge with them, and the second fill would
  // spread over both.
  for (int i = 0; i < plane; ++i)
    if (st.pResult[i] < 255) st.pResult[i] = 0;
  if (!RemoveSmall(st.pResult, c, st.pFloodFill, 255, 0)) return;
  for (int i = 0; i < plane; ++i)
    if (st.pResult[i] > 0) st.pResult[i] = 255;
  // The only write to alpha, so each earlier return leaves the window as it was. A later corner
  // whose window overlaps this one starts from the refined pixels.
  ippiCopy_8u_C1R(st.pResult, c, window, alpha->rowStride, size);
}

// ---- the update's corners ----

void MagicSelection::RefineCornerBoundary(QvImage* alpha, const QvRect& roi) {
  if (!ValidFor(roi, alpha)) return;
  const QvRect& C = m_upsampleRoi;
  if (C.width < 1 || C.height < 1 || C.x < 0 || C.y < 0 || int64_t(C.x) + C.width > roi.width ||
      int64_t(C.y) + C.height > roi.height)
    return;
  const int e = ReleaseKernel();
  const int c = 2 * e + 1;
  if (roi.width < c || roi.height < c) return;
  const int left = std::max(C.x - e, 0);
  const int right = int(std::min<int64_t>(int64_t(C.x) + C.width + e, roi.width));
  const int top = std::max(C.y - e, 0);
  const int bottom = int(std::min<int64_t>(int64_t(C.y) + C.height + e, roi.height));
  const int m = right - left, n = bottom - top;

  RefineCornerStructure structure;
  structure.nRadius = e;
  const int64_t framed = int64_t(m + 2) * (n + 2);
  // The pool's sizes are 32-bit: a larger block cannot be asked for.
  if (framed > INT32_MAX) throw LocalBufferBadAlloc();
  ScatterBufferStructure<unsigned char> request(3);
  if (request.count != 3) throw LocalBufferBadAlloc();
  request.sizes[0] = int32_t(int64_t(m) * n);
  request.sizes[1] = int32_t(framed);
  request.sizes[2] = structure.GetTotalBufferSize();
  RequestScatterAdaptiveBuffer(request, kScatterPoolLimit);
  unsigned char* A = request.pointers[0];
  unsigned char* B = request.pointers[1];
  // (A block the structure cannot be carved from leaves no corner to refine.)
  if (!structure.Initialize(request.pointers[2])) return;

  // The outline: selected pixels with a direct neighbour of alpha 0 (past
  // W's edge a pixel stands in for its missing neighbour).
  const int step = alpha->rowStride;
  const unsigned char* P = alpha->imageData + ptrdiff_t(roi.y + top) * step + (roi.x + left);
  for (int y = 0; y < n; ++y) {
    const unsigned char* row = P + ptrdiff_t(y) * step;
    const unsigned char* up = y > 0 ? row - step : row;
    const unsigned char* down = y + 1 < n ? row + step : row;
    unsigned char* out = A + ptrdiff_t(y) * m;
    auto outline = [&](int x, unsigned char left, unsigned char right) {
      // A soft neighbour does not make an outline: a 255 pixel beside 120 is left out, and one
      // beside 0 is taken.
      const unsigned char low = std::min({row[x], up[x], down[x], left, right});
      out[x] = row[x] == 255 && low == 0 ? 255 : 0;
    };
    outline(0, row[0], row[m > 1 ? 1 : 0]);
    for (int x = 1; x + 1 < m; ++x) outline(x, row[x - 1], row[x + 1]);
    if (m > 1) outline(m - 1, row[m - 2], row[m - 1]);
  }
  std::vector<BoundaryPath> paths;
  FindBoundaryPaths(paths, A, B, QvSize{m, n});
  // Paths shorter than c = 2e + 1 points cannot hold one full chord, and ComputeCornerStrength
  // would refuse them.
  paths.erase(std::remove_if(paths.begin(), paths.end(), [c](const BoundaryPath& p) { return p.m_nSize < c; }),
              paths.end());
  if (paths.empty()) return;
  int longest = 0;
  for (const BoundaryPath& p : paths) longest = std::max(longest, p.m_nSize);
  AlignedArray<float> strengths{size_t(longest)};
  // The e extra entries at each end are the margins for closed paths; that is why points.data + e
  // is passed on below.
  AlignedArray<QvPoint2D32f> points{size_t(longest) + 2 * size_t(e)};
  if (!strengths.data || !points.data) return;
  std::vector<QvPoint> corners;
  for (const BoundaryPath& path : paths) {
    corners.clear();
    if (!ComputeCornerStrength(path, points.data + e, strengths.data, e) ||
        !FindCornerPoints(path, points.data + e, strengths.data, corners, e))
      continue;
    // Path coordinates count from the clipped area's top left, so its offset and that of roi are
    // added to get image coordinates.
    for (const QvPoint& q : corners) RefineCorner(alpha, QvPoint{q.x + roi.x + left, q.y + roi.y + top}, structure);
  }
}

}  // namespace kelto
