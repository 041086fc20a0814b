/*
 * Adapts four editing classes to an engine whose objects are lent out by a KeltoLoader. Calls turn
 * the caller's buffers, strokes and coordinates into the engine's structures, forward them, and
 * copy results back where the types differ. Each class holds one engine object together with the
 * loader that lent it, and the two are taken and given back as a pair through Borrow and GiveBack.
 * The selection, lasso and matting classes need Initialize before their engine calls, while
 * CPostProcessing borrows its object on first use.
 */
#include "retouch/interface/Selection.h"

#include <new>
#include <vector>

#include "retouch/loaders/ModuleInfo.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/RetouchHolders.h"

namespace {

// The view carries the buffer's own pixel pointer, so no pixels are copied here and the buffer
// must stay valid while the view is in use. Channels and format are constants, not read from the
// buffer, so the caller has to supply three-channel pixels.
KT_Image ToImage(const tagBufferData& buffer) {
  KT_Image image;
  image.width = buffer.nWidth;
  image.height = buffer.nHeight;
  image.channels = 3;
  image.stride = buffer.nStride;
  image.format = 0;
  image.pixels = buffer.pBuffer;
  return image;
}

// Same sharing of memory as ToImage. An engine call that writes through this view writes straight
// into the caller's buffer, which is how mask results get back without a copy step.
KT_AlphaImage ToAlpha(const tagBufferData& buffer) {
  KT_AlphaImage image;
  image.width = buffer.nWidth;
  image.height = buffer.nHeight;
  image.stride = buffer.nStride;
  image.pixels = buffer.pBuffer;
  return image;
}

// Covers the whole buffer: the size comes from nWidth and nHeight, and rectROI plays no part.
KT_ForegroundImage ToForeground(const tagBufferData& buffer) {
  KT_ForegroundImage image;
  image.nWidth = buffer.nWidth;
  image.nHeight = buffer.nHeight;
  image.nStride = buffer.nStride;
  image.pData = buffer.pBuffer;
  return image;
}

// Position and size come from rectROI, not from nWidth and nHeight. A rectangle with left 10, top
// 20, right 110 and bottom 70 gives a region of 100 by 50 at (10, 20). The data pointer is passed
// on as it is, without an offset for left and top. Right and bottom are exclusive, and a reversed
// rectangle would give a negative size.
KT_ForegroundROIImage ToROI(const tagBufferData& buffer) {
  KT_ForegroundROIImage image;
  image.nLeft = static_cast<int>(buffer.rectROI.left);
  image.nTop = static_cast<int>(buffer.rectROI.top);
  image.nWidth = static_cast<int>(buffer.rectROI.right - buffer.rectROI.left);
  image.nHeight = static_cast<int>(buffer.rectROI.bottom - buffer.rectROI.top);
  image.nPitch = buffer.nStride;
  image.pData = buffer.pBuffer;
  return image;
}

SelectionStroke ToStroke(const tagMagicStroke& stroke) {
  SelectionStroke out;
  out.nX = stroke.nX;
  out.nY = stroke.nY;
  out.nRadius = stroke.nRadius;
  out.bForeground = stroke.bForeground;
  // The engine gives the second flag its own meaning; it passes unchanged.
  out.bContinue = stroke.bStrokeBegin;
  out.bStrokeEnd = stroke.bStrokeEnd;
  out.nTimeStamp = stroke.llTimeStamp;
  return out;
}

KT_Point Point(int nX, int nY) {
  KT_Point point;
  point.x = nX;
  point.y = nY;
  return point;
}

// Gives an object back to the loader that lent it; the loader is dropped
// once nothing of it is held.
template <class T>
void GiveBack(std::shared_ptr<KeltoLoader>& pLoader, T*& pObject,
              HRESULT (KeltoLoader::*pfnRelease)(T*&)) {
  // The release function takes the pointer by reference and so can clear it. The next line reads
  // that pointer to learn whether the object is really gone.
  if (pObject && pLoader) ((*pLoader).*pfnRelease)(pObject);
  // Runs for an object that was never borrowed too, which makes a repeated call harmless. If the
  // release leaves the pointer set, the loader is kept, so a later attempt still goes to the
  // lender.
  if (!pObject) pLoader.reset();
}

// Makes an engine object into an empty member through the calling thread's
// loader, which is then kept as the object's lender.
template <class T>
void Borrow(std::shared_ptr<KeltoLoader>& pLender, T*& pObject, HRESULT (KeltoLoader::*pfnCreate)(T*&)) {
  // An object already held is kept along with its lender. Replacing the lender here would later
  // send the object back to a loader that did not make it.
  if (pObject) return;
  std::shared_ptr<KeltoLoader> pLoader = vxretouch::GetKeltoLoader();
  // Without a loader the members stay as they were. The callers notice this by checking the object
  // pointer afterwards, since this function reports nothing itself.
  if (!pLoader) return;
  ((*pLoader).*pfnCreate)(pObject);
  // Success is judged by the pointer, not by the HRESULT. When nothing was created, the local
  // reference to the loader simply ends here and the lender member is untouched.
  if (pObject) pLender = std::move(pLoader);
}

}  // namespace

