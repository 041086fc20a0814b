// The engine object's person search, group and face guesses, batch guess
// and apply, and the person-group search on its own thread, over a
// database filled by the test with stand-in features of known distances
// (the person-group search also under ThreadSanitizer); and allocations
// failing inside operations of every kind on the same database.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DbRows.h"
#include "FailingNew.h"
#include "FakeFaceEmbedEntries.h"
#include "SearchFixture.h"
#include "TempFolder.h"
#include "WorkerAllocationFailure.h"
#include "face/engine/CFaceRecog.h"

namespace facesearchenginetest {

using face::CFaceRecog;
using searchfixture::Level;

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);

// The engine with a hook run when the guess workers are launched (they ask
// for the processor count then), and the test's statements.
class TestRecog : public CFaceRecog {
 public:
  int32_t GetCPUCount() const override {
    if (onLaunch) onLaunch();
    return workers > 0 ? workers : CFaceRecog::GetCPUCount();
  }
  void Run(const std::string& sql) { facedbrows::RunSql(*this, sql); }
  std::vector<std::string> Rows(const std::string& sql) { return facedbrows::RowsOf(*this, sql); }
  int Scalar(const std::string& sql) {
    const std::vector<std::string> rows = Rows(sql);
    return rows.empty() ? -100 : std::stoi(rows[0]);
  }
  void Kind(FR_RecvGroupType kind) {
    FR_GroupRecvParam param;
    param.type = kind;
    EXPECT_EQ(SetReceiveGroupParam(param), S_OK);
  }
  std::vector<FR_GroupInfo> Listed() {
    int count = -1;
    if (QueryGroupCnt(count) != S_OK || count < 0) return {};
    std::vector<FR_GroupInfo> groups(static_cast<size_t>(count) + 1);
    EXPECT_EQ(QueryGroups(groups.data()), S_OK);
    groups.pop_back();
    return groups;
  }
  std::function<void()> onLaunch;
  int workers = 0;
};

std::set<int> IdsOf(const std::vector<FR_GroupInfo>& groups) {
  std::set<int> ids;
  for (const FR_GroupInfo& group : groups) ids.insert(group.id);
  return ids;
}

// The threads of this process.
int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

// What the notify callback received, with the thread it ran on.
struct Notified {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> commands;
  std::thread::id thread;

  // Waits for the finish notification; false after a generous time-out.
  bool WaitFinish() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(120), [&] {
      return std::find(commands.begin(), commands.end(), FR_CMD_FINDPERSON_FINISH) != commands.end();
    });
  }
};

void Notify(void* context, const FR_NotifyCommand& command) {
  Notified* const notified = static_cast<Notified*>(context);
  std::lock_guard<std::mutex> hold(notified->lock);
  notified->commands.push_back(command.nCommand);
  notified->thread = std::this_thread::get_id();
  notified->changed.notify_all();
}

std::vector<FR_SearchItem> g_searchCallbackItems;
void OnSearchItem(FR_SearchItem item) { g_searchCallbackItems.push_back(item); }

