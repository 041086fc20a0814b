// Folder, file and volume queries: the plug-in's answers as script values.
#include <Python.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "PyIngestBridge.h"
#include "IngestScriptValues.h"
#include "support/CallTrace.h"

namespace {

using ingestpy::Put;
using ingestpy::Wide;

template <class Record>
PyObject* CommonEntry(const Record& r, const WCHAR* wszFolder) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  Put(dict, "name", Wide(r.name));
  Put(dict, "originalFileName", Wide(r.originalFileName));
  Put(dict, "canDelete", PyLong_FromLong(r.canDelete));
  Put(dict, "isHidden", PyLong_FromLong(r.isHidden));
  Put(dict, "isSystem", PyLong_FromLong(r.isSystem));
  Put(dict, "folderPath", Wide(wszFolder));
  return dict;
}

PyObject* FolderEntry(const _devFolder& r, const WCHAR* wszFolder) { return CommonEntry(r, wszFolder); }

PyObject* FileEntry(const _devFile& r, const WCHAR* wszFolder) {
  PyObject* dict = CommonEntry(r, wszFolder);
  if (!dict) return nullptr;
  Put(dict, "size", PyLong_FromUnsignedLongLong(r.size));
  int32_t created;
  memcpy(&created, r.dateCreated, sizeof(created));
  Put(dict, "dateCreated", PyLong_FromLong(created));
  return dict;
}

template <class Record, class Entry>
PyObject* EntryList(const Record* records, unsigned long count, const WCHAR* wszFolder, Entry entry) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (unsigned long i = 0; i < count; ++i) ingestpy::Append(list, entry(records[i], wszFolder));
  return list;
}

}  // namespace

namespace {

// The debug lines of the two listings' steps.
struct FolderLines {
  static void CountFailed(HRESULT hr) {
    dprintf("[GetFolderList] GetFolderCount Error. Failed to get number. hr = 0x%x", static_cast<unsigned>(hr));
  }
  static void Counted(unsigned long n) {
    dprintf("[PyIngestBridge] GetFolderList, folder count=%d", static_cast<int>(n));
  }
  static void Empty() {}
  static void Listing(unsigned long) {}
  static void NoMemory() { dprintf("[GetFolderList] GetFolderList, Error. Allocate memory error."); }
  static void ListFailed(HRESULT hr) {
    dprintf("[GetFolderList] GetFolderList, Error.  Failed to get list, hr = 0x%x", static_cast<unsigned>(hr));
  }
};

struct FileLines {
  static void CountFailed(HRESULT hr) {
    dprintf("[PyIngestBridge] GetFileList, Error. Failed to get number. hr = 0x%lx", static_cast<unsigned long>(hr));
  }
  static void Counted(unsigned long) {}
  static void Empty() { dprintf("[PyIngestBridge] GetFileList, list is empty."); }
  static void Listing(unsigned long n) { dprintf("[PyIngestBridge] GetFileList, list count=%d", static_cast<int>(n)); }
  static void NoMemory() { dprintf("[PyIngestBridge] GetFileList, Error. Allocate memory error."); }
  static void ListFailed(HRESULT hr) {
    dprintf("[PyIngestBridge] GetFileList, Error.  Failed to get list, hr = 0x%x", static_cast<unsigned>(hr));
  }
};

// The plug-in's two-call protocol: the count, then a zero-filled array of
// that many records, then the dictionaries of the records filled.
// `call(list, &count)` is the plug-in's listing (run with the lock released).
template <class Lines, class Record, class Call, class Entry>
PyObject* TwoCallList(const WCHAR* wszFolder, Call call, Entry entry) {
  unsigned long count = 0;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = call(static_cast<Record*>(nullptr), &count);
  }
  if (hr < 0) {
    Lines::CountFailed(hr);
    return nullptr;
  }
  Lines::Counted(count);
  if (count == 0) {
    Lines::Empty();
    return nullptr;
  }
  Lines::Listing(count);
  std::unique_ptr<Record[]> records(new (std::nothrow) Record[count]());
  if (!records) {
    Lines::NoMemory();
    return nullptr;
  }
  {
    PyAutoUnlock unlock;
    hr = call(records.get(), &count);
  }
  if (hr < 0) {
    Lines::ListFailed(hr);
    return nullptr;
  }
  return EntryList(records.get(), count, wszFolder, entry);
}

}  // namespace

PyObject* PyIngestBridge::GetFolderList(const WCHAR* wszDeviceID, const WCHAR* wszStorageID, const WCHAR* wszFolder) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!wszFolder || !pAccess) return nullptr;
  return TwoCallList<FolderLines, _devFolder>(
      wszFolder,
      [&](_devFolder* list, unsigned long* count) {
        return pAccess->GetFolderList(wszDeviceID, wszStorageID, wszFolder, list, count);
      },
      FolderEntry);
}

