// The host form of the light-detail filter that never holds the finest
// level's remapped images: they are made a few rows at a time, reduced into
// the next level and turned into the finest blended Laplacian level while
// still at hand, and the last expansion and the colours run row by row too.
// Each value is made by the same operations in the same order as in the
// whole-plane steps, so both forms give the same bytes. The planes that
// remain (the luminance, the finest blended level, the next level's images
// and the coarser levels) come from the filter's block pool, so a call
// pages in no fresh memory once an earlier call of the size has run.
#include <algorithm>
#include <cstring>
#include <vector>

#include "LightDetailFilterJobs.h"
#include "LightDetailResample.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"

// ---- the block pool ----

CLightDetailBlockPool::~CLightDetailBlockPool() {
  for (Block& b : m_free) std::free(b.pf);
}

CLightDetailBlockPool::Block CLightDetailBlockPool::Take(size_t nFloats) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto best = m_free.end();
    for (auto it = m_free.begin(); it != m_free.end(); ++it)
      if (it->nFloats >= nFloats && (best == m_free.end() || it->nFloats < best->nFloats)) best = it;
    if (best != m_free.end()) {
      const Block b = *best;
      m_free.erase(best);
      return b;
    }
  }
  Block b;
  b.pf = lightdetail::AllocFloats(nFloats).release();
  b.nFloats = b.pf ? nFloats : 0;
  return b;
}

void CLightDetailBlockPool::Give(Block block) {
  if (!block.pf) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_free.push_back(block);
  if (m_free.size() > kKeep) {
    const auto smallest = std::min_element(m_free.begin(), m_free.end(),
                                           [](const Block& a, const Block& b) { return a.nFloats < b.nFloats; });
    std::free(smallest->pf);
    m_free.erase(smallest);
  }
}

void CLightDetailBlockPool::Release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Block& b : m_free) std::free(b.pf);
  m_free.clear();
}

size_t CLightDetailBlockPool::FreeCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_free.size();
}

size_t CLightDetailBlockPool::FreeFloats() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t n = 0;
  for (const Block& b : m_free) n += b.nFloats;
  return n;
}

// ---- the row-fused form ----

struct CLightDetailFilter::FinestParam {
  lightdetail::FilterRoutine<RemapParam, float, float> fnRemap;
  const RemapParam* pRemap;
  const BlendParam* pBlend;
  lightdetail::FilterRoutine<BlendParam, float, float> fnBlend;
  lightdetail::FilterRoutine<ColorParam, PIXEL, PIXEL> fnColor;
  const ColorParam* pColor;
  const float* pfLumi;
  float* pfFinest;      // the finest blended level, then the output luminance
  const float* pfNext;  // the luminance's collapsed next level
  int w0, h0, w1, h1, N;
};

namespace {

// Rows of remapped images, made on first use; a row stays while seven newer
// ones are made.
class RemappedRows {
 public:
  static constexpr int kRows = 8;
  RemappedRows(const RemappedRows&) = delete;
  RemappedRows& operator=(const RemappedRows&) = delete;
  RemappedRows(const CLightDetailFilter* pFilter, const CLightDetailFilter::FinestParam& p)
      : m_pFilter(pFilter), m_p(p), m_n(static_cast<int64_t>(p.w0) * p.N), m_rows(kRows * m_n) {
    std::fill(m_have, m_have + kRows, -1);
  }
  float* operator()(int r) {
    float* slot = m_rows.data() + (r % kRows) * m_n;
    if (m_have[r % kRows] != r) {
      const tagVxRECT rc{0, r, m_p.w0, r + 1};
      (m_pFilter->*m_p.fnRemap)(m_p.pfLumi, slot, m_p.pRemap, rc, rc, m_p.w0, 0, 1, m_p.N);
      m_have[r % kRows] = r;
    }
    return slot;
  }

 private:
  const CLightDetailFilter* m_pFilter;
  const CLightDetailFilter::FinestParam& m_p;
  int64_t m_n;
  std::vector<float> m_rows;
  int m_have[kRows];
};

}  // namespace

