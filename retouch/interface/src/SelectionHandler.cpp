/*
 * Forwards selection-tool calls to the objects that do the work and hands their HRESULT back
 * unchanged. Mask and path calls go through m_effects; the others reach a tool object held as a
 * member of m_handler. Nothing is checked, locked, logged or stored at this level, so argument
 * rules and call order are whatever the receiving object enforces. Other results travel through
 * reference or pointer parameters straight into the caller's variables. Whatever must last between
 * calls, such as strokes or boundary points, has to live in the receiving objects.
 */
#include "retouch/interface/SelectionHandler.h"

#include "retouch/interface/EffectHandler.h"

// No points are delivered here, just a count in nLength. Selection_GetSelectionLinePoint takes no
// mask, so it has to draw on state the receiver already holds; the two calls belong together,
// count first.
HRESULT CSelectionToolSlots::Selection_MaskToPoint(const tagBufferData& mask, int& nLength) {
  return m_effects.SelectionMaskToPoint(mask, nLength);
}

// The destination pointer comes without a capacity, so the arguments cannot tell the receiver how
// many points fit. The caller has to size the array beforehand.
HRESULT CSelectionToolSlots::Selection_GetSelectionLinePoint(tagSelectionLine* pslPath) {
  return m_effects.SelectionGetSelectionLinePoint(pslPath);
}

// In this direction the length is an input and stands ahead of the path, because the pointer alone
// does not say how many points follow. The hit test below uses the same order.
HRESULT CSelectionToolSlots::Selection_PointToMask(int nLength, tagSelectionLine* pslPath, tagBufferData& mask, bool bInverse) {
  return m_effects.SelectionPointToMask(nLength, pslPath, mask, bInverse);
}

HRESULT CSelectionToolSlots::Selection_CombineChannel(const tagBufferData& inputBGR, const tagBufferData& inputAlpha, tagBufferData& output) {
  return m_effects.SelectionCombineChannel(inputBGR, inputAlpha, output);
}

// nOperation and pSetting are passed on uninterpreted. pSetting is untyped, so the compiler cannot
// catch a structure that does not belong to the chosen operation; the caller must keep the two
// matched.
HRESULT CSelectionToolSlots::Selection_MaskOperation(const tagBufferData& mask1, const tagBufferData& mask2, int nOperation, void* pSetting, tagBufferData& output) {
  return m_effects.SelectionMaskOperation(mask1, mask2, nOperation, pSetting, output);
}

HRESULT CSelectionToolSlots::Selection_GetMaskROI(const tagBufferData& mask, tagROI& roi) {
  return m_effects.SelectionGetMaskROI(mask, roi);
}

// The answer is in bHit and not in the HRESULT, so a miss and a failed test are different
// outcomes: check the HRESULT before reading bHit.
HRESULT CSelectionToolSlots::Selection_LinePointHitTest(int nLength, tagSelectionLine* pslPath, int nX, int nY, bool& bHit) {
  return m_effects.SelectionLinePointHitTest(nLength, pslPath, nX, nY, bHit);
}

// Despite the shared prefix, this call and Selection_RefineForeground go to m_PostProcessing in
// the handler, not to m_effects.
HRESULT CSelectionToolSlots::Selection_ApplyFeather(const tagBufferData& input, tagBufferData& output) {
  return m_handler.m_PostProcessing.ApplyFeather(input, output);
}

HRESULT CSelectionToolSlots::Selection_RefineForeground(const tagBufferData& input, const tagBufferData& alpha, tagBufferData& foreground) {
  return m_handler.m_PostProcessing.RefineForeground(input, alpha, foreground);
}

// Each tool object has its own Initialize and Uninitialize. This call starts nothing here for the
// lasso, matting or brush objects, which are reached through their own pairs.
HRESULT CSelectionToolSlots::Magic_Initialize(const tagBufferData& input) {
  return m_handler.m_MagicSelection.Initialize(input);
}

HRESULT CSelectionToolSlots::Magic_Uninitialize() {
  return m_handler.m_MagicSelection.Uninitialize();
}

