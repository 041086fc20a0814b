// The warp family's caches: the record of the warp data the field was
// generated from, and the whole source as one working copy for the apply
// step, made once per render instead of once per block.
#pragma once

#include "retouch/tasks/BaseDataCache.h"
#include "retouch/tasks/BufferControl.h"

class CWarpGenerateDataCache : public CBaseDataCache {
 public:
  using CBaseDataCache::CBaseDataCache;
  HRESULT CreateCacheData(int, tagVxRECT) override { return S_OK; }
  HRESULT DeleteCacheData(int) override { return S_OK; }
  // Empties the warp data; bGenerated stays as it is.
  void ReleaseCacheData() override { m_cacheData.vecWarpData.clear(); }
  BaseTaskCache* GetCacheData(int nIndex) override { return nIndex == 0 ? &m_cacheData : nullptr; }

 protected:
  WarpTaskCache m_cacheData;
};

class CWarpApplyDataCache : public CWarpGenerateDataCache, public CBufferControl {
 public:
  using CWarpGenerateDataCache::CWarpGenerateDataCache;
  ~CWarpApplyDataCache() override { ReleasePreCacheData(); }
  // The whole source as one working copy, made once per render instead of
  // once per block.
  HRESULT PreparePreCacheData(const tagBufferData& source, int nBlockCount) override;
  HRESULT PreparePreCacheData(const tagBufferDataChunk& source, int nBlockCount) override;
  HRESULT ReleasePreCacheData() override;
  tagPixelBuffer* GetPixelBuffer() { return &m_pixelBuffer; }

 private:
  tagPixelBuffer m_pixelBuffer;
};

