// SSE4.1 forms of the working-space context. They compute the integers of
// the plain forms exactly: the same matrices, rounding and shifts, with the
// table lookups done one sample at a time. Where the processor has AVX2 the
// region forms run each row eight pixels at a time first (ROMMRGBRows_AVX2).
#include <smmintrin.h>

#include <algorithm>

#include "imaging/common/BGRA_SSE41.h"
#include "imaging/common/ROMMRGBColorContext.h"
#include "imaging/common/ROMMRGBColorMatrices.h"
#include "imaging/common/ROMMRGBRows_AVX2.h"
#include "imaging/common/RetouchAssert.h"

using namespace rommrgb;
using namespace sse41;

namespace {


// Working space to 8-bit sRGB encode-table indices ((v + 8) >> 4 of the
// limited linear value) for four pixels.
inline void ProPhotoToSRGBIndices(const PIXEL* src, const __m128i& vMax, const __m128i& vRound8,
                                  const __m128i& vRound4096, const __m128i* m, const __m128i& vZero,
                                  int32_t (&idx)[3][4]) {
  // The first three entries of m serve the red output, the next three green and the last three
  // blue. Off-diagonal coefficients arrive with their sign removed and are subtracted, which gives
  // the same 32-bit sums as the plain form's signed additions.
  __m128i b, g, r;
  LoadBGR(src, b, g, r);
  // m: RR, RG, RB, GR, GG, GB, BR, BG, BB as positive magnitudes.
  const __m128i rOut = _mm_sub_epi32(_mm_sub_epi32(_mm_mullo_epi32(r, m[0]), _mm_mullo_epi32(g, m[1])),
                                     _mm_mullo_epi32(b, m[2]));
  const __m128i gOut = _mm_sub_epi32(_mm_sub_epi32(_mm_mullo_epi32(g, m[4]), _mm_mullo_epi32(r, m[3])),
                                     _mm_mullo_epi32(b, m[5]));
  const __m128i bOut = _mm_sub_epi32(_mm_sub_epi32(_mm_mullo_epi32(b, m[8]), _mm_mullo_epi32(r, m[6])),
                                     _mm_mullo_epi32(g, m[7]));
  const __m128i outs[3] = {rOut, gOut, bOut};
  for (int c = 0; c < 3; ++c) {
    // The shift has to be arithmetic: an out-of-range color has a negative sum, which must stay
    // negative so that the next step limits it to 0. A logical shift would turn it into a large
    // positive number, and so into full brightness.
    __m128i v = _mm_srai_epi32(_mm_add_epi32(outs[c], vRound4096), kToSRGBShift);
    v = _mm_min_epi32(_mm_max_epi32(v, vZero), vMax);
    // The value is now within 0..vMax, so a logical shift is enough. With vMax 65535 the index
    // tops out at 4096, the last entry of the encode table.
    v = _mm_srli_epi32(_mm_add_epi32(v, vRound8), 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(idx[c]), v);
  }
}

// 8-bit sRGB (decoded through the table) to the working space for four
// pixels; results in 32-bit lanes, already limited.
inline void SRGBToProPhoto4(const PIXEL* src, const PIXEL* decode, const __m128i* m, const __m128i& vRound,
                            const __m128i& vLimit, __m128i& bOut, __m128i& gOut, __m128i& rOut) {
  // Collects channel c of four neighboring pixels, which lie four samples apart, into one vector.
  // Samples above 255 read the last entry, as in the plain form.
  auto lin = [&](int c) {
    return _mm_setr_epi32(decode[std::min<unsigned>(src[c], 255u)], decode[std::min<unsigned>(src[4 + c], 255u)],
                          decode[std::min<unsigned>(src[8 + c], 255u)],
                          decode[std::min<unsigned>(src[12 + c], 255u)]);
  };
  const __m128i b = lin(0), g = lin(1), r = lin(2);
  // Matrix row 0 yields red, row 1 green and row 2 blue, hence this order of the output pointers.
  __m128i* outs[3] = {&rOut, &gOut, &bOut};
  for (int c = 0; c < 3; ++c) {
    const __m128i sum = _mm_add_epi32(
        _mm_add_epi32(_mm_mullo_epi32(r, m[3 * c]), _mm_mullo_epi32(g, m[3 * c + 1])),
        _mm_add_epi32(_mm_mullo_epi32(b, m[3 * c + 2]), vRound));
    *outs[c] = _mm_min_epu32(_mm_srli_epi32(sum, kFromSRGBShift), vLimit);
  }
}

// The output limit: the caller's maximum taken as unsigned, and never past
// the 16-bit sample range.
inline uint32_t SampleLimit(int nMax) { return std::min<uint32_t>(static_cast<uint32_t>(nMax), 65535u); }

}  // namespace

