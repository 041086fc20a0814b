// The face-swap engine as its callers open it: the file below the folder of
// the library that opens it, and its two exports (YoskaExports.h) found by
// the plug-in loader as their function types: null for a null handle or a
// missing export.
#pragma once

#include "faceswap/include/YoskaExports.h"
#include "support/PluginLoader.h"

namespace yoskaplugin {

inline constexpr char kFromModule[] = "/../Kernel/Photo/Yoska.so";

inline YoskaCreateObjectFn Factory(void* hLib) {
  return MacUtil::PluginEntry<YoskaCreateObjectFn>(hLib, "CreateYoskaObject");
}
inline YoskaReleaseObjectFn Deleter(void* hLib) {
  return MacUtil::PluginEntry<YoskaReleaseObjectFn>(hLib, "ReleaseYoskaObject");
}

}  // namespace yoskaplugin
