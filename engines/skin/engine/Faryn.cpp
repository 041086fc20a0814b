// The skin engine file's two exports.
#include <new>

#include "skin/engine/SkinBeautify.h"

extern "C" {

__attribute__((visibility("default"))) HRESULT CreateFarynObject(const VxInterfaceId* iid, void** out) {
  if (out == nullptr) return E_FAIL;
  *out = nullptr;
  if (iid == nullptr || !IsEqualInterfaceId(*iid, IID_SKIN_BEAUTIFY)) return E_FAIL;
  try {
    // A constructor that throws has its memory freed by the placement form
    // of new; the exception stops here.
    skin::SkinBeautify* engine = new (std::nothrow) skin::SkinBeautify();
    *out = static_cast<ISkinBeautify*>(engine);
  } catch (...) {
    *out = nullptr;
  }
  return *out != nullptr ? S_OK : E_FAIL;
}

__attribute__((visibility("default"))) HRESULT ReleaseFarynObject(IFarynBase** pp) {
  if (pp != nullptr && *pp != nullptr) {
    try {
      delete *pp;
    } catch (...) {
    }
    *pp = nullptr;
  }
  return S_OK;
}

}  // extern "C"
