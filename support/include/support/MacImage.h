// Reading small image files and writing debug images as PNG.
#pragma once

#include <cstdint>

#include "platform/ImageRecords.h"

namespace MacUtil {

using ImageRef = vximageio::ImageRef;
using ContextRef = vximageio::ContextRef;

// The first image of the file, or null.
void LoadImage(const char* szPath, ImageRef& image);
// The first image drawn into a new context of 8 bits per component (B G R A
// in memory, premultiplied, the image's own row bytes) or, with `b16Bit`, of
// 16 bits (R G B A premultiplied, twice the image's row bytes and component
// bits); null when there is no image or the context is refused.
void LoadImage(const char* szPath, ContextRef& context, bool b16Bit);

// A new image over a copy of height × bytes-per-row bytes at `pData`: four
// components of `nBitsPerComponent` bits, B G R A premultiplied for 8 bits,
// R G B A premultiplied for 16. Null for bad sizes or a null pointer.
void ConvRawDataAsCGImage(const void* pData, int32_t nWidth, int32_t nHeight,
                          int32_t nBytesPerRow, int32_t nBitsPerComponent, ImageRef& image);

// Write a PNG at `szPath`; a path not beginning with "/" is taken under
// $HOME. Nothing is written when there is no image, the path cannot be
// composed within 1,023 bytes or the file cannot be created; nothing is
// printed either way, and the answer says whether the file was written, so
// that a caller that reports a result does not report a save that did not
// happen.
bool SaveImageAsPNG(const ImageRef& image, const char* szPath);
bool SaveContextAsPNG(const ContextRef& context, const char* szPath);

}  // namespace MacUtil
