/*
 * Stores, reads and removes thumbnails with their JPEG bytes in the Thumbnail table, and
 * descriptions without bytes in ThumbnailMetadata. Writes try an UPDATE first and insert when no
 * row was changed, inside one write operation per image. Both read operations share the callback
 * ReadThumbnailRow, which ThumbnailRows steers and which fills a map from ImageID to
 * ThumbnailInfo. That map owns its entries and their byte arrays through raw pointers, so it has
 * to be released with deleteThumbnailInfoMap. The operations return 1 for a failed write and 2
 * when memory runs out.
 */
#include "catalogue/ThumbnailTasks.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/DBTaskCore.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// NULL and text that does not start with a number read as 0; a real value loses its fraction, so
// "12.5" gives 12.
int32_t CellInt(const VxSqlCell& cell) {
  if (!cell.text) return 0;
  return static_cast<int32_t>(std::strtol(cell.text, nullptr, 10));
}

std::wstring CellText(const VxSqlCell& cell) {
  std::wstring text;
  // A blob is not decoded as text and gives an empty string, as NULL does.
  if (cell.text && cell.type != 4) VxUtf8ToWide(cell.text, static_cast<size_t>(cell.bytes), text);
  return text;
}

// Stores one thumbnail: the image's rows are replaced whatever their
// quality, or one is inserted. The look-up and the write are one step for
// other workers, so an image never gets a second row. False when it could
// not be stored, and the operation answers 1: the script must not hear that
// a thumbnail is stored that is not (the same for the descriptions below).
bool StoreThumbnail(IVxTinyDB* pDB, int32_t nImageID, const ThumbnailInfo& info) {
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return false;
  // Without a data pointer the blob's size is forced to 0, whatever nJpegSize says; the JpegSize
  // column still gets nJpegSize.
  const VxSqlValue bytes = VxSqlValue::Blob(info.pJpegRawData, info.pJpegRawData ? info.nJpegSize : 0);
  int64_t nChanged = 0;
  if (pDB->WriteSQLCommand(
          "UPDATE Thumbnail SET JpegSize = ?, Color = ?, Width = ?, Height = ?, Quality = ?, JpegRawData = ? "
          "WHERE ImageID = ?",
          {VxSqlValue(info.nJpegSize), VxSqlValue(info.wstrColor), VxSqlValue(info.nWidth), VxSqlValue(info.nHeight),
           VxSqlValue(info.wstrQuality), bytes, VxSqlValue(nImageID)},
          &nChanged) != S_OK)
    return false;
  // No changed row means the image has no row yet. An image that has one takes the UPDATE path
  // even if the quality differs, so storing "low" over "high" replaces it instead of adding a row.
  if (nChanged == 0 &&
      pDB->WriteSQLCommand(
          "INSERT INTO Thumbnail(JpegSize,ImageID,Color,Width,Height,Quality,JpegRawData) values (?,?,?,?,?,?,?)",
          {VxSqlValue(info.nJpegSize), VxSqlValue(nImageID), VxSqlValue(info.wstrColor), VxSqlValue(info.nWidth),
           VxSqlValue(info.nHeight), VxSqlValue(info.wstrQuality), bytes}) != S_OK)
    return false;
  return operation.Apply() == S_OK;
}

// Follows the same update-then-insert pattern as StoreThumbnail. Six keys are read from the map
// and the others are ignored; the UPDATE rewrites all six columns, so the map describes the full
// row and not a partial change.
bool StoreDescription(IVxTinyDB* pDB, int32_t nImageID, const mapObj& values) {
  CVxWriteOperation operation(pDB);
  if (operation.status() != S_OK) return false;
  const std::wstring color = mapOp::getStr(values, "Color");
  const std::wstring quality = mapOp::getStr(values, "Quality");
  const int32_t nWidth = mapOp::getInt(values, "Width"), nHeight = mapOp::getInt(values, "Height");
  const int32_t nX = mapOp::getInt(values, "XPos"), nY = mapOp::getInt(values, "YPos");
  int64_t nChanged = 0;
  if (pDB->WriteSQLCommand(
          "UPDATE ThumbnailMetadata SET Color = ?, Width = ?, Height = ?, Quality = ?, XPos = ?, YPos = ? "
          "WHERE ImageID = ?",
          {VxSqlValue(color), VxSqlValue(nWidth), VxSqlValue(nHeight), VxSqlValue(quality), VxSqlValue(nX),
           VxSqlValue(nY), VxSqlValue(nImageID)},
          &nChanged) != S_OK)
    return false;
  if (nChanged == 0 &&
      pDB->WriteSQLCommand(
          "INSERT INTO ThumbnailMetadata(ImageID,Color,Width,Height,Quality,XPos,YPos) values (?,?,?,?,?,?,?)",
          {VxSqlValue(nImageID), VxSqlValue(color), VxSqlValue(nWidth), VxSqlValue(nHeight), VxSqlValue(quality),
           VxSqlValue(nX), VxSqlValue(nY)}) != S_OK)
    return false;
  return operation.Apply() == S_OK;
}

