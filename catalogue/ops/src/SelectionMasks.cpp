/*
 * Stores, reads and deletes selection strokes, selection masks and final mask contours in the
 * SelectionMask and SelectionMaskFinalContour tables. A task turns its unsigned long into a
 * DBTaskParam, takes the typed input from it, runs SQL with bound values and leaves its answer in
 * ulResult. Inserts and updates run their existence test and their writes inside one
 * CVxWriteOperation and count as done only after Apply(), while the deletes are single statements.
 * Reads turn database rows into heap records before the rows are freed. A return of 1 means a
 * refused write and 2 a result map that could not be allocated; 0 also covers missing input and
 * nothing found.
 */
#include "catalogue/StrokeTasks.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "catalogue/DBTaskCore.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

// The callers here treat the buffer put into pData as their own and release it with delete[].
void TakeBlob(const columnData& col, unsigned char*& pData, int32_t& nLength);

namespace {

// Gives a blob without data a non-null address; the length passed along with it is 0.
const unsigned char kEmpty = 0;

// The first `nLength` bytes of the entry (an absent entry has none). A
// length beyond what the entry holds would read past its buffer: the bytes
// past it are zero bytes, and a negative length stores an empty blob.
std::string EntryBytes(const mapObj& m, const char* szBytes, const char* szLength) {
  auto bytes = m.mapString.find(szBytes);
  std::string data = bytes == m.mapString.end() ? std::string() : bytes->second;
  const int32_t nLength = mapOp::getInt(m, szLength);
  // A 4-byte entry with length 6 becomes its 4 bytes plus two zero bytes, with length 2 its first
  // two bytes, and with length -1 an empty string.
  data.resize(nLength > 0 ? static_cast<size_t>(nLength) : 0, '\0');
  return data;
}

// The value is built from the string's own buffer, so callers keep the string in a local that
// outlives the write.
VxSqlValue BlobOf(const std::string& data) {
  return VxSqlValue::Blob(data.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int64_t>(data.size()));
}

VxSqlValue BlobOf(const BlobArg& blob) {
  // A null pointer wins over the length: null with nLength 10 still stores zero bytes, as does a
  // valid pointer with a negative length.
  return VxSqlValue::Blob(blob.pData ? blob.pData : &kEmpty, blob.pData && blob.nLength > 0 ? blob.nLength : 0);
}

// Common body of both insert tasks. The new row's id reaches ulResult only at the very end, so a
// return of 0 with ulResult untouched means that no row was added.
int InsertStep(DBTaskParam* p, bool bWithMask) {
  auto* pIn = catops::InputOf<SelectionInsertInput>(p);
  if (!pIn || !pIn->v2 || !p->pDB) return 0;
  const mapObj& m = *pIn->v2;
  const int32_t nMask = mapOp::getInt(m, "MaskID");
  const int32_t nGeneration = mapOp::getInt(m, "IncrementalID");
  const int32_t nStep = mapOp::getInt(m, "StrokeStep");
  // Opened before the duplicate test so that the test, the new id and the writes belong to one
  // operation. The returns further up from Apply() leave it unapplied.
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 0;
  // Image, mask, generation and step together identify a stroke. Inserting the same four again
  // keeps the stored row and returns 0 without an id.
  if (CDBTaskCore::isAlreadyExist(p->pDB, L"SelectionMask",
                                  L"ImageID = ? AND MaskID = ? AND IncrementalID = ? AND StrokeStep = ?",
                                  {VxSqlValue(pIn->v1), VxSqlValue(nMask), VxSqlValue(nGeneration), VxSqlValue(nStep)}))
    return 0;
  const int32_t nID = CDBTaskCore::getLocalID(p->pDB);
  const std::string stroke = EntryBytes(m, "SelectionStroke", "SelectionStrokeLength");
  if (p->pDB->WriteSQLCommand(L"INSERT INTO SelectionMask(id_local,ImageID,MaskID,IncrementalID,StrokeStep,ReferenceID,"
                              L"RefOffset,SelectionStroke) values (?, ?, ?, ?, ?, ?, ?, ?)",
                              {VxSqlValue(nID), VxSqlValue(pIn->v1), VxSqlValue(nMask), VxSqlValue(nGeneration),
                               VxSqlValue(nStep), VxSqlValue(mapOp::getInt(m, "ReferenceID")),
                               VxSqlValue(mapOp::getInt(m, "RefOffset")), BlobOf(stroke)}) != S_OK)
    return 1;  // not stored: no selection id is answered for a row that is not there
  // The mask goes into the row just inserted, found by its new id. If this second write is
  // refused, Apply() is not reached, so the stroke is not answered as stored without its mask.
  if (bWithMask) {
    const std::string mask = EntryBytes(m, "SelectionMask", "SelectionMaskLength");
    if (p->pDB->WriteSQLCommand(L"UPDATE SelectionMask SET SelectionMask = ? WHERE id_local = ?",
                                {BlobOf(mask), VxSqlValue(nID)}) != S_OK)
      return 1;
  }
  // The id is recorded as used after the writes have succeeded but before Apply(), inside the same
  // operation as the row that carries it.
  CDBTaskCore::updateLastLocalID(p->pDB, nID);
  if (operation.Apply() != S_OK) return 1;
  // Widening through int64_t keeps the sign before the value becomes unsigned.
  p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(nID));
  return 0;
}

