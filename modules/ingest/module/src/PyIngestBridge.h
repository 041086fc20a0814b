// The device-import module's object: one access plug-in instance and one
// buffer allocator per script object, the callable that receives its events,
// and the per-thread last error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buffers/AllocatorHandle.h"
#include "ingest/MasterAccess.h"
#include "support/PyCallback.h"
#include "support/PluginLoader.h"
#include "support/RunningCalls.h"
#include "support/ThreadScope.h"
#include "ThreadTurns.h"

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

  // Cameras: device tuples (RuntimeError without a plug-in), sessions, the
  // content enumeration thread, item information and downloads.
  PyObject* EnumerateAllDevices(BOOL bUseWIA);
  int OpenDevice(const WCHAR* wszDeviceID);
  int CloseDevice(const WCHAR* wszDeviceID);
  // One enumeration runs at a time: a start while one runs (also from its
  // own callable) answers 0; the next start or the deletion joins it.
  int StartEnumerateContent(const WCHAR* wszDeviceID, const WCHAR* wszObjectID);
  int StopEnumerateContent(const WCHAR* wszDeviceID);
  PyObject* GetContentInfo(const WCHAR* wszDeviceID, const WCHAR* wszObjectID);
  int TransferContent(const WCHAR* wszDeviceID, const WCHAR* wszObjectID, const WCHAR* wszDestination);

  // The plug-in's callbacks (context: the object): they raise the device and
  // content events.
  static int m_DeviceChangeCB(void* pContext, DeviceMsg msg, const WCHAR* wszDeviceID);
  static int m_WPDObjectCB(void* pContext, WPDObjectMsg msg, const WCHAR* wszObjectID);
  static int m_WIAContentCB(void* pContext, WIAObjectMsg msg, const WCHAR* wszFirst, const WCHAR* wszSecond);

  // The removable-drive monitor: a pass at once, then one every 1,500 s.
  // Starts and stops of any threads take their turns: a start while a
  // monitor runs keeps it (1), a stop ends the running one and, off a
  // monitor's thread, joins every stopped monitor with the interpreter lock
  // given up. A monitor's thread (a callable's call) joins none: the next
  // start, stop or deletion on another thread does. Once the object's
  // deletion has begun a start answers 0.
  int StartMonitorDrive();
  int StopMonitorDrive();
  // One pass on the calling thread: removable volume path -> display name.
  PyObject* getRemoveableDrive();

  // Buffer operations into new buffers from the allocator (the script owns
  // them), or None with the thread's last error set.
  CQELImageBuffer* ConvertImageBufferColorDepth(CQELImageBuffer* pSource, int nWidth, int nHeight,
                                                int nSourceBytesPerPixel, int nTargetBytesPerPixel);
  CQELImageBuffer* ConvertBufferFromBGRtoBGRA_FromCQEL(CQELImageBuffer* pSource, int nWidth, int nHeight);
  CQELImageBuffer* ConvertBufferFromBGRtoBGRA_FromBYTE(unsigned char* pData, int nWidth, int nHeight, int nStride);
  CQELImageBuffer* ConvertBufferFromBGRtoBGRA_FromPyObject(PyObject* pBytes, int nWidth, int nHeight, int nStride);
  CQELImageBuffer* CropImageBufferToThumb(CQELImageBuffer* pSource, int nLeft, int nTop, int nWidth, int nHeight);

  // [families, symbol families, one 0 per family, bold, italic, bold italic].
  PyObject* EnumFonts();
  // 1 when the file holds the spherical-video box in "moov" or "trak".
  int Is360Video(const WCHAR* wszPath);

