// One mask key's brush mask as the whole-image analyses prepare it (the
// colour splash's dropper mask, the skin tone's skin mask): kept while the
// block's size and origin hold and the data cache has not changed; else laid
// out anew over the cached analysis mask, or over one the analysis makes when
// there is no cache; then the brush's pending strokes painted over it.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>

#include "imaging/brush/BrushAdjustment.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/MaskData.h"
#include "retouch/tasks/ProcessorKinds.h"

namespace brushmask {

// Rows of one 8-bit mask into another, as far as both reach.
inline void CopyMaskRows(const tagBufferData& from, tagBufferData& to) {
  if (!from.pBuffer || !to.pBuffer) return;
  const int rows = std::min(from.nHeight, to.nHeight);
  const size_t bytes = static_cast<size_t>(std::max(0, std::min(from.nStride, to.nStride)));
  for (int y = 0; y < rows; ++y)
    std::memcpy(to.pBuffer + static_cast<int64_t>(y) * to.nStride, from.pBuffer + static_cast<int64_t>(y) * from.nStride,
                bytes);
}

// What the brush painter is told besides the strokes: the brush's inverse
// flag, and whether the container's whole-mask switch is passed on (read
// when the strokes are painted) or false.
struct PaintFlags {
  bool bInverseMask = false;
  bool bPassWholeMask = false;
};

// The analysis's own steps, TSteps:
//   kChecksNeedPrepare   a record that needs no preparation is left as it is
//                        (after the painter checks), and a prepared one is
//                        marked so; else the caller does both.
//   kLockBeforeKeepTest  the start-index lock is taken before the keep test
//                        rather than after it.
//   Cache* FindCache(const PrepareInfo&, const tagPixelBuffer&, signed char& bChanged)
//   HRESULT RemakeCache(Cache&, const tagPixelBuffer&)  the cached analysis
//                        mask made again, the cache having changed
//   const tagBufferData& CachedMask(const Cache&)
//   HRESULT LayOut(tagBufferData& mask, const tagPixelBuffer&)
//   PaintFlags ReadBrush(CBrushInfoContainer&, int nMaskID)
//   HRESULT Generate(const tagPixelBuffer&, tagBufferData& mask)  the
//                        analysis mask made in place, there being no cache
// A failed step's result is returned as it is.
// pszName opens every log line. The container keeps its member's name so
// that the assert line reads as the processors' other checks do.
template <class TSteps>
HRESULT Repaint(TSteps& steps, const char* pszName, const PrepareInfo& prepare, MaskKey key,
                const tagPixelBuffer& input, MaskProperty& record, CBrushAdjustment* const* ppBrushMakers,
                CBrushInfoContainer* m_pBrushInfoContainer, std::mutex& brushIndexLock) {
  const int nBlockIndex = prepare.imageSourceInfo.nBlockIndex;
  CBrushAdjustment* pBrushMaker =
      ppBrushMakers && nBlockIndex >= 0 && nBlockIndex < kMaxMaskBlocks ? ppBrushMakers[nBlockIndex] : nullptr;
  _ChkPtrRtn_(pBrushMaker);
  _ChkPtrRtn_(m_pBrushInfoContainer);
  if (TSteps::kChecksNeedPrepare && !record.bNeedPrepare) return S_OK;
  const tagVxRECT& group = prepare.imageSourceInfo.rectGroupInput;
  const int nLeft = static_cast<int>(group.left), nTop = static_cast<int>(group.top);
  signed char bChanged = 0;
  auto* pCache = steps.FindCache(prepare, input, bChanged);
  tagBufferData& mask = record.mask;
  // Blocks share the brush's start index: its reset and the painting after
  // it go together.
  std::unique_lock<std::mutex> indexLock(brushIndexLock, std::defer_lock);
  if (TSteps::kLockBeforeKeepTest) indexLock.lock();
  const bool bSameLayout = mask.pBuffer && mask.nWidth == input.nWidth && mask.nHeight == input.nHeight &&
                           record.nMaskLeft == nLeft && record.nMaskTop == nTop && (!pCache || !bChanged);
  if (!indexLock.owns_lock()) indexLock.lock();
  // A kept mask is carried on from the stamps it holds. When the brush's
  // start index says every stamp is pending again (another block laid its
  // mask out anew, or the strokes were moved), a mask that holds stamps is
  // made again: painting them all over it would paint them twice.
  BrushInfo* pBrushInfo = nullptr;
  m_pBrushInfoContainer->GetBrushInfo(key.second, &pBrushInfo);
  const size_t nStamps = pBrushInfo ? pBrushInfo->vecPoint.size() : 0;
  const bool bKeep = bSameLayout && record.nBrushStamps <= nStamps &&
                     (record.nBrushStamps == 0 || m_pBrushInfoContainer->GetStartIndex(key.second) != 0);
  if (!bKeep) {
    if (pCache && bChanged) {
      const HRESULT hr = steps.RemakeCache(*pCache, input);
      if (hr < 0) return hr;
    }
    DebugMsg("%s Reset Mask", pszName);
    const HRESULT hr = steps.LayOut(mask, input);
    if (hr < 0) return hr;
    if (pCache) CopyMaskRows(steps.CachedMask(*pCache), mask);
    DebugMsg("%s  Reset start point index", pszName);
    m_pBrushInfoContainer->ResetBrushStartIndex(key.second);
    record.nBrushStamps = 0;
    record.nMaskLeft = nLeft;
    record.nMaskTop = nTop;
  }
  DebugMsg("%s  GetBrushInfo Start", pszName);
  const PaintFlags flags = steps.ReadBrush(*m_pBrushInfoContainer, key.second);
  if (!pCache) {
    const HRESULT hr = steps.Generate(input, mask);
    if (hr < 0) return hr;
    m_pBrushInfoContainer->ResetBrushStartIndex(key.second);
    record.nBrushStamps = 0;
  }
  if (pBrushInfo) {
    pBrushMaker->GetMask(pBrushInfo, input, nLeft, nTop, mask, flags.bInverseMask,
                         flags.bPassWholeMask && m_pBrushInfoContainer->IsWholeMask(), nullptr,
                         static_cast<int>(record.nBrushStamps));
    record.nBrushStamps = nStamps;
  }
  DebugMsg("%s  GetStartIndex = %d", pszName, m_pBrushInfoContainer->GetStartIndex(key.second));
  DebugMsg("%s  GetBrushInfo End width, height = %d, %d", pszName, mask.nWidth, mask.nHeight);
  if (TSteps::kChecksNeedPrepare) record.bNeedPrepare = false;
  return S_OK;
}

}  // namespace brushmask
