// What prepares a search pass: the boundary band and the seeding of the
// wavefront ready list (the guide cells in MultiScaleRefinementGuides.cpp).
#include <algorithm>
#include <cassert>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MultiScaleRefinement::InitialMaskBoundaryMap() {
  // A list that already holds points would list them twice and make a
  // boundary pass wait for blocks that never come.
  assert(m_vBoundaryPoint.empty());
  const RECT r = m_BlockSet.GetBoundingRect();
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      const int64_t at = int64_t(y) * m_nStride + x;
      if (m_pMask[at] || !m_BlockSet.GetBlock(x, y)) {
        m_pBoundaryMap[at] = 0;
      } else {
        m_pBoundaryMap[at] = 255;
        m_vBoundaryPoint.push_back(FillPoint{int16_t(x), int16_t(y)});
      }
    }
}

bool MultiScaleRefinement::AddAvailablePoint(FillPoint point) {
  m_qAvailablePoint.push_back(point);
  ReleaseSemaphore(m_pQueueSemaphore, 1, nullptr);
  return true;
}

void MultiScaleRefinement::ClearQueue() { m_qAvailablePoint.clear(); }

template <typename Absent>
void MultiScaleRefinement::SeedBlock(BlockSet* set, int32_t x, int32_t y, FillScanOrder order, Absent&& absent) {
  Block* block = set->GetBlock(x, y);
  const RECT r = set->GetBoundingRect();
  const bool forward = order == FILL_SCAN_FORWARD;
  // The forward order waits for the upper and left neighbours; the
  // backward one for the lower and right.
  if (forward) {
    SetBottomDone(block);
    SetRightDone(block);
    if (y == r.top || absent(x, y - 1)) SetUpDone(block);
    if (x == r.left || absent(x - 1, y)) SetLeftDone(block);
  } else {
    SetUpDone(block);
    SetLeftDone(block);
    if (y == r.bottom - 1 || absent(x, y + 1)) SetBottomDone(block);
    if (x == r.right - 1 || absent(x + 1, y)) SetRightDone(block);
  }
  if (IsReadyAndSetInQueue(block)) AddAvailablePoint(FillPoint{int16_t(x), int16_t(y)});
}

void MultiScaleRefinement::InitializeAvailablePointQueue(BlockSet* set, FillScanOrder order) {
  ClearQueue();
  m_nAvailablePointTotal = set->m_nBlockCount;
  const RECT r = set->GetBoundingRect();
  auto absent = [set](int32_t x, int32_t y) { return set->GetBlock(x, y) == nullptr; };
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if (set->GetBlock(x, y)) SeedBlock(set, x, y, order, absent);
}

void MultiScaleRefinement::InitializeAvailablePointQueueUnfriendlyPosition(BlockSet* set, FillScanOrder order) {
  ClearQueue();
  const RECT r = set->GetBoundingRect();
  const uint8_t* region = m_pDilatedSelectedMap;
  set->ResetFinishFlag(0);
  int32_t total = 0;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      Block* block = set->GetBlock(x, y);
      if (block && (!region || region[int64_t(y) * m_nStride + x])) {
        block->nDoneFlags.store(kBlockAllPending, std::memory_order_relaxed);
        ++total;
      }
    }
  m_nAvailablePointTotal = total;
  auto absent = [set](int32_t x, int32_t y) {
    const Block* block = set->GetBlock(x, y);
    return block == nullptr || IsFinished(block);
  };
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      Block* block = set->GetBlock(x, y);
      if (block && !IsFinished(block)) SeedBlock(set, x, y, order, absent);
    }
}

void MultiScaleRefinement::InitializeAvailablePointQueueBoundaryPosition(BlockSet* set, FillScanOrder order) {
  ClearQueue();
  // The pass ends after m_nAvailablePointTotal blocks: only blocks that can
  // become ready may count, each once, or the workers would wait for ever.
  std::vector<Block*> counted;
  counted.reserve(m_vBoundaryPoint.size());
  for (const FillPoint& p : m_vBoundaryPoint)
    if (Block* block = set->GetBlock(p.x, p.y)) counted.push_back(block);
  std::sort(counted.begin(), counted.end());
  m_nAvailablePointTotal = int32_t(std::unique(counted.begin(), counted.end()) - counted.begin());
  auto absent = [set](int32_t x, int32_t y) {
    const Block* block = set->GetBlock(x, y);
    return block == nullptr || IsFinished(block);
  };
  for (const FillPoint& p : m_vBoundaryPoint)
    if (set->GetBlock(p.x, p.y)) SeedBlock(set, p.x, p.y, order, absent);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
