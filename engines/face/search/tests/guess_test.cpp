#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <functional>
#include <new>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionCheck.h"
#include "SearchFixture.h"
#include "WorkerAllocationFailure.h"

namespace guesstest {

using face::CFuzzySearch;

using searchfixture::Distance;
using searchfixture::Level;

// The engine double with a hook run when the workers are launched (the
// moment the guess workers are about to take their groups).
class HookedFaceRecog : public FakeFaceRecog {
 public:
  using FakeFaceRecog::FakeFaceRecog;
  int32_t GetCPUCount() const override {
    if (onLaunch) onLaunch();
    return FakeFaceRecog::GetCPUCount();
  }
  std::function<void()> onLaunch;
};

class FaceGuessTest : public searchfixture::SearchTest<HookedFaceRecog> {
 protected:
  int Scalar(const char* sql) { return clusterdb::Scalar(*engine_, sql); }
  void Person(int id, const char* name, int level) {
    face::CppSQLite3Buffer sql;
    Exec(sql.format("INSERT INTO SV_person (id, is_used, person_name) VALUES (%d, 1, %Q)", id, name));
    Face(1000 + id, -1, id, level, 1);
  }
  void Group(int id, int type, int order, int current = 0) {
    face::CppSQLite3Buffer sql;
    Exec(sql.format("INSERT INTO SV_group (id, group_type, group_order, is_current_analysis) VALUES (%d, %d, %d, %d)",
                    id, type, order, current));
  }
  void Face(int id, int group, int person, int level, int representative = 0, int order = 0, int extra = 0) {
    face::CppSQLite3Buffer sql;
    Exec(sql.format("INSERT INTO SV_face (id, folder_id, photo_id, group_id, order_in_group, person_id, face_lbp, "
                    "representative) VALUES (%d, 1, 1, %d, %d, %d, %Q, %d)",
                    id, group, order, person, Level(level, extra).c_str(), representative));
  }
  int Top1(int group) {
    face::CppSQLite3Buffer sql;
    return Scalar(sql.format("SELECT top1_guess_person_id FROM SV_group WHERE id=%d", group));
  }
  int Top1Score(int group) {
    face::CppSQLite3Buffer sql;
    return Scalar(sql.format("SELECT top1_guess_score FROM SV_group WHERE id=%d", group));
  }
  int Progress() const {
    int percent = -1;
    EXPECT_EQ(search_->GetFindPersonGroupsProgress(percent), percent);
    return percent;
  }
  // `n` groups of one face near Ann (level 104), orders 0 .. n-1.
  void NearAnnGroups(int n) {
    Exec("BEGIN TRANSACTION");
    for (int g = 1; g <= n; ++g) {
      Group(g, 0, g - 1);
      Face(g, g, -1, 104);
    }
    Exec("END TRANSACTION");
  }
};

TEST(FaceGuessScore, FromBestDistance) {
  const struct {
    float best;
    int score;
  } cases[] = {{2800, 60}, {2799, 60}, {2794, 61}, {2590, 95}, {2680, 80}, {2801, 60},
               {2566, 99}, {0, 99},    {3100, 10}, {5000, 10}, {FLT_MAX, 10}};
  for (const auto& c : cases) EXPECT_EQ(face::PersonSlot::Score(c.best), c.score) << c.best;
}

TEST(FaceGuessBatchPlan, WritesByScoreBands) {
  const struct {
    std::vector<int> scores;
    int minimum, maximum;
    size_t first, second;
  } cases[] = {
      {std::vector<int>(12, 99), 6, 10, 10, 10},
      {{99, 99, 90, 85, 70, 60, 50}, 6, 10, 4, 6},
      {{70, 60}, 6, 10, 0, 2},
      {{99, 96, 95, 94, 80, 79}, 2, 10, 3, 3},
      {{94, 90, 85, 81, 80, 80, 80, 12}, 6, 10, 6, 6},
      {{}, 6, 10, 0, 0},
  };
  for (const auto& c : cases) {
    const face::BatchWritePlan plan = face::PlanBatchWrites(c.scores, c.minimum, c.maximum);
    EXPECT_EQ(plan.first, c.first) << c.scores.size();
    EXPECT_EQ(plan.second, c.second) << c.scores.size();
  }
}

TEST_F(FaceGuessTest, DistancesOfTheFixture) {
  // Levels the tests rely on: 104 is close to Ann (100); 0 is far from
  // everyone; 100 with extra 50 is far, nearest Ann, and nearer her than
  // 200 with extra 60 is to its nearest, Bob (200).
  EXPECT_LT(Distance(104, 100), 2566.0f);
  EXPECT_GT(Distance(0, 100), 2800.0f);
  EXPECT_GT(Distance(100, 100, 50), 2800.0f);
  EXPECT_LT(Distance(100, 100, 50), Distance(100, 200, 50));
  EXPECT_LT(Distance(200, 200, 60), Distance(200, 100, 60));
  EXPECT_LT(Distance(100, 100, 50), Distance(200, 200, 60));
}

TEST_F(FaceGuessTest, FaceGuess) {
  Person(1, "Ann", 100);
  Person(2, "Bob", 100);  // as near as Ann: Ann stays, first in cache order
  Face(1, -1, -1, 104);
  Face(2, -1, 1, 104);  // tagged
  Face(3, -1, -1, 0);   // far from everyone
  int person = 7;
  EXPECT_TRUE(search_->Guess_Face_Name(1, person));
  EXPECT_EQ(person, 1);
  for (const int face : {2, 3, 99}) {
    person = 7;
    EXPECT_FALSE(search_->Guess_Face_Name(face, person)) << face;
    EXPECT_EQ(person, -1) << face;
  }
  Exec("INSERT INTO SV_notperson (face_id, person_id) VALUES (1, 1)");
  EXPECT_TRUE(search_->Guess_Face_Name(1, person));
  EXPECT_EQ(person, 2);
  face::CppSQLite3DB* db = engine_->AcquireDB();
  EXPECT_TRUE(CFuzzySearch::IsFaceNotThePerson(db, 1, 1));
  EXPECT_FALSE(CFuzzySearch::IsFaceNotThePerson(db, 1, 2));
  engine_->ReleaseDB(&db);
  EXPECT_FALSE(CFuzzySearch::IsFaceNotThePerson(nullptr, 1, 1));
}

TEST_F(FaceGuessTest, EmptyCacheLeavesGuessesAlone) {
  Group(1, 0, 0);
  Face(1, 1, -1, 104);
  int person = 7;
  EXPECT_FALSE(search_->Guess_Face_Name(1, person));
  EXPECT_EQ(person, -1);
  FR_GroupInfo group;
  group.id = 1;
  group.guess[0].person_id = 42;
  search_->Guess_Group_Name(&group, 1, -1);
  EXPECT_EQ(group.guess[0].person_id, 42);
  search_->Guess_Group_Name(nullptr, 3, -1);
}

TEST_F(FaceGuessTest, FarFacesVoteOnlyUnderATimeLimit) {
  Person(1, "Ann", 100);
  Person(2, "Bob", 200);
  Group(1, 0, 0);
  Face(1, 1, -1, 100, 0, 0, 50);  // nearest Ann, the smallest distance
  Face(2, 1, -1, 200, 0, 1, 60);  // nearest Bob
  Face(3, 1, -1, 200, 0, 2, 60);  // nearest Bob
  Face(4, 1, 1, 100, 0, 3);   // tagged: not guessed
  engine_->cpuCount = 3;

  FR_GroupInfo group;
  group.id = 1;
  search_->Guess_Group_Name(&group, 1, -1);  // no votes: by best distance
  EXPECT_EQ(group.guess[0].person_id, 1);
  EXPECT_EQ(group.guess[0].score, face::PersonSlot::Score(Distance(100, 100, 50)));
  EXPECT_LE(group.guess[0].score, 60);
  EXPECT_EQ(group.guess[1].person_id, 2);
  EXPECT_EQ(group.guess[1].score, face::PersonSlot::Score(Distance(200, 200, 60)));
  EXPECT_EQ(group.guess[2].person_id, -1);
  EXPECT_EQ(group.guess[2].score, 0);

  FR_GroupInfo limited;
  limited.id = 1;
  search_->Guess_Group_Name(&limited, 1, INT64_MAX / 2);  // every face votes
  EXPECT_EQ(limited.guess[0].person_id, 2);
  EXPECT_EQ(limited.guess[1].person_id, 1);
}

TEST_F(FaceGuessTest, GroupsGuessedOnEveryWorker) {
  Person(1, "Ann", 100);
  Person(2, "Bob", 200);
  NearAnnGroups(9);
  Group(20, 0, 9);  // no untagged face: every person at score 10
  engine_->cpuCount = 4;
  std::vector<FR_GroupInfo> groups(10);
  for (int g = 0; g < 9; ++g) groups[static_cast<size_t>(g)].id = g + 1;
  groups[9].id = 20;
  search_->Guess_Group_Name(groups.data(), 10, -1);
  for (int g = 0; g < 9; ++g) {
    EXPECT_EQ(groups[static_cast<size_t>(g)].guess[0].person_id, 1) << g;
    EXPECT_EQ(groups[static_cast<size_t>(g)].guess[0].score, face::PersonSlot::Score(Distance(104, 100)));
    EXPECT_EQ(groups[static_cast<size_t>(g)].guess[1].score, 10);
  }
  EXPECT_EQ(groups[9].guess[0].score, 10);
  EXPECT_EQ(groups[9].guess[1].score, 10);
  EXPECT_NE(groups[9].guess[0].person_id, groups[9].guess[1].person_id);
}

TEST_F(FaceGuessTest, BatchWithoutPersonsMarksTheFirstFiveGroups) {
  EXPECT_FALSE(search_->Guess_All_Group(false));  // no group at all
  const int orders[] = {5, 0, 3, 3, 1, 2, 4};
  for (int g = 1; g <= 7; ++g) {
    Group(g, 0, orders[g - 1]);
    Face(g, g, -1, 104);
  }
  Group(8, 2, 0);  // unimportant: never guessed
  Face(8, 8, -1, 104);
  Exec("UPDATE SV_group SET top1_guess_person_id=5, top1_guess_score=70 WHERE id=1");
  EXPECT_TRUE(search_->Guess_All_Group(false));
  // By group order, then id: 2 (0), 5 (1), 6 (2), 3 and 4 (3).
  for (const int g : {2, 5, 6, 3, 4}) {
    EXPECT_EQ(Top1(g), -2) << g;
    EXPECT_EQ(Top1Score(g), 0) << g;
  }
  for (const int g : {1, 7, 8}) EXPECT_EQ(Top1(g), -1) << g;
}

TEST_F(FaceGuessTest, BatchWritesAtMostTheMaximum) {
  Person(1, "Ann", 100);
  NearAnnGroups(12);
  ASSERT_EQ(face::PersonSlot::Score(Distance(104, 100)), 99);
  EXPECT_TRUE(search_->Guess_All_Group(false));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_group WHERE top1_guess_person_id=1 AND top1_guess_score=99"), 10);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_group WHERE top1_guess_person_id=-1"), 2);
}

