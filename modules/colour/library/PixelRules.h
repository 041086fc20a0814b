// One pixel by the portable loop's rules (double precision), shared by both
// processor loops.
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

}  // namespace vxcolour
