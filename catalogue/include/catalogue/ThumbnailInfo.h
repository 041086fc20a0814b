// How thumbnails read from a thumbnail database reach scripts: a
// PyThumbnailInfoMgr owns the thumbnails of one read, each a PyThumbnailInfo
// whose JPEG bytes sit in an encoded buffer made by the manager's own
// buffer allocator.
#pragma once

#include <cstdint>
#include <map>

#include "catalogue/ThumbnailTasks.h"
#ifndef SWIG
#include "support/PyCallback.h"
#endif

class IBufferAllocator;
class IEncodeBuffer;

class PyThumbnailInfo {
 public:
  PyThumbnailInfo() = default;
  // A record made by a script frees only itself; the manager frees the
  // texts and the buffer of its own records.
  ~PyThumbnailInfo() = default;

  int32_t nImageID = 0;
  wchar_t* pwzColor = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  wchar_t* pwzQuality = nullptr;
  IEncodeBuffer* pIEncodeBuffer = nullptr;
};

class PyThumbnailInfoMgr {
 public:
  // Takes the entries out of `pMap` (which ends empty) in ascending image
  // id; null gives a manager without thumbnails. The allocator is loaded
  // either way.
  explicit PyThumbnailInfoMgr(ThumbnailInfoMap* pMap);
  ~PyThumbnailInfoMgr();
  PyThumbnailInfoMgr(const PyThumbnailInfoMgr&) = delete;
  PyThumbnailInfoMgr& operator=(const PyThumbnailInfoMgr&) = delete;

  // The image's record (owned by the manager), or null.
  PyThumbnailInfo* GetThumbnailInfo(int nImageID);

  // 0, or 0x80000008 when no allocator could be made.
  int32_t m_fnLoadBufferAllocator();
  int32_t m_fnFreeBufferAllocator();

  std::map<int32_t, PyThumbnailInfo*>* m_pThumbnailInfoMap = nullptr;
  IBufferAllocator* m_pBufferAllocator = nullptr;
  void* m_hBufferAllocatorLib = nullptr;
};

// The script module's conversions between wrapped objects and these
// records, set when the module initialises (the type table lives in the
// wrapper): the encoded buffer a script object wraps, or null; a new script
// object for a manager that the script does not own.
#ifndef SWIG
extern IEncodeBuffer* (*g_pfnVxCatalogEncodeBufferOf)(PyObject* pObject);
extern PyObject* (*g_pfnVxCatalogWrapThumbnailMgr)(PyThumbnailInfoMgr* pMgr);
#endif
