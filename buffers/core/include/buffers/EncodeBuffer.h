// A reference-counted, lockable block of bytes holding an encoded file.
#pragma once

#include <atomic>
#include <cstdint>

#include "buffers/VxRefCount.h"
#include "support/KThread.h"  // KCritSec
#include "buffers/VxBufferTypes.h"

// Users see encoded buffers only through this interface. It has no virtual
// destructor: a buffer ends through its last `Release`.
class IEncodeBuffer {
 public:
  virtual long AddRef() = 0;
  // The count left; 0 when this call destroyed the buffer.
  virtual long Release() = 0;
  // Takes the buffer's lock, held until `Unlock`.
  virtual bool Lock(void*& pData, unsigned int& nSize) = 0;
  virtual bool Unlock() = 0;
  virtual unsigned int GetSize() = 0;
  virtual void* GetBuffer() = 0;

#ifndef SWIG
 protected:
  ~IEncodeBuffer() {}
#endif
};

class CEncodeBuffer final : public IEncodeBuffer {
 public:
  CEncodeBuffer();  // count 1, no bytes
  ~CEncodeBuffer();

  long AddRef() override;
  long Release() override;
  bool Lock(void*& pData, unsigned int& nSize) override;
  bool Unlock() override;
  unsigned int GetSize() override;
  void* GetBuffer() override;

  // Replaces the bytes with `nSize` new zero ones. On failure the
  // buffer holds nothing (size 0) and the result is false.
  bool Allocate(unsigned int nSize);

#ifndef SWIG
  // One more reference unless the last one has gone (the buffer is ending):
  // false then, and nothing changed.
  bool AddRefIfAlive();

  CEncodeBuffer(const CEncodeBuffer&) = delete;
  CEncodeBuffer& operator=(const CEncodeBuffer&) = delete;

 private:
  KCritSec m_csLock;              // recursive; held while locked
  VxRefCount m_lRefCount;         // 1 after construction, -1 once destroyed
  unsigned int m_nSize;
  BYTE* m_pData;                  // owned heap block; null when empty
#endif
};

// A new buffer of `nSize` bytes with one reference, or null (nothing left
// behind) when memory ran out.
CEncodeBuffer* CreateEncodeBuffer(unsigned int nSize);

#ifndef SWIG
// Every encoded buffer is known to the copy of these classes that made it
// from its construction to its destruction, so that a number given as a
// buffer's address can be checked before anything is read there. The
// buffer at `address` with one more reference for the caller, when this
// copy made a buffer there that has not begun to end; null otherwise.
IEncodeBuffer* VxAcquireLiveEncodeBuffer(uintptr_t address);
// The allocator plug-in answers the same for the buffers it made, under
// this export name.
extern "C" typedef IEncodeBuffer* (*VxAcquireLiveEncodeBufferFn)(uintptr_t address);
#define VX_ACQUIRE_LIVE_ENCODE_BUFFER "VxAllocatorAcquireLiveEncodeBuffer"
#endif
