// The face engine plug-in's eight exports.
#include <new>

#include "engutil/shapemodel/AsmBuiltInModel.h"
#include "face/base/HostCallbacks.h"
#include "face/engine/CFaceRecog.h"
#include "platform/VxEntryGuard.h"

using face::CFaceRecog;

namespace {

// Whatever making the engine object throws is a lack of memory.
constexpr vxplatform::GuardAnswers<HRESULT> kMadeAnswers{E_OUTOFMEMORY, E_OUTOFMEMORY};

}  // namespace

extern "C" {

// Stores the new engine object's IFaceRecog view. A constructor that throws
// stops here: E_OUTOFMEMORY with *object null.
__attribute__((visibility("default"))) HRESULT SV_CreateObject(const VxInterfaceId* clsid, void** object) {
  if (!object) return E_FAIL;
  *object = nullptr;
  // A missing identifier would be compared through null.
  if (!clsid || !IsEqualInterfaceId(*clsid, CLSID_FaceRecog)) return E_FAIL;
  // The built-in shape model is read once, before the first engine object
  // exists; every object's face alignment reads it from then on. Without it
  // no face could be aligned, so an analysis then ends at its start for want
  // of memory (the only reason left for it to be missing).
  static const bool shapeModelRead = engutil::LoadASMModel();
  (void)shapeModelRead;
  return vxplatform::GuardCall(kMadeAnswers, [object]() -> HRESULT {
    CFaceRecog* const engine = new (std::nothrow) CFaceRecog();
    if (!engine) return E_OUTOFMEMORY;
    *object = static_cast<IFaceRecog*>(engine);
    return S_OK;
  });
}

// Destroys the object through its virtual destructor; the caller's pointer
// is left as it is.
__attribute__((visibility("default"))) HRESULT SV_ReleaseObject(const VxInterfaceId* clsid, void** object) {
  if (!object) return S_OK;
  // A missing identifier would be compared through null.
  if (!clsid || !IsEqualInterfaceId(*clsid, CLSID_FaceRecog)) return E_FAIL;
  if (auto* const engine = static_cast<CFaceRecog*>(static_cast<IFaceRecog*>(*object))) {
    // The threads end before the destructor begins: one still calling into
    // the object would race with its destruction.
    engine->StopThreads();
    delete engine;
  }
  return S_OK;
}

// The view asked for of the object SV_CreateObject stored; null for any
// other identifier.
__attribute__((visibility("default"))) void* SV_QueryInterface(const VxInterfaceId* iid, void** object) {
  // Missing identifier or object: nothing to ask, rather than a read through null.
  if (!iid || !object || !*object) return nullptr;
  auto* const engine = static_cast<CFaceRecog*>(static_cast<IFaceRecog*>(*object));
  void* view = nullptr;
  if (engine->NonDelegatingQueryInterface(*iid, &view) != S_OK) return nullptr;
  return view;
}

__attribute__((visibility("default"))) HRESULT SV_SetRequestImageSizeCallback(SV_FuncRequestImageSizeType callback) {
  face::SetHostImageSizeCallback(callback);
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_SetRequestImageBufferCallback(
    SV_FuncRequestImageBufferType callback) {
  face::SetHostImageBufferCallback(callback);
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_SetCallbackContext(void* context) {
  face::SetHostCallbackContext(context);
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_SetRequestImageSizeCallbackEx(
    SV_FuncRequestImageSizeExType callback) {
  face::SetHostImageSizeCallbackEx(callback);
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_SetRequestImageBufferCallbackEx(
    SV_FuncRequestImageBufferExType callback) {
  face::SetHostImageBufferCallbackEx(callback);
  return S_OK;
}

}  // extern "C"
