// The codec plug-in as its callers open it: its file, found by name in the
// plug-in loader's search folders (or below the application folder), its
// exports (VxImageCodec.h) as their function types, and each interface the
// codec object answers for, asked for by its type.
#pragma once

#include "codec/VxImageCodec.h"
#include "codec/VxMetadata.h"
#include "support/PluginLoader.h"

namespace codecplugin {

// The file's name, and its path below the application folder.
inline constexpr char kFile[] = "VxImageCodec.so";
inline constexpr char kFromApp[] = "/Kernel/Photo/VxImageCodec.so";

// The name the codec object answers for with each interface.
template <class I>
struct InterfaceName;
template <>
struct InterfaceName<IImageCodec> {
  static constexpr char kName[] = "IImageCodec";
};
template <>
struct InterfaceName<IImageCodec2> {
  static constexpr char kName[] = "IImageCodec2";
};
template <>
struct InterfaceName<IImageTransform> {
  static constexpr char kName[] = "IImageTransform";
};
template <>
struct InterfaceName<IMetadataControl> {
  static constexpr char kName[] = "IMetadataControl";
};
template <>
struct InterfaceName<IMetadataControlEx> {
  static constexpr char kName[] = "IMetadataControlEx";
};

// Loads the file `szFile` through `loader`'s search folders (Soloader::Load:
// 2 loaded, 1 found but not loadable, 0 found nowhere).
inline int Load(MacUtil::Soloader& loader, const char* szFile = kFile) { return loader.Load(szFile); }
// The interface `I` of the codec object `loader` holds, or null.
template <class I>
I* Get(MacUtil::Soloader& loader) {
  return static_cast<I*>(loader.Query(InterfaceName<I>::kName));
}

// The exports of a library opened at an exact path; null for a null handle
// or a missing export.
inline VxCodecCreateInstanceFn Factory(void* hLib) {
  return MacUtil::PluginEntry<VxCodecCreateInstanceFn>(hLib, "CreateInstance");
}
inline VxCodecQueryInterfaceFn Query(void* hLib) {
  return MacUtil::PluginEntry<VxCodecQueryInterfaceFn>(hLib, "QueryInterface");
}
// The interface `I` of `pInstance` through its library's query, or null.
template <class I>
I* Get(VxCodecQueryInterfaceFn pfnQuery, void* pInstance) {
  return pfnQuery ? static_cast<I*>(pfnQuery(InterfaceName<I>::kName, pInstance)) : nullptr;
}

}  // namespace codecplugin
