// ProPhoto BGRA64 to and from the engine's YCC planes. Y, Cb and Cr come from
// the scaled gamma table in single precision; the way back indexes the merge
// table with Y + 2 (Cb - 16384), Y - (Cr - 16384) and Y + (Cr - 16384), which
// are twice the scaled gamma values of blue, green and red.
#include <emmintrin.h>

#include <algorithm>

#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorPixels.h"
#include "photo/colour/ColorRows.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Gives the single pixels the range StoreYccQuad gives four, and keeps the inverse's indices
// inside the 32768 entries of the merge table.
int16_t Clamp15(int32_t v) { return static_cast<int16_t>(std::clamp(v, 0, 32767)); }

// Four pixels' Y, Cb or Cr kept within 0 ... 32767 (saturation to 16 bits,
// then the floor at 0) and stored.
void StoreYccQuad(int16_t* out, __m128i v) {
  // Packing v with itself puts the four results in the low half, the part that is stored. The
  // store needs no alignment and writes exactly four columns, so the last group stays within
  // width.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_max_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128()));
}

// Four pixels at a time with the arithmetic of the single ones, so every
// column gives the same bits; the table reads stay scalar.
template <bool kLuma, typename Source>
void ForwardYCCRows(Source src, int16_t* Y, int16_t* Cb, int16_t* Cr, int width, int height, int yccStride, int index,
                int count) {
  // A count below 1 would step no row forward: the row loop would not end.
  if (count < 1) return;
  // Entries run from 0 to 16383.5, so green plus red is at most 32767, the largest value a plane
  // holds. The tables must be filled first: zero entries would turn every pixel black.
  const float* scaled = ColorTables::ProPhotoRGBGammaEncodeTableScaled;
  const __m128 minusHalf = _mm_set1_ps(-0.5f);
  // Shifts signed chroma to the middle of the plane's range. It is added as an integer after the
  // rounding, so the rounding acts on the colour difference itself, in both loops alike.
  const __m128i centre = _mm_set1_epi32(16384);
  // Calls with one count and the indices 0 to count - 1 share out the rows without overlap: with
  // count 4, index 1 takes rows 1, 5, 9 and so on.
  for (int y = index; y < height; y += count) {
    const uint16_t* s = src(y);
    // yccStride counts 16-bit elements, while srcStride is in bytes. The product needs 64 bits:
    // 40000 rows of 60000 elements would overflow an int.
    const int64_t row = int64_t{y} * yccStride;
    int x = 0;
    // s advances 16 elements, which is four BGRA pixels, and alpha is not read. With width 10 this
    // loop converts columns 0 to 7 and hands s, now at column 8, to the tail.
    for (; x + 4 <= width; x += 4, s += 16) {
      const __m128 b = _mm_setr_ps(scaled[s[0]], scaled[s[4]], scaled[s[8]], scaled[s[12]]);
      const __m128 g = _mm_setr_ps(scaled[s[1]], scaled[s[5]], scaled[s[9]], scaled[s[13]]);
      const __m128 r = _mm_setr_ps(scaled[s[2]], scaled[s[6]], scaled[s[10]], scaled[s[14]]);
      const __m128 sum = _mm_add_ps(g, r);
      // The chroma forms pass a null Y, so this store must not be compiled for them.
      if constexpr (kLuma) StoreYccQuad(Y + row + x, _mm_cvtps_epi32(sum));
      StoreYccQuad(Cb + row + x, _mm_add_epi32(_mm_cvtps_epi32(_mm_add_ps(b, _mm_mul_ps(sum, minusHalf))), centre));
      StoreYccQuad(Cr + row + x, _mm_add_epi32(_mm_cvtps_epi32(_mm_sub_ps(r, g)), centre));
    }
    for (; x < width; ++x, s += 4) {
      const float b = scaled[s[0]], g = scaled[s[1]], r = scaled[s[2]];
      const float sum = g + r;
      if constexpr (kLuma) Y[row + x] = Clamp15(color_pixels::RoundToInt(sum));
      // Full-scale blue alone has b = 16383.5, which rounds to the even 16384; the centre makes it
      // 32768 and the clamp 32767. For grey, b equals half of sum and Cb is 16384.
      Cb[row + x] = Clamp15(color_pixels::RoundToInt(b + sum * -0.5f) + 16384);
      Cr[row + x] = Clamp15(color_pixels::RoundToInt(r - g) + 16384);
    }
  }
}

}  // namespace

void ColorConvert::ConvertProPhotoRGBBGRA64ToYCC(const uint16_t* src, int16_t* Y, int16_t* Cb, int16_t* Cr, int width,
                                                 int height, int srcStride, int yccStride, int index, int count) {
  ForwardYCCRows<true>(color_rows::Rows(src, srcStride), Y, Cb, Cr, width, height, yccStride, index, count);
}

