// libFuzzer target: the records scripts hand the edit tools, as the tools
// read them. The input is decoded into one script object (None, ints up to
// far beyond 64 bits, floats with their infinities and NaNs, str with lone
// surrogates, bytes with zero bytes, bools, and tuples, lists and dicts of
// these nested a few deep, the dicts keyed by the setting names or by any
// object); that object then goes through
//   - the four-int reader of the rectangles and the HDR detail setting;
//   - the path readers of the panorama, burst-shot and cinemagraph lists
//     (a list, as their callers make sure) and the engine's path array;
//   - the HDR tool's setting dictionary, as given and as the value of each
//     of its keys;
//   - the skin tool's face rectangle and landmark list.
// Each reader must leave no script error behind and keep within what it
// was given; the path array must hold exactly the paths read.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ProductionCommon.h"
#include "engutil/fuzz/FuzzFields.h"
#include "ScriptTuple.h"
#include "edittool/MHDR.h"
#include "edittool/SkinBeautifyWrapper.h"

namespace {

constexpr const char* kSettingKeys[] = {"BHDRAlignment", "BHDRGhostMode", "BHDRMasterIndex", "BHDRDetailSetting"};

using fuzzfields::Input;

// `nBytes` bytes of the input as a little-endian number.
uint64_t Bits(Input& in, int nBytes) {
  uint64_t v = 0;
  for (int i = 0; i < nBytes; ++i) v |= uint64_t(in.Byte()) << (8 * i);
  return v;
}

// A length byte (up to `nMost`), then that many bytes.
std::string Bytes(Input& in, size_t nMost) {
  std::string s;
  for (size_t n = in.Byte() % (nMost + 1); n > 0; --n) s.push_back(char(in.Byte()));
  return s;
}

// A new reference; None for anything the interpreter refused to make.
PyObject* Decode(Input& in, int nDepth);

PyObject* OrNone(PyObject* pObject) {
  if (pObject) return pObject;
  PyErr_Clear();
  Py_RETURN_NONE;
}

PyObject* DecodeItems(Input& in, int nDepth, PyObject* pContainer, bool bList) {
  if (!pContainer) return OrNone(nullptr);
  const Py_ssize_t n = bList ? PyList_GET_SIZE(pContainer) : PyTuple_GET_SIZE(pContainer);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pItem = Decode(in, nDepth + 1);
    if (bList)
      PyList_SET_ITEM(pContainer, i, pItem);
    else
      PyTuple_SET_ITEM(pContainer, i, pItem);
  }
  return pContainer;
}

PyObject* Decode(Input& in, int nDepth) {
  const uint8_t tag = in.Byte();
  const int kind = nDepth >= 4 && tag % 11 >= 6 ? tag % 6 : tag % 11;
  switch (kind) {
    case 0:
      Py_RETURN_NONE;
    case 1:
      return OrNone(PyLong_FromLongLong(int64_t(Bits(in, 8))));
    case 2: {
      // Far past 64 bits, either sign.
      PyObject* pBase = PyLong_FromLongLong(int64_t(Bits(in, 8)));
      PyObject* pShift = PyLong_FromLong(in.Byte() % 130);
      PyObject* pBig = pBase && pShift ? PyNumber_Lshift(pBase, pShift) : nullptr;
      Py_XDECREF(pBase);
      Py_XDECREF(pShift);
      return OrNone(pBig);
    }
    case 3: {
      const uint64_t bits = Bits(in, 8);
      double d;
      std::memcpy(&d, &bits, sizeof(d));
      return OrNone(PyFloat_FromDouble(d));
    }
    case 4: {
      const std::string s = Bytes(in, 24);
      return OrNone(PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "surrogatepass"));
    }
    case 5: {
      const std::string s = Bytes(in, 24);
      return OrNone(PyBytes_FromStringAndSize(s.data(), Py_ssize_t(s.size())));
    }
    case 6:
      return DecodeItems(in, nDepth, PyTuple_New(in.Byte() % 7), false);
    case 7:
      return DecodeItems(in, nDepth, PyList_New(in.Byte() % 7), true);
    case 8:
    case 9: {
      PyObject* pDict = PyDict_New();
      for (int n = in.Byte() % 6; pDict && n > 0; --n) {
        const uint8_t key = in.Byte();
        PyObject* pKey = key % 5 < 4 ? PyUnicode_FromString(kSettingKeys[key % 5]) : Decode(in, nDepth + 1);
        PyObject* pValue = Decode(in, nDepth + 1);
        if (pKey && PyDict_SetItem(pDict, pKey, pValue) != 0) PyErr_Clear();  // an unhashable key
        Py_XDECREF(pKey);
        Py_DECREF(pValue);
      }
      return OrNone(pDict);
    }
    default:
      return PyBool_FromLong(tag & 0x80);
  }
}

void MustLeaveNoError(const char* szReader) {
  if (!PyErr_Occurred()) return;
  std::fprintf(stderr, "%s left a script error behind\n", szReader);
  std::abort();
}

void ReadEveryWay(PyObject* pObject) {
  int v[4];
  edittool::ReadFourInts(pObject, v);
  MustLeaveNoError("ReadFourInts");

  std::string strPath;
  edittool::ReadPath(pObject, strPath);
  MustLeaveNoError("ReadPath");
  if (PyList_Check(pObject)) {
    std::vector<std::string> paths;
    if (edittool::ReadPathList(pObject, paths)) {
      char** ppPaths = edittool::NewPathArray(paths);
      for (size_t i = 0; ppPaths && i < paths.size(); ++i)
        if (std::strlen(ppPaths[i]) != paths[i].size() || paths[i] != ppPaths[i]) std::abort();
      if (ppPaths) edittool::FreePathArray(ppPaths, int32_t(paths.size()));
    }
    MustLeaveNoError("ReadPathList");
  }

  MultiFrameHDRSetting setting;
  MHDR::ReadSettingDict(pObject, setting);
  for (const char* szKey : kSettingKeys) {
    PyObject* pDict = Py_BuildValue("{s:O}", szKey, pObject);
    if (pDict) MHDR::ReadSettingDict(pDict, setting);
    Py_XDECREF(pDict);
    PyErr_Clear();  // Py_BuildValue's own failure
  }
  MustLeaveNoError("ReadSettingDict");

  SkinBeautifyWrapper::ReadFaceRect(pObject);
  MustLeaveNoError("ReadFaceRect");
  if (PyObject* pFast = PySequence_Fast(pObject, "")) {
    SB_FaceAlignData alignData{};
    SkinBeautifyWrapper::ReadAlignPoints(pFast, alignData);
    Py_DECREF(pFast);
    MustLeaveNoError("ReadAlignPoints");
  }
  PyErr_Clear();  // PySequence_Fast's own refusal
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Objects on the C heap, where the leak checker sees what holds them (the
  // interpreter's own arenas are hidden from it).
  setenv("PYTHONMALLOC", "malloc", 1);
  Py_InitializeEx(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  PyObject* pObject = Decode(in, 0);
  ReadEveryWay(pObject);
  Py_DECREF(pObject);
  return 0;
}
