// Sharpening on the device: the tile to its L, a, b planes and back, the
// normal edge of the blurred luminance and the per-row edge statistics.
// Each work item gives what the host forms give for its pixel or row; the
// LAB steps follow the host's double-precision arithmetic where the device
// has it.
#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
typedef double real_t;
#else
typedef float real_t;
#endif

#define LAB2XYZ_ENTRIES 166458

// Working RGB to X/Xn and Y/Yn in 14-bit fixed point; Z/Zn is blue itself.
__kernel void ProPhotoRGB48toLAB(__global const ushort* tile, __global ushort* lumi, __global int* chromaA,
                                 __global int* chromaB, int width, int height, int tilePixelsPerRow,
                                 int lumiStride, int aStride, int bStride, __global const int* table) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global const ushort* p = tile + ((size_t)y * tilePixelsPerRow + x) * 4;
  const int b = p[0], g = p[1], r = p[2];
  const int fx = table[(13554 * r + 2297 * g + 533 * b + 8192) >> 14];
  const int fy = table[(4719 * r + 11663 * g + b + 8192) >> 14];
  const int fz = table[b];
  lumi[(size_t)y * lumiStride + x] = (ushort)(int)trunc(fy * (real_t)1.16 - (real_t)10485.6 + (real_t)0.5);
  chromaA[(size_t)y * aStride + x] = 5 * (fx - fy);
  chromaB[(size_t)y * bStride + x] = 2 * (fy - fz);
}

// The inverse curve's rule for an index the table does not reach.
int InverseRule(long j) {
  const real_t f = (real_t)j / (real_t)65535.0;
  if (f > (real_t)0.206893) return (int)trunc(f * f * f * (real_t)65535.0 + (real_t)0.5);
  return (int)trunc((f - (real_t)0.137931) * (real_t)8415.949659 + (real_t)0.5);
}

int InverseEntry(__global const int* table, long j) {
  return j >= 0 && j < LAB2XYZ_ENTRIES ? table[j] : InverseRule(j);
}

__kernel void LABToProPhotoRGB48(__global const ushort* lumi, __global const int* chromaA,
                                 __global const int* chromaB, __global ushort* tile, int width, int height,
                                 int lumiStride, int aStride, int bStride, int tilePixelsPerRow,
                                 __global const int* table) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int L = lumi[(size_t)y * lumiStride + x];
  const int A = chromaA[(size_t)y * aStride + x];
  const int B = chromaB[(size_t)y * bStride + x];
  const long iy = (long)trunc((L + (real_t)10485.6) / (real_t)1.16 + (real_t)0.5);
  const long ix = iy + A / 5;
  const long iz = iy - B / 2;
  const real_t X = InverseEntry(table, ix), Y = InverseEntry(table, iy), Z = InverseEntry(table, iz);
  real_t r = (real_t)1.2977854 * X + (real_t)-0.2556075 * Y + (real_t)-0.0421779 * Z;
  real_t g = (real_t)-0.5251131 * X + (real_t)1.5081673 * Y + (real_t)0.0169457 * Z;
  real_t b = Z;
  // A colour beyond the range keeps its hue: scaled down, then limited.
  const real_t largest = fmax(r, fmax(g, b));
  if (largest > (real_t)65535.0) {
    const real_t factor = (real_t)65535.0 / largest;
    r *= factor, g *= factor, b *= factor;
  }
  r = clamp(r, (real_t)0.0, (real_t)65535.0);
  g = clamp(g, (real_t)0.0, (real_t)65535.0);
  b = clamp(b, (real_t)0.0, (real_t)65535.0);
  __global ushort* p = tile + ((size_t)y * tilePixelsPerRow + x) * 4;
  p[0] = (ushort)b;
  p[1] = (ushort)g;
  p[2] = (ushort)r;
}

// The edge d = L - image / 10 above the pivot t is stretched towards the
// bound; the image plane holds ten times the result.
__kernel void ApplyNormalEdge(__global const ushort* lumi, __global int* image, long right, long bottom,
                              int lumiStride, int imageStride, int t, float boundMinusT, long left, long top,
                              int lumiStep, int imageStep, int maxMinusT) {
  const long x = left + get_global_id(0), y = top + get_global_id(1);
  if (x >= right || y >= bottom) return;
  __global int* e = image + y * imageStride + x * imageStep;
  const real_t d = lumi[y * lumiStride + x * lumiStep] - *e / (real_t)10.0;
  real_t a = fabs(d);
  if (a > t) a = maxMinusT > 0 ? (real_t)boundMinusT * (a - t) / maxMinusT + t : (real_t)t;
  *e = (int)((d < 0 ? -a : a) * 10);
}

// One work item per row: the row's largest and smallest edge and its count
// in each of the 32 ranges between the dividers.
__kernel void GetSharpenessInfo_Accelerator_ROIProc(__global const ushort* lumi, __global const int* image,
                                                    int width, int height, __global int* rowMax,
                                                    __global int* rowMin, __global int* rowHistogram,
                                                    __global const int* dividers, int lumiStride, int imageStride,
                                                    int lumiStep, int imageStep, long left, long top) {
  const int row = get_global_id(0);
  if (row >= height) return;
  const long y = top + row;
  int counts[32];
  for (int k = 0; k < 32; ++k) counts[k] = 0;
  int largest = INT_MIN, smallest = INT_MAX;
  for (long x = left; x < left + width; ++x) {
    const int diff = lumi[y * lumiStride + x * lumiStep] - image[y * imageStride + x * imageStep] / 10;
    const int e = diff < 0 ? -diff : diff;
    largest = max(largest, e);
    smallest = min(smallest, e);
    int k = -1;
    for (int i = 0; i < 33 && dividers[i] <= e; ++i) k = i;
    if (k >= 0 && k < 32) ++counts[k];
  }
  rowMax[row] = largest;
  rowMin[row] = smallest;
  for (int k = 0; k < 32; ++k) rowHistogram[row * 32 + k] = counts[k];
}
