// Person and face tagging on a database filled by the test, with write mode
// on, the fake tag writer and the tag-writing queue drained by the test:
// persons, the assignment forms and their checks, not-person records,
// untagging, removal with its undo, drawn faces, the rectangle, the
// clearing of every tag and the person's data, each with its undo record;
// the connection given back when an allocation fails under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ConnectionCheck.h"
#include "DbRows.h"
#include "FakeFaceEmbedEntries.h"
#include "LogLines.h"
#include "ProbeRecog.h"
#include "TempFolder.h"
#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"

namespace facetaggingtest {

using Rows = std::vector<std::string>;

// Drives person and face tagging through the public calls and checks each result in three places:
// the database rows, the ids waiting to be written as tags, and the undo record. The fixture fills
// a new database for each test with explicit ids, so expected values are spelled out as literals.
// A test usually calls an operation, reads the rows back with SQL, drains the queue and then
// undoes, which runs newest first. Later steps build on the state left by earlier ones, so
// reordering calls inside a test changes what the following checks see.
class TestRecog : public facedbrows::ProbeRecog {
 public:
  size_t Records() const { return ActionQueue().size(); }
};

class FaceTaggingTest : public TempFolderTest {
 protected:
  // Persons Ann 4 and Bob 7; photo /photos/a.jpg (400 x 300). Group 1:
  // untagged faces 5, 6. Group 2: Others 8, 9. Group 3 (top guess Ann):
  // untagged 10 guessed Ann, 11 guessed Bob. Face 12 of Ann in group 4,
  // face 13 of Bob in group 6, face 14 not a face in group 4. Group 5 is
  // empty.
  void SetUp() override {
    TempFolderTest::SetUp();
    // face_count is stored as 10 while nine faces are inserted. Later tests expect 8 after two
    // removals and 11 after one drawn face, which shows the stored number being adjusted; a
    // recount would give 7 and 10. The persons get no is_used value here and count as live through
    // the column's default.
    facedbrows::OpenFilled(
        recog_, folder_,
        {
            "INSERT INTO SV_folder (id, folder_name) VALUES (1, '/photos/')",
            "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, face_count, photo_time) "
            "VALUES (1, 1, 'a.jpg', 400, 300, 10, 0)",
            "INSERT INTO SV_person (id, person_name) VALUES (4, 'Ann'), (7, 'Bob')",
            "INSERT INTO SV_group (id, top1_guess_person_id) VALUES (1, -1), (2, -1), (3, 4), (4, -1), (5, -1), "
            "(6, 7)",
            "INSERT INTO SV_face (id, folder_id, photo_id, group_id, person_id, guess_person_id, face_left, "
            "face_top, face_right, face_bottom, representative) VALUES "
            "(5, 1, 1, 1, -1, -1, 0, 0, 40, 40, 0), (6, 1, 1, 1, -1, -1, 50, 0, 90, 40, 1), "
            "(8, 1, 1, 2, -2, -1, 100, 0, 140, 40, 0), (9, 1, 1, 2, -2, -1, 150, 0, 190, 40, 0), "
            "(10, 1, 1, 3, -1, 4, 200, 0, 240, 40, 0), (11, 1, 1, 3, -1, 7, 250, 0, 290, 40, 0), "
            "(12, 1, 1, 4, 4, -1, 0, 100, 40, 140, 1), (13, 1, 1, 6, 7, -1, 50, 100, 90, 140, 1), "
            "(14, 1, 1, 4, -3, -1, 100, 100, 140, 140, 0)",
        });
  }
  // Rows gives one string per row with the columns joined by "|", so a single column comes back as
  // plain text such as "-2". A face without a row makes at(0) throw, which fails the test instead
  // of comparing against nothing.
  std::string PersonOf(int face) {
    return recog_.Rows("SELECT person_id FROM SV_face WHERE id=" + std::to_string(face)).at(0);
  }
  // Includes persons out of use, so the size counts stored rows, not live persons.
  Rows People() { return recog_.Rows("SELECT id, person_name, is_used FROM SV_person ORDER BY id"); }
  // Uses EXPECT because ASSERT needs a function returning void. When the undo fails, the zeros set
  // here remain, and since the expected triples all hold nonzero ids the caller's comparison fails
  // too.
  AM_UserActionElement Undone() {
    AM_UserActionElement e{0, 0, 0};
    EXPECT_EQ(recog_.UndoEx(e), S_OK);
    return e;
  }

