// The codec's work on bytes and records, shared by the plug-in object, the
// size predictor and the fuzz targets.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ByteIO.h"
#include "Containers.h"
#include "codec/VxImageCodec.h"

namespace vxcodec {

// Vx_IMAGE_FORMAT of the bytes: camera raw first (for the signatures a raw
// file can carry), then the byte signatures; 0 when none matches.
int32_t DetectFormat(ByteSpan bytes);

// Decodes into the request's geometry at target->pData (at most target->nSize
// bytes) and fills the record. 0 or a codec result / HRESULT.
HRESULT DecodeBytes(ByteSpan bytes, const tagDecodeParam* request, tagImageData* target,
                    std::atomic<uint32_t>* rawCancelGeneration);

// Encodes a whole file into `out`, with `resolution` where the container
// stores one itself. 0, VXCODEC_ENCODE_ERROR or VXCODEC_OUT_OF_MEMORY.
HRESULT EncodeRecord(const tagImageData* source, const tagEncodeParam* request, OutBuffer* out,
                     const FileResolution& resolution = FileResolution());

// The JPEG of EncodeRecord streamed into a replacement of `path` as it is
// compressed, the file committed when whole: 0, the codec's encode results,
// or ReplaceFile's.
HRESULT EncodeJpegRecordToFile(const tagImageData* source, const tagEncodeParam* request,
                               const std::string& path);

// The embedded profile of the bytes (format 0 detects). 0,
// VXCODEC_DECODE_ERROR for unreadable bytes, E_FAIL for formats without
// profiles.
HRESULT ReadColorProfile(ByteSpan bytes, int32_t format, tagColorSpaceInfo* info);

}  // namespace vxcodec