// Row y is read through srcRows[y], so the rows need not be contiguous, but each one visited needs
// a valid pointer.
void ColorConvert::ConvertProPhotoRGBBGRA64ChunkToYCC(const uint16_t* const* srcRows, int16_t* Y, int16_t* Cb,
                                                      int16_t* Cr, int width, int height, int yccStride, int index,
                                                      int count) {
  ForwardYCCRows<true>(color_rows::Rows(srcRows), Y, Cb, Cr, width, height, yccStride, index, count);
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToYCCChroma(const uint16_t* src, int16_t* Cb, int16_t* Cr, int width,
                                                       int height, int srcStride, int yccStride, int index, int count) {
  ForwardYCCRows<false>(color_rows::Rows(src, srcStride), nullptr, Cb, Cr, width, height, yccStride, index, count);
}

void ColorConvert::ConvertProPhotoRGBBGRA64ChunkToYCCChroma(const uint16_t* const* srcRows, int16_t* Cb, int16_t* Cr,
                                                            int width, int height, int yccStride, int index,
                                                            int count) {
  ForwardYCCRows<false>(color_rows::Rows(srcRows), nullptr, Cb, Cr, width, height, yccStride, index, count);
}

void ColorConvert::ConvertYCCToProPhotoRGBBGRA64(const int16_t* Y, const int16_t* Cb, const int16_t* Cr, uint16_t* dst,
                                                 int width, int height, int yccStride, int dstStride, int index,
                                                 int count) {
  // A count below 1 would step no row forward: the row loop would not end.
  if (count < 1) return;
  const uint16_t* merge = ColorTables::ProPhotoRGBGammaDecodeTableMerge;
  const auto out = color_rows::Rows(dst, dstStride);
  for (int y = index; y < height; y += count) {
    uint16_t* d = out(y);
    const int64_t row = int64_t{y} * yccStride;
    for (int x = 0; x < width; ++x, d += 4) {
      // Full-scale green alone is stored as Y 16384, Cb 8192, Cr 0, so cb is -8192 and cr -16384.
      // Blue and red then index 0, and green 32768, clamped to 32767, which decodes to 65535.
      const int32_t l = Y[row + x], cb = Cb[row + x] - 16384, cr = Cr[row + x] - 16384;
      d[0] = merge[Clamp15(l + 2 * cb)];
      d[1] = merge[Clamp15(l - cr)];
      d[2] = merge[Clamp15(l + cr)];
      // The planes carry no alpha, so a round trip makes every pixel opaque.
      d[3] = 65535;
    }
  }
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToYCCMultiThread(const uint16_t* src, int16_t* Y, int16_t* Cb, int16_t* Cr,
                                                            int width, int height, int srcStride, int yccStride) {
  // The lambda captures the arguments by reference, so it must not be called after this function
  // has returned.
  RunJob(kJobProPhotoToYCC, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    p.SetYCCPlanes(Y, Cb, Cr, yccStride);
  });
}

void ColorConvert::ConvertProPhotoRGBBGRA64ChunkToYCCMultiThread(const uint16_t* const* srcRows, int16_t* Y,
                                                                 int16_t* Cb, int16_t* Cr, int width, int height,
                                                                 int yccStride) {
  RunJob(kJobProPhotoChunkToYCC, width, height, [&](ColorConvertThreadParam& p) {
    p.ppSrcRows = srcRows;
    p.SetYCCPlanes(Y, Cb, Cr, yccStride);
  });
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToYCCChromaMultiThread(const uint16_t* src, int16_t* Cb, int16_t* Cr,
                                                                  int width, int height, int srcStride, int yccStride) {
  // The luma plane is null here, so the job must be a chroma one, which does not write Y.
  RunJob(kJobProPhotoToYCCChroma, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    p.SetYCCPlanes(nullptr, Cb, Cr, yccStride);
  });
}

void ColorConvert::ConvertProPhotoRGBBGRA64ChunkToYCCChromaMultiThread(const uint16_t* const* srcRows, int16_t* Cb,
                                                                       int16_t* Cr, int width, int height,
                                                                       int yccStride) {
  RunJob(kJobProPhotoChunkToYCCChroma, width, height, [&](ColorConvertThreadParam& p) {
    p.ppSrcRows = srcRows;
    p.SetYCCPlanes(nullptr, Cb, Cr, yccStride);
  });
}

void ColorConvert::ConvertYCCToProPhotoRGBBGRA64MultiThread(const int16_t* Y, const int16_t* Cb, const int16_t* Cr,
                                                            uint16_t* dst, int width, int height, int yccStride,
                                                            int dstStride) {
  // The planes are the input here and dst the output, with dstStride in bytes and yccStride in
  // elements.
  RunJob(kJobYCCToProPhoto, width, height, [&](ColorConvertThreadParam& p) {
    p.SetYCCPlanes(Y, Cb, Cr, yccStride);
    p.SetDestination(dst, dstStride);
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