  TestRecog recog_;
};

// Turns the record into a vector that gtest can compare and print. The order is action, target
// person, then the person the faces had before, with -1 where there is none.
std::vector<int> Of(const AM_UserActionElement& e) { return {e.nType, e.nPersonID, e.nSrcPersonID}; }

TEST_F(FaceTaggingTest, PersonsAddedDeletedAndRenamed) {
  int id = -1;
  // Three names are refused: one a live person already has, a null and an empty one. None of them
  // may leave a row or an undo record.
  EXPECT_EQ(recog_.AddPerson("Ann", id), E_FAIL);
  EXPECT_EQ(recog_.AddPerson(nullptr, id), E_FAIL);
  EXPECT_EQ(recog_.AddPerson("", id), E_FAIL);
  EXPECT_EQ(People().size(), 2u);
  EXPECT_EQ(recog_.Records(), 0u);

  // Deleting unties the person's faces and queues them so their photos lose the name. Queued()
  // empties the queue as it reads, which is why the rename further down finds 13 alone and not 12
  // again.
  EXPECT_EQ(recog_.DeletePerson(4), S_OK);
  EXPECT_EQ(PersonOf(12), "-1");
  EXPECT_EQ(recog_.Queued(), std::vector<int32_t>{12});
  EXPECT_EQ(recog_.DeletePerson(4), E_FAIL);
  // The name is free again once its owner is out of use, but the old row is not revived: the new
  // Ann gets another id. That keeps id 4 available for the undo of the deletion.
  EXPECT_EQ(recog_.AddPerson("Ann", id), S_OK);
  EXPECT_NE(id, 4);
  EXPECT_EQ(recog_.RenamePerson(7, "Rob"), S_OK);
  EXPECT_EQ(recog_.Queued(), std::vector<int32_t>{13});
  EXPECT_EQ(recog_.RenamePerson(7, nullptr), E_FAIL);
  EXPECT_EQ(recog_.RenamePerson(99, "X"), E_FAIL);

  // Undone in reverse: the rename, the second Ann, then the deletion. The second Ann leaves use
  // before person 4 returns, so two live persons do not end up sharing the name.
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_RenamePerson, 7, -1}));
  EXPECT_EQ(recog_.Rows("SELECT person_name FROM SV_person WHERE id=7"), Rows{"Bob"});
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_AddPerson, id, -1}));
  EXPECT_EQ(recog_.Rows("SELECT is_used FROM SV_person WHERE id=" + std::to_string(id)), Rows{"0"});
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_DeletePerson, -1, 4}));
  EXPECT_EQ(PersonOf(12), "4");
  EXPECT_EQ(recog_.Rows("SELECT representative FROM SV_face WHERE id=12"), Rows{"1"});
}

