// The tool operations the module does not carry yet. Each answers as the
// tool does while it holds no engine object or mask: the engine-backed
// ones name their missing object, results are E_POINTER or None.
#include "PySelectionKit.h"

using namespace selkit;

namespace {

// Prints the name and returns the error in one step, so each HRESULT operation below is a single
// return.
HRESULT NoObject(const char* szName) {
  PrintNullPointer(szName);
  return E_POINTER;
}

// T appears in the return type alone and cannot be deduced, so callers name it. The result is a
// null pointer, with no Python exception set here.
template <class T>
T* NoResult(const char* szName) {
  PrintNullPointer(szName);
  return nullptr;
}

// Text for the printed line; nothing looks up a member by these names.
constexpr const char kWand[] = "m_pMagicWand";
constexpr const char kMagic[] = "m_pMagicSelection";
constexpr const char kLasso[] = "m_pMagneticLasso";

}  // namespace

// The parameters are unnamed because none is read: the image buffer and the Python object are left
// as they were, and no reference is taken.
HRESULT PySelectionKit::Selection_Initialize(CQELImageBuffer*, PyObject*, bool) { return NoObject(kMagic); }
// Uninitializing answers with E_POINTER as well, so a caller's cleanup path must expect a failure
// code here.
HRESULT PySelectionKit::Selection_Uninitialize() { return NoObject(kMagic); }
CQELImageBuffer* PySelectionKit::Selection_MagicSelect(PyObject*, int, bool, bool, bool, bool) {
  return NoResult<CQELImageBuffer>(kMagic);
}
HRESULT PySelectionKit::Selection_ClearStrokeHistory() { return NoObject(kMagic); }
HRESULT PySelectionKit::Selection_Undo(int) { return NoObject(kMagic); }
HRESULT PySelectionKit::Selection_Redo(int) { return NoObject(kMagic); }
// The wand operations differ from the selection ones above in the name they print.
HRESULT PySelectionKit::MagicWand_Initialize(CQELImageBuffer*, PyObject*) { return NoObject(kWand); }
HRESULT PySelectionKit::MagicWand_Uninitialize() { return NoObject(kWand); }
CQELImageBuffer* PySelectionKit::MagicWand_Apply(int, int, float, bool, bool, int, bool) {
  return NoResult<CQELImageBuffer>(kWand);
}
// No lasso operation keeps state, so the order of calls makes no difference: starting, moving or
// closing without initializing gives the same answer as after it.
HRESULT PySelectionKit::MagLasso_Initialize(CQELImageBuffer*, PyObject*, bool) { return NoObject(kLasso); }
HRESULT PySelectionKit::MagLasso_Uninitialize() { return NoObject(kLasso); }
HRESULT PySelectionKit::MagLasso_StartSelection(int, int, bool) { return NoObject(kLasso); }
CQELImageBuffer* PySelectionKit::MagLasso_EndSelection(int) { return NoResult<CQELImageBuffer>(kLasso); }
HRESULT PySelectionKit::MagLasso_MouseMove(PyObject*, int, float) { return NoObject(kLasso); }
HRESULT PySelectionKit::MagLasso_AddEndControlPoint(int, int) { return NoObject(kLasso); }
// Where the others return a code, this one returns a null object, as do the edit-point and
// lasso-point queries below.
PyObject* PySelectionKit::MagLasso_DeleteEndControlPoint(int, int) { return NoResult<PyObject>(kLasso); }
HRESULT PySelectionKit::MagLasso_ClearSelection() { return NoObject(kLasso); }
HRESULT PySelectionKit::MagLasso_CloseBoundary() { return NoObject(kLasso); }
PyObject* PySelectionKit::MagLasso_GetEditPointFromCursor(int, int, float) { return NoResult<PyObject>(kLasso); }
HRESULT PySelectionKit::MagLasso_InsertControlPointToBoundary(int, int) { return NoObject(kLasso); }
HRESULT PySelectionKit::MagLasso_DeleteControlPoint(int, int) { return NoObject(kLasso); }
HRESULT PySelectionKit::MagLasso_StartMoveControl(int, int) { return NoObject(kLasso); }
HRESULT PySelectionKit::MagLasso_SetMoveDestination(int, int) { return NoObject(kLasso); }
HRESULT PySelectionKit::MagLasso_EndMoveControl() { return NoObject(kLasso); }
PyObject* PySelectionKit::MagLasso_GetLassoPoints() { return NoResult<PyObject>(kLasso); }