#ifndef SWIG
  HRESULT m_fnSetLastErrorHr(HRESULT hr);

  // Walks the boxes from nOffset to nEnd, children of the containers
  // nDepth levels down at most 64.
  static void CheckBox(uint64_t nOffset, uint64_t nEnd, bool& bFound, FILE* pFile, int nDepth);

  // The monitor's wait between passes.
  static constexpr int kMonitorWaitSeconds = 1500;

  // The record as the metadata dictionary (new reference).
  static PyObject* m_fnFillMetaData(const Metadata& record);
  // The export dictionary into the record: 0, or E_POINTER for a missing
  // record or dictionary.
  static HRESULT m_fnFillMeatadataArray(Metadata* pRecord, PyObject* pDict);

 private:
  // The first line of a call that uses the plug-in or the allocator with
  // the interpreter lock given up: counted, so that Uninitialize waits for
  // it, and given both as they were when it started (neither while
  // Uninitialize waits, as on an object that never loaded them). Neither
  // goes before the object does, so the call's copies stay good to its end.
  class Loaded {
   public:
    explicit Loaded(PyIngestBridge& self)
        : m_call(self.m_calls),
          m_pAccess(m_call ? self.m_pMasterAccess : nullptr),
          m_pAllocator(m_call ? self.m_pBufferAllocator : nullptr) {}
    IMasterAccess* Access() const { return m_pAccess; }
    IBufferAllocator* Allocator() const { return m_pAllocator; }

   private:
    const vxsupport::RunningCalls::Entry m_call;
    IMasterAccess* const m_pAccess;
    IBufferAllocator* const m_pAllocator;
  };

  // Marks, for its scope, the calling thread as delivering one of the
  // plug-in's events for the object to its callable.
  using Delivery = vxsupport::ThreadScope<struct IngestEventDelivery>;

  using MonitorTurns = ThreadTurns<struct DriveMonitorThread>;
  using EnumerationTurns = ThreadTurns<struct ContentEnumerationThread>;

  void m_fnClearDeviceCallback(IMasterAccess* pAccess);
  void m_fnEnumerateContent(IMasterAccess* pAccess, std::wstring strDeviceID, std::wstring strObjectID);
  // Refuses every later start and joins every enumeration thread.
  void m_fnEndEnumeration();
  // The monitor's body: passes while `nRun` is the running monitor's number.
  void m_fnMonitorDrive(uint64_t nRun);
  // Stops the running monitor and joins the stopped ones; `bEnd`, for the
  // deletion, also refuses every later start and joins them all.
  void m_fnStopMonitor(bool bEnd);
  // Stops the monitor and joins both threads; the caller holds no lock.
  void m_fnEndThreads();
  // A new buffer from `pAllocator`, `szLine` logged with the code; null
  // with the code (E_FAIL without an allocator) as the last error.
  CQELImageBuffer* m_fnNewBuffer(IBufferAllocator* pAllocator, int nWidth, int nHeight, int nBytesPerPixel,
                                const char* szLine);
  // `nBytes` < 0: a pointer of unknown length.
  CQELImageBuffer* m_fnBgrBytesToBgra(unsigned char* pData, int64_t nBytes, int nWidth, int nHeight, int nStride);

  IMasterAccess* m_pMasterAccess = nullptr;
  std::wstring m_strDeviceID;
  std::wstring m_strObjectID;
  std::atomic<bool> m_bIsMonitorDrive{false};
  std::atomic<bool> m_bIsUseWIA{false};
  // Deleted with the interpreter lock released: the plug-in joins its own
  // threads, which may be waiting for the lock to deliver an event.
  std::unique_ptr<MacUtil::Soloader> m_loader;
  AllocatorHandle m_allocator;
  IBufferAllocator* m_pBufferAllocator = nullptr;
  // The calls that use the plug-in or the allocator (Loaded).
  vxsupport::RunningCalls m_calls;

  // The enumeration threads: the one started last, and those started
  // before it, joined once they have ended.
  EnumerationTurns m_enumeration;
  // The monitor threads, and under their mutex the number the running one
  // runs under (a stop or start moves it on, so that a stopped monitor ends
  // even when another start sets the flag again before it looks) and the
  // flag's changes.
  MonitorTurns m_monitor;
  uint64_t m_nMonitorRun = 0;
  std::condition_variable m_monitorWake;
#endif
};
