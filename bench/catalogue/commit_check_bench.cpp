// What a commit's look at the file costs: the held file's status (one fstat
// through the hold) and SQLite's own length of it (one kept statement),
// against the commit they guard (a sync of a catalogue with one row written,
// its fsyncs included), on the same catalogue in the same iteration.
#include "BenchCatalogue.h"

#include <chrono>

#include "tinydb/VxTinyDB.h"

namespace {

// The access object's own steps, reached as its owner's subclass would.
struct CheckedDB : CVxTinyDB {
  bool Look() {
    int64_t nBytes = -1;
    return !LookAtFile(nBytes) && nBytes >= WrittenBytes();
  }
};

void BM_CommitFileCheck(benchmark::State& state) {
  vxbench::BenchCatalogue c("vx-commit-check-bench");
  c.Open();
  c.db.CloseDatabase();
  CheckedDB db;
  const std::wstring wide(c.path.begin(), c.path.end());
  db.OpenDatabase(wide.c_str());
  using Clock = std::chrono::steady_clock;
  double checkSec = 0, commitSec = 0;
  int i = 0;
  for (auto _ : state) {
    db.BeginTransaction();
    db.WriteSQLCommand("INSERT INTO Tag (id_local, TagName, TagKind, Parent) VALUES (?, 'x', 1, 1)",
                       {VxSqlValue(1000 + i++)});
    const auto t0 = Clock::now();
    for (int k = 0; k < 100; ++k) benchmark::DoNotOptimize(db.Look());
    const auto t1 = Clock::now();
    db.EndTransaction();
    const auto t2 = Clock::now();
    checkSec += std::chrono::duration<double>(t1 - t0).count() / 100;
    commitSec += std::chrono::duration<double>(t2 - t1).count();
  }
  db.CloseDatabase();
  const double n = double(state.iterations());
  state.counters["check_us"] = checkSec / n * 1e6;
  state.counters["commit_us"] = commitSec / n * 1e6;
  state.counters["ratio"] = commitSec > 0 ? checkSec / commitSec : 0;
}
BENCHMARK(BM_CommitFileCheck)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
