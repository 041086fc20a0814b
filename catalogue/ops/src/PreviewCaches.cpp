/*
 * Keeps the catalogue's record of stored previews: a PreviewCache row ties an image and a quality
 * to a data path, and PreviewCacheLevel rows hang below it through PreviewCacheID. The methods
 * taking a database do the lookups and the registration; those taking ulParam unpack a
 * DBTaskParam, call them or run their own SQL, and pass a result object to catops::Answer. Code 2
 * means memory ran out and 1 that a write was not kept, while 0 covers success as well as missing
 * input or nothing found. Writes spanning several statements sit inside a CVxWriteOperation and
 * count only once Apply has succeeded.
 */
#include "catalogue/CacheTasks.h"

#include <ctime>
#include <memory>
#include <new>

#include "catalogue/DBTaskCore.h"
#include "catalogue/OpsSupport.h"
#include "catalogue/SqlBuilders.h"
#include "tinydb/VxTinyDB.h"

namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

const wchar_t kLevelTable[] = L"PreviewCacheLevel";

}  // namespace

// The record owns the level object in v3, so that goes first, while the pointer to it can still be
// read. Accepts null.
void FreeCacheInfoRecord(CacheInfoRecord* pRecord) {
  if (!pRecord) return;
  delete pRecord->v3;
  delete pRecord;
}

// Registers a path for an image and quality, updating the row if there is one and inserting it
// otherwise. The write operation is opened before the lookup, so the test and the write belong to
// one step. A return before Apply leaves the change unapplied. UpdatePreviewCacheAndLevel calls
// this inside an operation of its own, and there the outer Apply has the last word.
bool CCacheTasks::updateImagePreviewCache(IVxTinyDB* pDB, const int& nImageID, const std::wstring& quality,
                                          const std::wstring& path) {
  if (!pDB) return false;
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return false;
  catops::ReadView view(pDB);
  const VxSqlArgs key{VxSqlValue(nImageID), VxSqlValue(quality)};
  if (view.Read(L"SELECT id_local FROM PreviewCache WHERE ImageID = ? AND Quality = ?", key) > 0) {
    // A new path leaves id_local and LastAccessTime as they were, so level rows that point at this
    // cache stay attached and its place in the access order does not move.
    if (pDB->WriteSQLCommand(L"UPDATE PreviewCache SET DataPath = ? WHERE ImageID = ? AND Quality = ?",
                             {VxSqlValue(path), VxSqlValue(nImageID), VxSqlValue(quality)}) != S_OK)
      return false;
  } else {
    // No counter row, no id: a row stored under -1 would be the only one the
    // table could take, and the next photo's cache would fail on its key.
    const int32_t nID = CDBTaskCore::getLocalID(pDB);
    if (nID < 0 ||
        pDB->WriteSQLCommand(L"INSERT INTO PreviewCache (id_local, ImageID, DataPath, Quality, LastAccessTime) VALUES "
                             L"(?, ?, ?, ?, ?)",
                             {VxSqlValue(nID), VxSqlValue(nImageID), VxSqlValue(path), VxSqlValue(quality),
                              VxSqlValue(static_cast<long long>(Now()))}) != S_OK)
      return false;
    // The counter moves on after the insert has succeeded, and inside the same operation, so a
    // refused row uses up no id.
    CDBTaskCore::updateLastLocalID(pDB, nID);
  }
  return operation.Apply() == S_OK;
}

// Gives 0 without a database but -1 when no row matches or the read fails. Callers that test for a
// missing cache compare with -1.
int CCacheTasks::queryPreviewCacheID(IVxTinyDB* pDB, int nImageID, const std::wstring& quality) {
  if (!pDB) return 0;
  catops::ReadView view(pDB);
  if (view.Read(L"SELECT id_local FROM PreviewCache WHERE ImageID = ? AND Quality = ?",
                {VxSqlValue(nImageID), VxSqlValue(quality)}) <= 0)
    return -1;
  return view.Int(0, L"id_local");
}

// An empty string stands for no database, no matching row and a row whose DataPath is empty alike.
// Several task methods below rely on this and treat an empty path as having no cache.
std::wstring CCacheTasks::getPreviewCachePath(IVxTinyDB* pDB, int nImageID, const std::wstring& quality) {
  if (!pDB) return std::wstring();
  catops::ReadView view(pDB);
  if (view.Read(L"SELECT DataPath FROM PreviewCache WHERE ImageID = ? AND Quality = ?",
                {VxSqlValue(nImageID), VxSqlValue(quality)}) <= 0)
    return std::wstring();
  return view.Text(0, L"DataPath");
}

