// Calls a front end makes on a large library, by the catalogue operations,
// against SQLite doing the nearest work directly on a copy of the same
// catalogue: the display order of every photo (`GetExpandSortingImageList-
// ByFileOrder`, against its sort statement alone), the export of every photo
// into a new catalogue (the batches of one hundredth, the stack repair and
// the commit, against `VACUUM INTO` of the whole file), a deletion of 10
// photos (`DeleteImageList`, against the deletes of their rows by key) and
// the relocation of one photo into another folder (`RelocateImagePath`,
// against the update of its file row).
//
// The library: capture times and ratings on every photo, EXIF on a half,
// IPTC on a third, XMP on a tenth, 1,000 keywords (one link a photo), 250
// photos a folder, ten stacks of three and a file order in every folder.
// Ours runs inside a transaction, as the facade keeps one open; the
// peer's writes too. Its size: VX_LIBRARY_PHOTOS photos (50,000 under BENCH_FULL=1, 2,000
// otherwise: CI's smoke run).
#include "BenchCatalogue.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/module/generated/CatalogConstants.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/FileOrderTasks.h"
#include "tinydb/VxTinyDB.h"

namespace {

using Clock = std::chrono::steady_clock;

// Multiples of this base hold the ids: images from 1,000,000, files 3,000,000, EXIF rows
// 5,000,000, IPTC 6,000,000, XMP 7,000,000 and keyword links 8,000,000. The ranges stay apart up
// to two million photos and below the id counter set in the constructor of Library.
constexpr int kFirstImage = 1000000;
constexpr int kPerFolder = 250;
constexpr int kTags = 1000;

// VX_LIBRARY_PHOTOS wins over BENCH_FULL, but a value below one full folder (250), or text that
// atoi reads as 0, is passed over. The floor gives BM_DeleteTenPhotos at least one whole folder to
// take its photos from.
int Photos() {
  if (const char* sz = std::getenv("VX_LIBRARY_PHOTOS")) {
    const int n = std::atoi(sz);
    if (n >= kPerFolder) return n;
  }
  // Unset, empty or beginning with 0 means the small library; any other text, such as "1", means
  // the large one.
  const char* szFull = std::getenv("BENCH_FULL");
  return szFull && *szFull && *szFull != '0' ? 50000 : 2000;
}

int FileOf(int i) { return 3 * kFirstImage + i; }
// Photo 499 is in folder 101, photo 500 in folder 102. The Folder rows made by the constructor use
// the same 100 + f, and 99 is left to the root's own row.
int FolderOf(int i) { return 100 + i / kPerFolder; }
// Photos 0-29 of each folder are ten stacks of three, the first its parent.
int ParentOf(int i) { return i - (i % kPerFolder) % 3; }

// The order in the constructor matters: rows first, then the id counter, then Open(), and the
// peer's copy last, so that both sides start from the same rows.
struct Library : vxbench::BenchCatalogue {
  int nPhotos;
  std::string peerPath;
  sqlite3* copy = nullptr;  // the peer's own copy, for the writes

