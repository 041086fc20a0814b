// The panorama engine as its callers open it: the file below the folder of
// the library that opens it, and its two exports (PanoramaInterfaces.h)
// found by the plug-in loader as their function types: null for a null
// handle or a missing export.
#pragma once

#include "panorama/include/PanoramaInterfaces.h"
#include "support/PluginLoader.h"

namespace panoramaplugin {

inline constexpr char kFromModule[] = "/../Kernel/Photo/Panorama.so";

inline PA_CreatePanoramaObjectFn Factory(void* hLib) {
  return MacUtil::PluginEntry<PA_CreatePanoramaObjectFn>(hLib, "CreatePanoramaObject");
}
inline PA_ReleasePanoramaObjectFn Deleter(void* hLib) {
  return MacUtil::PluginEntry<PA_ReleasePanoramaObjectFn>(hLib, "ReleasePanoramaObject");
}

}  // namespace panoramaplugin
