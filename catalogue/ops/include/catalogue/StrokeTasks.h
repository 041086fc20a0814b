// Brush strokes, selection strokes with their masks, and the final mask
// contours of images: opaque bytes stored and read back with their length.
// Part of the operation set: `CDBTaskImp` derives from this class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "tinydb/VxSqlValue.h"

class IVxTinyDB;
struct columnData;
struct rowData;

// One `Stroke` row; the bytes are an array-new copy (null: no data, length 0).
struct StrokeInfo {
  int32_t StrokeID = 0;
  int32_t ImageID = 0;
  int32_t Type = 0;
  std::wstring Parameter;
  unsigned char* pStrokePoints = nullptr;
  int32_t nStrokePointsLength = 0;
};
struct StrokeInfoV3Beta {
  int32_t StrokeID = 0;
  int32_t ImageID = 0;
  int32_t Type = 0;
  std::wstring Parameter;
  std::wstring StrokePoints;
};
// One `SelectionMask` row; byte arrays as in StrokeInfo.
struct SelectionMaskInfo {
  int32_t ImageID = 0;
  int32_t MaskID = 0;
  int32_t IncrementalID = 0;
  int32_t StrokeStep = 0;
  unsigned char* pSelectionStroke = nullptr;
  int32_t nSelectionStrokeLength = 0;
  unsigned char* pSelectionMask = nullptr;
  int32_t nSelectionMaskLength = 0;
  int32_t ReferenceID = 0;
  int32_t RefOffset = 0;
};

typedef std::vector<StrokeInfo*> StrokeInfoList;
typedef std::vector<StrokeInfoV3Beta> StrokeInfoV3BetaList;
typedef std::map<int32_t, SelectionMaskInfo*> SelectionMaskMap;  // selection id to step
void FreeStrokeInfo(StrokeInfo* pInfo);
void FreeStrokeInfoList(StrokeInfoList* pList);
void FreeSelectionMaskInfo(SelectionMaskInfo* pInfo);
void FreeSelectionMaskMap(SelectionMaskMap* pMap);

// Bytes with their length; the data must outlive the task.
struct BlobArg {
  const unsigned char* pData = nullptr;
  int32_t nLength = 0;
};
typedef vx_tuple<StrokeInfo*> StrokeInsertInput;
typedef vx_tuple<std::wstring, int32_t, int32_t> IDTextKindCountInput;   // "(1,2)", kind, count
typedef vx_tuple<std::wstring, int32_t> IDTextIntInput;                  // "(1,2)", kind or count
typedef vx_tuple<int32_t, int32_t> TwoIntInput;
typedef vx_tuple<int32_t, mapObj*> SelectionInsertInput;                 // image id, values
typedef vx_tuple<int32_t, BlobArg> SelectionMaskUpdateInput;             // selection id, mask
typedef vx_tuple<int32_t, int32_t, BlobArg> MaskContourInput;            // image, mask, contour
typedef vx_tuple<std::wstring> ContourStoreResult;                       // "Insert" or "Update"
typedef vx_tuple<unsigned char*, int32_t> ContourRecord;                 // bytes, length
void FreeContourRecord(ContourRecord* pRecord);

// Answer of the two updates when the selection id names no row.
constexpr uintptr_t kSelectionNotFound = 0x80000008u;

class CStrokeTasks {
 public:
  // Input StrokeInsertInput; 1 when that stroke id and kind are stored.
  static int InsertStroke(unsigned long ulParam);
  // Input IDTextKindCountInput; answer a StrokeInfoList (at most count rows).
  static int GetStrokesByStrokeIDs(unsigned long ulParam);
  // Input TwoIntInput (image, kind); answer a StrokeInfoList.
  static int GetStrokesByImageID(unsigned long ulParam);
  // Input TwoIntInput; answer a StrokeInfoV3BetaList (none without rows).
  static int GetStrokesByImageID_V3Beta(unsigned long ulParam);
  static int GetAvailableMaxStrokeID(unsigned long ulParam);
  // Input IDTextIntInput (ids, kind).
  static int DeleteStrokesByStrokeIDs(unsigned long ulParam);

  // Input SelectionInsertInput; answer the new selection id, 0 when the step
  // is stored.
  static int InsertSelectionStroke(unsigned long ulParam);
  static int InsertSelectionMask(unsigned long ulParam);
  // Input SelectionMaskUpdateInput; kSelectionNotFound without the row.
  static int UpdateSelectionMask(unsigned long ulParam);
  // Input vx_tuple<int32_t>; answers a SelectionMaskMap / SelectionMaskInfo.
  static int GetStrokeListBySelectionID(unsigned long ulParam);
  static int GetReferenceMaskBySelectionID(unsigned long ulParam);
  // Input IDTextIntInput (ids, count); answer a SelectionMaskMap.
  static int GetSelectionMaskBySelectionIDs(unsigned long ulParam);
  // Input vx_tuple<std::wstring>.
  static int DeleteSelectionMask(unsigned long ulParam);
  // Input TwoIntInput (selection, reference); kSelectionNotFound without it.
  static int UpdateReferenceIDBySelectID(unsigned long ulParam);
  // Input TwoIntInput (image, mask).
  static int GetMaxIncrementalIDByMaskID(unsigned long ulParam);

  // Input MaskContourInput; answer a ContourStoreResult.
  static int InsertMaskContour(unsigned long ulParam);
  // Input TwoIntInput; answer a ContourRecord (none without a contour).
  static int GetMaskContour(unsigned long ulParam);
  static int DeleteMaskContour(unsigned long ulParam);

  // The field of the record that column `nIndex` of the row names.
  static void fillBrushStrokeMaskInfo(StrokeInfo* pInfo, const columnData* pColumns, const int& nIndex);
  static void fillSelectionMaskInfo(SelectionMaskInfo* pInfo, const columnData* pColumns, const int& nIndex);
  // A new byte array of that size (null for a negative size or no memory).
  static unsigned char* createBuffer(int nSize);
  // At most `nLimit` rows of the bound query in the rows of `ReadBlobCommand`
  // (free with `freeRowData`); the number read, 0 after a failure.
  static int32_t readBlobRows(IVxTinyDB* pDB, const wchar_t* wzSQL, const VxSqlArgs& args, int32_t nLimit,
                              rowData*& pRows);
};
