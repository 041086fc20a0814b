// The staged Dorvik.so opened by its path (VX_DORVIK_MODULE) with its
// three exports looked up, for tests that create, query and delete
// engines themselves.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "layer/include/DorvikInterfaces.h"

namespace dorvik_staged {

class DorvikModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(VX_DORVIK_MODULE, RTLD_LOCAL | RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << dlerror();
    create_ = reinterpret_cast<DorvikCreateInstanceFn>(dlsym(handle_, "CreateInstance"));
    query_ = reinterpret_cast<DorvikQueryInterfaceFn>(dlsym(handle_, "QueryInterface"));
    delete_ = reinterpret_cast<DorvikDeleteInstanceFn>(dlsym(handle_, "DeleteInstance"));
    ASSERT_TRUE(create_ && query_ && delete_);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  void* handle_ = nullptr;
  DorvikCreateInstanceFn create_ = nullptr;
  DorvikQueryInterfaceFn query_ = nullptr;
  DorvikDeleteInstanceFn delete_ = nullptr;
};

}  // namespace dorvik_staged
