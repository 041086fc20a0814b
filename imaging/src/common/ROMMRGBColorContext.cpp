/*
 * Converts pixels between the ROMM RGB working space and sRGB, by integer matrices and gamma
 * tables in the fast forms and by floating-point matrices in the exact ones. The constructor fills
 * the tables and the const conversions only read them. Toward sRGB a fast form multiplies, limits
 * the linear values and then looks up the encode table; from sRGB it looks up the decode table and
 * then multiplies. The 8-bit and 16-bit decode tables have different linear scales, 4096 and
 * 16383, so each must stay paired with its own matrix, rounding and shift. The region kernels
 * repeat the per-pixel arithmetic in place over a rectangle.
 */
#include "imaging/common/ROMMRGBColorContext.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/HostInfo.h"
#include "imaging/common/ROMMRGBColorMatrices.h"
#include "imaging/common/ROMMRGBRows_AVX2.h"
#include "imaging/common/RetouchAssert.h"

// Takes x as a fraction of full scale. Near black the curve is a straight line: the 8-bit sample
// 10 gives 0.0392 and is divided by 12.92, while 11 gives 0.0431 and takes the power branch.
double SRGBGammaDecode(double x) {
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

// Inverse of SRGBGammaDecode: the exponent is 1 / 2.4, and the branch point 0.0031308 is 0.04045 /
// 12.92, so both functions change branch at the same place on the curve.
double SRGBGammaEncode(double x) {
  return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 0.4166666666666667) - 0.055;
}

namespace {

// Add one half and truncate toward zero.
inline int64_t Round(double x) { return static_cast<int64_t>(x + 0.5); }

// Limits before the cast, because a negative or too large value would otherwise wrap to an
// unrelated sample.
inline PIXEL ClampToPixel(int64_t v) { return static_cast<PIXEL>(std::clamp<int64_t>(v, 0, 65535)); }

// ROMM RGB transfer curve of the exact conversions.
double RommDecode(double v, double dMax) {
  // The branch point scales with dMax because v is still a raw sample. With dMax 65535 it lies
  // near 2047.8, so 2047 is divided by 16 * 65535 and 2048 takes the power.
  return v < 0.031248 * dMax ? v / (16.0 * dMax) : std::pow(v / dMax, 1.8);
}

// Inverse of RommDecode on a 0..1 scale: 0.001953 * 16 is 0.031248, the point where the decoder
// changes branch. Values outside 0..1, which the matrix can produce, are limited here, so pow
// never sees a negative base.
double RommEncode(double x) {
  if (x < 0) return 0;
  if (x < 0.001953) return 16.0 * x;
  if (x < 1) return std::pow(x, 0.5555555555555556);
  return 1;
}

// Gives an empty pointer instead of throwing, so the table builders can answer with E_OUTOFMEMORY.
// Elements of plain types start out uninitialized, and the caller has to fill all of them.
template <typename T>
std::unique_ptr<T[]> AllocateNoThrow(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// Working space to linear sRGB, each channel limited to 0..65535.
inline void ToLinearSRGB(uint32_t r, uint32_t g, uint32_t b, int32_t out[3]) {
  // The sums are signed because some coefficients are negative: a saturated working-space color
  // can fall below zero in sRGB. The limit comes after the shift and keeps each result usable as a
  // table index.
  for (int c = 0; c < 3; ++c) {
    const int32_t v =
        (rommrgb::kToSRGB[c][0] * static_cast<int32_t>(r) + rommrgb::kToSRGB[c][1] * static_cast<int32_t>(g) +
         rommrgb::kToSRGB[c][2] * static_cast<int32_t>(b) + rommrgb::kToSRGBRound) >>
        rommrgb::kToSRGBShift;
    out[c] = std::clamp<int32_t>(v, 0, 65535);
  }
}

template <size_t N>
inline void FromLinear(const uint32_t (&m)[N][N], uint32_t round, int shift, uint32_t r, uint32_t g,
                       uint32_t b, int nMax, PIXEL out[3]) {
  // The maximum is taken as unsigned and never past the 16-bit sample range:
  // 8-bit white sums to 65536, which must not wrap to 0.
  const uint32_t limit = std::min<uint32_t>(static_cast<uint32_t>(nMax), 65535u);
  // One matrix row per output channel, in red, green, blue order. The sum is unsigned, so the
  // shift brings in zeros, and the limit is applied before the narrowing cast. An nMax of -1
  // becomes the full 65535 range, and an nMax of 0 turns every output to 0.
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = (m[c][0] * r + m[c][1] * g + m[c][2] * b + round) >> shift;
    out[c] = static_cast<PIXEL>(std::min(v, limit));
  }
}

}  // namespace