TEST_F(FaceGuessTest, BatchWidensToSingleFaceGroupsAndCurrentAnalysis) {
  Person(1, "Ann", 100);
  Group(1, 0, 0, 1);
  Group(2, 1, 1, 1);
  Group(3, 2, 2, 1);  // unimportant
  Group(4, 0, 3, 0);  // not of the current analysis
  for (int g = 1; g <= 4; ++g) Face(g, g, -1, 0);  // far: low scores, written in the second pass
  EXPECT_TRUE(search_->Guess_All_Group(true));
  EXPECT_EQ(Top1(1), 1);
  EXPECT_EQ(Top1(2), 1);
  EXPECT_EQ(Top1(3), -1);
  EXPECT_EQ(Top1(4), -1);
  EXPECT_TRUE(search_->Guess_All_Group(false));
  EXPECT_EQ(Top1(4), 1);
  EXPECT_EQ(Top1(3), -1);
}

TEST_F(FaceGuessTest, PersonGroupSearchMarksGroupsAndProgress) {
  EXPECT_EQ(Progress(), 0);
  Person(1, "Ann", 100);
  Person(2, "Bob", 200);
  NearAnnGroups(40);
  Group(50, 0, 40);
  Face(50, 50, -1, 204);  // Bob's group
  Face(41, 1, -1, 104);   // a second face of group 1, recorded as not Ann
  Exec("INSERT INTO SV_notperson (face_id, person_id) VALUES (41, 1)");
  Exec("UPDATE SV_face SET guess_person_id=2 WHERE id=50");
  engine_->cpuCount = 3;
  search_->Find_Person_Groups(1, false, -1);
  EXPECT_EQ(Progress(), 100);
  EXPECT_EQ(search_->LastPerson(), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_group WHERE top1_guess_person_id=1"), 40);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_face WHERE guess_person_id=1"), 40);
  EXPECT_EQ(Scalar("SELECT guess_person_id FROM SV_face WHERE id=41"), -1);
  EXPECT_EQ(Top1(50), -1);
  EXPECT_EQ(Scalar("SELECT guess_person_id FROM SV_face WHERE id=50"), 2);  // left as it was

  // Later guesses keep counting: 66 groups of the 41 searched.
  FR_GroupInfo group;
  group.id = 1;
  for (int k = 0; k < 25; ++k) search_->Guess_Group_Name(&group, 1, -1);
  EXPECT_EQ(Progress(), 160);
}

