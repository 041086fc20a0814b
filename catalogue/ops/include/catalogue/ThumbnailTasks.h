// Thumbnails and their descriptions, each kind in a database of its own:
// one row per image in `Thumbnail` (the JPEG bytes with a colour, size and
// quality label) or in `ThumbnailMetadata` (the same without bytes, with a
// position). Part of the operation set: `CDBTaskImp` derives from this class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"

// One thumbnail or description. In records given to the stores the bytes
// belong to the caller; in records the reads make they are a new[] copy
// owned by the record.
struct ThumbnailInfo {
  std::wstring wstrColor;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  std::wstring wstrQuality;
  unsigned char* pJpegRawData = nullptr;
  int32_t nJpegSize = 0;
  int32_t nXPos = 0;
  int32_t nYPos = 0;
};

typedef std::map<int32_t, ThumbnailInfo> ThumbnailInputMap;     // image id → record (stores)
typedef std::map<int32_t, ThumbnailInfo*> ThumbnailInfoMap;     // image id → new record (reads)
typedef std::map<int32_t, mapObj> ThumbnailMetadataInputMap;    // image id → description

typedef vx_tuple<int32_t, ThumbnailInfo*> ThumbnailUpdateInput;        // image, record
typedef vx_tuple<int32_t, mapObj*> ThumbnailMetadataUpdateInput;       // image, description
typedef vx_tuple<int32_t, std::wstring> ThumbnailRemoveInput;          // image, quality
typedef vx_tuple<std::wstring, std::wstring> ThumbnailRemoveExInput;   // "(ids)", quality

class CThumbnailTasks {
 public:
  static int UpdateThumbnail(unsigned long ulParam);      // ThumbnailUpdateInput
  static int UpdateThumbnailEx(unsigned long ulParam);    // vx_tuple<ThumbnailInputMap*>
  // Input vx_tuple<std::vector<int32_t>*>; answer a ThumbnailInfoMap (empty
  // when no row matched), none when the read failed. Of several rows of one
  // image the first read stays.
  static int GetThumbnail(unsigned long ulParam);
  static int RemoveThumbnail(unsigned long ulParam);      // ThumbnailRemoveInput
  static int RemoveThumbnailEx(unsigned long ulParam);    // ThumbnailRemoveExInput
  static int IsThumbnailExist(unsigned long ulParam);     // vx_tuple<int32_t>; answer 1 or 0

  static int UpdateThumbnailMetadata(unsigned long ulParam);    // ThumbnailMetadataUpdateInput
  static int UpdateThumbnailMetadataEx(unsigned long ulParam);  // vx_tuple<ThumbnailMetadataInputMap*>
  // Input vx_tuple<std::wstring> "(ids)"; answer a ThumbnailInfoMap, empty
  // when nothing matched. Of several rows of one image the last read stays.
  static int GetThumbnailMetadata(unsigned long ulParam);
  static int RemoveThumbnailMetadata(unsigned long ulParam);    // ThumbnailRemoveInput
  static int RemoveThumbnailMetadataEx(unsigned long ulParam);  // ThumbnailRemoveExInput

  // Frees the records of a read map, their bytes and the map.
  static void deleteThumbnailInfoMap(ThumbnailInfoMap* pMap);
};
