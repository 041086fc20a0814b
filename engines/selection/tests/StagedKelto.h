// The staged engine file opened on its own, as its loaders open it, with
// its two entries looked up by name; closed when the holder goes.
#pragma once

#include <dlfcn.h>

#include "selection/include/KeltoExports.h"

namespace kelto_test {

struct StagedKelto {
  StagedKelto() : handle(dlopen(VX_KELTO_MODULE, RTLD_LOCAL | RTLD_NOW)) {
    if (!handle) return;
    create = reinterpret_cast<KeltoCreateObjectFn>(dlsym(handle, "CreateKeltoObject"));
    release = reinterpret_cast<KeltoReleaseObjectFn>(dlsym(handle, "ReleaseKeltoObject"));
  }
  ~StagedKelto() {
    if (handle) dlclose(handle);
  }
  StagedKelto(const StagedKelto&) = delete;
  StagedKelto& operator=(const StagedKelto&) = delete;

  bool Usable() const { return handle && create && release; }

  void* handle;
  KeltoCreateObjectFn create = nullptr;
  KeltoReleaseObjectFn release = nullptr;
};

}  // namespace kelto_test
