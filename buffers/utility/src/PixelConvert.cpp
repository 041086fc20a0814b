/*
 * Converts pictures between pixels of 1, 2, 3, 4, 6 and 8 bytes, swaps the first and third
 * channels in place, and moves samples between interleaved rows and separate planes. ConvertPixels
 * looks up one row function by source and target size in a table built at compile time, then runs
 * it over bands of rows. Pairs with a simple byte relation have their own loops; the others pass
 * through four channel values at 16-bit scale, filled by Load and written by Store. The bands may
 * run on several threads, so a row function must touch nothing but its own rows.
 */
#include "PixelConvert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "buffers/RowBands.h"

namespace vxbu {
namespace {

// Channel values travel at 16-bit scale; 8-bit values are v << 8.
constexpr bool IsGrey(int b) { return b <= 2; }
constexpr bool HasAlpha(int b) { return b == 4 || b == 8; }

// Goes through memcpy because a sample may sit at an odd address, where a direct 16-bit read would
// be undefined.
inline uint32_t Read16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Write16(uint8_t* p, uint32_t v) {
  const uint16_t w = uint16_t(v);
  std::memcpy(p, &w, 2);
}

// Widens one pixel to four channels at 16-bit scale. Grey is repeated in the three colour
// channels, and a pixel without alpha counts as fully opaque, 0xFFFF.
template <int B>
inline void Load(const uint8_t* s, uint32_t c[4]) {
  if constexpr (B == 1) {
    c[0] = c[1] = c[2] = uint32_t(s[0]) << 8;
    c[3] = 0xFFFF;
  } else if constexpr (B == 2) {
    // Two-byte grey is taken as 12-bit: 4095 becomes 65520. A sample of 4096 or more would pass 16
    // bits after the shift, so it is held at 65535.
    c[0] = c[1] = c[2] = std::min<uint32_t>(Read16(s) << 4, 0xFFFF);
    c[3] = 0xFFFF;
  } else if constexpr (B == 3 || B == 4) {
    for (int k = 0; k < 3; ++k) c[k] = uint32_t(s[k]) << 8;
    c[3] = B == 4 ? uint32_t(s[3]) << 8 : 0xFFFF;
  } else {
    for (int k = 0; k < 3; ++k) c[k] = Read16(s + 2 * k);
    c[3] = B == 8 ? Read16(s + 6) : 0xFFFF;
  }
}

// The reverse of Load, dropping low bits without rounding. Grey targets take channel 0 alone, with
// no weighting of the three colours; alpha is written only when the target pixel has room for it.
template <int B>
inline void Store(const uint32_t c[4], uint8_t* d) {
  if constexpr (B == 1) {
    d[0] = uint8_t(c[0] >> 8);
  } else if constexpr (B == 2) {
    Write16(d, c[0] >> 4);
  } else if constexpr (B == 3 || B == 4) {
    for (int k = 0; k < B; ++k) d[k] = uint8_t(c[k] >> 8);
  } else {
    for (int k = 0; k < B / 2; ++k) Write16(d + 2 * k, c[k]);
  }
}

// BGR to BGRA four pixels at a time; returns the pixels done. Each step
// reads 16 bytes of which it uses 12, so it stops while that many remain.
__attribute__((target("ssse3"))) int64_t BgrToBgraSsse3(const uint8_t* s, uint8_t* d, int64_t n) {
  // An index of -1 makes the shuffle write a zero byte, which leaves the fourth byte of each pixel
  // clear for the OR with alpha.
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  int64_t i = 0;
  // Six pixels are 18 bytes, enough for the 16-byte read; five would be 15 and read past the row.
  // With n = 9 one step runs, 4 is returned, and the caller's loop does the other five.
  for (; i + 6 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                     _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
  }
  return i;
}

// BgrToBgraSsse3 is compiled for SSSE3 whatever the build flags, so it must be called only when
// this is true; elsewhere it would stop on an illegal instruction.
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

// Converts n pixels of S bytes to D bytes. The two rows must not overlap: a widening loop would
// overwrite source pixels that it has yet to read.
template <int S, int D>
void ConvertRow(const uint8_t* s, uint8_t* d, int64_t n) {
  if constexpr (S == D) {
    std::memcpy(d, s, size_t(n) * S);
  } else if constexpr (S == 3 && D == 4) {
    // The common BGR to BGRA case: vectors where the processor has them,
    // the plain loop for the rest (and the tail).
    const int64_t done = kHasSsse3 ? BgrToBgraSsse3(s, d, n) : 0;
    for (int64_t i = done; i < n; ++i) {
      // The first byte goes into the lowest bits, so on this little-endian platform bytes 10, 20,
      // 30 are stored as 10, 20, 30, 255.
      const uint32_t v = uint32_t(s[3 * i]) | uint32_t(s[3 * i + 1]) << 8 |
                         uint32_t(s[3 * i + 2]) << 16 | 0xFF000000u;
      std::memcpy(d + 4 * i, &v, 4);
    }
  } else if constexpr ((S == 4 && D == 8) || (S == 3 && D == 6)) {
    for (int64_t i = 0; i < n * S; ++i) Write16(d + 2 * i, uint32_t(s[i]) << 8);
  } else if constexpr ((S == 8 && D == 4) || (S == 6 && D == 3)) {
    // The high byte of a little-endian sample is its second one. This undoes the widening above
    // exactly: 200 becomes 51200 and comes back as 200.
    for (int64_t i = 0; i < n * D; ++i) d[i] = s[2 * i + 1];
  } else {
    for (int64_t i = 0; i < n; ++i) {
      uint32_t c[4];
      Load<S>(s + i * S, c);
      // Grey going to a format with alpha becomes the alpha, over black: a one-byte 200 turns into
      // the four bytes 0, 0, 0, 200. Three- and six-byte targets keep it as colour.
      if constexpr (IsGrey(S) && HasAlpha(D)) {
        c[3] = c[0];
        c[0] = c[1] = c[2] = 0;
      }
      Store<D>(c, d + i * D);
    }
  }
}

using RowFn = void (*)(const uint8_t*, uint8_t*, int64_t);

// The position in this list is the index into both dimensions of kRowFns, so the list, SizeIndex
// and the sixes in the table types have to change together.
constexpr int kSizes[] = {1, 2, 3, 4, 6, 8};

int SizeIndex(int bpp) {
  for (int i = 0; i < 6; ++i)
    if (kSizes[i] == bpp) return i;
  return -1;
}

template <int S, size_t... I>
constexpr std::array<RowFn, 6> RowFnsFrom(std::index_sequence<I...>) {
  return {&ConvertRow<S, kSizes[I]>...};
}
template <size_t... I>
constexpr std::array<std::array<RowFn, 6>, 6> RowFnTable(std::index_sequence<I...>) {
  return {RowFnsFrom<kSizes[I]>(std::make_index_sequence<6>())...};
}
// Indexed as [source][target]: three bytes to four is kRowFns[2][3], which is ConvertRow<3, 4>.
constexpr auto kRowFns = RowFnTable(std::make_index_sequence<6>());

// Both samples are read before either is written, so the swap works in place. A fourth channel is
// left alone.
template <typename Sample>
void SwapChannels02(const PixelView& v) {
  vxpx::ForEachRowBand(v.height, v.width * v.bpp, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* row = v.Row(y);
      for (int64_t x = 0; x < v.width; ++x) {
        Sample a, b;
        uint8_t* p = row + x * v.bpp;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + 2 * sizeof(Sample), sizeof b);
        std::memcpy(p, &b, sizeof b);
        std::memcpy(p + 2 * sizeof(Sample), &a, sizeof a);
      }
    }
  });
}

