// The object's engine operations: each one call on IDorvik2 through the
// forwarding rule, the interpreter lock given up around the calls that take
// time (compositing, painting, gradients, brush, transform, layer styles)
// and kept for the mask operations, the shape and style queries and the
// matrix updates. Script values are read before the call and built after,
// with the lock held.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>

#include "CanvasLog.h"
#include "Forward.h"
#include "PyCanvasStack.h"
#include "layer/include/DorvikInterfaces.h"
#include "support/PyCallback.h"

using canvas::Forward;
using canvas::ForwardPixels;
using canvas::kHeld;
using canvas::kReleased;

namespace {


// A number of a list as a float or an int; false (and no error set) for a
// missing entry or one of another kind.
bool ReadFloat(PyObject* pList, Py_ssize_t i, float& out) {
  // PySequence_GetItem returns a new reference, so each path past the null check must reach the
  // Py_DECREF. An index past the end raises an error, which is cleared because a short list is
  // allowed.
  PyObject* pItem = PySequence_GetItem(pList, i);
  if (!pItem) {
    PyErr_Clear();
    return false;
  }
  bool bOk = false;
  if (PyFloat_Check(pItem) || PyLong_Check(pItem)) {
    const double value = PyFloat_AsDouble(pItem);
    // -1.0 is both a legal value and the error mark, so the error indicator decides. An int too
    // large for a double, such as 10**400, fails here and leaves `out` as it was.
    if (!(value == -1.0 && PyErr_Occurred())) {
      out = static_cast<float>(value);
      bOk = true;
    }
    PyErr_Clear();
  }
  Py_DECREF(pItem);
  return bOk;
}

// Stricter than ReadFloat: a float such as 3.0 is refused, while True passes as 1 because a Python
// bool is an int. `out` is written only on success, so the caller's initial value serves as the
// default.
bool ReadInt(PyObject* pList, Py_ssize_t i, int& out) {
  PyObject* pItem = PySequence_GetItem(pList, i);
  if (!pItem) {
    PyErr_Clear();
    return false;
  }
  bool bOk = false;
  if (PyLong_Check(pItem)) {
    int nOverflow = 0;
    const long value = PyLong_AsLongAndOverflow(pItem, &nOverflow);
    // Where long has 64 bits, 2147483648 converts without overflow yet does not fit an int, so the
    // range is tested as well.
    if (!nOverflow && !(value == -1 && PyErr_Occurred()) && value >= INT32_MIN && value <= INT32_MAX) {
      out = static_cast<int>(value);
      bOk = true;
    }
    PyErr_Clear();
  }
  Py_DECREF(pItem);
  return bOk;
}

// Entry i of a list as a tuple of two numbers; the point is left as it is
// otherwise (a list or another sequence of two included).
void ReadPoint(PyObject* pList, Py_ssize_t i, Dorvik::Point& point) {
  PyObject* pItem = PySequence_GetItem(pList, i);
  if (!pItem) {
    PyErr_Clear();
    return;
  }
  float x = 0, y = 0;
  // Both coordinates are read into locals first, so an entry like (3.0, "a") leaves the point
  // whole instead of changing x alone.
  if (PyTuple_Check(pItem) && PyTuple_GET_SIZE(pItem) == 2 && ReadFloat(pItem, 0, x) && ReadFloat(pItem, 1, y)) {
    point.x = x;
    point.y = y;
  }
  PyErr_Clear();
  Py_DECREF(pItem);
}

// Builds a new list of (x, y) float tuples, or returns null with the script error set. A count of
// zero or less gives an empty list and never touches pPoints, so a null array is fine with a count
// of 0.
PyObject* PointList(const Dorvik::Point* pPoints, int nCount) {
  PyObject* pList = PyList_New(0);
  for (int i = 0; pList && i < nCount; ++i) {
    PyObject* pPoint = Py_BuildValue("(dd)", double(pPoints[i].x), double(pPoints[i].y));
    if (!pPoint || PyList_Append(pList, pPoint) != 0) {
      Py_XDECREF(pPoint);
      Py_DECREF(pList);
      return nullptr;
    }
    // PyList_Append took its own reference, so the local one is given up here.
    Py_DECREF(pPoint);
  }
  return pList;
}

// Strings and bytes also pass PySequence_Check, so they are excluded by name; otherwise "abcd"
// would count as a list of four entries.
bool IsSequence(PyObject* p) { return p && PySequence_Check(p) && !PyUnicode_Check(p) && !PyBytes_Check(p); }

// Only sets the TypeError; the caller still has to return. Argument numbers count the object
// itself as 1, so a method's first declared parameter is argument 2.
void RefuseList(const char* szFunction, int nArgument) {
  PyErr_Format(PyExc_TypeError, "in method '%s', argument %d of type 'PyObject *'", szFunction, nArgument);
}

}  // namespace