// The read operations set the first three fields by position. The two flags are both bool, so
// swapping them would still compile and silently exchange their meaning.
struct ThumbnailRows {
  ThumbnailInfoMap* pMap;
  // Decides which row wins when an image has several: the first one read if true, the last one if
  // false.
  bool bKeepFirst;
  // When false, a JpegRawData column is skipped.
  bool bWithBytes;
  bool bShort = false;    // memory ran out
  bool bLogColumns = false;  // keep each column's name and value kind
  int32_t nLimit = -1;       // rows taken at most; -1 for no limit
  int32_t nRead = 0;         // rows taken
  // The columns of the rows taken, in order: their debug lines come after
  // the line with the row count, which is known only once every row is read.
  std::vector<std::pair<std::string, int>> columns{};
};

// The value kind a column copy of the blob reader carries: 1 integer, 4
// bytes, 3 text (NULL and real values included).
int ValueKind(const VxSqlCell& cell) { return cell.type == 4 ? 4 : cell.type == 1 ? 1 : 3; }

// Runs once per result row. Columns are matched by name, so their order in the SELECT does not
// matter and unknown ones are ignored.
void ReadThumbnailRow(void* pContext, int nColumns, const VxSqlCell* pCells) {
  auto* pRows = static_cast<ThumbnailRows*>(pContext);
  if (pRows->bShort || (pRows->nLimit >= 0 && pRows->nRead >= pRows->nLimit)) return;
  // Counted before the allocation, so a row dropped for lack of memory still uses up a place under
  // nLimit.
  ++pRows->nRead;
  std::unique_ptr<ThumbnailInfo> pInfo(new (std::nothrow) ThumbnailInfo());
  if (!pInfo) return;  // this row is dropped
  // Stays 0 if the result has no ImageID column, and the row is then filed under key 0.
  int32_t nImageID = 0;
  try {
    for (int i = 0; i < nColumns; ++i) {
      const VxSqlCell& cell = pCells[i];
      const std::string name = cell.name ? cell.name : "";
      if (pRows->bLogColumns) pRows->columns.emplace_back(name, ValueKind(cell));
      if (name == "ImageID") nImageID = CellInt(cell);
      else if (name == "Color") pInfo->wstrColor = CellText(cell);
      else if (name == "Width") pInfo->nWidth = CellInt(cell);
      else if (name == "Height") pInfo->nHeight = CellInt(cell);
      else if (name == "Quality") pInfo->wstrQuality = CellText(cell);
      else if (name == "XPos") pInfo->nXPos = CellInt(cell);
      else if (name == "YPos") pInfo->nYPos = CellInt(cell);
      else if (name == "JpegRawData" && pRows->bWithBytes && cell.text) {
        // A NULL blob (stored from a null pointer) reads as no bytes.
        pInfo->nJpegSize = cell.bytes;
        // At least one byte is requested, so an empty blob does not look like a missing array.
        pInfo->pJpegRawData = new (std::nothrow) unsigned char[cell.bytes > 0 ? cell.bytes : 1];
        if (pInfo->pJpegRawData && cell.bytes > 0) std::memcpy(pInfo->pJpegRawData, cell.text, cell.bytes);
      }
    }
    auto found = pRows->pMap->find(nImageID);
    if (found != pRows->pMap->end()) {
      if (pRows->bKeepFirst) {
        // The unique_ptr frees the ThumbnailInfo but not the array it points to, so the bytes of
        // the rejected row are released by hand.
        delete[] pInfo->pJpegRawData;
        return;
      }
      // The entry's old object and its bytes are freed before the new one takes the slot; the
      // map's pointers do not clean up after themselves.
      delete[] found->second->pJpegRawData;
      delete found->second;
      found->second = pInfo.release();
      return;
    }
    // Ownership is given up after emplace has succeeded. If emplace throws, pInfo still holds the
    // object and the handler below can free its bytes.
    pRows->pMap->emplace(nImageID, pInfo.get());
    pInfo.release();
  } catch (const std::bad_alloc&) {
    if (pInfo) delete[] pInfo->pJpegRawData;
    // Makes the callback skip the remaining rows and tells the read operation to discard the map
    // and return 2.
    pRows->bShort = true;
  }
}

}  // namespace

