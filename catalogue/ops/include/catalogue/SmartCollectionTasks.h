// Smart collections: saved searches with their member rows, the search that
// translates structured conditions into one query over the images, and the
// table from the display names of search fields to catalogue columns. Part
// of the operation set: `CDBTaskImp` derives from this class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "tinydb/VxSqlValue.h"

// A search as the script gave it.
struct SearchCondition {
  std::wstring combine;
  std::vector<SearchConditionElem> conditions;
};

// One collection row as the listing answers it.
struct smartCollectionInfo {
  int32_t nSCID = 0;
  std::wstring Name;
  std::wstring Combine;
  std::wstring Condition;
  std::wstring ItemCreateType;
};

typedef vx_tuple<std::wstring, std::wstring, std::wstring, std::wstring> SmartCollectionCreateInput;
// Texts not given are left as stored.
typedef vx_tuple<int32_t, std::optional<std::wstring>, std::optional<std::wstring>, std::optional<std::wstring>,
                 std::optional<std::wstring>>
    SmartCollectionUpdateInput;
typedef vx_tuple<int32_t, int32_t> SmartCollectionImageInput;  // collection id, image id
typedef vx_tuple<SearchCondition*> SmartCollectionSearchInput;
typedef std::vector<smartCollectionInfo*> SmartCollectionList;

// Replaces every `needle` in `text`, searching on behind each replacement.
void find_and_replace(std::wstring& text, std::wstring needle, std::wstring replacement);

class CSmartCollectionTasks {
 public:
  // The membership test of one condition: "ImageID" + `membership` (" IN "
  // or " NOT IN ") + a sub-query of the images that satisfy it. The values
  // of the condition are bound: each "?" of the text takes the next value
  // appended to `args`.
  static std::wstring conditionToSQL(const SearchConditionElem& condition, const std::wstring& membership,
                                     VxSqlArgs& args);
  // The SQL operator of an operation word; "" for a word it does not know.
  static std::wstring operationToSQL(const std::wstring& operation);

  // The display names of search fields and their (table, column); filled
  // once, later calls change nothing.
  static void initSmartCollectionMappingTable();
  static std::pair<std::wstring, std::wstring> smEntryToDBField(const std::wstring& name);
  static size_t smTableSize();

  // Input SmartCollectionCreateInput; answer a new vx_tuple<int32_t>.
  static int CreateSmartCollection(unsigned long ulParam);
  static int UpdateSmartCollection(unsigned long ulParam);
  // Input vx_tuple<int32_t>.
  static int DeleteSmartCollection(unsigned long ulParam);
  // Answer a new SmartCollectionList, none without rows.
  static int GetAllSmartCollection(unsigned long ulParam);
  static int AddImagetoSmartCollection(unsigned long ulParam);
  static int DeleteImageFromSmartCollection(unsigned long ulParam);
  // Input vx_tuple<int32_t>; answer a new std::vector<int32_t>, none without rows.
  static int GetImageListBySCID(unsigned long ulParam);
  // Input SmartCollectionSearchInput; answer a new std::vector<int32_t>,
  // none when no image matches or the query fails.
  static int DoSmartCollectionSearch(unsigned long ulParam);
};
