// The smart lasso's search engine: the per-image grey image, low-scale edge
// map and refinement band, and the per-search cost map the live wire walks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engutil/BasicClass/QvImage.h"
#include "selection/EdgeTools.h"
#include "selection/SmartLasso/CursorPathMask.h"
#include "selection/SmartLasso/DirectionalCostCalculator.h"
#include "selection/SmartLasso/PathHistory.h"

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
};

}  // namespace kelto
