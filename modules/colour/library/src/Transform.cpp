// Image transform: curve kinds and tables, matrices and the driver that runs
// a pixel loop.
#include <cmath>
#include <memory>
#include <new>

#include "ColorManagerImpl.h"
#include "buffers/ColorSpaceMatrices.h"

namespace vxcolour {

namespace {

// Not the opposite of AllListsEmpty: a profile with a red list only satisfies neither test.
bool AllListsFilled(const VxColorProfile& p) {
  return !p.lstGammaR.empty() && !p.lstGammaG.empty() && !p.lstGammaB.empty();
}

bool AllListsEmpty(const VxColorProfile& p) {
  return p.lstGammaR.empty() && p.lstGammaG.empty() && p.lstGammaB.empty();
}

// Entry i of a curve of exponent `exponent`; entry 0 is 0^exponent.
void GenerateTable(double exponent, float* table) {
  // The index is the 16-bit input value and the result keeps its fraction: with exponent 2, entry
  // 13107 is about 2621.4. For a positive exponent the last entry stays 65535.
  for (int i = 0; i < kTableSize; ++i)
    table[i] = static_cast<float>(std::pow(i / 65535.0, exponent) * 65535);
}

// The list must hold at least kTableSize numbers, as no bound is checked here; the caller compares
// the size first.
void CopyList(const std::vector<double>& list, float* table) {
  for (int i = 0; i < kTableSize; ++i) table[i] = static_cast<float>(list[i]);
}

// Reads all nine numbers, so the caller must rule out a null matrix.
void LogMatrix(const char* label, const double (*m)[3]) {
  dprintfcmm("%s %f,%f,%f  %f,%f,%f  %f,%f,%f", label, m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2],
             m[2][0], m[2][1], m[2][2]);
}

// Three per-call tables of 65536 entries, the first two of each zeroed.
struct CallTables {
  // Owns the memory that the transform parameters point into, so it must outlive the pixel loop.
  std::unique_ptr<float[]> r, g, b;
  bool Allocate() {
    // The nothrow form turns a lack of memory into a null pointer, and so into a false result
    // rather than an exception.
    r.reset(new (std::nothrow) float[kTableSize]);
    g.reset(new (std::nothrow) float[kTableSize]);
    b.reset(new (std::nothrow) float[kTableSize]);
    if (!r || !g || !b) return false;
    // The remaining entries stay uninitialised. That holds because a channel's table is either
    // filled completely or not handed out at all.
    for (float* t : {r.get(), g.get(), b.get()}) t[0] = t[1] = 0.0f;
    return true;
  }
};

// Rows `stride` bytes apart from the first, none missing.
bool RowsAreOneBlock(BYTE* const* ppRows, uint32_t nHeight, uint32_t nStride) {
  if (!ppRows || nHeight == 0 || !ppRows[0]) return false;
  // Each row is measured from the first one: with a stride of 400, row 3 must start 1200 bytes in.
  // Bottom-up rows or rows with uneven gaps fail. The size_t product keeps large offsets from
  // wrapping at 32 bits where size_t is wider.
  for (uint32_t y = 1; y < nHeight; ++y)
    if (ppRows[y] != ppRows[0] + size_t{y} * nStride) return false;
  return true;
}

}  // namespace

// M = U2D * S2U, so a column vector meets the source matrix first and the destination matrix
// second; swapping the factors gives a different result. M must not share storage with either
// input, since both are still being read while it is filled.
void MixMatrix(const double (*S2U)[3], const double (*U2D)[3], double M[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += U2D[r][k] * S2U[k][c];
      M[r][c] = sum;
    }
}

// The order of the tests decides: sRGB wins even if the profile carries lists, and complete lists
// win over plain gamma numbers. A profile with only some lists filled ends as the default kind.
int VxColorManagerImpl::m_fnGetGammaTableType(const VxColorProfile* pProfile, bool bOn) {
  if (!bOn || !pProfile) return GAMMA_TABLE_DEFAULT;
  if (pProfile->nSpaceType == COLOR_SPACE_sRGB) return GAMMA_TABLE_SRGB;
  if (AllListsFilled(*pProfile)) return GAMMA_TABLE_EMBEDDED;
  // The product tests all three gammas at once: 2.2 * 0 * 2.2 is 0, so one missing gamma rules out
  // generated curves.
  if (pProfile->nGammaDataType == 0 && pProfile->fGammaR * pProfile->fGammaG * pProfile->fGammaB != 0.0 &&
      AllListsEmpty(*pProfile))
    return GAMMA_TABLE_GENERATED;
  return GAMMA_TABLE_DEFAULT;
}