class FaceSearchEngineTest : public TempFolderTest {
 protected:
  // Folder 1 "/p/"; photos 1 two.jpg (Ann and Bob tagged), 2 ann.jpg (Ann
  // tagged, one untagged face), 3 groups.jpg (the groups' faces). Persons 1
  // Ann (level 100), 2 Bob (level 200), 3 Old (deleted); an Others face
  // of level 300. Groups: 1 {face 4, near Ann}, 2 {face 6, near Bob}, 3
  // {face 7, tagged Ann}, 4 {face 9, near Others}.
  void SetUp() override {
    TempFolderTest::SetUp();
    facedbrows::OpenFilled(
        recog_, folder_,
        {
            "INSERT INTO SV_folder (id, folder_name) VALUES (1, '/p/')",
            "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, photo_time, face_count) "
            "VALUES (1, 1, 'two.jpg', 640, 480, 751659, 2), (2, 1, 'ann.jpg', 1, 1, 0, 2), "
            "(3, 1, 'groups.jpg', 1, 1, 0, 4)",
            "INSERT INTO SV_person (id, person_name, is_used) VALUES (1, 'Ann', 1), (2, 'Bob', 1), (3, 'Old', 0)",
            "INSERT INTO SV_group (id, group_type, group_order, is_used, group_start_date) VALUES (1, 0, 0, 1, 1), "
            "(2, 0, 1, 1, 1), (3, 0, 2, 1, 1), (4, 0, 3, 1, 1)",
        });
    Face(1, 1, -1, 1, 100, 1);
    Face(2, 1, -1, 2, 200, 1);
    Face(3, 2, -1, 1, 100);
    Face(4, 2, 1, -1, 104);
    Face(5, 3, -1, -2, 300, 1);
    Face(6, 3, 2, -1, 204);
    Face(7, 3, 3, 1, 100);
    Face(9, 3, 4, -1, 304);
  }
  void Face(int id, int photo, int group, int person, int level, int representative = 0) {
    face::CppSQLite3Buffer sql;
    recog_.Run(sql.format("INSERT INTO SV_face (id, folder_id, photo_id, group_id, person_id, face_lbp, "
                          "representative, face_left, face_top, face_right, face_bottom) VALUES "
                          "(%d, 1, %d, %d, %d, %Q, %d, 1, 2, 3, 4)",
                          id, photo, group, person, Level(level).c_str(), representative));
  }
  int PersonOf(int face) { return recog_.Scalar("SELECT person_id FROM SV_face WHERE id=" + std::to_string(face)); }
  int Progress() {
    int percent = -1;
    EXPECT_EQ(recog_.GetFindPersonGroupsProgress(percent), S_OK);
    return percent;
  }
  // Groups 10 .. 10+n-1 of one face each, near Ann.
  void NearAnnGroups(int n) {
    recog_.Run("BEGIN TRANSACTION");
    for (int g = 10; g < 10 + n; ++g) {
      recog_.Run("INSERT INTO SV_group (id, group_type, group_order, is_used, group_start_date) VALUES (" +
                 std::to_string(g) + ", 0, " + std::to_string(g) + ", 1, 1)");
      Face(100 + g, 3, g, -1, 104);
    }
    recog_.Run("END TRANSACTION");
  }

  TestRecog recog_;
};

