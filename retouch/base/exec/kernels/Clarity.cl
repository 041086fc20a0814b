// Clarity on the device: each colour channel u is pushed away from its
// blurred value b by strength * weight(u), the weight of the working space's
// mid-tones (0 in deep shadows, a table towards both ends, 1 between), and
// clamped to 16 bits. Pixels are four 16-bit elements in rows without
// padding; the fourth element is never written.

inline float MidToneWeight(__global const float* table, int u) {
  if (u < 2600) return 0.0f;
  if (u <= 13499) return table[(u - 2600) / 32];
  if (u <= 56699) return 1.0f;
  return table[min((u - 45800) / 32, 616)];
}

inline void ClarityPixel(__global const ushort* s, __global const ushort* b, __global ushort* d,
                         __global const float* table, const float strength) {
  for (int ch = 0; ch < 3; ++ch) {
    const int u = s[ch];
    const float v = (float)u + (float)(u - (int)b[ch]) * strength * MidToneWeight(table, u);
    // Rounded as the host does: half up, then towards zero.
    const float out = trunc(v + 0.5f);
    d[ch] = (ushort)clamp(out, 0.0f, 65535.0f);
  }
}

// One band: count pixels from pixel srcStart of the source and target, their
// blurred values from pixel bandStart of the band's blurred copy.
__kernel void DoClarity_pipeline(__global const ushort* src, __global const ushort* band, __global ushort* dst,
                                 __global const float* table, const int srcStart, const int bandStart,
                                 const int count, const float blurAmount, const float strength) {
  const int i = (int)get_global_id(0);
  if (i >= count) return;
  const long p = (long)(srcStart + i) * 4, q = (long)(bandStart + i) * 4;
  ClarityPixel(src + p, band + q, dst + p, table, strength);
}

// The whole picture against a blurred copy made beforehand.
__kernel void DoClarity(__global const ushort* src, __global const ushort* blur, __global ushort* dst,
                        __global const float* table, const int count, const float blurAmount,
                        const float strength) {
  const int i = (int)get_global_id(0);
  if (i >= count) return;
  const long p = (long)i * 4;
  ClarityPixel(src + p, blur + p, dst + p, table, strength);
}
