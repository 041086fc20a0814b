// Image-id queries by folder and the folders of images. They only read.
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace {

// The ids are bound as one value, so the text of these queries is the same for a list of any
// length. Together they lead from folders to files and from files to images.
const std::wstring kFilesOfFolders = std::wstring(L"SELECT id_local FROM File WHERE FolderID IN ") + catops::kBoundIds;
const std::wstring kImagesOfFiles = std::wstring(L"SELECT id_local FROM Image WHERE FileID IN ") + catops::kBoundIds;

// The images of the files, as the answer of an operation; null when none.
int AnswerImagesOfFiles(DBTaskParam* p, const std::vector<int32_t>& files) {
  if (files.empty()) return 0;
  // The smart pointer owns the list until release passes it to ulResult; from there on the
  // receiver of the result has to free it.
  std::unique_ptr<std::vector<int32_t>> pIDs(CDBTaskImp::newvector());
  if (!pIDs) return 2;
  *pIDs = vxops::ReadIds(p->pDB, kImagesOfFiles.c_str(), {catops::BoundIds(files)});
  if (pIDs->empty()) return 0;
  p->ulResult = reinterpret_cast<uintptr_t>(pIDs.release());
  return 0;
}

}  // namespace

// An empty catalogue gives 0 and no result, so a caller has to tell "no images" from the unset
// result, not from an empty list.
int CDBTaskImp::GetAllImageID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  std::vector<int32_t> ids = vxops::ReadIds(p->pDB, L"SELECT id_local FROM Image");
  if (ids.empty()) return 0;
  auto* pIDs = new (std::nothrow) std::vector<int32_t>(std::move(ids));
  if (!pIDs) return 2;
  p->ulResult = reinterpret_cast<uintptr_t>(pIDs);
  return 0;
}

// The root must match a stored AbsolutePath exactly. Its folders are then filtered here by path
// prefix, and their files lead to the images, so folders below the given one count as well.
int CDBTaskImp::SearchImageIDsByFolder(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring, std::wstring>*>(p->pInput);
  if (!pIn) return 0;
  const std::wstring& path = pIn->v1;
  const std::wstring& rootPath = pIn->v2;
  // With the path /pics/2020/ and the root /pics/ this leaves 2020/, which picks the folders 2020/
  // and 2020/may/. A path equal to the root leaves an empty prefix, and each folder of the root is
  // taken.
  const std::wstring fromRoot = xqs::replaceString(path, rootPath, L"", 1);
  dprintf(L"[CDBTaskImp] [SearchImageIDsByFolder] (Path = %ls, RootFolder = %ls)", path.c_str(), rootPath.c_str());
  int32_t nRootID = 0;
  if (!vxops::ReadFirstInt(p->pDB, L"SELECT id_local FROM RootFolder WHERE AbsolutePath = ?", {VxSqlValue(rootPath)},
                           nRootID))
    return 0;
  std::vector<int32_t> folders;
  for (const vxops::Row& row :
       vxops::Read(p->pDB, L"SELECT id_local, PathFromRoot FROM Folder WHERE RootFolderID = ?", {VxSqlValue(nRootID)}))
    if (vxops::StartsWith(row.Text(1), fromRoot)) folders.push_back(row.Int(0));
  if (folders.empty()) return 0;
  return AnswerImagesOfFiles(p, vxops::ReadIds(p->pDB, kFilesOfFolders.c_str(), {catops::BoundIds(folders)}));
}

// Takes the ids as text and looks at the named folders alone; images in their sub-folders are not
// included.
int CDBTaskImp::SearchImageIDsByFolderID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!pIn) return 0;
  dprintf(L"[CDBTaskImp] [SearchImageIDsByFolderID] (FolderIDs = %ls)", pIn->v1.c_str());
  return AnswerImagesOfFiles(p, vxops::ReadIds(p->pDB, kFilesOfFolders.c_str(), {catops::BoundIds(pIn->v1)}));
}

// Answers with a map from folder to images. Image rows know their file but not their folder, so
// the first query notes the folder of each file and the second looks it up: with file 5 in folder
// 2, image 9 of file 5 is listed under folder 2.
int CDBTaskImp::SearchImageIDsByFolderIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!pIn) return 0;
  dprintf(L"[CDBTaskImp] [SearchImageIDsByFolderIDs] (FolderIDs = %ls)", pIn->v1.c_str());
  const std::wstring filesQuery =
      std::wstring(L"SELECT id_local,FolderID FROM File WHERE FolderID IN ") + catops::kBoundIds;
  std::map<int32_t, int32_t> folderOfFile;
  std::vector<int32_t> files;
  for (const vxops::Row& row : vxops::Read(p->pDB, filesQuery.c_str(), {catops::BoundIds(pIn->v1)})) {
    folderOfFile[row.Int(0)] = row.Int(1);
    files.push_back(row.Int(0));
  }
  // The map is made before it is known whether any image exists, so folders without images give an
  // empty map here, not an unset result.
  IDMapList* pMap = newMap2Vector();
  if (!pMap) return 2;
  const std::wstring imagesQuery =
      std::wstring(L"SELECT id_local, FileID FROM Image WHERE FileID IN ") + catops::kBoundIds;
  for (const vxops::Row& row : vxops::Read(p->pDB, imagesQuery.c_str(), {catops::BoundIds(files)})) {
    if (!addIDtoMapList(pMap, folderOfFile[row.Int(1)], row.Int(0))) {
      // The half-filled map goes back through its own delete function, which is the counterpart of
      // newMap2Vector.
      deleteIDtoMapList(pMap);
      return 2;
    }
  }
  p->ulResult = reinterpret_cast<uintptr_t>(pMap);
  return 0;
}

