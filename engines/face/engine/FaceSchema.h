// Every statement of the face database "Selvan.fdb": its eight tables, five
// indexes and version keys, the upgrades of older files, the emptying and
// the clean-up. The database code, the export (which creates the schema on
// a connection of its own) and the tests take the texts from here.
#pragma once

namespace face {
inline namespace VX_FACE_NS {
namespace schema {

inline constexpr char kDatabaseFileName[] = "Selvan.fdb";
// The longest database path the engine opens.
inline constexpr unsigned kMaxDatabasePathBytes = 255;

// The free space the analysis needs on the database's volume (50 MiB),
// compared with the volume's free bytes as they are: dividing them by 255
// first would ask for some 13 GB free and report a roomy disk as full.
inline constexpr unsigned long long kFaceDbMinFreeBytes = 52428800ull;

// SQLite's quick check of the whole file: one row "ok" when it is sound.
inline constexpr char kQuickCheck[] = "PRAGMA quick_check";

// The status table and its keys.
inline constexpr char kCountStatusTable[] = "SELECT COUNT(*) FROM sqlite_master WHERE name='SV_status'";
inline constexpr char kSelectVersion[] = "SELECT key_value FROM SV_status WHERE key_name='version'";
inline constexpr char kInsertVersion101[] = "INSERT INTO SV_status (key_name, key_value) VALUES ('version', '101')";
inline constexpr char kInsertVersion102[] = "INSERT INTO SV_status (key_name, key_value) VALUES ('version', '102')";
inline constexpr char kInsertFinish[] = "INSERT INTO SV_status (key_name, key_value) VALUES ('finish', '1')";
inline constexpr char kSelectFinish[] = "SELECT key_value FROM SV_status WHERE key_name='finish'";
inline constexpr char kSetFinish0[] = "UPDATE SV_status SET key_value='0' WHERE key_name='finish'";
inline constexpr char kSetFinish1[] = "UPDATE SV_status SET key_value='1' WHERE key_name='finish'";

// The tables and indexes in creation order.
inline constexpr char kCreateSVStatus[] = "CREATE TABLE SV_status (id INTEGER PRIMARY KEY, key_name TEXT, key_value TEXT)";
inline constexpr char kCreateSVFolder[] = "CREATE TABLE SV_folder (id INTEGER PRIMARY KEY, folder_name TEXT)";
inline constexpr char kCreateSVPhoto[] =
    "CREATE TABLE SV_photo (id INTEGER PRIMARY KEY, folder_id INTEGER, photo_name TEXT, photo_width INTEGER, "
    "photo_height INTEGER, face_count INTEGER, photo_time INTEGER, photo_score INTEGER DEFAULT 0)";
inline constexpr char kCreatePhotoFolderIndex[] = "CREATE INDEX SV_PHOTO_FOLDERID_INDEX on SV_photo(folder_id)";
inline constexpr char kCreateSVFace[] =
    "CREATE TABLE SV_face (id INTEGER PRIMARY KEY, folder_id INTEGER, photo_id INTEGER DEFAULT -1, "
    "group_id INTEGER DEFAULT -1, tgroup_id INTEGER DEFAULT -1, order_in_group INTEGER DEFAULT -1, "
    "person_id INTEGER DEFAULT -1, guess_person_id INTEGER DEFAULT -1, face_left INTEGER, face_top INTEGER, "
    "face_right INTEGER, face_bottom INTEGER, face_pose INTEGER, face_neighbor INTEGER, importance INTEGER, "
    "face_lbp BLOB, num_SIFT_features INTEGER, face_SIFT BLOB, representative INTEGER DEFAULT 0)";
inline constexpr char kCreateFacePersonGroupIndex[] =
    "CREATE INDEX SV_FACE_PERSONID_GROUPID_INDEX on SV_face(person_id, group_id)";
inline constexpr char kCreateFaceFolderIndex[] = "CREATE INDEX SV_FACE_FOLDERID_INDEX on SV_face(folder_id)";
inline constexpr char kCreateFaceGroupIndex[] = "CREATE INDEX SV_FACE_GROUPID_INDEX on SV_face(group_id)";
inline constexpr char kCreateFacePhotoIndex[] = "CREATE INDEX SV_FACE_PHOTOID_INDEX on SV_face(photo_id)";
inline constexpr char kCreateSVPerson[] =
    "CREATE TABLE SV_person (id INTEGER PRIMARY KEY, is_used INTEGER DEFAULT 1, person_name TEXT, "
    "description TEXT, birthday TEXT)";
inline constexpr char kCreateSVGroup[] =
    "CREATE TABLE SV_group (id INTEGER PRIMARY KEY, face_cnt INTEGER DEFAULT 0, group_type INTEGER DEFAULT 0, "
    "group_order INTEGER DEFAULT 0, group_start_date DATE, group_end_date DATE, is_used INTEGER DEFAULT 1, "
    "group_variance REAL, top1_guess_person_id INTEGER DEFAULT -1, top1_guess_score INTEGER DEFAULT 0, "
    "top2_guess_person_id INTEGER DEFAULT -1, top2_guess_score INTEGER DEFAULT 0, "
    "top3_guess_person_id INTEGER DEFAULT -1, top3_guess_score INTEGER DEFAULT 0, "
    "top4_guess_person_id INTEGER DEFAULT -1, top4_guess_score INTEGER DEFAULT 0, "
    "is_current_analysis INTEGER DEFAULT 0)";
inline constexpr char kCreateSVTGroup[] =
    "CREATE TABLE SV_tgroup (id INTEGER PRIMARY KEY, group_type INTEGER DEFAULT 0, group_pose INTEGER DEFAULT 0, "
    "min_time DATE, max_time DATE, group_tolerance REAL DEFAULT 1, similarity_ratio REAL DEFAULT 0, "
    "is_duplicate INTEGER DEFAULT 0)";
inline constexpr char kCreateSVNotPerson[] =
    "CREATE TABLE SV_notperson (id INTEGER PRIMARY KEY, face_id INTEGER DEFAULT -1, person_id INTEGER DEFAULT -1)";

// The creation in one transaction, each statement checked.
inline constexpr const char* kCreateSchema[] = {
    kCreateSVStatus,        kInsertVersion102,           kInsertFinish,          kCreateSVFolder,
    kCreateSVPhoto,         kCreatePhotoFolderIndex,     kCreateSVFace,          kCreateFacePersonGroupIndex,
    kCreateFaceFolderIndex, kCreateFaceGroupIndex,       kCreateFacePhotoIndex,  kCreateSVPerson,
    kCreateSVGroup,         kCreateSVTGroup,             kCreateSVNotPerson,
};

// The upgrades, results not checked.
inline constexpr char kAddNumSiftFeatures[] = "ALTER TABLE SV_face ADD num_SIFT_features INTEGER DEFAULT 0";
inline constexpr char kAddFaceSift[] = "ALTER TABLE SV_face ADD face_SIFT BLOB";
inline constexpr char kAddGroupTolerance[] = "ALTER TABLE SV_tgroup ADD group_tolerance REAL DEFAULT 1";
inline constexpr char kAddSimilarityRatio[] = "ALTER TABLE SV_tgroup ADD similarity_ratio REAL DEFAULT 0";
inline constexpr char kAddGuessPersonId[] = "ALTER TABLE SV_face ADD guess_person_id INTEGER DEFAULT -1";
inline constexpr char kSetVersion102[] = "UPDATE SV_status SET key_value='102' WHERE key_name='version'";

inline constexpr const char* kUpgradeFrom100[] = {
    kAddNumSiftFeatures, kAddFaceSift, kAddGroupTolerance, kAddSimilarityRatio,
    kAddGuessPersonId,   kCreateSVNotPerson, kSetVersion102,
};
inline constexpr const char* kUpgradeFrom101[] = {kAddGuessPersonId, kCreateSVNotPerson, kSetVersion102};

// Dropping and emptying: every table but SV_notperson, in this order.
inline constexpr const char* kDropTables[] = {
    "DROP TABLE SV_status", "DROP TABLE SV_folder", "DROP TABLE SV_photo", "DROP TABLE SV_face",
    "DROP TABLE SV_person", "DROP TABLE SV_group",  "DROP TABLE SV_tgroup",
};
inline constexpr const char* kDeleteRows[] = {
    "DELETE FROM SV_status", "DELETE FROM SV_folder", "DELETE FROM SV_photo", "DELETE FROM SV_face",
    "DELETE FROM SV_person", "DELETE FROM SV_group",  "DELETE FROM SV_tgroup",
};

// Every face leaves its group, then the groups go.
inline constexpr char kUngroupFaces[] = "UPDATE SV_face SET group_id=-1, order_in_group=-1, representative=0";
inline constexpr char kDeleteGroups[] = "DELETE FROM SV_group";

// The clean-up of rows marked for undo: a face with no person, no group and
// no stored photo (an undo detaches a face from its photo). The faces of a
// stored photo stay whatever their group: those of a run stopped before its
// clustering are clustered by the next run.
inline constexpr char kClearUnUsedFaces[] =
    "DELETE FROM SV_face WHERE person_id=-1 AND group_id=-1 AND photo_id NOT IN (SELECT id FROM SV_photo)";
inline constexpr char kClearUnUsedGroups[] = "DELETE FROM SV_group WHERE is_used=0";
inline constexpr char kClearUnUsedPersons[] = "DELETE FROM SV_person WHERE is_used=0";
inline constexpr char kClearUnUsedNotPersons[] =
    "DELETE FROM SV_notperson WHERE face_id IN (SELECT id FROM SV_face WHERE person_id!=-1)";

// A person in use, by id and by name (the value bound as ?1).
inline constexpr char kCountPersonById[] = "SELECT count(*) FROM SV_person WHERE id=?1 AND is_used=1";
inline constexpr char kCountPersonByName[] = "SELECT count(*) FROM SV_person WHERE person_name=?1 AND is_used=1";

// Photo and folder maintenance. Texts are bound as ?N; an id list, the ids
// the lookups gave, is bound as ?1 in the form JsonIdArray writes, one
// value whatever its length.
inline constexpr char kCountFolderByName[] = "SELECT count(*) FROM SV_folder WHERE folder_name=?1";
inline constexpr char kCountPhotoByPath[] =
    "SELECT count(*) FROM SV_folder AS f, SV_photo AS p WHERE f.id=p.folder_id AND folder_name=?1 AND "
    "photo_name=?2";
inline constexpr char kSelectPathIds[] =
    "SELECT f.id AS folder_id, p.id AS photo_id FROM SV_folder AS f, SV_photo as p WHERE f.id=p.folder_id AND "
    "folder_name=?1 AND photo_name=?2";
inline constexpr char kSelectFolderIdByName[] = "SELECT id FROM SV_folder WHERE folder_name=?1";
inline constexpr char kInsertFolder[] = "INSERT INTO SV_folder (folder_name) values (?1)";
inline constexpr char kMovePhoto[] = "UPDATE SV_photo SET folder_id=?1, photo_name=?2 WHERE id=?3";
inline constexpr char kMovePhotoFaces[] = "UPDATE SV_face SET folder_id=?1 WHERE photo_id=?2";
inline constexpr char kCountFolderPhotos[] =
    "SELECT count(*) FROM SV_photo as p, SV_folder as f WHERE p.folder_id=f.id AND f.id=?1";
inline constexpr char kDeleteFolderById[] = "DELETE FROM SV_folder WHERE id=?1";
inline constexpr char kSelectPhotoIdByPath[] =
    "SELECT p.id AS photo_id FROM SV_folder AS f, SV_photo AS p WHERE f.id=p.folder_id AND folder_name=?1 AND "
    "photo_name=?2";
inline constexpr char kDeleteFacesOfPhotos[] =
    "DELETE FROM SV_face WHERE photo_id IN (SELECT value FROM json_each(?1))";
inline constexpr char kDeletePhotosById[] = "DELETE FROM SV_photo WHERE id IN (SELECT value FROM json_each(?1))";
inline constexpr char kDeleteFacelessGroups[] =
    "DELETE FROM SV_group WHERE id NOT IN (SELECT DISTINCT g.id FROM SV_group as g, SV_face as f WHERE "
    "g.id=f.group_id)";
inline constexpr char kDeletePhotolessFolders[] =
    "DELETE FROM SV_folder WHERE id NOT IN (SELECT DISTINCT f.id FROM SV_folder as f, SV_photo as p WHERE "
    "p.folder_id=f.id)";
inline constexpr char kDeleteFacesOfFolders[] =
    "DELETE FROM SV_face WHERE folder_id IN (SELECT value FROM json_each(?1))";
inline constexpr char kDeletePhotosOfFolders[] =
    "DELETE FROM SV_photo WHERE folder_id IN (SELECT value FROM json_each(?1))";
inline constexpr char kDeleteFoldersById[] = "DELETE FROM SV_folder WHERE id IN (SELECT value FROM json_each(?1))";

// Export into a new file: the rows of the chosen photos (the caller's ids
// bound as ?1 in the form JsonIdArray writes), then the groups' recount and
// order in the file (values bound as ?N).
inline constexpr char kExportFolders[] =
    "SELECT DISTINCT f.id, f.* FROM SV_folder as f, SV_photo as p WHERE p.id IN (SELECT value FROM "
    "json_each(?1)) AND p.folder_id=f.id";
inline constexpr char kExportPhotos[] = "SELECT * FROM SV_photo WHERE id IN (SELECT value FROM json_each(?1))";
inline constexpr char kExportPersons[] =
    "SELECT * FROM SV_person WHERE id IN (SELECT DISTINCT person_id FROM SV_face as f WHERE f.photo_id IN "
    "(SELECT value FROM json_each(?1)))";
inline constexpr char kExportGroups[] =
    "SELECT * FROM SV_group WHERE id IN (SELECT DISTINCT group_id FROM SV_face as f WHERE f.photo_id IN "
    "(SELECT value FROM json_each(?1)))";
inline constexpr char kExportFaces[] = "SELECT * FROM SV_face WHERE photo_id IN (SELECT value FROM json_each(?1))";
inline constexpr char kExportGroupIds[] = "SELECT DISTINCT id FROM SV_group";
inline constexpr char kExportCountGroupFaces[] = "SELECT COUNT(*) FROM SV_face WHERE group_id=?1";
inline constexpr char kExportSetGroupFaceCount[] = "UPDATE SV_group SET face_cnt=?1 WHERE id=?2";
inline constexpr char kExportSetGroupType[] = "UPDATE SV_group SET group_type=?1 WHERE group_type!=?2 AND id=?3";
inline constexpr char kExportGroupsOfType[] =
    "SELECT DISTINCT id FROM SV_group WHERE group_type=?1 ORDER BY face_cnt DESC, id ASC";
inline constexpr char kExportSetGroupOrder[] = "UPDATE SV_group SET group_order=?1 WHERE id=?2";

// Merge from another file: every row of one of its tables (%s a name of
// the fixed copier list).
inline constexpr char kMergeSelectAll[] = "SELECT * from %s";

// The queries of the host's lists. Values are bound as ?N: ids, texts, the
// group date range (start, end) and the folder pattern.
inline constexpr char kSelectPhotoSize[] = "SELECT photo_width, photo_height FROM SV_photo WHERE id=?1";
inline constexpr char kSetPhotoSize[] = "UPDATE SV_photo SET photo_width=?1, photo_height=?2 WHERE id=?3";
inline constexpr char kSelectPhotoTime[] = "SELECT photo_time FROM SV_photo WHERE id=?1";
inline constexpr const char* kStatusCounts[] = {
    "SELECT count(*) FROM SV_folder",
    "SELECT count(*) FROM SV_photo",
    "SELECT count(*) FROM SV_face",
    "SELECT count(*) FROM SV_person WHERE is_used=1",
    "SELECT count(*) FROM SV_group WHERE is_used=1",
};
inline constexpr char kCountPhotoFaces[] = "SELECT COUNT(*) FROM SV_face WHERE photo_id=?1";
inline constexpr char kSelectPhotoFaces[] = "SELECT * FROM SV_face WHERE photo_id=?1";
inline constexpr char kCountGroupedFaces[] = "SELECT COUNT(*) FROM SV_face WHERE group_id!=-1";
inline constexpr char kSelectGroupedFaces[] =
    "SELECT photo_name, folder_name, face.* FROM SV_face AS face, SV_folder AS f, SV_photo AS p WHERE "
    "f.id=face.folder_id AND p.id=face.photo_id AND face.group_id!=-1";
inline constexpr char kSelectFaceInfo[] =
    "SELECT p.photo_name as file_name, f.folder_name, face.* FROM SV_face AS face, SV_folder AS f, SV_photo AS p "
    "WHERE face.id=?1 AND f.id=face.folder_id AND p.id=face.photo_id";
inline constexpr char kCountPersons[] = "SELECT COUNT(*) FROM SV_person WHERE is_used=1";
inline constexpr char kSelectPersonIds[] = "SELECT id FROM SV_person WHERE is_used=1";
inline constexpr char kSelectPersonIdByName[] = "SELECT id FROM SV_person WHERE person_name=?1 AND is_used=1";
inline constexpr char kSelectPersonName[] = "SELECT person_name FROM SV_person WHERE id=?1 AND is_used=1";
// Any person row, in use or not (the person search takes deleted persons
// too).
inline constexpr char kSelectAnyPersonName[] = "SELECT person_name FROM SV_person WHERE id=?1";
// The untagged faces of one group (a batch entry's faces).
inline constexpr char kSelectUntaggedGroupFaceIds[] = "SELECT id FROM SV_face WHERE person_id=-1 AND group_id=?1";
inline constexpr char kCountFolders[] = "SELECT COUNT(*) FROM SV_folder";
inline constexpr char kSelectFolderNames[] = "SELECT folder_name FROM SV_folder";
inline constexpr char kCountPhotos[] = "SELECT COUNT(*) FROM SV_photo";
inline constexpr char kSelectPhotoPaths[] =
    "SELECT folder_name, photo_name FROM SV_folder AS f, SV_photo AS p WHERE f.id=p.folder_id";
inline constexpr char kCountPhotosInFolder[] =
    "SELECT COUNT(photo_name) FROM SV_folder AS f, SV_photo AS p WHERE folder_name=?1 AND f.id=p.folder_id";
inline constexpr char kSelectPhotosInFolder[] =
    "SELECT folder_name, photo_name FROM SV_folder AS f, SV_photo AS p WHERE folder_name=?1 AND f.id=p.folder_id";
inline constexpr char kSelectFaceGroupInfo[] =
    "SELECT f.group_id, f.person_id, g.group_type FROM SV_face as f, SV_group as g WHERE f.id=?1 AND "
    "f.group_id=g.id";
// The faces of one person (the person check is kCountPersonById).
inline constexpr char kCountPersonFaces[] = "SELECT COUNT(*) FROM SV_face WHERE person_id=?1";
inline constexpr char kSelectPersonFaceIds[] =
    "SELECT id FROM SV_face WHERE person_id=?1 ORDER BY group_id ASC, order_in_group ASC";

// The statements of one group list kind: the group count, the list and the
// one row per counted face of the face counts. Each takes the date range's
// start and end codes; the folder kind takes its pattern first (?1).
struct GroupListStatements {
  const char* count;
  const char* list;
  const char* faceCounts;
};
// Indexed by FR_RecvGroupType.
inline constexpr GroupListStatements kGroupLists[] = {
    // FR_GroupAll
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_id ASC",
     "SELECT DISTINCT group_id, group_type FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id "
     "AND g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_order ASC, group_id ASC",
     "SELECT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND g.is_used=1 AND "
     "group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_id ASC"},
    // FR_Grouped
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 AND g.group_type=0 ORDER BY group_id ASC",
     "SELECT DISTINCT group_id, group_type FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id "
     "AND g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 AND g.group_type=0 ORDER BY group_order "
     "ASC, group_id ASC",
     "SELECT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND g.is_used=1 AND "
     "group_start_date >= ?1 AND group_start_date < ?2 AND g.group_type=0 ORDER BY group_id ASC"},
    // FR_UnGrouped
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 AND (g.group_type=1 OR g.group_type=2) ORDER "
     "BY group_id ASC",
     "SELECT DISTINCT group_id, group_type FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id "
     "AND g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 AND (g.group_type=1 OR g.group_type=2) "
     "ORDER BY group_order ASC, group_id ASC",
     "SELECT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND g.is_used=1 AND "
     "group_start_date >= ?1 AND group_start_date < ?2 AND (g.group_type=1 OR g.group_type=2) ORDER BY group_id ASC"},
    // FR_OthersGroup
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-2 AND f.group_id=g.id AND "
     "g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_id ASC",
     "SELECT DISTINCT group_id, group_type FROM SV_face as f, SV_group as g WHERE f.person_id=-2 AND f.group_id=g.id "
     "AND g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_order ASC, group_id ASC",
     "SELECT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-2 AND f.group_id=g.id AND g.is_used=1 AND "
     "group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_id ASC"},
    // FR_NotAFaceGroup
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-3 AND f.group_id=g.id AND "
     "g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_id ASC",
     "SELECT DISTINCT group_id, group_type FROM SV_face as f, SV_group as g WHERE f.person_id=-3 AND f.group_id=g.id "
     "AND g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_order ASC, group_id ASC",
     "SELECT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-3 AND f.group_id=g.id AND g.is_used=1 AND "
     "group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_id ASC"},
    // FR_BatchGroup
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 AND top1_guess_person_id !=-1 ORDER BY "
     "group_id ASC",
     "SELECT DISTINCT group_id, group_type, top1_guess_person_id, top1_guess_score, top2_guess_person_id, "
     "top2_guess_score, top3_guess_person_id, top3_guess_score, top4_guess_person_id, top4_guess_score FROM SV_face "
     "as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND g.is_used=1 AND group_start_date >= ?1 AND "
     "group_start_date < ?2 AND top1_guess_person_id !=-1 ORDER BY top1_guess_person_id DESC, group_order ASC",
     "SELECT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND g.is_used=1 AND "
     "group_start_date >= ?1 AND group_start_date < ?2 AND top1_guess_person_id !=-1 ORDER BY group_id ASC"},
    // FR_FindPerson
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE g.top1_guess_person_id!=-1 AND "
     "g.is_used=1 AND f.group_id=g.id AND f.guess_person_id=g.top1_guess_person_id AND f.person_id=-1 AND "
     "group_start_date >= ?1 AND group_start_date < ?2 ORDER BY group_id ASC",
     "SELECT DISTINCT group_id, group_type, top1_guess_person_id, top1_guess_score, top2_guess_person_id, "
     "top2_guess_score, top3_guess_person_id, top3_guess_score, top4_guess_person_id, top4_guess_score FROM SV_face "
     "as f, SV_group as g WHERE g.top1_guess_person_id!=-1 AND g.is_used=1 AND f.group_id=g.id AND "
     "f.guess_person_id=g.top1_guess_person_id AND f.person_id=-1 AND group_start_date >= ?1 AND group_start_date < "
     "?2 ORDER BY group_id ASC",
     "SELECT group_id FROM SV_face as f, SV_group as g WHERE g.top1_guess_person_id!=-1 AND g.is_used=1 AND "
     "f.group_id=g.id AND f.guess_person_id=g.top1_guess_person_id AND f.person_id=-1 AND group_start_date >= ?1 AND "
     "group_start_date < ?2 ORDER BY group_id ASC"},
    // FR_FolderBase
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g, SV_folder as fdr WHERE f.person_id=-1 AND "
     "f.group_id=g.id AND g.is_used=1 AND f.folder_id=fdr.id AND fdr.folder_name LIKE ?1 AND group_start_date >= ?2 "
     "AND group_start_date < ?3 ORDER BY group_id ASC",
     "SELECT DISTINCT group_id, group_type FROM SV_face as f, SV_group as g, SV_folder as fdr WHERE f.person_id=-1 "
     "AND f.group_id=g.id AND g.is_used=1 AND f.folder_id=fdr.id AND fdr.folder_name LIKE ?1 AND group_start_date >= "
     "?2 AND group_start_date < ?3 ORDER BY group_order ASC, group_id ASC",
     "SELECT group_id FROM SV_face as f, SV_group as g, SV_folder as fdr WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND f.folder_id=fdr.id AND fdr.folder_name LIKE ?1 AND group_start_date >= ?2 AND "
     "group_start_date < ?3 ORDER BY group_id ASC"},
    // FR_CurrentAnalysis
    {"SELECT COUNT(DISTINCT group_id) FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
     "g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 AND g.is_current_analysis=1 ORDER BY group_id "
     "ASC",
     "SELECT DISTINCT group_id, group_type FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id "
     "AND g.is_used=1 AND group_start_date >= ?1 AND group_start_date < ?2 AND g.is_current_analysis=1 ORDER BY "
     "group_order ASC, group_id ASC",
     "SELECT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND g.is_used=1 AND "
     "group_start_date >= ?1 AND group_start_date < ?2 AND g.is_current_analysis=1 ORDER BY group_id ASC"},
};
inline constexpr int kGroupListKinds = static_cast<int>(sizeof kGroupLists / sizeof kGroupLists[0]);

