// The face database "Selvan.fdb" of the engine object: opening (with the
// feature cache beside it), the schema check and the upgrade of older
// files, creation, dropping, emptying and the clean-up statements.
#include <cstdlib>
#include <string>

#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/FaceSchema.h"
#include "face/features/FeatureSelect.h"

namespace face {
inline namespace VX_FACE_NS {

namespace facedb {

// The count the statement `sql` gives with `bind` applied to it; false when
// it cannot be prepared, bound or run.
template <typename Bind>
bool BoundCount(CppSQLite3DB& db, const char* sql, Bind bind, int& count) {
  sqlite3_stmt* statement = nullptr;
  if (db.compile(&statement, sql) != 0) return false;
  bool done = bind(statement) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW;
  if (done) count = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  return done;
}

// The first row's first column as text, when there is a row.
bool FirstText(CppSQLite3DB& db, const char* sql, bool& found, std::string& text) {
  CppSQLite3Query query;
  if (db.execQuery(query, sql) != 0) return false;
  found = !query.eof();
  if (found) text = query.getStringField(0, "");
  query.finalize();
  return true;
}

// The versions of the file this engine reads: the two older ones it
// upgrades and its own.
bool IsKnownVersion(const std::string& version) {
  static constexpr const char* kKnown[] = {"100", "101", "102"};
  for (const char* known : kKnown)
    if (version == known) return true;
  return false;
}

}  // namespace facedb

std::string CFaceRecog::DatabasePathOf(const char* folder) {
  std::string path = PathInFolder(folder, schema::kDatabaseFileName);
  if (path.size() > schema::kMaxDatabasePathBytes) path.clear();
  return path;
}

HRESULT CFaceRecog::InitDataBase(const char* folder) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("InitDataBase: %s", folder ? folder : "");
    if (!folder) return E_FAIL;
    // A path past 255 bytes is refused before anything is stored or opened.
    if (DatabasePathOf(folder).empty() || !SetDBLocation(folder, schema::kDatabaseFileName)) return E_FAIL;
    if (!InitDB()) return E_FAIL;
    HeldDB db(*this);
    if (db) {
      db->execDML(kPragmaSynchronousOff);
      db->execDML(kPragmaTempStoreMemory);
    }
    db.Release();
    if (!CFeatureSelect::g_feature_cache.InitDataBase(folder)) return E_FAIL;
    return S_OK;
  });
}

bool CFaceRecog::IsEmptyDB(bool& isEmpty) {
  HeldDB db(*this);
  if (!db) return false;
  // A damaged file, or one of a version this engine does not know (a newer
  // engine's), is refused before anything is written to it.
  bool checked = false;
  std::string check;
  if (!facedb::FirstText(*db, schema::kQuickCheck, checked, check) || !checked || check != "ok") {
    tq_dprintf("face database damaged: %s", check.c_str());
    return false;
  }
  bool done = false;
  int tables = 0;
  bool hasVersion = false;
  std::string version;
  if (db->execScalar(tables, schema::kCountStatusTable) != 0) {
    done = false;
  } else if (tables == 0) {
    isEmpty = true;
    done = true;
  } else if (!facedb::FirstText(*db, schema::kSelectVersion, hasVersion, version)) {
    done = false;
  } else if (!hasVersion) {
    // Marked as the middle version; the upgrade runs at the next opening.
    static constexpr const char* kMark[] = {schema::kInsertVersion101, schema::kInsertFinish};
    done = RunCheckedTransaction(*db, kMark);
    if (done) isEmpty = false;
  } else if (!facedb::IsKnownVersion(version)) {
    tq_dprintf("face database of an unknown version: %s", version.c_str());
    done = false;
  } else {
    if (version == "100") RunUncheckedTransaction(*db, schema::kUpgradeFrom100);
    if (version == "101") RunUncheckedTransaction(*db, schema::kUpgradeFrom101);
    isEmpty = false;
    done = true;
  }
  return done;
}

