// The tag writer as the face engine opens it: the file in the engine's own
// folder, and its two exports (FaceEmbedInterfaces.h) found by the plug-in
// loader as their function types.
#pragma once

#include "face/include/FaceEmbedInterfaces.h"
#include "support/PluginLoader.h"

namespace tagweaverplugin {

inline constexpr char kFile[] = "Tagweaver.so";

// Opens the tag writer at `szPath` unless `hLib` holds it, then finds both
// exports; each failed step writes its line of `lines` (MacUtil::LoadPlugin).
inline MacUtil::PluginStep Load(const char* szPath, const MacUtil::PluginLines& lines, void*& hLib,
                                FE_CreateFaceEmbedObjectFn& pfnCreate, FE_ReleaseFaceEmbedObjectFn& pfnRelease) {
  return MacUtil::LoadPlugin({szPath, "CreateFaceEmbedObject", "ReleaseFaceEmbedObject"}, lines, hLib, pfnCreate,
                             pfnRelease);
}

// Closes `hLib` unless it is null, and nulls it.
inline void Close(void*& hLib) { MacUtil::ClosePlugin(hLib); }

}  // namespace tagweaverplugin