// Fills level from the matching row. On false the object is left untouched, so the caller keeps
// whatever values it had put there.
bool CCacheTasks::queryPreviewCacheLevelExist(IVxTinyDB* pDB, const int& nCacheID, const int& nLevel,
                                              ImageDBObject& level) {
  if (!pDB) return false;
  catops::ReadView view(pDB);
  if (view.Read(L"SELECT id_local, DataOffset, DataLength, Width, Height, Pyramid FROM PreviewCacheLevel WHERE "
                L"PreviewCacheID = ? AND Level = ?",
                {VxSqlValue(nCacheID), VxSqlValue(nLevel)}) <= 0)
    return false;
  level.DataOffset = view.Int(0, L"DataOffset");
  level.DataLength = view.Int(0, L"DataLength");
  level.Width = view.Int(0, L"Width");
  level.Height = view.Int(0, L"Height");
  level.Pyramid = view.Int(0, L"Pyramid");
  return true;
}

// Adds image id to path pairs to the caller's map without clearing it first. Text that is not an
// id list counts as naming no images: the answer is true and the map stays as it was. Images
// without a cache of this quality get no entry.
bool CCacheTasks::getPreviewCachePathEx(IVxTinyDB* pDB, const std::wstring& ids, const std::wstring& quality,
                                        std::map<int, std::wstring>& paths) {
  if (!pDB) return false;
  if (!catops::IsIdList(ids)) return true;
  catops::ReadView view(pDB);
  // The whole id list travels as one bound value, so the argument list has two entries however
  // many images are named: the ids first, then the quality, in the order of the statement's
  // placeholders.
  const int32_t nRows = view.Read(std::wstring(L"SELECT ImageID,DataPath FROM PreviewCache WHERE ImageID IN ") +
                                      catops::kBoundIds + L" AND Quality = ?",
                                  {catops::BoundIds(ids), VxSqlValue(quality)});
  for (int32_t row = 0; row < nRows; ++row) paths[view.Int(row, L"ImageID")] = view.Text(row, L"DataPath");
  return true;
}

// Same rules as getPreviewCachePathEx, but maps the image id to the cache's id_local. ClearCacheEx
// needs these ids to reach the level rows, which know nothing of images.
bool CCacheTasks::queryPreviewCacheIDEx(IVxTinyDB* pDB, const std::wstring& ids, const std::wstring& quality,
                                        std::map<int, int>& cacheIDs) {
  if (!pDB) return false;
  if (!catops::IsIdList(ids)) return true;
  catops::ReadView view(pDB);
  const int32_t nRows = view.Read(std::wstring(L"SELECT id_local, ImageID FROM PreviewCache WHERE ImageID IN ") +
                                      catops::kBoundIds + L" AND Quality = ?",
                                  {catops::BoundIds(ids), VxSqlValue(quality)});
  for (int32_t row = 0; row < nRows; ++row) cacheIDs[view.Int(row, L"ImageID")] = view.Int(row, L"id_local");
  return true;
}

