// libFuzzer target: the metadata reader and the thumbnail reader over one
// file held in memory.
#include <exiv2/exiv2.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ExivSupport.h"
#include "MetadataReader.h"
#include "Thumbnails.h"

// libFuzzer calls this once before the first input, so the muted log level holds for every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  vxmeta::InitExiv2();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t format = vxmeta::DetectMetadataFormat(data, size);
  if (format == 0) return 0;
  CMETADATA_INFO_LIST* list = nullptr;
  // The list is deleted only on S_OK; its destructor frees the items and their values.
  if (vxmeta::ReadMetadataItems(data, size, format, VX_META_GROUP_ALL, &list) == S_OK)
    delete list;

  std::vector<tagThumbnailProperty> thumbnails;
  if (vxmeta::ListThumbnails(data, size, format, &thumbnails) != 0 || thumbnails.empty())
    return 0;
  tagThumbnailParam param;
  param.nWidth = thumbnails[0].nWidth;
  param.nHeight = thumbnails[0].nHeight;
  param.nType = thumbnails[0].nType;
  tagImageData image;
  // With no pixel buffer set yet, this call serves to get the height and stride that size the
  // buffer.
  if (vxmeta::ReadThumbnail(data, size, format, &image, &param) != 0) return 0;
  // Pixels only for thumbnails of a size a caller would allocate.
  const int64_t bytes = int64_t(image.stBaseInfo.nStride) * image.stBaseInfo.nHeight;
  // Exactly 16 MiB still passes: stride 8192 by height 2048 is 16,777,216 bytes.
  if (bytes <= 0 || bytes > (int64_t(16) << 20)) return 0;
  std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
  image.pData = pixels.data();
  image.nSize = bytes;
  // Same request, now with a buffer of nSize bytes; the result is ignored because either outcome
  // ends the run.
  vxmeta::ReadThumbnail(data, size, format, &image, &param);
  return 0;
}
