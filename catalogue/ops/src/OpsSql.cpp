#include "catalogue/OpsSql.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "tinydb/VxTinyDB.h"

namespace vxops {

const wchar_t kInIds[] = L" IN (SELECT value FROM json_each(?))";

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
  if (pDB->ReadSQLCommand(sql, args, &Collect, &rows) != S_OK) rows.clear();
  return rows;
}

template <typename Char>
bool FirstInt(IVxTinyDB* pDB, const Char* sql, const VxSqlArgs& args, int32_t& nValue) {
  Rows rows = ReadRows(pDB, sql, args);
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

VxSqlValue IdsArg(const std::vector<int32_t>& ids) {
  std::wstring text = L"[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) text += L',';
    text += std::to_wstring(ids[i]);
  }
  text += L']';
  return VxSqlValue(text);
}

VxSqlValue IdsArg(const std::wstring& idListText) {
  // "(", optionally signed decimal numbers joined by ",", ")".
  std::vector<int32_t> ids;
  const size_t n = idListText.size();
  bool ok = n >= 2 && idListText.front() == L'(' && idListText.back() == L')';
  size_t i = 1;
  while (ok && i + 1 < n) {
    size_t start = i;
    if (idListText[i] == L'-') ++i;
    long long value = 0;
    size_t digits = 0;
    while (i + 1 < n && idListText[i] >= L'0' && idListText[i] <= L'9' && digits < 11) {
      value = value * 10 + (idListText[i] - L'0');
      ++i;
      ++digits;
    }
    if (!digits) ok = false;
    if (idListText[start] == L'-') value = -value;
    if (value < INT32_MIN || value > INT32_MAX) ok = false;
    ids.push_back(static_cast<int32_t>(value));
    if (i + 1 < n) {
      if (idListText[i] == L',' && i + 2 < n) {
        ++i;
      } else {
        ok = false;
      }
    }
  }
  if (!ok) ids.clear();
  return IdsArg(ids);
}

bool PrefixEnd(const std::wstring& prefix, std::wstring& end) {
  end = prefix;
  while (!end.empty()) {
    const wchar_t c = end.back();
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
  args.push_back(VxSqlValue(nRootID));
  args.push_back(VxSqlValue(prefix));
  std::wstring end;
  if (!PrefixEnd(prefix, end)) return L"RootFolderID = ? AND PathFromRoot >= ?";
  args.push_back(VxSqlValue(end));
  return L"+RootFolderID = ? AND PathFromRoot >= ? AND PathFromRoot < ?";
}

}  // namespace vxops
