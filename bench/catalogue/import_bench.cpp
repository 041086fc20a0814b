// Importing 10,000 photos into a new catalogue, spread over 100 and over
// 1,000 folders of one root, against plain SQLite inserting the same root,
// folder, file, image and file-order rows with prepared statements in one
// transaction, in the same run. Reported: both totals, the ratio (ours /
// SQLite), and the cost of one import over the first and the last 500
// imports, which shows how an import's cost grows with what the catalogue
// already holds. And the lookup of an image id by its path, idle and while
// eight threads import into the same catalogue.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CatalogValues.h"
#include "DBTask.h"
#include "DBTaskImp.h"
#include "VxTinyDB.h"

namespace {

constexpr int kPhotos = 10000;
constexpr int kWindow = 500;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string TempFolder() {
  char pattern[] = "/tmp/vx_catalogue_bench_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string FolderName(int i, int nFolders) {
  char name[32];
  std::snprintf(name, sizeof name, "f%04d", i % nFolders);
  return name;
}

std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "p%05d.jpg", i);
  return name;
}

mapObj Facts(int i) {
  mapObj facts;
  facts.mapInt["FileHeight"] = 3000;
  facts.mapInt["FileWidth"] = 4000;
  facts.mapInt["Orientation"] = 1;
  facts.mapInt["Rating"] = i % 6;
  facts.mapWString["CaptureTime"] = L"2019:07:01 10:00:00";
  facts.mapWString["FileType"] = L"jpg";
  facts.mapWString["LastModifiedTime"] = L"1562000000";
  return facts;
}

const char kRoot[] = "/bench/Photos/";

std::string PhotoPath(int i, int nFolders) { return std::string(kRoot) + FolderName(i, nFolders) + "/" + FileName(i); }

// One import of photo `i` through the operation the facade queues.
void ImportOne(IVxTinyDB* pDB, int i, int nFolders) {
  mapObj facts = Facts(i);
  const std::string file = FileName(i);
  vx_tuple<std::wstring, std::wstring, std::wstring, mapObj*> input(Wide(kRoot), Wide(PhotoPath(i, nFolders)),
                                                                   Wide(file), &facts);
  DBTaskParam param{};
  param.pDB = pDB;
  param.pInput = &input;
  CDBTaskImp::ImportImageIntoDB(reinterpret_cast<unsigned long>(&param));
  auto* pResult = reinterpret_cast<vx_tuple<int32_t, foldeChangeList*>*>(param.ulResult);
  if (pResult) delete pResult->v2;
  delete pResult;
}

// Our imports; per-import seconds of the first and the last window.
double ImportOurs(const std::string& path, int nFolders, double& first, double& last) {
  IVxTinyDB* pDB = QueryIVxTinyDB();
  pDB->CreateDatabase(Wide(path).c_str(), VXDB_KIND_PHOTO);
  pDB->BeginTransaction();
  first = last = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kPhotos; ++i) {
    const auto t0 = Clock::now();
    ImportOne(pDB, i, nFolders);
    const double took = Seconds(t0);
    if (i < kWindow) first += took;
    if (i >= kPhotos - kWindow) last += took;
  }
  pDB->EndTransaction();
  const double total = Seconds(start);
  pDB->CloseDatabase();
  pDB->Release();
  first /= kWindow;
  last /= kWindow;
  return total;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
}

