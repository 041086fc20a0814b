/*
 * Forwards the matting tool's operations to the engine object in m_pObject, repacking
 * tagSelectData records into the engine's own image structs on the way. Only pixel pointers are
 * handed over, so the engine reads and writes the caller's buffers directly. Initialize comes
 * first because it acquires the object; without one, the forwarding methods return E_POINTER. A
 * stroke then runs through StartStroke, UpdateStroke and EndStroke, after which
 * UpdateViewROIImages computes and fetches the picture.
 */
#include "AlphaMatting.h"

#include "ModuleLog.h"

namespace selkit {

namespace {

// The size comes from the edges, not from nWidth and nHeight: nLeft 100 and nRight 740 give a
// width of 640. A record must therefore have its edges set, which is why AlphaMat_Confirm fills
// nRight and nBottom before its call.
KT_ForegroundROIImage ToROIImage(const tagSelectData& data) {
  KT_ForegroundROIImage image;
  image.nLeft = static_cast<int>(data.nLeft);
  image.nTop = static_cast<int>(data.nTop);
  image.nWidth = static_cast<int>(data.nRight - data.nLeft);
  image.nHeight = static_cast<int>(data.nBottom - data.nTop);
  image.nPitch = data.nStride;
  image.pData = data.pBuffer;
  return image;
}

// Describes a whole image: the size is taken from nWidth and nHeight, and the edges are ignored.
KT_AlphaImage ToAlphaImage(const tagSelectData& data) {
  KT_AlphaImage alpha;
  alpha.width = data.nWidth;
  alpha.height = data.nHeight;
  alpha.stride = data.nStride;
  alpha.pixels = data.pBuffer;
  return alpha;
}

KT_ForegroundImage ToForegroundImage(const tagSelectData& data) {
  KT_ForegroundImage fore;
  fore.nWidth = data.nWidth;
  fore.nHeight = data.nHeight;
  fore.nStride = data.nStride;
  fore.pData = data.pBuffer;
  return fore;
}

}  // namespace

// The null check shared by the forwarding methods: it prints the missing object's name, and the
// caller turns the null into E_POINTER.
ISoftMasking* CAlphaMatting::m_fnObject() const {
  if (!m_pObject) PrintNullPointer(Traits::kName);
  return m_pObject;
}

HRESULT CAlphaMatting::Initialize(KeltoLoader* pKeltoLoader, const tagSelectData& input,
                                  const tagSelectData& alphaImage, float fScale) {
  const char* szMissing = !pKeltoLoader         ? "pKeltoLoader"
                          : !input.pBuffer      ? "input.pBuffer"
                          : !alphaImage.pBuffer ? "alphaImage.pBuffer"
                                                : nullptr;
  // Tested before the loader is touched, so a missing mask array, as after a failed allocation in
  // AlphaMat_Initialize, loads nothing.
  if (szMissing) {
    PrintNullPointer(szMissing);
    return E_POINTER;
  }
  // A failed load is printed as the loader's own call, and the tool goes on
  // with the object of an earlier initialisation if it has one.
  const HRESULT hrLoad = pKeltoLoader->m_fnLoadKelto();
  if (hrLoad < 0) {
    PrintFailedCall("m_fnLoadKelto()", hrLoad);
  } else {
    AcquireObject(*pKeltoLoader);
  }
  ISoftMasking* pSoftMasking = m_fnObject();
  if (!pSoftMasking) return E_POINTER;
  KT_Image image;
  image.width = input.nWidth;
  image.height = input.nHeight;
  // Fixed at 4 whatever the record says, so the input must have 4 bytes a pixel;
  // AlphaMat_Initialize refuses other sources.
  image.channels = 4;
  image.stride = input.nStride;
  image.format = 1;
  image.pixels = input.pBuffer;
  return pSoftMasking->Initialize(image, ToAlphaImage(alphaImage), fScale);
}

HRESULT CAlphaMatting::Uninitialize(KeltoLoader* pKeltoLoader) {
  if (!pKeltoLoader) {
    PrintNullPointer("pKeltoLoader");
    return E_POINTER;
  }
  ISoftMasking* pSoftMasking = m_fnObject();
  if (!pSoftMasking) return E_POINTER;
  // The engine shuts down first, while the object still exists; only then does the loader take it
  // back.
  pSoftMasking->UnInitialize();
  return pKeltoLoader->ReleaseAlphaMatting(m_pObject);
}

HRESULT CAlphaMatting::StartStroke(int nStrokeType) {
  ISoftMasking* pSoftMasking = m_fnObject();
  if (!pSoftMasking) return E_POINTER;
  // The cast lets one comparison reject both ends: -1 becomes 4294967295, so only 0 to 3 pass.
  if (static_cast<unsigned>(nStrokeType) > 3u) return E_INVALIDARG;
  const KT_MaskStrokeType eType = nStrokeType;
  return pSoftMasking->StartStroke(eType);
}

// Adds the point to the stroke, then has the engine draw the current stroke into strokeMask. The
// view size is that of the whole scaled source, while the mask covers only the visible region: a
// 4000 × 3000 source at scale 0.25 gives a 1000 × 750 view, in which nLeft and nTop place the
// mask.
HRESULT CAlphaMatting::UpdateStroke(int nX, int nY, int nViewWidth, int nViewHeight, int nRadius,
                                    tagSelectData& strokeMask) {
  ISoftMasking* pSoftMasking = m_fnObject();
  if (!pSoftMasking) return E_POINTER;
  pSoftMasking->UpdateStroke(nX, nY, nRadius);
  KT_StrokeMaskROIImage mask;
  mask.nViewWidth = nViewWidth;
  mask.nViewHeight = nViewHeight;
  mask.nLeft = static_cast<int>(strokeMask.nLeft);
  mask.nTop = static_cast<int>(strokeMask.nTop);
  mask.nWidth = strokeMask.nWidth;
  mask.nHeight = strokeMask.nHeight;
  mask.nPitch = strokeMask.nStride;
  mask.pData = strokeMask.pBuffer;
  return pSoftMasking->GetViewCurrentOneStrokeMask(mask);
}

HRESULT CAlphaMatting::EndStroke(float) {
  ISoftMasking* pSoftMasking = m_fnObject();
  return pSoftMasking ? pSoftMasking->EndStroke() : E_POINTER;
}

HRESULT CAlphaMatting::UpdateViewROIImages(float fScale, tagSelectData& foreImage, tagSelectData& alphaImage) {
  ISoftMasking* pSoftMasking = m_fnObject();
  if (!pSoftMasking) return E_POINTER;
  KT_ForegroundROIImage fore = ToROIImage(foreImage);
  KT_AlphaROIImage alpha = ToROIImage(alphaImage);
  // Run must precede both fetches, which read its result. It gets only the foreground's region, so
  // both records must describe the same one, as those from MakeViewRecords do.
  pSoftMasking->Run(fScale, fore.nLeft, fore.nTop, fore.nWidth, fore.nHeight);
  pSoftMasking->GetViewROIImage(fore);
  return pSoftMasking->GetAlphaMattingMask(alpha);
}

// Fetches the matte without a Run. The given size replaces the one derived from the edges;
// position and pitch still come from alphaImage.
HRESULT CAlphaMatting::GetAlphaMattingMask(int nWidth, int nHeight, tagSelectData& alphaImage) {
  ISoftMasking* pSoftMasking = m_fnObject();
  if (!pSoftMasking) return E_POINTER;
  KT_AlphaROIImage alpha = ToROIImage(alphaImage);
  alpha.nWidth = nWidth;
  alpha.nHeight = nHeight;
  return pSoftMasking->GetAlphaMattingMask(alpha);
}

// The scale is unused; StepAndShow redraws the region afterwards.
HRESULT CAlphaMatting::Undo(float, int nStep) {
  ISoftMasking* pSoftMasking = m_fnObject();
  return pSoftMasking ? pSoftMasking->Undo(nStep) : E_POINTER;
}

HRESULT CAlphaMatting::Redo(float, int nStep) {
  ISoftMasking* pSoftMasking = m_fnObject();
  return pSoftMasking ? pSoftMasking->Redo(nStep) : E_POINTER;
}

// Without an object bCanUndo is left unset, so read it only on success.
HRESULT CAlphaMatting::CanUndo(int nStep, bool& bCanUndo) {
  ISoftMasking* pSoftMasking = m_fnObject();
  return pSoftMasking ? pSoftMasking->CanUndo(nStep, bCanUndo) : E_POINTER;
}

HRESULT CAlphaMatting::CanRedo(int nStep, bool& bCanRedo) {
  ISoftMasking* pSoftMasking = m_fnObject();
  return pSoftMasking ? pSoftMasking->CanRedo(nStep, bCanRedo) : E_POINTER;
}

// No scale is kept here: UpdateViewROIImages receives it with every call.
HRESULT CAlphaMatting::ChangeScale(float) { return S_OK; }

HRESULT CAlphaMatting::InformConfirmOrRestore(AlphaMatting_Finish_Mode) { return S_OK; }

HRESULT CAlphaMatting::Confirm(tagSelectData& foreImage, tagSelectData& alphaImage) {
  ISoftMasking* pSoftMasking = m_fnObject();
  if (!pSoftMasking) return E_POINTER;
  KT_AlphaImage alpha = ToAlphaImage(alphaImage);
  // Planar foregrounds need the engine's split overload, where one stride serves all three planes.
  if (foreImage.bPlanar) {
    KT_ForegroundSplitImage fore;
    fore.nWidth = foreImage.nWidth;
    fore.nHeight = foreImage.nHeight;
    fore.nStride = foreImage.nStride;
    fore.pPlanes[0] = foreImage.pPlane1;
    fore.pPlanes[1] = foreImage.pPlane2;
    fore.pPlanes[2] = foreImage.pPlane3;
    return pSoftMasking->Confirm(fore, alpha);
  }
  KT_ForegroundImage fore = ToForegroundImage(foreImage);
  return pSoftMasking->Confirm(fore, alpha);
}

HRESULT CAlphaMatting::Restore(tagSelectData& foreImage, tagSelectData& alphaImage) {
  ISoftMasking* pSoftMasking = m_fnObject();
  if (!pSoftMasking) return E_POINTER;
  KT_ForegroundImage fore = ToForegroundImage(foreImage);
  KT_AlphaImage alpha = ToAlphaImage(alphaImage);
  return pSoftMasking->Restore(fore, alpha);
}

HRESULT CAlphaMatting::SetNotifyWnd(void* pWindow) {
  ISoftMasking* pSoftMasking = m_fnObject();
  return pSoftMasking ? pSoftMasking->SetNotifyWnd(pWindow) : E_POINTER;
}

HRESULT CAlphaMatting::GetConfirmProgress(int& nProgress) {
  ISoftMasking* pSoftMasking = m_fnObject();
  return pSoftMasking ? pSoftMasking->GetConfirmProgress(nProgress) : E_POINTER;
}

HRESULT CAlphaMatting::SetCallbackConfirmCompleteContext(void* pContext) {
  ISoftMasking* pSoftMasking = m_fnObject();
  return pSoftMasking ? pSoftMasking->SetCallbackConfirmCompleteContext(pContext) : E_POINTER;
}

HRESULT CAlphaMatting::SetCallbackConfirmComplete(void (*pfnCallback)(void*)) {
  ISoftMasking* pSoftMasking = m_fnObject();
  return pSoftMasking ? pSoftMasking->SetCallbackConfirmComplete(pfnCallback) : E_POINTER;
}

}  // namespace selkit
