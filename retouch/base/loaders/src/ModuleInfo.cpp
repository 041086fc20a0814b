#include "retouch/loaders/ModuleInfo.h"

#include "support/CocoaHelper.h"
#include "photo/include/AmbrelPlugin.h"
#include "selection/include/KeltoPlugin.h"
#include "support/PluginLoader.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// The path of an engine file of the core's folder; its text is null when
// the name cannot be converted.
struct EngineFilePath : MacUtil::Utf8 {
  explicit EngineFilePath(const std::wstring& wstrName)
      : MacUtil::Utf8((RetouchModuleInfo::s_wstrModulePath + wstrName).c_str()) {}
};

// Opens an engine file of the core's folder; null when it cannot be opened.
void* OpenEngineFile(const std::wstring& wstrName) {
  return MacUtil::Soloader::OpenFile(EngineFilePath(wstrName).m_pszPath);
}

void WriteDebugLine(const char* szLine, const char*) { DebugMsg("%s", szLine); }

}  // namespace

// ---------------------------------------------------------------------------
// AmbrelLoader

AmbrelLoader::AmbrelLoader() = default;

AmbrelLoader::~AmbrelLoader() {
  // Idle instances go first, while their files are still mapped.
  ReleaseAmbrel();
  // Pool locks before the table's, as everywhere else.
  std::map<int, size_t> busy;
  for (Pool& pool : m_pools) {
    std::lock_guard<std::recursive_mutex> poolGuard(pool.lock);
    for (auto& version : pool.versions) busy[version.first] += version.second.size();
  }
  std::lock_guard<std::mutex> guard(m_libraryLock);
  for (auto& entry : m_mapAmbrelLibrary) {
    if (!entry.second) continue;
    if (const size_t nBusy = busy[entry.first]) {
      DebugMsg("[~AmbrelLoader] %zu engine instances of version %d still out: file kept open", nBusy,
               entry.first);
      continue;
    }
    MacUtil::ClosePlugin(entry.second);
  }
}

AmbrelLoader::Pool* AmbrelLoader::m_fnPool(AMBREL_TYPE eType) {
  switch (eType) {
    case AMBREL_DENOISE: return &m_pools[0];
    case AMBREL_CLONE: return &m_pools[1];
    case AMBREL_HDR: return &m_pools[2];
    case AMBREL_BLUR: return &m_pools[3];
  }
  return nullptr;
}

void* AmbrelLoader::m_fnLibrary(int nEngineVersion) {
  std::lock_guard<std::mutex> guard(m_libraryLock);
  return m_mapAmbrelLibrary[nEngineVersion];
}

HRESULT AmbrelLoader::m_fnGetAmbrelVersionAndName6(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName) {
  if (eType != AMBREL_BLUR) return E_INVALIDARG;
  nVersion = 6;
  wstrName = L"Ambrel6.so";
  return S_OK;
}

HRESULT AmbrelLoader::m_fnGetAmbrelVersionAndName5(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName) {
  if (eType != AMBREL_DENOISE) return E_INVALIDARG;
  nVersion = 5;
  wstrName = L"Ambrel5.so";
  return S_OK;
}

HRESULT AmbrelLoader::m_fnGetAmbrelVersionAndName4(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName) {
  if (eType != AMBREL_DENOISE) return E_INVALIDARG;
  nVersion = 4;
  wstrName = L"Ambrel4.so";
  return S_OK;
}