// Hands out one table per channel, either a shared one of this object or one of the caller's
// buffers. pOwnR, pOwnG and pOwnB are written for the embedded and generated kinds only and may be
// null for the others. The results stay valid no longer than the storage they point to.
HRESULT VxColorManagerImpl::m_fnGetGammaTable(const VxColorProfile* pProfile, int nKind, bool bDecode,
                                              float* pOwnR, float* pOwnG, float* pOwnB, const float** ppR,
                                              const float** ppG, const float** ppB) {
  *ppR = *ppG = *ppB = nullptr;
  const float* p22 = bDecode ? m_vecG22RGB16GammaDecode : m_vecG22RGB16GammaEncode;
  const float* p18 = bDecode ? m_vecG18RGB16GammaDecode : m_vecG18RGB16GammaEncode;
  const float* pSRGB = bDecode ? m_vecSRGB64FastGamma22Decode : m_vecSRGB64FastGamma22Encode;
  switch (nKind) {
    case GAMMA_TABLE_DEFAULT:
    case GAMMA_TABLE_SRGB: {
      // The two kinds share the choice by space below and differ just in which curve stands in the
      // 2.2 place.
      const float* pCurve22 = nKind == GAMMA_TABLE_SRGB ? pSRGB : p22;
      const float* chosen = nullptr;
      switch (pProfile->nSpaceType) {
        case COLOR_SPACE_sRGB:
        case COLOR_SPACE_AdobeRGB:
        case COLOR_SPACE_CIERGB:
        case COLOR_SPACE_SMPTERGB:
        case COLOR_SPACE_WideGamutRGB:
          chosen = pCurve22;
          break;
        case COLOR_SPACE_ProPhotoRGB:
        case COLOR_SPACE_AppleRGB:
          chosen = p18;
          break;
        default:
          // Red alone decides for all three channels here, and the comparison is exact. With any
          // gamma other than 2.2 or 1.8 the pointers stay null and the call fails.
          if (pProfile->fGammaR == 2.2)
            chosen = pCurve22;
          else if (pProfile->fGammaR == 1.8)
            chosen = p18;
      }
      *ppR = *ppG = *ppB = chosen;
      break;
    }
    case GAMMA_TABLE_EMBEDDED:
    case GAMMA_TABLE_GENERATED: {
      const std::vector<double>* lists[3] = {&pProfile->lstGammaR, &pProfile->lstGammaG, &pProfile->lstGammaB};
      const double gammas[3] = {pProfile->fGammaR, pProfile->fGammaG, pProfile->fGammaB};
      float* own[3] = {pOwnR, pOwnG, pOwnB};
      const float** out[3] = {ppR, ppG, ppB};
      // Channels are settled independently, so one may use its list while another falls back on
      // its gamma.
      for (int c = 0; c < 3; ++c) {
        // The size test also protects CopyList from reading past the end. A list of another
        // length, say 1024 entries, is passed over and the curve is generated from the channel's
        // gamma, if that is not 0.
        if (nKind == GAMMA_TABLE_EMBEDDED && lists[c]->size() == static_cast<size_t>(kTableSize)) {
          CopyList(*lists[c], own[c]);
          *out[c] = own[c];
        } else if (gammas[c] != 0.0) {
          // A gamma of 0 gives no curve: the channel has no table.
          GenerateTable(bDecode ? gammas[c] : 1.0 / gammas[c], own[c]);
          *out[c] = own[c];
        }
      }
      break;
    }
    default:
      if (bDecode)
        dprintfcmm(" unknow Gamma Decode Table Type %d", nKind);
      else
        dprintfcmm(" unknown Gamma Encode Table Type %d", nKind);
  }
  // One channel without a table fails the whole request, even if the other two were filled.
  return *ppR && *ppG && *ppB ? S_OK : E_FAIL;
}

