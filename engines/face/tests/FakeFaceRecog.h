// A stand-in for the engine object in the managers' tests: the face
// database with the columns the managers read and write (created in a
// folder the test gives), settings the test sets directly, and the person
// queries over SV_person.
#pragma once

#include <string>

#include "face/base/FaceEngineBase.h"

class FakeFaceRecog : public face::CFaceEngineBase {
 public:
  explicit FakeFaceRecog(const std::string& folder) { located = SetDBLocation(folder.c_str(), "Selvan.fdb"); }
  ~FakeFaceRecog() override = default;

  bool IsEmptyDB(bool& isEmpty) override {
    face::CppSQLite3DB* db = AcquireDB();
    if (!db) return false;
    bool exists = false;
    const bool done = db->tableExists(exists, "SV_face") == 0;
    ReleaseDB(&db);
    if (done) isEmpty = !exists;
    return done;
  }
  bool CreateDB() override {
    face::CppSQLite3DB* db = AcquireDB();
    if (!db) return false;
    const char* const statements[] = {
        "BEGIN TRANSACTION",
        "CREATE TABLE SV_folder(id INTEGER PRIMARY KEY, folder_name TEXT)",
        "CREATE TABLE SV_photo(id INTEGER PRIMARY KEY, folder_id INTEGER, photo_name TEXT, "
        "photo_width INTEGER, photo_height INTEGER, face_count INTEGER, photo_time INTEGER, "
        "photo_score INTEGER DEFAULT 0)",
        "CREATE TABLE SV_face(id INTEGER PRIMARY KEY, folder_id INTEGER, photo_id INTEGER DEFAULT -1, "
        "group_id INTEGER DEFAULT -1, tgroup_id INTEGER DEFAULT -1, order_in_group INTEGER DEFAULT -1, "
        "person_id INTEGER DEFAULT -1, guess_person_id INTEGER DEFAULT -1, face_left INTEGER, "
        "face_top INTEGER, face_right INTEGER, face_bottom INTEGER, face_pose INTEGER, "
        "face_neighbor INTEGER, importance INTEGER, face_lbp BLOB, num_SIFT_features INTEGER, "
        "face_SIFT BLOB, representative INTEGER DEFAULT 0)",
        "CREATE TABLE SV_person(id INTEGER PRIMARY KEY, is_used INTEGER DEFAULT 1, person_name TEXT)",
        "CREATE TABLE SV_notperson(face_id INTEGER DEFAULT -1, person_id INTEGER DEFAULT -1)",
        "CREATE TABLE SV_tgroup(id INTEGER PRIMARY KEY, group_type INTEGER DEFAULT 0, "
        "group_pose INTEGER DEFAULT 0, min_time DATE, max_time DATE, group_tolerance REAL DEFAULT 1, "
        "similarity_ratio REAL DEFAULT 0, is_duplicate INTEGER DEFAULT 0)",
        "CREATE TABLE SV_group(id INTEGER PRIMARY KEY, face_cnt INTEGER DEFAULT 0, "
        "group_type INTEGER DEFAULT 0, group_order INTEGER DEFAULT 0, group_start_date DATE, "
        "group_end_date DATE, is_used INTEGER DEFAULT 1, group_variance REAL, "
        "top1_guess_person_id INTEGER DEFAULT -1, top2_guess_person_id INTEGER DEFAULT -1, "
        "top3_guess_person_id INTEGER DEFAULT -1, top4_guess_person_id INTEGER DEFAULT -1, "
        "top1_guess_score INTEGER DEFAULT 0, top2_guess_score INTEGER DEFAULT 0, "
        "top3_guess_score INTEGER DEFAULT 0, top4_guess_score INTEGER DEFAULT 0, "
        "is_current_analysis INTEGER DEFAULT 0)",
        "END TRANSACTION",
    };
    bool done = true;
    for (const char* sql : statements) {
      if (db->execDML(sql) != 0) {
        db->execDML("ROLLBACK");
        done = false;
        break;
      }
    }
    ReleaseDB(&db);
    return done;
  }
  void DropDB() override {}
  bool DeleteDB() override { return true; }

  int32_t GetCPUCount() const override { return cpuCount; }
  int32_t GetAnalyzePriority(int32_t& level) const override {
    level = analyzePriority;
    return 0;
  }
  int32_t GetGroupMaxFaceCnt() const override { return groupMaxFaceCount; }
  int32_t GetClusterType() const override { return clusterType; }
  int32_t GetClusterMergeStrength(int32_t& strength) const override {
    strength = mergeStrength;
    return 0;
  }
  int32_t GetBatchGroupCnt(int32_t& minimum, int32_t& maximum) const override {
    minimum = batchMinimum;
    maximum = batchMaximum;
    return 0;
  }
  int32_t QueryPersonCnt(int& count) override {
    face::CppSQLite3DB* db = AcquireDB();
    if (!db) return face::kFaceEngineInvalid;
    const bool done = db->execScalar(count, "SELECT COUNT(*) FROM SV_person WHERE is_used = 1") == 0;
    ReleaseDB(&db);
    return done ? 0 : face::kFaceEngineInvalid;
  }
  int32_t QueryPersonIDs(int* ids) override {
    if (!ids) return face::kFaceEngineInvalid;
    face::CppSQLite3DB* db = AcquireDB();
    if (!db) return face::kFaceEngineInvalid;
    face::CppSQLite3Query rows;
    const bool done = db->execQuery(rows, "SELECT id FROM SV_person WHERE is_used = 1 ORDER BY rowid") == 0;
    for (int i = 0; done && !rows.eof(); rows.nextRow()) ids[i++] = rows.getIntField(0);
    rows.finalize();
    ReleaseDB(&db);
    return done ? 0 : face::kFaceEngineInvalid;
  }

  bool located = false;
  int32_t cpuCount = 2;
  int32_t analyzePriority = -15;
  int32_t groupMaxFaceCount = 16;
  int32_t clusterType = 1;
  int32_t mergeStrength = 5;
  int32_t batchMinimum = 6;
  int32_t batchMaximum = 10;
};
