// Relocation of folders and single files that moved on disk: the root
// folders, folder rows and file paths of the catalogue are made to agree
// with the new place; the folder lookup by path and the file modification
// time.
//
// Paths compare exactly, byte for byte: on this system a folder renamed
// only in letter case has moved, and the relocation carries the move out.
// Each relocation is applied whole or not at all, under the writer lock.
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

typedef vx_tuple<int32_t, std::wstring> RelocateInput;
typedef vx_tuple<foldeChangeList*> RelocateResult;

// The text without `prefix` when it begins with it; unchanged otherwise.
std::wstring CutPrefix(const std::wstring& text, const std::wstring& prefix) {
  return vxops::StartsWith(text, prefix) ? text.substr(prefix.size()) : text;
}

// The SQL length of a prefix compared with `substr(column, 1, ?) = ?`.
VxSqlValue Length(const std::wstring& text) { return VxSqlValue(static_cast<int>(text.size())); }

void Change(foldeChangeList* pChanges, int32_t nKind, int32_t nID) {
  if (pChanges) pChanges->vecFolderChange.emplace_back(nKind, nID);
}

// Points a root at a new place: its path, name and location relative to the
// catalogue.
void RepointRoot(IVxTinyDB* pDB, int32_t nRootID, const std::wstring& target) {
  const vxops::Rows rows =
      vxops::Read(pDB, L"SELECT RelPathFromDB FROM RootFolder WHERE id_local = ?", {VxSqlValue(nRootID)});
  const std::wstring fallback = rows.empty() ? std::wstring() : rows[0].Text(0);
  const std::wstring relPath = CDBTaskImp::getRelPathFromDB(pDB, target, fallback);
  vxops::Write(
      pDB, L"UPDATE RootFolder SET AbsolutePath = ?, Name = ?, RelPathFromDB = ? WHERE id_local = ?",
      {VxSqlValue(target), VxSqlValue(catops::LastPathComponent(target)), VxSqlValue(relPath), VxSqlValue(nRootID)});
}

// The target is a stored root's own folder: the moved subtree's files go
// into the folders at the same relative places under that root.
void MoveIntoRootFolder(IVxTinyDB* pDB, int32_t nOldRoot, const std::wstring& oldPath, const std::wstring& target,
                        int32_t nHoldingRoot, foldeChangeList* pChanges) {
  const vxops::Rows rows =
      vxops::Read(pDB,
                  L"SELECT id_local, PathFromRoot, Depth, AbsFolderPath FROM Folder WHERE RootFolderID = ? "
                  L"AND substr(AbsFolderPath, 1, ?) = ? ORDER BY Depth",
                  {VxSqlValue(nOldRoot), Length(oldPath), VxSqlValue(oldPath)});
  if (rows.empty()) return;
  const std::wstring base = rows[0].Text(3);
  for (const vxops::Row& row : rows) {
    const std::wstring remainder = CutPrefix(row.Text(3), base);
    CDBTaskImp::addSplittedFolder(pDB, remainder, nHoldingRoot, pChanges);
    const std::wstring newPath = xqs::appendSlash(target + remainder);
    int32_t nFound = 0;
    if (!vxops::ReadFirstInt(pDB, L"SELECT id_local FROM Folder WHERE AbsFolderPath = ?", {VxSqlValue(newPath)},
                             nFound))
      continue;
    CDBTaskImp::updateFileRobustRepresentation(pDB, row.Int(0), nFound, newPath, pChanges);
    Change(pChanges, FOLDER_CHANGE_UPDATE, nFound);
  }
}

