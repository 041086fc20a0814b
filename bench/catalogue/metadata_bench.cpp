// Metadata of 1,000 images (eight EXIF fields, two of them value-table
// texts) and a smart-collection search over 10,000 photos, each run by the
// catalogue operation and by SQLite directly with the same SQL on the same
// catalogue in the same iteration. Reported: both times and their ratio
// (ours / SQLite; below 1 is faster).
#include "BenchCatalogue.h"
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/module/generated/CatalogConstants.h"
#include "catalogue/DBTask.h"
#include "catalogue/MetadataTasks.h"
#include "catalogue/SmartCollectionTasks.h"
#include "tinydb/VxTinyDB.h"

namespace {

constexpr int kPhotos = 10000;
// Images have ids 100000 to 109999, files begin at twice this base and EXIF rows at three times
// it, so the counter value 400000 set below lies above them all.
constexpr int kFirstImage = 100000;


// A catalogue of 10,000 photos with EXIF rows, 50 cameras and 20 lenses.
struct Catalogue : vxbench::BenchCatalogue {
  Catalogue() : BenchCatalogue("vx-catalogue-bench") {
    // Cameras get ids 10 to 59 and lenses 70 to 89. The EXIF rows store these ids, not the texts,
    // so reading a name takes a second look-up.
    Exec("INSERT INTO ExifCameraModel (id_local, Value) VALUES (?, ?)", 50, [](sqlite3_stmt* s, int i) {
      sqlite3_bind_int(s, 1, 10 + i);
      sqlite3_bind_text(s, 2, ("Cam " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
    });
    Exec("INSERT INTO ExifLens (id_local, Value) VALUES (?, ?)", 20, [](sqlite3_stmt* s, int i) {
      sqlite3_bind_int(s, 1, 70 + i);
      sqlite3_bind_text(s, 2, ("Lens " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
    });
    Exec("INSERT INTO File (id_local, FileName, RobustRepresentation, FolderID) VALUES (?, ?, ?, 1)", kPhotos,
         [](sqlite3_stmt* s, int i) {
           const std::string name = "IMG_" + std::to_string(i) + ".jpg";
           sqlite3_bind_int(s, 1, 2 * kFirstImage + i);
           sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
           sqlite3_bind_text(s, 3, ("/photos/" + name).c_str(), -1, SQLITE_TRANSIENT);
         });
    Exec("INSERT INTO Image (id_local, FileID, Rating, CaptureTime) VALUES (?, ?, ?, '2020-01-01')", kPhotos,
         [](sqlite3_stmt* s, int i) {
           sqlite3_bind_int(s, 1, kFirstImage + i);
           sqlite3_bind_int(s, 2, 2 * kFirstImage + i);
           sqlite3_bind_int(s, 3, i % 6);
         });
    Exec("INSERT INTO ExifMetadata (id_local, ImageID, ExifCameraModel, ExifLens, FocalLength, IsoSpeedRating, "
         "ExposureBias, Fnumber, Aperture, DateYear) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'f/4', 2020)",
         kPhotos, [](sqlite3_stmt* s, int i) {
           sqlite3_bind_int(s, 1, 3 * kFirstImage + i);
           sqlite3_bind_int(s, 2, kFirstImage + i);
           // Photo 123 gets camera 10 + 23 = 33, which is "Cam 23", and lens 70 + 3 = 73, "Lens
           // 3".
           sqlite3_bind_int(s, 3, 10 + i % 50);
           sqlite3_bind_int(s, 4, 70 + i % 20);
           sqlite3_bind_int(s, 5, 10 + i % 200);
           // Doubles from 100 to 3200 over six photos, in step with the rating, which also follows
           // i % 6: rating 3 goes with 800, 4 with 1600 and 5 with 3200.
           sqlite3_bind_int(s, 6, 100 << (i % 6));
           sqlite3_bind_double(s, 7, (i % 7 - 3) * 0.3);
           sqlite3_bind_double(s, 8, 1.4 + (i % 10) * 0.7);
         });
    sqlite3_exec(peer, "UPDATE VariableTable SET Value = 400000 WHERE Name = 'LocalID_Counter'", nullptr, nullptr,
                 nullptr);
    Open();
  }
};

Catalogue& Shared() {
  // Both benchmarks only read the catalogue, so one built at first use serves them both.
  static Catalogue c;
  return c;
}

using vxbench::Compare;
using vxbench::Utf8;

void BM_MetadataOf1000Ids(benchmark::State& state) {
  Catalogue& c = Shared();
  std::vector<int32_t> ids, fields = {PY_EXIF_EXIFCAMERAMODEL, PY_EXIF_EXIFLENS,       PY_EXIF_FOCALLENGTH,
                                      PY_EXIF_ISOSPEEDRATING,  PY_EXIF_EXPOSUREBIAS,   PY_EXIF_FNUMBER,
                                      PY_EXIF_APERATURE,       PY_EXIF_DATEYEAR};
  // Takes every seventh photo, up to 100000 + 6993, so all 1,000 ids exist and are spread over the
  // table instead of lying in one run.
  for (int i = 0; i < 1000; ++i) ids.push_back(kFirstImage + i * 7);
  std::wstring list = L"(";
  for (size_t i = 0; i < ids.size(); ++i) list += (i ? L"," : L"") + std::to_wstring(ids[i]);
  list += L")";
  const std::string select =
      Utf8(L"SELECT ImageID , ExifCameraModel, ExifLens, FocalLength, IsoSpeedRating, ExposureBias, Fnumber, "
           L"Aperture, DateYear FROM ExifMetadata WHERE ImageID IN " + list);
  sqlite3_stmt* pSelect = nullptr;
  sqlite3_stmt* pModel = nullptr;
  sqlite3_stmt* pLens = nullptr;
  sqlite3_prepare_v2(c.peer, "SELECT Value FROM ExifCameraModel WHERE id_local = ?", -1, &pModel, nullptr);
  sqlite3_prepare_v2(c.peer, "SELECT Value FROM ExifLens WHERE id_local = ?", -1, &pLens, nullptr);
  size_t oursRows = 0, peerRows = 0;
  Compare(
      state,
      [&] {
        MetadataExReadInput in(&ids, &fields);
        DBTaskParam param{};
        param.pDB = &c.db;
        param.pInput = &in;
        param.nFlags = METADATA_EXIF;
        CMetadataTasks::GetMetadataEx(reinterpret_cast<unsigned long>(&param));
        auto* pMap = reinterpret_cast<mapMetadata*>(param.ulResult);
        oursRows = pMap ? pMap->mapWString.size() : 0;
        // The map belongs to the caller once the operation returns; deleting a null result does
        // nothing.
        delete pMap;
      },
      [&] {
        // The same statements, the texts of both value tables looked up once
        // per id as the operation does.
        std::map<int, std::string> models, lenses;
        // Queries an id once and keeps the answer, storing an empty text when no row is found so
        // that the id is not asked for again.
        auto lookup = [](sqlite3_stmt* s, std::map<int, std::string>& cache, int id) {
          auto it = cache.find(id);
          if (it != cache.end()) return;
          sqlite3_bind_int(s, 1, id);
          std::string text;
          if (sqlite3_step(s) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
          sqlite3_reset(s);
          cache.emplace(id, text);
        };
        std::map<int, std::vector<std::string>> out;
        // Prepared inside the measured call, so the cost of parsing the list of 1,000 ids counts;
        // the two small look-ups are prepared once outside.
        sqlite3_prepare_v2(c.peer, select.c_str(), -1, &pSelect, nullptr);
        while (sqlite3_step(pSelect) == SQLITE_ROW) {
          std::vector<std::string>& row = out[sqlite3_column_int(pSelect, 0)];
          lookup(pModel, models, sqlite3_column_int(pSelect, 1));
          lookup(pLens, lenses, sqlite3_column_int(pSelect, 2));
          for (int col = 3; col < 9; ++col) {
            // A NULL column gives a null pointer, stored here as an empty text. The pointer holds
            // only until the next step, so the text is copied into the row.
            const unsigned char* t = sqlite3_column_text(pSelect, col);
            row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
          }
        }
        sqlite3_finalize(pSelect);
        peerRows = out.size();
      });
  sqlite3_finalize(pModel);
  sqlite3_finalize(pLens);
  state.counters["images"] = double(oursRows);
  // Compares the number of entries, not the texts in them.
  if (oursRows != peerRows) state.SkipWithError("the two sides read different rows");
}

SearchConditionElem Condition(const wchar_t* criteria, const wchar_t* op, std::vector<SearchConditionElemValue> v) {
  SearchConditionElem c;
  c.criteria = criteria;
  c.operation = op;
  c.values.assign(v.begin(), v.end());
  return c;
}

// nType says which field holds the value, so it has to be set together with nValue here and with
// wstrValue in Text.
SearchConditionElemValue Int(int n) {
  SearchConditionElemValue v;
  v.nType = SearchConditionElemValue::kInt;
  v.nValue = n;
  return v;
}

SearchConditionElemValue Text(const wchar_t* t) {
  SearchConditionElemValue v;
  v.nType = SearchConditionElemValue::kText;
  v.wstrValue = t;
  return v;
}

void BM_SmartCollectionSearch10000(benchmark::State& state) {
  Catalogue& c = Shared();
  SearchCondition search;
  // Corresponds to the AND that joins the conditions in the peer's statement; changing one without
  // the other would make the counts differ.
  search.combine = L"Intersect";
  search.conditions = {Condition(L"Rating", L"is greater than or equal to", {Int(3)}),
                       Condition(L"CameraName", L"contains", {Text(L"Cam 1")}),
                       Condition(L"ISORating", L"is in range", {Int(200), Int(1600)})};
  // The statement the search runs, with its values, for SQLite to run as is.
  std::wstring sql = L"SELECT Image.id_local AS ImageID FROM Image WHERE ";
  // Each conditionToSQL call adds its values to this one list, so their order follows the
  // placeholders in the joined text.
  VxSqlArgs args;
  for (size_t i = 0; i < search.conditions.size(); ++i)
    sql += (i ? L" AND " : L"") + CSmartCollectionTasks::conditionToSQL(search.conditions[i], L" IN ", args);
  sql += L";";
  const std::string text = Utf8(sql);
  size_t ours = 0, peer = 0;
  Compare(
      state,
      [&] { ours = vxbench::SearchCount(c.db, search); },
      [&] {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(c.peer, text.c_str(), -1, &s, nullptr);
        // SQLite numbers parameters from 1, so args[0] is bound as parameter 1.
        for (size_t i = 0; i < args.size(); ++i) {
          if (args[i].kind() == VxSqlValue::kText)
            sqlite3_bind_text(s, int(i + 1), args[i].text().c_str(), -1, SQLITE_STATIC);
          else
            sqlite3_bind_int64(s, int(i + 1), args[i].integer());
        }
        std::vector<int> ids;
        while (sqlite3_step(s) == SQLITE_ROW) ids.push_back(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        peer = ids.size();
      });
  state.counters["matches"] = double(ours);
  // No match at all is an error too, since two empty results would agree without testing the
  // search.
  if (ours != peer || ours == 0) state.SkipWithError("the two sides found different images");
}

}  // namespace

BENCHMARK(BM_MetadataOf1000Ids)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartCollectionSearch10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
