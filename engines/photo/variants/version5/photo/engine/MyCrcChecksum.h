// A Fletcher-style sum over the rows of an 8-bit buffer (the engine's debug
// checksum is the CRC-32 GetCheckSum). Nothing in the engine calls it.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Over `height` rows of `width` bytes, `rowStep` bytes apart: with s1 = s2 =
// 0, for each byte b in row order s1 = (s1 + b) mod 255, s2 = (s2 + s1) mod
// 255. The result is 256 h + l with h = 255 - ((s1 + s2) mod 255) and l = s2,
// or 255 when s2 is 0; 0xFFFF for no bytes.
int32_t MyCrcChecksum(const uint8_t* data, int32_t width, int32_t height, int32_t rowStep);

}  // namespace VX_PHOTO_NS
}  // namespace photo
