// The colour manager's pixel loop on the device: one work item a pixel of
// BGRA rows (4 bytes a pixel at 8 bits, 8 at 16 bits, rows `stride` bytes
// apart): decode, mixed matrix, encode, clamp, alpha left as it is. The
// processor loop's rules in single precision.

inline int Truncate(float v) { return convert_int_rtz(clamp(v, -2147483520.0f, 2147483520.0f)); }

inline void Convert(__global const uchar* src, __global uchar* dst, uint width, uint height,
                    __global const float* m, __global const float* decR, __global const float* decG,
                    __global const float* decB, __global const float* encR, __global const float* encG,
                    __global const float* encB, int bpp, int stride) {
  const size_t id = get_global_id(0);
  if (id >= (size_t)width * height) return;
  const size_t x = id % width, y = id / width;
  const size_t at = y * (size_t)stride + x * (size_t)bpp;
  __global const uchar* s = src + at;
  __global uchar* d = dst + at;
  __global const float* dec[3] = {decR, decG, decB};
  __global const float* enc[3] = {encR, encG, encB};
  int in[3];  // R, G, B
  for (int c = 0; c < 3; ++c) {
    const int ch = 2 - c;  // B, G, R in memory
    const int v = bpp == 4 ? s[ch] : (s[2 * ch] | (s[2 * ch + 1] << 8));
    const int index = bpp == 4 ? v * 256 : v;
    in[c] = dec[c] ? Truncate(dec[c][index] + 0.5f) : index;
  }
  for (int r = 0; r < 3; ++r) {
    int o = Truncate(m[3 * r] * in[0] + m[3 * r + 1] * in[1] + m[3 * r + 2] * in[2] + 0.5f);
    if (enc[r]) o = Truncate(enc[r][clamp(o, 0, 65535)] + 0.5f);
    const int ch = 2 - r;
    if (bpp == 4) {
      d[ch] = (uchar)(o > 65535 ? 255 : (o < -255 ? 0 : clamp(o / 256, 0, 255)));
    } else {
      const int w = clamp(o, 0, 65535);
      d[2 * ch] = (uchar)(w & 0xff);
      d[2 * ch + 1] = (uchar)(w >> 8);
    }
  }
}

__kernel void DoBase(__global const uchar* src, __global uchar* dst, uint width, uint height,
                     __global const float* m, int bpp, int stride) {
  Convert(src, dst, width, height, m, 0, 0, 0, 0, 0, 0, bpp, stride);
}

__kernel void DoBaseGammaI(__global const uchar* src, __global uchar* dst, uint width, uint height,
                           __global const float* m, __global const float* decR, __global const float* decG,
                           __global const float* decB, int bpp, int stride) {
  Convert(src, dst, width, height, m, decR, decG, decB, 0, 0, 0, bpp, stride);
}

__kernel void DoBaseGammaO(__global const uchar* src, __global uchar* dst, uint width, uint height,
                           __global const float* m, __global const float* encR, __global const float* encG,
                           __global const float* encB, int bpp, int stride) {
  Convert(src, dst, width, height, m, 0, 0, 0, encR, encG, encB, bpp, stride);
}

__kernel void DoBaseGammaIO(__global const uchar* src, __global uchar* dst, uint width, uint height,
                            __global const float* m, __global const float* decR, __global const float* decG,
                            __global const float* decB, __global const float* encR, __global const float* encG,
                            __global const float* encB, int bpp, int stride) {
  Convert(src, dst, width, height, m, decR, decG, decB, encR, encG, encB, bpp, stride);
}
