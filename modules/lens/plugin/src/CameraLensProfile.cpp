#include "CameraLensProfile.h"

#include <cstdio>
#include <cstdlib>

#include "imaging/common/RetouchDebug.h"
#include "LensDebugLines.h"
#include "LensSchema.h"
#include "support/EntryGuard.h"

namespace {

#define LENS_ENTRY() CLensDebugLines entryLines("FUNCTION : ", __PRETTY_FUNCTION__)

// A null argument: the assertion line on standard output and in the debug
// log, and E_POINTER.
HRESULT NullArgument(const char* szFunction, const char* szName) {
  printf("[Assert]FUNCTION : %s , Null Pointer : %s\n", szFunction, szName);
  fflush(stdout);
  DebugMsg("[Assert]FUNCTION : %s , Null Pointer : %s", szFunction, szName);
  return E_POINTER;
}

#define LENS_REQUIRE(pointer) \
  if (!(pointer)) return NullArgument(__PRETTY_FUNCTION__, #pointer)

// The body's answer. Nothing it throws leaves the plug-in: the entry's name
// goes to the debug log and the answer is E_OUTOFMEMORY for want of memory,
// E_FAIL otherwise.
template <typename Body>
HRESULT Guarded(const char* szFunction, Body&& body) noexcept {
  return vxsupport::GuardEntry(szFunction, body);
}

}  // namespace

void LensReadDebugSwitch() {
  SetDebugMsgTag("[VxCameraLensProfile] ");
  const char* value = getenv("VxCameraLensProfile_DumpDebugMsg");
  if (!value) return;
  // Each object reads the same switch while others write lines: only a
  // change is written.
  const int64_t dump = static_cast<int64_t>(strtol(value, nullptr, 10) & 0xFF);
  if (RetouchDebug::s_lDumpDebugMsg != dump) RetouchDebug::s_lDumpDebugMsg = dump;
  DebugMsg("[RegisterKey] s_lDumpDebugMsg (%d)", static_cast<int>(RetouchDebug::s_lDumpDebugMsg));
}

CCameraLensProfile::CCameraLensProfile() {
  LensReadDebugSwitch();
  lens::RegisterLensCarrier();
  m_lensProfile.Initialize(&m_dbWrapper, &m_xmlWrapper);
  m_cameraProfile.Initialize(&m_xmlWrapper);
}

CCameraLensProfile::~CCameraLensProfile() = default;

HRESULT CCameraLensProfile::CreateLensProfileDB(const wchar_t* wzPath) {
  LENS_ENTRY();
  LENS_REQUIRE(wzPath);
  return Guarded(__func__, [&] { return m_lensProfile.CreateDB(wzPath); });
}

HRESULT CCameraLensProfile::OpenLensProfileDB(const wchar_t* wzPath) {
  LENS_ENTRY();
  LENS_REQUIRE(wzPath);
  return Guarded(__func__, [&] { return m_lensProfile.OpenDB(wzPath); });
}

HRESULT CCameraLensProfile::CloseLensProfileDB(const wchar_t* wzPath) {
  LENS_ENTRY();
  LENS_REQUIRE(wzPath);
  return Guarded(__func__, [&] { return m_lensProfile.CloseDB(wzPath); });
}

HRESULT CCameraLensProfile::BeginTransaction(const wchar_t* wzPath) {
  LENS_ENTRY();
  LENS_REQUIRE(wzPath);
  return Guarded(__func__, [&] { return m_lensProfile.BeginTransaction(wzPath); });
}

HRESULT CCameraLensProfile::EndTransaction(const wchar_t* wzPath) {
  LENS_ENTRY();
  LENS_REQUIRE(wzPath);
  return Guarded(__func__, [&] { return m_lensProfile.EndTransaction(wzPath); });
}

HRESULT CCameraLensProfile::AddLensProfile(const wchar_t* wzPath, const tagLensProfile& profile) {
  LENS_ENTRY();
  LENS_REQUIRE(wzPath);
  return Guarded(__func__, [&] { return m_lensProfile.AddLensProfile(wzPath, profile); });
}

HRESULT CCameraLensProfile::QueryLensProfileNamesCount(const tagLensProfileNameQueryParam& param, int& nCount) {
  LENS_ENTRY();
  return Guarded(__func__, [&] { return m_lensProfile.QueryLensProfileNamesCount(param, nCount); });
}

HRESULT CCameraLensProfile::QueryLensProfileNames(const tagLensProfileNameQueryParam& param, int& nCount,
                                                  tagLensProfileNames* pNames) {
  LENS_ENTRY();
  LENS_REQUIRE(pNames);
  return Guarded(__func__, [&] { return m_lensProfile.QueryLensProfileNames(param, nCount, pNames); });
}

HRESULT CCameraLensProfile::QueryLensProfile(const tagLensProfileQueryParam& param, tagLensProfile& first,
                                             tagLensProfile& second) {
  LENS_ENTRY();
  return Guarded(__func__, [&] { return m_lensProfile.QueryLensProfile(param, first, second); });
}

HRESULT CCameraLensProfile::MergeLensProfileDB(const wchar_t* wzSourcePath, const wchar_t* wzTargetPath) {
  LENS_ENTRY();
  LENS_REQUIRE(wzSourcePath);
  LENS_REQUIRE(wzTargetPath);
  return Guarded(__func__, [&] { return m_lensProfile.MergeLensProfileDB(wzSourcePath, wzTargetPath); });
}

HRESULT CCameraLensProfile::QueryLensMakersCount(int& nCount) {
  LENS_ENTRY();
  return Guarded(__func__, [&] { return m_lensProfile.QueryLensMakersCount(nCount); });
}

HRESULT CCameraLensProfile::QueryLensMakers(int& nCount, tagLensMakers* pMakers) {
  LENS_ENTRY();
  LENS_REQUIRE(pMakers);
  return Guarded(__func__, [&] { return m_lensProfile.QueryLensMakers(nCount, pMakers); });
}

HRESULT CCameraLensProfile::QueryLensNamesCount(const tagLensNamesQueryParam& param, int& nCount) {
  LENS_ENTRY();
  return Guarded(__func__, [&] { return m_lensProfile.QueryLensNamesCount(param, nCount); });
}

HRESULT CCameraLensProfile::QueryLensNames(const tagLensNamesQueryParam& param, int& nCount, tagLensNames* pNames) {
  LENS_ENTRY();
  LENS_REQUIRE(pNames);
  return Guarded(__func__, [&] { return m_lensProfile.QueryLensNames(param, nCount, pNames); });
}

HRESULT CCameraLensProfile::DeleteLensProfiles(const tagDeleteProfileParam& param) {
  LENS_ENTRY();
  return Guarded(__func__, [&] { return m_lensProfile.DeleteLensProfiles(param); });
}

HRESULT CCameraLensProfile::QueryLensProfile(const tagXMLLensProfileQueryParam& param, tagXMLLensProfile& first,
                                             tagXMLLensProfile& second) {
  LENS_ENTRY();
  return Guarded(__func__, [&] { return m_lensProfile.QueryLensProfile(param, first, second); });
}

HRESULT CCameraLensProfile::SetCameraProfileFolder(const wchar_t* wzFolder) {
  LENS_ENTRY();
  LENS_REQUIRE(wzFolder);
  return Guarded(__func__, [&] { return m_cameraProfile.SetCameraProfileFolder(wzFolder); });
}

HRESULT CCameraLensProfile::QueryCameraProfileModeCount(tagCameraModeQueryParam& param, int& nCount) {
  LENS_ENTRY();
  return Guarded(__func__, [&] { return m_cameraProfile.QueryCameraProfileModeCount(param, nCount); });
}

HRESULT CCameraLensProfile::QueryCameraProfileMode(const tagCameraModeQueryParam& param, int& nIndex,
                                                   tagCameraProfileQueryParam* pModes) {
  LENS_ENTRY();
  LENS_REQUIRE(pModes);
  return Guarded(__func__, [&] { return m_cameraProfile.QueryCameraProfileMode(param, nIndex, pModes); });
}

HRESULT CCameraLensProfile::QueryCameraProfileInfos(const tagCameraProfileQueryParam& param,
                                                    tagCameraProfileInfos* pInfos) {
  LENS_ENTRY();
  LENS_REQUIRE(pInfos);
  return Guarded(__func__, [&] { return m_cameraProfile.QueryCameraProfileInfos(param, pInfos); });
}

HRESULT CCameraLensProfile::QueryCameraProfile(const tagCameraProfileQueryParam& param, tagCameraProfile* pProfile) {
  LENS_ENTRY();
  LENS_REQUIRE(pProfile);
  return Guarded(__func__, [&] { return m_cameraProfile.QueryCameraProfile(param, pProfile); });
}

HRESULT CCameraLensProfile::Redirector(const tagCameraProfileQueryParam& param,
                                       tagCameraProfileQueryParam& redirected) {
  LENS_ENTRY();
  return Guarded(__func__, [&] { return m_cameraProfile.Redirector(param, redirected); });
}
