// The 16-bit intake into 8-bit sRGB working images, the row converters
// between the two forms, BT.601 YCbCr and back, rectangle scaling and the
// clone descriptors, with the process-wide transfer tables they read.
//
// Colour matrices (integer, rows sum to their scale): linear ProPhoto to
// linear sRGB in 1/8192 with +4096 and an arithmetic shift by 13; linear
// sRGB (x16383) to 16-bit ProPhoto in 1/65536 with +32768 and an unsigned
// shift by 16 (the factor 4 takes 14 bits to 16, so white comes back as
// 65532).
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

int16_t SRGBGammaEncodeTableShortx64[kSRGBEncodeEntries];
int16_t SRGBGammaDecodeTableShort[65536];

namespace {

using engutil::ColorConverter;

// Halves to even (the default rounding mode), saturated to 16 bits.
int16_t Saturate16(double v) {
  const double r = std::nearbyint(v);
  return int16_t(r < -32768.0 ? -32768.0 : (r > 32767.0 ? 32767.0 : r));
}

void FillTransferTables() {
  ColorConverter::FillTables();
  for (int i = 0; i < kSRGBEncodeEntries; ++i) {
    const double code = ColorConverter::SRGBEncodeCurve((i - kSRGBEncodeOffset) / 65535.0);
    SRGBGammaEncodeTableShortx64[i] = Saturate16(16320.0 * code);
  }
  for (int i = 0; i < 65536; ++i)
    SRGBGammaDecodeTableShort[i] = Saturate16(16383.0 * ColorConverter::SRGBDecodeCurve((i - 32768) / 16320.0));
}

std::once_flag g_transfer_once;

uint8_t ClampByte(float v) {
  const long r = std::lrint(v);
  return uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

}  // namespace

// Objects constructed while another converts read the tables meanwhile:
// they are written once, never again.
void FillSRGBTransferTables() { std::call_once(g_transfer_once, FillTransferTables); }

void SkinBeautify::ConvertProPhotoRGBBGRA64ToSRGBBGRA32(const unsigned char* src, unsigned char* dst, int width,
                                                        int height, int srcStep, int dstStep) {
  // Construction fills the tables; a converter reached without an object
  // fills them here (once per process either way).
  FillSRGBTransferTables();
  const int64_t srcRow = srcStep & ~1;
  for (int y = 0; y < height; ++y) {
    const uint16_t* s = reinterpret_cast<const uint16_t*>(src + srcRow * y);
    uint8_t* d = dst + int64_t(dstStep) * y;
    for (int x = 0; x < width; ++x, s += 4, d += 4) {
      ColorConverter::ProPhotoToSRGBPixel(s[0], s[1], s[2], d);
      d[3] = uint8_t(s[3] >> 8);
    }
  }
}

void SkinBeautify::ConvertSRGBBGRA32ToProPhotoRGBBGRA64(const unsigned char* src, unsigned char* dst, int width,
                                                        int height, int srcStep, int dstStep) {
  FillSRGBTransferTables();
  const int64_t dstRow = dstStep & ~1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + int64_t(srcStep) * y;
    uint16_t* d = reinterpret_cast<uint16_t*>(dst + dstRow * y);
    for (int x = 0; x < width; ++x, s += 4, d += 4) {
      ColorConverter::SRGBToProPhotoPixel(s[0], s[1], s[2], d);
      d[3] = uint16_t(257u * s[3]);
    }
  }
}

bool SkinBeautify::InputFYImageToQvImage(FY_Image source, QvImage* destination) {
  if (destination == nullptr || source.format != 0) return false;
  // A negative size, missing pixels, a destination of another form or a
  // source row shorter than its width would be read or written through
  // null or past the rows.
  if (source.width < 0 || source.height < 0) return false;
  if (source.width != destination->width || source.height != destination->height) return false;
  if (source.height == 0) return true;
  if (source.p_data == nullptr || destination->imageData == nullptr) return false;
  if (destination->depth != 8 || destination->channels != 4) return false;
  // One row of the source is 8 bytes a pixel; the stride is used even.
  if (int64_t(source.stride & ~1) < int64_t(source.width) * 8) return false;
  ConvertProPhotoRGBBGRA64ToSRGBBGRA32(source.p_data, destination->imageData, source.width, source.height,
                                       source.stride, destination->rowStride);
  return true;
}

