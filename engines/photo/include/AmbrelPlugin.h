// A photo-engine file's three exports (AmbrelExports.h) as their function
// types, found in an open file by the plug-in loader: null for a null handle
// or a missing export. Every caller of a photo engine finds them here.
#pragma once

#include "photo/include/AmbrelExports.h"
#include "support/PluginLoader.h"

namespace ambrelplugin {

inline AmbrelCreateInstanceFn Factory(void* hLib) {
  return MacUtil::PluginEntry<AmbrelCreateInstanceFn>(hLib, "CreateInstance");
}
inline AmbrelQueryInterfaceFn Query(void* hLib) {
  return MacUtil::PluginEntry<AmbrelQueryInterfaceFn>(hLib, "QueryInterface");
}
inline AmbrelDeleteInstanceFn Deleter(void* hLib) {
  return MacUtil::PluginEntry<AmbrelDeleteInstanceFn>(hLib, "DeleteInstance");
}

}  // namespace ambrelplugin
