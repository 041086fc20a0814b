// sRGB to and from linear ProPhoto RGB (the matrices of ColorPixels.h), and
// the ProPhoto transfer curve.
//
// Single precision. Where a curve is read at a computed index, the index is
// formed in single precision exactly as written and rounded to nearest, halves
// to even.
#include <emmintrin.h>

#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorPixels.h"
#include "photo/colour/ColorRows.h"

namespace photo {
// Converts pixels between 8-bit sRGB and 16-bit ProPhoto RGB, and applies or removes the ProPhoto
// gamma, by reading curves from the static tables of ColorTables. Some methods loop over the image
// on the spot; those that call RunJob only describe the work, and the job bodies call back the
// matching Row or RowChunk method for a worker's block of rows. The tables must be filled before a
// curve is read. Colours stand in blue, green, red order, in pixels and in plane arrays alike.
inline namespace VX_PHOTO_NS {

namespace {

using T = ColorTables;

// Takes linear samples; no gamma is decoded first. With four destination channels alpha is cut to
// its high byte, 65535 to 255; with three it is dropped.
template <int kDstChannels, typename Source, typename Destination>
void ProPhotoToSRGB(Source src, Destination dst, int width, int height) {
  color_rows::EachPixel<4, kDstChannels>(src, dst, width, 0, height, [](const uint16_t* s, uint8_t* d) {
    color_pixels::LinearToSRGB(s[0], s[1], s[2], d);
    if constexpr (kDstChannels == 4) d[3] = static_cast<uint8_t>(s[3] >> 8);
  });
}

// rint(v x scale / 65535) in single precision for four 16-bit values (one
// BGRA64 pixel), into a decode-table index each.
__m128i DecodeIndices(const uint16_t* pixel, __m128 scale) {
  // Loads exactly the 8 bytes of one pixel, so the last pixel of a row reads nothing past it.
  // Interleaving with zeros widens the unsigned samples to the signed 32-bit integers that the
  // float conversion takes; 65535 would otherwise count as negative.
  const __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel)), _mm_setzero_si128());
  // Multiply first, then divide: folding scale / 65535 into one factor would round differently and
  // could select a neighbouring table entry.
  const __m128 t = _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(v), scale), _mm_set1_ps(65535.0f));
  return _mm_cvtps_epi32(t);
}

// Only the indices are computed four at a time; the table is read one channel at a time, as SSE2
// has no gather. The index of the alpha lane is ignored and alpha is copied. A pixel's colours are
// read before they are overwritten, so s and d may be the same row.
void DecodeGammaPixels(const uint16_t* s, uint16_t* d, int width, float decodeScale) {
  const __m128 scale = _mm_set1_ps(decodeScale);
  // _mm_store_si128 requires this alignment.
  alignas(16) int32_t index[4];
  for (int x = 0; x < width; ++x, s += 4, d += 4) {
    _mm_store_si128(reinterpret_cast<__m128i*>(index), DecodeIndices(s, scale));
    d[0] = T::ProPhotoRGBGammaDecodeTable[index[0]];
    d[1] = T::ProPhotoRGBGammaDecodeTable[index[1]];
    d[2] = T::ProPhotoRGBGammaDecodeTable[index[2]];
    d[3] = s[3];
  }
}

// Rows are numbered from the top of the image and not of the block, so src and dst must start at
// row 0 of the image for every worker.
template <typename Source, typename Destination>
void DecodeGammaRows(Source src, Destination dst, int width, int first, int end, float decodeScale) {
  for (int y = first; y < end; ++y) DecodeGammaPixels(src(y), dst(y), width, decodeScale);
}

}  // namespace

// ---- sRGB and linear ProPhoto ----

void ColorConvert::ConvertSRGBBGRA32ToProPhotoRGBBGRA64(const uint8_t* src, uint16_t* dst, int width, int height,
                                                        int srcStride, int dstStride) {
  color_rows::EachPixel<4, 4>(color_rows::Rows(src, srcStride), color_rows::Rows(dst, dstStride), width, 0, height,
                              [](const uint8_t* s, uint16_t* d) {
                                color_pixels::SRGBToLinear16(s[0], s[1], s[2], d);
                                // 257 spreads a byte over the full 16-bit range: 255 gives 65535
                                // and 128 gives 32896. The high byte is still the original value,
                                // so the shift in ProPhotoToSRGB gets it back exactly.
                                d[3] = static_cast<uint16_t>(s[3] * 257);
                              });
}

