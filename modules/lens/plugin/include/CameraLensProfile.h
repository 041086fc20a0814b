// The plug-in's one object: the lens-profile operations as ILensProfile and
// the camera-profile operations as ICameraProfile (second, at its own place
// inside the object), over the parts it owns in this order: the database
// wrapper, the XML document, the lens part and the camera part.
#pragma once

#include "CameraProfileReader.h"
#include "DBWrapper.h"
#include "LensProfileOperations.h"
#include "lens/LensProfileInterfaces.h"
#include "XMLWrapper.h"

class CCameraLensProfile final : public ILensProfile, public ICameraProfile {
 public:
  CCameraLensProfile();
  ~CCameraLensProfile();
  CCameraLensProfile(const CCameraLensProfile&) = delete;
  CCameraLensProfile& operator=(const CCameraLensProfile&) = delete;

  HRESULT CreateLensProfileDB(const wchar_t* wzPath) override;
  HRESULT OpenLensProfileDB(const wchar_t* wzPath) override;
  HRESULT CloseLensProfileDB(const wchar_t* wzPath) override;
  HRESULT BeginTransaction(const wchar_t* wzPath) override;
  HRESULT EndTransaction(const wchar_t* wzPath) override;
  HRESULT AddLensProfile(const wchar_t* wzPath, const tagLensProfile& profile) override;
  HRESULT QueryLensProfileNamesCount(const tagLensProfileNameQueryParam& param, int& nCount) override;
  HRESULT QueryLensProfileNames(const tagLensProfileNameQueryParam& param, int& nCount,
                                tagLensProfileNames* pNames) override;
  HRESULT QueryLensProfile(const tagLensProfileQueryParam& param, tagLensProfile& first,
                           tagLensProfile& second) override;
  HRESULT MergeLensProfileDB(const wchar_t* wzSourcePath, const wchar_t* wzTargetPath) override;
  HRESULT QueryLensMakersCount(int& nCount) override;
  HRESULT QueryLensMakers(int& nCount, tagLensMakers* pMakers) override;
  HRESULT QueryLensNamesCount(const tagLensNamesQueryParam& param, int& nCount) override;
  HRESULT QueryLensNames(const tagLensNamesQueryParam& param, int& nCount, tagLensNames* pNames) override;
  HRESULT DeleteLensProfiles(const tagDeleteProfileParam& param) override;
  HRESULT QueryLensProfile(const tagXMLLensProfileQueryParam& param, tagXMLLensProfile& first,
                           tagXMLLensProfile& second) override;

  HRESULT SetCameraProfileFolder(const wchar_t* wzFolder) override;
  HRESULT QueryCameraProfileModeCount(tagCameraModeQueryParam& param, int& nCount) override;
  HRESULT QueryCameraProfileMode(const tagCameraModeQueryParam& param, int& nCount,
                                 tagCameraProfileQueryParam* pModes) override;
  HRESULT QueryCameraProfileInfos(const tagCameraProfileQueryParam& param, tagCameraProfileInfos* pInfos) override;
  HRESULT QueryCameraProfile(const tagCameraProfileQueryParam& param, tagCameraProfile* pProfile) override;
  HRESULT Redirector(const tagCameraProfileQueryParam& param, tagCameraProfileQueryParam& redirected) override;

 private:
  CDBWrapper m_dbWrapper;
  CXMLWrapper m_xmlWrapper;
  CLensProfile m_lensProfile;
  CCameraProfile m_cameraProfile;
};

// Reads "VxCameraLensProfile_DumpDebugMsg" into the debug switch (its low
// eight bits) and names the plug-in's debug tag; run at object creation.
void LensReadDebugSwitch();
