/*
 * Converts script values to fixed-width C++ fields and looks up entries of dictionaries, tuples
 * and lists. A reader returns false and leaves its field untouched when the type or range does not
 * fit, and no Python error stays pending, so callers can keep their defaults. The lookups return
 * borrowed references, which callers must not release. A NaN or infinite float also sets a mark
 * for the thread, which ConversionScope clears at its start and end and reports in between.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "RetouchScriptValues.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace retouch_module {

namespace {

// Conversions run with the interpreter lock held, each on its caller's
// thread from start to end.
thread_local bool t_bUnusable = false;

// A float that is NaN or infinite is no number a field can hold, whatever
// the field's type.
bool IsNonFinite(PyObject* value) {
  if (!value || !PyFloat_Check(value)) return false;
  if (std::isfinite(PyFloat_AS_DOUBLE(value))) return false;
  MarkUnusable();
  return true;
}

}  // namespace

void MarkUnusable() { t_bUnusable = true; }

// Scopes share one flag per thread, so they must not be nested: an inner scope would wipe the mark
// of the outer one.
ConversionScope::ConversionScope() { t_bUnusable = false; }
ConversionScope::~ConversionScope() { t_bUnusable = false; }
bool ConversionScope::Unusable() const { return t_bUnusable; }

// Casting a double outside int's range is undefined in C++, so such values are clamped first: 3e9
// gives INT_MAX. NaN, the only value unequal to itself, gives 0.
int TruncatedToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return int(v);
}

int RoundedToInt(float v) { return TruncatedToInt(double(v + 0.5f)); }

PyObject* Item(PyObject* parameter, const char* key) {
  if (!parameter || !PyDict_Check(parameter)) return nullptr;
  PyObject* value = PyDict_GetItemString(parameter, key);
  if (!value) PyErr_Clear();
  return value;
}

PyObject* Item(PyObject* parameter, long key) {
  if (!parameter || !PyDict_Check(parameter)) return nullptr;
  PyObject* number = PyLong_FromLong(key);
  if (!number) {
    PyErr_Clear();
    return nullptr;
  }
  PyObject* value = PyDict_GetItemWithError(parameter, number);
  Py_DECREF(number);
  if (!value) PyErr_Clear();
  return value;
}

namespace {

bool ReadLong(PyObject* value, long long& out) {
  // The non-finite test comes first so that a NaN meant for an integer field still sets the mark.
  // A finite float such as 3.0 is refused without it, while True passes as 1, since bool is a
  // subclass of int.
  if (IsNonFinite(value) || !value || !PyLong_Check(value)) return false;
  int overflow = 0;
  out = PyLong_AsLongLongAndOverflow(value, &overflow);
  // -1 is also a valid value, so it counts as a failure only with an error pending.
  if (overflow || (out == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  return true;
}

}  // namespace

bool ReadInt(PyObject* value, int32_t& field) {
  long long v;
  if (!ReadLong(value, v) || v < INT32_MIN || v > INT32_MAX) return false;
  field = int32_t(v);
  return true;
}

bool ReadUInt(PyObject* value, uint32_t& field) {
  long long v;
  // 3000000000 fits here but is refused by ReadInt.
  if (!ReadLong(value, v) || v < 0 || v > UINT32_MAX) return false;
  field = uint32_t(v);
  return true;
}

bool ReadShort(PyObject* value, int16_t& field) {
  long long v;
  if (!ReadLong(value, v) || v < INT16_MIN || v > INT16_MAX) return false;
  field = int16_t(v);
  return true;
}

bool ReadByte(PyObject* value, uint8_t& field) {
  long long v;
  if (!ReadLong(value, v) || v < 0 || v > 255) return false;
  field = uint8_t(v);
  return true;
}

bool ReadDouble(PyObject* value, double& field) {
  if (IsNonFinite(value) || !value || !(PyFloat_Check(value) || PyLong_Check(value))) return false;
  const double v = PyFloat_AsDouble(value);
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  field = v;
  return true;
}

bool ReadFloat(PyObject* value, float& field) {
  double v;
  // Beyond float's range the value is out of the field's range, like an
  // integer too large for an int field.
  if (!ReadDouble(value, v) || std::fabs(v) > double(FLT_MAX)) return false;
  field = float(v);
  return true;
}

// Takes lists as well as tuples, whereas TupleSize accepts only tuples; a caller that checks the
// size first therefore shuts lists out.
PyObject* TupleItem(PyObject* tuple, size_t index) {
  if (!tuple) return nullptr;
  if (PyTuple_Check(tuple))
    return index < size_t(PyTuple_GET_SIZE(tuple)) ? PyTuple_GET_ITEM(tuple, Py_ssize_t(index)) : nullptr;
  if (PyList_Check(tuple))
    return index < size_t(PyList_GET_SIZE(tuple)) ? PyList_GET_ITEM(tuple, Py_ssize_t(index)) : nullptr;
  return nullptr;
}

int64_t TupleSize(PyObject* value) { return value && PyTuple_Check(value) ? PyTuple_GET_SIZE(value) : -1; }

int64_t ListLength(PyObject* value) { return value && PyList_Check(value) ? PyList_GET_SIZE(value) : -1; }

PyObject* ListItem(PyObject* list, int64_t index) {
  if (!list || !PyList_Check(list) || index < 0 || index >= PyList_GET_SIZE(list)) return nullptr;
  return PyList_GET_ITEM(list, Py_ssize_t(index));
}

}  // namespace retouch_module