// Registers the cache, reads its id back, then updates or inserts the level rows under that id.
// Input v1 is the image, v2 the quality, v3 the path and v4 the levels. The outer operation spans
// everything, so a level row that is refused also undoes the registration and the levels written
// before it.
int CCacheTasks::UpdatePreviewCacheAndLevel(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<PreviewCacheUpdateInput>(p);
  if (!pIn || !p->pDB) return 0;
  // A write that is refused answers 1 and the write operation takes the
  // registration back, so the script is not told that a cache it cannot
  // find again was stored.
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  if (!updateImagePreviewCache(p->pDB, pIn->v1, pIn->v2, pIn->v3)) return 1;
  const int32_t nCache = queryPreviewCacheID(p->pDB, pIn->v1, pIn->v2);
  // Levels are optional: with v4 null the call registers the path and goes straight to Apply.
  if (nCache != -1 && pIn->v4) {
    for (mapObj& level : *pIn->v4) {
      auto found = level.mapInt.find("level");
      // A level given without a number counts as level 0. The default is stored in the object
      // itself, not just in nLevel, so the SQL built from the object below agrees with the key
      // used for the lookup.
      if (found == level.mapInt.end()) found = level.mapInt.emplace("level", 0).first;
      const int32_t nLevel = found->second;
      const VxSqlArgs key{VxSqlValue(nCache), VxSqlValue(nLevel)};
      std::wstring text;
      VxSqlArgs args;
      if (CDBTaskCore::isAlreadyExist(p->pDB, kLevelTable, L"PreviewCacheID = ? AND Level = ?", key)) {
        // A key that names no column of the level table never becomes SQL:
        // that level alone is left out, as its statement could not run.
        if (!CSqlBuilders::makeUpCommand(&level, kLevelTable, text, args) || text.empty()) continue;
        // The key values go behind the column values because the WHERE clause follows the SET
        // text. If that text holds three placeholders, the cache id fills the fourth and the level
        // number the fifth.
        args.insert(args.end(), key.begin(), key.end());
        if (p->pDB->WriteSQLCommand(
                (L"UPDATE PreviewCacheLevel SET " + text + L" WHERE PreviewCacheID = ? AND Level = ?").c_str(),
                args) != S_OK)
          return 1;
      } else {
        const int32_t nID = CDBTaskCore::getLocalID(p->pDB);
        if (nID < 0) return 1;
        // Both keys are written into the caller's own object, replacing values it may have brought
        // along, since makeInsCommand builds the column list from that object. They must be set
        // before that call.
        level.mapInt["id_local"] = nID;
        level.mapInt["PreviewCacheID"] = nCache;
        if (!CSqlBuilders::makeInsCommand(&level, kLevelTable, text, args)) continue;
        if (p->pDB->WriteSQLCommand((L"INSERT INTO PreviewCacheLevel " + text).c_str(), args) != S_OK) return 1;
        // Has to run before the next level asks getLocalID for an id, otherwise two new levels
        // could be given the same one. A level skipped by the continue above does not move the
        // counter.
        CDBTaskCore::updateLastLocalID(p->pDB, nID);
      }
    }
  }
  return operation.Apply() == S_OK ? 0 : 1;
}

// Answers with the path, a flag telling whether the requested level exists, and the level's data.
// A cache that lacks this level still gets an answer: the flag is 0 and the level object is as its
// constructor left it. Without a cache there is no answer at all.
int CCacheTasks::GetImageCacheInfo(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<CacheLevelInput>(p);
  if (!pIn) return 0;
  // The database pointer is not tested here because the lookup returns an empty path for null,
  // which ends the call on the next line.
  const std::wstring path = getPreviewCachePath(p->pDB, pIn->v1, pIn->v2);
  if (path.empty()) return 0;
  std::unique_ptr<ImageDBObject> level(new (std::nothrow) ImageDBObject());
  if (!level) return 2;
  const int nCache = queryPreviewCacheID(p->pDB, pIn->v1, pIn->v2);
  const bool bExists = queryPreviewCacheLevelExist(p->pDB, nCache, pIn->v3, *level);
  auto* pRecord = new (std::nothrow) CacheInfoRecord(path, bExists ? 1 : 0, level.get());
  if (!pRecord) return 2;
  // The record has the raw pointer by now, so the unique_ptr must let go or the level would be
  // deleted twice. Until the record exists the unique_ptr keeps ownership, which covers the early
  // return above.
  level.release();
  return catops::Answer(p, pRecord);
}

int CCacheTasks::GetPreviewCachePath(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ImageQualityInput>(p);
  if (!pIn) return 0;
  const std::wstring path = getPreviewCachePath(p->pDB, pIn->v1, pIn->v2);
  if (path.empty()) return 0;
  return catops::Answer(p, new (std::nothrow) vx_tuple<std::wstring>(path));
}

// Unlike GetPreviewCachePath, this answers even when nothing is found: an id text that is not a
// list, or images without caches, produce an empty map.
int CCacheTasks::GetPreviewCachePathEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<IDTextQualityInput>(p);
  if (!pIn) return 0;
  auto* pMap = new (std::nothrow) CachePathMap();
  if (!pMap) return 2;
  try {
    getPreviewCachePathEx(p->pDB, pIn->v1, pIn->v2, *pMap);
  } catch (const std::bad_alloc&) {
    delete pMap;
    return 2;
  }
  return catops::Answer(p, pMap);
}

