#include <dlfcn.h>

#include "buffers/BufferAllocator.h"
#include "support/DebugLog.h"

VxAllocatorLoad VxLoadBufferAllocator(const char* szPath, void*& hLib,
                                      IBufferAllocator*& pAllocator) {
  if (!hLib) hLib = dlopen(szPath, RTLD_LAZY | RTLD_LOCAL);
  if (!hLib) return VxAllocatorLoad::kOpenFailed;
  auto pfnCreate = reinterpret_cast<VxCreateBufferAllocatorFn>(
      dlsym(hLib, VX_CREATE_BUFFER_ALLOCATOR));
  if (!pfnCreate) return VxAllocatorLoad::kNoFactory;
  pAllocator = pfnCreate();
  return pAllocator ? VxAllocatorLoad::kLoaded : VxAllocatorLoad::kNoAllocator;
}

HRESULT VxOpenBufferAllocator(const char* szPath, void*& hLib, IBufferAllocator*& pAllocator) {
  switch (VxLoadBufferAllocator(szPath, hLib, pAllocator)) {
    case VxAllocatorLoad::kLoaded: return S_OK;
    case VxAllocatorLoad::kOpenFailed: dprintf("load Buffer Allocator dll fail"); break;
    case VxAllocatorLoad::kNoFactory: dprintf("get CREATEVxBUFFERALLOCATOR fail"); break;
    case VxAllocatorLoad::kNoAllocator: dprintf("Create Buffer Allocator instance fail"); break;
  }
  return E_FAIL;
}

void VxFreeBufferAllocator(void*& hLib, IBufferAllocator*& pAllocator) {
  if (!hLib) return;
  if (pAllocator) {
    auto pfnDelete = reinterpret_cast<VxDeleteBufferAllocatorFn>(
        dlsym(hLib, VX_DELETE_BUFFER_ALLOCATOR));
    if (pfnDelete) pfnDelete(pAllocator);
    // Without the deleter the allocator is lost, but it must not outlive
    // the library as a pointer.
    pAllocator = nullptr;
  }
  dlclose(hLib);
  hLib = nullptr;
}