// ---------------------------------------------------------------------------
// CMagicSelection

CMagicSelection::CMagicSelection() : m_pMagicSelection(nullptr) {}

// After a successful Uninitialize the pointer is already null and there is nothing left to
// release.
CMagicSelection::~CMagicSelection() {
  GiveBack(m_pLoader, m_pMagicSelection, &KeltoLoader::ReleaseMagicSelection);
  m_pMagicSelection = nullptr;
}

// The buffer check comes first, so a null input leaves an earlier session in place. If the
// engine's own Initialize fails, the object stays held until Uninitialize, another Initialize or
// the destructor gives it back.
HRESULT CMagicSelection::Initialize(const tagBufferData& input) {
  _ChkPtrRtn_(input.pBuffer);
  // An object left from an earlier Initialize goes back first.
  GiveBack(m_pLoader, m_pMagicSelection, &KeltoLoader::ReleaseMagicSelection);
  // Relies on the step above having cleared the pointer, because Borrow does nothing while an
  // object is held.
  Borrow(m_pLoader, m_pMagicSelection, &KeltoLoader::CreateMagicSelection);
  _ChkPtrRtn_(m_pMagicSelection);
  return m_pMagicSelection->Initialize(ToImage(input), false);
}

HRESULT CMagicSelection::Uninitialize() {
  _ChkPtrRtn_(m_pMagicSelection);
  // The engine object is shut down before it goes back, as the pointer may not be used once
  // GiveBack has run.
  m_pMagicSelection->Uninitialize();
  GiveBack(m_pLoader, m_pMagicSelection, &KeltoLoader::ReleaseMagicSelection);
  return S_OK;
}

HRESULT CMagicSelection::MagicSelect(const tagMagicStroke& stroke, tagSelectionResult& result) {
  _ChkPtrRtn_(m_pMagicSelection);
  _ChkPtrRtn_(result.mask.pBuffer);
  KT_AlphaImage mask = ToAlpha(result.mask);
  return m_pMagicSelection->MagicSelect(ToStroke(stroke), mask, result.bUpdated);
}

HRESULT CMagicSelection::ClearStrokeHistory() {
  _ChkPtrRtn_(m_pMagicSelection);
  return m_pMagicSelection->ClearStrokeHistory();
}

HRESULT CMagicSelection::GetCurrentTimeStamp(long long& llTimeStamp) {
  _ChkPtrRtn_(m_pMagicSelection);
  // int64_t and long long can be distinct types of the same width on some platforms, so a
  // reference to one may not bind to the other. The local bridges them, and it starts with the
  // caller's value so that value survives if the engine writes nothing.
  int64_t nTimeStamp = llTimeStamp;
  const HRESULT hr = m_pMagicSelection->GetCurrentTimeStamp(nTimeStamp);
  llTimeStamp = nTimeStamp;
  return hr;
}

HRESULT CMagicSelection::Undo(int nStep) {
  _ChkPtrRtn_(m_pMagicSelection);
  return m_pMagicSelection->Undo(nStep);
}

HRESULT CMagicSelection::Redo(int nStep) {
  _ChkPtrRtn_(m_pMagicSelection);
  return m_pMagicSelection->Redo(nStep);
}

