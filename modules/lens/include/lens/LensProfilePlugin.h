// The lens-profile plug-in as its callers open it: its file, found by name
// in the plug-in loader's search folders, and the two interfaces its object
// answers for (LensProfileInterfaces.h).
#pragma once

#include "lens/LensProfileInterfaces.h"
#include "support/PluginLoader.h"

namespace lensplugin {

inline constexpr char kFile[] = "VxCameraLensProfile.so";

// Loads the plug-in through `loader`'s search folders (Soloader::Load).
inline int Load(MacUtil::Soloader& loader) { return loader.Load(kFile); }
// The interfaces of the object `loader` holds, or null.
inline ILensProfile* LensProfile(MacUtil::Soloader& loader) {
  return static_cast<ILensProfile*>(loader.Query("ILensProfile"));
}
inline ICameraProfile* CameraProfile(MacUtil::Soloader& loader) {
  return static_cast<ICameraProfile*>(loader.Query("ICameraProfile"));
}

}  // namespace lensplugin
