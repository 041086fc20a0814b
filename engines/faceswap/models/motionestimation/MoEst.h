// The predictive block search of the motion estimator: per block of the
// newest frame, the neighbours' and the last frame's vectors as predictors,
// then a small diamond search over the previous frame. Vectors point from a
// block of the newest frame to its match in the previous one.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engutil/core/Common.h"
#include "faceswap/models/motionestimation/MBVSC.h"

namespace yoska {

// flags: bit 0 = a vector from the current pass; bit 2 = the vector is
// unreliable, or (projected records) the record is empty.
struct MVBlockInfo {
  int32_t flags;
  int32_t mvX;
  int32_t mvY;
  int32_t zeroSAD;  // against the same place in the previous frame
  int32_t cost;     // at the chosen vector
  int32_t detail;   // texture of the newest frame's block
};
static_assert(sizeof(MVBlockInfo) == 24, "six 32-bit words");

constexpr int32_t kMVHasVector = 1;
constexpr int32_t kMVUnreliable = 4;

struct SearchPattern {
  int32_t count;
  const engutil::TqPoint* points;
};
constexpr engutil::TqPoint Small_Diamond[4] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
constexpr SearchPattern SDSP = {4, Small_Diamond};

template <int kBlock>
class VxStabMoEst {
 public:
  // A search that reaches a cost below this ends at once.
  static constexpr int kEarlyExitCost = 1024;
  // Vectors costing more are unreliable.
  static constexpr int kReliableCost = 2048;
  static constexpr int32_t kFirstStamp = 2147483647;

  VxStabMoEst() = default;
  VxStabMoEst(const VxStabMoEst&) = delete;
  VxStabMoEst& operator=(const VxStabMoEst&) = delete;
  ~VxStabMoEst() { Release(); }

  // The geometry (aligned width and height) and the buffers: the visited
  // map, cleared, and both record arrays, every projected record empty.
  // False, with nothing held, when a buffer cannot be had.
  bool Allocate(int32_t width, int32_t height, int32_t cols, int32_t rows) {
    Release();
    const size_t positions = size_t(width) * size_t(height);
    const size_t blocks = size_t(cols) * size_t(rows);
    m_pVisited = static_cast<int32_t*>(engutil::AllocAlignedOrReport(positions * sizeof(int32_t)));
    m_pBlock = static_cast<MVBlockInfo*>(engutil::AllocAlignedOrReport(blocks * sizeof(MVBlockInfo)));
    m_pProjected = static_cast<MVBlockInfo*>(engutil::AllocAlignedOrReport(blocks * sizeof(MVBlockInfo)));
    // A missing buffer would be cleared and searched through null.
    if (!m_pVisited || !m_pBlock || !m_pProjected) {
      Release();
      return false;
    }
    m_nWidth = width;
    m_nHeight = height;
    m_nBlockCols = cols;
    m_nBlockRows = rows;
    m_nBlockCount = cols * rows;
    m_nSearchRange = 128;
    m_nBorder = 0;
    m_bZeroExit = true;
    std::memset(m_pVisited, 0, positions * sizeof(int32_t));
    std::memset(m_pBlock, 0, blocks * sizeof(MVBlockInfo));
    std::memset(m_pProjected, 0, blocks * sizeof(MVBlockInfo));
    for (int32_t i = 0; i < m_nBlockCount; ++i) m_pProjected[i].flags = kMVUnreliable;
    m_nVisitStamp = kFirstStamp;
    m_bReady = true;
    return true;
  }

  void Release() {
    free(m_pVisited);
    free(m_pBlock);
    free(m_pProjected);
    m_pVisited = nullptr;
    m_pBlock = nullptr;
    m_pProjected = nullptr;
    m_bReady = false;
    m_nBlockCount = m_nWidth = m_nHeight = m_nBlockCols = m_nBlockRows = 0;
    m_pRef = m_pCur = nullptr;
  }

  // Clears the visited map once the stamps have run out.
  void RenewStamps() {
    if (m_nVisitStamp >= 0) return;
    std::memset(m_pVisited, 0, size_t(m_nWidth) * size_t(m_nHeight) * sizeof(int32_t));
    m_nVisitStamp = kFirstStamp;
  }

