#include "pixels/PixelGeometry.h"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include <opencv2/core.hpp>

#include "pixels/RowBands.h"

namespace vxpx {
namespace {

template <int N>
struct Px {
  uint8_t b[N];
};

// Square tiles keep both the rows read and the rows written in cache.
constexpr int64_t kTile = 64;

// Target (tx, ty) of a W × H target shows source (sx, sy) with the axes
// exchanged: sx = ty and sy = tx, each counted from its far end when the
// flag says so (orientations 5 to 8).
template <int N, bool FlipX, bool FlipY>
inline void TransposePixel(const PixelView& src, const PixelView& dst, int64_t W, int64_t H,
                           int64_t tx, int64_t ty) {
  using P = Px<N>;
  reinterpret_cast<P*>(dst.Row(ty))[tx] =
      reinterpret_cast<const P*>(src.Row(FlipY ? W - 1 - tx : tx))[FlipX ? H - 1 - ty : ty];
}

// The pixels a vector holds (16 bytes of 4- or 8-byte pixels), moved as a
// square block: rows of the source block become columns of the target one.
template <int N>
constexpr int kBlock = N == 4 ? 4 : N == 8 ? 2 : 0;

template <int N, bool FlipX, bool FlipY>
inline void TransposeBlock(const PixelView& src, const PixelView& dst, int64_t W, int64_t H,
                           int64_t tx, int64_t ty) {
  constexpr int B = kBlock<N>;
  // The source columns of target rows ty .. ty + B - 1, lowest first.
  const int64_t c0 = FlipX ? H - B - ty : ty;
  __m128i r[B];
  for (int k = 0; k < B; ++k)
    r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
        src.Row(FlipY ? W - 1 - (tx + k) : tx + k) + c0 * N));
  __m128i t[B];
  if constexpr (B == 4) {
    const __m128i a = _mm_unpacklo_epi32(r[0], r[1]), b = _mm_unpacklo_epi32(r[2], r[3]);
    const __m128i c = _mm_unpackhi_epi32(r[0], r[1]), d = _mm_unpackhi_epi32(r[2], r[3]);
    t[0] = _mm_unpacklo_epi64(a, b);
    t[1] = _mm_unpackhi_epi64(a, b);
    t[2] = _mm_unpacklo_epi64(c, d);
    t[3] = _mm_unpackhi_epi64(c, d);
  } else {
    t[0] = _mm_unpacklo_epi64(r[0], r[1]);
    t[1] = _mm_unpackhi_epi64(r[0], r[1]);
  }
  // t[j] holds source column c0 + j across the block's source rows.
  for (int i = 0; i < B; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst.Row(ty + i) + tx * N),
                     t[FlipX ? B - 1 - i : i]);
}

template <int N, bool FlipX, bool FlipY>
void TransposeTiles(const PixelView& src, const PixelView& dst) {
  const int64_t W = dst.width, H = dst.height;
  // Bands of whole tile rows, so that no two bands share a tile.
  const int64_t tileRows = (H + kTile - 1) / kTile;
  vxpx::ForEachRowBand(tileRows, kTile * W * N, [&](int64_t t0, int64_t t1) {
    for (int64_t ty0 = t0 * kTile; ty0 < std::min(H, t1 * kTile); ty0 += kTile) {
      const int64_t ty1 = std::min(H, ty0 + kTile);
      for (int64_t tx0 = 0; tx0 < W; tx0 += kTile) {
        const int64_t tx1 = std::min(W, tx0 + kTile);
        int64_t ty = ty0;
        if constexpr (kBlock<N> > 0) {
          constexpr int B = kBlock<N>;
          for (; ty + B <= ty1; ty += B) {
            int64_t tx = tx0;
            for (; tx + B <= tx1; tx += B) TransposeBlock<N, FlipX, FlipY>(src, dst, W, H, tx, ty);
            for (; tx < tx1; ++tx)
              for (int i = 0; i < B; ++i) TransposePixel<N, FlipX, FlipY>(src, dst, W, H, tx, ty + i);
          }
        }
        for (; ty < ty1; ++ty)
          for (int64_t tx = tx0; tx < tx1; ++tx) TransposePixel<N, FlipX, FlipY>(src, dst, W, H, tx, ty);
      }
    }
  });
}

