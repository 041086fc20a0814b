// Root folders and folder rows: finding or making the root folder that holds
// a path, absorbing stored roots that lie inside a new one, and the folder
// rows from a root down to a photo's folder.
//
// Paths compare exactly, byte for byte: on this system two paths that differ
// in letter case name two files.
#include <string>
#include <vector>

#include "catalogue/DBTaskImp.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSql.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace {

// Brings AbsFolderPath and Depth of every folder row in line with its
// PathFromRoot and root. Only rows whose stored values may disagree are read
// back, so an import no longer reads and writes the whole folder table. The
// slash count stands in for the depth in SQL; it is the depth only for a
// path of two or more characters made of components each followed by one
// "/" (no leading "/", no "//", a "/" at the end), so every path of another
// shape is read back too (a row it misjudges is only compared, not
// rewritten), and no row keeps a depth the full refresh would change.
void ScanFolderPaths(IVxTinyDB* pDB) {
  const vxops::Rows rows = vxops::Read(
      pDB,
      "SELECT f.id_local, coalesce(f.PathFromRoot, ''), f.Depth, f.AbsFolderPath, coalesce(r.AbsolutePath, '') "
      "FROM Folder f LEFT JOIN RootFolder r ON r.id_local = f.RootFolderID "
      "WHERE f.AbsFolderPath IS NOT coalesce(r.AbsolutePath, '') || coalesce(f.PathFromRoot, '') "
      "OR f.Depth IS NOT length(coalesce(f.PathFromRoot, '')) - "
      "length(replace(coalesce(f.PathFromRoot, ''), '/', '')) "
      "OR length(coalesce(f.PathFromRoot, '')) = 1 "
      "OR coalesce(f.PathFromRoot, '') GLOB '/*' OR coalesce(f.PathFromRoot, '') GLOB '*//*' "
      "OR (coalesce(f.PathFromRoot, '') <> '' AND coalesce(f.PathFromRoot, '') NOT GLOB '*/')");
  for (const vxops::Row& row : rows) {
    const std::wstring path = row.Text(1);
    const int32_t nDepth = CDBTaskImp::getDepth(path);
    const std::wstring abs = row.Text(4) + path;
    const bool bDepthSame = !row.IsEmpty(2) && row.cells[2] == std::to_string(nDepth);
    if (bDepthSame && !row.IsNull(3) && row.Text(3) == abs) continue;
    vxops::Write(pDB, "UPDATE Folder SET AbsFolderPath = ?, Depth = ? WHERE id_local = ?",
                 {VxSqlValue(abs), VxSqlValue(nDepth), VxSqlValue(row.Int(0))});
  }
}

// Whether a folder row may disagree with its path and root. Rows written by
// the import agree by construction; others can only come from writes this
// connection's own triggers saw (any family's) or from another connection's
// commit (the file's data version moves). The state lives in the
// connection's temporary schema, so the catalogue file is not touched, and a
// rolled-back operation rolls it back with its rows. A trigger body names
// its table unqualified (SQLite refuses "temp." there; the temporary schema
// is searched first).
int32_t DataVersion(IVxTinyDB* pDB) {
  int32_t nVersion = -1;
  vxops::ReadFirstInt(pDB, "PRAGMA data_version", VxSqlArgs(), nVersion);
  return nVersion;
}