// Rows j of the next level's images (rcDst), and the finest level's rows
// 2 j0 .. 2 j1 - 1 (to the last row for the last stripe). A finest row needs
// the next level's rows up to (y + 1) / 2, so the stripe also makes the row
// after its own, for itself only.
HRESULT CLightDetailFilter::Finest_Accelerator_ROIProc(const float*, float* pDst, const FinestParam* pParam,
                                                       const tagVxRECT&, const tagVxRECT& rcDst, int, int, int,
                                                       int) const {
  _ChkPtrRtn_(pDst);
  const FinestParam& p = *pParam;
  const int N = p.N;
  const int64_t n1 = static_cast<int64_t>(p.w1) * N;
  const bool bLast = rcDst.bottom >= p.h1;
  const int jLast = bLast ? p.h1 - 1 : rcDst.bottom;
  const int yEnd = bLast ? p.h0 : 2 * rcDst.bottom;
  RemappedRows images(this, p);
  const auto image = [&](int r) { return images(r); };
  std::vector<float> pv(static_cast<size_t>(p.w0) * N), after(static_cast<size_t>(n1));
  const auto next = [&](int r) -> float* { return r < rcDst.bottom ? pDst + r * n1 : after.data(); };
  int y = 2 * rcDst.top;
  lightdetail::WithChannels(N, [&](auto CH) {
    constexpr int kCH = decltype(CH)::value;
    for (int j = rcDst.top; j <= jLast; ++j) {
      lightdetail::DownRow<kCH>(image, next(j), j, p.w0, p.h0, p.w1, N, pv.data());
      for (; y < yEnd && (j == jLast || (y + 1) / 2 <= j); ++y) {
        // The images' Laplacian row, then its blend by the luminance.
        float* s = images(y);
        lightdetail::UpRow<kCH, true>(next, s, y, p.w1, p.h1, p.w0, p.h0, N, pv.data());
        float* out = p.pfFinest + static_cast<int64_t>(y) * p.w0;
        std::memcpy(out, p.pfLumi + static_cast<int64_t>(y) * p.w0, sizeof(float) * p.w0);
        const tagVxRECT rc{0, y, p.w0, y + 1};
        (this->*p.fnBlend)(s, out, p.pBlend, rc, rc, 0, 0, N, 1);
      }
    }
  });
  return S_OK;
}

HRESULT CLightDetailFilter::Finish_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const FinestParam* pParam,
                                                       const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                       int nSrcStride, int nDstStride, int nSrcStep,
                                                       int nDstStep) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const FinestParam& p = *pParam;
  std::vector<float> pv(static_cast<size_t>(p.w1)), up(static_cast<size_t>(p.w0));
  const auto coarse = [&](int r) { return p.pfNext + static_cast<int64_t>(r) * p.w1; };
  for (int y = rcDst.top; y < rcDst.bottom; ++y) {
    lightdetail::UpRow<1, false>(coarse, up.data(), y, p.w1, p.h1, p.w0, p.h0, 1, pv.data());
    float* d = p.pfFinest + static_cast<int64_t>(y) * p.w0;
    for (int x = 0; x < p.w0; ++x) d[x] += up[x];
  }
  return (this->*p.fnColor)(pSrc, pDst, p.pColor, rcSrc, rcDst, nSrcStride, nDstStride, nSrcStep, nDstStep);
}

namespace {

// Offsets of the planes of one call in one block, each on a 64-byte line.
struct Layout {
  size_t nTotal = 0;
  size_t Add(size_t nFloats) {
    const size_t at = nTotal;
    nTotal += (std::max<size_t>(nFloats, 1) + 15) / 16 * 16;
    return at;
  }
};

}  // namespace

