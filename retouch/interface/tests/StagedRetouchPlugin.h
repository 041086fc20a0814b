// The staged plug-in, opened as the retouch module opens it (dlopen of
// Kernel/ImageRetouch/VxImageRetouch.so in the application tree), with its
// three exports; slots can be called by their position in a table.
#pragma once

#include <dlfcn.h>

#include <string>

#include "retouch/interface/ImageRetouchInterfaces.h"
#include "TestHarness.h"

namespace plugintest {

using CreateFn = void (*)(void*&, const wchar_t*);
using QueryFn = void* (*)(char*, void*);
using DeleteFn = void (*)(void*&);

class Plugin {
 public:
  Plugin() {
    const std::string path = vxtest::AppDir() + "/Kernel/ImageRetouch/VxImageRetouch.so";
    m_handle = dlopen(path.c_str(), RTLD_LOCAL | RTLD_LAZY);
    if (!m_handle) return;
    create = reinterpret_cast<CreateFn>(dlsym(m_handle, "CreateInstance"));
    query = reinterpret_cast<QueryFn>(dlsym(m_handle, "QueryInterface"));
    destroy = reinterpret_cast<DeleteFn>(dlsym(m_handle, "DeleteInstance"));
  }
  ~Plugin() {
    if (m_handle) dlclose(m_handle);
  }
  bool Loaded() const { return m_handle && create && query && destroy; }
  template <typename I>
  I* Query(const char* name, void* instance) {
    std::string copy(name);
    return static_cast<I*>(query(copy.data(), instance));
  }

  CreateFn create = nullptr;
  QueryFn query = nullptr;
  DeleteFn destroy = nullptr;

 private:
  void* m_handle = nullptr;
};


inline Plugin& ThePlugin() {
  static Plugin plugin;
  return plugin;
}

// A slot called by its position in the table, as the module calls it.
template <typename R, typename... A>
R CallSlot(void* iface, int slot, A... args) {
  using Fn = R (*)(void*, A...);
  void** table = *static_cast<void***>(iface);
  return reinterpret_cast<Fn>(table[slot])(iface, args...);
}

// A caller's 16-bit buffer of w x h pixels in the working colour space.
inline tagBufferData WorkingBuffer16(PIXEL* px, int w, int h) {
  tagBufferData data;
  data.pBuffer = reinterpret_cast<BYTE*>(px);
  data.nWidth = w;
  data.nHeight = h;
  data.nStride = w * 8;
  data.nColorDepth = 16;
  data.nChannelBoundary = 65535;
  data.ePixelFormat = PIXEL_ARGB64;
  data.eColorSpace = ROMMRGB_SPACE;
  return data;
}

}  // namespace plugintest
