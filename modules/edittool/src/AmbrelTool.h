// What the fill, HDR and clone tools (and the photo-engine loader) share in
// talking to the version-5 photo engine: the entry and end lines of their
// operations, the engine's object and interface queries and the mapping of
// its result codes for scripts.
#pragma once

#include <cstdint>

#include "definitions/SharedConstants.h"
#include "photo/include/AmbrelPlugin.h"
#include "platform/VxInterfaceId.h"
#include "platform/VxResult.h"
#include "support/DebugLog.h"
#include "support/PluginLoader.h"

namespace edittool {

// "FUNCTION : <name>() entry" now and "... () end" when the scope ends.
class FunctionTrace {
 public:
  explicit FunctionTrace(const char* szName) : m_szName(szName) { dprintf("FUNCTION : %s%s", m_szName, "() entry"); }
  ~FunctionTrace() { dprintf("FUNCTION : %s%s", m_szName, "() end"); }
  FunctionTrace(const FunctionTrace&) = delete;
  FunctionTrace& operator=(const FunctionTrace&) = delete;

 private:
  const char* m_szName;
};

// A new engine object from `hLib`'s CreateInstance in `pInstance`; E_POINTER
// with `szNoCreate` (no such export) or `szNoInstance` (none was made).
inline HRESULT CreateAmbrelInstance(void* hLib, IAmbrel2*& pInstance, const char* szNoCreate,
                                    const char* szNoInstance) {
  auto pfnCreate = ambrelplugin::Factory(hLib);
  if (!pfnCreate) {
    dprintf("%s", szNoCreate);
    return E_POINTER;
  }
  pfnCreate(&pInstance);
  if (!pInstance) {
    dprintf("%s", szNoInstance);
    return E_POINTER;
  }
  return S_OK;
}

// The debug lines of an interface query that fails.
struct QueryLines {
  const char* szNotLoaded;  // no library or no instance
  const char* szNoQuery;    // the library has no QueryInterface
  const char* szRefused;    // QueryInterface answered null
};

// The interface `iid` of `pInstance`, through `hLib`'s QueryInterface, in
// `pInterface`; E_POINTER (with its line) when any of them is missing.
inline HRESULT QueryAmbrelInterface(void* hLib, void* pInstance, const VxInterfaceId& iid, const QueryLines& lines,
                                    void*& pInterface) {
  if (!hLib || !pInstance) {
    dprintf("%s", lines.szNotLoaded);
    return E_POINTER;
  }
  auto pfnQuery = ambrelplugin::Query(hLib);
  if (!pfnQuery) {
    dprintf("%s", lines.szNoQuery);
    return E_POINTER;
  }
  pInterface = pfnQuery(&iid, pInstance);
  if (!pInterface) {
    dprintf("%s", lines.szRefused);
    return E_POINTER;
  }
  return S_OK;
}

// The engine's invalid-argument and out-of-memory codes as scripts know
// them; every other code as it is.
inline HRESULT ScriptResult(HRESULT hr) {
  if (hr == E_INVALIDARG) return PY_VxQEL_E_INVALID_FUNCTION_ARGUMENT;
  if (hr == E_OUTOFMEMORY) return PY_VxQEL_E_OUT_OF_MEMORY;
  return hr;
}

}  // namespace edittool
