// The selection module's object: the connection to the buffer allocator,
// the loader of the selection engine, one wrapper per selection tool and
// the latest selection that the tools draw into.
//
// Script calls answer failures with a result code, None or the unchanged
// mask, never by raising; the "[Assert]" lines on standard output say what
// failed. An object is used from one script thread at a time: a call that
// arrives while another one runs on another thread (the interpreter lock
// given up around the engine or the pixel work) is refused with E_FAIL or
// None and touches nothing. Open, Close and GetLastErrorHr touch only the
// calling thread's last error and are never refused.
#pragma once

#include <cstdint>

#include "buffers/QELImageBuffer.h"
#include "buffers/TLSErrorCode.h"

typedef struct _object PyObject;

#ifndef SWIG
#include <functional>
#include <mutex>

#include "support/OneCall.h"

#include "AlphaMatting.h"
#include "BasicLasso.h"
#include "KeltoLoader.h"
#include "MagicSelectionWrapper.h"
#include "MagicWandWrapper.h"
#include "ManualBrush.h"
#include "PostProcessingWrapper.h"
#include "SelectData.h"
#include "MaskForms.h"
#include "ToolWrappers.h"
#include "MagneticLasso.h"

class IBufferAllocator;
#endif

#ifndef SWIG
// The first line of a call on the object: `answer` (E_FAIL or null) when
// another thread's call holds it.
#define SELKIT_ONE_CALL_OR(answer)                                          \
  const vxsupport::OneCall oneCall_(m_csCall);                              \
  if (!oneCall_) {                                                          \
    dprintf("[PySelectionKit] busy with a call on another thread");         \
    return answer;                                                          \
  }
#endif

class PySelectionKit {
 public:
  // Never fails: a plug-in that did not load leaves its pointer null, and
  // the operations that make buffers then answer None.
  PySelectionKit();
  virtual ~PySelectionKit();
#ifndef SWIG
  PySelectionKit(const PySelectionKit&) = delete;
  PySelectionKit& operator=(const PySelectionKit&) = delete;
#endif

  // Gives everything back: the masks, the tools' engine objects, the
  // engine library, the held buffers and the allocator. Always S_OK.
  HRESULT Uninitialize();
  HRESULT Open();
  // Frees the calling thread's last-error cell.
  HRESULT Close();
  // The calling thread's last stored code; S_OK when none was stored.
  HRESULT GetLastErrorHr();

