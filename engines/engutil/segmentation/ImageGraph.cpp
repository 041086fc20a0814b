#include "engutil/segmentation/ImageGraph.h"

#include <cassert>
#include <climits>
#include <new>

#include "engutil/segmentation/SegmentationSettings.h"
#include "engutil/segmentation/TickClock.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {
constexpr int32_t kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int32_t kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
}  // namespace

ImageGraph::ImageGraph() : m_nThreadCount(SegmentationThreadCount()) {}

ImageGraph::~ImageGraph() { SegmentationFree(m_pNodes); }

bool ImageGraph::Initialize(int width, int height) {
  SegmentationFree(m_pNodes);
  m_pNodes = nullptr;
  if constexpr (settings::kSegmentationReportsFailure) {
    // Node indices and neighbour links are int32: a larger grid would wrap
    // them and link nodes outside the array; an empty one has no nodes.
    if (width <= 0 || height <= 0 || int64_t{width} * int64_t{height} > int64_t{INT32_MAX}) {
      m_nWidth = m_nHeight = m_nStride = 0;
      return false;
    }
  }
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = width;
  const size_t count = size_t(width) * size_t(height);
  if constexpr (settings::kSegmentationReportsFailure) {
    try {
      m_pNodes = static_cast<Node*>(SegmentationMalloc(count * sizeof(Node)));
    } catch (const std::bad_alloc&) {
      // No nodes: the grid is emptied so that no weight or cut reads the
      // missing array, and the segmenter reports the failed run.
      m_nWidth = m_nHeight = m_nStride = 0;
      return false;
    }
  } else {
    m_pNodes = static_cast<Node*>(SegmentationMalloc(count * sizeof(Node)));
  }
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      Node& node = m_pNodes[size_t(y) * size_t(width) + size_t(x)];
      node.nParent = kFreeParent;
      node.nParentDirection = kFreeParent;
      for (int32_t d = 0; d < 8; ++d) {
        node.fCapacity[d] = 0;
        const int32_t nx = x + kDx[d], ny = y + kDy[d];
        node.nNeighbor[d] = nx >= 0 && ny >= 0 && nx < width && ny < height ? ny * width + nx : kNoNeighbor;
      }
      node.nTimestamp = 0;
      node.nDistance = 0;
      node.nTree = kSinkTree;
      node.fTerminal = 0;
      node.bActive = false;
      node.bValid = false;
    }
  m_nRemainTime = kUnlimitedTime;
  return true;
}

void ImageGraph::Uninitialize() {
  SegmentationFree(m_pNodes);
  m_pNodes = nullptr;
  m_nWidth = m_nHeight = m_nStride = 0;
}

bool ImageGraph::Inside(int x, int y) const {
  const bool inside = m_pNodes && x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight;
  assert(inside);
  return inside;
}

int ImageGraph::GetSegment(int x, int y) const {
  // A position outside the grid has no node to read.
  if constexpr (settings::kSegmentationReportsFailure)
    if (!Inside(x, y)) return 0;
  const Node& node = m_pNodes[y * m_nStride + x];
  return LoadTree(node) == kSourceTree && node.nParent != kFreeParent ? 0 : 1;
}

bool ImageGraph::HaveTime() const { return HaveBudgetTime(m_nStartTime, m_nRemainTime); }

// Without a budget no time is ever spent: the whole of it is left.
int ImageGraph::GetRemainTime() const {
  if constexpr (!settings::kSegmentationTimeBudget) return kUnlimitedTime;
  return RemainingBudget(m_nStartTime, m_nRemainTime);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