void ColorConvert::ConvertSRGBBGR24ToProPhotoRGBBGRA64(const uint8_t* src, uint16_t* dst, int width, int height,
                                                       int srcStride, int dstStride, bool flip) {
  const auto in = color_rows::Rows(src, srcStride);
  // Only the source row is mirrored: with height 4 and flip set, output row 0 reads input row 3.
  // An image stored bottom row first can thus be passed with its plain base pointer and stride.
  auto source = [&](int y) { return in(flip ? height - 1 - y : y); };
  color_rows::EachPixel<3, 4>(source, color_rows::Rows(dst, dstStride), width, 0, height,
                              [](const uint8_t* s, uint16_t* d) {
                                color_pixels::SRGBToLinear16(s[0], s[1], s[2], d);
                                // The source has no alpha, so the pixel is made opaque.
                                d[3] = 65535;
                              });
}

void ColorConvert::ConvertSRGBBGRA32ToProPhotoRGBBGRA64Planar(const uint8_t* src, uint16_t* const planes[3], int width,
                                                              int height, int srcStride, int planeStride) {
  // RunJob gets the size separately; the lambda sets the fields that this job's body reads. It may
  // be applied to several records, so it has to write the same values each time.
  RunJob(kJobSRGBToProPhotoPlanar, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    p.SetUShortPlanes(planes, planeStride);
  });
}

