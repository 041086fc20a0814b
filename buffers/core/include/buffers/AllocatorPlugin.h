// The allocator plug-in as its callers open it: its file, found by name in a
// search folder or below the folder of the library that opens it, and its
// three exports (BufferAllocator.h, EncodeBuffer.h) found by the plug-in
// loader as their function types: null for a null handle or a missing
// export.
#pragma once

#include "buffers/BufferAllocator.h"
#include "buffers/EncodeBuffer.h"
#include "support/PluginLoader.h"

namespace allocatorplugin {

// The file's name, and its path below a module's own folder.
inline constexpr char kFile[] = "VxBufferAllocator.so";
inline constexpr char kFromModule[] = BFRALC_PATH;

inline VxCreateBufferAllocatorFn Factory(void* hLib) {
  return MacUtil::PluginEntry<VxCreateBufferAllocatorFn>(hLib, VX_CREATE_BUFFER_ALLOCATOR);
}
inline VxDeleteBufferAllocatorFn Deleter(void* hLib) {
  return MacUtil::PluginEntry<VxDeleteBufferAllocatorFn>(hLib, VX_DELETE_BUFFER_ALLOCATOR);
}
// The plug-in's own check of a number given as an encoded buffer's address.
inline VxAcquireLiveEncodeBufferFn LiveEncodeCheck(void* hLib) {
  return MacUtil::PluginEntry<VxAcquireLiveEncodeBufferFn>(hLib, VX_ACQUIRE_LIVE_ENCODE_BUFFER);
}

// Opens the library at `szPath` unless `hLib` holds one, then finds the
// factory; each failed step writes its line of `lines` (MacUtil::LoadPlugin).
inline MacUtil::PluginStep Load(const char* szPath, const MacUtil::PluginLines& lines, void*& hLib,
                                VxCreateBufferAllocatorFn& pfnCreate) {
  return MacUtil::LoadPlugin({szPath, VX_CREATE_BUFFER_ALLOCATOR, VX_DELETE_BUFFER_ALLOCATOR}, lines, hLib,
                             pfnCreate);
}

// Closes `hLib` unless it is null, and nulls it.
inline void Close(void*& hLib) { MacUtil::ClosePlugin(hLib); }

}  // namespace allocatorplugin