TEST_F(FaceSearchEngineTest, SearchOptionsPersonsAndResults) {
  FR_SearchOption option;
  const struct {
    int given, stored;
  } thresholds[] = {{0, 1}, {-5, 1}, {250, 100}, {100, 100}, {37, 37}};
  for (const auto& c : thresholds) {
    option.nThreshold = c.given;
    option.bSortByScore = true;
    EXPECT_EQ(recog_.SetSearchOption(option), S_OK);
    FR_SearchOption back;
    EXPECT_EQ(recog_.GetSearchOption(back), S_OK);
    EXPECT_EQ(back.nThreshold, c.stored) << c.given;
    EXPECT_TRUE(back.bSortByScore);
  }

  // Any person row gives a name; an unknown id none.
  EXPECT_EQ(recog_.AddSearchPerson(99), kFail);
  EXPECT_EQ(recog_.AddSearchPerson(3), S_OK);
  int count = -1;
  EXPECT_EQ(recog_.SearchPerson(count), S_OK);
  EXPECT_EQ(count, 0);  // the deleted person is tagged nowhere

  option = FR_SearchOption();
  option.nThreshold = 1;
  ASSERT_EQ(recog_.SetSearchOption(option), S_OK);
  ASSERT_EQ(recog_.SetFuzzySearchCallback(&OnSearchItem), S_OK);
  g_searchCallbackItems.clear();
  EXPECT_EQ(recog_.AddSearchPerson(1), S_OK);
  EXPECT_EQ(recog_.AddSearchPerson(2), S_OK);
  EXPECT_EQ(recog_.SearchPerson(count), S_OK);
  ASSERT_EQ(count, 1);  // ann.jpg holds only Ann
  std::vector<FR_SearchItem> items(2);
  EXPECT_EQ(recog_.RetrieveSearchResult(items.data()), S_OK);
  EXPECT_STREQ(items[0].szPhoto, "/p/two.jpg");
  EXPECT_EQ(items[0].type, FR_Search_Label);
  EXPECT_EQ(items[0].nWidth, 640);
  EXPECT_STREQ(items[1].szPhoto, "");
  ASSERT_EQ(g_searchCallbackItems.size(), 1u);
  EXPECT_STREQ(g_searchCallbackItems[0].szPhoto, "/p/two.jpg");

  // No name: nothing runs and the last results stay.
  ASSERT_EQ(recog_.SetFuzzySearchCallback(nullptr), S_OK);
  EXPECT_EQ(recog_.SearchPerson(count), S_OK);
  EXPECT_EQ(count, 0);
  items.assign(2, FR_SearchItem());
  EXPECT_EQ(recog_.RetrieveSearchResult(items.data()), S_OK);
  EXPECT_STREQ(items[0].szPhoto, "/p/two.jpg");
  EXPECT_EQ(recog_.RetrieveSearchResult(nullptr), S_OK);

  // A one-face photo never answers a two-person search.
  EXPECT_EQ(recog_.AddSearchPerson(1), S_OK);
  EXPECT_EQ(recog_.SearchPerson(count), S_OK);
  EXPECT_EQ(count, 3);
  recog_.Run("UPDATE SV_photo SET face_count=1 WHERE id=1");
  EXPECT_EQ(recog_.AddSearchPerson(1), S_OK);
  EXPECT_EQ(recog_.AddSearchPerson(2), S_OK);
  EXPECT_EQ(recog_.SearchPerson(count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(FaceSearchEngineTest, FaceAndGroupGuesses) {
  FR_GuessItem guess;
  guess.score = 42;
  guess.person_id = 7;
  guess.tag_type = FR_TagAsOthers;
  EXPECT_EQ(recog_.GuessFace(7, guess), S_OK);  // tagged: not guessed
  EXPECT_EQ(guess.person_id, -1);
  EXPECT_EQ(guess.tag_type, FR_UnTag);
  EXPECT_EQ(guess.score, 42);
  EXPECT_EQ(recog_.GuessFace(4, guess), S_OK);
  EXPECT_EQ(guess.person_id, 1);
  EXPECT_EQ(guess.tag_type, FR_TagAsPerson);
  EXPECT_EQ(guess.score, 42);
  EXPECT_EQ(recog_.GuessFace(9, guess), S_OK);  // nearest the Others face
  EXPECT_EQ(guess.person_id, -1);
  EXPECT_EQ(guess.tag_type, FR_TagAsOthers);

  FR_GroupInfo groups[2];
  groups[0].id = 1;
  groups[0].conf = FR_Conf_Low;
  groups[0].type = FR_UnImportant;
  groups[1].id = 4;
  EXPECT_EQ(recog_.GuessGroups(nullptr, 3), kFail);
  EXPECT_EQ(recog_.GuessGroups(groups, 0), S_OK);
  EXPECT_EQ(groups[0].guess[0].person_id, -1);
  EXPECT_EQ(groups[0].guess[0].score, 0);
  EXPECT_EQ(recog_.GuessGroups(groups, 2), S_OK);
  EXPECT_EQ(groups[0].id, 1);
  EXPECT_EQ(groups[0].conf, FR_Conf_Low);
  EXPECT_EQ(groups[0].type, FR_UnImportant);
  EXPECT_EQ(groups[0].guess[0].person_id, 1);
  EXPECT_EQ(groups[0].guess[0].tag_type, FR_TagAsPerson);
  EXPECT_EQ(groups[0].guess[0].score, 99);
  // Bob and Others were nobody's nearest: 10 each; the rest stay as set.
  std::multiset<int> others = {groups[0].guess[1].score, groups[0].guess[2].score};
  EXPECT_EQ(others, (std::multiset<int>{10, 10}));
  for (int k : {3, 4}) {
    EXPECT_EQ(groups[0].guess[k].person_id, -1) << k;
    EXPECT_EQ(groups[0].guess[k].tag_type, FR_UnTag) << k;
    EXPECT_EQ(groups[0].guess[k].score, 0) << k;
  }
  EXPECT_EQ(groups[1].guess[0].person_id, -1);
  EXPECT_EQ(groups[1].guess[0].tag_type, FR_TagAsOthers);
}

TEST_F(FaceSearchEngineTest, BatchGuessApplyAndUndo) {
  int minimum = 0, maximum = 0;
  EXPECT_EQ(recog_.GetBatchGroupCnt(minimum, maximum), S_OK);
  EXPECT_EQ(minimum, 6);
  EXPECT_EQ(maximum, 10);
  EXPECT_EQ(recog_.SetBatchGroupCnt(12, -3), S_OK);  // stored as given
  EXPECT_EQ(recog_.GetBatchGroupCnt(minimum, maximum), S_OK);
  EXPECT_EQ(minimum, 12);
  EXPECT_EQ(maximum, -3);
  ASSERT_EQ(recog_.SetBatchGroupCnt(6, 10), S_OK);

  bool found = false;
  EXPECT_EQ(recog_.BatchGuess(found), S_OK);
  EXPECT_TRUE(found);
  recog_.Kind(FR_BatchGroup);
  const std::vector<FR_GroupInfo> listed = recog_.Listed();
  EXPECT_EQ(IdsOf(listed), (std::set<int>{1, 2, 4}));
  std::vector<int> ids;
  std::vector<FR_GuessItem> accepted;
  for (const FR_GroupInfo& group : listed)
    if (group.id == 1 || group.id == 2) {
      ids.push_back(group.id);
      accepted.push_back(group.guess[0]);
    }
  ASSERT_EQ(ids.size(), 2u);

  // Refusals change nothing: no representative column, no record.
  const std::string representatives = "SELECT representative FROM SV_face WHERE id IN (4, 6) ORDER BY id";
  ASSERT_EQ(recog_.Rows(representatives), (std::vector<std::string>{"0", "0"}));
  std::vector<FR_GuessItem> bad = accepted;
  bad[1].tag_type = FR_TagAsNotAFace;
  FR_GuessItem noPerson;
  noPerson.tag_type = FR_TagAsPerson;
  noPerson.person_id = 0;
  FR_GuessItem untagged;
  const int group3 = 3;
  const struct {
    const int* ids;
    const FR_GuessItem* guesses;
    int count;
  } refused[] = {
      {ids.data(), bad.data(), 2}, {ids.data(), &noPerson, 1}, {ids.data(), &untagged, 1},
      {&group3, accepted.data(), 1},  // no untagged face left
      {nullptr, accepted.data(), 1}, {ids.data(), nullptr, 1}, {ids.data(), accepted.data(), 0},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(recog_.BatchApply(c.ids, c.guesses, c.count), kFail);
    EXPECT_EQ(recog_.Rows(representatives), (std::vector<std::string>{"0", "0"}));
    bool can = true;
    EXPECT_EQ(recog_.CanUndo(can), S_OK);
    EXPECT_FALSE(can);
  }

  EXPECT_EQ(recog_.BatchApply(ids.data(), accepted.data(), 2), S_OK);
  EXPECT_EQ(PersonOf(4), 1);
  EXPECT_EQ(PersonOf(6), 2);
  EXPECT_EQ(recog_.Rows(representatives), (std::vector<std::string>{"1", "1"}));
  AM_UserActionElement element;
  EXPECT_EQ(recog_.UndoEx(element), S_OK);
  EXPECT_EQ(element.nType, AM_BatchApply);
  EXPECT_EQ(element.nPersonID, -1);
  EXPECT_EQ(element.nSrcPersonID, -1);
  EXPECT_EQ(PersonOf(4), -1);
  EXPECT_EQ(PersonOf(6), -1);
  EXPECT_EQ(recog_.Redo(), S_OK);
  EXPECT_EQ(PersonOf(4), 1);

  // No group with untagged faces left: no batch.
  recog_.Run("UPDATE SV_face SET person_id=-2 WHERE person_id=-1");
  EXPECT_EQ(recog_.BatchGuess(found), S_OK);
  EXPECT_FALSE(found);
}

TEST_F(FaceSearchEngineTest, PersonGroupSearchOnItsThread) {
  EXPECT_EQ(Progress(), 0);
  Notified notified;
  ASSERT_EQ(recog_.SetCallbackContext(&notified), S_OK);
  ASSERT_EQ(recog_.SetCallbackNotify(&Notify), S_OK);

  const int threads = ThreadCount();
  EXPECT_EQ(recog_.StartFindPersonGroups(3, 5), kInvalidArg);  // deleted
  EXPECT_EQ(recog_.StartFindPersonGroups(99, 5), kInvalidArg);
  EXPECT_EQ(ThreadCount(), threads);

  NearAnnGroups(40);
  ASSERT_EQ(recog_.StartFindPersonGroups(1, 600), S_OK);
  ASSERT_TRUE(notified.WaitFinish());
  {
    std::lock_guard<std::mutex> hold(notified.lock);
    EXPECT_EQ(notified.commands, std::vector<int>{32887});
    EXPECT_NE(notified.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(Progress(), 100);
  recog_.Kind(FR_FindPerson);
  std::set<int> expected = {1};
  for (int g = 10; g < 50; ++g) expected.insert(g);
  EXPECT_EQ(IdsOf(recog_.Listed()), expected);
  EXPECT_EQ(recog_.Scalar("SELECT COUNT(*) FROM SV_face WHERE guess_person_id=1"), 41);
}

TEST_F(FaceSearchEngineTest, AbortedPersonGroupSearchStillNotifies) {
  Notified notified;
  ASSERT_EQ(recog_.SetCallbackContext(&notified), S_OK);
  ASSERT_EQ(recog_.SetCallbackNotify(&Notify), S_OK);
  NearAnnGroups(40);
  // One worker; the abort arrives from another thread as it is launched,
  // so it takes one group and stops.
  recog_.workers = 1;
  std::atomic<bool> armed{true};
  recog_.onLaunch = [&] {
    if (!armed.exchange(false)) return;
    std::thread abort([&] { EXPECT_EQ(recog_.AbortFindPersonGroups(), S_OK); });
    abort.join();
  };
  ASSERT_EQ(recog_.StartFindPersonGroups(1, 600), S_OK);
  ASSERT_TRUE(notified.WaitFinish());
  const int marked = recog_.Scalar("SELECT COUNT(*) FROM SV_group WHERE top1_guess_person_id=1");
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(recog_.Scalar("SELECT COUNT(*) FROM SV_face WHERE guess_person_id=1"), 1);
  EXPECT_LT(Progress(), 100);
  recog_.onLaunch = nullptr;

  // The next search runs to its end (the previous find thread is joined).
  ASSERT_EQ(recog_.StartFindPersonGroups(1, 600), S_OK);
  ASSERT_TRUE(notified.WaitFinish());
  {
    std::unique_lock<std::mutex> hold(notified.lock);
    ASSERT_TRUE(notified.changed.wait_for(hold, std::chrono::seconds(120),
                                          [&] { return notified.commands.size() == 2; }));
  }
  EXPECT_EQ(Progress(), 100);
}

// Each allocation of a face guess failing in turn: no exception leaves the
// call, which answers S_OK without a person, and the first pass without a
// failure gives the guess.
TEST_F(FaceSearchEngineTest, AFailedAllocationInAFaceGuessGivesNoGuess) {
  for (int n = 0; n < 100000; ++n) {
    FR_GuessItem guess;
    failnew::FailAfter(n);
    const HRESULT answer = recog_.GuessFace(4, guess);
    failnew::FailNone();
    ASSERT_EQ(answer, S_OK) << n;
    if (!failnew::Failed()) {
      EXPECT_EQ(guess.person_id, 1);
      EXPECT_EQ(guess.tag_type, FR_TagAsPerson);
      return;
    }
    EXPECT_EQ(guess.person_id, -1) << n;
    EXPECT_EQ(guess.tag_type, FR_UnTag) << n;
  }
  ADD_FAILURE() << "every pass failed an allocation";
}

// An allocation that fails on a worker: the search, the group guess and
// the batch guess answer E_OUTOFMEMORY (no results, nothing found, the
// batch's earlier guesses kept), the
// person-group search still notifies its end, and each next call gives
// the normal answer.
TEST_F(FaceSearchEngineTest, AFailedAllocationOnAWorkerAnswersOutOfMemory) {
  recog_.workers = 2;
  NearAnnGroups(4);
  FR_SearchOption option;
  option.nThreshold = 50;
  ASSERT_EQ(recog_.SetSearchOption(option), S_OK);
  int count = -1;
  {
    workerfailure::WorkerAllocationFailure failure(recog_, "SELECT folder_name, photo_name");
    ASSERT_TRUE(failure.Hooked());
    failure.Arm(0);
    EXPECT_EQ(recog_.AddSearchPerson(1), S_OK);
    EXPECT_EQ(recog_.SearchPerson(count), kOutOfMemory);
    EXPECT_TRUE(failure.Reached());
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(recog_.AddSearchPerson(1), S_OK);
  EXPECT_EQ(recog_.SearchPerson(count), S_OK);
  EXPECT_EQ(count, 3);  // the three photos where Ann is tagged

  workerfailure::WorkerAllocationFailure failure(recog_, "SELECT COUNT(*) FROM SV_face AS f, SV_group AS g");
  ASSERT_TRUE(failure.Hooked());
  FR_GroupInfo groups[1];
  groups[0].id = 1;
  failure.Arm(0);
  EXPECT_EQ(recog_.GuessGroups(groups, 1), kOutOfMemory);
  EXPECT_TRUE(failure.Reached());
  EXPECT_EQ(recog_.GuessGroups(groups, 1), S_OK);
  EXPECT_EQ(groups[0].guess[0].person_id, 1);
  EXPECT_EQ(groups[0].guess[0].score, 99);

  // The batch guess that fails leaves the guesses of the one before.
  bool found = false;
  ASSERT_EQ(recog_.BatchGuess(found), S_OK);
  ASSERT_TRUE(found);
  const char* const kGuesses =
      "SELECT id, top1_guess_person_id, top1_guess_score, top4_guess_person_id, top4_guess_score FROM SV_group "
      "ORDER BY id";
  const std::vector<std::string> guessed = recog_.Rows(kGuesses);
  ASSERT_GT(recog_.Scalar("SELECT COUNT(*) FROM SV_group WHERE top1_guess_person_id!=-1"), 0);
  failure.Arm(0);
  EXPECT_EQ(recog_.BatchGuess(found), kOutOfMemory);
  EXPECT_TRUE(failure.Reached());
  EXPECT_FALSE(found);
  EXPECT_EQ(recog_.Rows(kGuesses), guessed);
  EXPECT_EQ(recog_.BatchGuess(found), S_OK);
  EXPECT_TRUE(found);

  Notified notified;
  ASSERT_EQ(recog_.SetCallbackContext(&notified), S_OK);
  ASSERT_EQ(recog_.SetCallbackNotify(&Notify), S_OK);
  failure.Arm(0);
  ASSERT_EQ(recog_.StartFindPersonGroups(1, 600), S_OK);
  ASSERT_TRUE(notified.WaitFinish());
  EXPECT_TRUE(failure.Reached());
  EXPECT_EQ(recog_.Scalar("SELECT COUNT(*) FROM SV_face WHERE guess_person_id=1"), 0);
  ASSERT_EQ(recog_.StartFindPersonGroups(1, 600), S_OK);
  {
    std::unique_lock<std::mutex> hold(notified.lock);
    ASSERT_TRUE(notified.changed.wait_for(hold, std::chrono::seconds(120),
                                          [&] { return notified.commands.size() == 2; }));
  }
  EXPECT_EQ(recog_.Scalar("SELECT COUNT(*) FROM SV_face WHERE guess_person_id=1"), 5);  // groups 1, 10 .. 13
}

}  // namespace facesearchenginetest

namespace facesearchenginetest {

// Each allocation of an operation failing in turn, over queries, tagging,
// maintenance, the analysis queue and the undo queue: nothing is thrown
// out of the operation, which answers E_OUTOFMEMORY (or its own failure
// where its body turns the lack of memory into one), and the first pass
// without a failure gives the normal answer.
TEST_F(FaceSearchEngineTest, AFailedAllocationInAnOperationAnswersOutOfMemory) {
  int count = 0, id = 0, width = 0, height = 0;
  bool flag = false;
  std::vector<int> ids(16);
  std::vector<FR_FaceInfo> faces(16);
  std::vector<FR_GroupInfo> groups(16);
  FR_Date date;
  FR_AnalysisFile file;
  std::strcpy(file.path, "/p/new.jpg");
  const SV_Rect rect{10, 20, 60, 70};
  const int tagged[] = {4};
  const struct {
    const char* name;
    std::function<HRESULT()> call;
  } operations[] = {
      {"QueryPersonCnt", [&] { return recog_.QueryPersonCnt(count); }},
      {"QueryPersonIDs", [&] { return recog_.QueryPersonIDs(ids.data()); }},
      {"QueryPersonID", [&] { return recog_.QueryPersonID("Ann", id); }},
      {"QueryGroupCnt", [&] { return recog_.QueryGroupCnt(count); }},
      {"QueryGroups", [&] { return recog_.QueryGroups(groups.data()); }},
      {"QueryFaceCnt", [&] { return recog_.QueryFaceCnt("/p/two.jpg", count); }},
      {"QueryFaces", [&] { return recog_.QueryFaces("/p/two.jpg", faces.data()); }},
      {"QueryAllFaces", [&] { return recog_.QueryAllFaces(faces.data()); }},
      {"QueryFaceInfo", [&] { return recog_.QueryFaceInfo(4, faces[0]); }},
      {"QueryGroupFaceIDs", [&] { return recog_.QueryGroupFaceIDs(1, ids.data()); }},
      {"QueryPersonFaceIDs", [&] { return recog_.QueryPersonFaceIDs(1, ids.data()); }},
      {"IsPhotoExist", [&] { return recog_.IsPhotoExist("/p/ann.jpg", flag); }},
      {"GetPhotoSize", [&] { return recog_.GetPhotoSize("/p/two.jpg", width, height); }},
      {"QueryPhotoDate", [&] { return recog_.QueryPhotoDate("/p/two.jpg", date); }},
      {"SetFaceRect", [&] { return recog_.SetFaceRect(4, rect); }},
      {"AddFacesToPerson", [&] { return recog_.AddFacesToPerson(tagged, 1, 1); }},
      {"RenamePerson", [&] { return recog_.RenamePerson(2, "Bo"); }},
      {"AddToAnalyze", [&] { return recog_.AddToAnalyze(file); }},
      {"CanUndo", [&] { return recog_.CanUndo(flag); }},
      {"AddSearchPerson", [&] { return recog_.AddSearchPerson(1); }},
  };
  for (const auto& op : operations) {
    bool normal = false;
    for (int n = 0; n < 100000 && !normal; ++n) {
      HRESULT answer = S_OK;
      bool threw = false;
      failnew::FailAfter(n);
      try {
        answer = op.call();
      } catch (...) {
        threw = true;
      }
      failnew::FailNone();
      EXPECT_FALSE(threw) << op.name << " threw at allocation " << n;
      if (threw) continue;
      if (failnew::Failed()) {
        EXPECT_TRUE(answer == kOutOfMemory || answer == kFail) << op.name << " " << n << " " << std::hex << answer;
      } else {
        EXPECT_EQ(answer, S_OK) << op.name;
        normal = true;
      }
    }
    EXPECT_TRUE(normal) << op.name << ": every pass failed an allocation";
  }
}

}  // namespace facesearchenginetest
