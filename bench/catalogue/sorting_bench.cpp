// Sorting 10,000 photos by an EXIF field, reading the file order of all 100
// folders of the catalogue and reading the folder tree, each run by the catalogue operation and by
// SQLite directly with the same SQL on the same catalogue in the same
// iteration. Reported: both times and their ratio (ours / SQLite; below 1
// is faster).
#include "BenchCatalogue.h"
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/module/generated/CatalogConstants.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/FileOrderTasks.h"
#include "tinydb/VxTinyDB.h"

namespace {

constexpr int kPhotos = 10000;
constexpr int kFolders = 100;
// Ids are spread so the tables are easy to tell apart: images take 100000 to 109999, files 200000
// to 209999 and EXIF rows 300000 to 309999. Photo 1234 is image 101234, file 201234 and EXIF row
// 301234. File-order rows reuse the image id.
constexpr int kFirstImage = 100000;

// 10,000 photos in 100 folders below one root, each with an EXIF row and a
// file-order position.
struct Catalogue : vxbench::BenchCatalogue {
  // Rows go in first and Open() comes last, so the operations' connection starts on a filled
  // catalogue. Parents are inserted before the rows that name them: root, folders, files, images,
  // then EXIF and order rows.
  Catalogue() : BenchCatalogue("vx-sorting-bench") {
    sqlite3_exec(peer, "INSERT INTO RootFolder (id_local, AbsolutePath, Name) VALUES (1, '/photos/', 'photos')",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(peer, "INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                 "VALUES (9, '', 0, '/photos/', 1)", nullptr, nullptr, nullptr);
    Exec("INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) VALUES (?, ?, 1, ?, 1)",
         kFolders, [](sqlite3_stmt* s, int i) {
           const std::string sub = "f" + std::to_string(i) + "/";
           sqlite3_bind_int(s, 1, 10 + i);
           // SQLITE_TRANSIENT makes SQLite copy the text. The string is gone when the lambda
           // returns, so a plain pointer would dangle.
           sqlite3_bind_text(s, 2, sub.c_str(), -1, SQLITE_TRANSIENT);
           sqlite3_bind_text(s, 3, ("/photos/" + sub).c_str(), -1, SQLITE_TRANSIENT);
         });
    Exec("INSERT INTO File (id_local, FileName, RobustRepresentation, FolderID) VALUES (?, ?, ?, ?)", kPhotos,
         [](sqlite3_stmt* s, int i) {
           const std::string name = "IMG_" + std::to_string(i) + ".jpg";
           sqlite3_bind_int(s, 1, 2 * kFirstImage + i);
           sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
           sqlite3_bind_text(s, 3, ("/photos/f" + std::to_string(i % kFolders) + "/" + name).c_str(), -1,
                             SQLITE_TRANSIENT);
           // Photos are dealt round the folders, 100 to a folder. Photo 1234 goes to folder id 44,
           // which is "f34/", and the path bound above must use the same remainder.
           sqlite3_bind_int(s, 4, 10 + i % kFolders);
         });
    Exec("INSERT INTO Image (id_local, FileID, Rating) VALUES (?, ?, ?)", kPhotos, [](sqlite3_stmt* s, int i) {
      sqlite3_bind_int(s, 1, kFirstImage + i);
      sqlite3_bind_int(s, 2, 2 * kFirstImage + i);
      sqlite3_bind_int(s, 3, i % 6);
    });
    Exec("INSERT INTO ExifMetadata (id_local, ImageID, FocalLength) VALUES (?, ?, ?)", kPhotos,
         [](sqlite3_stmt* s, int i) {
           sqlite3_bind_int(s, 1, 3 * kFirstImage + i);
           sqlite3_bind_int(s, 2, kFirstImage + i);
           // 7919 leaves 119 when divided by 300 and shares no factor with it, so 300 photos in a
           // row take 300 different values (0, 119, 238, 57, ...). Over 10,000 photos a value
           // repeats 33 or 34 times, so the sort meets ties.
           sqlite3_bind_int(s, 3, (i * 7919) % 300);
         });
    Exec("INSERT INTO FileOrder (id_local, FolderID, Position) VALUES (?, ?, ?)", kPhotos,
         [](sqlite3_stmt* s, int i) {
           sqlite3_bind_int(s, 1, kFirstImage + i);
           sqlite3_bind_int(s, 2, 10 + i % kFolders);
           // Within a folder the positions are distinct but not in insertion order, so there is
           // real sorting to do. Photos 0, 100 and 1000 of folder 10 get 0.5, 109.5 and 93.5.
           sqlite3_bind_double(s, 3, (i * 31) % 997 + 0.5);
         });
    Open();
  }
};

// Built on the first call and reused by the later benchmarks. They call it before their timed
// part, so filling the tables is not measured.
Catalogue& Shared() {
  static Catalogue c;
  return c;
}

using vxbench::Compare;
using vxbench::Utf8;

// The ids of every row of the prepared statement's first column.
size_t PeerIds(sqlite3_stmt* pStmt, std::vector<int32_t>& out) {
  // Clearing keeps the vector's capacity, so after the first run the peer is not charged for
  // growing it again.
  out.clear();
  while (sqlite3_step(pStmt) == SQLITE_ROW) out.push_back(sqlite3_column_int(pStmt, 0));
  // The reset lets the next iteration run the statement again from its first row; bound values
  // survive it.
  sqlite3_reset(pStmt);
  return out.size();
}

void BM_Sort10000ByFocalLength(benchmark::State& state) {
  Catalogue& c = Shared();
  std::vector<int32_t> ids;
  for (int i = 0; i < kPhotos; ++i) ids.push_back(kFirstImage + i);
  std::wstring list = L"(";
  for (size_t i = 0; i < ids.size(); ++i) list += (i ? L"," : L"") + std::to_wstring(ids[i]);
  list += L")";
  // The peer's SQL comes from the operation's own builder, so both sides sort by the same
  // statement. It is prepared once here, which keeps compiling out of the peer's time.
  const std::string sql = Utf8(CSortingTasks::getSortingCommand(list, PY_EXIF_FOCALLENGTH, false));
  sqlite3_stmt* pStmt = nullptr;
  sqlite3_prepare_v2(c.peer, sql.c_str(), -1, &pStmt, nullptr);
  // The ids as the operation binds them: one JSON array.
  std::string array = "[";
  for (size_t i = 0; i < ids.size(); ++i) array += (i ? "," : "") + std::to_string(ids[i]);
  array += "]";
  sqlite3_bind_text(pStmt, 1, array.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<int32_t> peerIds;
  size_t oursRows = 0;
  Compare(
      state,
      [&] {
        SortingInput in(list, PY_EXIF_FOCALLENGTH, false);
        DBTaskParam param{};
        param.pDB = &c.db;
        param.pInput = &in;
        // The task takes its parameter block as an integer, which needs unsigned long to be as
        // wide as a pointer, as on 64-bit Linux. The result comes back the same way in ulResult.
        CSortingTasks::SortingImageIDList(reinterpret_cast<unsigned long>(&param));
        // The caller owns the returned vector, and the unique_ptr frees it before the next
        // iteration. Because param starts zeroed, a result that was not set reads as null and
        // counts as 0 rows.
        std::unique_ptr<std::vector<int32_t>> pOut(reinterpret_cast<std::vector<int32_t>*>(param.ulResult));
        oursRows = pOut ? pOut->size() : 0;
      },
      [&] { PeerIds(pStmt, peerIds); });
  sqlite3_finalize(pStmt);
  state.counters["rows"] = double(oursRows);
  if (oursRows != peerIds.size()) state.SkipWithError("row counts differ");
}

void BM_FileOrderOfAllFolders(benchmark::State& state) {
  Catalogue& c = Shared();
  sqlite3_stmt* pStmt = nullptr;
  sqlite3_prepare_v2(c.peer, "SELECT id_local,FolderID FROM FileOrder ORDER by FolderID ASC, Position ASC", -1,
                     &pStmt, nullptr);
  size_t oursRows = 0, peerRows = 0;
  Compare(
      state,
      [&] {
        DBTaskParam param{};
        param.pDB = &c.db;
        CFileOrderTasks::GetAllFileOrder(reinterpret_cast<unsigned long>(&param));
        auto* pMap = reinterpret_cast<IDMapList*>(param.ulResult);
        oursRows = 0;
        if (pMap)
          for (auto& entry : *pMap) oursRows += entry.second->size();
        // The map holds pointers to its lists, so it is released through the builders' own
        // function and not with a plain delete. The rows have to be counted before this.
        CSqlBuilders::deleteIDtoMapList(pMap);
      },
      [&] {
        // The peer groups its rows into a map too, so its time covers building a comparable
        // result. Rows arrive sorted by folder and position, so push_back keeps each list in file
        // order.
        std::map<int32_t, std::vector<int32_t>> folders;
        while (sqlite3_step(pStmt) == SQLITE_ROW)
          folders[sqlite3_column_int(pStmt, 1)].push_back(sqlite3_column_int(pStmt, 0));
        sqlite3_reset(pStmt);
        peerRows = 0;
        for (auto& entry : folders) peerRows += entry.second.size();
      });
  sqlite3_finalize(pStmt);
  state.counters["rows"] = double(oursRows);
  if (oursRows != peerRows) state.SkipWithError("row counts differ");
}

// The folder tree below the root's own folder: its 100 subfolders, by the
// folder operation, against the same three statements run directly.
void BM_FolderTree(benchmark::State& state) {
  Catalogue& c = Shared();
  const char* szSQL[] = {"SELECT RootFolderID,PathFromRoot FROM Folder WHERE id_local = ?",
                         "SELECT AbsolutePath FROM RootFolder WHERE id_local = ?",
                         "SELECT id_local, PathFromRoot FROM Folder WHERE RootFolderID = ?"};
  sqlite3_stmt* pStmt[3] = {};
  for (int i = 0; i < 3; ++i) sqlite3_prepare_v2(c.peer, szSQL[i], -1, &pStmt[i], nullptr);
  size_t oursRows = 0, peerRows = 0;
  Compare(
      state,
      [&] {
        vx_tuple<int32_t> in(9);
        DBTaskParam param{};
        param.pDB = &c.db;
        param.pInput = &in;
        CDBTaskImp::GetFolderList(reinterpret_cast<unsigned long>(&param));
        std::unique_ptr<std::vector<FolderInfo>> pList(reinterpret_cast<std::vector<FolderInfo>*>(param.ulResult));
        oursRows = pList ? pList->size() : 0;
      },
      [&] {
        std::vector<std::pair<int32_t, std::string>> rows;
        // The peer binds ids it knows from the fixture: folder 9, then root 1 for the other two
        // statements. It does not carry them over from the first result.
        sqlite3_bind_int(pStmt[0], 1, 9);
        sqlite3_bind_int(pStmt[1], 1, 1);
        sqlite3_bind_int(pStmt[2], 1, 1);
        for (sqlite3_stmt* s : pStmt) {
          while (sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(s, 1);
            rows.emplace_back(sqlite3_column_int(s, 0), text ? reinterpret_cast<const char*>(text) : "");
          }
          sqlite3_reset(s);
        }
        peerRows = rows.size() - 2;  // the folder's own row and the root's
      });
  for (sqlite3_stmt* s : pStmt) sqlite3_finalize(s);
  state.counters["rows"] = double(oursRows);
  // The third statement selects by root, so it also returns folder 9 itself: 103 rows in total,
  // less 2, is 101. The operation is expected to list just the 100 subfolders.
  if (oursRows != kFolders || peerRows != kFolders + 1) state.SkipWithError("row counts differ");
}

// Resident memory of the process, in MB.
double ResidentMB() {
  // The second number in statm is the resident size in pages: 25,600 pages of 4,096 bytes are 100
  // MB. If the file cannot be opened or parsed, the result is 0.
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// 70 sorts, each of a new list of 40,000 ids, by the operation: how much the
// process grows, and how much of it stays after the catalogue is closed.
// Against the form before, on the peer: each list written into a statement
// of its own, the last 64 of them kept prepared as the connection kept them.
void BM_Sort70NewLists40000Memory(benchmark::State& state) {
  Catalogue& c = Shared();
  constexpr int kSorts = 70, kIds = 40000;
  // Shifting the ids by n makes the 70 lists differ, so no statement or text can be reused by
  // equality. One list is 280,001 characters: 40,000 ids of six digits, 39,999 commas and two
  // parentheses.
  auto listOf = [](int n) {
    std::wstring list = L"(";
    for (int i = 0; i < kIds; ++i) list += (i ? L"," : L"") + std::to_wstring(kFirstImage + i + n);
    return list + L")";
  };
  double grown = 0, kept = 0, beforeGrown = 0, beforeKept = 0;
  for (auto _ : state) {
    const double start = ResidentMB();
    for (int n = 0; n < kSorts; ++n) {
      SortingInput in(listOf(n), PY_EXIF_FOCALLENGTH, false);
      DBTaskParam param{};
      param.pDB = &c.db;
      param.pInput = &in;
      CSortingTasks::SortingImageIDList(reinterpret_cast<unsigned long>(&param));
      // Results are freed at once, so the growth measured is not made of result lists piling up.
      delete reinterpret_cast<std::vector<int32_t>*>(param.ulResult);
    }
    grown = ResidentMB() - start;
    // The reading after closing is taken before Open(), since reopening would add memory of its
    // own. The catalogue is shared, so it has to be open again when this benchmark ends.
    c.db.CloseDatabase();
    kept = ResidentMB() - start;
    c.Open();

    const double peerStart = ResidentMB();
    std::vector<sqlite3_stmt*> statements;
    for (int n = 0; n < kSorts; ++n) {
      const std::wstring list = listOf(n);
      std::wstring sql = CSortingTasks::getSortingCommand(list, PY_EXIF_FOCALLENGTH, false);
      // 32 is the length of the searched text, which must match the builder's output exactly; if
      // it is not found, replace throws. The list brings its own parentheses.
      sql.replace(sql.find(L"(SELECT value FROM json_each(?))"), 32, list);
      sqlite3_stmt* pStmt = nullptr;
      sqlite3_prepare_v3(c.peer, Utf8(sql).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &pStmt, nullptr);
      std::vector<int32_t> ids;
      PeerIds(pStmt, ids);
      statements.push_back(pStmt);
      // The oldest statement goes once there are more than 64. With 70 sorts, six are finalized on
      // the way and 64 are still held when the growth is read.
      if (statements.size() > 64) {
        sqlite3_finalize(statements.front());
        statements.erase(statements.begin());
      }
    }
    beforeGrown = ResidentMB() - peerStart;
    for (sqlite3_stmt* pStmt : statements) sqlite3_finalize(pStmt);
    beforeKept = ResidentMB() - peerStart;
  }
  state.counters["ours_grown_mb"] = grown;
  state.counters["ours_after_close_mb"] = kept;
  state.counters["before_grown_mb"] = beforeGrown;
  state.counters["before_after_finalize_mb"] = beforeKept;
}

}  // namespace

BENCHMARK(BM_Sort10000ByFocalLength)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileOrderOfAllFolders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderTree)->Unit(benchmark::kMillisecond);
// One iteration, because the figures are overwritten in each pass and a second pass would start
// from a process that has already grown.
BENCHMARK(BM_Sort70NewLists40000Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