// The id is looked up in Folder, not in RootFolder. The folder with that id supplies the path, and
// each folder whose absolute path begins with it is searched, itself included.
int CDBTaskImp::SearchAllImageIDsByRootFolderID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  const vxops::Rows self =
      vxops::Read(p->pDB, L"SELECT AbsFolderPath FROM Folder WHERE id_local = ?", {VxSqlValue(pIn->v1)});
  if (self.empty()) return 0;
  const std::wstring path = self[0].Text(0);
  // Comparing with substr takes the path literally, whereas LIKE would read % and _ in a folder
  // name as wildcards. SQLite counts characters here, which agrees with size() where wchar_t has
  // 32 bits, as on Linux.
  const std::vector<int32_t> folders =
      vxops::ReadIds(p->pDB, L"SELECT id_local FROM Folder WHERE substr(AbsFolderPath, 1, ?) = ?",
                     {VxSqlValue(static_cast<int>(path.size())), VxSqlValue(path)});
  if (folders.empty()) return 0;
  return AnswerImagesOfFiles(p, vxops::ReadIds(p->pDB, kFilesOfFolders.c_str(), {catops::BoundIds(folders)}));
}

int CDBTaskImp::GetImagesCountByFolderID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  dprintf("[CDBTaskImp] [GetImagesCountByFolderID] (FolderID = %d)", pIn->v1);
  const std::vector<int32_t> files =
      vxops::ReadIds(p->pDB, L"SELECT id_local FROM File WHERE FolderID = ?", {VxSqlValue(pIn->v1)});
  if (files.empty()) return 0;
  // The count itself is the result, with nothing to free. When the folder has no files ulResult is
  // left as it was.
  p->ulResult = vxops::ReadIds(p->pDB, kImagesOfFiles.c_str(), {catops::BoundIds(files)}).size();
  return 0;
}

// Goes from image to file to folder. If either row is missing there is no result, and the id comes
// boxed in a tuple that the receiver owns.
int CDBTaskImp::GetFolderIDByImageID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  dprintf("[CDBTaskImp] [GetFolderIDByImageID] (ImageID = %d)", pIn->v1);
  int32_t nFileID = 0, nFolderID = 0;
  if (!vxops::ReadFirstInt(p->pDB, L"SELECT FileID FROM Image WHERE id_local = ?", {VxSqlValue(pIn->v1)}, nFileID))
    return 0;
  if (!vxops::ReadFirstInt(p->pDB, L"SELECT FolderID FROM File WHERE id_local = ?", {VxSqlValue(nFileID)}, nFolderID))
    return 0;
  auto* pResult = new (std::nothrow) vx_tuple<int32_t>(nFolderID);
  if (!pResult) return 2;
  p->ulResult = reinterpret_cast<uintptr_t>(pResult);
  return 0;
}

// The file of each image is looked up on its own. An image whose file row is missing is left out,
// so the map can hold fewer entries than ids were asked for, or none.
int CDBTaskImp::GetFolderIDByImageIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!pIn) return 0;
  const std::wstring query = std::wstring(L"SELECT id_local,FileID FROM Image WHERE id_local IN ") + catops::kBoundIds;
  const vxops::Rows rows = vxops::Read(p->pDB, query.c_str(), {catops::BoundIds(pIn->v1)});
  if (rows.empty()) return 0;
  auto* pMap = new (std::nothrow) std::map<int32_t, int32_t>();
  if (!pMap) return 2;
  try {
    for (const vxops::Row& row : rows) {
      int32_t nFolderID = 0;
      if (vxops::ReadFirstInt(p->pDB, L"SELECT FolderID FROM File WHERE id_local = ?", {VxSqlValue(row.Int(1))},
                              nFolderID))
        pMap->emplace(row.Int(0), nFolderID);
    }
  } catch (const std::bad_alloc&) {
    // The map is held by a plain pointer here, so it must be deleted by hand before leaving.
    delete pMap;
    return 2;
  }
  p->ulResult = reinterpret_cast<uintptr_t>(pMap);
  return 0;
}
