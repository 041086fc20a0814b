// An engine module opened as its loader opens it, with one engine object:
// the three exports looked up, the object made, and both given back in
// the destructor.
#pragma once

#include <dlfcn.h>

#include <string>

#include "photo/include/AmbrelExports.h"

class EngineModule {
 public:
  explicit EngineModule(const char* path) {
    handle_ = dlopen(path, RTLD_LOCAL | RTLD_NOW);
    if (!handle_) {
      error_ = dlerror();
      return;
    }
    auto create = reinterpret_cast<AmbrelCreateInstanceFn>(dlsym(handle_, "CreateInstance"));
    query_ = reinterpret_cast<AmbrelQueryInterfaceFn>(dlsym(handle_, "QueryInterface"));
    destroy_ = reinterpret_cast<AmbrelDeleteInstanceFn>(dlsym(handle_, "DeleteInstance"));
    if (!create || !query_ || !destroy_) {
      error_ = "an export is missing";
      return;
    }
    create(&instance_);
    if (!instance_) error_ = "CreateInstance made no object";
  }
  ~EngineModule() {
    if (instance_) destroy_(&instance_);
    if (handle_) dlclose(handle_);
  }
  EngineModule(const EngineModule&) = delete;
  EngineModule& operator=(const EngineModule&) = delete;

  // Empty when the object is there.
  const std::string& Error() const { return error_; }
  template <class Interface>
  Interface* Query(const VxInterfaceId& id) const {
    return instance_ ? static_cast<Interface*>(query_(&id, instance_)) : nullptr;
  }

 private:
  void* handle_ = nullptr;
  AmbrelQueryInterfaceFn query_ = nullptr;
  AmbrelDeleteInstanceFn destroy_ = nullptr;
  IAmbrel2* instance_ = nullptr;
  std::string error_;
};
