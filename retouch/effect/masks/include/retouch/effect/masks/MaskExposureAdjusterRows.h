// The unmasked exposure's table pass on a run of four-channel pixels: each
// colour channel through the table of the pass's exposure, then the middle
// channel moved with the other two to keep its hue; the destination's alpha is left alone.
// FixedTablePixel is the plain form of one pixel; FixedTableRunAVX2 maps
// whole groups of eight pixels with the same arithmetic (the middle's place
// in single precision, the same rounding and clamps), so its bytes are the
// plain form's, and answers how many pixels it mapped (a multiple of 8,
// 0 without AVX2). FixedTableRunAVX512 maps groups of sixteen the same way
// (a multiple of 16, 0 without AVX-512).
#pragma once

#include "retouch/effect/masks/MaskPixel.h"
#include "retouch/effect/masks/MaskStripes.h"

inline void FixedTablePixel(const int* table, const PIXEL* s, PIXEL* d) {
  const ChannelOrder o = OrderOfChannels(s);
  int v[3] = {table[s[0]], table[s[1]], table[s[2]]};
  v[o.mid] = MiddleOnLine(s[o.max], s[o.min], s[o.mid], table[s[o.max]], table[s[o.min]], table[s[o.mid]]);
  WriteClamped(d, v);
}

// Whether this processor runs the AVX2 form (and the SIMD switch is on).
bool FixedTableHasAVX2();

// Source and destination may be the same pixels; partly overlapping runs
// are not allowed.
int FixedTableRunAVX2(const int* table, const PIXEL* s, PIXEL* d, int nPixels);

bool FixedTableHasAVX512();
int FixedTableRunAVX512(const int* table, const PIXEL* s, PIXEL* d, int nPixels);

// The kernels of the two runs, in the files compiled for their instructions
// (MaskExposureAdjuster_AVX2.cpp, _AVX512.cpp): they check nothing, so they
// are called only by the runs above, after the check.
int FixedTableKernelAVX2(const int* table, const PIXEL* s, PIXEL* d, int nPixels);
int FixedTableKernelAVX512(const int* table, const PIXEL* s, PIXEL* d, int nPixels);
