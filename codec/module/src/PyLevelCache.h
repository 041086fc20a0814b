// The level cache: several encoded levels of one picture in one file. Each
// level is its encoded bytes followed by a 32-byte tag "LV_%02d" padded with
// zero bytes; the file has no header, index or lengths, so readers keep
// their own offsets and read byte ranges.
#pragma once

#include <cstdio>

#include "buffers/AllocatorHandle.h"
#include "buffers/BufferAllocator.h"
#include "buffers/EncodeBuffer.h"
#include "buffers/VxBufferTypes.h"
#include "support/KThread.h"
#include "support/RunningCalls.h"

#define MAX_CACHE_SIZE 32
#define METADATA_TAG_SIZE 32
#define METADATA_TAG_LV "LV_"
#define METADATA_TAG_LV_FMT "LV_%02d"
#define METADATA_TAG_LV_SIZE 5

// One held level: the table holds one reference to the buffer.
struct tagCacheSegment {
  IEncodeBuffer* pIEncodeBuffer;
  BYTE pbMetadata[METADATA_TAG_SIZE];  // the tag exactly as it will be written
};

// Levels are numbered from 1 and stay below 32. The file calls run with the
// interpreter lock released and serialise on the object's own lock; the
// destructor waits for the calls running on other threads, and a call that
// reaches the object after it began answers as a failed call.
class PyLevelCache {
 public:
  PyLevelCache();
  virtual ~PyLevelCache();

  // Closes the file, releases the held levels and the allocator; afterwards
  // ReadCache answers None. Always 0.
  HRESULT Uninitialize();
  HRESULT Open();
  // Frees the calling thread's last-error cell.
  HRESULT Close();
  // The calling thread's last OpenFile code; 0 when it has none.
  HRESULT GetLastErrorHr();

  // Opens `pwszPath` with C stream mode `pwszOpenSet`, which must be binary.
  // A file opened for appending or reading continues after the level of its
  // last tag; "w" starts at level 1.
  HRESULT OpenFile(const WCHAR* pwszPath, const WCHAR* pwszOpenSet);
  // Holds the buffer (one reference) as the next level; None holds nothing.
  HRESULT AppendCache(IEncodeBuffer* pBuffer);
  // Writes every held level with its tag at the file's position; E_FAIL when
  // the file did not take all of it.
  HRESULT WriteCache();
  // `nSize` bytes of the open file from `nOffset`, in a new encoded buffer
  // holding one reference for the caller; null unless the file supplied
  // every byte.
  IEncodeBuffer* ReadCache(int nOffset, uint nSize);
  // Closes the file (E_FAIL when its last writes failed) and releases the
  // held levels.
  HRESULT CloseFile();

#ifndef SWIG
  PyLevelCache(const PyLevelCache&) = delete;
  PyLevelCache& operator=(const PyLevelCache&) = delete;

 private:
  HRESULT m_fnLoadBufferAllocator();
  HRESULT m_fnSetLastErrorHr(HRESULT hr);
  // Requires the object's lock; `szCaller` names the caller in the log.
  void m_fnReleaseSegments(const char* szCaller);
  HRESULT m_fnCloseFile();
  HRESULT m_fnUninitialize();
  int m_fnProbeNextLevel(const char* szPath, const char* szMode);

  AllocatorHandle m_Allocator;  // empty when loading failed
  FILE* m_pFile;                // owned; null when no file is open
  int m_nCount;                 // held levels, 0..32
  int m_nNextLevel;             // level of the first held segment
  tagCacheSegment m_Segments[MAX_CACHE_SIZE];
  KCritSec m_csFile;            // file, segments and allocator
  vxsupport::RunningCalls m_Calls;
#endif
};