// The faces of one group: group id ?1, receive person ?2; the folder form
// takes the receive person ?1, the group id ?2 and the folder pattern ?3.
inline constexpr char kCountGroupFaces[] =
    "SELECT COUNT(*) FROM SV_face AS f, SV_group AS g WHERE g.id=?1 AND g.is_used=1 AND f.group_id=g.id AND "
    "f.person_id=?2";
inline constexpr char kCountGuessedGroupFaces[] =
    "SELECT COUNT(*) FROM SV_face AS f, SV_group AS g WHERE g.id=?1 AND g.is_used=1 AND f.group_id=g.id AND "
    "f.person_id=?2 AND f.guess_person_id=g.top1_guess_person_id";
inline constexpr char kSelectGroupFaceIds[] =
    "SELECT f.id AS face_id FROM SV_face AS f, SV_group AS g WHERE g.id=?1 AND g.is_used=1 AND f.group_id=g.id AND "
    "f.person_id=?2 ORDER BY order_in_group ASC";
inline constexpr char kSelectGuessedGroupFaceIds[] =
    "SELECT f.id AS face_id FROM SV_face AS f, SV_group AS g WHERE g.id=?1 AND g.is_used=1 AND f.group_id=g.id AND "
    "f.person_id=?2 AND f.guess_person_id=g.top1_guess_person_id ORDER BY order_in_group ASC";