TEST_F(FaceTaggingTest, ListFormsCheckTheirArgumentsAndTheFirstFace) {
  const int five[] = {5};
  const int othersFirst[] = {8, 5};
  const int othersLast[] = {5, 8};
  const int notAFaceFirst[] = {14, 5};
  const int unknown[] = {999};
  // The calls run while this array is built, in the order written, before the loop looks at a
  // result. Since each is refused, none disturbs the next. Count 0 together with the unknown
  // person 99 answers E_FAIL, not E_INVALIDARG, so the list is checked before the person; the
  // not-person form answers a null list with E_INVALIDARG instead.
  struct Case {
    const char* what;
    HRESULT got;
    HRESULT expected;
  } cases[] = {
      {"null list", recog_.AddFacesToPerson(nullptr, 1, 4), E_FAIL},
      {"count 0", recog_.AddFacesToPerson(five, 0, 99), E_FAIL},
      {"person not live", recog_.AddFacesToPerson(five, 1, 99), E_INVALIDARG},
      {"group, person not live", recog_.AddGroupToPerson(1, 99), E_INVALIDARG},
      {"unknown first face", recog_.AddOneFaceToPerson(999, 4), E_FAIL},
      {"first face already Others", recog_.AddFacesToOthers(othersFirst, 2), E_FAIL},
      {"first face already not a face", recog_.AddFacesToNotAFace(notAFaceFirst, 2), E_FAIL},
      {"not-person, null list", recog_.AddFacesToNotPerson(nullptr, 1, 4), E_INVALIDARG},
      {"not-person, person not live", recog_.AddFacesToNotPerson(five, 1, 99), E_INVALIDARG},
      {"untag, count 0", recog_.RemoveOnePersonFacesTaggedInfo(five, 0), E_FAIL},
      {"untag, unknown face", recog_.RemoveOnePersonFacesTaggedInfo(unknown, 1), E_FAIL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // Only the first face is looked at.
  EXPECT_EQ(recog_.AddFacesToOthers(othersLast, 2), S_OK);
  EXPECT_EQ(PersonOf(5), "-2");
  EXPECT_EQ(PersonOf(8), "-2");
  int id = -1;
  EXPECT_EQ(recog_.AddFacesToNewPerson(five, 1, nullptr, id), E_FAIL);
}

TEST_F(FaceTaggingTest, NewPersonFoundOrCreatedByName) {
  const int faces[] = {5, 6};
  int id = -1;
  const size_t before = People().size();
  // Bob exists, so his id 7 is handed back and no row is added. The undo unties the faces but
  // leaves him in use, because this operation did not create him; compare Dan below, whose undo
  // sets is_used to 0.
  EXPECT_EQ(recog_.AddFacesToNewPerson(faces, 2, "Bob", id), S_OK);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(People().size(), before);
  EXPECT_EQ(PersonOf(5), "7");
  EXPECT_EQ(PersonOf(6), "7");
  EXPECT_EQ(recog_.Queued(), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_AddFacesToNewPerson, 7, -1}));
  EXPECT_EQ(PersonOf(5), "-1");
  EXPECT_EQ(recog_.Rows("SELECT is_used FROM SV_person WHERE id=7"), Rows{"1"});

  // An empty group: the person stays created, its id given, nothing pushed.
  const size_t records = recog_.Records();
  // Reset so that the row check below proves the failing call itself wrote the new id.
  id = -1;
  EXPECT_EQ(recog_.AddGroupToNewPerson(5, "Cy", id), E_FAIL);
  EXPECT_EQ(recog_.Rows("SELECT id FROM SV_person WHERE person_name='Cy'"), Rows{std::to_string(id)});
  EXPECT_EQ(recog_.Records(), records);

  // Created by a group: its undo takes it out of use again.
  EXPECT_EQ(recog_.AddGroupToNewPerson(1, "Dan", id), S_OK);
  EXPECT_EQ(PersonOf(6), std::to_string(id));
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_AddGroupToNewPerson, id, -1}));
  EXPECT_EQ(recog_.Rows("SELECT is_used FROM SV_person WHERE id=" + std::to_string(id)), Rows{"0"});
}

TEST_F(FaceTaggingTest, GroupFormsFollowTheCurrentList) {
  // The kind of list on show decides which faces of a group an operation touches. Group 2 is
  // already Others, so sending it there again is refused, while giving it to Ann moves both faces
  // and records -2 as their source.
  recog_.Kind(FR_OthersGroup);
  EXPECT_EQ(recog_.AddGroupToOthers(2), E_FAIL);
  EXPECT_EQ(recog_.AddGroupToPerson(2, 4), S_OK);
  EXPECT_EQ(PersonOf(8), "4");
  EXPECT_EQ(PersonOf(9), "4");
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_AddGroupToPerson, 4, -2}));
  EXPECT_EQ(PersonOf(8), "-2");

  recog_.Kind(FR_FindPerson);
  // Group 3 holds face 10 guessed as Ann and face 11 guessed as Bob. Only 10 is tagged; 11 stays
  // at -1 although it is in the same group.
  EXPECT_EQ(recog_.AddGroupToPerson(3, 4), S_OK);
  EXPECT_EQ(PersonOf(10), "4");
  EXPECT_EQ(PersonOf(11), "-1");

  recog_.Kind(FR_NotAFaceGroup);
  EXPECT_EQ(recog_.AddGroupToNotAFace(4), E_FAIL);
  // Group 4 also holds Ann's face 12, which is not part of this list and must keep its tag.
  EXPECT_EQ(recog_.AddGroupToOthers(4), S_OK);  // face 14
  EXPECT_EQ(PersonOf(14), "-2");
  EXPECT_EQ(PersonOf(12), "4");

  // A group with no face of the list: only AddGroupToPerson checks it
  // itself; the others fail when choosing representatives.
  recog_.Kind(FR_GroupAll);
  EXPECT_EQ(recog_.AddGroupToPerson(5, 4), E_FAIL);
  EXPECT_EQ(recog_.AddGroupToNotAFace(5), E_FAIL);
  EXPECT_EQ(recog_.AddGroupToNotAFace(1), S_OK);
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_AddGroupToNotAFace, -3, -1}));
}

