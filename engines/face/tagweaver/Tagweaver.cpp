// The tag writer plug-in's two exports.
#include <new>

#include "face/tagweaver/FaceEmbedCenter.h"
#include "platform/VxEntryGuard.h"

namespace {

// Whatever making or destroying the object throws stops at the export.
constexpr vxplatform::GuardAnswers<HRESULT> kExportAnswers{E_FAIL, E_FAIL};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT CreateFaceEmbedObject(const VxInterfaceId* iid, void** ppObject) {
  if (ppObject == nullptr) return E_FAIL;
  *ppObject = nullptr;
  // The identifier is compared through its address: a null one is answered
  // as a wrong identifier rather than read through, which would end the
  // engine's process.
  if (iid == nullptr || !IsEqualInterfaceId(*iid, IID_FACEEMBED)) return E_FAIL;
  // A constructor that throws has its memory freed by the placement form of
  // new; the exception stops here.
  vxplatform::GuardCall(kExportAnswers, [ppObject] {
    face::FaceEmbedCenter* object = new (std::nothrow) face::FaceEmbedCenter();
    *ppObject = static_cast<IFaceEmbed*>(object);
    return S_OK;
  });
  return *ppObject != nullptr ? S_OK : E_FAIL;
}

__attribute__((visibility("default"))) HRESULT ReleaseFaceEmbedObject(IFaceEmbed** ppObject) {
  if (ppObject != nullptr && *ppObject != nullptr) {
    vxplatform::GuardCall(kExportAnswers, [ppObject] {
      delete *ppObject;
      return S_OK;
    });
    *ppObject = nullptr;
  }
  return S_OK;
}

}  // extern "C"
