/*
 * Samples 8-bit images at fractional positions, for one byte or four bytes per pixel. The
 * constructor fills a table of fixed-point cubic weights for 256 steps between two pixels; Init
 * replaces it with a smoothed one chosen by the transform's scale. Bicubic calls read that table
 * and fall back to bilinear where their 4 by 4 window would leave the clip, while bilinear calls
 * never use it. Init rewrites the table in place, so it must not run while another thread samples.
 */
#include "layer/geometry/Interpolator.h"

#include <cmath>

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace {

// A float product widened to double and rounded half away from zero.
int16_t RoundWeight(float product) {
  double d = product;
  d += d < 0 ? -0.5 : 0.5;
  return static_cast<int16_t>(static_cast<int32_t>(d));
}

// The Catmull-Rom polynomials, each twice its weight, at t in float.
struct Taps {
  float p0, p1, p2, p3;
};

// The step i stands for t = i / 256. The four values add up to 2 at every t, so times 512 a row of
// weights sums to about 1024.
Taps TapsAt(int i) {
  const float t = static_cast<float>(i) * 0.00390625f;
  const float t2 = t * t;
  const float t3 = t2 * t;
  return {-t + 2.0f * t2 - t3, 2.0f - 5.0f * t2 + 3.0f * t3, t + 4.0f * t2 - 3.0f * t3, -t2 + t3};
}

// The smoothing value for a transform's scale.
float SmoothingFor(float scale) {
  // Stronger shrinking gets more smoothing: a scale of 0.58 gives 0.35, and anything above 0.7,
  // enlargement included, gives none.
  if (scale <= 0.5f) return 0.6f;
  if (scale <= 0.55f) return 0.5f;
  if (scale <= 0.6f) return 0.35f;
  if (scale <= 0.65f) return 0.25f;
  if (scale <= 0.7f) return 0.15f;
  return 0.0f;
}

// Here src is pixel (0, 0) of the image, not the clip's corner, so positions and clip are both
// counted from that origin.
inline const uint8_t* At(const uint8_t* src, int stride, int step, long col, long row) {
  return src + row * static_cast<long>(stride) + col * static_cast<long>(step);
}

// Bilinear on the base pixel (ix, iy) of byte `b`, the right and lower
// neighbours replaced by the base pixel's column or row at the clip's right
// and bottom edges.
uint8_t BilinearByte(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y, int b) {
  const long ix = static_cast<long>(x);
  const long iy = static_cast<long>(y);
  const int fx = static_cast<int>((std::fabs(x) - static_cast<double>(ix)) * 256.0);
  const int fy = static_cast<int>((std::fabs(y) - static_cast<double>(iy)) * 256.0);
  // Only the neighbours are held inside the clip; the base pixel is read as given, so the caller
  // must keep it within the image.
  const long nx = ix + 1 < clip.right ? ix + 1 : ix;
  const long ny = iy + 1 < clip.bottom ? iy + 1 : iy;
  const int p00 = At(src, stride, step, ix, iy)[b];
  const int p01 = At(src, stride, step, nx, iy)[b];
  const int p10 = At(src, stride, step, ix, ny)[b];
  const int p11 = At(src, stride, step, nx, ny)[b];
  // The four weights sum to 65536, and the shift drops the fraction: 10 and 21 halfway apart give
  // 15, not 16.
  const int v = ((256 - fy) * (p00 * (256 - fx) + p01 * fx) + fy * (p10 * (256 - fx) + p11 * fx)) >> 16;
  return static_cast<uint8_t>(v);
}

template <int Channels>
void BilinearPixel(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y, uint8_t* dst) {
  for (int b = 0; b < Channels; ++b) dst[b] = BilinearByte(src, stride, step, clip, x, y, b);
}

}  // namespace

CInterpolator::CInterpolator() { m_fnCalBicubicTable(); }

CInterpolator::~CInterpolator() = default;

