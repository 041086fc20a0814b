/*
 * Converts two script polygon sets to integer paths, combines them with Clipper and converts the
 * result back to lists. Coordinates are multiplied by the scale and cut to whole numbers on the
 * way in and divided by it on the way out, so the scale sets the grid: 1000 keeps steps of 0.001.
 * Both sets are converted before any clipping, and the first bad entry ends the call with a script
 * error.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Polygons.h"

#include <cfloat>
#include <cmath>

#include <polyclipping/clipper.hpp>

namespace canvas {
namespace {

// The library's largest coordinate is 2^62 - 1; a float at or beyond 2^62
// does not fit.
constexpr float kLimit = 4611686018427387904.0f;

// kType ends as a TypeError and kValue as a ValueError in CombinePolygons; the helpers set no
// error themselves.
enum class Refusal { kNone, kType, kValue };

Refusal ToCoordinate(PyObject* pNumber, float fScale, ClipperLib::cInt& out) {
  if (!PyFloat_Check(pNumber) && !PyLong_Check(pNumber)) return Refusal::kType;
  const double value = PyFloat_AsDouble(pNumber);
  if (value == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return Refusal::kValue;  // an int beyond the double range
  }
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too. It also keeps the cast to float within range.
  if (!(std::fabs(value) <= FLT_MAX)) return Refusal::kValue;
  const float scaled = float(value) * fScale;
  if (!(std::fabs(scaled) < kLimit)) return Refusal::kValue;
  // The cast drops the fraction towards zero: 1.2345 at scale 1000 is about 1234.5 and becomes
  // 1234, and -1.2345 becomes -1234.
  out = static_cast<ClipperLib::cInt>(scaled);
  return Refusal::kNone;
}

// On a refusal `paths` may be partly filled, so the caller must not use it.
Refusal ToPaths(PyObject* pSet, float fScale, ClipperLib::Paths& paths) {
  if (!PyList_Check(pSet)) return Refusal::kType;
  const Py_ssize_t nPolygons = PyList_GET_SIZE(pSet);
  paths.resize(size_t(nPolygons));
  for (Py_ssize_t i = 0; i < nPolygons; ++i) {
    PyObject* pPolygon = PyList_GET_ITEM(pSet, i);
    if (!PyList_Check(pPolygon)) return Refusal::kType;
    const Py_ssize_t nPoints = PyList_GET_SIZE(pPolygon);
    ClipperLib::Path& path = paths[size_t(i)];
    path.reserve(size_t(nPoints));
    for (Py_ssize_t k = 0; k < nPoints; ++k) {
      PyObject* pPoint = PyList_GET_ITEM(pPolygon, k);
      // The PySequence_Fast macros work only on tuples and lists, so the type test has to come
      // first.
      if (!(PyTuple_Check(pPoint) || PyList_Check(pPoint)) || PySequence_Fast_GET_SIZE(pPoint) != 2)
        return Refusal::kType;
      ClipperLib::IntPoint point;
      for (int axis = 0; axis < 2; ++axis) {
        const Refusal refusal =
            ToCoordinate(PySequence_Fast_GET_ITEM(pPoint, axis), fScale, axis == 0 ? point.X : point.Y);
        if (refusal != Refusal::kNone) return refusal;
      }
      path.push_back(point);
    }
  }
  return Refusal::kNone;
}

PyObject* ToScript(const ClipperLib::Paths& paths, float fScale) {
  PyObject* pSet = PyList_New(0);
  for (const ClipperLib::Path& path : paths) {
    if (!pSet) return nullptr;
    PyObject* pPolygon = PyList_New(Py_ssize_t(path.size()));
    if (!pPolygon) {
      Py_DECREF(pSet);
      return nullptr;
    }
    for (size_t k = 0; k < path.size(); ++k) {
      const float x = float(path[k].X) / fScale;
      const float y = float(path[k].Y) / fScale;
      PyObject* pPoint = Py_BuildValue("(dd)", double(x), double(y));
      if (!pPoint) {
        Py_DECREF(pPolygon);
        Py_DECREF(pSet);
        return nullptr;
      }
      // PyList_SET_ITEM takes over the reference to pPoint, so it is not released here, whereas
      // PyList_Append below adds its own and pPolygon is.
      PyList_SET_ITEM(pPolygon, Py_ssize_t(k), pPoint);
    }
    const int nAppended = PyList_Append(pSet, pPolygon);
    Py_DECREF(pPolygon);
    if (nAppended != 0) {
      Py_DECREF(pSet);
      return nullptr;
    }
  }
  return pSet;
}

ClipperLib::ClipType ClipTypeOf(PolygonOp op) {
  switch (op) {
    case PolygonOp::kUnion: return ClipperLib::ctUnion;
    case PolygonOp::kSubtract: return ClipperLib::ctDifference;
    case PolygonOp::kIntersect: return ClipperLib::ctIntersection;
    case PolygonOp::kXor: break;
  }
  return ClipperLib::ctXor;
}

}  // namespace

PyObject* CombinePolygons(const char* szFunction, PolygonOp op, PyObject* pFirst, PyObject* pSecond,
                          unsigned int uScale) {
  const float fScale = float(uScale);
  ClipperLib::Paths subject, clip;
  PyObject* arguments[2] = {pFirst, pSecond};
  ClipperLib::Paths* sets[2] = {&subject, &clip};
  for (int i = 0; i < 2; ++i) {
    const Refusal refusal = ToPaths(arguments[i], fScale, *sets[i]);
    if (refusal != Refusal::kNone) {
      PyErr_Format(refusal == Refusal::kType ? PyExc_TypeError : PyExc_ValueError,
                   "in method '%s', argument %d of type 'PyObject *'", szFunction, i + 1);
      return nullptr;
    }
  }
  ClipperLib::Clipper clipper(0);
  clipper.AddPaths(subject, ClipperLib::ptSubject, true);
  clipper.AddPaths(clip, ClipperLib::ptClip, true);
  ClipperLib::Paths result;
  // Under the non-zero rule, overlapping polygons of one set wound the same way count as one area,
  // while an inner one wound the opposite way cuts a hole.
  clipper.Execute(ClipTypeOf(op), result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return ToScript(result, fScale);
}

}  // namespace canvas