// Each plane's weights add up to 16384, four times the 4096 that the shift divides by, so a grey
// with decode entry D comes out as 4 x D in all three planes. Entries must therefore not exceed
// 16383, as 4 x 16383 = 65532 still fits 16 bits and 65536 would wrap to 0. The unnamed height is
// unused, because first and end bound the rows, and the source alpha is not read.
void ColorConvert::ConvertSRGBBGRA32ToProPhotoRGBBGRA64PlanarRow(const uint8_t* src, uint16_t* const planes[3],
                                                                 int width, int, int srcStride, int planeStride,
                                                                 int first, int end) {
  const int16_t* decode = T::SRGBGammaDecodeTableShort;
  const auto in = color_rows::Rows(src, srcStride);
  const auto blue = color_rows::Rows(planes[0], planeStride), green = color_rows::Rows(planes[1], planeStride),
             red = color_rows::Rows(planes[2], planeStride);
  for (int y = first; y < end; ++y) {
    const uint8_t* s = in(y);
    uint16_t *db = blue(y), *dg = green(y), *dr = red(y);
    for (int x = 0; x < width; ++x, s += 4) {
      const int32_t b = decode[s[0]], g = decode[s[1]], r = decode[s[2]];
      // 2048 is half of 4096 and makes the shift round to nearest. The weights are all positive,
      // so entries of zero or more cannot give a negative sum.
      db[x] = static_cast<uint16_t>((14299 * b + 1794 * g + 291 * r + 2048) >> 12);
      dg[x] = static_cast<uint16_t>((787 * b + 14134 * g + 1463 * r + 2048) >> 12);
      dr[x] = static_cast<uint16_t>((2135 * b + 5680 * g + 8569 * r + 2048) >> 12);
    }
  }
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToSRGBBGR24(const uint16_t* src, uint8_t* dst, int width, int height,
                                                       int srcStride, int dstStride) {
  ProPhotoToSRGB<3>(color_rows::Rows(src, srcStride), color_rows::Rows(dst, dstStride), width, height);
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToSRGBBGRA32(const uint16_t* src, uint8_t* dst, int width, int height,
                                                        int srcStride, int dstStride) {
  ProPhotoToSRGB<4>(color_rows::Rows(src, srcStride), color_rows::Rows(dst, dstStride), width, height);
}

// The input is gamma-encoded, unlike that of the two BGRA64 conversions above, so each sample is
// decoded before it reaches LinearToSRGB. The strides count elements and not bytes, since they are
// added into the plane indices directly.
void ColorConvert::ConvertProPhotoRGBPlanarToSRGBPlanar(const uint16_t* srcBlue, const uint16_t* srcGreen,
                                                        const uint16_t* srcRed, uint8_t* dstBlue, uint8_t* dstGreen,
                                                        uint8_t* dstRed, int width, int height, int srcStride,
                                                        int dstStride) {
  // 2 - 2^-16: gamma 65535 reads decode entry 131069.
  const float scale = 2.0f - 1.0f / 65536.0f;
  // This scale is fixed and does not follow m_fDecodeScale. Sample 1 gives 1.99998 and reads entry
  // 2.
  auto decode = [scale](uint16_t v) { return T::ProPhotoRGBGammaDecodeTable[color_pixels::RoundToInt(v * scale)]; };
  for (int y = 0; y < height; ++y) {
    const int64_t s = int64_t{y} * srcStride, d = int64_t{y} * dstStride;
    for (int x = 0; x < width; ++x) {
      uint8_t bgr[3];
      color_pixels::LinearToSRGB(decode(srcBlue[s + x]), decode(srcGreen[s + x]), decode(srcRed[s + x]), bgr);
      dstBlue[d + x] = bgr[0];
      dstGreen[d + x] = bgr[1];
      dstRed[d + x] = bgr[2];
    }
  }
}

// Converts a single colour to gamma-encoded 16-bit ProPhoto. The inputs have to be 0 to 255: the
// casts keep the low byte only, so 256 would turn into 0.
void ColorConvert::ConvertSRGBToProPhotoRGB(int red, int green, int blue, int& redOut, int& greenOut, int& blueOut) {
  ColorTables::Fill();  // static: it may come before any converter is made
  uint16_t linear[3];
  color_pixels::SRGBToLinear16(static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red),
                               linear);
  // linear[0] is blue and linear[2] is red, the reverse of the parameter order.
  blueOut = T::ProPhotoRGBGammaEncodeTableUSHORT[linear[0]];
  greenOut = T::ProPhotoRGBGammaEncodeTableUSHORT[linear[1]];
  redOut = T::ProPhotoRGBGammaEncodeTableUSHORT[linear[2]];
}

// ---- ProPhoto gamma ----
// rint(ProPhotoRGBGammaEncodeTable[v] x 65535) in single precision is by
// its definition ProPhotoRGBGammaEncodeTableUSHORT[v].

void ColorConvert::EncodeProPhotoRGBGamma(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width,
                                          int height) {
  color_rows::EachPixel<4, 4>(color_rows::Rows(src, srcStride), color_rows::Rows(dst, dstStride), width, 0, height,
                              [](const uint16_t* s, uint16_t* d) {
                                // The sample itself is the index, so the table needs an entry for
                                // each of the 65536 values and no range check is made.
                                for (int c = 0; c < 3; ++c) d[c] = T::ProPhotoRGBGammaEncodeTableUSHORT[s[c]];
                                d[3] = s[3];
                              });
}

void ColorConvert::DecodeProPhotoRGBGamma(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width,
                                          int height) {
  RunJob(kJobDecodeProPhotoGamma, width, height, [&](ColorConvertThreadParam& p) {
    p.SetSource(src, srcStride);
    p.SetDestination(dst, dstStride);
  });
}

void ColorConvert::DecodeProPhotoRGBGammaChunk(const uint16_t* const* srcRows, uint16_t* const* dstRows, int width,
                                               int height) {
  RunJob(kJobDecodeProPhotoGammaChunk, width, height, [&](ColorConvertThreadParam& p) {
    p.ppSrcRows = srcRows;
    p.ppDstRows = dstRows;
  });
}

// Decodes the rows from first up to but not including end. Called with 0 and the height, it
// decodes the whole image on the calling thread.
void ColorConvert::DecodeProPhotoRGBGammaRow(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride,
                                             int width, int first, int end) {
  DecodeGammaRows(color_rows::Rows(src, srcStride), color_rows::Rows(dst, dstStride), width, first, end,
                  m_fDecodeScale);
}

void ColorConvert::DecodeProPhotoRGBGammaRowChunk(const uint16_t* const* srcRows, uint16_t* const* dstRows, int width,
                                                  int first, int end) {
  DecodeGammaRows(color_rows::Rows(srcRows), color_rows::Rows(dstRows), width, first, end, m_fDecodeScale);
}

void ColorConvert::EncodeProPhotoRGBGammaToBGRA32(const uint16_t* src, int srcStride, uint8_t* dst, int dstStride,
                                                  int width, int height) {
  color_rows::EachPixel<4, 4>(
      color_rows::Rows(src, srcStride), color_rows::Rows(dst, dstStride), width, 0, height,
      [](const uint16_t* s, uint8_t* d) {
        // Rounds straight from the float curve to 8 bits; going through the 16-bit table would
        // round twice. Alpha, in contrast, is truncated to its high byte.
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<uint8_t>(color_pixels::RoundToInt(T::ProPhotoRGBGammaEncodeTable[s[c]] * 255.0f));
        d[3] = static_cast<uint8_t>(s[3] >> 8);
      });
}

void ColorConvert::DecodeProPhotoRGBGammaFromBGRA32(const uint8_t* src, int srcStride, uint16_t* dst, int dstStride,
                                                    int width, int height) {
  // An 8-bit channel has only 256 values, so each is decoded once up front and the pixel loop just
  // looks it up. Dividing by 255 puts byte b where the 16-bit sample 257 x b would fall, so 255
  // matches 65535.
  uint16_t decoded[256];
  for (int b = 0; b < 256; ++b)
    decoded[b] =
        T::ProPhotoRGBGammaDecodeTable[color_pixels::RoundToInt(static_cast<float>(b) * m_fDecodeScale / 255.0f)];
  color_rows::EachPixel<4, 4>(color_rows::Rows(src, srcStride), color_rows::Rows(dst, dstStride), width, 0, height,
                              [&](const uint8_t* s, uint16_t* d) {
                                for (int c = 0; c < 3; ++c) d[c] = decoded[s[c]];
                                // The source alpha is not read; the result is opaque throughout.
                                d[3] = 65535;
                              });
}

void ColorConvert::EncodeProPhotoRGBPlanarGamma(uint16_t* const planes[3], int width, int height, int planeStride) {
  RunJob(kJobEncodeProPhotoPlanarGamma, width, height,
         [&](ColorConvertThreadParam& p) { p.SetUShortPlanes(planes, planeStride); });
}

// Works in place, so a row must be encoded exactly once: a second pass would apply the curve to
// values already encoded. The blocks of a job tile the image without overlap, which keeps this
// rule among workers.
void ColorConvert::EncodeProPhotoRGBPlanarGammaRow(uint16_t* const planes[3], int width, int planeStride, int first,
                                                   int end) {
  for (int c = 0; c < 3; ++c) {
    const auto plane = color_rows::Rows(planes[c], planeStride);
    for (int y = first; y < end; ++y) {
      uint16_t* row = plane(y);
      for (int x = 0; x < width; ++x) row[x] = T::ProPhotoRGBGammaEncodeTableUSHORT[row[x]];
    }
  }
}

// `value` is the index as it stands and has to lie in 0 to 65535.
int ColorConvert::EncodeProPhotoRGBGamma(int value) const { return T::ProPhotoRGBGammaEncodeTableUSHORT[value]; }

// Forms the index with the same formula as DecodeIndices, so a single value decodes like a sample
// of an image. The range is again 0 to 65535.
int ColorConvert::DecodeProPhotoRGBGamma(int value) const {
  return T::ProPhotoRGBGammaDecodeTable[color_pixels::RoundToInt(static_cast<float>(value) * m_fDecodeScale /
                                                                 65535.0f)];
}

// The offset gives negative values entries too: -kSRGBEncodeOffset reads entry 0 and is the lowest
// value allowed.
int ColorConvert::EncodeSRGBGamma(int value) const {
  return T::SRGBGammaEncodeTableShort[value + T::kSRGBEncodeOffset];
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
