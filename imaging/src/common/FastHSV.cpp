#include "imaging/common/FastHSV.h"

#include <algorithm>

namespace {

constexpr int32_t kHLSMax = 65532;
constexpr int32_t kSVMax = 32640;

// The sector rule shared by the HSV inverses: (R, G, B) for sector i from v,
// p, q, t; `other` decides what sectors outside 0..5 (or 1..5) give.
template <typename T>
void Sector(int64_t i, T v, T p, T q, T t, T& r, T& g, T& b, bool bZeroIsOther) {
  switch (i) {
    case 0:
      if (!bZeroIsOther) {
        r = v, g = t, b = p;
        return;
      }
      break;
    case 1: r = q, g = v, b = p; return;
    case 2: r = p, g = v, b = t; return;
    case 3: r = p, g = q, b = v; return;
    case 4: r = t, g = p, b = v; return;
    case 5:
      if (bZeroIsOther) {
        r = v, g = p, b = q;
        return;
      }
      break;
    default: break;
  }
  if (bZeroIsOther)
    r = v, g = t, b = p;
  else
    r = v, g = p, b = q;
}

// p, q, t of the integer HSV inverses, all in the 0..32640 scale.
template <typename T>
void PQT(T h, T s, T v, T& i, T& p, T& q, T& t) {
  i = h / 6000;
  const T f = h % 6000;
  p = ((kSVMax - s) * v + 16320) / kSVMax;
  q = ((kSVMax - (s * f + 3000) / 6000) * v + 16320) / kSVMax;
  t = ((kSVMax - ((6000 - f) * s + 3000) / 6000) * v + 16320) / kSVMax;
}

// Within the documented ranges a channel never leaves 0..255 (0..65535);
// a value or saturation past them (an effect that pushed V above 32640) is
// held at the end of the range: stored as it came, the brightest pixels
// would wrap round to dark ones.
inline BYTE ToByte(int64_t v) { return static_cast<BYTE>(std::clamp<int64_t>(v, 0, 255)); }
inline PIXEL ToPixel(int64_t v) { return static_cast<PIXEL>(std::clamp<int64_t>(v, 0, 65535)); }

// Hue of a non-grey colour on a circle whose sixth is `sixth`, before the
// wrap of negative values; red wins ties, then green.
template <typename T>
T Hue(T r, T g, T b, T mx, T mn, T sixth) {
  const T d = mx - mn;
  if (r == mx) return ((g - b) * sixth + (d >> 1)) / d;
  if (g == mx) return ((b - r) * sixth + (d >> 1)) / d + 2 * sixth;
  return ((r - g) * sixth + (d >> 1)) / d + 4 * sixth;
}

}  // namespace

void FastRGB24toHSL(BYTE r, BYTE g, BYTE b, int32_t& h, int32_t& s, int32_t& l) {
  const int32_t R = r, G = g, B = b;
  const int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
  l = ((mx + mn) * kHLSMax + 255) / 510;
  if (mx == mn) {
    s = 0;
    h = 43688;
    return;
  }
  const int32_t d = mx + mn <= 255 ? mx + mn : 510 - mx - mn;
  s = ((mx - mn) * kHLSMax + d / 2) / d;
  h = Hue<int32_t>(R, G, B, mx, mn, 10922);
  if (h < 0) h += kHLSMax;
  if (h > kHLSMax) h -= kHLSMax;
}

void FastHSLtoRGB24(int32_t h, int32_t s, int32_t l, BYTE& r, BYTE& g, BYTE& b) {
  if (s == 0) {
    r = g = b = ToByte(static_cast<int64_t>(l * 255.0f / 65532.0f + 0.5f));
    return;
  }
  auto wrap = [](int64_t v) { return v < 0 ? v + kHLSMax : v > kHLSMax ? v - kHLSMax : v; };
  const int64_t L = l, S = s;
  const int64_t m2 = wrap(L <= 32766 ? (L * (kHLSMax + S) + 32766) / kHLSMax : L + S - (L * S + 32766) / kHLSMax);
  const int64_t m1 = wrap(2 * L - m2);
  auto channel = [&](int64_t t) {
    t = wrap(t);
    int64_t c;
    if (t <= 10921)
      c = m1 + ((m2 - m1) * t + 5461) / 10922;
    else if (t <= 32765)
      c = m2;
    else if (t < 43688)
      c = m1 + ((m2 - m1) * (43688 - t) + 5461) / 10922;
    else
      c = m1;
    return ToByte((c * 255 + 32766) / kHLSMax);
  };
  r = channel(h + 21844);
  g = channel(h);
  b = channel(h - 21844);
}

