// The warp family's caches: the record of the warp data the field was
// generated from, and the whole source as one working copy for the apply
// step, made once per render instead of once per block.
#pragma once

#include <mutex>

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
  // once per block. Before the blocks the source is only noted: the copy
  // (8 bytes a pixel) is made when the first block's apply step asks for
  // it, so it is not resident under the tasks ahead of the warp in the
  // blocks (the noise reduction's working set among them). The source's
  // pixels stay unchanged through the render.
  HRESULT PreparePreCacheData(const tagBufferData& source, int nBlockCount) override;
  HRESULT PreparePreCacheData(const tagBufferDataChunk& source, int nBlockCount) override;
  HRESULT ReleasePreCacheData() override;
  // The copy, made on the first call after the source was noted (blocks on
  // several threads may ask at once); empty when no source was noted, null
  // when the copy could not be made (hr says why).
  tagPixelBuffer* GetPixelBuffer(HRESULT& hr);
  // A block's apply step is done with the copy: after the render's last
  // block it goes (it would lie under the later tasks of the blocks, the
  // engine blurs' buffers among them). A later request makes it again.
  void BlockDone();
  bool HoldsCopy() const { return m_pixelBuffer.pBuffer != nullptr; }

 private:
  enum class SourceKind { kNone, kPlain, kChunk };
  std::mutex m_copyLock;
  SourceKind m_eSource = SourceKind::kNone;
  tagBufferData m_source;
  tagBufferDataChunk m_sourceChunk;
  HRESULT m_hrCopy = S_OK;
  int m_nBlocks = 1;
  int m_nBlocksDone = 0;
  tagPixelBuffer m_pixelBuffer;
};

