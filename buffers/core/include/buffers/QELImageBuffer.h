// The reference-counted image buffer every deliverable passes around.
//
// Callers in other deliverables reach these classes through their virtual
// slots and read the fields through the inline accessors, so both the order
// of the virtual operations and the order of the fields below are part of the
// interface: append nothing in between, reorder nothing.
//
// Pixel layouts by bytes per pixel: 1 grey or mask; 2 grey of 16 bits; 3 B G R
// and 4 B G R A of 8 bits; 6 and 8 the same of 16 bits, low byte first. Rows
// are packed (stride = width × bytes per pixel).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "buffers/VxRefCount.h"
#include "support/KThread.h"  // KCritSec
#include "buffers/RawSrcInfo.h"
#include "buffers/VxBufferTypes.h"
#include "buffers/VxColorProfile.h"

// The interpreter's object, declared as Python.h does.
typedef struct _object PyObject;

// What every image buffer is to its users; an implementation puts it at the
// start of the object. Counts are signed 64-bit.
class IImageBuffer {
 public:
  virtual long AddRef() = 0;
  // The count left; 0 when this call destroyed the buffer.
  virtual long Release() = 0;
  // Takes the buffer's lock (held until `Unlock`) and gives the pixels and
  // the size. Image buffers always answer true; an animation buffer answers
  // false, unlocked, when there is nothing new to show.
  virtual bool Lock(void*& pData, uint& nWidth, uint& nHeight) = 0;
  virtual bool Unlock() = 0;
  virtual uint GetWidth() = 0;
  virtual uint GetHeight() = 0;
  virtual uint GetBytesPerPixel() = 0;
  virtual ~IImageBuffer() {}
};

class CQELImageBuffer : public IImageBuffer {
 public:
  // An empty buffer: count 1, no pixels, a default profile and a zeroed
  // raw-source record (either may be null when memory ran out).
  CQELImageBuffer();

  long AddRef() override;
  long Release() override;
  bool Lock(void*& pData, uint& nWidth, uint& nHeight) override;
  bool Unlock() override;
  uint GetWidth() override;
  uint GetHeight() override;
  uint GetBytesPerPixel() override;
  ~CQELImageBuffer() override;

  virtual void* GetData();
  // Copies `pProfile` (lists by value) into the buffer's own profile, under
  // the records' lock.
  virtual void SetProfileContext(VxColorProfile* pProfile);
  virtual bool GetBGamma();
  virtual int GetColorSpace();
  // Every pixel byte to the debug log.
  virtual void GetBufferContent();
  // Copies `pRawSrcInfo` into the buffer's record, under the records' lock.
  virtual void SetRawSrcInfo(tagRawSrcInfo* pRawSrcInfo);
  // A new dictionary of the raw-source record (read under the records' lock). The caller holds the
  // interpreter lock; the carrier finds the interpreter in the process.
  virtual PyObject* GetDictRawSrcInfo();
  // File mapping does not exist on this platform: null and 0.
  virtual WCHAR* GetFMOName();
  virtual int GetFileMapSize();
  virtual int GetEachSizePerFileMap();

  // (Re)allocates a zero-filled block of bytes per pixel × (width × height
  // + 8) bytes, 16-byte aligned, and its row table. `nBytesPerPixel` is one
  // of 1, 2, 3, 4, 6, 8. The type is accepted and not used: every buffer is
  // one block. False, with no pixels and sizes 0, on any failure.
  bool Allocate(uint nWidth, uint nHeight, uint nBytesPerPixel = 4, int nAllocateType = 0);
  bool FileMappingAllocate(uint nWidth, uint nHeight, uint nBytesPerPixel = 4,
                           int nAllocateType = 0);
  // Zero-fills the pixels (not the slack) by layout.
  bool ClearData();
  // Copies up to `nSize` bytes between the pixels at `nOffset` and `pData`:
  // `bToCaller` true reads the buffer, false writes it. The count is cut at
  // the end of the pixels; an offset outside them copies nothing (false).
  bool CopyBuffer(BYTE*& pData, int nOffset, unsigned long long nSize, bool bToCaller);
  bool SwapOut() { return true; }
  bool SwapIn() { return true; }
  bool m_fnReleaseFileMappingHandles() { return true; }
  bool m_fnReleasePlanar() { return true; }

  // Direct reads, without the lock.
  void GetStrideTable(BYTE**& ppRows) { ppRows = m_ppStrideTable; }
  void GetPlanarBuffer(BYTE**& ppPlanes) { ppPlanes = m_ppPlanarBuffer; }
  int GetAllocateType() { return m_nAllocateType; }
  VxColorProfile* GetProfileContext() { return m_pProfile; }
  long GetRefCount() { return m_lRefCount.load(std::memory_order_relaxed); }
  tagRawSrcInfo* GetRawSrcInfo() { return m_pRawSrcInfo; }
  bool HasFileMapObj() { return false; }
  bool HadSwappedIn() { return false; }

#ifndef SWIG
  // The profile and the raw-source record as they stand, copied under the
  // records' lock, so that a call that changes them on another thread is
  // never read half done; false (and `out` untouched) when the buffer has
  // none. A buffer's records are read through these (or the dictionary
  // above) wherever another thread may be setting them.
  bool CopyProfileContext(VxColorProfile& out);
  bool CopyRawSrcInfo(tagRawSrcInfo& out);
  // Gives this buffer `pFrom`'s profile and raw-source record: each is
  // copied out under `pFrom`'s records' lock, then in under this one's (the
  // two locks are never held together). Nothing for null or this buffer.
  void CopyRecordsFrom(CQELImageBuffer* pFrom);

  CQELImageBuffer(const CQELImageBuffer&) = delete;
  CQELImageBuffer& operator=(const CQELImageBuffer&) = delete;

 protected:
  void m_fnFreePixels();

  KCritSec m_csLock;                // recursive; guards pixels, sizes and tables
  VxRefCount m_lRefCount;          // 1 after construction, -1 once destroyed
  uint m_nWidth;
  uint m_nHeight;
  uint m_nBytesPerPixel;
  int m_nAllocateType;              // BUFFER_ALLOCATE_TYPE_*; only 0 is made here
  BYTE* m_pData;                    // owned; null without pixels
  BYTE** m_ppStrideTable;           // owned; one entry per row
  BYTE** m_ppPlanarBuffer;          // owned; one entry per plane (planar layout only)
  VxColorProfile* m_pProfile;       // owned
  tagRawSrcInfo* m_pRawSrcInfo;     // owned
  // Guards the contents of *m_pProfile and *m_pRawSrcInfo for the setters
  // and the copies above; held only for a copy, never with another lock
  // taken inside it.
  std::mutex m_csRecords;
#endif
};

#ifndef SWIG
static_assert(sizeof(std::atomic<long>) == 8 && sizeof(long) == 8,
              "the count is read in place as a signed 64-bit value");
#endif
