// The colour manager of this library: six built-in curve tables, the OpenCL
// switch, the transforms and their internal steps.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "colour/ColorManager.h"
#include "colour/FunctionLines.h"
#include "support/DebugLog.h"
#include "support/KThread.h"

// The library's debug line (tag "[VxColorManager]", switch QEL_VxColorManager).
#define dprintfcmm dprintf

namespace vxcolour {

constexpr int kTableSize = 65536;

// Curve kinds derived from a profile for one direction.
enum CMM_GAMMA_TABLE_TYPE : int32_t {
  GAMMA_TABLE_DEFAULT = 0,
  GAMMA_TABLE_EMBEDDED = 1,
  GAMMA_TABLE_GENERATED = 2,
  GAMMA_TABLE_SRGB = 3,
};

// What the pixel loops are handed besides the rows and the matrices.
struct VxTransformParams {
  bool bDecode = false;
  bool bEncode = false;
  int64_t nReserved0 = 0;
  int64_t nReserved1 = 0;
  const float* pDecodeR = nullptr;
  const float* pDecodeG = nullptr;
  const float* pDecodeB = nullptr;
  const float* pEncodeR = nullptr;
  const float* pEncodeG = nullptr;
  const float* pEncodeB = nullptr;
};

// Milliseconds (and nanoseconds) since a start on the monotonic clock.
class CMMPerfProfiler {
 public:
  void StartCounter();
  // Time since the start: nanoseconds and milliseconds (either may be null).
  void EndCounter(double* pNanoseconds, double* pMilliseconds);

 private:
  PerfProfiler m_profiler;
};

class VxColorManagerImpl final : public VxColorManager {
 public:
  VxColorManagerImpl();
  ~VxColorManagerImpl() override;

  HRESULT ApplyColorTransform(const VxImageContext* pIn, VxImageContext* pOut, bool bSystemCMM,
                              bool bForce) override;
  HRESULT ApplyPixelColorTransform(const VxPixel* pIn, const VxColorProfile* pInProfile, VxPixel* pOut,
                                   const VxColorProfile* pOutProfile) override;
  HRESULT SetEnableOpenCL(bool bEnable) override;
  HRESULT EnumPrinterColorProfiles(BYTE* pBuffer, uint32_t nSize, uint32_t* pnCount) override;
  HRESULT EnumMonitorCustomColorProfileInfo(std::vector<std::wstring>* pNames,
                                            std::vector<std::wstring>* pPaths,
                                            std::vector<uint16_t>* pVendors,
                                            std::vector<uint16_t>* pModels) override;
  bool GetSystemColorProfile(wchar_t* pszPath, uint32_t nSize) override;
  bool GetSystemColorProfileDirectory(wchar_t* pszPath, uint32_t nSize) override;
  HRESULT GetColorContextByProfilePath(const wchar_t* pszPath, VxColorProfile* pProfile) override;

  // The processor's SIMD level (0 none .. 6 SSE4.2), asked at every image
  // transform.
  int m_fnGetSSEInfo();

  // Profile-text readers (no operation calls them).
  HRESULT m_fnParseMatrixFromColorProfileBuffer(const char* pszText, const char* pszKey,
                                                VxColorProfile* pProfile, bool bMatrix);
  int m_fnParseColorIntentFromColorProfileBuffer(const char* pszText, const char* pszKey);
  int m_fnParseColorSpaceFromColorProfileBuffer(const BYTE* pTag, uint32_t nSize);

  bool IsOpenCLEnabled() const {
    std::shared_lock<std::shared_mutex> hold(m_csOpenCL);
    return m_bEnableOpenCL;
  }

  // Curve kind of a profile for one direction (`bOn`: that direction is on).
  static int m_fnGetGammaTableType(const VxColorProfile* pProfile, bool bOn);
  // The three channel tables of a profile's curve of kind `nKind`. Kinds 1
  // and 2 fill `pOwnR/G/B` (65536 entries each, given by the caller) and
  // point at them; kinds 0 and 3 point at the built-in tables. E_FAIL unless
  // every channel has a table.
  HRESULT m_fnGetRGBDecodeGammaTable(const VxColorProfile* pProfile, int nKind, float* pOwnR, float* pOwnG,
                                     float* pOwnB, const float** ppR, const float** ppG, const float** ppB);
  HRESULT m_fnGetRGBEncodeGammaTable(const VxColorProfile* pProfile, int nKind, float* pOwnR, float* pOwnG,
                                     float* pOwnB, const float** ppR, const float** ppG, const float** ppB);