// ForwardPixels compares the record with its array before the engine runs. For example, 10 rows of
// 100 four-channel 8-bit pixels with a stride of 400 reach 9 * 400 + 400 = 4000 bytes: a
// FloatArray of 1000 floats fits exactly, one of 999 (3996 bytes) gives E_INVALIDARG.
HRESULT PyCanvasStack::Selection(Dorvik::BufferData* pMask, Dorvik::SelectionParam* pParam) {
  return ForwardPixels(m_pIDorvik, kHeld, {pMask}, [&](IDorvik2* p) { return p->Selection(pMask, pParam); });
}

HRESULT PyCanvasStack::FeatherMask(Dorvik::BufferData* pMask, Dorvik::FeatherParam* pParam) {
  return ForwardPixels(m_pIDorvik, kHeld, {pMask}, [&](IDorvik2* p) { return p->FeatherMask(pMask, pParam); });
}

HRESULT PyCanvasStack::MergeMask(Dorvik::BufferData* pMask, Dorvik::BufferData* pOther,
                                 Dorvik::SelectionMergeParam* pParam) {
  // Every record the engine will follow belongs in the braces, since a record left out is not
  // checked. A null one is skipped by the check and passed on to the engine.
  return ForwardPixels(m_pIDorvik, kHeld, {pMask, pOther},
                       [&](IDorvik2* p) { return p->MergeMask(pMask, pOther, pParam); });
}

HRESULT PyCanvasStack::InverseMask(Dorvik::BufferData* pMask) {
  return ForwardPixels(m_pIDorvik, kHeld, {pMask}, [&](IDorvik2* p) { return p->InverseMask(pMask); });
}

// With the lock given up, other script threads can run during the call, so both records and their
// pixels must stay alive and in place until it returns. The same holds for the other kReleased
// methods that take records.
HRESULT PyCanvasStack::Merge(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput, Dorvik::MergeParam* pParam) {
  return ForwardPixels(m_pIDorvik, kReleased, {pInput, pOutput},
                       [&](IDorvik2* p) { return p->Merge(pInput, pOutput, pParam); });
}

HRESULT PyCanvasStack::Shape(Dorvik::BufferData* pLayer, Dorvik::ShapeParam* pParam) {
  return ForwardPixels(m_pIDorvik, kReleased, {pLayer}, [&](IDorvik2* p) { return p->Shape(pLayer, pParam); });
}

bool PyCanvasStack::ShapeHitTest(Dorvik::ShapeParam* pParam, Dorvik::Point pt) {
  return Forward(m_pIDorvik, false, kHeld, [&](IDorvik2* p) {
    // The engine's result code is not looked at; bHit starts false, so a call that leaves it alone
    // answers false, the same as a missing engine.
    bool bHit = false;
    p->ShapeHitTest(pParam, pt, &bHit);
    return bHit;
  });
}

PyObject* PyCanvasStack::GetShapeContour(Dorvik::ShapeParam* pParam) {
  // The lock has to be kept here because the lambda itself builds script lists, not just because
  // the query is short.
  return Forward(m_pIDorvik, static_cast<PyObject*>(nullptr), kHeld, [&](IDorvik2* p) -> PyObject* {
    int nCount = 0;
    // First of two calls: with a null array the engine only reports the number of points, which
    // sizes the array for the second call.
    p->GetShapeContour(pParam, nullptr, nCount);
    if (nCount <= 0) return PyList_New(0);
    // The second call gets nCount by reference and may change it, so the allocated size is
    // remembered as the upper bound. With 8 allocated, a later count of 10 still yields 8 points,
    // and a count of 5 yields 5.
    const int nAllocated = nCount;
    std::unique_ptr<Dorvik::Point[]> points(new (std::nothrow) Dorvik::Point[size_t(nAllocated)]());
    if (!points) return PyList_New(0);
    p->GetShapeContour(pParam, points.get(), nCount);
    return PointList(points.get(), nCount < nAllocated ? nCount : nAllocated);
  });
}

