// The thumbnail and thumbnail-metadata methods of PyCatalogStore, and the
// manager through which read thumbnails reach scripts.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "buffers/AllocatorPlugin.h"
#include "buffers/BufferAllocator.h"
#include "catalogue/DBTaskImp.h"
#include "FacadeCalls.h"
#include "support/DebugLog.h"
#include "catalogue/PyCatalogStore.h"
#include "catalogue/CatalogScriptValues.h"
#include "support/PluginLoader.h"
#include "catalogue/ThumbnailInfo.h"

namespace {

// Copies size() + 1 characters so that the terminator comes along: "ab" takes three wchar_t. The
// caller owns the array and frees it with delete[]; a failed allocation gives nullptr instead of
// throwing.
wchar_t* CopyText(const std::wstring& text) {
  auto* pCopy = new (std::nothrow) wchar_t[text.size() + 1];
  if (!pCopy) return nullptr;
  std::wmemcpy(pCopy, text.c_str(), text.size() + 1);
  return pCopy;
}


// A thumbnail record over the bytes of a live encoded buffer (not copied).
ThumbnailInfo RecordOf(const std::wstring& color, int nWidth, int nHeight, const std::wstring& quality,
                       IEncodeBuffer* pBuffer) {
  ThumbnailInfo info;
  info.wstrColor = color;
  info.nWidth = nWidth;
  info.nHeight = nHeight;
  info.wstrQuality = quality;
  // The record borrows this pointer and takes no reference, so pBuffer has to stay alive until the
  // task that reads the record has finished. The callers see to that by keeping the buffer held
  // until facade::Run returns.
  info.pJpegRawData = static_cast<unsigned char*>(pBuffer->GetBuffer());
  info.nJpegSize = static_cast<int32_t>(pBuffer->GetSize());
  return info;
}

// Encoded buffers named by script values for the length of one call: a
// wrapped buffer object (held by the call, as a buffer argument is), or an
// int that is the address of a buffer alive in the process (made by this
// module or by the allocator plug-in), which is held with a reference of its
// own until the call ends. Any other number is refused; nothing is read at
// it.
class BufferArgs {
 public:
  BufferArgs() = default;
  ~BufferArgs() {
    for (IEncodeBuffer* pBuffer : m_held) pBuffer->Release();
  }
  // A copy would release the references in m_held a second time, so copying is ruled out.
  BufferArgs(const BufferArgs&) = delete;
  BufferArgs& operator=(const BufferArgs&) = delete;

  // Returns a pointer the caller must not release. A wrapped object goes through the installed
  // hook and adds nothing to m_held, while an int address that proves live adds one reference
  // there. None, a null object, an unknown address or a missing hook all give nullptr.
  IEncodeBuffer* TakeBuffer(PyObject* pObject) {
    if (!pObject || pObject == Py_None) return nullptr;
    if (!PyLong_Check(pObject)) return g_pfnVxCatalogEncodeBufferOf ? g_pfnVxCatalogEncodeBufferOf(pObject) : nullptr;
    const unsigned long long nAddress = PyLong_AsUnsignedLongLong(pObject);
    // A negative int, or one wider than 64 bits, raises an overflow error here. It is cleared and
    // treated as no buffer, so -1 is refused before any lookup.
    if (PyErr_Occurred()) {
      PyErr_Clear();
      return nullptr;
    }
    IEncodeBuffer* pBuffer = VxAcquireLiveEncodeBuffer(static_cast<uintptr_t>(nAddress));
    // This module's own live buffers are asked first and the plug-in only on a miss, since a
    // buffer made by either side may be named. Both lookups hand back a buffer that already
    // carries the reference which the destructor gives up.
    if (!pBuffer) {
      if (VxAcquireLiveEncodeBufferFn pfnPlugin = PluginCheck()) pBuffer = pfnPlugin(static_cast<uintptr_t>(nAddress));
    }
    if (pBuffer) m_held.push_back(pBuffer);
    return pBuffer;
  }