  PyObject* Selection_MaskToPoint(CQELImageBuffer* pMaskBuffer, bool bGetContour = false);
  CQELImageBuffer* Selection_PointToMask(PyObject* pPyoLines, int nWidth, int nHeight, bool bInv);
  CQELImageBuffer* Selection_MaskCorrection(CQELImageBuffer* pMaskBuffer, PyObject* pPyoSetting);
  HRESULT Selection_Initialize(CQELImageBuffer* pImageBuffer, PyObject* pPyoMaskLine, bool bSelectAlpha = false);
  HRESULT Selection_Uninitialize();
  CQELImageBuffer* Selection_MagicSelect(PyObject* pPyoPoints, int nRadius, bool bForeground, bool bAutoEdge,
                                         bool bEdgeSnap, bool bClear);
  HRESULT Selection_ClearStrokeHistory();
  HRESULT Selection_Undo(int nStep);
  HRESULT Selection_Redo(int nStep);
  HRESULT MagicWand_Initialize(CQELImageBuffer* pImageBuffer, PyObject* pPyoMaskLine);
  HRESULT MagicWand_Uninitialize();
  CQELImageBuffer* MagicWand_Apply(int nX, int nY, float fTolerance, bool bContinuous, bool bAntiAliasing,
                                   int nMergeMode, bool bClear);
  HRESULT MagLasso_Initialize(CQELImageBuffer* pImageBuffer, PyObject* pPyoMaskLine, bool bSelectAlpha = false);
  HRESULT MagLasso_Uninitialize();
  HRESULT MagLasso_StartSelection(int nX, int nY, bool bNew);
  CQELImageBuffer* MagLasso_EndSelection(int nMode);
  HRESULT MagLasso_MouseMove(PyObject* pPyoPoints, int nRadius, float fScale);
  HRESULT MagLasso_AddEndControlPoint(int nX, int nY);
  PyObject* MagLasso_DeleteEndControlPoint(int nX, int nY);
  HRESULT MagLasso_ClearSelection();
  HRESULT MagLasso_CloseBoundary();
  PyObject* MagLasso_GetEditPointFromCursor(int nX, int nY, float fScale);
  HRESULT MagLasso_InsertControlPointToBoundary(int nX, int nY);
  HRESULT MagLasso_DeleteControlPoint(int nX, int nY);
  HRESULT MagLasso_StartMoveControl(int nX, int nY);
  HRESULT MagLasso_SetMoveDestination(int nX, int nY);
  HRESULT MagLasso_EndMoveControl();
  PyObject* MagLasso_GetLassoPoints();
  HRESULT BasicLasso_Initialize(PyObject* pPyoMaskLine, int nWidth, int nHeight);
  HRESULT BasicLasso_Uninitialize();
  HRESULT BasicLasso_StartSelection(int nX, int nY, bool bNew);
  CQELImageBuffer* BasicLasso_EndSelection(int nMode);
  HRESULT BasicLasso_ClearSelection();
  PyObject* BasicLasso_GetLassoPoints();
  CQELImageBuffer* AlphaMat_Initialize(CQELImageBuffer* pSrcBuffer, PyObject* pPyoMaskLine, float fViewScale,
                                       PyObject* pPyoViewROI, bool bMaskInvert, CQELImageBuffer* pMaskBuffer);
  HRESULT AlphaMat_Uninitialize();
  CQELImageBuffer* AlphaMat_StartStroke(int nX, int nY, int nRadius, int nStrokeType = 0);
  CQELImageBuffer* AlphaMat_UpdateStroke(int nX, int nY, int nRadius);
  CQELImageBuffer* AlphaMat_EndStroke(float fScale, PyObject* pPyoViewROI);
  CQELImageBuffer* AlphaMat_Undo(float fScale, PyObject* pPyoViewROI, int nStep);
  CQELImageBuffer* AlphaMat_Redo(float fScale, PyObject* pPyoViewROI, int nStep);
  CQELImageBuffer* AlphaMat_UpdateViewROIImages(float fScale);
  CQELImageBuffer* AlphaMat_Commit(float fScale, PyObject* pPyoViewROI);
  HRESULT AlphaMat_Confirm();
  CQELImageBuffer* AlphaMat_GetConfirmedResult(bool bCrop = true);
  CQELImageBuffer* AlphaMat_GetConfirmedMask();
  CQELImageBuffer* AlphaMat_GetForeBufferROI(PyObject* pPyoROI);
  HRESULT AlphaMat_SetForeBufferROI(CQELImageBuffer* pForeBuffer);
  CQELImageBuffer* AlphaMat_UpdateFastBG(float fScale, PyObject* pPyoViewROI, bool bUpdate = true);
  HRESULT Manual_Initialize(PyObject* pPyoMaskLine, int nWidth, int nHeight);
  HRESULT Manual_Uninitialize();
  CQELImageBuffer* Manual_UpdateStroke(PyObject* pPyoPoints, int nRadius, bool bNewStroke, bool bForeground,
                                       bool bClear);
  PyObject* CompressMask(CQELImageBuffer* pMaskBuffer, int nCompressType);
  CQELImageBuffer* DeCompressMask(PyObject* data, int nWidth, int nHeight, int nBytesPerPixel, int nCompressType);

#ifndef SWIG
  // Stores hr as the calling thread's last error: S_OK, or E_POINTER
  // (printed) when the thread's cell cannot be made.
  static HRESULT m_fnSetLastErrorHr(HRESULT hr);
  HRESULT m_fnLoadBufferAllocator();
  HRESULT m_fnFreeBufferAllocator();
  // The latest selection from a script list of runs, drawn with
  // bMaskInvert; S_OK and nothing changed while the working size is 0.
  HRESULT m_fnSetSelectionResultMaskData(PyObject* pPyoMaskLine, bool bMaskInvert);
  // The rectangle of the pixels whose first byte is set (all four 0 when
  // none is); E_FAIL for a missing buffer, pixels or row table.
  // The editor's "LensCrt" and "CrpRte" settings applied to a 1-byte mask:
  // the lens warp into a work mask of the input's size, then the crop and
  // rotation into output (of m_fnGetMaskCorrectOutputWidthHeight's size).
  HRESULT m_fnMaskCorrection(PyObject* pPyoMaskCorrect, const selkit::tagSelectData& input,
                             const selkit::tagSelectData& output);
  // The corrected mask's size: the input's, or the "CrpRct" width and
  // height (0 or absent: the input's). E_INVALIDARG (printed) for a
  // negative one, E_POINTER (printed) without settings.
  static HRESULT m_fnGetMaskCorrectOutputWidthHeight(PyObject* pPyoMaskCorrect, int nInputWidth, int nInputHeight,
                                                     int& nOutputWidth, int& nOutputHeight);
  static HRESULT m_fnGetSelectionMaskBoundBox(CQELImageBuffer* pBuffer, int& nLeft, int& nTop, int& nWidth,
                                              int& nHeight);

