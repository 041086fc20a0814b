#include "face/features/FeatureCache.h"

#include "face/features/FeatureSelect.h"

namespace face {
inline namespace VX_FACE_NS {

CFeatureCache CFeatureSelect::g_feature_cache;

namespace featurecache {

constexpr const char* kCreate[] = {
    "CREATE TABLE FC_file (id INTEGER PRIMARY KEY, file_hash TEXT)",
    "CREATE TABLE FC_face (id INTEGER PRIMARY KEY, file_id INTEGER, face_x INTEGER, face_y INTEGER, "
    "face_width INTEGER, face_height INTEGER, face_pose INTEGER, face_neighbor INTEGER, importance INTEGER, "
    "Rface_x INTEGER, Rface_y INTEGER, Rface_width INTEGER, Rface_height INTEGER)",
};
constexpr const char* kDrop[] = {"DROP TABLE FC_file", "DROP TABLE FC_face"};
constexpr const char* kDelete[] = {"DELETE FROM FC_file", "DELETE FROM FC_face"};
constexpr const char* kSettings[] = {kPragmaSynchronousOff, kPragmaTempStoreMemory, "PRAGMA journal_mode = OFF"};

}  // namespace featurecache

bool CFeatureCache::InitDataBase(const char* folder) {
  if (!folder || PathInFolder(folder, "SV-cache.fdb").size() > kMaxPathBytes) return false;
  if (!SetDBLocation(folder, "SV-cache.fdb") || !InitDB()) return false;
  CppSQLite3DB* db = AcquireDB();
  if (db) {
    for (const char* sql : featurecache::kSettings) db->execDML(sql);
  }
  ReleaseDB(&db);
  return true;
}

bool CFeatureCache::IsEmptyDB(bool& isEmpty) {
  CppSQLite3DB* db = AcquireDB();
  if (!db) return false;
  int count = -1;
  const bool done = db->execScalar(count, "SELECT COUNT(*) FROM sqlite_master") == 0;
  ReleaseDB(&db);
  if (done) isEmpty = count == 0;
  return done;
}

bool CFeatureCache::CreateDB() {
  CppSQLite3DB* db = AcquireDB();
  if (!db) return false;
  const bool done = RunCheckedTransaction(*db, featurecache::kCreate);
  ReleaseDB(&db);
  return done;
}

void CFeatureCache::DropDB() {
  CppSQLite3DB* db = AcquireDB();
  if (!db) return;
  RunUncheckedTransaction(*db, featurecache::kDrop);
  ReleaseDB(&db);
}

bool CFeatureCache::DeleteDB() {
  CppSQLite3DB* db = AcquireDB();
  if (!db) return false;
  const bool done = RunCheckedTransaction(*db, featurecache::kDelete);
  ReleaseDB(&db);
  return done;
}

}  // namespace VX_FACE_NS
}  // namespace face
