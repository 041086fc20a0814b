#include "buffers/BufferAllocator.h"

#include "buffers/AllocatorPlugin.h"
#include "support/DebugLog.h"

VxAllocatorLoad VxLoadBufferAllocator(const char* szPath, void*& hLib,
                                      IBufferAllocator*& pAllocator) {
  // The caller's result codes tell the steps apart; the lines are its own.
  static constexpr MacUtil::PluginLines kSilent{};
  VxCreateBufferAllocatorFn pfnCreate = nullptr;
  switch (allocatorplugin::Load(szPath, kSilent, hLib, pfnCreate)) {
    case MacUtil::PluginStep::kLoaded: break;
    case MacUtil::PluginStep::kNoLibrary: return VxAllocatorLoad::kOpenFailed;
    default: return VxAllocatorLoad::kNoFactory;
  }
  pAllocator = pfnCreate();
  return pAllocator ? VxAllocatorLoad::kLoaded : VxAllocatorLoad::kNoAllocator;
}

HRESULT VxOpenBufferAllocator(const char* szPath, void*& hLib, IBufferAllocator*& pAllocator,
                              const char* szNoFactoryLine) {
  switch (VxLoadBufferAllocator(szPath, hLib, pAllocator)) {
    case VxAllocatorLoad::kLoaded: return S_OK;
    case VxAllocatorLoad::kOpenFailed: dprintf("load Buffer Allocator dll fail"); break;
    case VxAllocatorLoad::kNoFactory: dprintf("%s", szNoFactoryLine); break;
    case VxAllocatorLoad::kNoAllocator: dprintf("Create Buffer Allocator instance fail"); break;
  }
  return E_FAIL;
}

void VxFreeBufferAllocator(void*& hLib, IBufferAllocator*& pAllocator) {
  if (!hLib) return;
  if (pAllocator) {
    if (auto pfnDelete = allocatorplugin::Deleter(hLib))
      pfnDelete(pAllocator);
    // Without the deleter the allocator is lost, but it must not outlive
    // the library as a pointer.
    pAllocator = nullptr;
  }
  allocatorplugin::Close(hLib);
}
