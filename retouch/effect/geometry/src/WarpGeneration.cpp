// The warping handler's generation and its forwarding of the mask
// questions to the container.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "retouch/effect/geometry/Liquify.h"
#include "retouch/effect/geometry/MeshWarp.h"
#include "retouch/effect/geometry/WarpingContainer.h"
#include "retouch/effect/geometry/WarpingHandler.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// Clears the pointer and the rectangle together, since readers take a null array to come with an
// empty rectangle. Width, height and stride keep their old values until a generation sets them.
void FreeArea(tagWarpVectorData& area) {
  std::free(area.pWarpVector);
  area.pWarpVector = nullptr;
  area.rectWarpArea = tagVxRECT{};
}

// Copies the rectangle's vectors between two fields, each addressed from
// its own origin (the area's is its rectangle's corner).
void CopyRect(const WarpVector* pFrom, int nFromStride, int nFromLeft, int nFromTop, WarpVector* pTo, int nToStride,
              int nToLeft, int nToTop, const tagVxRECT& rect) {
  // The rectangle is half open, so right - left is the width. Callers pass non-empty rectangles: a
  // negative width would turn into a huge size_t.
  const size_t nWidth = static_cast<size_t>(rect.right - rect.left);
  for (int y = static_cast<int>(rect.top); y < rect.bottom; ++y)
    std::memcpy(pTo + static_cast<int64_t>(y - nToTop) * nToStride + (rect.left - nToLeft),
                pFrom + static_cast<int64_t>(y - nFromTop) * nFromStride + (rect.left - nFromLeft),
                nWidth * sizeof(WarpVector));
}

// After a failure that leaves the info inconsistent: regenerate from zero
// next time. A field with no entry applied is still zero (made zeroed, and
// written only together with an entry's record): writing its zeros again
// would only make every page of it resident (13 MB for a 1.8 MP photo) on
// a picture's first generation.
void ResetToZero(CWarpInfoData& info) {
  // Taken before the list is cleared, because the list is the record of whether the field was
  // written.
  const bool bWritten = !info.vecWarpData.empty();
  info.vecWarpData.clear();
  tagWarpVectorData& full = info.warpVectorData;
  if (bWritten && full.pWarpVector)
    std::fill(full.pWarpVector, full.pWarpVector + static_cast<size_t>(full.nStride) * full.nHeight, WarpVector{});
  FreeArea(info.warpAreaVectorData);
}

}  // namespace

CWarpingHandler::CWarpingHandler(std::shared_ptr<CWarpingContainer> ptrWarpingContainer, float fRatio)
    : m_ptrWarpingContainer(std::move(ptrWarpingContainer)), m_fRatio(fRatio) {
  // The key is the effectID a history entry carries. An entry whose id has no effect here makes
  // the generation return E_INVALIDARG.
  m_mapWarpingEffect[CMeshData::kEffectID].reset(new CMeshWarp);
  m_mapWarpingEffect[CLiquifyData::kEffectID].reset(new CLiquify);
}

CWarpingHandler::~CWarpingHandler() = default;

void CWarpingHandler::SetWarpingEffect(int nEffectID, std::unique_ptr<CWarpingEffect> pEffect) {
  if (pEffect)
    m_mapWarpingEffect[nEffectID] = std::move(pEffect);
  else
    m_mapWarpingEffect.erase(nEffectID);
}