// The target lies below a stored root's own folder: each folder of the
// moved subtree is merged into the folder at its new place under that root.
void MergeBelowRoot(IVxTinyDB* pDB, int32_t nOldRoot, const std::wstring& oldRel, const std::wstring& target,
                    const std::wstring& holdingPath, int32_t nHoldingRoot, foldeChangeList* pChanges) {
  const vxops::Rows rows =
      vxops::Read(pDB,
                  L"SELECT id_local, AbsFolderPath, Depth, PathFromRoot FROM Folder WHERE RootFolderID = ? "
                  L"AND substr(coalesce(PathFromRoot, ''), 1, ?) = ? ORDER BY Depth",
                  {VxSqlValue(nOldRoot), Length(oldRel), VxSqlValue(oldRel)});
  for (const vxops::Row& row : rows) {
    const std::wstring remainder = CutPrefix(row.Text(3), oldRel);
    const std::wstring newPath = xqs::pathJoin(target, remainder);
    CDBTaskImp::addSplittedFolder(pDB, CutPrefix(newPath, holdingPath), nHoldingRoot, pChanges);
    int32_t nFound = 0;
    if (!vxops::ReadFirstInt(pDB, L"SELECT id_local FROM Folder WHERE AbsFolderPath = ?", {VxSqlValue(newPath)},
                             nFound))
      continue;
    Change(pChanges, FOLDER_CHANGE_UPDATE, nFound);
    Change(pChanges, FOLDER_CHANGE_UPDATE, row.Int(0));
    CDBTaskImp::updateFileRobustRepresentation(pDB, row.Int(0), nFound, newPath, pChanges);
  }
}

// A top folder moved below a stored root that holds no other file: its root
// is pointed at the target and keeps every folder id.
void RepointBelowRoot(IVxTinyDB* pDB, int32_t nOldRoot, const std::wstring& target, foldeChangeList* pChanges) {
  RepointRoot(pDB, nOldRoot, target);
  for (const vxops::Row& row :
       vxops::Read(pDB, L"SELECT id_local, AbsFolderPath, PathFromRoot FROM Folder WHERE RootFolderID = ?",
                   {VxSqlValue(nOldRoot)})) {
    vxops::Write(pDB, L"UPDATE Folder SET AbsFolderPath = ? WHERE id_local = ?",
                 {VxSqlValue(xqs::pathJoin(target, row.Text(2))), VxSqlValue(row.Int(0))});
    Change(pChanges, FOLDER_CHANGE_UPDATE, row.Int(0));
  }
  for (const vxops::Row& row :
       vxops::Read(pDB,
                   L"SELECT id_local, AbsFolderPath FROM Folder WHERE substr(AbsFolderPath, 1, ?) = ? "
                   L"ORDER BY Depth",
                   {Length(target), VxSqlValue(target)}))
    CDBTaskImp::updateFileRobustRepresentation(pDB, row.Int(0), row.Int(0), row.Text(1), pChanges);
}

// The moved folder and what lies below it go into a root at the target
// (`nNewRoot`, whose path is `newRootPath`).
void RehomeSubtree(IVxTinyDB* pDB, int32_t nOldRoot, const std::wstring& oldRel, int32_t nNewRoot,
                   const std::wstring& newRootPath, const std::wstring& target, foldeChangeList* pChanges) {
  const std::wstring newRel = CutPrefix(target, newRootPath);
  CDBTaskImp::addSplittedFolder(pDB, newRel, nNewRoot, pChanges);
  CDBTaskImp::updateRootFolderOfFolder(pDB, nOldRoot, nNewRoot, newRel, oldRel, newRootPath, pChanges);
}

