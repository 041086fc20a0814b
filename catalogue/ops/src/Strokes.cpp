/*
 * Reads and writes the rows of the Stroke table for tasks whose parameter block arrives as an
 * integer. Two of the queries go through ReadStrokeRows: readBlobRows copies the result rows into
 * an array, fillBrushStrokeMaskInfo turns their columns into StrokeInfo objects, and the array is
 * freed before the list is answered. The V3Beta query reads through a ReadView instead and takes
 * the points as text. The operations return 1 for a failed write and 2 when a result object cannot
 * be allocated; 0 also covers missing input.
 */
#include "catalogue/StrokeTasks.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "catalogue/DBTaskCore.h"
#include "support/DebugLog.h"
#include "catalogue/OpsSupport.h"
#include "tinydb/VxTinyDB.h"

namespace {

// Travels through the reader's void* context. Once bShort is set or nLimit rows are held,
// CollectBlobRow ignores the rows that follow; the default limit of 0 takes none.
struct BlobRows {
  std::vector<rowData> rows;
  int32_t nLimit = 0;
  bool bShort = false;
};

// The extra byte holds a terminator that the caller's size does not count, so blobs and texts can
// share this copy. With bytes == 0 the source is not touched and may be null.
char* CopyText(const char* text, size_t bytes) {
  char* copy = new (std::nothrow) char[bytes + 1];
  if (!copy) return nullptr;
  if (bytes) std::memcpy(copy, text, bytes);
  copy[bytes] = 0;
  return copy;
}

// The copies of one row's columns, as `freeRowData` frees them.
void FreeRowColumns(const rowData& row) {
  // The kind in vt tells which pointer the column owns; an integer column (1) owns nothing.
  for (int32_t c = 0; c < row.nColumnCount; ++c) {
    if (row.pColumns[c].vt == 3) delete[] row.pColumns[c].pszText;
    if (row.pColumns[c].vt == 4) delete[] row.pColumns[c].pBlobData;
  }
  delete[] row.pColumns;
}

void CollectBlobRow(void* pContext, int nColumns, const VxSqlCell* pCells) {
  auto* pRows = static_cast<BlobRows*>(pContext);
  if (pRows->bShort || static_cast<int32_t>(pRows->rows.size()) >= pRows->nLimit) return;
  // The trailing () zeroes the columns, so a column without a name keeps an empty one. At least
  // one element is allocated, even for a row without columns.
  columnData* pColumns = new (std::nothrow) columnData[nColumns > 0 ? nColumns : 1]();
  if (!pColumns) {
    pRows->bShort = true;
    return;
  }
  for (int i = 0; i < nColumns; ++i) {
    columnData& col = pColumns[i];
    const VxSqlCell& cell = pCells[i];
    if (cell.name) {
      std::strncpy(col.szColumnName, cell.name, sizeof col.szColumnName - 1);
      // strncpy writes no terminator when the name fills the buffer, so the last byte is set by
      // hand and a longer name is cut.
      col.szColumnName[sizeof col.szColumnName - 1] = 0;
    }
    const size_t bytes = cell.text && cell.bytes > 0 ? static_cast<size_t>(cell.bytes) : 0;
    if (cell.type == 4) {
      col.vt = 4;
      col.nBlobSize = static_cast<int64_t>(bytes);
      col.pBlobData = reinterpret_cast<unsigned char*>(CopyText(cell.text, bytes));
    } else if (cell.type == 1) {
      col.vt = 1;
      // The number arrives as decimal text and is narrowed to 32 bits.
      col.nValue = cell.text ? static_cast<int32_t>(std::strtoll(cell.text, nullptr, 10)) : 0;
    } else {
      // SQL NULL reads as an empty text.
      col.vt = 3;
      col.pszText = CopyText(cell.text ? cell.text : "", bytes);
    }
  }
  try {
    pRows->rows.push_back(rowData{nColumns, pColumns});
  } catch (const std::bad_alloc&) {
    // The vector did not take the row, so its columns still belong to this function and must be
    // freed here.
    FreeRowColumns(rowData{nColumns, pColumns});
    pRows->bShort = true;
  }
}

}  // namespace

