// Deletion of images and folders, the sweep of folders left without photos,
// and the removal and path of one image.
//
// An image that goes takes with it every row that other tables keep for it,
// whichever way it was deleted; each deletion is applied whole or not at all.
#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "catalogue/StackRepair.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace {

// Tables whose rows name an image in `ImageID`: every one of the catalogue.
const wchar_t* const kImageTables[] = {
    L"ImageDevelopSetting", L"ImageDevelopHistoryStep", L"ExifMetadata", L"IptcMetadata", L"TagImage",
    L"PreviousImport", L"MissingPhoto", L"SelectionMask", L"XMPMetadata", L"SelectionMaskFinalContour",
    L"SelvanPhotoIDMapping", L"AlbumImage", L"Face", L"RawVersion", L"EditedCache", L"RecentEdited",
    L"SmartCollectionImage", L"Stroke"};
// Tables whose rows are keyed by the image id itself.
const wchar_t* const kImageKeyedTables[] = {L"PhotoStack", L"FileOrder"};

std::wstring Statement(const wchar_t* head, const wchar_t* table, const wchar_t* column) {
  return std::wstring(head) + table + L" WHERE " + column + L" IN " + catops::kBoundIds;
}

// Deletes every row the images own outside Image and File, the preview
// cache's levels included.
void DeleteRowsOfImages(IVxTinyDB* pDB, const std::vector<int32_t>& images) {
  if (images.empty()) return;
  const VxSqlValue ids = catops::BoundIds(images);
  // The stacks the images belong to: only they can be left with one member.
  std::vector<int32_t> stacks = vxops::ReadIds(
      pDB, Statement(L"SELECT DISTINCT StackParentID FROM ", L"PhotoStack", L"id_local").c_str(), {ids});
  vxops::Write(pDB,
               (std::wstring(L"DELETE FROM PreviewCacheLevel WHERE PreviewCacheID IN "
                             L"(SELECT id_local FROM PreviewCache WHERE ImageID IN ") +
                catops::kBoundIds + L")")
                   .c_str(),
               {ids});
  vxops::Write(pDB, Statement(L"DELETE FROM ", L"PreviewCache", L"ImageID").c_str(), {ids});
  for (const wchar_t* table : kImageTables)
    vxops::Write(pDB, Statement(L"DELETE FROM ", table, L"ImageID").c_str(), {ids});
  for (const wchar_t* table : kImageKeyedTables)
    vxops::Write(pDB, Statement(L"DELETE FROM ", table, L"id_local").c_str(), {ids});
  // The stacks that lost their parent take a new one; then each stack of
  // the images left with one member is dissolved (the images' stacks only,
  // not a pass over every stack of the catalogue).
  const std::vector<int32_t> relinked = catops::RelinkStackParents(pDB, ids);
  stacks.insert(stacks.end(), relinked.begin(), relinked.end());
  std::sort(stacks.begin(), stacks.end());
  stacks.erase(std::unique(stacks.begin(), stacks.end()), stacks.end());
  catops::DissolveLoneStacks(pDB, stacks);
}

void AppendOnce(std::vector<int32_t>& list, int32_t value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Keeps what the deletion did and hands its report to the facade.
int ApplyAndAnswer(CVxWriteOperation& operation, std::unique_ptr<deleteFolderChangeList>& pReport, DBTaskParam* p) {
  if (operation.Apply() != S_OK) return 1;
  auto* pResult = new (std::nothrow) vx_tuple<deleteFolderChangeList*>(pReport.get());
  if (!pResult) return 2;
  pReport.release();
  p->ulResult = reinterpret_cast<uintptr_t>(pResult);
  return 0;
}

}  // namespace

