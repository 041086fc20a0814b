#include <memory>
#include <new>

#include "catalogue/DBTaskCore.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSupport.h"
#include "catalogue/SmartCollectionTasks.h"
#include "tinydb/VxTinyDB.h"

namespace {

VxSqlValue OptionalText(const std::optional<std::wstring>& text) {
  return text ? VxSqlValue(*text) : VxSqlValue();
}

// The ImageID column of every row read, or null (nothing read, or no memory).
std::vector<int32_t>* ImageIDs(const catops::ReadView& view) {
  if (view.Rows() <= 0) return nullptr;
  auto* pIDs = new (std::nothrow) std::vector<int32_t>();
  if (!pIDs) return nullptr;
  try {
    pIDs->reserve(static_cast<size_t>(view.Rows()));
    for (int32_t row = 0; row < view.Rows(); ++row) pIDs->push_back(view.Int(row, L"ImageID"));
  } catch (const std::bad_alloc&) {
    delete pIDs;
    return nullptr;
  }
  return pIDs;
}

}  // namespace

int CSmartCollectionTasks::CreateSmartCollection(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<SmartCollectionCreateInput>(p);
  // A task queued without its record or catalogue has nothing to read; the
  // same guard opens every task here, so none reads through a null pointer.
  if (!pIn || !p->pDB) return 0;
  const VxSqlArgs texts{VxSqlValue(pIn->v1), VxSqlValue(pIn->v2), VxSqlValue(pIn->v3), VxSqlValue(pIn->v4)};
  // The find and the insert as one: two workers creating the same
  // collection must not both insert it.
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 0;
  catops::ReadView view(p->pDB);
  int32_t nSCID = 0;
  if (view.Read(L"SELECT id_local FROM SmartCollection WHERE Name = ? and Combine = ? and Condition = ? and "
                L"ItemCreateType = ?",
                texts) > 0) {
    nSCID = view.Int(0, L"id_local");
  } else {
    nSCID = CDBTaskCore::getLocalID(p->pDB);
    if (nSCID < 0) return 0;
    VxSqlArgs args{VxSqlValue(nSCID)};
    args.insert(args.end(), texts.begin(), texts.end());
    // A failed insert answers 1, so the script is not handed the id of a
    // collection that was never stored; the write operation takes back the
    // whole step, so the id is not recorded either and is handed out again.
    if (p->pDB->WriteSQLCommand(
            "INSERT INTO SmartCollection (id_local, Name, Combine, Condition, ItemCreateType) VALUES (?,?,?,?,?)",
            args) != S_OK)
      return 1;
    CDBTaskCore::updateLastLocalID(p->pDB, nSCID);
  }
  if (operation.Apply() != S_OK) return 1;
  return catops::Answer(p, new (std::nothrow) vx_tuple<int32_t>(nSCID));
}

int CSmartCollectionTasks::UpdateSmartCollection(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<SmartCollectionUpdateInput>(p);
  if (!pIn || !p->pDB) return 0;
  // A text the script gave as None keeps the stored one: there is no text
  // to write for it, and writing NULL would erase the collection's name or
  // condition. A failed write answers 1 so the script is not told it was
  // stored (the same for every write below).
  if (p->pDB->WriteSQLCommand(
          "UPDATE SmartCollection SET Name = COALESCE(?, Name),Combine = COALESCE(?, Combine),Condition = "
          "COALESCE(?, Condition),ItemCreateType = COALESCE(?, ItemCreateType) WHERE id_local = ?",
          {OptionalText(pIn->v2), OptionalText(pIn->v3), OptionalText(pIn->v4), OptionalText(pIn->v5),
           VxSqlValue(pIn->v1)}) != S_OK)
    return 1;
  return 0;
}

int CSmartCollectionTasks::DeleteSmartCollection(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn || !p->pDB) return 0;
  if (p->pDB->WriteSQLCommand("DELETE FROM SmartCollection WHERE id_local = ?", {VxSqlValue(pIn->v1)}) != S_OK)
    return 1;
  return 0;
}

int CSmartCollectionTasks::GetAllSmartCollection(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  catops::ReadView view(p->pDB);
  const int32_t rows = view.Read(L"SELECT id_local,Name,Combine,Condition,ItemCreateType FROM SmartCollection");
  if (rows <= 0) return 0;
  auto free = [](SmartCollectionList* pList) {
    for (smartCollectionInfo* pInfo : *pList) delete pInfo;
    delete pList;
  };
  std::unique_ptr<SmartCollectionList, decltype(free)> list(new (std::nothrow) SmartCollectionList(), free);
  if (!list) return 2;
  try {
    for (int32_t row = 0; row < rows; ++row) {
      std::unique_ptr<smartCollectionInfo> info(new smartCollectionInfo());
      info->nSCID = view.Int(row, L"id_local");
      info->Name = view.Text(row, L"Name");
      info->Combine = view.Text(row, L"Combine");
      info->Condition = view.Text(row, L"Condition");
      info->ItemCreateType = view.Text(row, L"ItemCreateType");
      list->push_back(info.get());
      info.release();
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return catops::Answer(p, list.release());
}

int CSmartCollectionTasks::AddImagetoSmartCollection(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<SmartCollectionImageInput>(p);
  if (!pIn || !p->pDB) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 0;
  const int32_t nID = CDBTaskCore::getLocalID(p->pDB);
  if (nID < 0) return 0;
  if (p->pDB->WriteSQLCommand("INSERT INTO SmartCollectionImage (id_local, SCID, ImageID) VALUES (?,?,?)",
                              {VxSqlValue(nID), VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK)
    return 1;
  CDBTaskCore::updateLastLocalID(p->pDB, nID);
  return operation.Apply() == S_OK ? 0 : 1;
}

int CSmartCollectionTasks::DeleteImageFromSmartCollection(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<SmartCollectionImageInput>(p);
  if (!pIn || !p->pDB) return 0;
  if (p->pDB->WriteSQLCommand("DELETE FROM SmartCollectionImage WHERE SCID = ? AND ImageID = ?",
                              {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK)
    return 1;
  return 0;
}

int CSmartCollectionTasks::GetImageListBySCID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  if (view.Read(L"SELECT ImageID FROM SmartCollectionImage WHERE SCID = ?", {VxSqlValue(pIn->v1)}) <= 0) return 0;
  return catops::Answer(p, ImageIDs(view));
}

int CSmartCollectionTasks::DoSmartCollectionSearch(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  dprintf("[CDBTaskImp][SMARTCOLLECTION]Do Smart Collection Search Start!");
  auto* pIn = catops::InputOf<SmartCollectionSearchInput>(p);
  if (!pIn || !pIn->v1) return 0;
  const SearchCondition& search = *pIn->v1;
  const std::wstring joiner = search.combine == L"Include" ? L" OR " : L" AND ";
  const std::wstring membership = search.combine == L"Exclude" ? L" NOT IN " : L" IN ";
  std::wstring sql = L"SELECT Image.id_local AS ImageID FROM Image WHERE ";
  VxSqlArgs args;
  for (size_t i = 0; i < search.conditions.size(); ++i) {
    if (i) sql += joiner;
    sql += conditionToSQL(search.conditions[i], membership, args);
  }
  sql += L";";
  catops::ReadView view(p->pDB);
  if (view.Read(sql, args) <= 0) return 0;
  return catops::Answer(p, ImageIDs(view));
}
