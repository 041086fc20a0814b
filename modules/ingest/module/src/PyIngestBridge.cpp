#include "PyIngestBridge.h"

#include <Python.h>
#include <sys/stat.h>

#include "buffers/AllocatorPlugin.h"
#include "buffers/TLSErrorCode.h"
#include "ingest/MasterAccessPlugin.h"
#include "support/AssertLine.h"
#include "support/DebugLog.h"

namespace {

// The module's per-thread last error, made when the library is loaded.
VxThreadLastError gdwTlsIndex;

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

PyIngestBridge::PyIngestBridge(const char* szMasterAccess, const char* szAllocator)
    : m_loader(new MacUtil::Soloader()) {
  // The plug-in, once loaded, stays mapped for the process: a bridge made
  // per photo opened would otherwise load and unload it (and the camera
  // and codec libraries under it) each time, which keeps memory.
  if (ingestplugin::Load(*m_loader, szMasterAccess ? szMasterAccess : ingestplugin::kFile) ==
      MacUtil::Soloader::kLoaded)
    m_loader->KeepLoadedForGood();
  m_pMasterAccess = ingestplugin::MasterAccess(*m_loader);
  const std::string allocator = szAllocator ? szAllocator : allocatorplugin::kFile;
  for (const std::string& folder : m_loader->SearchPath()) {
    if (!FileExists(folder + allocator)) continue;
    if (m_allocator.Open((folder + allocator).c_str()) == S_OK) m_pBufferAllocator = m_allocator.Get();
    break;
  }
  dprintf("[PyIngestBridge][Constructor]\n");
}

PyIngestBridge::~PyIngestBridge() {
  dprintf("[PyIngestBridge][Destructor]");
  {
    // The threads keep this object's address: they end before it goes.
    PyAutoUnlock unlock;
    m_fnEndThreads();
  }
  Uninitialize();
  m_allocator.Reset();
  PyAutoUnlock unlock;
  m_loader.reset();  // deletes the plug-in's instance and closes it
}

void PyIngestBridge::m_fnEndThreads() {
  m_fnStopMonitor(true);
  m_fnEndEnumeration();
}

void PyIngestBridge::m_fnClearDeviceCallback(IMasterAccess* pAccess) {
  {
    PyAutoUnlock unlock;
    pAccess->SetDeviceListCallback(nullptr, nullptr);
  }
  SetCallback(nullptr);
}

int PyIngestBridge::Uninitialize() {
  // From the callable of one of the object's plug-in events it does not
  // wait: a call on another thread may be waiting in the plug-in for the
  // thread that delivers. The calls still running keep what they were
  // given.
  if (!Delivery::Inside(this)) m_calls.CloseAndWait();
  IMasterAccess* const pAccess = m_pMasterAccess;
  m_pMasterAccess = nullptr;
  m_pBufferAllocator = nullptr;
  m_calls.Reopen();  // the calls from here on find nothing loaded
  if (pAccess) m_fnClearDeviceCallback(pAccess);
  dprintf("[PyIngestBridge][Uninitialize]\n");
  return 0;
}

int PyIngestBridge::SetPyCallback(PyObject* pCallable) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess) return 0;
  if (!pCallable || pCallable == Py_None) {
    m_fnClearDeviceCallback(pAccess);
    return 1;
  }
  {
    PyAutoUnlock unlock;
    pAccess->SetDeviceListCallback(&PyIngestBridge::m_DeviceChangeCB, this);
  }
  SetCallback(pCallable);
  return 1;
}

int PyIngestBridge::m_DeviceChangeCB(void* pContext, DeviceMsg msg, const WCHAR* wszDeviceID) {
  static const char* const kEvents[] = {"WPD_EVENT_DEVICE_ADDED", "WPD_EVENT_DEVICE_REMOVED",
                                        "WPD_EVENT_DEVICE_UPDATED"};
  auto* self = static_cast<PyIngestBridge*>(pContext);
  if (!self || msg < 0 || msg > 2) return 0;
  const Delivery delivery(self);
  self->CallBack("(yu)", kEvents[msg], wszDeviceID ? wszDeviceID : L"");
  return 0;
}

int PyIngestBridge::Open() { return 0; }

int PyIngestBridge::Close() {
  gdwTlsIndex.Free();
  return 0;
}

int PyIngestBridge::GetLastErrorHr() { return gdwTlsIndex.Get(); }

HRESULT PyIngestBridge::m_fnSetLastErrorHr(HRESULT hr) {
  if (gdwTlsIndex.Set(hr) == S_OK) return S_OK;
  VxPrintNullPointer("pTlsErrCode");
  return E_POINTER;
}

IMasterAccess* PyIngestBridge::getIMasterAccess() { return m_pMasterAccess; }
std::wstring PyIngestBridge::getDeviceID() { return m_strDeviceID; }
std::wstring PyIngestBridge::getObjectID() { return m_strObjectID; }
int PyIngestBridge::bIsMonitorDrive() { return m_bIsMonitorDrive ? 1 : 0; }
int PyIngestBridge::bIsUseWIA() { return m_bIsUseWIA ? 1 : 0; }