// pStroke must point to at least nTotal records, since that many are read. nRecorded is not
// checked here and goes to the engine as given.
HRESULT CMagicSelection::UpdateAlphaImage(tagSelectionResult& result, const tagMagicStroke* pStroke, int nRecorded,
                                          int nTotal) {
  _ChkPtrRtn_(m_pMagicSelection);
  _ChkPtrRtn_(pStroke);
  // A negative total is the engine's to refuse; no records are made for it.
  const size_t nCount = nTotal > 0 ? static_cast<size_t>(nTotal) : 0;
  // At least one element is allocated, so the engine gets a pointer to a real record even when
  // there are none to pass. With nTotal 0 the array has one element, the loop copies nothing, and
  // the engine is still told 0.
  SelectionStroke* pKeltoStroke = new (std::nothrow) SelectionStroke[nCount ? nCount : 1];
  _ChkPtrRtnNoMemory_(pKeltoStroke);
  for (size_t i = 0; i < nCount; ++i) pKeltoStroke[i] = ToStroke(pStroke[i]);
  KT_AlphaImage mask = ToAlpha(result.mask);
  const HRESULT hr = m_pMagicSelection->UpdateAlphaImage(mask, pKeltoStroke, nRecorded, nTotal);
  // The converted records exist only for the duration of the engine call. There is no return
  // between the allocation check and this line, and one added there would leak the array.
  delete[] pKeltoStroke;
  return hr;
}

// ---------------------------------------------------------------------------
// CMagneticLasso

CMagneticLasso::CMagneticLasso() : m_pMagneticLasso(nullptr) {}

CMagneticLasso::~CMagneticLasso() {
  GiveBack(m_pLoader, m_pMagneticLasso, &KeltoLoader::ReleaseMagneticLasso);
  m_pMagneticLasso = nullptr;
}

HRESULT CMagneticLasso::Initialize(const tagBufferData& input) {
  _ChkPtrRtn_(input.pBuffer);
  GiveBack(m_pLoader, m_pMagneticLasso, &KeltoLoader::ReleaseMagneticLasso);
  Borrow(m_pLoader, m_pMagneticLasso, &KeltoLoader::CreateMagneticLasso);
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->Initialize(ToImage(input), false);
}

// Unlike the selection and matting versions, this one accepts that no object is held and still
// returns S_OK, so it can be called twice or before Initialize.
HRESULT CMagneticLasso::Uninitialize() {
  if (m_pMagneticLasso) m_pMagneticLasso->Uninitialize();
  GiveBack(m_pLoader, m_pMagneticLasso, &KeltoLoader::ReleaseMagneticLasso);
  return S_OK;
}

HRESULT CMagneticLasso::StartSelection(int nX, int nY) {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->StartSelection(Point(nX, nY));
}

// Fills only the mask part of the result; bUpdated keeps the value the caller gave it.
HRESULT CMagneticLasso::EndSelection(tagSelectionResult& result) {
  _ChkPtrRtn_(m_pMagneticLasso);
  KT_AlphaImage mask = ToAlpha(result.mask);
  return m_pMagneticLasso->EndSelection(mask);
}

HRESULT CMagneticLasso::GetCurrentTimeStamp(long long& llTimeStamp) {
  _ChkPtrRtn_(m_pMagneticLasso);
  // Same bridge between integer types as in CMagicSelection, again seeded with the caller's value.
  int64_t nTimeStamp = llTimeStamp;
  const HRESULT hr = m_pMagneticLasso->GetCurrentTimeStamp(nTimeStamp);
  llTimeStamp = nTimeStamp;
  return hr;
}

HRESULT CMagneticLasso::ComputeBoundaryToCursor(int nX, int nY, int nRadius, float fScale, long long nTimeStamp,
                                                unsigned int nFlags) {
  _ChkPtrRtn_(m_pMagneticLasso);
  const int64_t llTimeStamp = nTimeStamp;
  const uint32_t nSkipHint = nFlags;
  return m_pMagneticLasso->ComputeBoundaryToCursor(Point(nX, nY), nRadius, fScale, llTimeStamp, nSkipHint);
}

