/*
 * Implements a two-pass box blur, a two-pass minimum filter, a guided filter built on the blur,
 * and dumps of intermediate images. The guided filter samples its input onto a coarse grid, takes
 * box means there, turns them into gains and an offset per cell, averages these again, enlarges
 * them with IPP and applies them to the full-size pixels. Working grids are vectors wrapped as
 * tagPixelBuffer so that BoxBlur can run on them in place. Negative codes mean failure, so the
 * filters test the sign and let S_FALSE pass.
 */
#include "retouch/Effect/finishing/Dehaze.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "BoxBlurLine.h"
#include "ImagePrimitives.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"

// ---- Box blur -------------------------------------------------------------

template <class T>
int BoxBlur::Run(tagPixelBuffer& data_buf, int nRadius) {
  _ChkPtrRtn_(data_buf.pBuffer);
  // The line passes handle the two ends separately and need them not to overlap: with a radius of
  // 5 a 9-pixel side is refused and a 10-pixel side accepted. S_FALSE is not negative, so Mean
  // carries on with the unblurred grid.
  if (nRadius <= 0 || data_buf.nWidth < 2 * nRadius || data_buf.nHeight < 2 * nRadius) return S_FALSE;
  const bool mask = data_buf.nChannelNumber == 1;
  if (RetouchModuleInfo::UseSSE41()) {
    if (mask) {
      BlurMaskH_SSE41<T>(data_buf, nRadius);
      BlurMaskV_SSE41<T>(data_buf, nRadius);
    } else {
      BlurImageH_SSE41<T>(data_buf, nRadius);
      BlurImageV_SSE41<T>(data_buf, nRadius);
    }
  } else if (mask) {
    BlurMaskH<T>(data_buf, nRadius);
    BlurMaskV<T>(data_buf, nRadius);
  } else {
    BlurImageH<T>(data_buf, nRadius);
    BlurImageV<T>(data_buf, nRadius);
  }
  return S_OK;
}

template <class T>
int BoxBlur::BlurMaskH(tagPixelBuffer& b, int r) {
  boxblur::BlurLines(boxblur::Elements<T>(b), boxblur::MaskWalk(b, false), r, 0);
  return 0;
}
template <class T>
int BoxBlur::BlurMaskV(tagPixelBuffer& b, int r) {
  boxblur::BlurLines(boxblur::Elements<T>(b), boxblur::MaskWalk(b, true), r, 0);
  return 0;
}
template <class T>
int BoxBlur::BlurImageH(tagPixelBuffer& b, int r) {
  boxblur::BlurLines(boxblur::Elements<T>(b), boxblur::ImageWalk(b, false), r, 0);
  return 0;
}
template <class T>
int BoxBlur::BlurImageV(tagPixelBuffer& b, int r) {
  boxblur::BlurLines(boxblur::Elements<T>(b), boxblur::ImageWalk(b, true), r, 0);
  return 0;
}

// The templates are defined in this source, so other sources can link just the element types
// instantiated here. A new type also needs its entry in the SSE4.1 list, since Run names those
// passes too.
#define VX_BOXBLUR(T)                                              \
  template int BoxBlur::Run<T>(tagPixelBuffer&, int);             \
  template int BoxBlur::BlurMaskH<T>(tagPixelBuffer&, int);       \
  template int BoxBlur::BlurMaskV<T>(tagPixelBuffer&, int);       \
  template int BoxBlur::BlurImageH<T>(tagPixelBuffer&, int);      \
  template int BoxBlur::BlurImageV<T>(tagPixelBuffer&, int);
VX_BOXBLUR(int)
VX_BOXBLUR(unsigned short)
#undef VX_BOXBLUR

// ---- Minimum filter -------------------------------------------------------

namespace {

// Each sample becomes the minimum of the input samples within n - 1 of it;
// the line is copied first because the pass overwrites it.
void MinimumLines(PIXEL* base, int nLines, int nSamples, ptrdiff_t sampleStep, ptrdiff_t lineStep, int n) {
  if (n <= 1 || nSamples <= 0) return;
  std::vector<PIXEL> line(static_cast<size_t>(nSamples));
  for (int l = 0; l < nLines; ++l) {
    PIXEL* p = base + l * lineStep;
    for (int x = 0; x < nSamples; ++x) line[x] = p[x * sampleStep];
    for (int x = 0; x < nSamples; ++x) {
      // With n = 3, sample 1 of a long line takes the minimum of samples 0 to 3, and sample 10
      // that of samples 8 to 12.
      const int lo = std::max(0, x - (n - 1)), hi = std::min(nSamples - 1, x + (n - 1));
      p[x * sampleStep] = *std::min_element(line.begin() + lo, line.begin() + hi + 1);
    }
  }
}

}  // namespace

