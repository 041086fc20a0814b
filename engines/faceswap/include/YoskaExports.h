// The two exports of the face-swap engine file (C linkage), as the edit tool
// module finds them by name:
//   CreateYoskaObject   a new engine for IID_FACE_SWAP, stored through
//                       ppObject as its IFaceSwap view: S_OK; otherwise
//                       E_FAIL with *ppObject null (null ppObject or
//                       identifier, any other identifier, no memory).
//   ReleaseYoskaObject  destroys *ppObject through its virtual destructor
//                       when ppObject and *ppObject are set and stores null;
//                       always S_OK.
// The identifier crosses as an address.
#pragma once

#include "faceswap/include/YoskaInterfaces.h"

extern "C" {
typedef HRESULT (*YoskaCreateObjectFn)(const VxInterfaceId* iid, void** ppObject);
typedef HRESULT (*YoskaReleaseObjectFn)(IFaceSwap** ppObject);
}
