// Any number of lens-profile databases kept open by path, and the inserts,
// deletes, counts and queries run on them. Every value reaches SQLite as a
// bound parameter; the debug lines show the statements with "?" markers.
#pragma once

#include <map>
#include <string>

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

  HRESULT AddLensProfile(const wchar_t* wzPath, const tagLensProfile& profile);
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

  // The next free ID of the path's database (1 for an empty one).
  int m_fnGetID(const wchar_t* wzPath);

 private:
  IVxTinyDB* Find(const wchar_t* wzPath) const;
  HRESULT Open(const wchar_t* wzPath, bool bCreate);
  // Ends the path's transaction (its answer in `hrEnd`, as the database
  // layer gives it), closes and forgets the database; the close's answer.
  HRESULT Close(const wchar_t* wzPath, HRESULT& hrEnd);

  std::map<std::wstring, IVxTinyDB*> m_mapDB;
};
