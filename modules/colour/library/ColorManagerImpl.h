// The colour manager of this library: six built-in curve tables, the OpenCL
// switch, the transforms and their internal steps.
#pragma once

#include <cstdint>

#include "colour/ColorManager.h"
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

  bool IsOpenCLEnabled() const { return m_bEnableOpenCL; }

  float m_vecG18RGB16GammaEncode[kTableSize];
  float m_vecG22RGB16GammaEncode[kTableSize];
  float m_vecSRGB64FastGamma22Encode[kTableSize];
  float m_vecG18RGB16GammaDecode[kTableSize];
  float m_vecG22RGB16GammaDecode[kTableSize];
  float m_vecSRGB64FastGamma22Decode[kTableSize];

 private:
  void m_fnInitSRGBTables();
  void m_fnInitGammaTables();

  bool m_bEnableOpenCL = false;
};

// Entry and end lines of an operation.
class FunctionLines {
 public:
  explicit FunctionLines(const char* pszName) : m_pszName(pszName) {
    dprintfcmm("FUNCTION : %s%s", m_pszName, "() entry");
  }
  ~FunctionLines() { dprintfcmm("FUNCTION : %s%s", m_pszName, "() end"); }
  FunctionLines(const FunctionLines&) = delete;
  FunctionLines& operator=(const FunctionLines&) = delete;

 private:
  const char* m_pszName;
};

}  // namespace vxcolour