HRESULT CSelectionToolSlots::Magic_MagicSelect(const tagMagicStroke& stroke, tagSelectionResult& result) {
  return m_handler.m_MagicSelection.MagicSelect(stroke, result);
}

HRESULT CSelectionToolSlots::Magic_ClearStrokeHistory() {
  return m_handler.m_MagicSelection.ClearStrokeHistory();
}

// This stamp comes from m_MagicSelection, while MagLasso_GetCurrentTimeStamp asks a different
// object. Nothing here relates the two, so do not hand a stamp from one tool to the other.
HRESULT CSelectionToolSlots::Magic_GetCurrentTimeStamp(long long& llTimeStamp) {
  return m_handler.m_MagicSelection.GetCurrentTimeStamp(llTimeStamp);
}

HRESULT CSelectionToolSlots::Magic_Undo(int nStep) {
  return m_handler.m_MagicSelection.Undo(nStep);
}

HRESULT CSelectionToolSlots::Magic_Redo(int nStep) {
  return m_handler.m_MagicSelection.Redo(nStep);
}

// The stroke is a pointer here, where Magic_MagicSelect takes a reference, so a caller can express
// "no stroke"; a null is passed on as it is.
HRESULT CSelectionToolSlots::Magic_UpdateAlphaImage(tagSelectionResult& result, const tagMagicStroke* pStroke, int nRecorded, int nTotal) {
  return m_handler.m_MagicSelection.UpdateAlphaImage(result, pStroke, nRecorded, nTotal);
}

HRESULT CSelectionToolSlots::MagLasso_Initialize(const tagBufferData& input) {
  return m_handler.m_MagneticLasso.Initialize(input);
}

HRESULT CSelectionToolSlots::MagLasso_Uninitialize() {
  return m_handler.m_MagneticLasso.Uninitialize();
}

HRESULT CSelectionToolSlots::MagLasso_StartSelection(int nX, int nY) {
  return m_handler.m_MagneticLasso.StartSelection(nX, nY);
}

HRESULT CSelectionToolSlots::MagLasso_EndSelection(tagSelectionResult& result) {
  return m_handler.m_MagneticLasso.EndSelection(result);
}

HRESULT CSelectionToolSlots::MagLasso_GetCurrentTimeStamp(long long& llTimeStamp) {
  return m_handler.m_MagneticLasso.GetCurrentTimeStamp(llTimeStamp);
}

HRESULT CSelectionToolSlots::MagLasso_ComputeBoundaryToCursor(int nX, int nY, int nRadius, float fScale, long long nTimeStamp, unsigned int nFlags) {
  return m_handler.m_MagneticLasso.ComputeBoundaryToCursor(nX, nY, nRadius, fScale, nTimeStamp, nFlags);
}

HRESULT CSelectionToolSlots::MagLasso_AddEndControlPoint(int nX, int nY) {
  return m_handler.m_MagneticLasso.AddEndControlPoint(nX, nY);
}

// The output references come before the inputs, and all four are ints, so swapped variables still
// compile. Passing the cursor position first would let the receiver overwrite it.
HRESULT CSelectionToolSlots::MagLasso_DeleteEndControlPoint(int& nDstX, int& nDstY, int nCurrX, int nCurrY) {
  return m_handler.m_MagneticLasso.DeleteEndControlPoint(nDstX, nDstY, nCurrX, nCurrY);
}

HRESULT CSelectionToolSlots::MagLasso_CloseBoundary() {
  return m_handler.m_MagneticLasso.CloseBoundary();
}

HRESULT CSelectionToolSlots::MagLasso_GetEditPointFromCursor(bool& bFound, tagLassoPoint& lpEditPoint, int nX, int nY, float fScale) {
  return m_handler.m_MagneticLasso.GetEditPointFromCursor(bFound, lpEditPoint, nX, nY, fScale);
}

HRESULT CSelectionToolSlots::MagLasso_InsertControlPointToBoundary(int nX, int nY) {
  return m_handler.m_MagneticLasso.InsertControlPointToBoundary(nX, nY);
}

