// Pictures to padded YV12 and back, in bands of two rows so that the scratch
// stays a few rows whatever the picture's size.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorRows.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Turns pictures into YV12 and back two rows at a time, the smallest unit that shares a chroma
// row. Going forward, ForwardYV12 writes luma directly into the output, keeps full-size chroma in
// scratch, pads it and then averages it down. Going back, ConvertYV12ToRGB doubles the chroma
// bilinearly, while UnprocessUV takes chroma from the source picture and only luma from the YV12
// one. Work is divided by index and count: a call handles bands index, index + count and so on
// with scratch of its own, so calls with different indexes below the same count write different
// rows.
inline namespace VX_PHOTO_NS {

namespace {

// Callers return at once on other formats and leave the output untouched. Past this check, an else
// branch therefore means BGRA64.
bool Supported(DenoisePixelFormat format) {
  return format == DENOISE_PIXEL_BGRA32 || format == DENOISE_PIXEL_BGRA64;
}

// Blue, green, red of `width` BGRA32 pixels.
void DropAlpha(const uint8_t* src, uint8_t* bgr, int width) {
  for (int x = 0; x < width; ++x) std::memcpy(bgr + 3 * x, src + 4 * x, 3);
}

void AddAlpha(const uint8_t* bgr, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x) {
    std::memcpy(dst + 4 * x, bgr + 3 * x, 3);
    dst[4 * x + 3] = 255;
  }
}

// Output row k, sample j: the rounded mean of columns 2j, 2j + 1 of rows 2k,
// 2k + 1, 16 source columns at a time (width a multiple of 16, rows
// 16-byte aligned).
void HalveRows(const uint8_t* src, uint8_t* dst, int width, int rows, int srcStep, int dstStep) {
  const __m128i low = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
  for (int k = 0; 2 * k < rows; ++k) {
    const uint8_t* a = src + int64_t(2 * k) * srcStep;
    const uint8_t* b = a + srcStep;
    uint8_t* d = dst + int64_t(k) * dstStep;
    for (int g = 0; g < width / 16; ++g) {
      // The aligned load faults on an address that is not a multiple of 16, so both the plane
      // start and its step must be multiples of 16.
      const __m128i ra = _mm_load_si128(reinterpret_cast<const __m128i*>(a + 16 * g));
      const __m128i rb = _mm_load_si128(reinterpret_cast<const __m128i*>(b + 16 * g));
      // Adds each even column to its odd neighbour: masking keeps the even byte of a 16-bit lane
      // and the shift brings down the odd one.
      const __m128i sa = _mm_add_epi16(_mm_and_si128(ra, low), _mm_srli_epi16(ra, 8));
      const __m128i sb = _mm_add_epi16(_mm_and_si128(rb, low), _mm_srli_epi16(rb, 8));
      // Adding 2 before the shift rounds: 10, 11, 12 and 14 sum to 47, and 49 >> 2 is 12. The
      // largest sum, 1022, fits the lane easily.
      const __m128i mean = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sa, sb), two), 2);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * g), _mm_packus_epi16(mean, mean));
    }
  }
}

// Y, Cb and Cr of `width` BGRA32 pixels by the JPEG formula of
// ippiBGRToYCbCr_JPEG_8u_C3P3R (ImagePrimitives.h), the same integers
// without the BGR copy, four pixels a step. A weight of 32768 does not fit
// a 16-bit lane, so that channel joins the sums as a shift.
inline int32_t JpegLevel(int32_t sum) { return std::clamp((sum + 32768) >> 16, 0, 255); }

