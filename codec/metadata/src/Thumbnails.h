// The embedded thumbnails of a file: the EXIF thumbnail, raw previews and the
// reduced images of TIFF-structured files, as Exiv2 finds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/VxMetadata.h"

namespace vxmeta {

// The thumbnails in the order the list gives them (smallest first).
// 0, E_FAIL for a format without thumbnails, VXCODEC_DECODE_ERROR,
// VXCODEC_OUT_OF_MEMORY. Throws nothing.
HRESULT ListThumbnails(const uint8_t* data, size_t size, int32_t format,
                       std::vector<tagThumbnailProperty>* thumbnails);

// GetThumbnail on a file held in memory (see IMetadataControl).
HRESULT ReadThumbnail(const uint8_t* data, size_t size, int32_t format, tagImageData* image,
                      const tagThumbnailParam* param);

}  // namespace vxmeta
