/*
 * Construction loads the allocator plug-in and destruction frees it, both through the shared
 * loader functions.
 */
#include "PyBufferBridge.h"

#include <string>

#include "Soloader.h"  // m_fnGetModulePath

PyBufferBridge::PyBufferBridge() : m_hBufferAllocatorLib(nullptr), m_pBufferAllocator(nullptr) {
  // The result is dropped, so a failed load just leaves the allocator null, and a later call tries
  // again.
  m_fnLoadBufferAllocator();
}

PyBufferBridge::~PyBufferBridge() { m_fnFreeBufferAllocator(); }

HRESULT PyBufferBridge::m_fnLoadBufferAllocator() {
  if (m_pBufferAllocator) return S_OK;
  const std::string path = m_fnGetModulePath() + BFRALC_PATH;
  return VxLoadBufferAllocator(path.c_str(), m_hBufferAllocatorLib, m_pBufferAllocator) ==
                 VxAllocatorLoad::kLoaded
             ? S_OK
             : E_FAIL;
}

HRESULT PyBufferBridge::m_fnFreeBufferAllocator() {
  VxFreeBufferAllocator(m_hBufferAllocatorLib, m_pBufferAllocator);
  return S_OK;
}