HRESULT PyCanvasStack::Fill(Dorvik::BufferData* pOutput, Dorvik::FillToolParam* pParam) {
  // The parameter record points to up to three more buffers: mask, input and pattern. They are
  // checked along with the output; a null pParam turns them into null entries, which the check
  // skips, and the engine then answers for the null parameter.
  return ForwardPixels(m_pIDorvik, kReleased,
                       {pOutput, pParam ? pParam->pBufMask : nullptr, pParam ? pParam->pBufIn : nullptr,
                        pParam ? pParam->prmFill.pPattern : nullptr},
                       [&](IDorvik2* p) { return p->Fill(pOutput, pParam); });
}

HRESULT PyCanvasStack::Blend(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput, Dorvik::BlendParam* pParam) {
  return ForwardPixels(m_pIDorvik, kReleased, {pInput, pOutput},
                       [&](IDorvik2* p) { return p->Blend(pInput, pOutput, pParam); });
}

HRESULT PyCanvasStack::BlendWithStyle(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput,
                                      Dorvik::BufferData* pStyle, Dorvik::BlendParam* pParam) {
  return ForwardPixels(m_pIDorvik, kReleased, {pInput, pOutput, pStyle},
                       [&](IDorvik2* p) { return p->BlendWithStyle(pInput, pOutput, pStyle, pParam); });
}

HRESULT PyCanvasStack::BlendWithSingleColor(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput,
                                            Dorvik::Color color) {
  return ForwardPixels(m_pIDorvik, kReleased, {pInput, pOutput},
                       [&](IDorvik2* p) { return p->BlendWithSingleColor(pInput, pOutput, color); });
}

// Copies two independent groups of parallel lists into plain arrays: nColorCount entries of
// position, red, green and blue, and nOpacityCount entries of position and opacity. The copying
// comes first because the engine call runs without the interpreter lock, when script lists must
// not be touched.
HRESULT PyCanvasStack::SetGradientColorReference(int nColorCount, PyObject* pPositions, PyObject* pReds,
                                                 PyObject* pGreens, PyObject* pBlues, int nOpacityCount,
                                                 PyObject* pOpacityPositions, PyObject* pOpacities,
                                                 signed char bReverse) {
  if (!m_pIDorvik) return E_FAIL;
  static constexpr const char* kName = "PyCanvasStack_SetGradientColorReference";
  PyObject* lists[6] = {pPositions, pReds, pGreens, pBlues, pOpacityPositions, pOpacities};
  // The numbers skip 7 because that argument is nOpacityCount, not a list. Keep this table in step
  // with the order of `lists`, or the error names the wrong argument.
  static constexpr int kArgument[6] = {3, 4, 5, 6, 8, 9};
  for (int i = 0; i < 6; ++i)
    if (!IsSequence(lists[i])) {
      RefuseList(kName, kArgument[i]);
      return E_INVALIDARG;
    }
  if (nColorCount < 0 || nOpacityCount < 0) return E_INVALIDARG;
  const size_t n = size_t(nColorCount), m = size_t(nOpacityCount);
  // The trailing () zeroes each array, which gives unread entries their value. A count of 0 still
  // allocates one element, so the engine gets a pointer to a real element.
  std::unique_ptr<float[]> positions(new (std::nothrow) float[n ? n : 1]());
  std::unique_ptr<int[]> reds(new (std::nothrow) int[n ? n : 1]());
  std::unique_ptr<int[]> greens(new (std::nothrow) int[n ? n : 1]());
  std::unique_ptr<int[]> blues(new (std::nothrow) int[n ? n : 1]());
  std::unique_ptr<float[]> opacityPositions(new (std::nothrow) float[m ? m : 1]());
  std::unique_ptr<int[]> opacities(new (std::nothrow) int[m ? m : 1]());
  if (!positions || !reds || !greens || !blues || !opacityPositions || !opacities) return E_OUTOFMEMORY;
  // The read results are ignored on purpose of the zeroed arrays: the counts rule, not the list
  // lengths. With nColorCount 3 and pReds [255, 128.0], reds becomes 255, 0, 0, since ReadInt
  // refuses the float and the third entry is missing. Entries beyond the count are not read.
  for (size_t i = 0; i < n; ++i) {
    ReadFloat(pPositions, Py_ssize_t(i), positions[i]);
    ReadInt(pReds, Py_ssize_t(i), reds[i]);
    ReadInt(pGreens, Py_ssize_t(i), greens[i]);
    ReadInt(pBlues, Py_ssize_t(i), blues[i]);
  }
  for (size_t i = 0; i < m; ++i) {
    ReadFloat(pOpacityPositions, Py_ssize_t(i), opacityPositions[i]);
    ReadInt(pOpacities, Py_ssize_t(i), opacities[i]);
  }
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) {
    return p->SetGradientColorReference(nColorCount, positions.get(), reds.get(), greens.get(), blues.get(),
                                        nOpacityCount, opacityPositions.get(), opacities.get(), bReverse);
  });
}