// Rows into records keyed by their id_local; a record that cannot be made
// drops its row, or with `bStopShort` ends the list there.
void FillMaskMap(SelectionMaskMap* pMap, rowData* pRows, int32_t nRows, const char* szLog, bool bStopShort) {
  // With zero or negative nRows the loop does not run, so pRows may then be null.
  for (int32_t r = 0; r < nRows; ++r) {
    auto* pInfo = new (std::nothrow) SelectionMaskInfo();
    if (!pInfo) {
      if (bStopShort) break;
      continue;
    }
    // Key 0 stands for a row whose id_local is absent or not of integer type; a second such row
    // replaces the first one in the map.
    int32_t nKey = 0;
    for (int c = 0; c < pRows[r].nColumnCount; ++c) {
      const columnData& col = pRows[r].pColumns[c];
      dprintf("[CDBTaskImp][%s] ColumnName: %s", szLog, col.szColumnName);
      dprintf("[CDBTaskImp][%s] vt: %d", szLog, col.vt);
      if (!std::strcmp(col.szColumnName, "id_local"))
        nKey = col.vt == 1 ? col.nValue : 0;
      else
        CStrokeTasks::fillSelectionMaskInfo(pInfo, pRows[r].pColumns, c);
    }
    // Making a new map slot can throw. Until the slot is assigned the map does not own pInfo, so
    // the handler has to free it.
    try {
      SelectionMaskInfo*& pSlot = (*pMap)[nKey];
      // A new slot holds null, which the free function accepts. For a repeated id this releases
      // the earlier record, which the assignment would otherwise leak.
      FreeSelectionMaskInfo(pSlot);
      pSlot = pInfo;
    } catch (const std::bad_alloc&) {
      FreeSelectionMaskInfo(pInfo);
    }
  }
}

// Both updates: the row must exist, tested and written in one step.
int UpdateExisting(DBTaskParam* p, int32_t nSelection, const wchar_t* wzSQL, const VxSqlArgs& args) {
  if (!p->pDB) return 0;
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 0;
  // A missing row is told through ulResult, with return value 0, so callers must not take it for a
  // write error. A successful update leaves ulResult as it was.
  if (!CDBTaskCore::isAlreadyExist(p->pDB, L"SelectionMask", L"id_local = ?", {VxSqlValue(nSelection)})) {
    p->ulResult = kSelectionNotFound;
    return 0;
  }
  if (p->pDB->WriteSQLCommand(wzSQL, args) != S_OK)
    return 1;  // not stored: the script must not hear that the row was updated
  return operation.Apply() == S_OK ? 0 : 1;
}

}  // namespace

void FreeSelectionMaskInfo(SelectionMaskInfo* pInfo) {
  if (!pInfo) return;
  delete[] pInfo->pSelectionStroke;
  delete[] pInfo->pSelectionMask;
  delete pInfo;
}

// The map holds raw pointers that its destructor would not free, so the records go first.
void FreeSelectionMaskMap(SelectionMaskMap* pMap) {
  if (!pMap) return;
  for (auto& entry : *pMap) FreeSelectionMaskInfo(entry.second);
  delete pMap;
}

