// The camera and volume access plug-in's interface, as the device-import
// module, the plug-in itself and the tests' stand-ins see it: the records
// that cross it, the callback types and their messages, and the 35-slot
// table of IMasterAccess.
//
// Wide text is 32-bit wchar_t, null-terminated. BOOL is a signed 8-bit flag.
// The caller owns every record it passes in, except the image-file list of
// GetImageFileList, which the plug-in allocates and FreeDevFile frees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "definitions/VxBaseTypes.h"  // BOOL, the signed 8-bit flag
#include "platform/VxResult.h"

struct tagImageData;  // the codec's image record (codec/VxImageCodec.h)

// One sub-folder of a listing.
struct _devFolder {
  wchar_t name[1024];              // last path component
  wchar_t originalFileName[1024];  // the same again
  int8_t canDelete;                // the path can be removed by this process
  int8_t isHidden;                 // the name begins with "."
  int8_t isSystem;                 // always 0
};

// One file of a listing.
struct _devFile {
  wchar_t name[1024];
  wchar_t originalFileName[1024];
  uint64_t size;  // bytes
  int8_t canDelete;
  int8_t isHidden;
  int8_t isSystem;
  uint8_t dateCreated[260];  // never written by the plug-in
};

// One camera of EnumerateAllDevices.
struct WPDeviceNode {
  uint64_t nDeviceIndex;         // position in the enumeration, from 0
  wchar_t szDeviceID[512];       // the camera's UUID text
  wchar_t szDeviceName[32];      // its name, or "Unknown Camera device"
  wchar_t szDeviceText3[32];     // never filled
  wchar_t szDeviceText4[512];    // never filled
  wchar_t szDeviceText5[4];      // never filled
};

// One camera item of GetContentInfo.
struct WPDObjectContent {
  wchar_t NAME[260];
  char FORMAT[32];  // "JFIF", "TIFF", "PNG", "?" (raw), or left as the caller filled it
  wchar_t CONTENT_TYPE[64];  // "FILE"
  int8_t ISHIDDEN;  // 0
  int8_t ISSYSTEM;  // never written
  uint64_t SIZE;    // bytes
  wchar_t ORIGINAL_FILE_NAME[256];
  int64_t DATE_CREATED;   // seconds since 1970-01-01 UTC
  int64_t DATE_MODIFIED;  // seconds since 1970-01-01 UTC
  int8_t CAN_DELETE;      // 0
};

// Export settings of ExportFile and GetPredictEncodeSize.
struct tagEncodeSetting {
  int32_t nFormat;           // 1 JPEG, 2 TIFF, 3 camera raw, 5 PNG
  int32_t nQuality;
  int32_t nTiffCompression;  // 0 none, 1 ZIP, 2 LZW
  int32_t nColorSpace;       // 1 to 3; other values mean 0
  int32_t nBytesPerPixel;
  int32_t nThreadCount;      // 0 or less: the codec's default
  tagImageData* pThumbnail;  // or null
};

// Named by the two empty operations only; never read or written.
struct _devInfo;
struct _devStorage;

// The fixed metadata record. Field names are also the script dictionary
// keys. Owned fields are new[] arrays freed (and nulled) by their
// sub-record's destructor; held texts live in the record. A value-initialised
// record is the state InitMetadata makes: all zero except eight fields at -1.
template <class T>
inline void FreeOwned(T*& field) {
  delete[] field;
  field = nullptr;
}

struct FileInfo {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nOrientation = 0;
  int32_t nRawSDKMode = 0;
  int32_t nColors = 0;
  double dRAWWhitePointX = 0;
  double dRAWWhitePointY = 0;
  double dRAWWhitePointZ = 0;
  int32_t nColorProfileSpace = 0;  // 1 to 3, else 0
};