inline constexpr char kSelectFolderGroupFaceIds[] =
    "SELECT f.id AS face_id FROM SV_face AS f, SV_group AS g, SV_folder as fdr  WHERE f.person_id = ?1 AND "
    "f.group_id=g.id AND g.id=?2 AND g.is_used=1 AND f.folder_id=fdr.id AND fdr.folder_name LIKE ?3 ORDER BY "
    "order_in_group ASC";

// The tag-writing queue's pop: the face and its photo (the person's name
// is kSelectPersonName).
inline constexpr char kSelectSyncFace[] =
    "SELECT face.*, folder_name, photo_width, photo_height, photo_name FROM SV_face as face, SV_photo as p, SV_folder "
    "as f WHERE face.photo_id = p.id AND p.folder_id = f.id AND face.id=?1";

// The reconciliation of a photo's stored faces with its metadata's face
// regions.
inline constexpr char kSetFaceRect[] =
    "UPDATE SV_face SET face_left=?1, face_top=?2, face_right=?3, face_bottom=?4 WHERE id=?5";
inline constexpr char kSelectAnyPersonIdByName[] = "SELECT id FROM SV_person WHERE person_name=?1";
inline constexpr char kInsertPersonByName[] = "INSERT INTO SV_person (person_name) VALUES (?1)";
inline constexpr char kSetFacePerson[] = "UPDATE SV_face SET person_id=?1 WHERE id=?2";
inline constexpr char kInsertOwnGroup[] =
    "INSERT INTO SV_group (face_cnt, group_type, group_start_date, group_end_date, group_variance) VALUES (1, 1, "
    "?1, ?2, 0.0)";
