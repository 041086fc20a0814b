// The agent's members, construction, Init with its steps, the callable
// setters and destruction.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "OrlinAgent.h"

#include <new>

#include "OrlinLog.h"
#include "support/CocoaHelper.h"
#include "face/include/SelvanPlugin.h"
#include "support/PluginLoader.h"

namespace orlin {

std::string SelvanLibraryPath(const std::string& folder) { return folder + selvanplugin::kFromModule; }

}  // namespace orlin

OrlinAgent::OrlinAgent()
    : m_pProgressCallback(nullptr),
      m_pCompleteCallback(nullptr),
      m_debugCallbackCount(0),
      m_debugTotalBlockingTime(0),
      m_pGetImgBufCallback(nullptr),
      m_pGetImgSizeCallback(nullptr),
      m_pGetFaceInfoCallback(nullptr),
      m_hSelvanLib(nullptr),
      m_pFaceRecog(nullptr) {
  d_init(orlin::kLogTag);
  dprintf("[OrlinAgent][Constructor]");
  m_pCompleteCallback = new (std::nothrow) PyCallback();
  m_pProgressCallback = new (std::nothrow) PyCallback();
  m_pGetImgBufCallback = new (std::nothrow) PyCallback();
  m_pGetImgSizeCallback = new (std::nothrow) PyCallback();
  m_pGetFaceInfoCallback = new (std::nothrow) PyCallback();
}

OrlinAgent::~OrlinAgent() {
  // A call still running on another thread ends first; it needs the
  // interpreter lock to end. The lock stays held until the agent is gone.
  {
    PyAutoUnlock unlock;
    m_csCall.lock();
  }
  // The engine object goes back first: its threads may still be delivering
  // callbacks that use the holders, and releasing it joins them, which they
  // can only finish once this thread has given the interpreter lock up.
  if (selvanplugin::ObjectFn release = selvanplugin::Deleter(m_hSelvanLib)) {
    PyAutoUnlock unlock;
    void* object = m_pFaceRecog;
    release(&CLSID_FaceRecog, &object);
    m_pFaceRecog = nullptr;
  }
  PyCallback** holders[] = {&m_pCompleteCallback, &m_pProgressCallback, &m_pGetImgBufCallback,
                            &m_pGetImgSizeCallback, &m_pGetFaceInfoCallback};
  for (PyCallback** holder : holders) {
    delete *holder;
    *holder = nullptr;
  }
  selvanplugin::Close(m_hSelvanLib);
  m_csCall.unlock();
}

bool OrlinAgent::Init(PyObject* pyDBPath) {
  ORLIN_ONE_CALL_OR(false);
  // A second Init keeps the library and the engine object it has and only
  // registers the callbacks and opens the database again.
  if (!m_pFaceRecog) {
    if (InitializeSelvanModule() < 0) {
      dprintf("[Init] Fail to InitializeSelvanModule!");
      return false;
    }
    selvanplugin::ObjectFn create = selvanplugin::Factory(m_hSelvanLib);
    if (!create) {
      dprintf("[Init] FP_SV_CreateObject GetProcAddress Failed.");
      return false;
    }
    void* object = nullptr;
    const HRESULT hr = create(&CLSID_FaceRecog, &object);
    m_pFaceRecog = static_cast<IFaceRecog*>(object);
    if (hr < 0 || !m_pFaceRecog) {
      dprintf("[Init] SV_CreateObject Failed.");
      return false;
    }
  }
  if (m_pFaceRecog->SetCallbackNotify(FR_FaceRecogNotify) < 0) {
    dprintf("[Init] SetCallbackNotify Failed.");
    return false;
  }
  if (SetRequestImageBuffer() < 0) {
    dprintf("[Init] SetRequestImageBuffer Failed.");
    return false;
  }
  if (m_pFaceRecog->SetAnalyzeProgressContext(this) < 0 ||
      m_pFaceRecog->SetUpdateAnalyzeProgressCallback(FR_AnalyzingInfo) < 0) {
    dprintf("[Init] SetUpdateProgressCallback Failed.");
    return false;
  }
  if (SetSelvanDBPath(pyDBPath) < 0) {
    dprintf("[Init] SetSelvanDBPath Failed.");
    return false;
  }
  return true;
}

HRESULT OrlinAgent::InitializeSelvanModule() {
  const std::string path = orlin::SelvanLibraryPath(MacUtil::Soloader::GetCallerDirectory());
  dprintf("[InitializeSelvanModule] Selvan.so path(%s)", path.c_str());
  // A library a failed Init left open is let go before it is opened again,
  // so that closing the one handle at destruction unloads it.
  selvanplugin::Close(m_hSelvanLib);
  static constexpr MacUtil::PluginLines kLines{[](const char* szLine, const char*) { dprintf("%s", szLine); },
                                               "[OrlinAgent] Cannot get the LIB Handle", nullptr, nullptr};
  return selvanplugin::Open(path.c_str(), m_hSelvanLib, kLines) ? S_OK : E_FAIL;
}

