/*
 * Turns the catalogue's C++ result maps into Python dictionaries, lists and sets. The functions
 * that take a non-const map consume it and free it whatever the outcome, while id vectors are only
 * borrowed. SetItem takes over the references it is given, and Failed drops a half-built
 * container, clears the Python error and answers None. PairList does the shared work for the tag
 * functions, with a small callable converting the second half of each entry.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "catalogue/CatalogAnswers.h"

#include <memory>

#include "CatalogConstants.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

// Stores `pValue` (a new reference, consumed) under the key; false when
// either is missing.
bool SetItem(PyObject* pDict, PyObject* pKey, PyObject* pValue) {
  // PyDict_SetItem takes its own references, so both of ours are released below whether or not the
  // store succeeded.
  bool ok = pKey && pValue && PyDict_SetItem(pDict, pKey, pValue) == 0;
  Py_XDECREF(pKey);
  Py_XDECREF(pValue);
  return ok;
}

// Accepts null, so it also serves when the container itself could not be created.
PyObject* Failed(PyObject* pObject) {
  Py_XDECREF(pObject);
  PyErr_Clear();
  Py_RETURN_NONE;
}

// Gives a map one of two shapes. For {3: "a", 5: "b"}, bForm true yields {PY_TAG_TAGID: [3, 5],
// PY_TAG_TAGNAME: ["a", "b"]}, with equal positions belonging together; bForm false yields [(3,
// "a"), (5, "b")].
template <class Map, class Make>
PyObject* PairList(const Map& map, bool bForm, Make second) {
  if (bForm) {
    PyObject* pIDs = PyList_New(static_cast<Py_ssize_t>(map.size()));
    PyObject* pValues = PyList_New(static_cast<Py_ssize_t>(map.size()));
    PyObject* pDict = PyDict_New();
    if (!pIDs || !pValues || !pDict) {
      Py_XDECREF(pIDs);
      Py_XDECREF(pValues);
      return Failed(pDict);
    }
    Py_ssize_t i = 0;
    for (const auto& entry : map) {
      // PyList_SET_ITEM steals the reference and expects an unfilled slot, which holds because the
      // list was just created with the map's size.
      PyList_SET_ITEM(pIDs, i, PyLong_FromLong(entry.first));
      PyList_SET_ITEM(pValues, i, second(entry.second));
      ++i;
    }
    if (!SetItem(pDict, PyLong_FromLong(PY_TAG_TAGID), pIDs) ||
        !SetItem(pDict, PyLong_FromLong(PY_TAG_TAGNAME), pValues))
      return Failed(pDict);
    return pDict;
  }
  PyObject* pList = PyList_New(static_cast<Py_ssize_t>(map.size()));
  if (!pList) return Failed(nullptr);
  Py_ssize_t i = 0;
  for (const auto& entry : map) {
    PyObject* pSecond = second(entry.second);
    PyList_SET_ITEM(pList, i++, Py_BuildValue("(iN)", entry.first, pSecond));
  }
  return pList;
}

PyObject* Name(const std::wstring& name) { return NewUnicode(name); }
PyObject* Number(int32_t value) { return PyLong_FromLong(value); }

}  // namespace

// Builds {image: {name: value}} for the requested images only; one without any values still gets
// an empty inner dictionary. The three maps are written in the order int, text, float, so a name
// present in several keeps the last one written.
PyObject* parseMetadata(mapMetadata* pMap, const std::vector<int32_t>* pImageIDs) {
  // Ownership is taken before the null checks, so the map is freed even when pImageIDs is null.
  std::unique_ptr<mapMetadata> owned(pMap);
  if (!pMap || !pImageIDs) Py_RETURN_NONE;
  PyObject* pOuter = PyDict_New();
  if (!pOuter) return Failed(nullptr);
  for (int32_t image : *pImageIDs) {
    PyObject* pInner = PyDict_New();
    if (!pInner) return Failed(pOuter);
    bool ok = true;
    auto ints = pMap->mapInt.find(image);
    if (ints != pMap->mapInt.end())
      for (const auto& e : ints->second) ok = ok && SetItem(pInner, NewUnicode(e.first), PyLong_FromLong(e.second));
    auto texts = pMap->mapWString.find(image);
    if (texts != pMap->mapWString.end())
      for (const auto& e : texts->second) ok = ok && SetItem(pInner, NewUnicode(e.first), NewUnicode(e.second));
    auto floats = pMap->mapFloat.find(image);
    if (floats != pMap->mapFloat.end())
      for (const auto& e : floats->second) ok = ok && SetItem(pInner, NewUnicode(e.first), PyFloat_FromDouble(e.second));
    if (!ok || !SetItem(pOuter, PyLong_FromLong(image), pInner)) {
      if (ok) pInner = nullptr;  // consumed by the failed store
      Py_XDECREF(pInner);
      return Failed(pOuter);
    }
  }
  return pOuter;
}

PyObject* ProduceIUList(TagNameMap* pMap, bool bForm) {
  std::unique_ptr<TagNameMap> owned(pMap);
  if (!pMap) Py_RETURN_NONE;
  return PairList(*pMap, bForm, &Name);
}

// With bForm true the parent numbers go under PY_TAG_TAGNAME, because PairList uses the same two
// keys for both kinds of map.
PyObject* ProduceTagParentList(TagParentMap* pMap, bool bForm) {
  std::unique_ptr<TagParentMap> owned(pMap);
  if (!pMap) Py_RETURN_NONE;
  return PairList(*pMap, bForm, &Number);
}

PyObject* parseTagMapInfo(ImageTagMap* pMap) {
  std::unique_ptr<ImageTagMap> owned(pMap);
  if (!pMap) Py_RETURN_NONE;
  PyObject* pDict = PyDict_New();
  if (!pDict) return Failed(nullptr);
  for (const auto& image : *pMap)
    if (!SetItem(pDict, PyLong_FromLong(image.first), PairList(image.second, false, &Name))) return Failed(pDict);
  return pDict;
}

// A null map gives an empty dictionary, not None as in the functions above.
PyObject* buildMap2VectorPyObject(IDMapList* pMap) {
  if (!pMap) return PyDict_New();
  PyObject* pDict = PyDict_New();
  bool ok = pDict != nullptr;
  for (const auto& entry : *pMap)
    ok = ok && SetItem(pDict, PyLong_FromLong(entry.first), BuildIntList(entry.second));
  // Reached even when the dictionary could not be built, since the loop merely stops storing once
  // ok is false. The lists hold copies, so the map can go now.
  CSqlBuilders::deleteIDtoMapList(pMap);
  return ok ? pDict : Failed(pDict);
}

// Borrows the vector; null gives an empty set. Duplicates collapse, so 4, 4, 7 becomes {4, 7}.
PyObject* BuildIntSet(const std::vector<int32_t>* pValues) {
  PyObject* pSet = PySet_New(nullptr);
  if (!pSet) return Failed(nullptr);
  if (pValues)
    for (int32_t value : *pValues) {
      PyObject* pValue = PyLong_FromLong(value);
      if (!pValue || PySet_Add(pSet, pValue) != 0) {
        Py_XDECREF(pValue);
        return Failed(pSet);
      }
      Py_DECREF(pValue);
    }
  return pSet;
}