bool CDBTaskImp::deleteImage(IVxTinyDB* pDB, const int32_t& nImageID) {
  if (!pDB) return false;
  const vxops::Rows rows =
      vxops::Read(pDB, L"SELECT FileID, MasterID FROM Image WHERE id_local = ?", {VxSqlValue(nImageID)});
  if (rows.empty()) return false;
  const int32_t nFileID = rows[0].Int(0);
  const bool bNoMaster = rows[0].IsEmpty(1);
  const int32_t nMasterID = rows[0].Int(1);
  if (bNoMaster) vxops::Write(pDB, L"DELETE FROM File WHERE id_local = ?", {VxSqlValue(nFileID)});
  // A master's virtual copies lose their strokes with it.
  if (nMasterID == 0)
    vxops::Write(pDB, L"DELETE FROM Stroke WHERE ImageID IN (SELECT id_local FROM Image WHERE MasterID = ?)",
                 {VxSqlValue(nImageID)});
  vxops::Write(pDB, L"DELETE FROM Image WHERE id_local = ?", {VxSqlValue(nImageID)});
  DeleteRowsOfImages(pDB, {nImageID});
  return true;
}

std::wstring CDBTaskImp::getImagePath(IVxTinyDB* pDB, const int32_t& nImageID) {
  if (!pDB) return std::wstring();
  const vxops::Rows rows = vxops::Read(pDB,
                                       L"SELECT RobustRepresentation  FROM File WHERE id_local = "
                                       L"(SELECT FileID FROM Image WHERE id_local = ?)",
                                       {VxSqlValue(nImageID)});
  return rows.empty() ? std::wstring() : rows[0].Text(0);
}

int CDBTaskImp::DeleteImageList(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::vector<int32_t>*>*>(p->pInput);
  if (!p->pDB || !pIn || !pIn->v1) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  for (const int32_t nID : *pIn->v1) deleteImage(p->pDB, nID);
  return operation.Apply() == S_OK ? 0 : 1;
}

void CDBTaskImp::updatePhotoFolder(IVxTinyDB* pDB, const std::vector<int32_t>& fileIDs,
                                   std::vector<FolderChange>& changes) {
  if (!pDB) return;
  const std::wstring query = std::wstring(L"SELECT FolderID FROM File WHERE id_local IN ") + catops::kBoundIds;
  for (const int32_t nFolderID : vxops::ReadIds(pDB, query.c_str(), {catops::BoundIds(fileIDs)}))
    changes.emplace_back(FOLDER_CHANGE_UPDATE, nFolderID);
}

void CDBTaskImp::deleteRelatedTablesByImageIDList(IVxTinyDB* pDB, const std::vector<int32_t>& imageIDs,
                                                  deleteFolderChangeList* pReport,
                                                  const std::vector<int32_t>& /*masterIDs*/) {
  if (!pDB || !pReport) return;
  const VxSqlValue ids = catops::BoundIds(imageIDs);
  for (const int32_t nID :
       vxops::ReadIds(pDB, Statement(L"SELECT AlbumID FROM ", L"AlbumImage", L"ImageID").c_str(), {ids}))
    AppendOnce(pReport->vecAlbumID, nID);
  for (const int32_t nID :
       vxops::ReadIds(pDB, Statement(L"SELECT TagID FROM ", L"TagImage", L"ImageID").c_str(), {ids}))
    AppendOnce(pReport->vecTagID, nID);
  for (const int32_t nID : vxops::ReadIds(pDB, Statement(L"SELECT FaceID FROM ", L"Face", L"ImageID").c_str(), {ids}))
    pReport->vecFaceID.push_back(nID);
  // Every deleted image's own strokes go, a virtual copy's too: they name an
  // image that no longer exists.
  DeleteRowsOfImages(pDB, imageIDs);
}

