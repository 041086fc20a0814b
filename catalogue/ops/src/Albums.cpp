// Albums: album sets and albums in a tree (the top level is parent 0) and the
// links of albums to images. Names compare exactly; the tree stays a tree.
#include "catalogue/AlbumTasks.h"

#include <memory>
#include <new>
#include <set>

#include "catalogue/DBTaskCore.h"
#include "catalogue/SqlBuilders.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// The ids of the first column as a new list; none without rows.
int AnswerIds(DBTaskParam* p, const wchar_t* wzSQL, const VxSqlArgs& args) {
  // No rows leaves `ulResult` untouched, so the receiver must take a missing answer as an empty
  // list; an empty vector is never handed over.
  std::vector<int32_t> ids = vxops::ReadIds(p->pDB, wzSQL, args);
  if (ids.empty()) return 0;
  return catops::Answer(p, new (std::nothrow) std::vector<int32_t>(std::move(ids)));
}

}  // namespace

// Find or create: the name and parent decide, while the set flag `v3` is used only for a new row.
// If "Trip" under parent 0 is already stored as 12, the answer is 12 and nothing is inserted, even
// when the stored row differs in `IsAlbumSet`.
int CAlbumTasks::CreateAlbum(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<AlbumCreateInput>(p);
  // A missing database or input returns 0 without an answer, here and in the tasks below. A failed
  // write or operation returns 1, and running out of memory for a result returns 2.
  if (!p->pDB || !pIn) return 0;
  int32_t nAlbum = 0;
  {
    // The find and the insert are one step: two callers never make two albums.
    CVxWriteOperation operation(p->pDB);
    if (operation.status() != S_OK) return 1;
    if (!vxops::ReadFirstInt(p->pDB, L"SELECT id_local FROM Album WHERE AlbumName = ? and Parent = ?",
                             {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}, nAlbum)) {
      // A negative value means no id could be taken. The id is recorded as the last one used only
      // after the insert under it succeeded.
      nAlbum = CDBTaskCore::getLocalID(p->pDB);
      if (nAlbum < 0) return 1;
      if (vxops::Write(p->pDB,
                       L"INSERT INTO Album (id_local, AlbumName, Parent, DateCreated, IsAlbumSet, ImageCountCache) "
                       L"VALUES (?, ?, ?, current_timestamp, ?, 0)",
                       {VxSqlValue(nAlbum), VxSqlValue(pIn->v1), VxSqlValue(pIn->v2), VxSqlValue(pIn->v3 ? 1 : 0)}) !=
          S_OK)
        return 1;  // no row under that id: nothing to answer
      CDBTaskCore::updateLastLocalID(p->pDB, nAlbum);
    }
    if (operation.Apply() != S_OK) return 1;
  }
  // The answer is made after the operation was applied and its scope left. If memory runs out here
  // the album stays stored, and a repeated call finds it by name and parent.
  return catops::Answer(p, new (std::nothrow) vx_tuple<int32_t>(nAlbum));
}

int CAlbumTasks::GetAlbumList(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!p->pDB || !pIn) return 0;
  // Reads direct children only; a caller wanting the whole tree asks again for each child.
  const vxops::Rows rows =
      vxops::Read(p->pDB, L"SELECT id_local,AlbumName,IsAlbumSet FROM Album WHERE Parent = ?", {VxSqlValue(pIn->v1)});
  if (rows.empty()) return 0;
  // Held by `unique_ptr` until the answer is made, so an exception while filling frees the partly
  // built map.
  std::unique_ptr<AlbumListMap> pMap(new (std::nothrow) AlbumListMap());
  if (!pMap) return 2;
  try {
    for (const vxops::Row& row : rows) {
      // `emplace` keeps the first entry for an id; a repeated one is only logged.
      if (!pMap->emplace(row.Int(0), std::make_pair(row.Text(1), row.Int(2))).second)
        dprintf("[CDBTaskImp][GetAlbumList] AlbumID exists");
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return catops::Answer(p, pMap.release());
}

int CAlbumTasks::UpdateAlbumName(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<AlbumNameInput>(p);
  if (!p->pDB || !pIn) return 0;
  // The placeholders take the name first and the id second, the reverse of the input's order.
  return vxops::Write(p->pDB, L"UPDATE Album SET AlbumName = ? WHERE id_local = ?",
                      {VxSqlValue(pIn->v2), VxSqlValue(pIn->v1)}) == S_OK
             ? 0
             : 1;
}

int CAlbumTasks::AddAlbumImages(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<AlbumImagesInput>(p);
  if (!p->pDB || !pIn || !pIn->v2) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  for (const int32_t nImage : *pIn->v2) {
    // Links draw their ids from the same source as albums. Each id is recorded before the loop
    // asks for the next one.
    const int32_t nLink = CDBTaskCore::getLocalID(p->pDB);
    if (nLink < 0) return 1;
    // A link that cannot be written fails the whole call, none of it kept.
    if (vxops::Write(p->pDB, L"INSERT INTO AlbumImage (id_local, ImageID, AlbumID) VALUES (?, ?, ?)",
                     {VxSqlValue(nLink), VxSqlValue(nImage), VxSqlValue(pIn->v1)}) != S_OK)
      return 1;
    CDBTaskCore::updateLastLocalID(p->pDB, nLink);
  }
  return operation.Apply() == S_OK ? 0 : 1;
}

int CAlbumTasks::DeleteAlbum(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  if (!p->pDB || !pIn) return 0;
  // Bound once and used by both statements, so albums and links go for the same ids. Albums below
  // a named one are deleted only if the list names them too.
  const VxSqlValue ids = catops::BoundIds(pIn->v1);
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  if (vxops::Write(p->pDB, (std::wstring(L"DELETE FROM Album WHERE id_local IN ") + catops::kBoundIds).c_str(),
                   {ids}) != S_OK ||
      vxops::Write(p->pDB, (std::wstring(L"DELETE FROM AlbumImage WHERE AlbumID IN ") + catops::kBoundIds).c_str(),
                   {ids}) != S_OK)
    return 1;
  return operation.Apply() == S_OK ? 0 : 1;
}

int CAlbumTasks::DeleteAlbumImages(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  // Reuses the rename input: `v1` is the album, but `v2` holds the image ids as text such as
  // "(3,4)", not a name.
  auto* pIn = catops::InputOf<AlbumNameInput>(p);
  if (!p->pDB || !pIn) return 0;
  return vxops::Write(
             p->pDB,
             (std::wstring(L"DELETE FROM AlbumImage WHERE ImageID IN ") + catops::kBoundIds + L" AND AlbumID = ?")
                 .c_str(),
             {catops::BoundIds(pIn->v2), VxSqlValue(pIn->v1)}) == S_OK
             ? 0
             : 1;
}

int CAlbumTasks::GetImageListOfAlbum(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!p->pDB || !pIn) return 0;
  return AnswerIds(p, L"SELECT ImageID FROM AlbumImage WHERE AlbumID = ?", {VxSqlValue(pIn->v1)});
}

