/*
 * Stores, checks and removes the EditedCache rows of images and keeps the settings and history
 * steps that name them in line. Tasks that remove rows first hand their paths to ulResult through
 * fillEditedCacheImagePathRetValue, since the paths are gone from the table afterwards. They then
 * end in ApplyAnsweringPaths, which gets the write operation and the status of that fill. The
 * stale-row condition is shared by two of the tasks and relies on their table aliases T1 and T2.
 */
#include "catalogue/CacheTasks.h"

#include <memory>
#include <new>
#include <set>

#include "catalogue/DBTaskCore.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// Stale rows of the join of EditedCache T1 with ImageDevelopSetting T2: with
// no current edited cache every row but the newest, otherwise every row but
// the current one.
const wchar_t kStale[] =
    L"((T2.EditedCacheID == 0 AND T1.id_local NOT IN (SELECT MAX(id_local) FROM EditedCache WHERE ImageID == "
    L"T1.ImageID)) OR (T2.EditedCacheID <> 0 AND T1.id_local <> T2.EditedCacheID))";

}  // namespace

// Inserts the step as a new cache row, then sets the image's PresetCommand and empties its
// Temperature. The new row's id is answered in ulResult, or -1 on failure; the return code is 0 in
// both cases.
int CCacheTasks::AddEditedCacheStep(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<EditedCacheInput>(p);
  if (!pIn || !pIn->v1 || !p->pDB) return 0;
  const EditedCacheStep& s = *pIn->v1;
  CVxWriteOperation operation(p->pDB);
  // A write operation that did not start gives -1 without asking for an id, so both failures take
  // the same way out.
  const int32_t nID = operation.status() == S_OK ? CDBTaskCore::getLocalID(p->pDB) : -1;
  if (nID < 0) {
    // Widening to 64 bits before the unsigned cast keeps the sign, so a reader that casts back to
    // a signed type gets -1 again.
    p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(-1));
    return 0;
  }
  const bool bStored =
      p->pDB->WriteSQLCommand(L"INSERT INTO EditedCache (id_local, ImageID, Path, Format, Width, Height, Setting) "
                              L"VALUES (?, ?, ?, ?, ?, ?, ?)",
                              {VxSqlValue(nID), VxSqlValue(s.ImageID), VxSqlValue(s.Path), VxSqlValue(s.Format),
                               VxSqlValue(s.Width), VxSqlValue(s.Height), VxSqlValue(s.Setting)}) == S_OK;
  if (bStored) CDBTaskCore::updateLastLocalID(p->pDB, nID);
  // A step not stored whole answers no id (-1, as for a missing counter):
  // the script would record an edited cache that the catalogue lacks, and
  // the write operation takes the other statements back.
  if (!bStored ||
      p->pDB->WriteSQLCommand(L"UPDATE Image SET PresetCommand = ?, Temperature = '' WHERE id_local = ?",
                              {VxSqlValue(s.PresetCommand), VxSqlValue(s.ImageID)}) != S_OK ||
      operation.Apply() != S_OK) {
    p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(-1));
    return 0;
  }
  p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(nID));
  return 0;
}

// Answers 1 if the image has an edited cache. An ImageID below 1, such as 0 or -1, asks about the
// whole catalogue instead.
int CCacheTasks::IsEditedCache(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<EditedCacheInput>(p);
  if (!pIn || !pIn->v1) return 0;
  catops::ReadView view(p->pDB);
  const int32_t nImage = pIn->v1->ImageID;
  const int32_t nRows = nImage < 1 ? view.Read(L"SELECT COUNT(*) FROM EditedCache")
                                   : view.Read(L"SELECT COUNT(*) FROM EditedCache WHERE ImageID = ?",
                                               {VxSqlValue(nImage)});
  // A COUNT query yields a row even when it counts nothing, so the value is tested as well as the
  // row count. It is looked up by the column's text, which must match the SELECT.
  p->ulResult = nRows > 0 && view.Int(0, L"COUNT(*)") > 0 ? 1 : 0;
  return 0;
}

