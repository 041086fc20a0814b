#include "DBWrapper.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <new>
#include <utility>
#include <vector>

#include "tinydb/VxSqlValue.h"
#include "tinydb/VxTinyDB.h"
#include "imaging/common/RetouchDebug.h"
#include "support/CocoaHelper.h"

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

// One row of a read as the database hands it over, its cells found by
// column name and converted as a view converts the texts it keeps (wide
// text, and the numbers read from that text); a column the row lacks reads
// as an empty text and 0. Nothing of the row is kept after the call, so a
// read of many rows takes the memory of one.
class StreamedRow {
 public:
  // `index` keeps, for the statement the row belongs to, the cell of each
  // column name asked for (the names are the code's own literals).
  typedef std::vector<std::pair<const wchar_t*, int>> Index;
  StreamedRow(int nColumns, const VxSqlCell* pCells, Index& index)
      : m_nColumns(nColumns), m_pCells(pCells), m_index(index) {}

  std::wstring Text(const wchar_t* column) const {
    std::wstring text;
    const VxSqlCell* cell = Find(column);
    if (cell && cell->text) VxUtf8ToWide(cell->text, static_cast<size_t>(cell->bytes), text);
    return text;
  }
  int Int(const wchar_t* column) const { return VxReadInt32(Text(column)); }
  float Float(const wchar_t* column) const { return VxReadFloat(Text(column)); }

 private:
  static bool SameName(const char* name, const wchar_t* column) {
    if (!name) return false;
    for (; *name && *column; ++name, ++column)
      if (static_cast<wchar_t>(static_cast<unsigned char>(*name)) != *column) return false;
    return *name == 0 && *column == 0;
  }
  const VxSqlCell* Find(const wchar_t* column) const {
    for (const auto& entry : m_index)
      if (entry.first == column) return entry.second < m_nColumns ? &m_pCells[entry.second] : nullptr;
    int found = m_nColumns;
    for (int i = 0; i < m_nColumns; ++i)
      if (SameName(m_pCells[i].name, column)) {
        found = i;
        break;
      }
    m_index.emplace_back(column, found);
    return found < m_nColumns ? &m_pCells[found] : nullptr;
  }

  int m_nColumns;
  const VxSqlCell* m_pCells;
  Index& m_index;
};

