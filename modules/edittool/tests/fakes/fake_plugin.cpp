// A stand-in for the engine libraries the edit tool module only opens
// (Panorama.so, Yoska.so, Faryn.so): it exports nothing and writes one line
// to the file that VX_FAKE_PLUGIN_LOG names each time the dynamic loader
// maps ("load <file name>") or unmaps ("unload <file name>") a copy of it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Note(const char* szWhat) {
  const char* szLog = std::getenv("VX_FAKE_PLUGIN_LOG");
  Dl_info info{};
  if (!szLog || !dladdr(reinterpret_cast<void*>(&Note), &info) || !info.dli_fname) return;
  const char* szName = std::strrchr(info.dli_fname, '/');
  szName = szName ? szName + 1 : info.dli_fname;
  if (FILE* pFile = std::fopen(szLog, "a")) {
    std::fprintf(pFile, "%s %s\n", szWhat, szName);
    std::fclose(pFile);
  }
}

__attribute__((constructor)) void OnLoad() { Note("load"); }
__attribute__((destructor)) void OnUnload() { Note("unload"); }

}  // namespace