// States as MirrorPixels takes them; 1 and 3 reverse each row.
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

// Mirroring of row tables in place: pairs of rows (or the two halves of
// one) are exchanged, so nothing is read after it was written.
template <int N>
void MirrorInPlace(const PixelView& v, int state) {
  using P = Px<N>;
  const int64_t w = v.width, h = v.height;
  const bool reverse = state != 2, upsideDown = state != 1;
  const int64_t pairs = upsideDown ? (h + 1) / 2 : h;
  for (int64_t i = 0; i < pairs; ++i) {
    P* a = reinterpret_cast<P*>(v.Row(i));
    P* b = reinterpret_cast<P*>(v.Row(upsideDown ? h - 1 - i : i));
    if (a == b) {
      if (reverse) std::reverse(a, a + w);
      continue;
    }
    if (reverse) {
      for (int64_t x = 0; x < w; ++x) std::swap(a[x], b[w - 1 - x]);
    } else {
      std::swap_ranges(a, a + w, b);
    }
  }
}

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
  void operator()(const PixelView& s, const PixelView& d, int orientation) const {
    switch (orientation) {
      case 5: TransposeTiles<N, false, false>(s, d); break;
      case 6: TransposeTiles<N, false, true>(s, d); break;
      case 7: TransposeTiles<N, true, true>(s, d); break;
      case 8: TransposeTiles<N, true, false>(s, d); break;
    }
  }
};
template <int N>
struct MirrorFn {
  void operator()(const PixelView& s, const PixelView& d, int st) const { MirrorRows<N>(s, d, st); }
};
template <int N>
struct MirrorInPlaceFn {
  void operator()(const PixelView& v, int st) const { MirrorInPlace<N>(v, st); }
};

// Strided memory goes through OpenCV's flip, band by band: each band of the
// target reads one band of the source.
bool FlipStrided(const PixelView& src, const PixelView& dst, int state) {
  const int type = CV_8UC(src.bpp);
  const int code = state == 1 ? 1 : state == 2 ? 0 : -1;
  const cv::Mat in(int(src.height), int(src.width), type, src.data, size_t(src.stride));
  cv::Mat out(int(dst.height), int(dst.width), type, dst.data, size_t(dst.stride));
  // In place, bands would overwrite rows other bands still read.
  if (src.SameMemory(dst)) {
    cv::flip(in, out, code);
    return true;
  }
  const int64_t h = src.height;
  const bool upsideDown = code <= 0;
  vxpx::ForEachRowBand(h, src.RowBytes(), [&](int64_t y0, int64_t y1) {
    const cv::Range rows{int(y0), int(y1)};
    const cv::Range from = upsideDown ? cv::Range(int(h - y1), int(h - y0)) : rows;
    cv::Mat band = out.rowRange(rows);
    cv::flip(in.rowRange(from), band, code);
  });
  return true;
}

bool Fits(const PixelView& src, const PixelView& dst, bool swapped) {
  return src.bpp == dst.bpp && dst.width == (swapped ? src.height : src.width) &&
         dst.height == (swapped ? src.width : src.height);
}

// A row table whose rows are one run of memory, as a view without it.
PixelView WithoutRowTable(const PixelView& v) {
  if (!v.rows || !RowsAreOneRun(v, 0, v.height, v.width)) return v;
  return PixelView::Packed(v.Row(0), v.width, v.height, v.bpp);
}

}  // namespace

bool QuarterTurn(const PixelView& src, const PixelView& dst, int quarters) {
  // Counter-clockwise quarters as orientation codes.
  static const int kOrientation[] = {1, 8, 3, 6};
  if (quarters < 1 || quarters > 3) return false;
  return OrientPixels(src, dst, kOrientation[quarters]);
}