template <size_t N>
void CopyText(WCHAR (&out)[N], const StreamedRow& row, const wchar_t* column) {
  CopyText(out, N, row.Text(column).c_str());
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

// Every column but ID into the record; doubles through the single
// precision reader. dWeight and nLensInfo keep what the record held.
void FillProfile(tagLensProfile& profile, const StreamedRow& row) {
  char* base = reinterpret_cast<char*>(&profile);
  for (const ProfileColumn& column : kProfileColumns) {
    char* field = base + column.nOffset;
    switch (column.eKind) {
      case kText:
        CopyText(reinterpret_cast<WCHAR*>(field), column.nChars, row.Text(column.wzName).c_str());
        break;
      case kInt:
        *reinterpret_cast<int*>(field) = row.Int(column.wzName);
        break;
      case kBool:
        *reinterpret_cast<BOOL*>(field) = static_cast<BOOL>(row.Int(column.wzName));
        break;
      case kReal:
        *reinterpret_cast<double*>(field) = row.Float(column.wzName);
        break;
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

// Runs the statement over the databases and hands `visit` every row (a
// row whose first cell is NULL is no row, as a view drops it) with its
// place across all of them, counted up to INT_MAX in `nPlaces`. A visit
// that runs out of memory sets `bNoMemory`; the later rows are still
// counted. The OR of the failed reads.
template <typename Visit>
HRESULT EachRow(const std::vector<IVxTinyDB*>& dbs, const Statement& statement, int& nPlaces, bool& bNoMemory,
                Visit visit) {
  struct Context {
    Visit* visit;
    int* places;
    bool* noMemory;
    StreamedRow::Index index;
  } context{&visit, &nPlaces, &bNoMemory, {}};
  nPlaces = 0;
  bNoMemory = false;
  HRESULT failures = 0;
  for (IVxTinyDB* db : dbs) {
    context.index.clear();
    const HRESULT hr = db->ReadSQLCommand(
        statement.sql.c_str(), statement.args,
        [](void* pContext, int nColumns, const VxSqlCell* pCells) {
          if (nColumns <= 0 || !pCells || !pCells[0].text || !pCells[0].name) return;
          Context& c = *static_cast<Context*>(pContext);
          try {
            (*c.visit)(*c.places, StreamedRow(nColumns, pCells, c.index));
          } catch (const std::bad_alloc&) {
            *c.noMemory = true;
          }
          if (*c.places < INT_MAX) ++*c.places;
        },
        &context);
    if (LensFailed(hr)) failures |= hr;
  }
  return failures;
}

// The sum of the row counts of the statement over the databases: S_OK when
// it is above 0, otherwise E_FAIL ORed with every failed read.
HRESULT CountRows(const std::vector<IVxTinyDB*>& dbs, const Statement& statement, int& nCount) {
  bool bNoMemory = false;
  const HRESULT failures = EachRow(dbs, statement, nCount, bNoMemory, [](int, const StreamedRow&) {});
  return nCount > 0 ? S_OK : (E_FAIL | failures);
}

// Hands `fill` the record of each row's place across the databases; places
// at or beyond the capacity are skipped but still counted. S_OK, or
// E_OUTOFMEMORY when a record could not be filled: a record left as the
// caller's array held it is not reported as read.
template <typename Record, typename Fill>
HRESULT FillRows(const std::vector<IVxTinyDB*>& dbs, const Statement& statement, int nCapacity,
                 Record* pRecords, Fill fill) {
  if (!pRecords) return E_POINTER;
  int places = 0;
  bool bNoMemory = false;
  EachRow(dbs, statement, places, bNoMemory, [&](int place, const StreamedRow& row) {
    if (place < nCapacity) fill(pRecords[place], row);
  });
  return bNoMemory ? E_OUTOFMEMORY : S_OK;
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

bool CDBWrapper::m_fnGetID(const wchar_t* wzPath, int& nID) {
  nID = 1;
  IVxTinyDB* db = Find(wzPath);
  if (!db) return true;
  // The largest ID as stored, whatever its size: one at the top of the
  // 32-bit range, or past it, leaves no ID above it.
  int64_t nLargest = 0;
  bool bRow = false;
  int rows = 0;
  bool bNoMemory = false;
  EachRow({db}, Statement{L"SELECT MAX(ID) FROM LensProfile", {}}, rows, bNoMemory,
          [&](int, const StreamedRow& row) {
            nLargest = CocoaHelper::_wtoi64(row.Text(L"MAX(ID)").c_str());
            bRow = true;
          });
  if (!bRow) return true;
  if (nLargest >= INT32_MAX || nLargest < static_cast<int64_t>(INT32_MIN) - 1) {
    nID = 0;
    DebugMsg("[CDBWrapper] the largest ID %lld leaves no ID above it: nothing added", static_cast<long long>(nLargest));
    return false;
  }
  nID = static_cast<int>(nLargest + 1);
  return true;
}

HRESULT CDBWrapper::AddLensProfile(const wchar_t* wzPath, const tagLensProfile& profile) {
  IVxTinyDB* db = Find(wzPath);
  if (!db) return E_INVALIDARG;
  int nID = 0;
  if (!m_fnGetID(wzPath, nID)) return E_UNEXPECTED;
  return db->WriteSQLCommand(InsertText().c_str(), InsertValues(nID, profile));
}

HRESULT CDBWrapper::AddLensProfiles(const wchar_t* wzPath, const std::vector<tagLensProfile>& profiles) {
  IVxTinyDB* db = Find(wzPath);
  if (!db) return E_INVALIDARG;
  // One write operation: a profile that cannot be added takes back the ones
  // added before it. A target left holding part of a source would refuse
  // every later merge of that source (its first IDs exist there), so the
  // rest could never be merged.
  CVxWriteOperation operation(db);
  if (LensFailed(operation.status())) return operation.status();
  HRESULT hr = S_OK;
  for (const tagLensProfile& profile : profiles) {
    hr |= AddLensProfile(wzPath, profile);
    if (LensFailed(hr)) return hr;
  }
  return hr | operation.Apply();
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
  return FillRows(All(m_mapDB), kMakers, nCount, pMakers, [](tagLensMakers& out, const StreamedRow& row) {
    CopyText(out.wstrLensMake, row, L"LensMake");
  });
}

HRESULT CDBWrapper::QueryLensNamesCount(const tagLensNamesQueryParam& param, int& nCount) {
  return CountRows(All(m_mapDB), LensNamesStatement(param), nCount);
}

HRESULT CDBWrapper::QueryLensNames(const tagLensNamesQueryParam& param, int& nCount, tagLensNames* pNames) {
  return FillRows(All(m_mapDB), LensNamesStatement(param), nCount, pNames,
                  [](tagLensNames& out, const StreamedRow& row) {
                    CopyText(out.wstrLensFriendlyName, row, L"LensFriendlyName");
                  });
}

HRESULT CDBWrapper::QueryLensProfileNamesCount(const tagLensProfileNameQueryParam& param, int& nCount) {
  return CountRows(All(m_mapDB), ProfileNamesStatement(param), nCount);
}

HRESULT CDBWrapper::QueryLensProfileNames(const tagLensProfileNameQueryParam& param, int& nCount,
                                          tagLensProfileNames* pNames) {
  return FillRows(All(m_mapDB), ProfileNamesStatement(param), nCount, pNames,
                  [](tagLensProfileNames& out, const StreamedRow& row) {
                    CopyText(out.wstrProfileID, row, L"ProfileID");
                    CopyText(out.wstrProfileName, row, L"ProfileName");
                    CopyText(out.wstrLensMake, row, L"LensMake");
                    CopyText(out.wstrLensName, row, L"LensName");
                    CopyText(out.wstrLensNameEx, row, L"LensNameEx");
                    CopyText(out.wstrLensFriendlyName, row, L"LensFriendlyName");
                    CopyText(out.wstrCameraMake, row, L"CameraMake");
                    CopyText(out.wstrCameraModel, row, L"CameraModel");
                    out.bCameraRawProfile = static_cast<BOOL>(row.Int(L"CameraRawProfile"));
                    out.nLensID = row.Int(L"LensID");
                    out.bUserDefined = static_cast<BOOL>(row.Int(L"UserDefined"));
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
                  [](tagLensProfile& out, const StreamedRow& row) { FillProfile(out, row); });
}

HRESULT CDBWrapper::ReadLensProfiles(const tagLensProfileQueryParam& param, std::vector<tagLensProfile>& profiles) {
  profiles.clear();
  bool bTooMany = false;
  int rows = 0;
  bool bNoMemory = false;
  const HRESULT failures = EachRow(Named(m_mapDB, param), ProfileStatement(param, L"SELECT * FROM LensProfile"), rows,
                                   bNoMemory, [&](int, const StreamedRow& row) {
                                     if (bTooMany || bNoMemory) return;
                                     if (profiles.size() >= static_cast<size_t>(kMaxProfiles)) {
                                       bTooMany = true;
                                       return;
                                     }
                                     profiles.emplace_back();
                                     FillProfile(profiles.back(), row);
                                   });
  if (bTooMany || bNoMemory) {
    if (bTooMany)
      DebugMsg("[CDBWrapper] more than %d profiles (%d rows): not read", kMaxProfiles, rows);
    else
      DebugMsg("[CDBWrapper] out of memory after %d profiles: not read", static_cast<int>(profiles.size()));
    std::vector<tagLensProfile>().swap(profiles);
    return E_OUTOFMEMORY;
  }
  return profiles.empty() ? (E_FAIL | failures) : S_OK;
}
