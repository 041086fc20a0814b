// White balance of whole tiles on the device: one work item per pixel of
// packed 16-bit B, G, R, A rows, the 3 x 3 matrix on (R, G, B), blue through
// the highlight table; alpha is left alone. The working space is 0..65535.
#pragma OPENCL FP_CONTRACT OFF

// The host sums in double; where the device can, so does the kernel, which
// leaves the matrix's own single-precision rounding as the only difference.
#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
typedef double real;
#else
typedef float real;
#endif

// trunc(x + 0.5) limited to 0 .. 65535.
inline int Level(real x) {
  real v = x + (real)0.5;
  if (!(v >= (real)1)) return 0;
  if (v >= (real)65535) return 65535;
  return (int)v;
}

__kernel void colorTemperature(__global const ushort* src, __global ushort* dst, int n, float m00, float m01,
                               float m02, float m10, float m11, float m12, float m20, float m21, float m22,
                               __global const ushort* blueTable) {
  int i = get_global_id(0);
  if (i >= n) return;
  __global const ushort* s = src + (size_t)i * 4;
  __global ushort* d = dst + (size_t)i * 4;
  real R = s[2], G = s[1], B = s[0];
  int r = Level((real)m00 * R + (real)m01 * G + (real)m02 * B);
  int g = Level((real)m10 * R + (real)m11 * G + (real)m12 * B);
  int b = Level((real)m20 * R + (real)m21 * G + (real)m22 * B);
  d[0] = blueTable[b];
  d[1] = (ushort)g;
  d[2] = (ushort)r;
}
