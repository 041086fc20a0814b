/*
 * Detects that the catalogue file now lies in another folder and rewrites the absolute paths
 * stored in it, and reads and writes a few named rows of VariableTable. The check compares the
 * present folder with the PREV_DB_PATH row, records the new folder, then relocates root folders,
 * folders, files and edited caches, and after them the preview caches. Two flags, CHECK_SOURCE and
 * CHECK_CACHE, switch these stages. Its writes share one operation; a failed one is thrown as
 * WriteFailed, which leaves the operation without Apply. The moved file paths become the task's
 * result.
 */
#include "catalogue/LocationTasks.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <new>

#include "catalogue/CatalogValues.h"
#include "catalogue/CatalogueSchema.h"
#include "catalogue/DBTaskCore.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace {

const wchar_t kVariableQuery[] = L"SELECT Value FROM VariableTable WHERE Name = ?";

// The value of the setting, or false without its row.
bool ReadSetting(IVxTinyDB* pDB, const wchar_t* wzName, std::wstring& value) {
  catops::ReadView view(pDB);
  if (view.Read(kVariableQuery, {VxSqlValue(wzName)}) <= 0) return false;
  value = view.Text(0, L"Value");
  return true;
}

// A setting without a row counts as 1, so both stages of the check run until a flag has been
// stored.
int32_t ReadFlag(IVxTinyDB* pDB, const wchar_t* wzName) {
  std::wstring value;
  return ReadSetting(pDB, wzName, value) ? xqs::WStrToInt(value) : 1;
}

// Updates the setting's row or inserts it; the result of the write.
HRESULT WriteSetting(IVxTinyDB* pDB, const wchar_t* wzName, const VxSqlValue& value) {
  // The lookup and the write it selects share one operation, so no other worker can add the same
  // name between them.
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return operation.status();
  HRESULT hr;
  if (CDBTaskCore::isAlreadyExist(pDB, L"VariableTable", L"Name = ?", {VxSqlValue(wzName)}))
    hr = pDB->WriteSQLCommand("UPDATE VariableTable SET Value = ? WHERE Name = ?", {value, VxSqlValue(wzName)});
  else
    hr = pDB->WriteSQLCommand("INSERT INTO VariableTable(Name,Value) values (?, ?)", {VxSqlValue(wzName), value});
  if (hr != S_OK) return hr;
  return operation.Apply();
}

// The folder the rule of earlier versions recorded: the first occurrence of
// the file name taken out, wherever it stood. Read, never written.
std::wstring EarlierFolderOf(const std::wstring& dbPath) {
  const size_t slash = dbPath.rfind(L'/');
  if (slash == std::wstring::npos) return dbPath;
  // For "/p/a.db" this gives "/p/". For "/p/a.db/a.db" the first match is the folder's name, so it
  // gives "/p//a.db".
  return xqs::replaceString(dbPath, dbPath.substr(slash + 1), L"", 1);
}

