// Face tags and face-engine photo ids. Each engine face and each engine
// photo id has one row: the add operations update the row that is there or
// insert one, as one step under the writer lock.
#include "catalogue/FaceTasks.h"

#include <memory>
#include <new>

#include "catalogue/DBTaskCore.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// The list sits behind a pointer inside the tuple, so the tuple and the pointer can each be
// missing; IdsOf turns both cases into null for its callers.
typedef vx_tuple<std::vector<int32_t>*> IdListInput;

// The id list of the input, or null.
const std::vector<int32_t>* IdsOf(DBTaskParam* p) {
  auto* pIn = catops::InputOf<IdListInput>(p);
  return pIn ? pIn->v1 : nullptr;
}

}  // namespace

// The whole map is written as one operation: a refused write returns 1 before Apply, and the rows
// already written in this call are taken back. A missing database or map is not an error and
// returns 0.
int CFaceTasks::AddFaceIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<FaceMap*>>(p);
  if (!p->pDB || !pIn || !pIn->v1) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  // The key is the face id; the pair behind it holds the image id first and the confirmed flag
  // second.
  for (const auto& face : *pIn->v1) {
    const int32_t nConfirmed = face.second.second ? 1 : 0;
    int32_t nAny = 0;
    // The return value tells whether the face has a row; nAny is filled but not used. A face that
    // has one keeps its id_local, and no new id is drawn for it.
    if (vxops::ReadFirstInt(p->pDB, L"SELECT id_local FROM Face WHERE FaceID = ?", {VxSqlValue(face.first)}, nAny)) {
      if (vxops::Write(p->pDB, L"UPDATE Face SET ImageID = ?, Confirmed = ? WHERE FaceID = ?",
                       {VxSqlValue(face.second.first), VxSqlValue(nConfirmed), VxSqlValue(face.first)}) != S_OK)
        return 1;
      continue;
    }
    // A new id is needed just for the insert, and a negative one means that none could be had.
    const int32_t nID = CDBTaskCore::getLocalID(p->pDB);
    if (nID < 0) return 1;
    if (vxops::Write(p->pDB, L"INSERT INTO Face (id_local, FaceID, ImageID, Confirmed) VALUES (?, ?, ?, ?)",
                     {VxSqlValue(nID), VxSqlValue(face.first), VxSqlValue(face.second.first), VxSqlValue(nConfirmed)}) != S_OK)
      return 1;
    // The id is recorded once its row is in; a failed insert has returned before this point.
    CDBTaskCore::updateLastLocalID(p->pDB, nID);
  }
  return operation.Apply() == S_OK ? 0 : 1;
}

// Works like AddFaceIDs, with the photo id as the key and the image id as the value. Sending 7 →
// 40 and later 7 → 41 leaves one row for photo 7, which then names image 41.
int CFaceTasks::AddSelvanPhotoID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<mapObj*>>(p);
  if (!p->pDB || !pIn || !pIn->v1) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  for (const auto& photo : pIn->v1->mapIntKey) {
    int32_t nAny = 0;
    if (vxops::ReadFirstInt(p->pDB, L"SELECT id_local FROM SelvanPhotoIDMapping WHERE SelvanPhotoID = ?",
                            {VxSqlValue(photo.first)}, nAny)) {
      if (vxops::Write(p->pDB, L"UPDATE SelvanPhotoIDMapping SET ImageID = ? WHERE SelvanPhotoID = ?",
                       {VxSqlValue(photo.second), VxSqlValue(photo.first)}) != S_OK)
        return 1;
      continue;
    }
    const int32_t nID = CDBTaskCore::getLocalID(p->pDB);
    if (nID < 0) return 1;
    if (vxops::Write(p->pDB, L"INSERT INTO SelvanPhotoIDMapping (id_local, SelvanPhotoID, ImageID) VALUES (?, ?, ?)",
                     {VxSqlValue(nID), VxSqlValue(photo.first), VxSqlValue(photo.second)}) != S_OK)
      return 1;
    CDBTaskCore::updateLastLocalID(p->pDB, nID);
  }
  return operation.Apply() == S_OK ? 0 : 1;
}

// When no row matches, the call returns 0 and sets no result. The query has no DISTINCT, so an
// image that carries two of the given faces yields two rows.
int CFaceTasks::GetImageListByFaceIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  const std::vector<int32_t>* pIDs = IdsOf(p);
  if (!p->pDB || !pIDs) return 0;
  std::vector<int32_t> images =
      vxops::ReadIds(p->pDB, (std::wstring(L"SELECT ImageID FROM Face WHERE FaceID IN ") + catops::kBoundIds).c_str(),
                     {catops::BoundIds(*pIDs)});
  if (images.empty()) return 0;
  return catops::Answer(p, new (std::nothrow) std::vector<int32_t>(std::move(images)));
}