void JpegRow(const uint8_t* s, uint8_t* Y, uint8_t* Cb, uint8_t* Cr, int width) {
  // Lanes follow the blue, green, red, alpha order of a pixel, and the zero weight discards alpha.
  // Green lacks 32768 here because 38470 exceeds a signed 16-bit lane, and the shift by 15 below
  // adds it back.
  const __m128i wy = _mm_setr_epi16(7471, 38470 - 32768, 19595, 0, 7471, 38470 - 32768, 19595, 0);
  const __m128i wcb = _mm_setr_epi16(0, -21709, -11059, 0, 0, -21709, -11059, 0);
  const __m128i wcr = _mm_setr_epi16(-5329, -27439, 0, 0, -5329, -27439, 0, 0);
  const __m128i z = _mm_setzero_si128(), byte = _mm_set1_epi32(0xFF);
  // 8388608 is 128 * 65536, the chroma centre, joined with the rounding half so that one addition
  // does both.
  const __m128i half = _mm_set1_epi32(32768), chroma = _mm_set1_epi32(8388608 + 32768);
  // The four pixels' weighted sums: lanes 2k and 2k + 1 of the two madds.
  auto sums = [](__m128i lo, __m128i hi, __m128i w) {
    // The multiply-add leaves two partial sums for each pixel, blue with green and red with alpha.
    // The shuffles gather the first and second halves of all four pixels so that one addition
    // completes them.
    const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(lo, w)), b = _mm_castsi128_ps(_mm_madd_epi16(hi, w));
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
  };
  auto store = [](uint8_t* d, __m128i v) {
    // The saturating packs do the work of the clamp in JpegLevel: pure blue gives a Cb of 256,
    // which is stored as 255.
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    const int32_t four = _mm_cvtsi128_si32(packed);
    std::memcpy(d, &four, 4);
  };
  int x = 0;
  // Stops while four whole pixels remain, so the 16-byte load never reads past the end of the row.
  for (; x + 4 <= width; x += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i lo = _mm_unpacklo_epi8(px, z), hi = _mm_unpackhi_epi8(px, z);
    const __m128i b = _mm_and_si128(px, byte);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(px, 8), byte);
    const __m128i r = _mm_and_si128(_mm_srli_epi32(px, 16), byte);
    const __m128i y = _mm_add_epi32(_mm_add_epi32(sums(lo, hi, wy), _mm_slli_epi32(g, 15)), half);
    const __m128i cb = _mm_add_epi32(_mm_add_epi32(sums(lo, hi, wcb), _mm_slli_epi32(b, 15)), chroma);
    const __m128i cr = _mm_add_epi32(_mm_add_epi32(sums(lo, hi, wcr), _mm_slli_epi32(r, 15)), chroma);
    store(Y + x, _mm_srai_epi32(y, 16));
    store(Cb + x, _mm_srai_epi32(cb, 16));
    store(Cr + x, _mm_srai_epi32(cr, 16));
  }
  // Finishes the last zero to three pixels with the full weights in plain 32-bit integers, giving
  // the same results as the vector steps.
  for (; x < width; ++x) {
    const int32_t b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2];
    Y[x] = uint8_t(JpegLevel(19595 * r + 38470 * g + 7471 * b));
    Cb[x] = uint8_t(JpegLevel(-11059 * r - 21709 * g + 32768 * b + 8388608));
    Cr[x] = uint8_t(JpegLevel(32768 * r - 27439 * g - 5329 * b + 8388608));
  }
}

}  // namespace