bool IsDirectory(const std::wstring& path) {
  std::string utf8;
  // stat takes a byte path, so the text is converted first; a path that is empty or cannot be
  // converted counts as no directory.
  if (!VxWideToUtf8(path.data(), path.size(), utf8) || utf8.empty()) return false;
  struct stat info {};
  return stat(utf8.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `path` with the prefix `from` replaced by `to`; false when it does not
// start with it (paths are compared byte for byte, from their start).
bool Rebase(const std::wstring& path, const std::wstring& from, const std::wstring& to, std::wstring& out) {
  // An empty prefix would match every path, so it is refused. Callers pass `from` with a closing
  // slash; without it "/ab/x" would pass for a path under "/a".
  if (from.empty() || path.compare(0, from.size(), from) != 0) return false;
  out = to + path.substr(from.size());
  return true;
}

// The root's location seen from the catalogue folder: each leading ".."
// climbs one level out of it.
std::wstring ResolveRoot(const std::wstring& folder, const std::wstring& relative) {
  std::vector<std::wstring> base = xqs::split(folder);
  std::vector<std::wstring> rel = xqs::split(relative);
  size_t first = 0;
  while (first < rel.size() && rel[first].find(L"..") != std::wstring::npos) {
    ++first;
    // Climbing past the top has no further effect. With folder parts p, q and relative parts "..",
    // r, one pop leaves p and the result is "/p/r/".
    if (!base.empty()) base.pop_back();
  }
  std::wstring path;
  for (const std::wstring& part : base) path += part + L"/";
  for (size_t i = first; i < rel.size(); ++i) path += rel[i] + L"/";
  // The result starts and ends with a slash, and no parts at all give "/". RelocateSources relies
  // on the closing slash when it puts this text in front of the rest of a path.
  if (path.empty() || path[0] != L'/') path.insert(0, L"/");
  return path;
}

struct IdPath {
  int32_t id;
  std::wstring path;
};

// Carries no data; it only leaves the nested loops at once, so that CheckDBPathChanged can return
// 1 before Apply.
class WriteFailed {};

void WriteOrThrow(IVxTinyDB* pDB, const char* szSQL, const VxSqlArgs& args) {
  if (pDB->WriteSQLCommand(szSQL, args) != S_OK) throw WriteFailed();
}

// Root folders, their folders and files, and the edited caches. False when
// the catalogue has no root folder.
bool RelocateSources(IVxTinyDB* pDB, const std::wstring& folder, const std::wstring& previous,
                     std::unique_ptr<FacePathUpdateList>& pMoved) {
  catops::ReadView roots(pDB);
  // A failed read and an empty table are treated alike, and the false answer also makes the caller
  // skip the preview caches.
  if (roots.Read(L"SELECT id_local, AbsolutePath, RelPathFromDB, RelPathFromDB IS NULL AS Cleared FROM RootFolder") <= 0)
    return false;
  // Folders are grouped by root id and files by folder id up front, so the loop over the roots
  // needs no query per folder. Indexing with an id that has no rows just yields an empty list.
  std::map<int32_t, std::vector<IdPath>> foldersOfRoot, filesOfFolder;
  {
    catops::ReadView rows(pDB);
    for (int32_t r = 0, n = rows.Read(L"SELECT id_local, AbsFolderPath, RootFolderID FROM Folder"); r < n; ++r)
      foldersOfRoot[rows.Int(r, L"RootFolderID")].push_back({rows.Int(r, L"id_local"), rows.Text(r, L"AbsFolderPath")});
    for (int32_t r = 0, n = rows.Read(L"SELECT id_local, RobustRepresentation, FolderID FROM File"); r < n; ++r)
      filesOfFolder[rows.Int(r, L"FolderID")].push_back(
          {rows.Int(r, L"id_local"), rows.Text(r, L"RobustRepresentation")});
  }
  for (int32_t r = 0; r < roots.Rows(); ++r) {
    // A root whose relative location was lost is not guessed again: its
    // cleared path would otherwise read as the catalogue folder itself.
    if (roots.Int(r, L"Cleared")) continue;
    const int32_t nRoot = roots.Int(r, L"id_local");
    const std::wstring oldRoot = roots.Text(r, L"AbsolutePath");
    const std::wstring newRoot = ResolveRoot(folder, roots.Text(r, L"RelPathFromDB"));
    // A root is only pointed at a directory that exists on disk. Otherwise its relative path
    // becomes NULL, and the Cleared test above skips the root in later checks.
    if (!IsDirectory(newRoot)) {
      WriteOrThrow(pDB, "UPDATE RootFolder SET RelPathFromDB = NULL WHERE id_local = ?", {VxSqlValue(nRoot)});
      continue;
    }
    // The texts must match exactly, and newRoot ends in a slash, so a root stored without one is
    // rewritten too.
    if (newRoot == oldRoot) continue;
    WriteOrThrow(pDB, "UPDATE RootFolder SET AbsolutePath = ? WHERE id_local = ?",
                 {VxSqlValue(newRoot), VxSqlValue(nRoot)});
    const std::wstring from = xqs::appendSlash(oldRoot);
    for (const IdPath& f : foldersOfRoot[nRoot]) {
      std::wstring newFolder;
      // The slash is added before matching so that a folder equal to the root itself still starts
      // with `from`. Folders outside the old root keep their path.
      if (Rebase(xqs::appendSlash(f.path), from, newRoot, newFolder))
        WriteOrThrow(pDB, "UPDATE Folder SET AbsFolderPath = ? WHERE id_local = ?",
                     {VxSqlValue(newFolder), VxSqlValue(f.id)});
      for (const IdPath& file : filesOfFolder[f.id]) {
        std::wstring newFile;
        if (!Rebase(file.path, from, newRoot, newFile)) continue;
        WriteOrThrow(pDB, "UPDATE File SET RobustRepresentation = ? WHERE id_local = ?",
                     {VxSqlValue(newFile), VxSqlValue(file.id)});
        // Created at the first moved file, so a null pMoved means that no file path changed. Each
        // entry holds the new path first, then the old one.
        if (!pMoved) pMoved.reset(new FacePathUpdateList());
        pMoved->emplace_back(newFile, file.path);
      }
    }
  }
  // An edited cache moves with the catalogue when it lies in the folder
  // recorded before. When the present folder lies inside that one (a record
  // of "/"), a cache already inside the present folder is where it belongs.
  const std::wstring from = xqs::appendSlash(previous);
  const bool bInsideRecorded = vxops::StartsWith(folder, from);
  catops::ReadView caches(pDB);
  for (int32_t r = 0, n = caches.Read(L"SELECT id_local, Path FROM EditedCache"); r < n; ++r) {
    const std::wstring path = caches.Text(r, L"Path");
    // With "/" recorded and the present folder "/c/", the cache "/c/e.jpg" stays; without this
    // test it would become "/c/c/e.jpg".
    if (bInsideRecorded && vxops::StartsWith(path, folder)) continue;
    std::wstring newPath;
    if (Rebase(path, from, folder, newPath))
      WriteOrThrow(pDB, "UPDATE EditedCache SET Path = ? WHERE id_local = ?",
                   {VxSqlValue(newPath), VxSqlValue(caches.Int(r, L"id_local"))});
  }
  return true;
}

void RebasePreviewCaches(IVxTinyDB* pDB, const std::wstring& folder, const std::wstring& baseName) {
  const std::wstring cacheFolder = xqs::pathJoin(folder, baseName + L"_cache");
  catops::ReadView caches(pDB);
  for (int32_t r = 0, n = caches.Read(L"SELECT id_local, DataPath FROM PreviewCache"); r < n; ++r) {
    const std::wstring path = caches.Text(r, L"DataPath");
    const size_t slash = path.rfind(L'/');
    // Only the last part of the stored path survives. In folder "/c/" with base name "cat",
    // "/old/x_cache/12.bin" becomes "/c/cat_cache/12.bin". The row changes; no file is moved or
    // looked for.
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    WriteOrThrow(pDB, "UPDATE PreviewCache SET DataPath = ? WHERE id_local = ?",
                 {VxSqlValue(xqs::pathJoin(cacheFolder, name)), VxSqlValue(caches.Int(r, L"id_local"))});
  }
}

}  // namespace

int CLocationTasks::CheckDBPathChanged(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  IVxTinyDB* pDB = p->pDB;
  if (!pDB) return 0;
  wchar_t buffer[VXDB_PATH_CHARS] = {};
  pDB->GetDBPath(buffer);
  const std::wstring dbPath = buffer;
  const size_t slash = dbPath.rfind(L'/');
  const std::wstring fileName = slash == std::wstring::npos ? dbPath : dbPath.substr(slash + 1);
  const size_t dot = fileName.rfind(L'.');
  const std::wstring baseName = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
  const std::wstring folder = vxCatalogueFolderOf(dbPath);

  // The record and every rewrite are kept together or not at all.
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return 1;
  std::wstring previous;
  const bool bRecorded = ReadSetting(pDB, L"PREV_DB_PATH", previous);
  // A record in either form counts as unmoved, so a catalogue last recorded by the earlier rule
  // does not trigger a relocation.
  if (bRecorded && (previous == folder || previous == EarlierFolderOf(dbPath))) {
    dprintf("[CheckDBPathChanged] Path is not changed");
    // A record of the earlier rule is brought to the present one.
    if (previous != folder &&
        pDB->WriteSQLCommand("UPDATE VariableTable SET Value = ? WHERE Name = 'PREV_DB_PATH'", {VxSqlValue(folder)}) ==
            S_OK)
      operation.Apply();
    // This is a success even if the record could not be brought to the present form, since the
    // earlier form is accepted again next time.
    return 0;
  }
  // Without a record there is no earlier folder. The catalogue's own file path takes its place,
  // and as no cache lies beneath a file, the edited caches keep their paths.
  if (!bRecorded) previous = dbPath;
  std::unique_ptr<FacePathUpdateList> pMoved;
  try {
    // The new folder is recorded before the paths are rewritten, yet it lasts only if they
    // succeed, because Apply comes after both.
    if (bRecorded)
      WriteOrThrow(pDB, "UPDATE VariableTable SET Value = ? WHERE Name = 'PREV_DB_PATH'", {VxSqlValue(folder)});
    else
      WriteOrThrow(pDB, "INSERT INTO VariableTable(Name,Value) values ('PREV_DB_PATH', ?)", {VxSqlValue(folder)});
    const int32_t nCheckSource = ReadFlag(pDB, L"CHECK_SOURCE");
    dprintf("[CheckDBPathChanged] nCheckSource = %d", nCheckSource);
    // Stays true when the source stage is switched off, so preview caches can still be rebased.
    // Any CHECK_SOURCE but 0 runs its stage, while CHECK_CACHE must be exactly 1.
    bool bRoots = true;
    if (nCheckSource != 0) bRoots = RelocateSources(pDB, folder, previous, pMoved);
    if (bRoots) {
      const int32_t nCheckCache = ReadFlag(pDB, L"CHECK_CACHE");
      dprintf("[CheckDBPathChanged] nCheckCache = %d", nCheckCache);
      if (nCheckCache == 1) RebasePreviewCaches(pDB, folder, baseName);
    }
  } catch (const WriteFailed&) {
    dprintf("[CheckDBPathChanged] a write failed; nothing of the check is kept");
    return 1;
  } catch (const std::bad_alloc&) {
    dprintf("[CheckDBPathChanged] err! can not create vector<FacePathUpdateInfo>");
    return 2;
  }
  if (operation.Apply() != S_OK) return 1;
  // Handed over only after Apply succeeded, so the caller hears of no move that was not stored.
  if (pMoved) p->ulResult = reinterpret_cast<uintptr_t>(pMoved.release());
  return 0;
}

void CLocationTasks::updateCheckSourceFlag(IVxTinyDB* pDB, uint8_t nFlag) {
  if (pDB) WriteSetting(pDB, L"CHECK_SOURCE", VxSqlValue(static_cast<int>(nFlag)));
}

void CLocationTasks::updateCheckCacheFlag(IVxTinyDB* pDB, uint8_t nFlag) {
  if (pDB) WriteSetting(pDB, L"CHECK_CACHE", VxSqlValue(static_cast<int>(nFlag)));
}

int CLocationTasks::SetCheckSourceCacheFlag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<uint8_t, uint8_t>>(p);
  if (!pIn) return 0;
  updateCheckSourceFlag(p->pDB, pIn->v1);
  updateCheckCacheFlag(p->pDB, pIn->v2);
  return 0;
}

int CLocationTasks::GetBackupDBPath(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  std::wstring value;
  // A missing row leaves ulResult untouched and still returns 0, so the return code alone does not
  // tell whether a path was found.
  if (!ReadSetting(p->pDB, L"DB_BACKUP_PATH", value)) return 0;
  return catops::Answer(p, new (std::nothrow) vx_tuple<std::wstring>(value));
}

int CLocationTasks::UpdateBackupDBPath(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  if (p->pDB && pIn) WriteSetting(p->pDB, L"DB_BACKUP_PATH", VxSqlValue(pIn->v1));
  return 0;
}

int CLocationTasks::CopyBackupPath(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  std::wstring value;
  // Without a row in the source catalogue nothing is written, and the export catalogue keeps the
  // value it has.
  if (p->pExportDB && ReadSetting(p->pDB, L"DB_BACKUP_PATH", value))
    WriteSetting(p->pExportDB, L"DB_BACKUP_PATH", VxSqlValue(value));
  return 0;
}
