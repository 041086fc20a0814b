// The layer engine as its callers open it: its file, found by name in the
// plug-in loader's search folders, and the two interfaces its object
// answers for (DorvikInterfaces.h, TextEditorInterfaces.h).
#pragma once

#include "layer/include/DorvikInterfaces.h"
#include "layer/include/TextEditorInterfaces.h"
#include "support/PluginLoader.h"

namespace dorvikplugin {

inline constexpr char kFile[] = "Dorvik.so";

// Loads the engine through `loader`'s search folders (Soloader::Load).
inline int Load(MacUtil::Soloader& loader) { return loader.Load(kFile); }
// The interfaces of the engine object `loader` holds, or null.
inline IDorvik2* Dorvik(MacUtil::Soloader& loader) { return static_cast<IDorvik2*>(loader.Query("IDorvik2")); }
inline ITextEditor2* TextEditor(MacUtil::Soloader& loader) {
  return static_cast<ITextEditor2*>(loader.Query("ITextEditor2"));
}

}  // namespace dorvikplugin