HRESULT AmbrelLoader::m_fnGetAmbrelVersionAndName3(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName) {
  switch (eType) {
    case AMBREL_DENOISE:
    case AMBREL_HDR:
      nVersion = 4;
      wstrName = L"Ambrel4.so";
      return S_OK;
    case AMBREL_CLONE:
      nVersion = 5;
      wstrName = L"Ambrel5.so";
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT AmbrelLoader::GetAmbrelVersionAndName(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName) {
  for (int v = nVersion; v > 3; --v) {
    HRESULT hr = E_INVALIDARG;
    if (v == 6) hr = m_fnGetAmbrelVersionAndName6(eType, nVersion, wstrName);
    else if (v == 5) hr = m_fnGetAmbrelVersionAndName5(eType, nVersion, wstrName);
    else if (v == 4) hr = m_fnGetAmbrelVersionAndName4(eType, nVersion, wstrName);
    if (hr == S_OK) return S_OK;
  }
  return m_fnGetAmbrelVersionAndName3(eType, nVersion, wstrName);
}

HRESULT AmbrelLoader::m_fnLoadAmbrel(AMBREL_TYPE eType, int& nVersion) {
  std::wstring wstrName;
  const HRESULT hrChoice = GetAmbrelVersionAndName(eType, nVersion, wstrName);
  // No engine serves the request: nothing to open. The create calls refuse
  // it before this (see m_fnCreateInterface).
  if (hrChoice != S_OK) return hrChoice;
  std::lock_guard<std::mutex> guard(m_libraryLock);
  void*& hLibrary = m_mapAmbrelLibrary[nVersion];
  if (hLibrary) return S_OK;
  hLibrary = OpenEngineFile(wstrName);
  return hLibrary ? S_OK : E_FAIL;
}

HRESULT AmbrelLoader::m_fnCreateAmbrel(IAmbrel2** ppAmbrel, AMBREL_TYPE eType, int nVersion) {
  IAmbrel2** pAmbrel = ppAmbrel;
  _ChkPtrRtn_(pAmbrel);
  Pool* pPool = m_fnPool(eType);
  if (!pPool) {
    DebugMsg("[m_fnCreateAmbrel] wrong type of ambrel!!");
  } else {
    InstanceMap& instances = pPool->versions[nVersion];
    for (auto& entry : instances) {
      if (!entry.second) {
        *ppAmbrel = entry.first;
        return S_OK;
      }
    }
  }
  if (!*ppAmbrel) {
    auto pfnCreate = ambrelplugin::Factory(m_fnLibrary(nVersion));
    if (!pfnCreate) {
      DebugMsg("[m_fnCreateAmbrel] Can't locate CreateInstance()\n");
      return E_FAIL;
    }
    pfnCreate(ppAmbrel);
  }
  return S_OK;
}

HRESULT AmbrelLoader::m_fnCreateInterface(AMBREL_TYPE eType, void** ppInterface, int nVersion,
                                          const char* pszCaller) {
  // Blur below version 6 has no engine; asking any open file for it would
  // hand out an interface of another engine's instance.
  int nProbe = nVersion;
  std::wstring wstrName;
  if (GetAmbrelVersionAndName(eType, nProbe, wstrName) != S_OK) {
    DebugMsg("[%s] no engine serves version %d", pszCaller, nVersion);
    return E_INVALIDARG;
  }
  m_fnLoadAmbrel(eType, nVersion);
  if (!m_fnLibrary(nVersion)) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_mapAmbrelLibrary[nVersion] is nullptr!");
    return E_POINTER;
  }
  if (!ppInterface) {
    const char* pszName = eType == AMBREL_DENOISE ? "ppDenoise"
                          : eType == AMBREL_HDR   ? "ppHdr"
                          : eType == AMBREL_BLUR  ? "ppBlur"
                                                  : "ppClone";
    DebugMsg("[Assert][_ChkPtrRtn_] %s is nullptr!", pszName);
    return E_POINTER;
  }
  Pool* pPool = m_fnPool(eType);
  std::lock_guard<std::recursive_mutex> guard(pPool->lock);
  IAmbrel2* pAmbrel = nullptr;
  const HRESULT hr = m_fnCreateAmbrel(&pAmbrel, eType, nVersion);
  if (pAmbrel) {
    auto pfnQuery = ambrelplugin::Query(m_fnLibrary(nVersion));
    if (!pfnQuery) {
      DebugMsg("[%s] Can't locate QueryAmbrelInterface()\n", pszCaller);
      // A new instance that cannot serve goes back to its engine.
      InstanceMap& instances = pPool->versions[nVersion];
      if (!instances.count(pAmbrel)) {
        if (auto pfnDelete = ambrelplugin::Deleter(m_fnLibrary(nVersion)))
          pfnDelete(&pAmbrel);
      }
      return E_FAIL;
    }
    const VxInterfaceId* pIID = &IID_ICLONE2;
    switch (eType) {
      case AMBREL_DENOISE: pIID = nVersion == 5 ? &IID_IDENOISE2 : &IID_IDENOISE; break;
      case AMBREL_HDR: pIID = &IID_IHDR; break;
      case AMBREL_BLUR: pIID = &IID_IBLUR; break;
      case AMBREL_CLONE: pIID = &IID_ICLONE2; break;
    }
    *ppInterface = pfnQuery(pIID, pAmbrel);
    pPool->versions[nVersion][pAmbrel] = *ppInterface;
  } else {
    DebugMsg("[%s] pAmbrel Null", pszCaller);
    // An engine that made nothing has not served the request.
    return hr < 0 ? hr : E_FAIL;
  }
  return hr;
}

HRESULT AmbrelLoader::CreateDenoise(void** ppDenoise, int nVersion) {
  return m_fnCreateInterface(AMBREL_DENOISE, ppDenoise, nVersion, "CreateDenoise");
}

HRESULT AmbrelLoader::CreateHDR(IHdr** ppHdr, int nVersion) {
  return m_fnCreateInterface(AMBREL_HDR, reinterpret_cast<void**>(ppHdr), nVersion, "CreateHDR");
}

HRESULT AmbrelLoader::CreateBlur(IBlur** ppBlur, int nVersion) {
  return m_fnCreateInterface(AMBREL_BLUR, reinterpret_cast<void**>(ppBlur), nVersion, "CreateBlur");
}

HRESULT AmbrelLoader::CreateClone(IClone2** ppClone, int nVersion) {
  return m_fnCreateInterface(AMBREL_CLONE, reinterpret_cast<void**>(ppClone), nVersion, "CreateClone");
}

void AmbrelLoader::m_fnReleaseInterface(AMBREL_TYPE eType, void* pInterface) {
  Pool* pPool = m_fnPool(eType);
  std::lock_guard<std::recursive_mutex> guard(pPool->lock);
  for (auto& version : pPool->versions) {
    for (auto& entry : version.second) {
      if (entry.second == pInterface) {
        entry.second = nullptr;
        break;
      }
    }
  }
}

void AmbrelLoader::ReleaseHDR(IHdr** ppHdr) {
  _ChkPtrRtnVoid_(ppHdr);
  if (!*ppHdr) return;
  m_fnReleaseInterface(AMBREL_HDR, *ppHdr);
  *ppHdr = nullptr;
}

void AmbrelLoader::ReleaseBlur(IBlur** ppBlur) {
  _ChkPtrRtnVoid_(ppBlur);
  if (!*ppBlur) return;
  m_fnReleaseInterface(AMBREL_BLUR, *ppBlur);
  *ppBlur = nullptr;
}

void AmbrelLoader::ReleaseClone(IClone2** ppClone) {
  _ChkPtrRtnVoid_(ppClone);
  if (!*ppClone) return;
  m_fnReleaseInterface(AMBREL_CLONE, *ppClone);
  *ppClone = nullptr;
}

HRESULT AmbrelLoader::m_fnReleaseNoise(void** ppDenoise, int nEngineVersion) {
  _ChkPtrRtn_(ppDenoise);
  auto found = m_pools[0].versions.find(nEngineVersion);
  if (found == m_pools[0].versions.end()) return S_OK;
  for (auto& entry : found->second) {
    if (entry.second == *ppDenoise) {
      entry.second = nullptr;
      break;
    }
  }
  return S_OK;
}

void AmbrelLoader::ReleaseDenoise(void** ppDenoise, int nVersion) {
  _ChkPtrRtnVoid_(ppDenoise);
  if (!*ppDenoise) return;
  {
    std::lock_guard<std::recursive_mutex> guard(m_pools[0].lock);
    m_fnReleaseNoise(ppDenoise, nVersion >= 5 ? 5 : 4);
  }
  *ppDenoise = nullptr;
}

HRESULT AmbrelLoader::PrepareHDR(int nCount, int nVersion) {
  m_fnLoadAmbrel(AMBREL_HDR, nVersion);
  if (!m_fnLibrary(nVersion)) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_mapAmbrelLibrary[nVersion] is nullptr!");
    return E_POINTER;
  }
  Pool& pool = m_pools[2];
  std::lock_guard<std::recursive_mutex> guard(pool.lock);
  InstanceMap& instances = pool.versions[nVersion];
  int nIdle = 0;
  for (auto& entry : instances)
    if (!entry.second) ++nIdle;
  while (nIdle < nCount) {
    auto pfnCreate = ambrelplugin::Factory(m_fnLibrary(nVersion));
    if (!pfnCreate) {
      DebugMsg("[PrepareHDR] Can't locate CreateInstance()\n");
      return E_FAIL;
    }
    IAmbrel2* pAmbrel = nullptr;
    pfnCreate(&pAmbrel);
    // An engine that makes nothing would keep this loop going for ever.
    if (!pAmbrel) {
      DebugMsg("[PrepareHDR] pAmbrel Null");
      return E_FAIL;
    }
    instances[pAmbrel] = nullptr;
    ++nIdle;
  }
  return S_OK;
}

