// File order and sorting: a folder's own order of its images (`FileOrder`,
// one row per image, "N" in `Position` for a cleared row) and images sorted
// by a catalogue field for display. Part of the operation set: `CDBTaskImp`
// derives from these classes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/SqlBuilders.h"

class IVxTinyDB;

typedef std::map<int32_t, float> ImagePositionMap;                   // image id → position
typedef std::map<int32_t, ImagePositionMap*> FolderPositionMap;      // folder id → positions

typedef vx_tuple<int32_t, ImagePositionMap*> FileOrderUpdateInput;   // folder, positions
typedef vx_tuple<std::wstring, int32_t, bool> SortingInput;          // "(ids)", field id, descending
typedef vx_tuple<std::vector<int32_t>*, int32_t, bool> ExpandSortingInput;  // ids, field id, descending

class CFileOrderTasks {
 public:
  // Input: FileOrderUpdateInput; no answer.
  static int UpdateFileOrder(unsigned long ulParam);
  // Input: vx_tuple<std::wstring> "(folder ids)" / "(image ids)", or none.
  // Answer: IDMapList folder → images in position order, none without rows.
  static int GetFileOrderByFolderIDs(unsigned long ulParam);
  static int GetAllFileOrder(unsigned long ulParam);
  static int GetFileOrderByImageIDs(unsigned long ulParam);
  // Answer: FolderPositionMap of the live positions, none without rows.
  static int GetFileOrderIndexByFolderIDs(unsigned long ulParam);
  static int ClearFileOrderByFolderIDs(unsigned long ulParam);
  static int ClearAllFileOrder(unsigned long ulParam);

  // The distinct folders of the images' files, in the database's order.
  static std::vector<int32_t> getFolderListFromImageID(IVxTinyDB* pDB, const std::vector<int32_t>& images);
  static void deleteFolderPositionMap(FolderPositionMap* pMap);
};

class CSortingTasks {
 public:
  // The query whose "ImageID" rows are the images of `list` in the order of
  // the field; empty when the field is not sortable or not served. `list`
  // must be an id list ("(3,4)").
  static std::wstring getSortingCommand(std::wstring list, int32_t nFieldID, bool bDescending);
  // Input: SortingInput. Answer: std::vector<int32_t>; status 1 for a field
  // that may not be sorted.
  static int SortingImageIDList(unsigned long ulParam);
  // Input: ExpandSortingInput. Answer: std::vector<int32_t> in display order,
  // none when nothing was found.
  static int GetExpandSortingImageListByFileOrder(unsigned long ulParam);
};