HRESULT CWarpingHandler::GenerateWarpVector(const tagPixelBuffer& pixelBuffer, CWarpInfoData* pWarpInfoData,
                                            const CWarpGenerateSetting* pWarpGenerateSetting,
                                            const std::atomic<bool>* pCancel) {
  _ChkPtrRtn_(pWarpInfoData);
  _ChkPtrRtn_(pWarpInfoData->warpVectorData.pWarpVector);
  _ChkPtrRtn_(pWarpGenerateSetting);
  tagWarpVectorData& full = pWarpInfoData->warpVectorData;
  tagWarpVectorData& area = pWarpInfoData->warpAreaVectorData;
  tagWarpVectorData warpResultData;
  warpResultData.nWidth = full.nWidth;
  warpResultData.nHeight = full.nHeight;
  warpResultData.nStride = full.nStride;
  warpResultData.pWarpVector =
      static_cast<WarpVector*>(std::calloc(static_cast<size_t>(full.nStride) * full.nHeight, sizeof(WarpVector)));
  _ChkPtrRtnNoMemory_(warpResultData.pWarpVector);
  // Frees the scratch field on every way out of the function. The effects draw into this field, so
  // full and area stay readable as input while an entry is computed.
  struct Release {
    tagWarpVectorData& d;
    ~Release() { std::free(d.pWarpVector); }
  } release{warpResultData};

  WarpDataList list;
  unsigned int nKept = 0;
  // Without a container the list stays empty and nKept stays 0, so m_fnUpdateWarpData takes back
  // what was applied.
  if (m_ptrWarpingContainer)
    m_ptrWarpingContainer->QueryGenerateWarpData(pWarpGenerateSetting, pWarpInfoData->vecWarpData, list, nKept);
  m_fnUpdateWarpData(nKept, pWarpInfoData, list);

  HRESULT hr = S_OK;
  for (size_t k = 0; k < list.size(); ++k) {
    const std::shared_ptr<CBaseWarpData>& entry = list[k];
    auto found = m_mapWarpingEffect.find(entry->effectID);
    if (found == m_mapWarpingEffect.end() || !found->second) return E_INVALIDARG;
    // The effects live as long as the handler, the cancel flag only as long as the caller keeps
    // it, so the pointer is withdrawn right after the call.
    found->second->SetCancel(pCancel);
    // Or-ing the results keeps the failure bit of any entry, while S_OK, being 0, adds nothing.
    hr |= found->second->GenerateWarpVector(pixelBuffer, entry.get(), full, area, warpResultData, m_fRatio);
    found->second->SetCancel(nullptr);
    // A cancelled entry is part drawn: nothing of it may count as applied.
    if (pCancel && pCancel->load(std::memory_order_acquire)) {
      ResetToZero(*pWarpInfoData);
      return E_FAIL;
    }
    const tagVxRECT rect = warpResultData.rectWarpArea;
    const int nWidth = static_cast<int>(rect.right - rect.left), nHeight = static_cast<int>(rect.bottom - rect.top);
    // Each entry but the last is written into the full field; the last goes to the area field
    // alone. With three entries, full holds the first two, so a changed third one can be taken
    // back by dropping the area.
    if (k + 1 < list.size()) {
      if (nWidth > 0 && nHeight > 0)
        CopyRect(warpResultData.pWarpVector, warpResultData.nStride, 0, 0, full.pWarpVector, full.nStride, 0, 0, rect);
    } else {
      // Freed only now, after the effect has read the old area as input.
      FreeArea(area);
      if (nWidth >= 1 && nHeight >= 1) {
        area.pWarpVector =
            static_cast<WarpVector*>(std::calloc(static_cast<size_t>(nWidth) * nHeight, sizeof(WarpVector)));
        if (!area.pWarpVector) {
          // The area held the previous last entry's vectors: without it the
          // info no longer matches its list, so the next run starts over.
          ResetToZero(*pWarpInfoData);
          return E_OUTOFMEMORY;
        }
        // The area is packed and starts at the rectangle's corner: for left 100, top 20, right 140
        // and bottom 50 it has 40 x 30 vectors, and pixel (101, 21) is at index 41.
        CopyRect(warpResultData.pWarpVector, warpResultData.nStride, 0, 0, area.pWarpVector, nWidth,
                 static_cast<int>(rect.left), static_cast<int>(rect.top), rect);
      }
      area.nWidth = nWidth;
      area.nStride = nWidth;
      area.nHeight = nHeight;
      area.rectWarpArea = rect;
    }
    // When the last applied entry accepts the new one through Merge, the list does not grow;
    // otherwise the entry is added as the next one.
    WarpDataList& applied = pWarpInfoData->vecWarpData;
    if (applied.empty() || applied.back()->Merge(entry.get()) != S_OK) applied.push_back(entry);
  }
  return hr;
}

