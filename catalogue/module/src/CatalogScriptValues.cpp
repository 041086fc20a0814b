/*
 * Converts script objects to the catalogue's C++ values and back. On the way in, unfit input turns
 * into a default (0, empty text, a skipped entry) and the Python error is cleared, so a task is
 * still given usable input. On the way out, the builders only borrow their C++ argument and return
 * a new reference, or None when the container cannot be created. Id lists travel either as a
 * parenthesised text or as a vector, and both read their items through ItemAsInt.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "catalogue/CatalogScriptValues.h"

#include <cwchar>
#include <new>

#include "CatalogConstants.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/PyCatalogStore.h"
#include "catalogue/xqs.h"

namespace {

// A script int read as 32 bits the way the "i" conversion does; anything
// else, or a value outside 32 bits, counts as 0.
int32_t ItemAsInt(PyObject* pItem) {
  // PyLong_Check also accepts bool, a subclass of int, so True reads as 1.
  if (!PyLong_Check(pItem)) return 0;
  int nOverflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(pItem, &nOverflow);
  if (PyErr_Occurred()) PyErr_Clear();
  // Out-of-range values are not wrapped: 4294967301 gives 0 here, whereas TruncatedInt gives 5.
  if (nOverflow || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// An exact int truncated to its low 32 bits, as the dictionary conversion
// stores it.
int32_t TruncatedInt(PyObject* pValue) {
  // The mask conversion wraps instead of raising on large values: 4294967295 has its low 32 bits
  // all set and is stored as -1.
  unsigned long long bits = PyLong_AsUnsignedLongLongMask(pValue);
  if (PyErr_Occurred()) PyErr_Clear();
  return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// The text's code points up to its first NUL.
std::wstring WideUpToNul(PyObject* pText) {
  Py_ssize_t nSize = 0;
  // Asking for the size matters: with a null size pointer this call raises ValueError on text
  // containing a NUL, where here "ab\0cd" is to be cut to "ab".
  wchar_t* pWide = PyUnicode_AsWideCharString(pText, &nSize);
  if (!pWide) {
    PyErr_Clear();
    return std::wstring();
  }
  std::wstring text(pWide, wcsnlen(pWide, static_cast<size_t>(nSize)));
  // The buffer was allocated by Python and belongs to this function, so it goes back through
  // PyMem_Free and not delete or free.
  PyMem_Free(pWide);
  return text;
}

bool BytesOf(PyObject* pObject, std::string& out) {
  char* pData = nullptr;
  Py_ssize_t nSize = 0;
  if (PyBytes_AsStringAndSize(pObject, &pData, &nSize) != 0) {
    PyErr_Clear();
    return false;
  }
  out.assign(pData, static_cast<size_t>(nSize));
  return true;
}

// The narrow key of a dictionary entry: a byte string's bytes, or a text's
// UTF-8 (scripts of this interpreter write their keys as str).
bool NarrowKey(PyObject* pKey, std::string& out) {
  if (PyBytes_CheckExact(pKey)) return BytesOf(pKey, out);
  if (PyUnicode_CheckExact(pKey)) {
    Py_ssize_t nSize = 0;
    // The UTF-8 buffer belongs to the string object, so it is copied and never freed here. The
    // call fails on text that has no UTF-8 form, such as a lone surrogate, and that entry is then
    // skipped.
    const char* pUtf8 = PyUnicode_AsUTF8AndSize(pKey, &nSize);
    if (!pUtf8) {
      PyErr_Clear();
      return false;
    }
    out.assign(pUtf8, static_cast<size_t>(nSize));
    return true;
  }
  return false;
}

}  // namespace


// Sorts the entries of an exact dict into the typed maps by the type of each value. Entries are
// added to what `map` already holds, and other key or value types are ignored. The keys b"a" and
// "a" share one narrow key, so for values of the same kind the later entry wins.
void PyCatalogStore::ParseMapPyObject(PyObject* pObject, mapObj& map) {
  if (!pObject || !PyDict_CheckExact(pObject)) return;
  PyObject* pKey = nullptr;
  PyObject* pValue = nullptr;
  Py_ssize_t nPos = 0;
  // PyDict_Next lends its key and value, so they are not released here, and the dictionary must
  // not change size during the loop.
  while (PyDict_Next(pObject, &nPos, &pKey, &pValue)) {
    std::string key;
    if (NarrowKey(pKey, key)) {
      // The exact check lets bool fall through to its own branch below.
      if (PyLong_CheckExact(pValue)) {
        map.mapInt[key] = TruncatedInt(pValue);
      } else if (PyBytes_CheckExact(pValue)) {
        std::string bytes;
        if (BytesOf(pValue, bytes)) map.mapString[key] = bytes;
      } else if (PyFloat_Check(pValue)) {
        map.mapFloat[key] = static_cast<float>(PyFloat_AsDouble(pValue));
      } else if (PyUnicode_CheckExact(pValue)) {
        map.mapWString[key] = WideUpToNul(pValue);
      } else if (PyBool_Check(pValue)) {
        map.mapInt[key] = pValue == Py_True ? 1 : 0;
      }
    } else if (PyLong_CheckExact(pKey)) {
      // Integer keys keep integer values only; a bool or text under an integer key is dropped.
      if (PyLong_CheckExact(pValue)) map.mapIntKey[TruncatedInt(pKey)] = TruncatedInt(pValue);
    }
  }
}

// Byte strings go through xqs::StrToWcs and text is cut at its first NUL; null or another type
// gives an empty string.
std::wstring PyCatalogStore::PyObjToString(PyObject* pObject) {
  if (!pObject) return std::wstring();
  if (PyBytes_CheckExact(pObject)) {
    std::string bytes;
    return BytesOf(pObject, bytes) ? xqs::StrToWcs(bytes) : std::wstring();
  }
  if (PyUnicode_CheckExact(pObject)) return WideUpToNul(pObject);
  return std::wstring();
}

// Writes a list as a parenthesised, comma-separated text. Items that are not 32-bit ints stay in
// place as 0, so [3, "x", 8] becomes "(3,0,8)". Null, a non-list and an empty list all give "()".
std::wstring parsePylst2Wstring(PyObject* pList) {
  std::wstring text = L"(";
  if (pList && PyList_Check(pList)) {
    Py_ssize_t n = PyList_GET_SIZE(pList);
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (i) text += L',';
      text += std::to_wstring(ItemAsInt(PyList_GET_ITEM(pList, i)));
    }
  }
  text += L')';
  return text;
}

// The caller owns the returned vector. Null means that memory ran out; an argument that is not a
// list gives an empty vector.
std::vector<int32_t>* parsePyObj2Vector(PyObject* pList) {
  auto* pValues = new (std::nothrow) std::vector<int32_t>();
  if (!pValues || !pList || !PyList_Check(pList)) return pValues;
  Py_ssize_t n = PyList_GET_SIZE(pList);
  try {
    pValues->reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) pValues->push_back(ItemAsInt(PyList_GET_ITEM(pList, i)));
  } catch (const std::bad_alloc&) {
    delete pValues;
    return nullptr;
  }
  return pValues;
}

// Stricter than parsePylst2Wstring: a subclass of list is refused here but accepted there.
bool IsNonEmptyList(PyObject* pObject) {
  return pObject && PyList_CheckExact(pObject) && PyList_GET_SIZE(pObject) > 0;
}

PyObject* BuildIntList(const std::vector<int32_t>* pValues) {
  PyObject* pList = PyList_New(pValues ? static_cast<Py_ssize_t>(pValues->size()) : 0);
  if (!pList) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  if (pValues)
    for (size_t i = 0; i < pValues->size(); ++i)
      PyList_SET_ITEM(pList, static_cast<Py_ssize_t>(i), PyLong_FromLong((*pValues)[i]));
  return pList;
}

PyObject* BuildIntPairList(const std::vector<std::pair<int32_t, int32_t>>* pPairs) {
  PyObject* pList = PyList_New(pPairs ? static_cast<Py_ssize_t>(pPairs->size()) : 0);
  if (!pList) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  if (pPairs)
    for (size_t i = 0; i < pPairs->size(); ++i)
      PyList_SET_ITEM(pList, static_cast<Py_ssize_t>(i),
                      Py_BuildValue("(ii)", (*pPairs)[i].first, (*pPairs)[i].second));
  return pList;
}

// An entry that cannot be stored is left out and its error cleared; the rest of the dictionary is
// still returned.
PyObject* BuildIntMapDict(const std::map<int32_t, int32_t>* pMap) {
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  if (pMap)
    for (const auto& entry : *pMap) {
      PyObject* pKey = PyLong_FromLong(entry.first);
      PyObject* pValue = PyLong_FromLong(entry.second);
      if (!pKey || !pValue || PyDict_SetItem(pDict, pKey, pValue) != 0) PyErr_Clear();
      Py_XDECREF(pKey);
      Py_XDECREF(pValue);
    }
  return pDict;
}

// Does not return null: a failed conversion gives None, so callers may pass the result straight to
// an "N" format. The explicit length keeps embedded NULs.
PyObject* NewUnicode(const std::wstring& text) {
  PyObject* pText = PyUnicode_FromWideChar(text.c_str(), static_cast<Py_ssize_t>(text.size()));
  if (!pText) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  return pText;
}

// Each change becomes a (word, number) pair, such as ("ADD", 7). A code that is neither remove nor
// add is reported as "UPDATE".
PyObject* ProduceFolderList(const std::vector<FolderChange>* pChanges) {
  PyObject* pList = PyList_New(0);
  if (!pList) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  if (!pChanges) return pList;
  for (const FolderChange& change : *pChanges) {
    const wchar_t* word = change.first == FOLDER_CHANGE_REMOVE ? L"REMOVE"
                          : change.first == FOLDER_CHANGE_ADD  ? L"ADD"
                                                               : L"UPDATE";
    PyObject* pPair = Py_BuildValue("(Ni)", NewUnicode(word), change.second);
    if (!pPair || PyList_Append(pList, pPair) != 0) PyErr_Clear();
    Py_XDECREF(pPair);
  }
  return pList;
}

namespace {

// Consumes pValue even when the store fails, which lets callers pass a freshly built object
// directly. A failed entry is simply absent from the dictionary.
void SetIntKey(PyObject* pDict, int32_t nKey, PyObject* pValue) {
  PyObject* pKey = PyLong_FromLong(nKey);
  if (!pKey || !pValue || PyDict_SetItem(pDict, pKey, pValue) != 0) PyErr_Clear();
  Py_XDECREF(pKey);
  Py_XDECREF(pValue);
}

void SetTextKey(PyObject* pDict, const char* szKey, PyObject* pValue) {
  if (!pValue || PyDict_SetItemString(pDict, szKey, pValue) != 0) PyErr_Clear();
  Py_XDECREF(pValue);
}

}  // namespace

// A null report gives an empty dictionary. Otherwise each of the six keys is set even if its list
// is empty, so scripts can look them up without a test.
PyObject* parseDeleteFolderChangeList(const deleteFolderChangeList* pReport) {
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  if (!pReport) return pDict;
  SetIntKey(pDict, FOLDER_LIST, ProduceFolderList(&pReport->vecFolderChange));
  SetIntKey(pDict, FILE_LIST, BuildIntList(&pReport->vecFileID));
  SetIntKey(pDict, IMAGE_LIST, BuildIntList(&pReport->vecImageID));
  SetIntKey(pDict, ALBUM_LIST, BuildIntList(&pReport->vecAlbumID));
  SetIntKey(pDict, TAG_LIST, BuildIntList(&pReport->vecTagID));
  SetIntKey(pDict, FACE_LIST, BuildIntList(&pReport->vecFaceID));
  return pDict;
}

PyObject* BuildFolderInfoDict(const FolderInfo& info) {
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  SetTextKey(pDict, "ID", PyLong_FromLong(info.nID));
  SetTextKey(pDict, "Name", NewUnicode(info.wstrName));
  SetTextKey(pDict, "AbsolutePath", NewUnicode(info.wstrAbsolutePath));
  SetTextKey(pDict, "RootFolder", NewUnicode(info.wstrRootFolder));
  // Stored as the int 1 or 0, not as a Python bool.
  SetTextKey(pDict, "HasChild", PyLong_FromLong(info.bHasChild ? 1 : 0));
  return pDict;
}