HRESULT CMagneticLasso::AddEndControlPoint(int nX, int nY) {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->AddEndControlPoint(Point(nX, nY));
}

HRESULT CMagneticLasso::DeleteEndControlPoint(int& nDstX, int& nDstY, int nCurrX, int nCurrY) {
  _ChkPtrRtn_(m_pMagneticLasso);
  // Starts at (0, 0) and is copied out whatever the engine returns. A caller should therefore test
  // the HRESULT before trusting the coordinates, as its old values are overwritten either way.
  KT_Point dst = Point(0, 0);
  const HRESULT hr = m_pMagneticLasso->DeleteEndControlPoint(dst, Point(nCurrX, nCurrY));
  nDstX = dst.x;
  nDstY = dst.y;
  return hr;
}

HRESULT CMagneticLasso::CloseBoundary() {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->CloseBoundary();
}

HRESULT CMagneticLasso::GetEditPointFromCursor(bool& bFound, tagLassoPoint& lpEditPoint, int nX, int nY,
                                               float fScale) {
  _ChkPtrRtn_(m_pMagneticLasso);
  KT_Lasso_Point point;
  const HRESULT hr = m_pMagneticLasso->GetEditPointFromCursor(bFound, point, Point(nX, nY), fScale);
  lpEditPoint.nX = point.x;
  lpEditPoint.nY = point.y;
  lpEditPoint.bControlPoint = point.isControlPoint;
  return hr;
}

HRESULT CMagneticLasso::InsertControlPointToBoundary(int nX, int nY) {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->InsertControlPointToBoundary(Point(nX, nY));
}

HRESULT CMagneticLasso::DeleteControlPoint(int nX, int nY) {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->DeleteControlPoint(Point(nX, nY));
}

HRESULT CMagneticLasso::StartMoveControl(int nX, int nY) {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->StartMoveControl(Point(nX, nY));
}

HRESULT CMagneticLasso::SetMoveDestination(int nX, int nY, long long nTimeStamp, unsigned int nFlags) {
  _ChkPtrRtn_(m_pMagneticLasso);
  const int64_t llTimeStamp = nTimeStamp;
  const uint32_t nSkipHint = nFlags;
  return m_pMagneticLasso->SetMoveDestination(Point(nX, nY), llTimeStamp, nSkipHint);
}

HRESULT CMagneticLasso::EndMoveControl() {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->EndMoveControl();
}

HRESULT CMagneticLasso::GetBoundaryLength(int& nLength) {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->GetBoundaryLength(nLength);
}

// The caller provides the array and must size it beforehand from GetBoundaryLength. The length is
// asked for again here, so the boundary must not grow between the two calls: if it now has 5
// points, 5 entries of plpPath are written.
HRESULT CMagneticLasso::GetBoundary(tagLassoPoint* plpPath) {
  _ChkPtrRtn_(m_pMagneticLasso);
  _ChkPtrRtn_(plpPath);
  int nLength = 0;
  m_pMagneticLasso->GetBoundaryLength(nLength);
  // A negative count would wrap to a huge array size: nothing is copied.
  if (nLength < 0) nLength = 0;
  // A zero-length array allocation still yields a non-null pointer, so an empty boundary passes
  // the check below and the loop copies nothing.
  KT_Lasso_Point* pPath = new (std::nothrow) KT_Lasso_Point[nLength];
  _ChkPtrRtn_(pPath);
  const HRESULT hr = m_pMagneticLasso->GetBoundary(pPath);
  for (int i = 0; i < nLength; ++i) {
    // Copied field by field because the engine's point and the caller's are separate types, so no
    // shared memory layout is assumed.
    plpPath[i].nX = pPath[i].x;
    plpPath[i].nY = pPath[i].y;
    plpPath[i].bControlPoint = pPath[i].isControlPoint;
  }
  delete[] pPath;
  return hr;
}

HRESULT CMagneticLasso::IsClosed(bool& bClosed) {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->IsClosed(bClosed);
}

HRESULT CMagneticLasso::ClearSelection() {
  _ChkPtrRtn_(m_pMagneticLasso);
  return m_pMagneticLasso->ClearSelection();
}

