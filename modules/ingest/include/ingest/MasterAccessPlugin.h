// The device-access plug-in as its callers open it: its file, found by name
// in the plug-in loader's search folders, and the interface its object
// answers for (MasterAccess.h).
#pragma once

#include "ingest/MasterAccess.h"
#include "support/PluginLoader.h"

namespace ingestplugin {

inline constexpr char kFile[] = "VxMasterAccess.so";

// Loads the file `szFile` through `loader`'s search folders (Soloader::Load).
inline int Load(MacUtil::Soloader& loader, const char* szFile = kFile) { return loader.Load(szFile); }
// The access interface of the object `loader` holds, or null.
inline IMasterAccess* MasterAccess(MacUtil::Soloader& loader) {
  return static_cast<IMasterAccess*>(loader.Query("IMasterAccess"));
}

}  // namespace ingestplugin
