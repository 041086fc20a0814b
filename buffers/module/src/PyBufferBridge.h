// The script object that keeps the allocator plug-in loaded: while it lives
// it holds the library open and one allocator made from it. It offers no
// methods.
#pragma once

#include "buffers/AllocatorHandle.h"
#include "buffers/BufferAllocator.h"

class PyBufferBridge {
 public:
  // Loads the allocator; a failure leaves the object without one and is
  // reported nowhere.
  PyBufferBridge();
  virtual ~PyBufferBridge();

#ifndef SWIG
  PyBufferBridge(const PyBufferBridge&) = delete;
  PyBufferBridge& operator=(const PyBufferBridge&) = delete;

  IBufferAllocator* Allocator() const { return m_Allocator.Get(); }

 private:
  HRESULT m_fnLoadBufferAllocator();
  HRESULT m_fnFreeBufferAllocator();

  AllocatorHandle m_Allocator;  // empty when the plug-in did not open
#endif
};
