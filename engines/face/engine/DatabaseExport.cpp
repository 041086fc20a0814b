// Exporting the face records of chosen photos into a new face database
// "Selvan.fdb" in a folder: their folders, the photos, the persons and
// groups their faces refer to and the faces, each row with its own id; then
// the groups inside the new file are recounted, retyped and reordered.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "face/base/BoundStatement.h"
#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/engine/Maintenance.h"

namespace face {
inline namespace VX_FACE_NS {

namespace faceexport {

inline constexpr HRESULT kNoSpace = static_cast<HRESULT>(0x80004004u);
inline constexpr int kDone = 0;
inline constexpr int kNoRoom = 1;
inline constexpr int kFailed = 2;
// Rows between two space checks inside a table.
inline constexpr int kRowsPerSpaceCheck = 500;

// Runs `sql` on `file` with the ints bound as ?1, ?2, ...: a row's first
// column into `value` when one is given; true when it ran.
bool RunBound(CppSQLite3DB& file, const char* sql, std::initializer_list<int> values, int* value = nullptr) {
  sqlite3_stmt* statement = nullptr;
  if (file.compile(&statement, sql) != 0) return false;
  int index = 1;
  bool done = true;
  for (const int v : values) done = done && sqlite3_bind_int(statement, index++, v) == SQLITE_OK;
  if (done) {
    const int step = sqlite3_step(statement);
    done = step == SQLITE_DONE || step == SQLITE_ROW;
    if (done && value) {
      done = step == SQLITE_ROW;
      if (done) *value = sqlite3_column_int(statement, 0);
    }
  }
  sqlite3_finalize(statement);
  return done;
}

// Whether `target` names the file at `live`: the same file when it exists,
// else the same path.
bool SameFile(const std::string& target, const char* live) {
  if (!live || !*live) return false;
  struct stat a {}, b {};
  if (stat(target.c_str(), &a) == 0 && stat(live, &b) == 0) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  return target == live;
}

}  // namespace faceexport

int (*CFaceRecog::s_exportStatvfs)(const char* path, struct statvfs* info) = &::statvfs;

bool CFaceRecog::IsEnoughDiskSpaceToExport(const char* folder) {
  struct statvfs info {};
  if (!folder || !s_exportStatvfs || s_exportStatvfs(folder, &info) != 0) return false;
  // All free blocks times the preferred block size, as the analysis run
  // counts them.
  const uint64_t freeBytes = static_cast<uint64_t>(info.f_bfree) * static_cast<uint64_t>(info.f_bsize);
  return freeBytes >= kFaceDbExportMinFreeBytes;
}

std::string CFaceRecog::PreparePhotoIDStrings(const int* ids, int count) {
  std::string list;
  // A missing id array would be read through null: no ids.
  if (!ids) return list;
  for (int i = 0; i < count; ++i) {
    if (i) list += ",";
    list += std::to_string(ids[i]);
  }
  return list;
}

int CFaceRecog::ExportRecordIntoTable(CppSQLite3DB& file, CppSQLite3Query& row, const char* table) {
  ColumnValues pairs;
  const int fields = row.numFields();
  for (int f = 0; f < fields; ++f) {
    if (row.fieldIsNull(f)) continue;
    const char* value = row.fieldValue(f);
    pairs.emplace_back(row.fieldName(f), value ? value : "");
  }
  return RunInsertCommand(file, table, pairs);
}

int CFaceRecog::ExportTable(CppSQLite3DB& file, const char* folder, const char* table, const char* sql,
                            const std::string& ids) {
  HeldDB db(*this);
  if (!db) return faceexport::kFailed;
  int state = faceexport::kDone;
  {
    BoundStatement query(*db, sql);
    CppSQLite3Query rows;
    if (query.Text(1, JsonIdArray(ids)).Query(rows) != 0) {
      rows.finalize();
      state = faceexport::kFailed;
    } else {
      file.execDML("BEGIN TRANSACTION");
      bool insertFailed = false;
      for (int count = 0; !rows.eof(); rows.nextRow()) {
        if (count > faceexport::kRowsPerSpaceCheck) {
          if (!IsEnoughDiskSpaceToExport(folder)) {
            state = faceexport::kNoRoom;
            break;
          }
          count = 0;
        }
        if (ExportRecordIntoTable(file, rows, table) != 0) {
          insertFailed = true;
          state = faceexport::kFailed;
          break;
        }
        ++count;
      }
      rows.finalize();
      file.execDML(insertFailed ? "ROLLBACK" : "END TRANSACTION");
    }
  }
  return state;
}

int CFaceRecog::ExportSVFolder(CppSQLite3DB& file, const char* folder, const std::string& ids) {
  return ExportTable(file, folder, "SV_folder", schema::kExportFolders, ids);
}

int CFaceRecog::ExportSVPhoto(CppSQLite3DB& file, const char* folder, const std::string& ids) {
  return ExportTable(file, folder, "SV_photo", schema::kExportPhotos, ids);
}

int CFaceRecog::ExportSVPerson(CppSQLite3DB& file, const char* folder, const std::string& ids) {
  return ExportTable(file, folder, "SV_person", schema::kExportPersons, ids);
}

int CFaceRecog::ExportSVGroup(CppSQLite3DB& file, const char* folder, const std::string& ids) {
  return ExportTable(file, folder, "SV_group", schema::kExportGroups, ids);
}

int CFaceRecog::ExportSVFace(CppSQLite3DB& file, const char* folder, const std::string& ids) {
  return ExportTable(file, folder, "SV_face", schema::kExportFaces, ids);
}

int CFaceRecog::LoadExportGroupSortByFaceCnt(CppSQLite3DB& file, FR_GroupType type, std::vector<int>& ids) {
  sqlite3_stmt* statement = nullptr;
  int result = file.compile(&statement, schema::kExportGroupsOfType);
  if (result != 0) return result;
  result = sqlite3_bind_int(statement, 1, type);
  while (result == SQLITE_OK) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW)
      ids.push_back(sqlite3_column_int(statement, 0));
    else
      result = step == SQLITE_DONE ? SQLITE_OK : step;
    if (step != SQLITE_ROW) break;
  }
  sqlite3_finalize(statement);
  return result;
}