// Converts four pixels with constants prepared by the caller. They must match those set up in the
// region form below: off-diagonal coefficients as positive magnitudes, vRound4096 equal to
// kToSRGBRound, vRound8 equal to 8. vMax must not exceed 65535, or the index would run past the
// encode table. With a null pointer or a missing table nothing is written. The fourth sample of
// each dst pixel is left alone.
void CROMMRGBColorContext::FastProPhotoRGBtoSRGBPixel_SSE41(
    const PIXEL* src, PIXEL* dst, __m128i& vMax, __m128i& vRound8, __m128i& vRound4096, __m128i& vRR,
    __m128i& vRG, __m128i& vRB, __m128i& vGR, __m128i& vGG, __m128i& vGB, __m128i& vBR, __m128i& vBG,
    __m128i& vBB, __m128i& vZero) const {
  const PIXEL* encode = m_pixelSRGBFastGammaEncode.get();
  if (!src || !dst || !encode) return;
  const __m128i m[9] = {vRR, vRG, vRB, vGR, vGG, vGB, vBR, vBG, vBB};
  int32_t idx[3][4];
  ProPhotoToSRGBIndices(src, vMax, vRound8, vRound4096, m, vZero, idx);
  for (int i = 0; i < 4; ++i) {
    dst[4 * i + 2] = encode[idx[0][i]];
    dst[4 * i + 1] = encode[idx[1][i]];
    dst[4 * i + 0] = encode[idx[2][i]];
  }
}

// The opposite direction for four pixels, again with the caller's constants. Note the parameter
// order: vRound stands between the red and green rows of the matrix.
void CROMMRGBColorContext::FastSRGBtoProPhotoRGBPixel_SSE41(
    const PIXEL* src, PIXEL* dst, __m128i& vRR, __m128i& vRG, __m128i& vRB, __m128i& vRound, __m128i& vGR,
    __m128i& vGG, __m128i& vGB, __m128i& vBR, __m128i& vBG, __m128i& vBB, __m128i& vMax, int, int) const {
  const PIXEL* decode = m_pixelSRGBFastGammaDecode.get();
  if (!src || !dst || !decode) return;
  const __m128i m[9] = {vRR, vRG, vRB, vGR, vGG, vGB, vBR, vBG, vBB};
  // Compared as unsigned, so a vMax of -1 in a lane becomes 65535, the same limit SampleLimit
  // gives.
  const __m128i limit = _mm_min_epu32(vMax, Splat(65535));
  __m128i b, g, r;
  SRGBToProPhoto4(src, decode, m, vRound, limit, b, g, r);
  StoreBGR0(dst, b, g, r);
}

HRESULT CROMMRGBColorContext::FastProPhotoRGBtoSRGB_SSE41_Accelerator_ROIProc(PIXEL* pInputBuffer,
                                                                              tagVxRECT rect, int nStride,
                                                                              int nStep) const {
  _ChkPtrRtn_(pInputBuffer);
  _ChkPtrRtn_(m_pixelSRGBFastGammaEncode);
  // The vector code has a pixel size of four samples built in, so other steps are refused; the
  // plain kernel takes any step.
  if (nStep != 4) return E_INVALIDARG;
  if (IsEmptyVxRect(rect)) return S_OK;
  const PIXEL* encode = m_pixelSRGBFastGammaEncode.get();
  const __m128i vMax = Splat(65535), vRound8 = Splat(8), vRound4096 = Splat(kToSRGBRound), vZero = _mm_setzero_si128();
  // Negating the off-diagonal entries turns them into the positive magnitudes that
  // ProPhotoToSRGBIndices subtracts.
  const __m128i m[9] = {Splat(kToSRGB[0][0]),  Splat(-kToSRGB[0][1]), Splat(-kToSRGB[0][2]),
                        Splat(-kToSRGB[1][0]), Splat(kToSRGB[1][1]),  Splat(-kToSRGB[1][2]),
                        Splat(-kToSRGB[2][0]), Splat(-kToSRGB[2][1]), Splat(kToSRGB[2][2])};
  const int64_t width = rect.right - rect.left;
  const bool bAVX2 = RowsHaveAVX2();
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    PIXEL* p = pInputBuffer + y * nStride + rect.left * 4;
    // The AVX2 row returns how many pixels it has converted, and the loops below carry on from
    // there. If it returns 16 for a width of 23, the four-pixel loop does 4 more and the plain
    // kernel the last 3. Without AVX2 the row starts at 0.
    int64_t x = bAVX2 ? ProPhotoToSRGBRowAVX2(p, width, encode) : 0;
    p += 4 * x;
    for (; x + 4 <= width; x += 4, p += 16) {
      int32_t idx[3][4];
      ProPhotoToSRGBIndices(p, vMax, vRound8, vRound4096, m, vZero, idx);
      // The indices of all four pixels are already stored in idx, so overwriting the row in place
      // is harmless. Sample 4 * i + 3 is not touched.
      for (int i = 0; i < 4; ++i) {
        p[4 * i + 2] = encode[idx[0][i]];
        p[4 * i + 1] = encode[idx[1][i]];
        p[4 * i + 0] = encode[idx[2][i]];
      }
    }
    if (x < width) {
      // A rectangle one row high, in coordinates of the whole buffer, because the plain kernel
      // adds the row and left offsets itself. Its pointer and table checks have already passed
      // above, so its result is not looked at.
      const tagVxRECT rest{rect.left + x, y, rect.right, y + 1};
      FastProPhotoRGBtoSRGB_Accelerator_ROIProc(pInputBuffer, rest, nStride, 4);
    }
  }
  return S_OK;
}