void CInterpolator::m_fnCalBicubicTable() {
  for (int i = 0; i <= 256; ++i) {
    const Taps p = TapsAt(i);
    m_WeightTable[i][0] = RoundWeight(p.p0 * 512.0f);
    m_WeightTable[i][1] = RoundWeight(p.p1 * 512.0f);
    m_WeightTable[i][2] = RoundWeight(p.p2 * 512.0f);
    m_WeightTable[i][3] = RoundWeight(p.p3 * 512.0f);
  }
}

void CInterpolator::BuildTable(float c) {
  const float half = c / 2.0f;
  for (int i = 0; i <= 256; ++i) {
    const Taps p = TapsAt(i);
    // Mixes each weight with its neighbours while keeping the row's sum. With c = 0.6 at i = 0 the
    // taps 0, 2, 0, 0 become 307, 410, 307, 0, so even a position exactly on a pixel is blurred.
    m_WeightTable[i][0] = RoundWeight((p.p0 + half * (p.p1 - p.p0)) * 512.0f);
    m_WeightTable[i][1] = RoundWeight((p.p0 + (1.0f - c) * (p.p1 - p.p0) + p.p1 + c * (p.p2 - p.p1)) * 256.0f);
    m_WeightTable[i][2] = RoundWeight((p.p1 + (1.0f - c) * (p.p2 - p.p1) + p.p2 + c * (p.p3 - p.p2)) * 256.0f);
    m_WeightTable[i][3] = RoundWeight((p.p2 + (1.0f - half) * (p.p3 - p.p2)) * 512.0f);
  }
}

void CInterpolator::Init(float scale) { m_fnCalSmoothBicubicTable(scale); }

void CInterpolator::m_fnCalSmoothBicubicTable(float scale) {
  // The table depends on the scale alone, so repeating the last scale costs nothing.
  if (scale == m_fLastScale) return;
  BuildTable(SmoothingFor(scale));
  m_fLastScale = scale;
}

template <int Channels>
void CInterpolator::SampleBicubic(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                                  uint8_t* dst) const {
  const long ix = static_cast<long>(x);
  const long iy = static_cast<long>(y);
  // The window covers ix - 1 to ix + 2, and right and bottom are exclusive: for a clip from 0 to
  // 10, ix may run from 1 to 7.
  const bool cubic = ix > clip.left && ix <= clip.right - 3 && iy > clip.top && iy <= clip.bottom - 3 &&
                     clip.right - clip.left >= 4 && clip.bottom - clip.top >= 4;
  if (!cubic) {
    BilinearPixel<Channels>(src, stride, step, clip, x, y, dst);
    return;
  }
  if (stride == 0) {
    for (int b = 0; b < Channels; ++b) dst[b] = 0;
    return;
  }
  const int16_t* wx = m_WeightTable[static_cast<int>((x - static_cast<double>(ix)) * 256.0)];
  const int16_t* wy = m_WeightTable[static_cast<int>((y - static_cast<double>(iy)) * 256.0)];
  for (int b = 0; b < Channels; ++b) {
    int32_t acc = 0;
    for (int r = 0; r < 4; ++r) {
      const uint8_t* row = At(src, stride, step, ix - 1, iy - 1 + r) + b;
      int32_t h = 0;
      for (int c = 0; c < 4; ++c) h += wx[c] * static_cast<int32_t>(row[c * step]);
      acc += wy[r] * h;
    }
    // Both weight rows carry a factor of 1024, hence the shift by 20 with half of 2^20 added to
    // round. The outer weights can be negative, so sums may leave 0 to 255 and must be limited.
    const int32_t v = (acc + 524288) >> 20;
    dst[b] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void CInterpolator::Bicubic(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                            uint8_t* dst) const {
  SampleBicubic<1>(src, stride, step, clip, x, y, dst);
}

void CInterpolator::Bicubic_BGRA(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                                 uint8_t* dst) const {
  SampleBicubic<4>(src, stride, step, clip, x, y, dst);
}

void CInterpolator::Bilinear(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                             uint8_t* dst) const {
  BilinearPixel<1>(src, stride, step, clip, x, y, dst);
}

void CInterpolator::Bilinear_BGRA(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                                  uint8_t* dst) const {
  BilinearPixel<4>(src, stride, step, clip, x, y, dst);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
