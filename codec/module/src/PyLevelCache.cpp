#include "PyLevelCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "buffers/TLSErrorCode.h"
#include "definitions/SharedConstants.h"
#include "platform/FileReplacement.h"
#include "support/AssertLine.h"
#include "support/CocoaHelper.h"  // MacUtil::Utf8
#include "support/DebugLog.h"
#include "support/PyCallback.h"  // PyAutoUnlock
#include "support/RunningCalls.h"

namespace {

// Each thread's last OpenFile code, for the life of the library.
VxThreadLastError g_lastError;

constexpr int kTagDigitsOffset = 3;  // "LV_" precedes the level's digits

// The level that follows the last tag of the open file `fd`. A file too
// short to end in a tag has its digits read from offsets 3 and 4, as if its
// tag began at its start; no digits (or a file that cannot be read at an
// offset) give level 1.
int NextLevelOf(int fd) {
  struct stat file {};
  if (fstat(fd, &file) != 0) return 1;
  const off_t tag = file.st_size >= METADATA_TAG_SIZE ? file.st_size - METADATA_TAG_SIZE : 0;
  char szDigits[3] = {};
  if (pread(fd, szDigits, 2, tag + kTagDigitsOffset) <= 0) return 1;
  return std::atoi(szDigits) + 1;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

// Hands `take` every byte of the open file `fd` from its start, a piece at a
// time; false when the file could not be read or `take` refused a piece.
template <class Take>
bool ReadWhole(int fd, Take take) {
  std::vector<uint8_t> piece(1 << 16);
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!take(piece.data(), size_t(n))) return false;
    at += n;
  }
}

// An unnamed file for the working copy of the cache at `path`: in its
// folder (the file system of the file it will replace), or the system's
// temporary folder where that folder takes none (one this user may not
// write: the replacement then fails, as the write would have). -1 for a
// folder that is not there.
int MakeUnnamedFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || errno == ENOENT || errno == ENOTDIR) return fd;
  FILE* pTemp = std::tmpfile();
  if (!pTemp) return -1;
  fd = fcntl(fileno(pTemp), F_DUPFD_CLOEXEC, 0);
  std::fclose(pTemp);
  return fd;
}

}  // namespace

// The first line of a call on the object, counted while the caller still
// holds the interpreter lock: `answer` once the object is being destroyed.
#define LEVELCACHE_CALL_OR(answer) VX_RUNNING_CALL_OR(m_Calls, answer)

PyLevelCache::PyLevelCache()
    : m_pFile(nullptr),
      m_bPending(false),
      m_bBroken(false),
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

HRESULT PyLevelCache::m_fnSetLastErrorHr(HRESULT hr) {
  if (g_lastError.Set(hr) == S_OK) return S_OK;
  VxPrintNullPointer("pTlsErrCode");
  return E_POINTER;
}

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
  const HRESULT hr = m_strTarget.empty() ? S_OK : m_fnPutInPlace();
  const int nResult = std::fclose(m_pFile);
  m_pFile = nullptr;
  m_strTarget.clear();
  m_bPending = false;
  m_bBroken = false;
  return nResult == 0 && hr == S_OK ? S_OK : E_FAIL;
}

FILE* PyLevelCache::m_fnOpenWorkingCopy(const char* szPath, const char* szMode) {
  // "a" and "r+" go on from the file at the name; "w" starts empty.
  const bool bContinues = szMode[0] != 'w';
  struct stat named {};
  const bool bNamed = lstat(szPath, &named) == 0;
  if (bNamed && (S_ISDIR(named.st_mode) || (!bContinues && std::strchr(szMode, 'x')))) return nullptr;
  // A cache its user may not write stays refused, as an open in place
  // refused it, though a rename in its folder could replace it.
  if (bNamed && S_ISREG(named.st_mode) && access(szPath, W_OK) != 0) return nullptr;
  int source = -1;
  if (bContinues) {
    // The file continued is the one at the name, never a link's target.
    source = open(szPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source < 0 && (errno != ENOENT || szMode[0] == 'r')) return nullptr;
    struct stat opened {};
    if (source >= 0 && (fstat(source, &opened) != 0 || !S_ISREG(opened.st_mode))) {
      close(source);
      return nullptr;
    }
  }
  const int fd = MakeUnnamedFile(szPath);
  bool bCopied = fd >= 0;
  if (bCopied && source >= 0)
    bCopied = ReadWhole(source, [fd](const uint8_t* bytes, size_t size) { return WriteAll(fd, bytes, size); });
  if (source >= 0) close(source);
  m_nNextLevel = bCopied && source >= 0 ? NextLevelOf(fd) : 1;
  // The stream starts where fopen would: at the start ("a" writes at the end
  // whatever the position).
  FILE* pFile = bCopied && lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, szMode) : nullptr;
  if (!pFile && fd >= 0) close(fd);
  return pFile;
}

HRESULT PyLevelCache::m_fnPutInPlace() {
  if (m_bBroken) return E_FAIL;
  if (!m_bPending) return S_OK;
  if (std::fflush(m_pFile) != 0) {
    m_bBroken = true;
    return E_FAIL;
  }
  vxfiles::FileReplacement replacement;
  if (replacement.Open(m_strTarget) != vxfiles::Replaced::kDone) return E_FAIL;
  if (!ReadWhole(fileno(m_pFile),
                 [&replacement](const uint8_t* bytes, size_t size) { return replacement.Write(bytes, size); }))
    return E_FAIL;
  if (replacement.Commit() != vxfiles::Replaced::kDone) return E_FAIL;
  m_bPending = false;
  return S_OK;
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
  const char* szMode = mode.m_pszPath;
  const bool bWrites = szMode[0] == 'w' || szMode[0] == 'a' || (szMode[0] == 'r' && std::strchr(szMode, '+'));
  if (bWrites) {
    m_pFile = m_fnOpenWorkingCopy(path.m_pszPath, szMode);
    if (m_pFile) {
      m_strTarget = path.m_pszPath;
      m_bPending = szMode[0] == 'w';  // the name holds an empty cache at the close at least
      m_bBroken = false;
    }
  } else {
    m_nNextLevel = 1;
    m_pFile = std::fopen(path.m_pszPath, szMode);
    if (m_pFile) m_nNextLevel = NextLevelOf(fileno(m_pFile));
  }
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
  if (m_pFile && !m_strTarget.empty()) {
    // A copy a write failed in is never put in place: the path keeps what
    // it held.
    if (hr != S_OK)
      m_bBroken = true;
    else if (m_nCount > 0)
      m_bPending = true;
    if (hr == S_OK) hr = m_fnPutInPlace();
  }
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
