// Merging another face database "Selvan.fdb" into the engine's own: its
// folders, photos, persons, groups and faces become new records here, the
// references between them translated to the ids the copies received.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"

namespace face {
inline namespace VX_FACE_NS {

namespace facemerge {

inline constexpr int kOtherBusyTimeoutMs = 60000;

// A copied column; `map` names the translation of a reference (0 none,
// else 1 folder, 2 photo, 3 group, 4 person).
struct CopiedColumn {
  const char* name;
  int map;
};

inline constexpr CopiedColumn kFolderColumns[] = {{"folder_name", 0}};
inline constexpr CopiedColumn kPhotoColumns[] = {{"folder_id", 1},    {"photo_name", 0}, {"photo_width", 0},
                                                 {"photo_height", 0}, {"face_count", 0}, {"photo_time", 0},
                                                 {"photo_score", 0}};
inline constexpr CopiedColumn kPersonColumns[] = {
    {"is_used", 0}, {"person_name", 0}, {"description", 0}, {"birthday", 0}};
inline constexpr CopiedColumn kGroupColumns[] = {
    {"face_cnt", 0},           {"group_type", 0},           {"group_order", 0},          {"group_start_date", 0},
    {"group_end_date", 0},     {"is_used", 0},              {"group_variance", 0},       {"top1_guess_person_id", 0},
    {"top1_guess_score", 0},   {"top2_guess_person_id", 0}, {"top2_guess_score", 0},     {"top3_guess_person_id", 0},
    {"top3_guess_score", 0},   {"top4_guess_person_id", 0}, {"top4_guess_score", 0}};
inline constexpr CopiedColumn kFaceColumns[] = {
    {"folder_id", 1},  {"photo_id", 2},  {"group_id", 3},      {"order_in_group", 0}, {"person_id", 4},
    {"face_left", 0},  {"face_top", 0},  {"face_right", 0},    {"face_bottom", 0},    {"face_pose", 0},
    {"face_neighbor", 0}, {"importance", 0}, {"representative", 0}};

// The maps a copier translates with, by the numbers above.
using Maps = const std::vector<ID_Map>* const[5];

template <size_t N>
const CopiedColumn* FindColumn(const CopiedColumn (&columns)[N], const char* name) {
  for (const CopiedColumn& column : columns)
    if (std::string(column.name) == name) return &column;
  return nullptr;
}

}  // namespace facemerge

std::string CFaceRecog::ToValidID(const char* value, const std::vector<ID_Map>& map) {
  if (!value) return "-1";
  const long long number = std::strtoll(value, nullptr, 10);
  if (number < 0) return value;
  if (number <= INT32_MAX)
    for (const ID_Map& entry : map)
      if (entry.nOldID == number) return std::to_string(entry.nNewID);
  return "-1";
}

bool CFaceRecog::InsertRecordsIntoDatabase(const std::vector<InsertRow>& rows, std::vector<ID_Map>* map) {
  HeldDB db(*this);
  if (!db) return false;
  const bool begun = db->execDML("BEGIN TRANSACTION") == 0;
  bool done = begun;
  for (size_t i = 0; done && i < rows.size(); ++i) {
    done = RunInsertCommand(*db, rows[i].table, rows[i].pairs) == 0;
    if (done && map) map->push_back({rows[i].nOldID, static_cast<int32_t>(db->lastRowId())});
  }
  if (done) done = db->execDML("END TRANSACTION") == 0;
  if (begun && !done) db->execDML("ROLLBACK");
  return done;
}

namespace facemerge {

// Reads every row of `table` in the other database into inserts of its
// copied columns, references translated; false when the table cannot be
// looked for or read. An absent table gives no rows.
template <size_t N>
bool ReadRows(CppSQLite3DB& other, const char* table, const CopiedColumn (&columns)[N], Maps maps,
              std::vector<InsertRow>& rows) {
  bool exists = false;
  if (other.tableExists(exists, table) != 0) return false;
  if (!exists) return true;
  CppSQLite3Buffer sql;
  CppSQLite3Query query;
  const char* text = sql.format(schema::kMergeSelectAll, table);
  if (!text || other.execQuery(query, text) != 0) return false;
  const int fields = query.numFields();
  for (; !query.eof(); query.nextRow()) {
    InsertRow row;
    row.table = table;
    for (int f = 0; f < fields; ++f) {
      const CopiedColumn* column = FindColumn(columns, query.fieldName(f));
      if (!column || query.fieldIsNull(f)) continue;
      const char* value = query.fieldValue(f);
      row.pairs.emplace_back(column->name,
                             column->map ? CFaceRecog::ToValidID(value, *maps[column->map]) : std::string(value));
    }
    row.nOldID = query.getIntField("id", 0);
    if (!row.pairs.empty()) rows.push_back(std::move(row));
  }
  // Finished before this database is written: a statement left open on the
  // other connection would hold its read lock (the same file when a folder
  // is merged into itself).
  query.finalize();
  return true;
}

}  // namespace facemerge

bool CFaceRecog::InsertSVFolder(CppSQLite3DB& other, std::vector<ID_Map>& folders) {
  std::vector<InsertRow> rows;
  facemerge::Maps maps = {};
  return facemerge::ReadRows(other, "SV_folder", facemerge::kFolderColumns, maps, rows) &&
         InsertRecordsIntoDatabase(rows, &folders);
}

bool CFaceRecog::InsertSVPhoto(CppSQLite3DB& other, std::vector<ID_Map>& photos, const std::vector<ID_Map>& folders) {
  std::vector<InsertRow> rows;
  facemerge::Maps maps = {nullptr, &folders};
  return facemerge::ReadRows(other, "SV_photo", facemerge::kPhotoColumns, maps, rows) &&
         InsertRecordsIntoDatabase(rows, &photos);
}

bool CFaceRecog::InsertSVPerson(CppSQLite3DB& other, std::vector<ID_Map>& persons) {
  std::vector<InsertRow> rows;
  facemerge::Maps maps = {};
  return facemerge::ReadRows(other, "SV_person", facemerge::kPersonColumns, maps, rows) &&
         InsertRecordsIntoDatabase(rows, &persons);
}

bool CFaceRecog::InsertSVGroup(CppSQLite3DB& other, std::vector<ID_Map>& groups) {
  std::vector<InsertRow> rows;
  facemerge::Maps maps = {};
  return facemerge::ReadRows(other, "SV_group", facemerge::kGroupColumns, maps, rows) &&
         InsertRecordsIntoDatabase(rows, &groups);
}

bool CFaceRecog::InsertSVFace(CppSQLite3DB& other, const std::vector<ID_Map>& folders,
                              const std::vector<ID_Map>& photos, const std::vector<ID_Map>& groups,
                              const std::vector<ID_Map>& persons) {
  std::vector<InsertRow> rows;
  facemerge::Maps maps = {nullptr, &folders, &photos, &groups, &persons};
  return facemerge::ReadRows(other, "SV_face", facemerge::kFaceColumns, maps, rows) &&
         InsertRecordsIntoDatabase(rows, nullptr);
}

HRESULT CFaceRecog::SyncDataBase(const char* path) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SyncDataBase: %s", path ? path : "");
    // A missing path would be read through null; an empty one names the
    // root folder ("/Selvan.fdb").
    if (!path) return E_FAIL;
    std::string file = path;
    if (file.empty() || file.back() != '/') file += "/";
    file += schema::kDatabaseFileName;
    FILE* probe = std::fopen(file.c_str(), "r");
    if (!probe) return E_FAIL;
    std::fclose(probe);

    CppSQLite3DB other;
    other.setBusyTimeout(facemerge::kOtherBusyTimeoutMs);
    if (other.open(file.c_str()) != 0) {
      other.close();
      return E_FAIL;
    }
    std::vector<ID_Map> folders, photos, persons, groups;
    const bool done = InsertSVFolder(other, folders) && InsertSVPhoto(other, photos, folders) &&
                      InsertSVPerson(other, persons) && InsertSVGroup(other, groups) &&
                      InsertSVFace(other, folders, photos, groups, persons);
    other.close();
    return done ? S_OK : E_FAIL;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