bool SkinBeautify::InputWorkingImages(FY_Image source, FY_Image destination) {
  engutil::qvReleaseImage(&m_src_image);
  engutil::qvReleaseImage(&m_dst_image);
  m_src_image = engutil::qvCreateImage({source.width, source.height}, 8, 4);
  m_dst_image = engutil::qvCreateImage({source.width, source.height}, 8, 4);
  return m_src_image != nullptr && m_dst_image != nullptr && InputFYImageToQvImage(source, m_src_image) &&
         InputFYImageToQvImage(destination, m_dst_image);
}

bool SkinBeautify::InputWorkingRect(FY_Image source, FY_Image destination, const QvRect& rect) {
  const QvSize size{source.width, source.height};
  // The intake's refusals (InputFYImageToQvImage) without the conversion.
  auto takes = [&](const FY_Image& image) {
    return image.format == 0 && image.width == size.width && image.height == size.height && image.width >= 0 &&
           image.height >= 0 && (image.height == 0 || (image.p_data != nullptr &&
                                                       int64_t(image.stride & ~1) >= int64_t(image.width) * 8));
  };
  auto reusable = [&](const QvImage* image) {
    return image != nullptr && !image->externalData && image->imageData != nullptr && image->width == size.width &&
           image->height == size.height && image->depth == 8 && image->channels == 4;
  };
  if (!reusable(m_src_image) || !reusable(m_dst_image)) {
    engutil::qvReleaseImage(&m_src_image);
    engutil::qvReleaseImage(&m_dst_image);
    if (size.width <= 0 || size.height <= 0) return false;
    m_src_image = engutil::qvCreateImage(size, 8, 4);
    m_dst_image = engutil::qvCreateImage(size, 8, 4);
  }
  if (m_src_image == nullptr || m_dst_image == nullptr || !takes(source) || !takes(destination)) return false;
  engutil::qvResetImageROI(m_src_image);
  engutil::qvResetImageROI(m_dst_image);
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || int64_t(rect.x) + rect.width > size.width ||
      int64_t(rect.y) + rect.height > size.height)
    return true;
  const int64_t sourceRow = source.stride & ~1, destinationRow = destination.stride & ~1;
  ForRowBands(rect.height, kConversionBandRows, [&](int32_t top, int32_t rows) {
    const int64_t y = int64_t(rect.y) + top, x = rect.x;
    ConvertProPhotoRGBBGRA64ToSRGBBGRA32(source.p_data + sourceRow * y + 8 * x,
                                         m_src_image->imageData + int64_t(m_src_image->rowStride) * y + 4 * x,
                                         rect.width, rows, source.stride, m_src_image->rowStride);
    ConvertProPhotoRGBBGRA64ToSRGBBGRA32(destination.p_data + destinationRow * y + 8 * x,
                                         m_dst_image->imageData + int64_t(m_dst_image->rowStride) * y + 4 * x,
                                         rect.width, rows, destination.stride, m_dst_image->rowStride);
  });
  return true;
}

bool SkinBeautify::InputFYMaskImageToQvImage(FY_MaskImage mask, QvImage* header) {
  if (header == nullptr || mask.format != 0 || header->channels != 1) return false;
  // A negative size, missing pixels or rows shorter than the width would
  // hand the header pixels it cannot read.
  if (mask.width < 0 || mask.height < 0) return false;
  if (mask.width != header->width || mask.height != header->height) return false;
  if (mask.p_data == nullptr || mask.stride < mask.width) return false;
  return engutil::qvSetImageData(header, mask.p_data, mask.stride) == 0;
}

namespace {

// Calls quad(s, d) for each run of four four-byte pixels of a row and
// pixel(s, d) for the rest; -1 for a null pointer or a size that is not
// positive.
template <class Quad, class Pixel>
int ForEachPixelAC4(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, QvSize size, Quad quad,
                    Pixel pixel) {
  if (src == nullptr || dst == nullptr || size.width <= 0 || size.height <= 0) return -1;
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* s = src + int64_t(srcStep) * y;
    uint8_t* d = dst + int64_t(dstStep) * y;
    int x = 0;
    for (; x + 4 <= size.width; x += 4, s += 16, d += 16) quad(s, d);
    for (; x < size.width; ++x, s += 4, d += 4) pixel(s, d);
  }
  return 0;
}

