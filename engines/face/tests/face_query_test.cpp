// The face, person, photo and group queries on a database filled by the
// test: the date codes and the person id pair, the photo lookups, the
// counts, the lists and their fill guard, the nine group list kinds with
// the date range and the folder pattern, the faces of one group and of one
// person, the group of one face, and the refusals without a database.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DbRows.h"
#include "FakeFaceEmbedEntries.h"
#include "LogLines.h"
#include "TempFolder.h"
#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/PersonId.h"

namespace facequerytest {

using face::CFaceRecog;
using face::CppSQLite3DB;
using face::CppSQLite3Query;

// The refusals below are compared with this one code. The literal is unsigned because 0x80000008
// exceeds a signed 32-bit int, and the cast makes it the negative HRESULT.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

// Opens protected state and raw SQL to the tests, and wraps the two-call protocol of the queries:
// ask for a count, size an array from it, then fill. Groups and GroupFaces add one spare element
// holding a marker value, so a fill that writes one row too many is noticed at once.
class TestRecog : public CFaceRecog {
 public:
  // Reads the flag that SetReceiveGroupParam leaves behind, which no public query used here
  // reports.
  bool CurrentAnalysis() const { return m_currentAnalysis; }
  int ReceivePerson() const { return m_receivePerson; }

  void Run(const std::string& sql) { facedbrows::RunSql(*this, sql); }
  std::vector<std::string> Rows(const std::string& sql) { return facedbrows::RowsOf(*this, sql); }
  // Selects what the following group queries read. The choice stays in the object until the next
  // call, so a test that switches kinds has to set the kind before the query it concerns.
  void Kind(FR_RecvGroupType kind, const char* folder = "") {
    FR_GroupRecvParam param;
    param.type = kind;
    std::strncpy(param.szFolderName, folder, sizeof param.szFolderName - 1);
    EXPECT_EQ(SetReceiveGroupParam(param), S_OK);
  }
  // The current group list: count, then fill.
  std::vector<int> Groups() {
    int count = -1;
    // A refused count comes back as the single value -100, which no fixture group has as its id,
    // so it can't be mistaken for an empty list.
    if (QueryGroupCnt(count) != S_OK) return {-100};
    std::vector<FR_GroupInfo> groups(static_cast<size_t>(count) + 1);  // never a null array
    groups[static_cast<size_t>(count)].id = -200;
    EXPECT_EQ(QueryGroups(groups.data()), S_OK);
    // The marker must survive the fill. It is then dropped, so the caller compares the real rows
    // alone.
    EXPECT_EQ(groups.back().id, -200);
    groups.pop_back();
    std::vector<int> ids;
    for (const FR_GroupInfo& group : groups) ids.push_back(group.id);
    return ids;
  }
  // Same count and fill as Groups, for the faces of one group. The checks are EXPECT because
  // gtest's ASSERT macros return without a value and don't compile in a function that returns a
  // vector.
  std::vector<int> GroupFaces(int groupId) {
    int count = -1;
    EXPECT_EQ(QueryGroupFaceCnt(groupId, count), S_OK);
    std::vector<int> ids(static_cast<size_t>(count) + 1, -7);
    EXPECT_EQ(QueryGroupFaceIDs(groupId, ids.data()), S_OK);
    EXPECT_EQ(ids.back(), -7);
    ids.pop_back();
    return ids;
  }
};

// Copies the texts out so that they can be compared as a whole. A null text becomes "(null)":
// std::string can't be built from a null pointer, and the fixture's folder 3 has a genuinely empty
// name that must stay distinguishable from it.
std::vector<std::string> Texts(const SV_String* strings, int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.emplace_back(strings[i].text ? strings[i].text : "(null)");
  return texts;
}

// gtest builds a new fixture object for each test, so rows that one test adds or changes don't
// reach the next.
class FaceQueryTest : public TempFolderTest {
 protected:
  // Folders 1 "/a/b/", 2 "/z/", 3 ""; photos 1 /a/b/c.jpg, 2 /a/b/d.jpg,
  // 3 /z/e.jpg, 4 /z/f.jpg (no faces), 5 c.jpg. Persons 4 Dee, 7 Gil, 9 Old
  // (deleted). Groups (type, order, start): 1 (0, 2, 100), 2 (1, 1, 100,
  // guesses 4, -2, -3, 0, current analysis), 3 (2, 3, 200, guess 7), 4 (0,
  // 0, 300: Others and not-a-face faces), 5 (unused), 6 (0, 5, 400).
  void SetUp() override {
    TempFolderTest::SetUp();
    // Some rows are there for their edge cases: face 10 has group -1 and person 0, face 11 sits in
    // the unused group 5, photo 5 shares its name with photo 1 but lies in the folder with the
    // empty name, and group 1 mixes an untagged face with one tagged as person 7.
    facedbrows::OpenFilled(
        recog_, folder_,
        {
            "INSERT INTO SV_folder (id, folder_name) VALUES (1, '/a/b/'), (2, '/z/'), (3, '')",
            "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, photo_time) VALUES "
            "(1, 1, 'c.jpg', 640, 480, 751659), (2, 1, 'd.jpg', 1, 1, 0), (3, 2, 'e.jpg', 1, 1, 0), "
            "(4, 2, 'f.jpg', 1, 1, 0), (5, 3, 'c.jpg', 1, 1, -4)",
            "INSERT INTO SV_person (id, person_name, is_used) VALUES (4, 'Dee', 1), (7, 'Gil', 1), (9, 'Old', 0)",
            "INSERT INTO SV_group (id, group_type, group_order, group_start_date, is_used, top1_guess_person_id, "
            "top1_guess_score, top2_guess_person_id, top2_guess_score, top3_guess_person_id, top3_guess_score, "
            "top4_guess_person_id, top4_guess_score, is_current_analysis) VALUES "
            "(1, 0, 2, 100, 1, -1, 0, -1, 0, -1, 0, -1, 0, 0), (2, 1, 1, 100, 1, 4, 80, -2, 50, -3, 40, 0, 10, 1), "
            "(3, 2, 3, 200, 1, 7, 60, -1, 0, -1, 0, -1, 0, 0), (4, 0, 0, 300, 1, -1, 0, -1, 0, -1, 0, -1, 0, 0), "
            "(5, 0, 0, 100, 0, -1, 0, -1, 0, -1, 0, -1, 0, 0), (6, 0, 5, 400, 1, -1, 0, -1, 0, -1, 0, -1, 0, 0)",
            "INSERT INTO SV_face (id, folder_id, photo_id, group_id, order_in_group, person_id, guess_person_id, "
            "face_left, face_top, face_right, face_bottom, face_pose) VALUES "
            "(1, 1, 1, 1, 1, -1, -1, 10, 20, 30, 40, 1), (2, 1, 1, 1, 0, 7, -1, 1, 2, 3, 4, 2), "
            "(3, 1, 2, 2, 0, -1, 4, 0, 0, 5, 5, 1), (4, 1, 2, 2, 1, -1, -1, 0, 0, 5, 5, 1), "
            "(5, 2, 3, 3, 0, -1, 4, 0, 0, 5, 5, 1), (6, 2, 3, 4, 1, -2, -1, 0, 0, 5, 5, 1), "
            "(7, 2, 3, 4, 0, -2, -1, 0, 0, 5, 5, 1), (8, 2, 3, 4, 2, -3, -1, 0, 0, 5, 5, 1), "
            "(9, 2, 3, 6, 0, -1, -1, 0, 0, 5, 5, 1), (10, 3, 5, -1, 0, 0, -1, 0, 0, 5, 5, 1), "
            "(11, 1, 1, 5, 0, -1, -1, 0, 0, 5, 5, 1)",
        });
  }