void CDBTaskImp::removeNoPhotoFolder(IVxTinyDB* pDB, std::vector<FolderChange>& changes) {
  if (!pDB) return;
  for (const int32_t nRootID : vxops::ReadIds(pDB, L"SELECT id_local FROM RootFolder")) {
    // Only the folders in which no file is filed can go: SQLite tests each
    // folder of the root in the file index and hands over those alone, the
    // deepest first.
    const vxops::Rows empty = vxops::Read(
        pDB,
        L"SELECT id_local, Depth, AbsFolderPath FROM Folder WHERE RootFolderID = ? "
        L"AND NOT EXISTS (SELECT 1 FROM File WHERE FolderID = Folder.id_local) ORDER by Depth DESC",
        {VxSqlValue(nRootID)});
    bool bRemoved = false;
    for (const vxops::Row& folder : empty) {
      const int32_t nID = folder.Int(0);
      const std::wstring path = folder.Text(2);
      // Kept when a folder of the root below it (its path begins with this
      // one's) holds a file: that folder, and every one between, is kept.
      VxSqlArgs args{VxSqlValue(nRootID), VxSqlValue(path), VxSqlValue(nID)};
      std::wstring end;
      const bool bEnd = vxops::PrefixEnd(path, end);
      if (bEnd) args.push_back(VxSqlValue(end));
      int32_t nAny = 0;
      if (vxops::ReadFirstInt(pDB,
                              (std::wstring(L"SELECT 1 FROM Folder WHERE +RootFolderID = ? AND AbsFolderPath >= ? "
                                            L"AND id_local <> ?") +
                               (bEnd ? L" AND AbsFolderPath < ?" : L"") +
                               L" AND EXISTS (SELECT 1 FROM File WHERE FolderID = Folder.id_local) LIMIT 1")
                                  .c_str(),
                              args, nAny))
        continue;
      auto it = std::find_if(changes.begin(), changes.end(), [nID](const FolderChange& c) { return c.second == nID; });
      if (it != changes.end()) changes.erase(it);
      vxops::Write(pDB, L"DELETE FROM Folder WHERE id_local = ?", {VxSqlValue(nID)});
      changes.emplace_back(FOLDER_CHANGE_REMOVE, nID);
      bRemoved = true;
    }
    int32_t nAny = 0;
    if ((bRemoved || empty.empty()) &&
        !vxops::ReadFirstInt(pDB, L"SELECT id_local FROM Folder WHERE RootFolderID = ?", {VxSqlValue(nRootID)}, nAny))
      vxops::Write(pDB, L"DELETE FROM RootFolder WHERE id_local = ?", {VxSqlValue(nRootID)});
  }
}

int CDBTaskImp::DeleteImageListEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::vector<int32_t>*>*>(p->pInput);
  if (!p->pDB || !pIn || !pIn->v1) return 0;
  std::unique_ptr<deleteFolderChangeList> pReport(new (std::nothrow) deleteFolderChangeList());
  if (!pReport) return 2;
  IVxTinyDB* pDB = p->pDB;
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return 1;
  const std::vector<int32_t>& images = *pIn->v1;
  pReport->vecImageID = images;
  std::vector<int32_t> masterFiles, masterImages, allFiles;
  const std::wstring query =
      std::wstring(L"SELECT id_local, FileID, MasterID FROM Image WHERE id_local IN ") + catops::kBoundIds;
  for (const vxops::Row& row : vxops::Read(pDB, query.c_str(), {catops::BoundIds(images)})) {
    const int32_t nFileID = row.Int(1);
    if (row.Int(2) == 0) {
      pReport->vecFileID.push_back(nFileID);
      masterFiles.push_back(nFileID);
      masterImages.push_back(row.Int(0));
    }
    allFiles.push_back(nFileID);
  }
  updatePhotoFolder(pDB, allFiles, pReport->vecFolderChange);
  vxops::Write(pDB, (std::wstring(L"DELETE FROM File WHERE id_local IN ") + catops::kBoundIds).c_str(),
               {catops::BoundIds(masterFiles)});
  vxops::Write(pDB, (std::wstring(L"DELETE FROM Image WHERE id_local IN ") + catops::kBoundIds).c_str(),
               {catops::BoundIds(images)});
  deleteRelatedTablesByImageIDList(pDB, images, pReport.get(), masterImages);
  return ApplyAndAnswer(operation, pReport, p);
}

