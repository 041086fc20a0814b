#include "face/features/FeatureCache.h"

#include <sqlite3.h>

#include <string>
#include <vector>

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

constexpr char kSelectFile[] = "SELECT id FROM FC_file WHERE file_hash=?";
constexpr char kSelectFaces[] =
    "SELECT face_x, face_y, face_width, face_height, face_pose, face_neighbor, importance, "
    "Rface_x, Rface_y, Rface_width, Rface_height FROM FC_face WHERE file_id=? ORDER BY id LIMIT ?";
constexpr char kInsertFile[] = "INSERT INTO FC_file (file_hash) VALUES (NULL)";
constexpr char kSetFileHash[] = "UPDATE FC_file SET file_hash=? WHERE id=?";
constexpr char kSelectOtherFiles[] = "SELECT id FROM FC_file WHERE file_hash=? AND id<>?";
constexpr char kUnlinkFile[] = "UPDATE FC_file SET file_hash=NULL WHERE id=?";
constexpr char kDeleteFaces[] = "DELETE FROM FC_face WHERE file_id=?";
constexpr char kDeleteFile[] = "DELETE FROM FC_file WHERE id=?";
constexpr char kInsertFace[] =
    "INSERT INTO FC_face (file_id, face_x, face_y, face_width, face_height, face_pose, face_neighbor, "
    "importance, Rface_x, Rface_y, Rface_width, Rface_height) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// One prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(CppSQLite3DB& db, const char* sql) {
    if (db.compile(&m_stmt, sql) != 0) m_stmt = nullptr;
  }
  ~Statement() { sqlite3_finalize(m_stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return m_stmt; }

 private:
  sqlite3_stmt* m_stmt = nullptr;
};

// The id of the first FC_file row of `hash`; false when there is none.
bool FindFile(CppSQLite3DB& db, const std::string& hash, int64_t& id) {
  Statement select(db, kSelectFile);
  if (!select.get()) return false;
  if (sqlite3_bind_text(select.get(), 1, hash.c_str(), static_cast<int>(hash.size()), SQLITE_TRANSIENT) !=
          SQLITE_OK ||
      sqlite3_step(select.get()) != SQLITE_ROW) {
    return false;
  }
  id = sqlite3_column_int64(select.get(), 0);
  return true;
}

// The faces of file row `id`, at most `most` of them.
bool ReadFaces(CppSQLite3DB& db, int64_t id, int64_t most, std::vector<FR_Face>& faces) {
  Statement select(db, kSelectFaces);
  if (!select.get() || sqlite3_bind_int64(select.get(), 1, id) != SQLITE_OK ||
      sqlite3_bind_int64(select.get(), 2, most) != SQLITE_OK) {
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    // NULL columns read as 0.
    auto column = [&](int i) { return sqlite3_column_int(select.get(), i); };
    FR_Face face;
    face.x = column(0);
    face.y = column(1);
    face.width = column(2);
    face.height = column(3);
    face.pose = column(4);
    face.neighbor = column(5);
    face.importance = column(6);
    if (face.pose != 1) {
      face.rx = column(7);
      face.ry = column(8);
      face.rwidth = column(9);
      face.rheight = column(10);
    }
    faces.push_back(face);
  }
  return rc == SQLITE_DONE;
}

// A file row without its hash (no lookup finds it yet) and its faces; `id`
// the row's.
bool InsertFaces(CppSQLite3DB& db, const std::vector<FR_Face>& faces, int32_t& id) {
  Statement file(db, kInsertFile);
  if (!file.get() || sqlite3_step(file.get()) != SQLITE_DONE) return false;
  id = static_cast<int32_t>(db.lastRowId());
  Statement insert(db, kInsertFace);
  if (!insert.get()) return false;
  for (const FR_Face& f : faces) {
    const int32_t values[] = {id, f.x, f.y, f.width, f.height, f.pose, f.neighbor, f.importance,
                              f.rx, f.ry, f.rwidth, f.rheight};
    sqlite3_reset(insert.get());
    for (int i = 0; i < 12; ++i) {
      if (sqlite3_bind_int(insert.get(), i + 1, values[i]) != SQLITE_OK) return false;
    }
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return false;
  }
  return true;
}

// Runs `sql` with the one integer `id`; true when it completed.
bool RunWithId(CppSQLite3DB& db, const char* sql, int64_t id) {
  Statement statement(db, sql);
  return statement.get() && sqlite3_bind_int64(statement.get(), 1, id) == SQLITE_OK &&
         sqlite3_step(statement.get()) == SQLITE_DONE;
}