void AmbrelLoader::m_fnReleaseIdle(AMBREL_TYPE eType, const char* pszCaller) {
  Pool* pPool = m_fnPool(eType);
  std::lock_guard<std::recursive_mutex> guard(pPool->lock);
  for (auto& version : pPool->versions) {
    auto pfnDelete = ambrelplugin::Deleter(m_fnLibrary(version.first));
    for (auto it = version.second.begin(); it != version.second.end();) {
      if (it->second) {
        ++it;
        continue;
      }
      IAmbrel2* pAmbrel = it->first;
      if (pfnDelete) pfnDelete(&pAmbrel);
      else DebugMsg("[%s] Can't locate DeleteInstance()", pszCaller);
      it = version.second.erase(it);
    }
  }
}

HRESULT AmbrelLoader::m_fnReleaseDenoise() { m_fnReleaseIdle(AMBREL_DENOISE, "m_fnReleaseDenoise"); return S_OK; }
HRESULT AmbrelLoader::m_fnReleaseClone() { m_fnReleaseIdle(AMBREL_CLONE, "m_fnReleaseClone"); return S_OK; }
HRESULT AmbrelLoader::m_fnReleaseBlur() { m_fnReleaseIdle(AMBREL_BLUR, "m_fnReleaseBlur"); return S_OK; }
HRESULT AmbrelLoader::m_fnReleaseHdr() { m_fnReleaseIdle(AMBREL_HDR, "m_fnReleaseHdr"); return S_OK; }

