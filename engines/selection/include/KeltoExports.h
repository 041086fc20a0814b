// The two exports of the selection engine file (C linkage), as its loaders
// find them by name:
//   CreateKeltoObject   a new object for one of the five identifiers the
//                       factory accepts, stored through out as its primary
//                       interface: S_OK; otherwise E_OUTOFMEMORY with *out
//                       null (null out, an unknown or _EX identifier, no
//                       memory, a construction that failed).
//   ReleaseKeltoObject  deletes *pp when pp and *pp are set and stores null;
//                       always 0.
#pragma once

#include "platform/VxInterfaceId.h"
#include "platform/VxResult.h"
#include "selection/include/KeltoInterfaces.h"

extern "C" {
typedef HRESULT (*KeltoCreateObjectFn)(const VxInterfaceId& iid, void** out);
typedef HRESULT (*KeltoReleaseObjectFn)(IKeltoBase** pp);
}
