// The colour manager libraries as a module opens them: the file for the
// processor at hand, below the folder of the library that opens it, and the
// two exports as their function types.
#pragma once

#include "colour/ColorManager.h"
#include "support/PluginLoader.h"

namespace colourplugin {

// The SSE2 form, for processors below SSE4.1, and the SSE4.1 form.
inline constexpr char kSse2Path[] = "/../Kernel/Photo/VxColorManagementSSE2.so";
inline constexpr char kSse4Path[] = "/../Kernel/Photo/VxColorManagement.so";

// The library at `szPath` opened local and lazy, or null.
inline void* Open(const char* szPath) { return MacUtil::Soloader::OpenFile(szPath); }
// The factory and the deleter of an open library; null for a null handle or
// a missing export.
inline CreateColorMGRInstanceFn Factory(void* hLib) {
  return MacUtil::PluginEntry<CreateColorMGRInstanceFn>(hLib, "CreateColorMGRInstance");
}
inline DeleteColorMGRInstanceFn Deleter(void* hLib) {
  return MacUtil::PluginEntry<DeleteColorMGRInstanceFn>(hLib, "DeleteColorMGRInstance");
}
// Closes `hLib` unless it is null, and nulls it.
inline void Close(void*& hLib) { MacUtil::ClosePlugin(hLib); }

}  // namespace colourplugin