// The processor is asked once, on the first call, and the answer then holds for the life of the
// process.
bool rommrgb::RowsHaveAVX2() {
  static const bool s_bHas = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2);
  return s_bHas;
}

// Both features are required; AVX-512F alone does not enable the AVX-512 rows.
bool rommrgb::RowsHaveAVX512() {
  static const bool s_bHas =
      vxsys::CpuAllows(vxsys::CpuFeature::kAVX512F) && vxsys::CpuAllows(vxsys::CpuFeature::kAVX512BW);
  return s_bHas;
}

// Results of the builders are not passed on, since a constructor has no return value. A table that
// could not be allocated stays null, which is why each conversion checks the table it needs before
// using it.
CROMMRGBColorContext::CROMMRGBColorContext() {
  GeneratesRGBGammaDecodeMapping(255);
  GeneratesRGBGammaEncodeMapping(255);
  GeneratesRGB64GammaTable();
}

CROMMRGBColorContext::~CROMMRGBColorContext() = default;

// Builds the double table for the exact conversion and the integer table for the 8-bit fast forms.
// The old tables are dropped first and the new ones are stored only when both exist, so after a
// failure both are null and the entry count is 0. The fast forms index by the sample itself, which
// relies on the nCount of 255 that the constructor passes.
HRESULT CROMMRGBColorContext::GeneratesRGBGammaDecodeMapping(int nCount) {
  m_dsRGB_GammaDecodeMapping.reset();
  m_pixelSRGBFastGammaDecode.reset();
  m_nFastDecodeEntries = 0;
  if (nCount <= 0) return E_INVALIDARG;
  // One entry more than nCount, so that both 0 and nCount have an entry of their own.
  const size_t n = static_cast<size_t>(nCount) + 1;
  auto decode = AllocateNoThrow<double>(n);
  auto fast = AllocateNoThrow<PIXEL>(n);
  if (!decode || !fast) return E_OUTOFMEMORY;
  for (size_t i = 0; i < n; ++i) {
    decode[i] = SRGBGammaDecode(static_cast<double>(i) / nCount);
    // Linear light on a scale where 4096 is 1.0: entry 255 holds 4096 and entry 128 holds 884.
    fast[i] = static_cast<PIXEL>(Round(decode[i] * 4096));
  }
  m_dsRGB_GammaDecodeMapping = std::move(decode);
  m_pixelSRGBFastGammaDecode = std::move(fast);
  m_nFastDecodeEntries = static_cast<int>(n);
  return S_OK;
}

// Builds two encode tables with outputs in 0..nCount: a fine one for ConvertFromProPhotoRGB, with
// m_nEncodeMappingScale steps per output level, and one of 4097 entries for the 8-bit fast forms.
// As with the decode tables, both are replaced or both are left null.
HRESULT CROMMRGBColorContext::GeneratesRGBGammaEncodeMapping(int nCount) {
  m_pixel_sRGB_GammaEncodeMapping.reset();
  m_pixelSRGBFastGammaEncode.reset();
  m_nEncodeMappingEntries = 0;
  if (nCount <= 0) return E_INVALIDARG;
  const size_t n = static_cast<size_t>(nCount) * m_nEncodeMappingScale + 1;
  auto encode = AllocateNoThrow<PIXEL>(n);
  auto fast = AllocateNoThrow<PIXEL>(4097);
  if (!encode || !fast) return E_OUTOFMEMORY;
  for (size_t i = 0; i < n; ++i)
    encode[i] = ClampToPixel(Round(SRGBGammaEncode(static_cast<double>(i) / (n - 1)) * nCount));
  // The factor is 1 / 4096, so index 4096 is exactly 1.0. With nCount 255, entry 2048 is linear
  // 0.5 and holds 188, and entry 4096 holds 255. The fast forms reach index 4096 for full white,
  // so the table cannot be one entry shorter.
  for (size_t i = 0; i < 4097; ++i) fast[i] = ClampToPixel(Round(SRGBGammaEncode(i * 0.000244140625) * nCount));
  m_pixel_sRGB_GammaEncodeMapping = std::move(encode);
  m_pixelSRGBFastGammaEncode = std::move(fast);
  m_nEncodeMappingEntries = static_cast<int>(n);
  return S_OK;
}

