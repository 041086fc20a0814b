// One RGB triple from one profile to another.
#include <algorithm>
#include <cmath>

#include "ColorManagerImpl.h"

namespace vxcolour {

namespace {

// Adding 0.5 ahead of the truncation rounds to nearest: a table entry of 100.6 gives 101.
int32_t FromTable(const float* table, int32_t v) { return TruncateToInt(table[Clamp16(v)] + 0.5); }

// Works on the 0 to 1 scale and returns to 16 bits. With v = 13107 and exponent 2, 0.2 becomes
// 0.04, which scales to 2621.4 and gives 2621.
int32_t FromPower(int32_t v, double exponent) {
  return TruncateToInt(std::pow(v / 65535.0, exponent) * 65535 + 0.5);
}

}  // namespace

HRESULT VxColorManagerImpl::ApplyPixelColorTransform(const VxPixel* pIn, const VxColorProfile* pInProfile,
                                                     VxPixel* pOut, const VxColorProfile* pOutProfile) {
  FunctionLines lines("VxColorManager::ApplyPixelColorTransform");
  if (!pIn || !pInProfile || !pOut || !pOutProfile) return E_POINTER;
  // Two Custom profiles never take this shortcut, because their matrices may differ while the
  // space type is equal. The values are copied as they stand, without the 65535 cap that the full
  // conversion applies.
  if (pInProfile->nSpaceType == pOutProfile->nSpaceType && pInProfile->nSpaceType != COLOR_SPACE_Custom &&
      pInProfile->bGamma == pOutProfile->bGamma) {
    pOut->nRed = pIn->nRed;
    pOut->nGreen = pIn->nGreen;
    pOut->nBlue = pIn->nBlue;
    return S_OK;
  }
  // Must come before the matrix lookup, which hands back a Custom source matrix without looking at
  // its contents.
  if (pInProfile->nSpaceType == COLOR_SPACE_Custom && m_fnIsEmptyMatrix(pInProfile->ColorMatrix)) {
    dprintfcmm("[Err] InProfile Custom, matrix is Empty !!");
    return E_FAIL;
  }
  if (pOutProfile->nSpaceType == COLOR_SPACE_Custom && m_fnIsEmptyMatrix(pOutProfile->ColorMatrix)) {
    dprintfcmm("[Err] OutProfile Custom, matrix is Empty !!");
    return E_FAIL;
  }
  const int nInKind = m_fnGetGammaTableType(pInProfile, pInProfile->bGamma);
  const int nOutKind = m_fnGetGammaTableType(pOutProfile, pOutProfile->bGamma);
  // U2D may point into this array, so it has to live until the conversion below returns.
  double scratch[3][3] = {};
  bool bSingular = false;
  const double (*S2U)[3] = m_fnGetTransformMatrix(pInProfile, true, nullptr, nullptr);
  const double (*U2D)[3] = m_fnGetTransformMatrix(pOutProfile, false, scratch, &bSingular);
  // Only a failed inversion stops here. A space without a built-in matrix leaves a null pointer
  // and no flag, and the callee answers that with E_POINTER.
  if (bSingular) return E_FAIL;
  return m_fnVxApplyPixelRGBColorTransform(pIn, pInProfile, pOut, pOutProfile, nInKind, nOutKind, S2U, U2D);
}

// Decodes to linear values, applies the combined matrix, then encodes, rounding to integers after
// each stage. The input is read in full before the output is written, so pIn and pOut may be the
// same pixel.
HRESULT VxColorManagerImpl::m_fnVxApplyPixelRGBColorTransform(const VxPixel* pIn, const VxColorProfile* pInProfile,
                                                              VxPixel* pOut, const VxColorProfile* pOutProfile,
                                                              int nInKind, int nOutKind, const double (*S2U)[3],
                                                              const double (*U2D)[3]) {
  FunctionLines lines("VxColorManager::m_fnVxApplyPixelRGBColorTransform");
  if (!S2U || !U2D) return E_POINTER;
  // Script values may lie outside the 16-bit range; they index the tables.
  int32_t v[3] = {Clamp16(static_cast<int32_t>(std::min<uint32_t>(pIn->nRed, 65535))),
                  Clamp16(static_cast<int32_t>(std::min<uint32_t>(pIn->nGreen, 65535))),
                  Clamp16(static_cast<int32_t>(std::min<uint32_t>(pIn->nBlue, 65535)))};
  const int nInSpace = pInProfile->nSpaceType;
  if (pInProfile->bGamma) {
    const double gammas[3] = {pInProfile->fGammaR, pInProfile->fGammaG, pInProfile->fGammaB};
    const float* table = nullptr;
    // Apart from sRGB, a non-default kind is computed directly from the gamma of each channel, so
    // no table has to be built for a single pixel.
    if (nInKind != GAMMA_TABLE_DEFAULT) {
      if (nInSpace == COLOR_SPACE_sRGB) table = m_vecSRGB64FastGamma22Decode;
      else
        for (int c = 0; c < 3; ++c) v[c] = FromPower(v[c], gammas[c]);
    } else if (nInSpace == COLOR_SPACE_ProPhotoRGB || nInSpace == COLOR_SPACE_AppleRGB) {
      table = m_vecG18RGB16GammaDecode;
    } else if (nInSpace >= COLOR_SPACE_AdobeRGB && nInSpace <= COLOR_SPACE_WideGamutRGB) {
      table = m_vecG22RGB16GammaDecode;
    }
    // Still null when the powers were already applied or when no curve was chosen; in the latter
    // case the values go on unchanged.
    if (table)
      for (int c = 0; c < 3; ++c) v[c] = FromTable(table, v[c]);
  }
  double M[3][3];
  MixMatrix(S2U, U2D, M);
  int32_t o[3];
  for (int r = 0; r < 3; ++r)
    o[r] = Clamp16(TruncateToInt(M[r][0] * v[0] + M[r][1] * v[1] + M[r][2] * v[2] + 0.5));
  const int nOutSpace = pOutProfile->nSpaceType;
  if (pOutProfile->bGamma) {
    // Encoding mirrors decoding, with the reciprocal exponent: a gamma of 2 squares on the way in
    // and takes the square root on the way out.
    const double gammas[3] = {pOutProfile->fGammaR, pOutProfile->fGammaG, pOutProfile->fGammaB};
    const float* table = nullptr;
    if (nOutKind != GAMMA_TABLE_DEFAULT) {
      if (nOutSpace == COLOR_SPACE_sRGB) table = m_vecSRGB64FastGamma22Encode;
      else
        for (int c = 0; c < 3; ++c) o[c] = FromPower(o[c], 1.0 / gammas[c]);
    } else if (nOutSpace == COLOR_SPACE_ProPhotoRGB || nOutSpace == COLOR_SPACE_AppleRGB) {
      table = m_vecG18RGB16GammaEncode;
    } else if (nOutSpace >= COLOR_SPACE_AdobeRGB && nOutSpace <= COLOR_SPACE_WideGamutRGB) {
      table = m_vecG22RGB16GammaEncode;
    }
    if (table)
      for (int c = 0; c < 3; ++c) o[c] = FromTable(table, o[c]);
  }
  pOut->nRed = static_cast<uint32_t>(Clamp16(o[0]));
  pOut->nGreen = static_cast<uint32_t>(Clamp16(o[1]));
  pOut->nBlue = static_cast<uint32_t>(Clamp16(o[2]));
  return S_OK;
}

}  // namespace vxcolour