struct ExifInfo {
  int32_t nApertureNume = 0, nApertureDenomi = 0;
  char* pszModel = nullptr;
  char* pszMake = nullptr;
  char* pszReserved = nullptr;  // never filled
  char pszDateTime[20] = {};
  char pszSoftwareUsed[80] = {};
  char pszDateTimeOriginal[20] = {};
  char pszDateTimeDigitalize[20] = {};
  int32_t nFlash = -1;
  int32_t nExposureMode = -1;
  int32_t nWhiteBalanceMode = -1;
  int32_t nFocalLengthNume = 0, nFocalLengthDenomi = 0;
  uint8_t bHasGPS = 0;  // never filled
  int32_t nISOSpeedRatingCount = 0;
  int32_t* pISOSpeedRating = nullptr;
  int32_t nShortForcal = 0, nLongForcal = 0;  // never filled
  int32_t nShutterSpeedNume = 0, nShutterSpeedDenomi = 0;
  int32_t nExposureTimeNume = 0, nExposureTimeDenomi = 0;
  int32_t nExposureBiasNume = 0, nExposureBiasDenomi = 0;
  int32_t nExposureProgram = -1;
  int32_t nMeteringMode = -1;
  int32_t nFNumberNume = 0, nFNumberDenomi = 0;
  char* pszCopyright = nullptr;
  int32_t nRating = -1;         // -1: absent
  int32_t nRatingPercent = -1;  // -1: absent
  int32_t nRecommendedExposureIndex = -1;
  wchar_t* pszLensModel = nullptr;
  int32_t nFocalLengthIn35mmFilm = 0;
  uint32_t nResolution = 0;
  uint16_t nResolutionUnit = 0;
  char* pszMakerNoteLensModel = nullptr;
  char* pszLensName = nullptr;
  char* pszMakerNoteCameraProfile = nullptr;
  int32_t nMakerNoteISO = 0;
  int32_t nMakerNoteFocalLength = 0;
  int32_t nFocusDistance = 0;
  int32_t nLensID = 0;
  int32_t nMakerNoteItem8Nume = 0, nMakerNoteItem8Denomi = 0;
  int32_t nMakerNoteItem9Nume = 0, nMakerNoteItem9Denomi = 0;
  int32_t nSensorFormatFactorNume = 0, nSensorFormatFactorDenomi = 0;
  char* pszImageDescription = nullptr;

  ExifInfo() = default;
  ExifInfo(const ExifInfo&) = delete;
  ExifInfo& operator=(const ExifInfo&) = delete;
  ~ExifInfo() {
    FreeOwned(pszModel);
    FreeOwned(pszMake);
    FreeOwned(pszReserved);
    FreeOwned(pISOSpeedRating);
    FreeOwned(pszCopyright);
    FreeOwned(pszLensModel);
    FreeOwned(pszImageDescription);
    FreeOwned(pszMakerNoteLensModel);
    FreeOwned(pszLensName);
    FreeOwned(pszMakerNoteCameraProfile);
  }
};

struct IPTCInfo {
  wchar_t* pszCity = nullptr;
  wchar_t* pszCountry = nullptr;
  wchar_t* pszCreator = nullptr;
  wchar_t* pszJobTitle = nullptr;
  wchar_t* pszJobIdentifier = nullptr;
  wchar_t* pszStatusTitle = nullptr;
  wchar_t* pszDescription = nullptr;
  wchar_t* pszProvinceState = nullptr;
  wchar_t* pszSubLocation = nullptr;
  wchar_t* pszKeywords = nullptr;
  wchar_t* pszHeadLine = nullptr;
  wchar_t* pszDescriptionWriter = nullptr;
  wchar_t* pszCategory = nullptr;
  wchar_t* pszOtherCategories = nullptr;
  wchar_t* pszISOCountryCode = nullptr;
  wchar_t* pszSpecialInstruction = nullptr;
  wchar_t* pszCredit = nullptr;
  wchar_t* pszSource = nullptr;
  wchar_t* pszCopyrightNotice = nullptr;
  wchar_t* pszDateCreated = nullptr;
  int8_t bContainCodedCharacterSet = 0;

  IPTCInfo() = default;
  IPTCInfo(const IPTCInfo&) = delete;
  IPTCInfo& operator=(const IPTCInfo&) = delete;
  ~IPTCInfo() {
    for (wchar_t** field : {&pszCity, &pszCountry, &pszCreator, &pszJobTitle, &pszJobIdentifier,
                            &pszStatusTitle, &pszDescription, &pszProvinceState, &pszSubLocation,
                            &pszKeywords, &pszHeadLine, &pszDescriptionWriter, &pszCategory,
                            &pszOtherCategories, &pszISOCountryCode, &pszSpecialInstruction,
                            &pszCredit, &pszSource, &pszCopyrightNotice, &pszDateCreated})
      FreeOwned(*field);
  }
};

