/*
 * Turns script calls into plug-in queries and the plug-in's records into Python dictionaries. Each
 * query copies the script's texts into fixed-size records, runs the plug-in with the interpreter
 * lock given up, then builds its answer with the lock held again. The camera queries first pass
 * the names through the plug-in's redirector and ask everything further about the redirected
 * camera. Both interface pointers come from the constructor's load and may stay null, so each call
 * tests the one it uses. The call mutex is held from a call's start to its return, and the
 * destructor takes it once to let a running call finish.
 */
#include "PyLensBridge.h"

#include <cwchar>
#include <string>

#include "lens/LensProfileInterfaces.h"
#include "lens/LensProfilePlugin.h"
#include "support/AssertLine.h"
#include "support/CallTrace.h"
#include "support/DebugLog.h"
#include "support/OneCall.h"
#include "support/PyCallback.h"

namespace {

// Copies a script text into a record field: at most N - 1 characters.
template <size_t N>
void Store(WCHAR (&field)[N], const WCHAR* text) {
  size_t i = 0;
  // A null text stores an empty string. With N = 4, "abcde" is kept as "abc" and the terminator.
  for (; text && i + 1 < N && text[i]; ++i) field[i] = text[i];
  field[i] = 0;
}

template <size_t N>
PyObject* Text(const WCHAR (&field)[N]) {
  // The length is bounded by N, so a field filled to its last character without a terminator is
  // not read past its end.
  return PyUnicode_FromWideChar(field, static_cast<Py_ssize_t>(wcsnlen(field, N)));
}

// Sets `key` to `value` and drops the reference to `value`.
void Put(PyObject* dict, const char* key, PyObject* value) {
  if (value) {
    // The dictionary takes its own reference, so the caller's is surplus and must not be used
    // after this call. A null value leaves the key out.
    PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
  }
}

// Scripts tell the sixteen values apart by position only: three parameters each for distortion,
// red, blue and vignette, then the four weights in that same order.
PyObject* LensTuple(const tagXMLLensProfile& p) {
  return Py_BuildValue("(dddddddddddddddd)", p.dDistortParam1, p.dDistortParam2, p.dDistortParam3, p.dCARedParam1,
                       p.dCARedParam2, p.dCARedParam3, p.dCABlueParam1, p.dCABlueParam2, p.dCABlueParam3,
                       p.dVignetteParam1, p.dVignetteParam2, p.dVignetteParam3, p.dDistortWeight, p.dCARedWeight,
                       p.dCABlueWeight, p.dVignetteWeight);
}

// The redirected names and version, under the given version key.
PyObject* Redirected(const tagCameraProfileQueryParam& red, const char* versionKey) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  Put(dict, "ReDMaker", Text(red.wstrCameraMaker));
  Put(dict, "ReDModel", Text(red.wstrCameraModel));
  Put(dict, "ReDMode", Text(red.wstrCameraMode));
  Put(dict, versionKey, PyLong_FromLong(red.eProfileVersion));
  return dict;
}

}  // namespace

// The first line of every call: `answer` when another thread's call holds
// the object.
#define LENS_ONE_CALL_OR(answer)                                 \
  const vxsupport::OneCall oneCall_(m_csCall);                   \
  if (!oneCall_) {                                               \
    dprintf("[PyLensBridge] busy with a call on another thread"); \
    return answer;                                               \
  }

namespace {

// A plug-in call, which reads the profile files and folders a script
// named, without the interpreter lock: a file that is slow to open holds
// up no other thread.
template <typename Call>
auto Unlocked(Call call) {
  // The lock comes back when this object goes out of scope, after the call has returned. The
  // callable therefore must not touch Python objects.
  PyAutoUnlock unlock;
  return call();
}

}  // namespace

PyLensBridge::PyLensBridge() {
  d_initEx("PyLensBridge", L"PyLensBridge");
  VX_CALL_TRACE();
  // The load's result is not looked at here; the interface pointers decide what later calls can
  // do.
  lensplugin::Load(m_loader);
  m_pLensProfile = lensplugin::LensProfile(m_loader);
  m_pCameraProfile = lensplugin::CameraProfile(m_loader);
  if (!m_pLensProfile) VxPrintNullPointer("m_pLensProfile");
  if (!m_pCameraProfile) VxPrintNullPointer("m_pCameraProfile");
}

PyLensBridge::~PyLensBridge() {
  VX_CALL_TRACE();
  {
    // A call still running on another thread ends first; it needs the
    // interpreter lock to end.
    PyAutoUnlock unlock;
    m_csCall.lock();
  }
  // Released again before the members go, because destroying a mutex that is still owned is
  // undefined.
  m_csCall.unlock();
}