// Brings the fields back to the state after the kept entries, so that the list can be generated on
// top. This relies on the split made by GenerateWarpVector: full lacks the last applied entry,
// area holds it.
HRESULT CWarpingHandler::m_fnUpdateWarpData(unsigned int nKept, CWarpInfoData* pWarpInfoData, WarpDataList& list) {
  _ChkPtrRtn_(pWarpInfoData);
  _ChkPtrRtn_(pWarpInfoData->warpVectorData.pWarpVector);
  tagWarpVectorData& full = pWarpInfoData->warpVectorData;
  tagWarpVectorData& area = pWarpInfoData->warpAreaVectorData;
  WarpDataList& applied = pWarpInfoData->vecWarpData;
  const size_t n = applied.size();
  // Everything applied is still valid. With new entries to come, the last applied one stops being
  // the last, so its area moves into the full field. With an empty list nothing is touched.
  if (nKept != 0 && nKept == n) {
    if (area.pWarpVector && !list.empty()) {
      const tagVxRECT& r = area.rectWarpArea;
      CopyRect(area.pWarpVector, area.nStride, static_cast<int>(r.left), static_cast<int>(r.top), full.pWarpVector,
               full.nStride, 0, 0, r);
      FreeArea(area);
    }
  } else if (n == static_cast<size_t>(nKept) + 1) {
    // Only the last applied entry differs. If the new entry can continue it, record and area stay,
    // and the generation goes on from them. Otherwise both are dropped, which leaves full as it
    // was before that entry. The list holds the query's copies, so Update does not reach the
    // container's history.
    if (!list.empty() && list.front()->Update(applied.back().get()) == S_OK) return S_OK;
    applied.pop_back();
    FreeArea(area);
  } else {
    // Reached on a first run with nothing applied, or when more than the last entry is outdated.
    // Full already contains the earlier entries mixed together, so none can be taken out singly.
    ResetToZero(*pWarpInfoData);
  }
  return S_OK;
}

bool CWarpingHandler::IsMaskNeedUpdate(const CWarpGenerateSetting* pWarpGenerateSetting,
                                       const WarpDataList& applied) const {
  return m_ptrWarpingContainer && m_ptrWarpingContainer->IsMaskNeedUpdate(pWarpGenerateSetting, applied);
}

bool CWarpingHandler::IsNoEffect(const CWarpGenerateSetting* pWarpGenerateSetting) const {
  return m_ptrWarpingContainer && m_ptrWarpingContainer->IsNoEffect(pWarpGenerateSetting);
}

HRESULT CWarpingHandler::GetProtectedMask(tagBufferData& mask, std::shared_ptr<CBaseWarpData>& warpData,
                                          const tagPixelBuffer& input, const CBaseMaskSettingArray* pTask, int nLeft,
                                          int nTop, bool bFlag) {
  if (!m_ptrWarpingContainer) return E_INVALIDARG;
  return m_ptrWarpingContainer->GetProtectedMask(mask, warpData, input, pTask, nLeft, nTop, m_fRatio,
                                                 static_cast<signed char>(bFlag));
}

bool CWarpingHandler::IsWarpMaskNeedUpdate(const CBaseMaskSettingArray* pTask,
                                           std::shared_ptr<CBaseWarpData> warpData) {
  // The container answers with a code, and any non-zero one counts as a needed update, including
  // the 3 it gives when it cannot tell.
  return m_ptrWarpingContainer && m_ptrWarpingContainer->IsWarpMaskNeedUpdate(pTask, std::move(warpData)) != 0;
}
