// The portable pixel loop, in double precision, and the per-pixel rules the
// SSE2 loop shares for 8-bit images and for the tail of each 16-bit row.
#include <cstring>
#include <memory>
#include <new>

#include "ColorManagerImpl.h"
#include "PixelRules.h"

namespace vxcolour {

// Both processor loops call this before mixing the matrices, so a refusal leaves the output
// untouched. With `nHeight` 0 no row is looked at and the check passes.
bool CheckLoopArguments(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nHeight, const double (*S2U)[3],
                        const double (*U2D)[3], HRESULT* pResult) {
  const char* missing = !ppIn ? "pBufferIn" : !ppOut ? "pBufferOut" : !S2U ? "S2UMat" : !U2D ? "U2DMat" : nullptr;
  if (missing) {
    dprintfcmm("[Assert]FUNCTION : %s , Null Pointer : %s", "m_fnRGBBaseTransform", missing);
    *pResult = E_POINTER;
    return false;
  }
  // A row that is not there is refused before anything is written.
  for (uint32_t y = 0; y < nHeight; ++y)
    if (!ppIn[y] || !ppOut[y]) {
      dprintfcmm("[Assert]FUNCTION : %s , Null Pointer : row %u", "m_fnRGBBaseTransform", y);
      *pResult = E_POINTER;
      return false;
    }
  return true;
}

void ConvertPixel8(const BYTE* pIn, BYTE* pOut, const double M[3][3], const VxTransformParams& p) {
  int32_t v[3];  // R, G, B
  // All three source bytes are read before any is written, so `pIn` and `pOut` may be the same
  // pixel. Without decoding a byte is scaled by 256: 128 becomes 32768, and an identity matrix
  // brings back 32768 / 256 = 128.
  const BYTE bgr[3] = {pIn[2], pIn[1], pIn[0]};
  const float* decode[3] = {p.pDecodeR, p.pDecodeG, p.pDecodeB};
  for (int c = 0; c < 3; ++c) v[c] = Decode8(bgr[c], decode[c], p.bDecode);
  int32_t out[3];
  MatrixAndEncode(v, M, p, out);
  pOut[0] = EightBitOf(out[2]);
  pOut[1] = EightBitOf(out[1]);
  pOut[2] = EightBitOf(out[0]);
}

void ConvertPixel16(const BYTE* pIn, BYTE* pOut, const double M[3][3], const VxTransformParams& p) {
  uint16_t in[3];
  // Copied bytewise because a row pointer need not be aligned for uint16_t; the six bytes stop
  // short of alpha.
  memcpy(in, pIn, sizeof in);
  const uint16_t rgb[3] = {in[2], in[1], in[0]};
  const float* decode[3] = {p.pDecodeR, p.pDecodeG, p.pDecodeB};
  int32_t v[3];
  for (int c = 0; c < 3; ++c) v[c] = p.bDecode ? TruncateToInt(decode[c][rgb[c]] + 0.5) : rgb[c];
  int32_t out[3];
  MatrixAndEncode(v, M, p, out);
  // Clamping must come before the narrowing cast: 65536 would otherwise wrap to 0 and turn the
  // brightest value black.
  const uint16_t dst[3] = {static_cast<uint16_t>(Clamp16(out[2])), static_cast<uint16_t>(Clamp16(out[1])),
                           static_cast<uint16_t>(Clamp16(out[0]))};
  memcpy(pOut, dst, sizeof dst);
}

void MatrixAndEncode(const int32_t v[3], const double M[3][3], const VxTransformParams& p, int32_t out[3]) {
  const float* encode[3] = {p.pEncodeR, p.pEncodeG, p.pEncodeB};
  // Adding 0.5 before truncation rounds non-negative sums to nearest. Without encoding the result
  // may lie outside 0..65535, so each caller applies its own output limit.
  for (int r = 0; r < 3; ++r)
    out[r] = Encode(TruncateToInt(M[r][0] * v[0] + M[r][1] * v[1] + M[r][2] * v[2] + 0.5), encode[r], p.bEncode);
}

void Rules8::Build(const double M[3][3], const VxTransformParams& p) {
  const float* decode[3] = {p.pDecodeR, p.pDecodeG, p.pDecodeB};
  const float* encode[3] = {p.pEncodeR, p.pEncodeG, p.pEncodeB};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      const int32_t d = Decode8(static_cast<BYTE>(v), decode[c], p.bDecode);
      // The factors are those of MatrixAndEncode, so adding the entries for R, G and B in that
      // order repeats its sum exactly.
      for (int r = 0; r < 3; ++r) products[c][v][r] = M[r][c] * d;
      // Fills the fourth lane, which the SSE2 loop loads together with the B' product.
      products[c][v][3] = 0.0;
    }
  // Both end entries stand for everything beyond them: -256 gives the byte of any lower sum, 65536
  // that of any higher one.
  for (int r = 0; r < 3; ++r)
    for (int32_t s = kLow; s <= kHigh; ++s) bytes[r][s - kLow] = EightBitOf(Encode(s, encode[r], p.bEncode));
}