PyObject* PyLensBridge::QueryLensProfile(WCHAR* xmlPath, double focalLength, double fNumber, double focusDistance) {
  VX_CALL_TRACE();
  LENS_ONE_CALL_OR(nullptr);
  if (!xmlPath || !m_pLensProfile) return nullptr;
  tagXMLLensProfileQueryParam param;
  Store(param.wstrXMLPath, xmlPath);
  param.dFocalLength = focalLength;
  param.dFNumber = fNumber;
  // 2500 from the script becomes 2.5 in the file's unit.
  param.dFocusDistance = focusDistance * 0.001;
  // A file without profiles answers success and leaves both records untouched, so the script then
  // gets a dictionary of their initial values, not None.
  tagXMLLensProfile first, second;
  HRESULT hr;
  {
    // The scope ends before the result is examined, since the dictionary below needs the
    // interpreter lock.
    PyAutoUnlock unlock;
    hr = m_pLensProfile->QueryLensProfile(param, first, second);
  }
  if (hr < 0) {
    dprintf("QueryLensProfile failed hr = %x", static_cast<unsigned>(hr));
    return nullptr;
  }
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  Put(dict, "lensprofile1", LensTuple(first));
  Put(dict, "lensprofile2", LensTuple(second));
  return dict;
}

int PyLensBridge::SetCameraProfileFolder(WCHAR* folder) {
  VX_CALL_TRACE();
  LENS_ONE_CALL_OR(0);
  if (!m_pCameraProfile) {
    VxPrintNullPointer("m_pCameraProfile");
    return 0;
  }
  // Any non-negative result counts as taken, not just S_OK.
  return Unlocked([&] { return m_pCameraProfile->SetCameraProfileFolder(folder); }) >= 0 ? 1 : 0;
}

PyObject* PyLensBridge::QueryCameraProfileModes(WCHAR* maker, WCHAR* model, int version) {
  VX_CALL_TRACE();
  LENS_ONE_CALL_OR(nullptr);
  if (!m_pCameraProfile || !maker || !model) return nullptr;
  tagCameraProfileQueryParam in, red;
  in.eProfileVersion = static_cast<CAMERAPROFILE_VERSION>(version);
  Store(in.wstrCameraMaker, maker);
  Store(in.wstrCameraModel, model);
  Unlocked([&] { return m_pCameraProfile->Redirector(in, red); });

  tagCameraModeQueryParam stCMQueryParam;
  stCMQueryParam.eProfileVersion = red.eProfileVersion;
  Store(stCMQueryParam.wstrCameraMaker, red.wstrCameraMaker);
  Store(stCMQueryParam.wstrCameraModel, red.wstrCameraModel);
  int nModelCount = 0;
  HRESULT hr = Unlocked([&] { return m_pCameraProfile->QueryCameraProfileModeCount(stCMQueryParam, nModelCount); });
  if (hr < 0) {
    VxPrintFailedCall("m_pCameraProfile->QueryCameraProfileModeCount(stCMQueryParam, nModelCount)", hr);
    // A failed count gives an empty "Modes" list; the redirected names are still answered.
    nModelCount = 0;
  }
  dprintf(L" Camera Profile Mode Count : %d", nModelCount);

  PyObject* modes = PyList_New(0);
  if (!modes) return nullptr;
  for (int i = 0; i < nModelCount; ++i) {
    tagCameraProfileQueryParam mode;
    // The plug-in takes the index by non-const reference, so it gets a copy and cannot disturb the
    // loop counter.
    int index = i;
    hr = Unlocked([&] { return m_pCameraProfile->QueryCameraProfileMode(stCMQueryParam, index, &mode); });
    if (hr < 0) {
      VxPrintFailedCall("m_pCameraProfile->QueryCameraProfileMode(stCMQueryParam, i, &pstCPQueryParam[i])", hr);
      // A mode that cannot be read stays in the list as an empty string, which keeps later names
      // at their plug-in index.
      mode.wstrCameraMode[0] = 0;
    }
    PyObject* name = Text(mode.wstrCameraMode);
    if (name) {
      PyList_Append(modes, name);
      Py_DECREF(name);
    }
  }
  PyObject* dict = Redirected(red, "RedVer");
  if (!dict) {
    Py_DECREF(modes);
    return nullptr;
  }
  // Put takes over the reference to the list, so it is not released here.
  Put(dict, "Modes", modes);
  return dict;
}