 private:
  // The allocator plug-in's own check, when the plug-in is loaded already
  // (it never unloads once loaded).
  static VxAcquireLiveEncodeBufferFn PluginCheck() {
    const std::string path = m_fnGetModulePath() + allocatorplugin::kFromModule;
    // Opens the plug-in only if the process has it loaded, so checking an address never brings the
    // library in. The handle is closed again below, yet the function pointer stays usable because
    // the library remains loaded.
    void* hLib = MacUtil::Soloader::OpenIfLoaded(path.c_str());
    const auto pfn = allocatorplugin::LiveEncodeCheck(hLib);
    allocatorplugin::Close(hLib);
    return pfn;
  }

  // One entry for each reference taken through an address. The same address named twice is
  // acquired twice, so it is listed twice and released twice.
  std::vector<IEncodeBuffer*> m_held;
};

// Leaves text untouched and returns false for anything but a Python str. The object must not be
// null, which the caller ensures by checking the tuple's length first.
bool TextOf(PyObject* pObject, std::wstring& text) {
  if (!PyUnicode_Check(pObject)) return false;
  text = PyCatalogStore::PyObjToString(pObject);
  return true;
}

// Accepts a Python int that fits 32 bits and leaves value alone otherwise. 2147483647 passes and
// 2147483648 is refused. A bool counts as an int in Python, so True is read as 1.
bool IntOf(PyObject* pObject, int& value) {
  if (!PyLong_Check(pObject)) return false;
  const long n = PyLong_AsLong(pObject);
  // PyLong_AsLong reports a number too wide for long through a pending exception, and the
  // comparisons catch what fits a 64-bit long but not an int. The exception is cleared because
  // callers answer with a plain 0 instead of raising.
  if (PyErr_Occurred() || n < INT32_MIN || n > INT32_MAX) {
    PyErr_Clear();
    return false;
  }
  value = static_cast<int>(n);
  return true;
}

// Gives a new reference in every case: a dict, or None for a null record or a failed dict
// allocation. The JPEG bytes and their size are left out, so the result holds no pointer into the
// record.
PyObject* DescriptionOf(const ThumbnailInfo* pInfo) {
  if (!pInfo) Py_RETURN_NONE;
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  const struct {
    const char* key;
    PyObject* value;
  } items[] = {{"Color", NewUnicode(pInfo->wstrColor)},      {"Width", PyLong_FromLong(pInfo->nWidth)},
               {"Height", PyLong_FromLong(pInfo->nHeight)},  {"Quality", NewUnicode(pInfo->wstrQuality)},
               {"XPos", PyLong_FromLong(pInfo->nXPos)},      {"YPos", PyLong_FromLong(pInfo->nYPos)}};
  for (const auto& item : items) {
    // PyDict_SetItemString takes a reference of its own, so the one from creating the value is
    // dropped right after. A value that could not be created just leaves its key out of the dict.
    if (item.value) PyDict_SetItemString(pDict, item.key, item.value);
    Py_XDECREF(item.value);
  }
  // An exception left pending beside a non-null result would be reported by the interpreter as an
  // error, so a failed entry is forgotten here.
  PyErr_Clear();
  return pDict;
}

}  // namespace

// Both hooks start null and are tested before each call. Until they are set, TakeBuffer recognises
// no wrapped object, and GetThumbnail deletes its manager and answers None.
IEncodeBuffer* (*g_pfnVxCatalogEncodeBufferOf)(PyObject* pObject) = nullptr;
PyObject* (*g_pfnVxCatalogWrapThumbnailMgr)(PyThumbnailInfoMgr* pMgr) = nullptr;

// ---------------------------------------------------------------------------
// PyThumbnailInfoMgr