// ---------------------------------------------------------------------------
// CAlphaMatting

CAlphaMatting::CAlphaMatting() : m_pAlphaMatting(nullptr) {}

CAlphaMatting::~CAlphaMatting() {
  GiveBack(m_pLoader, m_pAlphaMatting, &KeltoLoader::ReleaseAlphaMatting);
  m_pAlphaMatting = nullptr;
}

// All pointer checks run before the old object is given back, so a missing buffer does not end a
// session already under way.
HRESULT CAlphaMatting::Initialize(const tagBufferData& input, const tagBufferData& foreImage,
                                  const tagBufferData& alphaImage, float fScale) {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(foreImage.pBuffer);
  _ChkPtrRtn_(alphaImage.pBuffer);
  GiveBack(m_pLoader, m_pAlphaMatting, &KeltoLoader::ReleaseAlphaMatting);
  Borrow(m_pLoader, m_pAlphaMatting, &KeltoLoader::CreateAlphaMatting);
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->Initialize(ToImage(input), ToAlpha(alphaImage), fScale);
}

HRESULT CAlphaMatting::Uninitialize() {
  _ChkPtrRtn_(m_pAlphaMatting);
  m_pAlphaMatting->UnInitialize();
  GiveBack(m_pLoader, m_pAlphaMatting, &KeltoLoader::ReleaseAlphaMatting);
  return S_OK;
}

HRESULT CAlphaMatting::StartStroke(int nStrokeType) {
  _ChkPtrRtn_(m_pAlphaMatting);
  // Both ends of the range are accepted. The test depends on STROKE_ADD and STROKE_BACKGROUND
  // being the lowest and highest stroke types, so a type added outside them would be refused until
  // this line changes.
  if (nStrokeType < STROKE_ADD || nStrokeType > STROKE_BACKGROUND) return E_INVALIDARG;
  const KT_MaskStrokeType eType = nStrokeType;
  return m_pAlphaMatting->StartStroke(eType);
}

HRESULT CAlphaMatting::UpdateStroke(int nX, int nY, int nRadius, int nViewWidth, int nViewHeight,
                                    tagBufferData& strokeMask) {
  _ChkPtrRtn_(m_pAlphaMatting);
  // The new point goes in before the mask is requested; the other way round, the mask would lag
  // one point behind the cursor.
  m_pAlphaMatting->UpdateStroke(nX, nY, nRadius);
  KT_StrokeMaskROIImage mask;
  mask.nViewWidth = nViewWidth;
  mask.nViewHeight = nViewHeight;
  mask.nLeft = static_cast<int>(strokeMask.rectROI.left);
  mask.nTop = static_cast<int>(strokeMask.rectROI.top);
  // Only the position comes from rectROI here; the size is that of the buffer, unlike in ToROI.
  // With left 40, top 30 and a 200 by 100 buffer, the mask is 200 by 100 at (40, 30), whatever
  // right and bottom say.
  mask.nWidth = strokeMask.nWidth;
  mask.nHeight = strokeMask.nHeight;
  mask.nPitch = strokeMask.nStride;
  mask.pData = strokeMask.pBuffer;
  return m_pAlphaMatting->GetViewCurrentOneStrokeMask(mask);
}

HRESULT CAlphaMatting::EndStroke(float) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->EndStroke();
}

HRESULT CAlphaMatting::Undo(float, int nStep) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->Undo(nStep);
}

HRESULT CAlphaMatting::Redo(float, int nStep) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->Redo(nStep);
}

HRESULT CAlphaMatting::CanUndo(int nStep, bool& bCanUndo) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->CanUndo(nStep, bCanUndo);
}

HRESULT CAlphaMatting::CanRedo(int nStep, bool& bCanRedo) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->CanRedo(nStep, bCanRedo);
}

// The scale is not stored. The engine receives one with every UpdateViewROIImages call, so this
// only reports whether an object is held.
HRESULT CAlphaMatting::ChangeScale(float) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return S_OK;
}

