// Helpers shared by every catalogue operation: SQL literal formatting, local
// identifiers, value tables, statement batches, the column-name lists of the
// field groups and the release of blob rows. `CDBTaskImp`, the operation set,
// derives from this class, so each helper is also `CDBTaskImp::name`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/VxResult.h"
#include "tinydb/VxSqlValue.h"

class IVxTinyDB;
struct rowData;

class CDBTaskCore {
 public:
  // Literal forms of values, for messages and for fixed SQL of the code's
  // own. Values from outside are bound instead (`VxSqlValue`).
  static std::wstring format(const int& value);
  static std::wstring format(const long long& value);
  // Six decimals, trailing zeros and then the separator removed, in single
  // quotes. Independent of the locale: a comma separator would make two
  // values of one in a statement. Single quotes, because SQLite reads a
  // double-quoted word as a column name first: a text equal to a column's
  // name would compare with the column.
  static std::wstring format(const float& value);
  // In single quotes (for the same reason), each single quote inside doubled.
  static std::wstring format(const std::wstring& value);
  // "(3,7,-12)"; "()" for null or empty.
  static std::wstring vector2wstring(const std::vector<int>* pValues);
  // The unquoted text between the quotes of `format(float)`.
  static std::wstring floatText(float value);
  // The double that text denotes: what a float is stored as.
  static double floatValue(float value);

  // The next free local id (the stored counter plus 1), or -1. Callers hold a
  // write operation (`CVxWriteOperation`) from here to `updateLastLocalID`,
  // so two workers never take the same id.
  static int32_t getLocalID(IVxTinyDB* pDB);
  static void updateLastLocalID(IVxTinyDB* pDB, const int32_t& nLastID);
  // Whether "SELECT id_local FROM table WHERE condition COLLATE NOCASE" finds
  // a row; without the collation when the last value bound is an integer (an
  // identifier, compared on its index). The condition is fixed SQL whose "?"
  // markers take `args`; the table must belong to the schemas.
  static bool isAlreadyExist(IVxTinyDB* pDB, const std::wstring& table, const std::wstring& condition,
                             const VxSqlArgs& args = VxSqlArgs());
  // The id of the value in the value table, inserting it under a new local id
  // when it is not there yet (matched exactly). 0 for a null database, -1
  // when no id could be stored.
  static int32_t updateRefTable(IVxTinyDB* pDB, const std::wstring& table, const std::wstring& value);
  static std::wstring getValueFromRefTable(IVxTinyDB* pDB, const std::wstring& table, const int32_t& id);
  // Appends the fixed statement and ";" to the batch; runs the batch at 1000
  // statements or when `bFlush` is set. The result is that of the batch run
  // (S_OK when nothing ran); a failing statement ends its batch there, the
  // statements before it done.
  static HRESULT writeCommandHandler(IVxTinyDB* pDB, std::wstring& batch, const std::wstring& statement,
                                     int32_t& nCount, bool bFlush);
  // Frees what `ReadBlobCommand` stored.
  static void freeRowData(rowData* pRows, int32_t nRows);
};

// Column names of the field groups, by the index in a field identifier's low
// 12 bits; an empty text where a group has no column.
extern const std::vector<std::wstring> ImageField;       // 28
extern const std::vector<std::wstring> FileField;        // 5
extern const std::vector<std::wstring> ExifField;        // 42: 28 names, then empty
extern const std::vector<std::wstring> IptcField;        // 20
extern const std::vector<std::wstring> DevSettingField;  // 13
extern const std::vector<std::wstring> HistoryField;     // 9
extern const std::vector<std::wstring> XMPField;         // 36
