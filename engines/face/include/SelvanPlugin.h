// The face engine as the face module opens it: the file below the folder of
// the library that opens it, and the engine's exports, found by the plug-in
// loader as their function types: null for a null handle or a missing
// export.
#pragma once

#include "face/include/FaceRecog.h"
#include "support/PluginLoader.h"

namespace selvanplugin {

inline constexpr char kFromModule[] = "/../Kernel/Orlin/Selvan.so";

// The object's making and giving back (the same signature), the context the
// pixel requests hand back and the two pixel requests.
typedef HRESULT (*ObjectFn)(const VxInterfaceId* clsid, void** object);
typedef HRESULT (*SetContextFn)(void* context);
typedef HRESULT (*SetImageBufferFn)(SV_FuncRequestImageBufferExType callback);
typedef HRESULT (*SetImageSizeFn)(SV_FuncRequestImageSizeExType callback);

inline ObjectFn Factory(void* hLib) { return MacUtil::PluginEntry<ObjectFn>(hLib, "SV_CreateObject"); }
inline ObjectFn Deleter(void* hLib) { return MacUtil::PluginEntry<ObjectFn>(hLib, "SV_ReleaseObject"); }
inline SetContextFn ContextSetter(void* hLib) {
  return MacUtil::PluginEntry<SetContextFn>(hLib, "SV_SetCallbackContext");
}
inline SetImageBufferFn ImageBufferSetter(void* hLib) {
  return MacUtil::PluginEntry<SetImageBufferFn>(hLib, "SV_SetRequestImageBufferCallbackEx");
}
inline SetImageSizeFn ImageSizeSetter(void* hLib) {
  return MacUtil::PluginEntry<SetImageSizeFn>(hLib, "SV_SetRequestImageSizeCallbackEx");
}

// Opens the engine at `szPath` unless `hLib` holds it; false, with the
// no-library line of `lines`, when it does not open.
inline bool Open(const char* szPath, void*& hLib, const MacUtil::PluginLines& lines) {
  return MacUtil::OpenPlugin(szPath, hLib, lines);
}
// Closes `hLib` unless it is null, and nulls it.
inline void Close(void*& hLib) { MacUtil::ClosePlugin(hLib); }

}  // namespace selvanplugin
