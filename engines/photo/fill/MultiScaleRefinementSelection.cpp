// The refinement's region selection and low-resolution match check. The
// selective fill gives a finer level its own pass only next to places where
// the hole's surroundings are inhomogeneous: where the known colours at the
// hole's edge differ from those further out, at this scale or the next
// coarser one, and (on the rim of the full-resolution hole) where the edge
// is not well matched by its own best patch. The match check finds, once at
// the working level, an offset for every known pixel within two pixels of
// the hole; the descent keeps them as the initial offset maps.
//
// Maps are one byte a pixel; planes and maps handed in are readable 8
// pixels beyond each edge of the level (the level buffers' border).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engutil/memory/MemoryManager.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// A zeroed map of `bytes` bytes from the engine's allocator.
struct Map {
  uint8_t* data = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold;
  explicit Map(uint64_t bytes) : hold(data, std::max<uint64_t>(bytes, 1)) {
    std::memset(data, 0, size_t(std::max<uint64_t>(bytes, 1)));
  }
};

void CopyRows(const uint8_t* from, uint8_t* to, int32_t width, int32_t height, int32_t stride) {
  for (int64_t y = 0; y < height; ++y) std::memcpy(to + y * stride, from + y * stride, size_t(width));
}

// The ring of `map` set pixels whose window of `radius` holds a clear one:
// dilation (outer ring) or erosion (inner ring) of a copy, compared.
void Ring(engutil::MorphologyTool& morphology, const uint8_t* map, uint8_t* ring, int32_t width, int32_t height,
          int32_t stride, bool outer) {
  Map work(uint64_t(height) * uint64_t(stride));
  CopyRows(map, work.data, width, height, stride);
  morphology.Initialize(width, height);
  if (outer)
    morphology.Dilate(work.data, stride, 1);
  else
    morphology.Erode(work.data, stride, 1);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      const int64_t at = y * stride + x;
      const bool on = outer ? (work.data[at] != 0 && map[at] == 0) : (map[at] != 0 && work.data[at] == 0);
      ring[at] = on ? 255 : 0;
    }
}

// The value of the unit nearest (L1, lowest index on ties) to p, when it
// lies within `limit`.
bool Nearest(const std::vector<DisimilarityUnit>& units, FillPoint p, int32_t limit, float& value) {
  int32_t best = -1;
  for (const DisimilarityUnit& u : units) {
    const int32_t d = std::abs(int32_t(u.ptCenter.x) - p.x) + std::abs(int32_t(u.ptCenter.y) - p.y);
    if (best < 0 || d < best) best = d, value = u.fDisimilarity;
  }
  return best >= 0 && best <= limit;
}

}  // namespace

uint32_t MultiScaleRefinement::SelectionPatchCost(uint8_t* const planes[3], const uint8_t* fillMask, int32_t stride,
                                                  FillPoint p, FillPoint c) {
  uint32_t sum = 0;
  for (int32_t j = -8; j < 8; ++j) {
    const int64_t tRow = int64_t(p.y + j) * stride, sRow = int64_t(c.y + j) * stride;
    for (int32_t i = -8; i < 8; ++i) {
      const int64_t t = tRow + p.x + i, s = sRow + c.x + i;
      const uint32_t masks = uint32_t(fillMask[t]) | fillMask[s];
      for (int k = 0; k < 3; ++k) {
        const uint32_t d = uint32_t(std::abs(int32_t(planes[k][t]) - int32_t(planes[k][s]))) | masks;
        sum += d * d;
      }
    }
  }
  return sum;
}

