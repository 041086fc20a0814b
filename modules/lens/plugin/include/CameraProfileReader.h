// The camera colour profiles: the support lists of the profile versions
// under a main folder, matching a camera's maker, model and mode names
// against them, redirecting cameras they do not list to generic profiles,
// and reading a profile's sizes, value adjusters and table. Reads go through
// the plug-in's shared XML document.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "definitions/CameraProfile.h"
#include "platform/VxResult.h"
#include "XMLWrapper.h"

// The most cells a description's divisions name and stand for without a
// table file beside it (a caller sizes its table by them): 256 x 256, a
// full hue and saturation map of one value division. A description naming
// more reads as one without divisions.
constexpr int64_t kCameraProfileCellsWithoutTable = int64_t(1) << 16;

class CCameraProfile {
 public:
  CCameraProfile();
  CCameraProfile(const CCameraProfile&) = delete;
  CCameraProfile& operator=(const CCameraProfile&) = delete;
  void Initialize(CXMLWrapper* pXMLWrapper) { m_pXMLWrapper = pXMLWrapper; }

  HRESULT SetCameraProfileFolder(const wchar_t* wzFolder);
  HRESULT QueryCameraProfileModeCount(tagCameraModeQueryParam& param, int& nCount);
  HRESULT QueryCameraProfileMode(const tagCameraModeQueryParam& param, int nIndex, tagCameraProfileQueryParam* pOut);
  // The description's divisions and its adjuster count, each only when the
  // description has it. The divisions are kept when the table file holds
  // their cells, or when there is no table file and they name at most
  // kCameraProfileCellsWithoutTable cells; otherwise the caller's stay.
  HRESULT QueryCameraProfileInfos(const tagCameraProfileQueryParam& param, tagCameraProfileInfos* pInfos);
  HRESULT QueryCameraProfile(const tagCameraProfileQueryParam& param, tagCameraProfile* pProfile);
  HRESULT Redirector(const tagCameraProfileQueryParam& in, tagCameraProfileQueryParam& out);

  // The table file into the profile's table. E_FAIL, the table untouched
  // and nothing allocated, when the file is shorter than 13 bytes a cell or
  // the divisions differ from `nExpectedCells`, the cells of the caller's
  // array.
  HRESULT m_fnReadTable(const std::wstring& path, tagCameraProfile* pProfile, int64_t nExpectedCells);

 private:
  HRESULT ReloadSupportInfo();
  const ProfileSupportInfo* Info(int nVersion) const;
  bool MatchMaker(int nVersion, std::wstring& maker) const;
  bool MatchModel(int nVersion, const std::wstring& maker, std::wstring& model) const;
  bool MatchMode(int nVersion, const std::wstring& model, std::wstring& mode) const;
  bool m_fnCheckProfileSupported(int& nVersion, std::wstring& maker, std::wstring& model, std::wstring& mode) const;
  std::wstring DescriptionPath(const tagCameraProfileQueryParam& param) const;

  std::wstring m_wsMainFolder;
  CXMLWrapper* m_pXMLWrapper = nullptr;
  std::map<int, std::wstring> m_mapVersionFolders;
  std::map<int, ProfileSupportInfo> m_mapSupportInfo;
};
