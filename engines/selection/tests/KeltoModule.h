// The staged selection engine opened as its loaders open it, with one object
// made by identifier; the object is released and the file closed in the
// destructor.
#pragma once

#include <dlfcn.h>

#include <string>

#include "selection/include/KeltoExports.h"

class KeltoModule {
 public:
  KeltoModule(const char* path, const VxInterfaceId& iid) {
    handle_ = dlopen(path, RTLD_LOCAL | RTLD_NOW);
    if (!handle_) {
      error_ = dlerror();
      return;
    }
    auto create = reinterpret_cast<KeltoCreateObjectFn>(dlsym(handle_, "CreateKeltoObject"));
    release_ = reinterpret_cast<KeltoReleaseObjectFn>(dlsym(handle_, "ReleaseKeltoObject"));
    if (!create || !release_) {
      error_ = "an export is missing";
      return;
    }
    void* out = nullptr;
    if (create(iid, &out) != S_OK || !out) error_ = "CreateKeltoObject made no object";
    object_ = static_cast<IKeltoBase*>(out);
  }
  ~KeltoModule() {
    Release();
    if (handle_) dlclose(handle_);
  }
  KeltoModule(const KeltoModule&) = delete;
  KeltoModule& operator=(const KeltoModule&) = delete;

  // Empty when the object is there. The object is the primary interface's
  // pointer, valid for slots 0 to 2 of every interface of the engine.
  const std::string& Error() const { return error_; }
  IKeltoBase* Object() const { return object_; }
  // ReleaseKeltoObject's answer; the object is null afterwards.
  HRESULT Release() { return object_ && release_ ? release_(&object_) : 0; }

 private:
  void* handle_ = nullptr;
  KeltoReleaseObjectFn release_ = nullptr;
  IKeltoBase* object_ = nullptr;
  std::string error_;
};
