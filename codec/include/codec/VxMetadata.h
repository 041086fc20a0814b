// The codec plug-in's metadata half: the item model through which callers read
// and write EXIF, IPTC, XMP, ICC and Photoshop blocks, the interfaces the
// plug-in answers for "IMetadataControl" and "IMetadataControlEx", and the
// calls the plug-in makes when it encodes a file with items.
//
// Entry points for the plug-in (stable):
//   vxmeta::CMetadataControl        the object behind both interfaces; the
//                                   plug-in owns one as a member.
//   CMetadataControl::ConfigCodec   ConfigCodec with codec 5 (the metadata
//                                   handler): value 5 clears, value 8 sets the
//                                   three automatic panorama switches.
//   CMetadataControl::EmbedMetadata puts items into an encoded file in memory,
//                                   under the object's switches.
//   vxmeta::EmbedMetadata           the same with explicit switches.
//   vxmeta::ResolutionOfItems       the resolution items give, for containers
//                                   that store it in their own header.
// None of them throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "codec/VxImageCodec.h"

// ---------------------------------------------------------------------------
// Item model

// Group bits of an item and of a read request's group mask.
enum VxMetadataGroup : int32_t {
  VX_META_GROUP_FILE_INFO = 1,
  VX_META_GROUP_EXIF = 2,      // EXIF main directory (IFD0)
  VX_META_GROUP_EXIF_SUB = 4,  // Exif sub-directory
  VX_META_GROUP_GPS = 8,
  VX_META_GROUP_IPTC = 16,
  VX_META_GROUP_SUMMARY = 32,  // main properties gathered from every block, EXIF-numbered
  VX_META_GROUP_XMP = 64,
  VX_META_GROUP_MAKER_NOTE = 128,
  VX_META_GROUP_ALL = 255,
};

// Value types (16 bits used). Values are native-endian words.
enum VxMetadataValueType : uint16_t {
  VX_META_TYPE_UNDEFINED = 0,
  VX_META_TYPE_INTEGER = 1,      // 32-bit words (EXIF BYTE, SHORT, LONG and signed forms)
  VX_META_TYPE_SRATIONAL = 2,    // pairs of signed 32-bit words: numerator, denominator
  VX_META_TYPE_FLOAT = 3,        // 32-bit floats
  VX_META_TYPE_TEXT = 4,         // 8-bit (UTF-8) text; readers give it with its NUL
  VX_META_TYPE_WIDE_TEXT = 5,    // wchar_t text with its NUL; length 4 x (characters + 1)
  VX_META_TYPE_BYTES = 6,        // opaque bytes (EXIF UNDEFINED, ICC profile)
  VX_META_TYPE_DOUBLE = 7,       // 64-bit floats
  VX_META_TYPE_URATIONAL = 0x1002,  // pairs of unsigned 32-bit words
};

// Tags of the file-information group (1).
enum VxFileInfoTag : int32_t {
  VX_FILEINFO_RAW_SDK_MODE = 1,
  VX_FILEINFO_RAW_WHITE_POINT_X = 2,  // doubles
  VX_FILEINFO_RAW_WHITE_POINT_Y = 3,
  VX_FILEINFO_RAW_WHITE_POINT_Z = 4,
  VX_FILEINFO_COLOR_PROFILE_SPACE = 11,  // VxColorSpaceNumber, 0 when unknown
  VX_FILEINFO_WIDTH = 256,
  VX_FILEINFO_HEIGHT = 257,
  VX_FILEINFO_ORIENTATION = 274,
  VX_FILEINFO_COLORS = 277,  // colour components of the main image
  VX_FILEINFO_ICC_PROFILE = 34675,  // the embedded profile's bytes (read only)
};

// IPTC items (group 16). Items 15 to 41 map to IPTC application-record
// datasets; item 11 is the envelope's coded character set.
enum VxIptcItem : int32_t {
  VX_IPTC_CODED_CHARACTER_SET = 11,
  VX_IPTC_URGENCY = 15,
  VX_IPTC_CITY = 16,
  VX_IPTC_COUNTRY = 17,
  VX_IPTC_COUNTRY_CODE = 18,
  VX_IPTC_CAPTION = 19,
  VX_IPTC_HEADLINE = 20,
  VX_IPTC_TIME_CREATED = 21,
  VX_IPTC_KEYWORDS = 22,  // several keywords: one per line, or separated by ";" (read: ";")
  VX_IPTC_PROVINCE_STATE = 23,
  VX_IPTC_CONTACT = 24,
  VX_IPTC_ORIGINATING_PROGRAM = 25,
  VX_IPTC_SUB_LOCATION = 26,
  VX_IPTC_DATE_CREATED = 27,
  VX_IPTC_CAPTION_WRITER = 28,
  VX_IPTC_SPECIAL_INSTRUCTIONS = 29,
  VX_IPTC_TRANSMISSION_REFERENCE = 30,
  VX_IPTC_OBJECT_NAME = 31,
  VX_IPTC_COPYRIGHT_NOTICE = 32,
  VX_IPTC_BYLINE = 33,
  VX_IPTC_BYLINE_TITLE = 34,
  VX_IPTC_CREDIT = 35,
  VX_IPTC_SOURCE = 36,
  VX_IPTC_CATEGORY = 37,
  VX_IPTC_SUPPLEMENTAL_CATEGORY = 38,
  VX_IPTC_PROGRAM_VERSION = 39,
  VX_IPTC_LANGUAGE = 40,
  VX_IPTC_SUBJECT_REFERENCE = 41,
  VX_IPTC_FIRST_ITEM = 15,
  VX_IPTC_LAST_ITEM = 41,
};

