// One band of a curve table filled on the device: the cardinal curve
// (tension 0) through the control points, walked entry by entry as the
// host's curve strategy walks it, so that every entry is the host's. Double
// precision and no contracted multiply-adds, as on the host. A table holds
// its bands one after the other, boundary + 1 entries each.
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#pragma OPENCL FP_CONTRACT OFF

// f + 0.5 cut towards zero, held to 0 .. boundary.
inline int ToEntry(double f, int boundary) {
  const double v = f + 0.5;
  if (!(v >= 0.0)) return 0;
  if (v >= (double)boundary) return boundary;
  return (int)v;
}

inline double Hermite(double x0, double y0, double x1, double y1, double m0, double m1, double x) {
  const double d = x1 - x0, t = (x - x0) / d, t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * d * m0 + (3 * t2 - 2 * t3) * y1 + (t3 - t2) * d * m1;
}

inline double Cardinal(const double* X, const double* Y, double x) {
  if (X[2] == X[0]) return Y[2];
  if (X[3] == X[1]) return Y[3];
  if (X[2] == X[1]) return Y[2];
  const double c = 0.0;
  const double m1 = (1 - c) * (Y[2] - Y[0]) / (X[2] - X[0]);
  const double m2 = (1 - c) * (Y[3] - Y[1]) / (X[3] - X[1]);
  return Hermite(X[1], Y[1], X[2], Y[2], m1, m2, x);
}

// count 0: the identity. Otherwise entries before the first point are 0,
// the walk passes one point at most per entry, and past the last point the
// entries are its value.
__kernel void UpdateMappingTable(__global int* table, const int band, __global const int* px,
                                 __global const int* py, const int count, const int boundary) {
  const int x = (int)get_global_id(0);
  if (x > boundary) return;
  __global int* out = table + (long)band * (boundary + 1);
  if (count <= 0) {
    out[x] = x;
    return;
  }
  if (px[0] > boundary) {
    out[x] = 0;
    return;
  }
  const int start = px[0] > 0 ? px[0] : 0;
  if (x < start) {
    out[x] = 0;
    return;
  }
  // The entry at which the walk passes each point, and the segment it set
  // last at or before x.
  int passed = 0, last = start, segment = -1;
  for (int k = 0; k < count; ++k) {
    const int at = k == 0 ? start : max(last + 1, px[k]);
    if (at > x) break;
    passed = k + 1;
    last = at;
    if (k < count - 1) segment = k;
  }
  if (passed == count && x > last) {
    out[x] = ToEntry((double)py[count - 1], boundary);
    return;
  }
  double X[4] = {0, 0, 0, 0}, Y[4] = {0, 0, 0, 0};
  if (segment >= 0) {
    const int idx[4] = {segment > 0 ? segment - 1 : 0, segment, segment + 1,
                        segment + 2 < count ? segment + 2 : segment + 1};
    for (int k = 0; k < 4; ++k) {
      X[k] = (double)px[idx[k]];
      Y[k] = (double)py[idx[k]];
    }
  }
  out[x] = ToEntry(Cardinal(X, Y, (double)x), boundary);
}