// Lets go of the file rows of `hash` other than `keep`, and of their faces.
// Each row loses its hash first, so that no lookup finds it part-deleted
// (the cache keeps no journal to undo a statement cut short), and goes
// only once its faces went, so that its id, which a new row may take
// again, is never left on faces.
void ForgetOtherFiles(CppSQLite3DB& db, const std::string& hash, int64_t keep) {
  std::vector<int64_t> ids;
  {
    Statement select(db, kSelectOtherFiles);
    if (!select.get() ||
        sqlite3_bind_text(select.get(), 1, hash.c_str(), static_cast<int>(hash.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK ||
        sqlite3_bind_int64(select.get(), 2, keep) != SQLITE_OK) {
      return;
    }
    while (sqlite3_step(select.get()) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(select.get(), 0));
  }
  for (const int64_t id : ids) {
    if (RunWithId(db, kUnlinkFile, id) && RunWithId(db, kDeleteFaces, id)) RunWithId(db, kDeleteFile, id);
  }
}

// The hash given to the file row `id`.
bool SetFileHash(CppSQLite3DB& db, int32_t id, const std::string& hash) {
  Statement update(db, kSetFileHash);
  return update.get() &&
         sqlite3_bind_text(update.get(), 1, hash.c_str(), static_cast<int>(hash.size()), SQLITE_TRANSIENT) ==
             SQLITE_OK &&
         sqlite3_bind_int(update.get(), 2, id) == SQLITE_OK && sqlite3_step(update.get()) == SQLITE_DONE;
}

}  // namespace featurecache

bool CFeatureCache::InitDataBase(const char* folder) {
  // A missing folder would be read through null; a path past the cache's
  // 255-character path text is refused as the open question allows.
  if (!folder || PathInFolder(folder, "SV-cache.fdb").size() > kMaxPathBytes) return false;
  if (!SetDBLocation(folder, "SV-cache.fdb") || !InitDB()) return false;
  HeldDB db(*this);
  if (db) {
    for (const char* sql : featurecache::kSettings) db->execDML(sql);
  }
  return true;
}

bool CFeatureCache::IsEmptyDB(bool& isEmpty) {
  HeldDB db(*this);
  if (!db) return false;
  int count = -1;
  const bool done = db->execScalar(count, "SELECT COUNT(*) FROM sqlite_master") == 0;
  db.Release();
  if (done) isEmpty = count == 0;
  return done;
}

bool CFeatureCache::CreateDB() {
  HeldDB db(*this);
  if (!db) return false;
  const bool done = RunCheckedTransaction(*db, featurecache::kCreate);
  return done;
}

void CFeatureCache::DropDB() {
  HeldDB db(*this);
  if (!db) return;
  RunUncheckedTransaction(*db, featurecache::kDrop);
}

bool CFeatureCache::DeleteDB() {
  HeldDB db(*this);
  if (!db) return false;
  const bool done = RunCheckedTransaction(*db, featurecache::kDelete);
  return done;
}

bool CFeatureSelect::query_from_cache(std::vector<FR_Face>& faces, const std::string& hash) {
  HeldDB db(g_feature_cache);
  if (!db) return false;
  int64_t id = -1;
  std::vector<FR_Face> found;
  // One face past the most a photo holds tells a list that is too long,
  // without reading the rest of it.
  const bool hit = featurecache::FindFile(*db, hash, id) &&
                   featurecache::ReadFaces(*db, id, kMostFaces + 1, found) &&
                   static_cast<int64_t>(found.size()) <= kMostFaces;
  db.Release();
  if (hit) faces.insert(faces.end(), found.begin(), found.end());
  return hit;
}

// The file row and its face rows go in one transaction: a file is cached
// whole or not at all, so a failed face insert cannot leave a shorter face
// list that later reads as a hit. The hash is given to the row only after
// that transaction, in a statement of its own: with the cache's journal off
// a write that fails part way (a full disk, a size limit) is not rolled
// back, and a row it left can then never be found. Before that, the rows
// stored under the hash earlier go (the lookup takes the first row of a
// hash, and a file is only stored again when its list there was refused).
bool CFeatureSelect::insert_into_cache(const std::vector<FR_Face>& faces, const std::string& hash) {
  HeldDB db(g_feature_cache);
  if (!db) return false;
  int32_t id = -1;
  bool done = db->execDML("BEGIN TRANSACTION") == 0;
  if (done) {
    done = featurecache::InsertFaces(*db, faces, id) && db->execDML("END TRANSACTION") == 0;
    if (!done && db->inTransaction()) db->execDML("ROLLBACK");
  }
  if (done) featurecache::ForgetOtherFiles(*db, hash, id);
  return done && featurecache::SetFileHash(*db, id, hash);
}

}  // namespace VX_FACE_NS
}  // namespace face