PyObject* PyIngestBridge::GetFileList(const WCHAR* wszDeviceID, const WCHAR* wszStorageID, const WCHAR* wszFolder) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!wszFolder || !pAccess) return nullptr;
  return TwoCallList<FileLines, _devFile>(
      wszFolder,
      [&](_devFile* list, unsigned long* count) {
        return pAccess->GetFileList(wszDeviceID, wszStorageID, wszFolder, list, count);
      },
      FileEntry);
}

PyObject* PyIngestBridge::GetImageFileList(const WCHAR* wszDeviceID, const WCHAR* wszStorageID,
                                           const WCHAR* wszFolder) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!wszFolder || !pAccess) return nullptr;
  _devFile* records = nullptr;
  unsigned long count = 0;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pAccess->GetImageFileList(wszDeviceID, wszStorageID, wszFolder, &records, &count);
  }
  PyObject* list = nullptr;
  if (hr < 0)
    dprintf("[PyIngestBridge] GetFileList, Error.  Failed to get list, hr = 0x%x", static_cast<unsigned>(hr));
  else
    list = EntryList(records, records ? count : 0, wszFolder, FileEntry);
  {
    PyAutoUnlock unlock;
    pAccess->FreeDevFile(records);
  }
  return list;
}

int PyIngestBridge::SetSupportedImageExtension(PyObject* pList) {
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess || !pList || !PyList_Check(pList) || PyList_GET_SIZE(pList) == 0) return 0;
  // Each extension in a buffer of 8 characters; longer ones are left out
  // (cut, they would match other files), as are items that are no text.
  std::vector<std::unique_ptr<wchar_t[]>> copies;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pList); ++i) {
    PyObject* item = PyList_GET_ITEM(pList, i);
    if (!PyUnicode_Check(item)) continue;
    wchar_t buffer[8];
    const Py_ssize_t n = PyUnicode_AsWideChar(item, buffer, 8);
    if (n < 0) {
      PyErr_Clear();
      continue;
    }
    if (n > 7 || PyUnicode_GetLength(item) > 7) continue;
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[8]());
    if (!copy) return 0;
    wmemcpy(copy.get(), buffer, static_cast<size_t>(n));
    copies.push_back(std::move(copy));
  }
  if (copies.empty()) return 0;
  std::vector<wchar_t*> pointers;
  for (auto& copy : copies) pointers.push_back(copy.get());
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pAccess->SetSupportedImageExtension(pointers.data(), static_cast<int>(pointers.size()));
  }
  return hr >= 0 ? 1 : 0;
}

PyObject* PyIngestBridge::GetFileFormat(const WCHAR* wszPath) {
  dprintf("FUNCTION : %s%s", "PyIngestBridge::GetFileFormat", "() entry");
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess || !wszPath) return nullptr;
  int format;
  {
    PyAutoUnlock unlock;
    format = pAccess->GetFileFormat(wszPath);
  }
  dprintf("FUNCTION : %s%s", "PyIngestBridge::GetFileFormat", "() end");
  return PyLong_FromLong(format);
}

PyObject* PyIngestBridge::GetVolumeName(const WCHAR* wszPath) {
  dprintf("FUNCTION : %s%s", "PyIngestBridge::GetVolumeName", "() entry");
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess || !wszPath) {
    PyErr_SetString(PyExc_RuntimeError, pAccess ? "PyIngestBridge_GetVolumeName: no path"
                                                        : "PyIngestBridge_GetVolumeName: the access plug-in is not loaded");
    return nullptr;
  }
  wchar_t name[kVolumeNameChars] = {};
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pAccess->GetVolumeName(wszPath, name);
  }
  name[kVolumeNameChars - 1] = L'\0';
  // The name is wide text: "%s" would be handed a wide buffer it cannot
  // read (a mismatched argument, which shows only the first character).
  dprintf("[GetVolumeName] hr(0x%x) Name:(%ls)", static_cast<unsigned>(hr), name);
  dprintf("FUNCTION : %s%s", "PyIngestBridge::GetVolumeName", "() end");
  if (hr != S_OK) return nullptr;
  return Wide(name);
}

int PyIngestBridge::CheckDeviceWritable(const WCHAR* wszPath) {
  VxCallTrace trace("PyIngestBridge::CheckDeviceWritable");
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess || !wszPath) return 0;
  PyAutoUnlock unlock;
  return pAccess->CheckDeviceWritable(wszPath) ? 1 : 0;
}

PyObject* PyIngestBridge::GetAvailableDiskSpaceMB(const WCHAR* wszPath) {
  dprintf("FUNCTION : %s%s", "PyIngestBridge::GetAvailableDiskSpaceMB", "() entry");
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess || !wszPath) return nullptr;
  int64_t megabytes = 0;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = pAccess->GetAvailableDiskSpaceMB(wszPath, &megabytes);
  }
  dprintf("[GetAvailableDiskSpaceMB] hr(0x%x) mb(%d)", static_cast<unsigned>(hr), static_cast<int>(megabytes));
  dprintf("FUNCTION : %s%s", "PyIngestBridge::GetAvailableDiskSpaceMB", "() end");
  if (hr != S_OK) return nullptr;
  return PyLong_FromLongLong(megabytes);
}