// The relocation proper; false when it cannot be carried out (nothing of it
// must then be kept).
bool RelocateFolder(IVxTinyDB* pDB, int32_t nFolderID, const std::wstring& target, foldeChangeList* pChanges) {
  const vxops::Rows self =
      vxops::Read(pDB, L"SELECT RootFolderID, Depth, PathFromRoot, AbsFolderPath FROM Folder WHERE id_local = ?",
                  {VxSqlValue(nFolderID)});
  if (self.empty()) return true;
  const int32_t nOldRoot = self[0].Int(0);
  const std::wstring oldRel = self[0].Text(2);
  const std::wstring oldPath = self[0].Text(3);
  if (oldPath == target) return true;
  const bool bTop = oldRel.empty();
  std::wstring holdingPath;
  int32_t nHoldingRoot = 0;
  if (CDBTaskImp::checkRootFolderExist(pDB, target, holdingPath, nHoldingRoot)) {
    if (xqs::split(CutPrefix(target, holdingPath)).empty()) {
      MoveIntoRootFolder(pDB, nOldRoot, oldPath, target, nHoldingRoot, pChanges);
    } else if (!bTop || CDBTaskImp::IsRootFolderUsed(pDB, nHoldingRoot, nFolderID)) {
      MergeBelowRoot(pDB, nOldRoot, oldRel, target, holdingPath, nHoldingRoot, pChanges);
    } else {
      RepointBelowRoot(pDB, nOldRoot, target, pChanges);
    }
    return true;
  }
  if (bTop) {
    // The root itself moved: it keeps its id and absorbs the stored roots
    // inside its new place.
    RepointRoot(pDB, nOldRoot, target);
    CDBTaskImp::removeConflictRootFolder(pDB, target, nOldRoot, pChanges);
    RehomeSubtree(pDB, nOldRoot, oldRel, nOldRoot, target, target, pChanges);
    return true;
  }
  std::wstring newRootPath = target;
  int32_t nNewRoot = -1;
  CDBTaskImp::addRootFolder(pDB, target, newRootPath, nNewRoot);
  // Without a root row nothing may be filed below it.
  if (nNewRoot < 0 || newRootPath.empty()) return false;
  CDBTaskImp::removeConflictRootFolder(pDB, newRootPath, nNewRoot, pChanges);
  RehomeSubtree(pDB, nOldRoot, oldRel, nNewRoot, newRootPath, target, pChanges);
  return true;
}

// Sweeps the folders left without photos, keeps the operation and hands its
// change record to the facade.
int SweepAndAnswer(IVxTinyDB* pDB, CVxWriteOperation& operation, std::unique_ptr<foldeChangeList>& pChanges,
                   DBTaskParam* p) {
  CDBTaskImp::removeNoPhotoFolder(pDB, pChanges->vecFolderChange);
  if (operation.Apply() != S_OK) return 1;
  auto* pResult = new (std::nothrow) RelocateResult(pChanges.get());
  if (!pResult) return 2;
  pChanges.release();
  p->ulResult = reinterpret_cast<uintptr_t>(pResult);
  return 0;
}

// Points the file at its new folder and name: (2, new folder) then (2, old
// folder) are reported; without a folder row at the new place the file stays.
void MoveFile(IVxTinyDB* pDB, int32_t nFileID, int32_t nOldFolder, const std::wstring& folderPath,
              const std::wstring& fileName, const std::wstring& extension, const std::wstring& newPath,
              foldeChangeList* pChanges) {
  int32_t nNewFolder = 0;
  if (!vxops::ReadFirstInt(pDB, L"SELECT id_local FROM Folder WHERE AbsFolderPath = ?", {VxSqlValue(folderPath)},
                           nNewFolder)) {
    dprintf("[RelocateImage] Should check, no match folder ID !!");
    return;
  }
  vxops::Write(
      pDB,
      L"UPDATE File SET FolderID = ?, FileName = ?, FileExtension = ?, RobustRepresentation = ? WHERE id_local = ?",
      {VxSqlValue(nNewFolder), VxSqlValue(fileName), VxSqlValue(extension), VxSqlValue(newPath), VxSqlValue(nFileID)});
  Change(pChanges, FOLDER_CHANGE_UPDATE, nNewFolder);
  Change(pChanges, FOLDER_CHANGE_UPDATE, nOldFolder);
}

