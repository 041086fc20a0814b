// The tag writer plug-in's two exports.
#include <new>

#include "face/tagweaver/FaceEmbedCenter.h"

extern "C" {

__attribute__((visibility("default"))) HRESULT CreateFaceEmbedObject(const VxInterfaceId* iid, void** ppObject) {
  if (ppObject == nullptr) return E_FAIL;
  *ppObject = nullptr;
  if (iid == nullptr || !IsEqualInterfaceId(*iid, IID_FACEEMBED)) return E_FAIL;
  try {
    // A constructor that throws has its memory freed by the placement form
    // of new; the exception stops here.
    face::FaceEmbedCenter* object = new (std::nothrow) face::FaceEmbedCenter();
    *ppObject = static_cast<IFaceEmbed*>(object);
  } catch (...) {
    *ppObject = nullptr;
  }
  return *ppObject != nullptr ? S_OK : E_FAIL;
}

__attribute__((visibility("default"))) HRESULT ReleaseFaceEmbedObject(IFaceEmbed** ppObject) {
  if (ppObject != nullptr && *ppObject != nullptr) {
    try {
      delete *ppObject;
    } catch (...) {
    }
    *ppObject = nullptr;
  }
  return S_OK;
}

}  // extern "C"
