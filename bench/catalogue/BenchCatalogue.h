// What the catalogue benchmarks share: a catalogue in a temporary folder,
// filled by a second, plain SQLite connection (the peer that runs the same
// SQL directly), and the timing of one operation against the peer in the
// same iteration.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/DBTask.h"
#include "catalogue/SmartCollectionTasks.h"
#include "tinydb/VxTinyDB.h"

namespace vxbench {

inline std::string Utf8(const std::wstring& w) {
  std::string s;
  VxWideToUtf8(w.data(), w.size(), s);
  return s;
}

// A new photo catalogue; the peer holds a transaction open until `Open`,
// which commits the rows it wrote and opens the catalogue object.
struct BenchCatalogue {
  std::string dir, path;
  CVxTinyDB db;
  sqlite3* peer = nullptr;

  explicit BenchCatalogue(const char* szPrefix) {
    std::string pattern = std::string("/tmp/") + szPrefix + "-XXXXXX";
    dir = mkdtemp(&pattern[0]);
    path = dir + "/Lib.db";
    const std::wstring wide(path.begin(), path.end());
    db.CreateDatabase(wide.c_str(), VXDB_KIND_PHOTO);
    db.CloseDatabase();
    sqlite3_open(path.c_str(), &peer);
    sqlite3_exec(peer, "BEGIN", nullptr, nullptr, nullptr);
  }
  ~BenchCatalogue() {
    db.CloseDatabase();
    sqlite3_close(peer);
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  BenchCatalogue(const BenchCatalogue&) = delete;
  BenchCatalogue& operator=(const BenchCatalogue&) = delete;

  void Open() {
    sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);
    const std::wstring wide(path.begin(), path.end());
    db.OpenDatabase(wide.c_str());
  }

  // The statement run `n` times, bound by `bind` for each index.
  void Exec(const char* sql, int n, void (*bind)(sqlite3_stmt*, int)) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(peer, sql, -1, &s, nullptr);
    for (int i = 0; i < n; ++i) {
      bind(s, i);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
  }
};

// Times `ours` and `peer` in each iteration, each after its untimed step
// (`beforeOurs`, `beforePeer`: a transaction to open, the other side's rows
// to take away), when given; counters ours_ms, sqlite_ms and their ratio
// (below 1: ours is faster).
inline void Compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer,
                    const std::function<void()>& beforeOurs = nullptr,
                    const std::function<void()>& beforePeer = nullptr) {
  using Clock = std::chrono::steady_clock;
  double oursSec = 0, peerSec = 0;
  for (auto _ : state) {
    if (beforeOurs) beforeOurs();
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    if (beforePeer) beforePeer();
    auto t2 = Clock::now();
    peer();
    auto t3 = Clock::now();
    oursSec += std::chrono::duration<double>(t1 - t0).count();
    peerSec += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = oursSec / n * 1e3;
  state.counters["sqlite_ms"] = peerSec / n * 1e3;
  state.counters["ratio"] = peerSec > 0 ? oursSec / peerSec : 0;
}

// The number of images the smart-collection search answers.
inline size_t SearchCount(CVxTinyDB& db, SearchCondition& search) {
  SmartCollectionSearchInput in(&search);
  DBTaskParam param{};
  param.pDB = &db;
  param.pInput = &in;
  CSmartCollectionTasks::DoSmartCollectionSearch(reinterpret_cast<unsigned long>(&param));
  auto* pIDs = reinterpret_cast<std::vector<int32_t>*>(param.ulResult);
  const size_t n = pIDs ? pIDs->size() : 0;
  delete pIDs;
  return n;
}

}  // namespace vxbench
