#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <set>

#include "CatalogConstants.h"
#include "catalogue/DBTaskCore.h"
#include "catalogue/DBTaskImp.h"
#include "support/DebugLog.h"
#include "catalogue/FileOrderTasks.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

constexpr int32_t kDimension = 0x1001fff;
constexpr int32_t kAspectRatio = 0x1001ffe;
constexpr int32_t kFileName = 0x2021000;
constexpr int32_t kCameraModel = 0x3041001;
constexpr int32_t kCopyright = 0x4021000;

// Column `K` of a field list, or "" when the list has none there.
std::wstring ColumnOf(const std::vector<std::wstring>& list, int32_t k, size_t nLimit) {
  if (k < 0 || static_cast<size_t>(k) >= nLimit || static_cast<size_t>(k) >= list.size()) return std::wstring();
  return list[static_cast<size_t>(k)];
}

// The length from which SQLite reads an id list written into the statement
// along the MasterID index rather than by the ids themselves.
constexpr size_t kLongList = 18432;

// The number of items of an id list, repeated ones included.
size_t ListLength(const std::wstring& list) {
  return list.size() <= 2 ? 0 : static_cast<size_t>(std::count(list.begin(), list.end(), L',')) + 1;
}

// The first column of every row of the query, as ints, into a new list;
// none when the query found no row and `bKeepEmpty` is false. Read straight
// from the statement: sorting lists are long and only the ids are needed.
struct IdRows {
  std::vector<int32_t>* pList;
  bool bShort = false;
};

void CollectId(void* pContext, int nColumns, const VxSqlCell* pCells) {
  auto* pRows = static_cast<IdRows*>(pContext);
  if (nColumns < 1 || pRows->bShort) return;
  try {
    pRows->pList->push_back(pCells[0].text ? static_cast<int32_t>(std::strtol(pCells[0].text, nullptr, 10)) : 0);
  } catch (const std::bad_alloc&) {
    pRows->bShort = true;
  }
}

int AnswerIdRows(DBTaskParam* p, const std::wstring& query, const VxSqlArgs& args, bool bKeepEmpty,
                 size_t* pnRows = nullptr) {
  std::unique_ptr<std::vector<int32_t>> pList(new (std::nothrow) std::vector<int32_t>());
  if (!pList) return 2;
  IdRows rows{pList.get()};
  if (!query.empty()) p->pDB->ReadSQLCommand(query.c_str(), args, &CollectId, &rows);
  if (rows.bShort) return 2;
  if (pnRows) *pnRows = pList->size();
  if (pList->empty() && !bKeepEmpty) return 0;
  return catops::Answer(p, pList.release());
}

}  // namespace

std::wstring CSortingTasks::getSortingCommand(std::wstring list, int32_t nFieldID, bool bDescending) {
  if (!(nFieldID & PY_ALLOW_SORT) || !catops::IsIdList(list)) return std::wstring();
  const std::wstring dir = bDescending ? L" DESC" : L" ASC";
  const int32_t k = nFieldID & 0xfff;
  // The ids are bound as one array (`catops::JsonIds`), so that one
  // statement serves every list.
  const std::wstring ids = catops::kBoundIds;
  const std::wstring image = L"SELECT id_local AS ImageID FROM Image WHERE ImageID IN " + ids;
  // Images without a row of the sorted table keep their place in the answer,
  // sorting as a missing value does (first when ascending). Selected from
  // the metadata table alone they would drop out of the answer, and the
  // script, which shows the sorted list in place of its own, would lose
  // every photo without EXIF, IPTC or develop rows from view.
  auto joined = [&](const wchar_t* wzTable, const std::wstring& column) {
    const std::wstring table(wzTable);
    return L"SELECT Image.id_local AS ImageID FROM Image LEFT JOIN " + table + L" ON " + table +
           L".ImageID = Image.id_local WHERE Image.id_local IN " + ids + L" ORDER by " + table + L"." + column + dir;
  };
  switch ((nFieldID >> 24) & 0xff) {
    case 1: {
      if (nFieldID == kDimension) return image + L" ORDER by FileWidth " + dir + L", FileHeight " + dir;
      if (nFieldID == kAspectRatio)
        return image + L" ORDER by FileWidth > FileHeight " + dir + L", FileWidth == FileHeight " + dir +
               L", FileWidth < FileHeight " + dir;
      const std::wstring column = ColumnOf(ImageField, k, 28);
      if (column.empty()) return std::wstring();
      // Written into the statement, a list of kLongList ids or more was read
      // along the MasterID index, which orders equal MasterIDs by id in the
      // sort's own direction, and a shorter one by ascending id: the bound
      // list keeps both orders.
      if (column == L"MasterID" && bDescending && ListLength(list) >= kLongList)
        return image + L" ORDER by MasterID DESC, id_local DESC";
      return image + L" ORDER by " + column + dir;
    }
    case 2:
      if (nFieldID != kFileName) return std::wstring();
      return L"SELECT Image.id_local AS ImageID, File.FileName From Image, File WHERE ImageID IN " + ids +
             L" AND Image.FileID = File.id_local ORDER by File.FileName*1 COLLATE NOCASE " + dir +
             L", File.FileName COLLATE NOCASE " + dir;
    case 3: {
      if (nFieldID == kCameraModel)
        return L"SELECT Image.id_local AS ImageID FROM Image LEFT JOIN ExifMetadata ON ExifMetadata.ImageID = "
               L"Image.id_local LEFT JOIN ExifCameraModel ON ExifMetadata.ExifCameraModel = ExifCameraModel.id_local "
               L"WHERE Image.id_local IN " + ids + L" ORDER by ExifCameraModel.Value" + dir;
      const std::wstring column = ColumnOf(ExifField, k, 42);
      return column.empty() ? std::wstring() : joined(L"ExifMetadata", column);
    }
    case 4:
      return nFieldID == kCopyright ? joined(L"IptcMetadata", L"Copyright ") : std::wstring();
    case 5: {
      const std::wstring column = ColumnOf(DevSettingField, k, 13);
      return column.empty() ? std::wstring() : joined(L"ImageDevelopSetting", column);
    }
    default:
      return std::wstring();
  }
}

