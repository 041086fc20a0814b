// The tool operations the module does not carry yet. Each answers as the
// tool does while it holds no engine object or mask: the engine-backed
// ones name their missing object, results are E_POINTER or None.
#include "PySelectionKit.h"

using namespace selkit;

namespace {

HRESULT NoObject(const char* szName) {
  PrintNullPointer(szName);
  return E_POINTER;
}

template <class T>
T* NoResult(const char* szName) {
  PrintNullPointer(szName);
  return nullptr;
}

constexpr const char kMatting[] = "m_pAlphaMatting";

}  // namespace

CQELImageBuffer* PySelectionKit::AlphaMat_Initialize(CQELImageBuffer*, PyObject*, float, PyObject*, bool,
                                                     CQELImageBuffer*) {
  return NoResult<CQELImageBuffer>(kMatting);
}
HRESULT PySelectionKit::AlphaMat_Uninitialize() { return NoObject(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_StartStroke(int, int, int, int) { return NoResult<CQELImageBuffer>(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_UpdateStroke(int, int, int) { return NoResult<CQELImageBuffer>(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_EndStroke(float, PyObject*) { return NoResult<CQELImageBuffer>(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_Undo(float, PyObject*, int) { return NoResult<CQELImageBuffer>(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_Redo(float, PyObject*, int) { return NoResult<CQELImageBuffer>(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_UpdateViewROIImages(float) { return NoResult<CQELImageBuffer>(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_Commit(float, PyObject*) { return NoResult<CQELImageBuffer>(kMatting); }
HRESULT PySelectionKit::AlphaMat_Confirm() { return NoObject(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_GetConfirmedResult(bool) { return NoResult<CQELImageBuffer>(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_GetConfirmedMask() { return NoResult<CQELImageBuffer>(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_GetForeBufferROI(PyObject*) { return NoResult<CQELImageBuffer>(kMatting); }
HRESULT PySelectionKit::AlphaMat_SetForeBufferROI(CQELImageBuffer*) { return NoObject(kMatting); }
CQELImageBuffer* PySelectionKit::AlphaMat_UpdateFastBG(float, PyObject*, bool) {
  return NoResult<CQELImageBuffer>(kMatting);
}
