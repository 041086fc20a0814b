// The agent's conversions between script values and engine records.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "OrlinConvert.h"

#include <cstring>

#include "OrlinLog.h"

namespace orlin {

bool CopyPyListToArray(int* array, int count, PyObject* list) {
  if (!array || !list) {
    PyErr_SetString(PyExc_RuntimeError, "[_Orlin.OrlinAgent::CopyPyListToArray] Bad Pointer!");
    PyErr_Print();
    return false;
  }
  for (int i = 0; i < count; ++i) {
    PyObject* item = PyList_GetItem(list, i);
    long value = 0;
    bool ok = item && PyLong_Check(item);
    if (ok) {
      value = PyLong_AsLong(item);
      // An int beyond 32 bits names no face: it would reach the engine cut.
      ok = !(value == -1 && PyErr_Occurred()) && value >= INT32_MIN && value <= INT32_MAX;
    }
    if (!ok) {
      PyErr_Clear();
      PyErr_SetString(PyExc_RuntimeError, "[_Orlin.OrlinAgent::CopyPyListToArray] Not a integer.");
      PyErr_Print();
      return false;
    }
    array[i] = static_cast<int>(value);
  }
  return true;
}

bool FaceIdList(const char* method, const char* name, const char* copyLine, PyObject* list, std::vector<int>& ids) {
  if (!list || !PyList_Check(list)) {
    dprintf("[%s][Failed!] the %s parameter must be of list type.", method, name);
    return false;
  }
  const Py_ssize_t count = PyList_GET_SIZE(list);
  // (A count past the int range would wrap the engine's int count.)
  if (count < 1 || count > INT32_MAX) {
    dprintf("[%s][Failed!] Abnormal list count.", method);
    return false;
  }
  ids.assign(static_cast<size_t>(count), 0);
  if (!CopyPyListToArray(ids.data(), static_cast<int>(count), list)) {
    dprintf("[%s][Failed!]%s", method, copyLine);
    return false;
  }
  return true;
}

bool Utf8Text::FitsField() const { return get() && std::strlen(get()) < kTextFieldSize; }

bool CopyToField(char (&field)[kTextFieldSize], const char* text) {
  std::memset(field, 0, kTextFieldSize);
  if (!text) return true;
  const size_t length = std::strlen(text);
  if (length >= kTextFieldSize) return false;
  std::memcpy(field, text, length);
  return true;
}

SVStringArray::~SVStringArray() {
  if (m_strings) m_engine->ReleaseSVStrings(&m_strings);
}

PyObject* TextFromEngine(const char* text, size_t size) {
  if (!text) return PyUnicode_FromString("");
  const size_t length = strnlen(text, size);
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(length), "surrogateescape");
}

PyObject* TextFromEngine(const SV_String& text) {
  return TextFromEngine(text.text, text.length > 0 ? static_cast<size_t>(text.length) : 0);
}

namespace {

PyObject* RectTuple(const SV_Rect& r) { return Py_BuildValue("(iiii)", r.left, r.top, r.right, r.bottom); }

// Fills a new list with `count` objects made by `make`; null when one of
// them could not be made.
template <class Make>
PyObject* ListOf(int count, Make make) {
  PyObject* list = PyList_New(count > 0 ? count : 0);
  for (int i = 0; list && i < count; ++i) {
    PyObject* item = make(i);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, i, item);
  }
  return list;
}

}  // namespace

PyObject* WrapFaceInfoAsADict(const FR_FaceInfo& face) {
  return Py_BuildValue("{s:i,s:i,s:i,s:N,s:N}", "id", face.id, "tag_type", face.tag_type, "person_id",
                       face.person_id, "szFilePath", TextFromEngine(face.szFilePath, kTextFieldSize), "org_rect",
                       RectTuple(face.org_rect));
}

PyObject* WrapFaceInfosAsListOfDict(const FR_FaceInfo* faces, int count) {
  if (!faces) return PyList_New(0);
  return ListOf(count, [&](int i) { return WrapFaceInfoAsADict(faces[i]); });
}

PyObject* WrapGuessItemAsADict(const FR_GuessItem& guess) {
  return Py_BuildValue("{s:i,s:i,s:i}", "person_id", guess.person_id, "score", guess.score, "tag_type",
                       guess.tag_type);
}

PyObject* WrapGroupInfosAsListOfDict(const FR_GroupInfo* groups, int count) {
  if (!groups) return PyList_New(0);
  return ListOf(count, [&](int i) {
    const FR_GroupInfo& group = groups[i];
    PyObject* guesses = ListOf(5, [&](int k) { return WrapGuessItemAsADict(group.guess[k]); });
    if (!guesses) return static_cast<PyObject*>(nullptr);
    return Py_BuildValue("{s:i,s:i,s:i,s:N}", "id", group.id, "conf", static_cast<int>(group.conf), "type",
                         static_cast<int>(group.type), "guess", guesses);
  });
}

PyObject* WrapSearchItemAsADict(const FR_SearchItem& item) {
  return Py_BuildValue("{s:i,s:N,s:(iii),s:N}", "type", item.type, "szPhoto",
                       TextFromEngine(item.szPhoto, kTextFieldSize), "photo_time", item.photo_time.nYear,
                       item.photo_time.nMonth, item.photo_time.nDay, "roi_rect", RectTuple(item.roi_rect));
}

PyObject* IntList(const int* values, int count) {
  return ListOf(count, [&](int i) { return PyLong_FromLong(values[i]); });
}

}  // namespace orlin