bool FolderPathsMayDisagree(IVxTinyDB* pDB) {
  const vxops::Rows state = vxops::Read(pDB, "SELECT dirty, version FROM temp.vx_folder_state");
  if (!state.empty()) return state[0].Int(0) != 0 || state[0].Int(1) != DataVersion(pDB);
  static const char* const kSetUp[] = {
      "CREATE TEMP TABLE IF NOT EXISTS vx_folder_state (dirty INTEGER, version INTEGER)",
      "INSERT INTO temp.vx_folder_state (dirty, version) VALUES (1, -1)",
      "CREATE TEMP TRIGGER IF NOT EXISTS vx_folder_insert AFTER INSERT ON main.Folder "
      "BEGIN UPDATE vx_folder_state SET dirty = 1; END",
      "CREATE TEMP TRIGGER IF NOT EXISTS vx_folder_update AFTER UPDATE ON main.Folder "
      "BEGIN UPDATE vx_folder_state SET dirty = 1; END",
      "CREATE TEMP TRIGGER IF NOT EXISTS vx_folder_delete AFTER DELETE ON main.Folder "
      "BEGIN UPDATE vx_folder_state SET dirty = 1; END",
      "CREATE TEMP TRIGGER IF NOT EXISTS vx_root_insert AFTER INSERT ON main.RootFolder "
      "BEGIN UPDATE vx_folder_state SET dirty = 1; END",
      "CREATE TEMP TRIGGER IF NOT EXISTS vx_root_update AFTER UPDATE ON main.RootFolder "
      "BEGIN UPDATE vx_folder_state SET dirty = 1; END",
      "CREATE TEMP TRIGGER IF NOT EXISTS vx_root_delete AFTER DELETE ON main.RootFolder "
      "BEGIN UPDATE vx_folder_state SET dirty = 1; END"};
  for (const char* sql : kSetUp) vxops::Write(pDB, sql);
  return true;
}

void MarkFolderPathsAgree(IVxTinyDB* pDB) {
  vxops::Write(pDB, "UPDATE temp.vx_folder_state SET dirty = 0, version = ?", {VxSqlValue(DataVersion(pDB))});
}

// The refresh of every folder row's AbsFolderPath and Depth, run when rows
// may disagree; `bOthersWrote` says whether they may have before the
// caller's own (agreeing) writes, `bWrote` whether the caller wrote any.
void RefreshFolderPaths(IVxTinyDB* pDB, bool bOthersWrote, bool bWrote) {
  if (bOthersWrote) ScanFolderPaths(pDB);
  if (bOthersWrote || bWrote) MarkFolderPathsAgree(pDB);
}

// The level rows of one folder path (the root's own row first); whether a
// row was added.
bool AddFolderLevels(IVxTinyDB* pDB, const std::wstring& wstrFolderPath, int32_t nRootID,
                     foldeChangeList* pChanges) {
  dprintf(L"[CDBTaskImp] [addSplittedFolder] (Folder = %ls, nID = %d)", wstrFolderPath.c_str(), nRootID);
  const std::vector<std::wstring> parts = xqs::split(wstrFolderPath);
  std::wstring level;
  bool bAdded = false;
  for (size_t i = 0; i <= parts.size(); ++i) {
    if (i > 0) {
      level += parts[i - 1];
      level += L'/';
      dprintf(L"[CDBTaskImp] [addSplittedFolder] (Add Folder = %ls, %ls)", parts[i - 1].c_str(), level.c_str());
    }
    int32_t nFound = 0;
    if (!vxops::ReadFirstInt(pDB, "SELECT id_local FROM Folder WHERE PathFromRoot = ? AND RootFolderID = ?",
                             {VxSqlValue(level), VxSqlValue(nRootID)}, nFound)) {
      CDBTaskImp::addNewItemToFolder(pDB, level, nRootID, pChanges);
      bAdded = true;
    }
  }
  return bAdded;
}

}  // namespace

bool CDBTaskImp::checkRootFolderExist(IVxTinyDB* pDB, const std::wstring& wstrCandidate, std::wstring& wstrRootPath,
                                      int32_t& nRootID) {
  if (!pDB) return false;
  for (const vxops::Row& row : vxops::Read(pDB, "SELECT AbsolutePath, id_local FROM RootFolder")) {
    const std::wstring stored = row.Text(0);
    // An empty root path is a prefix of every path: such a row would take
    // in every photo imported after it, whatever its folder.
    if (stored.empty() || !vxops::StartsWith(wstrCandidate, stored)) continue;
    wstrRootPath = stored;
    nRootID = row.Int(1);
    dprintf(L"[CDBTaskImp] [checkRootFolderExist] Find exist RootFolder: (id_local = %d, RootFolder = %ls)", nRootID,
            wstrCandidate.c_str());
    return true;
  }
  return false;
}

