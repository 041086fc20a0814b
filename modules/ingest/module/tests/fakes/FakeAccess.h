// The access plug-in's logging stand-in as the native tests reach it: its
// test entries (opened from VX_FAKE_ACCESS_FILE), and the name under which
// an object loads it.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace fakeaccess {

// An absolute path as a name the plug-in loader finds from its first
// search folder, the working folder.
inline std::string FromWorkingFolder(const std::string& path) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string up;
  for (const char* p = cwd; *p; ++p)
    if (*p == '/' && p[1] && p[1] != '/') up += "../";
  return up + path.substr(1);
}

// The stand-in's test entries.
struct Entries {
  Entries() : handle(dlopen(VX_FAKE_ACCESS_FILE, RTLD_NOW)) {
    if (!handle) return;
    hold = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "FakeAccess_Hold"));
    awaitHeld = reinterpret_cast<int (*)(double)>(dlsym(handle, "FakeAccess_AwaitHeld"));
    let = reinterpret_cast<void (*)()>(dlsym(handle, "FakeAccess_Let"));
    raiseDevice = reinterpret_cast<int (*)(int, const wchar_t*)>(dlsym(handle, "FakeAccess_RaiseDevice"));
    raiseOnEnumerate = reinterpret_cast<void (*)(int)>(dlsym(handle, "FakeAccess_RaiseOnEnumerate"));
  }
  ~Entries() {
    if (handle) dlclose(handle);
  }
  Entries(const Entries&) = delete;
  Entries& operator=(const Entries&) = delete;
  bool Ready() const { return hold && awaitHeld && let && raiseDevice && raiseOnEnumerate; }

  void* handle;
  void (*hold)(const char*) = nullptr;
  int (*awaitHeld)(double) = nullptr;
  void (*let)() = nullptr;
  int (*raiseDevice)(int, const wchar_t*) = nullptr;
  void (*raiseOnEnumerate)(int) = nullptr;
};

}  // namespace fakeaccess