HRESULT MinimumFilter::Run(tagPixelBuffer& data_buf, int n) {
  _ChkPtrRtn_(data_buf.pBuffer);
  if (data_buf.nWidth < 6 * n || data_buf.nHeight < 6 * n) return S_FALSE;
  FindMinimumH(data_buf, n);
  // Takes the row minima just written as its input, which makes the result the minimum over a
  // square.
  FindMinimumV(data_buf, n);
  return S_OK;
}

HRESULT MinimumFilter::FindMinimumH(tagPixelBuffer& b, int n) {
  // Lines are rows here: samples lie 1 apart and rows nWidth apart, and nStride is not consulted.
  // The vertical pass swaps the two steps and the two counts.
  MinimumLines(b.pBuffer, b.nHeight, b.nWidth, 1, b.nWidth, n);
  return S_OK;
}

HRESULT MinimumFilter::FindMinimumV(tagPixelBuffer& b, int n) {
  MinimumLines(b.pBuffer, b.nWidth, b.nHeight, b.nWidth, 1, n);
  return S_OK;
}

// ---- Debug dumps ----------------------------------------------------------

namespace {

// A 16-bit BGRA buffer around a heap copy; null pixels when it cannot be had.
tagPixelBuffer DumpCopy(int nWidth, int nHeight) {
  // The caller owns pBuffer and must release it with delete[]. nStride counts PIXEL elements, not
  // bytes, and the dumps' row arithmetic relies on that.
  tagPixelBuffer dst;
  dst.pBuffer = nullptr;
  dst.nWidth = nWidth;
  dst.nHeight = nHeight;
  dst.nStride = 4 * nWidth;
  dst.nColorDepth = 65535;
  dst.nChannelBoundary = 65535;
  dst.nChannelNumber = 4;
  dst.eColorSpace = ROMMRGB_SPACE;
  const size_t n = static_cast<size_t>(std::max(nWidth, 0)) * std::max(nHeight, 0) * 4;
  dst.pBuffer = new (std::nothrow) PIXEL[n > 0 ? n : 1];
  return dst;
}

HRESULT NoMemory() {
  DebugMsg("[Assert][_ChkPtrRtnNoMemory_] dst.pBuffer is nullptr!");
  DebugMsg(" Error %lx", static_cast<unsigned long>(0x8007000EUL));
  return E_OUTOFMEMORY;
}

HRESULT DumpImage(const tagPixelBuffer& src, const char* szName, COLOR_SPACE eColorSpace, int nChannel,
                  const char* szFolder) {
  if (!RetouchDebug::s_lEnableDumpImage) return S_OK;
  tagPixelBuffer dst = DumpCopy(src.nWidth, src.nHeight);
  if (!dst.pBuffer) return NoMemory();
  const int nc = src.nChannelNumber;
  for (int y = 0; y < src.nHeight; ++y) {
    const PIXEL* s = src.pBuffer + static_cast<ptrdiff_t>(y) * src.nStride;
    PIXEL* d = dst.pBuffer + static_cast<ptrdiff_t>(y) * dst.nStride;
    for (int x = 0; x < src.nWidth; ++x, s += nc, d += 4) {
      // Has to be tested first: a one-channel pixel has no s[1] or s[2], so nChannel is ignored
      // for masks.
      if (nc == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else if (nChannel > 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      } else {
        d[0] = d[1] = d[2] = s[nChannel];
      }
      d[3] = 65535;
    }
  }
  // The copy is freed right after this call, so the saver has to be finished with the pixels when
  // it returns.
  SaveDebugPixelBuffer(dst, eColorSpace == sRGB64_SPACE ? 3 : 4, eColorSpace, szName, szFolder);
  delete[] dst.pBuffer;
  return S_OK;
}

}  // namespace

HRESULT Dump(const tagPixelBuffer& src, const char* szName, COLOR_SPACE eColorSpace, int nChannel,
             const char* szFolder) {
  return DumpImage(src, szName, eColorSpace, nChannel, szFolder);
}

HRESULT Dump(const tagPixelBuffer& src, const char* szName, int nChannel, COLOR_SPACE eColorSpace,
             const char* szFolder) {
  return DumpImage(src, szName, eColorSpace, nChannel, szFolder);
}

HRESULT DumpAtmLight(const unsigned short* pFirst, const unsigned short* pSecond, const char* szName,
                     const char* szFolder) {
  if (!RetouchDebug::s_lEnableDumpImage) return S_OK;
  tagPixelBuffer dst = DumpCopy(100, 100);
  if (!dst.pBuffer) return NoMemory();
  for (int y = 0; y < 100; ++y) {
    const unsigned short* c = y < 50 ? pFirst : pSecond;
    PIXEL* d = dst.pBuffer + y * dst.nStride;
    for (int x = 0; x < 100; ++x, d += 4) {
      d[0] = c[0];
      d[1] = c[1];
      d[2] = c[2];
      d[3] = 65535;
    }
  }
  SaveDebugPixelBuffer(dst, 3, sRGB64_SPACE, szName, szFolder);
  delete[] dst.pBuffer;
  return S_OK;
}

// ---- Guided filter --------------------------------------------------------

namespace {

// Turns an allocation failure into false, so the filters can report it as an HRESULT instead of
// throwing.
template <class T>
bool Allocate(std::vector<T>& v, size_t n) {
  try {
    v.assign(n, T());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A view, not a copy: the vector keeps ownership and must not be resized or freed while the view
// is in use. The cast to PIXEL* hides the element type, so Mean must be called with the same T.
template <class T>
tagPixelBuffer Grid(std::vector<T>& v, int w, int h, int channels) {
  tagPixelBuffer b;
  b.pBuffer = reinterpret_cast<PIXEL*>(v.data());
  b.nWidth = w;
  b.nHeight = h;
  b.nChannelNumber = channels;
  b.nStride = w * channels;
  return b;
}

HRESULT Failed(HRESULT hr) {
  DebugMsg(" Error %lx", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
  return hr;
}

// A box mean of a working grid; only a failure stops the filter (a grid
// smaller than twice the radius stays as it is).
template <class T>
HRESULT Mean(tagPixelBuffer& grid, int r) {
  const int hr = BoxBlur().Run<T>(grid, r);
  return hr < 0 ? Failed(hr) : S_OK;
}

// Linear up-sampling of a grid of sw x sh pixels onto W x H, factors of the
// two sizes and no shift.
template <class T, class Fn>
HRESULT Upsample(Fn fn, const T* src, int sw, int sh, int srcStep, T* dst, int W, int H, int dstStep,
                 int channels) {
  int size = 0;
  const IppiRect srcRect{0, 0, sw, sh}, dstRect{0, 0, W, H};
  if (ippiResizeGetBufSize(srcRect, dstRect, channels, IPPI_INTER_LINEAR, &size) != ippStsNoErr) return E_FAIL;
  Ipp8u* p_buf = static_cast<Ipp8u*>(ippMalloc(size));
  _ChkPtrRtnNoMemory_(p_buf);
  // IPP takes row steps in bytes while callers give elements: a row of 25 four-float cells is 100
  // elements, 400 bytes. The factors come from the real sizes, so 101 pixels from 51 cells use
  // about 1.98 rather than 2.
  const IppStatus st = fn(src, IppiSize{sw, sh}, srcStep * static_cast<int>(sizeof(T)), srcRect, dst,
                          dstStep * static_cast<int>(sizeof(T)), dstRect, static_cast<double>(W) / sw,
                          static_cast<double>(H) / sh, 0.0, 0.0, IPPI_INTER_LINEAR, p_buf);
  ippFree(p_buf);
  return st == ippStsNoErr ? S_OK : E_FAIL;
}

// The self-guided filter of one layout: `pix` pixel elements, channels 0 to
// `nc` - 1 filtered, rows `stride` elements apart in the buffer.
HRESULT SelfGuided(tagPixelBuffer& b, int r, float eps, int pix, int nc, int stride) {
  const int W = b.nWidth, H = b.nHeight;
  // Halves round up: 101 pixels give 51 cells, the last one sampling pixel 100, and 100 pixels
  // give 50. The sample position 2 * (hw - 1) thus stays inside the image.
  const int hw = static_cast<int>(static_cast<float>(W) / 2.0f + 0.5f);
  const int hh = static_cast<int>(static_cast<float>(H) / 2.0f + 0.5f);
  const int rh = static_cast<int>(static_cast<float>(r) / 2.0f + 0.5f);
  std::vector<PIXEL> M, Q, A, B;
  const size_t grid = static_cast<size_t>(hw) * hh * pix, full = static_cast<size_t>(stride) * H;
  if (!Allocate(M, grid) || !Allocate(Q, grid) || !Allocate(A, full) || !Allocate(B, full)) return NoMemory();
  for (int j = 0; j < hh; ++j)
    for (int i = 0; i < hw; ++i) {
      const PIXEL* s = b.pBuffer + static_cast<ptrdiff_t>(2 * j) * stride + static_cast<ptrdiff_t>(2 * i) * pix;
      const size_t g = (static_cast<size_t>(j) * hw + i) * pix;
      for (int c = 0; c < nc; ++c) {
        M[g + c] = s[c];
        // The product must be unsigned: 65535 * 65535 fits in 32 unsigned bits but overflows int.
        // Dividing by 65535 keeps the square on the 16-bit scale, so 32768 (about 0.5) becomes
        // 16384 (about 0.25).
        Q[g + c] = static_cast<PIXEL>(static_cast<uint32_t>(s[c]) * s[c] / 65535u);
      }
    }
  tagPixelBuffer gm = Grid(M, hw, hh, pix), gq = Grid(Q, hw, hh, pix);
  HRESULT hr;
  if ((hr = Mean<unsigned short>(gq, rh)) < 0 || (hr = Mean<unsigned short>(gm, rh)) < 0) return hr;
  for (size_t g = 0; g < grid; g += pix)
    for (int c = 0; c < nc; ++c) {
      const float u = static_cast<float>(M[g + c]) / 65535.0f;
      // Variance as mean of the squares minus square of the mean, on a 0 to 1 scale; both grids
      // had to be averaged over the same window first.
      const float var = static_cast<float>(Q[g + c]) / 65535.0f - u * u;
      // The truncated squares can put the variance of a flat region a little
      // below zero; a negative gain would wrap in the 16-bit grid.
      const int a16 = std::max(0, static_cast<int>(var / (var + eps) * 65535.0f));
      // The cell's means have been read, so M can now take the gain and Q the offset. With
      // variance and eps both 0.01 the gain is 0.5, stored as 32767; a mean of 0.4 then gives the
      // offset 13107. A flat cell gets gain 0 and its mean as offset.
      M[g + c] = static_cast<PIXEL>(a16);
      Q[g + c] = static_cast<PIXEL>(static_cast<int>(static_cast<float>(65535 - a16) * u));
    }
  if ((hr = Mean<unsigned short>(gq, rh)) < 0 || (hr = Mean<unsigned short>(gm, rh)) < 0) return hr;
  // The four-channel resize also enlarges channel 3 of the grids, but the last loop stops at nc =
  // 3, so the image keeps its own channel 3.
  const auto fn = pix == 1 ? ippiResizeSqrPixel_16u_C1R : ippiResizeSqrPixel_16u_C4R;
  if ((hr = Upsample(fn, M.data(), hw, hh, hw * pix, A.data(), W, H, stride, pix)) < 0 ||
      (hr = Upsample(fn, Q.data(), hw, hh, hw * pix, B.data(), W, H, stride, pix)) < 0)
    return hr;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t e = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * pix;
      for (int c = 0; c < nc; ++c) {
        // Gain 32767 and offset 13107 turn a pixel of 32768 into 29490, about halfway between its
        // old value and the mean of 0.4 (26214).
        const float v = static_cast<float>(B[e + c]) +
                        static_cast<float>(A[e + c]) * (static_cast<float>(b.pBuffer[e + c]) / 65535.0f);
        b.pBuffer[e + c] = static_cast<PIXEL>(std::clamp(v, 0.0f, 65535.0f));
      }
    }
  return S_OK;
}

}  // namespace

HRESULT GuidedImageFilter::Smooth(tagPixelBuffer& data_buf, int nRadius, float fEps) {
  _ChkPtrRtn_(data_buf.pBuffer);
  if (nRadius <= 1) return S_FALSE;
  HRESULT hr = S_OK;
  // Buffers with a channel count other than 1 or 4 pass through unchanged and still give S_OK.
  if (data_buf.nChannelNumber == 1)
    hr = SmoothMask(data_buf, nRadius, fEps);
  else if (data_buf.nChannelNumber == 4)
    hr = SmoothImage(data_buf, nRadius, fEps);
  return hr < 0 ? Failed(hr) : S_OK;
}

HRESULT GuidedImageFilter::SmoothImage(tagPixelBuffer& data_buf, int nRadius, float fEps) {
  return SelfGuided(data_buf, nRadius, fEps, 4, 3, data_buf.nStride);
}

HRESULT GuidedImageFilter::SmoothMask(tagPixelBuffer& data_buf, int nRadius, float fEps) {
  // Mask rows are taken as packed, so the row step is nWidth whatever nStride says.
  return SelfGuided(data_buf, nRadius, fEps, 1, 1, data_buf.nWidth);
}

HRESULT GuidedImageFilter::Feather(tagPixelBuffer& filteringBuffer, const tagPixelBuffer& guidanceBuffer,
                                   int nRadius, float fEps) {
  _ChkPtrRtn_(guidanceBuffer.pBuffer);
  _ChkPtrRtn_(filteringBuffer.pBuffer);
  if (guidanceBuffer.nWidth < 48 || guidanceBuffer.nHeight < 48) return S_FALSE;
  const HRESULT hr = FeatherImage(filteringBuffer, guidanceBuffer, nRadius, fEps);
  return hr < 0 ? Failed(hr) : S_OK;
}

HRESULT GuidedImageFilter::FeatherImage(tagPixelBuffer& filteringBuffer, const tagPixelBuffer& guidanceBuffer,
                                        int nRadius, float fEps) {
  // The sizes come from the guide alone, so the mask must match it: it is read and written as H
  // packed rows of W samples.
  const int W = guidanceBuffer.nWidth, H = guidanceBuffer.nHeight, gs = guidanceBuffer.nStride;
  const int gc = guidanceBuffer.nChannelNumber;
  const int qw = static_cast<int>(static_cast<float>(W) / 4.0f + 0.5f);
  const int qh = static_cast<int>(static_cast<float>(H) / 4.0f + 0.5f);
  const int rq = static_cast<int>(static_cast<float>(nRadius) / 4.0f + 0.5f);
  const size_t cells = static_cast<size_t>(qw) * qh;
  // int rather than 16-bit grids, because G and P later hold gains and offsets that may be
  // negative or exceed 65535.
  std::vector<int> P, G, GP, GG, GX;
  if (!Allocate(P, cells) || !Allocate(G, cells * 4) || !Allocate(GP, cells * 4) || !Allocate(GG, cells * 4) ||
      !Allocate(GX, cells * 4))
    return NoMemory();
  const PIXEL* I = guidanceBuffer.pBuffer;
  const PIXEL* p = filteringBuffer.pBuffer;
  for (int j = 0; j < qh; ++j)
    for (int i = 0; i < qw; ++i) {
      const size_t k = static_cast<size_t>(j) * qw + i;
      const PIXEL* g = I + static_cast<ptrdiff_t>(4 * j) * gs + static_cast<ptrdiff_t>(4 * i) * gc;
      const float pv = static_cast<float>(p[static_cast<size_t>(4 * j) * W + 4 * i]);
      P[k] = static_cast<int>(pv);
      float n[3];
      for (int c = 0; c < 3; ++c) {
        n[c] = static_cast<float>(g[c]) / 65535.0f;
        G[4 * k + c] = g[c];
        GP[4 * k + c] = static_cast<int>(n[c] * pv);
        GG[4 * k + c] = static_cast<int>(n[c] * n[c] * 65535.0f);
      }
      // The pairs are stored as 0-1, 1-2 and 2-0, the order in which s01, s12 and s20 read them
      // back.
      GX[4 * k + 0] = static_cast<int>(n[0] * n[1] * 65535.0f);
      GX[4 * k + 1] = static_cast<int>(n[1] * n[2] * 65535.0f);
      GX[4 * k + 2] = static_cast<int>(n[2] * n[0] * 65535.0f);
    }
  tagPixelBuffer bP = Grid(P, qw, qh, 1), bG = Grid(G, qw, qh, 4), bGG = Grid(GG, qw, qh, 4),
                 bGX = Grid(GX, qw, qh, 4), bGP = Grid(GP, qw, qh, 4);
  HRESULT hr;
  if ((hr = Mean<int>(bP, rq)) < 0 || (hr = Mean<int>(bG, rq)) < 0 || (hr = Mean<int>(bGG, rq)) < 0 ||
      (hr = Mean<int>(bGX, rq)) < 0 || (hr = Mean<int>(bGP, rq)) < 0)
    return hr;
  for (size_t k = 0; k < cells; ++k) {
    const int* g = &G[4 * k];
    const float m0 = static_cast<float>(g[0]) / 65535.0f, m1 = static_cast<float>(g[1]) / 65535.0f,
                m2 = static_cast<float>(g[2]) / 65535.0f;
    const float mp = static_cast<float>(P[k]);
    // Covariance matrix of the guide's three channels. A positive fEps on the diagonal keeps it
    // invertible where the guide is flat: there the covariances are about 0, so the gains come out
    // near 0 and the offset near the mask's mean.
    const float s00 = static_cast<float>(GG[4 * k + 0]) / 65535.0f - m0 * m0 + fEps;
    const float s11 = static_cast<float>(GG[4 * k + 1]) / 65535.0f - m1 * m1 + fEps;
    const float s22 = static_cast<float>(GG[4 * k + 2]) / 65535.0f - m2 * m2 + fEps;
    const float s01 = static_cast<float>(GX[4 * k + 0]) / 65535.0f - m0 * m1;
    const float s12 = static_cast<float>(GX[4 * k + 1]) / 65535.0f - m1 * m2;
    const float s20 = static_cast<float>(GX[4 * k + 2]) / 65535.0f - m2 * m0;
    // The mask mean stays on the 65535 scale while the guide means run from 0 to 1, so v0 to v2,
    // and with them the gains, carry a factor of 65535 that is divided out when coef is filled.
    const float v0 = static_cast<float>(GP[4 * k + 0]) - m0 * mp;
    const float v1 = static_cast<float>(GP[4 * k + 1]) - m1 * mp;
    const float v2 = static_cast<float>(GP[4 * k + 2]) - m2 * mp;
    // Cofactors of the symmetric matrix; the determinant expanded along the
    // third column.
    const float c00 = s11 * s22 - s12 * s12, c01 = s12 * s20 - s01 * s22, c02 = s01 * s12 - s11 * s20;
    const float c11 = s00 * s22 - s20 * s20, c12 = s01 * s20 - s00 * s12, c22 = s00 * s11 - s01 * s01;
    const float det = s20 * c02 + s12 * c12 + s22 * c22;
    const int a0 = static_cast<int>((c00 * v0 + c01 * v1 + c02 * v2) / det);
    const int a1 = static_cast<int>((c01 * v0 + c11 * v1 + c12 * v2) / det);
    const int a2 = static_cast<int>((c02 * v0 + c12 * v1 + c22 * v2) / det);
    G[4 * k + 0] = a0;
    G[4 * k + 1] = a1;
    G[4 * k + 2] = a2;
    // The offset makes the fit pass through the means: with guide means of 0.5, a mask mean of
    // 40000 and gains 20000, 0 and 0 it is 30000.
    P[k] = static_cast<int>(mp - static_cast<float>(a2) * m2 - static_cast<float>(a1) * m1 -
                            static_cast<float>(a0) * m0);
  }
  // Swapping with an empty vector gives the memory back before the full-size float buffer is
  // requested; clear() would keep the capacity.
  std::vector<int>().swap(GP);
  std::vector<int>().swap(GG);
  std::vector<int>().swap(GX);
  if ((hr = Mean<int>(bG, rq)) < 0 || (hr = Mean<int>(bP, rq)) < 0) return hr;
  std::vector<float> coef, full;
  if (!Allocate(coef, cells * 4) || !Allocate(full, static_cast<size_t>(gs) * H)) return NoMemory();
  for (size_t k = 0; k < cells; ++k) {
    for (int c = 0; c < 3; ++c) coef[4 * k + c] = static_cast<float>(G[4 * k + c]) / 65535.0f;
    // The offset travels as the fourth channel, so one four-channel resize enlarges the whole set
    // of coefficients.
    coef[4 * k + 3] = static_cast<float>(P[k]) / 65535.0f;
  }
  if ((hr = Upsample(ippiResizeSqrPixel_32f_C4R, coef.data(), qw, qh, qw * 4, full.data(), W, H, gs, 4)) < 0)
    return hr;
  PIXEL* out = filteringBuffer.pBuffer;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float* a = &full[static_cast<size_t>(y) * gs + 4 * static_cast<size_t>(x)];
      const PIXEL* g = I + static_cast<ptrdiff_t>(y) * gs + static_cast<ptrdiff_t>(x) * gc;
      const float q = a[3] * 65535.0f + (static_cast<float>(g[0]) * a[0] +
                                         (static_cast<float>(g[2]) * a[2] + static_cast<float>(g[1]) * a[1]));
      // A linear fit can overshoot the mask's range, and converting an out-of-range float to PIXEL
      // would be undefined.
      out[static_cast<size_t>(y) * W + x] = static_cast<PIXEL>(std::clamp(q, 0.0f, 65535.0f));
    }
  return S_OK;
}
