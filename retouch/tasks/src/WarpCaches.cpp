#include "retouch/tasks/WarpCaches.h"

#include <cstdlib>

namespace {

void FreePixel(tagPixelBuffer& b) {
  std::free(b.pBuffer);
  b.pBuffer = nullptr;
}

}  // namespace

HRESULT CWarpApplyDataCache::PreparePreCacheData(const tagBufferData& source, int) {
  FreePixel(m_pixelBuffer);
  return m_fnPreProcessInputBufferROI(source, m_pixelBuffer, tagVxRECT{0, 0, source.nWidth, source.nHeight});
}

HRESULT CWarpApplyDataCache::PreparePreCacheData(const tagBufferDataChunk& source, int) {
  FreePixel(m_pixelBuffer);
  return m_fnPreProcessInputBufferROI(source, m_pixelBuffer, tagVxRECT{0, 0, source.nWidth, source.nHeight});
}

HRESULT CWarpApplyDataCache::ReleasePreCacheData() {
  FreePixel(m_pixelBuffer);
  return S_OK;
}
