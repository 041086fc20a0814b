// The face engine's interface towards the host: the types of the image
// callbacks through which the host hands over the pixels of photos the
// engine does not read itself.
//
// The host writes 3 bytes a pixel (blue, green, red), rows top to bottom,
// `stride` bytes a row, stride = (3 x width + 3) rounded down to a multiple
// of 4. The callbacks are called on the analysis threads, several at once.
#pragma once

#include <cstdint>

extern "C" {

// Nonzero when the size of the photo at `path` was given.
typedef int (*SV_FuncRequestImageSizeType)(const char* path, uint32_t* width, uint32_t* height);
// Fills `buffer` with the photo's pixels.
typedef int (*SV_FuncRequestImageBufferType)(const char* path, unsigned char* buffer, uint32_t width,
                                             uint32_t height, uint32_t stride);
// The same, with the context the host registered handed back first.
typedef int (*SV_FuncRequestImageSizeExType)(void* context, const char* path, uint32_t* width,
                                             uint32_t* height);
typedef int (*SV_FuncRequestImageBufferExType)(void* context, const char* path, unsigned char* buffer,
                                               uint32_t width, uint32_t height, uint32_t stride);

}  // extern "C"
