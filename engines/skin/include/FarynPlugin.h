// The skin engine as its callers open it: the file below the folder of the
// library that opens it, and its two exports (Faryn.h) found by the plug-in
// loader as their function types: null for a null handle or a missing
// export.
#pragma once

#include "skin/include/Faryn.h"
#include "support/PluginLoader.h"

namespace farynplugin {

inline constexpr char kFromModule[] = "/../Kernel/Photo/Faryn.so";

inline FarynCreateObjectFn Factory(void* hLib) {
  return MacUtil::PluginEntry<FarynCreateObjectFn>(hLib, "CreateFarynObject");
}
inline FarynReleaseObjectFn Deleter(void* hLib) {
  return MacUtil::PluginEntry<FarynReleaseObjectFn>(hLib, "ReleaseFarynObject");
}

}  // namespace farynplugin