// The rating, written into group 16 by the export path and kept as the EXIF
// rating of the main directory.
enum { VX_META_TAG_RATING = 18246, VX_META_TAG_RATING_PERCENT = 18249 };

// XMP items (group 64), wide text but for VX_XMP_OTHER_PROPERTIES.
enum VxXmpItem : int32_t {
  VX_XMP_RATING = 43521,
  VX_XMP_CREATOR_TOOL = 43522,
  VX_XMP_COLOR_LABEL = 43523,
  VX_XMP_DC_RIGHTS = 43524,
  VX_XMP_CONTACT_STATE = 43525,
  VX_XMP_CONTACT_CITY = 43526,
  VX_XMP_CONTACT_POSTAL_CODE = 43527,
  VX_XMP_CONTACT_COUNTRY = 43528,
  VX_XMP_CONTACT_PHONE = 43529,
  VX_XMP_CONTACT_EMAIL = 43536,
  VX_XMP_CONTACT_WEBSITE = 43537,
  VX_XMP_CONTACT_ADDRESS = 43538,
  VX_XMP_SUBJECT_CODE = 43539,
  VX_XMP_INTELLECTUAL_GENRE = 43540,
  VX_XMP_SCENE = 43541,
  VX_XMP_WEB_STATEMENT = 43777,
  VX_XMP_RIGHTS_OWNER = 43778,
  VX_XMP_USAGE_TERMS = 43779,
  VX_XMP_RIGHTS_MARKED = 43780,
  VX_XMP_RIGHTS_CERTIFICATE = 43781,
  VX_XMP_LENS_NAME = 43787,
  VX_XMP_PANO_PROJECTION_TYPE = 44033,
  VX_XMP_PANO_USE_PANORAMA_VIEWER = 44034,
  VX_XMP_PANO_CAPTURE_SOFTWARE = 44035,
  VX_XMP_PANO_STITCHING_SOFTWARE = 44036,
  VX_XMP_PANO_CROPPED_WIDTH = 44037,
  VX_XMP_PANO_CROPPED_HEIGHT = 44038,
  VX_XMP_PANO_FULL_WIDTH = 44039,
  VX_XMP_PANO_FULL_HEIGHT = 44040,
  VX_XMP_PANO_CROPPED_LEFT = 44041,
  VX_XMP_PANO_CROPPED_TOP = 44042,
  VX_XMP_PANO_POSE_HEADING = 44043,
  VX_XMP_PANO_POSE_PITCH = 44044,
  VX_XMP_PANO_POSE_ROLL = 44045,
  VX_XMP_PANO_INITIAL_VIEW_HEADING = 44046,
  VX_XMP_PANO_INITIAL_VIEW_PITCH = 44047,
  VX_XMP_PANO_INITIAL_VIEW_ROLL = 44048,
  VX_XMP_PANO_INITIAL_HORIZONTAL_FOV = 44049,
  VX_XMP_PANO_FIRST_PHOTO_DATE = 44050,
  VX_XMP_PANO_LAST_PHOTO_DATE = 44051,
  VX_XMP_PANO_SOURCE_PHOTOS_COUNT = 44052,
  VX_XMP_PANO_EXPOSURE_LOCK_USED = 44053,
  VX_XMP_PANO_INITIAL_CAMERA_DOLLY = 44054,
  // Every other property of the file's XMP, as one XMP packet (8-bit UTF-8
  // text): any namespace, structures and arrays as stored. The properties of
  // the items above are never in it, and a writer takes none of them from it.
  VX_XMP_OTHER_PROPERTIES = 44289,
};