void ColorConvert::ForwardYV12(uint8_t* yv12, int width, int height, int W, int H, Source src,
                               DenoisePixelFormat format, int index, int count) {
  // A count of 0 would keep the band loop from advancing, so it is turned away here.
  if (!Supported(format) || count < 1) return;
  // Two rows to a band, or one for a picture of a single row. The height must be at least 1, since
  // f is a divisor below.
  const int f = height < 3 ? height : 2;
  const int bands = (height + f - 1) / f;
  const int lastTop = (bands - 1) * f;
  uint8_t* bgr = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  // The last band also carries the padding rows down to H. With height 5 and H 16 it starts at row
  // 4 and needs 12 rows of chroma scratch.
  const uint64_t chromaRows = uint64_t(std::max(f, H - lastTop));
  engutil::AutoAlignedMallocByManager<uint8_t> bgrBlock(bgr, uint64_t(f) * 3 * width);
  engutil::AutoAlignedMallocByManager<uint8_t> cbBlock(cb, uint64_t(W) * chromaRows);
  engutil::AutoAlignedMallocByManager<uint8_t> crBlock(cr, uint64_t(W) * chromaRows);
  const int64_t lumaSize = int64_t(W) * H;
  uint8_t* V = yv12 + lumaSize;
  // V comes first, directly after luma, and U follows a quarter of the luma size later. For 16 x
  // 16, V starts at 256 and U at 320.
  uint8_t* U = yv12 + lumaSize * 5 / 4;
  const int chromaStep = W / 2;

  for (int t = index; t < bands; t += count) {
    const int top = t * f;
    const bool last = t == bands - 1;
    // At most 2 in each band, the last included, which is what the bgr scratch and the two-entry
    // row array below are sized for.
    const int c = last ? height - lastTop : f;  // picture rows
    const int n = last ? H - lastTop : f;       // YV12 rows
    uint8_t* planes[3] = {yv12 + int64_t(top) * W, cb, cr};
    // JpegRow reads BGRA directly, so only the Modified formula needs the packed bgr copy.
    if (format == DENOISE_PIXEL_BGRA32 && m_ycbcr_method != DENOISE_YCBCR_MODIFIED) {
      for (int r = 0; r < c; ++r)
        JpegRow(src.Row(top + r), planes[0] + int64_t(r) * W, cb + int64_t(r) * W, cr + int64_t(r) * W, width);
    } else if (format == DENOISE_PIXEL_BGRA32) {
      for (int r = 0; r < c; ++r) DropAlpha(src.Row(top + r), bgr + int64_t(r) * 3 * width, width);
      ModifiedBGRToYCbCr(bgr, 3 * width, planes, W, width, c);
    } else {
      const uint16_t* rows[2];
      for (int r = 0; r < c; ++r) rows[r] = reinterpret_cast<const uint16_t*>(src.Row(top + r));
      ProPhotoToYCbCr(color_rows::Rows(static_cast<const uint16_t* const*>(rows)), planes[0], cb, cr, width, c, W);
    }
    for (uint8_t* plane : planes) {
      if (W != width)
        for (int r = 0; r < c; ++r) {
          uint8_t* row = plane + int64_t(r) * W;
          // Repeats the last pixel of the row, so that with an odd width the chroma mean of the
          // final pair mixes in no stale scratch bytes.
          std::fill(row + width, row + W, row[width - 1]);
        }
      // Must follow the widening above, because it copies full rows of W bytes, padding columns
      // included.
      for (int r = c; r < n; ++r) std::memcpy(plane + int64_t(r) * W, plane + int64_t(c - 1) * W, size_t(W));
    }
    // n is even: f is 2 but for a picture of one row, and H - lastTop is
    // even.
    const int64_t chromaRow = top / 2;
    // Chroma is averaged only after padding, since HalveRows reads all W columns and all n rows.
    // The scratch step W must be a multiple of 16 for its aligned loads.
    HalveRows(cb, U + chromaRow * chromaStep, W, n, W, chromaStep);
    HalveRows(cr, V + chromaRow * chromaStep, W, n, W, chromaStep);
  }
}

void ColorConvert::ConvertBGRToYV12(uint8_t* yv12, int width, int height, int W, int H, const uint8_t* src,
                                    int srcStep, DenoisePixelFormat format, int index, int count) {
  ForwardYV12(yv12, width, height, W, H, Source{src, srcStep, nullptr}, format, index, count);
}

void ColorConvert::ConvertBGRChunkToYV12(uint8_t* yv12, int width, int height, int W, int H,
                                         const uint8_t* const* srcRows, DenoisePixelFormat format, int index,
                                         int count) {
  // Source carries either a base with a step or a table of rows, and src.Row hides the difference
  // from the band loop.
  ForwardYV12(yv12, width, height, W, H, Source{nullptr, 0, srcRows}, format, index, count);
}

// ---- reverse ----