void FreeContourRecord(ContourRecord* pRecord) {
  if (!pRecord) return;
  delete[] pRecord->v1;
  delete pRecord;
}

// Copies one column into the record and is called once per column. Unknown names are ignored, and
// a number column whose type tag is not 1 is stored as 0.
void CStrokeTasks::fillSelectionMaskInfo(SelectionMaskInfo* pInfo, const columnData* pColumns, const int& nIndex) {
  if (!pInfo || !pColumns) return;
  const columnData& col = pColumns[nIndex];
  const char* name = col.szColumnName;
  const int32_t nValue = col.vt == 1 ? col.nValue : 0;
  if (!std::strcmp(name, "ImageID")) {
    pInfo->ImageID = nValue;
  } else if (!std::strcmp(name, "MaskID")) {
    pInfo->MaskID = nValue;
  } else if (!std::strcmp(name, "IncrementalID")) {
    pInfo->IncrementalID = nValue;
  } else if (!std::strcmp(name, "StrokeStep")) {
    pInfo->StrokeStep = nValue;
  } else if (!std::strcmp(name, "ReferenceID")) {
    pInfo->ReferenceID = nValue;
  } else if (!std::strcmp(name, "RefOffset")) {
    pInfo->RefOffset = nValue;
  } else if (!std::strcmp(name, "SelectionStroke")) {
    // Frees the buffer of an earlier call for the same column, so the pointer must be null or
    // owned by the record on entry.
    delete[] pInfo->pSelectionStroke;
    TakeBlob(col, pInfo->pSelectionStroke, pInfo->nSelectionStrokeLength);
  } else if (!std::strcmp(name, "SelectionMask")) {
    delete[] pInfo->pSelectionMask;
    TakeBlob(col, pInfo->pSelectionMask, pInfo->nSelectionMaskLength);
  }
}

int CStrokeTasks::InsertSelectionStroke(unsigned long ulParam) { return InsertStep(catops::ParamOf(ulParam), false); }

int CStrokeTasks::InsertSelectionMask(unsigned long ulParam) { return InsertStep(catops::ParamOf(ulParam), true); }

int CStrokeTasks::UpdateSelectionMask(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<SelectionMaskUpdateInput>(p);
  if (!pIn) return 0;
  // The arguments follow the order of the question marks: first the blob, then the id.
  return UpdateExisting(p, pIn->v1, L"UPDATE SelectionMask SET SelectionMask = ? WHERE id_local = ?",
                        {BlobOf(pIn->v2), VxSqlValue(pIn->v1)});
}

int CStrokeTasks::UpdateReferenceIDBySelectID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TwoIntInput>(p);
  if (!pIn) return 0;
  return UpdateExisting(p, pIn->v1, L"UPDATE SelectionMask SET ReferenceID = ? WHERE id_local = ?",
                        {VxSqlValue(pIn->v2), VxSqlValue(pIn->v1)});
}

// Answers the strokes that led up to a selection: the rows with the same image, mask and
// generation whose id is not above the given one. If ids 5, 8 and 11 share all three, asking for 8
// gives 5 and 8.
int CStrokeTasks::GetStrokeListBySelectionID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  if (view.Read(L"SELECT id_local,ImageID,MaskID,IncrementalID FROM SelectionMask WHERE id_local = ?",
                {VxSqlValue(pIn->v1)}) <= 0)
    return 0;
  // Copied out of the first result before the view is read again. Both later queries use this
  // list, so their placeholders must keep the order id, image, mask, generation.
  const VxSqlArgs args{VxSqlValue(pIn->v1), VxSqlValue(view.Int(0, L"ImageID")), VxSqlValue(view.Int(0, L"MaskID")),
                       VxSqlValue(view.Int(0, L"IncrementalID"))};
  auto* pMap = new (std::nothrow) SelectionMaskMap();
  if (!pMap) return 2;
  // Counts with the same WHERE clause as the blob query below, which receives the count; a change
  // to one condition belongs in both.
  const int32_t nCount = view.Read(L"SELECT id_local FROM SelectionMask WHERE id_local <= ? AND ImageID = ? AND "
                                   L"MaskID = ? AND IncrementalID = ?",
                                   args);
  rowData* pRows = nullptr;
  const int32_t nRows = readBlobRows(p->pDB,
                                     L"SELECT id_local,SelectionStroke FROM SelectionMask WHERE id_local <= ? AND "
                                     L"ImageID = ? AND MaskID = ? AND IncrementalID = ?",
                                     args, nCount, pRows);
  dprintf("[CDBTaskImp][GetStrokeListBySelectionIDs] The number of row is %d", nRows);
  // With true, the list ends at the first record that cannot be allocated instead of leaving a gap
  // between strokes.
  FillMaskMap(pMap, pRows, nRows, "GetStrokeListBySelectionIDs", true);
  CDBTaskCore::freeRowData(pRows, nRows);
  return catops::Answer(p, pMap);
}

