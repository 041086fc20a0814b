// The removable-drive monitor: passes over the mounted removable media that
// raise "REMOVEABLE_DRIVE_UPDATE" and "CDROM_DRIVE_UPDATE".
#include <Python.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "PyIngestBridge.h"
#include "platform/RemovableMedia.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"

namespace {

struct DriveMaps {
  // Writable, not unmountable volumes: path -> display name.
  std::vector<std::pair<std::wstring, std::wstring>> removable;
  // Unmountable (optical) volumes.
  std::vector<std::wstring> drives;
};

// One pass over the workspace's removable media; no interpreter calls.
DriveMaps ScanDrives() {
  DriveMaps maps;
  for (const std::string& path : vxvolumes::MountedRemovableMedia()) {
    const std::wstring wide = CocoaHelper::convertUtf8StringToCppStdWString(path.c_str());
    bool removable = false, writable = false, unmountable = false;
    std::string description, type;
    if (!vxvolumes::GetFileSystemInfo(path, &removable, &writable, &unmountable, &description, &type)) continue;
    if (unmountable) {
      maps.drives.push_back(wide);
    } else if (writable) {
      maps.removable.emplace_back(
          wide, CocoaHelper::convertUtf8StringToCppStdWString(vxvolumes::DisplayName(path).c_str()));
    }
  }
  return maps;
}

PyObject* Text(const std::wstring& text) {
  return PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Requires the lock.
PyObject* RemovableDict(const DriveMaps& maps) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  for (const auto& entry : maps.removable) {
    PyObject* key = Text(entry.first);
    PyObject* value = Text(entry.second);
    if (key && value) PyDict_SetItem(dict, key, value);
    Py_XDECREF(key);
    Py_XDECREF(value);
  }
  PyErr_Clear();
  return dict;
}

PyObject* DriveDict(const DriveMaps& maps) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  PyObject* one = PyLong_FromLong(1);
  for (const std::wstring& path : maps.drives) {
    PyObject* key = Text(path);
    if (key && one) PyDict_SetItem(dict, key, one);
    Py_XDECREF(key);
  }
  Py_XDECREF(one);
  PyErr_Clear();
  return dict;
}

}  // namespace

int PyIngestBridge::StartMonitorDrive() {
  int started = 0;
  std::vector<std::thread> stopped;
  {
    std::lock_guard<std::mutex> lock(m_monitor.Mutex());
    // None starts once the object's deletion has begun (a callable's start
    // meanwhile).
    if (m_monitor.Ended()) return 0;
    // Every start starts a monitor; one running goes on beside it under the
    // same run number, so that the next stop ends both.
    const uint64_t run = m_monitor.Running() ? m_nMonitorRun : ++m_nMonitorRun;
    m_monitor.Stop();
    // Set before the thread starts, so that its first wait sees it (it stays
    // set when no thread could be started).
    m_bIsMonitorDrive = true;
    try {
      m_monitor.Start([this, run] { m_fnMonitorDrive(run); });
      started = 1;
    } catch (const std::system_error& e) {
      dprintf("[PyIngestBridge] ::StartMonitorDrive thread (err : %d)", e.code().value());
    }
    // The monitors that have ended; one running beside the new one is not
    // waited for.
    stopped = m_monitor.TakeFinished();
  }
  MonitorTurns::Join(stopped);
  return started;
}

int PyIngestBridge::StopMonitorDrive() {
  m_fnStopMonitor(false);
  return 1;
}

void PyIngestBridge::m_fnStopMonitor(bool bEnd) {
  std::vector<std::thread> stopped;
  {
    std::lock_guard<std::mutex> lock(m_monitor.Mutex());
    if (bEnd) m_monitor.End();
    m_bIsMonitorDrive = false;
    ++m_nMonitorRun;
    m_monitor.Stop();
    // The deletion joins every one, also on another object's monitor (its
    // callable deleting this object).
    stopped = m_monitor.Take(bEnd);
  }
  m_monitorWake.notify_all();
  MonitorTurns::Join(stopped);
}

void PyIngestBridge::m_fnMonitorDrive(uint64_t nRun) {
  try {
    for (;;) {
      const DriveMaps maps = ScanDrives();
      if (!maps.removable.empty() || !maps.drives.empty()) {
        PyAutoLock lock(PyAutoLock::kSkipAtExit);
        if (lock.Held() && !maps.removable.empty()) {
          if (PyObject* dict = RemovableDict(maps)) {
            CallBack("(yO)", "REMOVEABLE_DRIVE_UPDATE", dict);
            Py_DECREF(dict);
          }
        }
        if (lock.Held() && !maps.drives.empty()) {
          if (PyObject* dict = DriveDict(maps)) {
            CallBack("(yO)", "CDROM_DRIVE_UPDATE", dict);
            Py_DECREF(dict);
          }
        }
      }
      std::unique_lock<std::mutex> lock(m_monitor.Mutex());
      m_monitorWake.wait_for(lock, std::chrono::seconds(kMonitorWaitSeconds), [&] { return m_nMonitorRun != nRun; });
      if (m_nMonitorRun != nRun) break;
    }
  } catch (...) {
    // An exception leaving the thread body would end the whole process; the
    // monitor just ends, and writes no line of its own.
  }
}

PyObject* PyIngestBridge::getRemoveableDrive() {
  DriveMaps maps;
  {
    PyAutoUnlock unlock;
    maps = ScanDrives();
  }
  return RemovableDict(maps);
}
