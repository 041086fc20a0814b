// Layout conversions and the 8-bit plane helpers: no colour change.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "engutil/colour/ColorConverter.h"
#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorRows.h"

namespace photo {
// Splits packed four-channel pixels into three 8-bit planes, writes such planes back under a mask,
// pads planes at their right and bottom edges, and halves them by averaging. The split and merge
// methods only gather the plane pointers and a row accessor, built from a base and stride or from
// an array of row pointers, and hand them to the templates ToPlanar and FromPlanarMasked, which
// handle the channel width through High and Put. No method here reads or writes a member of the
// converter. PadBuffer can supply the edge pixels that the halving reads beyond the nominal size.
inline namespace VX_PHOTO_NS {

namespace {

uint8_t High(uint8_t v) { return v; }
// Truncates instead of rounding, so 0x12FF gives 0x12. Put relies on this: the byte taken here is
// exactly the one it replaces.
uint8_t High(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// An 8-bit value into a channel: the whole byte, or the high byte of a
// 16-bit channel, whose low byte stays.
void Put(uint8_t& channel, uint8_t v) { channel = v; }
// Keeping the low byte makes an unedited round trip exact: 0x1234 is split to 0x12, and putting
// 0x12 back gives 0x1234 again, while putting 0xAB gives 0xAB34.
void Put(uint16_t& channel, uint8_t v) { channel = static_cast<uint16_t>((channel & 0x00FF) | (v << 8)); }

// `src(y)` yields the pointer to row y, so one loop serves strided images and row-pointer chunks,
// 8-bit and 16-bit alike. Channel c of a pixel goes to planes[c]; the fourth channel is not read.
// The planes share one stride, counted in bytes.
template <typename Source>
void ToPlanar(Source src, uint8_t* const planes[3], int width, int height, int planeStride) {
  for (int y = 0; y < height; ++y) {
    const auto* s = src(y);
    // Widened before the multiply: row 50000 of a plane with stride 50000 starts at 2,500,000,000,
    // past the range of a 32-bit int.
    const int64_t row = int64_t{y} * planeStride;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) planes[c][row + x] = High(s[4 * x + c]);
  }
}

// The mask is a switch and not a weight: a nonzero byte, be it 1 or 255, replaces the three colour
// channels, and a zero leaves the pixel as it was. The fourth channel keeps its value in either
// case. The mask has a stride of its own but starts at the same top left pixel as the planes.
template <typename Destination>
void FromPlanarMasked(Destination dst, const uint8_t* mask, int maskStride, const uint8_t* const planes[3], int width,
                      int height, int planeStride) {
  for (int y = 0; y < height; ++y) {
    auto* d = dst(y);
    const uint8_t* m = mask + int64_t{y} * maskStride;
    const int64_t row = int64_t{y} * planeStride;
    for (int x = 0; x < width; ++x)
      if (m[x])
        for (int c = 0; c < 3; ++c) Put(d[4 * x + c], planes[c][row + x]);
  }
}

}  // namespace

// plane0 receives channel 0, which is blue in BGRA order, followed by green and red. The unnamed
// int is ignored.
void ColorConvert::ConvertBGRA32ToPlanarRGB(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width, int height,
                                            int planeStride, int, const uint8_t* src, int srcStride) {
  uint8_t* const planes[3] = {plane0, plane1, plane2};
  ToPlanar(color_rows::Rows(src, srcStride), planes, width, height, planeStride);
}

void ColorConvert::ConvertBGRA32ChunkToPlanarRGB(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width,
                                                 int height, int planeStride, int, const uint8_t* const* srcRows) {
  uint8_t* const planes[3] = {plane0, plane1, plane2};
  ToPlanar(color_rows::Rows(srcRows), planes, width, height, planeStride);
}

// The planes get the high bytes only. The low bytes remain in the image, where
// ConvertPlanarRGBToBGRA64WithMask expects to find them when it merges.
void ColorConvert::ConvertBGRA64ToPlanarRGB(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width, int height,
                                            int planeStride, const uint16_t* src, int srcStride) {
  uint8_t* const planes[3] = {plane0, plane1, plane2};
  ToPlanar(color_rows::Rows(src, srcStride), planes, width, height, planeStride);
}

void ColorConvert::ConvertBGRA64ChunkToPlanarRGB(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width,
                                                 int height, int planeStride, const uint16_t* const* srcRows) {
  uint8_t* const planes[3] = {plane0, plane1, plane2};
  ToPlanar(color_rows::Rows(srcRows), planes, width, height, planeStride);
}

void ColorConvert::ConvertPlanarRGBToBGRA32WithMask(uint8_t* dst, int dstStride, const uint8_t* mask, int maskStride,
                                                    const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                                                    int width, int height, int planeStride) {
  const uint8_t* const planes[3] = {plane0, plane1, plane2};
  FromPlanarMasked(color_rows::Rows(dst, dstStride), mask, maskStride, planes, width, height, planeStride);
}

void ColorConvert::ConvertPlanarRGBToBGRA32ChunkWithMask(uint8_t* const* dstRows, const uint8_t* mask, int maskStride,
                                                         const uint8_t* plane0, const uint8_t* plane1,
                                                         const uint8_t* plane2, int width, int height,
                                                         int planeStride) {
  const uint8_t* const planes[3] = {plane0, plane1, plane2};
  FromPlanarMasked(color_rows::Rows(dstRows), mask, maskStride, planes, width, height, planeStride);
}

// dst is read as well as written, since a replaced channel keeps its low byte, so it must already
// hold the image.
void ColorConvert::ConvertPlanarRGBToBGRA64WithMask(uint16_t* dst, int dstStride, const uint8_t* mask, int maskStride,
                                                    const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                                                    int width, int height, int planeStride) {
  const uint8_t* const planes[3] = {plane0, plane1, plane2};
  FromPlanarMasked(color_rows::Rows(dst, dstStride), mask, maskStride, planes, width, height, planeStride);
}

void ColorConvert::ConvertPlanarRGBToBGRA64ChunkWithMask(uint16_t* const* dstRows, const uint8_t* mask, int maskStride,
                                                         const uint8_t* plane0, const uint8_t* plane1,
                                                         const uint8_t* plane2, int width, int height,
                                                         int planeStride) {
  const uint8_t* const planes[3] = {plane0, plane1, plane2};
  FromPlanarMasked(color_rows::Rows(dstRows), mask, maskStride, planes, width, height, planeStride);
}

// The layout loops are the engine utility library's, which every engine
// shares.
void ColorConvert::ConvertBGRA64ToBGRA32(const uint16_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                         int height) {
  engutil::ColorConverter::BGRA64ToBGRA32(src, srcStride, dst, dstStride, width, height);
}

void ColorConvert::ConvertBGRA32ToBGRA64(const uint8_t* src, int srcStride, uint16_t* dst, int dstStride, int width,
                                         int height) {
  engutil::ColorConverter::BGRA32ToBGRA64(src, srcStride, dst, dstStride, width, height);
}

void ColorConvert::ConvertBGRA32ToBGR24(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                        int height) {
  engutil::ColorConverter::BGRA32ToBGR24(src, srcStride, dst, dstStride, width, height);
}

void ColorConvert::ConvertBGR24ToBGRA32(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                        int height) {
  engutil::ColorConverter::BGR24ToBGRA32(src, srcStride, dst, dstStride, width, height);
}

// Extends the image by repeating its edge, so that code working in whole blocks or on pairs of
// rows finds image values there. With width 5, stride 8, height 3 and paddedHeight 4, columns 5 to
// 7 take column 4, and row 3 becomes a copy of row 2. Each plane needs room for stride x
// paddedHeight bytes.
void ColorConvert::PadBuffer(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2, int width, int stride, int height,
                             int paddedHeight) {
  // Without a column or a row the pixel repeated would be read before the
  // row or the plane.
  if (width <= 0 || height <= 0) return;
  for (uint8_t* plane : {plane0, plane1, plane2}) {
    // Columns come first: the rows added below copy `stride` bytes of the last row and so take
    // over its right padding too.
    if (width < stride)
      for (int y = 0; y < height; ++y) {
        uint8_t* row = plane + int64_t{y} * stride;
        std::fill(row + width, row + stride, row[width - 1]);
      }
    const uint8_t* last = plane + int64_t{height - 1} * stride;
    // A paddedHeight at or below height adds no row.
    for (int y = height; y < paddedHeight; ++y) std::memcpy(plane + int64_t{y} * stride, last, size_t(stride));
  }
}

// Each output byte is the rounded mean of a 2 x 2 square. Work goes in groups of 16 source bytes,
// so the width is rounded up: width 20 reads 32 bytes of a source row and writes 16, and both
// buffers must have that room. The loads are aligned ones, so src must lie on a 16-byte boundary
// and srcStride must be a multiple of 16.
void ColorConvert::BilinearDownscaleToHalf(const uint8_t* src, uint8_t* dst, int width, int height, int srcStride,
                                           int dstStride) {
  const int groups = (width + 15) / 16;
  const __m128i low = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
  // An odd height still gets its last output row: height 5 runs k = 0, 1, 2, and the last pass
  // reads source rows 4 and 5. Row 5 must therefore exist, for instance as padding made by
  // PadBuffer.
  for (int k = 0; 2 * k < height; ++k) {
    const uint8_t* a = src + int64_t{2 * k} * srcStride;
    const uint8_t* b = a + srcStride;
    uint8_t* d = dst + int64_t{k} * dstStride;
    for (int g = 0; g < groups; ++g) {
      const __m128i ra = _mm_load_si128(reinterpret_cast<const __m128i*>(a + 16 * g));
      const __m128i rb = _mm_load_si128(reinterpret_cast<const __m128i*>(b + 16 * g));
      // Eight 16-bit sums of column pairs per row: even bytes plus odd ones.
      const __m128i sa = _mm_add_epi16(_mm_and_si128(ra, low), _mm_srli_epi16(ra, 8));
      const __m128i sb = _mm_add_epi16(_mm_and_si128(rb, low), _mm_srli_epi16(rb, 8));
      // Four bytes sum to at most 1020, so the 16-bit lanes cannot overflow. Adding 2 before the
      // shift rounds halves up: 10, 11, 11, 12 give 46 >> 2 = 11, and 1, 1, 0, 0 give 1.
      const __m128i mean = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sa, sb), two), 2);
      // The means are at most 255, so the pack does not saturate. Only its low eight bytes are
      // stored, which asks no alignment of dst.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * g), _mm_packus_epi16(mean, mean));
    }
  }
}

// Scalar form of BilinearDownscaleToHalf, giving the same bytes for the same arguments. It makes
// no alignment demand on src, but an odd height still needs the extra source row.
void ColorConvert::BilinearDownscaleToHalf_c(const uint8_t* src, uint8_t* dst, int width, int height, int srcStride,
                                             int dstStride) {
  // Rounded up to whole groups so that both forms fill the same bytes: width 20 gives 16 outputs,
  // not 10.
  const int outWidth = (width + 15) / 16 * 8;
  for (int k = 0; 2 * k < height; ++k) {
    const uint8_t* a = src + int64_t{2 * k} * srcStride;
    const uint8_t* b = a + srcStride;
    uint8_t* d = dst + int64_t{k} * dstStride;
    for (int j = 0; j < outWidth; ++j) d[j] = uint8_t((a[2 * j] + a[2 * j + 1] + b[2 * j] + b[2 * j + 1] + 2) >> 2);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
