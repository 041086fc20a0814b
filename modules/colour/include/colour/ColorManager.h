// The colour manager as its callers see it: the image argument of a
// transform, the manager's operations in their table order and the two
// factory exports of the colour libraries (VxColorManagement and its build
// for processors without SSE4.1, VxColorManagementSSE2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "buffers/VxColorProfile.h"
#include "buffers/VxPixel.h"
#include "definitions/VxBaseTypes.h"
#include "platform/VxExport.h"
#include "platform/VxResult.h"

// An image to convert: `nHeight` rows of `nWidth` BGRA pixels (4 bytes per
// pixel at 8 bits, 8 at 16 bits), reached through `ppRows`, in the colour
// context `profile`.
struct VxImageContext {
  uint32_t nHeight = 0;
  uint32_t nWidth = 0;
  uint32_t nBytesPerPixel = 0;
  uint32_t nStride = 0;        // bytes per row
  BYTE** ppRows = nullptr;     // `nHeight` row starts, not owned
  VxColorProfile profile;
};
static_assert(offsetof(VxImageContext, ppRows) == 16 && offsetof(VxImageContext, profile) == 24,
              "the image context crosses between libraries by address");

// Abstract, so that a caller reaches every operation through the table alone.
class VxColorManager {
 public:
  virtual ~VxColorManager() = default;

  // Converts the source rows into the destination rows (they may be the
  // same). `bSystemCMM` asks for a system colour engine, which this library
  // does not have; `bForce` converts even between equal contexts.
  virtual HRESULT ApplyColorTransform(const VxImageContext* pIn, VxImageContext* pOut, bool bSystemCMM,
                                      bool bForce) = 0;
  virtual HRESULT ApplyPixelColorTransform(const VxPixel* pIn, const VxColorProfile* pInProfile,
                                           VxPixel* pOut, const VxColorProfile* pOutProfile) = 0;
  virtual HRESULT SetEnableOpenCL(bool bEnable) = 0;
  // Not available on this platform: E_NOTIMPL or false, nothing written.
  virtual HRESULT EnumPrinterColorProfiles(BYTE* pBuffer, uint32_t nSize, uint32_t* pnCount) = 0;
  virtual HRESULT EnumMonitorCustomColorProfileInfo(std::vector<std::wstring>* pNames,
                                                    std::vector<std::wstring>* pPaths,
                                                    std::vector<uint16_t>* pVendors,
                                                    std::vector<uint16_t>* pModels) = 0;
  virtual bool GetSystemColorProfile(wchar_t* pszPath, uint32_t nSize) = 0;
  virtual bool GetSystemColorProfileDirectory(wchar_t* pszPath, uint32_t nSize) = 0;
  virtual HRESULT GetColorContextByProfilePath(const wchar_t* pszPath, VxColorProfile* pProfile) = 0;
};

// The exports, found by name. The flag of the factory is not used: a new
// manager's OpenCL path is off until SetEnableOpenCL(true).
extern "C" {
VX_EXPORT VxColorManager* CreateColorMGRInstance(bool bEnableOpenCL);
VX_EXPORT void DeleteColorMGRInstance(VxColorManager* pManager);
}
using CreateColorMGRInstanceFn = VxColorManager* (*)(bool bEnableOpenCL);
using DeleteColorMGRInstanceFn = void (*)(VxColorManager* pManager);
