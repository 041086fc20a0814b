#include "LensSchema.h"

#include <cwchar>

#include "imaging/common/RetouchDebug.h"
#include "tinydb/VxTinyDB.h"

namespace lens {

const DB_COLUMN_ITEM kLensProfileColumns[39] = {
    {L"ID", L"INTEGER PRIMARY KEY"},
    {L"ProfileID", L"TEXT"},
    {L"ProfileName", L"TEXT"},
    {L"LensMake", L"TEXT"},
    {L"LensName", L"TEXT"},
    {L"LensNameEx", L"TEXT"},
    {L"LensFriendlyName", L"TEXT"},
    {L"CameraMake", L"TEXT"},
    {L"CameraModel", L"TEXT"},
    {L"LensID", L"INTEGER"},
    {L"LensType", L"INTEGER"},
    {L"FocalLength", L"REAL"},
    {L"FNumber", L"REAL"},
    {L"CameraRawProfile", L"BOOLEAN NOT NULL DEFAULT 0"},
    {L"FocusDistance", L"REAL"},
    {L"SensorFormatFactor", L"REAL"},
    {L"ImageXCenter", L"REAL"},
    {L"ImageYCenter", L"REAL"},
    {L"DistortParam1", L"REAL"},
    {L"DistortParam2", L"REAL"},
    {L"DistortParam3", L"REAL"},
    {L"DistortMeanError", L"REAL"},
    {L"CARedParam1", L"REAL"},
    {L"CARedParam2", L"REAL"},
    {L"CARedParam3", L"REAL"},
    {L"CARedMeanError", L"REAL"},
    {L"CAGreenParam1", L"REAL"},
    {L"CAGreenParam2", L"REAL"},
    {L"CAGreenParam3", L"REAL"},
    {L"CAGreenMeanError", L"REAL"},
    {L"CABlueParam1", L"REAL"},
    {L"CABlueParam2", L"REAL"},
    {L"CABlueParam3", L"REAL"},
    {L"CABlueMeanError", L"REAL"},
    {L"VignetteParam1", L"REAL"},
    {L"VignetteParam2", L"REAL"},
    {L"VignetteParam3", L"REAL"},
    {L"CreationTime", L"TEXT"},
    {L"UserDefined", L"BOOLEAN NOT NULL DEFAULT 0"},
};

namespace {

const DB_COLUMN_ITEM kVariableTableColumns[] = {
    {L"id_local", L"INTEGER PRIMARY KEY"},
    {L"Name", L""},
    {L"Value", L""},
};

const char* const kIndexes[] = {
    "CREATE INDEX idx_LensProfile_LensMake ON LensProfile (LensMake)",
    "CREATE INDEX idx_LensProfile_LensMake_LensName ON LensProfile (LensMake, LensName)",
};

const char kVersionRow[] = "INSERT INTO VariableTable (Name, Value, id_local) VALUES ('Version', '1.0', 1)";

HRESULT PrepareKind(CVxTinyDB& db, int32_t nKind, bool& bKnown) {
  bKnown = nKind == 0;
  return bKnown ? PrepareDatabase(db) : S_OK;
}

bool IsSchemaColumn(const wchar_t* table, const wchar_t* column) {
  if (!table || !column) return false;
  for (const DB_TABLE_ITEM& item : kLensTables) {
    if (wcscmp(item.wzTable, table) != 0) continue;
    for (int i = 0; i < item.nColumns; ++i)
      if (VxSameColumnName(item.pColumns[i].wzName, column)) return true;
  }
  return false;
}

bool LogOn() { return RetouchDebug::s_lDumpDebugMsg != 0; }

void LogLine(const char* szLine) { DebugMsg("%s", szLine); }

const VxTinyDBCarrier kLensCarrier = {&PrepareKind, &IsSchemaColumn, "VxPCreateMutex", &LogOn, &LogLine, nullptr, false,
                                      true};

}  // namespace

const DB_TABLE_ITEM kLensTables[2] = {
    {L"LensProfile", 39, kLensProfileColumns},
    {L"VariableTable", 3, kVariableTableColumns},
};

HRESULT CreateDatabaseIndex(CVxTinyDB& db) { return VxWriteEach(db, kIndexes); }

HRESULT PrepareDatabase(CVxTinyDB& db) {
  db.BeginTransaction();
  db.WriteSQLCommand("PRAGMA page_size=4096");
  db.WriteSQLCommand("PRAGMA cache_size=2000");
  for (const DB_TABLE_ITEM& item : kLensTables) db.WriteSQLCommand(VxCreateTableText(item).c_str());
  CreateDatabaseIndex(db);
  if (db.WriteSQLCommand(kVersionRow) == S_OK) {
    // A commit that failed stored no schema: the create fails with it.
    const HRESULT hr = db.EndTransaction();
    return hr == VXDB_E_NO_TRANSACTION ? S_OK : hr;
  }
  return db.WriteSQLCommand(kVersionRow);
}

void RegisterLensCarrier() { VxRegisterTinyDBCarrier(&kLensCarrier); }

}  // namespace lens