int CSortingTasks::SortingImageIDList(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<SortingInput>(p);
  if (!pIn || !(pIn->v2 & PY_ALLOW_SORT)) return 1;
  if (!p->pDB) return 0;
  const std::wstring query = getSortingCommand(pIn->v1, pIn->v2, pIn->v3);
  size_t nRows = 0;
  VxSqlArgs args;
  if (!query.empty()) args.push_back(VxSqlValue::Utf8(catops::JsonIds(pIn->v1)));
  const int nStatus = AnswerIdRows(p, query, args, true, &nRows);
  if (nStatus == 0 && nRows == 0)
    dprintf(L"[SortingImageIDList] syntax or fieldID may be wrong, 0x%x, %ls", pIn->v2, query.c_str());
  return nStatus;
}

int CSortingTasks::GetExpandSortingImageListByFileOrder(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ExpandSortingInput>(p);
  if (!p->pDB || !pIn || !pIn->v1) return 0;
  std::vector<int32_t>& images = *pIn->v1;
  const std::vector<int32_t> folders = CFileOrderTasks::getFolderListFromImageID(p->pDB, images);
  const bool bOneLeaf = folders.size() == 1 && CDBTaskImp::isLeafFolder(p->pDB, folders[0]);
  // Parents that the list reaches only through their members stand in for
  // them; every member follows its parent.
  const std::vector<int32_t> outsideParents = CDBTaskImp::getOtherParentStackIDList(p->pDB, images);
  std::unique_ptr<IDMapList, void (*)(IDMapList*)> pChildren(CSqlBuilders::newMap2Vector(),
                                                             &CSqlBuilders::deleteIDtoMapList);
  if (!pChildren) return 2;
  const std::vector<int32_t> children = CDBTaskImp::getStackChildIDs(p->pDB, images, pChildren.get());
  const std::set<int32_t> outside(outsideParents.begin(), outsideParents.end());

  auto emit = [&](const std::vector<int32_t>& rows) -> int {
    std::unique_ptr<std::vector<int32_t>> pList(new (std::nothrow) std::vector<int32_t>());
    if (!pList) return 2;
    try {
      for (int32_t id : rows) {
        if (!outside.count(id)) pList->push_back(id);
        auto found = pChildren->find(id);
        if (found != pChildren->end() && found->second)
          pList->insert(pList->end(), found->second->begin(), found->second->end());
      }
    } catch (const std::bad_alloc&) {
      return 2;
    }
    return catops::Answer(p, pList.release());
  };

  std::vector<int32_t> rows;
  IdRows reader{&rows};
  if (bOneLeaf) {
    catops::ReadView positioned(p->pDB);
    if (positioned.Read(L"SELECT id_local FROM FileOrder WHERE FolderID = ? AND Position != 'N' LIMIT 1",
                        {VxSqlValue(folders[0])}) > 0) {
      const std::wstring bound(catops::kBoundIds);
      const std::wstring query = L"SELECT DISTINCT id_local FROM FileOrder WHERE id_local IN " + bound +
                                 L" AND id_local NOT IN " + bound + L" ORDER by FolderID ASC, Position ASC";
      p->pDB->ReadSQLCommand(query.c_str(),
                             {VxSqlValue::Utf8(catops::JsonIds(images)), VxSqlValue::Utf8(catops::JsonIds(children))},
                             &CollectId, &reader);
      if (reader.bShort) return 2;
      if (!rows.empty()) return emit(rows);
    }
  }
  // Each child takes away one occurrence of its id, the first: counted in
  // one pass, not searched for child by child.
  std::map<int32_t, size_t> drop;
  for (int32_t child : children) ++drop[child];
  std::vector<int32_t> unstacked;
  unstacked.reserve(images.size());
  for (int32_t id : images) {
    auto found = drop.find(id);
    if (found != drop.end() && found->second > 0) {
      --found->second;
      continue;
    }
    unstacked.push_back(id);
  }
  const std::wstring query = getSortingCommand(catops::IdList(unstacked), pIn->v2, pIn->v3);
  if (!query.empty())
    p->pDB->ReadSQLCommand(query.c_str(), {VxSqlValue::Utf8(catops::JsonIds(unstacked))}, &CollectId, &reader);
  if (reader.bShort) return 2;
  if (rows.empty()) return 0;
  return emit(rows);
}
