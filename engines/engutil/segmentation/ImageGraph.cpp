#include "engutil/segmentation/ImageGraph.h"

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

void ImageGraph::Initialize(int width, int height) {
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = width;
  SegmentationFree(m_pNodes);
  m_pNodes = nullptr;
  const size_t count = size_t(width) * size_t(height);
  m_pNodes = static_cast<Node*>(SegmentationMalloc(count * sizeof(Node)));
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
    }
  m_nRemainTime = kUnlimitedTime;
}

int ImageGraph::GetSegment(int x, int y) const {
  const Node& node = m_pNodes[y * m_nStride + x];
  return LoadTree(node) == kSourceTree && node.nParent != kFreeParent ? 0 : 1;
}

bool ImageGraph::HaveTime() const { return HaveBudgetTime(m_nStartTime, m_nRemainTime); }

int ImageGraph::GetRemainTime() const { return RemainingBudget(m_nStartTime, m_nRemainTime); }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
