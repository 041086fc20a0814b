// The portable pixel loop, in double precision, and the per-pixel rules the
// SSE2 loop shares for 8-bit images and for the tail of each 16-bit row.
#include <cstring>

#include "ColorManagerImpl.h"
#include "PixelRules.h"

namespace vxcolour {

// Writes `*pResult` only on failure, so the caller sets the success value beforehand. A height of
// 0 passes without a look at any row.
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

// Works on the 16-bit scale: a byte times 256 indexes the 65536-entry decode table, 255 becoming
// 65280. All three channels are read before the first write, so source and destination may be the
// same pixel. A fourth byte is left as it was.
void ConvertPixel8(const BYTE* pIn, BYTE* pOut, const double M[3][3], const VxTransformParams& p) {
  int32_t v[3];  // R, G, B
  const BYTE bgr[3] = {pIn[2], pIn[1], pIn[0]};
  const float* decode[3] = {p.pDecodeR, p.pDecodeG, p.pDecodeB};
  for (int c = 0; c < 3; ++c)
    v[c] = p.bDecode ? TruncateToInt(decode[c][bgr[c] * 256] + 0.5) : bgr[c] * 256;
  int32_t out[3];
  MatrixAndEncode(v, M, p, out);
  for (int c = 0; c < 3; ++c) {
    // Division truncates towards zero, so -255 to -1 already give 0, while -256 would give -1 and
    // wrap to 255 in the cast; 65535 / 256 is 255, the highest value that fits.
    const int32_t o = out[c];
    out[c] = o > 65535 ? 255 : (o < -255 ? 0 : o / 256);
  }
  pOut[0] = static_cast<BYTE>(out[2]);
  pOut[1] = static_cast<BYTE>(out[1]);
  pOut[2] = static_cast<BYTE>(out[0]);
}

void ConvertPixel16(const BYTE* pIn, BYTE* pOut, const double M[3][3], const VxTransformParams& p) {
  uint16_t in[3];
  // Copied through memcpy because a byte pointer need not be aligned for 16-bit access. Six bytes
  // are moved each way, so a fourth channel in the destination stays untouched.
  memcpy(in, pIn, sizeof in);
  const uint16_t rgb[3] = {in[2], in[1], in[0]};
  const float* decode[3] = {p.pDecodeR, p.pDecodeG, p.pDecodeB};
  int32_t v[3];
  for (int c = 0; c < 3; ++c) v[c] = p.bDecode ? TruncateToInt(decode[c][rgb[c]] + 0.5) : rgb[c];
  int32_t out[3];
  MatrixAndEncode(v, M, p, out);
  const uint16_t dst[3] = {static_cast<uint16_t>(Clamp16(out[2])), static_cast<uint16_t>(Clamp16(out[1])),
                           static_cast<uint16_t>(Clamp16(out[0]))};
  memcpy(pOut, dst, sizeof dst);
}

// `v` and `out` are in R, G, B order and must be separate arrays, since each row reads all of `v`
// after earlier results are stored. Without encoding the result may lie outside 16 bits, and the
// callers limit it.
void MatrixAndEncode(const int32_t v[3], const double M[3][3], const VxTransformParams& p, int32_t out[3]) {
  const float* encode[3] = {p.pEncodeR, p.pEncodeG, p.pEncodeB};
  for (int r = 0; r < 3; ++r) {
    int32_t o = TruncateToInt(M[r][0] * v[0] + M[r][1] * v[1] + M[r][2] * v[2] + 0.5);
    // The matrix can leave the table's range, so the index is clamped first.
    if (p.bEncode) o = TruncateToInt(encode[r][Clamp16(o)] + 0.5);
    out[r] = o;
  }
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
  // Both matrices are merged once per image, leaving one multiplication per pixel.
  MixMatrix(S2U, U2D, M);
  dprintfcmm("[Mix Matrix] %f,%f,%f  %f,%f,%f  %f,%f,%f", M[0][0], M[0][1], M[0][2], M[1][0], M[1][1], M[1][2],
             M[2][0], M[2][1], M[2][2]);
  const auto convert = nBytesPerChannel == 1 ? ConvertPixel8 : ConvertPixel16;
  for (uint32_t y = 0; y < nHeight; ++y)
    for (uint32_t k = 0; k < nWidth; ++k)
      convert(ppIn[y] + size_t{k} * nBytesPerPixel, ppOut[y] + size_t{k} * nBytesPerPixel, M, params);
  return S_OK;
}

}  // namespace vxcolour
