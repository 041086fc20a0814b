#include "platform/XmpToolkit.h"

#include <dlfcn.h>

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <mutex>

namespace vximageio {

namespace {

constexpr char kPanoramaNs[] = "http://ns.google.com/photos/1.0/panorama/";
constexpr char kPanoramaPrefix[] = "GPano";

std::mutex g_toolkitLock;

void LockToolkit(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  if (lock) mutex->lock();
  else mutex->unlock();
}

// The library file holding `address` stays mapped until the process ends.
void KeepMapped(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return;
  if (void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
}

// The toolkit's one end, as the process ends: before libexiv2's own statics
// go (the handler is registered after libexiv2 was loaded), so that the
// namespaces' names, which libexiv2 keeps in blocks of its own outside its
// registry, are given back.
void EndToolkit() {
  try {
    Exiv2::XmpProperties::unregisterNs();
    Exiv2::XmpParser::terminate();
  } catch (...) {
  }
}

}  // namespace

void KeepOwnCodeMapped() { KeepMapped(reinterpret_cast<const void*>(&KeepOwnCodeMapped)); }

void UseXmpToolkit() {
  static std::once_flag once;
  std::call_once(once, [] {
    KeepMapped(reinterpret_cast<const void*>(&Exiv2::XmpProperties::registerNs));
    // The registered panorama namespace marks a toolkit another user set up.
    try {
      if (Exiv2::XmpProperties::lookupNsRegistry(Exiv2::XmpNsInfo::Prefix(kPanoramaPrefix))) return;
    } catch (...) {
    }
    KeepOwnCodeMapped();
    Exiv2::XmpParser::initialize(LockToolkit, &g_toolkitLock);
    try {
      Exiv2::XmpProperties::registerNs(kPanoramaNs, kPanoramaPrefix);
    } catch (const std::exception&) {
      // Known under that prefix already: nothing to do.
    }
    std::atexit(&EndToolkit);
  });
}

}  // namespace vximageio