// Fills the context's own copies of the 16-bit tables. Each has 65536 entries, one for every
// sample value, so the 16-bit forms can index them without a bounds check.
HRESULT CROMMRGBColorContext::GeneratesRGB64GammaTable() {
  // The curves are worked out once for the process: a context is made for
  // each task a render prepares, and the 131,072 powers took longer than
  // many a task's pixels.
  struct Curves {
    PIXEL decode[65536];
    PIXEL encode[65536];
    Curves() {
      for (int i = 0; i < 65536; ++i) {
        const double x = i / 65535.0;
        // The linear scale here is 16383, not the 4096 of the 8-bit table; the kFromSRGB64 matrix
        // and shift go with it.
        decode[i] = static_cast<PIXEL>(std::min<int64_t>(Round(SRGBGammaDecode(x) * 16383), 16383));
        encode[i] = ClampToPixel(Round(SRGBGammaEncode(x) * 65535));
      }
    }
  };
  m_pixelSRGB64FastGammaDecode.reset();
  m_pixelSRGB64FastGammaEncode.reset();
  auto decode = AllocateNoThrow<PIXEL>(65536);
  auto encode = AllocateNoThrow<PIXEL>(65536);
  if (!decode || !encode) return E_OUTOFMEMORY;
  // Set up on the first call that gets this far, after the allocations have succeeded. The
  // language makes this initialization run once even when several threads build contexts together.
  static const Curves s_curves;
  std::copy_n(s_curves.decode, 65536, decode.get());
  std::copy_n(s_curves.encode, 65536, encode.get());
  m_pixelSRGB64FastGammaDecode = std::move(decode);
  m_pixelSRGB64FastGammaEncode = std::move(encode);
  return S_OK;
}

// ---- per pixel --------------------------------------------------------------

HRESULT CROMMRGBColorContext::FastPixelProPhotoRGBtoSRGB64(PIXEL& r, PIXEL& g, PIXEL& b) const {
  _ChkPtrRtn_(m_pixelSRGB64FastGammaEncode);
  const PIXEL* encode = m_pixelSRGB64FastGammaEncode.get();
  int32_t lin[3];
  ToLinearSRGB(r, g, b, lin);
  // All three linear values are worked out before the first write, so changing r, g and b in place
  // does not disturb the matrix.
  r = encode[lin[0]], g = encode[lin[1]], b = encode[lin[2]];
  return S_OK;
}

// Same arithmetic on samples stored blue first. The results are written only after all three
// sources have been read, so src and dst may be the same pixel.
HRESULT CROMMRGBColorContext::FastPixelProPhotoRGBtoSRGB64(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pixelSRGB64FastGammaEncode);
  int32_t lin[3];
  ToLinearSRGB(srcBGR[2], srcBGR[1], srcBGR[0], lin);
  dstBGR[2] = m_pixelSRGB64FastGammaEncode[lin[0]];
  dstBGR[1] = m_pixelSRGB64FastGammaEncode[lin[1]];
  dstBGR[0] = m_pixelSRGB64FastGammaEncode[lin[2]];
  return S_OK;
}

HRESULT CROMMRGBColorContext::FastPixelProPhotoRGBtoSRGB(PIXEL& r, PIXEL& g, PIXEL& b) const {
  _ChkPtrRtn_(m_pixelSRGBFastGammaEncode);
  int32_t lin[3];
  ToLinearSRGB(r, g, b, lin);
  // Reduces the 16-bit linear value to the 4097-entry table by dividing by 16 with rounding. White
  // gives (65535 + 8) >> 4 = 4096, the last entry; a value of 7 gives 0 and 8 gives 1.
  r = m_pixelSRGBFastGammaEncode[(lin[0] + 8) >> 4];
  g = m_pixelSRGBFastGammaEncode[(lin[1] + 8) >> 4];
  b = m_pixelSRGBFastGammaEncode[(lin[2] + 8) >> 4];
  return S_OK;
}

HRESULT CROMMRGBColorContext::FastProPhotoRGBtoSRGBPixel(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pixelSRGBFastGammaEncode);
  int32_t lin[3];
  ToLinearSRGB(srcBGR[2], srcBGR[1], srcBGR[0], lin);
  dstBGR[2] = m_pixelSRGBFastGammaEncode[(lin[0] + 8) >> 4];
  dstBGR[1] = m_pixelSRGBFastGammaEncode[(lin[1] + 8) >> 4];
  dstBGR[0] = m_pixelSRGBFastGammaEncode[(lin[2] + 8) >> 4];
  return S_OK;
}

