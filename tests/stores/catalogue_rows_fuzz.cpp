// libFuzzer target: a photo catalogue the catalogue's database layer made
// (its schema and version rows) with a root folder, a folder tree three deep
// and a few images and virtual copies, its rows mutated as the input says
// (RowMutations.h), then the catalogue operations that read folders and
// images on it, as the module's workers run them: the disks, root folders,
// folder lists and records, parents, roots and leaves, the image ids by
// folder and the folders by image, and a virtual copy of each image (which
// reads the copies' names to number the new one).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RowMutations.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "tinydb/VxTinyDB.h"

namespace {

typedef vx_tuple<int32_t> IdInput;
typedef vx_tuple<std::wstring> TextInput;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

constexpr const char* kRows[] = {
    "INSERT INTO RootFolder (id_local, AbsolutePath, Name, RelPathFromDB) VALUES (1, '/photos/', 'photos', '../photos/')",
    "INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) VALUES "
    "(2, '', 0, '/photos/', 1), (3, 'a/', 1, '/photos/a/', 1), (4, 'a/b/', 2, '/photos/a/b/', 1), "
    "(5, 'c/', 1, '/photos/c/', 1)",
    "INSERT INTO File (id_local, FileName, FileExtension, RobustRepresentation, FolderID) VALUES "
    "(6, 'one', 'jpg', 'one.jpg', 3), (7, 'two', 'png', 'two.png', 4), (8, 'three', 'jpg', 'three.jpg', 5)",
    "INSERT INTO Image (id_local, FileID, MasterID, Orientation, Rating, CopyName) VALUES "
    "(9, 6, 0, 1, 3, NULL), (10, 7, 0, 6, 0, NULL), (11, 6, 9, 1, 0, 'Virtual Copy 1'), "
    "(12, 6, 9, 1, 0, 'Virtual Copy 2'), (13, 8, 0, 1, 5, NULL)",
};

// The catalogue the database layer makes, with the rows above, as bytes.
const std::string& Seed() {
  static const std::string seed = [] {
    const std::string path = storerows::Folder("catalogue-rows-fuzz") + "/seed.db";
    {
      CVxTinyDB db;
      if (db.CreateDatabase(Wide(path).c_str(), VXDB_KIND_PHOTO) != S_OK) std::abort();
      for (const char* sql : kRows)
        if (db.WriteSQLCommand(sql) != S_OK) std::abort();
      db.EndTransaction();
      db.CloseDatabase();
    }
    return storerows::ReadWhole(path);
  }();
  return seed;
}

// Runs one operation with `input` (may be null) and answers what it left in
// the parameter record.
template <class In>
uintptr_t RunCode(IVxTinyDB* db, int (*operation)(unsigned long), In* input) {
  DBTaskParam param{};
  param.pDB = db;
  param.pInput = input;
  operation(reinterpret_cast<unsigned long>(&param));
  return param.ulResult;
}

// The same for an operation whose answer is an object it allocated, which
// the caller then owns.
template <class Answer, class In>
std::unique_ptr<Answer> Run(IVxTinyDB* db, int (*operation)(unsigned long), In* input) {
  return std::unique_ptr<Answer>(reinterpret_cast<Answer*>(RunCode(db, operation, input)));
}

void ReadAll(IVxTinyDB* db, const std::vector<int32_t>& folders, const std::vector<int32_t>& images) {
  Run<std::map<std::wstring, bool>, void>(db, &CDBTaskImp::GetDiskList, nullptr);
  Run<std::vector<int32_t>, void>(db, &CDBTaskImp::GetAllFolderIDList, nullptr);
  Run<std::vector<int32_t>, void>(db, &CDBTaskImp::GetAllImageID, nullptr);
  for (const wchar_t* disk : {L"", L"/", L"photos"}) {
    TextInput in(disk);
    Run<std::vector<FolderInfo>>(db, &CDBTaskImp::GetRootFolderList, &in);
  }
  std::wstring list = L"(";
  for (int32_t id : folders) {
    list += (list.size() > 1 ? L"," : L"") + std::to_wstring(id);
    IdInput in(id);
    Run<std::vector<FolderInfo>>(db, &CDBTaskImp::GetFolderList, &in);
    Run<FolderInfo>(db, &CDBTaskImp::GetFolderInfo, &in);
    Run<IdInput>(db, &CDBTaskImp::GetRootFolderID, &in);
    Run<IdInput>(db, &CDBTaskImp::GetParentFolderID, &in);
    RunCode(db, &CDBTaskImp::IsLeafFolder, &in);
    Run<std::vector<int32_t>>(db, &CDBTaskImp::SearchAllImageIDsByRootFolderID, &in);
    RunCode(db, &CDBTaskImp::GetImagesCountByFolderID, &in);
    TextInput one(L"(" + std::to_wstring(id) + L")");
    Run<std::vector<int32_t>>(db, &CDBTaskImp::SearchImageIDsByFolderID, &one);
  }
  list += L")";
  {
    TextInput in(list);
    if (auto infos = Run<std::vector<FolderInfo*>>(db, &CDBTaskImp::GetFolderInfos, &in))
      for (FolderInfo* info : *infos) delete info;
    if (IDMapList* map = reinterpret_cast<IDMapList*>(RunCode(db, &CDBTaskImp::SearchImageIDsByFolderIDs, &in)))
      CSqlBuilders::deleteIDtoMapList(map);
  }
  std::wstring imageList = L"(";
  for (int32_t id : images) {
    imageList += (imageList.size() > 1 ? L"," : L"") + std::to_wstring(id);
    IdInput in(id);
    Run<IdInput>(db, &CDBTaskImp::GetFolderIDByImageID, &in);
    Run<TextInput>(db, &CDBTaskImp::GetImageProjectFolder, &in);
    vx_tuple<int32_t, bool> copy(id, false);
    Run<vx_tuple<int32_t, int32_t>>(db, &CDBTaskImp::AddImageVirtualCopy, &copy);
  }
  imageList += L")";
  TextInput in(imageList);
  Run<std::map<int32_t, int32_t>>(db, &CDBTaskImp::GetFolderIDByImageIDs, &in);
}

// The ids a query of the file gives, read with a plain connection.
std::vector<int32_t> Ids(const std::string& path, const char* sql) {
  std::vector<int32_t> ids;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string path = storerows::Folder("catalogue-rows-fuzz") + "/Lib.db";
  storerows::WriteWhole(path, Seed());
  storerows::Input in(data, size);
  storerows::MutateRows(path, in);
  // The ids the rows hold now, and ids no row has.
  std::vector<int32_t> folders = Ids(path, "SELECT id_local FROM Folder ORDER BY id_local LIMIT 6");
  std::vector<int32_t> images = Ids(path, "SELECT id_local FROM Image ORDER BY id_local LIMIT 6");
  for (int32_t none : {0, -1, 2147483647}) {
    folders.push_back(none);
    images.push_back(none);
  }
  CVxTinyDB db;
  if (db.OpenDatabase(Wide(path).c_str()) != S_OK) return 0;
  db.BeginTransaction();
  ReadAll(&db, folders, images);
  db.CloseDatabase();
  return 0;
}
