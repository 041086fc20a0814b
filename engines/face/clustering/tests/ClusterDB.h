// Face database rows for the clustering tests: LBP histograms in their
// blob text, and statements and scalar queries through the engine double.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FakeFaceRecog.h"
#include "face/base/CppSQLite3.h"
#include "face/features/LBP.h"

namespace clusterdb {

using Histogram = std::vector<uint8_t>;

// A 96 x 96 histogram with the given (position, count) bins.
inline Histogram Bins(std::initializer_list<std::pair<int, int>> bins) {
  Histogram h(36864, 0);
  for (const auto& [p, v] : bins) h[static_cast<size_t>(p)] = static_cast<uint8_t>(v);
  return h;
}

// 7396 counts over 30 bins from `first` on (29 of 255, one of 1), as a
// 96 x 96 face's histogram holds them.
inline Histogram Full(int first) {
  Histogram h(36864, 0);
  for (int k = 0; k < 29; ++k) h[static_cast<size_t>(first + k)] = 255;
  h[static_cast<size_t>(first + 29)] = 1;
  return h;
}

// The blob text of a histogram.
inline std::string LBPText(Histogram h) {
  face::CLBP lbp;
  lbp.SetSize(96, 96);
  lbp.histogram = h.data();
  std::vector<uint8_t> stream(40000);
  int32_t length = static_cast<int32_t>(stream.size());
  lbp.SaveToZipStream(stream.data(), length);
  face::CppSQLite3Binary coder;
  coder.setBinary(stream.data(), length);
  return reinterpret_cast<const char*>(coder.getEncoded());
}

inline void Exec(FakeFaceRecog& engine, const char* sql) {
  face::CppSQLite3DB* db = engine.AcquireDB();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->execDML(sql), 0) << sql;
  engine.ReleaseDB(&db);
}

inline int Scalar(FakeFaceRecog& engine, const char* sql) {
  face::CppSQLite3DB* db = engine.AcquireDB();
  int value = -12345;
  if (db) {
    EXPECT_EQ(db->execScalar(value, sql), 0) << sql;
    engine.ReleaseDB(&db);
  }
  return value;
}

// Inserts one face (its blob text, or NULL for an empty one).
inline void AddFace(FakeFaceRecog& engine, int id, int folder, int photo, int pose, const std::string* lbp,
                    int importance = 1, int groupId = -1) {
  face::CppSQLite3Buffer sql;
  if (lbp)
    sql.format(
        "INSERT INTO SV_face (id, folder_id, photo_id, group_id, face_pose, face_neighbor, importance, face_lbp, "
        "num_SIFT_features) VALUES (%d, %d, %d, %d, %d, %d, %d, %Q, 0)",
        id, folder, photo, groupId, pose, id, importance, lbp->c_str());
  else
    sql.format(
        "INSERT INTO SV_face (id, folder_id, photo_id, group_id, face_pose, face_neighbor, importance, "
        "num_SIFT_features) VALUES (%d, %d, %d, %d, %d, %d, %d, 0)",
        id, folder, photo, groupId, pose, id, importance);
  Exec(engine, sql);
}

inline void AddPhoto(FakeFaceRecog& engine, int id, int folder, int time) {
  face::CppSQLite3Buffer sql;
  Exec(engine, sql.format("INSERT INTO SV_photo (id, folder_id, photo_time) VALUES (%d, %d, %d)", id, folder, time));
}

}  // namespace clusterdb