TEST_F(FaceTaggingTest, NotPersonRecordsAndUntagging) {
  const int faces[] = {12, 13};
  // The whole list is treated as belonging to the person of its first face. Face 12 is Ann's, so
  // both not-person rows name 4, even for 13, which was Bob's, and the undo gives 13 to person 4
  // as well.
  EXPECT_EQ(recog_.RemoveOnePersonFacesTaggedInfo(faces, 2), S_OK);
  EXPECT_EQ(PersonOf(12), "-1");
  EXPECT_EQ(PersonOf(13), "-1");
  EXPECT_EQ(recog_.Rows("SELECT face_id, person_id FROM SV_notperson ORDER BY face_id"), (Rows{"12|4", "13|4"}));
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_RemoveOnePersonFacesTaggedInfo, -1, 4}));
  EXPECT_EQ(PersonOf(13), "4");
  EXPECT_TRUE(recog_.Rows("SELECT * FROM SV_notperson").empty());

  const int five[] = {5};
  EXPECT_EQ(recog_.AddFacesToNotPerson(five, 1, 7), S_OK);
  EXPECT_EQ(recog_.Rows("SELECT face_id, person_id FROM SV_notperson"), Rows{"5|7"});
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_AddFacesToNotPerson, 7, -1}));
}

TEST_F(FaceTaggingTest, RemovedFacesComeBackToTheirOwnGroupAndPerson) {
  const Rows faces = recog_.Rows("SELECT * FROM SV_face ORDER BY id");
  const int unknownFirst[] = {999, 5};
  const int unknownLast[] = {5, 999};
  // An unknown id is refused at either end of the list, unlike the tagging forms, which look at
  // the first face alone. The full table is compared to show that the valid face 5 was not removed
  // on the way.
  EXPECT_EQ(recog_.RemoveFaces(unknownFirst, 2), E_FAIL);
  EXPECT_EQ(recog_.RemoveFaces(unknownLast, 2), E_FAIL);
  EXPECT_EQ(recog_.RemoveFaces(nullptr, 1), E_FAIL);
  EXPECT_EQ(recog_.Rows("SELECT * FROM SV_face ORDER BY id"), faces);
  EXPECT_EQ(recog_.Records(), 0u);

  const int removed[] = {12, 13};
  EXPECT_EQ(recog_.RemoveFaces(removed, 2), S_OK);
  // Removal keeps the rows and sets their links to -1, so the undo can put each face back under
  // its old id.
  EXPECT_EQ(recog_.Rows("SELECT photo_id, group_id, person_id FROM SV_face WHERE id IN (12, 13)"),
            (Rows{"-1|-1|-1", "-1|-1|-1"}));
  EXPECT_EQ(recog_.Rows("SELECT face_count FROM SV_photo"), Rows{"8"});
  EXPECT_TRUE(recog_.Queued().empty());
  AM_UserActionElement e{0, 0, 0};
  ASSERT_EQ(recog_.Undo(), S_OK);
  EXPECT_EQ(recog_.Rows("SELECT photo_id, group_id, person_id FROM SV_face WHERE id IN (12, 13) ORDER BY id"),
            (Rows{"1|4|4", "1|6|7"}));
  // The undo restored each face's own person, yet the record names a single source: 4, from the
  // first face.
  ASSERT_EQ(recog_.RedoEx(e), S_OK);
  EXPECT_EQ(Of(e), (std::vector<int>{::AM_RemoveFaces, -1, 4}));
}

