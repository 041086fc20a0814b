// The disc dilation of the layer-styles tool: every target pixel keeps the
// sum of the source bytes under a digital disc, moved down from row to row
// by the bytes that leave and enter the disc, and along each row by the
// column differences of the disc's spans, so the cost per pixel grows with
// the radius, not its square. Rows are split into bands over the pool.
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "platform/HostInfo.h"
#include "layer/edit/DiscDilate.h"
#include "layer/edit/LayerStylesTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace disc_dilate {

namespace {

// Sum of row[a..b).
int64_t SumRange(const unsigned char* row, int a, int b) {
  int64_t s = 0;
  for (int x = a; x < b; ++x) s += row[x];
  return s;
}

// The window sum of the pixel whose window's top-left byte is origin.
int64_t WindowSum(const unsigned char* origin, ptrdiff_t stride, int r, const int* L, const int* R) {
  int64_t s = 0;
  for (int k = 0; k <= 2 * r; ++k) s += SumRange(origin + k * stride, L[k], R[k]);
  return s;
}

// Disc row k (and 2r - k) covers [r - d, r + d + 1), d = trunc(sqrt(k (2r - k))).
void BuildSpans(int r, int* L, int* R) {
  for (int k = 0; k <= r; ++k) {
    const int d = static_cast<int>(std::sqrt(static_cast<double>(k) * (2.0 * r - k)));
    L[k] = L[2 * r - k] = r - d;
    R[k] = R[2 * r - k] = 2 * r + 1 - L[k];
  }
}

// S[y] for the first pixel of every target row y < H; origin is the window's
// top-left byte for target pixel (0, 0).
void BuildRowSums(const unsigned char* origin, ptrdiff_t stride, int r, const int* L, const int* R, int H,
                  int64_t* S) {
  int64_t s = WindowSum(origin, stride, r, L, R);
  S[0] = s;
  for (int y = 0; y + 1 < H; ++y) {
    const unsigned char* top = origin + y * stride;
    s -= SumRange(top, L[0], R[0]);
    for (int k = 0; k < 2 * r; ++k) {
      // Source row y0 + 1 + k moves from disc row k + 1 to disc row k.
      const unsigned char* row = top + (k + 1) * stride;
      if (L[k + 1] < L[k]) {
        s -= SumRange(row, L[k + 1], L[k]) + SumRange(row, R[k], R[k + 1]);
      } else if (L[k + 1] > L[k]) {
        s += SumRange(row, L[k], L[k + 1]) + SumRange(row, R[k + 1], R[k]);
      }
    }
    s += SumRange(top + (2 * r + 1) * stride, L[2 * r], R[2 * r]);
    S[y + 1] = s;
    assert(s == WindowSum(top + stride, stride, r, L, R));
  }
}

// Whether the source holds every byte the windows of a W x H target read.
bool HasMargin(const BufferData& src, int64_t W, int64_t H, int64_t r) {
  const int64_t ox = src.rectROI.left, oy = src.rectROI.top;
  return ox - r >= 0 && oy - r >= 0 && ox + W + r <= src.nWidth && oy + H + r <= src.nHeight;
}

}  // namespace

void AddDifferences_Plain(int* D, int n, const unsigned char* left, const unsigned char* right) {
  for (int x = 0; x < n; ++x) D[x] += right[x] - left[x];
}

HRESULT DilateRows(const BufferData& src, BufferData& dst, const Rect& band, int r, const int* spanStart,
                   const int* spanEnd, const int64_t* rowSums, AddDifferences addDifferences) {
  const int n = dst.nWidth - 1;
  int* D = nullptr;
  if (n > 0) {
    D = new (std::nothrow) int[n];
    if (!D) return E_OUTOFMEMORY;
  }
  const ptrdiff_t stride = src.nStride;
  const unsigned char* origin = src.pBuffer + (src.rectROI.top - r) * stride + (src.rectROI.left - r);
  for (long y = band.top; y < band.bottom; ++y) {
    unsigned char* out = dst.pBuffer + y * static_cast<ptrdiff_t>(dst.nStride);
    int64_t s = rowSums[y];
    if (s != 0) out[0] = 255;
    if (n <= 0) continue;
    std::memset(D, 0, sizeof(int) * static_cast<size_t>(n));
    const unsigned char* row = origin + y * stride;
    for (int k = 0; k <= 2 * r; ++k, row += stride) addDifferences(D, n, row + spanStart[k], row + spanEnd[k]);
    for (int x = 0; x < n; ++x) {
      s += D[x];
      if (s != 0) out[x + 1] = 255;
    }
  }
  delete[] D;
  return S_OK;
}

}  // namespace disc_dilate

Rect CLayerStylesTool::GetBlockRect(const Rect& r, int i, int n) {
  if (n < 1) n = 1;
  const long h = (r.bottom - r.top) / n;
  Rect block;
  block.top = r.top + i * h;
  block.bottom = i == n - 1 ? r.bottom : block.top + h;
  return block;
}

HRESULT CLayerStylesTool::m_fnFastDilate(const BufferData* src, BufferData* dst, const Rect& band, int r,
                                         const int* spanStart, const int* spanEnd, const int64_t* rowSums) {
  return disc_dilate::DilateRows(*src, *dst, band, r, spanStart, spanEnd, rowSums,
                                 &disc_dilate::AddDifferences_Plain);
}

