// Reads and writes of the catalogue operations: every value bound, rows kept
// as their texts, id lists passed as one bound JSON array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/VxResult.h"
#include "tinydb/VxSqlValue.h"

class IVxTinyDB;

namespace vxops {

// One row of a read: each column's text (UTF-8) and whether it was NULL.
struct Row {
  std::vector<std::string> cells;
  std::vector<bool> nulls;

  bool IsNull(size_t i) const { return i >= nulls.size() || nulls[i]; }
  // Empty (NULL or the empty text): what a view's integer read reports as a
  // failed read.
  bool IsEmpty(size_t i) const { return IsNull(i) || cells[i].empty(); }
  // The leading decimal number; 0 for NULL, empty or non-numeric text.
  int32_t Int(size_t i) const;
  std::wstring Text(size_t i) const;
};
typedef std::vector<Row> Rows;

// Every row of one statement; a failed statement reads as no row.
Rows Read(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args = VxSqlArgs());
// The first column of every row as ints.
std::vector<int32_t> ReadIds(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args = VxSqlArgs());
// The first column of the first row; false when there is no row.
bool ReadFirstInt(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args, int32_t& nValue);
HRESULT Write(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args = VxSqlArgs());
// The same for SQL text already in UTF-8: the statements that run for every
// photo of an import skip the conversion of their text.
Rows Read(IVxTinyDB* pDB, const char* szSQL, const VxSqlArgs& args = VxSqlArgs());
bool ReadFirstInt(IVxTinyDB* pDB, const char* szSQL, const VxSqlArgs& args, int32_t& nValue);
HRESULT Write(IVxTinyDB* pDB, const char* szSQL, const VxSqlArgs& args = VxSqlArgs());

// Whether `text` begins with `prefix`, code point by code point.
inline bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The least text above every text that begins with `prefix`, code point by
// code point (as SQLite's binary order compares UTF-8): false when no text
// is (an empty prefix, or one of U+10FFFF alone).
bool PrefixEnd(const std::wstring& prefix, std::wstring& end);

// The condition on Folder that finds every folder of the root whose path
// from the root begins with `prefix` (and a few more only when `prefix`
// holds no valid text), with its values appended to `args`: "+RootFolderID
// = ? AND PathFromRoot >= ? AND PathFromRoot < ?", read from the index on
// (PathFromRoot, RootFolderID) and not from the root's every folder (the
// "+" keeps the planner off the index on the root alone); for a prefix
// without an end (the root's own, empty) "RootFolderID = ? AND PathFromRoot
// >= ?". Callers keep their own exact test.
std::wstring RootPathRange(int32_t nRootID, const std::wstring& prefix, VxSqlArgs& args);

}  // namespace vxops
