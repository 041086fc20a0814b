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

// The free space the analysis needs on the database's volume (50 MiB).
inline constexpr unsigned long long kFaceDbMinFreeBytes = 52428800ull;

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

// The clean-up of rows marked for undo.
inline constexpr char kClearUnUsedFaces[] = "DELETE FROM SV_face WHERE person_id=-1 AND group_id=-1";
inline constexpr char kClearUnUsedGroups[] = "DELETE FROM SV_group WHERE is_used=0";
inline constexpr char kClearUnUsedPersons[] = "DELETE FROM SV_person WHERE is_used=0";
inline constexpr char kClearUnUsedNotPersons[] =
    "DELETE FROM SV_notperson WHERE face_id IN (SELECT id FROM SV_face WHERE person_id!=-1)";

// A person in use, by id and by name (the value bound as ?1).
inline constexpr char kCountPersonById[] = "SELECT count(*) FROM SV_person WHERE id=?1 AND is_used=1";
inline constexpr char kCountPersonByName[] = "SELECT count(*) FROM SV_person WHERE person_name=?1 AND is_used=1";

// Photo and folder maintenance. Texts are bound as ?N; an id list (%s) is
// written by JoinIds from the ids the lookups gave.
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
inline constexpr char kDeleteFacesOfPhotos[] = "DELETE FROM SV_face WHERE photo_id IN (%s)";
inline constexpr char kDeletePhotosById[] = "DELETE FROM SV_photo WHERE id IN (%s)";
inline constexpr char kDeleteFacelessGroups[] =
    "DELETE FROM SV_group WHERE id NOT IN (SELECT DISTINCT g.id FROM SV_group as g, SV_face as f WHERE "
    "g.id=f.group_id)";
inline constexpr char kDeletePhotolessFolders[] =
    "DELETE FROM SV_folder WHERE id NOT IN (SELECT DISTINCT f.id FROM SV_folder as f, SV_photo as p WHERE "
    "p.folder_id=f.id)";
inline constexpr char kDeleteFacesOfFolders[] = "DELETE FROM SV_face WHERE folder_id IN (%s)";
inline constexpr char kDeletePhotosOfFolders[] = "DELETE FROM SV_photo WHERE folder_id IN (%s)";
inline constexpr char kDeleteFoldersById[] = "DELETE FROM SV_folder WHERE id IN (%s)";

// The save thread's statements (values bound as ?N).
inline constexpr char kInsertPhoto[] =
    "INSERT INTO SV_photo (folder_id, photo_name, photo_time, face_count, photo_score, photo_width, "
    "photo_height) values (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
inline constexpr char kSelectUsedPersonIdByName[] = "SELECT id FROM SV_person WHERE person_name=?1 AND is_used=1";
inline constexpr char kInsertPerson[] = "INSERT INTO SV_person (person_name) VALUES (?1)";
inline constexpr char kInsertFace[] =
    "INSERT INTO SV_face (folder_id, photo_id, person_id, face_left, face_top, face_right, face_bottom, "
    "face_pose, face_neighbor, importance, representative, face_lbp, num_SIFT_features, face_SIFT) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// The analysis run's statements.
inline constexpr char kDeleteTimeGroups[] = "DELETE FROM SV_tgroup";
inline constexpr char kSelectStoredPhotoPaths[] =
    "SELECT folder_name, photo_name FROM SV_folder AS f, SV_photo AS p WHERE f.id=p.folder_id";
inline constexpr char kClearCurrentAnalysis[] = "UPDATE SV_group SET is_current_analysis=0";
inline constexpr char kSelectUntaggedFacePaths[] =
    "SELECT folder_name, photo_name, group_id FROM SV_folder AS f, SV_photo AS p, SV_face as face  WHERE "
    "f.id=p.folder_id AND p.id=face.photo_id AND face.person_id=-1 ORDER BY group_id ASC";
inline constexpr char kMarkCurrentAnalysis[] = "UPDATE SV_group SET is_current_analysis=1 WHERE id=?1";

}  // namespace schema
}  // namespace VX_FACE_NS
}  // namespace face