// Four pixels' first three bytes as floats, one vector a channel.
inline void Channels(const uint8_t* s, __m128& c0, __m128& c1, __m128& c2) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
  __m128 p0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), p1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
  __m128 p2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), p3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
  _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
  c0 = p0, c1 = p1, c2 = p2;
}

// Three int32 channel vectors (each value 0 ... 255) into the first three
// bytes of four pixels; the fourth bytes keep what they held.
inline void Store(uint8_t* d, __m128i c0, __m128i c1, __m128i c2) {
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  __m128i out = _mm_or_si128(c0, _mm_or_si128(_mm_slli_epi32(c1, 8), _mm_slli_epi32(c2, 16)));
  out = _mm_or_si128(out, _mm_and_si128(old, _mm_set1_epi32(int32_t(0xFF000000u))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
}

// Rounded to nearest (ties to even, the processor's mode) and clamped to
// 0 ... 255.
inline __m128i RoundToByte(__m128 v) {
  const __m128i i = _mm_cvtps_epi32(v);
  const __m128i zero = _mm_setzero_si128();
  const __m128i clamped = _mm_packus_epi16(_mm_packs_epi32(i, zero), zero);
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(clamped, zero), zero);
}

inline __m128 Mul(float k, __m128 v) { return _mm_mul_ps(_mm_set1_ps(k), v); }
inline __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 Add(__m128 a, float b) { return _mm_add_ps(a, _mm_set1_ps(b)); }

}  // namespace

// Four pixels at a time form each table entry as the product it was filled
// with (the same single float multiplication) and add in the tables' order:
// the bytes are those of the look-ups, which the remainder uses.
int SkinBeautify::BGRToYCbCr_8u_AC4R(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep,
                                     QvSize size) {
  using namespace bt601;
  return ForEachPixelAC4(
      src, srcStep, dst, dstStep, size,
      [](const uint8_t* s, uint8_t* d) {
        __m128 B, G, R;
        Channels(s, B, G, R);
        const __m128 Y = Add(Add(Add(Add(Mul(kBY, B), 16.0f), Mul(kGY, G)), Mul(kRY, R)), 0.5f);
        const __m128 Cb = Add(Add(Add(Add(Mul(kBCb, B), 128.0f), Mul(kGCb, G)), Mul(kRCb, R)), 0.5f);
        const __m128 Cr = Add(Add(Add(Add(Mul(kBCr, B), 128.0f), Mul(kGCr, G)), Mul(kRCr, R)), 0.5f);
        Store(d, _mm_cvttps_epi32(Y), _mm_cvttps_epi32(Cb), _mm_cvttps_epi32(Cr));
      },
      [](const uint8_t* s, uint8_t* d) {
        const int B = s[0], G = s[1], R = s[2];
        // Each sum is positive: truncation rounds the + 0.5 away.
        const float Y =
            (m_convert_b_to_y_table[B] + 16.0f + m_convert_g_to_y_table[G] + m_convert_r_to_y_table[R]) + 0.5f;
        const float Cb =
            (m_convert_b_to_cb_table[B] + 128.0f + m_convert_g_to_cb_table[G] + m_convert_r_to_cb_table[R]) + 0.5f;
        const float Cr =
            (m_convert_b_to_cr_table[B] + 128.0f + m_convert_g_to_cr_table[G] + m_convert_r_to_cr_table[R]) + 0.5f;
        d[0] = uint8_t(Y);
        d[1] = uint8_t(Cb);
        d[2] = uint8_t(Cr);
      });
}