PyThumbnailInfoMgr::PyThumbnailInfoMgr(ThumbnailInfoMap* pMap) {
  // The load result is not looked at. Without an allocator the entries are still built with their
  // texts and sizes, but their pIEncodeBuffer is not filled in.
  m_fnLoadBufferAllocator();
  if (!pMap) return;
  m_pThumbnailInfoMap = new (std::nothrow) std::map<int32_t, PyThumbnailInfo*>();
  // Empties the caller's map one record at a time. Each record and its bytes go into unique_ptrs
  // before anything else can fail, so every continue below frees them. The map object itself stays
  // with the caller.
  while (!pMap->empty()) {
    auto first = pMap->begin();
    std::unique_ptr<ThumbnailInfo> pRecord(first->second);
    const int32_t nImageID = first->first;
    pMap->erase(first);
    if (!pRecord) continue;
    // Takes the raw bytes over from the record and frees them with delete[] at the end of the
    // pass, after they have been copied into the allocator's buffer.
    std::unique_ptr<unsigned char[]> pBytes(pRecord->pJpegRawData);
    if (!m_pThumbnailInfoMap) continue;
    auto* pInfo = new (std::nothrow) PyThumbnailInfo();
    if (!pInfo) continue;
    pInfo->nImageID = nImageID;
    pInfo->pwzColor = CopyText(pRecord->wstrColor);
    pInfo->pwzQuality = CopyText(pRecord->wstrQuality);
    pInfo->nWidth = pRecord->nWidth;
    pInfo->nHeight = pRecord->nHeight;
    if (m_pBufferAllocator) {
      IEncodeBuffer* pBuffer = nullptr;
      const HRESULT hr =
          m_pBufferAllocator->allocateEncodeBuffer(pBuffer, static_cast<uint>(pRecord->nJpegSize > 0 ? pRecord->nJpegSize : 0));
      dprintf("[PyThumbnailInfoMgr][Constructor]allocateEncodeBuffer, HR = %x", static_cast<unsigned>(hr));
      dprintf("[PyThumbnailInfoMgr][Constructor]pEncodeBuffer size = %d",
              pBuffer ? static_cast<int>(pBuffer->GetSize()) : -1);
      if (pBuffer) {
        void* pData = nullptr;
        unsigned int nSize = 0;
        // The buffer's memory is reached only between Lock and Unlock. Both outputs start as null
        // and zero, so a Lock that fills in nothing leads to no copy.
        pBuffer->Lock(pData, nSize);
        if (pData && pBytes && nSize > 0) std::memcpy(pData, pBytes.get(), nSize);
        pBuffer->Unlock();
        // The reference that came with the allocation now belongs to the entry, and the manager's
        // destructor releases it.
        pInfo->pIEncodeBuffer = pBuffer;
      }
    }
    try {
      (*m_pThumbnailInfoMap)[nImageID] = pInfo;
    } catch (const std::bad_alloc&) {
      // The map could not grow, so it does not own this entry and the destructor would never see
      // it. It is taken apart by hand, and the loop goes on with the next image.
      delete[] pInfo->pwzColor;
      delete[] pInfo->pwzQuality;
      if (pInfo->pIEncodeBuffer) pInfo->pIEncodeBuffer->Release();
      delete pInfo;
    }
  }
}

PyThumbnailInfoMgr::~PyThumbnailInfoMgr() {
  if (m_pThumbnailInfoMap) {
    for (auto& entry : *m_pThumbnailInfoMap) {
      PyThumbnailInfo* pInfo = entry.second;
      delete[] pInfo->pwzColor;
      delete[] pInfo->pwzQuality;
      if (pInfo->pIEncodeBuffer) pInfo->pIEncodeBuffer->Release();
      delete pInfo;
    }
    delete m_pThumbnailInfoMap;
    m_pThumbnailInfoMap = nullptr;
  }
  // Comes after the entries are gone: their buffers were made by this allocator, so they are
  // released before the allocator and its library are let go.
  m_fnFreeBufferAllocator();
}