// The same rows through prepared statements in one transaction, into an
// empty catalogue of the same schema.
double InsertPlain(const std::string& path, int nFolders) {
  IVxTinyDB* pDB = QueryIVxTinyDB();
  pDB->CreateDatabase(Wide(path).c_str(), VXDB_KIND_PHOTO);
  pDB->CloseDatabase();
  pDB->Release();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const auto start = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *root, *folder, *file, *image, *order;
  sqlite3_prepare_v2(db, "INSERT INTO RootFolder (id_local, AbsolutePath, Name, RelPathFromDB) VALUES (?, ?, ?, ?)",
                     -1, &root, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                         "VALUES (?, ?, ?, ?, ?)", -1, &folder, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO File (id_local, FileName, FileExtension, RobustRepresentation, FolderID, "
                         "LastModifiedTime) VALUES (?, ?, 'jpg', ?, ?, '1562000000')", -1, &file, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO Image (id_local, FileID, PresetCommand, FileHeight, FileWidth, Orientation, "
                         "CaptureTime, FileType, Angle, Verbose, Colors, Rating, RawSDKMode, Temperature, Colorlabel, "
                         "RefreshModifiedTime, ShareTo, ThumbOrientation, OriginalColorSpace, SourceOrientation) "
                         "VALUES (?, ?, '', 3000, 4000, 1, '2019:07:01 10:00:00', 'jpg', 0, "
                         "'{''magnifierCenter'': (0.5, 0.5)}', 0, ?, 0, '', '', '', 0, 0, 0, 0)", -1, &image, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO FileOrder (id_local, FolderID, Position) VALUES (?, ?, 'N')", -1, &order, nullptr);
  int id = 2;
  sqlite3_bind_int(root, 1, id++);
  sqlite3_bind_text(root, 2, kRoot, -1, SQLITE_STATIC);
  sqlite3_bind_text(root, 3, "Photos", -1, SQLITE_STATIC);
  sqlite3_bind_text(root, 4, "../../bench/Photos/", -1, SQLITE_STATIC);
  Check(sqlite3_step(root), db);
  std::vector<int> folderIDs(static_cast<size_t>(nFolders) + 1);
  for (int f = -1; f < nFolders; ++f) {
    const std::string rel = f < 0 ? std::string() : FolderName(f, nFolders) + "/";
    const std::string abs = kRoot + rel;
    sqlite3_reset(folder);
    sqlite3_bind_int(folder, 1, id);
    sqlite3_bind_text(folder, 2, rel.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(folder, 3, f < 0 ? 0 : 1);
    sqlite3_bind_text(folder, 4, abs.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(folder, 5, 2);
    Check(sqlite3_step(folder), db);
    folderIDs[static_cast<size_t>(f + 1)] = id++;
  }
  for (int i = 0; i < kPhotos; ++i) {
    const std::string name = FileName(i);
    const std::string full = std::string(kRoot) + FolderName(i, nFolders) + "/" + name;
    const int folderID = folderIDs[static_cast<size_t>(i % nFolders + 1)];
    const int fileID = id++, imageID = id++;
    sqlite3_reset(file);
    sqlite3_bind_int(file, 1, fileID);
    sqlite3_bind_text(file, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 3, full.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(file, 4, folderID);
    Check(sqlite3_step(file), db);
    sqlite3_reset(image);
    sqlite3_bind_int(image, 1, imageID);
    sqlite3_bind_int(image, 2, fileID);
    sqlite3_bind_int(image, 3, i % 6);
    Check(sqlite3_step(image), db);
    sqlite3_reset(order);
    sqlite3_bind_int(order, 1, imageID);
    sqlite3_bind_int(order, 2, folderID);
    Check(sqlite3_step(order), db);
  }
  for (sqlite3_stmt* s : {root, folder, file, image, order}) sqlite3_finalize(s);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double total = Seconds(start);
  sqlite3_close(db);
  return total;
}

void BM_Import10kPhotos(benchmark::State& state) {
  const int nFolders = static_cast<int>(state.range(0));
  const std::string dir = TempFolder();
  double ours = 0, plain = 0, first = 0, last = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string a = dir + "/ours" + std::to_string(n) + ".db";
    const std::string b = dir + "/plain" + std::to_string(n) + ".db";
    ++n;
    double f = 0, l = 0;
    ours += ImportOurs(a, nFolders, f, l);
    first += f;
    last += l;
    plain += InsertPlain(b, nFolders);
    std::remove(a.c_str());
    std::remove(b.c_str());
  }
  rmdir(dir.c_str());
  state.counters["ours_ms"] = ours * 1e3 / n;
  state.counters["sqlite_ms"] = plain * 1e3 / n;
  state.counters["ratio"] = plain > 0 ? ours / plain : 0;
  state.counters["us_per_photo_start"] = first * 1e6 / n;
  state.counters["us_per_photo_end"] = last * 1e6 / n;
  state.counters["sqlite_us_per_photo"] = plain * 1e6 / n / kPhotos;
}

// The seconds of one lookup of a stored photo's image id by its path.
double LookupOnce(IVxTinyDB* pDB, int i, int nFolders) {
  vx_tuple<std::wstring> input(Wide(PhotoPath(i, nFolders)));
  DBTaskParam param{};
  param.pDB = pDB;
  param.pInput = &input;
  const auto t0 = Clock::now();
  CDBTaskImp::GetImageIDByAbsPath(reinterpret_cast<unsigned long>(&param));
  const double took = Seconds(t0);
  if (static_cast<int32_t>(param.ulResult) < 0) std::fprintf(stderr, "lookup missed photo %d\n", i);
  return took;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Image-id lookups by path on a catalogue of 10,000 photos, idle and while
// `state.range(0)` threads import more photos into the same catalogue
// object; the ratio is the busy median over the idle one. The lookups are
// a browsing user's, a millisecond apart, so the importers keep the core.
void BM_LookupDuringImport(benchmark::State& state) {
  const int nThreads = static_cast<int>(state.range(0));
  constexpr int kFolders = 100, kLookups = 300;
  const std::string dir = TempFolder();
  const std::string path = dir + "/lookup.db";
  IVxTinyDB* pDB = QueryIVxTinyDB();
  pDB->CreateDatabase(Wide(path).c_str(), VXDB_KIND_PHOTO);
  pDB->BeginTransaction();
  for (int i = 0; i < kPhotos; ++i) ImportOne(pDB, i, kFolders);
  auto lookups = [&](std::vector<double>& into) {
    for (int k = 0; k < kLookups; ++k) {
      into.push_back(LookupOnce(pDB, (k * 7919) % kPhotos, kFolders));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::vector<double> idle, busy;
  int imported = 0;
  for (auto _ : state) {
    lookups(idle);
    std::atomic<bool> stop{false};
    std::atomic<int> next{kPhotos + imported};
    std::vector<std::thread> importers;
    for (int t = 0; t < nThreads; ++t)
      importers.emplace_back([&] {
        while (!stop) ImportOne(pDB, next++, kFolders);
      });
    lookups(busy);
    stop = true;
    for (auto& t : importers) t.join();
    imported = next - kPhotos;
  }
  pDB->EndTransaction();
  pDB->CloseDatabase();
  pDB->Release();
  std::remove(path.c_str());
  rmdir(dir.c_str());
  const double idleMedian = Median(idle), busyMedian = Median(busy);
  state.counters["idle_ms"] = idleMedian * 1e3;
  state.counters["busy_ms"] = busyMedian * 1e3;
  state.counters["busy_max_ms"] = busy.empty() ? 0 : *std::max_element(busy.begin(), busy.end()) * 1e3;
  state.counters["ratio"] = idleMedian > 0 ? busyMedian / idleMedian : 0;
  state.counters["imports_meanwhile"] = imported;
}

}  // namespace

BENCHMARK(BM_LookupDuringImport)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import10kPhotos)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
