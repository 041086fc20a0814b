// The per-pixel steps of the light-detail filter on the device: the
// luminance, the remapping of the luminance into N images (with the two
// tone tables or without them) and the colours put back from the new
// luminance against the old. Source and target pixels are rows of stride4
// four-element pixels; the planes are rows of exactly their width. Work
// items past the picture do nothing.

__kernel void GetLumi(__global const ushort* src, __global float* lumi, const int width, const int height,
                      const int stride4, const int channels, const int boundary) {
  const int x = (int)get_global_id(0), y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  __global const ushort* p = src + (long)y * stride4 * 4 + (long)x * channels;
  lumi[(long)y * width + x] = (0.299f * (float)p[2] + 0.587f * (float)p[1] + 0.114f * (float)p[0]) / (float)boundary;
}

// last: the last entry both tables hold; a larger level reads it.
__kernel void ProcessImage_If(__global float* img, __global const float* lumi, const int width, const int height,
                              const int imgStride4, const int step, const int boundary,
                              __global const int* fill, __global const int* recovery, const int n,
                              const float alpha, __global const float* gamma, __global const float* weight,
                              const int last) {
  const int x = (int)get_global_id(0), y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const float L = lumi[(long)y * width + x];
  const float b = (float)boundary;
  const float fx = L * b;
  const int j = clamp((int)fx, 0, last);
  const float dF = (float)fill[j] - fx, dR = (float)recovery[j] - fx;
  const float t = (dF + dR) / b, u = L + t;
  __global float* out = img + (long)y * imgStride4 * 4 + (long)x * step;
  if ((dF > 0.0f && t > 0.0f) || (dR < 0.0f && t < 0.0f)) {
    const float base = exp(-0.5f * L * L), q = exp(L / (float)n), spread = alpha * fabs(t);
    float power = 1.0f;
    for (int k = 0; k < n; ++k) {
      out[k] = u + spread * (L - gamma[k]) * (weight[k] * base * power);
      power *= q;
    }
  } else {
    for (int k = 0; k < n; ++k) out[k] = u;
  }
}

__kernel void ProcessImage_Else(__global float* img, __global const float* lumi, const int width, const int height,
                                const int imgStride4, const int step, const int n, const float alpha,
                                __global const float* gamma) {
  const int x = (int)get_global_id(0), y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const float L = lumi[(long)y * width + x];
  __global float* out = img + (long)y * imgStride4 * 4 + (long)x * step;
  for (int k = 0; k < n; ++k) {
    const float dl = L - gamma[k];
    out[k] = L + alpha * dl * exp(-0.5f * dl * dl);
  }
}

__kernel void ReintroduceColor(__global const ushort* src, __global ushort* dst, __global const float* lumiOld,
                               const int width, const int height, const int stride4, const int channels,
                               const int boundary, __global const float* lumiNew, const int newWidth) {
  const int x = (int)get_global_id(0), y = (int)get_global_id(1);
  if (x >= width || y >= height) return;
  const long at = (long)y * stride4 * 4 + (long)x * channels;
  const float r = clamp(lumiNew[(long)y * newWidth + x] + 0.03f, 0.0f, 1.0f) / (lumiOld[(long)y * width + x] + 0.03f);
  const float s = fmax(r, 0.7f), bound = (float)boundary;
  float B = (float)src[at] * s, G = (float)src[at + 1] * s, R = (float)src[at + 2] * s;
  const float m = fmax(B, fmax(G, R));
  if (m > bound) {
    const float c = bound / m;
    B *= c, G *= c, R *= c;
  }
  dst[at] = (ushort)(int)B;
  dst[at + 1] = (ushort)(int)G;
  dst[at + 2] = (ushort)(int)R;
}
