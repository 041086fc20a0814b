// Integer HSV and HSL of single pixels, for per-pixel colour effects that
// need no floating point, and SSE4.1 forms of the 16-bit HSV pair for four
// pixels at a time.
//
// Scales:              hue                          saturation  value/light  RGB
//   8-bit HSL          0..65532 (60 deg = 10922)    0..65532    0..65532     0..255
//   8-bit HSV          0..35999 (1/100 deg)         0..32640    0..32640     0..255
//   16-bit HSV         0..35999 (1/100 deg)         0..32640    0..32640     0..65535
// 32640 is 255 x 128; 65532 makes a sixth, a third and a half whole numbers.
//
// A grey has no hue: 8-bit HSL gives 43688; 8-bit and 64-bit HSV give -1; the
// 32-bit 16-bit HSV form leaves the hue as it was; the SSE4.1 forms give 0 in
// their vector outputs and -1 in their array outputs.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "definitions/VxBaseTypes.h"

void FastRGB24toHSL(BYTE r, BYTE g, BYTE b, int32_t& h, int32_t& s, int32_t& l);
void FastHSLtoRGB24(int32_t h, int32_t s, int32_t l, BYTE& r, BYTE& g, BYTE& b);

void FastRGB24toHSV(BYTE r, BYTE g, BYTE b, int32_t& h, int32_t& s, int32_t& v);
void FastHSVtoRGB24(int32_t h, int32_t s, int32_t v, BYTE& r, BYTE& g, BYTE& b);

void FastRGB48toHSV(PIXEL r, PIXEL g, PIXEL b, uint32_t& h, uint32_t& s, uint32_t& v);
void FastHSVtoRGB48(uint32_t h, uint32_t s, uint32_t v, PIXEL& r, PIXEL& g, PIXEL& b);

void FastRGB48toHSV_INT64(PIXEL r, PIXEL g, PIXEL b, int64_t& h, int64_t& s, int64_t& v);
void FastHSVtoRGB48_INT64(int64_t h, int64_t s, int64_t v, PIXEL& r, PIXEL& g, PIXEL& b);

// Four BGRA pixels (alpha ignored) to four hues, saturations and values; a
// null pixel pointer writes nothing.
void FastRGB48toHSV_SSE41(const PIXEL* pSrc, int32_t* pH, int32_t* pS, int32_t* pV);
void FastRGB48toHSV_SSE41(const void* pSrc, int32_t* pH, int32_t* pS, int32_t* pV);
void FastRGB48toHSV_SSE41(const PIXEL* pSrc, __m128i& vH, __m128i& vS, __m128i& vV);
// Four hues, saturations and values to four BGRA pixels with 0 in alpha.
void FastHSVtoRGB48_SSE41(const int32_t* pH, const int32_t* pS, const int32_t* pV, PIXEL* pDst);
void FastHSVtoRGB48_SSE41(__m128i vH, __m128i vS, __m128i vV, PIXEL* pDst);
