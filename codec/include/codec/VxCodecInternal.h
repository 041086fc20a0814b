// Helpers of the codec core that the plug-in's metadata half shares
// (target vx_codec_core). Not exported from the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxcodec {

// Reads the size of a JPEG held in memory without decoding it.
// Returns 0, or VXCODEC_DECODE_ERROR for bytes that are not a readable JPEG.
int32_t ReadJpegSize(const void* data, size_t size, int32_t* width, int32_t* height);

// Decodes a whole JPEG held in memory into tightly packed 8-bit BGRA rows
// (stride 4 × width, alpha 255). Returns 0, VXCODEC_DECODE_ERROR for a
// truncated or corrupt file (pixels then untouched), or VXCODEC_OUT_OF_MEMORY.
int32_t DecodeJpegToBGRA(const void* data, size_t size, std::vector<uint8_t>* pixels,
                         int32_t* width, int32_t* height);

}  // namespace vxcodec