HRESULT PyCanvasStack::GenerateGradient(Dorvik::BufferData* pOutput, Dorvik::GradientParam* pParam) {
  // The mask comes from the parameter record, so it is fetched only when pParam is not null, and
  // is checked together with the output.
  return ForwardPixels(m_pIDorvik, kReleased, {pOutput, pParam ? pParam->pBufMask : nullptr},
                       [&](IDorvik2* p) { return p->GenerateGradient(pOutput, pParam); });
}

HRESULT PyCanvasStack::SetBrushParam(Dorvik::BrushParam* pParam) {
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) { return p->SetBrushParam(pParam); });
}

int PyCanvasStack::QueryBrushPatterSize(int nBrushSize, int nHardness) {
  // Size and failure share one int, so a caller must test for a negative answer before using it as
  // a size. The lambda touches plain ints only, which is what allows the lock to be released
  // around all of it.
  return Forward(m_pIDorvik, static_cast<int>(E_FAIL), kReleased, [&](IDorvik2* p) {
    int nSize = 0;
    // A refused query (the engine busy with a call on another thread)
    // answers as without an engine.
    if (p->QueryBrushPatterSize(nSize, nBrushSize, nHardness) < 0) return static_cast<int>(E_FAIL);
    return nSize;
  });
}

HRESULT PyCanvasStack::BeginStroke(Dorvik::BufferData* pTarget, Dorvik::BufferData* pMask, Dorvik::Point pt) {
  // Target and mask are checked at this point; Draw and EndStroke carry no records and go through
  // plain Forward.
  return ForwardPixels(m_pIDorvik, kReleased, {pTarget, pMask},
                       [&](IDorvik2* p) { return p->BeginStroke(pTarget, pMask, pt); });
}

HRESULT PyCanvasStack::Draw(Dorvik::Point pt, signed char bForce) {
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) { return p->Draw(pt, bForce); });
}

PyObject* PyCanvasStack::EndStroke() {
  // Keeps a missing engine (null) apart from a stroke that returned no points (an empty list).
  if (!m_pIDorvik) return nullptr;
  Dorvik::Point* pPoints = nullptr;
  int nCount = 0;
  // The engine sets both pPoints and nCount. Its result code is not used: a pointer left null
  // gives an empty list. The array is not freed here, and the tuples are built from it only after
  // Forward has taken the lock back.
  Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) { return p->EndStroke(pPoints, nCount); });
  return PointList(pPoints, pPoints ? nCount : 0);
}

