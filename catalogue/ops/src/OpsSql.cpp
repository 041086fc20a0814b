/*
 * Runs SQL on a database handle and returns the results as plain rows. Reads pass through
 * ReadRows, which gives the database Collect as a callback to copy each row; Row converts a cell
 * to a number or wide text only when asked. A null handle or a failed read looks like an empty
 * result, while writes report a status. RootPathRange builds the condition for finding paths by
 * prefix.
 */
#include "catalogue/OpsSql.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "tinydb/VxTinyDB.h"

namespace vxops {

// Reads the leading number and ignores what follows, so "12abc" gives 12 and "abc" gives 0. Values
// outside 32 bits are clamped: "3000000000" gives 2147483647.
int32_t Row::Int(size_t i) const {
  if (IsEmpty(i)) return 0;
  const char* text = cells[i].c_str();
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::wstring Row::Text(size_t i) const {
  if (IsNull(i)) return std::wstring();
  std::wstring out;
  VxUtf8ToWide(cells[i].data(), cells[i].size(), out);
  return out;
}

namespace {

void Collect(void* pContext, int nColumns, const VxSqlCell* pCells) {
  auto* pRows = static_cast<Rows*>(pContext);
  pRows->emplace_back();
  Row& row = pRows->back();
  row.cells.resize(static_cast<size_t>(nColumns));
  row.nulls.resize(static_cast<size_t>(nColumns));
  for (int c = 0; c < nColumns; ++c) {
    // A null pointer means SQL NULL, which is flagged to keep it apart from a text of zero length.
    if (!pCells[c].text) {
      row.nulls[c] = true;
    } else {
      row.cells[c].assign(pCells[c].text, static_cast<size_t>(pCells[c].bytes));
    }
  }
}

template <typename Char>
Rows ReadRows(IVxTinyDB* pDB, const Char* sql, const VxSqlArgs& args) {
  Rows rows;
  if (!pDB) return rows;
  // Rows may have been collected before the failure; clearing them gives the caller the whole
  // result or nothing.
  if (pDB->ReadSQLCommand(sql, args, &Collect, &rows) != S_OK) rows.clear();
  return rows;
}

template <typename Char>
bool FirstInt(IVxTinyDB* pDB, const Char* sql, const VxSqlArgs& args, int32_t& nValue) {
  Rows rows = ReadRows(pDB, sql, args);
  // Without a row nValue is left untouched, so a default set by the caller survives. A NULL in the
  // first cell still returns true, with 0.
  if (rows.empty()) return false;
  nValue = rows[0].Int(0);
  return true;
}

}  // namespace

Rows Read(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args) { return ReadRows(pDB, wzSQL, args); }

Rows Read(IVxTinyDB* pDB, const char* szSQL, const VxSqlArgs& args) { return ReadRows(pDB, szSQL, args); }

std::vector<int32_t> ReadIds(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args) {
  std::vector<int32_t> ids;
  for (const Row& row : Read(pDB, wzSQL, args)) ids.push_back(row.Int(0));
  return ids;
}

bool ReadFirstInt(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args, int32_t& nValue) {
  return FirstInt(pDB, wzSQL, args, nValue);
}

bool ReadFirstInt(IVxTinyDB* pDB, const char* szSQL, const VxSqlArgs& args, int32_t& nValue) {
  return FirstInt(pDB, szSQL, args, nValue);
}

HRESULT Write(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args) {
  if (!pDB) return E_FAIL;
  return pDB->WriteSQLCommand(wzSQL, args);
}

HRESULT Write(IVxTinyDB* pDB, const char* szSQL, const VxSqlArgs& args) {
  if (!pDB) return E_FAIL;
  return pDB->WriteSQLCommand(szSQL, args);
}

// Finds the smallest string above every string that starts with the prefix, by raising its last
// character: "ab" gives "ac". False means there is no such bound, as for an empty prefix.
bool PrefixEnd(const std::wstring& prefix, std::wstring& end) {
  end = prefix;
  while (!end.empty()) {
    const wchar_t c = end.back();
    // The highest code point cannot be raised, so it is dropped and the character before it is
    // tried.
    if (static_cast<uint32_t>(c) >= 0x10FFFF) {
      end.pop_back();
      continue;
    }
    // No character lies between U+D7FF and U+E000 (the surrogates).
    end.back() = c == 0xD7FF ? static_cast<wchar_t>(0xE000) : static_cast<wchar_t>(c + 1);
    return true;
  }
  return false;
}

std::wstring RootPathRange(int32_t nRootID, const std::wstring& prefix, VxSqlArgs& args) {
  // Arguments are appended in the order of the question marks, so the caller must place the
  // returned text after the placeholders already bound.
  args.push_back(VxSqlValue(nRootID));
  args.push_back(VxSqlValue(prefix));
  std::wstring end;
  if (!PrefixEnd(prefix, end)) return L"RootFolderID = ? AND PathFromRoot >= ?";
  args.push_back(VxSqlValue(end));
  // For "2020/" the range runs from "2020/" up to but excluding "20200", as '0' follows '/'. In
  // SQLite the unary plus keeps RootFolderID from being used for an index lookup.
  return L"+RootFolderID = ? AND PathFromRoot >= ? AND PathFromRoot < ?";
}

}  // namespace vxops