HRESULT OrlinAgent::SetRequestImageBuffer() {
  if (!m_pFaceRecog) return E_POINTER;
  HRESULT hr = m_pFaceRecog->SetCallbackContext(this);
  if (hr < 0) return hr;
  selvanplugin::SetContextFn setContext = selvanplugin::ContextSetter(m_hSelvanLib);
  hr = setContext ? setContext(this) : E_FAIL;
  if (hr < 0) return hr;
  selvanplugin::SetImageBufferFn setBuffer = selvanplugin::ImageBufferSetter(m_hSelvanLib);
  hr = setBuffer ? setBuffer(SV_LoadImageByPyImage) : E_FAIL;
  if (hr < 0) return hr;
  selvanplugin::SetImageSizeFn setSize = selvanplugin::ImageSizeSetter(m_hSelvanLib);
  return setSize ? setSize(SV_LoadImageSize) : E_FAIL;
}

HRESULT OrlinAgent::SetUpdateProgressCallback() {
  if (!m_pFaceRecog) return E_POINTER;
  const HRESULT hr = m_pFaceRecog->SetAnalyzeProgressContext(this);
  if (hr < 0) return hr;
  return m_pFaceRecog->SetUpdateAnalyzeProgressCallback(FR_AnalyzingInfo);
}

HRESULT OrlinAgent::SetSelvanDBPath(PyObject* pyDBPath) {
  if (!m_pFaceRecog) return E_FAIL;
  if (!pyDBPath) {
    dprintf("[SetSelvanDBPath][Failed!] pyDBPath cannot be NULL.");
    return E_INVALIDARG;
  }
  if (!PyUnicode_Check(pyDBPath)) {
    dprintf("[SetSelvanDBPath][Failed!] pyDBPath must be a unicode object.");
    return E_INVALIDARG;
  }
  wchar_t* wide = PyUnicode_AsWideCharString(pyDBPath, nullptr);
  if (!wide) {
    // A string holding a NUL names no folder.
    PyErr_Clear();
    dprintf("[SetSelvanDBPath][Failed!] pyDBPath must be a unicode object.");
    return E_INVALIDARG;
  }
  const std::wstring path(wide);
  PyMem_Free(wide);
  dprintf(L"[SetSelvanDBPath] path (%ls)", path.c_str());
  MacUtil::Utf8 utf8(path.c_str());
  // The database's open may wait on its file; the engine's callbacks take
  // the lock back themselves.
  PyAutoUnlock unlock;
  return m_pFaceRecog->InitDataBase(utf8.m_pszPath);
}

bool OrlinAgent::StoreCallable(PyCallback* pHolder, PyObject* pCallable, const char* szFailure) {
  if (!pCallable || !PyCallable_Check(pCallable)) {
    dprintf("%s", szFailure);
    return false;
  }
  // A holder that could not be allocated at construction has nowhere to
  // keep the callable; storing it would write through null.
  if (!pHolder) return false;
  pHolder->SetCallback(pCallable);
  return true;
}

bool OrlinAgent::SetCompleteCallback(PyObject* pCallable) {
  return StoreCallable(m_pCompleteCallback, pCallable, "[SetCompleteCallback][Failed!] the parameter must be callable.");
}

bool OrlinAgent::SetProgressCallback(PyObject* pCallable) {
  return StoreCallable(m_pProgressCallback, pCallable, "[SetProgressCallback][Failed!] the parameter must be callable.");
}

bool OrlinAgent::SetGetImgBufCallback(PyObject* pCallable) {
  return StoreCallable(m_pGetImgBufCallback, pCallable,
                       "[SetGetImgBufCallback][Failed!] the parameter must be callable.");
}

bool OrlinAgent::SetGetImgSizeCallback(PyObject* pCallable) {
  return StoreCallable(m_pGetImgSizeCallback, pCallable,
                       "[SetGetImgSizeCallback][Failed!] the parameter must be callable.");
}

bool OrlinAgent::SetGetFaceInfoCallback(PyObject* pCallable) {
  if (!m_pFaceRecog) return false;
  if (!StoreCallable(m_pGetFaceInfoCallback, pCallable,
                     "[SetGetFaceInfoCallback][Failed!] the parameter must be callable."))
    return false;
  if (m_pFaceRecog->SetCallbackToGetFaceInfo(this, FR_GetFaceInfos, FR_FreeFaceInfos) < 0) {
    dprintf("[SetCallbackToGetFaceInfo][Failed!] Fail to SetCallbackToGetFaceInfo.");
    return false;
  }
  return true;
}