// Fills the position fields of the caller's own record for the length of one engine call, so one
// record must not be shared by two calls running at once. Positions come from the script list, not
// from whatever the record held before.
HRESULT PyCanvasStack::DrawStroke(Dorvik::BufferData* pOutput, Dorvik::StrokeParam* pParam, PyObject* pPositions,
                                  float fScale) {
  if (!m_pIDorvik) return E_FAIL;
  // The record is written before the engine could refuse a null one.
  if (!pParam) return E_POINTER;
  if (!IsSequence(pPositions)) {
    RefuseList("PyCanvasStack_DrawStroke", 4);
    return E_INVALIDARG;
  }
  const Py_ssize_t n = PySequence_Size(pPositions);
  // PySequence_Size answers -1 with an error set when the length cannot be had; that is cleared
  // and, like an empty list, gives E_FAIL. The upper limit is there because nPositionCount is an
  // int.
  if (n <= 0 || n > INT32_MAX) {
    PyErr_Clear();
    return E_FAIL;
  }
  pParam->nPositionCount = static_cast<int>(n);
  std::unique_ptr<Dorvik::Point[]> points(new (std::nothrow) Dorvik::Point[size_t(n)]());
  if (!points) {
    pParam->pPositionList = nullptr;
    return E_FAIL;
  }
  pParam->pPositionList = points.get();
  // Each point is scaled after reading: (10, 20) with fScale 0.5 becomes (5, 10). An entry that
  // ReadPoint refuses keeps its place with its initial value, so the count still matches the list.
  for (Py_ssize_t i = 0; i < n; ++i) {
    ReadPoint(pPositions, i, points[size_t(i)]);
    points[size_t(i)].x *= fScale;
    points[size_t(i)].y *= fScale;
  }
  const HRESULT hr = ForwardPixels(m_pIDorvik, kReleased, {pOutput, pParam->pBufMask},
                                   [&](IDorvik2* p) { return p->DrawStroke(pOutput, pParam); });
  // The array is freed on return, so the record must not keep pointing to it.
  pParam->pPositionList = nullptr;
  return hr;
}

HRESULT PyCanvasStack::Transform(Dorvik::BufferData* pOutput, Dorvik::TransformToolParam* pParam) {
  // The source buffer sits inside the parameter record and is checked like the output.
  return ForwardPixels(m_pIDorvik, kReleased, {pOutput, pParam ? pParam->bufSrc : nullptr},
                       [&](IDorvik2* p) { return p->Transform(pOutput, pParam); });
}

// Needs no engine, unlike the matrix updates below, so it also works when the engine could not be
// loaded. Starting a matrix here gives elements 0, 5, 10 and 15 the value 1 and the rest 0.
HRESULT PyCanvasStack::SetIdentity(float pMatrix[MATRIX_SIZE]) {
  if (!pMatrix) return E_POINTER;
  for (int i = 0; i < MATRIX_SIZE; ++i) pMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return S_OK;
}

// The matrix is handed to the engine as it is, with no null test here. The caller's array must
// hold MATRIX_SIZE floats, since an array parameter is only a pointer and its length is not
// enforced.
HRESULT PyCanvasStack::UpdateTranslate(float pMatrix[MATRIX_SIZE], float dx, float dy) {
  return Forward(m_pIDorvik, E_FAIL, kHeld, [&](IDorvik2* p) { return p->UpdateTranslate(pMatrix, dx, dy); });
}

// The angle and the centre are passed on unchanged, so their units are whatever the engine
// expects.
HRESULT PyCanvasStack::UpdateRotate(float pMatrix[MATRIX_SIZE], float angle, float cx, float cy) {
  return Forward(m_pIDorvik, E_FAIL, kHeld, [&](IDorvik2* p) { return p->UpdateRotate(pMatrix, angle, cx, cy); });
}

HRESULT PyCanvasStack::UpdateScale(float pMatrix[MATRIX_SIZE], float sx, float sy, float cx, float cy) {
  return Forward(m_pIDorvik, E_FAIL, kHeld, [&](IDorvik2* p) { return p->UpdateScale(pMatrix, sx, sy, cx, cy); });
}

HRESULT PyCanvasStack::UpdateDeform(float pMatrix[MATRIX_SIZE], PyObject* pFrom, PyObject* pTo) {
  // This test comes before the engine test, so a wrong number of points is logged even without an
  // engine. Unlike SetGradientColorReference, a wrong type sets no script error here; PyErr_Clear
  // also drops one left by a failed PySequence_Size.
  if (!IsSequence(pFrom) || !IsSequence(pTo) || PySequence_Size(pFrom) != 4 || PySequence_Size(pTo) != 4) {
    PyErr_Clear();
    dprintf("Only support 4 points");
    return E_FAIL;
  }
  if (!m_pIDorvik) return E_FAIL;
  std::unique_ptr<Dorvik::Point[]> from(new (std::nothrow) Dorvik::Point[4]());
  std::unique_ptr<Dorvik::Point[]> to(new (std::nothrow) Dorvik::Point[4]());
  if (!from || !to) {
    dprintf("OOM");
    return E_FAIL;
  }
  // Entry i of both lists lands at the same index, so a script must give the two sets of points in
  // the same order.
  for (Py_ssize_t i = 0; i < 4; ++i) {
    ReadPoint(pFrom, i, from[size_t(i)]);
    ReadPoint(pTo, i, to[size_t(i)]);
  }
  return Forward(m_pIDorvik, E_FAIL, kHeld, [&](IDorvik2* p) { return p->UpdateDeform(pMatrix, from.get(), to.get(), 4); });
}

