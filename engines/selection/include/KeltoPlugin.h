// The selection engine file as its callers open it: the file from a module's
// folder, and its two exports (KeltoExports.h) found by the plug-in loader
// as their function types.
#pragma once

#include "selection/include/KeltoExports.h"
#include "support/PluginLoader.h"

namespace keltoplugin {

// The engine below the folder of the library that opens it (a script
// module; the retouch core has it in its own folder).
inline constexpr char kFromModule[] = "/../Kernel/ImageRetouch/Kelto.so";

// Opens the engine at `szPath` unless `hLib` holds it, then finds both
// exports; each failed step writes its line of `lines` (MacUtil::LoadPlugin).
inline MacUtil::PluginStep Load(const char* szPath, const MacUtil::PluginLines& lines, void*& hLib,
                                KeltoCreateObjectFn& pfnCreate, KeltoReleaseObjectFn& pfnRelease) {
  return MacUtil::LoadPlugin({szPath, "CreateKeltoObject", "ReleaseKeltoObject"}, lines, hLib, pfnCreate,
                             pfnRelease);
}

// Closes `hLib` unless it is null, and nulls it.
inline void Close(void*& hLib) { MacUtil::ClosePlugin(hLib); }

}  // namespace keltoplugin
