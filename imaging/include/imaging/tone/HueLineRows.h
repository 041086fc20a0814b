// The integer hue-keeping forms on runs of four-channel pixels with AVX2
// (eight pixels a step) and AVX-512 (sixteen): the largest and smallest
// channels through the table, the middle one on the line between their
// mapped values (kLine: then kept between its own value and its own
// mapped value, the form without the clip pull; kFixed: exactly on the
// line). The shares are the plain forms' integer quotients,
// found exactly in double precision, so the bytes are the plain forms'.
#pragma once

#include "definitions/BufferDescriptors.h"

enum class HueRowForm { kLine, kFixed };

// Whether this processor runs the AVX2 forms (and the SIMD switch is on).
bool HueRowsHaveAVX2();

// Maps whole groups of eight pixels from the start of the run and stops
// before the first group with a pixel whose extremes' table values are not
// 16-bit levels (the plain forms' wide arithmetic); answers how many pixels
// it mapped. The destination's alpha stays. Source and destination may be
// the same pixels, not partly overlapping ones.
int HueRowRunAVX2(HueRowForm eForm, const int* T, const PIXEL* s, PIXEL* d, int nPixels);

// The same with AVX-512, whole groups of sixteen pixels (0 without it).
bool HueRowsHaveAVX512();
int HueRowRunAVX512(HueRowForm eForm, const int* T, const PIXEL* s, PIXEL* d, int nPixels);

// The runs' kernels, in the files compiled for their instructions
// (HueLineRows_AVX2.cpp, _AVX512.cpp): they check nothing, so they are
// called only by the runs above (HueLineRows.cpp), after the check.
int HueRowKernelAVX2(HueRowForm eForm, const int* T, const PIXEL* s, PIXEL* d, int nPixels);
int HueRowKernelAVX512(HueRowForm eForm, const int* T, const PIXEL* s, PIXEL* d, int nPixels);