void ColorConvert::ConvertYV12ToRGB(const uint8_t* yv12, int W, int H, IppiRect rect, uint8_t* dst, int dstStep,
                                    DenoisePixelFormat format, int index, int count) {
  if (!Supported(format) || count < 1) return;
  const int y0 = rect.y & ~1;
  // The rectangle is widened to even rows, because a chroma row covers two luma rows. Rows 3 to 6
  // become 2 to 7, which makes three bands.
  const int bands = (((rect.y + rect.height + 1) & ~1) - y0) / 2;
  const int x0 = rect.x & ~1;
  // Columns are widened to even bounds in the same way, and the extra ones are cut off again in
  // ConvertYV12ToRGBCrop.
  const int ew = ((rect.x + rect.width + 1) & ~1) - x0;
  uint8_t* bgr = nullptr;
  uint8_t* Yb = nullptr;
  uint8_t* Cbb = nullptr;
  uint8_t* Crb = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> bgrBlock(bgr, uint64_t(2) * 3 * rect.width);
  engutil::AutoAlignedMallocByManager<uint8_t> yBlock(Yb, uint64_t(2) * W);
  engutil::AutoAlignedMallocByManager<uint8_t> cbBlock(Cbb, uint64_t(2) * W);
  engutil::AutoAlignedMallocByManager<uint8_t> crBlock(Crb, uint64_t(2) * W);
  for (int e = index; e < bands; e += count) {
    const int D = y0 + 2 * e;
    // Limits the band to rows that were asked for. With rect.y 3 and height 4, the first band
    // starts at row 2 but yields only row 3, written to dst row 0.
    const int r0 = std::max(rect.y, D);
    const int r1 = std::min(rect.y + rect.height, D + 2);
    ConvertYV12ToRGBCrop(yv12, W, H, IppiRect{x0, D, ew, 2}, dst + int64_t(r0 - rect.y) * dstStep, dstStep,
                         IppiRect{rect.x, r0, rect.width, r1 - r0}, format, Yb, Cbb, Crb, W, bgr);
  }
}

void ColorConvert::ConvertYV12ToRGBCrop(const uint8_t* yv12, int W, int H, IppiRect band, uint8_t* dst, int dstStep,
                                        IppiRect output, DenoisePixelFormat format, uint8_t* Ybuf, uint8_t* Cbbuf,
                                        uint8_t* Crbuf, int bufStep, uint8_t* bgr) {
  if (!Supported(format)) return;
  for (int r = 0; r < band.height; ++r)
    std::memcpy(Ybuf + int64_t(r) * bufStep, yv12 + int64_t(band.y + r) * W + band.x, size_t(band.width));
  const int64_t lumaSize = int64_t(W) * H;
  // Halving is exact only because the caller passes a band with an even origin and even size.
  const IppiRect chroma{band.x / 2, band.y / 2, band.width / 2, band.height / 2};
  // The whole chroma plane is passed along with the band, so that interpolation can read
  // neighbours outside the band and adjoining bands meet without a seam.
  BilinearUpscaleToDouble(yv12 + lumaSize * 5 / 4, Cbbuf, W / 2, H / 2, W / 2, bufStep, chroma);
  BilinearUpscaleToDouble(yv12 + lumaSize, Crbuf, W / 2, H / 2, W / 2, bufStep, chroma);
  // Moves from the even-aligned band to the first pixel wanted. One offset serves all three
  // buffers, as they share bufStep.
  const int64_t at = int64_t(output.y - band.y) * bufStep + (output.x - band.x);
  const uint8_t* planes[3] = {Ybuf + at, Cbbuf + at, Crbuf + at};
  if (format == DENOISE_PIXEL_BGRA32) {
    YCbCrToBGR(planes, bufStep, bgr, 3 * output.width, output.width, output.height);
    for (int r = 0; r < output.height; ++r)
      AddAlpha(bgr + int64_t(r) * 3 * output.width, dst + int64_t(r) * dstStep, output.width);
  } else {
    ConvertYCbCrToSRGBToProPhotoRGBBGRA64(planes[0], planes[1], planes[2], reinterpret_cast<uint16_t*>(dst),
                                          output.width, output.height, bufStep, dstStep);
  }
}

