// The caller's image record of the panorama engine's interfaces: pixels the
// caller owns, described by their size, channel count, row stride and
// sample format.
#pragma once

#include <cstddef>
#include <cstdint>

// Sample formats of PA_Image::format. The engine produces and stitches
// 8-bit B, G, R only; its analysis images also read the two others.
enum PA_ImageFormat : int32_t {
  PA_FORMAT_BGR24 = 0,
  PA_FORMAT_BGRA32 = 1,
  PA_FORMAT_BGRA64 = 2,
};

struct PA_Image {
  int32_t width;
  int32_t height;
  int32_t channel;  // channels per pixel
  int32_t stride;   // bytes per row
  int32_t format;   // PA_ImageFormat
  unsigned char* p_data;
};

static_assert(sizeof(PA_Image) == 32, "PA_Image is five 32-bit fields and a pointer");
static_assert(offsetof(PA_Image, stride) == 12 && offsetof(PA_Image, format) == 16 &&
                  offsetof(PA_Image, p_data) == 24,
              "PA_Image field offsets");
