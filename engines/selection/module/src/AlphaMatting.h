// The module's wrapper of the selection engine's soft masking: a soft-edged
// matte painted with foreground and background strokes. It turns the
// module's records into the engine's and passes the engine's answers back;
// the images the display keeps are the module's (AlphaMatCalls.cpp).
#pragma once

#include <cstdint>

#include "KeltoLoader.h"
#include "SelectData.h"
#include "ToolWrappers.h"

// How a matting session ends; no operation reads the value.
enum AlphaMatting_Finish_Mode : int32_t {
  ALPHAMATTING_CONFIRM = 0,
  ALPHAMATTING_RESTORE = 1,
};

namespace selkit {

// Every operation that needs the engine object and holds none prints the
// "m_pAlphaMatting" missing-pointer line and answers E_POINTER; Initialize,
// ChangeScale and InformConfirmOrRestore do not test it.
class CAlphaMatting : public KeltoTool<ISoftMasking> {
 public:
  // Loads the engine, makes a fresh object (one held before is given back
  // first) and initialises it on the source, always described to the engine
  // as 4-channel BGRA, and the matte. E_POINTER (printed) for a missing
  // loader, source or matte pixels, or when no object can be had; a failed
  // load goes on with an object already held.
  HRESULT Initialize(KeltoLoader* pKeltoLoader, const tagSelectData& input, const tagSelectData& alphaImage,
                     float fScale);
  // The engine's UnInitialize, then the object given back through the
  // loader (the release's result is returned). The loader is tested first.
  HRESULT Uninitialize(KeltoLoader* pKeltoLoader);
  // Kinds 0 to 3 (add, subtract, definite foreground, definite background);
  // any other, negative ones included, E_INVALIDARG.
  HRESULT StartStroke(int nStrokeType);
  // Records the brush point (source pixels), then has the engine draw the
  // stroke so far into strokeMask, scaled to a view of nViewWidth ×
  // nViewHeight and shifted by the mask's region origin. The drawing's
  // result is returned.
  HRESULT UpdateStroke(int nX, int nY, int nViewWidth, int nViewHeight, int nRadius, tagSelectData& strokeMask);
  HRESULT EndStroke(float fScale);
  // Runs the matting over foreImage's region at fScale, then reads the view
  // colours (matte as alpha) into foreImage and the matte into alphaImage,
  // both over their own regions. The matte's result is returned.
  HRESULT UpdateViewROIImages(float fScale, tagSelectData& foreImage, tagSelectData& alphaImage);
  // The matte of alphaImage's region origin, nWidth × nHeight, into its pixels.
  HRESULT GetAlphaMattingMask(int nWidth, int nHeight, tagSelectData& alphaImage);
  HRESULT Undo(float fScale, int nStep);
  HRESULT Redo(float fScale, int nStep);
  HRESULT CanUndo(int nStep, bool& bCanUndo);
  HRESULT CanRedo(int nStep, bool& bCanRedo);
  // The engine takes the scale with each run: nothing to tell it. S_OK.
  HRESULT ChangeScale(float fScale);
  HRESULT InformConfirmOrRestore(AlphaMatting_Finish_Mode eMode);
  // The engine's own full-size hand-out; on this platform it refuses both.
  HRESULT Confirm(tagSelectData& foreImage, tagSelectData& alphaImage);
  HRESULT Restore(tagSelectData& foreImage, tagSelectData& alphaImage);
  HRESULT SetNotifyWnd(void* pWindow);
  HRESULT GetConfirmProgress(int& nProgress);
  HRESULT SetCallbackConfirmCompleteContext(void* pContext);
  HRESULT SetCallbackConfirmComplete(void (*pfnCallback)(void*));

 private:
  // The engine object, or null with its missing-pointer line printed.
  ISoftMasking* m_fnObject() const;
};

}  // namespace selkit