// Follows a single link: if selection 12 has ReferenceID 9, the answer is row 9, even when that
// row refers to another one.
int CStrokeTasks::GetReferenceMaskBySelectionID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  if (view.Read(L"SELECT ReferenceID FROM SelectionMask WHERE id_local = ?", {VxSqlValue(pIn->v1)}) <= 0) return 0;
  const int32_t nReference = view.Int(0, L"ReferenceID");
  // Zero or a negative number counts as no reference, and ulResult stays untouched.
  if (nReference <= 0) return 0;
  rowData* pRows = nullptr;
  const int32_t nRows =
      readBlobRows(p->pDB, L"SELECT * FROM SelectionMask WHERE id_local = ?", {VxSqlValue(nReference)}, 1, pRows);
  auto* pInfo = new (std::nothrow) SelectionMaskInfo();
  // If the referenced row is not found, the answer is still a record, with no column copied into
  // it; this differs from a selection without a reference, which gets no record.
  if (pInfo && nRows > 0) {
    for (int c = 0; c < pRows[0].nColumnCount; ++c)
      if (std::strcmp(pRows[0].pColumns[c].szColumnName, "id_local")) fillSelectionMaskInfo(pInfo, pRows[0].pColumns, c);
  }
  CDBTaskCore::freeRowData(pRows, nRows);
  if (pInfo) p->ulResult = reinterpret_cast<uintptr_t>(pInfo);
  return 0;
}

int CStrokeTasks::GetSelectionMaskBySelectionIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<IDTextIntInput>(p);
  if (!pIn) return 0;
  rowData* pRows = nullptr;
  // Text that is not an id list never reaches the database; it counts as zero rows and the task
  // goes on with an empty map.
  const int32_t nRows =
      catops::IsIdList(pIn->v1)
          ? readBlobRows(p->pDB,
                         (std::wstring(L"SELECT * FROM SelectionMask WHERE id_local IN ") + catops::kBoundIds).c_str(),
                         {catops::BoundIds(pIn->v1)}, pIn->v2, pRows)
          : 0;
  dprintf("[CDBTaskImp][GetSelectionMaskBySelectionIDs] The number of row is %d", nRows);
  auto* pMap = new (std::nothrow) SelectionMaskMap();
  // The rows are already read at this point, so this early return has to free them as well.
  if (!pMap) {
    CDBTaskCore::freeRowData(pRows, nRows);
    return 2;
  }
  // With false, a failed allocation drops just that row, and the other requested masks are still
  // collected.
  FillMaskMap(pMap, pRows, nRows, "GetSelectionMaskBySelectionIDs", false);
  CDBTaskCore::freeRowData(pRows, nRows);
  return catops::Answer(p, pMap);
}

// Ids without a row do not make the statement fail, so a return of 0 does not prove that anything
// was deleted.
int CStrokeTasks::DeleteSelectionMask(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  if (!pIn || !p->pDB || !catops::IsIdList(pIn->v1)) return 0;
  if (p->pDB->WriteSQLCommand((std::wstring(L"DELETE FROM SelectionMask WHERE id_local IN ") + catops::kBoundIds).c_str(),
                              {catops::BoundIds(pIn->v1)}) != S_OK)
    return 1;  // the masks are still stored: the delete is not answered as done
  return 0;
}