// The entry still belongs to the manager, so the pointer is good only until the manager is
// deleted. An unknown id, or a manager built without a map, gives nullptr.
PyThumbnailInfo* PyThumbnailInfoMgr::GetThumbnailInfo(int nImageID) {
  if (!m_pThumbnailInfoMap) return nullptr;
  auto found = m_pThumbnailInfoMap->find(nImageID);
  return found == m_pThumbnailInfoMap->end() ? nullptr : found->second;
}

int32_t PyThumbnailInfoMgr::m_fnLoadBufferAllocator() {
  if (m_pBufferAllocator) {
    dprintf("Buffer Allocator has existed");
    return 0;
  }
  const std::string path = m_fnGetModulePath() + BFRALC_PATH;
  return VxOpenBufferAllocator(path.c_str(), m_hBufferAllocatorLib, m_pBufferAllocator) == S_OK
             ? 0
             : static_cast<int32_t>(0x80000008);
}

int32_t PyThumbnailInfoMgr::m_fnFreeBufferAllocator() {
  // Handed both the library handle and the allocator pointer, the same pair that
  // VxOpenBufferAllocator filled in.
  VxFreeBufferAllocator(m_hBufferAllocatorLib, m_pBufferAllocator);
  return 0;
}

// ---------------------------------------------------------------------------
// Thumbnails

int PyCatalogStore::UpdateThumbnail(int nImageID, WCHAR* pwzColor, int nWidth, int nHeight, WCHAR* pwzQuality,
                                    IEncodeBuffer* pBuffer) {
  CallScope scope(this);
  if (!scope || !pBuffer) return 0;
  ThumbnailInfo info = RecordOf(pwzColor ? pwzColor : L"", nWidth, nHeight, pwzQuality ? pwzQuality : L"", pBuffer);
  // The task input points to info, which in turn points into pBuffer. All three have to outlive
  // Run, which is why they are locals here and arguments of the call.
  ThumbnailUpdateInput in(nImageID, &info);
  DBTaskParam param;
  return facade::Run(this, "UpdateThumbnail Task", &CDBTaskImp::UpdateThumbnail, &in, param) ? 1 : 0;
}

// Takes a dict of image id to (color, width, height, quality, buffer). All entries are checked
// before the task is run, so one malformed entry makes the whole call return 0 with nothing
// updated.
int PyCatalogStore::UpdateThumbnailEx(PyObject* pThumbnails) {
  CallScope scope(this);
  if (!scope || !pThumbnails || !PyDict_Check(pThumbnails)) return 0;
  ThumbnailInputMap records;
  // Holds the buffers named by address until the function returns, on the early returns as well as
  // after Run, since the records only point at their bytes.
  BufferArgs buffers;
  PyObject *pKey, *pValue;
  Py_ssize_t pos = 0;
  while (PyDict_Next(pThumbnails, &pos, &pKey, &pValue)) {
    int nImageID = 0, nWidth = 0, nHeight = 0;
    std::wstring color, quality;
    if (!IntOf(pKey, nImageID) || !PyTuple_Check(pValue) || PyTuple_Size(pValue) < 5) return 0;
    IEncodeBuffer* pBuffer = buffers.TakeBuffer(PyTuple_GetItem(pValue, 4));
    if (!TextOf(PyTuple_GetItem(pValue, 0), color) || !IntOf(PyTuple_GetItem(pValue, 1), nWidth) ||
        !IntOf(PyTuple_GetItem(pValue, 2), nHeight) || !TextOf(PyTuple_GetItem(pValue, 3), quality) || !pBuffer)
      return 0;
    records[nImageID] = RecordOf(color, nWidth, nHeight, quality, pBuffer);
  }
  vx_tuple<ThumbnailInputMap*> in(&records);
  DBTaskParam param;
  return facade::Run(this, "UpdateThumbnailEx Task", &CDBTaskImp::UpdateThumbnailEx, &in, param) ? 1 : 0;
}

