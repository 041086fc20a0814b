#include "catalogue/ImageListTasks.h"

#include <new>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskCore.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// Takes an id, runs the insert with it first among `args`, stores the id,
// all as one step with respect to other workers taking ids.
void InsertWithNewID(IVxTinyDB* pDB, const char* szInsert, VxSqlArgs args, const char* szDeleteFirst = nullptr) {
  if (!pDB) return;
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return;
  const int32_t nID = CDBTaskCore::getLocalID(pDB);
  if (nID < 0) return;
  if (szDeleteFirst) pDB->WriteSQLCommand(szDeleteFirst, {args[0]});
  args.insert(args.begin(), VxSqlValue(nID));
  pDB->WriteSQLCommand(szInsert, args);
  CDBTaskCore::updateLastLocalID(pDB, nID);
  operation.Apply();
}

int ReadList(unsigned long ulParam, const wchar_t* wzSelect) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  catops::ReadView view(p->pDB);
  const int32_t rows = view.Read(wzSelect);
  if (rows <= 0) return 0;
  auto* pIDs = new (std::nothrow) std::vector<int32_t>();
  if (!pIDs) return 2;
  try {
    for (int32_t row = 0; row < rows; ++row) pIDs->push_back(view.Int(row, L"ImageID"));
  } catch (const std::bad_alloc&) {
    delete pIDs;
    return 2;
  }
  return catops::Answer(p, pIDs);
}

int WriteForImage(unsigned long ulParam, const char* szSQL) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (pIn && p->pDB) p->pDB->WriteSQLCommand(szSQL, {VxSqlValue(pIn->v1)});
  return 0;
}

int WriteAll(unsigned long ulParam, const char* szSQL) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  if (p->pDB) p->pDB->WriteSQLCommand(szSQL, VxSqlArgs());
  return 0;
}

}  // namespace

int CImageListTasks::AddPreviousImportImage(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (pIn) InsertWithNewID(p->pDB, "INSERT INTO PreviousImport (id_local, ImageID) VALUES (?,?)", {VxSqlValue(pIn->v1)});
  return 0;
}

int CImageListTasks::GetAllPreviousImport(unsigned long ulParam) {
  return ReadList(ulParam, L"SELECT ImageID FROM PreviousImport");
}

int CImageListTasks::CleanPreviousImport(unsigned long ulParam) {
  return WriteAll(ulParam, "DELETE FROM PreviousImport");
}

int CImageListTasks::RemovePreviousImportImage(unsigned long ulParam) {
  return WriteForImage(ulParam, "DELETE FROM PreviousImport WHERE ImageID = ?");
}

int CImageListTasks::AddRecentEditedImage(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t, std::wstring>>(p);
  if (pIn)
    InsertWithNewID(p->pDB, "INSERT INTO RecentEdited (id_local, ImageID, ModifiedTime) VALUES (?,?,?)",
                    {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}, "DELETE FROM RecentEdited WHERE ImageID = ?");
  return 0;
}

int CImageListTasks::GetAllRecentEdited(unsigned long ulParam) {
  return ReadList(ulParam, L"SELECT ImageID FROM RecentEdited ORDER BY ModifiedTime DESC");
}

int CImageListTasks::RemoveRecentEditedImage(unsigned long ulParam) {
  return WriteForImage(ulParam, "DELETE FROM RecentEdited WHERE ImageID = ?");
}

int CImageListTasks::AddImagesToMissingPhoto(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::vector<int32_t>*>>(p);
  if (!pIn || !pIn->v1) return 0;
  for (int32_t id : *pIn->v1)
    InsertWithNewID(p->pDB, "INSERT INTO MissingPhoto (id_local, ImageID) VALUES (?,?)", {VxSqlValue(id)});
  return 0;
}

int CImageListTasks::GetAllMissingPhotos(unsigned long ulParam) {
  return ReadList(ulParam, L"SELECT ImageID FROM MissingPhoto");
}

int CImageListTasks::CleanMissingPhotos(unsigned long ulParam) { return WriteAll(ulParam, "DELETE FROM MissingPhoto"); }

int CImageListTasks::RemoveMissingPhotoImage(unsigned long ulParam) {
  return WriteForImage(ulParam, "DELETE FROM MissingPhoto WHERE ImageID = ?");
}
