// The loaders that lend engine objects to the effects and the selection
// tools: AmbrelLoader for the photo engines (three versions, instances pooled
// per effect kind and engine version), GosmerLoaderImp for an alternative
// engine this platform does not have, and KeltoLoader for the selection
// engine. Each retouch core object owns one of each through the per-owner
// holders (RetouchHolders.h); the engine files lie in the core's own folder
// (RetouchModuleInfo::s_wstrModulePath).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "retouch/loaders/EngineInterfaceId.h"
#include "retouch/loaders/KeltoBoundary.h"
#include "platform/VxResult.h"

enum AMBREL_TYPE : int32_t {
  AMBREL_DENOISE = 0,
  AMBREL_CLONE = 1,
  AMBREL_HDR = 2,
  AMBREL_BLUR = 4,
};

class AmbrelLoader {
 public:
  AmbrelLoader();
  // Deletes the idle instances still pooled, then closes the engine files.
  // A file whose instances are still handed out stays open: its instances'
  // threads run its code.
  virtual ~AmbrelLoader();
  AmbrelLoader(const AmbrelLoader&) = delete;
  AmbrelLoader& operator=(const AmbrelLoader&) = delete;

  // The version argument is the calling effect's version; the loader turns
  // it into an engine version.
  HRESULT CreateDenoise(void** ppDenoise, int nVersion);
  HRESULT CreateHDR(IHdr** ppHdr, int nVersion);
  // Version 6 and above; a lower version has no engine: E_INVALIDARG.
  HRESULT CreateBlur(IBlur** ppBlur, int nVersion);
  HRESULT CreateClone(IClone2** ppClone, int nVersion);

  void ReleaseDenoise(void** ppDenoise, int nVersion);
  void ReleaseHDR(IHdr** ppHdr);
  void ReleaseBlur(IBlur** ppBlur);
  void ReleaseClone(IClone2** ppClone);

  // At least nCount idle HDR instances, made before the render threads of an
  // HDR task start.
  HRESULT PrepareHDR(int nCount, int nVersion);
  // Deletes every idle instance (denoise, clone, blur, HDR); busy ones stay.
  HRESULT ReleaseAmbrel();

  // Engine version and file name for an effect kind and version; E_INVALIDARG
  // with both left as they were when no engine serves it.
  HRESULT GetAmbrelVersionAndName(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName);

  // For inspection: instances pooled for a kind and engine version, and how
  // many of them are handed out.
  size_t GetInstanceCount(AMBREL_TYPE eType, int nEngineVersion);
  size_t GetBusyCount(AMBREL_TYPE eType, int nEngineVersion);

 private:
  typedef std::map<IAmbrel2*, void*> InstanceMap;       // instance -> interface handed out
  typedef std::map<int, InstanceMap> VersionPool;        // engine version -> instances
  struct Pool {
    VersionPool versions;
    std::recursive_mutex lock;
  };

  Pool* m_fnPool(AMBREL_TYPE eType);
  HRESULT m_fnLoadAmbrel(AMBREL_TYPE eType, int& nVersion);
  HRESULT m_fnCreateAmbrel(IAmbrel2** ppAmbrel, AMBREL_TYPE eType, int nVersion);
  // The create calls of the four kinds share one body.
  HRESULT m_fnCreateInterface(AMBREL_TYPE eType, void** ppInterface, int nVersion, const char* pszCaller);
  void m_fnReleaseInterface(AMBREL_TYPE eType, void* pInterface);
  void m_fnReleaseIdle(AMBREL_TYPE eType, const char* pszCaller);
  HRESULT m_fnReleaseDenoise();
  HRESULT m_fnReleaseClone();
  HRESULT m_fnReleaseBlur();
  HRESULT m_fnReleaseHdr();
  HRESULT m_fnReleaseNoise(void** ppDenoise, int nEngineVersion);

  HRESULT m_fnGetAmbrelVersionAndName6(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName);
  HRESULT m_fnGetAmbrelVersionAndName5(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName);
  HRESULT m_fnGetAmbrelVersionAndName4(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName);
  HRESULT m_fnGetAmbrelVersionAndName3(AMBREL_TYPE eType, int& nVersion, std::wstring& wstrName);

  // The library table is read and filled from every thread that uses the
  // loader; its lock covers each look-up and the opening of a file.
  void* m_fnLibrary(int nEngineVersion);

  std::map<int, void*> m_mapAmbrelLibrary;
  std::mutex m_libraryLock;
  Pool m_pools[4];  // denoise, clone, HDR, blur
};

// The alternative denoise and HDR engine: not on this platform. Every create
// call answers E_NOTIMPL and writes nothing; every release does nothing.
class IGosmer;
class GosmerLoaderImp {
 public:
  GosmerLoaderImp() = default;
  virtual ~GosmerLoaderImp() = default;

  HRESULT CreateGosmerInst(int nVersion);
  HRESULT CreateDenoise(void** ppDenoise, int nVersion);
  HRESULT CreateHDR(IHdr** ppHdr, int nVersion);
  HRESULT CreateIGosmer(IGosmer** ppGosmer, int nVersion);
  HRESULT CreateAllIGosmer(std::vector<IGosmer*>& vecGosmer);
  HRESULT PrepareHDR(int nCount, int nVersion);
  void ReleaseDenoise(void** ppDenoise, int nVersion);
  void ReleaseHDR(IHdr** ppHdr);
  void ReleaseIGosmer(IGosmer** ppGosmer, int nVersion);
  void ReleaseAllIGosmer();
  void ReleaseGosmer();

 private:
  HRESULT m_fnLoadGosmer(int eType, int& nVersion);
  HRESULT m_fnCreateGosmer(IGosmer** ppGosmer, int eType, int nVersion);
  void m_fnReleaseGosmer();
  HRESULT m_fnGetGosmerVersionAndName(int eType, int& nVersion, std::wstring& wstrName);
};

class KeltoLoader {
 public:
  KeltoLoader();
  // Closes the engine file unless objects it made are still out.
  virtual ~KeltoLoader();
  KeltoLoader(const KeltoLoader&) = delete;
  KeltoLoader& operator=(const KeltoLoader&) = delete;

  HRESULT CreatePostProcessing(IPostProcessing*& pPostProcessing);
  HRESULT CreateAlphaMatting(ISoftMasking*& pSoftMasking);
  HRESULT CreateMagneticLasso(ISmartLasso*& pSmartLasso);
  HRESULT CreateMagicSelection(IMagicSelection*& pMagicSelection);

  HRESULT ReleasePostProcessing(IPostProcessing*& pPostProcessing);
  HRESULT ReleaseAlphaMatting(ISoftMasking*& pSoftMasking);
  HRESULT ReleaseMagneticLasso(ISmartLasso*& pSmartLasso);
  HRESULT ReleaseMagicSelection(IMagicSelection*& pMagicSelection);

  // Engine objects made and not yet given back.
  int GetLiveObjectCount() const { return m_nLiveObjects.load(); }

 private:
  HRESULT m_fnLoadKelto();
  HRESULT m_fnCreate(const VxInterfaceId& iid, void** ppObject);
  HRESULT m_fnRelease(IKeltoBase** ppObject);

  // Tools of one owner may be driven from several of its threads: the
  // first loads are serialised.
  std::mutex m_loadLock;
  void* m_hKeltoLibrary;
  KeltoCreateObjectFn m_pKeltoCreateKeltoObject;
  KeltoReleaseObjectFn m_pKeltoReleaseKeltoObject;
  std::atomic<int> m_nLiveObjects{0};
};
