// A module's owning handle on its opening of the allocator plug-in: the
// library handle and the allocator made through it, given back together
// when the handle ends or is reset.
#pragma once

#include <string>

#include "buffers/BufferAllocator.h"
#include "support/DebugLog.h"
#include "support/PluginLoader.h"  // m_fnGetModulePath

class AllocatorHandle {
 public:
  AllocatorHandle() = default;
  ~AllocatorHandle() { Reset(); }
  AllocatorHandle(const AllocatorHandle&) = delete;
  AllocatorHandle& operator=(const AllocatorHandle&) = delete;

  // Opens the plug-in at `szPath` unless an allocator is held already:
  // S_OK, or E_FAIL (the reason in the carrier's debug log).
  HRESULT Open(const char* szPath) {
    if (m_pAllocator) return S_OK;
    return VxOpenBufferAllocator(szPath, m_hLib, m_pAllocator);
  }
  // The same without a line in the debug log.
  HRESULT OpenSilently(const char* szPath) {
    if (m_pAllocator) return S_OK;
    return VxLoadBufferAllocator(szPath, m_hLib, m_pAllocator) == VxAllocatorLoad::kLoaded ? S_OK : E_FAIL;
  }
  // Opens the application's plug-in, found from the folder of the library
  // that carries this code; `bSilent` writes no line when that fails.
  HRESULT OpenFromModule(bool bSilent = false) {
    const std::string path = m_fnGetModulePath() + BFRALC_PATH;
    return bSilent ? OpenSilently(path.c_str()) : Open(path.c_str());
  }
  // The same with the debug lines of the modules that say what they load:
  // "Buffer Allocator has existed" when one is held, else the path in
  // `szPathFormat` (one %s).
  HRESULT OpenFromModuleLogged(const char* szPathFormat) {
    if (m_pAllocator) {
      dprintf("Buffer Allocator has existed");
      return S_OK;
    }
    const std::string path = m_fnGetModulePath() + BFRALC_PATH;
    dprintf(szPathFormat, path.c_str());
    return Open(path.c_str());
  }
  // Deletes the allocator and closes the library; nothing held, nothing done.
  void Reset() {
    if (m_hLib || m_pAllocator) VxFreeBufferAllocator(m_hLib, m_pAllocator);
  }
  IBufferAllocator* Get() const { return m_pAllocator; }
  IBufferAllocator* operator->() const { return m_pAllocator; }
  explicit operator bool() const { return m_pAllocator != nullptr; }
  // Whether the library is open (with or without an allocator).
  bool IsOpen() const { return m_hLib != nullptr; }

 private:
  void* m_hLib = nullptr;
  IBufferAllocator* m_pAllocator = nullptr;
};
