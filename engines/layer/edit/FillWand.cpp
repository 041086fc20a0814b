// The passes of the fill tool's magic wand over row bands of its work
// mask. The per-cell rules and their vector loops are the engine utility
// library's (engutil/wand/WandMask.h), shared with the selection engine's
// wand.
#include "layer/edit/FillWand.h"

#include <cstdlib>
#include <cstring>

#include "platform/HostInfo.h"
#include "engutil/core/RecordChecks.h"
#include "engutil/wand/WandMask.h"
#include "layer/base/TaskSlots.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace wand_passes {

namespace mask = engutil::wand;

inline mask::Block AsBlock(const MagicWandRect& r) { return {r.x, r.y, r.width, r.height}; }

// The SSE4.1 passes only where the processor has SSE4.1: elsewhere their
// first instruction would end the process, and the portable passes leave
// the same mask.
inline bool SimdAllowed() { return vxsys::CpuAllows(vxsys::CpuFeature::kSSE41); }

inline const unsigned char* SeedPixel(const BufferData& src, const MagicWandPoint& drop) {
  return src.pBuffer + ptrdiff_t(drop.y) * src.nStride + ptrdiff_t(drop.x) * src.nChannelNumber;
}

}  // namespace wand_passes

using namespace wand_passes;

MagicWand::MagicWand(LayerWorkerPool* pool) : m_pThreadPool(pool) {}

MagicWand::~MagicWand() { Uninitialize(); }

bool MagicWand::Accepts(const BufferData& src) {
  if (src.ePixelFormat != PIXEL_BGRA32 || src.nWidth < 1 || src.nHeight < 1 || !src.pBuffer) return false;
  // The passes read 4 bytes a pixel, rows nStride apart.
  return src.nChannelNumber == 4 && engutil::StrideHoldsRow(src.nWidth, 4, src.nStride);
}

HRESULT MagicWand::Initialize(const BufferData& src) {
  if (!Accepts(src)) return E_FAIL;
  Uninitialize();
  const int64_t pitch = (int64_t(src.nWidth) + 32) & ~int64_t(15);
  const int64_t rows = (int64_t(src.nHeight) + 17) & ~int64_t(15);
  if (pitch > INT32_MAX || rows > INT32_MAX || uint64_t(pitch) * uint64_t(rows) > SIZE_MAX) return E_OUTOFMEMORY;
  void* p = nullptr;
  if (posix_memalign(&p, 16, size_t(pitch) * size_t(rows)) != 0) return E_OUTOFMEMORY;
  m_pMask = static_cast<unsigned char*>(p);
  m_nPitch = int(pitch);
  m_nRows = int(rows);
  m_src = src;
  m_bInitialized = 1;
  return S_OK;
}

HRESULT MagicWand::Uninitialize() {
  std::free(m_pMask);
  m_pMask = nullptr;
  m_nPitch = m_nRows = 0;
  m_bInitialized = 0;
  return S_OK;
}

HRESULT MagicWand::Apply(BufferData& out, int x, int y, float fTolerance, unsigned char bContinuous,
                         unsigned char bAntiAliasing, uint32_t color) {
  return RunPasses(out, x, y, fTolerance, bContinuous, bAntiAliasing, color, m_bSSE4 != 0 && SimdAllowed());
}

HRESULT MagicWand::Apply_SIMD(BufferData& out, int x, int y, float fTolerance, unsigned char bContinuous,
                              unsigned char bAntiAliasing, uint32_t color) {
  return RunPasses(out, x, y, fTolerance, bContinuous, bAntiAliasing, color, SimdAllowed());
}

