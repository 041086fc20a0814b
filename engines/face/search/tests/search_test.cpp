#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SearchFixture.h"

namespace searchtest {

using face::CFuzzySearch;


using searchfixture::Distance;
using searchfixture::Level;

std::atomic<int> g_callbacks{0};
void CountResult(FR_SearchItem) { ++g_callbacks; }

class FaceSearchTest : public searchfixture::SearchTest<FakeFaceRecog> {
 protected:
  void Person(int id, const char* name) {
    face::CppSQLite3Buffer sql;
    Exec(sql.format("INSERT INTO SV_person (id, is_used, person_name) VALUES (%d, 1, %Q)", id, name));
  }
  void Photo(int id, const std::string& folderName, const char* name, int faces, int time = 0, int score = 0) {
    face::CppSQLite3Buffer sql;
    Exec(sql.format("INSERT OR REPLACE INTO SV_folder (id, folder_name) VALUES (%d, %Q)", id, folderName.c_str()));
    Exec(sql.format("INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, face_count, "
                    "photo_time, photo_score) VALUES (%d, %d, %Q, 640, 480, %d, %d, %d)",
                    id, id, name, faces, time, score));
  }
  void Face(int id, int photo, int person, int level, int representative, SV_Rect r = {1, 2, 3, 4}) {
    face::CppSQLite3Buffer sql;
    Exec(sql.format("INSERT INTO SV_face (id, folder_id, photo_id, person_id, face_left, face_top, face_right, "
                    "face_bottom, face_lbp, representative) VALUES (%d, %d, %d, %d, %d, %d, %d, %d, %Q, %d)",
                    id, photo, photo, person, r.left, r.top, r.right, r.bottom, Level(level).c_str(),
                    representative));
  }