// Moves samples between interleaved rows and planes; `toPlanes` picks the
// direction.
bool MovePlanes(const PixelView& v, uint8_t* const* planes, bool toPlanes) {
  // Pixel sizes without separate colour channels are refused, and every plane pointer is checked
  // before the first sample moves, so a refusal leaves the data untouched.
  if (!planes || (v.bpp != 3 && v.bpp != 4 && v.bpp != 6 && v.bpp != 8)) return false;
  const int sample = v.bpp >= 6 ? 2 : 1;
  const int channels = v.bpp / sample;
  for (int c = 0; c < channels; ++c)
    if (!planes[c]) return false;
  vxpx::ForEachRowBand(v.height, v.width * v.bpp, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* row = v.Row(y);
      for (int c = 0; c < channels; ++c) {
        // Planes are packed, with no padding between rows: at width 100 and two-byte samples, row
        // 2 starts at byte 400.
        uint8_t* plane = planes[c] + y * v.width * sample;
        for (int64_t x = 0; x < v.width; ++x) {
          uint8_t* interleaved = row + x * v.bpp + c * sample;
          if (toPlanes)
            std::memcpy(plane + x * sample, interleaved, size_t(sample));
          else
            std::memcpy(interleaved, plane + x * sample, size_t(sample));
        }
      }
    }
  });
  return true;
}

}  // namespace

// Both pictures must have the same width and height. An empty picture succeeds before the memory
// is looked at, so it needs no pixels behind it.
bool ConvertPixels(const PixelView& src, const PixelView& dst) {
  const int si = SizeIndex(src.bpp), di = SizeIndex(dst.bpp);
  if (si < 0 || di < 0 || src.width != dst.width || src.height != dst.height) return false;
  if (src.Empty()) return true;
  if (!src.HasPixels() || !dst.HasPixels()) return false;
  const RowFn fn = kRowFns[size_t(si)][size_t(di)];
  // The wider of the two pixels stands for the work in a row when the bands are sized.
  vxpx::ForEachRowBand(src.height, src.width * std::max(src.bpp, dst.bpp), [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) fn(src.Row(y), dst.Row(y), src.width);
  });
  return true;
}

bool SwapRedBlue(const PixelView& view) {
  if (!view.HasPixels() && !view.Empty()) return false;
  switch (view.bpp) {
    case 3:
    case 4: SwapChannels02<uint8_t>(view); return true;
    case 6:
    case 8: SwapChannels02<uint16_t>(view); return true;
    default: return false;
  }
}

bool SplitPlanes(const PixelView& src, uint8_t* const* planes) { return MovePlanes(src, planes, true); }
bool JoinPlanes(uint8_t* const* planes, const PixelView& dst) { return MovePlanes(dst, planes, false); }

}  // namespace vxbu
