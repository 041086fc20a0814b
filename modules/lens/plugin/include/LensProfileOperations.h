// The lens-profile operations of the plug-in over its database wrapper and
// its XML reader (both owned by the plug-in object): transactions, lists,
// deletes and the merge of one database into another.
#pragma once

#include "definitions/LensProfile.h"
#include "platform/VxResult.h"

class CDBWrapper;
class CXMLWrapper;

class CLensProfile {
 public:
  CLensProfile() = default;
  void Initialize(CDBWrapper* pDBWrapper, CXMLWrapper* pXMLWrapper);

  // Forwarded to the wrapper; E_POINTER without one.
  HRESULT CreateDB(const wchar_t* wzPath);
  HRESULT OpenDB(const wchar_t* wzPath);
  HRESULT CloseDB(const wchar_t* wzPath);
  HRESULT BeginTransaction(const wchar_t* wzPath);
  HRESULT EndTransaction(const wchar_t* wzPath);
  HRESULT AddLensProfile(const wchar_t* wzPath, const tagLensProfile& profile);
  HRESULT QueryLensMakersCount(int& nCount);
  HRESULT QueryLensMakers(int& nCount, tagLensMakers* pMakers);
  HRESULT QueryLensNamesCount(const tagLensNamesQueryParam& param, int& nCount);
  HRESULT QueryLensNames(const tagLensNamesQueryParam& param, int& nCount, tagLensNames* pNames);
  HRESULT QueryLensProfileNamesCount(const tagLensProfileNameQueryParam& param, int& nCount);
  HRESULT QueryLensProfileNames(const tagLensProfileNameQueryParam& param, int& nCount,
                                tagLensProfileNames* pNames);
  // The wrapper's delete inside a transaction of its database.
  HRESULT DeleteLensProfiles(const tagDeleteProfileParam& param);
  // Adds every profile of the source to the target unless one of the
  // source's profile IDs is already there (0x81000001); closes both paths.
  HRESULT MergeLensProfileDB(const wchar_t* wzSourcePath, const wchar_t* wzTargetPath);

  // The database profiles that bracket the query (each keeps dWeight 0.5):
  // the count's result ORed with the read's; outputs untouched when none.
  HRESULT QueryLensProfile(const tagLensProfileQueryParam& param, tagLensProfile& first, tagLensProfile& second);
  // The XML file's profiles that bracket the query, weighted; S_OK, with the
  // outputs untouched when the file holds none.
  HRESULT QueryLensProfile(const tagXMLLensProfileQueryParam& param, tagXMLLensProfile& first,
                           tagXMLLensProfile& second);

 private:
  // Whether any of the profile IDs of `profiles` has a row in the target.
  bool m_fnCheckProfilesExist(const wchar_t* wzTargetPath, const tagLensProfile* pProfiles, int nCount);

  CDBWrapper* m_pDBWrapper = nullptr;
  CXMLWrapper* m_pXMLWrapper = nullptr;
};

// Error severity, facility ERR_FACILITY_LENS_PROFILE, code 1: a merged
// profile is already in the target.
#define VX_E_LENS_PROFILE_EXISTS ((HRESULT)0x81000001)