HRESULT AmbrelLoader::ReleaseAmbrel() {
  m_fnReleaseDenoise();
  m_fnReleaseClone();
  m_fnReleaseBlur();
  m_fnReleaseHdr();
  return S_OK;
}

size_t AmbrelLoader::GetInstanceCount(AMBREL_TYPE eType, int nEngineVersion) {
  Pool* pPool = m_fnPool(eType);
  if (!pPool) return 0;
  std::lock_guard<std::recursive_mutex> guard(pPool->lock);
  auto found = pPool->versions.find(nEngineVersion);
  return found == pPool->versions.end() ? 0 : found->second.size();
}

size_t AmbrelLoader::GetBusyCount(AMBREL_TYPE eType, int nEngineVersion) {
  Pool* pPool = m_fnPool(eType);
  if (!pPool) return 0;
  std::lock_guard<std::recursive_mutex> guard(pPool->lock);
  auto found = pPool->versions.find(nEngineVersion);
  if (found == pPool->versions.end()) return 0;
  size_t nBusy = 0;
  for (auto& entry : found->second)
    if (entry.second) ++nBusy;
  return nBusy;
}

// ---------------------------------------------------------------------------
// GosmerLoaderImp

HRESULT GosmerLoaderImp::CreateGosmerInst(int) { return E_NOTIMPL; }
HRESULT GosmerLoaderImp::CreateDenoise(void**, int) { return E_NOTIMPL; }
HRESULT GosmerLoaderImp::CreateHDR(IHdr**, int) { return E_NOTIMPL; }
HRESULT GosmerLoaderImp::CreateIGosmer(IGosmer**, int) { return E_NOTIMPL; }
HRESULT GosmerLoaderImp::CreateAllIGosmer(std::vector<IGosmer*>&) { return E_NOTIMPL; }
HRESULT GosmerLoaderImp::PrepareHDR(int, int) { return E_NOTIMPL; }
void GosmerLoaderImp::ReleaseDenoise(void**, int) {}
void GosmerLoaderImp::ReleaseHDR(IHdr**) {}
void GosmerLoaderImp::ReleaseIGosmer(IGosmer**, int) {}
void GosmerLoaderImp::ReleaseAllIGosmer() {}
void GosmerLoaderImp::ReleaseGosmer() {}
HRESULT GosmerLoaderImp::m_fnLoadGosmer(int, int&) { return E_NOTIMPL; }
HRESULT GosmerLoaderImp::m_fnCreateGosmer(IGosmer**, int, int) { return E_NOTIMPL; }
void GosmerLoaderImp::m_fnReleaseGosmer() {}
HRESULT GosmerLoaderImp::m_fnGetGosmerVersionAndName(int, int&, std::wstring&) { return E_NOTIMPL; }

// ---------------------------------------------------------------------------
// KeltoLoader

KeltoLoader::KeltoLoader()
    : m_hKeltoLibrary(nullptr), m_pKeltoCreateKeltoObject(nullptr), m_pKeltoReleaseKeltoObject(nullptr) {}