PyObject* PyLensBridge::QueryCameraProfileParam(WCHAR* maker, WCHAR* model, WCHAR* mode, int version) {
  VX_CALL_TRACE();
  LENS_ONE_CALL_OR(nullptr);
  if (!m_pCameraProfile || !maker || !model || !mode) return nullptr;
  tagCameraProfileQueryParam in, stCPQPRed;
  in.eProfileVersion = static_cast<CAMERAPROFILE_VERSION>(version);
  Store(in.wstrCameraMaker, maker);
  Store(in.wstrCameraModel, model);
  Store(in.wstrCameraMode, mode);
  Unlocked([&] { return m_pCameraProfile->Redirector(in, stCPQPRed); });

  tagCameraProfileInfos stCPInfos;
  HRESULT hr = Unlocked([&] { return m_pCameraProfile->QueryCameraProfileInfos(stCPQPRed, &stCPInfos); });
  if (hr < 0) {
    VxPrintFailedCall("m_pCameraProfile->QueryCameraProfileInfos(stCPQPRed, &stCPInfos)", hr);
    // Drops whatever a failed call wrote; the sizes below then come from a fresh record.
    stCPInfos = tagCameraProfileInfos();
  }
  dprintf(L" Maker/Model/Mode : (%ls/ %ls/ %ls) => Redirect : (%ls/ %ls/ %ls) -Div:Hue(%d)/Sat(%d)/Val(%d)-VAdj(%d)",
          in.wstrCameraMaker, in.wstrCameraModel, in.wstrCameraMode, stCPQPRed.wstrCameraMaker,
          stCPQPRed.wstrCameraModel, stCPQPRed.wstrCameraMode, stCPInfos.nHueDivisions, stCPInfos.nSatDivisions,
          stCPInfos.nValDivisions, stCPInfos.nValAdjSize);

  // A description may name any divisions: a table beyond what a profile
  // holds is refused before it is made.
  const int64_t cells =
      CameraProfileCellCount(stCPInfos.nHueDivisions, stCPInfos.nSatDivisions, stCPInfos.nValDivisions);
  // 256 x 256 x 256 cells make 16777216, exactly the limit, and still pass.
  if (cells < 0 || cells > kLensBridgeMaxCells) {
    dprintf("QueryCameraProfileParam: %lld table cells refused", static_cast<long long>(cells));
    return nullptr;
  }
  // A negative adjuster count becomes 0. The allocation and the reading loop must use this same
  // number.
  const int adjusters = stCPInfos.nValAdjSize > 0 ? stCPInfos.nValAdjSize : 0;
  tagCameraProfile* pProfile = nullptr;
  try {
    pProfile = new tagCameraProfile(stCPInfos.nHueDivisions, stCPInfos.nSatDivisions, stCPInfos.nValDivisions,
                                    adjusters);
  } catch (...) {
    // Unlike the other null answers chosen above, this one leaves a Python MemoryError set.
    return PyErr_NoMemory();
  }
  tagCameraProfile& stCP = *pProfile;
  Store(stCP.wstrCameraMaker, stCPQPRed.wstrCameraMaker);
  Store(stCP.wstrCameraModel, stCPQPRed.wstrCameraModel);
  Store(stCP.wstrCameraMode, stCPQPRed.wstrCameraMode);
  hr = Unlocked([&] { return m_pCameraProfile->QueryCameraProfile(stCPQPRed, &stCP); });
  // A failed read is only logged; the dictionary is still built from what the record holds.
  if (hr < 0) VxPrintFailedCall("m_pCameraProfile->QueryCameraProfile(stCPQPRed, &stCP)", hr);

  PyObject* dict = Redirected(stCPQPRed, "ReDVer");
  PyObject* elements = PyList_New(0);
  PyObject* adjust = PyDict_New();
  // All three containers are needed: if one could not be made, the others are released and the
  // answer is null.
  if (dict && elements && adjust) {
    Put(dict, "DivHue", PyLong_FromLong(stCPInfos.nHueDivisions));
    Put(dict, "DivSat", PyLong_FromLong(stCPInfos.nSatDivisions));
    Put(dict, "DivVal", PyLong_FromLong(stCPInfos.nValDivisions));
    for (int64_t i = 0; i < cells; ++i) {
      const CameraProfileElement& e = stCP.pTable[i];
      PyObject* item = Py_BuildValue("(iiiidd)", e.nHueDiv, e.nSatDiv, e.nValDiv, e.nHueShift, e.dSatScale,
                                     e.dValScale);
      if (!item) break;
      PyList_Append(elements, item);
      Py_DECREF(item);
    }
    for (int i = 0; i < adjusters; ++i) {
      const ValueAdjuster& a = stCP.pValAdjArray[i];
      PyObject* key = PyLong_FromLong(a.nISO);
      PyObject* value = Py_BuildValue("(diii)", a.dExposure, a.nBrightness, a.nBlacks, a.nContrast);
      // The dictionary adds its own references, so both are dropped below. Of two adjusters with
      // the same ISO, the later one stays.
      if (key && value) PyDict_SetItem(adjust, key, value);
      Py_XDECREF(key);
      Py_XDECREF(value);
    }
    Put(dict, "Elements", elements);
    Put(dict, "VAdj", adjust);
  } else {
    Py_XDECREF(dict);
    Py_XDECREF(elements);
    Py_XDECREF(adjust);
    dict = nullptr;
  }
  // The values have been copied into Python objects by now. Every path after the allocation must
  // reach this line, so an early return above would leak the table.
  delete pProfile;
  return dict;
}