// Maker-note items (group 128), filled by the camera maker-note parsers.
enum VxMakerNoteItem : int32_t {
  VX_MN_LENS_NAME = 2,         // text: the lens as the maker's lens table names it
  VX_MN_LENS_MODEL = 3,        // text: the lens model the maker note stores
  VX_MN_LENS_ID = 4,           // integer
  VX_MN_FOCUS_DISTANCE = 5,    // integer, millimetres
  VX_MN_FOCAL_LENGTH = 6,      // integer, millimetres
  VX_MN_ISO = 7,               // integer
  VX_MN_LENS_MIN_FOCAL = 8,    // unsigned rational, millimetres: the lens's shortest focal length
  VX_MN_LENS_MAX_FOCAL = 9,    // unsigned rational, millimetres: the lens's longest focal length
  VX_MN_CAMERA_PROFILE = 10,   // text: picture style / picture control / film mode
  VX_MN_SENSOR_FORMAT_FACTOR = 11,  // unsigned rational: crop factor against 35 mm film
};

// One metadata item. The value bytes belong to the item (allocated with
// new[]) and are freed with it; an item with tag 0 is empty.
struct tagMetadataInfo {
  int32_t nGroup = 0;  // one VxMetadataGroup bit
  int32_t nTag = 0;
  uint32_t nValueType = 0;  // VxMetadataValueType
  uint32_t nLength = 0;     // bytes at pValue
  uint8_t* pValue = nullptr;
  uint8_t byExtra[64] = {};

  tagMetadataInfo() = default;
  ~tagMetadataInfo() { delete[] pValue; }
  tagMetadataInfo(const tagMetadataInfo&) = delete;
  tagMetadataInfo& operator=(const tagMetadataInfo&) = delete;

  // Replaces the value with a copy of `length` bytes; false (value cleared)
  // when memory runs out.
  bool SetValue(uint32_t valueType, const void* data, uint32_t length);
  void ClearValue();
};

// An item list: the array and its count, both owned.
class CMETADATA_INFO_LIST {
 public:
  CMETADATA_INFO_LIST() = default;
  virtual ~CMETADATA_INFO_LIST() { delete[] pItems; }
  CMETADATA_INFO_LIST(const CMETADATA_INFO_LIST&) = delete;
  CMETADATA_INFO_LIST& operator=(const CMETADATA_INFO_LIST&) = delete;

  tagMetadataInfo* pItems = nullptr;  // new[] of nCount items
  int32_t nCount = 0;
};

enum VxImageInfoType : int32_t { VX_IMAGE_INFO_METADATA_LIST = 1 };

// The answer of a metadata read; the caller ends it with Release.
class IImageInfo {
 public:
  virtual int32_t GetInfoType() = 0;  // VxImageInfoType
  virtual void* GetPtr() = 0;         // CMETADATA_INFO_LIST* for a metadata list
  virtual void Release() = 0;         // frees the list and the object

 protected:
  ~IImageInfo() = default;
};

// One embedded thumbnail: four int32.
struct tagThumbnailProperty {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nOrientation = 0;  // EXIF orientation number of the thumbnail's file
  int32_t nType = 0;         // Vx_THUMBNAIL_TYPE
};

// The list a caller hands to GetThumbnailPropertyList: with nCount 0 the codec
// stores the number of thumbnails; with nCount > 0 and a table it fills at
// most nCount entries.
class CTHUMBNAIL_PROPERTY_LIST {
 public:
  CTHUMBNAIL_PROPERTY_LIST() = default;
  virtual ~CTHUMBNAIL_PROPERTY_LIST() { delete[] pList; }
  CTHUMBNAIL_PROPERTY_LIST(const CTHUMBNAIL_PROPERTY_LIST&) = delete;
  CTHUMBNAIL_PROPERTY_LIST& operator=(const CTHUMBNAIL_PROPERTY_LIST&) = delete;

  int32_t nListType = 2;  // set by the caller; the codec does not read it
  tagThumbnailProperty* pList = nullptr;  // owned, new[]
  int32_t nCount = 0;
  int64_t nReserved[2] = {0, 0};
};

// A file opened once for several metadata reads (IMetadataControlEx).
struct VxMetadataDecoder;

// AddRef and Release do nothing: both interfaces are views of an object that
// its owner destroys.
class IMetadataControl {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // Reads the groups of `groupMask` into a new item list. Format 0 detects.
  // 0, VXCODEC_FILE_NOT_FOUND, E_FAIL for a format without metadata,
  // VXCODEC_DECODE_ERROR for a file that cannot be read, E_POINTER.
  virtual HRESULT GetMetadata(const wchar_t* path, uint32_t groupMask, int32_t format,
                              IImageInfo** info) = 0;
  // With image->pData null and nSize 0: fills width, height, bytes per pixel
  // (4) and stride of the thumbnail `param` selects. With an address: writes
  // its BGRA pixels there (at most image->nSize bytes).
  virtual HRESULT GetThumbnail(const wchar_t* path, int32_t format, tagImageData* image,
                               tagThumbnailParam* param) = 0;
  virtual HRESULT GetThumbnailPropertyList(const wchar_t* path, int32_t format,
                                           CTHUMBNAIL_PROPERTY_LIST* list) = 0;