// Accepts a null map and skips null entries. A plain delete of the map would leak the
// ThumbnailInfo objects and their bytes.
void CThumbnailTasks::deleteThumbnailInfoMap(ThumbnailInfoMap* pMap) {
  if (!pMap) return;
  for (auto& entry : *pMap) {
    if (!entry.second) continue;
    delete[] entry.second->pJpegRawData;
    delete entry.second;
  }
  delete pMap;
}

int CThumbnailTasks::UpdateThumbnail(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ThumbnailUpdateInput>(p);
  // A missing database, input or thumbnail stores nothing and returns 0; 1 is kept for a write
  // that was tried and failed.
  if (p->pDB && pIn && pIn->v2 && !StoreThumbnail(p->pDB, pIn->v1, *pIn->v2)) return 1;
  return 0;
}

int CThumbnailTasks::UpdateThumbnailEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<ThumbnailInputMap*>>(p);
  if (!p->pDB || !pIn || !pIn->v1) return 0;
  // Each thumbnail is stored on its own; one that is not fails the call.
  int nCode = 0;
  // The loop goes on after a failure: if the second of three thumbnails cannot be stored, the
  // first and third still are, and the call returns 1.
  for (const auto& entry : *pIn->v1)
    if (!StoreThumbnail(p->pDB, entry.first, entry.second)) nCode = 1;
  return nCode;
}

int CThumbnailTasks::GetThumbnail(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::vector<int32_t>*>>(p);
  if (!p->pDB || !pIn || !pIn->v1) return 0;
  // The unique_ptr covers the map object alone. Once rows have been read, a failure path has to
  // hand the map to deleteThumbnailInfoMap so that its entries are freed too.
  std::unique_ptr<ThumbnailInfoMap> pMap(new (std::nothrow) ThumbnailInfoMap());
  if (!pMap) return 2;
  // Keeps the first row of an image and loads the JPEG bytes.
  ThumbnailRows rows{pMap.get(), true, true};
  rows.bLogColumns = true;
  // Allows one row per requested ID, which matches the single row per image that StoreThumbnail
  // maintains: two IDs take at most two rows.
  rows.nLimit = static_cast<int32_t>(pIn->v1->size());
  const std::wstring query = std::wstring(L"SELECT * FROM Thumbnail WHERE ImageID IN ") + catops::kBoundIds;
  const HRESULT hr =
      p->pDB->ReadSQLCommand(query.c_str(), {catops::BoundIds(*pIn->v1)}, &ReadThumbnailRow, &rows);
  dprintf("[CDBTaskImp][GetThumbnail] The number of row is %d", rows.nRead);
  if (hr < 0 || rows.bShort) {
    // The rows are read straight from the statement, so there is no row
    // array: its address is written as 0.
    dprintf("[CDBTaskImp][GetThumbnail][error] pRowData = 0x%x, hr = 0x%x", 0u, static_cast<unsigned>(hr));
    deleteThumbnailInfoMap(pMap.release());
    // Running out of memory returns 2; a failed query returns 0 but leaves no map as the answer.
    return rows.bShort ? 2 : 0;
  }
  for (const auto& column : rows.columns) {
    dprintf("[CDBTaskImp][GetThumbnail] ColumnName: %s", column.first.c_str());
    dprintf("[CDBTaskImp][GetThumbnail] vt: %d", column.second);
  }
  // release() hands the map and everything it owns over with the answer.
  return catops::Answer(p, pMap.release());
}