TEST_F(FaceGuessTest, PersonGroupSearchTimeLimits) {
  Person(1, "Ann", 100);
  NearAnnGroups(40);
  engine_->cpuCount = 2;
  search_->Find_Person_Groups(1, false, 0);  // the limit 0 is reached at once
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_group WHERE top1_guess_person_id=1"), 2);
  EXPECT_EQ(Progress(), 5);
  // 4295 s in ticks passes 32 bits (a wrapped product would be 32704).
  for (const int seconds : {-5, 4295, INT_MAX}) {
    search_->Find_Person_Groups(1, false, seconds);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_group WHERE top1_guess_person_id=1"), 40) << seconds;
    EXPECT_EQ(Progress(), 100) << seconds;
  }
}

TEST_F(FaceGuessTest, AbortFromAnotherThreadStopsAfterTheCurrentGroup) {
  Person(1, "Ann", 100);
  NearAnnGroups(40);
  engine_->cpuCount = 1;
  // The abort arrives from another thread while the worker is launched.
  engine_->onLaunch = [this] {
    std::thread abort([this] { search_->AbortFindPersonGroups(); });
    abort.join();
  };
  std::thread finder([this] { search_->Find_Person_Groups(1, false, -1); });
  int percent = 0;
  for (int k = 0; k < 100; ++k) search_->GetFindPersonGroupsProgress(percent);
  finder.join();
  engine_->onLaunch = nullptr;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_group WHERE top1_guess_person_id=1"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_face WHERE guess_person_id=1"), 1);
  EXPECT_EQ(Top1(1), 1);  // the first group of the queue
  EXPECT_EQ(search_->LastPerson(), 1);
  EXPECT_EQ(Progress(), 2);  // 1 of 40
  // The flag was cleared: the next search runs to its end.
  search_->Find_Person_Groups(1, false, -1);
  EXPECT_EQ(Progress(), 100);
}