void ColorConvert::UnprocessUV(const uint8_t* yv12, Source src, int W, IppiRect rect, uint8_t* dst, int dstStep,
                               DenoisePixelFormat format, int index, int count) {
  if (!Supported(format) || count < 1) return;
  // A band never exceeds two rows, which keeps it within the rows array used for BGRA64 below.
  const int b = rect.height < 3 ? rect.height : 2;
  const int bands = (rect.height + b - 1) / b;
  const int w = rect.width;
  uint8_t* bgr = nullptr;
  uint8_t* Yb = nullptr;
  uint8_t* Cbb = nullptr;
  uint8_t* Crb = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> bgrBlock(bgr, uint64_t(b) * 3 * w);
  // The scratch planes use step W although only w columns are filled, because the inverse
  // conversions take a single step for all planes and the YV12 luma has step W.
  engutil::AutoAlignedMallocByManager<uint8_t> yBlock(Yb, uint64_t(b) * W);
  engutil::AutoAlignedMallocByManager<uint8_t> cbBlock(Cbb, uint64_t(b) * W);
  engutil::AutoAlignedMallocByManager<uint8_t> crBlock(Crb, uint64_t(b) * W);
  uint8_t* planes[3] = {Yb, Cbb, Crb};
  for (int e = index; e < bands; e += count) {
    const int k = e * b;
    const int n = std::min(b, rect.height - k);
    const int r = rect.y + k;
    // The output starts at row 0 of dst, while the source and the luma are addressed by picture
    // position through rect.
    uint8_t* out = dst + int64_t(k) * dstStep;
    const uint8_t* luma = yv12 + int64_t(r) * W + rect.x;
    if (format == DENOISE_PIXEL_BGRA32) {
      for (int q = 0; q < n; ++q) DropAlpha(src.Row(r + q) + 4 * rect.x, bgr + int64_t(q) * 3 * w, w);
      BGRToYCbCr(bgr, 3 * w, planes, W, w, n);
      // Swaps in the luma of the YV12 picture and keeps the chroma just computed from the source,
      // so colour is never averaged down. The Y computed from the source goes unused.
      const uint8_t* back[3] = {luma, Cbb, Crb};
      // Overwriting bgr is fine here, since BGRToYCbCr has already finished reading it.
      YCbCrToBGR(back, W, bgr, 3 * w, w, n);
      for (int q = 0; q < n; ++q) AddAlpha(bgr + int64_t(q) * 3 * w, out + int64_t(q) * dstStep, w);
    } else {
      const uint16_t* rows[2];
      // A BGRA64 pixel takes 8 bytes and src.Row works in bytes, hence 8 * rect.x here against 4 *
      // rect.x above.
      for (int q = 0; q < n; ++q) rows[q] = reinterpret_cast<const uint16_t*>(src.Row(r + q) + 8 * rect.x);
      ProPhotoToYCbCr(color_rows::Rows(static_cast<const uint16_t* const*>(rows)), Yb, Cbb, Crb, w, n, W);
      ConvertYCbCrToSRGBToProPhotoRGBBGRA64(luma, Cbb, Crb, reinterpret_cast<uint16_t*>(out), w, n, W, dstStep);
    }
  }
}

void ColorConvert::ConvertToRGBUnprocessUV(const uint8_t* yv12, const uint8_t* src, int srcStep, int W, int H,
                                           IppiRect rect, uint8_t* dst, int dstStep, DenoisePixelFormat format,
                                           int index, int count) {
  (void)H;
  UnprocessUV(yv12, Source{src, srcStep, nullptr}, W, rect, dst, dstStep, format, index, count);
}

void ColorConvert::ConvertChunkToRGBUnprocessUV(const uint8_t* yv12, const uint8_t* const* srcRows, int W, int H,
                                                IppiRect rect, uint8_t* dst, int dstStep, DenoisePixelFormat format,
                                                int index, int count) {
  (void)H;
  UnprocessUV(yv12, Source{nullptr, 0, srcRows}, W, rect, dst, dstStep, format, index, count);
}

// ---- 2x upsampling ----

