/*
 * Turns, mirrors and copies pixels without looking at their channels, and works out how two ranges
 * overlap along an axis. QuarterTurn and MirrorPixels check the shapes first, then ByPixelSize
 * picks the template for the pixel's byte count, so the inner loops move whole pixels of a fixed
 * size. Both expect source and target to be different memory. CopyPixels, by contrast, handles a
 * move within one picture, but leaves the bounds to its caller.
 */
#include "PixelGeometry.h"

#include <algorithm>
#include <cstring>

#include "buffers/RowBands.h"

namespace vxbu {
namespace {

// An array of bytes has alignment 1 and no padding, so a row at any address can be viewed as
// pixels of N bytes, 3 and 6 included.
template <int N>
struct Px {
  uint8_t b[N];
};

// Square tiles keep both the rows read and the rows written in cache.
constexpr int64_t kTile = 64;

// Walks the target and fetches each pixel from the source. One quarter brings the source's top
// right corner to the top left, a counter-clockwise turn; three quarters bring the bottom left
// corner there.
template <int N>
void TurnTiles(const PixelView& src, const PixelView& dst, int quarters) {
  using P = Px<N>;
  const int64_t W = dst.width, H = dst.height;
  // Bands of whole tile rows, so that no two bands share a tile.
  const int64_t tileRows = (H + kTile - 1) / kTile;
  // The unit shared out here is a row of tiles, not of pixels, so the cost given is that of 64
  // pixel rows. The last tile row may be shorter, which the std::min calls below allow for.
  vxpx::ForEachRowBand(tileRows, kTile * W * N, [&](int64_t t0, int64_t t1) {
    for (int64_t ty0 = t0 * kTile; ty0 < std::min(H, t1 * kTile); ty0 += kTile) {
      const int64_t ty1 = std::min(H, ty0 + kTile);
      for (int64_t tx0 = 0; tx0 < W; tx0 += kTile) {
        const int64_t tx1 = std::min(W, tx0 + kTile);
        for (int64_t ty = ty0; ty < ty1; ++ty) {
          P* out = reinterpret_cast<P*>(dst.Row(ty));
          if (quarters == 2) {
            const P* in = reinterpret_cast<const P*>(src.Row(H - 1 - ty));
            for (int64_t tx = tx0; tx < tx1; ++tx) out[tx] = in[W - 1 - tx];
          } else if (quarters == 1) {
            // Target (tx, ty) shows source (H - 1 - ty, tx).
            const int64_t sx = H - 1 - ty;
            for (int64_t tx = tx0; tx < tx1; ++tx)
              out[tx] = reinterpret_cast<const P*>(src.Row(tx))[sx];
          } else {
            // Target (tx, ty) shows source (ty, W - 1 - tx).
            for (int64_t tx = tx0; tx < tx1; ++tx)
              out[tx] = reinterpret_cast<const P*>(src.Row(W - 1 - tx))[ty];
          }
        }
      }
    }
  });
}

// State 1 mirrors left to right, 2 top to bottom, and 3 does both, which equals a half turn. In
// place this would fail: in a row of four, out[0] takes in[3], and out[3] would then read the
// changed in[0].
template <int N>
void MirrorRows(const PixelView& src, const PixelView& dst, int state) {
  using P = Px<N>;
  const int64_t w = src.width, h = src.height;
  vxpx::ForEachRowBand(h, w * N, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      const int64_t sy = state == 1 ? y : h - 1 - y;
      const P* in = reinterpret_cast<const P*>(src.Row(sy));
      P* out = reinterpret_cast<P*>(dst.Row(y));
      if (state == 2)
        std::memcpy(out, in, size_t(w) * N);
      else
        for (int64_t x = 0; x < w; ++x) out[x] = in[w - 1 - x];
    }
  });
}

// Turns a pixel size known at run time into a template argument. It takes class templates because
// a function template cannot be passed as a template argument, hence the small TurnFn and MirrorFn
// wrappers.
template <template <int> class Fn, typename... Args>
bool ByPixelSize(int bpp, Args&&... args) {
  switch (bpp) {
    case 1: Fn<1>()(args...); return true;
    case 2: Fn<2>()(args...); return true;
    case 3: Fn<3>()(args...); return true;
    case 4: Fn<4>()(args...); return true;
    case 6: Fn<6>()(args...); return true;
    case 8: Fn<8>()(args...); return true;
    default: return false;
  }
}