bool CDBTaskImp::addRootFolder(IVxTinyDB* pDB, const std::wstring& wstrRootPath, std::wstring& wstrStoredRoot,
                               int32_t& nRootID) {
  if (!pDB) return false;
  dprintf(L"[CDBTaskImp] [addRootFolder] (RootFolder = %ls)", wstrRootPath.c_str());
  if (checkRootFolderExist(pDB, wstrRootPath, wstrStoredRoot, nRootID)) return true;
  const int32_t nID = getLocalID(pDB);
  nRootID = nID;
  if (nID == -1) return false;
  dprintf("[CDBTaskImp] [addRootFolder] RootFolder doesn't exist, getLocalID(%d)", nID);
  const std::vector<std::wstring> parts = xqs::split(wstrRootPath);
  const std::wstring name = parts.empty() ? std::wstring() : parts.back();
  dprintf(L"[CDBTaskImp] [addRootFolder] RootFolderName is (%ls)", name.c_str());
  if (vxops::Write(pDB, "INSERT INTO RootFolder (id_local, AbsolutePath, Name, RelPathFromDB) VALUES (?, ?, ?, ?)",
                   {VxSqlValue(nID), VxSqlValue(wstrRootPath), VxSqlValue(name),
                    VxSqlValue(getRelPathFromDB(pDB, wstrRootPath, std::wstring()))}) != S_OK) {
    // No row under that id: the caller must not file anything below it.
    nRootID = -1;
    return false;
  }
  updateLastLocalID(pDB, nID);
  wstrStoredRoot = wstrRootPath;
  return false;
}

std::wstring CDBTaskImp::getRelPathFromDB(IVxTinyDB* pDB, std::wstring wstrPath, std::wstring wstrFallback) {
  if (!pDB) return wstrFallback;
  std::vector<wchar_t> buffer(VXDB_PATH_CHARS, L'\0');
  pDB->GetDBPath(buffer.data());
  buffer.back() = L'\0';
  std::wstring folder(buffer.data());
  const size_t slash = folder.rfind(L'/');
  if (slash != std::wstring::npos) folder.erase(slash + 1);
  if (folder == wstrPath) return wstrFallback;

  const std::vector<std::wstring> p = xqs::split(wstrPath);
  const std::vector<std::wstring> d = xqs::split(folder);
  std::wstring out;
  if (d.empty()) {
    // A catalogue in the file-system root: the path below it.
    size_t start = 0;
    while (start < wstrPath.size() && wstrPath[start] == L'/') ++start;
    return wstrPath.substr(start);
  }
  if (p.empty() || p[0] != d[0]) {
    for (size_t i = 0; i < d.size(); ++i) out += L"../";
    if (!wstrPath.empty() && wstrPath[0] == L'/') out.pop_back();
    return out + wstrPath;
  }
  size_t k = 0;
  while (k < p.size() && k < d.size() && p[k] == d[k]) ++k;
  for (size_t i = k; i < d.size(); ++i) out += L"../";
  for (size_t i = k; i < p.size(); ++i) out += p[i] + L"/";
  return out;
}

void CDBTaskImp::removeConflictRootFolder(IVxTinyDB* pDB, const std::wstring& wstrNewRoot, int32_t nNewRootID,
                                          foldeChangeList* pChanges) {
  if (!pDB || wstrNewRoot.empty()) return;
  const std::wstring newPath = xqs::appendSlash(wstrNewRoot);
  std::vector<std::pair<std::wstring, int32_t>> absorbed;
  for (const vxops::Row& row : vxops::Read(pDB, "SELECT id_local, AbsolutePath FROM RootFolder")) {
    const int32_t nID = row.Int(0);
    const std::wstring path = xqs::appendSlash(row.Text(1));
    if (nID != nNewRootID && vxops::StartsWith(path, newPath)) absorbed.emplace_back(path, nID);
  }
  bool bMoved = false;
  for (const auto& root : absorbed) {
    vxops::Write(pDB, "DELETE FROM RootFolder WHERE id_local = ?", {VxSqlValue(root.second)});
    for (const vxops::Row& row : vxops::Read(pDB, "SELECT id_local, PathFromRoot FROM Folder WHERE RootFolderID = ?",
                                             {VxSqlValue(root.second)})) {
      const std::wstring moved = (root.first + row.Text(1)).substr(newPath.size());
      const int32_t nFolderID = row.Int(0);
      vxops::Write(
          pDB, "UPDATE Folder SET PathFromRoot = ?, RootFolderID = ?, Depth = ?, AbsFolderPath = ? WHERE id_local = ?",
          {VxSqlValue(moved), VxSqlValue(nNewRootID), VxSqlValue(getDepth(moved)),
           VxSqlValue(getAbsFolderPath(pDB, moved, nNewRootID)), VxSqlValue(nFolderID)});
      if (pChanges) pChanges->vecFolderChange.emplace_back(FOLDER_CHANGE_UPDATE, nFolderID);
      bMoved = true;
    }
  }
  if (!bMoved) return;
  const bool bOthersWrote = FolderPathsMayDisagree(pDB);
  // Every ancestor level of the moved rows gets a row; the path refresh that
  // each level run would end with is done once for all of them.
  for (const vxops::Row& row :
       vxops::Read(pDB, "SELECT id_local, PathFromRoot FROM Folder WHERE RootFolderID = ?", {VxSqlValue(nNewRootID)}))
    AddFolderLevels(pDB, row.Text(1), nNewRootID, pChanges);
  RefreshFolderPaths(pDB, bOthersWrote, true);
}