inline constexpr char kInsertEmbeddedFace[] =
    "INSERT INTO SV_face (folder_id, photo_id, group_id, face_left, face_top, face_right, face_bottom, face_pose, "
    "face_neighbor, importance, representative) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
inline constexpr char kSetFaceFeatures[] =
    "UPDATE SV_face SET face_lbp=?1, num_SIFT_features=?2, face_SIFT=?3 WHERE id=?4";
inline constexpr char kDeleteFaceById[] = "DELETE FROM SV_face WHERE id=?1";
inline constexpr char kSetPhotoFaceCount[] = "UPDATE SV_photo SET face_count=?1 WHERE id=?2";

// The replays of recorded actions. Every value is bound; an id list, the
// record's ids, in the form JsonIdArray writes.
inline constexpr char kAssignFace[] = "UPDATE SV_face SET person_id=?1, representative=?2 WHERE id=?3";
inline constexpr char kUsePerson[] = "UPDATE SV_person SET is_used=1 WHERE id=?1";
inline constexpr char kUnusePerson[] = "UPDATE SV_person SET is_used=0 WHERE id=?1";
inline constexpr char kUntagPersonFaces[] = "UPDATE SV_face SET person_id=-1, representative=0 WHERE person_id=?1";
inline constexpr char kRenamePerson[] = "UPDATE SV_person SET person_name=?1 WHERE id=?2";
inline constexpr char kClearFaceGuesses[] =
    "UPDATE SV_face SET guess_person_id=-1 WHERE id IN (SELECT value FROM json_each(?1))";
