// The colour module's objects: PyColorManager, which keeps colour profiles
// by index and converts buffers, regions and pixels through the colour
// manager library, and mapObj, a script dictionary sorted by value type.
//
// Nothing here raises a script exception: failures answer False, None or
// index 0, with lines in the module's debug log.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "buffers/VxColorProfile.h"

typedef struct _object PyObject;
typedef unsigned int UINT;
class CQELImageBuffer;

#ifndef SWIG
#include <mutex>

#include "buffers/AllocatorHandle.h"
#include "colour/ColorManager.h"
#endif

class mapObj {
 public:
  mapObj() = default;
  ~mapObj() = default;
  std::map<std::string, std::string> mapString;
  std::map<std::string, std::wstring> mapWString;
  std::map<std::string, float> mapFloat;
  std::map<std::string, int> mapInt;
  std::map<std::string, std::vector<double>> mapLstDouble;
};

class PyColorManager {
 public:
  explicit PyColorManager(bool bEnableOpenCL);
  virtual ~PyColorManager();
#ifndef SWIG
  PyColorManager(const PyColorManager&) = delete;
  PyColorManager& operator=(const PyColorManager&) = delete;
#endif

  bool Uninitialize();
  int CreateColorProfileContextByMonitorProfile();
  int CreateBuiltInColorProfileContext(PyObject* pDict);
  bool ApplyColorTransformEx(CQELImageBuffer* pSrc, CQELImageBuffer* pDst, unsigned int nIndex);
  CQELImageBuffer* ApplyColorTransformROI(CQELImageBuffer* pSrc, UINT x, UINT y, UINT nWidth, UINT nHeight,
                                          unsigned int nIndex);
  PyObject* ApplyPixelColorTransform(int nRed, int nGreen, int nBlue, unsigned int nSrcIndex,
                                     unsigned int nDstIndex);
  PyObject* EnumPrinterColorProfiles();
  PyObject* EnumMonitorCustomColorProfileInfo();
  bool ConfigOpenCLCapability(bool bEnable);

#ifndef SWIG
  // A copy of the stored records (tests read them).
  std::vector<VxColorProfile> Profiles() const;
  // Fills `pProfile` from display `nDevice` (0, the main display, only).
  void m_fnSetContextFieldByDevice(int nDevice, VxColorProfile* pProfile);

 private:
  static void m_fnParseMapPyObject(PyObject* pDict, mapObj& out);
  CQELImageBuffer* m_fnCreateROIImageBuffer(CQELImageBuffer* pSrc, UINT x, UINT y, UINT nWidth, UINT nHeight);
  HRESULT m_fnSetContextFieldByProfilePath(const wchar_t* pszPath, VxColorProfile* pProfile);
  // Appends a record and gives its index.
  int m_fnAddProfile(const VxColorProfile& profile);
  // A copy of stored record `nIndex`; false when there is none.
  bool m_fnCopyProfile(unsigned int nIndex, VxColorProfile& out) const;

  AllocatorHandle m_allocator;
  // Appended by the profile calls while other threads' conversions, the
  // interpreter lock given up, read records: every access holds
  // m_csProfiles, and a conversion works on copies taken at its start.
  mutable std::mutex m_csProfiles;
  std::vector<VxColorProfile> m_vecProfiles;
  void* m_hColorLib = nullptr;
  VxColorManager* m_pManager = nullptr;
#endif
};

#ifndef SWIG
// Fills `profile` from the bytes of an ICC profile: curves, primaries,
// white point and the colour space named by the description. Tags that do
// not lie inside the profile are skipped.
void FillProfileFromICC(const std::vector<uint8_t>& icc, VxColorProfile& profile);
#endif
