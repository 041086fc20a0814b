// The three exports of a photo-engine file (C linkage), as the loaders find
// them by name:
//   CreateInstance  stores a new engine object through the address, or null
//                   when none could be made; the callers test the pointer.
//   QueryInterface  the object's interface for the identifier, or null for
//                   one the version does not know.
//   DeleteInstance  destroys a non-null object and stores null.
#pragma once

#include "photo/include/IAmbrel.h"
#include "platform/VxInterfaceId.h"

extern "C" {
typedef void (*AmbrelCreateInstanceFn)(IAmbrel2** ppInstance);
typedef void* (*AmbrelQueryInterfaceFn)(const VxInterfaceId* pIID, void* pInstance);
typedef void (*AmbrelDeleteInstanceFn)(IAmbrel2** ppInstance);
}