void CLayerStylesTool::Process_Dilate(void* task, int* result) {
  const DilateTaskParam* param = static_cast<const DilateTaskParam*>(task);
  *result = disc_dilate::DilateRows(*param->pBufSrc, *param->pBufDst, param->rectBlock, param->nRadius,
                                    param->pSpanStart, param->pSpanEnd, param->pRowSums,
                                    &disc_dilate::AddDifferences_Plain);
}

HRESULT CLayerStylesTool::m_fnDilate(const BufferData* src, BufferData* dst, int r) {
  // Planes without pixels would be read or written through null.
  if (!src || !dst || !src->pBuffer || !dst->pBuffer) return E_POINTER;
  // The disc's side in 64 bits (2r + 1 wraps near the int limit); a
  // negative radius has no disc, refused like one larger than the source.
  const int64_t side = 2 * static_cast<int64_t>(r) + 1;
  if (r < 0 || side > src->nWidth || side > src->nHeight) return E_INVALIDARG;
  const int W = dst->nWidth, H = dst->nHeight;
  if (W <= 0 || H <= 0) return S_OK;

  const size_t taps = static_cast<size_t>(side);
  int* L = new (std::nothrow) int[taps];
  int* R = L ? new (std::nothrow) int[taps] : nullptr;
  int64_t* rowSums = R ? new (std::nothrow) int64_t[static_cast<size_t>(H)] : nullptr;
  // A source without r pixels around the area read is read through a
  // zero-bordered copy of that area, so bytes outside it count as 0.
  BufferData padded;
  unsigned char* paddedPixels = nullptr;
  const BufferData* plane = src;
  bool ok = rowSums != nullptr;
  if (ok && !disc_dilate::HasMargin(*src, W, H, r)) {
    const int64_t pw = W + 2 * static_cast<int64_t>(r), ph = H + 2 * static_cast<int64_t>(r);
    ok = pw <= INT32_MAX && ph <= INT32_MAX;
    if (ok) paddedPixels = new (std::nothrow) unsigned char[static_cast<size_t>(pw * ph)]();
    ok = paddedPixels != nullptr;
    if (ok) {
      padded.pBuffer = paddedPixels;
      padded.nWidth = padded.nStride = static_cast<int>(pw);
      padded.nHeight = static_cast<int>(ph);
      padded.nChannelNumber = 1;
      padded.rectROI.left = padded.rectROI.top = r;
      padded.rectROI.right = r + W;
      padded.rectROI.bottom = r + H;
      // The padded plane's (0, 0) is source (ox - r, oy - r); copy the part
      // of it that lies in the source.
      const int64_t x0 = src->rectROI.left - r, y0 = src->rectROI.top - r;
      const int64_t cx0 = x0 < 0 ? 0 : x0, cx1 = x0 + pw < src->nWidth ? x0 + pw : src->nWidth;
      const int64_t cy0 = y0 < 0 ? 0 : y0, cy1 = y0 + ph < src->nHeight ? y0 + ph : src->nHeight;
      for (int64_t y = cy0; cx0 < cx1 && y < cy1; ++y) {
        std::memcpy(paddedPixels + (y - y0) * pw + (cx0 - x0), src->pBuffer + y * src->nStride + cx0,
                    static_cast<size_t>(cx1 - cx0));
      }
      plane = &padded;
    }
  }
  if (!ok) {
    delete[] paddedPixels;
    delete[] rowSums;
    delete[] R;
    delete[] L;
    return E_OUTOFMEMORY;
  }

  disc_dilate::BuildSpans(r, L, R);
  const ptrdiff_t stride = plane->nStride;
  disc_dilate::BuildRowSums(plane->pBuffer + (plane->rectROI.top - r) * stride + (plane->rectROI.left - r), stride,
                            r, L, R, H, rowSums);

  // The SSE4.1 worker only where the processor has SSE4.1: elsewhere its
  // first instruction would end the process (the two write the same bytes).
  const bool sse4 = m_bSSE4 != 0 && vxsys::CpuAllows(vxsys::CpuFeature::kSSE41);
  const ThreadTask worker = sse4 ? &Process_Dilate_SSE : &Process_Dilate;
  int n = m_pThreadPool ? m_pThreadPool->QueryThreadCount() : 0;
  if (n > kDilateTasks) n = kDilateTasks;
  Rect whole;
  whole.bottom = H;
  auto fill = [&](int i, const Rect& band) {
    DilateTaskParam& task = m_DilateTasks[i];
    task.pTool = this;
    task.pBufSrc = plane;
    task.pBufDst = dst;
    task.nRadius = r;
    task.pSpanStart = L;
    task.pSpanEnd = R;
    task.pRowSums = rowSums;
    task.rectBlock = band;
  };
  HRESULT hr = S_OK;
  if (n >= 2) {
    int results[kDilateTasks];
    for (int i = 0; i < n; ++i) {
      fill(i, GetBlockRect(whole, i, n));
      results[i] = S_OK;
      m_DilateSlots.Start(i, m_pThreadPool, worker, &m_DilateTasks[i], &results[i]);
    }
    for (int i = 0; i < n; ++i) {
      m_DilateSlots.Wait(i);
      if (results[i] < 0) hr = results[i];
    }
  } else {
    fill(0, whole);
    int result = S_OK;
    worker(&m_DilateTasks[0], &result);
    hr = result;
  }
  delete[] paddedPixels;
  delete[] rowSums;
  delete[] R;
  delete[] L;
  return hr;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