 protected:
  ~IMetadataControl() = default;
};

class IMetadataControlEx {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // Opens `path` (format 0 detects) for reads through the handle; the caller
  // ends the handle with ReleaseDecoder.
  virtual HRESULT CreateDecoder(const wchar_t* path, int32_t format,
                                VxMetadataDecoder** decoder) = 0;
  // As IMetadataControl::GetMetadata; format 0 keeps the decoder's format.
  virtual HRESULT GetMetadata(VxMetadataDecoder* decoder, uint32_t groupMask, int32_t format,
                              IImageInfo** info) = 0;
  virtual HRESULT ReleaseDecoder(VxMetadataDecoder* decoder) = 0;

 protected:
  ~IMetadataControlEx() = default;
};

// ---------------------------------------------------------------------------
// The metadata handler the plug-in owns.

namespace vxmeta {

// The handler's automatic 360-degree panorama items. They apply only to a
// file whose items carry a projection type (44033) and fill what the items
// leave out.
struct PanoramaSwitches {
  bool usePanoramaViewer = true;  // 44034 "True"
  bool croppedArea = true;        // 44037, 44038, 44041, 44042 from the image size
  bool fullPanorama = true;       // 44039, 44040 from the cropped area
};

// ConfigCodec values of codec 5.
enum { VX_META_CONFIG_PANORAMA_OFF = 5, VX_META_CONFIG_PANORAMA_ON = 8 };

// Applies one ConfigCodec value of codec 5; other values change nothing.
// Always S_OK.
HRESULT ConfigMetadataHandler(PanoramaSwitches* switches, int32_t value);

// Puts `items` into the encoded file held in `encodedFile` (format 1 JPEG,
// 2 TIFF, 5 PNG), keeping the blocks the encoder wrote (the ICC profile) and
// what the items do not replace. `orientation` 2..8 is stored as the EXIF
// orientation, over an item of group 2 that gives tag 274; 1 is stored only
// when no such item is given; 0 stores none.
// Returns 0 (also for no items and for formats that carry no metadata:
// nothing changes), VXCODEC_ENCODE_ERROR when the file cannot be rewritten
// (the bytes are then unchanged) or VXCODEC_OUT_OF_MEMORY.
int32_t EmbedMetadata(int32_t format, std::vector<uint8_t>& encodedFile, int32_t itemCount,
                      const tagMetadataInfo* items, const PanoramaSwitches& switches,
                      int32_t orientation = 0);

// The resolution of group 2 items 282 and 283 (pixels per unit, 0 where no
// item gives a positive number) and 296 (the unit, 0 where none gives one of
// 1 none, 2 inch, 3 centimetre); of several items of a tag the last usable
// one counts, as the last one does for EmbedMetadata.
struct ItemResolution {
  double x = 0;
  double y = 0;
  int32_t unit = 0;
};
ItemResolution ResolutionOfItems(int32_t itemCount, const tagMetadataInfo* items);

class CMetadataControl final : public IMetadataControl, public IMetadataControlEx {
 public:
  CMetadataControl();
  ~CMetadataControl();
  CMetadataControl(const CMetadataControl&) = delete;
  CMetadataControl& operator=(const CMetadataControl&) = delete;

  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }

  HRESULT GetMetadata(const wchar_t* path, uint32_t groupMask, int32_t format,
                      IImageInfo** info) override;
  HRESULT GetThumbnail(const wchar_t* path, int32_t format, tagImageData* image,
                       tagThumbnailParam* param) override;
  HRESULT GetThumbnailPropertyList(const wchar_t* path, int32_t format,
                                   CTHUMBNAIL_PROPERTY_LIST* list) override;

  HRESULT CreateDecoder(const wchar_t* path, int32_t format,
                        VxMetadataDecoder** decoder) override;
  HRESULT GetMetadata(VxMetadataDecoder* decoder, uint32_t groupMask, int32_t format,
                      IImageInfo** info) override;
  HRESULT ReleaseDecoder(VxMetadataDecoder* decoder) override;

  // ConfigCodec with codec 5; the switches hold for later embeds.
  HRESULT ConfigCodec(int32_t value);
  PanoramaSwitches Switches() const;
  // EmbedMetadata under this object's switches.
  int32_t EmbedMetadata(int32_t format, std::vector<uint8_t>& encodedFile, int32_t itemCount,
                        const tagMetadataInfo* items, int32_t orientation = 0);

  IMetadataControl* Control() { return this; }
  IMetadataControlEx* ControlEx() { return this; }

 private:
  // Bits of PanoramaSwitches; embeds on several threads read them.
  std::atomic<uint32_t> switches_;
};

}  // namespace vxmeta
