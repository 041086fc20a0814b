#include "catalogue/FileOrderTasks.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <set>

#include "catalogue/DBTaskCore.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// Rows of (image, folder) into a new folder → images map; none without
// rows. Read straight from the statement: the lists are long.
struct FolderRows {
  IDMapList* pMap;
  bool bShort = false;
};

void CollectFolderRow(void* pContext, int nColumns, const VxSqlCell* pCells) {
  auto* pRows = static_cast<FolderRows*>(pContext);
  if (nColumns < 2 || pRows->bShort) return;
  auto number = [](const VxSqlCell& cell) {
    return cell.text ? static_cast<int32_t>(std::strtol(cell.text, nullptr, 10)) : 0;
  };
  if (!CSqlBuilders::addIDtoMapList(pRows->pMap, number(pCells[1]), number(pCells[0]))) pRows->bShort = true;
}

int FolderLists(DBTaskParam* p, const std::wstring& query, const VxSqlArgs& args = VxSqlArgs()) {
  if (!p->pDB) return 0;
  IDMapList* pMap = CSqlBuilders::newMap2Vector();
  if (!pMap) return 2;
  FolderRows rows{pMap};
  p->pDB->ReadSQLCommand(query.c_str(), args, &CollectFolderRow, &rows);
  if (rows.bShort || pMap->empty()) {
    CSqlBuilders::deleteIDtoMapList(pMap);
    return rows.bShort ? 2 : 0;
  }
  return catops::Answer(p, pMap);
}

// The "(ids)" text of the input; false when it is missing or not such a
// list (nothing else of a caller goes into SQL unbound).
bool ListOf(DBTaskParam* p, std::wstring& list) {
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  if (!pIn || !catops::IsIdList(pIn->v1)) return false;
  list = pIn->v1;
  return true;
}

const wchar_t kOrder[] = L" ORDER by FolderID ASC, Position ASC";
// A cleared position is the text 'N', in single quotes: SQLite reads a
// double-quoted word as a column name first.

// The folder lists of the rows picked by `wzHead` (a query ending in "IN ")
// and the input's id list.
int ListsOf(DBTaskParam* p, const wchar_t* wzHead) {
  std::wstring list;
  if (!ListOf(p, list)) return 0;
  return FolderLists(p, wzHead + std::wstring(catops::kBoundIds) + kOrder, {catops::BoundIds(list)});
}

}  // namespace

int CFileOrderTasks::UpdateFileOrder(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<FileOrderUpdateInput>(p);
  if (!p->pDB || !pIn || !pIn->v2) return 0;
  // The look-up and the write of each image are one step for other workers,
  // so no image gets two rows. An image whose write is refused fails the
  // call and the operation takes the others back: a folder never keeps half
  // of a new order beside half of the old one (two images at one place).
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  for (const auto& entry : *pIn->v2) {
    int64_t nChanged = 0;
    if (p->pDB->WriteSQLCommand("UPDATE FileOrder SET Position = ? WHERE id_local = ?",
                                {VxSqlValue::Float(entry.second), VxSqlValue(entry.first)}, &nChanged) != S_OK)
      return 1;
    if (nChanged == 0 &&
        p->pDB->WriteSQLCommand("INSERT INTO FileOrder(id_local,FolderID,Position) VALUES (?,?,?)",
                                {VxSqlValue(entry.first), VxSqlValue(pIn->v1), VxSqlValue::Float(entry.second)}) !=
            S_OK)
      return 1;
  }
  return operation.Apply() == S_OK ? 0 : 1;
}

int CFileOrderTasks::GetFileOrderByFolderIDs(unsigned long ulParam) {
  return ListsOf(catops::ParamOf(ulParam), L"SELECT id_local,FolderID FROM FileOrder WHERE FolderID IN ");
}

int CFileOrderTasks::GetAllFileOrder(unsigned long ulParam) {
  return FolderLists(catops::ParamOf(ulParam), std::wstring(L"SELECT id_local,FolderID FROM FileOrder") + kOrder);
}

int CFileOrderTasks::GetFileOrderByImageIDs(unsigned long ulParam) {
  return ListsOf(catops::ParamOf(ulParam), L"SELECT id_local,FolderID FROM FileOrder WHERE id_local IN ");
}

int CFileOrderTasks::GetFileOrderIndexByFolderIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  std::wstring list;
  if (!ListOf(p, list)) return 0;
  catops::ReadView view(p->pDB);
  view.Read(L"SELECT id_local,FolderID,Position FROM FileOrder WHERE FolderID IN " + std::wstring(catops::kBoundIds) +
                L" AND Position != 'N'" + kOrder,
            {catops::BoundIds(list)});
  if (view.Rows() <= 0) return 0;
  auto* pMap = new (std::nothrow) FolderPositionMap();
  if (!pMap) return 2;
  try {
    for (int32_t row = 0; row < view.Rows(); ++row) {
      ImagePositionMap*& pInner = (*pMap)[view.Int(row, L"FolderID")];
      if (!pInner) pInner = new ImagePositionMap();
      pInner->emplace(view.Int(row, L"id_local"), view.Float(row, L"Position"));
    }
  } catch (const std::bad_alloc&) {
    deleteFolderPositionMap(pMap);
    return 2;
  }
  return catops::Answer(p, pMap);
}

int CFileOrderTasks::ClearFileOrderByFolderIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  std::wstring list;
  if (!p->pDB || !ListOf(p, list)) return 0;
  if (p->pDB->WriteSQLCommand(
          (L"UPDATE FileOrder SET Position = 'N' WHERE FolderID IN " + std::wstring(catops::kBoundIds)).c_str(),
          {catops::BoundIds(list)}) != S_OK)
    return 1;  // not cleared: the script must not hear that it was
  return 0;
}

int CFileOrderTasks::ClearAllFileOrder(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  if (p->pDB && p->pDB->WriteSQLCommand("UPDATE FileOrder SET Position = 'N'") != S_OK) return 1;
  return 0;
}

std::vector<int32_t> CFileOrderTasks::getFolderListFromImageID(IVxTinyDB* pDB, const std::vector<int32_t>& images) {
  std::vector<int32_t> folders;
  if (!pDB || images.empty()) return folders;
  catops::ReadView view(pDB);
  // The ids bound as one array: written into the statement, a long list
  // was tested against every row of File along its folder index.
  view.Read(L"SELECT DISTINCT File.FolderID AS FolderID FROM Image, File WHERE Image.id_local IN " +
                std::wstring(catops::kBoundIds) + L" AND File.id_local = Image.FileID",
            {catops::BoundIds(images)});
  std::set<int32_t> seen;
  for (int32_t row = 0; row < view.Rows(); ++row) {
    const int32_t nFolder = view.Int(row, L"FolderID");
    if (seen.insert(nFolder).second) folders.push_back(nFolder);
  }
  return folders;
}

void CFileOrderTasks::deleteFolderPositionMap(FolderPositionMap* pMap) {
  if (!pMap) return;
  for (auto& entry : *pMap) delete entry.second;
  delete pMap;
}