// Each guess fails its allocations in turn; after each failure the
// connection is free again, and the last pass runs without one.
TEST_F(FaceGuessTest, AFailedAllocationGivesTheConnectionBack) {
  Person(1, "Ann", 100);
  NearAnnGroups(3);
  Face(20, -1, -1, 104);
  int person = 0;
  const struct {
    const char* what;
    std::function<void()> run;
  } operations[] = {
      {"face guess", [&] { search_->Guess_Face_Name(20, person); }},
      {"batch guess", [&] { search_->Guess_All_Group(false); }},
      {"person groups", [&] { search_->Find_Person_Groups(1, false, -1); }},
  };
  for (const auto& operation : operations)
    EXPECT_TRUE(connectioncheck::FreeAfterEachFailedAllocation(*engine_, operation.run)) << operation.what;
  // The person cache came through whole: the batch guess finds Ann.
  EXPECT_TRUE(search_->Guess_All_Group(false));
  for (int g = 1; g <= 3; ++g) EXPECT_EQ(Top1(g), 1) << g;
}

// Runs `run` with a worker's allocations failing in turn (its first after
// the statement, its second, ...) until a pass goes through untouched. A
// pass whose failure struck must fail the call with std::bad_alloc, leave
// the connection free, and the next clean call must give `check` the
// normal answer; a pass that did not throw must give it as well. The
// number of passes that threw.
int FailEachWorkerAllocation(face::CSQ3BaseDB& handle, workerfailure::WorkerAllocationFailure& failure,
                             const std::function<void()>& run, const std::function<void(const char*)>& check) {
  int threw = 0;
  for (int calls = 0; calls < 1000; ++calls) {
    failure.Arm(calls);
    bool failed = false;
    try {
      run();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    EXPECT_TRUE(failure.Reached()) << calls;
    EXPECT_TRUE(connectioncheck::ConnectionFree(handle)) << calls;
    if (!failed) {
      check("a pass without a failure");
      return threw;
    }
    ++threw;
    run();
    check("the call after a failed one");
  }
  ADD_FAILURE() << "no pass ran without a failed allocation";
  return threw;
}

// A failed allocation on a guess worker fails the group guess with
// std::bad_alloc once all workers are done, frees the group's features,
// and leaves the search object fit for the next guess, which gives the
// normal guesses. The engine object answers E_OUTOFMEMORY for it.
TEST_F(FaceGuessTest, AFailedAllocationOnAWorkerFailsTheGuess) {
  Person(1, "Ann", 100);
  Person(2, "Bob", 200);
  Exec("BEGIN TRANSACTION");
  for (int g = 1; g <= 6; ++g) {
    Group(g, 0, g - 1);
    // Two faces a group: near Ann in odd groups, near Bob in even ones.
    Face(10 * g, g, -1, g % 2 ? 104 : 204, 0, 0);
    Face(10 * g + 1, g, -1, g % 2 ? 103 : 203, 0, 1);
  }
  Exec("END TRANSACTION");
  engine_->cpuCount = 2;
  std::vector<FR_GroupInfo> groups(6);
  auto run = [&] {
    for (int g = 0; g < 6; ++g) groups[static_cast<size_t>(g)] = FR_GroupInfo{};
    for (int g = 0; g < 6; ++g) groups[static_cast<size_t>(g)].id = g + 1;
    search_->Guess_Group_Name(groups.data(), 6, -1);
  };
  run();
  const std::vector<FR_GroupInfo> normal = groups;
  for (int g = 0; g < 6; ++g) {
    EXPECT_EQ(normal[static_cast<size_t>(g)].guess[0].person_id, g % 2 ? 2 : 1) << g;
    EXPECT_EQ(normal[static_cast<size_t>(g)].guess[0].score, 99) << g;  // 2 votes, distance below 2566
  }
  auto check = [&](const char* what) {
    for (size_t g = 0; g < 6; ++g)
      for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(groups[g].guess[k].person_id, normal[g].guess[k].person_id) << what << " group " << g << " " << k;
        EXPECT_EQ(groups[g].guess[k].score, normal[g].guess[k].score) << what << " group " << g << " " << k;
      }
  };
  workerfailure::WorkerAllocationFailure failure(*engine_, "SELECT COUNT(*) FROM SV_face AS f, SV_group AS g");
  ASSERT_TRUE(failure.Hooked());
  EXPECT_GT(FailEachWorkerAllocation(*engine_, failure, run, check), 0);
  EXPECT_FALSE(search_->HasWorkers());
  // The batch guess and the person-group search fail the same way and
  // write nothing.
  failure.Arm(0);
  EXPECT_THROW(search_->Guess_All_Group(false), std::bad_alloc);
  EXPECT_TRUE(failure.Reached());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_group WHERE top1_guess_person_id!=-1"), 0);
  failure.Arm(0);
  EXPECT_THROW(search_->Find_Person_Groups(1, false, -1), std::bad_alloc);
  EXPECT_TRUE(failure.Reached());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SV_face WHERE guess_person_id=1"), 0);
  // And run whole afterwards.
  EXPECT_TRUE(search_->Guess_All_Group(false));
  for (int g = 1; g <= 6; ++g) EXPECT_EQ(Top1(g), g % 2 ? 1 : 2) << g;
}

