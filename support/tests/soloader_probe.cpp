// A plug-in for the loader's tests. It appends "create" and "delete" to the
// file named by SOLOADER_PROBE_LOG, makes no object when SOLOADER_PROBE_NULL
// is set, and answers "IWhere" with the path of its own file.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/VxExport.h"

namespace {

struct ProbeObject {
  char where[4096];
};

#ifndef SOLOADER_PROBE_BARE
void Record(const char* what) {
  if (const char* log = getenv("SOLOADER_PROBE_LOG")) {
    if (FILE* f = fopen(log, "a")) {
      fprintf(f, "%s\n", what);
      fclose(f);
    }
  }
}
#endif

}  // namespace

extern "C" {

#ifdef SOLOADER_PROBE_BARE
VX_EXPORT int SoloaderProbe_Nothing() { return 0; }
#else
VX_EXPORT int CreateInstance(void** ppInstance) {
  Record("create");
  if (getenv("SOLOADER_PROBE_NULL")) return 0;
#ifdef SOLOADER_PROBE_NO_DELETE
  static ProbeObject only;  // nobody will delete it
  ProbeObject* object = &only;
#else
  auto* object = new ProbeObject();
#endif
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CreateInstance), &info) && info.dli_fname)
    snprintf(object->where, sizeof object->where, "%s", info.dli_fname);
  *ppInstance = object;
  return 0;
}

VX_EXPORT void* QueryInterface(const char* szInterface, void* pInstance) {
  if (!pInstance || !szInterface) return nullptr;
  if (strcmp(szInterface, "IWhere") == 0) return static_cast<ProbeObject*>(pInstance)->where;
  if (strcmp(szInterface, "IObject") == 0) return pInstance;
  return nullptr;
}

#ifndef SOLOADER_PROBE_NO_DELETE
VX_EXPORT int DeleteInstance(void** ppInstance) {
  Record("delete");
  delete static_cast<ProbeObject*>(*ppInstance);
  *ppInstance = nullptr;
  return 0;
}
#endif
#endif

}  // extern "C"