  std::vector<FR_SearchItem> Run(std::initializer_list<const char*> names, int threshold) {
    for (const char* name : names) search_->AddSearch(name);
    search_->m_searchOption.nThreshold = threshold;
    const unsigned n = search_->Search();
    std::vector<FR_SearchItem> out(n);
    search_->RetrieveSearch(out.data());
    return out;
  }
  static std::vector<std::string> Paths(const std::vector<FR_SearchItem>& items) {
    std::vector<std::string> paths;
    for (const FR_SearchItem& item : items) paths.emplace_back(item.szPhoto);
    return paths;
  }
  std::vector<int> CachedIds() const {
    std::vector<int> ids;
    for (const auto& entry : search_->Cache()) ids.push_back(entry.person_id);
    return ids;
  }
};

TEST_F(FaceSearchTest, EmptyDatabaseLeavesCacheEmptyAndFindsNothing) {
  Photo(1, "/p/", "a.jpg", 1);
  Face(1, 1, -1, 100, 0);
  search_->UpdateCache();
  EXPECT_TRUE(search_->Cache().empty());
  EXPECT_TRUE(Run({"Ann"}, 1).empty());
  EXPECT_TRUE(Run({"Ann"}, 50).empty());
}

TEST_F(FaceSearchTest, RefreshKeepsOrderNamesAndFeatures) {
  Person(1, "Ann");
  Person(2, "Bob");
  Person(3, "Cid");
  Face(10, 1, 1, 10, 1);
  Face(11, 1, 1, 11, 1);
  Face(20, 2, 2, 20, 1);
  Face(30, 3, 3, 30, 1);
  Face(40, 4, -2, 40, 1);
  Face(41, 4, -2, 41, 0);
  search_->UpdateCache();
  EXPECT_EQ(CachedIds(), (std::vector<int>{1, 2, 3, -2}));
  EXPECT_EQ(search_->Cache()[3].name, "Others");
  EXPECT_EQ(search_->Cache()[3].face_ids, (std::vector<int>{40}));

  // Bob loses his only representative, Ann is renamed and swaps face 10
  // for 12, and Dan arrives after the Others entry.
  Exec("UPDATE SV_face SET representative=0 WHERE id IN (10, 20)");
  Exec("UPDATE SV_person SET person_name='Anna' WHERE id=1");
  Face(12, 1, 1, 12, 1);
  Person(4, "Dan");
  Face(50, 5, 4, 50, 1);
  const face::CLBP* kept = search_->Cache()[0].features[1];
  search_->UpdateCache();
  ASSERT_EQ(CachedIds(), (std::vector<int>{1, 3, -2, 4}));
  const auto& ann = search_->Cache()[0];
  EXPECT_EQ(ann.name, "Anna");
  EXPECT_EQ(ann.face_ids, (std::vector<int>{11, 12}));
  ASSERT_EQ(ann.features.size(), 2u);
  EXPECT_EQ(ann.features[0], kept);  // not re-read
  EXPECT_EQ(ann.features[0]->histogram[0], 11);
  EXPECT_EQ(ann.features[1]->histogram[0], 12);
  for (const auto& entry : search_->Cache()) EXPECT_EQ(entry.features.size(), entry.face_ids.size());
}

TEST_F(FaceSearchTest, LaunchTwiceReplacesWorkers) {
  engine_->cpuCount = 3;
  EXPECT_EQ(search_->LaunchWorkers(0), 0);
  EXPECT_EQ(search_->LaunchWorkers(0), 0);
  EXPECT_TRUE(search_->HasWorkers());
  EXPECT_FALSE(search_->TerminateWokers());
  EXPECT_FALSE(search_->HasWorkers());
}

TEST_F(FaceSearchTest, OrderClause) {
  struct Case {
    bool date, score, count;
    const char* clause;
  } cases[] = {
      {false, false, false, ""},
      {true, true, false, "ORDER BY  photo_time ASC,  photo_score DESC"},
      {false, false, true, "ORDER BY  face_count ASC"},
      {true, true, true, "ORDER BY  photo_time ASC,  photo_score DESC,  face_count ASC"},
  };
  for (const Case& c : cases) {
    search_->m_searchOption.bSortByDate = c.date;
    search_->m_searchOption.bSortByScore = c.score;
    search_->m_searchOption.bSortByPersonCnt = c.count;
    EXPECT_EQ(search_->ComposeOrderClause(), c.clause);
  }
}

TEST(FaceSearchDates, Decoding) {
  const FR_Date may = face::DecodePhotoTime(2019 * 373 + 4 * 31 + 9);
  EXPECT_EQ(may.nYear, 2019);
  EXPECT_EQ(may.nMonth, 5);
  EXPECT_EQ(may.nDay, 10);
  const FR_Date before = face::DecodePhotoTime(-1);
  EXPECT_EQ(before.nYear, 0);
  EXPECT_EQ(before.nMonth, 0);
  EXPECT_EQ(before.nDay, -1);
}

class FaceTaggedSearchTest : public FaceSearchTest {
 protected:
  void SetUp() override {
    FaceSearchTest::SetUp();
    Person(1, "Ann");
    Person(2, "Bob");
    Photo(1, "/p/", "both.jpg", 2, 2020 * 373, 1);
    Photo(2, "/p/", "ann.jpg", 1, 2019 * 373, 5);
    Photo(3, "/p/", "bob.jpg", 1, 2018 * 373, 0);
    Face(1, 1, 1, 10, 1, {10, 20, 30, 40});
    Face(2, 1, 2, 20, 1, {5, 25, 35, 38});
    Face(3, 2, 1, 10, 0, {7, 7, 9, 9});
    Face(4, 3, 2, 20, 0);
  }
};

TEST_F(FaceTaggedSearchTest, OneNameFindsEveryTaggedPhoto) {
  search_->m_searchOption.bSortByDate = true;
  g_callbacks = 0;
  search_->m_fnResultCallback = &CountResult;
  const auto items = Run({"Ann"}, 1);
  EXPECT_EQ(Paths(items), (std::vector<std::string>{"/p/ann.jpg", "/p/both.jpg"}));
  EXPECT_EQ(g_callbacks.load(), 2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].type, 0);
  EXPECT_EQ(items[0].roi_rect.left, 7);
  EXPECT_EQ(items[0].photo_time.nYear, 2019);
  EXPECT_EQ(items[0].nWidth, 640);
  EXPECT_EQ(items[1].roi_rect.bottom, 40);
  search_->m_searchOption.bSortByDate = false;
  search_->m_searchOption.bSortByScore = true;
  EXPECT_EQ(Paths(Run({"Ann"}, 1)), (std::vector<std::string>{"/p/ann.jpg", "/p/both.jpg"}));
}

TEST_F(FaceTaggedSearchTest, TwoNamesNeedBothAndJoinRectangles) {
  const auto items = Run({"Ann", "Bob"}, 1);
  ASSERT_EQ(Paths(items), (std::vector<std::string>{"/p/both.jpg"}));
  EXPECT_EQ(items[0].roi_rect.left, 5);
  EXPECT_EQ(items[0].roi_rect.top, 20);
  EXPECT_EQ(items[0].roi_rect.right, 35);
  EXPECT_EQ(items[0].roi_rect.bottom, 40);
}

TEST_F(FaceTaggedSearchTest, UnknownNameNoNamesAndLongPaths) {
  EXPECT_EQ(Run({"Ann"}, 1).size(), 2u);
  EXPECT_EQ(search_->Search(), 0u);  // no names: the results stay
  EXPECT_EQ(search_->Results().size(), 2u);
  EXPECT_TRUE(Run({"Zed"}, 1).empty());
  EXPECT_TRUE(Run({"Ann", "Zed"}, 1).empty());
  // A path longer than the record's room is cut and terminated.
  Exec("UPDATE SV_folder SET folder_name=printf('%.700c', 'x') WHERE id=2");
  const auto items = Run({"Ann"}, 1);
  bool cut = false;
  for (const FR_SearchItem& item : items) cut |= std::strlen(item.szPhoto) == 511;
  EXPECT_TRUE(cut);
}

