// Exposure of whole tiles on the device, the same arithmetic as the host
// passes: 16-bit B, G, R, A pixels, strides in pixels, alpha left alone.
#pragma OPENCL FP_CONTRACT OFF

// The middle channel keeps its place between the adjusted extremes, never
// passing its own source value.
inline void AvoidHueShift(const int s[3], int d[3]) {
  int mx, mn = -1;
  if (s[0] >= s[1] && s[0] >= s[2]) mx = 0;
  else if (s[1] >= s[0] && s[1] >= s[2]) mx = 1;
  else mx = 2;
  for (int c = 0; c < 3 && mn < 0; ++c) {
    if (c == mx) continue;
    int o = 3 - mx - c;
    if (s[c] <= s[mx] && s[c] <= s[o]) mn = c;
  }
  int md = 3 - mx - mn;
  int l;
  if (s[mx] == s[mn]) {
    l = d[md];
  } else {
    float num = (float)(d[mx] - d[mn]) * (float)(s[md] - s[mn]);
    l = d[mn] + (int)(num / (float)(s[mx] - s[mn]) + 0.5f);
  }
  int g = d[md], h = s[md];
  if (g >= h && l < g) d[md] = max(l, h);
  else if (g < h && l > g) d[md] = min(l, h);
}

inline void Finish(__global const ushort* src, __global ushort* dst, const int s[3], int d[3]) {
  if (d[0] != s[0] || d[1] != s[1] || d[2] != s[2]) AvoidHueShift(s, d);
  for (int k = 0; k < 3; ++k) dst[k] = (ushort)clamp(d[k], 0, 65535);
}

// trunc(f + 0.5) of a non-negative float as the host forms it in double.
inline int RoundHalfUp(float f) {
  int t = (int)f;
  return (f - (float)t >= 0.5f) ? t + 1 : t;
}

__kernel void ApplyWeightExposure_pos_AvoidHueShift(__global const ushort* input, __global ushort* output,
                                                    __global const float* growth, __global const int* dist,
                                                    float gain, int width, int height, int inStride,
                                                    int outStride, int weight) {
  int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global const ushort* src = input + ((size_t)y * inStride + x) * 4;
  __global ushort* dst = output + ((size_t)y * outStride + x) * 4;
  int s[3] = {src[0], src[1], src[2]}, d[3];
  for (int k = 0; k < 3; ++k) {
    int v = s[k];
    int t = RoundHalfUp((float)v * gain);
    if (t < 65535) {
      long pull = (long)(dist[t] - t) * weight + 16384;
      d[k] = t + (int)(pull / 32768);
    } else {
      d[k] = (int)((float)(t - 65535) * growth[v] + 65535.0f + 0.5f);
    }
  }
  Finish(src, dst, s, d);
}

__kernel void ApplyWeightExposure_neg_AvoidHueShift(__global const ushort* input, __global ushort* output,
                                                    __global const float* growth, __global const int* dist,
                                                    float gain, int width, int height, int inStride,
                                                    int outStride, int weight) {
  int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global const ushort* src = input + ((size_t)y * inStride + x) * 4;
  __global ushort* dst = output + ((size_t)y * outStride + x) * 4;
  int s[3] = {src[0], src[1], src[2]}, d[3];
  for (int k = 0; k < 3; ++k) {
    int v = s[k];
    int t = (int)((float)v * gain + 0.5f);
    float ft = (float)t;
    int u = (int)(growth[v] * ft - ft + 0.5f);
    d[k] = t + (int)(((long)u * weight + 16384) / 32768);
  }
  Finish(src, dst, s, d);
}

__kernel void ApplyWeightExposure_AvoidHueShift(__global const ushort* input, __global ushort* output,
                                                __global const int* lower, __global const int* upper, int width,
                                                int height, int inStride, int outStride, float wL, float wU) {
  int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global const ushort* src = input + ((size_t)y * inStride + x) * 4;
  __global ushort* dst = output + ((size_t)y * outStride + x) * 4;
  int s[3] = {src[0], src[1], src[2]}, d[3];
  for (int k = 0; k < 3; ++k) d[k] = (int)((float)upper[s[k]] * wU + (float)lower[s[k]] * wL + 0.5f);
  Finish(src, dst, s, d);
}

// ---- the curve engine's hue-keeping table mapping ----
// The largest and smallest channel through the table, the middle one on the
// line between them, held between its own value and its mapped value, in
// integers as on the host.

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
