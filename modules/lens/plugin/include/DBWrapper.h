// Any number of lens-profile databases kept open by path, and the inserts,
// deletes, counts and queries run on them. Every value reaches SQLite as a
// bound parameter; the debug lines show the statements with "?" markers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "definitions/LensProfile.h"
#include "platform/VxResult.h"

class IVxTinyDB;

// A result code that reports a failure (negative).
inline bool LensFailed(HRESULT hr) { return hr < 0; }

class CDBWrapper {
 public:
  CDBWrapper() = default;
  ~CDBWrapper();
  CDBWrapper(const CDBWrapper&) = delete;
  CDBWrapper& operator=(const CDBWrapper&) = delete;

  // S_FALSE when the path is already open. A created database stays inside
  // a transaction until EndTransaction or CloseDB.
  HRESULT CreateDB(const wchar_t* wzPath);
  HRESULT OpenDB(const wchar_t* wzPath);
  // The close result ORed with the end-transaction result.
  HRESULT CloseDB(const wchar_t* wzPath);
  // CloseDB for a caller that ended its own transaction: finding none open
  // is no failure here, a commit or close that fails is.
  HRESULT CloseCommittedDB(const wchar_t* wzPath);
  HRESULT CloseAllDB();
  HRESULT BeginTransaction(const wchar_t* wzPath);
  HRESULT EndTransaction(const wchar_t* wzPath);

  // E_UNEXPECTED, and nothing added, when no ID is left (m_fnGetID).
  HRESULT AddLensProfile(const wchar_t* wzPath, const tagLensProfile& profile);
  // Every profile in order, or none: at the first that cannot be added the
  // ones before it are taken back and its failure is answered.
  HRESULT AddLensProfiles(const wchar_t* wzPath, const std::vector<tagLensProfile>& profiles);
  HRESULT DeleteLensProfiles(const tagDeleteProfileParam& param);

  // Over every open database in path order. The count forms give S_OK when
  // something was found, otherwise E_FAIL ORed with the failed reads; the
  // fill forms take the array's capacity in `nCount` and write at most that
  // many records.
  HRESULT QueryLensMakersCount(int& nCount);
  HRESULT QueryLensMakers(int& nCount, tagLensMakers* pMakers);
  HRESULT QueryLensNamesCount(const tagLensNamesQueryParam& param, int& nCount);
  HRESULT QueryLensNames(const tagLensNamesQueryParam& param, int& nCount, tagLensNames* pNames);
  HRESULT QueryLensProfileNamesCount(const tagLensProfileNameQueryParam& param, int& nCount);
  HRESULT QueryLensProfileNames(const tagLensProfileNameQueryParam& param, int& nCount,
                                tagLensProfileNames* pNames);
  // Over the database of `wstrDBPath`, or every open one when it is empty.
  HRESULT QueryLensProfileCount(const tagLensProfileQueryParam& param, int& nCount);
  HRESULT QueryLensProfile(const tagLensProfileQueryParam& param, int& nCount, tagLensProfile* pProfiles);
  // The profiles of that query, as many as are read, in fresh records:
  // S_OK with at least one, otherwise what the count form answers. Past
  // kMaxProfiles, or when memory runs out, E_OUTOFMEMORY, a debug line and
  // an empty list.
  HRESULT ReadLensProfiles(const tagLensProfileQueryParam& param, std::vector<tagLensProfile>& profiles);
  // The most profiles one list holds (some 200 MB of records).
  static constexpr int kMaxProfiles = 1 << 16;

  // The next free ID of the path's database in `nID` (1 for an empty one).
  // False, with `nID` 0, when the largest stored ID is 2**31 - 1 or lies
  // beyond the 32-bit range: no ID is left above it.
  bool m_fnGetID(const wchar_t* wzPath, int& nID);

 private:
  IVxTinyDB* Find(const wchar_t* wzPath) const;
  HRESULT Open(const wchar_t* wzPath, bool bCreate);
  // Ends the path's transaction (its answer in `hrEnd`, as the database
  // layer gives it), closes and forgets the database; the close's answer.
  HRESULT Close(const wchar_t* wzPath, HRESULT& hrEnd);

  std::map<std::wstring, IVxTinyDB*> m_mapDB;
};
