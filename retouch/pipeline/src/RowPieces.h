// Rows of a block split over the coworker pool: the shape both the block
// tail and the task runner use for work that any rows can do alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "retouch/exec/RetouchHolders.h"
#include "retouch/exec/ThreadPool.h"
#include "retouch/exec/ThreadProc.h"

namespace pipelinerows {

// Rows [top, bottom) split over the pool by rows, each piece handed to
// fnRows(pieceTop, pieceBottom): at most one piece per coworker, each of at
// least kMinPieceBytes; a span too small for two runs here, whole. A piece
// runs inside an InlineRunScope: work it asks of a pool runs whole on its
// thread.
class RowPieces : public vxretouch::ThreadProc {
 public:
  using Rows = std::function<HRESULT(int64_t, int64_t)>;
  static constexpr int64_t kMinPieceBytes = 256 * 1024;

  RowPieces(const Rows& fnRows, int64_t top, int64_t bottom, int64_t nPieces)
      : m_fnRows(fnRows), m_top(top), m_bottom(bottom), m_nPieces(nPieces) {}

  HRESULT Exec() override {
    if (m_bottom <= m_top) return S_OK;
    const vxretouch::InlineRunScope inlineRuns;  // a piece never splits again
    return m_fnRows(m_top, m_bottom);
  }

  // Piece i of min(count, pieces); the parts past the pieces are empty.
  ThreadProc* m_fnDuplicate(int nIndex, int nCount) override {
    if (nCount < 1 || nIndex < 0 || nIndex >= nCount) return nullptr;
    const int64_t n = std::max<int64_t>(1, std::min<int64_t>(nCount, m_nPieces));
    if (nIndex >= n) return new (std::nothrow) RowPieces(m_fnRows, m_bottom, m_bottom, 1);
    const int64_t rows = m_bottom - m_top, q = rows / n, r = rows % n;
    const int64_t first = m_top + nIndex * q + std::min<int64_t>(nIndex, r);
    return new (std::nothrow) RowPieces(m_fnRows, first, first + q + (nIndex < r ? 1 : 0), 1);
  }

  // rowBytes: the bytes one row of the span stands for.
  static HRESULT Run(const Rows& fnRows, int64_t top, int64_t bottom, int64_t rowBytes) {
    auto pool = vxretouch::g_ThreadPoolPtr.Get();
    const int64_t bytes = (bottom - top) * std::max<int64_t>(rowBytes, 0);
    int64_t pieces = pool && pool->IsEnabled() ? std::min<int64_t>(pool->GetThreadCount(), bottom - top) : 1;
    pieces = std::min(pieces, bytes / kMinPieceBytes);
    RowPieces whole(fnRows, top, bottom, std::max<int64_t>(pieces, 1));
    return pieces >= 2 ? pool->RunThreadTasks(&whole) : whole.Exec();
  }

 private:
  const Rows& m_fnRows;  // the caller's, alive while the pieces run
  int64_t m_top, m_bottom, m_nPieces;
};

}  // namespace pipelinerows