KeltoLoader::~KeltoLoader() {
  m_pKeltoCreateKeltoObject = nullptr;
  m_pKeltoReleaseKeltoObject = nullptr;
  if (!m_hKeltoLibrary) return;
  // Closing the file under objects still out would unmap the code their
  // later release runs: the file then stays open.
  if (m_nLiveObjects.load() > 0) {
    DebugMsg("[~KeltoLoader] %d engine objects still out: file kept open", m_nLiveObjects.load());
    return;
  }
  keltoplugin::Close(m_hKeltoLibrary);
}

HRESULT KeltoLoader::m_fnLoadKelto() {
  std::lock_guard<std::mutex> guard(m_loadLock);
  if (m_hKeltoLibrary && m_pKeltoCreateKeltoObject && m_pKeltoReleaseKeltoObject) return S_OK;
  // The lines _ChkPtrRtn_ writes for each member left null.
  static constexpr MacUtil::PluginLines kLines{WriteDebugLine, "[Assert][_ChkPtrRtn_] m_hKeltoLibrary is nullptr!",
                                               "[Assert][_ChkPtrRtn_] m_pKeltoCreateKeltoObject is nullptr!",
                                               "[Assert][_ChkPtrRtn_] m_pKeltoReleaseKeltoObject is nullptr!"};
  const EngineFilePath path(L"Kelto.so");
  const MacUtil::PluginStep step =
      keltoplugin::Load(path.m_pszPath, kLines, m_hKeltoLibrary, m_pKeltoCreateKeltoObject,
                        m_pKeltoReleaseKeltoObject);
  return step == MacUtil::PluginStep::kLoaded ? S_OK : E_POINTER;
}

HRESULT KeltoLoader::m_fnCreate(const VxInterfaceId& iid, void** ppObject) {
  const HRESULT hr = m_fnLoadKelto();
  if (hr < 0) {
    DebugMsg("[Assert] m_fnLoadKelto() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  m_pKeltoCreateKeltoObject(iid, ppObject);
  if (*ppObject) ++m_nLiveObjects;
  return S_OK;
}

HRESULT KeltoLoader::m_fnRelease(IKeltoBase** ppObject) {
  KeltoReleaseObjectFn pfnRelease;
  {
    std::lock_guard<std::mutex> guard(m_loadLock);
    pfnRelease = m_pKeltoReleaseKeltoObject;
  }
  if (!pfnRelease) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pKeltoReleaseKeltoObject is nullptr!");
    return E_POINTER;
  }
  const bool bHeld = *ppObject != nullptr;
  pfnRelease(ppObject);
  if (bHeld && !*ppObject) --m_nLiveObjects;
  return S_OK;
}

#define VX_KELTO_CREATE(Method, Type, IID, Name)                 \
  HRESULT KeltoLoader::Method(Type*& Name) {                     \
    void* pObject = Name;                                        \
    HRESULT hr = m_fnCreate(IID, &pObject);                      \
    if (hr < 0) return hr;                                       \
    Name = static_cast<Type*>(pObject);                          \
    _ChkPtrRtn_(Name);                                           \
    return S_OK;                                                 \
  }

#define VX_KELTO_RELEASE(Method, Type, Name)                     \
  HRESULT KeltoLoader::Method(Type*& Name) {                     \
    IKeltoBase* pObject = Name;                                  \
    const HRESULT hr = m_fnRelease(&pObject);                    \
    if (hr < 0) return hr;                                       \
    Name = static_cast<Type*>(pObject);                          \
    return S_OK;                                                 \
  }

VX_KELTO_CREATE(CreatePostProcessing, IPostProcessing, IID_POST_PROCESSING, pPostProcessing)
VX_KELTO_CREATE(CreateAlphaMatting, ISoftMasking, IID_SOFT_MASKING, pSoftMasking)
VX_KELTO_CREATE(CreateMagneticLasso, ISmartLasso, IID_SMART_LASSO, pSmartLasso)
VX_KELTO_CREATE(CreateMagicSelection, IMagicSelection, IID_MAGIC_SELECTION, pMagicSelection)
VX_KELTO_RELEASE(ReleasePostProcessing, IPostProcessing, pPostProcessing)
VX_KELTO_RELEASE(ReleaseAlphaMatting, ISoftMasking, pSoftMasking)
VX_KELTO_RELEASE(ReleaseMagneticLasso, ISmartLasso, pSmartLasso)
VX_KELTO_RELEASE(ReleaseMagicSelection, IMagicSelection, pMagicSelection)