  // Searches block (col, row); the forward pass takes the left, upper and
  // upper-right neighbours as predictors, the backward pass the right,
  // lower and lower-left ones.
  void BlockMVEst(int col, int row, bool forward) {
    const int px = col * kBlock;
    const int py = row * kBlock;
    MVBlockInfo& block = m_pBlock[row * m_nBlockCols + col];
    --m_nVisitStamp;
    Mark(px, py);
    m_nCandidates = 0;
    m_nMaxPredictor = 0;
    if (forward) {
      if (col > 0) AddSpatial(col - 1, row);
      if (row > 0) AddSpatial(col, row - 1);
      if (row > 0 && col < m_nBlockCols - 1) AddSpatial(col + 1, row - 1);
    } else {
      if (col < m_nBlockCols - 1) AddSpatial(col + 1, row);
      if (row < m_nBlockRows - 1) AddSpatial(col, row + 1);
      if (row < m_nBlockRows - 1 && col > 0) AddSpatial(col - 1, row + 1);
    }
    int bestX = px;
    int bestY = py;
    int best = block.zeroSAD;
    if (!(m_bZeroExit && m_nMaxPredictor <= 0 && block.zeroSAD < kEarlyExitCost)) {
      const MVBlockInfo& projected = m_pProjected[row * m_nBlockCols + col];
      if (!(projected.flags & kMVUnreliable)) AddCandidate(projected.mvX, projected.mvY);
      m_nMinX = px - m_nSearchRange > 0 ? px - m_nSearchRange : 0;
      m_nMaxX = px + m_nSearchRange < m_nWidth - kBlock ? px + m_nSearchRange : m_nWidth - kBlock;
      m_nMinY = py - m_nSearchRange > 0 ? py - m_nSearchRange : 0;
      m_nMaxY = py + m_nSearchRange < m_nHeight - kBlock ? py + m_nSearchRange : m_nHeight - kBlock;
      if (m_nMaxPredictor > 2) {
        for (int i = 0; i < m_nCandidates; ++i) {
          const int x = px + m_candidate[i].x;
          const int y = py + m_candidate[i].y;
          if (!Fresh(x, y)) continue;
          Mark(x, y);
          const int cost = Cost(x, y, px, py);
          if (cost < best) {
            best = cost;
            bestX = x;
            bestY = y;
          }
        }
      }
      DiamondSearch(px, py, bestX, bestY, best);
    }
    block.cost = best;
    block.mvX = bestX - px;
    block.mvY = bestY - py;
    if (best > kReliableCost) block.flags |= kMVUnreliable;
    block.flags |= kMVHasVector;
  }

  bool m_bZeroExit = false;
  bool m_bReady = false;
  int32_t m_nSearchRange = 0;
  int32_t m_nBorder = 0;
  int32_t m_nBlockCount = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nBlockCols = 0;
  int32_t m_nBlockRows = 0;
  int32_t m_nVisitStamp = 0;
  const uint8_t* m_pRef = nullptr;
  const uint8_t* m_pCur = nullptr;
  int32_t* m_pVisited = nullptr;
  int32_t m_nMinX = 0;
  int32_t m_nMaxX = 0;
  int32_t m_nMinY = 0;
  int32_t m_nMaxY = 0;
  engutil::TqPoint m_candidate[8] = {};
  int32_t m_nCandidates = 0;
  int32_t m_nMaxPredictor = 0;
  int32_t m_nStartCol = 0;
  int32_t m_nStartRow = 0;
  MVBlockInfo* m_pBlock = nullptr;
  MVBlockInfo* m_pProjected = nullptr;

 private:
  void Mark(int x, int y) { m_pVisited[y * m_nWidth + x] = m_nVisitStamp; }
  // Inside the window and not yet evaluated by this block's search.
  bool Fresh(int x, int y) const {
    return x >= m_nMinX && x <= m_nMaxX && y >= m_nMinY && y <= m_nMaxY &&
           m_pVisited[y * m_nWidth + x] != m_nVisitStamp;
  }
  int Cost(int x, int y, int px, int py) const {
    return Optz_SAD_16x16_u8(m_pRef + static_cast<ptrdiff_t>(y) * m_nWidth + x,
                             m_pCur + static_cast<ptrdiff_t>(py) * m_nWidth + px, m_nWidth);
  }
  void AddCandidate(int x, int y) {
    // The predictor list holds eight; one more would be written past it.
    if (m_nCandidates >= 8) return;
    m_candidate[m_nCandidates++] = {x, y};
    const int size = std::abs(x) + std::abs(y);
    if (size > m_nMaxPredictor) m_nMaxPredictor = size;
  }
  void AddSpatial(int col, int row) {
    if (col < m_nBorder || col >= m_nBlockCols - m_nBorder || row < m_nBorder ||
        row >= m_nBlockRows - m_nBorder)
      return;
    const MVBlockInfo& other = m_pBlock[row * m_nBlockCols + col];
    if (other.flags & kMVHasVector) AddCandidate(other.mvX, other.mvY);
  }
  void DiamondSearch(int px, int py, int& bestX, int& bestY, int& best) {
    for (;;) {
      const int centreX = bestX;
      const int centreY = bestY;
      bool improved = false;
      for (int i = 0; i < SDSP.count; ++i) {
        const int x = centreX + SDSP.points[i].x;
        const int y = centreY + SDSP.points[i].y;
        if (!Fresh(x, y)) continue;
        Mark(x, y);
        const int cost = Cost(x, y, px, py);
        if (cost >= best) continue;
        best = cost;
        bestX = x;
        bestY = y;
        if (cost < kEarlyExitCost) return;
        improved = true;
      }
      if (!improved) return;
    }
  }
};

}  // namespace yoska