  // Test and tool access.
  IBufferAllocator* BufferAllocator() const { return m_pBufferAllocator; }
  selkit::KeltoLoader& Loader() { return m_KeltoLoader; }
  const selkit::tagSelectResult& LatestSelection() const { return m_LatestSelectionResult; }
  void SetWorkingSize(int32_t nWidth, int32_t nHeight) {
    m_nWorkingWidth = nWidth;
    m_nWorkingHeight = nHeight;
  }

 private:
  // Frees the latest mask's array. Whatever frees or replaces that array
  // goes through here: the manual brush, which paints it in place, lets go
  // of it too.
  void m_fnFreeLatestMask();
  // Zeroes the working width × working height bytes of the latest mask (no
  // more than its array holds).
  void m_fnClearLatestMask();
  // A new 1-byte buffer holding the latest mask, or null (the allocator's
  // failure printed).
  CQELImageBuffer* m_fnCopyLatestMask();
  // Whether a tool may run over the latest mask: the mask is of the working
  // size and, when the tool holds an engine object, of the size of the image
  // that object holds. A tool without one writes nothing (its wrapper
  // refuses the call, printed).
  template <class Tool>
  bool m_fnLatestMaskFits(const Tool& tool) const {
    return m_fnLatestMaskFits(tool.ImageSize(), tool.Object() != nullptr);
  }
  bool m_fnLatestMaskFits(const selkit::ToolImageSize& tool, bool bObjectHeld) const;
  // The lassos' result: a zeroed working-size mask that `fill` draws the
  // lasso into, combined with the latest selection by nMode, copied into a
  // new 1-byte buffer; the latest selection is not changed. A latest mask
  // of another size is not read: the union and intersection then give the
  // lasso region alone (printed). Null without the allocator, the memory
  // or a working size.
  CQELImageBuffer* m_fnEndLassoSelection(int nMode, const std::function<void(selkit::tagSelectResult&)>& fill);

  // Held by every call but Open, Close and GetLastErrorHr for its whole run
  // (SELKIT_ONE_CALL_OR); recursive, since a call may make another on its
  // own thread. The destructor waits for it, the interpreter lock given up
  // meanwhile. The tool calls give up the interpreter lock while they work,
  // so a second script thread can reach the object mid-call: without this
  // lock both would share the tools, the latest mask and the held buffers
  // (one freeing or replacing what the other is writing). Such a call is
  // refused instead, and the object's own release waits for the running
  // one rather than freeing under it.
  std::recursive_mutex m_csCall;
  IBufferAllocator* m_pBufferAllocator = nullptr;
  void* m_hBufferAllocatorLib = nullptr;
  CQELImageBuffer* m_pSrcImageBuffer = nullptr;
  CQELImageBuffer* m_pDstAlphaImage = nullptr;
  CQELImageBuffer* m_pDstForeImage = nullptr;
  CQELImageBuffer* m_pAlphaMatViewOri = nullptr;
  selkit::tagSelectData m_AlphaMatViewFore;
  selkit::tagSelectData m_AlphaMatViewMask;
  selkit::tagSelectData m_AlphaMatStrokeMask;
  int64_t m_AlphaMatViewROI[4] = {0, 0, 0, 0};
  float m_fViewScale = 1.0f;
  int32_t m_nWorkingWidth = 0;
  int32_t m_nWorkingHeight = 0;
  selkit::tagSelectResult m_LatestSelectionResult;

 public:
  selkit::KeltoLoader m_KeltoLoader;
  selkit::CSelectionTool m_SelectionTool;
  selkit::CMagicSelection m_MagicSelection;
  selkit::CMagicWand m_MagicWand;
  selkit::CMagneticLasso m_MagneticLasso;
  selkit::CBasicLasso m_BasicLasso;
  selkit::CManualBrush m_ManualBrush;
  selkit::CAlphaMatting m_AlphaMatting;
  selkit::CPostProcessing m_PostProcessing;
#endif  // SWIG
};