// The relocation of one image's file; false when it cannot be carried out.
bool RelocateFile(IVxTinyDB* pDB, int32_t nImageID, const std::wstring& newPath, const std::wstring& folderPath,
                  const std::wstring& fileName, const std::wstring& extension, foldeChangeList* pChanges) {
  int32_t nFileID = 0;
  if (!vxops::ReadFirstInt(pDB, L"SELECT FileID FROM Image WHERE id_local = ?", {VxSqlValue(nImageID)}, nFileID))
    return true;
  const vxops::Rows file =
      vxops::Read(pDB, L"SELECT FolderID, RobustRepresentation  FROM File WHERE id_local = ?", {VxSqlValue(nFileID)});
  if (file.empty() || file[0].Text(1) == newPath) return true;
  const int32_t nOldFolder = file[0].Int(0);
  const vxops::Rows folder =
      vxops::Read(pDB, L"SELECT RootFolderID,PathFromRoot FROM Folder WHERE id_local = ?", {VxSqlValue(nOldFolder)});
  if (folder.empty()) return true;
  const int32_t nOldRoot = folder[0].Int(0);
  const std::wstring oldRel = folder[0].Text(1);
  std::wstring holdingPath;
  int32_t nHoldingRoot = 0;
  if (CDBTaskImp::checkRootFolderExist(pDB, folderPath, holdingPath, nHoldingRoot)) {
    CDBTaskImp::addSplittedFolder(pDB, CutPrefix(folderPath, holdingPath), nHoldingRoot, pChanges);
    MoveFile(pDB, nFileID, nOldFolder, folderPath, fileName, extension, newPath, pChanges);
    return true;
  }
  // A folder outside every root: its old folder is taken to have moved with
  // it, its other files and sub-folders follow into the new root.
  std::wstring newRootPath = folderPath;
  int32_t nNewRoot = -1;
  CDBTaskImp::addRootFolder(pDB, folderPath, newRootPath, nNewRoot);
  if (nNewRoot < 0 || newRootPath.empty()) return false;
  CDBTaskImp::removeConflictRootFolder(pDB, newRootPath, nNewRoot, pChanges);
  const std::wstring newRel = CutPrefix(folderPath, newRootPath);
  CDBTaskImp::addSplittedFolder(pDB, newRel, nNewRoot, pChanges);
  MoveFile(pDB, nFileID, nOldFolder, folderPath, fileName, extension, newPath, pChanges);
  CDBTaskImp::updateRootFolderOfFolder(pDB, nOldRoot, nNewRoot, newRel, oldRel, newRootPath, pChanges);
  return true;
}

}  // namespace

int CDBTaskImp::RelocateFolderPath(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<RelocateInput*>(p->pInput);
  if (!p->pDB || !pIn) return 1;
  IVxTinyDB* pDB = p->pDB;
  const std::wstring target = xqs::appendSlash(pIn->v2);
  // No place to move to.
  if (target.empty()) return 1;
  std::unique_ptr<foldeChangeList> pChanges(new (std::nothrow) foldeChangeList());
  if (!pChanges) return 2;
  dprintf(L"[CDBTaskImp] [RelocateFolderPath] (nFolderID = %d, wstrPath = %ls)", pIn->v1, target.c_str());
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return 1;
  if (!RelocateFolder(pDB, pIn->v1, target, pChanges.get())) return 1;
  return SweepAndAnswer(pDB, operation, pChanges, p);
}

int CDBTaskImp::RelocateImagePath(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<RelocateInput*>(p->pInput);
  if (!p->pDB || !pIn) return 1;
  IVxTinyDB* pDB = p->pDB;
  const std::wstring& newPath = pIn->v2;
  const size_t slash = newPath.rfind(L'/');
  // A path without a folder part, or one that names a folder, names no file.
  if (slash == std::wstring::npos || slash + 1 == newPath.size()) {
    dprintf(L"[CDBTaskImp] [RelocateImagePath] refused the path (%ls)", newPath.c_str());
    return 1;
  }
  const std::wstring fileName = newPath.substr(slash + 1);
  const size_t dot = fileName.rfind(L'.');
  const std::wstring extension = dot == std::wstring::npos ? fileName : fileName.substr(dot + 1);
  const std::wstring folderPath = newPath.substr(0, slash + 1);
  std::unique_ptr<foldeChangeList> pChanges(new (std::nothrow) foldeChangeList());
  if (!pChanges) return 2;
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return 1;
  if (!RelocateFile(pDB, pIn->v1, newPath, folderPath, fileName, extension, pChanges.get())) return 1;
  return SweepAndAnswer(pDB, operation, pChanges, p);
}