// Decodes through the 16-bit table and then applies the matrix. nMax is the largest output sample
// allowed; it cuts off higher values and does not rescale the others.
HRESULT CROMMRGBColorContext::FastPixelSRGB64toProPhotoRGB(PIXEL& r, PIXEL& g, PIXEL& b, int nMax) const {
  _ChkPtrRtn_(m_pixelSRGB64FastGammaDecode);
  PIXEL out[3];
  FromLinear(rommrgb::kFromSRGB64, rommrgb::kFromSRGB64Round, rommrgb::kFromSRGB64Shift,
             m_pixelSRGB64FastGammaDecode[r], m_pixelSRGB64FastGammaDecode[g], m_pixelSRGB64FastGammaDecode[b], nMax,
             out);
  r = out[0], g = out[1], b = out[2];
  return S_OK;
}

HRESULT CROMMRGBColorContext::FastPixelSRGB64toProPhotoRGB(const PIXEL* srcBGR, PIXEL* dstBGR,
                                                           int nMax) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pixelSRGB64FastGammaDecode);
  PIXEL out[3];
  FromLinear(rommrgb::kFromSRGB64, rommrgb::kFromSRGB64Round, rommrgb::kFromSRGB64Shift,
             m_pixelSRGB64FastGammaDecode[srcBGR[2]], m_pixelSRGB64FastGammaDecode[srcBGR[1]],
             m_pixelSRGB64FastGammaDecode[srcBGR[0]], nMax, out);
  // out is in red, green, blue order, so the indices are reversed to store blue first.
  dstBGR[2] = out[0], dstBGR[1] = out[1], dstBGR[0] = out[2];
  return S_OK;
}

// The 8-bit decode table has one entry per 8-bit value; a larger sample
// (a 16-bit value in an 8-bit buffer) reads the last entry instead of memory
// past the table.
#define SRGB8_DECODE(table, v) (table)[std::min<unsigned>((v), 255u)]

// The 8-bit counterpart: its table is on the 4096 scale, so it must use kFromSRGB with that
// matrix's own rounding and shift.
HRESULT CROMMRGBColorContext::FastPixelSRGBtoProPhotoRGB(PIXEL& r, PIXEL& g, PIXEL& b, int nMax) const {
  _ChkPtrRtn_(m_pixelSRGBFastGammaDecode);
  PIXEL out[3];
  FromLinear(rommrgb::kFromSRGB, rommrgb::kFromSRGBRound, rommrgb::kFromSRGBShift,
             SRGB8_DECODE(m_pixelSRGBFastGammaDecode, r), SRGB8_DECODE(m_pixelSRGBFastGammaDecode, g),
             SRGB8_DECODE(m_pixelSRGBFastGammaDecode, b), nMax, out);
  r = out[0], g = out[1], b = out[2];
  return S_OK;
}

HRESULT CROMMRGBColorContext::FastSRGBtoProPhotoRGBPixel(const PIXEL* srcBGR, PIXEL* dstBGR, int nMax) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pixelSRGBFastGammaDecode);
  PIXEL out[3];
  FromLinear(rommrgb::kFromSRGB, rommrgb::kFromSRGBRound, rommrgb::kFromSRGBShift,
             SRGB8_DECODE(m_pixelSRGBFastGammaDecode, srcBGR[2]), SRGB8_DECODE(m_pixelSRGBFastGammaDecode, srcBGR[1]),
             SRGB8_DECODE(m_pixelSRGBFastGammaDecode, srcBGR[0]), nMax, out);
  dstBGR[2] = out[0], dstBGR[1] = out[1], dstBGR[0] = out[2];
  return S_OK;
}

// Needs no context or tables: it works out each linear value directly on the same 4096 scale, so
// for samples 0..255 with bDecode set it agrees with the table form. With bDecode off the samples
// count as already linear: 128 becomes 2056 rather than 884.
HRESULT FastPixelSRGBtoProPhotoRGB(PIXEL& r, PIXEL& g, PIXEL& b, int nMax, bool bDecode) {
  uint32_t lin[3];
  const PIXEL in[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    double x = in[c] / 255.0;
    if (bDecode) x = SRGBGammaDecode(x);
    lin[c] = static_cast<PIXEL>(Round(x * 4096));
  }
  PIXEL out[3];
  FromLinear(rommrgb::kFromSRGB, rommrgb::kFromSRGBRound, rommrgb::kFromSRGBShift, lin[0], lin[1], lin[2], nMax, out);
  r = out[0], g = out[1], b = out[2];
  return S_OK;
}

