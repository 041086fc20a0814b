// The HSL band adjustment on the device: each pixel to the fast 16-bit HSV,
// its two hue bands and their weights, then the luminance, saturation, hue
// and vibrancy steps where their flags are set, with the host's
// double-precision formulas (the weight tables in single precision), and
// back. Pixels are four 16-bit elements in rows without padding; the fourth
// is left as it is. Every curve table holds eight bands of 32641 entries.

#define SV_MAX 32640
#define BAND 32641

__constant int kCentre[8] = {0, 3000, 5500, 9500, 16000, 23000, 27500, 33000};
__constant int kWidth[8] = {3000, 2500, 4000, 6500, 7000, 4500, 5500, 3000};

inline int RoundHalf(float x) { return (int)(x + 0.5f); }
inline int ClampSV(int x) { return clamp(x, 0, SV_MAX); }

inline void ToHSV(uint r, uint g, uint b, uint* h, uint* s, uint* v) {
  const uint mx = max(r, max(g, b)), mn = min(r, min(g, b));
  *v = (mx * SV_MAX + 32768u) / 65535u;
  *h = 0;
  if (mx == mn) {
    *s = 0;
    return;
  }
  *s = SV_MAX - (mn * SV_MAX + mx / 2) / mx;
  const int d = (int)(mx - mn), R = (int)r, G = (int)g, B = (int)b;
  int hh;
  if (R == (int)mx)
    hh = ((G - B) * 5440 + (d >> 1)) / d;
  else if (G == (int)mx)
    hh = ((B - R) * 5440 + (d >> 1)) / d + 2 * 5440;
  else
    hh = ((R - G) * 5440 + (d >> 1)) / d + 4 * 5440;
  if (hh < 0) hh += SV_MAX;
  *h = ((uint)hh * 36000u + 16320u) / SV_MAX;
}

inline ushort ToSample(long v) { return (ushort)clamp(v, 0L, 65535L); }

inline void ToRGB(long h, long s, long v, __global ushort* d) {
  long R = v, G = v, B = v;
  if (s != 0) {
    const long i = h / 6000, f = h % 6000;
    const long p = ((SV_MAX - s) * v + 16320) / SV_MAX;
    const long q = ((SV_MAX - (s * f + 3000) / 6000) * v + 16320) / SV_MAX;
    const long t = ((SV_MAX - ((6000 - f) * s + 3000) / 6000) * v + 16320) / SV_MAX;
    switch (i) {
      case 1: R = q, G = v, B = p; break;
      case 2: R = p, G = v, B = t; break;
      case 3: R = p, G = q, B = v; break;
      case 4: R = t, G = p, B = v; break;
      case 0: R = v, G = t, B = p; break;
      default: R = v, G = p, B = q; break;
    }
  }
  d[2] = ToSample((R * 65535 + 16320) / SV_MAX);
  d[1] = ToSample((G * 65535 + 16320) / SV_MAX);
  d[0] = ToSample((B * 65535 + 16320) / SV_MAX);
}

// The two bands of a hue and their weights; false outside the turn.
inline bool Bands(int h, int* b1, int* b2, float* w1, float* w2) {
  if (h < 0 || h > 35999) return false;
  int b = 7;
  while (h < kCentre[b]) --b;
  *b1 = b;
  *b2 = (b + 1) % 8;
  const int lowerWidth = b == 7 ? 2999 : kWidth[b];
  const int next = b == 7 ? 35999 : kCentre[b + 1];
  *w1 = (float)(next - h) / lowerWidth;
  *w2 = (float)(h - kCentre[b]) / kWidth[b];
  return true;
}

inline void Luminance(int* s, int* v, __global const int* low, __global const int* cross, int b1, int b2, float w1,
                      float w2, __global const float* satWeight, __global const float* valueWeight) {
  const int S = *s, V = *v;
  const int dV = RoundHalf((low[b1 * BAND + V] - V) * w1) + RoundHalf((low[b2 * BAND + V] - V) * w2);
  const int dS = RoundHalf((cross[b1 * BAND + S] - S) * w1) + RoundHalf((cross[b2 * BAND + S] - S) * w2);
  const int v1 = V + RoundHalf(dV * satWeight[S]);
  const int s1 = S + RoundHalf(dS * valueWeight[V]);
  *s = ClampSV(s1);
  *v = ClampSV(v1);
}