bool CDBTaskImp::IsRootFolderUsed(IVxTinyDB* pDB, int32_t nRootID, int32_t nFolderID) {
  if (!pDB) return false;
  const vxops::Rows self =
      vxops::Read(pDB, L"SELECT AbsFolderPath From Folder WHERE id_local = ?", {VxSqlValue(nFolderID)});
  const std::wstring path = self.empty() ? std::wstring() : self[0].Text(0);
  for (const vxops::Row& row :
       vxops::Read(pDB, L"SELECT id_local, AbsFolderPath FROM Folder WHERE RootFolderID = ?", {VxSqlValue(nRootID)})) {
    // The folder's own subtree does not count: it is what moves.
    if (row.Int(0) == nFolderID || vxops::StartsWith(row.Text(1), path)) continue;
    int32_t nAny = 0;
    if (vxops::ReadFirstInt(pDB, L"SELECT id_local FROM File WHERE FolderID = ?", {VxSqlValue(row.Int(0))}, nAny))
      return true;
  }
  return false;
}

bool CDBTaskImp::updateRootFolderOfFolder(IVxTinyDB* pDB, const int32_t& nOldRootID, const int32_t& nNewRootID,
                                          const std::wstring& wstrNewRelPath, const std::wstring& wstrOldRelPath,
                                          const std::wstring& wstrNewRootPath, foldeChangeList* pChanges) {
  if (!pDB) return false;
  const vxops::Rows rows =
      vxops::Read(pDB, L"SELECT id_local,PathFromRoot FROM Folder WHERE RootFolderID = ? ORDER by PathFromRoot DESC",
                  {VxSqlValue(nOldRootID)});
  for (const vxops::Row& row : rows) {
    const std::wstring rel = row.Text(1);
    std::wstring newRel;
    if (wstrOldRelPath.empty()) {
      newRel = xqs::pathJoin(wstrNewRelPath, rel);
    } else if (vxops::StartsWith(rel, wstrOldRelPath)) {
      newRel = wstrNewRelPath + rel.substr(wstrOldRelPath.size());
    } else {
      continue;
    }
    const int32_t nFinal = updateRootFolderIDInFolderTable(pDB, row.Int(0), nNewRootID, newRel, pChanges, 1);
    updateFileRobustRepresentation(pDB, row.Int(0), nFinal, wstrNewRootPath + newRel, pChanges);
  }
  return true;
}

int32_t CDBTaskImp::updateRootFolderIDInFolderTable(IVxTinyDB* pDB, const int32_t& nFolderID,
                                                    const int32_t& nNewRootID, const std::wstring& wstrNewPathFromRoot,
                                                    foldeChangeList* pChanges, int8_t bMerge) {
  if (!pDB) return 0;
  int32_t nExisting = 0;
  if (!vxops::ReadFirstInt(pDB, L"SELECT id_local FROM Folder WHERE PathFromRoot = ? and RootFolderID = ?",
                           {VxSqlValue(wstrNewPathFromRoot), VxSqlValue(nNewRootID)}, nExisting)) {
    vxops::Write(
        pDB, L"UPDATE Folder SET PathFromRoot = ?, Depth = ?, AbsFolderPath = ?, RootFolderID = ? WHERE id_local = ?",
        {VxSqlValue(wstrNewPathFromRoot), VxSqlValue(getDepth(wstrNewPathFromRoot)),
         VxSqlValue(getAbsFolderPath(pDB, wstrNewPathFromRoot, nNewRootID)), VxSqlValue(nNewRootID),
         VxSqlValue(nFolderID)});
    Change(pChanges, FOLDER_CHANGE_UPDATE, nFolderID);
    return nFolderID;
  }
  if (nExisting != nFolderID && bMerge) {
    vxops::Write(pDB, L"DELETE FROM Folder WHERE id_local = ?", {VxSqlValue(nFolderID)});
    Change(pChanges, FOLDER_CHANGE_REMOVE, nFolderID);
  }
  Change(pChanges, FOLDER_CHANGE_UPDATE, nExisting);
  return nExisting;
}

