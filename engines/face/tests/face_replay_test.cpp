// The replays of recorded actions on a database filled by the test: the
// dispatch over the record types, the assignments with their tag-writing
// queue entries in write mode, persons created or found, deletion and
// rename, the not-person records with the guess withdrawal of the searched
// person's list, untagging, batch apply, the group face selection, the
// transaction frame, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbRows.h"
#include "FakeFaceEmbedEntries.h"
#include "LogLines.h"
#include "ProbeRecog.h"
#include "TempFolder.h"
#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/DbTransaction.h"

namespace facereplaytest {

using face::AM_Batch_Info;
using face::AM_UserAction;
using face::CFaceRecog;
using face::CppSQLite3DB;

class TestRecog : public facedbrows::ProbeRecog {
 public:
  void SearchedPerson(int personId) { m_findPersonId = personId; }
};

AM_UserAction Record(int type, int person, int source, std::vector<int32_t> faces, std::vector<int32_t> values) {
  AM_UserAction a;
  a.nType = type;
  a.nPersonID = person;
  a.nSrcPersonID = source;
  a.vFaceIDs = std::move(faces);
  a.vRepresentatives = std::move(values);
  return a;
}

class FaceReplayTest : public TempFolderTest {
 protected:
  // Persons 4 Dee, 7 Gil, 9 Ivo. Faces 5 and 6 untagged in group 1
  // (representative 0 and 1), face 8 of Gil in group 2 (representative 1),
  // face 10 untagged in group 2 guessed as Dee; group 2's top guess Dee.
  void SetUp() override {
    TempFolderTest::SetUp();
    facedbrows::OpenFilled(recog_, folder_,
                           {
                               "INSERT INTO SV_person (id, person_name) VALUES (4, 'Dee'), (7, 'Gil'), (9, 'Ivo')",
                               "INSERT INTO SV_group (id, top1_guess_person_id) VALUES (1, 4), (2, 4)",
                               "INSERT INTO SV_face (id, group_id, person_id, guess_person_id, representative) VALUES "
                               "(5, 1, -1, 4, 0), (6, 1, -1, 4, 1), (8, 2, 7, -1, 1), (10, 2, -1, 4, 0)",
                           });
  }
  std::vector<std::string> Faces() {
    return recog_.Rows("SELECT id, person_id, representative FROM SV_face ORDER BY id");
  }
  std::string Used(int person) {
    return recog_.Rows("SELECT is_used FROM SV_person WHERE id=" + std::to_string(person)).at(0);
  }
  std::vector<std::string> NotPersons() {
    return recog_.Rows("SELECT face_id, person_id FROM SV_notperson ORDER BY face_id");
  }