void MultiScaleRefinement::LocalOptimizeOffset(uint8_t* const planes[3], const uint8_t* fillMask,
                                               const uint8_t* excluded, int32_t width, int32_t height,
                                               int32_t stride, FillPoint target, FillPoint& offset,
                                               VisitedHandler* visited) const {
  const FillPoint p = target;
  FillPoint best = offset;
  uint32_t cost = SelectionPatchCost(planes, fillMask, stride, p, p + best);
  auto inLevel = [&](FillPoint n) { return n.x >= 0 && n.x < width && n.y >= 0 && n.y < height; };
  // Outside the level counts as excluded.
  auto isExcluded = [&](FillPoint n) { return !inLevel(n) || (excluded && excluded[int64_t(n.y) * stride + n.x]); };
  visited->Clean();
  FillPoint source = p + best;
  const int32_t left = source.x - 7, top = source.y - 7;
  auto cellOf = [&](FillPoint n, int32_t& cx, int32_t& cy) {
    cx = n.x - left, cy = n.y - top;
    return cx >= 0 && cx < 15 && cy >= 0 && cy < 15;
  };
  int32_t cx, cy;
  if (cellOf(source, cx, cy)) visited->SetVisited(cx, cy);
  for (int32_t move = 0; move < 7; ++move) {
    for (int32_t k = 0; k < 4; ++k) {
      const FillPoint n = source + m_ptNeighborOffset[k];
      if (!cellOf(n, cx, cy) || visited->IsVisited(cx, cy)) continue;
      visited->SetVisited(cx, cy);
      if ((n.x == p.x && n.y == p.y) || !inLevel(n) || !excluded || excluded[int64_t(n.y) * stride + n.x]) continue;
      const uint32_t c = SelectionPatchCost(planes, fillMask, stride, p, n);
      if (c < cost || isExcluded(p + best)) best = FillPoint{int16_t(n.x - p.x), int16_t(n.y - p.y)}, cost = c;
    }
    const FillPoint next = p + best;
    if (next.x == source.x && next.y == source.y) break;
    source = next;
  }
  offset = best;
}

