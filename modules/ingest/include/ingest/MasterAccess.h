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

#include "platform/VxResult.h"

struct tagImageData;  // the codec's image record (codec/VxImageCodec.h)

typedef int8_t BOOL;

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

// The fixed metadata record (declared with its reading).
struct Metadata;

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
