/*
 * Builds the column part of UPDATE and INSERT statements from a mapObj, putting a ? in the text
 * for a value and the value itself in the argument list. Column names are spliced into the text as
 * they are, so WalkEntries checks a key against the table's schema before handing it on. One walk
 * yields both names and values, which keeps the n-th mark paired with the n-th argument. The other
 * functions create, fill and free a map from an ID to a heap-allocated vector of IDs.
 */
#include "catalogue/SqlBuilders.h"

#include <algorithm>
#include <new>

#include "catalogue/CatalogValues.h"
#include "catalogue/CatalogueSchema.h"
#include "support/DebugLog.h"
#include "catalogue/xqs.h"

namespace {

// Calls `emit(column, value)` for every entry in the builders' order; false
// at the first key that is not a column of the table.
template <class Emit>
bool WalkEntries(const mapObj& map, const wchar_t* wzTable, Emit emit) {
  // Column names are plain ASCII words; any other byte (a NUL that would end
  // the name early, say) makes the key no column's.
  auto column = [&](const std::string& key, std::wstring& out) {
    out.assign(key.begin(), key.end());
    const bool word = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!word || !vxIsSchemaColumn(wzTable, out.c_str())) {
      out = xqs::StrToWcs(key);
      dprintf(L"[CDBTaskImp] refused the key %ls: no column of %ls", out.c_str(), wzTable ? wzTable : L"");
      return false;
    }
    return true;
  };
  std::wstring name;
  for (const auto& e : map.mapString) {
    if (!column(e.first, name)) return false;
    emit(name, VxSqlValue(xqs::StrToWcs(e.second)));
  }
  for (const auto& e : map.mapWString) {
    if (!column(e.first, name)) return false;
    emit(name, VxSqlValue(e.second));
  }
  for (const auto& e : map.mapFloat) {
    if (!column(e.first, name)) return false;
    emit(name, VxSqlValue::Float(e.second));
  }
  for (const auto& e : map.mapInt) {
    if (!column(e.first, name)) return false;
    emit(name, VxSqlValue(e.second));
  }
  return true;
}

}  // namespace

// The pieces are built in locals, so a refused key leaves text and args untouched. A wide string
// Color = red and an integer Width = 5 append "Color = ?, Width = ?" with the arguments red and 5,
// because wide strings are walked before integers. A null map appends nothing and counts as
// success.
bool CSqlBuilders::makeUpCommand(const mapObj* pMap, const wchar_t* wzTable, std::wstring& text, VxSqlArgs& args) {
  if (!pMap) return true;
  std::wstring out;
  VxSqlArgs values;
  const bool ok = WalkEntries(*pMap, wzTable, [&](const std::wstring& column, VxSqlValue value) {
    if (!out.empty()) out += L", ";
    out += column + L" = ?";
    values.push_back(std::move(value));
  });
  if (!ok) return false;
  text += out;
  args.insert(args.end(), values.begin(), values.end());
  return true;
}

bool CSqlBuilders::makeInsCommand(const mapObj* pMap, const wchar_t* wzTable, std::wstring& text,
                                  VxSqlArgs& args) {
  std::wstring columns, marks;
  VxSqlArgs values;
  if (pMap) {
    const bool ok = WalkEntries(*pMap, wzTable, [&](const std::wstring& column, VxSqlValue value) {
      if (!columns.empty()) {
        columns += L", ";
        marks += L", ";
      }
      columns += column;
      marks += L"?";
      values.push_back(std::move(value));
    });
    if (!ok) return false;
  }
  // Without entries, or with a null map, this appends "() VALUES ()".
  text += L"(" + columns + L") VALUES (" + marks + L")";
  args.insert(args.end(), values.begin(), values.end());
  return true;
}

std::vector<int32_t>* CSqlBuilders::newvector() { return new (std::nothrow) std::vector<int32_t>(); }

IDMapList* CSqlBuilders::newMap2Vector() { return new (std::nothrow) IDMapList(); }

bool CSqlBuilders::addIDtoMapList(IDMapList* pMap, int32_t nKey, int32_t nValue) {
  if (!pMap) return false;
  try {
    // operator[] puts a null pointer under a new key, and the reference lets the new vector be
    // written straight into the map. If no vector can be made, the key is erased so that no null
    // entry stays behind.
    std::vector<int32_t>*& pList = (*pMap)[nKey];
    if (!pList) {
      pList = newvector();
      if (!pList) {
        pMap->erase(nKey);
        return false;
      }
    }
    pList->push_back(nValue);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CSqlBuilders::deleteIDtoMapList(IDMapList* pMap) {
  if (!pMap) return;
  for (auto& entry : *pMap) delete entry.second;
  delete pMap;
}