struct XMPInfo {
  wchar_t pszRating[4] = {};
  wchar_t* pszCreatorTool = nullptr;
  wchar_t* pszColorLabel = nullptr;
  wchar_t* pszDCRights = nullptr;
  wchar_t* pszAddress = nullptr;
  wchar_t* pszCity = nullptr;
  wchar_t* pszCountry = nullptr;
  wchar_t* pszState = nullptr;
  wchar_t* pszPostalCode = nullptr;
  wchar_t* pszPhone = nullptr;
  wchar_t* pszEmail = nullptr;
  wchar_t* pszWebsite = nullptr;
  wchar_t* pszSubjectCode = nullptr;
  wchar_t* pszIntellectualGenre = nullptr;
  wchar_t* pszScene = nullptr;
  wchar_t* pszUsageTerms = nullptr;
  wchar_t* pszWebStatement = nullptr;
  wchar_t* pszRightsMarked = nullptr;
  wchar_t* pszLensName = nullptr;
  wchar_t* pszProjectionType = nullptr;
  wchar_t* pszUsePanoramaViewer = nullptr;
  wchar_t* pszCaptureSoftware = nullptr;
  wchar_t* pszStitchingSoftware = nullptr;
  wchar_t* pszCroppedAreaImageWidthPixels = nullptr;
  wchar_t* pszCroppedAreaImageHeightPixels = nullptr;
  wchar_t* pszFullPanoWidthPixels = nullptr;
  wchar_t* pszFullPanoHeightPixels = nullptr;
  wchar_t* pszCroppedAreaLeftPixels = nullptr;
  wchar_t* pszCroppedAreaTopPixels = nullptr;
  wchar_t* pszPoseHeadingDegrees = nullptr;
  wchar_t* pszPosePitchDegrees = nullptr;
  wchar_t* pszPoseRollDegrees = nullptr;
  wchar_t* pszInitialViewHeadingDegrees = nullptr;
  wchar_t* pszInitialViewPitchDegrees = nullptr;
  wchar_t* pszInitialViewRollDegrees = nullptr;
  wchar_t* pszInitialHorizontalFOVDegrees = nullptr;
  wchar_t* pszFirstPhotoDate = nullptr;
  wchar_t* pszLastPhotoDate = nullptr;
  wchar_t* pszSourcePhotosCount = nullptr;
  wchar_t* pszExposureLockUsed = nullptr;
  wchar_t* pszInitialCameraDolly = nullptr;

  XMPInfo() = default;
  XMPInfo(const XMPInfo&) = delete;
  XMPInfo& operator=(const XMPInfo&) = delete;
  ~XMPInfo() {
    for (wchar_t** field :
         {&pszCreatorTool, &pszColorLabel, &pszDCRights, &pszAddress, &pszCity, &pszCountry,
          &pszState, &pszPostalCode, &pszPhone, &pszEmail, &pszWebsite, &pszSubjectCode,
          &pszIntellectualGenre, &pszScene, &pszUsageTerms, &pszWebStatement, &pszRightsMarked,
          &pszLensName, &pszProjectionType, &pszUsePanoramaViewer, &pszCaptureSoftware,
          &pszStitchingSoftware, &pszCroppedAreaImageWidthPixels, &pszCroppedAreaImageHeightPixels,
          &pszFullPanoWidthPixels, &pszFullPanoHeightPixels, &pszCroppedAreaLeftPixels,
          &pszCroppedAreaTopPixels, &pszPoseHeadingDegrees, &pszPosePitchDegrees,
          &pszPoseRollDegrees, &pszInitialViewHeadingDegrees, &pszInitialViewPitchDegrees,
          &pszInitialViewRollDegrees, &pszInitialHorizontalFOVDegrees, &pszFirstPhotoDate,
          &pszLastPhotoDate, &pszSourcePhotosCount, &pszExposureLockUsed, &pszInitialCameraDolly})
      FreeOwned(*field);
  }
};

// Destroyed members run XMPInfo, IPTCInfo, ExifInfo in that order.
struct Metadata {
  FileInfo stFileInfo;
  ExifInfo stExifInfo;
  IPTCInfo stIPTCInfo;
  int32_t nExportRating = 0;         // 0 to 5, set by the module for export
  int32_t nExportRatingPercent = 0;
  XMPInfo stXMPInfo;

  Metadata() = default;
  Metadata(const Metadata&) = delete;
  Metadata& operator=(const Metadata&) = delete;
};

enum DeviceMsg : int32_t { DEVICE_ADDED = 0, DEVICE_REMOVED = 1, DEVICE_UPDATED = 2 };
enum WPDObjectMsg : int32_t { WPD_OBJECT_NEW = 0, WPD_OBJECT_ENUMERATION_DONE = 1 };
enum WIAObjectMsg : int32_t { WIA_OBJECT_NEW = 0 };

