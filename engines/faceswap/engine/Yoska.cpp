// The face-swap engine file's two exports.
#include <new>

#include "faceswap/engine/FaceSwap.h"
#include "faceswap/include/YoskaExports.h"

extern "C" {

__attribute__((visibility("default"))) HRESULT CreateYoskaObject(const VxInterfaceId* iid, void** ppObject) {
  if (!ppObject) return E_FAIL;
  *ppObject = nullptr;
  // A missing identifier would be compared through null.
  if (!iid || !IsEqualInterfaceId(*iid, IID_FACE_SWAP)) return E_FAIL;
  // An object that cannot be made is a failure, not S_OK with no object; a
  // constructor that throws has its memory freed by the placement form of
  // new, and the exception stops here.
  try {
    *ppObject = static_cast<IFaceSwap*>(new (std::nothrow) yoska::FaceSwap());
  } catch (...) {
    *ppObject = nullptr;
  }
  return *ppObject ? S_OK : E_FAIL;
}

__attribute__((visibility("default"))) HRESULT ReleaseYoskaObject(IFaceSwap** ppObject) {
  if (ppObject && *ppObject) {
    try {
      delete *ppObject;
    } catch (...) {
    }
    *ppObject = nullptr;
  }
  return S_OK;
}

}  // extern "C"