int CAlbumTasks::GetImageCountOfAlbum(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!p->pDB || !pIn) return 0;
  int32_t nCount = 0;
  if (!vxops::ReadFirstInt(p->pDB, L"SELECT COUNT(*) FROM AlbumImage WHERE AlbumID = ?", {VxSqlValue(pIn->v1)}, nCount))
    nCount = 0;
  // The count itself is stored in `ulResult`, not a pointer, so there is nothing to free. A read
  // that gives no value counts as 0.
  p->ulResult = static_cast<uintptr_t>(static_cast<intptr_t>(nCount));
  return 0;
}

int CAlbumTasks::GetAlbumListOfImage(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!p->pDB || !pIn) return 0;
  return AnswerIds(p, L"SELECT AlbumID FROM AlbumImage WHERE ImageID = ?", {VxSqlValue(pIn->v1)});
}

int CAlbumTasks::GetAlbumListOfImages(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  if (!p->pDB || !pIn) return 0;
  const vxops::Rows rows = vxops::Read(
      p->pDB, (std::wstring(L"SELECT ImageID,AlbumID FROM AlbumImage WHERE ImageID IN ") + catops::kBoundIds).c_str(),
      {catops::BoundIds(pIn->v1)});
  if (rows.empty()) return 0;
  // Groups the rows by image: (7,3), (7,5), (9,3) become 7 with albums 3 and 5, and 9 with album
  // 3. An image in no album has no entry.
  IDMapList* pMap = CSqlBuilders::newMap2Vector();
  if (!pMap) return 2;
  for (const vxops::Row& row : rows) {
    if (!CSqlBuilders::addIDtoMapList(pMap, row.Int(0), row.Int(1))) {
      // The half-filled map has no other owner yet, so it is freed here before returning.
      CSqlBuilders::deleteIDtoMapList(pMap);
      return 2;
    }
  }
  p->ulResult = reinterpret_cast<uintptr_t>(pMap);
  return 0;
}

int CAlbumTasks::MoveAlbum(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t, int32_t>>(p);
  if (!p->pDB || !pIn) return 0;
  const int32_t nAlbum = pIn->v1;
  // Opened before the climb, so the parents checked and the update belong to one operation.
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  // The tree must stay a tree: an album never moves below itself or one of
  // its descendants, or the upward walk from it would never reach the top.
  // The climb stops at a parent already seen (a tree damaged elsewhere).
  std::set<int32_t> seen;
  // With 3 below 2 and 2 below 1, moving 1 under 3 climbs 3, 2, 1 and is refused; moving 3 under 1
  // climbs 1, reaches 0 and goes ahead. Testing before reading also catches an album moved
  // directly under itself.
  for (int32_t nParent = pIn->v2; nParent != 0 && seen.insert(nParent).second;) {
    if (nParent == nAlbum) {
      dprintf("[CDBTaskImp][MoveAlbum] refused: album %d would lie below itself", nAlbum);
      // Leaves without `Apply`, so the parent stays as it was; the return value is the same as for
      // a completed move.
      return 0;
    }
    // `nParent` is both the id looked up and the place for the result, so each pass goes up one
    // level. An id without a row ends the climb.
    if (!vxops::ReadFirstInt(p->pDB, L"SELECT Parent FROM Album WHERE id_local = ?", {VxSqlValue(nParent)}, nParent))
      break;
  }
  if (vxops::Write(p->pDB, L"UPDATE Album SET Parent = ? WHERE id_local = ?",
                   {VxSqlValue(pIn->v2), VxSqlValue(nAlbum)}) != S_OK)
    return 1;
  return operation.Apply() == S_OK ? 0 : 1;
}

int CAlbumTasks::GetAlbumInfo(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!p->pDB || !pIn) return 0;
  const vxops::Rows rows =
      vxops::Read(p->pDB, L"SELECT AlbumName,IsAlbumSet FROM Album WHERE id_local = ?", {VxSqlValue(pIn->v1)});
  if (rows.empty()) return 0;
  // Only the low byte of `IsAlbumSet` counts: 1 gives true, 256 gives false.
  return catops::Answer(p, new (std::nothrow) AlbumInfo(pIn->v1, rows[0].Text(0), (rows[0].Int(1) & 0xff) != 0));
}
