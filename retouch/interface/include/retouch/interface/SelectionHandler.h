// The retouch core object's selection tools: one of each engine-backed or
// own tool, reached through ISelectionTool (below), whose slots call each
// tool unchanged. The mask and outline calls go to the effect handler
// instead.
#pragma once

#include "retouch/interface/Selection.h"
#include "retouch/effect/masks/SelectionTool.h"

class CEffectHandler;

// The tools themselves; the slots below call them. Built in this order,
// destroyed in the reverse one.
class CSelectionHandler {
 public:
  CMagicSelection m_MagicSelection;
  CMagneticLasso m_MagneticLasso;
  CBasicLasso m_BasicLasso;
  CAlphaMatting m_AlphaMatting;
  CManualBrush m_ManualBrush;
  CPostProcessing m_PostProcessing;
};

// The selection-tool interface of the retouch core object, reached by the
// name "ISelectionTool". Slot order is the interface's contract.
class ISelectionTool {
 public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  virtual HRESULT Selection_MaskToPoint(const tagBufferData& mask, int& nLength) = 0;
  virtual HRESULT Selection_GetSelectionLinePoint(tagSelectionLine* pslPath) = 0;
  virtual HRESULT Selection_PointToMask(int nLength, tagSelectionLine* pslPath, tagBufferData& mask,
                                        bool bInverse) = 0;
  virtual HRESULT Selection_CombineChannel(const tagBufferData& inputBGR, const tagBufferData& inputAlpha,
                                           tagBufferData& output) = 0;
  virtual HRESULT Selection_MaskOperation(const tagBufferData& mask1, const tagBufferData& mask2, int nOperation,
                                          void* pSetting, tagBufferData& output) = 0;
  virtual HRESULT Selection_GetMaskROI(const tagBufferData& mask, tagROI& roi) = 0;
  virtual HRESULT Selection_LinePointHitTest(int nLength, tagSelectionLine* pslPath, int nX, int nY,
                                             bool& bHit) = 0;
  virtual HRESULT Selection_ApplyFeather(const tagBufferData& input, tagBufferData& output) = 0;
  virtual HRESULT Selection_RefineForeground(const tagBufferData& input, const tagBufferData& alpha,
                                             tagBufferData& foreground) = 0;
  virtual HRESULT Magic_Initialize(const tagBufferData& input) = 0;
  virtual HRESULT Magic_Uninitialize() = 0;
  virtual HRESULT Magic_MagicSelect(const tagMagicStroke& stroke, tagSelectionResult& result) = 0;
  virtual HRESULT Magic_ClearStrokeHistory() = 0;
  virtual HRESULT Magic_GetCurrentTimeStamp(long long& llTimeStamp) = 0;
  virtual HRESULT Magic_Undo(int nStep) = 0;
  virtual HRESULT Magic_Redo(int nStep) = 0;
  virtual HRESULT Magic_UpdateAlphaImage(tagSelectionResult& result, const tagMagicStroke* pStroke,
                                         int nRecorded, int nTotal) = 0;
  virtual HRESULT MagLasso_Initialize(const tagBufferData& input) = 0;
  virtual HRESULT MagLasso_Uninitialize() = 0;
  virtual HRESULT MagLasso_StartSelection(int nX, int nY) = 0;
  virtual HRESULT MagLasso_EndSelection(tagSelectionResult& result) = 0;
  virtual HRESULT MagLasso_GetCurrentTimeStamp(long long& llTimeStamp) = 0;
  virtual HRESULT MagLasso_ComputeBoundaryToCursor(int nX, int nY, int nRadius, float fScale,
                                                   long long nTimeStamp, unsigned int nFlags) = 0;
  virtual HRESULT MagLasso_AddEndControlPoint(int nX, int nY) = 0;
  virtual HRESULT MagLasso_DeleteEndControlPoint(int& nDstX, int& nDstY, int nCurrX, int nCurrY) = 0;
  virtual HRESULT MagLasso_CloseBoundary() = 0;
  virtual HRESULT MagLasso_GetEditPointFromCursor(bool& bFound, tagLassoPoint& lpEditPoint, int nX, int nY,
                                                  float fScale) = 0;
  virtual HRESULT MagLasso_InsertControlPointToBoundary(int nX, int nY) = 0;
  virtual HRESULT MagLasso_DeleteControlPoint(int nX, int nY) = 0;
  virtual HRESULT MagLasso_StartMoveControl(int nX, int nY) = 0;
  virtual HRESULT MagLasso_SetMoveDestination(int nX, int nY, long long nTimeStamp, unsigned int nFlags) = 0;
  virtual HRESULT MagLasso_EndMoveControl() = 0;
  virtual HRESULT MagLasso_GetBoundaryLength(int& nLength) = 0;
  virtual HRESULT MagLasso_GetBoundary(tagLassoPoint* plpPath) = 0;
  virtual HRESULT MagLasso_IsClosed(bool& bClosed) = 0;
  virtual HRESULT MagLasso_ClearSelection() = 0;
  virtual HRESULT BasicLasso_Initialize(const tagBufferData& mask) = 0;
  virtual HRESULT BasicLasso_Uninitialize() = 0;
  virtual HRESULT BasicLasso_AddPoint(int nX, int nY) = 0;
  virtual HRESULT BasicLasso_EndSelection(tagSelectionResult& result) = 0;
  virtual HRESULT BasicLasso_GetBoundaryLength(int& nLength) = 0;
  virtual HRESULT BasicLasso_GetBoundary(tagLassoPoint* plpPath) = 0;
  virtual HRESULT BasicLasso_ClearSelection() = 0;
  virtual HRESULT AlphaMat_Initialize(const tagBufferData& input, const tagBufferData& foreImage,
                                      const tagBufferData& alphaImage, float fScale) = 0;
  virtual HRESULT AlphaMat_Uninitialize() = 0;
  virtual HRESULT AlphaMat_StartStroke(int nStrokeType) = 0;
  virtual HRESULT AlphaMat_UpdateStroke(int nX, int nY, int nRadius, int nViewWidth, int nViewHeight,
                                        tagBufferData& strokeMask) = 0;
  virtual HRESULT AlphaMat_EndStroke(float fScale) = 0;
  virtual HRESULT AlphaMat_Undo(float fScale, int nStep) = 0;
  virtual HRESULT AlphaMat_Redo(float fScale, int nStep) = 0;
  virtual HRESULT AlphaMat_CanUndo(int nStep, bool& bCanUndo) = 0;
  virtual HRESULT AlphaMat_CanRedo(int nStep, bool& bCanRedo) = 0;
  virtual HRESULT AlphaMat_ChangeScale(float fScale) = 0;
  virtual HRESULT AlphaMat_UpdateViewROIImages(float fScale, tagBufferData& foreImage,
                                               tagBufferData& alphaImage) = 0;
  virtual HRESULT AlphaMat_InformConfirmOrRestore(AlphaMatting_Finish_Mode eMode) = 0;
  virtual HRESULT AlphaMat_Confirm(tagBufferData& foreImage, tagBufferData& alphaImage) = 0;
  virtual HRESULT AlphaMat_Restore(tagBufferData& foreImage, tagBufferData& alphaImage) = 0;
  virtual HRESULT AlphaMat_SetNotifyWnd(void* pWindow) = 0;
  virtual HRESULT AlphaMat_GetConfirmProgress(int& nProgress) = 0;
  virtual HRESULT AlphaMat_SetCallbackConfirmCompleteContext(void* pContext) = 0;
  virtual HRESULT AlphaMat_SetCallbackConfirmComplete(void (*pfnCallback)(void*)) = 0;
  virtual HRESULT Manual_Initialize(const tagBufferData& mask) = 0;
  virtual HRESULT Manual_Uninitialize() = 0;
  virtual HRESULT Manual_UpdateStroke(int nX, int nY, int nRadius, bool bNewStroke, bool bForeground,
                                      tagBufferData& output) = 0;