HRESULT MagicWand::RunPasses(BufferData& out, int x, int y, float fTolerance, unsigned char bContinuous,
                             unsigned char bAntiAliasing, uint32_t color, bool simd) {
  const int W = m_src.nWidth, H = m_src.nHeight;
  if (!m_bInitialized || !out.pBuffer || out.nWidth != W || out.nHeight != H) return E_FAIL;
  // The image pass writes 4 bytes a pixel, rows nStride apart.
  if (out.nChannelNumber != 4 || int64_t(out.nStride) < 4 * int64_t(W)) return E_FAIL;
  if (x < 0 || x >= W || y < 0 || y >= H || !(fTolerance >= 0.0f && fTolerance <= 1.0f)) return E_FAIL;

  // The cells outside the image: top row, rows below, left and right columns.
  std::memset(m_pMask, 0, size_t(m_nPitch));
  std::memset(m_pMask + size_t(H + 1) * m_nPitch, 0, size_t(m_nRows - H - 1) * m_nPitch);
  for (int r = 1; r <= H; ++r) {
    unsigned char* row = m_pMask + size_t(r) * m_nPitch;
    std::memset(row, 0, 16);
    std::memset(row + 16 + W, 0, size_t(m_nPitch - 16 - W));
  }

  int m = m_pThreadPool ? m_pThreadPool->QueryThreadCount() : 1;
  if (m > kMaxThreads) m = kMaxThreads;
  if (!m_pThreadPool || m < 1 || W < m || H < m) m = 1;
  m_nThreadCount = m;
  const MagicWandRect whole{0, 0, W, H};
  for (int i = 0; i < m; ++i) {
    TaskParam& t = m_tasks[i];
    t.nIndex = i;
    GetBlockRect_H(t.band, whole, i, m);
    t.pWand = this;
    t.out = out;
    t.drop = {x, y};
    t.fTolerance = fTolerance;
    t.color = color;
    t.bContinuous = bContinuous;
    t.bAntiAliasing = bAntiAliasing;
  }

  void (*band)(void*, int*) = simd ? &RunThread_Apply_SIMD : &RunThread_Apply;
  HRESULT hr = RunThread(kTaskBuildMask, band);
  if (hr < 0) return hr;
  if (bContinuous) {
    if ((hr = FindContinuousArea(m_pMask, m_nPitch, m_nRows, {x, y})) < 0) return hr;
    if ((hr = RunThread(kTaskKeepConnected, band)) < 0) return hr;
  }
  if (bAntiAliasing && (hr = RunThread(kTaskMarkEdges, band)) < 0) return hr;
  if ((hr = RunThread(kTaskWriteImage, band)) < 0) return hr;
  return S_OK;
}

HRESULT MagicWand::RunThread(int kind, void (*band)(void*, int*)) {
  CTaskSlots<kMaxThreads> slots;
  void* records[kMaxThreads];
  int results[kMaxThreads];
  for (int i = 0; i < m_nThreadCount; ++i) {
    m_tasks[i].nKind = kind;
    records[i] = &m_tasks[i];
  }
  return slots.Run(m_nThreadCount, m_nThreadCount > 1 ? m_pThreadPool : nullptr, band, records, results);
}

void MagicWand::RunThread_Apply(void* record, int* result) {
  TaskParam* t = static_cast<TaskParam*>(record);
  MagicWand* w = t->pWand;
  HRESULT hr = E_INVALIDARG;
  switch (t->nKind) {
    case kTaskBuildMask:
      hr = w->GetMagicWandMask(w->m_pMask, w->m_nPitch, w->m_nRows, w->m_src, t->drop, t->fTolerance, t->band);
      break;
    case kTaskKeepConnected: hr = w->ExtractContinuousMask(w->m_pMask, w->m_nPitch, w->m_nRows, t->band); break;
    case kTaskMarkEdges: hr = w->ApplyAntiAliasingToMask(w->m_pMask, w->m_nPitch, w->m_nRows, t->band); break;
    case kTaskWriteImage:
      hr = w->CvtAlphaMaskToBGRAImage(t->out, t->color, w->m_pMask, w->m_nPitch, w->m_nRows, t->band);
      break;
    default: break;
  }
  if (result) *result = hr;
}

void MagicWand::RunThread_Apply_SIMD(void* record, int* result) {
  TaskParam* t = static_cast<TaskParam*>(record);
  MagicWand* w = t->pWand;
  HRESULT hr = E_INVALIDARG;
  switch (t->nKind) {
    case kTaskBuildMask:
      hr = w->GetMagicWandMask_SIMD(w->m_pMask, w->m_nPitch, w->m_nRows, w->m_src, t->drop, t->fTolerance,
                                    t->band);
      break;
    case kTaskKeepConnected:
      hr = w->ExtractContinuousMask_SIMD(w->m_pMask, w->m_nPitch, w->m_nRows, t->band);
      break;
    case kTaskMarkEdges: hr = w->ApplyAntiAliasingToMask_SIMD(w->m_pMask, w->m_nPitch, w->m_nRows, t->band); break;
    case kTaskWriteImage:
      hr = w->CvtAlphaMaskToBGRAImage(t->out, t->color, w->m_pMask, w->m_nPitch, w->m_nRows, t->band);
      break;
    default: break;
  }
  if (result) *result = hr;
}

