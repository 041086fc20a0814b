// Reading a file's metadata blocks into items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/VxMetadata.h"

namespace vxmeta {

// Reads the groups of `groupMask` from a whole file held in memory.
// `format` is the detected Vx_IMAGE_FORMAT. 0 with a new list in *list,
// E_FAIL for a format that carries no metadata, VXCODEC_DECODE_ERROR when
// nothing of the file can be read, VXCODEC_OUT_OF_MEMORY. Throws nothing.
HRESULT ReadMetadataItems(const uint8_t* data, size_t size, int32_t format, uint32_t groupMask,
                          CMETADATA_INFO_LIST** list);

}  // namespace vxmeta
