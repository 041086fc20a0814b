// The allocator plug-in "VxBufferAllocator.so": where modules make their
// image, animation and encoded buffers.
//
// Every buffer handed out belongs to the caller with one reference and ends
// with its own `Release`; deleting the allocator leaves them alone. Their
// code lives in the plug-in, which therefore never unloads once loaded.
#pragma once

#include "buffers/EncodeBuffer.h"
#include "buffers/QELGifBuffer.h"
#include "buffers/QELImageBuffer.h"
#include "buffers/VxBufferTypes.h"

// No reference counting and no virtual destructor: an allocator ends only
// through `DeleteVxBufferAllocator`. Results are 0, the modules'
// out-of-memory code 0x82000002, or E_POINTER.
class IBufferAllocator {
 public:
  virtual HRESULT allocateImageBuffer(CQELImageBuffer*& pBuffer, uint nWidth, uint nHeight,
                                      uint nBytesPerPixel, int nAllocateType) = 0;
  virtual HRESULT allocateFileMappingBuffer(CQELImageBuffer*& pBuffer, uint nWidth,
                                            uint nHeight, uint nBytesPerPixel,
                                            int nAllocateType) = 0;
  virtual HRESULT allocateEncodeBuffer(IEncodeBuffer*& pBuffer, uint nSize) = 0;
  // `bToCaller` true reads the buffer into `pData`, false writes it.
  virtual HRESULT copyImageBuffer(CQELImageBuffer*& pBuffer, BYTE* pData, int nOffset,
                                  unsigned long long nSize, bool bToCaller) = 0;
  virtual HRESULT allocateGifBuffer(CQELGifBuffer*& pBuffer) = 0;

 protected:
  ~IBufferAllocator() {}
};

// The plug-in's exports, found by name.
extern "C" {
typedef IBufferAllocator* (*VxCreateBufferAllocatorFn)();
typedef void (*VxDeleteBufferAllocatorFn)(IBufferAllocator* pAllocator);
}
#define VX_CREATE_BUFFER_ALLOCATOR "CreateVxBufferAllocator"
#define VX_DELETE_BUFFER_ALLOCATOR "DeleteVxBufferAllocator"

// The plug-in's path below the folder of a module's own library file.
#define BFRALC_PATH "/../Kernel/Photo/VxBufferAllocator.so"

// A module's own opening of the plug-in. `Load` opens the library at
// `szPath` with local symbols and lazy binding (reusing `hLib` when it is
// open already) and makes one allocator; the library stays open whenever it
// opened, so that a later `Free` closes it.
enum class VxAllocatorLoad { kLoaded, kOpenFailed, kNoFactory, kNoAllocator };
VxAllocatorLoad VxLoadBufferAllocator(const char* szPath, void*& hLib,
                                      IBufferAllocator*& pAllocator);
// The same, writing the reason of a failure to the carrier's debug log:
// S_OK, or E_FAIL when no allocator was made. `szNoFactoryLine` is the line
// of a library without the factory (carriers spell it differently).
#define VX_NO_ALLOCATOR_FACTORY_LINE "get CREATEVxBUFFERALLOCATOR fail"
HRESULT VxOpenBufferAllocator(const char* szPath, void*& hLib, IBufferAllocator*& pAllocator,
                              const char* szNoFactoryLine = VX_NO_ALLOCATOR_FACTORY_LINE);
// Deletes the allocator through the plug-in (when it exports the deleter)
// and closes the library; both become null. Nothing open: nothing done.
void VxFreeBufferAllocator(void*& hLib, IBufferAllocator*& pAllocator);