// Callback results are ignored.
typedef int (*DeviceListCallback)(void* context, DeviceMsg message, const wchar_t* deviceId);
typedef int (*WPDContentCallback)(void* context, WPDObjectMsg message, const wchar_t* itemId);
typedef int (*WIAContentCBFunc)(void* context, WIAObjectMsg message, const wchar_t*,
                                const wchar_t*);

// The buffer GetVolumeName writes: at most 35 characters and a NUL.
enum { kVolumeNameChars = 36 };

// The table, in slot order; the destructor's two entries are the last slots
// (33 and 34), because it is declared last.
class IMasterAccess {
 public:
  // 0, 1
  virtual HRESULT GetMetadata(const wchar_t* path, int format, int groupMask, Metadata* metadata) = 0;
  virtual HRESULT GetMetadata(void* decoder, int format, int groupMask, Metadata* metadata) = 0;
  // 2, 3
  virtual HRESULT InitMetadata(Metadata** metadata) = 0;
  virtual HRESULT ReleaseMetadata(Metadata* metadata) = 0;
  // 4: the codec's format number, 0 without the codec.
  virtual int GetFileFormat(const wchar_t* path) = 0;
  // 5: empty.
  virtual HRESULT TerminateImport(int) = 0;
  // 6, 7
  virtual HRESULT ExportFile(tagImageData* image, tagEncodeSetting* settings, const wchar_t* target,
                             int, unsigned int flags, Metadata* metadata, const wchar_t* source,
                             int orientation, BOOL skipSourceItems,
                             BOOL configureMetadataHandler) = 0;
  virtual HRESULT GetPredictEncodeSize(tagImageData* image, tagEncodeSetting* settings,
                                       const wchar_t* target, int, unsigned int flags,
                                       Metadata* metadata, const wchar_t* source, int orientation,
                                       BOOL skipSourceItems, BOOL configureMetadataHandler,
                                       int width, int height, unsigned long* size) = 0;
  // 8, 9: empty.
  virtual HRESULT GetDeviceList(_devInfo*, unsigned long*) = 0;
  virtual HRESULT GetStorageList(const wchar_t*, _devStorage*, unsigned long*) = 0;
  // 10, 11: with a null list, the count; with a list, at most *count records.
  virtual HRESULT GetFolderList(const wchar_t*, const wchar_t*, const wchar_t* folder,
                                _devFolder* list, unsigned long* count) = 0;
  virtual HRESULT GetFileList(const wchar_t*, const wchar_t*, const wchar_t* folder,
                              _devFile* list, unsigned long* count) = 0;
  // 12: empty.
  virtual HRESULT GetFileStream(const wchar_t*, const wchar_t*, unsigned char**, uint64_t,
                                unsigned long*) = 0;
  // 13, 14, 15
  virtual HRESULT GetAvailableDiskSpaceMB(const wchar_t* path, int64_t* megabytes) = 0;
  virtual BOOL CheckDeviceWritable(const wchar_t* path) = 0;
  // `name` holds kVolumeNameChars wide characters.
  virtual HRESULT GetVolumeName(const wchar_t* path, wchar_t* name) = 0;
  // 16 to 19: empty.
  virtual HRESULT BackDoor(long, void*) = 0;
  virtual HRESULT SetEvent() = 0;
  virtual HRESULT SetImportCallback() = 0;
  virtual HRESULT SetExportCallback() = 0;
  // 20 to 28: cameras.
  virtual HRESULT EnumerateAllDevices(WPDeviceNode* devices, unsigned long& count, BOOL) = 0;
  virtual HRESULT EnumerateContent(const wchar_t* deviceId, const wchar_t*) = 0;
  virtual HRESULT StopEnumerateContent(const wchar_t* deviceId) = 0;
  virtual HRESULT OpenDevice(const wchar_t* deviceId) = 0;
  virtual HRESULT CloseDevice(const wchar_t* deviceId) = 0;
  virtual HRESULT GetContentInfo(const wchar_t* deviceId, const wchar_t* itemId,
                                 WPDObjectContent& content) = 0;
  virtual HRESULT TransferContent(const wchar_t* deviceId, const wchar_t* itemId,
                                  const wchar_t* targetPath) = 0;
  virtual HRESULT SetDeviceListCallback(DeviceListCallback callback, void* context) = 0;
  virtual HRESULT SetWPDContentCallback(const wchar_t* deviceId, WPDContentCallback callback,
                                        void* context) = 0;
  // 29: always E_POINTER.
  virtual HRESULT SetWIAContentCallback(WIAContentCBFunc callback, void* context) = 0;
  // 30, 31, 32
  virtual HRESULT GetImageFileList(const wchar_t*, const wchar_t*, const wchar_t* folder,
                                   _devFile** list, unsigned long* count) = 0;
  virtual HRESULT FreeDevFile(_devFile* list) = 0;
  virtual HRESULT SetSupportedImageExtension(wchar_t** extensions, int count) = 0;
  // 33, 34
  virtual ~IMasterAccess() = default;
};

