// The import of one photo (root folder, folder rows, File, Image and
// FileOrder rows) and the checks scripts make around it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "catalogue/CatalogValues.h"
#include "support/CocoaHelper.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace {

typedef vx_tuple<std::wstring, std::wstring, std::wstring, mapObj*> ImportInput;
typedef vx_tuple<int32_t, foldeChangeList*> ImportResult;

const wchar_t kVerbose[] = L"{'magnifierCenter': (0.5, 0.5)}";

// The size of the regular file at the path, or -1. The path is opened
// without waiting, so a stored path that now names a pipe cannot hold the
// worker.
int64_t RegularFileSize(const std::wstring& path) {
  MacUtil::Utf8 utf8(path.c_str());
  if (!utf8.m_pszPath) return -1;
  const int fd = open(utf8.m_pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

int CDBTaskImp::ImportImageIntoDB(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<ImportInput*>(p->pInput);
  if (!p->pDB || !pIn || !pIn->v4) return 1;
  IVxTinyDB* pDB = p->pDB;
  const std::wstring rootPath = xqs::appendSlash(pIn->v1);
  std::unique_ptr<foldeChangeList> pChanges(new (std::nothrow) foldeChangeList());
  if (!pChanges) return 2;

  // The import is applied whole or not at all, and no other worker's
  // statements (nor its local ids) land in the middle of it.
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return 1;

  std::wstring storedRoot = rootPath;
  int32_t nRootID = -1;
  const bool bFoundRoot = addRootFolder(pDB, rootPath, storedRoot, nRootID);
  if (nRootID < 0) return 1;
  std::wstring folderPath;
  int32_t nFolderID = 0;
  if (!addFolder(pDB, storedRoot, pIn->v2, pIn->v3, nRootID, folderPath, nFolderID, pChanges.get())) return 1;
  if (!bFoundRoot) removeConflictRootFolder(pDB, storedRoot, nRootID, pChanges.get());
  int32_t nFileID = 0;
  if (!addFile(pDB, *pIn->v4, pIn->v2, pIn->v3, nFolderID, nFileID)) return 1;
  int32_t nImageID = 0;
  if (!addImage(pDB, *pIn->v4, nFileID, nImageID)) return 1;
  if (!addFileOrder(pDB, nFolderID, nImageID) || operation.Apply() != S_OK) return 1;

  auto* pResult = new (std::nothrow) ImportResult(nImageID, pChanges.get());
  if (!pResult) return 2;
  pChanges.release();
  p->ulResult = reinterpret_cast<uintptr_t>(pResult);
  dprintf(L"[CDBTaskImp] [ImportImageIntoDB] (RetRootFolder = %ls, RetFolder = %ls, ImageID = %d)",
          xqs::appendSlash(storedRoot).c_str(), (storedRoot + folderPath).c_str(), nImageID);
  return 0;
}

bool CDBTaskImp::addFile(IVxTinyDB* pDB, const mapObj& facts, const std::wstring& wstrFilePath,
                         const std::wstring& wstrFileName, int32_t nFolderID, int32_t& nFileID) {
  if (!pDB) return false;
  dprintf(L"[CDBTaskImp] [addFile] (FilePath = %ls, FileName = %ls, FolderID = %d)", wstrFilePath.c_str(),
          wstrFileName.c_str(), nFolderID);
  const std::wstring ext = CocoaHelper::getFileExtensionWithoutDot(wstrFileName.c_str());
  int32_t nFound = 0;
  // Without statistics SQLite would look the row up by its folder or its
  // extension, and read every file there; the path is nearly unique, so the
  // other columns ("+": no index) are only compared.
  if (!vxops::ReadFirstInt(pDB,
                           "SELECT id_local FROM File WHERE +FileName = ? AND +FileExtension = ? AND "
                           "RobustRepresentation = ? AND +FolderID = ?",
                           {VxSqlValue(wstrFileName), VxSqlValue(ext), VxSqlValue(wstrFilePath), VxSqlValue(nFolderID)},
                           nFound)) {
    const int32_t nID = getLocalID(pDB);
    if (nID == -1) return false;
    if (vxops::Write(pDB,
                     "INSERT INTO File (id_local, FileName, FileExtension, RobustRepresentation, FolderID, "
                     "LastModifiedTime) VALUES (?, ?, ?, ?, ?, ?)",
                     {VxSqlValue(nID), VxSqlValue(wstrFileName), VxSqlValue(ext), VxSqlValue(wstrFilePath),
                      VxSqlValue(nFolderID), VxSqlValue(mapOp::getStr(facts, "LastModifiedTime"))}) != S_OK)
      return false;
    updateLastLocalID(pDB, nID);
  }
  return vxops::ReadFirstInt(pDB, "SELECT id_local FROM File WHERE RobustRepresentation = ?",
                             {VxSqlValue(wstrFilePath)}, nFileID);
}

bool CDBTaskImp::addImage(IVxTinyDB* pDB, const mapObj& facts, int32_t nFileID, int32_t& nImageID) {
  if (!pDB) return false;
  dprintf("[CDBTaskImp] [addImage] (FileID = %d)", nFileID);
  const int32_t nHeight = mapOp::getInt(facts, "FileHeight");
  const int32_t nWidth = mapOp::getInt(facts, "FileWidth");
  const std::wstring captureTime = mapOp::getStr(facts, "CaptureTime");
  const std::wstring fileType = mapOp::getStr(facts, "FileType");
  // The existing image is looked for and read with one exact match, so an
  // image that the match finds is also the one whose id is answered.
  if (vxops::ReadFirstInt(
          pDB,
          "SELECT id_local FROM Image WHERE FileID = ? AND FileHeight = ? AND FileWidth = ? AND "
          "CaptureTime = ? AND FileType = ?",
          {VxSqlValue(nFileID), VxSqlValue(nHeight), VxSqlValue(nWidth), VxSqlValue(captureTime), VxSqlValue(fileType)},
          nImageID))
    return true;
  const int32_t nID = getLocalID(pDB);
  if (nID == -1) return false;
  const HRESULT hr = vxops::Write(
      pDB,
      "INSERT INTO Image (id_local, FileID, PresetCommand, FileHeight, FileWidth, Orientation, CaptureTime, "
      "FileType, Angle, Verbose,Colors,Rating,RawSDKMode,Temperature, Colorlabel, RefreshModifiedTime, ShareTo, "
      "ThumbOrientation, OriginalColorSpace, SourceOrientation) VALUES "
      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {VxSqlValue(nID),
       VxSqlValue(nFileID),
       VxSqlValue(mapOp::getStr(facts, "PresetCommand")),
       VxSqlValue(nHeight),
       VxSqlValue(nWidth),
       VxSqlValue(mapOp::getInt(facts, "Orientation")),
       VxSqlValue(captureTime),
       VxSqlValue(fileType),
       VxSqlValue(0),
       VxSqlValue(kVerbose),
       VxSqlValue(mapOp::getInt(facts, "Colors")),
       VxSqlValue(mapOp::getInt(facts, "Rating")),
       VxSqlValue(mapOp::getInt(facts, "RawSDKMode")),
       VxSqlValue(mapOp::getStr(facts, "Temperature")),
       VxSqlValue(mapOp::getStr(facts, "ColorLabel")),
       VxSqlValue(mapOp::getStr(facts, "RefreshModifiedTime")),
       VxSqlValue(mapOp::getInt(facts, "ShareTo")),
       VxSqlValue(mapOp::getInt(facts, "ThumbOrientation")),
       VxSqlValue(mapOp::getInt(facts, "OriginalColorSpace")),
       VxSqlValue(mapOp::getInt(facts, "SourceOrientation"))});
  // An id whose row was not written names no image.
  if (hr != S_OK) return false;
  updateLastLocalID(pDB, nID);
  nImageID = nID;
  return true;
}

bool CDBTaskImp::addFileOrder(IVxTinyDB* pDB, int32_t nFolderID, int32_t nImageID) {
  if (!pDB) return false;
  // The check and the row in one statement.
  return vxops::Write(pDB,
                      "INSERT INTO FileOrder (id_local, FolderID, Position) SELECT ?1, ?2, 'N' "
                      "WHERE NOT EXISTS (SELECT 1 FROM FileOrder WHERE FolderID = ?2 AND id_local = ?1)",
                      {VxSqlValue(nImageID), VxSqlValue(nFolderID)}) == S_OK;
}

int CDBTaskImp::IsAlreadyImported(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!pIn) return 0;
  int32_t nFound = 0;
  p->ulResult = vxops::ReadFirstInt(p->pDB, "SELECT id_local FROM File WHERE RobustRepresentation = ?",
                                    {VxSqlValue(pIn->v1)}, nFound)
                    ? 1
                    : 0;
  return 0;
}

int CDBTaskImp::IsDuplicateImage(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring, int32_t>*>(p->pInput);
  if (!pIn) return 0;
  const vxops::Rows rows =
      vxops::Read(p->pDB, "SELECT id_local, RobustRepresentation FROM File WHERE FileName = ?", {VxSqlValue(pIn->v1)});
  if (rows.empty()) {
    dprintf(L"[CDBTaskImp] [IsDuplicateImage] Error!! (FileName = %ls) doesn't exist in File table", pIn->v1.c_str());
    return 0;
  }
  for (const vxops::Row& row : rows) {
    const std::wstring path = row.Text(1);
    const int64_t nSize = RegularFileSize(path);
    if (nSize < 0) {
      dprintf(L"[CDBTaskImp] [IsDuplicateImage] Error (RobustRepresentation = %ls) doesn't exist", path.c_str());
      continue;
    }
    if (nSize == static_cast<int64_t>(pIn->v2)) {
      p->ulResult = 1;
      return 0;
    }
  }
  return 0;
}

int CDBTaskImp::IsRawImage(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<int32_t>*>(p->pInput);
  if (!pIn) return 0;
  const vxops::Rows rows =
      vxops::Read(p->pDB, "SELECT FileType,RawSDKMode FROM Image WHERE id_local = ?", {VxSqlValue(pIn->v1)});
  // A row without a file type reads as no row, as the catalogue's views have
  // always read it.
  if (rows.empty() || rows[0].IsNull(0)) {
    dprintf("[CDBTaskImp] [IsRawImage] Error!! (ImageID = %d) doesn't exist in Image table", pIn->v1);
    return 0;
  }
  auto* pResult =
      new (std::nothrow) vx_tuple<int32_t, int32_t>(rows[0].Text(0) == L"raw" ? 1 : 0, rows[0].Int(1));
  if (pResult) p->ulResult = reinterpret_cast<uintptr_t>(pResult);
  return 0;
}

int CDBTaskImp::GetImageIDByAbsPath(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  int32_t nImageID = -1;
  // The first file with the path, then its first image: one statement, so a
  // lookup beside an import waits for the gate once. A file row whose id is 0
  // stands for no file.
  const vxops::Rows rows =
      pIn ? vxops::Read(p->pDB,
                        "SELECT CASE WHEN File.id_local <> 0 THEN (SELECT id_local FROM Image WHERE FileID = File.id_local) END "
                        "FROM File "
                        "WHERE RobustRepresentation = ? LIMIT 1",
                        {VxSqlValue(pIn->v1)})
          : vxops::Rows();
  if (!rows.empty() && !rows[0].IsNull(0)) nImageID = rows[0].Int(0);
  p->ulResult = static_cast<uint32_t>(nImageID);
  return 0;
}