HRESULT CROMMRGBColorContext::FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(PIXEL* pInputBuffer, int nMax,
                                                                              tagVxRECT rect, int nStride,
                                                                              int nStep) const {
  _ChkPtrRtn_(pInputBuffer);
  _ChkPtrRtn_(m_pixelSRGBFastGammaDecode);
  if (nStep != 4) return E_INVALIDARG;
  if (IsEmptyVxRect(rect)) return S_OK;
  const PIXEL* decode = m_pixelSRGBFastGammaDecode.get();
  __m128i m[9];
  // Lays the 3x3 matrix out row by row: m[5] is kFromSRGB[1][2], the share of blue in the green
  // output.
  for (int i = 0; i < 9; ++i) m[i] = Splat(static_cast<int32_t>(kFromSRGB[i / 3][i % 3]));
  const __m128i vRound = Splat(kFromSRGBRound);
  const __m128i vLimit = Splat(static_cast<int32_t>(SampleLimit(nMax)));
  const int64_t width = rect.right - rect.left;
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    PIXEL* p = pInputBuffer + y * nStride + rect.left * 4;
    int64_t x = 0;
    for (; x + 4 <= width; x += 4, p += 16) {
      __m128i b, g, r;
      SRGBToProPhoto4(p, decode, m, vRound, vLimit, b, g, r);
      StoreBGRKeepAlpha(p, b, g, r);
    }
    // At most three pixels are left here. They go through the plain kernel with the same nMax, so
    // a row shows no seam where the two forms meet.
    if (x < width) {
      const tagVxRECT rest{rect.left + x, y, rect.right, y + 1};
      FastSRGBtoProPhotoRGB_Accelerator_ROIProc(pInputBuffer, nMax, rest, nStride, 4);
    }
  }
  return S_OK;
}

// Converts 8-bit rows of four samples per pixel straight into a PIXEL buffer and leaves the source
// unchanged. nSrcStride counts bytes and nDstStride counts PIXEL elements. An empty size succeeds
// without writing.
HRESULT CROMMRGBColorContext::FastSRGB8toProPhotoRGB_SSE41_Rows(const BYTE* pSrc, int nSrcStride, PIXEL* pDst,
                                                                int nDstStride, int nWidth, int nHeight,
                                                                int nMax) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(m_pixelSRGBFastGammaDecode);
  if (nWidth <= 0 || nHeight <= 0) return S_OK;
  const PIXEL* decode = m_pixelSRGBFastGammaDecode.get();
  const bool bAVX2 = RowsHaveAVX2(), bAVX512 = RowsHaveAVX512();
  for (int y = 0; y < nHeight; ++y) {
    const BYTE* s = pSrc + static_cast<int64_t>(y) * nSrcStride;
    PIXEL* d = pDst + static_cast<int64_t>(y) * nDstStride;
    // The widest form goes first and each later one takes over at pixel done, which is element 4 *
    // done in both rows. If AVX-512 returns 32 of 37 pixels and AVX2 adds none, the last 5 are
    // widened below; four then go through SSE4.1 and one through the plain kernel.
    int64_t done = bAVX512 ? SRGB8ToProPhotoRowAVX512(s, d, nWidth, decode, SampleLimit(nMax)) : 0;
    if (bAVX2) done += SRGB8ToProPhotoRowAVX2(s + 4 * done, d + 4 * done, nWidth - done, decode, SampleLimit(nMax));
    // Skips the widening pass and the region call when the wide rows have covered the full width.
    if (done == nWidth) continue;
    // The rest as the two passes do it: widened, then converted in place.
    for (int64_t i = 4 * done; i < 4 * static_cast<int64_t>(nWidth); ++i) d[i] = s[i];
    // d already points at the current row, so the rectangle uses row 0 and starts at done; pixels
    // finished by the wide rows must not be converted a second time.
    const HRESULT hr = FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc(
        d, nMax, tagVxRECT{done, 0, nWidth, 1}, nDstStride, 4);
    if (hr < 0) return hr;
  }
  return S_OK;
}