inline constexpr char kRestoreFaceGuesses[] =
    "UPDATE SV_face SET guess_person_id=?1 WHERE id IN (SELECT value FROM json_each(?2))";
inline constexpr char kSelectFaceGroup[] = "SELECT group_id FROM SV_face WHERE id=?1";
inline constexpr char kDropGroupTopGuess[] =
    "UPDATE SV_group SET top1_guess_person_id=-1 WHERE id=?1 AND is_used=1 AND id NOT IN (SELECT DISTINCT g.id FROM "
    "SV_group as g, SV_face as f WHERE g.id=?2 AND g.id=f.group_id AND f.guess_person_id=?3)";
inline constexpr char kRestoreGroupTopGuess[] =
    "UPDATE SV_group SET top1_guess_person_id=?1 WHERE top1_guess_person_id=-1 AND is_used=1 AND id IN (SELECT "
    "DISTINCT g.id FROM SV_group as g, SV_face as f WHERE g.id=?2 AND g.id=f.group_id AND f.guess_person_id=?3)";
inline constexpr char kInsertNotPerson[] = "INSERT INTO SV_notperson (face_id, person_id) VALUES (?1, ?2)";
inline constexpr char kDeleteNotPersons[] = 
    "DELETE FROM SV_notperson WHERE person_id=?1 AND face_id IN (SELECT value FROM json_each(?2))";
