#include "PyLevelCache.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "buffers/TLSErrorCode.h"
#include "definitions/SharedConstants.h"
#include "support/CocoaHelper.h"  // MacUtil::Utf8
#include "support/DebugLog.h"
#include "support/PyCallback.h"  // PyAutoUnlock
#include "support/RunningCalls.h"

namespace {

// Each thread's last OpenFile code, for the life of the library.
VxThreadLastError g_lastError;

constexpr int kTagDigitsOffset = 3;  // "LV_" precedes the level's digits

}  // namespace

// The first line of a call on the object, counted while the caller still
// holds the interpreter lock: `answer` once the object is being destroyed.
#define LEVELCACHE_CALL_OR(answer) VX_RUNNING_CALL_OR(m_Calls, answer)

PyLevelCache::PyLevelCache()
    : m_pFile(nullptr),
      m_nCount(0),
      m_nNextLevel(1),
      m_Segments{} {
  d_initEx("PyLevelCache", L"PyLevelCache");
  dprintf("FUNCTION : %s%s", "PyLevelCache::PyLevelCache()", "() entry");
  const HRESULT hr = m_fnLoadBufferAllocator();
  dprintf("[PyLevelCache][Constructor]m_pBufferAllocator HR = %x", unsigned(hr));
  dprintf("FUNCTION : %s%s", "PyLevelCache::PyLevelCache()", "() end");
}

PyLevelCache::~PyLevelCache() {
  // Calls running on other threads end first; none starts afterwards.
  m_Calls.CloseAndWait();
  m_fnUninitialize();
}

HRESULT PyLevelCache::m_fnLoadBufferAllocator() { return m_Allocator.OpenFromModuleLogged("[ODRIS] Buffer Allocator Path = %s"); }

HRESULT PyLevelCache::m_fnSetLastErrorHr(HRESULT hr) { return g_lastError.Set(hr); }

HRESULT PyLevelCache::GetLastErrorHr() { return g_lastError.Get(); }

HRESULT PyLevelCache::Open() { return S_OK; }

HRESULT PyLevelCache::Close() {
  g_lastError.Free();
  return S_OK;
}

void PyLevelCache::m_fnReleaseSegments(const char* szCaller) {
  for (int i = 0; i < m_nCount; ++i) {
    tagCacheSegment& segment = m_Segments[i];
    if (segment.pIEncodeBuffer) {
      const long nLeft = segment.pIEncodeBuffer->Release();
      dprintf("%s refCount = %d", szCaller, int(nLeft));
    }
    segment = tagCacheSegment{};
  }
  m_nCount = 0;
}

HRESULT PyLevelCache::m_fnCloseFile() {
  if (!m_pFile) return S_OK;
  const int nResult = std::fclose(m_pFile);
  m_pFile = nullptr;
  return nResult == 0 ? S_OK : E_FAIL;
}

HRESULT PyLevelCache::Uninitialize() {
  LEVELCACHE_CALL_OR(E_FAIL);
  return m_fnUninitialize();
}

HRESULT PyLevelCache::m_fnUninitialize() {
  dprintf("FUNCTION : %s%s", "HRESULT PyLevelCache::Uninitialize()", "() entry");
  // Like the file calls, the lock is taken with the interpreter lock given
  // up: a writer holding it may be waiting for a level that a script thread
  // has locked and can only unlock when it runs.
  PyAutoUnlock unlock;
  KAutoLock lock(&m_csFile);
  m_fnCloseFile();
  m_fnReleaseSegments("[PyLevelCache][~PyLevelCache()]");
  if (m_Allocator) {
    m_Allocator.Reset();
    dprintf("free BufferAllocator");
  }
  dprintf("FUNCTION : %s%s", "HRESULT PyLevelCache::Uninitialize()", "() end");
  return S_OK;
}

// The level that follows the file's last tag. A file opened for writing and
// a file that does not open start at 1. A file too short to end in a tag has
// its digits read from offsets 3 and 4, as if its tag began at its start.
int PyLevelCache::m_fnProbeNextLevel(const char* szPath, const char* szMode) {
  FILE* pProbe = std::fopen(szPath, "rb");
  if (!pProbe) return 1;
  int nNext = 1;
  char szDigits[3] = {};
  if (!std::strchr(szMode, 'w')) {
    const bool bTagAtEnd = fseeko(pProbe, -METADATA_TAG_SIZE, SEEK_END) == 0;
    if ((bTagAtEnd || fseeko(pProbe, 0, SEEK_SET) == 0) &&
        fseeko(pProbe, kTagDigitsOffset, SEEK_CUR) == 0 &&
        std::fread(szDigits, 1, 2, pProbe) > 0)
      nNext = std::atoi(szDigits) + 1;
  }
  std::fclose(pProbe);
  return nNext;
}