// Deletes the rows of one cache and answers with the path it had. Nothing here touches the data at
// that path. If there was no cache, the deletes match nothing and the answer carries an empty
// path.
int CCacheTasks::ClearCache(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ImageQualityInput>(p);
  if (!pIn || !p->pDB) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 0;
  // Path and id must be read before the deletes, as both come from the row that is about to go.
  const std::wstring path = getPreviewCachePath(p->pDB, pIn->v1, pIn->v2);
  const int nCache = queryPreviewCacheID(p->pDB, pIn->v1, pIn->v2);
  // Level rows go first: their statement looks up the quality in PreviewCache and would match
  // nothing once the cache row was gone. The conditions stop at the first failure, so Apply is not
  // reached after a refused delete.
  if (p->pDB->WriteSQLCommand(L"DELETE FROM PreviewCacheLevel WHERE PreviewCacheID = ? AND  PreviewCacheID IN ( "
                              L"SELECT id_local FROM PreviewCache WHERE Quality = ?)",
                              {VxSqlValue(nCache), VxSqlValue(pIn->v2)}) != S_OK ||
      p->pDB->WriteSQLCommand(L"DELETE From PreviewCache WHERE ImageID = ? AND Quality = ?",
                              {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK ||
      operation.Apply() != S_OK)
    return 1;
  return catops::Answer(p, new (std::nothrow) vx_tuple<std::wstring>(path));
}

// ClearCache for a list of images, answering with a map from image id to the removed path. The map
// is a raw pointer, so each way out before Answer has to delete it.
int CCacheTasks::ClearCacheEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<IDTextQualityInput>(p);
  if (!pIn || !p->pDB || !catops::IsIdList(pIn->v1)) return 0;
  auto* pMap = new (std::nothrow) CachePathMap();
  if (!pMap) return 2;
  try {
    CVxWriteOperation operation(p->pDB);
    if (operation.status() != S_OK) {
      delete pMap;
      return 0;
    }
    // Paths and cache ids are collected inside the write operation and ahead of the deletes, so
    // the answer describes the rows this call removes.
    getPreviewCachePathEx(p->pDB, pIn->v1, pIn->v2, *pMap);
    std::map<int, int> caches;
    queryPreviewCacheIDEx(p->pDB, pIn->v1, pIn->v2, caches);
    std::vector<int32_t> ids;
    for (const auto& entry : caches) ids.push_back(entry.second);
    // Same order as in ClearCache, levels before caches, because of the subquery on PreviewCache.
    // This statement binds cache ids, the next one image ids.
    if (p->pDB->WriteSQLCommand((std::wstring(L"DELETE FROM PreviewCacheLevel WHERE PreviewCacheID IN ") +
                                 catops::kBoundIds +
                                 L" AND  PreviewCacheID IN ( SELECT id_local FROM PreviewCache WHERE Quality = ?)")
                                    .c_str(),
                                {catops::BoundIds(ids), VxSqlValue(pIn->v2)}) != S_OK ||
        p->pDB->WriteSQLCommand(
            (std::wstring(L"DELETE From PreviewCache WHERE ImageID IN ") + catops::kBoundIds + L" AND Quality = ?").c_str(),
            {catops::BoundIds(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK ||
        operation.Apply() != S_OK) {
      delete pMap;
      return 1;
    }
  } catch (const std::bad_alloc&) {
    delete pMap;
    return 2;
  }
  return catops::Answer(p, pMap);
}

// Answers with the cache path and the level numbers stored for it. A cache that has a path but no
// level rows gives no answer. The statement sets no order, so a caller that needs the levels
// sorted must sort them.
int CCacheTasks::GetAvailableCacheLevel(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ImageQualityInput>(p);
  if (!pIn) return 0;
  const std::wstring path = getPreviewCachePath(p->pDB, pIn->v1, pIn->v2);
  if (path.empty()) return 0;
  const int nCache = queryPreviewCacheID(p->pDB, pIn->v1, pIn->v2);
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(L"SELECT Level FROM PreviewCacheLevel WHERE PreviewCacheID = ?", {VxSqlValue(nCache)});
  if (nRows <= 0) return 0;
  auto* pRecord = new (std::nothrow) CacheLevelsRecord();
  if (!pRecord) return 2;
  try {
    pRecord->nCount = 2;
    pRecord->v1 = path;
    for (int32_t row = 0; row < nRows; ++row) pRecord->v2.push_back(view.Int(row, L"Level"));
  } catch (const std::bad_alloc&) {
    delete pRecord;
    return 2;
  }
  return catops::Answer(p, pRecord);
}

// Lists the quality of each cache row the image has; no rows means no answer rather than an empty
// list.
int CCacheTasks::GetPreviewCacheQuality(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(L"SELECT Quality FROM PreviewCache WHERE ImageID = ?", {VxSqlValue(pIn->v1)});
  if (nRows <= 0) return 0;
  auto* pList = new (std::nothrow) QualityList();
  if (!pList) return 2;
  try {
    for (int32_t row = 0; row < nRows; ++row) pList->push_back(view.Text(row, L"Quality"));
  } catch (const std::bad_alloc&) {
    delete pList;
    return 2;
  }
  return catops::Answer(p, pList);
}

int CCacheTasks::GetPreviewCacheQualityEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  if (!pIn || !catops::IsIdList(pIn->v1)) return 0;
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(std::wstring(L"SELECT ImageID, Quality FROM PreviewCache WHERE ImageID IN ") +
                                      catops::kBoundIds,
                                  {catops::BoundIds(pIn->v1)});
  if (nRows <= 0) return 0;
  auto* pMap = new (std::nothrow) PathListMap();
  if (!pMap) return 2;
  try {
    for (int32_t row = 0; row < nRows; ++row) {
      // A reference to the map's own pointer: an image seen for the first time gets a null entry,
      // filled on the next line. Rows (5, a), (5, b), (9, a) thus end as 5 with a and b, and 9
      // with a.
      std::vector<std::wstring>*& pList = (*pMap)[view.Int(row, L"ImageID")];
      if (!pList) pList = new std::vector<std::wstring>();
      pList->push_back(view.Text(row, L"Quality"));
    }
  } catch (const std::bad_alloc&) {
    // A plain delete would free the map but not the lists it points to.
    FreePathListMap(pMap);
    return 2;
  }
  return catops::Answer(p, pMap);
}

// The time belongs to the image as a whole here: without a quality in the WHERE clause, the caches
// of the image in all qualities get the same new time.
int CCacheTasks::UpdatePreviewCacheAccessTime(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn || !p->pDB) return 0;
  return p->pDB->WriteSQLCommand(L"UPDATE PreviewCache SET LastAccessTime = ? WHERE ImageID = ?",
                                 {VxSqlValue(static_cast<long long>(Now())), VxSqlValue(pIn->v1)}) == S_OK
             ? 0
             : 1;
}

// Lists image id and total data size, latest access first. There is one entry per cache row, so an
// image cached in two qualities appears twice. The task's input is not used.
int CCacheTasks::GetImagesOrderByAccessTime(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  catops::ReadView caches(p->pDB);
  const int32_t nRows = caches.Read(L"SELECT id_local,ImageID FROM PreviewCache ORDER by LastAccessTime DESC");
  if (nRows <= 0) return 0;
  auto* pList = new (std::nothrow) AccessOrderList();
  if (!pList) return 2;
  try {
    // A second view is needed because caches is still being walked while the levels of each cache
    // are read.
    catops::ReadView levels(p->pDB);
    for (int32_t row = 0; row < nRows; ++row) {
      const int32_t nLevels = levels.Read(L"SELECT DataLength FROM PreviewCacheLevel WHERE PreviewCacheID = ?",
                                          {VxSqlValue(caches.Int(row, L"id_local"))});
      uint32_t total = 0;  // the sum wraps as the catalogue has always summed it
      // Adding as unsigned keeps an overflow defined, which it would not be for int. Two levels of
      // 2000000000 sum to 4000000000 and are reported as -294967296. A cache without levels is
      // listed with 0.
      for (int32_t l = 0; l < nLevels; ++l) total += static_cast<uint32_t>(levels.Int(l, L"DataLength"));
      pList->emplace_back(caches.Int(row, L"ImageID"), static_cast<int32_t>(total));
    }
  } catch (const std::bad_alloc&) {
    delete pList;
    return 2;
  }
  return catops::Answer(p, pList);
}