template <int N>
struct TurnFn {
  void operator()(const PixelView& s, const PixelView& d, int q) const { TurnTiles<N>(s, d, q); }
};
template <int N>
struct MirrorFn {
  void operator()(const PixelView& s, const PixelView& d, int st) const { MirrorRows<N>(s, d, st); }
};

}  // namespace

bool QuarterTurn(const PixelView& src, const PixelView& dst, int quarters) {
  if (quarters < 1 || quarters > 3 || src.bpp != dst.bpp) return false;
  // Odd quarters exchange width and height: a 30 by 20 source needs a 20 by 30 target. The shape
  // is checked even for empty pictures.
  const bool swapped = quarters != 2;
  if (dst.width != (swapped ? src.height : src.width) ||
      dst.height != (swapped ? src.width : src.height))
    return false;
  if (src.Empty()) return true;
  if (!src.HasPixels() || !dst.HasPixels()) return false;
  return ByPixelSize<TurnFn>(src.bpp, src, dst, quarters);
}

bool MirrorPixels(const PixelView& src, const PixelView& dst, int state) {
  if (state < 1 || state > 3 || src.bpp != dst.bpp || src.width != dst.width ||
      src.height != dst.height)
    return false;
  if (src.Empty()) return true;
  if (!src.HasPixels() || !dst.HasPixels()) return false;
  return ByPixelSize<MirrorFn>(src.bpp, src, dst, state);
}

// The sizes are compared with what is left after x and y, not with sums such as x + width, which
// could overflow for huge values. An empty rectangle on the far edge, x == w with width 0, counts
// as inside.
bool RectInside(int64_t x, int64_t y, int64_t width, int64_t height, int64_t w, int64_t h) {
  return x >= 0 && y >= 0 && width >= 0 && height >= 0 && x <= w && y <= h &&
         width <= w - x && height <= h - y;
}

// Nothing is clipped here: the region has to lie inside both pictures, which RectInside can test,
// and both must have the same pixel size, since the byte count comes from src alone.
void CopyPixels(const PixelView& src, int64_t sx, int64_t sy, const PixelView& dst, int64_t dx,
                int64_t dy, int64_t cols, int64_t rows) {
  if (cols <= 0 || rows <= 0) return;
  const size_t bytes = size_t(cols) * size_t(src.bpp);
  // Two views are the same picture when they share a row table or, where neither has one, the same
  // data pointer.
  const bool sameMemory = src.rows ? src.rows == dst.rows : (!dst.rows && src.data == dst.data);
  if (sameMemory) {
    // A region moved within one picture: bands on several threads would
    // write rows that others have still to read, so one pass, ordered so
    // that every row is read before it is written.
    const bool upwards = dy > sy;
    // Moving three rows from row 0 to row 1 copies rows 2, 1, 0 in that order; going the other way
    // starts at the top. When dy equals sy the row overlaps itself, and memmove deals with that.
    for (int64_t i = 0; i < rows; ++i) {
      const int64_t r = upwards ? rows - 1 - i : i;
      std::memmove(dst.Row(dy + r) + dx * dst.bpp, src.Row(sy + r) + sx * src.bpp, bytes);
    }
    return;
  }
  vxpx::ForEachRowBand(rows, int64_t(bytes), [&](int64_t r0, int64_t r1) {
    for (int64_t r = r0; r < r1; ++r)
      std::memmove(dst.Row(dy + r) + dx * dst.bpp, src.Row(sy + r) + sx * src.bpp, bytes);
  });
}

// A positive offset skips into the source, a negative one moves the start in the target; the start
// not set keeps its default from AxisOverlap. With source 20, target 10 and a large limit, offset
// 5 gives sourceStart 5 and count 10, while offset -3 gives targetStart 3 and count 7. A count
// below zero becomes 0, meaning no overlap.
AxisOverlap PlaceAxis(int64_t offset, int64_t sourceSize, int64_t targetSize, int64_t limit) {
  AxisOverlap o;
  if (offset >= 0)
    o.sourceStart = std::max<int64_t>(0, std::min(offset, sourceSize - 1));
  else
    o.targetStart = -offset;
  o.count = std::max<int64_t>(
      0, std::min({sourceSize - o.sourceStart, targetSize - o.targetStart, limit}));
  return o;
}

}  // namespace vxbu