HRESULT CAlphaMatting::UpdateViewROIImages(float fScale, tagBufferData& foreImage, tagBufferData& alphaImage) {
  _ChkPtrRtn_(m_pAlphaMatting);
  KT_ForegroundROIImage fore = ToROI(foreImage);
  KT_AlphaROIImage alpha = ToROI(alphaImage);
  // Run has to precede the two fetches that follow, which read out its results. Its region is
  // taken from the foreground rectangle alone, so the caller should give both buffers matching
  // rectangles.
  m_pAlphaMatting->Run(fScale, fore.nLeft, fore.nTop, fore.nWidth, fore.nHeight);
  m_pAlphaMatting->GetViewROIImage(fore);
  return m_pAlphaMatting->GetAlphaMattingMask(alpha);
}

HRESULT CAlphaMatting::InformConfirmOrRestore(AlphaMatting_Finish_Mode) { return S_OK; }

// Works on the whole foreground and alpha buffers, with sizes from nWidth and nHeight, whereas
// UpdateViewROIImages works on rectangles. Restore builds its views the same way.
HRESULT CAlphaMatting::Confirm(tagBufferData& foreImage, tagBufferData& alphaImage) {
  _ChkPtrRtn_(m_pAlphaMatting);
  KT_ForegroundImage fore = ToForeground(foreImage);
  KT_AlphaImage alpha = ToAlpha(alphaImage);
  return m_pAlphaMatting->Confirm(fore, alpha);
}

HRESULT CAlphaMatting::Restore(tagBufferData& foreImage, tagBufferData& alphaImage) {
  _ChkPtrRtn_(m_pAlphaMatting);
  KT_ForegroundImage fore = ToForeground(foreImage);
  KT_AlphaImage alpha = ToAlpha(alphaImage);
  return m_pAlphaMatting->Restore(fore, alpha);
}

HRESULT CAlphaMatting::SetNotifyWnd(void* pWindow) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->SetNotifyWnd(pWindow);
}

HRESULT CAlphaMatting::GetConfirmProgress(int& nProgress) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->GetConfirmProgress(nProgress);
}

HRESULT CAlphaMatting::SetCallbackConfirmCompleteContext(void* pContext) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->SetCallbackConfirmCompleteContext(pContext);
}

// The callback and its context are set by separate calls on the object currently held. This class
// keeps no copy of either, so it cannot apply them again after another Initialize.
HRESULT CAlphaMatting::SetCallbackConfirmComplete(void (*pfnCallback)(void*)) {
  _ChkPtrRtn_(m_pAlphaMatting);
  return m_pAlphaMatting->SetCallbackConfirmComplete(pfnCallback);
}

// ---------------------------------------------------------------------------
// CPostProcessing

CPostProcessing::CPostProcessing() : m_pPostProcessing(nullptr) {}

CPostProcessing::~CPostProcessing() {
  GiveBack(m_pLoader, m_pPostProcessing, &KeltoLoader::ReleasePostProcessing);
  m_pPostProcessing = nullptr;
}

// There is no Initialize in this class, so each operation calls this first. The first success
// borrows the object, later calls find it held and return S_OK at once, and a failed attempt is
// simply tried again next time.
HRESULT CPostProcessing::m_fnCreate() {
  Borrow(m_pLoader, m_pPostProcessing, &KeltoLoader::CreatePostProcessing);
  _ChkPtrRtn_(m_pPostProcessing);
  return S_OK;
}

HRESULT CPostProcessing::RefineForeground(const tagBufferData& input, const tagBufferData& alpha,
                                          tagBufferData& foreground) {
  const HRESULT hr = m_fnCreate();
  // Negative HRESULT values mean failure. Returning here keeps the null object pointer from being
  // used below.
  if (hr < 0) return hr;
  KT_ForegroundImage fore = ToForeground(foreground);
  return m_pPostProcessing->RefineForeground(ToImage(input), ToAlpha(alpha), fore);
}

HRESULT CPostProcessing::ApplyFeather(const tagBufferData& input, tagBufferData& output) {
  const HRESULT hr = m_fnCreate();
  if (hr < 0) return hr;
  KT_AlphaImage out = ToAlpha(output);
  // Input and output are both passed as alpha views. The last argument is fixed at 2, so callers
  // cannot vary it.
  return m_pPostProcessing->ApplyFeather(ToAlpha(input), out, 2);
}