// Sets ulResult to 1 when some image has more than one cache row, and otherwise leaves it
// untouched. For the ImageIDs 4, 7, 4 the third insert into the set fails and ends the loop.
int CCacheTasks::IsEditedCacheUnique(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(L"SELECT ImageID FROM EditedCache");
  // A set finds a repeated image in one pass where comparing every pair
  // took the square of the rows.
  try {
    std::set<int32_t> seen;
    for (int32_t row = 0; row < nRows; ++row) {
      if (!seen.insert(view.Int(row, L"ImageID")).second) {
        p->ulResult = 1;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    p->ulResult = 0;
    return 2;
  }
  return 0;
}

int CCacheTasks::GetEditedCachePath(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  const std::wstring* pIDs = catops::IdListInput(p);
  if (!pIDs) return 0;
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(std::wstring(L"SELECT ImageID, Path FROM EditedCache WHERE ImageID IN ") +
                                      catops::kBoundIds,
                                  {catops::BoundIds(*pIDs)});
  if (nRows <= 0) return 0;
  return CEditTasks::fillEditedCacheImagePathRetValue(&view, nRows, p->ulResult);
}

// Removes the stale cache rows of the catalogue and the history steps that name them. With caches
// 5, 8 and 9 and a current cache of 8, rows 5 and 9 go; with a current cache of 0, rows 5 and 8
// go. Images without a setting row drop out of the join and keep their caches.
int CCacheTasks::ClearEditedCacheStep(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  if (!p->pDB) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 0;
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(std::wstring(L"SELECT T1.id_local, T1.ImageID, T1.Path FROM EditedCache T1 JOIN "
                                               L"ImageDevelopSetting T2 ON T1.ImageID == T2.ImageID AND ") +
                                  kStale);
  if (nRows <= 0) return 0;
  // The ids are fixed once, before anything is deleted. Both deletes use this list, so the second
  // still finds its steps although the cache rows are already gone.
  std::vector<int32_t> stale;
  try {
    for (int32_t row = 0; row < nRows; ++row) stale.push_back(view.Int(row, L"id_local"));
  } catch (const std::bad_alloc&) {
    return 2;
  }
  const int status = CEditTasks::fillEditedCacheImagePathRetValue(&view, nRows, p->ulResult);
  const VxSqlValue list = catops::BoundIds(stale);
  p->pDB->WriteSQLCommand((std::wstring(L"DELETE FROM EditedCache WHERE id_local IN ") + catops::kBoundIds).c_str(),
                          {list});
  p->pDB->WriteSQLCommand(
      (std::wstring(L"DELETE FROM ImageDevelopHistoryStep WHERE EditedCacheID IN ") + catops::kBoundIds).c_str(), {list});
  return ApplyAnsweringPaths(operation, p->ulResult, status);
}

// Drops all cache rows of the given images and answers their paths. With caches 5, 8 and 9, steps
// naming 5 or 8 are deleted, while a step naming 9, the newest, survives with its EditedCacheID
// set to 0.
int CCacheTasks::UpdateMissingEditedCache(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  const std::wstring* pIDs = catops::IdListInput(p);
  if (!pIDs || !p->pDB) return 0;
  const VxSqlValue ids = catops::BoundIds(*pIDs);
  const std::wstring bound(catops::kBoundIds);
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 0;
  // This must run first: with the current cache at 0, the stale condition below means every row
  // but the newest.
  p->pDB->WriteSQLCommand((L"UPDATE ImageDevelopSetting SET EditedCacheID = 0 WHERE ImageID IN " + bound).c_str(), {ids});
  // The subquery reads EditedCache, so this has to run before the rows are deleted below, and
  // before the next statement clears the ids it compares.
  p->pDB->WriteSQLCommand((L"DELETE FROM ImageDevelopHistoryStep WHERE EditedCacheID IN (SELECT T1.id_local FROM "
                           L"EditedCache T1 JOIN ImageDevelopSetting T2 ON T1.ImageID == T2.ImageID AND " +
                           std::wstring(kStale) + L" AND T2.ImageID IN " + bound + L")")
                              .c_str(),
                          {ids});
  p->pDB->WriteSQLCommand((L"UPDATE ImageDevelopHistoryStep SET EditedCacheID = 0 WHERE ImageID IN " + bound).c_str(),
                          {ids});
  catops::ReadView view(p->pDB);
  const int32_t nRows = view.Read(L"SELECT ImageID, Path FROM EditedCache WHERE ImageID IN " + bound, {ids});
  int status = 0;
  if (nRows > 0) {
    status = CEditTasks::fillEditedCacheImagePathRetValue(&view, nRows, p->ulResult);
    p->pDB->WriteSQLCommand((L"DELETE FROM EditedCache WHERE ImageID IN " + bound).c_str(), {ids});
  }
  // Applied even when no cache row was found, because the settings and steps changed above must
  // still be stored.
  return ApplyAnsweringPaths(operation, p->ulResult, status);
}

// Sets the format on all cache rows of the image, not just on the current one. Missing input
// writes nothing and returns 0.
int CCacheTasks::UpdateEditedCacheFileType(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<EditedCacheInput>(p);
  if (pIn && pIn->v1 && p->pDB &&
      p->pDB->WriteSQLCommand(L"UPDATE EditedCache SET Format = ? WHERE ImageID = ?",
                              {VxSqlValue(pIn->v1->Format), VxSqlValue(pIn->v1->ImageID)}) != S_OK)
    return 1;  // not stored: the script must not hear that it was
  return 0;
}