// The bytes of a blob column as a new array; a failed copy leaves no data
// and length 0, so a length never describes a missing array.
void TakeBlob(const columnData& col, unsigned char*& pData, int32_t& nLength) {
  // The old pointer is overwritten, not freed: a caller that reuses a field has to release it
  // first, as fillBrushStrokeMaskInfo does. An empty blob yields a non-null array with length 0.
  pData = nullptr;
  nLength = 0;
  if (col.vt != 4 || !col.pBlobData || col.nBlobSize < 0 || col.nBlobSize > INT32_MAX) return;
  pData = CStrokeTasks::createBuffer(static_cast<int>(col.nBlobSize));
  // A copy that cannot be made keeps no length either: readers take a
  // length beside a null pointer as bytes to read.
  if (!pData) return;
  if (col.nBlobSize) std::memcpy(pData, col.pBlobData, static_cast<size_t>(col.nBlobSize));
  nLength = static_cast<int32_t>(col.nBlobSize);
}

std::wstring TextOf(const columnData& col) {
  std::wstring out;
  // Text columns carry no size, so the length comes from the terminator that CopyText wrote. Any
  // other kind of column gives an empty string.
  if (col.vt == 3 && col.pszText) VxUtf8ToWide(col.pszText, std::strlen(col.pszText), out);
  return out;
}

namespace {

// Answers a list even when no row matches. A stroke whose object cannot be allocated, or that
// cannot be added to the list, is left out while the others are still answered.
int ReadStrokeRows(DBTaskParam* p, const wchar_t* wzSQL, const VxSqlArgs& args, int32_t nLimit, const char* szLog) {
  auto* pList = new (std::nothrow) StrokeInfoList();
  if (!pList) return 2;
  rowData* pRows = nullptr;
  const int32_t nRows = CStrokeTasks::readBlobRows(p->pDB, wzSQL, args, nLimit, pRows);
  for (int32_t r = 0; r < nRows; ++r) {
    auto* pInfo = new (std::nothrow) StrokeInfo();
    if (!pInfo) continue;
    for (int c = 0; c < pRows[r].nColumnCount; ++c) {
      dprintf("[CDBTaskImp][%s] ColumnName: %s", szLog, pRows[r].pColumns[c].szColumnName);
      dprintf("[CDBTaskImp][%s] vt: %d", szLog, pRows[r].pColumns[c].vt);
      CStrokeTasks::fillBrushStrokeMaskInfo(pInfo, pRows[r].pColumns, c);
    }
    try {
      pList->push_back(pInfo);
    } catch (const std::bad_alloc&) {
      FreeStrokeInfo(pInfo);
    }
  }
  // The rows can go before the answer is given, because the StrokeInfo objects hold their own
  // copies of the text and the points.
  CDBTaskCore::freeRowData(pRows, nRows);
  return catops::Answer(p, pList);
}

}  // namespace

void FreeStrokeInfo(StrokeInfo* pInfo) {
  if (!pInfo) return;
  delete[] pInfo->pStrokePoints;
  delete pInfo;
}

void FreeStrokeInfoList(StrokeInfoList* pList) {
  if (!pList) return;
  for (StrokeInfo* pInfo : *pList) FreeStrokeInfo(pInfo);
  delete pList;
}

// A size of 0 still allocates one byte, so a null result means a negative size or a failed
// allocation, not an empty buffer.
unsigned char* CStrokeTasks::createBuffer(int nSize) {
  if (nSize < 0) return nullptr;
  return new (std::nothrow) unsigned char[nSize > 0 ? static_cast<size_t>(nSize) : 1];
}

// Returns the number of rows in pRows, which the caller releases with CDBTaskCore::freeRowData. A
// result of 0 comes with a null pRows: no database, a limit below 1, no rows, or no memory for the
// array.
int32_t CStrokeTasks::readBlobRows(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args, int32_t nLimit,
                                   rowData*& pRows) {
  pRows = nullptr;
  if (!pDB || nLimit <= 0) return 0;
  BlobRows rows;
  rows.nLimit = nLimit;
  pDB->ReadSQLCommand(wzSQL, args, &CollectBlobRow, &rows);
  if (rows.rows.empty()) return 0;
  pRows = new (std::nothrow) rowData[rows.rows.size()];
  if (!pRows) {
    for (const rowData& row : rows.rows) FreeRowColumns(row);
    return 0;
  }
  // Copies the column pointers, not the columns, so from here on the array owns them and
  // FreeRowColumns must not be run on the vector's rows.
  std::copy(rows.rows.begin(), rows.rows.end(), pRows);
  return static_cast<int32_t>(rows.rows.size());
}

