// Raw version numbers of images and the photo stacks of folders. Part of the
// operation set: `CDBTaskImp` derives from this class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/SqlBuilders.h"

class IVxTinyDB;

// One stack: its number in the folder, its expanded state and its images in
// stack order, the parent first.
struct PhotoStackGroupInfo {
  int32_t nStackID = 0;
  int8_t bExpand = 0;
  std::vector<int32_t> vecImageIDs;
};
typedef std::vector<PhotoStackGroupInfo*> PhotoStackList;
// Folder id to its stacks in the order first met; free with deleteStackGroupinfo.
typedef std::map<int32_t, PhotoStackList*> PhotoStackMap;
void FreePhotoStackList(PhotoStackList* pList);

typedef std::vector<std::pair<int32_t, int32_t>> RawVersionList;               // image id, version
typedef vx_tuple<std::vector<int32_t>*> IDVectorInput;
typedef vx_tuple<std::vector<int32_t>*, int32_t> RawVersionUpdateInput;         // image ids, version
typedef vx_tuple<int32_t, PhotoStackList*> PhotoStackUpdateInput;              // folder id, stacks
typedef vx_tuple<std::wstring, int8_t> IDTextStateInput;                       // "(1,2)", state

class CStackTasks {
 public:
  // Input IDVectorInput; answer a RawVersionList (none without rows).
  static int GetRawVersionByImageIDs(unsigned long ulParam);
  // Input RawVersionUpdateInput.
  static int UpdateRawVersion(unsigned long ulParam);

  // Input PhotoStackUpdateInput: the folder's stacks replace its old ones,
  // all of them or, when a row cannot be written, none.
  static int UpdatePhotoStackInfo(unsigned long ulParam);
  // Inputs vx_tuple<std::wstring> (id list; none for GetAll...); answer a
  // PhotoStackMap (none without rows).
  static int GetPhotoStackInfoByFolderIDs(unsigned long ulParam);
  static int GetAllPhotoStackInfo(unsigned long ulParam);
  static int GetPhotoStackInfoByImageIDs(unsigned long ulParam);
  static int ClearPhotoStackInfoByFolderIDs(unsigned long ulParam);
  static int ClearAllPhotoStackInfo(unsigned long ulParam);
  // Input vx_tuple<int32_t> (image id); answer the column's value, 0 when
  // the image is not stacked.
  static int GetStackParentID(unsigned long ulParam);
  static int IsStackExpand(unsigned long ulParam);
  static int GetStackIndex(unsigned long ulParam);
  // Input vx_tuple<int8_t>; and IDTextStateInput; and vx_tuple<std::wstring>.
  static int UpdateAllStackExpandStatus(unsigned long ulParam);
  static int UpdateExpandStatusByStackParentID(unsigned long ulParam);
  static int CancelPhotoStack(unsigned long ulParam);

  static bool generateStackGroupinfo(PhotoStackMap* pMap, int32_t nImageID, int32_t nFolderID, int32_t nStackID,
                                     int32_t nExpand);
  static void deleteStackGroupinfo(PhotoStackMap* pMap);
  // The parents of stacks that `ids` reaches only through other members;
  // they are also appended to `ids`.
  static std::vector<int32_t> getOtherParentStackIDList(IVxTinyDB* pDB, std::vector<int32_t>& ids);
  // The images of `ids` stacked below a parent, each also added to `pMap`
  // under its parent.
  static std::vector<int32_t> getStackChildIDs(IVxTinyDB* pDB, std::vector<int32_t>& ids, IDMapList* pMap);
};
