// The video-layout conversions of ColorConverter: YUY2 and NV12 repacking and
// the colour conversions that go through a temporary YUY2 image.
#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/HostInfo.h"
#include "platform/ImagePrimitives.h"
#include "engutil/colour/ColorConverter.h"
#include "engutil/colour/ColorConverterVideoRows.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

struct FreeMalloced {
  void operator()(uint8_t* p) const { std::free(p); }
};
using MallocedBytes = std::unique_ptr<uint8_t, FreeMalloced>;

// width x height YUY2 pixels (stride 2 x width), 16-byte aligned; null
// after the message when the allocator fails.
MallocedBytes AllocateYUY2(int width, int height) {
  void* p = nullptr;
  const size_t bytes = size_t{2} * static_cast<size_t>(width) * static_cast<size_t>(height);
  if (const int rc = posix_memalign(&p, 16, bytes); rc != 0) {
    std::printf("memory alloc fail: %d\n", rc);
    return nullptr;
  }
  return MallocedBytes(static_cast<uint8_t*>(p));
}

// Both images usable: pointers set, sizes positive, each stride at least
// its row's bytes; anything else would be read or written through null or
// past the rows, so the conversion does nothing.
bool Usable(const uint8_t* src, int64_t srcStep, int64_t srcRow, const uint8_t* dst, int64_t dstStep, int64_t dstRow,
            int width, int height) {
  return src && dst && width > 0 && height > 0 && srcStep >= srcRow * width && dstStep >= dstRow * width;
}

// Eight pixels (four Y0 Cb Y1 Cr pairs) into BGR bytes at d: the image
// primitive's float steps, lane for lane in the same order, so the same
// bytes. Writes 26 bytes: the two past the eight pixels are the caller's
// to overwrite.
inline void EightYuy2PixelsToBgr(__m128i raw, uint8_t* d) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128 y0 = _mm_cvtepi32_ps(_mm_and_si128(raw, low));
  const __m128 y1 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(raw, 16), low));
  const __m128 half = _mm_set1_ps(128.0f);
  const __m128 cb = _mm_sub_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(raw, 8), low)), half);
  const __m128 cr = _mm_sub_ps(_mm_cvtepi32_ps(_mm_srli_epi32(raw, 24)), half);
  // The chroma terms are the same for both pixels of a pair.
  const __m128 blue = _mm_mul_ps(_mm_set1_ps(2.017f), cb);
  const __m128 greenCr = _mm_mul_ps(_mm_set1_ps(0.813f), cr);
  const __m128 greenCb = _mm_mul_ps(_mm_set1_ps(0.392f), cb);
  const __m128 red = _mm_mul_ps(_mm_set1_ps(1.596f), cr);
  __m128i b[2], g[2], r[2];
  const __m128 lumas[2] = {y0, y1};
  for (int k = 0; k < 2; ++k) {
    const __m128 l = _mm_mul_ps(_mm_set1_ps(1.164f), _mm_sub_ps(lumas[k], _mm_set1_ps(16.0f)));
    b[k] = _mm_cvtps_epi32(_mm_add_ps(l, blue));
    g[k] = _mm_cvtps_epi32(_mm_sub_ps(_mm_sub_ps(l, greenCr), greenCb));
    r[k] = _mm_cvtps_epi32(_mm_add_ps(l, red));
  }
  // Rounded first and saturated by the packs after: the same byte as the
  // primitive's clamp to [0, 255] before rounding (a value above 255 rounds
  // to 255 or more, one below 0 to 0 or less). Bytes: the four first pixels
  // of the pairs, then the four second ones.
  const __m128i blueGreen = _mm_packus_epi16(_mm_packs_epi32(b[0], b[1]), _mm_packs_epi32(g[0], g[1]));
  const __m128i reds = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_setzero_si128());
  const __m128i pairs = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));  // B G a pixel
  const __m128i redWords = _mm_unpacklo_epi8(reds, _mm_setzero_si128());
  const __m128i firsts = _mm_unpacklo_epi16(pairs, redWords);   // B G R 0: first pixels
  const __m128i seconds = _mm_unpackhi_epi16(pairs, redWords);  // second pixels
  // Pixels in order, two a 64-bit half, each half's two pixels then closed
  // up into its low six bytes.
  const __m128i lo = _mm_unpacklo_epi32(firsts, seconds);
  const __m128i hi = _mm_unpackhi_epi32(firsts, seconds);
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const int top = static_cast<int>(0xFF000000u);
  const __m128i second = _mm_set_epi32(0x0000FFFF, top, 0x0000FFFF, top);
  const __m128i a = _mm_or_si128(_mm_and_si128(lo, first), _mm_and_si128(_mm_srli_epi64(lo, 8), second));
  const __m128i c = _mm_or_si128(_mm_and_si128(hi, first), _mm_and_si128(_mm_srli_epi64(hi, 8), second));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), a);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 6), _mm_unpackhi_epi64(a, a));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), c);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 18), _mm_unpackhi_epi64(c, c));
}

