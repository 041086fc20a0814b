// Selection tools that leave the work to the selection engine: magic
// selection, magnetic lasso, alpha matting and mask post-processing. Each
// holds at most one engine object, made and given back through the owner's
// selection-engine loader. The loader that lent the object is kept with it,
// so the object goes back to its own loader whichever thread ends the tool,
// and a tool destroyed while it still holds an object gives it back.
#pragma once

#include <memory>

#include "retouch/loaders/KeltoBoundary.h"
#include "retouch/effect/masks/SelectionTool.h"

class KeltoLoader;

enum AlphaMatting_Finish_Mode : int32_t {
  ALPHAMATTING_CONFIRM = 0,
  ALPHAMATTING_RESTORE = 1,
};

class CMagicSelection {
 public:
  CMagicSelection();
  virtual ~CMagicSelection();

  HRESULT Initialize(const tagBufferData& input);
  HRESULT Uninitialize();
  HRESULT MagicSelect(const tagMagicStroke& stroke, tagSelectionResult& result);
  HRESULT ClearStrokeHistory();
  HRESULT GetCurrentTimeStamp(long long& llTimeStamp);
  HRESULT Undo(int nStep);
  HRESULT Redo(int nStep);
  HRESULT UpdateAlphaImage(tagSelectionResult& result, const tagMagicStroke* pStroke, int nRecorded, int nTotal);

 private:
  IMagicSelection* m_pMagicSelection;
  std::shared_ptr<KeltoLoader> m_pLoader;
};

class CMagneticLasso {
 public:
  CMagneticLasso();
  virtual ~CMagneticLasso();

  HRESULT Initialize(const tagBufferData& input);
  HRESULT Uninitialize();
  HRESULT StartSelection(int nX, int nY);
  HRESULT EndSelection(tagSelectionResult& result);
  HRESULT GetCurrentTimeStamp(long long& llTimeStamp);
  HRESULT ComputeBoundaryToCursor(int nX, int nY, int nRadius, float fScale, long long nTimeStamp,
                                  unsigned int nFlags);
  HRESULT AddEndControlPoint(int nX, int nY);
  HRESULT DeleteEndControlPoint(int& nDstX, int& nDstY, int nCurrX, int nCurrY);
  HRESULT CloseBoundary();
  HRESULT GetEditPointFromCursor(bool& bFound, tagLassoPoint& lpEditPoint, int nX, int nY, float fScale);
  HRESULT InsertControlPointToBoundary(int nX, int nY);
  HRESULT DeleteControlPoint(int nX, int nY);
  HRESULT StartMoveControl(int nX, int nY);
  HRESULT SetMoveDestination(int nX, int nY, long long nTimeStamp, unsigned int nFlags);
  HRESULT EndMoveControl();
  HRESULT GetBoundaryLength(int& nLength);
  HRESULT GetBoundary(tagLassoPoint* plpPath);
  HRESULT IsClosed(bool& bClosed);
  HRESULT ClearSelection();

 private:
  ISmartLasso* m_pMagneticLasso;
  std::shared_ptr<KeltoLoader> m_pLoader;
};

class CAlphaMatting {
 public:
  CAlphaMatting();
  virtual ~CAlphaMatting();

  HRESULT Initialize(const tagBufferData& input, const tagBufferData& foreImage, const tagBufferData& alphaImage,
                     float fScale);
  HRESULT Uninitialize();
  HRESULT StartStroke(int nStrokeType);
  HRESULT UpdateStroke(int nX, int nY, int nRadius, int nViewWidth, int nViewHeight, tagBufferData& strokeMask);
  HRESULT EndStroke(float fScale);
  HRESULT Undo(float fScale, int nStep);
  HRESULT Redo(float fScale, int nStep);
  HRESULT CanUndo(int nStep, bool& bCanUndo);
  HRESULT CanRedo(int nStep, bool& bCanRedo);
  HRESULT ChangeScale(float fScale);
  HRESULT UpdateViewROIImages(float fScale, tagBufferData& foreImage, tagBufferData& alphaImage);
  HRESULT InformConfirmOrRestore(AlphaMatting_Finish_Mode eMode);
  HRESULT Confirm(tagBufferData& foreImage, tagBufferData& alphaImage);
  HRESULT Restore(tagBufferData& foreImage, tagBufferData& alphaImage);
  HRESULT SetNotifyWnd(void* pWindow);
  HRESULT GetConfirmProgress(int& nProgress);
  HRESULT SetCallbackConfirmCompleteContext(void* pContext);
  HRESULT SetCallbackConfirmComplete(void (*pfnCallback)(void*));

 private:
  ISoftMasking* m_pAlphaMatting;
  std::shared_ptr<KeltoLoader> m_pLoader;
};

class CPostProcessing {
 public:
  CPostProcessing();
  virtual ~CPostProcessing();

  HRESULT RefineForeground(const tagBufferData& input, const tagBufferData& alpha, tagBufferData& foreground);
  HRESULT ApplyFeather(const tagBufferData& input, tagBufferData& output);

 private:
  HRESULT m_fnCreate();

  IPostProcessing* m_pPostProcessing;
  std::shared_ptr<KeltoLoader> m_pLoader;
};