int SkinBeautify::YCbCrToBGR_8u_AC4R(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep,
                                     QvSize size) {
  using namespace bt601;
  return ForEachPixelAC4(
      src, srcStep, dst, dstStep, size,
      [](const uint8_t* s, uint8_t* d) {
        __m128 Y, Cb, Cr;
        Channels(s, Y, Cb, Cr);
        const __m128 l = Mul(kYRgb, Add(Y, -16.0f));
        const __m128 cb = Add(Cb, -128.0f), cr = Add(Cr, -128.0f);
        const __m128 g = _mm_sub_ps(Mul(kCbG, cb), Mul(kCrG, cr));
        Store(d, RoundToByte(Add(Mul(kCbB, cb), l)), RoundToByte(Add(g, l)), RoundToByte(Add(l, Mul(kCrR, cr))));
      },
      [](const uint8_t* s, uint8_t* d) {
        const int Y = s[0], Cb = s[1], Cr = s[2];
        const float l = m_convert_y_to_bgr_table[Y];
        d[0] = ClampByte(m_convert_cb_to_b_table[Cb] + l);
        d[1] = ClampByte(m_convert_cbcr_to_g_table[Cb * 256 + Cr] + l);
        d[2] = ClampByte(l + m_convert_cr_to_r_table[Cr]);
      });
}

namespace {

using PooledConversion = int (SkinBeautify::*)(const unsigned char*, int, unsigned char*, int, QvSize);

// Four-channel images with pixels and regions of one size, region into region.
int ConvertRegions(SkinBeautify& self, PooledConversion convert, const QvImage* source, QvImage* destination) {
  if (source == nullptr || destination == nullptr || source->channels != 4 || destination->channels != 4 ||
      source->roi.width != destination->roi.width || source->roi.height != destination->roi.height)
    return -1;
  const engutil::QvROIInfo s = engutil::qvGetROIInfo(source);
  const engutil::QvROIInfo d = engutil::qvGetROIInfo(destination);
  // An image without pixels has no region to convert.
  if (s.data == nullptr || d.data == nullptr) return -1;
  return (self.*convert)(s.data, s.rowStride, d.data, d.rowStride, QvSize{s.width, s.height});
}

}  // namespace

int SkinBeautify::BGRAToYCbCr(const QvImage* source, QvImage* destination) {
  return ConvertRegions(*this, &SkinBeautify::MultiThreadBGRToYCbCr_8u_AC4R, source, destination);
}

int SkinBeautify::YCbCrToBGRA(const QvImage* source, QvImage* destination) {
  return ConvertRegions(*this, &SkinBeautify::MultiThreadYCbCrToBGR_8u_AC4R, source, destination);
}

void SkinBeautify::ScaleRect(QvRect& rect, ImageScale scale, int imageWidth, int imageHeight) {
  int32_t x = int32_t(std::lrint(rect.x * scale.sx));
  int32_t y = int32_t(std::lrint(rect.y * scale.sy));
  int32_t w = int32_t(std::lrint(rect.width * scale.sx));
  int32_t h = int32_t(std::lrint(rect.height * scale.sy));
  x = x < 0 ? 0 : (x > imageWidth - 1 ? imageWidth - 1 : x);
  y = y < 0 ? 0 : (y > imageHeight - 1 ? imageHeight - 1 : y);
  if (int64_t(x) + w > imageWidth) w = imageWidth - x;
  if (int64_t(y) + h > imageHeight) h = imageHeight - y;
  rect = QvRect{x, y, w, h};
}

CloneImage SkinBeautify::QvImageToCloneImage(const QvImage* image, const QvRect& rect) {
  CloneImage clone{};
  clone.rcPatch = RECT{0, 0, rect.width, rect.height};
  clone.rcImage = clone.rcPatch;
  clone.nStride = image->rowStride;
  clone.ePixelFormat = engutil::PIXEL_FORMAT_8U;
  clone.pBuffer = image->imageData + int64_t(image->rowStride) * rect.y + int64_t(image->channels) * rect.x;
  return clone;
}

CloneMask SkinBeautify::QvImageToCloneMask(const QvImage* image, const QvRect& rect) {
  CloneMask mask{};
  mask.rcMask = RECT{0, 0, rect.width, rect.height};
  mask.nStride = image->rowStride;
  mask.pBuffer = image->imageData + int64_t(image->rowStride) * rect.y + int64_t(image->channels) * rect.x;
  return mask;
}

}  // namespace VX_SKIN_NS
}  // namespace skin