inline void Saturation(int* s, int* v, __global const int* low, __global const int* high, __global const int* cross,
                       int b1, int b2, float w1, float w2) {
  const int S = *s, V = *v;
  const float f = V / (float)SV_MAX;
  const int band[2] = {b1, b2};
  const float w[2] = {w1, w2};
  int d = 0, dv = 0;
  for (int k = 0; k < 2; ++k) {
    const int o = band[k] * BAND;
    const int sk = RoundHalf(low[o + S] * (1 - f) + high[o + S] * f);
    d += RoundHalf((sk - S) * w[k]);
    dv += RoundHalf((cross[o + V] - V) * w[k] * (S / (float)SV_MAX));
  }
  const int s1 = d >= 0 ? S + d : S - RoundHalf(S * pow(-d / (float)S, (1 - f) * 0.7f + 1));
  *s = ClampSV(s1);
  *v = ClampSV(V + dv);
}

__kernel void DoMappingHSV(__global const ushort* src, __global ushort* dst, const int count,
                           __global const float* satWeight, __global const float* valueWeight, const int bHue,
                           __global const int* hueMap, const int bSat, __global const int* satLow,
                           __global const int* satHigh, __global const int* satCross, const int bLum,
                           __global const int* valueLow, __global const int* valueHigh,
                           __global const int* valueCross, const int bVib, __global const int* vibLow,
                           __global const int* vibHigh, __global const int* vibCross) {
  const int i = (int)get_global_id(0);
  if (i >= count) return;
  __global const ushort* p = src + (long)i * 4;
  __global ushort* d = dst + (long)i * 4;
  uint h, s, v;
  ToHSV(p[2], p[1], p[0], &h, &s, &v);
  int b1, b2;
  float w1, w2;
  if (s != 0 && Bands((int)h, &b1, &b2, &w1, &w2)) {
    int S = (int)s, V = (int)v;
    if (bLum) Luminance(&S, &V, valueLow, valueCross, b1, b2, w1, w2, satWeight, valueWeight);
    if (bSat) Saturation(&S, &V, satLow, satHigh, satCross, b1, b2, w1, w2);
    if (bHue) h = (uint)hueMap[h];
    if (bVib) Saturation(&S, &V, vibLow, vibHigh, vibCross, b1, b2, w1, w2);
    s = (uint)S;
    v = (uint)V;
  }
  ToRGB(h, s, v, d);
}

// The black-and-white mixer: each pixel's ProPhoto luminance moved by the
// curves of its two hue bands, scaled by a saturation weight, in the host's
// fixed point so that the device gives the host's grey exactly. The band
// tables hold the eight bands' values of each level together.

inline void BandsINT(int h, int* b1, int* b2, int* w1, int* w2) {
  int b = 7;
  while (h < kCentre[b]) --b;
  *b1 = b;
  *b2 = (b + 1) & 7;
  const int lowerWidth = b == 7 ? 2999 : kWidth[b];
  const int next = b == 7 ? 35999 : kCentre[b + 1];
  *w1 = ((next - h) * 1024) / lowerWidth;
  *w2 = ((h - kCentre[b]) * 1024) / kWidth[b];
}

__kernel void DoMappingBW(__global const ushort* src, __global ushort* dst, const int count,
                          __global const int* bandTables, __global const int* bwWeight,
                          __global const int* skinWeight) {
  const int i = (int)get_global_id(0);
  if (i >= count) return;
  __global const ushort* p = src + (long)i * 4;
  __global ushort* d = dst + (long)i * 4;
  const int Y = (9438 * (int)p[2] + 23327 * (int)p[1] + 3 * (int)p[0]) / 32768;
  uint h, s, v;
  ToHSV(p[2], p[1], p[0], &h, &s, &v);
  int out = Y;
  if (s >= 1 && h <= 35999) {
    int b1, b2, w1, w2;
    BandsINT((int)h, &b1, &b2, &w1, &w2);
    const int d1 = ((bandTables[Y * 8 + b1] - Y) * w1 + 512) >> 10;
    const int d2 = ((bandTables[Y * 8 + b2] - Y) * w2 + 512) >> 10;
    const int W = h < 5500 ? skinWeight[s] : bwWeight[s];
    out = Y + (((d1 + d2) * W + 512) >> 9);
  }
  const ushort g = (ushort)clamp(out, 0, 65535);
  d[0] = g;
  d[1] = g;
  d[2] = g;
}
