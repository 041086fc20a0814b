// The tag writer stand-in as a plug-in: the two exports over the fake.
#include "FakeFaceEmbed.h"

extern "C" {

__attribute__((visibility("default"))) HRESULT CreateFaceEmbedObject(const VxInterfaceId* iid, void** ppObject) {
  return fakeembed::CreateObject(iid, ppObject);
}

__attribute__((visibility("default"))) HRESULT ReleaseFaceEmbedObject(IFaceEmbed** ppObject) {
  return fakeembed::ReleaseObject(ppObject);
}

}  // extern "C"