// A failed allocation on a search worker fails the fuzzy search with
// std::bad_alloc and no results (its names used up); the next search with
// the same name finds the normal photos.
TEST_F(FaceGuessTest, AFailedAllocationOnAWorkerFailsTheSearch) {
  Person(1, "Ann", 100);  // her face 1001 in photo 1
  Exec("BEGIN TRANSACTION");
  Exec("INSERT INTO SV_folder (id, folder_name) VALUES (1, '/p/')");
  for (int p = 1; p <= 6; ++p) {
    face::CppSQLite3Buffer sql;
    Exec(sql.format("INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, face_count) "
                    "VALUES (%d, 1, '%d.jpg', 640, 480, 1)",
                    p, p));
    if (p > 1)
      Exec(sql.format("INSERT INTO SV_face (id, folder_id, photo_id, person_id, face_lbp) VALUES (%d, 1, %d, -1, %Q)",
                      p, p, Level(104).c_str()));
  }
  Exec("END TRANSACTION");
  engine_->cpuCount = 2;
  search_->m_searchOption.nThreshold = 50;
  std::vector<std::string> paths;
  auto run = [&] {
    paths.clear();
    search_->AddSearch("Ann");
    const unsigned n = search_->Search();
    EXPECT_EQ(n, search_->Results().size());
    for (const FR_SearchItem& item : search_->Results()) paths.emplace_back(item.szPhoto);
    std::sort(paths.begin(), paths.end());
  };
  const std::vector<std::string> normal = {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg", "/p/5.jpg", "/p/6.jpg"};
  // No search before the first failing pass: the results keep their room
  // from one search to the next, so only a first search's first stored
  // result is sure to allocate right after the hooked statement (later, the
  // hooked worker may have no allocation left to fail).
  workerfailure::WorkerAllocationFailure failure(*engine_, "SELECT folder_name, photo_name");
  ASSERT_TRUE(failure.Hooked());
  auto check = [&](const char* what) { EXPECT_EQ(paths, normal) << what; };
  auto failing = [&] {
    try {
      run();
    } catch (const std::bad_alloc&) {
      EXPECT_TRUE(search_->Results().empty());
      throw;
    }
  };
  EXPECT_GT(FailEachWorkerAllocation(*engine_, failure, failing, check), 0);
  EXPECT_FALSE(search_->HasWorkers());
  run();
  EXPECT_EQ(paths, normal);
}

}  // namespace guesstest
