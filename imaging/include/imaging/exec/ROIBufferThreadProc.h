// The stripe job of the core: a work unit over a source and a destination
// buffer and rectangle that the pool splits into disjoint pieces, by groups
// of four columns or by rows. ROIBufferThreadProc carries the job; an
// accelerator (ROIBufferAccelerator) adds the partition, the duplication and
// the call of its kernel on its piece. Every kind of job derives one small
// accelerator class that supplies m_fnProcess.
#pragma once

#include <new>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "imaging/exec/ThreadProc.h"
#include "imaging/common/RegionRect.h"

namespace vxretouch {

// Piece nIndex of nCount of the whole rectangle; 0. By columns, pieces are
// counted in groups of four columns and the last one also takes the columns
// left over; by rows, the first (height mod count) pieces get one row more.
// When the whole is narrower (lower) than the count, piece 0 is the whole
// rectangle and every other piece is all zero.
int SeparateROIByColumn(const tagVxRECT& rectWhole, tagVxRECT& rectPart, int nIndex, int nCount);
int SeparateROIByStride(const tagVxRECT& rectWhole, tagVxRECT& rectPart, int nIndex, int nCount);

template <class TAlgorithm, class TSrc, class TDst>
class ROIBufferThreadProc : public ThreadProc {
 public:
  ROIBufferThreadProc(const TAlgorithm* pAlgorithm, const TSrc* pSrc, TDst* pDst, int nSrcStride,
                      int nDstStride, int nSrcStep, int nDstStep, tagVxRECT rectSrc, tagVxRECT rectDst,
                      void* pParam)
      : m_pAlgorithm(pAlgorithm),
        m_pSrc(pSrc),
        m_pDst(pDst),
        m_pParam(pParam),
        m_nSrcStep(nSrcStep),
        m_nDstStep(nDstStep),
        m_nSrcStride(nSrcStride),
        m_nDstStride(nDstStride),
        m_rectSrc(rectSrc),
        m_rectDst(rectDst) {
    // One empty side makes every piece of the job empty.
    if (IsEmptyVxRect(rectSrc) || IsEmptyVxRect(rectDst)) {
      m_rectSrc = tagVxRECT{};
      m_rectDst = tagVxRECT{};
    }
  }

  HRESULT Exec() override { return m_fnProcess(m_pSrc, m_pDst); }
  virtual HRESULT m_fnProcess(const TSrc* pSrc, TDst* pDst) = 0;

  const TAlgorithm* m_pAlgorithm;
  const TSrc* m_pSrc;
  TDst* m_pDst;
  void* m_pParam;  // the caller's, on its stack while the job runs
  int m_nSrcStep;
  int m_nDstStep;
  int m_nSrcStride;
  int m_nDstStride;
  tagVxRECT m_rectSrc;
  tagVxRECT m_rectDst;
  tagVxRECT m_rectSrcPart{};
  tagVxRECT m_rectDstPart{};
};

// TDerived is the accelerator itself, copied for each piece.
template <class TDerived, class TAlgorithm, class TSrc, class TDst>
class ROIBufferAccelerator : public ROIBufferThreadProc<TAlgorithm, TSrc, TDst> {
 public:
  using Base = ROIBufferThreadProc<TAlgorithm, TSrc, TDst>;

  // The item a caller builds on its stack: piece 0 of 1, the whole job.
  ROIBufferAccelerator(const TAlgorithm* pAlgorithm, const TSrc* pSrc, TDst* pDst, int nSrcStride,
                       int nDstStride, int nSrcStep, int nDstStep, tagVxRECT rectSrc, tagVxRECT rectDst,
                       void* pParam, bool bByColumn)
      : Base(pAlgorithm, pSrc, pDst, nSrcStride, nDstStride, nSrcStep, nDstStep, rectSrc, rectDst, pParam),
        m_bByColumn(bByColumn) {
    m_fnInitProc();
  }

  static int m_fnSeparateROIByColumn(const tagVxRECT& rectWhole, tagVxRECT& rectPart, int nIndex, int nCount) {
    return SeparateROIByColumn(rectWhole, rectPart, nIndex, nCount);
  }
  static int m_fnSeparateROIByStride(const tagVxRECT& rectWhole, tagVxRECT& rectPart, int nIndex, int nCount) {
    return SeparateROIByStride(rectWhole, rectPart, nIndex, nCount);
  }

  int m_fnInitProc() {
    if (m_bInterleaved) {
      // Every piece walks the whole job and takes every m_nStep-th column
      // from m_nStart: the work of a brush is densest at its centre, so
      // interleaving balances it where contiguous stripes would not.
      this->m_rectSrcPart = this->m_rectSrc;
      this->m_rectDstPart = this->m_rectDst;
      m_nStart = m_nIndex;
      m_nStep = m_nCount;
    } else if (m_bByColumn) {
      m_fnSeparateROIByColumn(this->m_rectSrc, this->m_rectSrcPart, m_nIndex, m_nCount);
      m_fnSeparateROIByColumn(this->m_rectDst, this->m_rectDstPart, m_nIndex, m_nCount);
    } else {
      m_fnSeparateROIByStride(this->m_rectSrc, this->m_rectSrcPart, m_nIndex, m_nCount);
      m_fnSeparateROIByStride(this->m_rectDst, this->m_rectDstPart, m_nIndex, m_nCount);
    }
    return 0;
  }

  ThreadProc* m_fnDuplicate(int nIndex, int nCount) override {
    // A piece outside 0 ... count - 1 would lie past the job's rectangle and
    // write outside its buffers; a count of 0 would divide by zero.
    if (nCount < 1 || nIndex < 0 || nIndex >= nCount) return nullptr;
    // The throwing allocator: a part that could not be made must fail the
    // run (the entry point's guard answers it), not leave its columns
    // unprocessed under a success.
    auto* pPart = new TDerived(static_cast<const TDerived&>(*this));
    pPart->m_fnBecomePart(nIndex, nCount);
    return pPart;
  }

  // The same part as a copy on the running thread's stack: it computes what
  // the duplicate would, without a heap clone per piece and run.
  bool m_fnRunsPartsInPlace() const override { return true; }
  HRESULT m_fnExecPart(int nIndex, int nCount) override {
    // As for m_fnDuplicate: such a piece would write outside the job.
    if (nCount < 1 || nIndex < 0 || nIndex >= nCount) return E_INVALIDARG;
    TDerived part(static_cast<const TDerived&>(*this));
    part.m_fnBecomePart(nIndex, nCount);
    return part.Exec();
  }

  void m_fnBecomePart(int nIndex, int nCount) {
    m_nIndex = nIndex;
    m_nCount = nCount;
    m_fnInitProc();
  }

  int m_nIndex = 0;
  int m_nCount = 1;
  bool m_bByColumn;
  // Set by an accelerator before its m_fnInitProc: pieces interleave by
  // columns (start, start + step, ...) over the whole job.
  bool m_bInterleaved = false;
  int m_nStart = 0;
  int m_nStep = 1;
};

}  // namespace vxretouch
