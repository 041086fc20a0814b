// One pixel by the portable loop's rules (double precision), shared by both
// processor loops, and the table-driven form of the 8-bit rule that gives the
// same bytes.
#pragma once

#include "ColorManagerImpl.h"

namespace vxcolour {

// False, with E_POINTER in `*pResult`, when a row table, a row or a matrix
// is missing.
bool CheckLoopArguments(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nHeight, const double (*S2U)[3],
                        const double (*U2D)[3], HRESULT* pResult);

// R, G, B (decoded, 0..65535 scale) through M and the encode tables; the
// results before the output rule.
void MatrixAndEncode(const int32_t v[3], const double M[3][3], const VxTransformParams& p, int32_t out[3]);

// BGRA pixels: channels 0..2 written, alpha left as it was.
void ConvertPixel8(const BYTE* pIn, BYTE* pOut, const double M[3][3], const VxTransformParams& p);
void ConvertPixel16(const BYTE* pIn, BYTE* pOut, const double M[3][3], const VxTransformParams& p);

// The steps of the 8-bit rule.
inline int32_t Decode8(BYTE v, const float* table, bool bDecode) {
  return bDecode ? TruncateToInt(table[v * 256] + 0.5) : v * 256;
}
inline int32_t Encode(int32_t v, const float* table, bool bEncode) {
  return bEncode ? TruncateToInt(table[Clamp16(v)] + 0.5) : v;
}
inline BYTE EightBitOf(int32_t v) { return static_cast<BYTE>(v > 65535 ? 255 : (v < -255 ? 0 : v / 256)); }

// The 8-bit rule as tables, for images large enough to repay building them.
// A channel's sum M[r][0] R + M[r][1] G + M[r][2] B + 0.5 is taken in the same
// order from the same products, so it is the same double; what follows it
// (truncation, encoding, the output rule) depends only on that sum clamped to
// -256..65536, which indexes a byte table per channel.
struct Rules8 {
  static constexpr int kLow = -256, kHigh = 65536;
  // products[c][v] = {M[0][c] x d, M[1][c] x d, M[2][c] x d, 0}, d the
  // decoded value v of source channel c (0 R, 1 G, 2 B).
  alignas(32) double products[3][256][4];
  // bytes[r][s - kLow]: the written byte of result channel r (0 R', 1 G',
  // 2 B') for a clamped, truncated sum s.
  BYTE bytes[3][kHigh - kLow + 1];

  void Build(const double M[3][3], const VxTransformParams& p);
  // The clamp before truncation: a NaN gives kLow, whose byte is the one a
  // NaN's 0 gives.
  static double Clamp(double s) {
    s = s > kLow ? s : kLow;
    return s < kHigh ? s : kHigh;
  }
};

// Images from this many pixels on run through Rules8.
constexpr uint64_t kRules8Pixels = 1u << 15;

// The 8-bit image rule through the tables in plain code, pixel by pixel in
// row order. False when the tables cannot be had (the caller then converts
// pixel by pixel).
bool ConvertRows8(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth, uint32_t nHeight,
                  uint32_t nBytesPerPixel, const double M[3][3], const VxTransformParams& p);

}  // namespace vxcolour