bool ConvertRows8(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth, uint32_t nHeight,
                  uint32_t nBytesPerPixel, const double M[3][3], const VxTransformParams& p) {
  // The tables take over 200 KB, hence the heap. Failure is reported before any pixel is written,
  // so the caller can still convert the whole image the other way.
  std::unique_ptr<Rules8> rules(new (std::nothrow) Rules8);
  if (!rules) return false;
  rules->Build(M, p);
  const double(*products)[256][4] = rules->products;
  // Shifts each pointer to the entry for sum 0, so a clamped sum from -256 up indexes it directly.
  const BYTE* bytes[3] = {rules->bytes[0] - Rules8::kLow, rules->bytes[1] - Rules8::kLow,
                          rules->bytes[2] - Rules8::kLow};
  for (uint32_t y = 0; y < nHeight; ++y) {
    const BYTE* in = ppIn[y];
    BYTE* out = ppOut[y];
    for (uint32_t k = 0; k < nWidth; ++k, in += nBytesPerPixel, out += nBytesPerPixel) {
      const double* pr = products[0][in[2]];
      const double* pg = products[1][in[1]];
      const double* pb = products[2][in[0]];
      BYTE result[3];
      for (int r = 0; r < 3; ++r)
        result[r] = bytes[r][static_cast<int32_t>(Rules8::Clamp(pr[r] + pg[r] + pb[r] + 0.5))];
      out[0] = result[2];
      out[1] = result[1];
      out[2] = result[0];
    }
  }
  return true;
}

HRESULT VxColorManagerImpl::m_fnRGBBaseTransform(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth,
                                                 uint32_t nHeight, uint32_t nBytesPerPixel,
                                                 uint32_t nBytesPerChannel, const double (*S2U)[3],
                                                 const double (*U2D)[3], const VxTransformParams& params) {
  HRESULT hr = S_OK;
  if (!CheckLoopArguments(ppIn, ppOut, nHeight, S2U, U2D, &hr)) return hr;
  if (nBytesPerChannel != 1 && nBytesPerChannel != 2) {
    dprintfcmm("[Base] ERR, nBytePerChannel:%d", static_cast<int>(nBytesPerChannel));
    return E_INVALIDARG;
  }
  double M[3][3];
  MixMatrix(S2U, U2D, M);
  dprintfcmm("[Mix Matrix] %f,%f,%f  %f,%f,%f  %f,%f,%f", M[0][0], M[0][1], M[0][2], M[1][0], M[1][1], M[1][2],
             M[2][0], M[2][1], M[2][2]);
  // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32. An image of 256 x
  // 128 = 32768 pixels just reaches the threshold; when the tables cannot be allocated, control
  // falls through to the per-pixel loop.
  if (nBytesPerChannel == 1 && uint64_t{nWidth} * nHeight >= kRules8Pixels &&
      ConvertRows8(ppIn, ppOut, nWidth, nHeight, nBytesPerPixel, M, params))
    return S_OK;
  const auto convert = nBytesPerChannel == 1 ? ConvertPixel8 : ConvertPixel16;
  for (uint32_t y = 0; y < nHeight; ++y)
    for (uint32_t k = 0; k < nWidth; ++k)
      convert(ppIn[y] + size_t{k} * nBytesPerPixel, ppOut[y] + size_t{k} * nBytesPerPixel, M, params);
  return S_OK;
}

}  // namespace vxcolour
