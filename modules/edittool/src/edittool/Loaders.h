// The five shared plug-in loaders of the edit tool module. Each holds what it
// opened (a library handle, and the allocator or engine instance where it
// has one); Load opens once, Free closes and forgets, and a Load after a
// Free opens again. The loaders have no virtual operations: the tools derive
// from them virtually only so that one module object holds one of each.
//
// The module object's Uninitialize frees them all; a loader destroyed while
// still loaded (one a script made on its own and never freed) frees itself,
// so its library and engine instance do not outlive it.
#pragma once

#include <string>

#include "platform/VxResult.h"

class IBufferAllocator;
class IAmbrel2;

// Every loader looks below one folder: the module's own folder unless one is
// given (tests load from a private tree that way).
#ifndef SWIG
class EditToolPluginFolder {
 public:
  EditToolPluginFolder();
  explicit EditToolPluginFolder(std::string strFolder) : m_strFolder(std::move(strFolder)) {}
  // The folder followed by `szRelative`, as it stands.
  std::string PathOf(const char* szRelative) const { return m_strFolder + szRelative; }

 private:
  std::string m_strFolder;
};
#endif

class BufferAllocatorLoader {
 public:
  BufferAllocatorLoader();
  ~BufferAllocatorLoader();
  // S_OK when an allocator is held or was made; E_FAIL when the library,
  // its factory or the allocator is missing (the handle is kept).
  HRESULT LoadBufferAllocator();
  // Deletes the allocator, closes the library; always S_OK.
  HRESULT FreeBufferAllocator();
  IBufferAllocator* GetBufferAllocator();
#ifndef SWIG
  explicit BufferAllocatorLoader(std::string strFolder);
  BufferAllocatorLoader(const BufferAllocatorLoader&) = delete;
  BufferAllocatorLoader& operator=(const BufferAllocatorLoader&) = delete;

 private:
  EditToolPluginFolder m_Folder;
  void* m_hBufferAllocatorLib = nullptr;
  IBufferAllocator* m_pBufferAllocator = nullptr;
#endif
};

class AmbrelLoader {
 public:
  AmbrelLoader();
  ~AmbrelLoader();
  // S_OK when a handle is held (even without an instance) or the library
  // opened and made its instance; E_POINTER otherwise (the handle is kept).
  HRESULT LoadAmbrel();
  // Deletes the instance, closes the library; always S_OK.
  HRESULT FreeAmbrel();
  void* GetAmbrelHandle();
  void* GetAmbrelInstance();
#ifndef SWIG
  explicit AmbrelLoader(std::string strFolder);
  AmbrelLoader(const AmbrelLoader&) = delete;
  AmbrelLoader& operator=(const AmbrelLoader&) = delete;

 private:
  EditToolPluginFolder m_Folder;
  void* m_hAmbrelLib = nullptr;
  IAmbrel2* m_pAmbrelInstance = nullptr;
#endif
};

class PanoramaLoader {
 public:
  PanoramaLoader();
  ~PanoramaLoader();
  // Opens the library (no entry point is called); E_POINTER when it fails.
  HRESULT LoadPanorama();
  HRESULT FreePanorama();
  void* GetPanoramaHandle();
  // The instance slot no operation fills: always null.
  void* GetPanoramaInstance();
#ifndef SWIG
  explicit PanoramaLoader(std::string strFolder);
  PanoramaLoader(const PanoramaLoader&) = delete;
  PanoramaLoader& operator=(const PanoramaLoader&) = delete;

 private:
  EditToolPluginFolder m_Folder;
  void* m_hPanoramaLib = nullptr;
  void* m_pPanoramaInstance = nullptr;
#endif
};

class YoskaLoader {
 public:
  YoskaLoader();
  ~YoskaLoader();
  HRESULT LoadYoska();
  HRESULT FreeYoska();
  void* GetYoskaHandle();
#ifndef SWIG
  explicit YoskaLoader(std::string strFolder);
  YoskaLoader(const YoskaLoader&) = delete;
  YoskaLoader& operator=(const YoskaLoader&) = delete;

 private:
  EditToolPluginFolder m_Folder;
  void* m_hYoskaLib = nullptr;
#endif
};

class FarynLoader {
 public:
  FarynLoader();
  ~FarynLoader();
  HRESULT LoadFaryn();
  // Closes the library; E_FAIL, the library kept, while an engine object
  // it made still lives (the skin tool gives its object back first).
  HRESULT FreeFaryn();
  void* GetFarynHandle();
#ifndef SWIG
  explicit FarynLoader(std::string strFolder);
  FarynLoader(const FarynLoader&) = delete;
  FarynLoader& operator=(const FarynLoader&) = delete;
  // The loader's folder followed by `szRelative`: the skin engine's model
  // files are found from the same folder as the engine.
  std::string PathOf(const char* szRelative) const { return m_Folder.PathOf(szRelative); }
  // The engine objects made from the library and not yet given back.
  void m_fnObjectMade() { ++m_nLiveObjects; }
  void m_fnObjectGone() { --m_nLiveObjects; }

 private:
  EditToolPluginFolder m_Folder;
  void* m_hFarynLib = nullptr;
  int m_nLiveObjects = 0;
#endif
};
