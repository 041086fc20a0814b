// The two interfaces of the plug-in VxCameraLensProfile, reached through its
// exports CreateInstance, QueryInterface ("ILensProfile", "ICameraProfile")
// and DeleteInstance. Only plain records with fixed-length wide strings cross
// them; a caller allocates and frees the arrays that a call fills. Neither
// interface counts references or destroys the object: it lives from
// CreateInstance to DeleteInstance. The slots are in this order.
#pragma once

#include "definitions/CameraProfile.h"
#include "definitions/LensProfile.h"
#include "platform/VxResult.h"

class ILensProfile {
 public:
  virtual HRESULT CreateLensProfileDB(const wchar_t* wzPath) = 0;
  virtual HRESULT OpenLensProfileDB(const wchar_t* wzPath) = 0;
  virtual HRESULT CloseLensProfileDB(const wchar_t* wzPath) = 0;
  virtual HRESULT BeginTransaction(const wchar_t* wzPath) = 0;
  virtual HRESULT EndTransaction(const wchar_t* wzPath) = 0;
  virtual HRESULT AddLensProfile(const wchar_t* wzPath, const tagLensProfile& profile) = 0;
  virtual HRESULT QueryLensProfileNamesCount(const tagLensProfileNameQueryParam& param, int& nCount) = 0;
  // `nCount` is the capacity of `pNames`.
  virtual HRESULT QueryLensProfileNames(const tagLensProfileNameQueryParam& param, int& nCount,
                                        tagLensProfileNames* pNames) = 0;
  // The database profiles that bracket the query's shooting condition.
  virtual HRESULT QueryLensProfile(const tagLensProfileQueryParam& param, tagLensProfile& first,
                                   tagLensProfile& second) = 0;
  virtual HRESULT MergeLensProfileDB(const wchar_t* wzSourcePath, const wchar_t* wzTargetPath) = 0;
  virtual HRESULT QueryLensMakersCount(int& nCount) = 0;
  virtual HRESULT QueryLensMakers(int& nCount, tagLensMakers* pMakers) = 0;
  virtual HRESULT QueryLensNamesCount(const tagLensNamesQueryParam& param, int& nCount) = 0;
  virtual HRESULT QueryLensNames(const tagLensNamesQueryParam& param, int& nCount, tagLensNames* pNames) = 0;
  virtual HRESULT DeleteLensProfiles(const tagDeleteProfileParam& param) = 0;
  // The profiles of a lens-profile XML file that bracket the query, weighted.
  virtual HRESULT QueryLensProfile(const tagXMLLensProfileQueryParam& param, tagXMLLensProfile& first,
                                   tagXMLLensProfile& second) = 0;

 protected:
  ~ILensProfile() = default;
};

class ICameraProfile {
 public:
  virtual HRESULT SetCameraProfileFolder(const wchar_t* wzFolder) = 0;
  virtual HRESULT QueryCameraProfileModeCount(tagCameraModeQueryParam& param, int& nCount) = 0;
  virtual HRESULT QueryCameraProfileMode(const tagCameraModeQueryParam& param, int& nCount,
                                         tagCameraProfileQueryParam* pModes) = 0;
  virtual HRESULT QueryCameraProfileInfos(const tagCameraProfileQueryParam& param, tagCameraProfileInfos* pInfos) = 0;
  virtual HRESULT QueryCameraProfile(const tagCameraProfileQueryParam& param, tagCameraProfile* pProfile) = 0;
  virtual HRESULT Redirector(const tagCameraProfileQueryParam& param, tagCameraProfileQueryParam& redirected) = 0;

 protected:
  ~ICameraProfile() = default;
};