// The refused rectangles, given as left, top, right, bottom, cover reversed edges, zero width and
// negative corners. With INT32_MIN as left and 0 as right, the width does not fit in 32 bits, so a
// check relying on the plain difference would overflow.
TEST_F(FaceTaggingTest, FaceRectangleMovesRowAndRegion) {
  // Refused, nothing stored or handed to the tag writer: a face the
  // database does not know, and rectangles no picture holds.
  const struct {
    int face;
    SV_Rect rect;
  } refused[] = {
      {999, {1, 2, 3, 4}}, {5, {41, 2, 1, 42}},       {5, {1, 42, 41, 2}},          {5, {1, 2, 1, 42}},
      {5, {-1, 2, 41, 42}}, {5, {1, INT32_MIN, 41, 42}}, {5, {INT32_MIN, INT32_MIN, 0, 0}},
  };
  const char* const kRects = "SELECT face_left, face_top, face_right, face_bottom FROM SV_face";
  const std::vector<std::string> before = recog_.Rows(kRects);
  const size_t calls = fakeembed::CallLog().size();
  for (const auto& c : refused)
    EXPECT_EQ(recog_.SetFaceRect(c.face, c.rect), E_FAIL)
        << c.face << " " << c.rect.left << " " << c.rect.top << " " << c.rect.right << " " << c.rect.bottom;
  EXPECT_EQ(recog_.Rows(kRects), before);
  EXPECT_EQ(fakeembed::CallLog().size(), calls);
  EXPECT_EQ(recog_.SetFaceRect(5, SV_Rect{1, 2, 41, 42}), S_OK);
  EXPECT_EQ(recog_.Rows("SELECT face_left, face_top, face_right, face_bottom FROM SV_face WHERE id=5"),
            Rows{"1|2|41|42"});
  // The region is written during the call itself, not through the queue, and the operation leaves
  // no undo record.
  EXPECT_EQ(fakeembed::CallLog().back(), "SetFaceRect /photos/a.jpg");
  EXPECT_EQ(recog_.Records(), 0u);
}

TEST_F(FaceTaggingTest, RemoveAllTaggedInfoClearsTagsGuessesAndTheQueue) {
  const int five[] = {5};
  ASSERT_EQ(recog_.AddFacesToPerson(five, 1, 7), S_OK);
  // Drains face 5 from the tagging above, so the list checked below comes from the clearing alone:
  // every face that had a tag, including Others and not-a-face, but not the untagged 6, 10 and 11.
  recog_.Queued();
  EXPECT_EQ(recog_.RemoveAllTaggedInfo(), S_OK);
  EXPECT_TRUE(People().empty());
  EXPECT_TRUE(recog_.Rows("SELECT id FROM SV_face WHERE person_id!=-1").empty());
  EXPECT_TRUE(recog_.Rows("SELECT id FROM SV_group WHERE top1_guess_person_id!=-1").empty());
  EXPECT_EQ(recog_.Queued(), (std::vector<int32_t>{5, 8, 9, 12, 13, 14}));
  // Starts as true so that the false below must come from the call.
  bool can = true;
  recog_.CanUndo(can);
  EXPECT_FALSE(can);

  // A failing statement rolls everything back and keeps the queue.
  recog_.Run("INSERT INTO SV_person (id, person_name) VALUES (20, 'Eve')");
  recog_.Run("UPDATE SV_face SET person_id=20 WHERE id=5");
  int fay = -1;
  ASSERT_EQ(recog_.AddPerson("Fay", fay), S_OK);
  // A row trigger fires only when a row is really deleted, and the first clearing left no persons,
  // hence Eve and Fay. Face 5 still at 20 shows the rollback, and Fay's record is the one that
  // must survive.
  recog_.Run("CREATE TRIGGER keep BEFORE DELETE ON SV_person BEGIN SELECT RAISE(ABORT, 'kept'); END");
  EXPECT_EQ(recog_.RemoveAllTaggedInfo(), E_FAIL);
  EXPECT_EQ(PersonOf(5), "20");
  EXPECT_EQ(recog_.Records(), 1u);
}

