// The plug-in's three entry points, found by name by the plug-in loader.
#include <cstring>

#include "CameraLensProfile.h"
#include "platform/VxExport.h"
#include "support/EntryGuard.h"

extern "C" {

VX_EXPORT int32_t CreateInstance(void** instance) {
  if (!instance) return E_POINTER;
  *instance = nullptr;
  return vxsupport::GuardEntry(__func__, vxsupport::EntryAnswers<HRESULT>{E_FAIL, E_FAIL}, [&] {
    *instance = new CCameraLensProfile();
    return S_OK;
  });
}

// Exact names only: "ILensProfile" the object, "ICameraProfile" its second
// interface.
VX_EXPORT void* QueryInterface(const char* name, void* instance) {
  if (!name || !instance) return nullptr;
  CCameraLensProfile* object = static_cast<CCameraLensProfile*>(instance);
  if (strcmp(name, "ILensProfile") == 0) return static_cast<ILensProfile*>(object);
  if (strcmp(name, "ICameraProfile") == 0) return static_cast<ICameraProfile*>(object);
  return nullptr;
}

VX_EXPORT int32_t DeleteInstance(void** instance) {
  if (!instance || !*instance) return E_POINTER;
  delete static_cast<CCameraLensProfile*>(*instance);
  *instance = nullptr;
  return S_OK;
}

}  // extern "C"
