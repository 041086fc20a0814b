// The level cache: several encoded levels of one picture in one file. Each
// level is its encoded bytes followed by a 32-byte tag "LV_%02d" padded with
// zero bytes; the file has no header, index or lengths, so readers keep
// their own offsets and read byte ranges.
//
// A cache opened for writing ("w", "a" or "r+") is never written in place:
// the stream is a copy of it in an unnamed file, and the copy replaces the
// file at the path whole (platform/FileReplacement.h) after each WriteCache
// and at CloseFile. A kill at any moment leaves the old cache or the new one
// at the name, and a link planted at the name is replaced, never written
// through; "a" and "r+", which continue the file at the name, refuse a
// symbolic link there.
#pragma once

#include <cstdio>
#include <string>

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
  // Writes every held level with its tag at the file's position, then puts
  // the file in place of the one at the path; E_FAIL when the file did not
  // take all of it or could not be put in place (the path keeps what it
  // held, and a copy a write failed in is never put in place).
  HRESULT WriteCache();
  // `nSize` bytes of the open file from `nOffset`, in a new encoded buffer
  // holding one reference for the caller; null unless the file supplied
  // every byte.
  IEncodeBuffer* ReadCache(int nOffset, uint nSize);
  // Puts a file opened for writing in place when it holds what the path
  // does not yet (a "w" file never written: empty), closes it (E_FAIL when
  // its last writes failed or it could not be put in place) and releases
  // the held levels.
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
  // Opens the unnamed copy a write mode works on (see the top of this file).
  FILE* m_fnOpenWorkingCopy(const char* szPath, const char* szMode);
  // Puts the working copy in place of the file at `m_strTarget`.
  HRESULT m_fnPutInPlace();

  AllocatorHandle m_Allocator;  // empty when loading failed
  FILE* m_pFile;                // owned; null when no file is open
  // For a write mode: the path the stream's copy replaces (empty for a
  // file opened for reading), whether the copy holds what the path does
  // not yet, and whether a write into it failed (it is then never put in
  // place).
  std::string m_strTarget;
  bool m_bPending;
  bool m_bBroken;
  int m_nCount;                 // held levels, 0..32
  int m_nNextLevel;             // level of the first held segment
  tagCacheSegment m_Segments[MAX_CACHE_SIZE];
  KCritSec m_csFile;            // file, segments and allocator
  vxsupport::RunningCalls m_Calls;
#endif
};