int CFaceRecog::UpdateExportGroupStatus(CppSQLite3DB& file) {
  std::vector<int> groups;
  {
    CppSQLite3Query rows;
    if (file.execQuery(rows, schema::kExportGroupIds) != 0) return faceexport::kFailed;
    for (; !rows.eof(); rows.nextRow()) groups.push_back(rows.getIntField(0));
    rows.finalize();
  }
  for (const int id : groups) {
    int faces = 0;
    if (!faceexport::RunBound(file, schema::kExportCountGroupFaces, {id}, &faces) ||
        !faceexport::RunBound(file, schema::kExportSetGroupFaceCount, {faces, id}))
      return faceexport::kFailed;
    const int type = faces <= 1 ? FR_UnGroup : FR_Group_Normal;
    if (!faceexport::RunBound(file, schema::kExportSetGroupType, {type, FR_UnImportant, id}))
      return faceexport::kFailed;
  }
  std::vector<int> order;
  for (const FR_GroupType type : {FR_Group_Normal, FR_UnGroup, FR_UnImportant})
    if (LoadExportGroupSortByFaceCnt(file, type, order) != 0) return faceexport::kFailed;
  for (size_t i = 0; i < order.size(); ++i)
    if (!faceexport::RunBound(file, schema::kExportSetGroupOrder, {static_cast<int>(i), order[i]}))
      return faceexport::kFailed;
  return faceexport::kDone;
}

HRESULT CFaceRecog::ExportDatabase(const char* folder, const int* photoIds, int amount) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("ExportDatabase: folder=%s, p_photo_ids=%d photo_amount=%d", folder ? folder : "",
                 static_cast<int>(reinterpret_cast<uintptr_t>(photoIds)), amount);
    if (!folder || !photoIds || amount < 0) return E_FAIL;
    DIR* dir = opendir(folder);
    if (!dir) return E_FAIL;
    closedir(dir);
    // The path is refused past 255 bytes, as the database's own; and never
    // names the engine's open database, which the deletion would destroy.
    const std::string path = DatabasePathOf(folder);
    if (path.empty() || (IsReady() && faceexport::SameFile(path, DBPath()))) return E_FAIL;
    std::remove(path.c_str());
    if (!IsEnoughDiskSpaceToExport(folder)) return faceexport::kNoSpace;

    CppSQLite3DB file;
    if (file.open(path.c_str()) != 0) {
      file.close();
      return E_FAIL;
    }
    file.execDML(kPragmaSynchronousOff);
    file.execDML(kPragmaTempStoreMemory);
    int state = DoCreateDB(&file) ? faceexport::kDone : faceexport::kFailed;
    const std::string ids = PreparePhotoIDStrings(photoIds, amount);
    using Copier = int (CFaceRecog::*)(CppSQLite3DB&, const char*, const std::string&);
    for (const Copier copier : {&CFaceRecog::ExportSVFolder, &CFaceRecog::ExportSVPhoto, &CFaceRecog::ExportSVPerson,
                                &CFaceRecog::ExportSVGroup, &CFaceRecog::ExportSVFace})
      if (state == faceexport::kDone) state = (this->*copier)(file, folder, ids);
    if (state == faceexport::kDone) state = UpdateExportGroupStatus(file);
    file.close();
    if (state == faceexport::kNoRoom) return faceexport::kNoSpace;
    return state == faceexport::kDone ? S_OK : E_FAIL;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
