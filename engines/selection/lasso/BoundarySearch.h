// The smart lasso's search engine: the per-image grey image, low-scale edge
// map and refinement band, and the per-search cost map the live wire walks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engutil/image/QvImage.h"
#include "selection/edges/EdgeTools.h"
#include "selection/lasso/BitArray.h"
#include "selection/lasso/CursorPathMask.h"
#include "selection/lasso/DirectionalCostCalculator.h"
#include "selection/lasso/PathHistory.h"

namespace kelto {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;

// One cell of the search grid: the pixel that stands for it (the cell's
// cheapest; -1, -1 on the blocked border ring), its grid position, the step
// (0 ... 7) by which its cheapest known path enters it (9: none), whether it
// is settled and that path's cost (all bits set: unreached).
struct Node {
  int32_t x = 0;
  int32_t y = 0;
  int32_t gridX = 0;
  int32_t gridY = 0;
  uint8_t direction = 9;
  uint8_t visited = 0;
  uint32_t cost = 0xFFFFFFFFu;
};
// With the cost map's 4 bytes a searched pixel needs 28 bytes.
static_assert(sizeof(Node) == 24, "a node takes 24 bytes");

// The grid offsets (dx, dy) of steps 0 ... 7; steps k and 7 - k are
// opposite, and step k belongs to direction class min(k, 7 - k).
struct NeighborOffset {
  int32_t dx;
  int32_t dy;
};
extern const NeighborOffset g_neighbor_offset[8];

// Ranks a after b when a's cost is greater: the cheapest node on top.
struct CompareNodeFunctor {
  bool operator()(const Node* a, const Node* b) const { return a->cost > b->cost; }
};

// The search's binary heap of node references, ordered by the nodes' costs
// as they are when compared. Its exact moves decide among routes of equal
// cost: a push moves up while the parent costs strictly more; a pop moves
// the hole from the root down to the smaller child (the right one on ties,
// the left when it is the only one) until it has no children, then the
// former last element moves up from the hole as in a push.
class NodeHeap {
 public:
  bool Empty() const { return m_items.empty(); }
  // Throws std::bad_alloc when the array cannot grow.
  void Push(Node* n);
  // Not on an empty heap.
  Node* Pop();

 private:
  void MoveUp(size_t hole, Node* n);

  std::vector<Node*> m_items;
  CompareNodeFunctor m_after;
};

// Blocks of the engine's tq_GetMem family.
struct TqMemFree {
  void operator()(void* block) const;
};

// Cost-map pixel (x, y) of m_rcCost starts at byte ((y - top) x
// m_nCostStride + (x - left)) x 4: edge cost (1 on an edge, 102 elsewhere),
// horizontal and vertical gradient quantised to (g + 1020) / 8 (127 for
// none), path history (0 ... 40). Bytes 0 to 2 are 0 on the image's border.
// One thread at a time; nothing here reports a failure: an input that
// cannot be made is left absent (null), and what needs it does nothing.
class BoundarySearch {
 public:
  // The largest magnitude of a 3 x 3 Sobel derivative of 8-bit pixels.
  static constexpr int kGradientRange = 1020;
  static constexpr uint8_t kEdgeCost = 1;
  static constexpr uint8_t kNonEdgeCost = 102;

  BoundarySearch();
  ~BoundarySearch();
  BoundarySearch(const BoundarySearch&) = delete;
  BoundarySearch& operator=(const BoundarySearch&) = delete;

  // From an image's colour (3 or 4 channels, BGR or BGRA) or, onAlpha, its
  // alpha (1 channel, or the fourth of 4). A null image, one without pixels
  // or not 8-bit, or a channel count that does not fit the flag changes
  // nothing.
  void Allocate(const QvImage* image, bool onAlpha);
  // From three 1-channel planes of the red plane's size and one row stride
  // (any plane null, without pixels, smaller than red or with another
  // stride: nothing changes). m_bExactGray picks the grey of the
  // interleaved form over the JPEG luma of the planes.
  void Allocate(const QvImage* red, const QvImage* green, const QvImage* blue);
  void Release();
  // The node grid only.
  void Clear();

  // Into m_pLowScaleEdge (nothing without it or without the input); a
  // computation that stops for lack of memory leaves the map all 0.
  void ComputeLowScaleEdgeMap(const QvImage* image);
  void ComputeLowScaleEdgeMapOnAlpha(const QvImage* image);
  void ComputeLowScaleEdgeMap(const QvImage* red, const QvImage* green, const QvImage* blue);
  // Adds to edges (the full-scale edges of m_rcCost) the low-scale edges
  // that lie outside a 7 x 7 neighbourhood of every full-scale edge.
  void CombineLowScaleEdge(QvImage* edges);