TEST_F(FaceTaggingTest, PersonData) {
  FR_PersonData data;
  EXPECT_EQ(recog_.GetPersonData(99, data), E_FAIL);
  EXPECT_EQ(recog_.GetPersonData(4, data), S_OK);
  EXPECT_EQ(std::string(data.birthday), "");
  EXPECT_EQ(std::string(data.description), "");
  std::snprintf(data.birthday, sizeof(data.birthday), "%s", "1990-02-03");
  // The apostrophe would end an SQL literal if the text were pasted into the statement unescaped.
  std::snprintf(data.description, sizeof(data.description), "%s", "it's Ann");
  EXPECT_EQ(recog_.SetPersonData(4, data), S_OK);
  EXPECT_EQ(recog_.Rows("SELECT birthday, description FROM SV_person WHERE id=4"), Rows{"1990-02-03|it's Ann"});
  // Longer stored texts are cut to the record's fields.
  recog_.Run(
      "UPDATE SV_person SET birthday=replace(hex(zeroblob(150)), '0', 'b'), "
      "description=replace(hex(zeroblob(1000)), '0', 'd') WHERE id=4");
  // hex() writes two digits per byte, so 150 zero bytes become 300 characters and 1000 become
  // 2000. Reading back must stop at 255 and 1023 and still end each text with a terminator.
  EXPECT_EQ(recog_.GetPersonData(4, data), S_OK);
  EXPECT_EQ(std::string(data.birthday), std::string(255, 'b'));
  EXPECT_EQ(std::string(data.description), std::string(1023, 'd'));
  EXPECT_EQ(recog_.SetPersonData(99, data), E_FAIL);
  EXPECT_EQ(recog_.Records(), 0u);
}

TEST_F(FaceTaggingTest, DrawnFaceIsStoredTaggedAndQueued) {
  int face = -1;
  EXPECT_EQ(recog_.AddNewFaceToPerson("/photos/a.jpg", SV_Rect{10, 20, 110, 140}, 99, face), E_INVALIDARG);
  EXPECT_EQ(recog_.AddNewFaceToPerson("/photos/b.jpg", SV_Rect{10, 20, 110, 140}, 4, face), E_FAIL);
  EXPECT_EQ(recog_.AddNewFaceToPerson(nullptr, SV_Rect{10, 20, 110, 140}, 4, face), E_FAIL);
  // A drawn face gets a group of its own and is its representative. Its region goes to the tag
  // writer at once through AddFace, and its id is queued as well.
  EXPECT_EQ(recog_.AddNewFaceToPerson("/photos/a.jpg", SV_Rect{10, 20, 110, 140}, 4, face), S_OK);
  const std::string id = std::to_string(face);
  const Rows row = recog_.Rows(
      "SELECT folder_id, photo_id, face_left, face_top, face_right, face_bottom, face_pose, face_neighbor, "
      "importance, representative, person_id, length(face_lbp) > 0, num_SIFT_features FROM SV_face WHERE id=" +
      id);
  EXPECT_EQ(row, Rows{"1|1|10|20|110|140|1|10|1|1|4|1|0"});
  EXPECT_EQ(recog_.Rows("SELECT g.face_cnt, g.group_type FROM SV_group g, SV_face f WHERE f.group_id=g.id AND "
                          "f.id=" + id),
            Rows{"1|1"});
  EXPECT_EQ(recog_.Rows("SELECT face_count FROM SV_photo"), Rows{"11"});
  EXPECT_EQ(recog_.Queued(), std::vector<int32_t>{face});
  EXPECT_EQ(fakeembed::CallCount("AddFace"), 1);
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_AddNewFaceToPerson, 4, -1}));

  // The face insert failing leaves no group behind.
  recog_.Run("CREATE TRIGGER refuse BEFORE INSERT ON SV_face BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const Rows groups = recog_.Rows("SELECT id FROM SV_group ORDER BY id");
  EXPECT_EQ(recog_.AddNewFaceToPerson("/photos/a.jpg", SV_Rect{10, 20, 110, 140}, 4, face), E_FAIL);
  EXPECT_EQ(recog_.Rows("SELECT id FROM SV_group ORDER BY id"), groups);
}

