// Cameras for scripts: the device list, sessions, the content enumeration
// thread and its events, item information and downloads.
#include <Python.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "PyIngestBridge.h"
#include "IngestScriptValues.h"
#include "support/DebugLog.h"

namespace {

using ingestpy::Put;
using ingestpy::Wide;

using ingestpy::Held;

PyObject* DeviceTuple(const WPDeviceNode& d) {
  return Py_BuildValue("(KNNNNN)", static_cast<unsigned long long>(d.nDeviceIndex), Held(d.szDeviceID),
                       Held(d.szDeviceName), Held(d.szDeviceText3), Held(d.szDeviceText4), Held(d.szDeviceText5));
}

// Sets the byte-string key `szKey` of `dict`, taking `value` over.
void PutBytesKey(PyObject* dict, const char* szKey, PyObject* value) {
  PyObject* key = PyBytes_FromString(szKey);
  if (!key || !value) {
    Py_XDECREF(key);
    Py_XDECREF(value);
    PyErr_Clear();
    return;
  }
  PyDict_SetItem(dict, key, value);
  Py_DECREF(key);
  Py_DECREF(value);
}

}  // namespace

PyObject* PyIngestBridge::EnumerateAllDevices(BOOL bUseWIA) {
  m_bIsUseWIA = bUseWIA != 0;
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess) {
    PyErr_SetString(PyExc_RuntimeError, "PyIngestBridge_EnumerateAllDevices: the access plug-in is not loaded");
    return nullptr;
  }
  unsigned long count = 0;
  std::unique_ptr<WPDeviceNode[]> devices;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pAccess->EnumerateAllDevices(nullptr, count, bUseWIA);
    if (hr >= 0 && count > 0) {
      devices.reset(new (std::nothrow) WPDeviceNode[count]());
      if (devices) hr = pAccess->EnumerateAllDevices(devices.get(), count, bUseWIA);
    }
  }
  PyObject* list = PyList_New(0);
  if (!list || !devices || hr < 0) return list;
  for (unsigned long i = 0; i < count; ++i) ingestpy::Append(list, DeviceTuple(devices[i]));
  return list;
}

int PyIngestBridge::OpenDevice(const WCHAR* wszDeviceID) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess) return 0;
  PyAutoUnlock unlock;
  return pAccess->OpenDevice(wszDeviceID) >= 0 ? 1 : 0;
}

int PyIngestBridge::CloseDevice(const WCHAR* wszDeviceID) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess) return 0;
  PyAutoUnlock unlock;
  return pAccess->CloseDevice(wszDeviceID) >= 0 ? 1 : 0;
}

int PyIngestBridge::StartEnumerateContent(const WCHAR* wszDeviceID, const WCHAR* wszObjectID) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!wszDeviceID || !wszObjectID || !pAccess) return 0;
  // Every start starts an enumeration of its own; one still running goes on
  // beside it. Those that have ended are joined here (on a script's thread:
  // an enumeration's own thread, a callable's start, joins none), the rest
  // by a later start or the object's deletion.
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> lock(m_enumeration.Mutex());
    if (m_enumeration.Ended()) return 0;
    finished = m_enumeration.TakeFinished();
    m_strDeviceID = wszDeviceID;
    m_strObjectID = wszObjectID;
  }
  EnumerationTurns::Join(finished);
  {
    PyAutoUnlock unlock;
    pAccess->OpenDevice(wszDeviceID);
  }
  std::lock_guard<std::mutex> lock(m_enumeration.Mutex());
  // The object's deletion may have begun meanwhile (a callable's start).
  if (m_enumeration.Ended()) return 0;
  m_enumeration.Stop();  // the one started before goes on among the stopped
  try {
    m_enumeration.Start([this, pAccess, device = std::wstring(wszDeviceID), object = std::wstring(wszObjectID)] {
      m_fnEnumerateContent(pAccess, device, object);
    });
    return 1;
  } catch (const std::system_error& e) {
    dprintf(L"[PyIngestBridge] ::StartEnumerateContent(err : %d)", e.code().value());
  }
  return 0;
}

void PyIngestBridge::m_fnEndEnumeration() {
  std::vector<std::thread> enumerations;
  {
    std::lock_guard<std::mutex> lock(m_enumeration.Mutex());
    m_enumeration.End();
    m_enumeration.Stop();
    enumerations = m_enumeration.Take(true);
  }
  EnumerationTurns::Join(enumerations);
}

