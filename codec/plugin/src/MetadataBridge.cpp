// The bridge over the metadata half (vxmeta::CMetadataControl).
#include "MetadataBridge.h"

#include <cstring>
#include <new>
#include <vector>

#include "codec/VxMetadata.h"

namespace vxcodec {

struct MetadataBridge::State {
  vxmeta::CMetadataControl control;
};

MetadataBridge::MetadataBridge() : state_(new State) {}
// State is complete only in this file, so the delete has to stay here; with copying deleted, each
// State has one owner.
MetadataBridge::~MetadataBridge() { delete state_; }

void* MetadataBridge::Query(const char* name) {
  if (!name) return nullptr;
  // The match is exact and case-sensitive; a null or other name gets null.
  if (std::strcmp(name, "IMetadataControl") == 0) return state_->control.Control();
  if (std::strcmp(name, "IMetadataControlEx") == 0) return state_->control.ControlEx();
  return nullptr;
}

HRESULT MetadataBridge::Configure(int32_t value) { return state_->control.ConfigCodec(value); }

HRESULT MetadataBridge::Embed(int32_t format, int32_t itemCount, const tagMetadataInfo* items,
                              int32_t orientation, OutBuffer* file) {
  // EmbedMetadata edits a vector, so it works on a copy of the file, and `file` stays as it was if
  // the copy or the embedding fails.
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(file->data(), file->data() + file->size());
  } catch (const std::bad_alloc&) {
    return VXCODEC_OUT_OF_MEMORY;
  }
  const int32_t r = state_->control.EmbedMetadata(format, bytes, itemCount, items, orientation);
  if (r != 0) return r;
  // The result may differ in length from the input, so the resize comes first and data() is asked
  // for after it.
  if (!file->Resize(bytes.size())) return VXCODEC_OUT_OF_MEMORY;
  std::memcpy(file->data(), bytes.data(), bytes.size());
  return S_OK;
}

// Static, so it reads no State.
FileResolution MetadataBridge::ResolutionOf(int32_t itemCount, const tagMetadataInfo* items) {
  const vxmeta::ItemResolution given = vxmeta::ResolutionOfItems(itemCount, items);
  FileResolution resolution;
  resolution.x = given.x;
  resolution.y = given.y;
  resolution.unit = given.unit;
  return resolution;
}

}  // namespace vxcodec
