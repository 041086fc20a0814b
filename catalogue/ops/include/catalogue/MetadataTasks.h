// Metadata of images: the EXIF, IPTC and XMP rows with their value tables,
// `Image` columns from dictionaries, reads of chosen fields of many images by
// field id, and the whole record of one image. Part of the operation set:
// `CDBTaskImp` derives from this class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"

class IVxTinyDB;

// The file record of `GetMetadata`.
struct FileMetadata {
  std::wstring FileName;
  std::wstring RobustRepresentation;
  std::wstring LastModifiedTime;
};

// Input and result records of the family.
typedef vx_tuple<int32_t, mapObj*> MetadataUpdateInput;                    // image id, map
typedef vx_tuple<int32_t, mapObj*, mapObj*, mapObj*> MetadataExUpdateInput;  // image id, EXIF, IPTC, XMP (or null)
typedef vx_tuple<std::vector<int32_t>*, std::vector<int32_t>*> MetadataExReadInput;  // image ids, field ids
typedef vx_tuple<int32_t, int32_t> MetadataReadInput;                     // image id, group bits
typedef vx_tuple<FileMetadata*, ImageMetadata*, ExifMetadata*, IptcMetadata*, XMPMetadata*> MetadataSet;
typedef vx_tuple<std::wstring, ImageMetadata*> ImageInfoResult;           // path, record
typedef vx_tuple<std::wstring> IDListInput;                               // "(1,2,3)"
typedef std::map<int32_t, std::wstring> IDTextMap;

// Frees a metadata set and the records it holds.
void FreeMetadataSet(MetadataSet* pSet);
// The XMP record's text of the column at `index` of `XMPField` (0 to 35).
const std::wstring& XMPFieldText(const XMPMetadata& record, size_t index);

class CMetadataTasks {
 public:
  // Writes: input MetadataUpdateInput (UpdateFileInfo: the `Image` row;
  // 1 without a map) or MetadataExUpdateInput; no answer.
  static int UpdateExifMetadata(unsigned long ulParam);
  static int UpdateIptcMetadata(unsigned long ulParam);
  static int UpdateXMPMetadata(unsigned long ulParam);
  static int UpdateMetadataEx(unsigned long ulParam);
  static int UpdateFileInfo(unsigned long ulParam);

  // The conversions of a group's map before it is written: texts of value
  // table columns become the ids of their value-table rows, and the EXIF
  // numbers given as byte strings become numbers.
  static void replaceExifmap(IVxTinyDB* pDB, mapObj* pMap);
  static void replaceIptcmap(IVxTinyDB* pDB, mapObj* pMap);
  static void replaceXMPmap(IVxTinyDB* pDB, mapObj* pMap);

  // Input MetadataExReadInput, the group bits in `nFlags`; answer a new
  // mapMetadata of the first group whose bit is set.
  static int GetMetadataEx(unsigned long ulParam);
  // The group readers; `wsIDs` is the id list "(1,2)" of the images.
  static void getImageData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                           mapMetadata* pMap);
  static void getFileData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                          mapMetadata* pMap);
  static void getExifData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                          mapMetadata* pMap);
  static void getIptcData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                          mapMetadata* pMap);
  static void getXMPData(IVxTinyDB* pDB, const std::wstring& wsIDs, const std::vector<int32_t>* pFields,
                         mapMetadata* pMap);

  // Input MetadataReadInput; answer a new MetadataSet.
  static int GetMetadata(unsigned long ulParam);
  // Input vx_tuple<int32_t>; answer a new ImageInfoResult.
  static int GetImageInfo(unsigned long ulParam);
  // Input IDListInput; answer a new IDTextMap of image id to model or lens.
  static int GetCameraModelByImageIDs(unsigned long ulParam);
  static int GetCameraLensByImageIDs(unsigned long ulParam);
  static bool getCameraModelByImageIDs(IVxTinyDB* pDB, const std::wstring& wsIDs, IDTextMap* pMap);
  static bool getCameraLensByImageIDs(IVxTinyDB* pDB, const std::wstring& wsIDs, IDTextMap* pMap);
};
