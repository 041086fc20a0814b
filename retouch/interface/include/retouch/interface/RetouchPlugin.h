// The retouch core as a script module opens it: its file, found in the
// plug-in loader's search folders (from the module folder's sibling), and
// the interface its object answers for (ImageRetouchInterfaces.h).
#pragma once

#include "retouch/interface/ImageRetouchInterfaces.h"
#include "support/PluginLoader.h"

namespace retouchplugin {

inline constexpr char kFromModules[] = "../ImageRetouch/VxImageRetouch.so";

// Loads the core through `loader`'s search folders (Soloader::Load).
inline int Load(MacUtil::Soloader& loader) { return loader.Load(kFromModules); }
// The retouch interface of the object `loader` holds, or null.
inline IImageRetouch3* Retouch(MacUtil::Soloader& loader) {
  return static_cast<IImageRetouch3*>(loader.Query("IImageRetouch3"));
}

}  // namespace retouchplugin
