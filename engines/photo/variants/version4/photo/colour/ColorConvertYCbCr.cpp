// The 8-bit YCbCr formulas of the YV12 conversions and the ProPhoto chains
// of 16-bit pictures, in integer fixed point on the shared tables.
#include <algorithm>
#include <cstring>

#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorRows.h"

namespace photo {
// Carries pixels between BGR and YCbCr along two separate routes. For 8-bit pixels BGRToYCbCr and
// YCbCrToBGR pick, by m_ycbcr_method, either the Modified pair written out here or the JPEG
// primitives. For 16-bit ProPhoto pixels a matrix and a gamma table lead to sRGB and a second
// matrix leads to YCbCr, with the reverse chain taking the steps backwards. That second route does
// not look at m_ycbcr_method. Both gamma tables are entered at an offset so that they can be
// indexed with negative values, and they must be filled before use.
inline namespace VX_PHOTO_NS {

namespace {

// A bare cast would wrap, turning 256 into 0 and -1 into 255, so values are limited first.
inline uint8_t Byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

void ColorConvert::ModifiedBGRToYCbCr(const uint8_t* src, int srcStep, uint8_t* const dst[3], int dstStep, int width,
                                      int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + int64_t(y) * srcStep;
    const int64_t row = int64_t(y) * dstStep;
    uint8_t* Y = dst[0] + row;
    uint8_t* Cb = dst[1] + row;
    uint8_t* Cr = dst[2] + row;
    for (int x = 0; x < width; ++x) {
      const int32_t b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
      // This is (2g + r) / 3 in 16-bit fixed point, with 32768 added to round. The weights sum to
      // 65536, so white gives exactly 255, and blue plays no part.
      Y[x] = static_cast<uint8_t>(std::min((43690 * g + 21846 * r + 32768) >> 16, 255));
      // Half the distance from Y to blue, centred on 128. Pure blue reaches 128 + 128 = 256, which
      // is why the upper limit is needed. The lowest result is 1, so there is no lower one.
      Cb[x] = static_cast<uint8_t>(std::min(((32768 * b - 21845 * g - 10923 * r + 32768) >> 16) + 128, 255));
      // Needs no limit: r - g runs from -255 to 255, which gives 22 to 234.
      Cr[x] = static_cast<uint8_t>((((r - g) * 27307 + 32768) >> 16) + 128);
    }
  }
}

void ColorConvert::ModifiedYCbCrToBGR(const uint8_t* const src[3], int srcStep, uint8_t* dst, int dstStep, int width,
                                      int height) {
  for (int y = 0; y < height; ++y) {
    const int64_t row = int64_t(y) * srcStep;
    const uint8_t* Y = src[0] + row;
    const uint8_t* Cb = src[1] + row;
    const uint8_t* Cr = src[2] + row;
    uint8_t* d = dst + int64_t(y) * dstStep;
    for (int x = 0; x < width; ++x) {
      const int32_t l = Y[x], cb = Cb[x], cr = Cr[x];
      // The exact algebra behind ModifiedBGRToYCbCr, solved for blue: Y + 2(Cb - 128). Pure red
      // encodes as Y 85, Cb 85, Cr 234 and returns here as 85 + 170 - 256 = -1, limited to 0.
      d[3 * x] = Byte(l + 2 * cb - 256);
      // Y - 0.8(Cr - 128), scaled by 10 to stay in integers. For the same red this is (850 - 1872
      // + 1024) / 10 = 0, and the next line gives 2546 / 10 = 254, one below the original 255.
      d[3 * x + 1] = Byte((10 * l - 8 * cr + 1024) / 10);
      d[3 * x + 2] = Byte((10 * l + 16 * cr - 2048) / 10);
    }
  }
}

void ColorConvert::BGRToYCbCr(const uint8_t* bgr, int bgrStep, uint8_t* const planes[3], int planeStep, int width,
                              int rows) const {
  if (m_ycbcr_method == DENOISE_YCBCR_MODIFIED)
    ModifiedBGRToYCbCr(bgr, bgrStep, planes, planeStep, width, rows);
  else
    ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr, bgrStep, const_cast<Ipp8u**>(planes), planeStep, {width, rows});
}

void ColorConvert::YCbCrToBGR(const uint8_t* const planes[3], int planeStep, uint8_t* bgr, int bgrStep, int width,
                              int rows) const {
  if (m_ycbcr_method == DENOISE_YCBCR_MODIFIED)
    ModifiedYCbCrToBGR(planes, planeStep, bgr, bgrStep, width, rows);
  else
    ippiYCbCrToBGR_JPEG_8u_P3C3R(planes, planeStep, bgr, bgrStep, {width, rows});
}

template <typename Rows>
void ColorConvert::ProPhotoToYCbCr(Rows src, uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width, int height,
                                   int dstStep) {
  // Pointing into the middle of the table lets out-of-gamut colours index it with negative values.
  const int16_t* encode = SRGBGammaEncodeTableShort + kSRGBEncodeOffset;
  for (int y = 0; y < height; ++y) {
    const uint16_t* s = src(y);
    const int64_t row = int64_t(y) * dstStep;
    for (int x = 0; x < width; ++x, s += 4) {
      const int32_t B = s[0], G = s[1], R = s[2];
      // Linear sRGB in units of 1/65535 (every row of the matrix sums to
      // 8192), then encoded on 1.0 = 256.
      const int32_t eB = encode[(9468 * B - 1151 * G - 125 * R + 4096) >> 13];
      const int32_t eG = encode[(-304 * B + 10232 * G - 1736 * R + 4096) >> 13];
      const int32_t eR = encode[(-2157 * B - 6496 * G + 16845 * R + 4096) >> 13];
      // White encodes as 256 in all three channels, and these weights sum to 8192, so Y comes to
      // 256 and Byte brings it to 255.
      Y[row + x] = Byte((2449 * eR + 4809 * eG + 934 * eB + 4096) >> 13);
      // 1052672 is 128 * 8192 + 4096, the chroma centre plus the rounding half. The weights sum to
      // zero, so greys give exactly 128.
      Cb[row + x] = Byte((4096 * eB - 2714 * eG - 1382 * eR + 1052672) >> 13);
      Cr[row + x] = Byte((4096 * eR - 3430 * eG - 666 * eB + 1052672) >> 13);
    }
  }
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToSRGBToYCbCr(const uint16_t* src, uint8_t* Y, uint8_t* Cb, uint8_t* Cr,
                                                         int width, int height, int srcStep, int dstStep) {
  ProPhotoToYCbCr(color_rows::Rows(src, srcStep), Y, Cb, Cr, width, height, dstStep);
}

void ColorConvert::ConvertProPhotoRGBBGRA64ChunkToSRGBToYCbCr(const uint16_t* const* srcRows, uint8_t* Y, uint8_t* Cb,
                                                              uint8_t* Cr, int width, int height, int dstStep) {
  ProPhotoToYCbCr(color_rows::Rows(srcRows), Y, Cb, Cr, width, height, dstStep);
}

void ColorConvert::ConvertYCbCrToSRGBToProPhotoRGBBGRA64(const uint8_t* Y, const uint8_t* Cb, const uint8_t* Cr,
                                                         uint16_t* dst, int width, int height, int srcStep,
                                                         int dstStep) {
  const int16_t* decode = SRGBGammaDecodeTableShort + kSRGBDecodeShortOffset;
  auto word = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); };
  for (int y = 0; y < height; ++y) {
    const int64_t row = int64_t(y) * srcStep;
    // dstStep counts bytes, so the row is found through a byte pointer before it is used as 16-bit
    // samples.
    uint16_t* d = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(dst) + int64_t(y) * dstStep);
    for (int x = 0; x < width; ++x, d += 4) {
      const int32_t l = 16384 * Y[row + x], cb = Cb[row + x] - 128, cr = Cr[row + x] - 128;
      // Encoded sRGB in units of 1/32768, then linear in units of 1/16383.
      const int32_t lB = decode[std::min((l + 29032 * cb + 64) >> 7, 32767)];
      const int32_t lG = decode[std::min((l - 5638 * cb - 11700 * cr + 64) >> 7, 32767)];
      const int32_t lR = decode[std::min((l + 22970 * cr + 64) >> 7, 32767)];
      // The weights sum to 32768, four times the 8192 that the shift removes, which takes 14-bit
      // values to 16 bits: 16383 in all three channels gives 65532.
      d[0] = word((28599 * lB + 3587 * lG + 582 * lR + 4096) >> 13);
      d[1] = word((1574 * lB + 28269 * lG + 2926 * lR + 4096) >> 13);
      d[2] = word((4269 * lB + 11360 * lG + 17138 * lR + 4096) >> 13);
      d[3] = 65535;
    }
  }
}

// The template body is visible only in this file, while ColorConvertYV12.cpp calls the row-table
// form. These instantiations give such callers a definition to link against.
template void ColorConvert::ProPhotoToYCbCr(color_rows::Packed<const uint16_t>, uint8_t*, uint8_t*, uint8_t*, int, int,
                                            int);
template void ColorConvert::ProPhotoToYCbCr(color_rows::Table<const uint16_t>, uint8_t*, uint8_t*, uint8_t*, int, int,
                                            int);

}  // namespace VX_PHOTO_NS
}  // namespace photo
