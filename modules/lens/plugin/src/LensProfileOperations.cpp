#include "LensProfileOperations.h"

#include <cwchar>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "DBWrapper.h"
#include "imaging/common/RetouchDebug.h"
#include "ProfileSelection.h"
#include "XMLWrapper.h"

static_assert(VX_E_LENS_PROFILE_EXISTS == static_cast<HRESULT>(0x80000000u | (ERR_FACILITY_LENS_PROFILE << 16) | 1),
              "the merge's result code is error severity, the lens-profile facility, code 1");

void CLensProfile::Initialize(CDBWrapper* pDBWrapper, CXMLWrapper* pXMLWrapper) {
  m_pDBWrapper = pDBWrapper;
  m_pXMLWrapper = pXMLWrapper;
}

HRESULT CLensProfile::CreateDB(const wchar_t* wzPath) { return m_pDBWrapper ? m_pDBWrapper->CreateDB(wzPath) : E_POINTER; }

HRESULT CLensProfile::OpenDB(const wchar_t* wzPath) { return m_pDBWrapper ? m_pDBWrapper->OpenDB(wzPath) : E_POINTER; }

HRESULT CLensProfile::CloseDB(const wchar_t* wzPath) { return m_pDBWrapper ? m_pDBWrapper->CloseDB(wzPath) : E_POINTER; }

HRESULT CLensProfile::BeginTransaction(const wchar_t* wzPath) {
  return m_pDBWrapper ? m_pDBWrapper->BeginTransaction(wzPath) : E_POINTER;
}

HRESULT CLensProfile::EndTransaction(const wchar_t* wzPath) {
  return m_pDBWrapper ? m_pDBWrapper->EndTransaction(wzPath) : E_POINTER;
}

HRESULT CLensProfile::AddLensProfile(const wchar_t* wzPath, const tagLensProfile& profile) {
  return m_pDBWrapper ? m_pDBWrapper->AddLensProfile(wzPath, profile) : E_POINTER;
}

HRESULT CLensProfile::QueryLensMakersCount(int& nCount) {
  return m_pDBWrapper ? m_pDBWrapper->QueryLensMakersCount(nCount) : E_POINTER;
}

HRESULT CLensProfile::QueryLensMakers(int& nCount, tagLensMakers* pMakers) {
  return m_pDBWrapper ? m_pDBWrapper->QueryLensMakers(nCount, pMakers) : E_POINTER;
}

HRESULT CLensProfile::QueryLensNamesCount(const tagLensNamesQueryParam& param, int& nCount) {
  return m_pDBWrapper ? m_pDBWrapper->QueryLensNamesCount(param, nCount) : E_POINTER;
}

HRESULT CLensProfile::QueryLensNames(const tagLensNamesQueryParam& param, int& nCount, tagLensNames* pNames) {
  return m_pDBWrapper ? m_pDBWrapper->QueryLensNames(param, nCount, pNames) : E_POINTER;
}

HRESULT CLensProfile::QueryLensProfileNamesCount(const tagLensProfileNameQueryParam& param, int& nCount) {
  return m_pDBWrapper ? m_pDBWrapper->QueryLensProfileNamesCount(param, nCount) : E_POINTER;
}

HRESULT CLensProfile::QueryLensProfileNames(const tagLensProfileNameQueryParam& param, int& nCount,
                                            tagLensProfileNames* pNames) {
  return m_pDBWrapper ? m_pDBWrapper->QueryLensProfileNames(param, nCount, pNames) : E_POINTER;
}

HRESULT CLensProfile::DeleteLensProfiles(const tagDeleteProfileParam& param) {
  if (!m_pDBWrapper) return E_POINTER;
  const std::wstring path(param.wstrDBPath, wcsnlen(param.wstrDBPath, MAX_PATH));
  m_pDBWrapper->BeginTransaction(path.c_str());
  const HRESULT hr = m_pDBWrapper->DeleteLensProfiles(param);
  // A delete its commit did not store is no delete.
  const HRESULT hrEnd = m_pDBWrapper->EndTransaction(path.c_str());
  return LensFailed(hr) ? hr : LensFailed(hrEnd) ? hrEnd : hr;
}

namespace {

template <size_t N>
void CopyPath(WCHAR (&out)[N], const wchar_t* path) {
  size_t i = 0;
  for (; path && i + 1 < N && path[i]; ++i) out[i] = path[i];
  out[i] = 0;
}

}  // namespace