// Slot numbers, for callers that reach the table by position.
enum MasterAccessSlot : int {
  kSlotGetMetadataByPath = 0,
  kSlotGetMetadataByDecoder = 1,
  kSlotInitMetadata = 2,
  kSlotReleaseMetadata = 3,
  kSlotGetFileFormat = 4,
  kSlotTerminateImport = 5,
  kSlotExportFile = 6,
  kSlotGetPredictEncodeSize = 7,
  kSlotGetDeviceList = 8,
  kSlotGetStorageList = 9,
  kSlotGetFolderList = 10,
  kSlotGetFileList = 11,
  kSlotGetFileStream = 12,
  kSlotGetAvailableDiskSpaceMB = 13,
  kSlotCheckDeviceWritable = 14,
  kSlotGetVolumeName = 15,
  kSlotBackDoor = 16,
  kSlotSetEvent = 17,
  kSlotSetImportCallback = 18,
  kSlotSetExportCallback = 19,
  kSlotEnumerateAllDevices = 20,
  kSlotEnumerateContent = 21,
  kSlotStopEnumerateContent = 22,
  kSlotOpenDevice = 23,
  kSlotCloseDevice = 24,
  kSlotGetContentInfo = 25,
  kSlotTransferContent = 26,
  kSlotSetDeviceListCallback = 27,
  kSlotSetWPDContentCallback = 28,
  kSlotSetWIAContentCallback = 29,
  kSlotGetImageFileList = 30,
  kSlotFreeDevFile = 31,
  kSlotSetSupportedImageExtension = 32,
  kSlotDestructor = 33,
  kSlotDeletingDestructor = 34,
};

// Exports of VxMasterAccess.so.
extern "C" {
typedef int (*MasterAccessCreateInstanceFn)(void** instance);
typedef void* (*MasterAccessQueryInterfaceFn)(const char* name, void* instance);
typedef int (*MasterAccessDeleteInstanceFn)(void** instance);
}

static_assert(sizeof(wchar_t) == 4 && sizeof(void*) == 8 && sizeof(long) == 8,
              "the records are laid out for LP64 with 32-bit wide characters");
static_assert(sizeof(_devFolder) == 8196, "_devFolder");
static_assert(sizeof(_devFile) == 8464 && offsetof(_devFile, size) == 8192 &&
                  offsetof(_devFile, dateCreated) == 8203,
              "_devFile");
static_assert(sizeof(WPDeviceNode) == 4376, "WPDeviceNode");
static_assert(sizeof(WPDObjectContent) == 2392 && offsetof(WPDObjectContent, SIZE) == 1336 &&
                  offsetof(WPDObjectContent, DATE_CREATED) == 2368 &&
                  offsetof(WPDObjectContent, CAN_DELETE) == 2384,
              "WPDObjectContent");
static_assert(sizeof(tagEncodeSetting) == 32 && offsetof(tagEncodeSetting, pThumbnail) == 24,
              "tagEncodeSetting");
// The metadata record as both deliverables compile it.
static_assert(offsetof(ExifInfo, pszDateTime) == 32 && offsetof(ExifInfo, pszSoftwareUsed) == 52 &&
                  offsetof(ExifInfo, pszDateTimeOriginal) == 132 &&
                  offsetof(ExifInfo, pszDateTimeDigitalize) == 152,
              "ExifInfo held texts");
static_assert(offsetof(Metadata, stExifInfo) == 56 && offsetof(Metadata, stIPTCInfo) == 432 &&
                  offsetof(Metadata, nExportRating) == 600 && offsetof(Metadata, stXMPInfo) == 608 &&
                  offsetof(XMPInfo, pszInitialCameraDolly) == 328 && sizeof(Metadata) == 944,
              "Metadata");