// The engine's rectangle and point slots take references; a null record is
// answered as the engine answers it (E_POINTER) without forming one.
HRESULT PyCanvasStack::UpdateBoundingBox(Dorvik::Rect* pRect, float pMatrix[MATRIX_SIZE]) {
  return Forward(m_pIDorvik, E_FAIL, kHeld,
                 [&](IDorvik2* p) { return pRect ? p->UpdateBoundingBox(*pRect, pMatrix) : E_POINTER; });
}

HRESULT PyCanvasStack::UpdateTransformPoint(Dorvik::Point* pPoint, float pMatrix[MATRIX_SIZE]) {
  return Forward(m_pIDorvik, E_FAIL, kHeld,
                 [&](IDorvik2* p) { return pPoint ? p->UpdateTransformPoint(*pPoint, pMatrix) : E_POINTER; });
}

HRESULT PyCanvasStack::ApplyLayerStyles(Dorvik::BufferData* pLayer, Dorvik::LayerStylesParam* pParam) {
  // Only the layer's own pixels are checked; pParam goes to the engine untouched.
  return ForwardPixels(m_pIDorvik, kReleased, {pLayer},
                       [&](IDorvik2* p) { return p->ApplyLayerStyles(pLayer, pParam); });
}

HRESULT PyCanvasStack::Shadow(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput,
                              Dorvik::DropShadowParam* pParam) {
  return ForwardPixels(m_pIDorvik, kReleased, {pInput, pOutput},
                       [&](IDorvik2* p) { return p->Shadow(pInput, pOutput, pParam); });
}

HRESULT PyCanvasStack::Border(Dorvik::BufferData* pInput, Dorvik::BufferData* pOutput, Dorvik::BorderParam* pParam) {
  return ForwardPixels(m_pIDorvik, kReleased, {pInput, pOutput},
                       [&](IDorvik2* p) { return p->Border(pInput, pOutput, pParam); });
}

// A refused query (no record, or the engine busy with a call on another
// thread) answers None, as without an engine, rather than the values the
// module prepared, which would read as the engine's answer.
PyObject* PyCanvasStack::QueryShadowInfo(Dorvik::DropShadowParam* pParam) {
  return Forward(m_pIDorvik, static_cast<PyObject*>(nullptr), kHeld, [&](IDorvik2* p) {
    Dorvik::ShadowInfo info{};
    // Starts from the identity, so a successful query that leaves the matrix alone reports an
    // offset of (0.0, 0.0).
    for (int i = 0; i < MATRIX_SIZE; ++i) info.transform_matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    if (p->QueryShadowInfo(info, pParam) < 0) Py_RETURN_NONE;
    // In a row-major matrix for row vectors, elements 12 and 13 are the x and y translation. An
    // extend_size of 10 with a shift of 5 and 8 comes back as (10, (5.0, 8.0)).
    return Py_BuildValue("(i(dd))", info.extend_size, double(info.transform_matrix[12]),
                         double(info.transform_matrix[13]));
  });
}

// Same pattern as QueryShadowInfo, with the lock kept because the lambda creates the script value,
// but the answer is a plain int.
PyObject* PyCanvasStack::QueryBorderInfo(Dorvik::BorderParam* pParam) {
  return Forward(m_pIDorvik, static_cast<PyObject*>(nullptr), kHeld, [&](IDorvik2* p) {
    Dorvik::BorderInfo info{};
    if (p->QueryBorderInfo(info, pParam) < 0) Py_RETURN_NONE;
    return PyLong_FromLong(info.extend_size);
  });
}