// YUY2 rows into BGR24: whole groups of eight here while two bytes past the
// group still lie in the row, the rest of each row by the image primitive.
// The primitive's checks and answer where the fast form does not apply.
int Yuy2RowsToBgr(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  if (!src || !dst || width <= 0 || height <= 0 || (width & 1) || int64_t{srcStep} < 2 * int64_t{width} ||
      int64_t{dstStep} < 3 * int64_t{width})
    return ippiYCbCr422ToBGR_8u_C2C3R(src, srcStep, dst, dstStep, IppiSize{width, height});
  // The groups stop short of the last pixel, so every row keeps a tail:
  // sixteen pixels a group where the processor allows AVX2, then eight.
  static const bool wide = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2);
  const int wideGroups = wide ? (width - 1) / 16 : 0;
  const int groups = (width - 1 - 16 * wideGroups) / 8;
  const int done = 16 * wideGroups + 8 * groups;
  const int rest = width - done;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + int64_t{srcStep} * y;
    uint8_t* d = dst + int64_t{dstStep} * y;
    if (wideGroups > 0) Yuy2GroupsToBgrAvx2(s, d, wideGroups);
    for (int g = 0; g < groups; ++g)
      EightYuy2PixelsToBgr(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32 * wideGroups + 16 * g)),
                           d + 48 * wideGroups + 24 * g);
    const IppStatus status =
        ippiYCbCr422ToBGR_8u_C2C3R(s + 2 * done, srcStep, d + 3 * done, dstStep, IppiSize{rest, 1});
    if (status != ippStsNoErr) return status;
  }
  return ippStsNoErr;
}

}  // namespace

void ColorConverter::YUY2ToNV12(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  if (!Usable(src, srcStep, 2, dst, dstStep, 1, width, height)) return;
  uint8_t* chroma = dst + int64_t{dstStep} * height;
  for (int r = 0; r + 1 < height; r += 2) {
    const uint8_t* s0 = src + int64_t{srcStep} * r;
    const uint8_t* s1 = s0 + srcStep;
    uint8_t* y0 = dst + int64_t{dstStep} * r;
    uint8_t* y1 = y0 + dstStep;
    uint8_t* c = chroma + int64_t{dstStep} * (r / 2);
    for (int x = 0; x + 1 < width; x += 2) {
      const uint8_t* a = s0 + 2 * int64_t{x};
      const uint8_t* b = s1 + 2 * int64_t{x};
      y0[x] = a[0];
      y0[x + 1] = a[2];
      y1[x] = b[0];
      y1[x + 1] = b[2];
      c[x] = static_cast<uint8_t>((a[1] + b[1]) >> 1);
      c[x + 1] = static_cast<uint8_t>((a[3] + b[3]) >> 1);
    }
  }
}

namespace {

// The whole blocks of NV12 rows r and r + 1 into YUY2 rows.
void RepackNV12RowPair(const uint8_t* src, int srcStep, const uint8_t* chroma, uint8_t* dst, int dstStep, int width,
                       int r) {
  const uint8_t* y0 = src + int64_t{srcStep} * r;
  const uint8_t* y1 = y0 + srcStep;
  const uint8_t* c = chroma + int64_t{srcStep} * (r / 2);
  uint8_t* d0 = dst + int64_t{dstStep} * r;
  uint8_t* d1 = d0 + dstStep;
  int x = 0;
  // Sixteen pixels a step: Y and the Cb Cr pairs byte by byte are YUY2.
  for (; x + 16 <= width; x += 16) {
    const __m128i c16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
    const __m128i a16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + x));
    const __m128i b16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + 2 * int64_t{x}), _mm_unpacklo_epi8(a16, c16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + 2 * int64_t{x} + 16), _mm_unpackhi_epi8(a16, c16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + 2 * int64_t{x}), _mm_unpacklo_epi8(b16, c16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + 2 * int64_t{x} + 16), _mm_unpackhi_epi8(b16, c16));
  }
  for (; x + 1 < width; x += 2) {
    uint8_t* a = d0 + 2 * int64_t{x};
    uint8_t* b = d1 + 2 * int64_t{x};
    a[0] = y0[x];
    a[1] = c[x];
    a[2] = y0[x + 1];
    a[3] = c[x + 1];
    b[0] = y1[x];
    b[1] = c[x];
    b[2] = y1[x + 1];
    b[3] = c[x + 1];
  }
}

}  // namespace

