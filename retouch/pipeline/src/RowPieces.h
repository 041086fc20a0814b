// Rows of a block split over the coworker pool: the shape both the block
// tail and the task runner use for work that any rows can do alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "retouch/exec/RetouchHolders.h"
#include "imaging/exec/CoreThreadPool.h"
#include "imaging/exec/ThreadProc.h"
#include "platform/VxBandSplit.h"

namespace pipelinerows {

// Rows [top, bottom) split over the pool by rows, each piece handed to
// fnRows(pieceTop, pieceBottom): at most one piece per coworker, each of at
// least kMinPieceBytes; a span too small for two runs here, whole. The
// pool runs the pieces in place (the unit is only read), so a split makes
// no copies on the heap. A piece runs inside an InlineRunScope: work it
// asks of a pool runs whole on its thread.
class RowPieces : public vxretouch::ThreadProc {
 public:
  using Rows = std::function<HRESULT(int64_t, int64_t)>;
  static constexpr int64_t kMinPieceBytes = 256 * 1024;

  RowPieces(const Rows& fnRows, int64_t top, int64_t bottom, int64_t nPieces)
      : m_fnRows(fnRows), m_top(top), m_bottom(bottom), m_nPieces(nPieces) {}

  HRESULT Exec() override { return RunRows(m_top, m_bottom); }

  // Piece i of min(count, pieces); the parts past the pieces are empty.
  bool m_fnRunsPartsInPlace() const override { return true; }
  HRESULT m_fnExecPart(int nIndex, int nCount) override {
    int64_t first = 0, last = 0;
    if (!Piece(nIndex, nCount, first, last)) return E_INVALIDARG;
    return RunRows(first, last);
  }
  ThreadProc* m_fnDuplicate(int nIndex, int nCount) override {
    int64_t first = 0, last = 0;
    if (!Piece(nIndex, nCount, first, last)) return nullptr;
    return new (std::nothrow) RowPieces(m_fnRows, first, last, 1);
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
  HRESULT RunRows(int64_t first, int64_t last) const {
    if (last <= first) return S_OK;
    const vxretouch::InlineRunScope inlineRuns;  // a piece never splits again
    return m_fnRows(first, last);
  }

  // The rows of part i of count; false for a part that does not exist.
  bool Piece(int nIndex, int nCount, int64_t& first, int64_t& last) const {
    if (nCount < 1 || nIndex < 0 || nIndex >= nCount) return false;
    const int64_t n = std::max<int64_t>(1, std::min<int64_t>(nCount, m_nPieces));
    if (nIndex >= n || m_bottom <= m_top) {
      first = last = m_bottom;
      return true;
    }
    const vxplatform::Band<int64_t> band = vxplatform::EvenBand<int64_t>(m_bottom - m_top, n, nIndex);
    first = m_top + band.first;
    last = m_top + band.end;
    return true;
  }

  const Rows& m_fnRows;  // the caller's, alive while the pieces run
  int64_t m_top, m_bottom, m_nPieces;
};

// The part of a block's output setting that receives rows [top, bottom)
// of a block starting at row blockTop.
template <class Setting>
Setting OutputRows(const Setting& setting, int64_t blockTop, int64_t top, int64_t bottom) {
  Setting out(&setting);
  const int64_t skip = top - blockTop;
  out.nHeight = static_cast<int>(bottom - top);
  if (out.ppBuffer) out.ppBuffer += skip;
  if (out.pBuffer) out.pBuffer += skip * out.nStride;
  return out;
}

}  // namespace pipelinerows
