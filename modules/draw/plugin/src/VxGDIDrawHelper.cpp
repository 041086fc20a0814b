// The plug-in's three entry points, found by name by the plug-in loader.
#include <cstring>
#include <new>

#include "CGDIDrawHelper.h"
#include "platform/VxExport.h"
#include "support/EntryGuard.h"

extern "C" {

VX_EXPORT int32_t CreateInstance(void** instance) {
  if (!instance) return E_POINTER;
  *instance = nullptr;
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&] {
    *instance = static_cast<IGDIDrawHelper*>(new (std::nothrow) CGDIDrawHelper());
    return *instance ? S_OK : E_OUTOFMEMORY;
  });
}

// The exact name "IGDIDrawHelper" only.
VX_EXPORT void* QueryInterface(const char* name, void* instance) {
  if (!name || !instance) return nullptr;
  return std::strcmp(name, "IGDIDrawHelper") == 0 ? instance : nullptr;
}

VX_EXPORT int32_t DeleteInstance(void** instance) {
  if (!instance || !*instance) return E_POINTER;
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&] {
    delete static_cast<CGDIDrawHelper*>(static_cast<IGDIDrawHelper*>(*instance));
    *instance = nullptr;
    return S_OK;
  });
}

}  // extern "C"