HRESULT VxColorManagerImpl::m_fnGetRGBDecodeGammaTable(const VxColorProfile* pProfile, int nKind, float* pOwnR,
                                                       float* pOwnG, float* pOwnB, const float** ppR,
                                                       const float** ppG, const float** ppB) {
  FunctionLines lines("VxColorManager::m_fnGetRGBDecodeGammaTable");
  // Decoding raises to the gamma itself when a curve has to be generated.
  return m_fnGetGammaTable(pProfile, nKind, true, pOwnR, pOwnG, pOwnB, ppR, ppG, ppB);
}

HRESULT VxColorManagerImpl::m_fnGetRGBEncodeGammaTable(const VxColorProfile* pProfile, int nKind, float* pOwnR,
                                                       float* pOwnG, float* pOwnB, const float** ppR,
                                                       const float** ppG, const float** ppB) {
  FunctionLines lines("VxColorManager::m_fnGetRGBEncodeGammaTable");
  // Encoding uses 1 / gamma for a generated curve, but an embedded list is copied just as it is
  // for decoding.
  return m_fnGetGammaTable(pProfile, nKind, false, pOwnR, pOwnG, pOwnB, ppR, ppG, ppB);
}

// With bSource the matrix leads from RGB to XYZ, otherwise from XYZ to RGB. Custom and unknown
// types give null, which callers have to expect.
const double (*VxColorManagerImpl::m_fnGetColorSpaceMatrix(int nSpaceType, bool bSource))[3] {
  switch (nSpaceType) {
    case COLOR_SPACE_sRGB: return bSource ? CM_sRGB_RGB2XYZ_D50 : CM_sRGB_XYZ2RGB_D50;
    case COLOR_SPACE_ProPhotoRGB: return bSource ? CM_ProPhotoRGB_RGB2XYZ_D50 : CM_ProPhotoRGB_XYZ2RGB_D50;
    case COLOR_SPACE_AdobeRGB: return bSource ? CM_AdobeRGB_RGB2XYZ_D50 : CM_AdobeRGB_XYZ2RGB_D50;
    case COLOR_SPACE_AppleRGB: return bSource ? CM_AppleRGB_RGB2XYZ_D50 : CM_AppleRGB_XYZ2RGB_D50;
    case COLOR_SPACE_CIERGB: return bSource ? CM_CIERGB_RGB2XYZ_D50 : CM_CIERGB_XYZ2RGB_D50;
    case COLOR_SPACE_SMPTERGB: return bSource ? CM_SMPTECRGB_RGB2XYZ_D50 : CM_SMPTECRGB_XYZ2RGB_D50;
    case COLOR_SPACE_WideGamutRGB:
      return bSource ? CM_WideGamutRGB_RGB2XYZ_D50 : CM_WideGamutRGB_XYZ2RGB_D50;
    default:
      dprintfcmm(" Un-supported Color Space Matrix, Error !!");
      return nullptr;
  }
}

// A null pointer counts as empty. Not being empty does not mean invertible: a matrix whose single
// non-zero number is at [0][0] passes here and still has determinant 0.
bool VxColorManagerImpl::m_fnIsEmptyMatrix(const double (*pMatrix)[3]) {
  if (!pMatrix) return true;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (pMatrix[r][c] != 0.0) return false;
  return true;
}

// Divides the transposed cofactors by the determinant. For a diagonal of 2, 4, 5, c00 is 20 and
// det is 40, so the first entry of the inverse is 0.5.
bool VxColorManagerImpl::m_fnGetInverseMatrix(const double m[3][3], double out[3][3]) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  // Catches an exact zero only; a determinant so small that the division overflows is caught by
  // the isfinite test below.
  if (det == 0.0) return false;
  double inv[3][3] = {
      {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
      {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
      {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]},
  };
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      inv[r][c] /= det;
      if (!std::isfinite(inv[r][c])) return false;
    }
  // Copied only once every entry has proved finite, so a failure leaves out untouched. Since m is
  // no longer needed by now, both arguments may be the same array.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = inv[r][c];
  return true;
}

