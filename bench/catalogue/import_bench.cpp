// Importing 10,000 photos into a new catalogue, spread over 100 and over
// 1,000 folders of one root, against plain SQLite making the same root,
// folder, file, image and file-order rows with prepared statements in one
// transaction, after the same look-ups, in the same run (and, for scale,
// plain SQLite that only inserts). Reported: the median totals of five
// runs, the sides taking turns, the ratio (ours / SQLite), and the cost of one import over the first and the last 500
// imports, which shows how an import's cost grows with what the catalogue
// already holds. And the lookup of an image id by its path, idle and while
// eight threads import into the same catalogue.
//
// Where ours spends the time over the peer's (perf): the peer's SQLite work,
// plus about seven more statements a photo (the id counter read and written
// around each insert, the folder-state check in the temporary schema, the
// file's id read again by its path), and the copies of the rows read and of
// the kept statements' texts (malloc and free are about a sixth of the
// samples). Both sides keep their statements prepared and run in one
// transaction with a savepoint a photo.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchSize.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "tinydb/VxTinyDB.h"

namespace {

// The smoke pass imports a tenth of the photos, with windows of 100.
const int kPhotos = retouchbench::Sized(10000, 1000);
const int kWindow = retouchbench::Sized(500, 100);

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
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
}

// A prepared statement of the peer: bound, stepped and reset in one call.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : m_db(db) { Check(sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr), db); }
  ~Statement() { sqlite3_finalize(m_s); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& Int(int i, int v) {
    sqlite3_bind_int(m_s, i, v);
    return *this;
  }
  Statement& Text(int i, const std::string& v) {
    sqlite3_bind_text(m_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Runs the statement; the first column of its first row, or -1.
  int Run() {
    const int rc = sqlite3_step(m_s);
    Check(rc, m_db);
    const int v = rc == SQLITE_ROW ? sqlite3_column_int(m_s, 0) : -1;
    sqlite3_reset(m_s);
    return v;
  }
  sqlite3_stmt* get() const { return m_s; }

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_s = nullptr;
};

const char kInsertFile[] =
    "INSERT INTO File (id_local, FileName, FileExtension, RobustRepresentation, FolderID, LastModifiedTime) "
    "VALUES (?, ?, 'jpg', ?, ?, '1562000000')";
const char kInsertImage[] =
    "INSERT INTO Image (id_local, FileID, PresetCommand, FileHeight, FileWidth, Orientation, CaptureTime, FileType, "
    "Angle, Verbose, Colors, Rating, RawSDKMode, Temperature, Colorlabel, RefreshModifiedTime, ShareTo, "
    "ThumbOrientation, OriginalColorSpace, SourceOrientation) VALUES (?, ?, '', 3000, 4000, 1, "
    "'2019:07:01 10:00:00', 'jpg', 0, '{''magnifierCenter'': (0.5, 0.5)}', 0, ?, 0, '', '', '', 0, 0, 0, 0)";

// Plain SQLite on the same rows, with prepared statements in one
// transaction, into an empty catalogue of the same schema. With `checks`,
// each photo is one import as ours makes it: in a savepoint of its own, the
// root folder found among the stored roots by prefix, each folder level,
// the file (by path, name, extension and folder) and the image (by file,
// size, capture time and type) looked up before it is inserted, the file
// order row inserted only where it is missing, and the catalogue's id
// counter written once a photo (the peer keeps the counter in memory; ours
// reads it again). Without, it only inserts.
double PlainImport(const std::string& path, int nFolders, bool checks) {
  IVxTinyDB* pDB = QueryIVxTinyDB();
  pDB->CreateDatabase(Wide(path).c_str(), VXDB_KIND_PHOTO);
  pDB->CloseDatabase();
  pDB->Release();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The connection settings ours runs with: savepoint journals in memory, a
  // page cache that holds the import.
  sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
  const auto start = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  {
    Statement counter(db, "SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'");
    int id = counter.Run() + 1;
    Statement root(db, "INSERT INTO RootFolder (id_local, AbsolutePath, Name, RelPathFromDB) VALUES (?, ?, ?, ?)");
    Statement roots(db, "SELECT AbsolutePath, id_local FROM RootFolder");
    Statement folder(db, "INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                         "VALUES (?, ?, ?, ?, ?)");
    Statement findFolder(db, "SELECT id_local FROM Folder WHERE PathFromRoot = ? AND RootFolderID = ?");
    Statement file(db, kInsertFile);
    Statement findFile(db, "SELECT id_local FROM File WHERE +FileName = ? AND +FileExtension = ? AND "
                           "RobustRepresentation = ? AND +FolderID = ?");
    Statement image(db, kInsertImage);
    Statement findImage(db, "SELECT id_local FROM Image WHERE FileID = ? AND FileHeight = ? AND FileWidth = ? AND "
                            "CaptureTime = ? AND FileType = ?");
    Statement order(db, "INSERT INTO FileOrder (id_local, FolderID, Position) VALUES (?, ?, 'N')");
    Statement orderIfMissing(db, "INSERT INTO FileOrder (id_local, FolderID, Position) SELECT ?1, ?2, 'N' "
                                 "WHERE NOT EXISTS (SELECT 1 FROM FileOrder WHERE FolderID = ?2 AND id_local = ?1)");
    Statement keepCounter(db, "UPDATE VariableTable SET Value = ? WHERE Name = 'LocalID_Counter'");
    Statement savepoint(db, "SAVEPOINT photo"), release(db, "RELEASE photo");

    const std::string rootPath = kRoot;
    // The root's id; the one root's id when it is found by prefix.
    auto findRoot = [&] {
      int found = -1;
      while (sqlite3_step(roots.get()) == SQLITE_ROW) {
        const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(roots.get(), 0));
        if (found < 0 && stored && rootPath.compare(0, std::strlen(stored), stored) == 0)
          found = sqlite3_column_int(roots.get(), 1);
      }
      sqlite3_reset(roots.get());
      return found;
    };
    auto addFolder = [&](const std::string& rel, int rootID) {
      int f = checks ? findFolder.Text(1, rel).Int(2, rootID).Run() : -1;
      if (f >= 0) return f;
      f = id++;
      folder.Int(1, f).Text(2, rel).Int(3, rel.empty() ? 0 : 1).Text(4, rootPath + rel).Int(5, rootID).Run();
      return f;
    };
    int rootID = -1;
    std::vector<int> folderIDs(static_cast<size_t>(nFolders), -1);
    for (int i = 0; i < kPhotos; ++i) {
      if (checks) savepoint.Run();
      if (checks || rootID < 0) rootID = checks ? findRoot() : -1;
      if (rootID < 0) {
        rootID = id++;
        root.Int(1, rootID).Text(2, rootPath).Text(3, "Photos").Text(4, "../../bench/Photos/").Run();
      }
      const int f = i % nFolders;
      int& folderID = folderIDs[static_cast<size_t>(f)];
      if (checks || folderID < 0) {
        addFolder(std::string(), rootID);
        folderID = addFolder(FolderName(i, nFolders) + "/", rootID);
      }
      const std::string name = FileName(i);
      const std::string full = rootPath + FolderName(i, nFolders) + "/" + name;
      int fileID = checks ? findFile.Text(1, name).Text(2, "jpg").Text(3, full).Int(4, folderID).Run() : -1;
      if (fileID < 0) {
        fileID = id++;
        file.Int(1, fileID).Text(2, name).Text(3, full).Int(4, folderID).Run();
      }
      int imageID = checks ? findImage.Int(1, fileID).Int(2, 3000).Int(3, 4000).Text(4, "2019:07:01 10:00:00")
                                   .Text(5, "jpg").Run()
                           : -1;
      if (imageID < 0) {
        imageID = id++;
        image.Int(1, imageID).Int(2, fileID).Int(3, i % 6).Run();
      }
      (checks ? orderIfMissing : order).Int(1, imageID).Int(2, folderID).Run();
      if (checks) {
        keepCounter.Int(1, id - 1).Run();
        release.Run();
      }
    }
    if (!checks) keepCounter.Int(1, id - 1).Run();
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double total = Seconds(start);
  sqlite3_close(db);
  return total;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Import10kPhotos(benchmark::State& state) {
  const int nFolders = static_cast<int>(state.range(0));
  const std::string dir = TempFolder();
  std::vector<double> ours, plain, inserts;
  double first = 0, last = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string a = dir + "/ours" + std::to_string(n) + ".db";
    const std::string b = dir + "/plain" + std::to_string(n) + ".db";
    const std::string c = dir + "/inserts" + std::to_string(n) + ".db";
    double f = 0, l = 0;
    // The sides take turns leading.
    if (n % 2 == 0) ours.push_back(ImportOurs(a, nFolders, f, l));
    plain.push_back(PlainImport(b, nFolders, true));
    if (n % 2 != 0) ours.push_back(ImportOurs(a, nFolders, f, l));
    inserts.push_back(PlainImport(c, nFolders, false));
    ++n;
    first += f;
    last += l;
    for (const std::string& file : {a, b, c}) std::remove(file.c_str());
  }
  rmdir(dir.c_str());
  const double o = Median(ours), p = Median(plain), q = Median(inserts);
  state.counters["ours_ms"] = o * 1e3;
  state.counters["sqlite_ms"] = p * 1e3;
  state.counters["sqlite_inserts_ms"] = q * 1e3;
  state.counters["ratio"] = p > 0 ? o / p : 0;
  state.counters["ratio_inserts"] = q > 0 ? o / q : 0;
  state.counters["us_per_photo_start"] = first * 1e6 / n;
  state.counters["us_per_photo_end"] = last * 1e6 / n;
  state.counters["sqlite_us_per_photo"] = p * 1e6 / kPhotos;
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

// Image-id lookups by path on a catalogue of 10,000 photos, idle and while
// `state.range(0)` threads import more photos into the same catalogue
// object; the ratio is the busy median over the idle one. The lookups are
// a browsing user's, a millisecond apart, so the importers keep the core.
void BM_LookupDuringImport(benchmark::State& state) {
  const int nThreads = static_cast<int>(state.range(0));
  constexpr int kFolders = 100;
  const int kLookups = retouchbench::Sized(300, 50);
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
BENCHMARK(BM_Import10kPhotos)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(retouchbench::Iterations(5))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
