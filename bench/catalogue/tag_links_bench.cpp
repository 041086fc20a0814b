// Many tags linked to one photo: AddImageTags with 2,500 to 20,000 tags, each
// link checked for first, against the same steps run by SQLite directly
// (the check on the (TagID, ImageID) index, the id counter read and moved,
// the insert, one savepoint a link), on the same catalogue in the same
// iteration, each side inside one transaction. Reported: both times, their
// ratio, and the time a link (flat when the cost grows linearly).
#include "BenchCatalogue.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/DBTask.h"
#include "catalogue/TagTasks.h"
#include "tinydb/VxTinyDB.h"

namespace {

constexpr int kTags = 20000;
constexpr int kFirstTag = 1000;
constexpr int kImage = 500000;

struct Catalogue : vxbench::BenchCatalogue {
  Catalogue() : BenchCatalogue("vx-tag-links-bench") {
    Exec("INSERT INTO Tag (id_local, TagName, TagKind, Parent) VALUES (?, ?, 1, 1)", kTags,
         [](sqlite3_stmt* s, int i) {
           sqlite3_bind_int(s, 1, kFirstTag + i);
           sqlite3_bind_text(s, 2, ("tag " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
         });
    sqlite3_exec(peer, "INSERT INTO Image (id_local, FileID) VALUES (500000, 1)", nullptr, nullptr, nullptr);
    sqlite3_exec(peer, "UPDATE VariableTable SET Value = 600000 WHERE Name = 'LocalID_Counter'", nullptr, nullptr,
                 nullptr);
    Open();
  }
  void Unlink() {
    db.WriteSQLCommand("DELETE FROM TagImage");
  }
};

Catalogue& Shared() {
  static Catalogue c;
  return c;
}

// The link steps as the operation takes them, by prepared statements.
void PeerLinks(sqlite3* peer, int nTags) {
  sqlite3_stmt* check = nullptr;
  sqlite3_stmt* counter = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* move = nullptr;
  sqlite3_prepare_v2(peer, "SELECT id_local FROM TagImage WHERE ImageID = ? and TagID = ?", -1, &check, nullptr);
  sqlite3_prepare_v2(peer, "SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'", -1, &counter, nullptr);
  sqlite3_prepare_v2(peer, "INSERT INTO TagImage (id_local, ImageID, TagID) VALUES (?, ?, ?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(peer, "UPDATE VariableTable SET Value = ? WHERE Name = 'LocalID_Counter'", -1, &move, nullptr);
  for (int i = 0; i < nTags; ++i) {
    sqlite3_exec(peer, "SAVEPOINT link", nullptr, nullptr, nullptr);
    sqlite3_bind_int(check, 1, kImage);
    sqlite3_bind_int(check, 2, kFirstTag + i);
    const bool there = sqlite3_step(check) == SQLITE_ROW;
    sqlite3_reset(check);
    if (!there) {
      sqlite3_step(counter);
      const int id = sqlite3_column_int(counter, 0) + 1;
      sqlite3_reset(counter);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, kImage);
      sqlite3_bind_int(insert, 3, kFirstTag + i);
      sqlite3_step(insert);
      sqlite3_reset(insert);
      sqlite3_bind_int(move, 1, id);
      sqlite3_step(move);
      sqlite3_reset(move);
    }
    sqlite3_exec(peer, "RELEASE link", nullptr, nullptr, nullptr);
  }
  for (sqlite3_stmt* s : {check, counter, insert, move}) sqlite3_finalize(s);
}

void BM_TagLinksToOnePhoto(benchmark::State& state) {
  Catalogue& c = Shared();
  const int nTags = static_cast<int>(state.range(0));
  std::vector<int32_t> tags;
  for (int i = 0; i < nTags; ++i) tags.push_back(kFirstTag + i);
  bool bPeerOpen = false;
  vxbench::Compare(
      state,
      [&] {
        ImageTagsInput in(&tags, 0, kImage);
        DBTaskParam param{};
        param.pDB = &c.db;
        param.pInput = &in;
        CTagTasks::AddImageTags(reinterpret_cast<unsigned long>(&param));
      },
      [&] { PeerLinks(c.peer, nTags); },
      [&] {
        if (bPeerOpen) sqlite3_exec(c.peer, "COMMIT", nullptr, nullptr, nullptr);
        c.Unlink();
        c.db.BeginTransaction();
      },
      [&] {
        c.db.EndTransaction();
        c.Unlink();
        sqlite3_exec(c.peer, "BEGIN", nullptr, nullptr, nullptr);
        bPeerOpen = true;
      });
  if (bPeerOpen) sqlite3_exec(c.peer, "COMMIT", nullptr, nullptr, nullptr);
  state.counters["us_a_link"] = state.counters["ours_ms"] * 1e3 / nTags;
}
BENCHMARK(BM_TagLinksToOnePhoto)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One page's tags: `GetTagsByImageIDEx` for 100 photos of 200,000, each
// photo linked to two of 1,000 tags, against the same SQL run by SQLite
// directly; and the reads the operation made before (every tag of the kind,
// then every link of those tags, filtered by the page) run by SQLite once.
constexpr int kPagePhotos = 200000;
constexpr int kPageTags = 1000;

struct PageCatalogue : vxbench::BenchCatalogue {
  PageCatalogue() : BenchCatalogue("vx-page-tags-bench") {
    Exec("INSERT INTO Tag (id_local, TagName, TagKind, Parent) VALUES (?, ?, 1, 1)", kPageTags,
         [](sqlite3_stmt* s, int i) {
           sqlite3_bind_int(s, 1, kFirstTag + i);
           sqlite3_bind_text(s, 2, ("tag " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
         });
    Exec("INSERT INTO TagImage (id_local, ImageID, TagID) VALUES (?, ?, ?)", 2 * kPagePhotos,
         [](sqlite3_stmt* s, int i) {
           sqlite3_bind_int(s, 1, 1000000 + i);
           sqlite3_bind_int(s, 2, kImage + i / 2);
           sqlite3_bind_int(s, 3, kFirstTag + (i * 7) % kPageTags);
         });
    Open();
  }
};

void BM_TagsOfOnePage200000(benchmark::State& state) {
  PageCatalogue c;
  std::vector<int32_t> page;
  for (int i = 0; i < 100; ++i) page.push_back(kImage + 150000 + i);
  std::string array = "[";
  for (size_t i = 0; i < page.size(); ++i) array += (i ? "," : "") + std::to_string(page[i]);
  array += "]";
  sqlite3_stmt* pStmt = nullptr;
  sqlite3_prepare_v2(c.peer,
                     "SELECT TagImage.ImageID AS ImageID, Tag.id_local AS TagID, Tag.TagName AS TagName FROM TagImage "
                     "CROSS JOIN Tag WHERE TagImage.ImageID IN (SELECT value FROM json_each(?)) AND Tag.id_local = "
                     "TagImage.TagID AND Tag.TagKind = ?",
                     -1, &pStmt, nullptr);
  sqlite3_bind_text(pStmt, 1, array.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(pStmt, 2, 1);
  size_t ours = 0, peer = 0;
  vxbench::Compare(
      state,
      [&] {
        ImagesKindInput in(&page, 1);
        DBTaskParam param{};
        param.pDB = &c.db;
        param.pInput = &in;
        CTagTasks::GetTagsByImageIDEx(reinterpret_cast<unsigned long>(&param));
        std::unique_ptr<ImageTagMap> pMap(reinterpret_cast<ImageTagMap*>(param.ulResult));
        ours = 0;
        if (pMap)
          for (const auto& image : *pMap) ours += image.second.size();
      },
      [&] {
        peer = 0;
        while (sqlite3_step(pStmt) == SQLITE_ROW) ++peer;
        sqlite3_reset(pStmt);
      });
  sqlite3_finalize(pStmt);
  // The reads before: all tags of the kind, then all their links.
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  size_t before = 0;
  const std::set<int32_t> wanted(page.begin(), page.end());
  for (const char* sql : {"SELECT id_local,TagName FROM Tag WHERE TagKind = 1",
                          "SELECT ImageID,TagID FROM TagImage WHERE TagID IN (SELECT id_local FROM Tag WHERE TagKind = "
                          "1)"}) {
    sqlite3_prepare_v2(c.peer, sql, -1, &pStmt, nullptr);
    while (sqlite3_step(pStmt) == SQLITE_ROW)
      if (sqlite3_column_count(pStmt) == 2 && wanted.count(sqlite3_column_int(pStmt, 0))) ++before;
    sqlite3_finalize(pStmt);
  }
  state.counters["before_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  state.counters["links"] = double(ours);
  if (ours != peer || ours != 200) state.SkipWithError("the two sides read different links");
}
BENCHMARK(BM_TagsOfOnePage200000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