// The result points to a built-in matrix, to the profile's own matrix or to scratch, so the
// profile and scratch must outlive its use. scratch may be null only when bSource is true, because
// the source direction needs no inversion.
const double (*VxColorManagerImpl::m_fnGetTransformMatrix(const VxColorProfile* pProfile, bool bSource,
                                                          double scratch[3][3], bool* pbSingular))[3] {
  // Cleared first so that a null result can be told apart: flag set means no inverse, flag clear
  // means no built-in matrix for the space.
  if (pbSingular) *pbSingular = false;
  // A named space uses the built-in pair only while its own matrix is empty; numbers stored in the
  // profile take precedence.
  if (pProfile->nSpaceType != COLOR_SPACE_Custom && m_fnIsEmptyMatrix(pProfile->ColorMatrix))
    return m_fnGetColorSpaceMatrix(pProfile->nSpaceType, bSource);
  if (bSource) return pProfile->ColorMatrix;
  if (!m_fnGetInverseMatrix(pProfile->ColorMatrix, scratch)) {
    if (pbSingular) *pbSingular = true;
    return nullptr;
  }
  return scratch;
}

HRESULT VxColorManagerImpl::ApplyColorTransform(const VxImageContext* pIn, VxImageContext* pOut,
                                                bool bSystemCMM, bool bForce) {
  FunctionLines lines("VxColorManager::ApplyColorTransform");
  if (!pIn || !pOut) return E_POINTER;
  const VxColorProfile& in = pIn->profile;
  const VxColorProfile& out = pOut->profile;
  // Succeeds without writing to the output rows, so a caller that needs them filled has to pass
  // bForce. Custom is left out because equal types say nothing about equal matrices.
  if (out.nSpaceType == in.nSpaceType && out.bGamma == in.bGamma && in.nSpaceType != COLOR_SPACE_Custom &&
      !bForce) {
    dprintfcmm("Color space and gamma are the same, do nothing !!");
    return S_OK;
  }
  // An all-zero source matrix would turn every pixel black, and m_fnGetTransformMatrix does not
  // reject it.
  if (in.nSpaceType == COLOR_SPACE_Custom && m_fnIsEmptyMatrix(in.ColorMatrix)) {
    dprintfcmm("[Err]InContext Custom, matrix is Empty !!");
    return E_FAIL;
  }
  if (out.nSpaceType == COLOR_SPACE_Custom && m_fnIsEmptyMatrix(out.ColorMatrix)) {
    dprintfcmm("[Err]OutContext Custom, matrix is Empty !!");
    return E_FAIL;
  }
  if (pIn->nWidth != pOut->nWidth || pIn->nHeight != pOut->nHeight) return E_FAIL;
  // The flag changes nothing but the log; the same path runs either way.
  if (bSystemCMM) dprintfcmm("System colour engine asked for; this library's own engine converts");
  return m_fnVxApplyColorTransform(pIn, pOut);
}

HRESULT VxColorManagerImpl::m_fnVxApplyColorTransform(const VxImageContext* pIn, VxImageContext* pOut) {
  FunctionLines lines("VxColorManager::m_fnVxApplyColorTransform");
  // A pixel counts as four channels: 4 bytes give 1 per channel, 8 bytes give 2.
  const uint32_t nBytesPerChannel = pIn->nBytesPerPixel / 4;
  double scratch[3][3] = {};
  bool bSingular = false;
  // The source matrix is used as it is, never inverted, so neither scratch space nor a flag is
  // needed.
  const double (*S2U)[3] = m_fnGetTransformMatrix(&pIn->profile, true, nullptr, nullptr);
  const double (*U2D)[3] = m_fnGetTransformMatrix(&pOut->profile, false, scratch, &bSingular);
  // A destination matrix without an inverse gives no finite result.
  if (bSingular) {
    dprintfcmm("[Err]OutContext matrix cannot be inverted !!");
    return E_FAIL;
  }
  // Either pointer is null for a space without a built-in matrix, and LogMatrix would dereference
  // it.
  if (S2U) LogMatrix("[In Matrix]", S2U);
  if (U2D) LogMatrix("[Out Matrix]", U2D);
  dprintfcmm("Apply (%d)-bit Color Transform : %d -> %d, nWidth(%d) nHeight(%d)",
             static_cast<int>(nBytesPerChannel * 8), pIn->profile.nSpaceType, pOut->profile.nSpaceType,
             static_cast<int>(pIn->nWidth), static_cast<int>(pIn->nHeight));
  const int nLevel = m_fnGetSSEInfo();
  CMMPerfProfiler timer;
  // The measured time covers building the gamma tables and waiting for the lock as well as the
  // pixel loop.
  timer.StartCounter();
  const HRESULT hr = m_fnGeneralTransform(pIn->ppRows, pOut->ppRows, pIn->nWidth, pIn->nHeight, pIn->nStride,
                                          pIn->nBytesPerPixel, nBytesPerChannel, pIn->profile, pOut->profile,
                                          S2U, U2D, nLevel);
  double ms = 0.0;
  timer.EndCounter(nullptr, &ms);
  dprintfcmm(L" (%d x %d): %f (ms)", static_cast<int>(pIn->nWidth), static_cast<int>(pIn->nHeight), ms);
  return hr;
}

