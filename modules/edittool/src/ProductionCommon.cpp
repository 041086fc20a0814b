/*
 * Gives the tools over the panorama engine their shared plumbing: pixel rows to render into,
 * script paths turned into C arrays, and the engine object's creation and release. A finished
 * render goes through HandOutRender, which checks it and has NewBgraCopy fill a buffer obtained
 * from NewLockedBuffer, then frees the rows. Engine codes travel the other way, from the notify
 * and progress functions to script callables under the interpreter lock. Nothing here keeps state
 * between calls; pointers passed by reference are updated for the caller.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ProductionCommon.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "buffers/BufferAllocator.h"
#include "panorama/include/PanoramaInterfaces.h"
#include "panorama/include/PanoramaPlugin.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

namespace edittool {

// Only the pointer is kept, so the name must outlive this object; a string literal does.
FunctionLog::FunctionLog(const char* szName) : m_szName(szName) { dprintf("FUNCTION : %s%s", szName, "() entry"); }
FunctionLog::~FunctionLog() { dprintf("FUNCTION : %s%s", m_szName, "() end"); }

unsigned char* NewRenderRows(int32_t nHeight, int32_t nStride) {
  if (nHeight <= 0 || nStride <= 0) return nullptr;
  // The product is taken in size_t because it can pass the 32-bit range: 20000 rows of 160000
  // bytes are 3.2 billion. The contents are left uninitialised.
  return new (std::nothrow) unsigned char[size_t(nHeight) * size_t(nStride)];
}

CQELImageBuffer* NewLockedBuffer(IBufferAllocator* pAllocator, int32_t nWidth, int32_t nHeight, uint32_t nBpp,
                                 int nAllocateType, const char* szTool, unsigned char**& ppRows) {
  CQELImageBuffer* pBuffer = nullptr;
  const HRESULT hr = pAllocator->allocateImageBuffer(pBuffer, uint(nWidth), uint(nHeight), nBpp, nAllocateType);
  // Success codes other than S_OK count as failure too.
  if (hr != S_OK || !pBuffer) {
    dprintf("[%s][Err]allocateImageBuffer Fail !! hr=0x%x", szTool, unsigned(hr));
    return nullptr;
  }
  void* pPixels = nullptr;
  uint nBufferWidth = 0, nBufferHeight = 0;
  pBuffer->Lock(pPixels, nBufferWidth, nBufferHeight);
  // Cleared first, so that the caller sees null if no table is supplied.
  ppRows = nullptr;
  pBuffer->GetStrideTable(ppRows);
  return pBuffer;
}

CQELImageBuffer* HandOutRender(IBufferAllocator* pAllocator, int32_t nWidth, int32_t nHeight, int32_t nChannels,
                               int32_t nStride, unsigned char*& pData, const char* szTool, const char* szTarget) {
  if (!pData) {
    dprintf("[%s][Err]%s.p_data is NULL", szTool, szTarget);
    return nullptr;
  }
  if (nWidth <= 0 || nHeight <= 0) {
    dprintf("[[%s]Err]%s size is invalid", szTool, szTarget);
    return nullptr;
  }
  if (!pAllocator) {
    dprintf("[%s][Err]pBufferAllocator is NULL", szTool);
    return nullptr;
  }
  CQELImageBuffer* pBuffer = NewBgraCopy(pAllocator, nWidth, nHeight, nChannels, nStride, pData, szTool);
  if (!pBuffer) return nullptr;
  // The rows go only after the copy succeeded; on every earlier return they still belong to the
  // caller.
  delete[] pData;
  pData = nullptr;
  return pBuffer;
}

CQELImageBuffer* NewBgraCopy(IBufferAllocator* pAllocator, int32_t nWidth, int32_t nHeight, int32_t nChannels,
                             int32_t nStride, const unsigned char* pData, const char* szTool) {
  BYTE** ppRows = nullptr;
  CQELImageBuffer* pBuffer = NewLockedBuffer(pAllocator, nWidth, nHeight, 4, 1, szTool, ppRows);
  if (!pBuffer) return nullptr;
  const int64_t nRowBytes = int64_t(nWidth) * 4;
  for (int32_t i = 0; ppRows && i < nHeight; ++i) {
    const unsigned char* pSource = pData + int64_t(i) * nStride;
    BYTE* pRow = ppRows[i];
    // With a width of 100 a row takes 400 bytes: a stride of 416 copies 400, a stride of 390
    // copies 390, and a negative one copies none.
    if (nChannels == 4) {
      // A wider stride is padding the row of width x 4 bytes does not hold.
      std::memcpy(pRow, pSource, size_t(std::min<int64_t>(std::max<int32_t>(nStride, 0), nRowBytes)));
    } else if (nChannels == 3) {
      for (int32_t k = 0; k < nWidth; ++k) {
        // Pixel k = 2 reads source bytes 6 to 8 and writes bytes 8 to 10, in the same order; byte
        // 11 becomes the opaque 255.
        std::memcpy(pRow + 4 * int64_t(k), pSource + 3 * int64_t(k), 3);
        pRow[4 * int64_t(k) + 3] = 255;
      }
    }
  }
  pBuffer->Unlock();
  return pBuffer;
}

bool ReadPath(PyObject* pItem, std::string& strPath) {
  const char* szText = nullptr;
  Py_ssize_t nLength = 0;
  if (PyUnicode_Check(pItem)) {
    szText = PyUnicode_AsUTF8AndSize(pItem, &nLength);
  } else if (PyBytes_Check(pItem)) {
    char* szBytes = nullptr;
    if (PyBytes_AsStringAndSize(pItem, &szBytes, &nLength) == 0) szText = szBytes;
  }
  if (!szText) {
    // A str that has no UTF-8 form, such as one with a lone surrogate, raises an error here.
    if (PyErr_Occurred()) PyErr_Clear();
    return false;
  }
  strPath.assign(szText, size_t(nLength));
  // On a zero byte the result is false although strPath has already been overwritten.
  return strPath.find('\0') == std::string::npos;
}

bool ReadPathList(PyObject* pList, std::vector<std::string>& paths) {
  std::vector<std::string> read;
  for (Py_ssize_t i = 0; i < PyList_Size(pList); ++i) {
    PyObject* pItem = PyList_GetItem(pList, i);
    if (!pItem) continue;
    std::string strPath;
    if (!ReadPath(pItem, strPath)) return false;
    read.push_back(std::move(strPath));
  }
  // Swapped in only after the whole list was read, so a failure leaves the caller's paths as they
  // were.
  paths.swap(read);
  return true;
}

char** NewPathArray(const std::vector<std::string>& paths) {
  char** ppPaths = new (std::nothrow) char*[paths.size()]();
  if (!ppPaths) return nullptr;
  for (size_t i = 0; i < paths.size(); ++i) {
    ppPaths[i] = new (std::nothrow) char[paths[i].size() + 1];
    if (!ppPaths[i]) {
      // Only the i entries before this one were allocated.
      FreePathArray(ppPaths, int32_t(i));
      return nullptr;
    }
    std::memcpy(ppPaths[i], paths[i].c_str(), paths[i].size() + 1);
  }
  return ppPaths;
}

void FreePathArray(char**& ppPaths, int32_t nCount) {
  for (int32_t i = 0; ppPaths && i < nCount; ++i) delete[] ppPaths[i];
  delete[] ppPaths;
  ppPaths = nullptr;
}

HRESULT CreateEngineObject(void* hLib, const VxInterfaceId& iid, IPanorama*& pObject, void*& pInterface) {
  auto pfnCreate = panoramaplugin::Factory(hLib);
  if (!pfnCreate) return E_NOTIMPL;
  // An object kept from an earlier call skips creation; the S_OK is then replaced by the query's
  // result.
  HRESULT hr = pObject ? S_OK : pfnCreate(&pObject);
  if (pObject) hr = pObject->QueryInterface(&iid, &pInterface);
  return hr;
}

HRESULT ReleaseEngineObject(void* hLib, IPanorama*& pObject) {
  auto pfnRelease = panoramaplugin::Deleter(hLib);
  if (!pfnRelease) return E_NOTIMPL;
  PyAutoUnlock unlock;
  return pfnRelease(&pObject);
}

bool HoldersPresent(std::initializer_list<PyCallback*> holders) {
  for (PyCallback* pHolder : holders)
    if (!pHolder) return false;
  return true;
}

// Each holder is dereferenced unchecked, so a null one must be ruled out beforehand.
void StoreCallables(std::initializer_list<std::pair<PyCallback*, PyObject*>> callables) {
  for (const auto& held : callables) held.first->SetCallback(held.second);
}

void NotifyByName(PyCallback* pCallable, int32_t nCode, const CodeNames& names) {
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  // Without the lock no script object may be touched, so the notification is dropped.
  if (!lock.Held()) return;
  if (!NamesCode(names, nCode)) {
    dprintf(names.szUnexpected, int(nCode));
    return;
  }
  if (pCallable) pCallable->CallBack("s", names.szNames[nCode - names.nFirst]);
}

void ReportProgressByName(PyCallback* pCallable, int32_t nStage, float fProgress, const CodeNames& names) {
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return;
  // With nFirst 1 and nCount 3, stages 1 to 3 pass and use names 0 to 2; 0 and 4 are logged
  // instead.
  if (nStage < names.nFirst || nStage - names.nFirst >= names.nCount) {
    dprintf(names.szUnexpected, int(nStage));
    return;
  }
  if (pCallable) pCallable->CallBack("sf", names.szNames[nStage - names.nFirst], double(fProgress));
}

}  // namespace edittool