HRESULT CSelectionToolSlots::MagLasso_DeleteControlPoint(int nX, int nY) {
  return m_handler.m_MagneticLasso.DeleteControlPoint(nX, nY);
}

// A move is spread over this call, MagLasso_SetMoveDestination and MagLasso_EndMoveControl. No
// handle links them, so the lasso object itself has to remember which point is moving.
HRESULT CSelectionToolSlots::MagLasso_StartMoveControl(int nX, int nY) {
  return m_handler.m_MagneticLasso.StartMoveControl(nX, nY);
}

HRESULT CSelectionToolSlots::MagLasso_SetMoveDestination(int nX, int nY, long long nTimeStamp, unsigned int nFlags) {
  return m_handler.m_MagneticLasso.SetMoveDestination(nX, nY, nTimeStamp, nFlags);
}

HRESULT CSelectionToolSlots::MagLasso_EndMoveControl() {
  return m_handler.m_MagneticLasso.EndMoveControl();
}

// Length and points are fetched by separate calls, and MagLasso_GetBoundary gets a bare pointer.
// The boundary must not change in between: an array sized for 120 points no longer matches once
// another point has been inserted.
HRESULT CSelectionToolSlots::MagLasso_GetBoundaryLength(int& nLength) {
  return m_handler.m_MagneticLasso.GetBoundaryLength(nLength);
}

HRESULT CSelectionToolSlots::MagLasso_GetBoundary(tagLassoPoint* plpPath) {
  return m_handler.m_MagneticLasso.GetBoundary(plpPath);
}

HRESULT CSelectionToolSlots::MagLasso_IsClosed(bool& bClosed) {
  return m_handler.m_MagneticLasso.IsClosed(bClosed);
}

HRESULT CSelectionToolSlots::MagLasso_ClearSelection() {
  return m_handler.m_MagneticLasso.ClearSelection();
}

// Takes a mask where the magic and magnetic tools take an input image. Both are tagBufferData, so
// the compiler accepts the wrong one; Manual_Initialize is like this call.
HRESULT CSelectionToolSlots::BasicLasso_Initialize(const tagBufferData& mask) {
  return m_handler.m_BasicLasso.Initialize(mask);
}

HRESULT CSelectionToolSlots::BasicLasso_Uninitialize() {
  return m_handler.m_BasicLasso.Uninitialize();
}

HRESULT CSelectionToolSlots::BasicLasso_AddPoint(int nX, int nY) {
  return m_handler.m_BasicLasso.AddPoint(nX, nY);
}

HRESULT CSelectionToolSlots::BasicLasso_EndSelection(tagSelectionResult& result) {
  return m_handler.m_BasicLasso.EndSelection(result);
}

HRESULT CSelectionToolSlots::BasicLasso_GetBoundaryLength(int& nLength) {
  return m_handler.m_BasicLasso.GetBoundaryLength(nLength);
}

HRESULT CSelectionToolSlots::BasicLasso_GetBoundary(tagLassoPoint* plpPath) {
  return m_handler.m_BasicLasso.GetBoundary(plpPath);
}

HRESULT CSelectionToolSlots::BasicLasso_ClearSelection() {
  return m_handler.m_BasicLasso.ClearSelection();
}

HRESULT CSelectionToolSlots::AlphaMat_Initialize(const tagBufferData& input, const tagBufferData& foreImage, const tagBufferData& alphaImage, float fScale) {
  return m_handler.m_AlphaMatting.Initialize(input, foreImage, alphaImage, fScale);
}

HRESULT CSelectionToolSlots::AlphaMat_Uninitialize() {
  return m_handler.m_AlphaMatting.Uninitialize();
}

HRESULT CSelectionToolSlots::AlphaMat_StartStroke(int nStrokeType) {
  return m_handler.m_AlphaMatting.StartStroke(nStrokeType);
}

HRESULT CSelectionToolSlots::AlphaMat_UpdateStroke(int nX, int nY, int nRadius, int nViewWidth, int nViewHeight, tagBufferData& strokeMask) {
  return m_handler.m_AlphaMatting.UpdateStroke(nX, nY, nRadius, nViewWidth, nViewHeight, strokeMask);
}