HRESULT VxColorManagerImpl::m_fnGeneralTransform(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth,
                                                 uint32_t nHeight, uint32_t nStride, uint32_t nBytesPerPixel,
                                                 uint32_t nBytesPerChannel, const VxColorProfile& inProfile,
                                                 const VxColorProfile& outProfile, const double (*S2U)[3],
                                                 const double (*U2D)[3], int nSSELevel) {
  FunctionLines lines("VxColorManager::m_fnGeneralTransform");
  // Holds borrowed table pointers only. The two CallTables below own the per-call ones and live
  // until this method returns, after the pixel loop is done.
  VxTransformParams params;
  params.bDecode = inProfile.bGamma;
  params.bEncode = outProfile.bGamma;
  CallTables decode, encode;
  HRESULT hr = S_OK;
  if (params.bDecode) {
    const int nKind = m_fnGetGammaTableType(&inProfile, true);
    // Only these two kinds write to per-call tables, which take three times 65536 floats. For the
    // others the pointers passed on are null and stay unused.
    if ((nKind == GAMMA_TABLE_EMBEDDED || nKind == GAMMA_TABLE_GENERATED) && !decode.Allocate()) return E_FAIL;
    hr = m_fnGetRGBDecodeGammaTable(&inProfile, nKind, decode.r.get(), decode.g.get(), decode.b.get(),
                                    &params.pDecodeR, &params.pDecodeG, &params.pDecodeB);
  }
  // Encode tables are built only if decoding succeeded, so hr keeps the first failure.
  if (hr == S_OK && params.bEncode) {
    const int nKind = m_fnGetGammaTableType(&outProfile, true);
    if ((nKind == GAMMA_TABLE_EMBEDDED || nKind == GAMMA_TABLE_GENERATED) && !encode.Allocate()) return E_FAIL;
    hr = m_fnGetRGBEncodeGammaTable(&outProfile, nKind, encode.r.get(), encode.g.get(), encode.b.get(),
                                    &params.pEncodeR, &params.pEncodeG, &params.pEncodeB);
  }
  if (hr != S_OK) return hr;
  // The device reads and writes the rows in place as one block each.
  const std::shared_lock<std::shared_mutex> hold(m_csOpenCL);
  // The product is taken in 64 bits so that a wide image cannot wrap and seem to fit its stride.
  // For 1000 pixels of 8 bytes the stride must be at least 8000. Both row arrays have to follow
  // this same stride.
  const bool bOneBlock = nStride >= uint64_t{nWidth} * nBytesPerPixel &&
                         (nBytesPerChannel == 1 || nBytesPerChannel == 2) && RowsAreOneBlock(ppIn, nHeight, nStride) &&
                         RowsAreOneBlock(ppOut, nHeight, nStride);
  // The flag is read under the shared lock, which is held until the chosen loop returns, so a
  // holder of the exclusive lock cannot run in the meantime.
  if (m_bEnableOpenCL && bOneBlock)
    return m_fnRGBBaseTransform_OCL(ppIn, ppOut, nWidth, nHeight, nStride, nBytesPerPixel, S2U, U2D, params);
  // The processor loops receive the row pointers and no stride, so they also serve images whose
  // rows are not one block.
  if (nSSELevel < 2)
    return m_fnRGBBaseTransform(ppIn, ppOut, nWidth, nHeight, nBytesPerPixel, nBytesPerChannel, S2U, U2D, params);
  return m_fnRGBBaseTransform_SSE2(ppIn, ppOut, nWidth, nHeight, nBytesPerPixel, nBytesPerChannel, S2U, U2D,
                                   params);
}

}  // namespace vxcolour
