// The saturation slider on the device, in single precision, with the
// arithmetic of the host's double references: a positive slider moves the
// LAB chroma through the slider's curve, a negative one scales LUV u and v
// (a positive one given to the LUV kernel weights the boost by L*). Both
// against the working space's D50 white. Pixels are four 16-bit elements
// in rows without padding; the fourth is left as it is.

__constant float kToXYZ[9] = {0.7976749f, 0.1351917f, 0.0313534f, 0.2880402f, 0.7118741f,
                              0.0000857f, 0.0f,       0.0f,       0.82521f};
__constant float kFromXYZ[9] = {1.3459433f, -0.2556075f, -0.0511118f, -0.5445989f, 1.5081673f,
                                0.0205351f, 0.0f,        0.0f,        1.2118128f};
__constant float kWhite[3] = {96.422f, 100.0f, 82.521f};
#define WHITE_U 0.20916005282038627f
#define WHITE_V 0.4880733845448851f
#define MAX_CHROMA 240.11214f

inline float LabF(float t) { return t > 0.008856f ? cbrt(t) : 7.787f * t + 0.13793103448275862f; }
inline float LabFInverse(float f) {
  const float cube = f * f * f;
  return cube > 0.008856f ? cube : (f - 0.13793103448275862f) / 7.787f;
}

inline void ToXYZ(const float* rgb, float scale, float* xyz) {
  const float r = rgb[0] / scale * 100.0f, g = rgb[1] / scale * 100.0f, b = rgb[2] / scale * 100.0f;
  for (int k = 0; k < 3; ++k) xyz[k] = kToXYZ[3 * k] * r + kToXYZ[3 * k + 1] * g + kToXYZ[3 * k + 2] * b;
}

inline void FromXYZ(const float* xyz, float scale, float* rgb) {
  for (int k = 0; k < 3; ++k) {
    const float v = (kFromXYZ[3 * k] * xyz[0] + kFromXYZ[3 * k + 1] * xyz[1] + kFromXYZ[3 * k + 2] * xyz[2]) * scale;
    rgb[k] = isnan(v) ? 0.0f : clamp(v, 0.0f, fmax(scale, 0.0f));
  }
}

inline ushort ToSample(float v) { return (ushort)clamp(trunc(v + 0.5f), 0.0f, 65535.0f); }

inline void Store(__global ushort* d, const float* rgb) {
  d[2] = ToSample(rgb[0]);
  d[1] = ToSample(rgb[1]);
  d[0] = ToSample(rgb[2]);
}

// Red, green and blue of pixel i, and its XYZ.
inline void Load(__global const ushort* src, int i, float boundary, float* rgb, float* xyz) {
  __global const ushort* s = src + (long)i * 4;
  rgb[0] = s[2], rgb[1] = s[1], rgb[2] = s[0];
  ToXYZ(rgb, boundary, xyz);
}

__kernel void ApplySaturationProPhotoRGB_LAB(__global const ushort* src, __global ushort* dst,
                                             __global const int* curve, const int count, const float saturation,
                                             const float boundary, const float factor) {
  const int i = (int)get_global_id(0);
  if (i >= count) return;
  float rgb[3], xyz[3];
  Load(src, i, boundary, rgb, xyz);
  if (saturation != 0.0f) {
    const float fx = LabF(xyz[0] / kWhite[0]), fy = LabF(xyz[1] / kWhite[1]), fz = LabF(xyz[2] / kWhite[2]);
    const float L = 116.0f * fy - 16.0f;
    float a = 500.0f * (fx - fy), b = 200.0f * (fy - fz);
    const float c = sqrt(a * a + b * b) / MAX_CHROMA;
    const float h = atan2(b, a);
    const int last = min((int)boundary, 65535);
    const int index = (int)clamp(trunc(c * boundary + 0.5f), 0.0f, (float)last);
    const float c2 = curve[index] / boundary * MAX_CHROMA;
    a = cos(h) * c2;
    b = sin(h) * c2;
    const float gy = (L + 16.0f) / 116.0f;
    const float g[3] = {a / 500.0f + gy, gy, gy - b / 200.0f};
    for (int k = 0; k < 3; ++k) xyz[k] = LabFInverse(g[k]) * kWhite[k] / 100.0f;
    FromXYZ(xyz, boundary, rgb);
  }
  Store(dst + (long)i * 4, rgb);
}

__kernel void ApplySaturationProPhotoRGB_LUV(__global const ushort* src, __global ushort* dst,
                                             __global const float* weights, const int count, const float saturation,
                                             const float boundary, const float factor) {
  const int i = (int)get_global_id(0);
  if (i >= count) return;
  float rgb[3], xyz[3];
  Load(src, i, boundary, rgb, xyz);
  if (saturation != 0.0f) {
    const float den = xyz[0] + 15.0f * xyz[1] + 3.0f * xyz[2];
    const float L = 116.0f * LabF(xyz[1] / 100.0f) - 16.0f;
    float u = 0.0f, v = 0.0f;
    if (den != 0.0f) {
      u = 13.0f * L * (4.0f * xyz[0] / den - WHITE_U);
      v = 13.0f * L * (9.0f * xyz[1] / den - WHITE_V);
    }
    if (saturation > 0.0f) {
      const float w = weights[clamp((int)(L + 0.5f), 0, 100)];
      u = (u * factor - u) * w + u;
      v = (v * factor - v) * w + v;
    } else {
      u *= factor;
      v *= factor;
    }
    u = clamp(u, -134.0f, 220.0f);
    v = clamp(v, -140.0f, 122.0f);
    if (L == 0.0f) {
      rgb[0] = rgb[1] = rgb[2] = 0.0f;
    } else {
      const float fy = (16.0f + L) / 116.0f;
      const float Y = (fy * fy * fy > 0.008856f ? fy * fy * fy : (fy - 0.13793103448275862f) / 7.787f) * 100.0f;
      const float up = u / (13.0f * L) + WHITE_U, vp = v / (13.0f * L) + WHITE_V;
      const float X = -9.0f * Y * up / ((up - 4.0f) * vp - up * vp);
      const float Z = (9.0f * Y - 15.0f * vp * Y - vp * X) / (3.0f * vp);
      xyz[0] = X / 100.0f, xyz[1] = Y / 100.0f, xyz[2] = Z / 100.0f;
      FromXYZ(xyz, boundary, rgb);
    }
  }
  Store(dst + (long)i * 4, rgb);
}