// The faces of one group as the current group list shows them.
inline constexpr char kSelectGuessedFacesInGroup[] =
    "SELECT f.id AS face_id, representative FROM SV_face as f, SV_group as g WHERE g.id=?1 AND g.id=f.group_id AND "
    "f.person_id=?2 AND f.guess_person_id=g.top1_guess_person_id";
inline constexpr char kSelectFacesInGroup[] =
    "SELECT id AS face_id, representative FROM SV_face WHERE person_id=?1 AND group_id=?2";

// The save thread's statements (values bound as ?N).
inline constexpr char kInsertPhoto[] =
    "INSERT INTO SV_photo (folder_id, photo_name, photo_time, face_count, photo_score, photo_width, "
    "photo_height) values (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
inline constexpr char kInsertPerson[] = "INSERT INTO SV_person (person_name) VALUES (?1)";
inline constexpr char kInsertFace[] =
    "INSERT INTO SV_face (folder_id, photo_id, person_id, face_left, face_top, face_right, face_bottom, "
    "face_pose, face_neighbor, importance, representative, face_lbp, num_SIFT_features, face_SIFT) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// The analysis run's statements.
inline constexpr char kDeleteTimeGroups[] = "DELETE FROM SV_tgroup";
inline constexpr char kClearCurrentAnalysis[] = "UPDATE SV_group SET is_current_analysis=0";
inline constexpr char kSelectUntaggedFacePaths[] =
    "SELECT folder_name, photo_name, group_id FROM SV_folder AS f, SV_photo AS p, SV_face as face  WHERE "
    "f.id=p.folder_id AND p.id=face.photo_id AND face.person_id=-1 ORDER BY group_id ASC";
