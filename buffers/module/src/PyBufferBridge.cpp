#include "PyBufferBridge.h"

#include <string>

#include "support/Soloader.h"  // m_fnGetModulePath

PyBufferBridge::PyBufferBridge() {
  m_fnLoadBufferAllocator();
}

PyBufferBridge::~PyBufferBridge() { m_fnFreeBufferAllocator(); }

HRESULT PyBufferBridge::m_fnLoadBufferAllocator() {
  if (m_Allocator) return S_OK;
  const std::string path = m_fnGetModulePath() + BFRALC_PATH;
  return m_Allocator.Open(path.c_str());
}

HRESULT PyBufferBridge::m_fnFreeBufferAllocator() {
  m_Allocator.Reset();
  return S_OK;
}
