#include "PyBufferBridge.h"

PyBufferBridge::PyBufferBridge() {
  m_fnLoadBufferAllocator();
}

PyBufferBridge::~PyBufferBridge() { m_fnFreeBufferAllocator(); }

// The bridge writes no line on any path, a failed load included.
HRESULT PyBufferBridge::m_fnLoadBufferAllocator() { return m_Allocator.OpenFromModule(true); }

HRESULT PyBufferBridge::m_fnFreeBufferAllocator() {
  m_Allocator.Reset();
  return S_OK;
}