bool CFaceRecog::CreateDB() {
  HeldDB db(*this);
  VX_FACE_FATAL_CHECK(db.get() != nullptr);
  return DoCreateDB(db.get());
}

bool CFaceRecog::DoCreateDB(CppSQLite3DB* db) {
  VX_FACE_FATAL_CHECK(db != nullptr);
  return RunCheckedTransaction(*db, schema::kCreateSchema);
}

void CFaceRecog::DropDB() {
  HeldDB db(*this);
  if (!db) return;
  RunUncheckedTransaction(*db, schema::kDropTables);
}

bool CFaceRecog::DeleteDB() {
  HeldDB db(*this);
  if (!db) return false;
  const bool done = RunCheckedTransaction(*db, schema::kDeleteRows);
  return done;
}

HRESULT CFaceRecog::ClearDB() {
  return GuardOperation([&]() -> HRESULT {
    DeleteDB();
    m_fuzzySearch.UpdateCache();
    return S_OK;
  });
}

HRESULT CFaceRecog::ClearFaceCache() {
  return GuardOperation([&]() -> HRESULT {
    CFeatureSelect::g_feature_cache.DeleteDB();
    return S_OK;
  });
}

void CFaceRecog::ClearGroups() {
  HeldDB db(*this);
  if (!db) return;
  static constexpr const char* kUngroup[] = {schema::kUngroupFaces, schema::kDeleteGroups};
  RunUncheckedTransaction(*db, kUngroup);
}

namespace facedb {

void RunAlone(CSQ3BaseDB& handle, const char* sql) {
  HeldDB db(handle);
  if (!db) return;
  db->execDML(sql);
}

}  // namespace facedb

void CFaceRecog::ClearUnUsedFaces() { facedb::RunAlone(*this, schema::kClearUnUsedFaces); }
void CFaceRecog::ClearUnUsedGroups() { facedb::RunAlone(*this, schema::kClearUnUsedGroups); }
void CFaceRecog::ClearUnUsedPersons() { facedb::RunAlone(*this, schema::kClearUnUsedPersons); }
void CFaceRecog::ClearUnUsedNotPersons() { facedb::RunAlone(*this, schema::kClearUnUsedNotPersons); }

// The queue lock is held across the clear and the clean-up (each statement
// takes the database lock after it), so that no action can be run before
// the clean-up and pushed after it.
void CFaceRecog::ResetActionQueue() {
  const auto hold = HoldActionQueue();
  ClearActionQueue();
  ClearUnUsedFaces();
  ClearUnUsedGroups();
  ClearUnUsedPersons();
}

bool CFaceRecog::IsPersonExist(int id) {
  HeldDB db(*this);
  if (!db) return false;
  int count = 0;
  const bool done = facedb::BoundCount(
      *db, schema::kCountPersonById, [id](sqlite3_stmt* s) { return sqlite3_bind_int(s, 1, id); }, count);
  return done && count > 0;
}

bool CFaceRecog::IsPersonExist(const char* name) {
  if (!name) return false;
  HeldDB db(*this);
  if (!db) return false;
  int count = 0;
  const bool done = facedb::BoundCount(
      *db, schema::kCountPersonByName,
      [name](sqlite3_stmt* s) { return sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC); }, count);
  return done && count > 0;
}

bool CFaceRecog::IsFinishSuccessfully() {
  HeldDB db(*this);
  if (!db) return false;
  bool found = false;
  std::string value;
  const bool done = facedb::FirstText(*db, schema::kSelectFinish, found, value);
  db.Release();
  return done && found && std::strtol(value.c_str(), nullptr, 10) != 0;
}

void CFaceRecog::SetFinishSuccessfully(bool finished) {
  facedb::RunAlone(*this, finished ? schema::kSetFinish1 : schema::kSetFinish0);
}

}  // namespace VX_FACE_NS
}  // namespace face
