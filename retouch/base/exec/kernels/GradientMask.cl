// The running-sum mean of a luminance plane over the (2r + 1)-square window
// clipped to the plane, truncated, in two passes: the horizontal window
// sums of every pixel into a temporary plane of 32-bit sums (border columns
// one row per work item, the columns between in blocks), then one column per
// work item summing those vertically and dividing by the clipped window's
// pixel count. Input and temporary planes are packed rows of width
// elements. blockSum holds, for row y and block k, the sum of input columns
// k * blockPixels ... (k + 1) * blockPixels - 1 at y * blockRow + k.

inline int ClippedSpan(int c, int r, int n) { return min(n - 1, c + r) - max(0, c - r) + 1; }

// Horizontal sums of columns [begin, end) of one row, sliding from begin.
inline void SlideRow(__global const ushort* row, __global uint* out, int width, int radius, int begin, int end) {
  uint s = 0;
  for (int c = max(0, begin - radius); c <= min(width - 1, begin + radius); ++c) s += row[c];
  for (int x = begin; x < end; ++x) {
    if (x > begin) {
      if (x + radius < width) s += row[x + radius];
      if (x - radius - 1 >= 0) s -= row[x - radius - 1];
    }
    out[x] = s;
  }
}

__kernel void Blur_Horizontal_Gray_border(__global const ushort* src, __global uint* tmp, const int width,
                                          const int height, const int remain, const int radius) {
  const int y = (int)get_global_id(0);
  if (y >= height) return;
  __global const ushort* row = src + (long)y * width;
  __global uint* out = tmp + (long)y * width;
  SlideRow(row, out, width, radius, 0, min(width, radius + 1));
  SlideRow(row, out, width, radius, max(radius + 1, width - remain), width);
}

__kernel void Blur_Horizontal_Gray_center(__global const ushort* src, __global const uint* blockSum,
                                          __global uint* tmp, const int width, const int height,
                                          const int blockPixels, const int blocks, const int blockRow,
                                          const int radius) {
  const int b = (int)get_global_id(0);
  const int y = (int)get_global_id(1);
  if (b >= blocks || y >= height) return;
  __global const ushort* row = src + (long)y * width;
  __global const uint* sums = blockSum + (long)y * blockRow;
  __global uint* out = tmp + (long)y * width;
  const int x0 = radius + 1 + b * blockPixels;
  // The first window from whole blocks where it holds some, its two ends
  // read pixel by pixel.
  const int lo = x0 - radius, hi = x0 + radius;
  const int kFirst = (lo + blockPixels - 1) / blockPixels, kEnd = (hi + 1) / blockPixels;
  uint s = 0;
  if (kFirst < kEnd) {
    for (int c = lo; c < kFirst * blockPixels; ++c) s += row[c];
    for (int k = kFirst; k < kEnd; ++k) s += sums[k];
    for (int c = kEnd * blockPixels; c <= hi; ++c) s += row[c];
  } else {
    for (int c = lo; c <= hi; ++c) s += row[c];
  }
  out[x0] = s;
  for (int x = x0 + 1; x < x0 + blockPixels; ++x) {
    s += row[x + radius];
    s -= row[x - radius - 1];
    out[x] = s;
  }
}

__kernel void Blur_Vertical_Gray(__global const uint* tmp, __global ushort* dst, const int width, const int height,
                                 const int stride, const int radius) {
  const int x = (int)get_global_id(0);
  if (x >= width) return;
  const ulong w = (ulong)ClippedSpan(x, radius, width);
  ulong s = 0;
  for (int y = 0; y <= min(height - 1, radius); ++y) s += tmp[(long)y * width + x];
  for (int y = 0; y < height; ++y) {
    if (y > 0) {
      if (y + radius < height) s += tmp[(long)(y + radius) * width + x];
      if (y - radius - 1 >= 0) s -= tmp[(long)(y - radius - 1) * width + x];
    }
    dst[(long)y * stride + x] = (ushort)(s / (w * (ulong)ClippedSpan(y, radius, height)));
  }
}

// ---- the light-detail mask ----
// Each result must equal the host's bit for bit: the double-precision
// luminance sum in the host's order, logarithms and the 0.55 power rounded
// from double precision, no contracted multiply-adds.
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#pragma OPENCL FP_CONTRACT OFF

inline float LogOnePlus(uint v) { return (float)log((double)v + 1.0); }

// One pixel per work item: the channel mean truncated, limited to the
// boundary, through the 0.55-power table. Packed rows of width pixels.
__kernel void GetLuminance(__global const ushort* src, __global ushort* lumi, const int width, const int height,
                           __global const int* table, const int boundary) {
  const int x = (int)get_global_id(0), y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  __global const ushort* p = src + ((long)y * width + x) * 4;
  double s = (double)p[2] * 0.3333333;
  s = s + (double)p[1] * 0.3333334;
  s = s + (double)p[0] * 0.3333333;
  const int m = min((int)s, boundary);
  lumi[(long)y * width + x] = (ushort)(table[m] & 0xFFFF);
}

// The sum of each 8-pixel block of a row: block k of row y at y * blocks + k.
__kernel void Blur_Horizontal_Gray_sub_sum(__global const ushort* lumi, __global uint* sums, const int width,
                                           const int height, const int blocks, const int num_pix_per_block) {
  const int k = (int)get_global_id(0), y = (int)get_global_id(1);
  if (k >= blocks || y >= height) return;
  __global const ushort* p = lumi + (long)y * width + (long)k * num_pix_per_block;
  uint s = 0;
  for (int i = 0; i < num_pix_per_block; ++i) s += p[i];
  sums[(long)y * blocks + k] = s;
}

// One pass of the accumulation: the log difference to the blurred plane, a
// third of it, added to what the earlier passes left (nothing on the first).
__kernel void GradientMask1(__global const ushort* lumi, __global const ushort* blur, __global float* acc,
                            const int width, const int height, const int lumiWidth, const int first) {
  const int x = (int)get_global_id(0), y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const long i = (long)y * lumiWidth + x;
  const float d = (LogOnePlus(lumi[i]) - LogOnePlus(blur[i])) / 3.0f;
  const float a = first ? 0.0f : acc[(long)y * width + x];
  acc[(long)y * width + x] = a + d;
}

// The mask from the accumulated values: 0 where the pixel is not darker than
// its surroundings, else the 0.55 power of min(1, v / divisor) on the
// boundary's scale read at the level the host's table would give.
__kernel void GradientMask2(__global const float* acc, __global ushort* mask, const int width, const int boundary,
                            const float divisor) {
  const int x = (int)get_global_id(0), y = (int)get_global_id(1);
  if (x >= width) return;
  const float v = acc[(long)y * width + x];
  float t = v >= 0.0f ? 0.0f : v / divisor;
  if (t > 1.0f) t = 1.0f;
  const int i = (int)(t * (float)boundary + 0.5f);
  mask[(long)y * width + x] = (ushort)(int)(pow((double)i / 65535.0, 0.55) * 65535.0 + 0.5);
}

// The largest and smallest accumulated value. One work item walks them all:
// the group size is the runtime's, so items of other groups could not share
// their partial results without atomics on floats.
__kernel void MaxMin(__global const float* acc, const int count, __global float* result) {
  if (get_global_id(0) != 0) return;
  float hi = -INFINITY, lo = INFINITY;
  for (int i = 0; i < count; ++i) {
    hi = fmax(hi, acc[i]);
    lo = fmin(lo, acc[i]);
  }
  result[0] = hi;
  result[1] = lo;
}
