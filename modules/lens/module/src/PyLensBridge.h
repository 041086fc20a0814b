// The lens-profile module's one object: the plug-in VxCameraLensProfile,
// loaded when the object is made, and its answers as script values. Wide
// texts arrive from the binding as WCHAR strings (null for None).
//
// One call at a time: the plug-in's parts share one XML document, and the
// lens query runs with the interpreter lock given up. A call that arrives on
// another thread while one runs is refused with its failure answer (None, or
// 0 from SetCameraProfileFolder) and touches nothing; the destructor waits
// for a running call.
#pragma once

#include <Python.h>

#include <mutex>

#include "support/PluginLoader.h"

typedef wchar_t WCHAR;
class ILensProfile;
class ICameraProfile;

class PyLensBridge {
 public:
  PyLensBridge();
  ~PyLensBridge();
  PyLensBridge(const PyLensBridge&) = delete;
  PyLensBridge& operator=(const PyLensBridge&) = delete;

  // {"lensprofile1": 16 floats, "lensprofile2": 16 floats}, or None. The
  // focus distance is given in thousandths of the file's unit.
  PyObject* QueryLensProfile(WCHAR* xmlPath, double focalLength, double fNumber, double focusDistance);
  // 1 when the plug-in took the folder, else 0.
  int SetCameraProfileFolder(WCHAR* folder);
  // {"ReDMaker", "ReDModel", "ReDMode", "RedVer", "Modes"}, or None.
  PyObject* QueryCameraProfileModes(WCHAR* maker, WCHAR* model, int version);
  // {"ReDMaker", "ReDModel", "ReDMode", "ReDVer", "DivHue", "DivSat",
  // "DivVal", "Elements", "VAdj"}, or None.
  PyObject* QueryCameraProfileParam(WCHAR* maker, WCHAR* model, WCHAR* mode, int version);

 private:
  // Held by every call for its whole run (support/OneCall.h).
  std::recursive_mutex m_csCall;
  MacUtil::Soloader m_loader;
  ILensProfile* m_pLensProfile = nullptr;
  ICameraProfile* m_pCameraProfile = nullptr;
};

// The most table cells a parameter query builds: a description naming more
// is refused (None) before anything is allocated.
constexpr int64_t kLensBridgeMaxCells = 16777216;
