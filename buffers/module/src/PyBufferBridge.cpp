#include "PyBufferBridge.h"

PyBufferBridge::PyBufferBridge() {
  m_fnLoadBufferAllocator();
}

PyBufferBridge::~PyBufferBridge() { m_fnFreeBufferAllocator(); }

HRESULT PyBufferBridge::m_fnLoadBufferAllocator() { return m_Allocator.OpenFromModule(); }

HRESULT PyBufferBridge::m_fnFreeBufferAllocator() {
  m_Allocator.Reset();
  return S_OK;
}