// Handles one column per call, so the caller loops over the row. Names are compared
// case-sensitively, and a column with another name is ignored.
void CStrokeTasks::fillBrushStrokeMaskInfo(StrokeInfo* pInfo, const columnData* pColumns, const int& nIndex) {
  if (!pInfo || !pColumns) return;
  const columnData& col = pColumns[nIndex];
  const char* name = col.szColumnName;
  // A NULL or text value holds a text pointer where an integer would be:
  // it reads as 0, not as the pointer's bits.
  if (!std::strcmp(name, "StrokeID")) {
    pInfo->StrokeID = col.vt == 1 ? col.nValue : 0;
  } else if (!std::strcmp(name, "ImageID")) {
    pInfo->ImageID = col.vt == 1 ? col.nValue : 0;
  } else if (!std::strcmp(name, "Type")) {
    pInfo->Type = col.vt == 1 ? col.nValue : 0;
  } else if (!std::strcmp(name, "Parameter")) {
    pInfo->Parameter = TextOf(col);
  } else if (!std::strcmp(name, "StrokePoints")) {
    // TakeBlob overwrites the pointer, so points from an earlier call are released first.
    delete[] pInfo->pStrokePoints;
    TakeBlob(col, pInfo->pStrokePoints, pInfo->nStrokePointsLength);
  }
}

int CStrokeTasks::InsertStroke(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<StrokeInsertInput>(p);
  if (!pIn || !pIn->v1 || !p->pDB) return 0;
  const StrokeInfo& s = *pIn->v1;
  // Opened before the look-up so that the check, the new ID and the insert form one step;
  // otherwise another worker could add the same stroke in between.
  CVxWriteOperation operation(p->pDB);
  if (operation.status() != S_OK) return 0;
  catops::ReadView view(p->pDB);
  if (view.Read(L"SELECT StrokePoints FROM Stroke WHERE StrokeID = ? AND Type = ?",
                {VxSqlValue(s.StrokeID), VxSqlValue(s.Type)}) != 0) {
    // The pair of StrokeID and Type identifies a stroke: the same StrokeID with another Type is
    // inserted as a new row. An existing pair is reported by ulResult 1 with return code 0,
    // whereas a failed insert returns 1.
    p->ulResult = 1;
    return 0;
  }
  const int32_t nID = CDBTaskCore::getLocalID(p->pDB);
  static const unsigned char kEmpty = 0;
  const unsigned char* pData = s.pStrokePoints ? s.pStrokePoints : &kEmpty;
  if (p->pDB->WriteSQLCommand(L"INSERT INTO Stroke(id_local,StrokeID,ImageID,Type,Parameter,StrokePoints) values "
                              L"(?, ?, ?, ?, ?, ?)",
                              {VxSqlValue(nID), VxSqlValue(s.StrokeID), VxSqlValue(s.ImageID), VxSqlValue(s.Type),
                               VxSqlValue(s.Parameter), VxSqlValue::Blob(pData, s.nStrokePointsLength)}) != S_OK)
    return 1;  // not stored: the script must not hear that the stroke was inserted
  // The ID counter moves on after the row was accepted, and before Apply, so row and counter
  // belong to the same operation.
  CDBTaskCore::updateLastLocalID(p->pDB, nID);
  return operation.Apply() == S_OK ? 0 : 1;
}

