// The device-import module's object: one access plug-in instance and one
// buffer allocator per script object, the callable that receives its events,
// and the per-thread last error.
#pragma once

#include <cstdint>
#include <string>

#include "buffers/AllocatorHandle.h"
#include "ingest/MasterAccess.h"
#include "support/PyCallback.h"
#include "support/Soloader.h"

typedef struct _object PyObject;
typedef wchar_t WCHAR;
typedef unsigned int UINT;
class CQELImageBuffer;

// The script-facing types of the export arguments: the codec's file format
// (1 JPEG, 2 TIFF, 3 camera raw, 5 PNG) and TIFF compression (0 none, 1 ZIP,
// 2 LZW) numbers.
enum VX_IMAGE_FORMAT : int32_t {};
enum ENC_TIFF_COMPRESS_ALGORITHM : int32_t {};

class PyIngestBridge : public PyCallback {
 public:
  // The plug-in and allocator library names; null takes "VxMasterAccess.so"
  // and "VxBufferAllocator.so". Never fails: what cannot be loaded stays null.
  explicit PyIngestBridge(const char* szMasterAccess = nullptr, const char* szAllocator = nullptr);
  virtual ~PyIngestBridge();
  PyIngestBridge(const PyIngestBridge&) = delete;
  PyIngestBridge& operator=(const PyIngestBridge&) = delete;

  int Uninitialize();
  int SetPyCallback(PyObject* pCallable);
  int Open();
  int Close();
  int GetLastErrorHr();
  IMasterAccess* getIMasterAccess();
  std::wstring getDeviceID();
  std::wstring getObjectID();
  int bIsMonitorDrive();
  int bIsUseWIA();

  // Folder, file and volume queries; None (null) where the Part says so.
  PyObject* GetFolderList(const WCHAR* wszDeviceID, const WCHAR* wszStorageID, const WCHAR* wszFolder);
  PyObject* GetFileList(const WCHAR* wszDeviceID, const WCHAR* wszStorageID, const WCHAR* wszFolder);
  PyObject* GetImageFileList(const WCHAR* wszDeviceID, const WCHAR* wszStorageID, const WCHAR* wszFolder);
  int SetSupportedImageExtension(PyObject* pList);
  PyObject* GetFileFormat(const WCHAR* wszPath);
  // Null with a RuntimeError set without a path or plug-in.
  PyObject* GetVolumeName(const WCHAR* wszPath);
  int CheckDeviceWritable(const WCHAR* wszPath);
  PyObject* GetAvailableDiskSpaceMB(const WCHAR* wszPath);

  // The file's metadata as (code, dictionary), or None without a plug-in or
  // path; (code, None) when the plug-in made no record.
  PyObject* GetMetadata(const WCHAR* wszPath, int nCodec, int nGroupMask);

  // Export (and size prediction) of a buffer with the script's metadata
  // dictionary; the trailing arguments have the defaults shown.
  UINT ExportFile(CQELImageBuffer* pImage, CQELImageBuffer* pThumbnail, VX_IMAGE_FORMAT nFormat,
                  ENC_TIFF_COMPRESS_ALGORITHM nTiffCompression, int nQuality, const WCHAR* wszTarget,
                  int nReserved = 0, int nBytesPerPixel = 4, UINT uFlags = 0, PyObject* pMetadata = nullptr,
                  WCHAR* wszSource = nullptr, int nOrientation = 0, int nColorSpace = 1, INT nThreadCount = -1,
                  BOOL bSkipSourceItems = false, BOOL bConfigureMetadataHandler = false);
  UINT GetPredictEncodeSize(CQELImageBuffer* pImage, CQELImageBuffer* pThumbnail, VX_IMAGE_FORMAT nFormat,
                            ENC_TIFF_COMPRESS_ALGORITHM nTiffCompression, int nQuality, const WCHAR* wszTarget,
                            int nReserved = 0, int nBytesPerPixel = 4, UINT uFlags = 0,
                            PyObject* pMetadata = nullptr, WCHAR* wszSource = nullptr, int nOrientation = 0,
                            int nColorSpace = 1, INT nThreadCount = -1, BOOL bSkipSourceItems = false,
                            BOOL bConfigureMetadataHandler = false, int nWidth = 0, int nHeight = 0);
  // PNG at quality 90 without metadata: for looking at a buffer.
  UINT DebugExportImg(CQELImageBuffer* pImage, const WCHAR* wszPath);

  // The plug-in's device-list callback: raises the device events.
  static int m_DeviceChangeCB(void* pContext, DeviceMsg msg, const WCHAR* wszDeviceID);

#ifndef SWIG
  HRESULT m_fnSetLastErrorHr(HRESULT hr);

  // The record as the metadata dictionary (new reference).
  static PyObject* m_fnFillMetaData(const Metadata& record);
  // The export dictionary into the record: 0, or E_POINTER for a missing
  // record or dictionary.
  static HRESULT m_fnFillMeatadataArray(Metadata* pRecord, PyObject* pDict);

 private:
  void m_fnClearDeviceCallback();

  IMasterAccess* m_pMasterAccess = nullptr;
  std::wstring m_strDeviceID;
  std::wstring m_strObjectID;
  bool m_bIsMonitorDrive = false;
  bool m_bIsUseWIA = false;
  MacUtil::Soloader m_loader;
  AllocatorHandle m_allocator;
  IBufferAllocator* m_pBufferAllocator = nullptr;
#endif
};