int CStrokeTasks::GetMaxIncrementalIDByMaskID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TwoIntInput>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  // MAX without GROUP BY yields one row even when nothing matches, so a positive result does not
  // prove that the mask has rows. The column has no alias and is looked up by the expression's
  // text, so both strings must change together.
  if (view.Read(L"SELECT MAX(IncrementalID) FROM SelectionMask WHERE ImageID = ? AND MaskID = ?",
                {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}) > 0)
    p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(view.Int(0, L"MAX(IncrementalID)")));
  return 0;
}

// Keeps one contour per image and mask by choosing UPDATE or INSERT after an existence test, and
// answers which of the two was done.
int CStrokeTasks::InsertMaskContour(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<MaskContourInput>(p);
  if (!pIn || !p->pDB) return 0;
  // Serves the existence test only; the UPDATE binds the contour ahead of the two ids and needs
  // its own list.
  const VxSqlArgs pair{VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)};
  // A refused write answers 1 and no text: "Insert" or "Update" would tell
  // the script that a contour is stored that is not.
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 0;
  const wchar_t* wzAction;
  if (CDBTaskCore::isAlreadyExist(p->pDB, L"SelectionMaskFinalContour", L"ImageID = ? AND MaskID = ?", pair)) {
    if (p->pDB->WriteSQLCommand(
            L"UPDATE SelectionMaskFinalContour SET MaskContour = ? WHERE ImageID = ? AND MaskID = ?",
            {BlobOf(pIn->v3), VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK)
      return 1;
    wzAction = L"Update";
  } else {
    // A new id is needed in this branch alone, since an update keeps the row's id_local.
    const int32_t nID = CDBTaskCore::getLocalID(p->pDB);
    if (p->pDB->WriteSQLCommand(L"INSERT INTO SelectionMaskFinalContour(id_local,ImageID,MaskID,MaskContour) values "
                                L"(?, ?, ?, ?)",
                                {VxSqlValue(nID), VxSqlValue(pIn->v1), VxSqlValue(pIn->v2), BlobOf(pIn->v3)}) != S_OK)
      return 1;
    CDBTaskCore::updateLastLocalID(p->pDB, nID);
    wzAction = L"Insert";
  }
  if (operation.Apply() != S_OK) return 1;
  // Built after Apply(), so the text describes a finished write. If this allocation fails, the
  // contour is stored but ulResult stays untouched.
  auto* pResult = new (std::nothrow) ContourStoreResult(std::wstring(wzAction));
  if (pResult) p->ulResult = reinterpret_cast<uintptr_t>(pResult);
  return 0;
}

int CStrokeTasks::GetMaskContour(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TwoIntInput>(p);
  if (!pIn) return 0;
  rowData* pRows = nullptr;
  const int32_t nRows =
      readBlobRows(p->pDB, L"SELECT MaskContour FROM SelectionMaskFinalContour WHERE ImageID = ? AND MaskID = ?",
                   {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}, 1, pRows);
  // The contour is taken only from a column with type tag 4. A missing row or a value of another
  // type returns 0 without a record.
  if (nRows > 0 && pRows[0].nColumnCount > 0 && !std::strcmp(pRows[0].pColumns[0].szColumnName, "MaskContour") &&
      pRows[0].pColumns[0].vt == 4) {
    unsigned char* pData = nullptr;
    int32_t nLength = 0;
    TakeBlob(pRows[0].pColumns[0], pData, nLength);
    auto* pRecord = new (std::nothrow) ContourRecord(pData, nLength);
    // The record takes over pData, which FreeContourRecord later releases; without a record the
    // buffer has no owner and is freed here.
    if (pRecord)
      p->ulResult = reinterpret_cast<uintptr_t>(pRecord);
    else
      delete[] pData;
  }
  CDBTaskCore::freeRowData(pRows, nRows);
  return 0;
}

// Deleting a contour that is not stored also returns 0, as does missing input or a missing
// database.
int CStrokeTasks::DeleteMaskContour(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TwoIntInput>(p);
  if (pIn && p->pDB &&
      p->pDB->WriteSQLCommand(L"DELETE FROM SelectionMaskFinalContour WHERE ImageID = ? AND MaskID = ?",
                              {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK)
    return 1;  // the contour is still stored: the delete is not answered as done
  return 0;
}