  TestRecog recog_;
};

TEST_F(FaceReplayTest, AssignmentAndItsUndoKeepTheValues) {
  const AM_UserAction a = Record(::AM_AddFacesToPerson, 9, -1, {5, 6}, {1, 0});
  EXPECT_EQ(recog_.DoAction(a), 1);
  EXPECT_EQ(Faces(), (std::vector<std::string>{"5|9|1", "6|9|0", "8|7|1", "10|-1|0"}));
  EXPECT_EQ(recog_.Queued(), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(recog_.UnDoAction(a), 1);
  EXPECT_EQ(Faces(), (std::vector<std::string>{"5|-1|1", "6|-1|0", "8|7|1", "10|-1|0"}));
  recog_.Queued();
  recog_.WriteMode(false);
  EXPECT_EQ(recog_.DoAction(a), 1);
  EXPECT_TRUE(recog_.Queued().empty());
  // A record with fewer values than faces: the rest count as 0.
  EXPECT_EQ(recog_.DoAction(Record(::AM_AddGroupToOthers, -2, -1, {5, 6}, {1})), 1);
  EXPECT_EQ(recog_.Rows("SELECT person_id, representative FROM SV_face WHERE id=6"), std::vector<std::string>{"-2|0"});
}

TEST_F(FaceReplayTest, NewPersonCreatedOrFound) {
  recog_.Run("INSERT INTO SV_person (id, person_name, is_used) VALUES (11, 'New', 1)");
  AM_UserAction created = Record(::AM_AddGroupToNewPerson, 11, -1, {5, 6}, {1, 0});
  created.bPersonCreated = true;
  EXPECT_EQ(recog_.DoAction(created), 1);
  EXPECT_EQ(recog_.UnDoAction(created), 1);
  EXPECT_EQ(Used(11), "0");
  EXPECT_EQ(recog_.DoAction(created), 1);
  EXPECT_EQ(Used(11), "1");
  EXPECT_EQ(recog_.Rows("SELECT person_id FROM SV_face WHERE id IN (5, 6)"), (std::vector<std::string>{"11", "11"}));

  // Found by name, with no faces before: stays in use after the undo.
  const AM_UserAction found = Record(::AM_AddFacesToNewPerson, 9, -1, {10}, {0});
  EXPECT_EQ(recog_.DoAction(found), 1);
  EXPECT_EQ(recog_.UnDoAction(found), 1);
  EXPECT_EQ(recog_.Rows("SELECT person_id FROM SV_face WHERE id=10"), std::vector<std::string>{"-1"});
  EXPECT_EQ(Used(9), "1");
}

TEST_F(FaceReplayTest, PersonsDeletedAddedAndRenamed) {
  const AM_UserAction deletion = Record(::AM_DeletePerson, -1, 7, {8}, {1});
  EXPECT_EQ(recog_.DoAction(deletion), 1);
  EXPECT_EQ(Used(7), "0");
  EXPECT_EQ(recog_.Rows("SELECT person_id, representative FROM SV_face WHERE id=8"), std::vector<std::string>{"-1|0"});
  EXPECT_EQ(recog_.UnDoAction(deletion), 1);
  EXPECT_EQ(Used(7), "1");
  EXPECT_EQ(recog_.Rows("SELECT person_id, representative FROM SV_face WHERE id=8"), std::vector<std::string>{"7|1"});
  EXPECT_EQ(recog_.Queued(), std::vector<int32_t>{8});

  const AM_UserAction added = Record(::AM_AddPerson, 9, -1, {}, {});
  EXPECT_EQ(recog_.UnDoAction(added), 1);
  EXPECT_EQ(Used(9), "0");
  EXPECT_EQ(recog_.DoAction(added), 1);
  EXPECT_EQ(Used(9), "1");

  // Recorded with write mode off: no faces, nothing queued later.
  AM_UserAction rename = Record(::AM_RenamePerson, 4, -1, {}, {});
  rename.strOldName = "Dee";
  rename.strNewName = "Dee's 'new' name";
  EXPECT_EQ(recog_.DoAction(rename), 1);
  EXPECT_EQ(recog_.Rows("SELECT person_name FROM SV_person WHERE id=4"), std::vector<std::string>{"Dee's 'new' name"});
  EXPECT_EQ(recog_.UnDoAction(rename), 1);
  EXPECT_EQ(recog_.Rows("SELECT person_name FROM SV_person WHERE id=4"), std::vector<std::string>{"Dee"});
  EXPECT_TRUE(recog_.Queued().empty());
}

TEST_F(FaceReplayTest, NotPersonOutsideTheSearchedList) {
  const AM_UserAction a = Record(::AM_AddFacesToNotPerson, 4, -1, {5, 6}, {});
  EXPECT_EQ(recog_.DoAction(a), 1);
  EXPECT_EQ(NotPersons(), (std::vector<std::string>{"5|4", "6|4"}));
  EXPECT_EQ(recog_.Rows("SELECT guess_person_id FROM SV_face WHERE id IN (5, 6)"),
            (std::vector<std::string>{"4", "4"}));
  EXPECT_TRUE(recog_.Queued().empty());
  EXPECT_EQ(recog_.UnDoAction(a), 1);
  EXPECT_TRUE(NotPersons().empty());
}

TEST_F(FaceReplayTest, NotPersonInTheSearchedListWithdrawsTheGuesses) {
  recog_.Kind(FR_FindPerson);
  recog_.SearchedPerson(4);
  const AM_UserAction a = Record(::AM_AddFacesToNotPerson, 4, -1, {5, 6}, {});
  EXPECT_EQ(recog_.DoAction(a), 1);
  EXPECT_EQ(recog_.Rows("SELECT guess_person_id FROM SV_face WHERE id IN (5, 6)"),
            (std::vector<std::string>{"-1", "-1"}));
  EXPECT_EQ(recog_.Rows("SELECT top1_guess_person_id FROM SV_group ORDER BY id"),
            (std::vector<std::string>{"-1", "4"}));
  EXPECT_EQ(NotPersons(), (std::vector<std::string>{"5|4", "6|4"}));
  EXPECT_EQ(recog_.UnDoAction(a), 1);
  EXPECT_EQ(recog_.Rows("SELECT guess_person_id FROM SV_face WHERE id IN (5, 6)"),
            (std::vector<std::string>{"4", "4"}));
  EXPECT_EQ(recog_.Rows("SELECT top1_guess_person_id FROM SV_group ORDER BY id"), (std::vector<std::string>{"4", "4"}));
  EXPECT_TRUE(NotPersons().empty());

  // Another person than the searched one: rows only.
  EXPECT_EQ(recog_.DoAction(Record(::AM_AddFacesToNotPerson, 7, -1, {10}, {})), 1);
  EXPECT_EQ(recog_.Rows("SELECT guess_person_id FROM SV_face WHERE id=10"), std::vector<std::string>{"4"});
}

TEST_F(FaceReplayTest, UntaggingOnePersonsFaces) {
  const AM_UserAction a = Record(::AM_RemoveOnePersonFacesTaggedInfo, -1, 7, {8}, {1});
  EXPECT_EQ(recog_.DoAction(a), 1);
  EXPECT_EQ(recog_.Rows("SELECT person_id, representative FROM SV_face WHERE id=8"), std::vector<std::string>{"-1|1"});
  EXPECT_EQ(NotPersons(), std::vector<std::string>{"8|7"});
  EXPECT_EQ(recog_.UnDoAction(a), 1);
  EXPECT_EQ(recog_.Rows("SELECT person_id FROM SV_face WHERE id=8"), std::vector<std::string>{"7"});
  EXPECT_TRUE(NotPersons().empty());
}

TEST_F(FaceReplayTest, BatchApplyStopsAfterTheFirstFailedEntry) {
  recog_.Run(
      "CREATE TRIGGER refuse_face_6 BEFORE UPDATE ON SV_face WHEN NEW.id=6 AND NEW.person_id=7 BEGIN SELECT "
      "RAISE(ABORT, 'refused'); END");
  AM_UserAction a = Record(::AM_BatchApply, -1, -1, {}, {});
  a.vBatchInfo = {AM_Batch_Info{{5}, {1}, 4}, AM_Batch_Info{{6}, {0}, 7}, AM_Batch_Info{{10}, {0}, 9}};
  EXPECT_EQ(recog_.DoAction(a), 0);
  EXPECT_EQ(Faces(), (std::vector<std::string>{"5|4|1", "6|-1|1", "8|7|1", "10|-1|0"}));
  EXPECT_EQ(recog_.UnDoAction(a), 1);
  EXPECT_EQ(recog_.Rows("SELECT person_id FROM SV_face WHERE id IN (5, 6, 10)"),
            (std::vector<std::string>{"-1", "-1", "-1"}));
  EXPECT_EQ(recog_.DoAction(Record(::AM_BatchApply, -1, -1, {}, {})), 1);  // empty
}

TEST_F(FaceReplayTest, OtherTypesFailWithoutTouchingAnything) {
  const std::vector<std::string> before = Faces();
  face::myConfig.m_nDumpInfo = 1;
  std::vector<std::string> lines;
  {
    LogLines log;
    for (int type : {0, 17, -1}) {
      const AM_UserAction a = Record(type, 9, -1, {5, 6}, {1, 1});
      EXPECT_EQ(recog_.DoAction(a), 0) << type;
      EXPECT_EQ(recog_.UnDoAction(a), 0) << type;
    }
    lines = log.lines;
  }
  face::myConfig.m_nDumpInfo = 0;
  EXPECT_TRUE(lines.empty());  // the person cache was not reloaded
  EXPECT_EQ(Faces(), before);

  // A successful replay reloads it (the person queries' own lines).
  face::myConfig.m_nDumpInfo = 1;
  {
    LogLines log;
    EXPECT_EQ(recog_.DoAction(Record(::AM_AddFacesToPerson, 9, -1, {5}, {0})), 1);
    lines = log.lines;
  }
  face::myConfig.m_nDumpInfo = 0;
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("QueryPersonCnt"), std::string::npos) << lines[0];
}

TEST(FaceReplayClosed, EveryTypeFailsWithoutADatabase) {
  TestRecog recog;
  for (int type = 1; type <= 16; ++type) {
    AM_UserAction a = Record(type, 9, -1, {5}, {1});
    a.vBatchInfo = {AM_Batch_Info{{5}, {1}, 4}};
    EXPECT_EQ(recog.DoAction(a), 0) << type;
    EXPECT_EQ(recog.UnDoAction(a), 0) << type;
  }
  EXPECT_TRUE(recog.Queued().empty());
}

TEST_F(FaceReplayTest, GroupFaceSelectionByListKind) {
  CppSQLite3DB* db = recog_.AcquireDB();
  ASSERT_NE(db, nullptr);
  std::vector<int32_t> faces = {99}, values = {98};
  EXPECT_EQ(recog_.GetSelectedFacesInGroup(db, 2, faces, values), 0);
  EXPECT_EQ(faces, (std::vector<int32_t>{99, 10}));
  EXPECT_EQ(values, (std::vector<int32_t>{98, 0}));
  recog_.ReleaseDB(&db);

  recog_.Run("UPDATE SV_face SET guess_person_id=-1 WHERE id=5");
  recog_.Kind(FR_FindPerson);
  db = recog_.AcquireDB();
  faces.clear();
  values.clear();
  EXPECT_EQ(recog_.GetSelectedFacesInGroup(db, 1, faces, values), 0);
  EXPECT_EQ(faces, std::vector<int32_t>{6});
  EXPECT_EQ(values, std::vector<int32_t>{1});
  EXPECT_EQ(recog_.GetSelectedFacesInGroup(nullptr, 1, faces, values), 0);
  EXPECT_EQ(faces.size(), 1u);
  // A failing query: its code, the lists untouched.
  EXPECT_EQ(db->execDML("ALTER TABLE SV_group RENAME TO SV_group_away"), 0);
  EXPECT_NE(recog_.GetSelectedFacesInGroup(db, 1, faces, values), 0);
  EXPECT_EQ(faces.size(), 1u);
  EXPECT_EQ(db->execDML("ALTER TABLE SV_group_away RENAME TO SV_group"), 0);
  recog_.ReleaseDB(&db);
}

TEST_F(FaceReplayTest, TransactionFrame) {
  // A failing second statement rolls the first back.
  EXPECT_FALSE(face::RunInTransaction(recog_, [](CppSQLite3DB& db) {
    return db.execDML("UPDATE SV_face SET person_id=4 WHERE id=5") == 0 && db.execDML("UPDATE nowhere SET x=1") == 0;
  }));
  EXPECT_EQ(recog_.Rows("SELECT person_id FROM SV_face WHERE id=5"), std::vector<std::string>{"-1"});
  // A transaction already open: "BEGIN" fails and nothing runs (no
  // rollback of the caller's transaction either).
  recog_.Run("BEGIN TRANSACTION");
  recog_.Run("UPDATE SV_face SET person_id=9 WHERE id=6");
  bool ran = false;
  EXPECT_FALSE(face::RunInTransaction(recog_, [&](CppSQLite3DB&) { return ran = true; }));
  EXPECT_FALSE(ran);
  recog_.Run("END TRANSACTION");
  EXPECT_EQ(recog_.Rows("SELECT person_id FROM SV_face WHERE id=6"), std::vector<std::string>{"9"});
  TestRecog closed;
  EXPECT_FALSE(face::RunInTransaction(closed, [&](CppSQLite3DB&) { return ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace facereplaytest
