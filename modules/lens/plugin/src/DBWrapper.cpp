#include "DBWrapper.h"

#include <cstddef>
#include <cwchar>
#include <vector>

#include "tinydb/VxSqlValue.h"
#include "tinydb/VxTinyDB.h"
#include "tinydb/VxTinyView.h"

namespace {

// A record's text field as the bound value: up to its terminator or its end.
template <size_t N>
VxSqlValue Text(const WCHAR (&field)[N]) {
  return VxSqlValue(std::wstring(field, wcsnlen(field, N)));
}

template <size_t N>
bool Empty(const WCHAR (&field)[N]) {
  return field[0] == 0;
}

// A double as the value of its six-decimal text (50.0 is 50, 0.0000001 is 0).
VxSqlValue Real(double value) { return VxSqlValue(VxFixedSixValue(value)); }

// Copies a text cut to the field and terminated.
void CopyText(WCHAR* out, size_t chars, const wchar_t* text) {
  size_t i = 0;
  for (; text && i + 1 < chars && text[i]; ++i) out[i] = text[i];
  out[i] = 0;
}

template <size_t N>
void CopyText(WCHAR (&out)[N], IVxTinyView* view, int row, const wchar_t* column) {
  const wchar_t* text = nullptr;
  view->GetResultData(row, column, text);
  CopyText(out, N, text);
}

int ReadInt(IVxTinyView* view, int row, const wchar_t* column) {
  int32_t value = 0;
  view->GetResultData(row, column, value);
  return value;
}

// The columns of LensProfile after ID, in schema order, and the record field
// each one is stored from and read into.
enum ColumnKind { kText, kInt, kBool, kReal };
struct ProfileColumn {
  const wchar_t* wzName;
  ColumnKind eKind;
  size_t nOffset;
  size_t nChars;  // kText: the field's capacity
};

#define LENS_TEXT(name, field) \
  { L##name, kText, offsetof(tagLensProfile, field), sizeof(tagLensProfile::field) / sizeof(WCHAR) }
#define LENS_FIELD(name, kind, field) \
  { L##name, kind, offsetof(tagLensProfile, field), 0 }

const ProfileColumn kProfileColumns[] = {
    LENS_TEXT("ProfileID", wstrProfileID),
    LENS_TEXT("ProfileName", wstrProfileName),
    LENS_TEXT("LensMake", wstrLensMake),
    LENS_TEXT("LensName", wstrLensName),
    LENS_TEXT("LensNameEx", wstrLensNameEx),
    LENS_TEXT("LensFriendlyName", wstrLensFriendlyName),
    LENS_TEXT("CameraMake", wstrCameraMake),
    LENS_TEXT("CameraModel", wstrCameraModel),
    LENS_FIELD("LensID", kInt, nLensID),
    LENS_FIELD("LensType", kInt, nLensType),
    LENS_FIELD("FocalLength", kReal, dFocalLength),
    LENS_FIELD("FNumber", kReal, dFNumber),
    LENS_FIELD("CameraRawProfile", kBool, bCameraRawProfile),
    LENS_FIELD("FocusDistance", kReal, dFocusDistance),
    LENS_FIELD("SensorFormatFactor", kReal, dSensorFormatFactor),
    LENS_FIELD("ImageXCenter", kReal, dImageXCenter),
    LENS_FIELD("ImageYCenter", kReal, dImageYCenter),
    LENS_FIELD("DistortParam1", kReal, dDistortParam1),
    LENS_FIELD("DistortParam2", kReal, dDistortParam2),
    LENS_FIELD("DistortParam3", kReal, dDistortParam3),
    LENS_FIELD("DistortMeanError", kReal, dDistortMeanError),
    LENS_FIELD("CARedParam1", kReal, dCARedParam1),
    LENS_FIELD("CARedParam2", kReal, dCARedParam2),
    LENS_FIELD("CARedParam3", kReal, dCARedParam3),
    LENS_FIELD("CARedMeanError", kReal, dCARedMeanError),
    LENS_FIELD("CAGreenParam1", kReal, dCAGreenParam1),
    LENS_FIELD("CAGreenParam2", kReal, dCAGreenParam2),
    LENS_FIELD("CAGreenParam3", kReal, dCAGreenParam3),
    LENS_FIELD("CAGreenMeanError", kReal, dCAGreenMeanError),
    LENS_FIELD("CABlueParam1", kReal, dCABlueParam1),
    LENS_FIELD("CABlueParam2", kReal, dCABlueParam2),
    LENS_FIELD("CABlueParam3", kReal, dCABlueParam3),
    LENS_FIELD("CABlueMeanError", kReal, dCABlueMeanError),
    LENS_FIELD("VignetteParam1", kReal, dVignetteParam1),
    LENS_FIELD("VignetteParam2", kReal, dVignetteParam2),
    LENS_FIELD("VignetteParam3", kReal, dVignetteParam3),
    LENS_TEXT("CreationTime", wstrCreationTime),
    LENS_FIELD("UserDefined", kBool, bUserDefined),
};

#undef LENS_TEXT
#undef LENS_FIELD

const std::wstring& InsertText() {
  static const std::wstring text = [] {
    std::wstring names = L"ID";
    std::wstring markers = L"?";
    for (const ProfileColumn& column : kProfileColumns) {
      names += L", ";
      names += column.wzName;
      markers += L", ?";
    }
    return L"INSERT INTO LensProfile (" + names + L") VALUES (" + markers + L")";
  }();
  return text;
}

VxSqlArgs InsertValues(int nID, const tagLensProfile& profile) {
  VxSqlArgs args{VxSqlValue(nID)};
  const char* base = reinterpret_cast<const char*>(&profile);
  for (const ProfileColumn& column : kProfileColumns) {
    const char* field = base + column.nOffset;
    switch (column.eKind) {
      case kText: {
        const WCHAR* text = reinterpret_cast<const WCHAR*>(field);
        args.emplace_back(std::wstring(text, wcsnlen(text, column.nChars)));
        break;
      }
      case kInt:
        args.emplace_back(*reinterpret_cast<const int*>(field));
        break;
      case kBool:
        args.emplace_back(static_cast<int>(*reinterpret_cast<const BOOL*>(field)));
        break;
      case kReal:
        args.push_back(Real(*reinterpret_cast<const double*>(field)));
        break;
    }
  }
  return args;
}

// Every column but ID into the record; doubles through the view's single
// precision reader. dWeight and nLensInfo keep what the record held.
void FillProfile(tagLensProfile& profile, IVxTinyView* view, int row) {
  char* base = reinterpret_cast<char*>(&profile);
  for (const ProfileColumn& column : kProfileColumns) {
    char* field = base + column.nOffset;
    switch (column.eKind) {
      case kText: {
        const wchar_t* text = nullptr;
        view->GetResultData(row, column.wzName, text);
        CopyText(reinterpret_cast<WCHAR*>(field), column.nChars, text);
        break;
      }
      case kInt:
        *reinterpret_cast<int*>(field) = ReadInt(view, row, column.wzName);
        break;
      case kBool:
        *reinterpret_cast<BOOL*>(field) = static_cast<BOOL>(ReadInt(view, row, column.wzName));
        break;
      case kReal: {
        float value = 0;
        view->GetResultData(row, column.wzName, value);
        *reinterpret_cast<double*>(field) = value;
        break;
      }
    }
  }
}

struct Statement {
  std::wstring sql;
  VxSqlArgs args;
};

// Adds " WHERE " before the first condition and " AND " before the others.
void AddCondition(Statement& statement, bool& first, const wchar_t* condition, VxSqlValue value) {
  statement.sql += first ? L" WHERE " : L" AND ";
  statement.sql += condition;
  statement.args.push_back(std::move(value));
  first = false;
}

// One view per database, released after use.
class View {
 public:
  explicit View(IVxTinyDB* db) : m_view(db->QueryIVxTinyView()) {}
  ~View() {
    if (m_view) m_view->Release();
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  IVxTinyView* operator->() const { return m_view; }
  explicit operator bool() const { return m_view != nullptr; }

 private:
  IVxTinyView* m_view;
};

// The sum of the row counts of the statement over the databases: S_OK when
// it is above 0, otherwise E_FAIL ORed with every failed read and count.
HRESULT CountRows(const std::vector<IVxTinyDB*>& dbs, const Statement& statement, int& nCount) {
  nCount = 0;
  HRESULT failures = 0;
  for (IVxTinyDB* db : dbs) {
    View view(db);
    if (!view) {
      failures |= E_OUTOFMEMORY;
      continue;
    }
    const HRESULT hrRead = view->ApplyReadSQLCommand(statement.sql.c_str(), statement.args);
    if (LensFailed(hrRead)) failures |= hrRead;
    int32_t rows = 0;
    const HRESULT hrCount = view->GetResultCount(rows);
    if (LensFailed(hrCount))
      failures |= hrCount;
    else
      nCount += rows;
  }
  return nCount > 0 ? S_OK : (E_FAIL | failures);
}

// Runs the statement over the databases and hands each row to `fill` with
// its place across all of them; places at or beyond the capacity are
// skipped but still counted.
template <typename Record, typename Fill>
HRESULT FillRows(const std::vector<IVxTinyDB*>& dbs, const Statement& statement, int nCapacity,
                 Record* pRecords, Fill fill) {
  if (!pRecords) return E_POINTER;
  int place = 0;
  for (IVxTinyDB* db : dbs) {
    View view(db);
    if (!view) continue;
    view->ApplyReadSQLCommand(statement.sql.c_str(), statement.args);
    int32_t rows = 0;
    if (LensFailed(view->GetResultCount(rows))) continue;
    for (int row = 0; row < rows; ++row, ++place)
      if (place < nCapacity) fill(pRecords[place], view.operator->(), row);
  }
  return S_OK;
}

Statement ProfileNamesStatement(const tagLensProfileNameQueryParam& param) {
  Statement statement{
      L"SELECT DISTINCT ProfileID, ProfileName, LensMake, LensName, LensNameEx, LensFriendlyName, CameraMake, "
      L"CameraModel, LensID, CameraRawProfile, UserDefined FROM LensProfile",
      {}};
  bool first = true;
  if (!Empty(param.wstrLensMake)) AddCondition(statement, first, L"LensMake = ?", Text(param.wstrLensMake));
  if (!Empty(param.wstrLensName)) AddCondition(statement, first, L"LensName = ?", Text(param.wstrLensName));
  if (!Empty(param.wstrLensNameEx)) AddCondition(statement, first, L"LensNameEx = ?", Text(param.wstrLensNameEx));
  if (!Empty(param.wstrLensFriendlyName))
    AddCondition(statement, first, L"LensFriendlyName = ?", Text(param.wstrLensFriendlyName));
  if (!Empty(param.wstrCameraMake)) AddCondition(statement, first, L"CameraMake = ?", Text(param.wstrCameraMake));
  if (!Empty(param.wstrCameraName)) AddCondition(statement, first, L"CameraModel = ?", Text(param.wstrCameraName));
  if (param.nLensID != 0) AddCondition(statement, first, L"LensID = ?", VxSqlValue(param.nLensID));
  return statement;
}

Statement ProfileStatement(const tagLensProfileQueryParam& param, const wchar_t* wzSelect) {
  Statement statement{wzSelect, {}};
  bool first = true;
  if (!Empty(param.wstrProfileID)) AddCondition(statement, first, L"ProfileID = ?", Text(param.wstrProfileID));
  return statement;
}

const Statement kMakers{L"SELECT DISTINCT LensMake FROM LensProfile", {}};

Statement LensNamesStatement(const tagLensNamesQueryParam& param) {
  return {L"SELECT DISTINCT LensFriendlyName FROM LensProfile WHERE LensMake = ?", {Text(param.wstrLensMake)}};
}

}  // namespace

CDBWrapper::~CDBWrapper() { CloseAllDB(); }

IVxTinyDB* CDBWrapper::Find(const wchar_t* wzPath) const {
  if (!wzPath) return nullptr;
  const auto it = m_mapDB.find(wzPath);
  return it == m_mapDB.end() ? nullptr : it->second;
}

HRESULT CDBWrapper::Open(const wchar_t* wzPath, bool bCreate) {
  if (!wzPath) return E_POINTER;
  if (Find(wzPath)) return S_FALSE;
  IVxTinyDB* db = QueryIVxTinyDB();
  if (!db) return E_POINTER;
  const HRESULT hr = bCreate ? db->CreateDatabase(wzPath, 0) : db->OpenDatabase(wzPath);
  if (LensFailed(hr)) {
    db->Release();
    return hr;
  }
  m_mapDB[wzPath] = db;
  if (bCreate) db->BeginTransaction();
  return hr;
}

namespace {
// An end with no transaction open fails as SQLite's END TRANSACTION does
// there: E_FAIL, whatever finer code the database layer tells it by.
HRESULT EndOf(IVxTinyDB* db) {
  const HRESULT hr = db->EndTransaction();
  return hr == VXDB_E_NO_TRANSACTION ? E_FAIL : hr;
}
}  // namespace

HRESULT CDBWrapper::CreateDB(const wchar_t* wzPath) { return Open(wzPath, true); }

HRESULT CDBWrapper::OpenDB(const wchar_t* wzPath) { return Open(wzPath, false); }

HRESULT CDBWrapper::Close(const wchar_t* wzPath, HRESULT& hrEnd) {
  const auto it = wzPath ? m_mapDB.find(wzPath) : m_mapDB.end();
  if (it == m_mapDB.end()) return E_INVALIDARG;
  IVxTinyDB* db = it->second;
  hrEnd = db->EndTransaction();
  const HRESULT hrClose = db->CloseDatabase();
  db->Release();
  m_mapDB.erase(it);
  return hrClose;
}

HRESULT CDBWrapper::CloseDB(const wchar_t* wzPath) {
  HRESULT hrEnd = S_OK;
  const HRESULT hrClose = Close(wzPath, hrEnd);
  return hrClose | (hrEnd == VXDB_E_NO_TRANSACTION ? E_FAIL : hrEnd);
}

HRESULT CDBWrapper::CloseCommittedDB(const wchar_t* wzPath) {
  HRESULT hrEnd = S_OK;
  const HRESULT hrClose = Close(wzPath, hrEnd);
  return hrClose | (hrEnd == VXDB_E_NO_TRANSACTION ? S_OK : hrEnd);
}

HRESULT CDBWrapper::CloseAllDB() {
  HRESULT hr = S_OK;
  while (!m_mapDB.empty()) {
    IVxTinyDB* db = m_mapDB.begin()->second;
    const HRESULT hrEnd = EndOf(db);
    const HRESULT hrClose = db->CloseDatabase();
    db->Release();
    m_mapDB.erase(m_mapDB.begin());
    hr = hrEnd | hrClose;
  }
  return hr;
}

HRESULT CDBWrapper::BeginTransaction(const wchar_t* wzPath) {
  IVxTinyDB* db = Find(wzPath);
  return db ? db->BeginTransaction() : E_INVALIDARG;
}

HRESULT CDBWrapper::EndTransaction(const wchar_t* wzPath) {
  IVxTinyDB* db = Find(wzPath);
  return db ? EndOf(db) : E_INVALIDARG;
}

int CDBWrapper::m_fnGetID(const wchar_t* wzPath) {
  IVxTinyDB* db = Find(wzPath);
  if (!db) return 1;
  View view(db);
  if (!view) return 1;
  view->ApplyReadSQLCommand(L"SELECT MAX(ID) FROM LensProfile");
  int32_t rows = 0;
  if (view->GetResultCount(rows) != S_OK || rows <= 0) return 1;
  return ReadInt(view.operator->(), 0, L"MAX(ID)") + 1;
}

HRESULT CDBWrapper::AddLensProfile(const wchar_t* wzPath, const tagLensProfile& profile) {
  IVxTinyDB* db = Find(wzPath);
  if (!db) return E_INVALIDARG;
  return db->WriteSQLCommand(InsertText().c_str(), InsertValues(m_fnGetID(wzPath), profile));
}

HRESULT CDBWrapper::DeleteLensProfiles(const tagDeleteProfileParam& param) {
  const std::wstring path(param.wstrDBPath, wcsnlen(param.wstrDBPath, MAX_PATH));
  IVxTinyDB* db = Find(path.c_str());
  if (!db || Empty(param.wstrProfileID)) return E_INVALIDARG;
  Statement statement{L"DELETE FROM LensProfile", {}};
  bool first = true;
  AddCondition(statement, first, L"ProfileID = ?", Text(param.wstrProfileID));
  if (param.dFocalLength != 0) AddCondition(statement, first, L"FocalLength = ?", Real(param.dFocalLength));
  if (param.dFocusDistance != 0) AddCondition(statement, first, L"FocusDistance = ?", Real(param.dFocusDistance));
  if (param.dFNumber != 0) AddCondition(statement, first, L"FNumber = ?", Real(param.dFNumber));
  return db->WriteSQLCommand(statement.sql.c_str(), statement.args);
}

namespace {

std::vector<IVxTinyDB*> All(const std::map<std::wstring, IVxTinyDB*>& map) {
  std::vector<IVxTinyDB*> dbs;
  for (const auto& entry : map) dbs.push_back(entry.second);
  return dbs;
}

}  // namespace

HRESULT CDBWrapper::QueryLensMakersCount(int& nCount) { return CountRows(All(m_mapDB), kMakers, nCount); }

HRESULT CDBWrapper::QueryLensMakers(int& nCount, tagLensMakers* pMakers) {
  return FillRows(All(m_mapDB), kMakers, nCount, pMakers, [](tagLensMakers& out, IVxTinyView* view, int row) {
    CopyText(out.wstrLensMake, view, row, L"LensMake");
  });
}

HRESULT CDBWrapper::QueryLensNamesCount(const tagLensNamesQueryParam& param, int& nCount) {
  return CountRows(All(m_mapDB), LensNamesStatement(param), nCount);
}

HRESULT CDBWrapper::QueryLensNames(const tagLensNamesQueryParam& param, int& nCount, tagLensNames* pNames) {
  return FillRows(All(m_mapDB), LensNamesStatement(param), nCount, pNames,
                  [](tagLensNames& out, IVxTinyView* view, int row) {
                    CopyText(out.wstrLensFriendlyName, view, row, L"LensFriendlyName");
                  });
}

HRESULT CDBWrapper::QueryLensProfileNamesCount(const tagLensProfileNameQueryParam& param, int& nCount) {
  return CountRows(All(m_mapDB), ProfileNamesStatement(param), nCount);
}

HRESULT CDBWrapper::QueryLensProfileNames(const tagLensProfileNameQueryParam& param, int& nCount,
                                          tagLensProfileNames* pNames) {
  return FillRows(All(m_mapDB), ProfileNamesStatement(param), nCount, pNames,
                  [](tagLensProfileNames& out, IVxTinyView* view, int row) {
                    CopyText(out.wstrProfileID, view, row, L"ProfileID");
                    CopyText(out.wstrProfileName, view, row, L"ProfileName");
                    CopyText(out.wstrLensMake, view, row, L"LensMake");
                    CopyText(out.wstrLensName, view, row, L"LensName");
                    CopyText(out.wstrLensNameEx, view, row, L"LensNameEx");
                    CopyText(out.wstrLensFriendlyName, view, row, L"LensFriendlyName");
                    CopyText(out.wstrCameraMake, view, row, L"CameraMake");
                    CopyText(out.wstrCameraModel, view, row, L"CameraModel");
                    out.bCameraRawProfile = static_cast<BOOL>(ReadInt(view, row, L"CameraRawProfile"));
                    out.nLensID = ReadInt(view, row, L"LensID");
                    out.bUserDefined = static_cast<BOOL>(ReadInt(view, row, L"UserDefined"));
                  });
}

namespace {

std::vector<IVxTinyDB*> Named(const std::map<std::wstring, IVxTinyDB*>& map, const tagLensProfileQueryParam& param) {
  if (Empty(param.wstrDBPath)) return All(map);
  const auto it = map.find(std::wstring(param.wstrDBPath, wcsnlen(param.wstrDBPath, MAX_PATH)));
  return it == map.end() ? std::vector<IVxTinyDB*>() : std::vector<IVxTinyDB*>{it->second};
}

}  // namespace

HRESULT CDBWrapper::QueryLensProfileCount(const tagLensProfileQueryParam& param, int& nCount) {
  return CountRows(Named(m_mapDB, param), ProfileStatement(param, L"SELECT 1 FROM LensProfile"), nCount);
}

HRESULT CDBWrapper::QueryLensProfile(const tagLensProfileQueryParam& param, int& nCount, tagLensProfile* pProfiles) {
  return FillRows(Named(m_mapDB, param), ProfileStatement(param, L"SELECT * FROM LensProfile"), nCount, pProfiles,
                  [](tagLensProfile& out, IVxTinyView* view, int row) { FillProfile(out, view, row); });
}
