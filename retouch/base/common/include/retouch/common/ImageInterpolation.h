// Samplers that read an image at a fractional position, for the warps, lens
// correction and mask filling; called once or twice per output pixel from
// worker threads, on disjoint destinations.
//
// Addressing counts elements, not bytes: a four-channel (BGRA16b) pixel
// (x, y) starts at y * nStride + 4 x; a single-channel sample (x, y) is at
// y * nStride + x * nStep (a channel of an interleaved buffer: the base
// offset by the channel and nStep the channel count).
//
// Positions: integer parts toward zero; bilinear weights are 8-bit fractions
// (fx = fraction * 256, truncated); right and lower neighbours past the last
// column or row are the pixel's own (edge clamp). A position between -1 and
// 0 passes the outside tests and is sampled with its fraction taken as 0.
// Bicubic forms need 1 <= integer part <= size - 3 in both axes and fall back
// to the matching bilinear form elsewhere.
//
// Results: S_OK, or E_POINTER for a null pointer (logged).
#pragma once

#include <xmmintrin.h>

#include "definitions/VxBaseTypes.h"
#include "platform/VxResult.h"

// Channels 0..2 of one pixel (alpha untouched). Positions outside the image
// are clamped to its edge.
HRESULT Bilinear_BGRA16b(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, double x,
                         double y, PIXEL* pDst);
// Clamped to [0, 65535] and rounded; tension 0.5 gives tangents of a quarter
// of the central differences.
HRESULT Bicubic_BGRA16b(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, double x,
                        double y, PIXEL* pDst, float fTension);

// One sample; x <= -1, x >= nWidth, y <= -1 or y >= nHeight writes 0x8000.
HRESULT Bilinear(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, float x,
                 float y, PIXEL* pDst);
HRESULT Bilinear(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, double x,
                 double y, PIXEL* pDst);
// 32-bit samples: the sum divided with truncation toward zero; outside the
// image nothing is written.
HRESULT Bilinear(const int* pSrc, int nWidth, int nHeight, int nStep, int nStride, double x,
                 double y, int* pDst);
HRESULT Bicubic(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, float x,
                float y, PIXEL* pDst, float fTension);
HRESULT Bicubic(const PIXEL* pSrc, int nWidth, int nHeight, int nStep, int nStride, double x,
                double y, PIXEL* pDst, float fTension);
// A 5 x 5 window from (x - 3, y - 3) to (x + 1, y + 1) around the integer
// parts, normalised by its weight sum and truncated; writes nothing when an
// integer part lies outside the image.
HRESULT Lanczos3_BGRA16b(const PIXEL* pSrc, int nWidth, int nHeight, int nStride, double x,
                         double y, PIXEL* pDst);

// Two positions per call with SSE4.1; call only when the processor has it.
// dxy and fxy hold x0, y0, x1, y1.
//
// Samples at pixelDst[0] and pixelDst[nStep]. Each row blend is divided by
// 65536 on its own, so a result can be one below Bilinear's.
HRESULT Bilinear_2pix_SSE4(const PIXEL* pixelSrc, int nWidth, int nHeight, int nStep, int nStride,
                           const float* dxy, PIXEL* pixelDst);
// Pixels at pDst[0..3] and pDst[4..7], alpha included; an outside pixel is
// (0x8000, 0x8000, 0x8000, 0xFFFF). dxy need not be aligned.
HRESULT Bilinear_BGRA16b_2pix_SSE4(const PIXEL* pSrc, int nWidth, int nHeight, int nStride,
                                   const float* dxy, PIXEL* pDst);
// Channels 0..2 truncated without rounding: one below Bicubic_BGRA16b at most.
HRESULT Bicubic_BGRA16b_2pix_SSE4(const PIXEL* pSrc, int nWidth, int nHeight, int nStride,
                                  const float* fxy, PIXEL* pDst, float fTension);
HRESULT Bicubic_2pix_SSE4(const PIXEL* pixelSrc, int nWidth, int nHeight, int nStep, int nStride,
                          const float* fxy, PIXEL* pixelDst, float fTension);

// Cubic Hermite through (x0, y0) and (x1, y1) with slopes m0 and m1, at x.
float HermiteBasis(float x0, float y0, float x1, float y1, float m0, float m1, float x);
// Between p1 and p2 at fraction t, tangents 0.5 * tension times the central
// differences. CubicInterpolate is the same formula.
float CardinalInterpolate(float p0, float p1, float p2, float p3, float t, float tension);
float CubicInterpolate(float p0, float p1, float p2, float p3, float t, float tension);
// The same on four independent lanes.
__m128 _HermiteBasis_4_SSE4(const __m128& x0, const __m128& y0, const __m128& x1,
                            const __m128& y1, const __m128& m0, const __m128& m1,
                            const __m128& x);
__m128 _CardinalInterpolate_4_SSE4(const __m128& p0, const __m128& p1, const __m128& p2,
                                   const __m128& p3, const __m128& t, const __m128& tension);
__m128 __CubicInterpolate_4_SSE4(const __m128& p0, const __m128& p1, const __m128& p2,
                                 const __m128& p3, const __m128& t, const __m128& tension);

// 1 at 0, 0 beyond +-3, sin(a) sin(a / 3) / (a^2 / 3) with a = d * pi.
double Lanczos3(double d);
