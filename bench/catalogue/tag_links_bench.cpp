// Many tags linked to one photo: AddImageTags with 2,500 to 20,000 tags, each
// link checked for first, against the same steps run by SQLite directly
// (the check on the (TagID, ImageID) index, the id counter read and moved,
// the insert, one savepoint a link), on the same catalogue in the same
// iteration, each side inside one transaction. Reported: both times, their
// ratio, and the time a link (flat when the cost grows linearly).
#include "BenchCatalogue.h"

#include <sqlite3.h>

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

}  // namespace

BENCHMARK_MAIN();