  explicit Library(int n) : BenchCatalogue("vx-library-bench"), nPhotos(n) {
    // Rounds up, so a last folder that is not full still gets its row: 2,100 photos make 9
    // folders, the ninth with 100 photos.
    const int nFolders = (n + kPerFolder - 1) / kPerFolder;
    sqlite3_exec(peer, "INSERT INTO RootFolder (id_local, AbsolutePath, Name) VALUES (1, '/photos/', 'photos')",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(peer, "INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) "
                 "VALUES (99, '', 0, '/photos/', 1)", nullptr, nullptr, nullptr);
    Exec("INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, RootFolderID) VALUES (?, ?, 1, ?, 1)",
         nFolders, [](sqlite3_stmt* s, int f) {
           const std::string sub = "f" + std::to_string(f) + "/";
           sqlite3_bind_int(s, 1, 100 + f);
           // SQLITE_TRANSIENT makes SQLite copy the text at once. The string is a local of this
           // lambda and is gone by the time the statement runs.
           sqlite3_bind_text(s, 2, sub.c_str(), -1, SQLITE_TRANSIENT);
           sqlite3_bind_text(s, 3, ("/photos/" + sub).c_str(), -1, SQLITE_TRANSIENT);
         });
    Exec("INSERT INTO File (id_local, FileName, FileExtension, RobustRepresentation, FolderID) VALUES (?, ?, 'jpg', ?, ?)",
         n, [](sqlite3_stmt* s, int i) {
           const std::string name = "IMG_" + std::to_string(i) + ".jpg";
           sqlite3_bind_int(s, 1, FileOf(i));
           sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
           // The full path has to agree with the folder row: photo 251 is /photos/f1/IMG_251.jpg,
           // and its folder 101 has the path /photos/f1/.
           sqlite3_bind_text(s, 3, ("/photos/f" + std::to_string(i / kPerFolder) + "/" + name).c_str(), -1,
                             SQLITE_TRANSIENT);
           sqlite3_bind_int(s, 4, FolderOf(i));
         });
    Exec("INSERT INTO Image (id_local, FileID, MasterID, Rating, CaptureTime, CaptureYear, CaptureMonth, CaptureDay) "
         "VALUES (?, ?, 0, ?, ?, ?, ?, ?)",
         n, [](sqlite3_stmt* s, int i) {
           // Days stop at 28 so that every month has them. Photo 30 gets 2005-07-03T10:30:00, and
           // the year, month and day columns repeat the same numbers.
           const int year = 2000 + i % 25, month = 1 + i % 12, day = 1 + i % 28;
           char when[32];
           std::snprintf(when, sizeof when, "%04d-%02d-%02dT10:%02d:00", year, month, day, i % 60);
           sqlite3_bind_int(s, 1, kFirstImage + i);
           sqlite3_bind_int(s, 2, FileOf(i));
           sqlite3_bind_int(s, 3, i % 6);
           sqlite3_bind_text(s, 4, when, -1, SQLITE_TRANSIENT);
           sqlite3_bind_int(s, 5, year);
           sqlite3_bind_int(s, 6, month);
           sqlite3_bind_int(s, 7, day);
         });
    Exec("INSERT INTO ExifMetadata (id_local, ImageID, FocalLength) VALUES (?, ?, ?)", n / 2,
         [](sqlite3_stmt* s, int k) {
           sqlite3_bind_int(s, 1, 5 * kFirstImage + k);
           // EXIF goes to every second photo, IPTC to every third and XMP to every tenth, so the
           // sets overlap: photo 30 has all three, photo 31 none.
           sqlite3_bind_int(s, 2, kFirstImage + 2 * k);
           // 7919 shares no factor with 300, so 300 rows in a row take 300 different focal lengths
           // in mixed order; row 3 gets 23757 % 300 = 57.
           sqlite3_bind_int(s, 3, (k * 7919) % 300);
         });
    Exec("INSERT INTO IptcMetadata (id_local, ImageID, Copyright) VALUES (?, ?, ?)", n / 3,
         [](sqlite3_stmt* s, int k) {
           sqlite3_bind_int(s, 1, 6 * kFirstImage + k);
           sqlite3_bind_int(s, 2, kFirstImage + 3 * k);
           sqlite3_bind_text(s, 3, ("(c) " + std::to_string(k % 50)).c_str(), -1, SQLITE_TRANSIENT);
         });
    Exec("INSERT INTO XMPMetadata (id_local, ImageID) VALUES (?, ?)", n / 10, [](sqlite3_stmt* s, int k) {
      sqlite3_bind_int(s, 1, 7 * kFirstImage + k);
      sqlite3_bind_int(s, 2, kFirstImage + 10 * k);
    });
    Exec("INSERT INTO Tag (id_local, TagName, TagKind, Parent) VALUES (?, ?, 0, 0)", kTags,
         [](sqlite3_stmt* s, int t) {
           sqlite3_bind_int(s, 1, 10 + t);
           sqlite3_bind_text(s, 2, ("keyword " + std::to_string(t)).c_str(), -1, SQLITE_TRANSIENT);
         });
    Exec("INSERT INTO TagImage (id_local, ImageID, TagID) VALUES (?, ?, ?)", n, [](sqlite3_stmt* s, int i) {
      sqlite3_bind_int(s, 1, 8 * kFirstImage + i);
      sqlite3_bind_int(s, 2, kFirstImage + i);
      sqlite3_bind_int(s, 3, 10 + i % kTags);
    });
    Exec("INSERT INTO PhotoStack (id_local, FolderID, StackID, IndexInStack, Expand, StackParentID) "
         "VALUES (?, ?, ?, ?, 0, ?)",
         nFolders * 30, [](sqlite3_stmt* s, int k) {
           // Turns a running stack row into a photo, 30 rows a folder: k = 31 gives photo 251, the
           // second of folder 101. Its parent is photo 250, so the row has StackID 250,
           // IndexInStack 2 and StackParentID 1000250.
           const int i = k / 30 * kPerFolder + k % 30;
           sqlite3_bind_int(s, 1, kFirstImage + i);
           sqlite3_bind_int(s, 2, FolderOf(i));
           sqlite3_bind_int(s, 3, ParentOf(i));
           sqlite3_bind_int(s, 4, (i % kPerFolder) % 3 + 1);
           sqlite3_bind_int(s, 5, kFirstImage + ParentOf(i));
         });
    Exec("INSERT INTO FileOrder (id_local, FolderID, Position) VALUES (?, ?, ?)", n, [](sqlite3_stmt* s, int i) {
      sqlite3_bind_int(s, 1, kFirstImage + i);
      sqlite3_bind_int(s, 2, FolderOf(i));
      // 31 and 997 share no factor, so no two photos of a folder have the same position, and the
      // order differs from that of the ids: photo 32 is at 992.5, photo 33 at 26.5.
      sqlite3_bind_double(s, 3, (i * 31) % 997 + 0.5);
    });
    // Moves the counter past every id inserted above, so that ids the operations take from it
    // later do not meet existing rows.
    sqlite3_exec(peer, "UPDATE VariableTable SET Value = 10000000 WHERE Name = 'LocalID_Counter'", nullptr, nullptr,
                 nullptr);
    Open();
    peerPath = dir + "/Peer.db";
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(peer, "VACUUM INTO ?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, peerPath.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
    // The write benchmarks keep a transaction open on both sides at once. SQLite allows one writer
    // a file, so the peer needs a file of its own.
    sqlite3_open(peerPath.c_str(), &copy);
  }
  ~Library() {
    sqlite3_close(copy);
    std::remove(peerPath.c_str());
  }

  std::vector<int32_t> All() const {
    std::vector<int32_t> ids(static_cast<size_t>(nPhotos));
    for (int i = 0; i < nPhotos; ++i) ids[static_cast<size_t>(i)] = kFirstImage + i;
    return ids;
  }
};

// Built at the first call and shared by all the benchmarks here, so the photos deleted or moved by
// one are also changed for those that run after it.
Library& Shared() {
  static Library library(Photos());
  return library;
}

// Writes the ids as a JSON array, [1000000,1000001], which json_each unfolds into rows. One bound
// parameter thus carries a list of any length, and an empty list gives [].
std::string JsonOf(const std::vector<int32_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  return out + "]";
}

void BM_ExpandFileOrderOfAll(benchmark::State& state) {
  Library& c = Shared();
  std::vector<int32_t> all = c.All();
  sqlite3_stmt* pStmt = nullptr;
  // SQLite lets WHERE use the alias ImageID of the result column, so the filter is on
  // Image.id_local.
  sqlite3_prepare_v2(c.peer,
                     "SELECT id_local AS ImageID FROM Image WHERE ImageID IN (SELECT value FROM json_each(?)) "
                     "ORDER by Rating ASC",
                     -1, &pStmt, nullptr);
  const std::string json = JsonOf(all);
  size_t oursRows = 0, peerRows = 0;
  c.db.BeginTransaction();
  vxbench::Compare(
      state,
      [&] {
        // A new copy for each run, because the operation is handed a pointer through which it
        // could change the list.
        std::vector<int32_t> ids = all;
        ExpandSortingInput in(&ids, PY_IMAGE_RATING, 0);
        DBTaskParam param{};
        param.pDB = &c.db;
        param.pInput = &in;
        // The parameter block travels as an unsigned long, which must therefore be as wide as a
        // pointer. The result comes back the same way in ulResult, zero from the value
        // initialisation until the operation sets it, and is this caller's to free.
        CSortingTasks::GetExpandSortingImageListByFileOrder(reinterpret_cast<unsigned long>(&param));
        std::unique_ptr<std::vector<int32_t>> pOut(reinterpret_cast<std::vector<int32_t>*>(param.ulResult));
        oursRows = pOut ? pOut->size() : 0;
      },
      [&] {
        sqlite3_bind_text(pStmt, 1, json.c_str(), -1, SQLITE_TRANSIENT);
        peerRows = 0;
        while (sqlite3_step(pStmt) == SQLITE_ROW) ++peerRows;
        // Without the reset the next run could not bind again, since SQLite refuses to bind to a
        // statement that has been stepped and not reset.
        sqlite3_reset(pStmt);
      });
  c.db.EndTransaction();
  sqlite3_finalize(pStmt);
  state.counters["photos"] = c.nPhotos;
  state.counters["rows"] = double(oursRows);
  // Compares the number of rows only; the order of the two lists is not checked.
  if (oursRows != peerRows) state.SkipWithError("row counts differ");
}

typedef vx_tuple<std::wstring, std::wstring, bool, bool, std::vector<int32_t>*> ExportBatchInput;

// The export as the facade runs it: batches of a hundredth of the photos,
// then the stack repair, the whole inside the target's one transaction.
size_t ExportAll(Library& c, const std::string& target) {
  // The source inside its transaction too, as the facade keeps one open.
  c.db.BeginTransaction();
  CVxTinyDB out;
  // Widens byte by byte, which gives the right path for ASCII names only.
  const std::wstring path(target.begin(), target.end());
  if (out.CreateDatabase(path.c_str(), VXDB_KIND_PHOTO) != S_OK) return 0;
  out.BeginTransaction();
  const std::wstring folder(c.dir.begin(), c.dir.end());
  std::vector<int32_t> all = c.All();
  // 2,000 photos make 100 batches of 20. The division rounds down, so 2,050 photos also use
  // batches of 20 and need 103, the last one with 10 photos.
  const size_t nBatch = std::max<size_t>(1, all.size() / 100);
  size_t nCopied = 0;
  for (size_t i = 0; i < all.size(); i += nBatch) {
    std::vector<int32_t> batch(all.begin() + static_cast<long>(i),
                               all.begin() + static_cast<long>(std::min(all.size(), i + nBatch)));
    ExportBatchInput in(folder, L"Export.vxdb", false, false, &batch);
    DBTaskParam param{};
    param.pDB = &c.db;
    param.pExportDB = &out;
    param.pInput = &in;
    CDBTaskImp::CopyTableByImageIDs(reinterpret_cast<unsigned long>(&param));
    std::unique_ptr<std::vector<PyImageCBInfo>> pInfos(reinterpret_cast<std::vector<PyImageCBInfo>*>(param.ulResult));
    // Adds one for each entry whose nSecond is not negative; BM_ExportAll expects the sum to equal
    // the number of photos.
    if (pInfos)
      for (const PyImageCBInfo& info : *pInfos) nCopied += info.nSecond >= 0;
  }
  // Runs once over the whole list after the last batch, because a batch can cut a stack: with
  // batches of 20, photos 18 and 19 go in the first and photo 20, of the same stack, in the
  // second.
  vx_tuple<std::vector<int32_t>*> stacks(&all);
  DBTaskParam param{};
  param.pExportDB = &out;
  param.pInput = &stacks;
  CDBTaskImp::UpdataStackParent(reinterpret_cast<unsigned long>(&param));
  out.EndTransaction();
  out.CloseDatabase();
  c.db.EndTransaction();
  return nCopied;
}

void BM_ExportAll(benchmark::State& state) {
  Library& c = Shared();
  const std::string ours = c.dir + "/Export.vxdb", theirs = c.dir + "/Vacuumed.db";
  size_t nCopied = 0;
  sqlite3_stmt* pStmt = nullptr;
  // Runs on a connection with no transaction open, as SQLite refuses VACUUM inside one.
  sqlite3_prepare_v2(c.peer, "VACUUM INTO ?", -1, &pStmt, nullptr);
  // The last two callbacks delete each side's target file. VACUUM INTO fails if its target already
  // exists with content.
  vxbench::Compare(
      state, [&] { nCopied = ExportAll(c, ours); },
      [&] {
        sqlite3_bind_text(pStmt, 1, theirs.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(pStmt);
        sqlite3_reset(pStmt);
      },
      [&] { std::remove(ours.c_str()); }, [&] { std::remove(theirs.c_str()); });
  sqlite3_finalize(pStmt);
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  state.counters["photos"] = c.nPhotos;
  // Reads ours_ms, so it has to come after Compare, which sets it: 400 ms for 2,000 photos is 200
  // microseconds a photo.
  state.counters["us_a_photo"] = state.counters["ours_ms"] * 1e3 / c.nPhotos;
  if (nCopied != static_cast<size_t>(c.nPhotos)) state.SkipWithError("not every photo was copied");
}

// Ten photos of a folder taken in turn, four of them stacked (a parent among
// them): each iteration's folder is a new one, on both sides.
std::vector<int32_t> TenOf(int nFolder) {
  const int base = nFolder * kPerFolder;
  std::vector<int32_t> ids;
  // In the folder, 0 is the parent of its stack, 4 and 7 are second in theirs and 11 is third;
  // from 40 on the photos are unstacked. Folder 2 begins at 1000500. Number 249, which
  // BM_RelocateOnePhoto moves, is not among them.
  for (int k : {0, 4, 7, 11, 40, 80, 120, 160, 200, 240}) ids.push_back(kFirstImage + base + k);
  return ids;
}

void BM_DeleteTenPhotos(benchmark::State& state) {
  Library& c = Shared();
  // Counts full folders only, so that all ten places of TenOf exist in each one chosen.
  const int nFolders = c.nPhotos / kPerFolder;
  int nNext = 0;
  // The File rows must go first: they are found by the FileID of the Image rows, which the second
  // statement deletes.
  const char* const kPeer[] = {
      "DELETE FROM File WHERE id_local IN (SELECT FileID FROM Image WHERE id_local IN (SELECT value FROM json_each(?)))",
      "DELETE FROM Image WHERE id_local IN (SELECT value FROM json_each(?))",
      "DELETE FROM ExifMetadata WHERE ImageID IN (SELECT value FROM json_each(?))",
      "DELETE FROM IptcMetadata WHERE ImageID IN (SELECT value FROM json_each(?))",
      "DELETE FROM XMPMetadata WHERE ImageID IN (SELECT value FROM json_each(?))",
      "DELETE FROM TagImage WHERE ImageID IN (SELECT value FROM json_each(?))",
      "DELETE FROM PhotoStack WHERE id_local IN (SELECT value FROM json_each(?))",
      "DELETE FROM FileOrder WHERE id_local IN (SELECT value FROM json_each(?))"};
  std::vector<sqlite3_stmt*> statements;
  for (const char* sql : kPeer) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(c.copy, sql, -1, &s, nullptr);
    statements.push_back(s);
  }
  std::string json;
  // Both sides inside a transaction, as the facade keeps one open.
  c.db.BeginTransaction();
  sqlite3_exec(c.copy, "BEGIN", nullptr, nullptr, nullptr);
  vxbench::Compare(
      state,
      [&] {
        // Reads nNext without moving it. The peer's preparing callback builds its list from the
        // same value and then advances it, so both sides delete the same ten photos.
        std::vector<int32_t> ids = TenOf(nNext % nFolders);
        vx_tuple<std::vector<int32_t>*> in(&ids);
        DBTaskParam param{};
        param.pDB = &c.db;
        param.pInput = &in;
        CDBTaskImp::DeleteImageList(reinterpret_cast<unsigned long>(&param));
      },
      [&] {
        for (sqlite3_stmt* s : statements) {
          sqlite3_bind_text(s, 1, json.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_step(s);
          sqlite3_reset(s);
        }
      },
      nullptr, [&] { json = JsonOf(TenOf(nNext++ % nFolders)); });
  // Both commits come after Compare, so this benchmark, like the relocation, leaves their cost
  // out; ExportAll has its commit inside the measured call.
  c.db.EndTransaction();
  sqlite3_exec(c.copy, "COMMIT", nullptr, nullptr, nullptr);
  for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
  state.counters["photos"] = c.nPhotos;
}

typedef vx_tuple<int32_t, std::wstring> RelocateInput;

// Photo 250 of each folder moves into the folder before it, under a new name.
void BM_RelocateOnePhoto(benchmark::State& state) {
  Library& c = Shared();
  const int nFolders = c.nPhotos / kPerFolder;
  int nNext = 1;
  sqlite3_stmt* pStmt = nullptr;
  sqlite3_prepare_v2(c.copy,
                     "UPDATE File SET FolderID = ?, FileName = ?, FileExtension = ?, RobustRepresentation = ? "
                     "WHERE id_local = ?",
                     -1, &pStmt, nullptr);
  int nFailed = 0;
  c.db.BeginTransaction();
  sqlite3_exec(c.copy, "BEGIN", nullptr, nullptr, nullptr);
  vxbench::Compare(
      state,
      [&] {
        // Gives folders 1 to nFolders - 1, never 0, which has no folder before it. With 8 folders,
        // nNext = 1 gives f = 2: photo 749 leaves folder 102 for /photos/f1/moved_749.jpg in
        // folder 101.
        const int f = 1 + nNext % (nFolders - 1);
        const int i = f * kPerFolder + 249;
        const std::wstring path = L"/photos/f" + std::to_wstring(f - 1) + L"/moved_" + std::to_wstring(i) + L".jpg";
        RelocateInput in(kFirstImage + i, path);
        DBTaskParam param{};
        param.pDB = &c.db;
        param.pInput = &in;
        nFailed += CDBTaskImp::RelocateImagePath(reinterpret_cast<unsigned long>(&param)) != 0;
        auto* pResult = reinterpret_cast<vx_tuple<foldeChangeList*>*>(param.ulResult);
        // The result has two parts to free, the tuple and the list it points to; the list goes
        // first, while the tuple can still be read.
        if (pResult) delete pResult->v1;
        delete pResult;
      },
      [&] {
        const int f = 1 + nNext % (nFolders - 1);
        const int i = f * kPerFolder + 249;
        const std::string name = "moved_" + std::to_string(i) + ".jpg";
        sqlite3_bind_int(pStmt, 1, FolderOf(i) - 1);
        sqlite3_bind_text(pStmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(pStmt, 3, "jpg", -1, SQLITE_STATIC);
        sqlite3_bind_text(pStmt, 4, ("/photos/f" + std::to_string(f - 1) + "/" + name).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(pStmt, 5, FileOf(i));
        sqlite3_step(pStmt);
        sqlite3_reset(pStmt);
        // Advanced only here, after our side has used the same value, so both move the same photo
        // in each iteration.
        ++nNext;
      });
  c.db.EndTransaction();
  sqlite3_exec(c.copy, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(pStmt);
  state.counters["photos"] = c.nPhotos;
  if (nFailed) state.SkipWithError("a relocation failed");
}

}  // namespace

BENCHMARK(BM_ExpandFileOrderOfAll)->Iterations(3)->Unit(benchmark::kMillisecond);
// Fixed counts bound how often the shared library is changed, instead of leaving the number of
// runs to the elapsed time.
BENCHMARK(BM_DeleteTenPhotos)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelocateOnePhoto)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAll)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
