// The bridge while the plug-in is built without its metadata half.
#include "MetadataBridge.h"

namespace vxcodec {

struct MetadataBridge::State {};

MetadataBridge::MetadataBridge() : state_(nullptr) {}
MetadataBridge::~MetadataBridge() = default;
void* MetadataBridge::Query(const char*) { return nullptr; }
HRESULT MetadataBridge::Configure(int32_t) { return S_OK; }
HRESULT MetadataBridge::Embed(int32_t, int32_t, const tagMetadataInfo*, int32_t, OutBuffer*) {
  return S_OK;
}

}  // namespace vxcodec
