// The denoiser operations every engine's form shares: the picture's sizes
// with the transform sizes, and the pool.
#include "photo/multiscale/MultiScaleDenoiser.h"

#include <algorithm>

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// S ceil(n / S), then grown by S until it is at least 36.
int PaddedSize(int n, int S) {
  int padded = S * ((std::max(n, 0) + S - 1) / S);
  while (padded < 36) padded += S;
  return padded;
}

}  // namespace

void MultiScaleDenoiser::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_transform.SetThreadPool(pool);
  m_lumaCoefficientSet.SetThreadPool(pool);
  m_chromaCoefficientSet.SetThreadPool(pool);
  const int n = engutil::g_cpu_count.GetSuggestedThreadNumber();
  for (int i = 0; i < n && i < m_nShellCount; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

void MultiScaleDenoiser::SetDenoiseImage(DenoiseImageYUV image) {
  m_nWidth = image.nWidth;
  m_nHeight = image.nHeight;
  m_nStride = image.nStride;
  const int luma = 1 << m_nLumaLevel, chroma = 1 << m_nChromaLevel;
  m_nPaddedWidth = PaddedSize(m_nWidth, luma);
  m_nPaddedHeight = PaddedSize(m_nHeight, luma);
  m_nPaddedHalfWidth = PaddedSize(m_nWidth / 2, chroma);
  m_nPaddedHalfHeight = PaddedSize(m_nHeight / 2, chroma);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