HRESULT CLightDetailFilter::ByRows(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const {
  DebugMsg("[LDF] pixelBufferSrc Width(%d), Height(%d), nChannel(%d), nBoundary(%d)", pixelBufferSrc.nWidth,
           pixelBufferSrc.nHeight, pixelBufferSrc.nChannelNumber, pixelBufferSrc.nChannelBoundary);
  if (pixelBufferSrc.nWidth < 1 || pixelBufferSrc.nHeight < 1 || pixelBufferDst.nWidth != pixelBufferSrc.nWidth ||
      pixelBufferDst.nHeight != pixelBufferSrc.nHeight || pixelBufferSrc.nChannelNumber < 3 ||
      pixelBufferDst.nChannelNumber < 3 || pixelBufferSrc.nChannelBoundary < 1)
    return E_INVALIDARG;
  const int N = m_nIntensity;
  if (N < 1) return E_INVALIDARG;
  // The reduction has no form under the AVX2 switch: refused before any
  // pixel is written.
  if (RetouchModuleInfo::s_bEnableAVX2) return E_NOTIMPL;
  CPyramidFloatBuffer pyr;
  HRESULT hr = pyr.SizeLevels(CPyramidFloatBuffer::kMaxLevel, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight, 1);
  if (hr < 0) return hr;
  // A picture of one level has nothing to reduce.
  if (pyr.m_nLevel < 2) return ApplyEffectByPlanes(pixelBufferSrc, pixelBufferDst);
  const int w0 = pyr.m_nWidth[0], h0 = pyr.m_nHeight[0], w1 = pyr.m_nWidth[1], h1 = pyr.m_nHeight[1];
  const auto area = [&](int i) { return static_cast<size_t>(pyr.m_nWidth[i]) * pyr.m_nHeight[i]; };
  Layout layout;
  const size_t atLumi = layout.Add(area(0)), atFinest = layout.Add(area(0));
  const size_t atImages1 = layout.Add(area(1) * N), atImages2 = layout.Add(pyr.m_nLevel > 2 ? area(2) * N : 0);
  size_t atLevel[CPyramidFloatBuffer::kMaxLevel] = {};
  for (int i = 1; i < pyr.m_nLevel; ++i) atLevel[i] = layout.Add(area(i));
  const size_t atTemp = layout.Add(area(1));
  const CLightDetailBlockPool::Block block = m_pBlocks->Take(layout.nTotal);
  if (!block.pf) return E_OUTOFMEMORY;
  float* const base = block.pf;
  for (int i = 1; i < pyr.m_nLevel; ++i) pyr.m_pfPyr[i] = base + atLevel[i];
  pyr.m_pfPyr[0] = base + atFinest;
  float* const pfLumi = base + atLumi;

  const bool bSSE41 = RetouchModuleInfo::UseSSE41();
  hr = bSSE41 ? GetLumi_SSE4(pixelBufferSrc, pfLumi) : GetLumi(pixelBufferSrc, pfLumi);
  std::vector<float> gamma, weight;
  lightdetail::ReferenceArrays(N, gamma, weight);
  RemapParam remap{weight.data(), gamma.data(), static_cast<float>(pixelBufferSrc.nChannelBoundary), N, m_fAlpha,
                   nullptr, nullptr, 0};
  TablesOf(remap);
  const BlendParam blend{1.0f / static_cast<float>(N), std::max(0, N - 2), N};
  const ColorParam color{pyr.m_pfPyr[0], w0, pfLumi, w0, static_cast<float>(pixelBufferSrc.nChannelBoundary)};
  const bool bFourColours = bSSE41 && pixelBufferSrc.nChannelNumber == 4 && pixelBufferDst.nChannelNumber == 4;
  const FinestParam finest{lightdetail::RemapRoutine(bSSE41, N),
                           &remap,
                           &blend,
                           lightdetail::BlendRoutine(bSSE41),
                           bFourColours ? &CLightDetailFilter::ReintroduceColor_SSE4_Accelerator_ROIProc
                                        : &CLightDetailFilter::ReintroduceColor_Accelerator_ROIProc,
                           &color,
                           pfLumi,
                           pyr.m_pfPyr[0],
                           pyr.m_pfPyr[1],
                           w0,
                           h0,
                           w1,
                           h1,
                           N};
  float* const pfImages1 = base + atImages1;
  // The finest level and the next level's images, then the luminance's next
  // Gaussian level, the coarser levels as the whole-plane form runs them,
  // and their collapse into the next level.
  hr |= lightdetail::RunRows<FinestParam, float, float>(this, &CLightDetailFilter::Finest_Accelerator_ROIProc, pfLumi,
                                                        pfImages1, w0, w1 * N, 1, N, w1, h1, &finest);
  hr |= DownSample_2x_ALLCH(pfLumi, w0, h0, pyr.m_pfPyr[1], w1, h1, 1);
  if (hr >= 0) hr |= BlendLevels(&pyr, 1, pfImages1, base + atImages2);
  if (hr >= 0) hr |= CollapseInto(&pyr, 1, base + atTemp);
  if (hr >= 0)
    hr |= lightdetail::RunRows<FinestParam, PIXEL, PIXEL>(
        this, &CLightDetailFilter::Finish_Accelerator_ROIProc, pixelBufferSrc.pBuffer, pixelBufferDst.pBuffer,
        pixelBufferSrc.nStride, pixelBufferDst.nStride, pixelBufferSrc.nChannelNumber, pixelBufferDst.nChannelNumber,
        w0, h0, &finest);
  // The pyramid's levels are the block's: not its own to free.
  std::fill(pyr.m_pfPyr, pyr.m_pfPyr + CPyramidFloatBuffer::kMaxLevel, nullptr);
  m_pBlocks->Give(block);
  return hr;
}
