// The managers' stand-in for the engine object: the schema it creates and
// its person queries.
#include <gtest/gtest.h>

#include "FakeFaceRecog.h"
#include "TempFolder.h"

using FakeEngineTest = TempFolderTest;

TEST_F(FakeEngineTest, CreatesTheSchemaAndCountsPersonsInUse) {
  FakeFaceRecog engine(folder_);
  ASSERT_TRUE(engine.located);
  ASSERT_TRUE(engine.InitDB());
  face::CppSQLite3DB* db = engine.AcquireDB();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->execDML("INSERT INTO SV_person(id, person_name) VALUES(7, 'a')"), 0);
  EXPECT_EQ(db->execDML("INSERT INTO SV_person(id, is_used, person_name) VALUES(8, 0, 'b')"), 0);
  EXPECT_EQ(db->execDML("INSERT INTO SV_person(id, person_name) VALUES(9, 'c')"), 0);
  EXPECT_EQ(db->execDML("INSERT INTO SV_face(folder_id, face_pose) VALUES(1, 1)"), 0);
  int defaults = 0;
  EXPECT_EQ(db->execScalar(defaults, "SELECT group_id + person_id + representative FROM SV_face"), 0);
  EXPECT_EQ(defaults, -2);
  engine.ReleaseDB(&db);
  int count = 0;
  ASSERT_EQ(engine.QueryPersonCnt(count), 0);
  ASSERT_EQ(count, 2);
  int ids[2] = {};
  ASSERT_EQ(engine.QueryPersonIDs(ids), 0);
  EXPECT_EQ(ids[0], 7);
  EXPECT_EQ(ids[1], 9);
  EXPECT_EQ(engine.QueryPersonIDs(nullptr), face::kFaceEngineInvalid);
}