// ---- region kernels ---------------------------------------------------------

namespace {

// Calls `convert` on every pixel of the rectangle, row by row.
template <typename Convert>
void ForEachPixel(PIXEL* pInputBuffer, const tagVxRECT& rect, int nStride, int nStep, Convert convert) {
  // right and bottom are exclusive. nStride and nStep count PIXEL elements, not bytes: with stride
  // 400, step 4, top 2 and left 3 the first pixel is at element 812. y is 64 bits wide, so y *
  // nStride does not overflow int in tall images.
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    PIXEL* p = pInputBuffer + y * nStride + rect.left * nStep;
    for (int64_t x = rect.left; x < rect.right; ++x, p += nStep) convert(p);
  }
}

}  // namespace

// Besides being the plain kernel, this finishes the pixels the SSE4.1 form leaves at the end of a
// row, so its arithmetic must stay equal to that form's. Only samples 0..2 of a pixel are written;
// with a step of 4 the fourth keeps its value. An empty rectangle counts as success.
HRESULT CROMMRGBColorContext::FastProPhotoRGBtoSRGB_Accelerator_ROIProc(PIXEL* pInputBuffer, tagVxRECT rect,
                                                                        int nStride, int nStep) const {
  _ChkPtrRtn_(pInputBuffer);
  _ChkPtrRtn_(m_pixelSRGBFastGammaEncode);
  if (IsEmptyVxRect(rect)) return S_OK;
  ForEachPixel(pInputBuffer, rect, nStride, nStep, [=](PIXEL* p) {
    int32_t lin[3];
    ToLinearSRGB(p[2], p[1], p[0], lin);
    p[2] = m_pixelSRGBFastGammaEncode[(lin[0] + 8) >> 4];
    p[1] = m_pixelSRGBFastGammaEncode[(lin[1] + 8) >> 4];
    p[0] = m_pixelSRGBFastGammaEncode[(lin[2] + 8) >> 4];
  });
  return S_OK;
}

HRESULT CROMMRGBColorContext::FastProPhotoRGBtoSRGB64_Accelerator_ROIProc(PIXEL* pInputBuffer, tagVxRECT rect,
                                                                          int nStride, int nStep) const {
  _ChkPtrRtn_(pInputBuffer);
  _ChkPtrRtn_(m_pixelSRGB64FastGammaEncode);
  if (IsEmptyVxRect(rect)) return S_OK;
  ForEachPixel(pInputBuffer, rect, nStride, nStep, [=](PIXEL* p) {
    int32_t lin[3];
    ToLinearSRGB(p[2], p[1], p[0], lin);
    p[2] = m_pixelSRGB64FastGammaEncode[lin[0]];
    p[1] = m_pixelSRGB64FastGammaEncode[lin[1]];
    p[0] = m_pixelSRGB64FastGammaEncode[lin[2]];
  });
  return S_OK;
}

HRESULT CROMMRGBColorContext::FastSRGBtoProPhotoRGB_Accelerator_ROIProc(PIXEL* pInputBuffer, int nMax,
                                                                        tagVxRECT rect, int nStride,
                                                                        int nStep) const {
  _ChkPtrRtn_(pInputBuffer);
  _ChkPtrRtn_(m_pixelSRGBFastGammaDecode);
  if (IsEmptyVxRect(rect)) return S_OK;
  ForEachPixel(pInputBuffer, rect, nStride, nStep, [=](PIXEL* p) {
    PIXEL out[3];
    FromLinear(rommrgb::kFromSRGB, rommrgb::kFromSRGBRound, rommrgb::kFromSRGBShift,
               SRGB8_DECODE(m_pixelSRGBFastGammaDecode, p[2]), SRGB8_DECODE(m_pixelSRGBFastGammaDecode, p[1]),
               SRGB8_DECODE(m_pixelSRGBFastGammaDecode, p[0]), nMax, out);
    p[2] = out[0], p[1] = out[1], p[0] = out[2];
  });
  return S_OK;
}