HRESULT MagicWand::GetMagicWandMask(unsigned char* pMask, int nPitch, int, const BufferData& src,
                                    const MagicWandPoint& drop, float fTolerance, const MagicWandRect& band) {
  const unsigned char* seed = SeedPixel(src, drop);
  const int t = mask::ToleranceBound(fTolerance);
  for (int y = band.y; y < band.y + band.height; ++y)
    mask::ColourTestSpan(src.pBuffer + ptrdiff_t(y) * src.nStride, mask::MaskAt(pMask, nPitch, 0, y), band.x,
                         band.x + band.width, seed, t);
  return S_OK;
}

HRESULT MagicWand::FindContinuousArea(unsigned char* pMask, int nPitch, int nRows, const MagicWandPoint& drop) {
  return mask::FloodFromSeed(pMask, nPitch, nRows, drop.x, drop.y);
}

HRESULT MagicWand::ExtractContinuousMask(unsigned char* pMask, int nPitch, int, const MagicWandRect& band) {
  for (int y = band.y; y < band.y + band.height; ++y)
    mask::ExtractSpan(mask::MaskAt(pMask, nPitch, 0, y), band.x, band.x + band.width);
  return S_OK;
}

HRESULT MagicWand::ApplyAntiAliasingToMask(unsigned char* pMask, int nPitch, int, const MagicWandRect& band) {
  mask::RingSourceRows(pMask, nPitch, AsBlock(band), band.y, band.y + band.height);
  return S_OK;
}

// A cell of 255 is the colour, an edge mark (127) the colour with alpha
// A x 127 / 255, anything else zero. Output rows are taken nStride bytes
// apart: the engine's object buffer is packed, so its rows are the same,
// and an output with padded rows is written where its rows are rather than
// sheared across them.
HRESULT MagicWand::CvtAlphaMaskToBGRAImage(BufferData& out, uint32_t color, const unsigned char* pMask, int nPitch,
                                           int, const MagicWandRect& band) {
  unsigned char full[4], rim[4];
  for (int k = 0; k < 4; ++k) full[k] = rim[k] = static_cast<unsigned char>(color >> (8 * k));
  rim[3] = static_cast<unsigned char>(unsigned(full[3]) * 127u / 255u);
  for (int y = band.y; y < band.y + band.height; ++y) {
    const unsigned char* cells = mask::MaskAt(const_cast<unsigned char*>(pMask), nPitch, 0, y);
    unsigned char* px = out.pBuffer + ptrdiff_t(y) * out.nStride;
    for (int x = band.x; x < band.x + band.width; ++x) {
      unsigned char* d = px + 4 * ptrdiff_t(x);
      if (cells[x] == 255)
        std::memcpy(d, full, 4);
      else if (cells[x] == 127)
        std::memcpy(d, rim, 4);
      else
        std::memset(d, 0, 4);
    }
  }
  return S_OK;
}

HRESULT MagicWand::GetMagicWandMask_SIMD(unsigned char* pMask, int nPitch, int nRows, const BufferData& src,
                                         const MagicWandPoint& drop, float fTolerance, const MagicWandRect& band) {
  if (!SimdAllowed()) return GetMagicWandMask(pMask, nPitch, nRows, src, drop, fTolerance, band);
  mask::ColourTestSimd(src.pBuffer, src.nStride, SeedPixel(src, drop), mask::ToleranceBound(fTolerance), pMask,
                       nPitch, AsBlock(band));
  return S_OK;
}

HRESULT MagicWand::ExtractContinuousMask_SIMD(unsigned char* pMask, int nPitch, int nRows,
                                              const MagicWandRect& band) {
  if (!SimdAllowed()) return ExtractContinuousMask(pMask, nPitch, nRows, band);
  mask::ExtractSimd(pMask, nPitch, AsBlock(band));
  return S_OK;
}

HRESULT MagicWand::ApplyAntiAliasingToMask_SIMD(unsigned char* pMask, int nPitch, int nRows,
                                                const MagicWandRect& band) {
  if (!SimdAllowed()) return ApplyAntiAliasingToMask(pMask, nPitch, nRows, band);
  mask::RingSimd(pMask, nPitch, AsBlock(band));
  return S_OK;
}

HRESULT MagicWand::GetBlockRect_H(MagicWandRect& band, const MagicWandRect& rect, int i, int m) {
  if (m < 1) m = 1;
  const int step = rect.height / m;
  band.x = rect.x;
  band.width = rect.width;
  band.y = rect.y + i * step;
  band.height = i == m - 1 ? rect.height - (m - 1) * step : step;
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
