// PNG in memory for the clipboard's "image/png" target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Clipboard.h"

namespace vxclipboard {

// R G B A of 8 or 16 bits as a PNG; false when libpng refuses.
bool EncodePng(const Picture& picture, std::vector<uint8_t>& png);
// Any PNG as R G B A rows without gaps, 8 bits per channel (16 for 16-bit
// files); false for damaged data or pictures beyond the size limits.
bool DecodePng(const uint8_t* data, size_t size, Picture& picture);

}  // namespace vxclipboard
