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