void ColorConvert::HorizontalUpscaleToDouble(const uint8_t* plane, int16_t* dst, int planeWidth, int planeHeight,
                                             int planeStep, int dstStepElements, IppiRect region) {
  // Takes one row more on either side of the region where the plane has one, for the vertical pass
  // to blend with.
  const int first = std::max(region.y - 1, 0);
  const int last = std::min(region.y + region.height, planeHeight - 1);
  for (int s = first; s <= last; ++s) {
    const uint8_t* p = plane + int64_t(s) * planeStep + region.x;
    // When region.y is above 0 the first row lands one row before dst, so the caller must leave a
    // spare row there, and likewise one after the region.
    int16_t* o = dst + int64_t(s - region.y) * dstStepElements;
    for (int k = 0; k < region.width; ++k) {
      const int c = p[k];
      // Neighbours outside the region but inside the plane are still read. Only at the true plane
      // edge does the sample stand in for its missing neighbour.
      const int left = region.x + k == 0 ? c : p[k - 1];
      const int right = region.x + k == planeWidth - 1 ? c : p[k + 1];
      // Weights of 3 and 1 are kept undivided, so values go up to 1020 and rounding happens just
      // once, in the vertical pass.
      o[2 * k] = int16_t(3 * c + left);
      o[2 * k + 1] = int16_t(3 * c + right);
    }
  }
}

void ColorConvert::VerticalUpscaleToDouble(const int16_t* src, uint8_t* dst, int planeHeight, int srcStepElements,
                                           int dstStep, IppiRect region) {
  const int n = 2 * region.width;
  for (int r = region.y; r < region.y + region.height; ++r) {
    const int16_t* c = src + int64_t(r - region.y) * srcStepElements;
    // At the top row of the plane the row is blended with itself. Elsewhere this may be the spare
    // row that the horizontal pass filled before the region.
    const int16_t* a = r == 0 ? c : c - srcStepElements;
    const int16_t* b = r == planeHeight - 1 ? c : c + srcStepElements;
    uint8_t* upper = dst + int64_t(2 * (r - region.y)) * dstStep;
    uint8_t* lower = upper + dstStep;
    for (int j = 0; j < n; ++j) {
      // The weights of both passes multiply to 16, hence the 8 and the shift by 4. A sample of 100
      // beside 60 gives 360, and with 200 in the row above the result is 1288 >> 4 = 80.
      upper[j] = uint8_t(std::clamp((3 * c[j] + a[j] + 8) >> 4, 0, 255));
      lower[j] = uint8_t(std::clamp((3 * c[j] + b[j] + 8) >> 4, 0, 255));
    }
  }
}

void ColorConvert::BilinearUpscaleToDouble(const uint8_t* plane, uint8_t* dst, int planeWidth, int planeHeight,
                                           int planeStep, int dstStep, IppiRect region) {
  // Two outputs per sample, rounded up to a multiple of 16 elements: a plane width of 20 gives 48.
  const int rowElements = (2 * planeWidth + 15) & ~15;
  int16_t* buffer = nullptr;
  engutil::AutoAlignedMallocByManager<int16_t> block(buffer, uint64_t(region.height + 2) * rowElements);
  // Starts one row into the buffer. The two extra rows allocated above are the spare ones before
  // and after the region.
  HorizontalUpscaleToDouble(plane, buffer + rowElements, planeWidth, planeHeight, planeStep, rowElements, region);
  VerticalUpscaleToDouble(buffer + rowElements, dst, planeHeight, rowElements, dstStep, region);
}

void ColorConvert::ConvertYV12ToYUV444(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                                       const uint8_t* srcU, const uint8_t* srcV, int lumaWidth, int lumaHeight,
                                       int dstStep, int srcStep, IppiRect region) {
  for (int r = 0; r < region.height; ++r)
    std::memcpy(dstY + int64_t(r) * dstStep, srcY + int64_t(region.y + r) * srcStep + region.x,
                size_t(region.width));
  // The region is in luma pixels and should have an even origin and size, since an odd value would
  // lose its half here.
  const IppiRect chroma{region.x / 2, region.y / 2, region.width / 2, region.height / 2};
  // A chroma row takes half the luma step. The doubled result starts at the region's origin, just
  // as the luma copied above does.
  BilinearUpscaleToDouble(srcU, dstU, lumaWidth / 2, lumaHeight / 2, srcStep / 2, dstStep, chroma);
  BilinearUpscaleToDouble(srcV, dstV, lumaWidth / 2, lumaHeight / 2, srcStep / 2, dstStep, chroma);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