bool MirrorPixels(const PixelView& srcView, const PixelView& dstView, int state) {
  if (state < 1 || state > 3 || !Fits(srcView, dstView, false)) return false;
  if (srcView.Empty()) return true;
  if (!srcView.HasPixels() || !dstView.HasPixels() || !IsPixelSize(srcView.bpp)) return false;
  // Packed rows behind a row table take OpenCV's vector flip too.
  const PixelView src = WithoutRowTable(srcView), dst = WithoutRowTable(dstView);
  const bool strided = !src.rows && !dst.rows;
  if (strided && src.height <= INT32_MAX && src.width <= INT32_MAX / 8)
    return FlipStrided(src, dst, state);
  if (src.SameMemory(dst)) return ByPixelSize<MirrorInPlaceFn>(src.bpp, dst, state);
  return ByPixelSize<MirrorFn>(src.bpp, src, dst, state);
}

bool OrientPixels(const PixelView& src, const PixelView& dst, int orientation) {
  if (orientation < 1 || orientation > 8 || !Fits(src, dst, orientation >= 5)) return false;
  if (src.Empty()) return true;
  if (!src.HasPixels() || !dst.HasPixels()) return false;
  switch (orientation) {
    case 1:
      if (!IsPixelSize(src.bpp)) return false;
      if (!src.SameMemory(dst)) CopyPixels(src, 0, 0, dst, 0, 0, src.width, src.height);
      return true;
    case 2: return MirrorPixels(src, dst, 1);
    case 3: return MirrorPixels(src, dst, 3);
    case 4: return MirrorPixels(src, dst, 2);
    default: return ByPixelSize<TurnFn>(src.bpp, src, dst, orientation);
  }
}

bool RectInside(int64_t x, int64_t y, int64_t width, int64_t height, int64_t w, int64_t h) {
  return x >= 0 && y >= 0 && width >= 0 && height >= 0 && x <= w && y <= h &&
         width <= w - x && height <= h - y;
}

void CopyPixels(const PixelView& src, int64_t sx, int64_t sy, const PixelView& dst, int64_t dx,
                int64_t dy, int64_t cols, int64_t rows) {
  if (cols <= 0 || rows <= 0) return;
  const size_t bytes = size_t(cols) * size_t(src.bpp);
  // Rows that are one run of memory on both sides take one call a band
  // rather than one a row.
  const auto runs = [&](int64_t r0, int64_t count) {
    return RowsAreOneRun(src, sy + r0, count, cols) && RowsAreOneRun(dst, dy + r0, count, cols);
  };
  if (src.SameMemory(dst)) {
    // A region moved within one picture: bands on several threads would
    // write rows that others have still to read, so one pass, ordered so
    // that every row is read before it is written (memmove does the same
    // for one run).
    if (runs(0, rows)) {
      std::memmove(dst.Row(dy) + dx * dst.bpp, src.Row(sy) + sx * src.bpp, bytes * size_t(rows));
      return;
    }
    const bool upwards = dy > sy;
    for (int64_t i = 0; i < rows; ++i) {
      const int64_t r = upwards ? rows - 1 - i : i;
      std::memmove(dst.Row(dy + r) + dx * dst.bpp, src.Row(sy + r) + sx * src.bpp, bytes);
    }
    return;
  }
  vxpx::ForEachRowBand(rows, int64_t(bytes), [&](int64_t r0, int64_t r1) {
    if (runs(r0, r1 - r0)) {
      std::memmove(dst.Row(dy + r0) + dx * dst.bpp, src.Row(sy + r0) + sx * src.bpp,
                   size_t(r1 - r0) * bytes);
      return;
    }
    for (int64_t r = r0; r < r1; ++r)
      std::memmove(dst.Row(dy + r) + dx * dst.bpp, src.Row(sy + r) + sx * src.bpp, bytes);
  }, vxpx::kCopyParallelBytes);
}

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

}  // namespace vxpx
