/*
 * Opens the engine library on first need and makes and releases its objects through two function
 * pointers found in it. Each create call runs the load step itself, so LoadKelto need not be
 * called first; a release goes straight to the stored export. Objects must be released before
 * UnloadKelto, because their code lives in the library and the release export is forgotten with
 * it.
 */
#include "KeltoLoader.h"

#include <utility>

#include "ModuleLog.h"
#include "selection/include/KeltoPlugin.h"
#include "support/PluginLoader.h"

namespace selkit {

KeltoLoader::KeltoLoader()
    : m_hKeltoLibrary(nullptr), m_pKeltoCreateKeltoObject(nullptr), m_pKeltoReleaseKeltoObject(nullptr) {}

KeltoLoader::KeltoLoader(std::string strPath) : KeltoLoader() { m_strPath = std::move(strPath); }

KeltoLoader::~KeltoLoader() { UnloadKelto(); }

HRESULT KeltoLoader::LoadKelto() { return SELKIT_CHECKED(m_fnLoadKelto()); }

HRESULT KeltoLoader::m_fnLoadKelto() {
  // The handle alone counts as loaded, so S_OK from here does not prove that both exports were
  // found; users of an export check it themselves.
  if (m_hKeltoLibrary) {
    dprintf("[m_fnLoadKelto] kelto has existed");
    return S_OK;
  }
  const std::string path = m_strPath.empty() ? m_fnGetModulePath() + keltoplugin::kFromModule : m_strPath;
  // Each failed step names the member it left null.
  static constexpr MacUtil::PluginLines kLines{[](const char* szName, const char*) { PrintNullPointer(szName); },
                                               "m_hKeltoLibrary", "m_pKeltoCreateKeltoObject",
                                               "m_pKeltoReleaseKeltoObject"};
  const MacUtil::PluginStep step =
      keltoplugin::Load(path.c_str(), kLines, m_hKeltoLibrary, m_pKeltoCreateKeltoObject,
                        m_pKeltoReleaseKeltoObject);
  return step == MacUtil::PluginStep::kLoaded ? S_OK : E_POINTER;
}

HRESULT KeltoLoader::UnloadKelto() {
  // Cleared before the close, so neither pointer outlives the code it points to.
  m_pKeltoCreateKeltoObject = nullptr;
  m_pKeltoReleaseKeltoObject = nullptr;
  // A failed open leaves a null handle behind; dlclose(NULL) is not ours to call.
  keltoplugin::Close(m_hKeltoLibrary);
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
  // The factory's void* is read as IKeltoBase* first and only then cast down to I; going straight
  // from void* would skip any pointer adjustment between the two types.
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
  // The export takes the address of an IKeltoBase*, which an I* variable cannot stand in for. A
  // base copy is passed instead, and its value afterwards is written back so that the caller's
  // pointer is nulled too.
  IKeltoBase* pBase = pObject;
  m_pKeltoReleaseKeltoObject(&pBase);
  pObject = static_cast<I*>(pBase);
  return S_OK;
}

// The casts are not checked at run time, so the interface id and the pointer type in each of these
// calls must belong together.
HRESULT KeltoLoader::CreateMagicWand(IMagicWand*& p) { return m_fnCreate(IID_MAGIC_WAND, p, "pMagicWand"); }
HRESULT KeltoLoader::ReleaseMagicWand(IMagicWand*& p) { return m_fnRelease(p); }
HRESULT KeltoLoader::CreateMagicSelection(IMagicSelection*& p) {
  return m_fnCreate(IID_MAGIC_SELECTION, p, "pMagicSelection");
}
HRESULT KeltoLoader::ReleaseMagicSelection(IMagicSelection*& p) { return m_fnRelease(p); }
HRESULT KeltoLoader::CreateMagneticLasso(ISmartLasso*& p) { return m_fnCreate(IID_SMART_LASSO, p, "pSmartLasso"); }
HRESULT KeltoLoader::ReleaseMagneticLasso(ISmartLasso*& p) { return m_fnRelease(p); }
HRESULT KeltoLoader::CreateAlphaMatting(ISoftMasking*& p) { return m_fnCreate(IID_SOFT_MASKING, p, "pSoftMasking"); }
HRESULT KeltoLoader::ReleaseAlphaMatting(ISoftMasking*& p) { return m_fnRelease(p); }
HRESULT KeltoLoader::CreatePostProcessing(IPostProcessing*& p) {
  return m_fnCreate(IID_POST_PROCESSING, p, "pPostProcessing");
}
HRESULT KeltoLoader::ReleasePostProcessing(IPostProcessing*& p) { return m_fnRelease(p); }

}  // namespace selkit
