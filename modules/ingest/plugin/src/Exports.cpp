// The plug-in's three entry points, found by name by the plug-in loader.
#include <cstring>
#include <new>

#include "CMasterAccess.h"
#include "platform/VxExport.h"
#include "support/EntryGuard.h"

using vxingest::CMasterAccess;

extern "C" {

VX_EXPORT int CreateInstance(void** instance) {
  if (!instance) return E_POINTER;
  *instance = nullptr;
  return vxsupport::GuardEntry(__func__, vxsupport::EntryAnswers<HRESULT>{E_FAIL, E_FAIL}, [&] {
    // Stored as IMasterAccess* because DeleteInstance casts the void* back to that type; both
    // sides must name the same one.
    IMasterAccess* object = new (std::nothrow) CMasterAccess();
    *instance = object;
    return object ? S_OK : E_FAIL;
  });
}

VX_EXPORT void* QueryInterface(const char* name, void* instance) {
  if (!instance || !name || strcmp(name, "IMasterAccess") != 0) return nullptr;
  // Hands back the same pointer and counts no reference, so one DeleteInstance ends it for every
  // holder.
  return instance;
}

VX_EXPORT int DeleteInstance(void** instance) {
  // Null counts as success, so repeating the call on the same variable does nothing.
  if (!instance || !*instance) return S_OK;
  delete static_cast<IMasterAccess*>(*instance);
  *instance = nullptr;
  return S_OK;
}

}  // extern "C"