bool MultiScaleRefinement::GetCurrSelectedMap(uint8_t* const planes[3], const uint8_t* fillMask, uint8_t* selected,
                                              const uint8_t* excluded, uint8_t* const fullPlanes[3],
                                              const uint8_t* fullHole, const uint8_t* fullSecond, int32_t width,
                                              int32_t height, int32_t stride, int32_t mapWidth, int32_t mapHeight,
                                              int32_t mapStride, int32_t fullWidth, int32_t fullHeight,
                                              int32_t fullStride, int32_t pad, double scale, double coarserScale,
                                              int32_t level) {
  const int32_t w = width, h = height, s = stride;
  const uint64_t mapBytes = uint64_t(std::max(h, 0)) * uint64_t(std::max(s, 0));
  const uint8_t* M = fillMask;
  const bool regionSelect = RefinementSetting::bRegionSelect(m_stFillParameter);

  // 1-2: the dilated fill mask and the rim of the full-resolution hole.
  Map dilated(mapBytes), rim(mapBytes);
  CopyRows(M, dilated.data, w, h, s);
  m_Morphology.Initialize(w, h);
  m_Morphology.Dilate(dilated.data, s, 1);
  if (regionSelect) {
    if (w == fullWidth && h == fullHeight) {
      for (uint64_t y = 0; y < uint64_t(h); ++y)
        for (uint64_t x = 0; x < uint64_t(w); ++x) {
          const uint64_t at = y * uint64_t(s) + x;
          rim.data[at] = dilated.data[at] && !M[at] ? 255 : 0;
        }
    } else {
      const uint64_t padded = uint64_t(((h + 15) & ~15) + 2 * pad) * uint64_t(s);
      Map p0(padded), p1(padded), p2(padded), hole(padded), second(padded);
      uint8_t* const out[3] = {p0.data, p1.data, p2.data};
      // Without a second mask the downscale reads a clear one.
      std::unique_ptr<Map> clear;
      if (!fullSecond) {
        clear = std::make_unique<Map>(uint64_t(((fullHeight + 15) & ~15) + 2 * pad) * uint64_t(fullStride));
        fullSecond = clear->data;
      }
      HierarchicalDownscaleToLow(fullPlanes, fullWidth, fullHeight, fullStride, fullHole, fullSecond, out, w, h, s,
                                 hole.data, second.data, pad, 8, scale, level);
      Ring(m_Morphology, hole.data + int64_t(pad) * s + pad, rim.data, w, h, s, true);
    }
  }

  // 3: the contour points of the dilated mask off the level's edge.
  std::vector<FillPoint> contour, points;
  if (FillRegionExplorer::FindContour(contour, dilated.data, 255, w, h, s))
    for (const FillPoint p : contour)
      if (p.x != 0 && p.y != 0 && p.x != w - 1 && p.y != h - 1) points.push_back(p);
  if (points.empty()) return false;

  // 4-6: the dissimilarities near each point, at this scale and the coarser.
  const double q = coarserScale / scale;
  // 16 / q is bounded before the conversion (a coarser scale of 0 would
  // not fit an integer); the radius stays 17 there.
  const int32_t r = std::min(std::max(int32_t(std::min(16.0 / q, 64.0)) - 16, 0), 16) + 1;
  std::vector<DisimilarityUnit> current, coarse;
  m_BoundaryEvaluator.GetContourDisimilarity(planes, M, w, h, s, s, 255, 1.0, current);
  m_BoundaryEvaluator.GetContourDisimilarity(planes, M, w, h, s, s, 255, q, coarse);
  for (DisimilarityUnit& u : coarse)
    u.ptCenter = FillPoint{int16_t(std::nearbyint(double(u.ptCenter.x) / q)),
                           int16_t(std::nearbyint(double(u.ptCenter.y) / q))};
  const size_t n = points.size();

  // 7: the pair check of each point against its offset from the working
  // level, refined locally.
  std::vector<float> pair(n, 0.0f);
  if (regionSelect) {
    VisitedHandler handler;
    handler.Initialize(std::max(w, 15), std::max(h, 15));
    std::vector<FillPoint> targets, sources;
    std::vector<bool> flags;
    for (const FillPoint p : points) {
      const float fx = float(p.x) * float(mapWidth) / float(w), fy = float(p.y) * float(mapHeight) / float(h);
      const int32_t cx = std::min(int32_t(std::nearbyint(fx)), mapWidth - 1);
      const int32_t cy = std::min(int32_t(std::nearbyint(fy)), mapHeight - 1);
      bool found = false;
      int32_t ox = 0, oy = 0;
      for (int64_t z = 4;; z *= 2) {
        const int64_t x0 = std::max<int64_t>(0, cx - z / 2), x1 = std::min<int64_t>(cx - z / 2 + z, mapWidth);
        const int64_t y0 = std::max<int64_t>(0, cy - z / 2), y1 = std::min<int64_t>(cy - z / 2 + z, mapHeight);
        float best = float(mapWidth) * float(mapWidth) + float(mapHeight) * float(mapHeight);
        for (int64_t row = y0; row < y1; ++row)
          for (int64_t col = x0; col < x1; ++col) {
            const int64_t at = row * mapStride + col;
            if (m_pInitialMVX[at] == 0 && m_pInitialMVY[at] == 0) continue;
            const float d = (float(row) - fy) * (float(row) - fy) + (float(col) - fx) * (float(col) - fx);
            if (d < best) best = d, ox = m_pInitialMVX[at], oy = m_pInitialMVY[at], found = true;
          }
        // A window over the whole map without an offset: no match.
        if (found || (x0 == 0 && y0 == 0 && x1 == mapWidth && y1 == mapHeight)) break;
      }
      targets.push_back(p);
      FillPoint offset{int16_t(std::nearbyint(float(ox) * float(w) / float(mapWidth))),
                       int16_t(std::nearbyint(float(oy) * float(h) / float(mapHeight)))};
      if (found && IsMatchValid(p.x, p.y, offset.x, offset.y, w, h)) {
        LocalOptimizeOffset(planes, M, excluded, w, h, s, p, offset, &handler);
        flags.push_back(true);
        sources.push_back(p + offset);
      } else {
        flags.push_back(false);
        sources.push_back(p);
      }
    }
    m_BoundaryEvaluator.CalculatePairDisimilarity(planes, M, w, h, s, targets, sources, flags, pair.data(),
                                                  int32_t(n));
  }

  // 8-9: selection and painting.
  const float t1 = BoundaryEvaluator::GetColorModelThreshold(float(scale));
  const float t2 = BoundaryEvaluator::GetColorModelThreshold(float(coarserScale));
  bool result = false;
  for (size_t i = 0; i < n; ++i) {
    const FillPoint p = points[i];
    float cur = 0.0f, crs = 0.0f;
    const bool curHigh = Nearest(current, p, 24, cur) && cur > t1;
    const bool coarseHigh = Nearest(coarse, p, 32, crs) && crs > t2;
    const bool onRim = regionSelect && rim.data[int64_t(p.y) * s + p.x] != 0;
    const bool pairHigh = regionSelect ? pair[i] > t1 : curHigh;
    if (!(curHigh || coarseHigh) || (onRim && !pairHigh)) continue;
    for (int32_t v = std::max(0, p.y - 16); v < std::min(p.y + 16, h); ++v)
      for (int32_t u = std::max(0, p.x - 16); u < std::min(p.x + 16, w); ++u) {
        const float du = float(u - p.x), dv = float(v - p.y);
        if (int32_t(std::nearbyint(std::sqrt(du * du + dv * dv))) > r) continue;
        const int64_t at = int64_t(v) * s + u;
        if (M[at]) selected[at] = 255, result = true;
      }
  }

  // 10: trimming by the structure map and the fill mask's inner rim.
  if (result && RefinementSetting::bRegionSelectOption(m_stFillParameter)) {
    Map connected(mapBytes), inner(mapBytes), labels(mapBytes);
    if (m_pConnectedMap)
      ResizeImage(m_pConnectedMap, m_nLowWidth, m_nLowHeight, m_nLowStride, connected.data, w, h, s, 1);
    Ring(m_Morphology, M, inner.data, w, h, s, false);
    std::vector<FillRegion> regions;
    CopyRows(selected, labels.data, w, h, s);
    m_RegionExplorer.FindConnectedRegion(regions, labels.data, w, h, s);
    for (const FillRegion& region : regions) {
      int32_t top = 0, edge = 0;
      const RECT b = region.bound;
      for (int64_t y = b.top; y < b.bottom; ++y)
        for (int64_t x = b.left; x < b.right; ++x) {
          const int64_t at = y * s + x;
          if (labels.data[at] != region.label) continue;
          top = std::max<int32_t>(top, connected.data[at]);
          if (inner.data[at]) edge = std::max<int32_t>(edge, connected.data[at]);
        }
      if (top == 0 || edge == 255) continue;
      for (int64_t y = b.top; y < b.bottom; ++y)
        for (int64_t x = b.left; x < b.right; ++x) {
          const int64_t at = y * s + x;
          if (labels.data[at] == region.label && connected.data[at] > edge) selected[at] = 0;
        }
    }
    regions.clear();
    CopyRows(selected, labels.data, w, h, s);
    m_RegionExplorer.FindConnectedRegion(regions, labels.data, w, h, s);
    for (const FillRegion& region : regions) {
      const RECT b = region.bound;
      bool reaches = false;
      for (int64_t y = b.top; y < b.bottom && !reaches; ++y)
        for (int64_t x = b.left; x < b.right && !reaches; ++x)
          reaches = labels.data[y * s + x] == region.label && inner.data[y * s + x];
      if (reaches) continue;
      for (int64_t y = b.top; y < b.bottom; ++y)
        for (int64_t x = b.left; x < b.right; ++x)
          if (labels.data[y * s + x] == region.label) selected[y * s + x] = 0;
    }
  }
  return result;
}