  // The search rectangle plus margins of max(2 x downsample, 5 % of the
  // side), clipped to the image; a zeroed map, or null when it cannot be had.
  void AllocateCostMap(const QvRect& search);
  void ReleaseCostMap();
  // Only with the grey image and the cost map (and the detector's buffers,
  // which live just for this call); otherwise the map stays as it is.
  void ComputeCostMap(const PathHistory& history);
  void SetImageBoundaryToMinCost();
  void ClearDirectionalCostInfo();
  // Bytes a search over r needs (nodes and cost map): width x height x 28.
  int64_t GetMemoryAmountInByte(const QvRect& r) const;

  // ---- the search ----

  // The cheapest 8-connected path from start to end inside rect (and the
  // mask's set bits, bit y x maskWidth + x, when a mask is given), without
  // either end. 1 when the search ran (path empty when the end cannot be
  // reached or lies in the start's cell). 0, with the path and
  // m_rcSearchRange unchanged and no per-search buffer left, for a point
  // outside rect, a rect not inside the image, an image whose grey image or
  // refinement band could not be made, or a cost map, node grid, queue or
  // path list that cannot be had. Throws nothing.
  int ComputeBoundary(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end, const QvRect& rect,
                      const PathHistory& history, const BitArray* mask, int maskWidth);
  bool IsPointInSearchRange(const QvPoint& p, const QvRect& r) const;
  bool IsSearchRangeWithinImage(const QvRect& r) const;
  // Set mask bits inside r (a mask without storage has none), or the
  // pixel count without a mask.
  int GetSearchAmount(const QvRect& r, const BitArray* mask, int maskWidth) const;
  void SetDownsamleScale(int factor, float scale);
  // 1 up to 12000 allowed pixels, else ceil(sqrt(amount / 12000)): a grid
  // of about 12000 allowed cells at most.
  static int DownsampleFactor(int amount);
  // The grid over r at the current downsample factor: false, with no grid,
  // when its nodes cannot be had.
  bool AllocateNodes(const QvRect& r, const BitArray* mask, int maskWidth);
  void InitializeInflatedNodes();
  void ReleaseNodes();
  int GetCost(const Node& from, const Node& to, int direction) const;
  // Settles every node the start's node reaches; false when the queue ran
  // out of memory (the search is then incomplete).
  bool ComputePath(const QvPoint& start);
  void GetPath(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end) const;
  void GetDebugSearchRange(QvRect& r, std::vector<QvPoint>& points) const;

  // ---- refinement (paths never hold start or end) ----

  // Re-traces a path found at downsample factor f at full resolution inside
  // a band of radius f around it.
  void RefineDownsampleResult(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end, int factor);
  // AveragePath, then ConnectHolesAndThinning.
  void SmoothPath(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end, int passes);
  // Passes of an edge-aware moving average over 13 points (the ends
  // repeated): each interior point moves 0.8 of the way to its average, or
  // 0.2 where its gradient is strong and its average's clearly weaker. The
  // first and last points stay.
  void AveragePath(std::vector<QvPoint>& path, int passes) const;
  // Re-traces the polyline start, path, end as a connected one-pixel path.
  void ConnectHolesAndThinning(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end);
  // Straight 8-connected runs fill the gaps between consecutive points.
  void FixDiscontinuousPath(std::vector<QvPoint>& path) const;

  uint8_t* CostAt(int x, int y) const {
    return m_pCostMap.get() + (int64_t(y - m_rcCost.y) * m_nCostStride + (x - m_rcCost.x)) * 4;
  }

  QvRect m_rcSearchRange{0, 0, 0, 0};
  std::unique_ptr<Node[], TqMemFree> m_pNodes;
  int32_t m_nGridWidth = 0;
  int32_t m_nGridHeight = 0;
  int32_t m_nGridStride = 0;
  int32_t m_nGridLeft = 0;
  int32_t m_nGridTop = 0;
  int32_t m_nDownsample = 1;
  float m_fScale = 1.0f;
  bool m_bExactGray = false;
  int32_t m_nCostStride = 0;
  QvRect m_rcCost{0, 0, 0, 0};
  std::unique_ptr<uint8_t[], TqMemFree> m_pCostMap;
  QvImagePtr m_pGrayImage;
  QvSize m_szImage{0, 0};
  QvImagePtr m_pLowScaleEdge;
  CannyEdgeDetector m_edgeDetector;
  DirectionalCostCalculator m_dirCost{kGradientRange};
  CursorPathMask m_refineMask;
  std::vector<QvPoint> m_vecDebugPoints;

 private:
  // Frees every per-image and per-search buffer.
  void ReleaseImageState();
  // Grey image, refinement mask and a zeroed low-scale map for the size.
  void CreateImageInputs(const QvSize& size);
  // The OR of the planes' low-scale edges (each of the map's size) into the map.
  void DetectLowScaleEdges(const QvImage* const* planes, int count);
  Node* NodeOf(const QvPoint& p) const;
  // One full-resolution search inside the refinement band; the path is
  // kept when the grid or the queue cannot be had.
  void TraceInRefineMask(std::vector<QvPoint>& path, const QvPoint& start, const QvPoint& end);
};

}  // namespace kelto