PyObject* PyCatalogStore::GetThumbnail(PyObject* pImageIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs)) Py_RETURN_NONE;
  std::unique_ptr<std::vector<int32_t>> pIDs(parsePyObj2Vector(pImageIDs));
  if (!pIDs) Py_RETURN_NONE;
  vx_tuple<std::vector<int32_t>*> in(pIDs.get());
  DBTaskParam param;
  if (!facade::Run(this, "GetThumbnail Task", &CDBTaskImp::GetThumbnail, &in, param)) Py_RETURN_NONE;
  // The task leaves its answer as a pointer in the result word, and from here on this method has
  // to dispose of the map.
  auto* pMap = reinterpret_cast<ThumbnailInfoMap*>(param.ulResult);
  if (!pMap) Py_RETURN_NONE;
  auto* pMgr = new (std::nothrow) PyThumbnailInfoMgr(pMap);
  // Normally the constructor has emptied the map by now. If the manager could not be allocated,
  // its constructor never ran, and the records are still in the map when it is handed over for
  // deletion.
  CDBTaskImp::deleteThumbnailInfoMap(pMap);
  if (!pMgr) Py_RETURN_NONE;
  // Not owned by the script object: the script frees it with
  // FreePyThumbnailInfoMgr.
  PyObject* pObject = g_pfnVxCatalogWrapThumbnailMgr ? g_pfnVxCatalogWrapThumbnailMgr(pMgr) : nullptr;
  // No script object means nobody could ever free the manager, so it is deleted here and the
  // hook's exception is dropped in favour of None.
  if (!pObject) {
    PyErr_Clear();
    delete pMgr;
    Py_RETURN_NONE;
  }
  return pObject;
}

// Deletes the manager with all its entries, so pointers obtained from GetThumbnailInfo end with
// it. Each manager may be passed once; null is answered with 0.
int PyCatalogStore::FreePyThumbnailInfoMgr(PyThumbnailInfoMgr* pMgr) {
  if (!pMgr) return 0;
  delete pMgr;
  return 1;
}

int PyCatalogStore::RemoveThumbnail(int nImageID, WCHAR* pwzQuality) {
  CallScope scope(this);
  if (!scope) return 0;
  ThumbnailRemoveInput in(nImageID, pwzQuality ? pwzQuality : L"");
  DBTaskParam param;
  return facade::Run(this, "RemoveThumbnail Task", &CDBTaskImp::RemoveThumbnail, &in, param) ? 1 : 0;
}

int PyCatalogStore::RemoveThumbnailEx(PyObject* pImageIDs, WCHAR* pwzQuality) {
  CallScope scope(this);
  if (!scope) return 0;
  ThumbnailRemoveExInput in(parsePylst2Wstring(pImageIDs), pwzQuality ? pwzQuality : L"");
  DBTaskParam param;
  return facade::Run(this, "RemoveThumbnailEx Task", &CDBTaskImp::RemoveThumbnailEx, &in, param) ? 1 : 0;
}

int PyCatalogStore::IsThumbnailExist(int nImageID) {
  CallScope scope(this);
  if (!scope) return 0;
  vx_tuple<int32_t> in(nImageID);
  DBTaskParam param;
  if (!facade::Run(this, "IsThumbnailExist Task", &CDBTaskImp::IsThumbnailExist, &in, param)) return 0;
  // Only the low byte of the result word counts as the answer: 0x101 gives 1 and 0x100 gives 0.
  return static_cast<int>(param.ulResult & 0xff);
}

// ---------------------------------------------------------------------------
// Thumbnail metadata

int PyCatalogStore::UpdateThumbMetadata(int nImageID, PyObject* pValues) {
  CallScope scope(this);
  if (!scope) return 0;
  mapObj values;
  ParseMapPyObject(pValues, values);
  // Passes the address of values, not a copy, so the map must live until Run returns.
  ThumbnailMetadataUpdateInput in(nImageID, &values);
  DBTaskParam param;
  return facade::Run(this, "UpdateThumbnailMetadata Task", &CDBTaskImp::UpdateThumbnailMetadata, &in, param)
             ? 1
             : 0;
}