bool CLensProfile::m_fnCheckProfilesExist(const wchar_t* wzTargetPath, const tagLensProfile* pProfiles, int nCount) {
  std::set<std::wstring> ids;
  for (int i = 0; i < nCount; ++i)
    ids.insert(std::wstring(pProfiles[i].wstrProfileID, wcsnlen(pProfiles[i].wstrProfileID, MAX_LENGTH_PROFILE_ID)));
  for (const std::wstring& id : ids) {
    tagLensProfileQueryParam query;
    CopyPath(query.wstrDBPath, wzTargetPath);
    CopyPath(query.wstrProfileID, id.c_str());
    int found = 0;
    m_pDBWrapper->QueryLensProfileCount(query, found);
    if (found > 0) return true;
  }
  return false;
}

HRESULT CLensProfile::MergeLensProfileDB(const wchar_t* wzSourcePath, const wchar_t* wzTargetPath) {
  if (!m_pDBWrapper) return E_POINTER;
  HRESULT hr = m_pDBWrapper->OpenDB(wzSourcePath);
  if (LensFailed(hr)) {
    DebugMsg("[Assert] m_pDBWrapper->OpenDB(pwszSrcDBPath) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  hr = m_pDBWrapper->OpenDB(wzTargetPath);
  if (LensFailed(hr)) {
    DebugMsg("[Assert] m_pDBWrapper->OpenDB(pwszDstDBPath) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }

  tagLensProfileQueryParam source;
  CopyPath(source.wstrDBPath, wzSourcePath);
  try {
    std::vector<tagLensProfile> profiles;
    hr = m_pDBWrapper->ReadLensProfiles(source, profiles);
    if (!profiles.empty()) {
      if (m_fnCheckProfilesExist(wzTargetPath, profiles.data(), static_cast<int>(profiles.size()))) {
        hr = VX_E_LENS_PROFILE_EXISTS;
      } else {
        // All of the source or nothing: a profile that cannot be added
        // takes back the ones before it.
        m_pDBWrapper->BeginTransaction(wzTargetPath);
        hr |= m_pDBWrapper->AddLensProfiles(wzTargetPath, profiles);
        hr |= m_pDBWrapper->EndTransaction(wzTargetPath);
      }
    }
  } catch (const std::bad_alloc&) {
    // Both paths are closed all the same; the target's open write is
    // rolled back with the list.
    DebugMsg("[CLensProfile] [MergeLensProfileDB] out of memory: nothing merged");
    hr = E_OUTOFMEMORY;
  }

  HRESULT hrClose = m_pDBWrapper->CloseDB(wzSourcePath);
  if (LensFailed(hrClose))
    DebugMsg("[Assert] m_pDBWrapper->CloseDB(pwszSrcDBPath) , Error! (No return) hr=%x", static_cast<unsigned>(hrClose));
  // The target's close is its last commit: a merge it did not store fails.
  hrClose = m_pDBWrapper->CloseCommittedDB(wzTargetPath);
  if (LensFailed(hrClose)) {
    DebugMsg("[Assert] m_pDBWrapper->CloseDB(pwszDstDBPath) , Error! (No return) hr=%x", static_cast<unsigned>(hrClose));
    if (!LensFailed(hr)) hr = hrClose;
  }
  return hr;
}

HRESULT CLensProfile::QueryLensProfile(const tagLensProfileQueryParam& param, tagLensProfile& first,
                                       tagLensProfile& second) {
  if (!m_pDBWrapper) return E_POINTER;
  // The list holds what was read, never more than the wrapper's bound.
  std::vector<tagLensProfile> profiles;
  const HRESULT hr = m_pDBWrapper->ReadLensProfiles(param, profiles);
  if (profiles.empty()) return hr;
  if (profiles.size() == 1)
    first = profiles[0];
  else
    lens::m_fnGetLensProfiles(param.dFocalLength, param.dFNumber, param.dFocusDistance,
                              static_cast<int>(profiles.size()), profiles.data(), first, second);
  return hr;
}

HRESULT CLensProfile::QueryLensProfile(const tagXMLLensProfileQueryParam& param, tagXMLLensProfile& first,
                                       tagXMLLensProfile& second) {
  if (!m_pXMLWrapper) return E_POINTER;
  const std::wstring path(param.wstrXMLPath, wcsnlen(param.wstrXMLPath, MAX_PATH));
  m_pXMLWrapper->LoadFile(path.c_str());
  int count = 0;
  if (LensFailed(m_pXMLWrapper->QueryLensProfileCount(count)) || count <= 0) {
    m_pXMLWrapper->Clear();
    return S_OK;
  }
  std::vector<tagXMLLensProfile> profiles(count);
  m_pXMLWrapper->QueryLensProfile(count, profiles.data());
  m_pXMLWrapper->Clear();
  if (count == 1) {
    first = profiles[0];
    return S_OK;
  }
  lens::m_fnGetLensProfiles(param.dFocalLength, param.dFNumber, param.dFocusDistance, count, profiles.data(), first,
                            second);
  lens::m_fnCalcWeightings(param, first, second);
  return S_OK;
}
