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
// all as one step with respect to other workers taking ids. A list that
// holds an image once (`wzOnceIn`) and holds it already keeps it: the id is
// taken all the same and nothing is written. The insert would fail on the
// unique ImageID, and a failed write is answered as a failure (false, so
// the script hears 0) while the image is in the list as asked. False when
// the row could not be written (nothing of the step is kept, so the script
// is not told a row was stored that is not).
bool InsertWithNewID(IVxTinyDB* pDB, const char* szInsert, VxSqlArgs args, const char* szDeleteFirst = nullptr,
                     const wchar_t* wzOnceIn = nullptr) {
  if (!pDB) return false;  // a task without its catalogue: nothing to write through
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return false;
  const int32_t nID = CDBTaskCore::getLocalID(pDB);
  if (nID < 0) return false;
  if (wzOnceIn && CDBTaskCore::isAlreadyExist(pDB, wzOnceIn, L"ImageID = ?", {args[0]})) {
    CDBTaskCore::updateLastLocalID(pDB, nID);
    return operation.Apply() == S_OK;
  }
  if (szDeleteFirst && pDB->WriteSQLCommand(szDeleteFirst, {args[0]}) != S_OK) return false;
  args.insert(args.begin(), VxSqlValue(nID));
  if (pDB->WriteSQLCommand(szInsert, args) != S_OK) return false;
  CDBTaskCore::updateLastLocalID(pDB, nID);
  return operation.Apply() == S_OK;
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
  if (pIn && p->pDB && p->pDB->WriteSQLCommand(szSQL, {VxSqlValue(pIn->v1)}) != S_OK) return 1;
  return 0;
}

int WriteAll(unsigned long ulParam, const char* szSQL) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  if (p->pDB && p->pDB->WriteSQLCommand(szSQL, VxSqlArgs()) != S_OK) return 1;
  return 0;
}

}  // namespace

int CImageListTasks::AddPreviousImportImage(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (pIn && !InsertWithNewID(p->pDB, "INSERT INTO PreviousImport (id_local, ImageID) VALUES (?,?)",
                              {VxSqlValue(pIn->v1)}, nullptr, L"PreviousImport"))
    return 1;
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
  if (pIn && !InsertWithNewID(p->pDB, "INSERT INTO RecentEdited (id_local, ImageID, ModifiedTime) VALUES (?,?,?)",
                              {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}, "DELETE FROM RecentEdited WHERE ImageID = ?"))
    return 1;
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
  int nCode = 0;
  for (int32_t id : *pIn->v1)
    if (!InsertWithNewID(p->pDB, "INSERT INTO MissingPhoto (id_local, ImageID) VALUES (?,?)", {VxSqlValue(id)},
                         nullptr, L"MissingPhoto"))
      nCode = 1;
  return nCode;
}

int CImageListTasks::GetAllMissingPhotos(unsigned long ulParam) {
  return ReadList(ulParam, L"SELECT ImageID FROM MissingPhoto");
}

int CImageListTasks::CleanMissingPhotos(unsigned long ulParam) { return WriteAll(ulParam, "DELETE FROM MissingPhoto"); }

int CImageListTasks::RemoveMissingPhotoImage(unsigned long ulParam) {
  return WriteForImage(ulParam, "DELETE FROM MissingPhoto WHERE ImageID = ?");
}