// Quality has to match here, although StoreThumbnail ignores it when replacing. After "low" has
// replaced "high", a request to remove "high" finds no row for that image.
int CThumbnailTasks::RemoveThumbnail(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ThumbnailRemoveInput>(p);
  if (p->pDB && pIn &&
      p->pDB->WriteSQLCommand("DELETE FROM Thumbnail WHERE ImageID = ? AND Quality = ?",
                              {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK)
    return 1;
  return 0;
}

int CThumbnailTasks::RemoveThumbnailEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ThumbnailRemoveExInput>(p);
  // The ID list is checked before the statement is built, so a malformed list removes nothing and
  // returns 0.
  if (p->pDB && pIn && catops::IsIdList(pIn->v1) &&
      p->pDB->WriteSQLCommand(
          (std::wstring(L"DELETE FROM Thumbnail WHERE ImageID IN ") + catops::kBoundIds + L" AND Quality = ?").c_str(),
          {catops::BoundIds(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK)
    return 1;
  return 0;
}

int CThumbnailTasks::IsThumbnailExist(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<int32_t>>(p);
  // The answer goes straight into ulResult as 1 or 0. Any quality counts, and missing input reads
  // as "not there".
  p->ulResult = pIn && CDBTaskCore::isAlreadyExist(p->pDB, L"Thumbnail", L"ImageID = ?", {VxSqlValue(pIn->v1)}) ? 1 : 0;
  return 0;
}

// Writes the description alone; the image's row in Thumbnail is neither needed nor changed.
int CThumbnailTasks::UpdateThumbnailMetadata(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ThumbnailMetadataUpdateInput>(p);
  if (p->pDB && pIn && pIn->v2 && !StoreDescription(p->pDB, pIn->v1, *pIn->v2)) return 1;
  return 0;
}

int CThumbnailTasks::UpdateThumbnailMetadataEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<ThumbnailMetadataInputMap*>>(p);
  if (!p->pDB || !pIn || !pIn->v1) return 0;
  int nCode = 0;
  // As with UpdateThumbnailEx, a failed entry sets the code to 1 and the remaining entries are
  // still tried.
  for (const auto& entry : *pIn->v1)
    if (!StoreDescription(p->pDB, entry.first, entry.second)) nCode = 1;
  return nCode;
}

// Answers an empty map when the database, the input or a valid ID list is missing, where
// GetThumbnail returns without an answer.
int CThumbnailTasks::GetThumbnailMetadata(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<vx_tuple<std::wstring>>(p);
  std::unique_ptr<ThumbnailInfoMap> pMap(new (std::nothrow) ThumbnailInfoMap());
  if (!pMap) return 2;
  if (p->pDB && pIn && catops::IsIdList(pIn->v1)) {
    // The last row read for an image wins, no bytes are loaded, and the default nLimit of -1 takes
    // all rows.
    ThumbnailRows rows{pMap.get(), false, false};
    const std::wstring query =
        std::wstring(L"SELECT ImageID, Color, Width, Height, Quality, XPos, YPos FROM ThumbnailMetadata WHERE ImageID IN ") +
        catops::kBoundIds;
    p->pDB->ReadSQLCommand(query.c_str(), {catops::BoundIds(pIn->v1)}, &ReadThumbnailRow, &rows);
    if (rows.bShort) {
      deleteThumbnailInfoMap(pMap.release());
      return 2;
    }
  }
  return catops::Answer(p, pMap.release());
}

// Removes the description for exactly this quality and leaves the thumbnail itself in place;
// RemoveThumbnail likewise leaves the description.
int CThumbnailTasks::RemoveThumbnailMetadata(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ThumbnailRemoveInput>(p);
  if (p->pDB && pIn &&
      p->pDB->WriteSQLCommand("DELETE FROM ThumbnailMetadata WHERE ImageID = ? AND Quality = ?",
                              {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK)
    return 1;
  return 0;
}

int CThumbnailTasks::RemoveThumbnailMetadataEx(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<ThumbnailRemoveExInput>(p);
  // One statement covers the whole list, so a single quality applies to all the images named in
  // it.
  if (p->pDB && pIn && catops::IsIdList(pIn->v1) &&
      p->pDB->WriteSQLCommand(
          (std::wstring(L"DELETE FROM ThumbnailMetadata WHERE ImageID IN ") + catops::kBoundIds + L" AND Quality = ?")
              .c_str(),
          {catops::BoundIds(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK)
    return 1;
  return 0;
}
