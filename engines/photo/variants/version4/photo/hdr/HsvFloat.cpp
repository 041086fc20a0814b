/*
 * Converts pixels row by row between 16-bit BGRA words and three float planes. The forward path
 * turns words into levels, stores near-greys with zero hue and saturation, and otherwise takes the
 * hue from the largest component. The reverse path picks a hue sector, rebuilds the components
 * from it and rounds them to words through one shared helper.
 */
#include "photo/variants/version4/photo/hdr/HsvFloat.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "photo/colour/ColorTables.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Steps in bytes, so a stride need not be a multiple of the element size; the product is 64-bit so
// that tall images cannot overflow it.
template <typename T>
T* Row(T* base, int32_t stride, int32_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + int64_t(y) * stride);
}

// A component of 0 to 1 as a word: through the decode table at
// nearest(x 131071) after clamping, or nearest(x 65535) kept to a word.
uint16_t Word(float x, bool encoded) {
  if (!(x > 0.0f)) x = 0.0f;  // NaN too
  if (encoded) {
    const float clamped = std::min(x, 1.0f);
    // After clamping, the index runs from 0 to 131071, so the table must have 131072 entries.
    return ColorTables::ProPhotoRGBGammaDecodeTable[std::lrint(clamped * 131071.0f)];
  }
  // The cap comes after rounding: 1.2 gives 78642, which would wrap in 16 bits, and is kept to
  // 65535.
  return uint16_t(std::min(std::lrint(double(x) * 65535.0), 65535L));
}

}  // namespace

void ConvertProPhotoRGBBGRA64ToPlanarHSVFloat(const uint16_t* source, int32_t sourceStride, float* hue,
                                              float* saturation, float* value, int32_t planeStride, int32_t width,
                                              int32_t height, bool encoded) {
  ColorTables::Fill();
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* in = Row(source, sourceStride, y);
    float* h = Row(hue, planeStride, y);
    float* s = Row(saturation, planeStride, y);
    float* v = Row(value, planeStride, y);
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t* px = in + 4 * x;
      const auto level = [encoded](uint16_t w) {
        return encoded ? ColorTables::ProPhotoRGBGammaEncodeTable[w] : float(w) / 65535.0f;
      };
      const float b = level(px[0]), g = level(px[1]), r = level(px[2]);
      // Past this test the components differ, so the hue divisions below never divide by zero.
      if (std::fabs(r - g) < 0.001f && std::fabs(r - b) < 0.001f) {
        h[x] = 0.0f;
        s[x] = 0.0f;
        v[x] = r * 100.0f;
        continue;
      }
      const float high = std::max(r, std::max(g, b)), low = std::min(r, std::min(g, b));
      float H;
      // Blue must beat both others, so ties fall through: b = g on top gives 2 + 1 = 3, b = r on
      // top gives 6 - 1 = 5, and g = r on top gives 0 + 1 = 1.
      if (b > g && b > r)
        H = 4.0f + (r - g) / (b - low);
      else if (g > r && g >= b)
        H = 2.0f + (b - r) / (g - low);
      else
        H = (g >= b ? 0.0f : 6.0f) + (g - b) / (r - low);
      h[x] = H;
      s[x] = (high - low) / high * 100.0f;
      v[x] = high * 100.0f;
    }
  }
}

void ConvertPlanarHSVFloatToProPhotoRGBBGRA64(const float* hue, const float* saturation, const float* value,
                                              int32_t planeStride, uint16_t* target, int32_t targetStride,
                                              int32_t width, int32_t height, bool encoded) {
  ColorTables::Fill();
  for (int32_t y = 0; y < height; ++y) {
    const float* hr = Row(hue, planeStride, y);
    const float* sr = Row(saturation, planeStride, y);
    const float* vr = Row(value, planeStride, y);
    uint16_t* out = Row(target, targetStride, y);
    for (int32_t x = 0; x < width; ++x) {
      const float H = hr[x], v = vr[x] / 100.0f, c = sr[x] / 100.0f * v;
      // Only sectors -1 to 6 give a colour; beyond them (or NaN) black,
      // without converting an out-of-range hue to an integer.
      const int32_t i = H > -2.0f && H < 7.0f ? int32_t(H) : 7;
      // With hue 1.25, saturation 50 and value 80: c = 0.4, f = 0.1, p = 0.4, q = 0.7, t = 0.5,
      // and sector 1 gives R 0.7, G 0.8, B 0.4.
      const float f = (H - float(i)) * c, p = v - c, q = v - f, t = p + f;
      float R = 0, G = 0, B = 0;
      switch (i) {
        case 0: case 6: R = v, G = t, B = p; break;
        case 1: R = q, G = v, B = p; break;
        case 2: R = p, G = v, B = t; break;
        case 3: R = p, G = q, B = v; break;
        case 4: R = t, G = p, B = v; break;
        case 5: case -1: R = v, G = p, B = q; break;
        default: break;
      }
      uint16_t* px = out + 4 * x;
      px[0] = Word(B, encoded);
      px[1] = Word(G, encoded);
      px[2] = Word(R, encoded);
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
