// The plug-in's three entry points; the version script exports only these.
#include <new>
#include <string>

#include "retouch/interface/ImageRetouch.h"
#include "imaging/common/RetouchDebug.h"
#include "platform/VxExport.h"

extern "C" {

// Hands the object out as a plain CImageRetouch address. QueryInterface and DeleteInstance cast
// that same address back, so the caller must keep it.
VX_EXPORT void CreateInstance(void*& pInstance, const TCHAR* szModule) {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  try {
    pInstance = new CImageRetouch(L"Vorlane Image Retouch", nullptr, szModule);
  } catch (const std::bad_alloc& e) {
    // Running out of memory, in the allocation or inside the constructor, gives the caller a null
    // instance.
    DebugMsg("[ERROR] bad_alloc raised: %s", e.what());
    pInstance = nullptr;
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
}

VX_EXPORT void* QueryInterface(char* szName, void* pInstance) {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  if (!pInstance || !szName) return nullptr;
  auto* pObject = static_cast<CImageRetouch*>(pInstance);
  const std::string name(szName);
  if (name == "IImageRetouch" || name == "IImageRetouch2" || name == "IImageRetouch3")
    return static_cast<IImageRetouch3*>(pObject);
  // Each cast may shift the address to the matching base class, so an interface pointer must not
  // be passed to DeleteInstance in place of the instance.
  if (name == "ISelectionTool") return static_cast<ISelectionTool*>(pObject);
  if (name == "IImageRetouchEx") return static_cast<IImageRetouchEx*>(pObject);
  return nullptr;
}

VX_EXPORT void DeleteInstance(void*& pInstance) {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  if (pInstance) {
    // Deletes through the full class, so the destructor of CImageRetouch runs. Null is accepted.
    delete static_cast<CImageRetouch*>(pInstance);
    pInstance = nullptr;
  }
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
}

}  // extern "C"
