// The records that cross the denoise interfaces. Pictures are BGRA with 16
// bits per channel in ProPhoto RGB (pixel_format 1), strides in bytes. The
// field names are the ones the engines' log lines print. None of the
// records owns memory: the pixels belong to whoever fills the record.
#pragma once

#include <cstddef>
#include <cstdint>

// A picture in one buffer. Passed by value to the setters; the getters take
// it by reference and write the part of the source it describes, start_x
// and start_y placing it in the source. The defaults describe a full-size
// picture in the one format the engines accept.
struct DenoiseImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t pixel_format = 1;
  uint8_t* buffer = nullptr;
  float resize_ratio = 1.0f;  // scale against the full-size picture, (0, 1]
  int32_t start_x = 0;
  int32_t start_y = 0;
  int32_t raw_iso_speed = 0;  // 0 when the picture did not come from a raw file
};
static_assert(sizeof(DenoiseImage) == 40 && offsetof(DenoiseImage, buffer) == 16 &&
                  offsetof(DenoiseImage, resize_ratio) == 24 && offsetof(DenoiseImage, raw_iso_speed) == 36,
              "DenoiseImage crosses the engines as four int32, a pointer, a float and three int32");

// The same picture as a table of row pointers; passed by value.
struct DenoiseImageChunk {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixel_format = 1;
  uint8_t** rows = nullptr;  // row i of the picture starts at rows[i]
  float resize_ratio = 1.0f;
  int32_t start_x = 0;
  int32_t start_y = 0;
  int32_t raw_iso_speed = 0;
};
static_assert(sizeof(DenoiseImageChunk) == 40 && offsetof(DenoiseImageChunk, rows) == 16 &&
                  offsetof(DenoiseImageChunk, resize_ratio) == 24,
              "DenoiseImageChunk crosses the engines as three int32, a pointer, a float and three int32");

// Suggested strengths, each a percentage 0 to 100, in the order the five
// setters take them back.
struct DenoiseAutoParameter {
  int32_t nLumaStrength = 0;
  int32_t nLumaDetail = 0;
  int32_t nLumaContrast = 0;
  int32_t nChromaStrength = 0;
  int32_t nChromaDetail = 0;
};
static_assert(sizeof(DenoiseAutoParameter) == 20, "five int32");