void PyIngestBridge::m_fnEnumerateContent(IMasterAccess* pAccess, std::wstring strDeviceID,
                                          std::wstring strObjectID) {
  try {
    if (pAccess) {
      if (m_bIsUseWIA) {
        pAccess->SetWIAContentCallback(&PyIngestBridge::m_WIAContentCB, this);
        pAccess->EnumerateContent(strDeviceID.c_str(), L"");
      } else {
        pAccess->SetWPDContentCallback(strDeviceID.c_str(), &PyIngestBridge::m_WPDObjectCB, this);
        pAccess->EnumerateContent(strDeviceID.c_str(), strObjectID.c_str());
      }
    }
  } catch (...) {
    // An exception leaving the thread body would end the whole process; the
    // enumeration just ends, and writes no line of its own.
  }
}

int PyIngestBridge::StopEnumerateContent(const WCHAR* wszDeviceID) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!wszDeviceID || !pAccess) return 0;
  PyAutoUnlock unlock;
  pAccess->StopEnumerateContent(wszDeviceID);
  pAccess->CloseDevice(wszDeviceID);
  return 1;
}

PyObject* PyIngestBridge::GetContentInfo(const WCHAR* wszDeviceID, const WCHAR* wszObjectID) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess) {
    PyErr_SetString(PyExc_RuntimeError, "PyIngestBridge_GetContentInfo: the access plug-in is not loaded");
    return nullptr;
  }
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  std::unique_ptr<WPDObjectContent> content(new (std::nothrow) WPDObjectContent());
  if (!content) return dict;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pAccess->GetContentInfo(wszDeviceID, wszObjectID, *content);
  }
  if (hr < 0) return dict;
  const WPDObjectContent& c = *content;
  PutBytesKey(dict, "NAME", Held(c.NAME));
  PutBytesKey(dict, "FORMAT", Held(c.FORMAT));
  PutBytesKey(dict, "CONTENT_TYPE", Held(c.CONTENT_TYPE));
  PutBytesKey(dict, "ISHIDDEN", PyLong_FromLong(c.ISHIDDEN));
  PutBytesKey(dict, "ISSYSTEM", PyLong_FromLong(c.ISSYSTEM));
  PutBytesKey(dict, "SIZE", PyLong_FromUnsignedLongLong(c.SIZE));
  PutBytesKey(dict, "ORIGINAL_FILE_NAME", Held(c.ORIGINAL_FILE_NAME));
  PutBytesKey(dict, "DATE_CREATED", PyLong_FromLongLong(c.DATE_CREATED));
  PutBytesKey(dict, "DATE_MODIFIED", PyLong_FromLongLong(c.DATE_MODIFIED));
  PutBytesKey(dict, "CAN_DELETE", PyLong_FromLong(c.CAN_DELETE));
  return dict;
}

int PyIngestBridge::TransferContent(const WCHAR* wszDeviceID, const WCHAR* wszObjectID,
                                    const WCHAR* wszDestination) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess) return 0;
  PyAutoUnlock unlock;
  return pAccess->TransferContent(wszDeviceID, wszObjectID, wszDestination) >= 0 ? 1 : 0;
}

int PyIngestBridge::m_WPDObjectCB(void* pContext, WPDObjectMsg msg, const WCHAR* wszObjectID) {
  auto* self = static_cast<PyIngestBridge*>(pContext);
  if (!self) return 0;
  const Delivery delivery(self);
  if (msg == WPD_OBJECT_NEW) self->CallBack("(yu)", "WPD_NEW_OBJECT", wszObjectID ? wszObjectID : L"");
  if (msg == WPD_OBJECT_ENUMERATION_DONE) self->CallBack("(yu)", "WPD_NEW_OBJECT_DONE", L"");
  return 0;
}

int PyIngestBridge::m_WIAContentCB(void* pContext, WIAObjectMsg msg, const WCHAR* wszFirst,
                                   const WCHAR* wszSecond) {
  auto* self = static_cast<PyIngestBridge*>(pContext);
  if (!self) return 0;
  const Delivery delivery(self);
  if (msg == WIA_OBJECT_NEW)
    self->CallBack("(yuu)", "WIA_NEW_OBJECT", wszFirst ? wszFirst : L"", wszSecond ? wszSecond : L"");
  if (static_cast<int32_t>(msg) == 1) self->CallBack("(yuu)", "WIA_NEW_OBJECT_DONE", L"", L"");
  return 0;
}
