#include <dlfcn.h>

#include "BufferAllocator.h"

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