TEST_F(FaceTaggingTest, EachRecordedOperationDropsTheRedoSide) {
  const int five[] = {5};
  ASSERT_EQ(recog_.AddFacesToPerson(five, 1, 4), S_OK);
  ASSERT_EQ(recog_.AddOneFaceToNotAFace(6), S_OK);
  ASSERT_EQ(recog_.Undo(), S_OK);
  bool can = false;
  recog_.CanRedo(can);
  EXPECT_TRUE(can);
  // The undone not-a-face record is dropped here. Two records remain, and the undos at the end
  // meet Others and then Ann, with no trace of the dropped one.
  ASSERT_EQ(recog_.AddOneFaceToOthers(6), S_OK);
  recog_.CanRedo(can);
  EXPECT_FALSE(can);
  EXPECT_EQ(recog_.Records(), 2u);
  EXPECT_EQ(recog_.AddOneFaceToOthers(999), E_FAIL);
  EXPECT_EQ(recog_.Records(), 2u);
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_AddFacesToOthers, -2, -1}));
  EXPECT_EQ(Of(Undone()), (std::vector<int>{::AM_AddFacesToPerson, 4, -1}));
}

// The debug lines come first, also for refused calls; a null name shows
// as "(null)" and a list as its address's low 32 bits.
TEST_F(FaceTaggingTest, DebugLines) {
  const int faces[] = {5, 6};
  // Narrowed in steps so the printed number matches on 64-bit builds; it can be negative when bit
  // 31 of the address is set.
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(faces)));
  int id = -1;
  std::vector<std::string> lines;
  face::myConfig.m_nDumpInfo = 1;
  {
    LogLines log;
    recog_.AddPerson(nullptr, id);
    recog_.RenamePerson(7, nullptr);
    recog_.AddFacesToNewPerson(faces, 2, nullptr, id);
    recog_.AddFacesToOthers(faces, 0);
    recog_.RemoveFaces(faces, 0);
    recog_.AddOneFaceToOthers(999);
    recog_.SetFaceRect(999, SV_Rect{1, 2, 3, 4});
    lines = log.lines;
  }
  face::myConfig.m_nDumpInfo = 0;
  const std::vector<std::string> texts = {
      "AddPerson: (null)",
      "RenamePerson: 7 (null)",
      "AddFacesToNewPerson: ptr=" + std::to_string(low) + " size=2 name=(null)",
      "AddFacesToOthers: ptr=" + std::to_string(low) + " size=0",
      "RemoveFaces: " + std::to_string(low) + " 0",
      "AddOneFaceToOther: 999",
      "SetFaceRect: 999 (1 2 3 4)",
  };
  for (const std::string& text : texts) {
    bool found = false;
    // Searches for a part of the line, so anything logged around the text does not matter.
    for (const std::string& line : lines) found = found || line.find(text) != std::string::npos;
    EXPECT_TRUE(found) << text;
  }
  EXPECT_EQ(People().size(), 2u);
}

// Each operation fails its allocations in turn; after each failure the
// connection is free again, and the last pass runs without one.
TEST_F(FaceTaggingTest, AFailedAllocationGivesTheConnectionBack) {
  const int faces[] = {5, 6};
  const int tagged[] = {12};
  int id = -1;
  FR_PersonData data{};
  const SV_Rect rect{10, 10, 50, 50};
  // Results are ignored because failing is expected; what counts is the connection afterwards. The
  // operations share one database in this order, so the rectangle uses face 10, which the earlier
  // entries leave alone.
  const struct {
    const char* what;
    std::function<void()> run;
  } operations[] = {
      {"untag", [&] { recog_.RemoveOnePersonFacesTaggedInfo(tagged, 1); }},
      {"remove faces", [&] { recog_.RemoveFaces(faces, 2); }},
      {"add person", [&] { recog_.AddPerson("Cid", id); }},
      {"rename person", [&] { recog_.RenamePerson(7, "Bea"); }},
      {"tag faces", [&] { recog_.AddFacesToPerson(faces, 2, 4); }},
      {"face rectangle", [&] { recog_.SetFaceRect(10, rect); }},
      {"person data", [&] { recog_.GetPersonData(4, data); }},
  };
  for (const auto& operation : operations)
    EXPECT_TRUE(connectioncheck::FreeAfterEachFailedAllocation(recog_, operation.run)) << operation.what;
}

}  // namespace facetaggingtest