void FastRGB24toHSV(BYTE r, BYTE g, BYTE b, int32_t& h, int32_t& s, int32_t& v) {
  const int32_t R = r, G = g, B = b;
  const int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
  v = mx * 128;
  if (mx == mn) {
    s = 0;
    h = -1;
    return;
  }
  s = kSVMax - static_cast<int32_t>((static_cast<uint32_t>(mn) * kSVMax + mx / 2) / static_cast<uint32_t>(mx));
  h = Hue<int32_t>(R, G, B, mx, mn, 6000);
  if (h < 0) h += 36000;
}

void FastHSVtoRGB24(int32_t h, int32_t s, int32_t v, BYTE& r, BYTE& g, BYTE& b) {
  int64_t R = v, G = v, B = v;
  if (s != 0) {
    int64_t i, p, q, t;
    PQT<int64_t>(h, s, v, i, p, q, t);
    Sector<int64_t>(i, v, p, q, t, R, G, B, false);
  }
  r = ToByte((R + 64) >> 7);
  g = ToByte((G + 64) >> 7);
  b = ToByte((B + 64) >> 7);
}

void FastRGB48toHSV(PIXEL r, PIXEL g, PIXEL b, uint32_t& h, uint32_t& s, uint32_t& v) {
  const uint32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  v = (mx * kSVMax + 32768) / 65535;
  if (mx == mn) {
    s = 0;  // the hue is left as it was
    return;
  }
  s = kSVMax - (mn * kSVMax + mx / 2) / mx;
  int32_t hh = Hue<int32_t>(r, g, b, static_cast<int32_t>(mx), static_cast<int32_t>(mn), 5440);
  if (hh < 0) hh += kSVMax;
  h = (static_cast<uint32_t>(hh) * 36000 + 16320) / kSVMax;
}

void FastHSVtoRGB48(uint32_t h, uint32_t s, uint32_t v, PIXEL& r, PIXEL& g, PIXEL& b) {
  int64_t R = v, G = v, B = v;
  if (s != 0) {
    int64_t i, p, q, t;
    PQT<int64_t>(h, s, v, i, p, q, t);
    Sector<int64_t>(i, v, p, q, t, R, G, B, false);
  }
  r = ToPixel((R * 65535 + 16320) / kSVMax);
  g = ToPixel((G * 65535 + 16320) / kSVMax);
  b = ToPixel((B * 65535 + 16320) / kSVMax);
}

void FastRGB48toHSV_INT64(PIXEL r, PIXEL g, PIXEL b, int64_t& h, int64_t& s, int64_t& v) {
  const int64_t R = r, G = g, B = b;
  const int64_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
  v = (mx * kSVMax + 32768) / 65535;
  if (mx == mn) {
    s = 0;
    h = -1;
    return;
  }
  s = kSVMax - (mn * kSVMax + mx / 2) / mx;
  h = Hue<int64_t>(R, G, B, mx, mn, 6000);
  if (h < 0) h += 36000;
}

void FastHSVtoRGB48_INT64(int64_t h, int64_t s, int64_t v, PIXEL& r, PIXEL& g, PIXEL& b) {
  int64_t R = v, G = v, B = v;
  if (s != 0) {
    int64_t i, p, q, t;
    PQT<int64_t>(h, s, v, i, p, q, t);
    Sector<int64_t>(i, v, p, q, t, R, G, B, true);
  }
  r = ToPixel((R * 65535 + 16320) / kSVMax);
  g = ToPixel((G * 65535 + 16320) / kSVMax);
  b = ToPixel((B * 65535 + 16320) / kSVMax);
}