// Uses the 16-bit decode table, so samples need no limiting before the lookup, unlike in the 8-bit
// kernel above.
HRESULT CROMMRGBColorContext::FastSRGB64toProPhotoRGB_Accelerator_ROIProc(PIXEL* pInputBuffer, int nMax,
                                                                          tagVxRECT rect, int nStride,
                                                                          int nStep) const {
  _ChkPtrRtn_(pInputBuffer);
  _ChkPtrRtn_(m_pixelSRGB64FastGammaDecode);
  if (IsEmptyVxRect(rect)) return S_OK;
  ForEachPixel(pInputBuffer, rect, nStride, nStep, [=](PIXEL* p) {
    PIXEL out[3];
    FromLinear(rommrgb::kFromSRGB64, rommrgb::kFromSRGB64Round, rommrgb::kFromSRGB64Shift,
               m_pixelSRGB64FastGammaDecode[p[2]], m_pixelSRGB64FastGammaDecode[p[1]],
               m_pixelSRGB64FastGammaDecode[p[0]], nMax, out);
    p[2] = out[0], p[1] = out[1], p[0] = out[2];
  });
  return S_OK;
}

// ---- exact conversions -----------------------------------------------------

HRESULT CROMMRGBColorContext::ConvertFromProPhotoRGB(const PIXEL* ProPhotoRGB, PIXEL* RGB, int nOutMax,
                                                     int nInMax, bool bEncode, bool bDecodeInput) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(ProPhotoRGB);
  _ChkPtrRtn_(m_pixel_sRGB_GammaEncodeMapping);
  double lin[3];
  // nInMax is the sample that stands for 1.0. Samples here go through the matrix in index order 0,
  // 1, 2, whereas the fast pointer forms take red from index 2.
  for (int c = 0; c < 3; ++c)
    lin[c] = bDecodeInput ? RommDecode(ProPhotoRGB[c], nInMax) : static_cast<double>(ProPhotoRGB[c]) / nInMax;
  for (int c = 0; c < 3; ++c) {
    double x = rommrgb::kToSRGBExact[c][0] * lin[0] + rommrgb::kToSRGBExact[c][1] * lin[1] +
               rommrgb::kToSRGBExact[c][2] * lin[2];
    // Colors outside the sRGB range are cut off per channel before encoding.
    x = std::clamp(x, 0.0, 1.0);
    if (bEncode) {
      // The index spacing matches the table when nOutMax equals the nCount it was built with, 255
      // from the constructor: x = 1 then gives 255 * m_nEncodeMappingScale, exactly the last
      // entry. The limits keep the index inside the table for other values.
      const int64_t index = std::min<int64_t>(Round(x * nOutMax * m_nEncodeMappingScale),
                                              m_nEncodeMappingEntries - 1);
      RGB[c] = m_pixel_sRGB_GammaEncodeMapping[std::max<int64_t>(index, 0)];
    } else {
      RGB[c] = ClampToPixel(Round(x * nOutMax));
    }
  }
  return S_OK;
}

HRESULT CROMMRGBColorContext::ConvertToProPhotoRGB(const PIXEL* RGB, PIXEL* ProPhotoRGB, int nInMax,
                                                   int nOutMax, bool bDecode, bool bEncode) const {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(ProPhotoRGB);
  _ChkPtrRtn_(m_dsRGB_GammaDecodeMapping);
  const int64_t last = m_nFastDecodeEntries - 1;
  double lin[3];
  for (int c = 0; c < 3; ++c) {
    if (!bDecode) {
      lin[c] = static_cast<double>(RGB[c]) / nInMax;
      continue;
    }
    int64_t index = RGB[c];
    // Brings deeper samples down to the 256-entry table. With nInMax 65535 the divisor is 256, so
    // 32768 reads entry 128, while 65535 rounds up to 256 and is brought back to 255 by the clamp
    // below.
    if (nInMax != 255)
      index = static_cast<PIXEL>(Round(RGB[c] / ((nInMax + 1.0) / 256.0)));
    lin[c] = m_dsRGB_GammaDecodeMapping[std::clamp<int64_t>(index, 0, last)];
  }
  for (int c = 0; c < 3; ++c) {
    double x = rommrgb::kFromSRGBExact[c][0] * lin[0] + rommrgb::kFromSRGBExact[c][1] * lin[1] +
               rommrgb::kFromSRGBExact[c][2] * lin[2];
    // RommEncode also limits x to 0..1; without bEncode, negative values are caught by
    // ClampToPixel.
    if (bEncode) x = RommEncode(x);
    ProPhotoRGB[c] = ClampToPixel(Round(x * nOutMax));
  }
  return S_OK;
}