 protected:
  ~ISelectionTool() = default;
};

// ISelectionTool over a selection handler and an effect handler; the retouch
// core object carries one and hands it out for "ISelectionTool". No lock, no
// state: every slot answers what the tool answered.
class CSelectionToolSlots : public ISelectionTool {
 public:
  CSelectionToolSlots(CSelectionHandler& handler, CEffectHandler& effects)
      : m_handler(handler), m_effects(effects) {}
  virtual ~CSelectionToolSlots() = default;

  long AddRef() override { return 0; }
  long Release() override { return 0; }
  HRESULT Selection_MaskToPoint(const tagBufferData& mask, int& nLength) override;
  HRESULT Selection_GetSelectionLinePoint(tagSelectionLine* pslPath) override;
  HRESULT Selection_PointToMask(int nLength, tagSelectionLine* pslPath, tagBufferData& mask,
                                bool bInverse) override;
  HRESULT Selection_CombineChannel(const tagBufferData& inputBGR, const tagBufferData& inputAlpha,
                                   tagBufferData& output) override;
  HRESULT Selection_MaskOperation(const tagBufferData& mask1, const tagBufferData& mask2, int nOperation,
                                  void* pSetting, tagBufferData& output) override;
  HRESULT Selection_GetMaskROI(const tagBufferData& mask, tagROI& roi) override;
  HRESULT Selection_LinePointHitTest(int nLength, tagSelectionLine* pslPath, int nX, int nY,
                                     bool& bHit) override;
  HRESULT Selection_ApplyFeather(const tagBufferData& input, tagBufferData& output) override;
  HRESULT Selection_RefineForeground(const tagBufferData& input, const tagBufferData& alpha,
                                     tagBufferData& foreground) override;
  HRESULT Magic_Initialize(const tagBufferData& input) override;
  HRESULT Magic_Uninitialize() override;
  HRESULT Magic_MagicSelect(const tagMagicStroke& stroke, tagSelectionResult& result) override;
  HRESULT Magic_ClearStrokeHistory() override;
  HRESULT Magic_GetCurrentTimeStamp(long long& llTimeStamp) override;
  HRESULT Magic_Undo(int nStep) override;
  HRESULT Magic_Redo(int nStep) override;
  HRESULT Magic_UpdateAlphaImage(tagSelectionResult& result, const tagMagicStroke* pStroke, int nRecorded,
                                 int nTotal) override;
  HRESULT MagLasso_Initialize(const tagBufferData& input) override;
  HRESULT MagLasso_Uninitialize() override;
  HRESULT MagLasso_StartSelection(int nX, int nY) override;
  HRESULT MagLasso_EndSelection(tagSelectionResult& result) override;
  HRESULT MagLasso_GetCurrentTimeStamp(long long& llTimeStamp) override;
  HRESULT MagLasso_ComputeBoundaryToCursor(int nX, int nY, int nRadius, float fScale, long long nTimeStamp,
                                           unsigned int nFlags) override;
  HRESULT MagLasso_AddEndControlPoint(int nX, int nY) override;
  HRESULT MagLasso_DeleteEndControlPoint(int& nDstX, int& nDstY, int nCurrX, int nCurrY) override;
  HRESULT MagLasso_CloseBoundary() override;
  HRESULT MagLasso_GetEditPointFromCursor(bool& bFound, tagLassoPoint& lpEditPoint, int nX, int nY,
                                          float fScale) override;
  HRESULT MagLasso_InsertControlPointToBoundary(int nX, int nY) override;
  HRESULT MagLasso_DeleteControlPoint(int nX, int nY) override;
  HRESULT MagLasso_StartMoveControl(int nX, int nY) override;
  HRESULT MagLasso_SetMoveDestination(int nX, int nY, long long nTimeStamp, unsigned int nFlags) override;
  HRESULT MagLasso_EndMoveControl() override;
  HRESULT MagLasso_GetBoundaryLength(int& nLength) override;
  HRESULT MagLasso_GetBoundary(tagLassoPoint* plpPath) override;
  HRESULT MagLasso_IsClosed(bool& bClosed) override;
  HRESULT MagLasso_ClearSelection() override;
  HRESULT BasicLasso_Initialize(const tagBufferData& mask) override;
  HRESULT BasicLasso_Uninitialize() override;
  HRESULT BasicLasso_AddPoint(int nX, int nY) override;
  HRESULT BasicLasso_EndSelection(tagSelectionResult& result) override;
  HRESULT BasicLasso_GetBoundaryLength(int& nLength) override;
  HRESULT BasicLasso_GetBoundary(tagLassoPoint* plpPath) override;
  HRESULT BasicLasso_ClearSelection() override;
  HRESULT AlphaMat_Initialize(const tagBufferData& input, const tagBufferData& foreImage,
                              const tagBufferData& alphaImage, float fScale) override;
  HRESULT AlphaMat_Uninitialize() override;
  HRESULT AlphaMat_StartStroke(int nStrokeType) override;
  HRESULT AlphaMat_UpdateStroke(int nX, int nY, int nRadius, int nViewWidth, int nViewHeight,
                                tagBufferData& strokeMask) override;
  HRESULT AlphaMat_EndStroke(float fScale) override;
  HRESULT AlphaMat_Undo(float fScale, int nStep) override;
  HRESULT AlphaMat_Redo(float fScale, int nStep) override;
  HRESULT AlphaMat_CanUndo(int nStep, bool& bCanUndo) override;
  HRESULT AlphaMat_CanRedo(int nStep, bool& bCanRedo) override;
  HRESULT AlphaMat_ChangeScale(float fScale) override;
  HRESULT AlphaMat_UpdateViewROIImages(float fScale, tagBufferData& foreImage, tagBufferData& alphaImage) override;
  HRESULT AlphaMat_InformConfirmOrRestore(AlphaMatting_Finish_Mode eMode) override;
  HRESULT AlphaMat_Confirm(tagBufferData& foreImage, tagBufferData& alphaImage) override;
  HRESULT AlphaMat_Restore(tagBufferData& foreImage, tagBufferData& alphaImage) override;
  HRESULT AlphaMat_SetNotifyWnd(void* pWindow) override;
  HRESULT AlphaMat_GetConfirmProgress(int& nProgress) override;
  HRESULT AlphaMat_SetCallbackConfirmCompleteContext(void* pContext) override;
  HRESULT AlphaMat_SetCallbackConfirmComplete(void (*pfnCallback)(void*)) override;
  HRESULT Manual_Initialize(const tagBufferData& mask) override;
  HRESULT Manual_Uninitialize() override;
  HRESULT Manual_UpdateStroke(int nX, int nY, int nRadius, bool bNewStroke, bool bForeground,
                              tagBufferData& output) override;

 private:
  CSelectionHandler& m_handler;
  CEffectHandler& m_effects;
};
