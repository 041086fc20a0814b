// The register of the scripts' cache files: preview caches with their
// levels, and edited caches. The catalogue never opens these files; the
// clearing operations hand their paths back. Part of the operation set:
// `CDBTaskImp` derives from this class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/EditTasks.h"

class IVxTinyDB;

// One level's segment of a preview cache file.
struct ImageDBObject {
  int32_t DataOffset = 0;
  int32_t DataLength = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t nReserved = 0;
  int32_t Pyramid = 0;
};

// One edited cache as the facade describes it.
struct EditedCacheStep {
  int32_t ImageID = 0;
  int32_t nReserved = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::wstring Path;
  std::wstring PresetCommand;
  std::wstring Format;
  std::wstring Setting;
};

typedef std::vector<mapObj> CacheLevelList;
typedef vx_tuple<int32_t, std::wstring, std::wstring, CacheLevelList*> PreviewCacheUpdateInput;  // image, quality, path
typedef vx_tuple<int32_t, std::wstring, int32_t> CacheLevelInput;                              // image, quality, level
typedef vx_tuple<int32_t, std::wstring> ImageQualityInput;
typedef vx_tuple<std::wstring, std::wstring> IDTextQualityInput;                               // "(1,2)", quality
typedef vx_tuple<std::wstring, int32_t, ImageDBObject*> CacheInfoRecord;                       // path, exists, level
typedef vx_tuple<std::wstring, std::vector<int32_t>> CacheLevelsRecord;                        // path, levels
typedef std::map<int32_t, std::wstring> CachePathMap;
typedef std::vector<std::wstring> QualityList;
typedef std::vector<std::pair<int32_t, int32_t>> AccessOrderList;                              // image, bytes
typedef vx_tuple<EditedCacheStep*> EditedCacheInput;

void FreeCacheInfoRecord(CacheInfoRecord* pRecord);

class CCacheTasks {
 public:
  // Preview caches; inputs and answers as their types name them. The level
  // dictionaries' keys are columns: a key that is not a column of
  // `PreviewCacheLevel` refuses the whole registration before anything is
  // written.
  static int UpdatePreviewCacheAndLevel(unsigned long ulParam);
  static int GetImageCacheInfo(unsigned long ulParam);         // CacheLevelInput; CacheInfoRecord
  static int GetPreviewCachePath(unsigned long ulParam);       // ImageQualityInput; vx_tuple<std::wstring>
  static int GetPreviewCachePathEx(unsigned long ulParam);     // IDTextQualityInput; CachePathMap
  static int ClearCache(unsigned long ulParam);                // ImageQualityInput; vx_tuple<std::wstring>
  static int ClearCacheEx(unsigned long ulParam);              // IDTextQualityInput; CachePathMap
  static int GetAvailableCacheLevel(unsigned long ulParam);    // ImageQualityInput; CacheLevelsRecord
  static int GetPreviewCacheQuality(unsigned long ulParam);    // vx_tuple<int32_t>; QualityList
  static int GetPreviewCacheQualityEx(unsigned long ulParam);  // vx_tuple<std::wstring>; PathListMap
  static int UpdatePreviewCacheAccessTime(unsigned long ulParam);  // vx_tuple<int32_t>
  static int GetImagesOrderByAccessTime(unsigned long ulParam);    // no input; AccessOrderList

  // False when the row could not be written.
  static bool updateImagePreviewCache(IVxTinyDB* pDB, const int& nImageID, const std::wstring& quality,
                                      const std::wstring& path);
  static int queryPreviewCacheID(IVxTinyDB* pDB, int nImageID, const std::wstring& quality);
  static std::wstring getPreviewCachePath(IVxTinyDB* pDB, int nImageID, const std::wstring& quality);
  static bool queryPreviewCacheLevelExist(IVxTinyDB* pDB, const int& nCacheID, const int& nLevel,
                                          ImageDBObject& level);
  static bool getPreviewCachePathEx(IVxTinyDB* pDB, const std::wstring& ids, const std::wstring& quality,
                                    std::map<int, std::wstring>& paths);
  static bool queryPreviewCacheIDEx(IVxTinyDB* pDB, const std::wstring& ids, const std::wstring& quality,
                                    std::map<int, int>& cacheIDs);

  // Edited caches. AddEditedCacheStep: EditedCacheInput, answer the new id
  // or -1; IsEditedCache, IsEditedCacheUnique: EditedCacheInput, 1 or 0;
  // GetEditedCachePath, UpdateMissingEditedCache: vx_tuple<std::wstring>;
  // ClearEditedCacheStep: no input; the three answer a PathListMap;
  // UpdateEditedCacheFileType: EditedCacheInput.
  static int AddEditedCacheStep(unsigned long ulParam);
  static int IsEditedCache(unsigned long ulParam);
  static int IsEditedCacheUnique(unsigned long ulParam);
  static int GetEditedCachePath(unsigned long ulParam);
  static int ClearEditedCacheStep(unsigned long ulParam);
  static int UpdateMissingEditedCache(unsigned long ulParam);
  static int UpdateEditedCacheFileType(unsigned long ulParam);
};
