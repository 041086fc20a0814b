/*
 * Keeps one unwarped copy of the source picture for the blocks of an apply-warp run, made on first
 * demand and freed once the last block reports done. A prepare call records only the source
 * description and the block count, so the source pixels must stay valid until the first
 * GetPixelBuffer. One mutex guards the whole state, so blocks asking at the same time share a
 * single copy.
 */
#include "retouch/tasks/WarpCaches.h"
#include "TaskHelpers.h"

#include <algorithm>
#include <cstdlib>

namespace {


}  // namespace

HRESULT CWarpApplyDataCache::PreparePreCacheData(const tagBufferData& source, int nBlockCount) {
  // Must come before the lock below: it takes the same non-recursive mutex, so calling it under
  // the lock would deadlock. It also leaves the cache empty when the source is refused.
  ReleasePreCacheData();
  if (!source.pBuffer || source.nWidth <= 0 || source.nHeight <= 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_copyLock);
  m_nBlocks = std::max(1, nBlockCount);
  m_source = source;
  m_eSource = SourceKind::kPlain;
  return S_OK;
}

HRESULT CWarpApplyDataCache::PreparePreCacheData(const tagBufferDataChunk& source, int nBlockCount) {
  ReleasePreCacheData();
  if (!source.ppBuffer || source.nWidth <= 0 || source.nHeight <= 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_copyLock);
  m_nBlocks = std::max(1, nBlockCount);
  m_sourceChunk = source;
  m_eSource = SourceKind::kChunk;
  return S_OK;
}

tagPixelBuffer* CWarpApplyDataCache::GetPixelBuffer(HRESULT& hr) {
  std::lock_guard<std::mutex> lock(m_copyLock);
  // A failed copy is remembered: later blocks get the same error without another attempt, until a
  // release resets m_hrCopy.
  if (!m_pixelBuffer.pBuffer && m_hrCopy >= 0) {
    switch (m_eSource) {
      case SourceKind::kNone: break;
      case SourceKind::kPlain:
        m_hrCopy = m_fnPreProcessInputBufferROI(m_source, m_pixelBuffer,
                                                tagVxRECT{0, 0, m_source.nWidth, m_source.nHeight});
        break;
      case SourceKind::kChunk:
        m_hrCopy = m_fnPreProcessInputBufferROI(m_sourceChunk, m_pixelBuffer,
                                                tagVxRECT{0, 0, m_sourceChunk.nWidth, m_sourceChunk.nHeight});
        break;
    }
    if (m_hrCopy < 0) taskhelpers::FreePixelBuffer(m_pixelBuffer);
  }
  hr = m_hrCopy;
  return m_hrCopy < 0 ? nullptr : &m_pixelBuffer;
}

void CWarpApplyDataCache::BlockDone() {
  std::lock_guard<std::mutex> lock(m_copyLock);
  // With 4 blocks, the first three calls only count and the fourth frees. A count of 0 was raised
  // to 1 when prepared, so there the first call frees.
  if (++m_nBlocksDone >= m_nBlocks) taskhelpers::FreePixelBuffer(m_pixelBuffer);
}

HRESULT CWarpApplyDataCache::ReleasePreCacheData() {
  std::lock_guard<std::mutex> lock(m_copyLock);
  taskhelpers::FreePixelBuffer(m_pixelBuffer);
  m_nBlocks = 1;
  m_nBlocksDone = 0;
  m_eSource = SourceKind::kNone;
  m_source = tagBufferData();
  m_sourceChunk = tagBufferDataChunk();
  m_hrCopy = S_OK;
  return S_OK;
}