int CDBTaskImp::DeleteImagesByFolderID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!p->pDB || !pIn) return 0;
  IVxTinyDB* pDB = p->pDB;
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return 1;
  const vxops::Rows self =
      vxops::Read(pDB, L"SELECT AbsFolderPath FROM Folder WHERE id_local = ?", {VxSqlValue(pIn->v1)});
  if (self.empty()) {
    dprintf("[DeleteImagesByFolderID] can't find a matching FoldID !!");
    return 0;
  }
  std::unique_ptr<deleteFolderChangeList> pReport(new (std::nothrow) deleteFolderChangeList());
  if (!pReport) {
    dprintf("[DeleteImagesByFolderID] can't create deleteFolderChangeList !!");
    return 2;
  }
  const std::wstring path = self[0].Text(0);
  // The folder, the folders below it and those of roots inside it: the path
  // compared exactly, so /Photos/ never takes /photos/ nor a_b/ takes aXb/.
  const std::vector<int32_t> folders =
      vxops::ReadIds(pDB, L"SELECT id_local FROM Folder WHERE substr(AbsFolderPath, 1, ?) = ? ORDER BY Depth, id_local",
                     {VxSqlValue(static_cast<int>(path.size())), VxSqlValue(path)});
  for (const int32_t nID : folders) pReport->vecFolderChange.emplace_back(FOLDER_CHANGE_REMOVE, nID);
  const std::vector<int32_t> files =
      vxops::ReadIds(pDB, (std::wstring(L"SELECT id_local FROM File WHERE FolderID IN ") + catops::kBoundIds).c_str(),
                     {catops::BoundIds(folders)});
  pReport->vecFileID = files;
  vxops::Write(pDB, (std::wstring(L"DELETE FROM Folder WHERE id_local IN ") + catops::kBoundIds).c_str(),
               {catops::BoundIds(folders)});
  const std::vector<int32_t> images =
      vxops::ReadIds(pDB, (std::wstring(L"SELECT id_local FROM Image WHERE FileID IN ") + catops::kBoundIds).c_str(),
                     {catops::BoundIds(files)});
  pReport->vecImageID = images;
  vxops::Write(pDB, (std::wstring(L"DELETE FROM File WHERE id_local IN ") + catops::kBoundIds).c_str(),
               {catops::BoundIds(files)});
  vxops::Write(pDB, (std::wstring(L"DELETE FROM Image WHERE id_local IN ") + catops::kBoundIds).c_str(),
               {catops::BoundIds(images)});
  deleteRelatedTablesByImageIDList(pDB, images, pReport.get(), images);
  removeNoPhotoFolder(pDB, pReport->vecFolderChange);
  return ApplyAndAnswer(operation, pReport, p);
}

int CDBTaskImp::DeleteFolder(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!p->pDB || !pIn) return 0;
  IVxTinyDB* pDB = p->pDB;
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return 1;
  const vxops::Rows self =
      vxops::Read(pDB, L"SELECT PathFromRoot,RootFolderID FROM Folder WHERE id_local = ?", {VxSqlValue(pIn->v1)});
  if (self.empty()) return 0;
  const std::wstring prefix = self[0].Text(0);
  const int32_t nRootID = self[0].Int(1);
  const vxops::Rows rows =
      vxops::Read(pDB, L"SELECT id_local, PathFromRoot FROM Folder WHERE RootFolderID = ?", {VxSqlValue(nRootID)});
  if (rows.empty()) return 0;
  std::unique_ptr<foldeChangeList> pChanges(new (std::nothrow) foldeChangeList());
  if (!pChanges) return 2;
  for (const vxops::Row& row : rows) {
    if (!prefix.empty() && !vxops::StartsWith(row.Text(1), prefix)) continue;
    vxops::Write(pDB, L"DELETE FROM Folder WHERE id_local = ?", {VxSqlValue(row.Int(0))});
    pChanges->vecFolderChange.emplace_back(FOLDER_CHANGE_REMOVE, row.Int(0));
  }
  if (prefix.empty()) vxops::Write(pDB, L"DELETE FROM RootFolder WHERE id_local = ?", {VxSqlValue(nRootID)});
  if (operation.Apply() != S_OK) return 1;
  p->ulResult = reinterpret_cast<uintptr_t>(pChanges.release());
  return 0;
}