class FaceFuzzySearchTest : public FaceSearchTest {
 protected:
  void SetUp() override {
    FaceSearchTest::SetUp();
    Person(1, "Ann");
    Person(2, "Bob");
    Face(100, 90, 1, 100, 1);  // Ann's representative
    Face(101, 91, 2, 140, 1);  // Bob's representative
    Photo(1, "/p/", "tagged.jpg", 2);
    Face(1, 1, 1, 100, 0, {10, 10, 20, 20});
    Face(2, 1, 2, 140, 0, {30, 30, 40, 40});
    Photo(2, "/p/", "like-ann.jpg", 1);
    Face(3, 2, -1, 104, 0, {50, 50, 60, 60});
    Photo(3, "/p/", "like-bob.jpg", 1);
    Face(4, 3, -1, 135, 0);
    Photo(4, "/p/", "far.jpg", 1);
    Face(5, 4, -1, 0, 0);
    Photo(5, "/p/", "pair.jpg", 2);
    Face(6, 5, -1, 101, 0);
    Face(7, 5, -1, 0, 0);
  }
};

TEST_F(FaceFuzzySearchTest, DistancesOfTheFixture) {
  // The levels were chosen for these relations.
  EXPECT_LT(Distance(104, 100), 2606.0f);
  EXPECT_GT(Distance(104, 100), 0.0f);
  EXPECT_LT(Distance(135, 100), 2606.0f);
  EXPECT_LT(Distance(135, 140), Distance(135, 100));
  EXPECT_GT(Distance(104, 100), Distance(101, 100));
  EXPECT_GT(Distance(0, 100), 2900.0f);
  EXPECT_GT(Distance(0, 140), 2900.0f);
}

TEST_F(FaceFuzzySearchTest, TaggedFirstMatchedByDistanceCompetitorWins) {
  const auto items = Run({"Ann"}, 2);
  EXPECT_EQ(search_->SearchThreshold(), 2606);
  ASSERT_EQ(Paths(items), (std::vector<std::string>{"/p/tagged.jpg", "/p/pair.jpg", "/p/like-ann.jpg"}));
  EXPECT_EQ(items[0].type, 0);
  EXPECT_FLOAT_EQ(items[0].similarity_distance, -1.0f);
  EXPECT_EQ(items[0].roi_rect.left, 10);
  EXPECT_EQ(items[2].type, 1);
  EXPECT_FLOAT_EQ(items[2].similarity_distance, Distance(104, 100));
  EXPECT_EQ(items[2].roi_rect.right, 60);

  const auto both = Run({"Ann", "Bob"}, 100);
  EXPECT_EQ(search_->SearchThreshold(), 2900);
  ASSERT_EQ(Paths(both), (std::vector<std::string>{"/p/tagged.jpg"}));
  EXPECT_EQ(both[0].type, 0);
  EXPECT_FLOAT_EQ(both[0].similarity_distance, -2.0f);
  EXPECT_EQ(both[0].roi_rect.left, 10);
  EXPECT_EQ(both[0].roi_rect.bottom, 40);

  // Bob's face is closer to Bob than to Ann: it counts for Bob.
  EXPECT_EQ(Paths(Run({"Bob"}, 50)), (std::vector<std::string>{"/p/tagged.jpg", "/p/like-bob.jpg"}));
}

TEST_F(FaceFuzzySearchTest, SameNameTwiceNeedsTwoFacesAndUnknownNameFindsNothing) {
  EXPECT_EQ(Paths(Run({"Ann", "Ann"}, 50)), (std::vector<std::string>{"/p/tagged.jpg", "/p/pair.jpg"}));
  EXPECT_TRUE(Run({"Zed"}, 50).empty());
}

TEST_F(FaceFuzzySearchTest, WorkerCountDoesNotChangeResults) {
  g_callbacks = 0;
  search_->m_fnResultCallback = &CountResult;
  std::vector<std::string> first;
  for (const int workers : {1, 2, 8}) {
    engine_->cpuCount = workers;
    const auto items = Run({"Ann"}, 50);
    std::vector<std::string> summary;
    for (const FR_SearchItem& item : items)
      summary.push_back(std::string(item.szPhoto) + " " + std::to_string(item.type) + " " +
                        std::to_string(item.similarity_distance));
    if (first.empty()) first = summary;
    EXPECT_EQ(summary, first) << workers << " workers";
    EXPECT_FALSE(search_->HasWorkers());
  }
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(g_callbacks.load(), 9);
}

// Refreshes from another thread wait for a running search and leave its
// results whole.
TEST_F(FaceFuzzySearchTest, RefreshOnAnotherThreadDuringSearches) {
  engine_->cpuCount = 4;
  std::thread refresher([this] {
    for (int i = 0; i < 20; ++i) search_->UpdateCache();
  });
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Paths(Run({"Ann"}, 50)), (std::vector<std::string>{"/p/tagged.jpg", "/p/pair.jpg", "/p/like-ann.jpg"}));
  refresher.join();
  EXPECT_EQ(search_->Cache().size(), 2u);
}

}  // namespace searchtest