void ColorConverter::NV12ToYUY2(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  if (!Usable(src, srcStep, 1, dst, dstStep, 2, width, height)) return;
  const uint8_t* chroma = src + int64_t{srcStep} * height;
  for (int r = 0; r + 1 < height; r += 2) RepackNV12RowPair(src, srcStep, chroma, dst, dstStep, width, r);
}

int ColorConverter::BGR24ToYUY2(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  return ippiBGRToYCbCr422_8u_C3C2R(src, srcStep, dst, dstStep, IppiSize{width, height});
}

int ColorConverter::YUY2ToBGR24(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  return Yuy2RowsToBgr(src, srcStep, dst, dstStep, width, height);
}

void ColorConverter::NV12ToBGR24(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  if (!Usable(src, srcStep, 1, dst, dstStep, 3, width, height)) return;
  // The temporary is one column wider for an odd width: the YUY2 converter
  // takes whole pairs only.
  const int pairsWidth = width + (width & 1);
  const int tempStep = 2 * pairsWidth;
  MallocedBytes temp = AllocateYUY2(pairsWidth, height);
  if (!temp) return;
  if (!(width & 1) && !(height & 1)) {
    // Whole blocks only: each pair of rows repacked into the temporary's
    // first two rows and converted from there while they are in cache (the
    // rest of the temporary is never touched).
    const uint8_t* chroma = src + int64_t{srcStep} * height;
    for (int r = 0; r < height; r += 2) {
      RepackNV12RowPair(src + int64_t{srcStep} * r, srcStep, chroma + int64_t{srcStep} * (r / 2), temp.get(),
                        tempStep, width, 0);
      Yuy2RowsToBgr(temp.get(), tempStep, dst + int64_t{dstStep} * r, dstStep, width, 2);
    }
    return;
  }
  NV12ToYUY2(src, srcStep, temp.get(), tempStep, width, height);

  // What the blocks left out: the odd last column and row. Y comes from the
  // luminance plane, the chroma pair from the nearest block (128, 128 when
  // the image has no whole block); the padding column repeats the last.
  const uint8_t* chroma = src + int64_t{srcStep} * height;
  const int blocksX = width / 2, blocksY = height / 2;
  auto fill = [&](int x, int y) {
    uint8_t* t = temp.get() + int64_t{tempStep} * y + 2 * int64_t{x};
    t[0] = src[int64_t{srcStep} * y + std::min(x, width - 1)];
    uint8_t cb = 128, cr = 128;
    if (blocksX > 0 && blocksY > 0) {
      const uint8_t* c = chroma + int64_t{srcStep} * std::min(y / 2, blocksY - 1) + 2 * std::min(x / 2, blocksX - 1);
      cb = c[0];
      cr = c[1];
    }
    t[(x & 1) ? -1 : 1] = cb;
    t[(x & 1) ? 1 : 3] = cr;
  };
  for (int y = 0; y < height; ++y) {
    const bool lastOddRow = (height & 1) && y == height - 1;
    for (int x = lastOddRow ? 0 : 2 * blocksX; x < pairsWidth; ++x) fill(x, y);
  }

  const int evenWidth = width & ~1;
  if (evenWidth > 0) Yuy2RowsToBgr(temp.get(), tempStep, dst, dstStep, evenWidth, height);
  if (width & 1) {
    // The last pair into a two-pixel column, its first pixel into the
    // destination's last column.
    std::unique_ptr<uint8_t[]> column(new uint8_t[size_t{6} * static_cast<size_t>(height)]);
    ippiYCbCr422ToBGR_8u_C2C3R(temp.get() + 2 * int64_t{evenWidth}, tempStep, column.get(), 6,
                               IppiSize{2, height});
    for (int y = 0; y < height; ++y)
      std::memcpy(dst + int64_t{dstStep} * y + 3 * int64_t{width - 1}, column.get() + 6 * int64_t{y}, 3);
  }
}

void ColorConverter::BGR24ToNV12(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  if (!Usable(src, srcStep, 3, dst, dstStep, 1, width, height)) return;
  MallocedBytes temp = AllocateYUY2(width, height);
  if (!temp) return;
  // The repacking reads whole blocks only: an odd last column is not
  // converted (the converter takes whole pairs), and an image one column
  // wide has nothing to repack.
  const int evenWidth = width & ~1;
  if (evenWidth == 0 ||
      ippiBGRToYCbCr422_8u_C3C2R(src, srcStep, temp.get(), 2 * width, IppiSize{evenWidth, height}) != ippStsNoErr)
    return;
  YUY2ToNV12(temp.get(), 2 * width, dst, dstStep, width, height);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