HRESULT CSelectionToolSlots::AlphaMat_EndStroke(float fScale) {
  return m_handler.m_AlphaMatting.EndStroke(fScale);
}

// The scale comes first here and in AlphaMat_Redo, while AlphaMat_CanUndo starts with the step
// count. The types convert silently: arguments 1 and 0.5f, meant as one step at half scale, would
// arrive as scale 1.0 and step 0.
HRESULT CSelectionToolSlots::AlphaMat_Undo(float fScale, int nStep) {
  return m_handler.m_AlphaMatting.Undo(fScale, nStep);
}

HRESULT CSelectionToolSlots::AlphaMat_Redo(float fScale, int nStep) {
  return m_handler.m_AlphaMatting.Redo(fScale, nStep);
}

HRESULT CSelectionToolSlots::AlphaMat_CanUndo(int nStep, bool& bCanUndo) {
  return m_handler.m_AlphaMatting.CanUndo(nStep, bCanUndo);
}

HRESULT CSelectionToolSlots::AlphaMat_CanRedo(int nStep, bool& bCanRedo) {
  return m_handler.m_AlphaMatting.CanRedo(nStep, bCanRedo);
}

HRESULT CSelectionToolSlots::AlphaMat_ChangeScale(float fScale) {
  return m_handler.m_AlphaMatting.ChangeScale(fScale);
}

HRESULT CSelectionToolSlots::AlphaMat_UpdateViewROIImages(float fScale, tagBufferData& foreImage, tagBufferData& alphaImage) {
  return m_handler.m_AlphaMatting.UpdateViewROIImages(fScale, foreImage, alphaImage);
}

HRESULT CSelectionToolSlots::AlphaMat_InformConfirmOrRestore(AlphaMatting_Finish_Mode eMode) {
  return m_handler.m_AlphaMatting.InformConfirmOrRestore(eMode);
}

HRESULT CSelectionToolSlots::AlphaMat_Confirm(tagBufferData& foreImage, tagBufferData& alphaImage) {
  return m_handler.m_AlphaMatting.Confirm(foreImage, alphaImage);
}

HRESULT CSelectionToolSlots::AlphaMat_Restore(tagBufferData& foreImage, tagBufferData& alphaImage) {
  return m_handler.m_AlphaMatting.Restore(foreImage, alphaImage);
}

HRESULT CSelectionToolSlots::AlphaMat_SetNotifyWnd(void* pWindow) {
  return m_handler.m_AlphaMatting.SetNotifyWnd(pWindow);
}

HRESULT CSelectionToolSlots::AlphaMat_GetConfirmProgress(int& nProgress) {
  return m_handler.m_AlphaMatting.GetConfirmProgress(nProgress);
}

// The context and the function are registered by separate calls. Setting the context first avoids
// a moment in which the new function is registered with the old context.
HRESULT CSelectionToolSlots::AlphaMat_SetCallbackConfirmCompleteContext(void* pContext) {
  return m_handler.m_AlphaMatting.SetCallbackConfirmCompleteContext(pContext);
}

HRESULT CSelectionToolSlots::AlphaMat_SetCallbackConfirmComplete(void (*pfnCallback)(void*)) {
  return m_handler.m_AlphaMatting.SetCallbackConfirmComplete(pfnCallback);
}

HRESULT CSelectionToolSlots::Manual_Initialize(const tagBufferData& mask) {
  return m_handler.m_ManualBrush.Initialize(mask);
}

HRESULT CSelectionToolSlots::Manual_Uninitialize() {
  return m_handler.m_ManualBrush.Uninitialize();
}

// There are no start and end calls as in the matting tool; bNewStroke on an update marks where a
// stroke begins.
HRESULT CSelectionToolSlots::Manual_UpdateStroke(int nX, int nY, int nRadius, bool bNewStroke, bool bForeground, tagBufferData& output) {
  return m_handler.m_ManualBrush.UpdateStroke(nX, nY, nRadius, bNewStroke, bForeground, output);
}
