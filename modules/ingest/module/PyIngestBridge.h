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

  // The plug-in's device-list callback: raises the device events.
  static int m_DeviceChangeCB(void* pContext, DeviceMsg msg, const WCHAR* wszDeviceID);

#ifndef SWIG
  HRESULT m_fnSetLastErrorHr(HRESULT hr);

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
