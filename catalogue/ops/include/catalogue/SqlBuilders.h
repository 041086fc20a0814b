// SQL text builders for rows written from script dictionaries, and the small
// result containers of the read operations. Part of the operation set:
// `CDBTaskImp` derives from this class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tinydb/VxSqlValue.h"

struct mapObj;

typedef std::map<int32_t, std::vector<int32_t>*> IDMapList;

class CSqlBuilders {
 public:
  // The assignment list "Key1 = ?, Key2 = ?" of an UPDATE of `wzTable` and
  // its values, appended to `args` in the same order: byte-string values
  // (widened), text values, floats, then ints, each group by ascending key;
  // the map of int keys never contributes. Keys name columns; a key that is
  // not a column of the table (letters compared as SQLite compares column
  // names) cannot be bound, so the whole list is refused: false, and `text`
  // and `args` are left as they were. An empty or null map gives "".
  static bool makeUpCommand(const mapObj* pMap, const wchar_t* wzTable, std::wstring& text, VxSqlArgs& args);
  // "(Key1, Key2) VALUES (?, ?)" with the same order, values and refusal.
  static bool makeInsCommand(const mapObj* pMap, const wchar_t* wzTable, std::wstring& text, VxSqlArgs& args);

  // New empty containers, or null when memory is short.
  static std::vector<int32_t>* newvector();
  static IDMapList* newMap2Vector();
  // Appends `nValue` to the list under `nKey`, making the list at the key's
  // first value; false for a null map or when memory is short.
  static bool addIDtoMapList(IDMapList* pMap, int32_t nKey, int32_t nValue);
  // Frees the lists and the map (one made by `newMap2Vector`).
  static void deleteIDtoMapList(IDMapList* pMap);
};
