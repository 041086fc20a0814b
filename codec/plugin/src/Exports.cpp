// The plug-in's three entry points, found by name by the plug-in loader.
#include "support/EntryGuard.h"
#include "ImageCodec.h"
#include "platform/VxExport.h"

using vxcodec::ImageCodec;

extern "C" {

VX_EXPORT int32_t CreateInstance(void** instance) {
  if (!instance) return E_POINTER;
  *instance = nullptr;
  return vxsupport::GuardEntry(__func__, vxsupport::EntryAnswers<HRESULT>{E_FAIL, E_FAIL}, [&] {
    *instance = new ImageCodec();
    return S_OK;
  });
}

VX_EXPORT void* QueryInterface(const char* name, void* instance) {
  if (!instance) return nullptr;
  // The cast needs the very pointer CreateInstance stored: an interface pointer from Query may lie
  // at another offset within the object.
  return static_cast<ImageCodec*>(instance)->Query(name);
}

VX_EXPORT int32_t DeleteInstance(void** instance) {
  if (!instance || !*instance) return E_POINTER;
  // AddRef and Release count nothing, so this delete alone ends the object; its IImageCodec
  // pointers and remaining size predictors die with it.
  delete static_cast<ImageCodec*>(*instance);
  *instance = nullptr;
  return S_OK;
}

}  // extern "C"
