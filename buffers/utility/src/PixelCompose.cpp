#include "buffers/PixelCompose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixels/RowBands.h"

namespace vxbu {
namespace {

// The orientation as an affine map of a drawn position (X, Y):
//   varying = a + s × (X or Y)  along one target axis,
//   fixed   = b + t × (Y or X)  along the other,
// where `rowsStayRows` tells whether source rows stay target rows.
struct Orientation {
  bool rowsStayRows;  // codes 1-4: X moves along target x; 5-8: along target y
  int64_t ax, sx;     // tx = ax + sx × (rowsStayRows ? X : Y)
  int64_t ay, sy;     // ty = ay + sy × (rowsStayRows ? Y : X)
};

Orientation OrientationOf(int code, int64_t W, int64_t H) {
  switch (code) {
    case 2: return {true, W, -1, 0, 1};
    case 3: return {true, W, -1, H, -1};
    case 4: return {true, 0, 1, H, -1};
    case 5: return {false, 0, 1, 0, 1};
    case 6: return {false, 0, 1, H, -1};
    case 7: return {false, W, -1, H, -1};
    case 8: return {false, W, -1, 0, 1};
    default: return {true, 0, 1, 0, 1};
  }
}

// Positions X with 0 <= a + s × X < size, as [lo, hi).
void InsideRange(int64_t a, int64_t s, int64_t size, int64_t& lo, int64_t& hi) {
  if (s > 0) {
    lo = -a;
    hi = size - a;
  } else {
    lo = a - size + 1;
    hi = a + 1;
  }
}

// Opacity as the integer the blend scales alpha by: 0..255 or 0..65535.
// Values outside 0..1 are held to it, infinities included; NaN, which
// clamps to itself, blends as 0.
template <int B>
uint32_t OpacityScale(double opacity) {
  opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
  return uint32_t(opacity * (B == 8 ? 65535.0 : 255.0));
}

template <int B>
inline void Blend(uint8_t* p, uint64_t colour, uint32_t k) {
  if constexpr (B == 4) {
    const uint32_t A = uint32_t(colour >> 24) & 0xFF;
    if (!A) return;
    const uint32_t a = k == 255 ? A : (k * A) >> 8;
    for (int c = 0; c < 3; ++c) {
      const uint32_t cc = uint32_t(colour >> (8 * c)) & 0xFF;
      p[c] = uint8_t((p[c] * (255 - a) + cc * a) >> 8);
    }
    if (p[3] != 255) p[3] = uint8_t(a);
  } else {
    uint16_t t[4];
    std::memcpy(t, p, 8);
    const uint32_t A = uint32_t(colour >> 48) & 0xFFFF;
    if (!A) return;
    const uint32_t a = k == 65535 ? A : (k * A) >> 16;
    for (int c = 0; c < 3; ++c) {
      const uint32_t cc = uint32_t(colour >> (16 * c)) & 0xFFFF;
      t[c] = uint16_t((uint64_t(t[c]) * (65535 - a) + uint64_t(cc) * a) >> 16);
    }
    if (t[3] != 65535) t[3] = uint16_t(a);
    std::memcpy(p, t, 8);
  }
}

template <int TB, int SB>
inline uint64_t Pack(const uint8_t* s) {
  if constexpr (TB == SB) {
    uint64_t v = 0;
    std::memcpy(&v, s, TB);
    return v;
  } else if constexpr (TB == 8) {  // from 4 bytes
    uint64_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint64_t(s[k]) << (16 * k + 8);
    return v;
  } else {  // 4 from 8: high bytes
    uint64_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint64_t(s[2 * k + 1]) << (8 * k);
    return v;
  }
}

template <int TB, int SB>
void ComposeImpl(const PixelView& target, const PixelView& src, int64_t x, int64_t y,
                 double opacity, int code) {
  const int64_t W = target.width, H = target.height;
  const Orientation o = OrientationOf(code, W, H);
  const uint32_t k = OpacityScale<TB>(opacity);
  const int64_t sw = src.width, sh = src.height;

  // Source columns [j0, j1) of source row i, clipped to the target.
  auto segment = [&](int64_t i, int64_t j0, int64_t j1) {
    const uint8_t* in = src.Row(i);
    if (o.rowsStayRows) {
      const int64_t ty = o.ay + o.sy * (y + i);
      if (ty < 0 || ty >= H) return;
      int64_t lo, hi;
      InsideRange(o.ax + o.sx * x, o.sx, W, lo, hi);
      j0 = std::max(j0, lo);
      j1 = std::min(j1, hi);
      if (j0 >= j1) return;
      uint8_t* out = target.Row(ty) + (o.ax + o.sx * (x + j0)) * TB;
      const int64_t step = o.sx * TB;
      for (int64_t j = j0; j < j1; ++j, out += step) Blend<TB>(out, Pack<TB, SB>(in + j * SB), k);
    } else {
      const int64_t tx = o.ax + o.sx * (y + i);
      if (tx < 0 || tx >= W) return;
      int64_t lo, hi;
      InsideRange(o.ay + o.sy * x, o.sy, H, lo, hi);
      j0 = std::max(j0, lo);
      j1 = std::min(j1, hi);
      for (int64_t j = j0; j < j1; ++j)
        Blend<TB>(target.Row(o.ay + o.sy * (x + j)) + tx * TB, Pack<TB, SB>(in + j * SB), k);
    }
  };

  const bool sameMemory =
      src.rows ? src.rows == target.rows : (!target.rows && src.data == target.data);
  if (sameMemory) {
    // A picture laid over itself reads pixels that earlier ones have
    // already changed: one pass over the source, row by row, so that the
    // result is that of the walk and not of how bands met.
    for (int64_t i = 0; i < sh; ++i) segment(i, 0, sw);
    return;
  }
  if (o.rowsStayRows) {
    // Each source row lands on its own target row.
    vxpx::ForEachRowBand(sh, sw * TB, [&](int64_t i0, int64_t i1) {
      for (int64_t i = i0; i < i1; ++i) segment(i, 0, sw);
    });
  } else {
    // Each source column lands on its own target row: bands of columns, and
    // tiles inside them so that the target rows written stay in cache.
    constexpr int64_t kTile = 64;
    vxpx::ForEachRowBand(sw, sh * TB, [&](int64_t c0, int64_t c1) {
      for (int64_t i0 = 0; i0 < sh; i0 += kTile)
        for (int64_t j0 = c0; j0 < c1; j0 += kTile)
          for (int64_t i = i0; i < std::min(sh, i0 + kTile); ++i)
            segment(i, j0, std::min(c1, j0 + kTile));
    });
  }
}

template <int B>
void BlendRectImpl(const PixelView& t, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                   uint64_t colour, double opacity) {
  const uint32_t k = OpacityScale<B>(opacity);
  vxpx::ForEachRowBand(y1 - y0, (x1 - x0) * B, [&](int64_t r0, int64_t r1) {
    for (int64_t ty = y0 + r0; ty < y0 + r1; ++ty) {
      uint8_t* row = t.Row(ty);
      for (int64_t tx = x0; tx < x1; ++tx) Blend<B>(row + tx * B, colour, k);
    }
  });
}

}  // namespace

void MapOrientation(int64_t& x, int64_t& y, int64_t W, int64_t H, int code) {
  const Orientation o = OrientationOf(code, W, H);
  const int64_t X = x, Y = y;
  if (o.rowsStayRows) {
    x = o.ax + o.sx * X;
    y = o.ay + o.sy * Y;
  } else {
    x = o.ax + o.sx * Y;
    y = o.ay + o.sy * X;
  }
}

uint64_t PackColour(const uint8_t* pixel, int targetBpp, int srcBpp) {
  if (!pixel) return 0;
  if (targetBpp == 8 && srcBpp == 8) return Pack<8, 8>(pixel);
  if (targetBpp == 8 && srcBpp == 4) return Pack<8, 4>(pixel);
  if (targetBpp == 4 && srcBpp == 4) return Pack<4, 4>(pixel);
  if (targetBpp == 4 && srcBpp == 8) return Pack<4, 8>(pixel);
  return 0;
}

void BlendPixel(uint8_t* pixel, uint64_t colour, double opacity, int bpp) {
  if (!pixel) return;
  if (bpp == 4) Blend<4>(pixel, colour, OpacityScale<4>(opacity));
  if (bpp == 8) Blend<8>(pixel, colour, OpacityScale<8>(opacity));
}

void BlendRect(const PixelView& target, int64_t x, int64_t y, int64_t w, int64_t h,
               uint64_t colour, double opacity, int code) {
  if (w <= 0 || h <= 0 || target.Empty() || !target.HasPixels()) return;
  if (target.bpp != 4 && target.bpp != 8) return;
  // The map is a bijection of axis-aligned rectangles: map two corners.
  int64_t ax = x, ay = y, bx = x + w - 1, by = y + h - 1;
  MapOrientation(ax, ay, target.width, target.height, code);
  MapOrientation(bx, by, target.width, target.height, code);
  const int64_t x0 = std::max<int64_t>(0, std::min(ax, bx));
  const int64_t y0 = std::max<int64_t>(0, std::min(ay, by));
  const int64_t x1 = std::min(target.width, std::max(ax, bx) + 1);
  const int64_t y1 = std::min(target.height, std::max(ay, by) + 1);
  if (x0 >= x1 || y0 >= y1) return;
  if (target.bpp == 4)
    BlendRectImpl<4>(target, x0, y0, x1, y1, colour, opacity);
  else
    BlendRectImpl<8>(target, x0, y0, x1, y1, colour, opacity);
}

void ComposePicture(const PixelView& target, const PixelView& src, int64_t x, int64_t y,
                    double opacity, int code) {
  if (target.Empty() || src.Empty() || !target.HasPixels() || !src.HasPixels()) return;
  if (target.bpp == 4 && src.bpp == 4) ComposeImpl<4, 4>(target, src, x, y, opacity, code);
  if (target.bpp == 4 && src.bpp == 8) ComposeImpl<4, 8>(target, src, x, y, opacity, code);
  if (target.bpp == 8 && src.bpp == 4) ComposeImpl<8, 4>(target, src, x, y, opacity, code);
  if (target.bpp == 8 && src.bpp == 8) ComposeImpl<8, 8>(target, src, x, y, opacity, code);
}

}  // namespace vxbu