int PyCatalogStore::UpdateThumbMetadataEx(PyObject* pValues) {
  CallScope scope(this);
  if (!scope || !pValues || !PyDict_Check(pValues)) return 0;
  ThumbnailMetadataInputMap records;
  PyObject *pKey, *pValue;
  Py_ssize_t pos = 0;
  while (PyDict_Next(pValues, &pos, &pKey, &pValue)) {
    int nImageID = 0;
    if (!IntOf(pKey, nImageID) || !PyDict_Check(pValue)) return 0;
    // Indexing creates the image's empty map and the parser fills it in place, so an image given
    // an empty dict still gets a record.
    ParseMapPyObject(pValue, records[nImageID]);
  }
  vx_tuple<ThumbnailMetadataInputMap*> in(&records);
  DBTaskParam param;
  return facade::Run(this, "UpdateThumbnailMetadataEx Task", &CDBTaskImp::UpdateThumbnailMetadataEx, &in,
                          param)
             ? 1
             : 0;
}

PyObject* PyCatalogStore::GetThumbMetadata(PyObject* pImageIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs)) Py_RETURN_NONE;
  vx_tuple<std::wstring> in(parsePylst2Wstring(pImageIDs));
  DBTaskParam param;
  if (!facade::Run(this, "GetThumbnailMetadata Task", &CDBTaskImp::GetThumbnailMetadata, &in, param))
    Py_RETURN_NONE;
  // The deleter frees the answer on every way out, including a failed PyDict_New. A zero result
  // word makes the pointer null, for which unique_ptr calls no deleter.
  std::unique_ptr<ThumbnailInfoMap, void (*)(ThumbnailInfoMap*)> pMap(
      reinterpret_cast<ThumbnailInfoMap*>(param.ulResult), &CDBTaskImp::deleteThumbnailInfoMap);
  if (!pMap) Py_RETURN_NONE;
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  for (const auto& entry : *pMap) {
    PyObject* pKey = PyLong_FromLong(entry.first);
    PyObject* pValue = DescriptionOf(entry.second);
    // PyDict_SetItem does not take over the references passed to it, so both are dropped below
    // whether or not the entry went in.
    if (pKey && pValue) PyDict_SetItem(pDict, pKey, pValue);
    Py_XDECREF(pKey);
    Py_XDECREF(pValue);
  }
  PyErr_Clear();
  return pDict;
}

int PyCatalogStore::RemoveDBThumbMetadata(int nImageID, WCHAR* pwzQuality) {
  CallScope scope(this);
  if (!scope) return 0;
  ThumbnailRemoveInput in(nImageID, pwzQuality ? pwzQuality : L"");
  DBTaskParam param;
  return facade::Run(this, "RemoveThumbnailMetadata Task", &CDBTaskImp::RemoveThumbnailMetadata, &in, param)
             ? 1
             : 0;
}

int PyCatalogStore::RemoveDBThumbMetadataEx(PyObject* pImageIDs, WCHAR* pwzQuality) {
  CallScope scope(this);
  // Neither an empty list nor what is not a list queues anything.
  if (!scope || !IsNonEmptyList(pImageIDs)) return 0;
  // The ids travel as one text instead of a vector, as in RemoveThumbnailEx, and a null quality is
  // passed on as empty text.
  ThumbnailRemoveExInput in(parsePylst2Wstring(pImageIDs), pwzQuality ? pwzQuality : L"");
  DBTaskParam param;
  return facade::Run(this, "RemoveThumbnailMetadataEx Task", &CDBTaskImp::RemoveThumbnailMetadataEx, &in,
                          param)
             ? 1
             : 0;
}
