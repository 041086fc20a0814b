// How IPTC and XMP writes and two smart-collection criteria grow with the
// catalogue. Writes: `UpdateIptcMetadata` (a caption and a date created of
// the photo's own) and `UpdateXMPMetadata` (a city and an address of its
// own) for each of 20,000 photos, against the same look-ups and rows run by
// SQLite directly, each side inside one transaction; reported per call for
// the first and the last 1,000 calls, on the catalogue as made now (arg 1)
// and, with VX_BENCH_BEFORE=1, with the value-table and XMP row indexes
// dropped, as files made before them were (arg 0). Criteria: "Copyright does not have" and "IptcCaption
// does not have" over 5,000 photos of varied IPTC rows, the search against
// the same SQL run by SQLite directly, and (VX_BENCH_BEFORE=1) the form the
// criteria had before (a join of the two tables with an OR inside) run by
// SQLite once.
#include "BenchCatalogue.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/DBTask.h"
#include "catalogue/MetadataTasks.h"
#include "catalogue/SmartCollectionTasks.h"
#include "tinydb/VxTinyDB.h"

namespace {

using Clock = std::chrono::steady_clock;

// VX_BENCH_BEFORE=1 also runs the forms before the change: the writes on the
// schema without the later indexes and the criteria as they were written.
bool Before() {
  const char* szBefore = std::getenv("VX_BENCH_BEFORE");
  return szBefore && *szBefore && *szBefore != '0';
}

constexpr int kWritePhotos = 20000;
constexpr int kSearchPhotos = 5000;
constexpr int kEdge = 1000;  // calls timed at each end
constexpr int kFirstImage = 100000;

struct Catalogue : vxbench::BenchCatalogue {
  Catalogue(const char* szPrefix, int nPhotos) : BenchCatalogue(szPrefix) {
    Exec("INSERT INTO Image (id_local, FileID) VALUES (?, ?)", nPhotos, [](sqlite3_stmt* s, int i) {
      sqlite3_bind_int(s, 1, kFirstImage + i);
      sqlite3_bind_int(s, 2, kFirstImage + i);
    });
    sqlite3_exec(peer, "UPDATE VariableTable SET Value = 1000000 WHERE Name = 'LocalID_Counter'", nullptr, nullptr,
                 nullptr);
  }
};

struct Group {
  const char* szTable;                    // the photo's rows
  const char* szValues[2];                // value table of each column
  const char* szColumns[2];               // the two columns written
  const char* szPrefixes[2];              // the texts' beginnings
  int (*pfnWrite)(unsigned long);
  const char* szDrop[3];                  // the indexes the file lacked before
};

const Group kIptc{"IptcMetadata",
                  {"IptcCaption", "IptcDateCreated"},
                  {"IptcCaption", "IptcDateCreated"},
                  {"caption of photo ", "2026-12-"},
                  &CMetadataTasks::UpdateIptcMetadata,
                  {"DROP INDEX idx_IptcCaption_Value", "DROP INDEX idx_IptcDateCreated_Value", nullptr}};
const Group kXmp{"XMPMetadata",
                 {"XMPRefData", "XMPRefData"},
                 {"City", "Address"},
                 {"city ", "street "},
                 &CMetadataTasks::UpdateXMPMetadata,
                 {"DROP INDEX idx_XMPRefData_Value", "DROP INDEX idx_XMPMetadata_ImageID", nullptr}};

std::string TextOf(const Group& g, int column, int photo) { return g.szPrefixes[column] + std::to_string(photo); }

// The steps of one write as the operation takes them, by prepared
// statements: each text looked up in its value table (added with a new id
// when missing), then the photo's row looked up and inserted.
struct PeerWriter {
  sqlite3* db;
  sqlite3_stmt *find[2], *add[2], *counter, *move, *row, *insert;
  PeerWriter(sqlite3* peer, const Group& g) : db(peer) {
    for (int c = 0; c < 2; ++c) {
      sqlite3_prepare_v2(db, (std::string("SELECT id_local FROM ") + g.szValues[c] + " WHERE Value = ?").c_str(), -1,
                         &find[c], nullptr);
      sqlite3_prepare_v2(db, (std::string("INSERT INTO ") + g.szValues[c] + "(id_local, Value) VALUES (?, ?)").c_str(),
                         -1, &add[c], nullptr);
    }
    sqlite3_prepare_v2(db, "SELECT Value FROM VariableTable WHERE Name = 'LocalID_Counter'", -1, &counter, nullptr);
    sqlite3_prepare_v2(db, "UPDATE VariableTable SET Value = ? WHERE Name = 'LocalID_Counter'", -1, &move, nullptr);
    sqlite3_prepare_v2(db, (std::string("SELECT id_local FROM ") + g.szTable + " WHERE ImageID = ?").c_str(), -1, &row,
                       nullptr);
    sqlite3_prepare_v2(db, (std::string("INSERT INTO ") + g.szTable + " (id_local, ImageID, " + g.szColumns[0] + ", " +
                            g.szColumns[1] + ") VALUES (?, ?, ?, ?)").c_str(),
                       -1, &insert, nullptr);
  }
  ~PeerWriter() {
    for (sqlite3_stmt* s : {find[0], find[1], add[0], add[1], counter, move, row, insert}) sqlite3_finalize(s);
  }
  int NextId() {
    sqlite3_step(counter);
    const int id = sqlite3_column_int(counter, 0) + 1;
    sqlite3_reset(counter);
    sqlite3_bind_int(move, 1, id);
    sqlite3_step(move);
    sqlite3_reset(move);
    return id;
  }
  void Write(const Group& g, int photo) {
    sqlite3_exec(db, "SAVEPOINT w", nullptr, nullptr, nullptr);
    int ids[2];
    for (int c = 0; c < 2; ++c) {
      const std::string text = TextOf(g, c, photo);
      sqlite3_bind_text(find[c], 1, text.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(find[c]) == SQLITE_ROW) {
        ids[c] = sqlite3_column_int(find[c], 0);
      } else {
        ids[c] = NextId();
        sqlite3_bind_int(add[c], 1, ids[c]);
        sqlite3_bind_text(add[c], 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(add[c]);
        sqlite3_reset(add[c]);
      }
      sqlite3_reset(find[c]);
    }
    sqlite3_bind_int(row, 1, kFirstImage + photo);
    sqlite3_step(row);
    sqlite3_reset(row);
    sqlite3_bind_int(insert, 1, NextId());
    sqlite3_bind_int(insert, 2, kFirstImage + photo);
    sqlite3_bind_int(insert, 3, ids[0]);
    sqlite3_bind_int(insert, 4, ids[1]);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_exec(db, "RELEASE w", nullptr, nullptr, nullptr);
  }
};

// Microseconds a call of the first and of the last kEdge calls.
struct Ends {
  double first = 0, last = 0;
};

template <typename Call>
Ends TimeCalls(Call call) {
  Ends ends;
  for (int i = 0; i < kWritePhotos; ++i) {
    const auto t0 = Clock::now();
    call(i);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (i < kEdge) ends.first += us / kEdge;
    if (i >= kWritePhotos - kEdge) ends.last += us / kEdge;
  }
  return ends;
}

void Writes(benchmark::State& state, const Group& g) {
  Catalogue c("vx-metadata-scale-bench", kWritePhotos);
  if (state.range(0) == 0)
    for (const char* szDrop : g.szDrop)
      if (szDrop) sqlite3_exec(c.peer, szDrop, nullptr, nullptr, nullptr);
  c.Open();
  const std::string clear = std::string("DELETE FROM ") + g.szTable + "; DELETE FROM " + g.szValues[0] +
                            "; DELETE FROM " + g.szValues[1];
  Ends ours, peer;
  for (auto _ : state) {
    c.db.BeginTransaction();
    ours = TimeCalls([&](int i) {
      mapObj map;
      for (int col = 0; col < 2; ++col) {
        const std::string text = TextOf(g, col, i);
        map.mapWString[g.szColumns[col]] = std::wstring(text.begin(), text.end());
      }
      MetadataUpdateInput in(kFirstImage + i, &map);
      DBTaskParam param{};
      param.pDB = &c.db;
      param.pInput = &in;
      g.pfnWrite(reinterpret_cast<unsigned long>(&param));
    });
    c.db.WriteSQLCommand(clear.c_str());
    c.db.EndTransaction();
    c.db.CloseDatabase();
    sqlite3_exec(c.peer, "BEGIN", nullptr, nullptr, nullptr);
    {
      PeerWriter writer(c.peer, g);
      peer = TimeCalls([&](int i) { writer.Write(g, i); });
    }
    sqlite3_exec(c.peer, clear.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(c.peer, "COMMIT", nullptr, nullptr, nullptr);
    c.Open();
  }
  state.counters["ours_first_us"] = ours.first;
  state.counters["ours_last_us"] = ours.last;
  state.counters["sqlite_first_us"] = peer.first;
  state.counters["sqlite_last_us"] = peer.last;
  state.counters["ratio_last"] = peer.last > 0 ? ours.last / peer.last : 0;
}

void BM_IptcWrites20000(benchmark::State& state) { Writes(state, kIptc); }
void BM_XmpWrites20000(benchmark::State& state) { Writes(state, kXmp); }

// 5,000 photos: a quarter without an IPTC row; the others with a copyright
// that is NULL, empty or a text, and a caption of their own, NULL, empty or
// a text.
struct SearchCatalogue : Catalogue {
  SearchCatalogue() : Catalogue("vx-criteria-bench", kSearchPhotos) {
    Exec("INSERT INTO IptcCaption (id_local, Value) SELECT ?1, CASE ?2 WHEN 1 THEN '' WHEN 2 THEN 'caption ' || ?1 "
         "END WHERE ?1 % 4 != 0",
         kSearchPhotos, [](sqlite3_stmt* s, int i) {
           sqlite3_bind_int(s, 1, 300000 + i);
           sqlite3_bind_int(s, 2, i % 3);
         });
    Exec("INSERT INTO IptcMetadata (id_local, ImageID, Copyright, IptcCaption) SELECT ?1, ?2, CASE ?3 WHEN 1 THEN ''"
         " WHEN 2 THEN '(c) someone' END, ?4 WHERE ?2 % 4 != 0",
         kSearchPhotos, [](sqlite3_stmt* s, int i) {
           sqlite3_bind_int(s, 1, 200000 + i);
           sqlite3_bind_int(s, 2, kFirstImage + i);
           sqlite3_bind_int(s, 3, i % 3);
           sqlite3_bind_int(s, 4, 300000 + i);
         });
    Open();
  }
};

struct Criterion {
  const wchar_t* wzCriteria;
  const char* szBefore;  // the criterion's form before, as the search ran it
};

const Criterion kCopyright{
    L"Copyright",
    "SELECT Image.id_local AS ImageID FROM Image WHERE ImageID IN (  Select Image.id_local as ImageID from Image, "
    "IptcMetadata where  (Image.id_local not in  (select IptcMetadata.ImageID from IptcMetadata)) OR (Image.id_local "
    "= IptcMetadata.ImageID AND IptcMetadata.ImageID NOT IN (Select IptcMetadata.ImageID from IptcMetadata where "
    "Length(IptcMetadata.Copyright) > 0))) "};
const Criterion kCaption{
    L"IptcCaption",
    "SELECT Image.id_local AS ImageID FROM Image WHERE ImageID IN (  Select IptcMetadata.ImageID as ImageID from "
    "IptcMetadata, IptcCaption where  (IptcMetadata.IptcCaption not in  (select IptcCaption.id_local from IptcCaption "
    "where Length(IptcCaption.Value) > 0 )) OR (IptcMetadata.IptcCaption = IptcCaption.id_local AND "
    "IptcCaption.id_local NOT IN (Select IptcCaption.id_local from IptcCaption where Length(IptcCaption.Value) > "
    "0))) "};

size_t PeerCount(sqlite3* peer, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(peer, sql.c_str(), -1, &s, nullptr);
  size_t n = 0;
  while (sqlite3_step(s) == SQLITE_ROW) ++n;
  sqlite3_finalize(s);
  return n;
}

void MissingOf(benchmark::State& state, const Criterion& criterion) {
  SearchCatalogue c;
  SearchCondition search;
  search.combine = L"Intersect";
  SearchConditionElem cond;
  cond.criteria = criterion.wzCriteria;
  cond.operation = L"does not have";
  SearchConditionElemValue value;
  value.nType = SearchConditionElemValue::kText;
  cond.values = {value};
  search.conditions = {cond};
  VxSqlArgs args;
  const std::string sql = vxbench::Utf8(L"SELECT Image.id_local AS ImageID FROM Image WHERE " +
                                        CSmartCollectionTasks::conditionToSQL(cond, L" IN ", args));
  size_t ours = 0, peer = 0;
  vxbench::Compare(
      state,
      [&] { ours = vxbench::SearchCount(c.db, search); },
      [&] { peer = PeerCount(c.peer, sql); });
  if (Before()) {
    const auto t0 = Clock::now();
    const size_t before = PeerCount(c.peer, criterion.szBefore);
    state.counters["before_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (before != ours) state.SkipWithError("the form before found other photos");
  }
  state.counters["matches"] = double(ours);
  if (ours != peer || ours == 0) state.SkipWithError("the two sides found different photos");
}

void BM_CopyrightDoesNotHave5000(benchmark::State& state) { MissingOf(state, kCopyright); }
void BM_CaptionDoesNotHave5000(benchmark::State& state) { MissingOf(state, kCaption); }
BENCHMARK(BM_CopyrightDoesNotHave5000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptionDoesNotHave5000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The schema before (arg 0) only when asked for: its last calls cost
  // milliseconds each, a minute of the test command.
  for (auto* pWrites : {benchmark::RegisterBenchmark("BM_IptcWrites20000", BM_IptcWrites20000),
                        benchmark::RegisterBenchmark("BM_XmpWrites20000", BM_XmpWrites20000)}) {
    if (Before()) pWrites->Arg(0);
    pWrites->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
