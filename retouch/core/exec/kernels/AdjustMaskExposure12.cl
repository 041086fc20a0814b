// The hue-keeping table mapping of the curve engine on the device: the
// largest and smallest channel through the table, the middle one on the
// line between them, held between its own value and its mapped value.
// Pixels are four 16-bit elements (blue, green, red, alpha); alpha is not
// written. The strides are in pixels.

inline int ClampMiddle(long L, int vmid, int Tmid) {
  if (Tmid >= vmid) {
    if (L >= Tmid) return Tmid;
    if (L >= vmid) return (int)L;
    return vmid;
  }
  if (L <= Tmid) return Tmid;
  if (L <= vmid) return (int)L;
  return vmid;
}

__kernel void DoMappingAvoidHueShiftEX_Fast(__global const ushort* src, __global ushort* dst, const int width,
                                            const int height, __global const int* table, const int srcStride,
                                            const int dstStride) {
  const int x = (int)get_global_id(0), y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  __global const ushort* s = src + ((long)y * srcStride + x) * 4;
  __global ushort* d = dst + ((long)y * dstStride + x) * 4;
  const int c0 = s[0], c1 = s[1], c2 = s[2];
  int imax, imin;
  if (c0 >= c1 && c0 >= c2)
    imax = 0;
  else if (c1 >= c0 && c1 >= c2)
    imax = 1;
  else
    imax = 2;
  const int a = imax == 0 ? 1 : 0, b = 3 - imax - a;
  const int va = a == 0 ? c0 : (a == 1 ? c1 : c2), vb = b == 0 ? c0 : (b == 1 ? c1 : c2);
  imin = va <= vb ? a : b;
  const int imid = 3 - imax - imin;
  const int v[3] = {c0, c1, c2};
  const int vmax = v[imax], vmin = v[imin], vmid = v[imid];
  const int Tmax = table[vmax], Tmin = table[vmin], Tmid = table[vmid];
  const int r = vmax - vmin;
  const long L = r == 0 ? (long)Tmid : (long)Tmin + ((long)(Tmax - Tmin) * (vmid - vmin) + r / 2) / r;
  ushort out[3];
  out[imax] = (ushort)Tmax;
  out[imin] = (ushort)Tmin;
  out[imid] = (ushort)ClampMiddle(L, vmid, Tmid);
  d[0] = out[0];
  d[1] = out[1];
  d[2] = out[2];
}