HRESULT PyLevelCache::OpenFile(const WCHAR* pwszPath, const WCHAR* pwszOpenSet) {
  LEVELCACHE_CALL_OR(E_FAIL);
  PyAutoUnlock unlock;
  KAutoLock lock(&m_csFile);
  dprintf("[OpenFile] path = %ls", pwszPath ? pwszPath : L"");
  m_fnSetLastErrorHr(PY_VxQEL_E_UNSUPPORT_HALF_DECODE);
  auto fail = [this] {
    m_fnSetLastErrorHr(PY_VxQEL_E_FILE_CANT_CREATE);
    return E_FAIL;
  };
  if (m_pFile) {
    dprintf("[OpenFile] open file error, current opened file has not close");
    return fail();
  }
  if (!pwszPath || !pwszOpenSet) return fail();
  dprintf("[OpenFile] Open a '%ls' file...", pwszOpenSet);
  if (!std::wcschr(pwszOpenSet, L'b')) {
    dprintf("[OpenFile] remember to set pwszOpenSet with 'b' for binary");
    return fail();
  }
  MacUtil::Utf8 path(pwszPath), mode(pwszOpenSet);
  if (!path.m_pszPath || !mode.m_pszPath) return fail();
  m_nNextLevel = m_fnProbeNextLevel(path.m_pszPath, mode.m_pszPath);
  m_pFile = std::fopen(path.m_pszPath, mode.m_pszPath);
  if (!m_pFile) {
    dprintf("[OpenFile] File could not be opened");
    return fail();
  }
  return S_OK;
}

HRESULT PyLevelCache::AppendCache(IEncodeBuffer* pBuffer) {
  LEVELCACHE_CALL_OR(E_FAIL);
  PyAutoUnlock unlock;
  KAutoLock lock(&m_csFile);
  dprintf("[PyLevelCache][AppendCache]");
  if (!pBuffer) return S_OK;
  // A damaged tag may have named a level below 1: such levels are refused
  // like those past the last.
  const int nLevel = m_nCount + m_nNextLevel;
  if (m_nCount >= MAX_CACHE_SIZE || nLevel >= MAX_CACHE_SIZE || nLevel < 1) {
    dprintf("[PyLevelCache][AppendCache] Exceed MAX Cache Size");
    return E_FAIL;
  }
  tagCacheSegment& segment = m_Segments[m_nCount];
  pBuffer->AddRef();
  segment.pIEncodeBuffer = pBuffer;
  std::memset(segment.pbMetadata, 0, sizeof(segment.pbMetadata));
  std::snprintf(reinterpret_cast<char*>(segment.pbMetadata), sizeof(segment.pbMetadata),
                METADATA_TAG_LV_FMT, nLevel);
  ++m_nCount;
  dprintf("[PyLevelCache][AppendCache %d-level ok] m_nCount = %d", nLevel, m_nCount);
  return S_OK;
}

HRESULT PyLevelCache::WriteCache() {
  LEVELCACHE_CALL_OR(E_FAIL);
  PyAutoUnlock unlock;
  KAutoLock lock(&m_csFile);
  dprintf("[PyLevelCache][WriteCache]");
  HRESULT hr = S_OK;
  for (int i = 0; i < m_nCount && hr == S_OK; ++i) {
    tagCacheSegment& segment = m_Segments[i];
    void* pData = nullptr;
    unsigned int nSize = 0;
    segment.pIEncodeBuffer->Lock(pData, nSize);
    if (m_pFile &&
        (std::fwrite(pData, 1, nSize, m_pFile) != nSize ||
         std::fwrite(segment.pbMetadata, 1, METADATA_TAG_SIZE, m_pFile) != METADATA_TAG_SIZE))
      hr = E_FAIL;
    segment.pIEncodeBuffer->Unlock();
  }
  if (m_pFile && std::fflush(m_pFile) != 0) hr = E_FAIL;
  if (hr != S_OK) VX_DLOG("write failed");
  return hr;
}

HRESULT PyLevelCache::CloseFile() {
  LEVELCACHE_CALL_OR(E_FAIL);
  PyAutoUnlock unlock;
  KAutoLock lock(&m_csFile);
  dprintf("[PyLevelCache][CloseFile]");
  const HRESULT hr = m_fnCloseFile();
  m_fnReleaseSegments("[PyLevelCache][CloseFile]");
  m_nNextLevel = 1;
  return hr;
}

// A buffer of the asked size whenever one can be made. The bytes the file
// does not supply (past its end, before it when the offset is negative, or
// all of them with no file open) are zero rather than left undefined: the
// buffer comes zeroed and they are left untouched, so a large size read from
// a small file costs only the bytes read.
IEncodeBuffer* PyLevelCache::ReadCache(int nOffset, uint nSize) {
  LEVELCACHE_CALL_OR(nullptr);
  PyAutoUnlock unlock;
  KAutoLock lock(&m_csFile);
  if (!m_Allocator) return nullptr;
  IEncodeBuffer* pBuffer = nullptr;
  const HRESULT hr = m_Allocator->allocateEncodeBuffer(pBuffer, nSize);
  dprintf("[PyLevelCache][ReadCache] hr(%x)pEncodeBuffer size = %d", unsigned(hr),
          pBuffer ? int(pBuffer->GetSize()) : -1);
  if (!pBuffer) return nullptr;
  void* pData = nullptr;
  unsigned int nHeld = 0;
  pBuffer->Lock(pData, nHeld);
  if (pData && nHeld) {
    size_t nRead = 0;
    if (m_pFile && nOffset >= 0 && fseeko(m_pFile, nOffset, SEEK_SET) == 0) {
      nRead = std::fread(pData, 1, nHeld, m_pFile);
      std::clearerr(m_pFile);
    }
    if (nRead < nHeld)
      VX_DLOG("%u of %u bytes at %d from the file", unsigned(nRead),
              nHeld, nOffset);
  }
  pBuffer->Unlock();
  return pBuffer;
}