// The answer is the number itself, not a pointer. A face without a row gives 0, the same as an
// unconfirmed one.
int CFaceTasks::IsFaceConfirmed(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!p->pDB || !pIn) return 0;
  int32_t nConfirmed = 0;
  if (!vxops::ReadFirstInt(p->pDB, L"SELECT Confirmed FROM Face WHERE FaceID = ?", {VxSqlValue(pIn->v1)}, nConfirmed))
    nConfirmed = 0;
  p->ulResult = static_cast<uint32_t>(nConfirmed);
  return 0;
}

// Unlike GetImageListByFaceIDs, this hands over a list even when it is empty. One unconfirmed face
// is enough to list an image, whatever its other faces say.
int CFaceTasks::GetImageIDsOfUnconfirmedFace(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  if (!p->pDB) return 0;
  std::unique_ptr<std::vector<int32_t>> pImages(new (std::nothrow) std::vector<int32_t>());
  if (!pImages) return 2;
  *pImages = vxops::ReadIds(p->pDB, L"SELECT DISTINCT ImageID FROM Face WHERE Confirmed = 0");
  return catops::Answer(p, pImages.release());
}

// A single statement needs no write operation around it. The photo id rows of the images stay;
// ClearFaceTagsByImageIDs removes those too.
int CFaceTasks::ClearFaceTagsByFaceIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  const std::vector<int32_t>* pIDs = IdsOf(p);
  if (!p->pDB || !pIDs) return 0;
  if (vxops::Write(p->pDB, (std::wstring(L"DELETE FROM Face WHERE FaceID IN ") + catops::kBoundIds).c_str(),
                   {catops::BoundIds(*pIDs)}) != S_OK)
    return 1;
  return 0;
}

// Both tables are cleared in one operation, so a failure in the second delete also brings back the
// face rows.
int CFaceTasks::ClearFaceTagsByImageIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  const std::vector<int32_t>* pIDs = IdsOf(p);
  if (!p->pDB || !pIDs) return 0;
  // Built once and bound to both deletes, so they work on the same ids.
  const VxSqlValue ids = catops::BoundIds(*pIDs);
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  if (vxops::Write(p->pDB, (std::wstring(L"DELETE FROM Face WHERE ImageID IN ") + catops::kBoundIds).c_str(), {ids}) !=
      S_OK)
    return 1;
  if (vxops::Write(p->pDB,
                   (std::wstring(L"DELETE FROM SelvanPhotoIDMapping WHERE ImageID IN ") + catops::kBoundIds).c_str(),
                   {ids}) != S_OK)
    return 1;
  return operation.Apply() == S_OK ? 0 : 1;
}

int CFaceTasks::ClearAllFaceTag(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  if (!p->pDB) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 1;
  if (vxops::Write(p->pDB, L"DELETE FROM Face") != S_OK)
    return 1;
  if (vxops::Write(p->pDB, L"DELETE FROM SelvanPhotoIDMapping") != S_OK)
    return 1;
  return operation.Apply() == S_OK ? 0 : 1;
}

// The answer is keyed by photo id, the reverse of the column order read: a row with image 40 and
// photo 7 becomes 7 → 40. An image may therefore appear under several photo ids.
int CFaceTasks::GetSlvPhotoIDListByImageIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  const std::vector<int32_t>* pIDs = IdsOf(p);
  if (!p->pDB || !pIDs) return 0;
  const vxops::Rows rows = vxops::Read(
      p->pDB,
      (std::wstring(L"SELECT ImageID, SelvanPhotoID FROM SelvanPhotoIDMapping WHERE ImageID IN ") + catops::kBoundIds)
          .c_str(),
      {catops::BoundIds(*pIDs)});
  if (rows.empty()) return 0;
  std::unique_ptr<PhotoIDMap> pMap(new (std::nothrow) PhotoIDMap());
  if (!pMap) return 2;
  // Filling the map can run out of memory; pMap still owns it then and frees it on the way out.
  try {
    // The first row of a photo id wins.
    for (const vxops::Row& row : rows) pMap->emplace(row.Int(1), row.Int(0));
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return catops::Answer(p, pMap.release());
}
