// The only implementation of IMasterAccess.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CameraDevices.h"
#include "codec/VxImageCodec.h"
#include "codec/VxMetadata.h"
#include "ingest/MasterAccess.h"
#include "support/PluginLoader.h"

// Declared at global scope, so that the alias below means the system's struct and not a new
// vxingest::statvfs, and the header needn't include the system's own.
struct statvfs;

namespace vxingest {

// The file-system query under GetAvailableDiskSpaceMB (statvfs unless a
// test replaces it). Returns the one replaced.
using VolumeStatFn = int (*)(const char* path, struct statvfs* info);
// Pass the returned reader back in to undo a replacement.
VolumeStatFn SetVolumeStatReader(VolumeStatFn reader);

// Borrows its codec interfaces from the loaded library and owns its camera layer and size
// predictor. Copying is off because two objects would release the same ones.
class CMasterAccess final : public IMasterAccess {
 public:
  // Doesn't report failure: without the codec library the object still exists with null interface
  // pointers, so methods must test them before use.
  CMasterAccess();
  // The predictor goes first, while m_pCodec2 can still take the command, then the camera layer;
  // m_loader closes the library after the body.
  ~CMasterAccess() override;
  CMasterAccess(const CMasterAccess&) = delete;
  CMasterAccess& operator=(const CMasterAccess&) = delete;

  HRESULT GetMetadata(const wchar_t* path, int format, int groupMask, Metadata* metadata) override;
  HRESULT GetMetadata(void* decoder, int format, int groupMask, Metadata* metadata) override;
  HRESULT InitMetadata(Metadata** metadata) override;
  HRESULT ReleaseMetadata(Metadata* metadata) override;
  // Returns 0 when the codec isn't there.
  int GetFileFormat(const wchar_t* path) override;
  HRESULT TerminateImport(int) override;
  HRESULT ExportFile(tagImageData* image, tagEncodeSetting* settings, const wchar_t* target, int,
                     unsigned int flags, Metadata* metadata, const wchar_t* source, int orientation,
                     BOOL skipSourceItems, BOOL configureMetadataHandler) override;
  HRESULT GetPredictEncodeSize(tagImageData* image, tagEncodeSetting* settings, const wchar_t* target,
                               int, unsigned int flags, Metadata* metadata, const wchar_t* source,
                               int orientation, BOOL skipSourceItems, BOOL configureMetadataHandler,
                               int width, int height, unsigned long* size) override;
  HRESULT GetDeviceList(_devInfo*, unsigned long*) override;
  HRESULT GetStorageList(const wchar_t*, _devStorage*, unsigned long*) override;
  HRESULT GetFolderList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFolder* list,
                        unsigned long* count) override;
  HRESULT GetFileList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFile* list,
                      unsigned long* count) override;
  HRESULT GetFileStream(const wchar_t*, const wchar_t*, unsigned char**, uint64_t, unsigned long*) override;
  HRESULT GetAvailableDiskSpaceMB(const wchar_t* path, int64_t* megabytes) override;
  BOOL CheckDeviceWritable(const wchar_t* path) override;
  HRESULT GetVolumeName(const wchar_t* path, wchar_t* name) override;
  HRESULT BackDoor(long, void*) override;
  HRESULT SetEvent() override;
  HRESULT SetImportCallback() override;
  HRESULT SetExportCallback() override;
  HRESULT EnumerateAllDevices(WPDeviceNode* devices, unsigned long& count, BOOL) override;
  HRESULT EnumerateContent(const wchar_t* deviceId, const wchar_t*) override;
  HRESULT StopEnumerateContent(const wchar_t* deviceId) override;
  HRESULT OpenDevice(const wchar_t* deviceId) override;
  HRESULT CloseDevice(const wchar_t* deviceId) override;
  HRESULT GetContentInfo(const wchar_t* deviceId, const wchar_t* itemId, WPDObjectContent& content) override;
  HRESULT TransferContent(const wchar_t* deviceId, const wchar_t* itemId, const wchar_t* targetPath) override;
  HRESULT SetDeviceListCallback(DeviceListCallback callback, void* context) override;
  HRESULT SetWPDContentCallback(const wchar_t* deviceId, WPDContentCallback callback, void* context) override;
  // Returns E_POINTER whatever the arguments, and writes an entry line with no end line.
  HRESULT SetWIAContentCallback(WIAContentCBFunc callback, void* context) override;
  HRESULT GetImageFileList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFile** list,
                           unsigned long* count) override;
  HRESULT FreeDevFile(_devFile* list) override;
  HRESULT SetSupportedImageExtension(wchar_t** extensions, int count) override;

 private:
  // Must outlive each use of the interface pointers below, which point into its library's
  // instance.
  MacUtil::Soloader m_loader;
  // Like the other four interfaces, null if the load failed, and dropped without a delete.
  IImageCodec* m_pCodec = nullptr;
  IMetadataControl* m_pMetadataControl = nullptr;
  IMetadataControlEx* m_pMetadataControlEx = nullptr;
  IImageTransform* m_pTransform = nullptr;
  IImageCodec2* m_pCodec2 = nullptr;
  // Made by a command to m_pCodec2 and given back by another, never deleted directly. Null when
  // that interface is missing or the command returns a negative result.
  IEncodeSizePredictor* m_pPredictor = nullptr;
  std::vector<std::wstring> m_vecExtensions;
  // Owned here and allocated without throwing, so it can be null. The destructor calls end() on it
  // before deleting it.
  CameraDevices* m_pCameraDevices = nullptr;
};

}  // namespace vxingest