inline constexpr char kMarkCurrentAnalysis[] = "UPDATE SV_group SET is_current_analysis=1 WHERE id=?1";
// After a run that did not finish: its time groups are gone, so the faces
// it left without a group lose their time group too.
inline constexpr char kUnlinkUngroupedFaces[] = "UPDATE SV_face SET tgroup_id=-1 WHERE group_id=-1";
// The folders holding stored faces that no clustering reached (a run
// stopped before it), by name; only faces of the poses clustering takes,
// since one of another pose would bring its folder back at every run.
inline constexpr char kSelectUnclusteredFolders[] =
    "SELECT DISTINCT folder_name FROM SV_folder AS f, SV_face AS face, SV_photo AS p WHERE f.id=face.folder_id AND "
    "p.id=face.photo_id AND face.group_id=-1 AND face.tgroup_id=-1 AND face.face_pose>0 AND face.face_pose<=7 "
    "ORDER BY folder_name";

// The replays of hand-added and removed faces, with the facts the tag
// writer needs about one face.
inline constexpr char kRaisePhotoFaceCount[] = "UPDATE SV_photo SET face_count=face_count+1 WHERE id=?1";
inline constexpr char kLowerPhotoFaceCount[] = "UPDATE SV_photo SET face_count=face_count-1 WHERE id=?1";
inline constexpr char kAttachFace[] = "UPDATE SV_face SET photo_id=?1, group_id=?2 WHERE id=?3";
inline constexpr char kDetachNewFace[] = "UPDATE SV_face SET photo_id=-1, person_id=-1, group_id=-1 WHERE id=?1";
inline constexpr char kDetachRemovedFace[] = "UPDATE SV_face SET person_id=-1, group_id=-1, photo_id=-1 WHERE id=?1";
inline constexpr char kReattachRemovedFace[] =
    "UPDATE SV_face SET person_id=?1, group_id=?2, photo_id=?3 WHERE id=?4";