bool CDBTaskImp::updateFileRobustRepresentation(IVxTinyDB* pDB, const int32_t& nOldFolderID,
                                                const int32_t& nNewFolderID, const std::wstring& wstrFolderPath,
                                                foldeChangeList* pChanges) {
  if (!pDB) return false;
  const vxops::Rows files =
      vxops::Read(pDB, L"SELECT id_local, FileName FROM File WHERE FolderID = ?", {VxSqlValue(nOldFolderID)});
  if (files.empty()) return true;
  for (const vxops::Row& file : files) {
    vxops::Write(pDB, L"UPDATE File SET RobustRepresentation = ? WHERE id_local = ?",
                 {VxSqlValue(wstrFolderPath + file.Text(1)), VxSqlValue(file.Int(0))});
    for (const int32_t nImageID :
         vxops::ReadIds(pDB, L"SELECT id_local FROM Image WHERE FileID = ?", {VxSqlValue(file.Int(0))}))
      if (pChanges) pChanges->vecImageChange.emplace_back(FOLDER_CHANGE_UPDATE, nImageID);
  }
  // Every other column of the files stays as it is.
  vxops::Write(pDB, L"UPDATE File SET FolderID = ? WHERE FolderID = ?",
               {VxSqlValue(nNewFolderID), VxSqlValue(nOldFolderID)});
  return true;
}

void CDBTaskImp::updateFileTableAndCollectImageID(IVxTinyDB* pDB, const std::wstring& wstrFileName,
                                                  const std::wstring& wstrExtension, const std::wstring& wstrPath,
                                                  const int32_t& nFolderID, const int32_t& nFileID,
                                                  foldeChangeList* pChanges) {
  if (!pDB) return;
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return;
  vxops::Write(
      pDB,
      L"UPDATE File SET FileName = ?, FileExtension = ?, RobustRepresentation = ?, FolderID = ? WHERE id_local = ?",
      {VxSqlValue(wstrFileName), VxSqlValue(wstrExtension), VxSqlValue(wstrPath), VxSqlValue(nFolderID),
       VxSqlValue(nFileID)});
  for (const int32_t nImageID :
       vxops::ReadIds(pDB, L"SELECT id_local FROM Image WHERE FileID = ?", {VxSqlValue(nFileID)}))
    if (pChanges) pChanges->vecImageChange.emplace_back(FOLDER_CHANGE_UPDATE, nImageID);
  operation.Apply();
}

int CDBTaskImp::GetFolderIDByAbsPath(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!p->pDB || !pIn) return 0;
  const std::wstring path = xqs::appendSlash(pIn->v1);
  // The roots that hold the path (their paths begin it, so they sort at or
  // before it), by ascending root id.
  std::map<int32_t, std::wstring> candidates;
  for (const vxops::Row& row : vxops::Read(
           p->pDB, L"SELECT id_local, AbsolutePath FROM RootFolder WHERE AbsolutePath <= ?", {VxSqlValue(path)})) {
    const std::wstring root = row.Text(1);
    if (!root.empty() && vxops::StartsWith(path, root)) candidates.emplace(row.Int(0), path.substr(root.size()));
  }
  for (const auto& candidate : candidates) {
    int32_t nFolderID = 0;
    if (vxops::ReadFirstInt(p->pDB, L"SELECT id_local FROM Folder WHERE RootFolderID = ? AND PathFromRoot = ?",
                            {VxSqlValue(candidate.first), VxSqlValue(candidate.second)}, nFolderID))
      return catops::Answer(p, new (std::nothrow) vx_tuple<int32_t>(nFolderID));
  }
  return 0;
}

int CDBTaskImp::UpdateImageMTime(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t, std::wstring>*>(p->pInput);
  if (!p->pDB || !pIn) return 0;
  std::vector<int32_t> ids;
  {
    // The images listed are those whose file the write changed.
    CVxWriteOperation operation(p->pDB);
    if (operation.status() != S_OK) return 1;
    vxops::Write(p->pDB,
                 L"UPDATE File SET LastModifiedTime = ? WHERE id_local = (SELECT FileID FROM Image WHERE id_local = ?)",
                 {VxSqlValue(pIn->v2), VxSqlValue(pIn->v1)});
    ids = vxops::ReadIds(p->pDB,
                         L"SELECT id_local FROM Image WHERE FileID = (SELECT FileID FROM Image WHERE id_local = ?)",
                         {VxSqlValue(pIn->v1)});
    if (operation.Apply() != S_OK) return 1;
  }
  if (ids.empty()) return 0;
  return catops::Answer(p, new (std::nothrow) std::vector<int32_t>(std::move(ids)));
}