  TestRecog recog_;
};

// Full dates fit year * 373 + (month - 1) * 31 + (day - 1): 2016-5-20 gives 751968 + 124 + 19 =
// 752111. With year and month both 0 the day is itself the code, so {0, 0, 5} gives 5 and doesn't
// survive the round trip: 5 decodes to month 1, day 6. A negative code decodes to that number in
// the day field, with year and month 0.
TEST(FaceQueryHelpers, DateCodes) {
  struct Case {
    FR_Date date;
    int32_t code;
    FR_Date back;
  } cases[] = {
      {{2016, 5, 20}, 752111, {2016, 5, 20}}, {{0, 0, 5}, 5, {0, 1, 6}},
      {{0, 0, -4}, -4, {0, 0, -4}},           {{0, 0, 2147483647}, 2147483647, {5757328, 10, 25}},
      {{2015, 3, 3}, 751659, {2015, 3, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(face::DateCode(c.date), c.code);
    const FR_Date back = face::DateFromCode(c.code);
    EXPECT_EQ(back.nYear, c.back.nYear) << c.code;
    EXPECT_EQ(back.nMonth, c.back.nMonth) << c.code;
    EXPECT_EQ(back.nDay, c.back.nDay) << c.code;
  }
}

// One stored number carries both person and tag. A positive id is a person, -2 and -3 are the two
// special tags, and 0, -1 and an unknown negative such as -9 all mean untagged. Whenever the tag
// isn't a person, the person id comes out as -1, not as the stored number.
TEST(FaceQueryHelpers, PersonIdPair) {
  struct Case {
    int32_t stored, person;
    FR_TagType tag;
  } cases[] = {{7, 7, FR_TagAsPerson},   {0, -1, FR_UnTag},          {-1, -1, FR_UnTag},
               {-2, -1, FR_TagAsOthers}, {-3, -1, FR_TagAsNotAFace}, {-9, -1, FR_UnTag}};
  for (const Case& c : cases) {
    // Starting both outputs at 99, a value no case expects, proves that the call writes each of
    // them.
    int32_t person = 99;
    FR_TagType tag = 99;
    face::TranslatePersonID(person, tag, c.stored);
    EXPECT_EQ(person, c.person) << c.stored;
    EXPECT_EQ(tag, c.tag) << c.stored;
  }
}

TEST_F(FaceQueryTest, PhotoIdsSizesAndDates) {
  int id = -1;
  EXPECT_EQ(recog_.QueryPhotoID("/a/b/c.jpg", id), S_OK);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(recog_.QueryPhotoID("c.jpg", id), S_OK);  // the empty folder name
  EXPECT_EQ(id, 5);
  // Reset once for the whole run of failures: the check after the null path shows that none of
  // them wrote to id.
  id = -1;
  // A known photo name isn't enough, the folder part must match a whole stored name: "/a/" has no
  // row although "/a/b/" starts with it. The quoted text is compared as plain text, so its OR does
  // not widen the match.
  for (const char* unknown : {"/a/b/x.jpg", "/a/c.jpg", "/a/b/c.jpg' OR '1'='1"})
    EXPECT_EQ(recog_.QueryPhotoID(unknown, id), kFail) << unknown;
  EXPECT_EQ(recog_.QueryPhotoID(nullptr, id), kFail);
  EXPECT_EQ(id, -1);

  int width = 0, height = 0;
  EXPECT_EQ(recog_.GetPhotoSize("/a/b/c.jpg", width, height), S_OK);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(recog_.SetPhotoSize("/a/b/none.jpg", 1, 2), kFail);
  EXPECT_EQ(recog_.SetPhotoSize(nullptr, 1, 2), kFail);
  EXPECT_EQ(recog_.SetPhotoSize("/z/e.jpg", 300, 200), S_OK);
  // Read back with plain SQL, so the check of the write doesn't depend on GetPhotoSize.
  EXPECT_EQ(recog_.Rows("SELECT photo_width, photo_height FROM SV_photo WHERE id=3"),
            std::vector<std::string>{"300|200"});
  EXPECT_EQ(recog_.GetPhotoSize("/z/none.jpg", width, height), kFail);
  // Still the width of the earlier successful read: a failed lookup leaves the outputs as they
  // were.
  EXPECT_EQ(width, 640);

  FR_Date date;
  // The stored photo_time 751659 is the code of 2015-3-3, as 2015 * 373 + 2 * 31 + 2.
  EXPECT_EQ(recog_.QueryPhotoDate("/a/b/c.jpg", date), S_OK);
  EXPECT_EQ(date.nYear, 2015);
  EXPECT_EQ(date.nMonth, 3);
  EXPECT_EQ(date.nDay, 3);
  EXPECT_EQ(recog_.QueryPhotoDate("c.jpg", date), S_OK);
  EXPECT_EQ(date.nYear, 0);
  // The stored time -4 is no calendar date; it passes through as day -4 with year 0.
  EXPECT_EQ(date.nDay, -4);
  EXPECT_EQ(recog_.QueryPhotoDate("/none.jpg", date), kFail);
}

// The totals apply different filters. All 11 faces count, even face 10 without a group and face 11
// in an unused one, while the deleted person 9 and the unused group 5 are left out, giving 2 of 3
// persons and 5 of 6 groups.
TEST_F(FaceQueryTest, StatusCountsEveryFace) {
  FR_Status status;
  EXPECT_EQ(recog_.GetStatus(status), S_OK);
  EXPECT_EQ(status.nNumFolder, 3);
  EXPECT_EQ(status.nNumPhoto, 5);
  EXPECT_EQ(status.nNumFace, 11);
  EXPECT_EQ(status.nNumPerson, 2);
  EXPECT_EQ(status.nNumGroup, 5);
}

TEST_F(FaceQueryTest, FacesOfAPhotoAndOfTheDatabase) {
  int count = -1;
  // A known photo without faces succeeds with 0, whereas an unknown photo is a failure. Callers
  // can tell the two apart by the result code.
  EXPECT_EQ(recog_.QueryFaceCnt("/z/f.jpg", count), S_OK);
  EXPECT_EQ(count, 0);
  FR_FaceInfo untouched;
  untouched.id = 77;
  // With no rows to write the fill still succeeds and leaves the record alone. It gets a real
  // address because a null array is refused, as the call with nullptr further down shows.
  EXPECT_EQ(recog_.QueryFaces("/z/f.jpg", &untouched), S_OK);
  EXPECT_EQ(untouched.id, 77);
  EXPECT_EQ(recog_.QueryFaceCnt("/none.jpg", count), kFail);
  EXPECT_EQ(recog_.QueryFaces(nullptr, &untouched), kFail);
  EXPECT_EQ(recog_.QueryFaces("/a/b/c.jpg", nullptr), kFail);

  EXPECT_EQ(recog_.QueryFaceCnt("/a/b/c.jpg", count), S_OK);
  // Faces 1, 2 and 11. Face 11 belongs to a group out of use, which doesn't hide it from its
  // photo. The ASSERT protects the three-element arrays below.
  ASSERT_EQ(count, 3);
  FR_FaceInfo faces[3];
  EXPECT_EQ(recog_.QueryFaces("/a/b/c.jpg", faces), S_OK);
  EXPECT_EQ(faces[0].id, 1);
  EXPECT_STREQ(faces[0].szFilePath, "/a/b/c.jpg");
  EXPECT_EQ(faces[0].tag_type, FR_UnTag);
  EXPECT_EQ(faces[0].person_id, -1);
  EXPECT_EQ(faces[0].org_rect.left, 10);
  EXPECT_EQ(faces[0].org_rect.bottom, 40);
  EXPECT_EQ(faces[1].id, 2);
  EXPECT_EQ(faces[1].tag_type, FR_TagAsPerson);
  EXPECT_EQ(faces[1].person_id, 7);
  EXPECT_EQ(faces[2].id, 11);
  FR_FaceInfoEx more[3];
  EXPECT_EQ(recog_.QueryFacesEx("/a/b/c.jpg", more), S_OK);
  EXPECT_EQ(more[1].id, 2);
  EXPECT_EQ(more[1].face_pose, 2);
  EXPECT_EQ(more[1].org_rect.right, 3);
  EXPECT_EQ(recog_.QueryFacesEx(nullptr, more), kFail);

  EXPECT_EQ(recog_.QueryAllFaceCnt(count), S_OK);
  // Ten of the eleven: face 10 is missing because its group is -1. Face 11 stays, so having a
  // group number is enough and the group need not be in use.
  ASSERT_EQ(count, 10);  // every face in a group
  std::vector<FR_FaceInfo> all(10);
  EXPECT_EQ(recog_.QueryAllFaces(all.data()), S_OK);
  std::vector<std::string> paths;
  for (const FR_FaceInfo& face : all) paths.push_back(std::to_string(face.id) + " " + face.szFilePath);
  EXPECT_EQ(paths[0], "1 /a/b/c.jpg");
  EXPECT_EQ(paths[4], "5 /z/e.jpg");
  // The rows come in id order, so index 5 is face 6, stored with person -2, and index 7 is face 8,
  // stored with -3.
  EXPECT_EQ(all[5].tag_type, FR_TagAsOthers);
  EXPECT_EQ(all[7].tag_type, FR_TagAsNotAFace);

  FR_FaceInfo face;
  // Asking by id also finds face 10, which the list of all faces leaves out. Its path is the empty
  // folder name followed by the photo name.
  EXPECT_EQ(recog_.QueryFaceInfo(10, face), S_OK);
  EXPECT_EQ(face.id, 10);
  EXPECT_STREQ(face.szFilePath, "c.jpg");
  EXPECT_EQ(face.person_id, -1);  // stored 0
  EXPECT_EQ(face.tag_type, FR_UnTag);
  EXPECT_EQ(recog_.QueryFaceInfo(99, face), kFail);
}

TEST_F(FaceQueryTest, PersonsFoldersAndPhotos) {
  int count = -1;
  EXPECT_EQ(recog_.QueryPersonCnt(count), S_OK);
  ASSERT_EQ(count, 2);
  int ids[2] = {};
  EXPECT_EQ(recog_.QueryPersonIDs(ids), S_OK);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(ids[1], 7);
  int id = -1;
  EXPECT_EQ(recog_.QueryPersonID("Gil", id), S_OK);
  EXPECT_EQ(id, 7);
  // Person 9 is marked as not in use and can't be found by name, and the comparison respects case,
  // so "gil" doesn't find person 7.
  for (const char* name : {"Old", "gil", "Gil' OR '1'='1"}) EXPECT_EQ(recog_.QueryPersonID(name, id), kFail) << name;

  SV_String* strings = nullptr;
  // One array of five serves all the text queries below, since the longest list, the photos, has
  // five entries. Each fill replaces the texts of the one before, so they must be checked before
  // the next call, and ReleaseSVStrings gives the array back at the end.
  ASSERT_EQ(recog_.CreateSVStrings(&strings, 5), S_OK);
  EXPECT_EQ(recog_.QueryPersonName(7, strings), S_OK);
  EXPECT_STREQ(strings[0].text, "Gil");
  EXPECT_EQ(strings[0].length, 3);
  EXPECT_EQ(recog_.QueryPersonName(9, strings), kFail);
  EXPECT_EQ(recog_.QueryPersonName(7, nullptr), kFail);

  EXPECT_EQ(recog_.QueryFolderCnt(count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(recog_.QueryFolders(strings), S_OK);
  EXPECT_EQ(Texts(strings, 3), (std::vector<std::string>{"/a/b/", "/z/", ""}));
  EXPECT_EQ(recog_.QueryPhotoCnt(count), S_OK);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(recog_.QueryPhotos(strings), S_OK);
  EXPECT_EQ(Texts(strings, 5), (std::vector<std::string>{"/a/b/c.jpg", "/a/b/d.jpg", "/z/e.jpg", "/z/f.jpg", "c.jpg"}));
  EXPECT_EQ(recog_.QueryFolderPhotoCnt("/z/", count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(recog_.QueryFolderPhotos("/z/", strings), S_OK);
  EXPECT_EQ(Texts(strings, 2), (std::vector<std::string>{"/z/e.jpg", "/z/f.jpg"}));
  // Reset so that the refusal can be shown to leave count untouched. Folder names are stored with
  // their trailing separator and have to be given the same way.
  count = -1;
  EXPECT_EQ(recog_.QueryFolderPhotoCnt("/a/b", count), kFail);  // no trailing separator
  EXPECT_EQ(count, -1);
  EXPECT_EQ(recog_.QueryFolderPhotos("/a/b", strings), kFail);
  EXPECT_EQ(recog_.QueryFolders(nullptr), kFail);
  ASSERT_EQ(recog_.ReleaseSVStrings(&strings), S_OK);

  EXPECT_EQ(recog_.QueryPersonFaceCnt(7, count), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(recog_.QueryPersonFaceIDs(7, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  // A deleted person is a failure here, not a person with 0 faces.
  EXPECT_EQ(recog_.QueryPersonFaceCnt(9, count), kFail);
  EXPECT_EQ(recog_.QueryPersonFaceIDs(9, ids), kFail);
}

// The list for FR_GroupAll follows group_order: 2, 1, 3, 6 have orders 1, 2, 3, 5. Group 5 is
// unused and group 4 holds nothing but faces tagged -2 or -3, so both are absent, yet group 4 is
// the answer to the two kinds that ask for such faces. Types 1 and 2 both count as ungrouped.
// FR_BatchGroup returns the same two groups as FR_UnGrouped in the opposite order.
TEST_F(FaceQueryTest, GroupListOfEveryKind) {
  struct Case {
    FR_RecvGroupType kind;
    std::vector<int> groups;
  } cases[] = {
      {FR_GroupAll, {2, 1, 3, 6}}, {FR_Grouped, {1, 6}},    {FR_UnGrouped, {2, 3}}, {FR_OthersGroup, {4}},
      {FR_NotAFaceGroup, {4}},     {FR_BatchGroup, {3, 2}}, {FR_FindPerson, {2}},   {FR_CurrentAnalysis, {2}},
  };
  for (const Case& c : cases) {
    recog_.Kind(c.kind);
    EXPECT_EQ(recog_.Groups(), c.groups) << c.kind;
  }
  // A kind without a list makes the count, the list and the sizes fail. The arguments are
  // otherwise valid, so the refusal can come from the kind alone.
  recog_.Kind(static_cast<FR_RecvGroupType>(9));
  int count = -1;
  EXPECT_EQ(recog_.QueryGroupCnt(count), kFail);
  EXPECT_EQ(count, -1);
  FR_GroupInfo group;
  EXPECT_EQ(recog_.QueryGroups(&group), kFail);
  FR_GroupSize size;
  EXPECT_EQ(recog_.QueryAllGroupFaceCnt(&size), kFail);
  // The group face queries read that kind as the whole list.
  EXPECT_EQ(recog_.GroupFaces(2), (std::vector<int>{3, 4}));
}

TEST_F(FaceQueryTest, GroupRecordsAndFaceCounts) {
  recog_.Kind(FR_BatchGroup);
  // Stops before a two-element array is filled with a longer list. Groups also performs the count
  // that the next fill is matched against.
  ASSERT_EQ(recog_.Groups().size(), 2u);
  FR_GroupInfo groups[2];
  groups[1].guess[4].person_id = 55;
  EXPECT_EQ(recog_.QueryGroups(groups), S_OK);
  EXPECT_EQ(groups[1].id, 2);
  EXPECT_EQ(groups[1].type, FR_UnGroup);
  EXPECT_EQ(groups[1].conf, FR_Conf_Medium);
  // Group 2 stores the guesses 4, -2, -3, 0, which are translated like a face's person: one person
  // and three tags with person -1. The scores are copied as stored, so even the untagged last
  // guess keeps its 10.
  const int persons[4] = {4, -1, -1, -1};
  const FR_TagType tags[4] = {FR_TagAsPerson, FR_TagAsOthers, FR_TagAsNotAFace, FR_UnTag};
  const int scores[4] = {80, 50, 40, 10};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(groups[1].guess[i].person_id, persons[i]) << i;
    EXPECT_EQ(groups[1].guess[i].tag_type, tags[i]) << i;
    EXPECT_EQ(groups[1].guess[i].score, scores[i]) << i;
  }
  EXPECT_EQ(groups[1].guess[4].person_id, 55);  // only four guesses are read

  recog_.Kind(FR_GroupAll);
  ASSERT_EQ(recog_.Groups().size(), 4u);
  FR_GroupInfo all[4];
  all[0].guess[0].person_id = 66;
  EXPECT_EQ(recog_.QueryGroups(all), S_OK);
  EXPECT_EQ(all[0].id, 2);
  EXPECT_EQ(all[0].conf, FR_Conf_Medium);
  EXPECT_EQ(all[0].guess[0].person_id, 66);  // other kinds leave the guesses alone
  FR_GroupSize sizes[4];
  EXPECT_EQ(recog_.QueryAllGroupFaceCnt(sizes), S_OK);
  // These rows are ordered by group id, not by group_order as in QueryGroups, so the two arrays
  // can't be paired by index. Group 1 has two faces but counts 1, because face 2 is already tagged
  // as a person.
  const int expected[4][2] = {{1, 1}, {2, 2}, {3, 1}, {6, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sizes[i].id, expected[i][0]) << i;
    EXPECT_EQ(sizes[i].face_cnt, expected[i][1]) << i;
  }
}

// The range is compared with group_start_date. From 100 to 200 it keeps groups 1 and 2, which
// start at 100, and drops group 3, which starts exactly at the end. With start and end both 200
// nothing can match, not even group 3.
TEST_F(FaceQueryTest, DateRangeIsStartInclusiveEndExclusive) {
  FR_Date start{0, 0, 100}, end{0, 0, 200};
  EXPECT_EQ(recog_.SetGroupDateRange(start, end), S_OK);
  EXPECT_EQ(recog_.Groups(), (std::vector<int>{2, 1}));
  start = {0, 0, 200};
  EXPECT_EQ(recog_.SetGroupDateRange(start, end), S_OK);
  EXPECT_TRUE(recog_.Groups().empty());
  FR_Date gotStart, gotEnd;
  EXPECT_EQ(recog_.GetGroupDateRange(gotStart, gotEnd), S_OK);
  EXPECT_EQ(gotStart.nYear, 0);
  // 200 is 6 * 31 + 14, and month and day count from 1, so the result is month 7, day 15. A range
  // given as a bare day number therefore doesn't come back in the form it was set.
  EXPECT_EQ(gotStart.nMonth, 7);  // 200 read back as a date
  EXPECT_EQ(gotStart.nDay, 15);
}

// The order of the calls matters: FR_CurrentAnalysis turns the flag on, FR_BatchGroup leaves it as
// it was and FR_GroupAll turns it off. The person follows the kind with the same numbers the face
// rows store, -2 for Others and -3 for not a face.
TEST_F(FaceQueryTest, ReceiveParameterSetsPersonAndAnalysisFlag) {
  recog_.Kind(FR_CurrentAnalysis);
  EXPECT_TRUE(recog_.CurrentAnalysis());
  recog_.Kind(FR_BatchGroup);
  EXPECT_TRUE(recog_.CurrentAnalysis());
  EXPECT_EQ(recog_.ReceivePerson(), -1);
  recog_.Kind(FR_OthersGroup);
  EXPECT_EQ(recog_.ReceivePerson(), -2);
  recog_.Kind(FR_NotAFaceGroup);
  EXPECT_EQ(recog_.ReceivePerson(), -3);
  recog_.Kind(FR_GroupAll);
  EXPECT_FALSE(recog_.CurrentAnalysis());

  // All 512 bytes are kept, a name without its terminator too.
  FR_GroupRecvParam param;
  param.type = FR_FolderBase;
  // Overwrites the whole array, its last byte included, so that no terminator is left.
  std::memset(param.szFolderName, 'q', sizeof param.szFolderName);
  EXPECT_EQ(recog_.SetReceiveGroupParam(param), S_OK);
  FR_GroupRecvParam back;
  EXPECT_EQ(recog_.GetReceiveGroupParam(back), S_OK);
  EXPECT_EQ(std::memcmp(&back, &param, sizeof param), 0);
  int count = -1;
  // The unterminated name is read within its bytes; without a separator
  // its folder part is empty and the pattern "%" takes every folder.
  EXPECT_EQ(recog_.QueryGroupCnt(count), S_OK);
  // The same four groups that FR_GroupAll lists.
  EXPECT_EQ(count, 4);
}

TEST_F(FaceQueryTest, FacesOfOneGroup) {
  recog_.Kind(FR_OthersGroup);
  // Faces are sorted by order_in_group, so face 7 with order 0 precedes face 6 with order 1. The
  // kind picks the faces by tag: the same group 4 yields face 8 under the next kind.
  EXPECT_EQ(recog_.GroupFaces(4), (std::vector<int>{7, 6}));
  recog_.Kind(FR_NotAFaceGroup);
  EXPECT_EQ(recog_.GroupFaces(4), (std::vector<int>{8}));
  recog_.Kind(FR_GroupAll);
  EXPECT_EQ(recog_.GroupFaces(1), (std::vector<int>{1}));  // not the tagged face
  EXPECT_TRUE(recog_.GroupFaces(5).empty());               // a group out of use
  recog_.Kind(FR_FindPerson);
  // Both faces of group 2 are untagged, but face 4 has no guessed person (-1), so face 3 alone
  // remains.
  EXPECT_EQ(recog_.GroupFaces(2), (std::vector<int>{3}));
  // The folder kind limits the ids to the folder but not the count.
  recog_.Kind(FR_FolderBase, "/z/");
  // The faces of group 2 lie in folder 1, outside "/z/". The count still says 2 while the fill
  // writes nothing, so a caller can't take the count as the number of ids written and has to
  // preset the array, as done here with -7.
  int count = -1;
  EXPECT_EQ(recog_.QueryGroupFaceCnt(2, count), S_OK);
  EXPECT_EQ(count, 2);
  int ids[2] = {-7, -7};
  EXPECT_EQ(recog_.QueryGroupFaceIDs(2, ids), S_OK);
  EXPECT_EQ(ids[0], -7);
}

TEST_F(FaceQueryTest, FolderPatternIsLikeWithoutCase) {
  // The text is cut after its last separator and matched as a prefix: "/a/b/x.jpg" looks for
  // "/a/b/%". "/A/" finds the same folders because SQLite's LIKE ignores the case of ASCII
  // letters.
  for (const char* folder : {"/a/", "/A/", "/a/b/x.jpg"}) {
    recog_.Kind(FR_FolderBase, folder);
    EXPECT_EQ(recog_.Groups(), (std::vector<int>{2, 1})) << folder;
  }
  // Without a trailing separator the last part is taken for a file name: "/a" is cut to "/", so
  // the pattern is "/%".
  recog_.Kind(FR_FolderBase, "/a");  // the parent's tree: every folder
  EXPECT_EQ(recog_.Groups(), (std::vector<int>{2, 1, 3, 6}));
  recog_.Kind(FR_FolderBase, "/z/' OR '1'='1/");
  EXPECT_TRUE(recog_.Groups().empty());
  recog_.Kind(FR_FolderBase, "/a/");
  EXPECT_EQ(recog_.GroupFaces(2), (std::vector<int>{3, 4}));
}

// The kind comes from the face's tag and the group's type together. Face 6, tagged -2, reports the
// Others kind; the tags -3 and 7 of faces 8 and 2 don't change the answer, which stays with the
// type 0 of their groups. Types 1 and 2 both give FR_UnGrouped.
TEST_F(FaceQueryTest, GroupOfOneFace) {
  struct Case {
    int face, group;
    FR_RecvGroupType kind;
  } cases[] = {{6, 4, FR_OthersGroup}, {3, 2, FR_UnGrouped}, {5, 3, FR_UnGrouped},
               {1, 1, FR_Grouped},     {8, 4, FR_Grouped},   {2, 1, FR_Grouped}};
  for (const Case& c : cases) {
    int group = -9;
    FR_RecvGroupType kind = FR_FindPerson;
    EXPECT_EQ(recog_.QueryFaceGroupInfo(c.face, group, kind), S_OK) << c.face;
    EXPECT_EQ(group, c.group) << c.face;
    EXPECT_EQ(kind, c.kind) << c.face;
  }
  for (int unknown : {99, 10}) {  // no face; a face whose group has no row
    // Preset to values that no answer here would give, to show that a failure writes neither
    // output.
    int group = -9;
    FR_RecvGroupType kind = FR_FindPerson;
    EXPECT_EQ(recog_.QueryFaceGroupInfo(unknown, group, kind), kFail);
    EXPECT_EQ(group, -9);
    EXPECT_EQ(kind, FR_FindPerson);
  }
}

// Rows added between a count and its fill are not written past the array.
TEST_F(FaceQueryTest, FillsWriteNoMoreThanTheirCount) {
  int count = -1;
  ASSERT_EQ(recog_.QueryFaceCnt("/a/b/d.jpg", count), S_OK);
  ASSERT_EQ(count, 2);
  // The photo now has three faces, but the last count for it said 2. Face 12 must not be written,
  // and the marker 1234 in the third record shows whether it was.
  recog_.Run("INSERT INTO SV_face (id, folder_id, photo_id, group_id) VALUES (12, 1, 2, 2)");
  FR_FaceInfo faces[3];
  faces[2].id = 1234;
  EXPECT_EQ(recog_.QueryFaces("/a/b/d.jpg", faces), S_OK);
  EXPECT_EQ(faces[0].id, 3);
  EXPECT_EQ(faces[1].id, 4);
  EXPECT_EQ(faces[2].id, 1234);
  // A fill whose count was for another key writes every row.
  ASSERT_EQ(recog_.QueryFaceCnt("/a/b/c.jpg", count), S_OK);
  EXPECT_EQ(recog_.QueryFaces("/a/b/d.jpg", faces), S_OK);
  EXPECT_EQ(faces[2].id, 12);

  ASSERT_EQ(recog_.QueryGroupCnt(count), S_OK);
  ASSERT_EQ(count, 4);
  // Order -1 puts the new group at the head of the list, so the five rows would be 20, 2, 1, 3, 6.
  // Cut to the counted four, the list loses group 6 at its end and not the newcomer.
  recog_.Run("INSERT INTO SV_group (id, group_order, group_start_date) VALUES (20, -1, 5)");
  recog_.Run("INSERT INTO SV_face (id, folder_id, photo_id, group_id) VALUES (13, 1, 2, 20)");
  FR_GroupInfo groups[5];
  groups[4].id = 4321;
  EXPECT_EQ(recog_.QueryGroups(groups), S_OK);
  EXPECT_EQ(groups[0].id, 20);
  EXPECT_EQ(groups[4].id, 4321);
  FR_GroupSize sizes[5];
  sizes[4].id = 4321;
  EXPECT_EQ(recog_.QueryAllGroupFaceCnt(sizes), S_OK);
  // The sizes are limited by the same group count, but their order by id puts the new group 20
  // last, so here it is the one cut off and group 6 stays.
  EXPECT_EQ(sizes[3].id, 6);
  EXPECT_EQ(sizes[4].id, 4321);

  ASSERT_EQ(recog_.QueryPersonCnt(count), S_OK);
  recog_.Run("INSERT INTO SV_person (id, person_name) VALUES (30, 'New')");
  int ids[3] = {0, 0, -5};
  EXPECT_EQ(recog_.QueryPersonIDs(ids), S_OK);
  // Person 30 would be the third id; the count taken before the insert said 2.
  EXPECT_EQ(ids[2], -5);
}

// The folder name has 600 characters, so folder and photo name together exceed the 512-byte path
// field. The path is cut to 511 characters plus its terminator, and the query still succeeds.
TEST_F(FaceQueryTest, LongStoredFolderNameIsCut) {
  const std::string folder = "/" + std::string(598, 'f') + "/";
  recog_.Run("INSERT INTO SV_folder (id, folder_name) VALUES (9, '" + folder + "')");
  recog_.Run("INSERT INTO SV_photo (id, folder_id, photo_name) VALUES (9, 9, 'long.jpg')");
  recog_.Run("INSERT INTO SV_face (id, folder_id, photo_id, group_id) VALUES (40, 9, 9, 1)");
  FR_FaceInfo face;
  // Filled with a nonzero byte so that strlen gives 511 only if the query writes the terminator
  // itself.
  std::memset(face.szFilePath, 'x', sizeof face.szFilePath);
  EXPECT_EQ(recog_.QueryFaceInfo(40, face), S_OK);
  EXPECT_EQ(std::strlen(face.szFilePath), 511u);
  EXPECT_EQ(std::string(face.szFilePath), folder.substr(0, 511));
}

TEST_F(FaceQueryTest, DebugLines) {
  FR_FaceInfo faces[3];
  FR_FaceInfoEx more[3];
  int ids[2] = {};
  // The log prints a pointer as an int, so the expected number is narrowed in the same way. On a
  // 64-bit build it is the low half of the address.
  const int facesPointer = static_cast<int>(reinterpret_cast<intptr_t>(faces));
  const int idsPointer = static_cast<int>(reinterpret_cast<intptr_t>(ids));
  // The setting is global to the process, hence the return to 0 after the block: left on, it would
  // make later tests log too.
  face::myConfig.m_nDumpInfo = 1;
  std::vector<std::string> lines;
  {
    LogLines log;
    int id = 0, count = 0;
    SV_String name;
    FR_GroupSize sizes[4];
    FR_RecvGroupType kind;
    recog_.QueryPhotoID("/a/b/c.jpg", id);
    recog_.QueryPhotoID(nullptr, id);
    recog_.SetPhotoSize("/z/e.jpg", 3, 4);
    recog_.Kind(FR_FolderBase, "/a/");
    FR_GroupRecvParam param;
    recog_.GetReceiveGroupParam(param);
    recog_.QueryFaces("/a/b/c.jpg", faces);
    recog_.QueryPersonFaceIDs(7, ids);
    // These write none.
    recog_.QueryPersonName(7, &name);
    recog_.QueryFacesEx("/a/b/c.jpg", more);
    recog_.QueryAllGroupFaceCnt(sizes);
    recog_.QueryFaceGroupInfo(1, count, kind);
    // Copied out before the collector goes out of scope.
    lines = log.lines;
  }
  face::myConfig.m_nDumpInfo = 0;
  const std::vector<std::string> texts = {"QueryPhotoID: photo_path = /a/b/c.jpg",
                                          "QueryPhotoID: invalid parameter",
                                          "SetPhotoSize: photo_path=/z/e.jpg width=3, height=4",
                                          "SetReceiveGroupParam: type=7 folder_name=/a/",
                                          "GetReceiveGroupParam: type=7 folder_name=/a/",
                                          "QueryFaces: /a/b/c.jpg (ptr = " + std::to_string(facesPointer) + ")",
                                          "QueryPersonFaceIDs: 7 ptr=" + std::to_string(idsPointer)};
  // The exact number of lines is what proves that the last group of calls wrote nothing. The texts
  // are then searched for inside each line, which may carry more than the message.
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_NE(lines[i].find(texts[i]), std::string::npos) << lines[i];
}

// InitDataBase is not called on this object. The arguments are ones the queries accept with the
// fixture's data, so the failures show the absence of a database and not a bad parameter.
TEST(FaceQueryClosed, EveryQueryFailsWithoutADatabase) {
  TestRecog recog;
  int n = -1, w = 0, h = 0;
  FR_Date date;
  FR_Status status;
  FR_FaceInfo face;
  FR_FaceInfoEx faceEx;
  FR_GroupInfo group;
  FR_GroupSize size;
  SV_String text;
  FR_RecvGroupType kind;
  const std::vector<std::function<HRESULT()>> calls = {
      [&] { return recog.QueryPhotoID("/a/b/c.jpg", n); },
      [&] { return recog.GetPhotoSize("/a/b/c.jpg", w, h); },
      [&] { return recog.SetPhotoSize("/a/b/c.jpg", 1, 1); },
      [&] { return recog.GetStatus(status); },
      [&] { return recog.QueryFaceCnt("/a/b/c.jpg", n); },
      [&] { return recog.QueryFaces("/a/b/c.jpg", &face); },
      [&] { return recog.QueryFacesEx("/a/b/c.jpg", &faceEx); },
      [&] { return recog.QueryAllFaceCnt(n); },
      [&] { return recog.QueryAllFaces(&face); },
      [&] { return recog.QueryFaceInfo(1, face); },
      [&] { return recog.QueryPersonCnt(n); },
      [&] { return recog.QueryPersonIDs(&n); },
      [&] { return recog.QueryPersonID("Gil", n); },
      [&] { return recog.QueryPersonName(7, &text); },
      [&] { return recog.QueryFolderCnt(n); },
      [&] { return recog.QueryFolders(&text); },
      [&] { return recog.QueryPhotoCnt(n); },
      [&] { return recog.QueryPhotos(&text); },
      [&] { return recog.QueryPhotoDate("/a/b/c.jpg", date); },
      [&] { return recog.QueryFolderPhotoCnt("/a/b/", n); },
      [&] { return recog.QueryFolderPhotos("/a/b/", &text); },
      [&] { return recog.QueryGroupCnt(n); },
      [&] { return recog.QueryGroups(&group); },
      [&] { return recog.QueryAllGroupFaceCnt(&size); },
      [&] { return recog.QueryGroupFaceCnt(1, n); },
      [&] { return recog.QueryGroupFaceIDs(1, &n); },
      [&] { return recog.QueryPersonFaceCnt(7, n); },
      [&] { return recog.QueryPersonFaceIDs(7, &n); },
      [&] { return recog.QueryFaceGroupInfo(1, n, kind); },
  };
  // The lambdas have no names, so a failure reports the position in the list, counted from 0.
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), kFail) << "call " << i;
  // Kept out of the list because it reports failure as false and not as an HRESULT.
  EXPECT_FALSE(recog.DoGetPhotoSize("/a/b/c.jpg", w, h));
  FR_Date start, end;
  // The date range and the receive parameter live in the object, so setting and reading them
  // succeeds without a database.
  EXPECT_EQ(recog.SetGroupDateRange(start, end), S_OK);
  EXPECT_EQ(recog.GetGroupDateRange(start, end), S_OK);
  FR_GroupRecvParam param;
  EXPECT_EQ(recog.SetReceiveGroupParam(param), S_OK);
  EXPECT_EQ(recog.GetReceiveGroupParam(param), S_OK);
}

}  // namespace facequerytest