  // A profile's matrix towards XYZ (`bSource`) or from XYZ; a destination's
  // own matrix is inverted into `scratch`. Null when there is none: a space
  // above 7 without a matrix, or an own matrix that cannot be inverted
  // (`*pbSingular` then set).
  static const double (*m_fnGetTransformMatrix(const VxColorProfile* pProfile, bool bSource,
                                               double scratch[3][3], bool* pbSingular))[3];
  static const double (*m_fnGetColorSpaceMatrix(int nSpaceType, bool bSource))[3];
  static bool m_fnIsEmptyMatrix(const double (*pMatrix)[3]);
  // False when the determinant is 0 or an entry of the inverse is not finite.
  static bool m_fnGetInverseMatrix(const double in[3][3], double out[3][3]);

  // The pixel loops: rows `ppIn` into rows `ppOut`, both laid out with
  // `nBytesPerPixel` bytes a pixel.
  static HRESULT m_fnRGBBaseTransform(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth, uint32_t nHeight,
                                      uint32_t nBytesPerPixel, uint32_t nBytesPerChannel,
                                      const double (*S2U)[3], const double (*U2D)[3],
                                      const VxTransformParams& params);
  static HRESULT m_fnRGBBaseTransform_SSE2(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth,
                                           uint32_t nHeight, uint32_t nBytesPerPixel, uint32_t nBytesPerChannel,
                                           const double (*S2U)[3], const double (*U2D)[3],
                                           const VxTransformParams& params);
  // The OpenCL loop on the selected device, for rows that are one block
  // (`nStride` bytes apart). A runtime error of the OpenCL layer answers
  // E_FAIL.
  static HRESULT m_fnRGBBaseTransform_OCL(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth, uint32_t nHeight,
                                          uint32_t nStride, uint32_t nBytesPerPixel, const double (*S2U)[3],
                                          const double (*U2D)[3], const VxTransformParams& params);

  float m_vecG18RGB16GammaEncode[kTableSize];
  float m_vecG22RGB16GammaEncode[kTableSize];
  float m_vecSRGB64FastGamma22Encode[kTableSize];
  float m_vecG18RGB16GammaDecode[kTableSize];
  float m_vecG22RGB16GammaDecode[kTableSize];
  float m_vecSRGB64FastGamma22Decode[kTableSize];

 private:
  HRESULT m_fnVxApplyColorTransform(const VxImageContext* pIn, VxImageContext* pOut);
  HRESULT m_fnGeneralTransform(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth, uint32_t nHeight,
                               uint32_t nStride, uint32_t nBytesPerPixel, uint32_t nBytesPerChannel,
                               const VxColorProfile& inProfile, const VxColorProfile& outProfile,
                               const double (*S2U)[3], const double (*U2D)[3], int nSSELevel);
  HRESULT m_fnVxApplyPixelRGBColorTransform(const VxPixel* pIn, const VxColorProfile* pInProfile, VxPixel* pOut,
                                            const VxColorProfile* pOutProfile, int nInKind, int nOutKind,
                                            const double (*S2U)[3], const double (*U2D)[3]);
  HRESULT m_fnGetGammaTable(const VxColorProfile* pProfile, int nKind, bool bDecode, float* pOwnR,
                            float* pOwnG, float* pOwnB, const float** ppR, const float** ppG,
                            const float** ppB);
  void m_fnInitSRGBTables();
  void m_fnInitGammaTables();

  // The switch and the OpenCL layer's hold change only while no image
  // transform of this manager runs: a transform holds m_csOpenCL shared from
  // the switch's reading to the end of its pixel loop, SetEnableOpenCL
  // exclusively, so it waits for the running ones.
  mutable std::shared_mutex m_csOpenCL;
  bool m_bEnableOpenCL = false;
  bool m_bHoldsOpenCL = false;  // the OpenCL layer is taken while the switch is on
  friend struct OpenCLSwitchForTests;
};

// The mixed matrix U2D x S2U.
void MixMatrix(const double (*S2U)[3], const double (*U2D)[3], double M[3][3]);

// A value's integer part, saturated to the 32-bit range (NaN gives 0).
inline int32_t TruncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

inline int32_t Clamp16(int32_t v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); }

using vxcolourlog::FunctionLines;

}  // namespace vxcolour
