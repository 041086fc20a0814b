// Eight-pixel AVX2 rows of the working-space context's SSE4.1 forms, for
// ROMMRGBColorContext_SSE4.cpp only. Each returns how many leading pixels
// of the row it converted (a multiple of eight; 0 where the processor has
// no AVX2); the caller converts the rest. The integers are those of the
// plain forms: the same matrices, rounding, shifts and limits.
#pragma once

#include <cstdint>

#include "definitions/VxBaseTypes.h"

namespace rommrgb {

// The processor checks (ROMMRGBColorContext.cpp, compiled for the
// baseline): the rows' files ask nothing.
bool RowsHaveAVX2();
// In place, alpha kept: working space to 8-bit sRGB through the 4,097-entry
// encode table.
int64_t ProPhotoToSRGBRowAVX2(PIXEL* p, int64_t nPixels, const PIXEL* encode);
// Packed 8-bit BGRA pixels (src) into the working space in dst: the
// samples through the decode table, limited to nLimit; alpha as it is.
int64_t SRGB8ToProPhotoRowAVX2(const BYTE* src, PIXEL* dst, int64_t nPixels, const PIXEL* decode,
                               uint32_t nLimit);

// The same sixteen pixels at a time with AVX-512 (ROMMRGBRows_AVX512.cpp):
// the same integers.
bool RowsHaveAVX512();
int64_t SRGB8ToProPhotoRowAVX512(const BYTE* src, PIXEL* dst, int64_t nPixels, const PIXEL* decode,
                                 uint32_t nLimit);

}  // namespace rommrgb
