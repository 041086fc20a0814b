// The curve engine's detail mapping on the device: the curve in a
// logarithmic domain with a per-pixel gain from the first element of each
// gradient pixel, and the saturation moved towards a saturation curve as far
// as the pixel was brightened. Pixels are four 16-bit elements in rows
// without padding; the gradient holds one element per pixel.

inline int Scaled(int v, __global const int* table, __global const float* logTable, __global const float* expTable,
                  float x) {
  const float l = fmax(0.0f, logTable[clamp(table[v], 0, 65535)] + x);
  const float e = l <= 0.0f ? 0.0f : expTable[min((int)(l * 5909.0f + 0.5f), 65535)];
  return (int)(fmax(0.0f, e) + 0.5f);
}

__kernel void DoMappingWeightAndSaturationEx(__global const ushort* src, __global ushort* dst, const int count,
                                             const float gain, const int B, __global const int* table,
                                             __global const float* logTable, __global const float* expTable,
                                             __global const int* satTable, __global const int* satWeight,
                                             __global const ushort* grad, const int gradStride) {
  const int i = (int)get_global_id(0);
  if (i >= count) return;
  const int row = gradStride > 0 ? i / gradStride : 0, column = gradStride > 0 ? i % gradStride : i;
  const float x = grad[(long)row * gradStride + column] * gain;
  __global const ushort* s = src + (long)i * 4;
  __global ushort* d = dst + (long)i * 4;
  const int c[3] = {s[0], s[1], s[2]};
  int imax;
  if (c[0] >= c[1] && c[0] >= c[2])
    imax = 0;
  else if (c[1] >= c[0] && c[1] >= c[2])
    imax = 1;
  else
    imax = 2;
  const int a = imax == 0 ? 1 : 0, b = 3 - imax - a;
  const int imin = c[a] <= c[b] ? a : b;
  const int imid = 3 - imax - imin;
  const int vmax = c[imax], vmin = c[imin], vmid = c[imid];
  const int r = vmax - vmin;
  int P = Scaled(vmax, table, logTable, expTable, x), Q = Scaled(vmid, table, logTable, expTable, x);
  const bool raised = table[vmax] > vmax;
  if (raised) {
    P = max(P, vmax);
    Q = max(Q, vmid);
  }
  float S = vmax == 0 ? 0.0f : (float)r / vmax;
  if (raised && P > 0) {
    const float M = satTable[clamp((int)(S * B + 0.5f), 0, 65535)];
    const float W = satWeight[vmax];
    S = S + W / B * (M / B - S) * (1.0f - (float)vmax / P);
  }
  const int N = min((int)(fmax(0.0f, P * (1.0f - S)) + 0.5f), Q);
  const long mid = r == 0 ? (long)Q : N + ((long)(P - N) * (vmid - vmin) + r / 2) / r;
  ushort out[3];
  out[imax] = (ushort)min(P, B);
  out[imin] = (ushort)min(N, B);
  out[imid] = (ushort)min(mid, (long)B);
  d[0] = out[0];
  d[1] = out[1];
  d[2] = out[2];
}
