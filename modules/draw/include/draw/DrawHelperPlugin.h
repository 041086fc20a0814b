// The drawing plug-in as its callers open it: its file, found by name in the
// plug-in loader's search folders, and the interface its object answers for
// (GDIDrawHelper.h).
#pragma once

#include "draw/GDIDrawHelper.h"
#include "support/PluginLoader.h"

namespace drawplugin {

inline constexpr char kFile[] = "VxGDIDrawHelper.so";

// Loads the plug-in through `loader`'s search folders (Soloader::Load).
inline int Load(MacUtil::Soloader& loader) { return loader.Load(kFile); }
// The drawing interface of the object `loader` holds, or null.
inline IGDIDrawHelper* DrawHelper(MacUtil::Soloader& loader) {
  return static_cast<IGDIDrawHelper*>(loader.Query("IGDIDrawHelper"));
}

}  // namespace drawplugin