void MultiScaleRefinement::CheckLowResolutionBlockMatch(uint8_t* const planes[3], uint8_t* hole, uint8_t* excluded,
                                                        int32_t width, int32_t height, int32_t stride, int32_t pad,
                                                        std::vector<FillPoint>& points,
                                                        std::vector<FillPoint>& offsets,
                                                        std::vector<uint32_t>& distances) {
  const int32_t w = width, h = height, s = stride;
  const int64_t origin = int64_t(pad) * s + pad;
  uint8_t* inner[3] = {planes[0] + origin, planes[1] + origin, planes[2] + origin};
  const uint8_t* holeInner = hole + origin;
  m_nWidth = w, m_nHeight = h;
  m_pExcludedSourceMap = excluded + origin;
  m_bPropagateAll = true;
  m_vBoundaryPoint.clear();

  // The sets are released, and the run's members reset, on every way out.
  BlockSet all, fast, random;
  struct Reset {
    MultiScaleRefinement& r;
    BlockSet &fast, &random, &all;
    ~Reset() {
      fast.ReleaseBlockSet();
      random.ReleaseBlockSet();
      all.ReleaseBlockSet();
      r.m_vBoundaryPoint.clear();
      r.m_pExcludedSourceMap = nullptr;
      r.m_bPropagateAll = false;
    }
  } reset{*this, fast, random, all};

  all.SetFillInternalParameter(m_stFillParameter);
  all.CreateBlockSet(inner, w, h, s, holeInner, s);
  MaskPreprocessing(&all, hole, w, h, s, pad);

  // The boundary points: known pixels within 2 of the hole.
  Map candidates(uint64_t(std::max(h, 0)) * uint64_t(std::max(s, 0)));
  const RECT b = all.GetBoundingRect();
  for (int64_t y = b.top; y < b.bottom; ++y)
    for (int64_t x = b.left; x < b.right; ++x)
      if (holeInner[y * s + x] == 0 && all.GetBlock(int32_t(x), int32_t(y))) {
        candidates.data[y * s + x] = 255;
        m_vBoundaryPoint.push_back(FillPoint{int16_t(x), int16_t(y)});
      }
  fast.SetFillInternalParameter(m_stFillParameter);
  random.SetFillInternalParameter(m_stFillParameter);
  fast.CreateBlockSet(inner, w, h, s, candidates.data, s);
  random.CreateBlockSet(inner, w, h, s, candidates.data, s);

  if (RefinementSetting::bBoundaryRandomMatch(m_stFillParameter) && !m_bCancel.load(std::memory_order_relaxed)) {
    BoundaryVariancePass(&random);
    for (int32_t j = 0; j < 18 && !m_bCancel.load(std::memory_order_relaxed); ++j)
      BoundaryRandomPass(
          inner, &random,
          j % 2 == RefinementSetting::nScanOrderParity(m_stFillParameter) ? FILL_SCAN_FORWARD : FILL_SCAN_BACKWARD);
  }
  if (RefinementSetting::bBoundaryFastMatch(m_stFillParameter) && !m_bCancel.load(std::memory_order_relaxed)) {
    BoundaryFastPass(inner, &fast);
    ChooseBoundaryMV(&fast, &random, &all);
  }

  points.clear(), offsets.clear(), distances.clear();
  for (const FillPoint p : m_vBoundaryPoint) {
    const Block* block = all.GetBlock(p.x, p.y);
    points.push_back(p);
    offsets.push_back(block->GetOffset());
    distances.push_back(block->nDistance());
  }
}

// The boundary passes of the match check on the calling thread: the
// variance refresh and the fast local search give the same offsets as
// their parallel jobs (each point changes only its own block).
void MultiScaleRefinement::BoundaryVariancePass(BlockSet* set) { UpdateVariance(set); }

void MultiScaleRefinement::BoundaryFastPass(uint8_t* const* planes, BlockSet* set) {
  PatchMatchByMVFastInBoundary(const_cast<uint8_t**>(planes), set);
}

void MultiScaleRefinement::BoundaryRandomPass(uint8_t* const* planes, BlockSet* set, FillScanOrder order) {
  PatchMatchByRandomInBoundary(const_cast<uint8_t**>(planes), set, order);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
