// The engine object made and released through the plug-in's two exports
// (Yoska.cpp compiled into the test), seen as the FaceSwap it is.
#pragma once

#include <gtest/gtest.h>

#include "faceswap/engine/FaceSwap.h"
#include "faceswap/include/YoskaExports.h"

extern "C" HRESULT CreateYoskaObject(const VxInterfaceId* iid, void** ppObject);
extern "C" HRESULT ReleaseYoskaObject(IFaceSwap** ppObject);

namespace swap_object {

struct Object {
  yoska::FaceSwap* p = nullptr;
  Object() {
    void* out = nullptr;
    EXPECT_EQ(CreateYoskaObject(&IID_FACE_SWAP, &out), S_OK);
    p = static_cast<yoska::FaceSwap*>(static_cast<IFaceSwap*>(out));
  }
  ~Object() {
    IFaceSwap* view = p;
    ReleaseYoskaObject(&view);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  yoska::FaceSwap* operator->() const { return p; }
};

}  // namespace swap_object
