#include "edittool/Loaders.h"

#include "AmbrelTool.h"
#include "buffers/BufferAllocator.h"
#include "faceswap/include/YoskaPlugin.h"
#include "panorama/include/PanoramaPlugin.h"
#include "photo/include/AmbrelPlugin.h"
#include "skin/include/FarynPlugin.h"
#include "support/DebugLog.h"
#include "support/PluginLoader.h"

namespace {

constexpr char kAmbrelPath[] = "/../Kernel/ImageRetouch/Ambrel5.so";

// The lines of a loader that only opens its library.
struct OpenOnlyLines {
  const char* szExists;
  const char* szLoaded;
  const char* szFailed;  // "%s" takes the path where the loader names it
};

// The loaders' failure lines go to the debug log; "%s" takes the path.
void WriteFailure(const char* szLine, const char* szPath) { dprintf(szLine, szPath); }

// Opens the library once; the engine's entry points are the tools' to find.
HRESULT OpenLibrary(const std::string& strPath, void*& hLib, const OpenOnlyLines& lines) {
  if (hLib) {
    dprintf("%s", lines.szExists);
    return S_OK;
  }
  if (!MacUtil::OpenPlugin(strPath.c_str(), hLib, {WriteFailure, lines.szFailed, nullptr, nullptr}))
    return E_POINTER;
  dprintf("%s", lines.szLoaded);
  return S_OK;
}

HRESULT CloseLibrary(void*& hLib) {
  MacUtil::ClosePlugin(hLib);
  return S_OK;
}

}  // namespace

EditToolPluginFolder::EditToolPluginFolder() : m_strFolder(m_fnGetModulePath()) {}

// ---- BufferAllocatorLoader ----

BufferAllocatorLoader::BufferAllocatorLoader() = default;
BufferAllocatorLoader::BufferAllocatorLoader(std::string strFolder) : m_Folder(std::move(strFolder)) {}
// A loader destroyed while it still holds its library (one used on its own,
// without the module object's Uninitialize) closes it rather than leave it
// open for the life of the process; after Uninitialize nothing is left to
// close. The same holds for every loader below.
BufferAllocatorLoader::~BufferAllocatorLoader() { FreeBufferAllocator(); }

HRESULT BufferAllocatorLoader::LoadBufferAllocator() {
  if (m_pBufferAllocator) {
    dprintf("Buffer Allocator has existed");
    return S_OK;
  }
  const HRESULT hr =
      VxOpenBufferAllocator(m_Folder.PathOf(BFRALC_PATH).c_str(), m_hBufferAllocatorLib, m_pBufferAllocator);
  if (hr == S_OK) dprintf("Buffer Allocator Load Successfully");
  return hr;
}

HRESULT BufferAllocatorLoader::FreeBufferAllocator() {
  if (m_hBufferAllocatorLib) dprintf("free BufferAllocator");
  VxFreeBufferAllocator(m_hBufferAllocatorLib, m_pBufferAllocator);
  return S_OK;
}

IBufferAllocator* BufferAllocatorLoader::GetBufferAllocator() { return m_pBufferAllocator; }

// ---- AmbrelLoader ----

AmbrelLoader::AmbrelLoader() = default;
AmbrelLoader::AmbrelLoader(std::string strFolder) : m_Folder(std::move(strFolder)) {}
AmbrelLoader::~AmbrelLoader() { FreeAmbrel(); }

HRESULT AmbrelLoader::LoadAmbrel() {
  if (m_hAmbrelLib) {
    dprintf("Ambrel library exist!!");
    return S_OK;
  }
  if (!MacUtil::OpenPlugin(m_Folder.PathOf(kAmbrelPath).c_str(), m_hAmbrelLib,
                           {WriteFailure, "Load Ambrel Fail", nullptr, nullptr}))
    return E_POINTER;
  if (edittool::CreateAmbrelInstance(m_hAmbrelLib, m_pAmbrelInstance, "Can't locate Ambrel CreateInstance()",
                                     "Cannot load the Ambrel handle") < 0)
    return E_POINTER;
  dprintf("Ambrel Load Successfully");
  return S_OK;
}

HRESULT AmbrelLoader::FreeAmbrel() {
  if (!m_hAmbrelLib) return S_OK;
  if (m_pAmbrelInstance) {
    auto pfnDelete = ambrelplugin::Deleter(m_hAmbrelLib);
    if (pfnDelete)
      pfnDelete(&m_pAmbrelInstance);
    else
      dprintf("Can't locate Ambrel DeleteInstance()");
    m_pAmbrelInstance = nullptr;
  }
  return CloseLibrary(m_hAmbrelLib);
}

void* AmbrelLoader::GetAmbrelHandle() { return m_hAmbrelLib; }
void* AmbrelLoader::GetAmbrelInstance() { return m_pAmbrelInstance; }

// ---- PanoramaLoader, YoskaLoader, FarynLoader ----

PanoramaLoader::PanoramaLoader() = default;
PanoramaLoader::PanoramaLoader(std::string strFolder) : m_Folder(std::move(strFolder)) {}
PanoramaLoader::~PanoramaLoader() { FreePanorama(); }

HRESULT PanoramaLoader::LoadPanorama() {
  static constexpr OpenOnlyLines kLines{"Panorama library exist!!", "Panorama Load Successfully",
                                        "Load Panorama Fail, path:%s"};
  return OpenLibrary(m_Folder.PathOf(panoramaplugin::kFromModule), m_hPanoramaLib, kLines);
}

HRESULT PanoramaLoader::FreePanorama() { return CloseLibrary(m_hPanoramaLib); }
void* PanoramaLoader::GetPanoramaHandle() { return m_hPanoramaLib; }
void* PanoramaLoader::GetPanoramaInstance() { return m_pPanoramaInstance; }

YoskaLoader::YoskaLoader() = default;
YoskaLoader::YoskaLoader(std::string strFolder) : m_Folder(std::move(strFolder)) {}
YoskaLoader::~YoskaLoader() { FreeYoska(); }

HRESULT YoskaLoader::LoadYoska() {
  static constexpr OpenOnlyLines kLines{"Yoska library exist!!", "Yoska Load Successfully", "Load Yoska Fail"};
  return OpenLibrary(m_Folder.PathOf(yoskaplugin::kFromModule), m_hYoskaLib, kLines);
}

HRESULT YoskaLoader::FreeYoska() { return CloseLibrary(m_hYoskaLib); }
void* YoskaLoader::GetYoskaHandle() { return m_hYoskaLib; }

FarynLoader::FarynLoader() = default;
FarynLoader::FarynLoader(std::string strFolder) : m_Folder(std::move(strFolder)) {}
FarynLoader::~FarynLoader() { FreeFaryn(); }

HRESULT FarynLoader::LoadFaryn() {
  static constexpr OpenOnlyLines kLines{"Faryn library exist!!", "Faryn Load Successfully", "Load Faryn Fail"};
  return OpenLibrary(m_Folder.PathOf(farynplugin::kFromModule), m_hFarynLib, kLines);
}

HRESULT FarynLoader::FreeFaryn() {
  // Closing the library under an engine object it made would leave that
  // object's code unmapped: the library stays until the object is given back.
  if (m_hFarynLib && m_nLiveObjects > 0) return E_FAIL;
  return CloseLibrary(m_hFarynLib);
}
void* FarynLoader::GetFarynHandle() { return m_hFarynLib; }