int CStrokeTasks::GetStrokesByStrokeIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<IDTextKindCountInput>(p);
  if (!pIn) return 0;
  // An unusable ID list is answered with an empty list, while missing input returns without any
  // answer.
  if (!catops::IsIdList(pIn->v1)) return catops::Answer(p, new (std::nothrow) StrokeInfoList());
  const std::wstring sql =
      std::wstring(L"SELECT StrokeID,ImageID,Type,Parameter,StrokePoints FROM Stroke WHERE StrokeID IN ") +
      catops::kBoundIds + L" AND Type = ?";
  // kBoundIds takes the whole ID list as one argument, so two values are bound however many IDs
  // there are, in the order of their marks. v3 is the row limit; 0 or less gives an empty list.
  return ReadStrokeRows(p, sql.c_str(), {catops::BoundIds(pIn->v1), VxSqlValue(pIn->v2)}, pIn->v3,
                        "GetStrokesByStrokeIDs");
}

// Runs the query twice: the first pass counts the matches, as ReadStrokeRows needs a row limit. If
// 3 strokes are counted, at most 3 are answered, even when another is added before the second
// pass. A count of 0 skips the second read and answers an empty list.
int CStrokeTasks::GetStrokesByImageID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TwoIntInput>(p);
  if (!pIn) return 0;
  const VxSqlArgs args{VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)};
  int32_t nCount = 0;
  {
    // The inner block ends this view before the second read starts.
    catops::ReadView view(p->pDB);
    nCount = view.Read(L"SELECT StrokeID FROM Stroke WHERE ImageID = ? AND Type = ?", args);
  }
  return ReadStrokeRows(p, L"SELECT StrokeID,ImageID,Type,Parameter,StrokePoints FROM Stroke WHERE ImageID = ? AND "
                           L"Type = ?",
                        args, nCount, "GetStrokesByImageID");
}

int CStrokeTasks::GetStrokesByImageID_V3Beta(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<TwoIntInput>(p);
  if (!pIn) return 0;
  catops::ReadView view(p->pDB);
  const int32_t nRows =
      view.Read(L"SELECT * FROM Stroke WHERE ImageID = ? AND Type = ?", {VxSqlValue(pIn->v1), VxSqlValue(pIn->v2)});
  // No matching row means no answer at all here, unlike the empty list from GetStrokesByImageID.
  if (nRows <= 0) return 0;
  auto* pList = new (std::nothrow) StrokeInfoV3BetaList();
  if (!pList) return 2;
  try {
    for (int32_t row = 0; row < nRows; ++row) {
      StrokeInfoV3Beta s;
      s.StrokeID = view.Int(row, L"StrokeID");
      s.ImageID = view.Int(row, L"ImageID");
      s.Type = view.Int(row, L"Type");
      s.Parameter = view.Text(row, L"Parameter");
      s.StrokePoints = view.Text(row, L"StrokePoints");
      pList->push_back(std::move(s));
    }
  } catch (const std::bad_alloc&) {
    // The list holds its strokes by value, so deleting it is enough; FreeStrokeInfoList is for
    // lists of pointers.
    delete pList;
    return 2;
  }
  return catops::Answer(p, pList);
}

int CStrokeTasks::GetAvailableMaxStrokeID(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  catops::ReadView view(p->pDB);
  // The result is the highest StrokeID in use, with nothing added to it. The query gives the
  // column no alias, so it is looked up by the text of the expression.
  if (view.Read(L"SELECT MAX(StrokeID) FROM Stroke") > 0)
    p->ulResult = static_cast<uintptr_t>(static_cast<int64_t>(view.Int(0, L"MAX(StrokeID)")));
  return 0;
}

int CStrokeTasks::DeleteStrokesByStrokeIDs(unsigned long ulParam) {
  DBTaskParam* p = catops::ParamOf(ulParam);
  auto* pIn = catops::InputOf<IDTextIntInput>(p);
  // A malformed list deletes nothing and returns 0, the same code as a completed delete. The
  // delete is a single statement, so no CVxWriteOperation is opened around it.
  if (!pIn || !p->pDB || !catops::IsIdList(pIn->v1)) return 0;
  if (p->pDB->WriteSQLCommand(
          (std::wstring(L"DELETE FROM Stroke WHERE StrokeID IN ") + catops::kBoundIds + L" AND Type = ?").c_str(),
          {catops::BoundIds(pIn->v1), VxSqlValue(pIn->v2)}) != S_OK)
    return 1;  // the strokes are still stored: the delete is not answered as done
  return 0;
}
