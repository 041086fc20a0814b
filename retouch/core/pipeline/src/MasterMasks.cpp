// The master image's side of mask information: which image objects receive
// a record or a clear.
#include "MasterImage.h"
#include "RetouchAssert.h"

namespace {

// Both methods that take a record and the clear by identifier use this to turn these two kinds
// away before they look up an image.
bool IsWarpKind(int kind) { return kind == FUNCTION_EFFECTINFO_WARPMASK || kind == FUNCTION_EFFECTINFO_MESHDATA; }

}  // namespace

// Stores the record on the image of the buffer ID and, for brush, COMPMASK and feature point
// records, on the shared info image as well. The two steps are not undone together: if the second
// fails, the first image keeps its record.
HRESULT CMasterImage::AddEffectInfo(long long lBufferID, BaseMaskInfo* pMaskInfo) {
  _ChkPtrRtn_(pMaskInfo);
  const int kind = pMaskInfo->InfoType;
  // The mesh and liquify data go to the warping container, not carried yet.
  if (IsWarpKind(kind)) return E_NOTIMPL;
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  // Feature points report a missing image as E_POINTER, the other kinds as E_INVALIDARG.
  const bool bFace = kind == FUNCTION_EFFECTINFO_FEATUREPOINTS;
  if (!pImage) {
    if (bFace) {
      DebugMsg("[Assert][_ChkPtrRtn_] pImage is nullptr!");
      return E_POINTER;
    }
    DebugMsg("Image_AddEffectInfo Buffer ID: (%d) fail..", static_cast<int>(lBufferID));
    return E_INVALIDARG;
  }
  _ChkHrRtn_(pImage->AddMaskInfo(pMaskInfo));
  if (kind != FUNCTION_EFFECTINFO_BMASK && kind != FUNCTION_EFFECTINFO_COMPMASK && !bFace) return S_OK;
  std::shared_ptr<CImage> pInfoImage;
  {
    // The lock covers only creating the info image and copying its pointer. The local shared_ptr
    // then keeps the image alive while AddMaskInfo runs without the lock.
    std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
    CreateInfoImage();
    pInfoImage = m_ptrInfoImage;
  }
  if (!pInfoImage) {
    if (bFace) {
      DebugMsg("[Assert][_ChkPtrRtn_] pInfoImage is nullptr!");
      return E_POINTER;
    }
    DebugMsg("Image_AddEffectInfo Buffer ID: (%d) fail..", static_cast<int>(lBufferID));
    return E_INVALIDARG;
  }
  _ChkHrRtn_(pInfoImage->AddMaskInfo(pMaskInfo));
  return S_OK;
}

HRESULT CMasterImage::ClearEffectInfo(long long lBufferID, BaseMaskClearInfo* pMaskClearInfo) {
  _ChkPtrRtn_(pMaskClearInfo);
  const int kind = pMaskClearInfo->effectID;
  if (IsWarpKind(kind)) return E_NOTIMPL;
  std::shared_ptr<CImage> pImage;
  if (kind == FUNCTION_EFFECTINFO_BMASK) {
    // The kind alone does not prove the type, so the cast must succeed before bUseInfoMask can be
    // read.
    auto* pBrushClearInfo = dynamic_cast<BrushMaskClearInfo*>(pMaskClearInfo);
    _ChkPtrRtn_(pBrushClearInfo);
    // A brush clear reaches either the info image or the buffer's own image, never both in one
    // call, whereas adding a brush record writes to both.
    if (pBrushClearInfo->bUseInfoMask) {
      std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
      CreateInfoImage();
      pImage = m_ptrInfoImage;
    } else {
      pImage = GetImage(lBufferID);
    }
    _ChkPtrRtn_(pImage);
    _ChkHrRtn_(pImage->ClearEffectInfo(pBrushClearInfo->effectID, pBrushClearInfo));
    return S_OK;
  }
  if (kind != FUNCTION_EFFECTINFO_GMASK && kind != FUNCTION_EFFECTINFO_RAWMASK && kind != FUNCTION_EFFECTINFO_EMASK &&
      kind != FUNCTION_EFFECTINFO_CIRCLEMASK && kind != FUNCTION_EFFECTINFO_LINEARMASK)
    return E_INVALIDARG;
  pImage = GetImage(lBufferID);
  _ChkPtrRtn_(pImage);
  _ChkHrRtn_(pImage->ClearEffectInfo(pMaskClearInfo->effectID, pMaskClearInfo));
  return S_OK;
}

// A missing image counts as success here, since there is nothing to clear; the overload above and
// ClearAllEffectInfo report it as an error.
HRESULT CMasterImage::ClearEffectInfo(long long lBufferID, _FUNCTION_ID effectID, void* pParam) {
  if (IsWarpKind(effectID)) {
    _ChkPtrRtn_(pParam);
    return E_NOTIMPL;
  }
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  if (!pImage) return S_OK;
  _ChkHrRtn_(pImage->ClearEffectInfo(effectID, pParam));
  return S_OK;
}

HRESULT CMasterImage::ClearAllEffectInfo(long long lBufferID) {
  std::shared_ptr<CImage> pImage = GetImage(lBufferID);
  if (!pImage) {
    DebugMsg("Image_ClearAllEffectInfo Buffer ID: (%d) fail..", static_cast<int>(lBufferID));
    return E_INVALIDARG;
  }
  pImage->ClearAllEffectInfo();
  return S_OK;
}