inline constexpr char kSelectFaceMetadataInfo[] =
    "SELECT face_left, face_top, face_right, face_bottom, folder_name, photo_name, photo_width, photo_height FROM "
    "SV_face as face, SV_photo as p, SV_folder as f WHERE face.photo_id=p.id AND p.folder_id=f.id AND face.id=?1";
inline constexpr char kSelectRemovedFaceBack[] =
    "SELECT face_left, face_top, face_right, face_bottom, face_pose, importance, face_neighbor, representative, "
    "folder_name, photo_name, photo_width, photo_height FROM SV_face as face, SV_photo as p, SV_folder as f WHERE "
    "face.photo_id = p.id AND p.folder_id = f.id AND face.id=?1";

// Person and face tagging: the lookups that fill a record, the drawn face,
// the person's data and the clearing of every tag.
inline constexpr char kSelectFacePerson[] = "SELECT person_id FROM SV_face WHERE id=?1";
inline constexpr char kSelectFaceRepresentative[] = "SELECT representative FROM SV_face WHERE id=?1";
inline constexpr char kSelectPersonFacesWithFlags[] = "SELECT id, representative from SV_face WHERE person_id=?1";
inline constexpr char kSelectPersonFaceIdList[] = "SELECT id from SV_face WHERE person_id=?1";
inline constexpr char kSelectFaceGroupAndPerson[] = "SELECT group_id, person_id FROM SV_face WHERE id=?1";
// A removed face's photo with its own group and person, for the undo.
inline constexpr char kSelectFacePhotoGroupPerson[] = "SELECT photo_id, group_id, person_id FROM SV_face WHERE id=?1";
inline constexpr char kSelectFaceRect[] =
    "SELECT face_left, face_top, face_right, face_bottom FROM SV_face WHERE id=?1";
inline constexpr char kSelectFacePhotoFile[] =
    "SELECT folder_name, photo_name, photo_width, photo_height FROM SV_folder as f, SV_photo as p, SV_face as face "
    "WHERE face.folder_id=f.id AND face.photo_id=p.id AND face.id=?1";
inline constexpr char kInsertDrawnFace[] =
    "INSERT INTO SV_face (folder_id, photo_id, group_id, face_left, face_top, face_right, face_bottom, face_pose, "
    "face_neighbor, importance, representative, face_lbp, num_SIFT_features, face_SIFT) VALUES (?1, ?2, ?3, ?4, ?5, "
    "?6, ?7, 1, 10, 1, ?8, ?9, ?10, ?11)";
inline constexpr char kSelectPersonData[] =
    "SELECT birthday, description FROM SV_person WHERE id=?1 AND is_used=1";
inline constexpr char kSetPersonData[] =
    "UPDATE SV_person SET birthday=?1, description=?2 WHERE id=?3 AND is_used=1";
inline constexpr char kClearAllGuesses[] =
    "UPDATE SV_group SET top1_guess_person_id=-1, top1_guess_score=0, top2_guess_person_id=-1, top2_guess_score=0, "
    "top3_guess_person_id=-1, top3_guess_score=0, top4_guess_person_id=-1, top4_guess_score=0 WHERE "
    "top1_guess_person_id!=-1";
inline constexpr char kSelectLivePersonIds[] = "SELECT id FROM SV_person WHERE is_used=1";
inline constexpr char kDeletePersonRow[] = "DELETE FROM SV_person WHERE id=?1";

}  // namespace schema
}  // namespace VX_FACE_NS
}  // namespace face
