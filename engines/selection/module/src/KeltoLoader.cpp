#include "KeltoLoader.h"

#include <dlfcn.h>

#include <utility>

#include "ModuleLog.h"
#include "support/Soloader.h"

namespace selkit {

KeltoLoader::KeltoLoader()
    : m_hKeltoLibrary(nullptr), m_pKeltoCreateKeltoObject(nullptr), m_pKeltoReleaseKeltoObject(nullptr) {}

KeltoLoader::KeltoLoader(std::string strPath) : KeltoLoader() { m_strPath = std::move(strPath); }

KeltoLoader::~KeltoLoader() { UnloadKelto(); }

HRESULT KeltoLoader::LoadKelto() { return SELKIT_CHECKED(m_fnLoadKelto()); }

HRESULT KeltoLoader::m_fnLoadKelto() {
  if (m_hKeltoLibrary) {
    dprintf("[m_fnLoadKelto] kelto has existed");
    return S_OK;
  }
  const std::string path = m_strPath.empty() ? m_fnGetModulePath() + kKeltoPath : m_strPath;
  m_hKeltoLibrary = dlopen(path.c_str(), RTLD_LOCAL | RTLD_LAZY);
  if (!m_hKeltoLibrary) {
    PrintNullPointer("m_hKeltoLibrary");
    return E_POINTER;
  }
  m_pKeltoCreateKeltoObject = reinterpret_cast<KeltoCreateObjectFn>(dlsym(m_hKeltoLibrary, "CreateKeltoObject"));
  if (!m_pKeltoCreateKeltoObject) {
    PrintNullPointer("m_pKeltoCreateKeltoObject");
    return E_POINTER;
  }
  m_pKeltoReleaseKeltoObject = reinterpret_cast<KeltoReleaseObjectFn>(dlsym(m_hKeltoLibrary, "ReleaseKeltoObject"));
  if (!m_pKeltoReleaseKeltoObject) {
    PrintNullPointer("m_pKeltoReleaseKeltoObject");
    return E_POINTER;
  }
  return S_OK;
}

HRESULT KeltoLoader::UnloadKelto() {
  m_pKeltoCreateKeltoObject = nullptr;
  m_pKeltoReleaseKeltoObject = nullptr;
  // A failed open leaves a null handle behind; dlclose(NULL) is not ours to call.
  if (m_hKeltoLibrary) dlclose(m_hKeltoLibrary);
  m_hKeltoLibrary = nullptr;
  return S_OK;
}

template <class I>
HRESULT KeltoLoader::m_fnCreate(const VxInterfaceId& iid, I*& pObject, const char* szName) {
  const HRESULT hr = SELKIT_CHECKED(m_fnLoadKelto());
  if (hr < 0) return hr;
  // A handle kept from a load whose exports were missing answers S_OK above.
  if (!m_pKeltoCreateKeltoObject) {
    PrintNullPointer("m_pKeltoCreateKeltoObject");
    return E_POINTER;
  }
  void* pMade = nullptr;
  m_pKeltoCreateKeltoObject(iid, &pMade);  // only whether an object came back counts
  pObject = static_cast<I*>(static_cast<IKeltoBase*>(pMade));
  if (!pObject) {
    PrintNullPointer(szName);
    return E_POINTER;
  }
  return S_OK;
}

template <class I>
HRESULT KeltoLoader::m_fnRelease(I*& pObject) {
  if (!m_pKeltoReleaseKeltoObject) {
    PrintNullPointer("m_pKeltoReleaseKeltoObject");
    return E_POINTER;
  }
  IKeltoBase* pBase = pObject;
  m_pKeltoReleaseKeltoObject(&pBase);
  pObject = static_cast<I*>(pBase);
  return S_OK;
}

HRESULT KeltoLoader::CreateMagicWand(IMagicWand*& p) { return m_fnCreate(IID_MAGIC_WAND, p, "pMagicWand"); }
HRESULT KeltoLoader::ReleaseMagicWand(IMagicWand*& p) { return m_fnRelease(p); }
HRESULT KeltoLoader::CreateMagicSelection(IMagicSelection*& p) {
  return m_fnCreate(IID_MAGIC_SELECTION, p, "pMagicSelection");
}
HRESULT KeltoLoader::ReleaseMagicSelection(IMagicSelection*& p) { return m_fnRelease(p); }
HRESULT KeltoLoader::CreateMagneticLasso(ISmartLasso*& p) { return m_fnCreate(IID_SMART_LASSO, p, "pMagneticLasso"); }
HRESULT KeltoLoader::ReleaseMagneticLasso(ISmartLasso*& p) { return m_fnRelease(p); }
HRESULT KeltoLoader::CreateAlphaMatting(ISoftMasking*& p) { return m_fnCreate(IID_SOFT_MASKING, p, "pAlphaMatting"); }
HRESULT KeltoLoader::ReleaseAlphaMatting(ISoftMasking*& p) { return m_fnRelease(p); }
HRESULT KeltoLoader::CreatePostProcessing(IPostProcessing*& p) {
  return m_fnCreate(IID_POST_PROCESSING, p, "pPostProcessing");
}
HRESULT KeltoLoader::ReleasePostProcessing(IPostProcessing*& p) { return m_fnRelease(p); }

}  // namespace selkit