bool CDBTaskImp::addFolder(IVxTinyDB* pDB, const std::wstring& wstrRootPath, const std::wstring& wstrFilePath,
                           const std::wstring& wstrFileName, int32_t nRootID, std::wstring& wstrFolderPath,
                           int32_t& nFolderID, foldeChangeList* pChanges) {
  if (!pDB) return false;
  dprintf(L"[CDBTaskImp] [addFolder] (RootFolder = %ls, FilePath = %ls, FileName = %ls, RootID = %d)",
          wstrRootPath.c_str(), wstrFilePath.c_str(), wstrFileName.c_str(), nRootID);
  std::wstring folder = wstrFilePath;
  if (vxops::StartsWith(folder, wstrRootPath)) folder.erase(0, wstrRootPath.size());
  if (!wstrFileName.empty() && folder.size() >= wstrFileName.size() &&
      folder.compare(folder.size() - wstrFileName.size(), wstrFileName.size(), wstrFileName) == 0)
    folder.erase(folder.size() - wstrFileName.size());
  addSplittedFolder(pDB, folder, nRootID, pChanges);
  const vxops::Rows rows =
      vxops::Read(pDB, "SELECT id_local, PathFromRoot FROM Folder WHERE PathFromRoot = ? AND RootFolderID = ?",
                  {VxSqlValue(xqs::appendSlash(folder)), VxSqlValue(nRootID)});
  if (rows.empty()) return false;
  wstrFolderPath = rows[0].Text(1);
  nFolderID = rows[0].Int(0);
  return true;
}

void CDBTaskImp::addSplittedFolder(IVxTinyDB* pDB, const std::wstring& wstrFolderPath, int32_t nRootID,
                                   foldeChangeList* pChanges) {
  if (!pDB) return;
  const bool bOthersWrote = FolderPathsMayDisagree(pDB);
  const bool bWrote = AddFolderLevels(pDB, wstrFolderPath, nRootID, pChanges);
  RefreshFolderPaths(pDB, bOthersWrote, bWrote);
}

void CDBTaskImp::addNewItemToFolder(IVxTinyDB* pDB, const std::wstring& wstrFolderPath, int32_t nRootID,
                                    foldeChangeList* pChanges) {
  if (!pDB) return;
  const int32_t nID = getLocalID(pDB);
  // Without an id there is no row to write: a row under -1 would collide.
  if (nID == -1) return;
  if (vxops::Write(
          pDB, "INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath,RootFolderID) VALUES (?, ?, ?, ?, ?)",
          {VxSqlValue(nID), VxSqlValue(wstrFolderPath), VxSqlValue(getDepth(wstrFolderPath)),
           VxSqlValue(getAbsFolderPath(pDB, wstrFolderPath, nRootID)), VxSqlValue(nRootID)}) != S_OK)
    return;
  updateLastLocalID(pDB, nID);
  if (pChanges) pChanges->vecFolderChange.emplace_back(FOLDER_CHANGE_ADD, nID);
}
