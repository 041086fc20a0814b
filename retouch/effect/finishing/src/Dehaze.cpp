/*
 * Estimates haze on a reduced copy of a picture, then removes or adds it tile by tile.
 * GenerateEffectData runs Analyse once: it finds the light colour, a flatness map and a
 * transmission map, and leaves them in CDehazeData with the reduction ratio. PrepareTask samples
 * those maps for one tile and builds the dehazed tile and its mask; ProcessTask then mixes these
 * with the source by the setting's amount. The box blur, minimum filter and guided filter in the
 * first half are the building blocks of both stages. The constructor builds three 65536-entry
 * tables which the later steps just read, so they must exist before a step runs.
 */
#include "retouch/effect/finishing/Dehaze.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "BoxBlurLine.h"
#include "DehazeRows.h"
#include "FinishingSteps.h"
#include "platform/ImagePrimitives.h"
#include "pixels/RowBands.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/ImageStretch.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/finishing/FinishingSettingFields.h"

// ---- Rows -----------------------------------------------------------------

namespace {

// fn(0, count) on this thread: the effect starts no workers, whatever the
// stripe switch (tiles already run on the pipeline's threads). Library calls
// stay on this thread too, and a throw becomes the call's code.
HRESULT ForRows(int count, const std::function<HRESULT(int, int)>& fn) {
  // An empty range succeeds without calling fn, so callers need no test of their own for a picture
  // without rows.
  if (count <= 0) return S_OK;
  try {
    vxpx::SerialScope serial;
    return fn(0, count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// The rows of a picture, y in [first, end), as ForRows hands them.
template <class F>
HRESULT EachRow(int rows, F f) {
  // The inner function returns S_OK whatever f does, so a failure can come out of here just as a
  // throw that ForRows turned into a code. A return inside f ends that one row, not the loop.
  return ForRows(rows, [&](int first, int end) {
    for (int y = first; y < end; ++y) f(y);
    return S_OK;
  });
}

}  // namespace

// ---- Box blur -------------------------------------------------------------

template <class T>
int BoxBlur::Run(tagPixelBuffer& data_buf, int nRadius) {
  _ChkPtrRtn_(data_buf.pBuffer);
  // BlurLine's growing phase reads up to sample 2r - 2, so a much shorter line would be read past
  // its end; a radius of 0 would divide by 0. With r = 3 and 6 samples, x = 0 ... 2 grow the
  // window, x = 3 has the full 5 samples, and x = 4 and 5 shrink it. A refused buffer is left as
  // it was, and S_FALSE does not count as a failure for callers that test hr < 0.
  if (nRadius <= 0 || data_buf.nWidth < 2 * nRadius || data_buf.nHeight < 2 * nRadius) return S_FALSE;
  // One channel takes the mask walk, whose rows lie nWidth elements apart whatever nStride says.
  // Any other count takes the image walk, which filters channels 0 to 2 and steps over the rest,
  // so a fourth channel keeps its values.
  const bool mask = data_buf.nChannelNumber == 1;
  const bool vector = RetouchModuleInfo::UseSSE41();
  // pBuffer is declared as PIXEL but may hold int samples, as the grids of the guided filter do.
  // Widths and strides therefore count elements of T, not of PIXEL.
  T* base = boxblur::Elements<T>(data_buf);
  // The blur starts no workers: both passes run on the calling thread.
  for (const bool vertical : {false, true}) {
    // The vertical pass runs in place on the output of the horizontal one, so the two together
    // give the mean over a square of 2r - 1 samples a side, truncated once in each pass.
    const boxblur::Walk w = mask ? boxblur::MaskWalk(data_buf, vertical) : boxblur::ImageWalk(data_buf, vertical);
    if (vector)
      boxblur::BlurLinesSSE41(base, w, nRadius);
    else
      boxblur::BlurLines(base, w, nRadius, 0);
  }
  return S_OK;
}

// A single pass by the plain rule, over all lines from 0 on. Unlike Run it tests neither the
// pointer nor the sizes: r must be above 0 and each line at least 2r - 1 samples long.
template <class T>
int BoxBlur::BlurMaskH(tagPixelBuffer& b, int r) {
  boxblur::BlurLines(boxblur::Elements<T>(b), boxblur::MaskWalk(b, false), r, 0);
  return 0;
}
// Steps down a column by nWidth elements, so the rows of the mask must be packed. The
// preconditions are those of BlurMaskH.
template <class T>
int BoxBlur::BlurMaskV(tagPixelBuffer& b, int r) {
  boxblur::BlurLines(boxblur::Elements<T>(b), boxblur::MaskWalk(b, true), r, 0);
  return 0;
}
// Filters the first three channels along each row, stepping nChannelNumber elements a pixel and
// nStride elements a row. The preconditions of BlurMaskH hold here too.
template <class T>
int BoxBlur::BlurImageH(tagPixelBuffer& b, int r) {
  boxblur::BlurLines(boxblur::Elements<T>(b), boxblur::ImageWalk(b, false), r, 0);
  return 0;
}
// The same walk turned: samples lie nStride apart and neighbouring columns nChannelNumber apart.
// Here nHeight is the line length that must reach 2r - 1.
template <class T>
int BoxBlur::BlurImageV(tagPixelBuffer& b, int r) {
  boxblur::BlurLines(boxblur::Elements<T>(b), boxblur::ImageWalk(b, true), r, 0);
  return 0;
}

// The template bodies live in this source file, so other sources can link just to the element
// types instantiated here. A new type needs its own line below, or its callers fail at link time.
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
// the line is copied first because the pass overwrites it. The lines are
// shared among the row stripes.
HRESULT MinimumLines(PIXEL* base, int nLines, int nSamples, ptrdiff_t sampleStep, ptrdiff_t lineStep, int n) {
  // n = 1 is each sample alone; below it the window would be empty.
  if (n <= 1 || nSamples <= 0) return S_OK;
  // The window is scanned anew for each sample, so the cost grows with n: n = 8 looks at up to 15
  // samples for each one written.
  return ForRows(nLines, [&](int first, int end) {
    // One copy serves every line of the range. If it cannot be allocated, the throw reaches
    // ForRows and comes back as E_OUTOFMEMORY.
    std::vector<PIXEL> line(static_cast<size_t>(nSamples));
    for (int l = first; l < end; ++l) {
      PIXEL* p = base + l * lineStep;
      for (int x = 0; x < nSamples; ++x) line[x] = p[x * sampleStep];
      for (int x = 0; x < nSamples; ++x) {
        // The window is cut at the line's ends, not padded. With n = 8 and x = 2 it covers samples
        // 0 ... 9; the end iterator below is hi + 1 because the last sample belongs to the window.
        const int lo = std::max(0, x - (n - 1)), hi = std::min(nSamples - 1, x + (n - 1));
        p[x * sampleStep] = *std::min_element(line.begin() + lo, line.begin() + hi + 1);
      }
    }
    return S_OK;
  });
}

}  // namespace

// Two passes along the axes give the minimum over a square of 2n - 1 samples a side, so n = 3
// looks at 5 x 5. The buffer is filtered in place.
HRESULT MinimumFilter::Run(tagPixelBuffer& data_buf, int n) {
  _ChkPtrRtn_(data_buf.pBuffer);
  // Pictures under 6n on either side are left alone. Callers that use the two passes directly
  // bypass this test and repeat it themselves, as 48 for n = 8 and 18 for n = 3.
  if (data_buf.nWidth < 6 * n || data_buf.nHeight < 6 * n) return S_FALSE;
  HRESULT hr = FindMinimumH(data_buf, n);
  if (hr >= 0) hr = FindMinimumV(data_buf, n);
  return hr < 0 ? hr : S_OK;
}

// Treats the buffer as one packed channel: the row step is nWidth, and neither nStride nor
// nChannelNumber is looked at.
HRESULT MinimumFilter::FindMinimumH(tagPixelBuffer& b, int n) {
  return MinimumLines(b.pBuffer, b.nHeight, b.nWidth, 1, b.nWidth, n);
}

// The column pass, whose samples lie nWidth apart. It needs the same packed single-channel layout
// as the row pass.
HRESULT MinimumFilter::FindMinimumV(tagPixelBuffer& b, int n) {
  return MinimumLines(b.pBuffer, b.nWidth, b.nHeight, b.nWidth, 1, n);
}

// ---- Debug dumps ----------------------------------------------------------

namespace {

// A 16-bit BGRA buffer around a heap copy; null pixels when it cannot be had.
tagPixelBuffer DumpCopy(int nWidth, int nHeight) {
  // The caller owns the pixels and must release them with delete[], unlike the buffers of
  // finishing::NewBuffer, which go back through FreeBuffer or std::free.
  tagPixelBuffer dst;
  dst.pBuffer = nullptr;
  dst.nWidth = nWidth;
  dst.nHeight = nHeight;
  dst.nStride = 4 * nWidth;
  dst.nColorDepth = 65535;
  dst.nChannelBoundary = 65535;
  dst.nChannelNumber = 4;
  dst.eColorSpace = ROMMRGB_SPACE;
  // Negative sizes count as 0, and at least one element is asked for, so a null pointer means that
  // memory ran out and not that the picture was empty.
  const size_t n = static_cast<size_t>(std::max(nWidth, 0)) * std::max(nHeight, 0) * 4;
  dst.pBuffer = new (std::nothrow) PIXEL[n > 0 ? n : 1];
  return dst;
}

// Writes a four-channel copy of a buffer for inspection. nChannel above 3 copies the three
// colours; 0 to 3 shows that one channel as grey, as the tile's sky map does with 3. A
// single-channel source ignores nChannel.
HRESULT DumpImage(const tagPixelBuffer& src, const char* szName, COLOR_SPACE eColorSpace, int nChannel,
                  const char* szFolder) {
  // With dumps off this returns before anything is allocated, so the calls can stay in the
  // processing path.
  if (!RetouchDebug::s_lEnableDumpImage) return S_OK;
  tagPixelBuffer dst = DumpCopy(src.nWidth, src.nHeight);
  if (!dst.pBuffer) return finishing::NoMemory();
  const int nc = src.nChannelNumber;
  for (int y = 0; y < src.nHeight; ++y) {
    const PIXEL* s = src.pBuffer + static_cast<ptrdiff_t>(y) * src.nStride;
    PIXEL* d = dst.pBuffer + static_cast<ptrdiff_t>(y) * dst.nStride;
    for (int x = 0; x < src.nWidth; ++x, s += nc, d += 4) {
      if (nc == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else if (nChannel > 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      } else {
        d[0] = d[1] = d[2] = s[nChannel];
      }
      // The fourth channel is set to full, so a source whose fourth channel holds luma or the sky
      // map does not come out transparent.
      d[3] = 65535;
    }
  }
  SaveDebugPixelBuffer(dst, eColorSpace == sRGB64_SPACE ? 3 : 4, eColorSpace, szName, szFolder);
  delete[] dst.pBuffer;
  return S_OK;
}

}  // namespace

// The two public forms differ just in the order of channel and colour space; the argument types
// choose between them, and both end in DumpImage.
HRESULT Dump(const tagPixelBuffer& src, const char* szName, COLOR_SPACE eColorSpace, int nChannel,
             const char* szFolder) {
  return DumpImage(src, szName, eColorSpace, nChannel, szFolder);
}

HRESULT Dump(const tagPixelBuffer& src, const char* szName, int nChannel, COLOR_SPACE eColorSpace,
             const char* szFolder) {
  return DumpImage(src, szName, eColorSpace, nChannel, szFolder);
}

// Paints a 100 x 100 swatch: the upper 50 rows in the first colour, the lower 50 in the second.
// Both pointers must hold three values.
HRESULT DumpAtmLight(const unsigned short* pFirst, const unsigned short* pSecond, const char* szName,
                     const char* szFolder) {
  if (!RetouchDebug::s_lEnableDumpImage) return S_OK;
  tagPixelBuffer dst = DumpCopy(100, 100);
  if (!dst.pBuffer) return finishing::NoMemory();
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

// Turns an allocation failure into false and also zeroes the elements. Callers count on the zeros:
// the histogram starts counting from them, and the unused fourth channel of the guided filter's
// grids is resized along with the rest.
template <class T>
bool Allocate(std::vector<T>& v, size_t n) {
  try {
    v.assign(n, T());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Describes working memory as a picture so that BoxBlur can run on it. The cast hides the element
// type, so the blur must be called with the same T. The descriptor does not own the memory.
template <class T>
tagPixelBuffer GridOf(T* p, int w, int h, int channels) {
  tagPixelBuffer b;
  b.pBuffer = reinterpret_cast<PIXEL*>(p);
  b.nWidth = w;
  b.nHeight = h;
  b.nChannelNumber = channels;
  b.nStride = w * channels;
  return b;
}

// The descriptor holds the vector's present address, so it must not be used after the vector is
// resized or swapped.
template <class T>
tagPixelBuffer Grid(std::vector<T>& v, int w, int h, int channels) {
  return GridOf(v.data(), w, h, channels);
}

// A box mean of a working grid; only a failure stops the filter (a grid
// smaller than twice the radius stays as it is).
template <class T>
HRESULT Mean(tagPixelBuffer& grid, int r) {
  const int hr = BoxBlur().Run<T>(grid, r);
  return hr < 0 ? finishing::Failed(hr) : S_OK;
}

// Linear up-sampling of a grid of sw x sh pixels onto W x H, factors of the
// two sizes and no shift; rows [y0, y0 + n) of the destination into dst
// (its first row there), all of them by default. A band is the whole
// picture's rows moved up by y0: the taps of a row depend only on its place.
template <class T, class Fn>
HRESULT Upsample(Fn fn, const T* src, int sw, int sh, int srcStep, T* dst, int W, int H, int dstStep,
                 int channels, int y0 = 0, int n = -1) {
  int size = 0;
  // The destination rectangle covers just the band, while the scale factors below still come from
  // the full W and H. Taking them from the band's height would squeeze the whole grid into each
  // band.
  const IppiRect srcRect{0, 0, sw, sh}, dstRect{0, 0, W, n < 0 ? H : n};
  if (ippiResizeGetBufSize(srcRect, dstRect, channels, IPPI_INTER_LINEAR, &size) != ippStsNoErr) return E_FAIL;
  Ipp8u* p_buf = static_cast<Ipp8u*>(ippMalloc(size));
  _ChkPtrRtnNoMemory_(p_buf);
  // The factors are exact quotients, because the grid size was rounded: 101 pixels from 51 cells
  // is 1.98, not 2. The shift of -y0 puts row y0 of the whole picture at the band's row 0, so
  // bands join without a seam.
  const IppStatus st = fn(src, IppiSize{sw, sh}, srcStep * static_cast<int>(sizeof(T)), srcRect, dst,
                          dstStep * static_cast<int>(sizeof(T)), dstRect, static_cast<double>(W) / sw,
                          static_cast<double>(H) / sh, 0.0, -static_cast<double>(y0), IPPI_INTER_LINEAR, p_buf);
  // The work buffer is released before the status is judged, so a failed resize does not leak it.
  ippFree(p_buf);
  return st == ippStsNoErr ? S_OK : E_FAIL;
}

// Output rows the banded up-sampling makes at a time: the linear taps of a
// row depend only on its place in the whole picture.
constexpr int kUpsampleRows = 32;

// The plain result of the self-guided filter: the filtered sample.
struct Filtered {
  PIXEL operator()(PIXEL, PIXEL filtered) const { return filtered; }
  // A whole row of four-channel pixels at once; false: no such form.
  bool Row(PIXEL*, const PIXEL*, const PIXEL*, int) const { return false; }
};

// The enhancement's blend: the base (filtered) raised, the detail above it
// amplified.
struct BaseDetailBlend {
  // The result is baseGain * base + detailGain * (curved - base). With gains 1.25 and 1.5, a
  // sample of 30000 over a base of 28000 gives 35000 + 3000 = 38000. The clamp keeps the cast to
  // 16 bits from wrapping when the detail overshoots.
  float baseGain, detailGain;
  PIXEL operator()(PIXEL curved, PIXEL base) const {
    const float bv = static_cast<float>(base);
    return static_cast<PIXEL>(
        std::clamp(static_cast<int>(baseGain * bv + detailGain * (static_cast<float>(curved) - bv)), 0, 65535));
  }
  bool Row(PIXEL* row, const PIXEL* a, const PIXEL* b, int width) const {
    // Answering false sends the caller to its sample-by-sample loop, which calls the operator
    // above.
    if (!RetouchModuleInfo::UseSSE41()) return false;
    dehazerows::GuidedBlendSSE41(row, a, b, width, baseGain, detailGain);
    return true;
  }
};

// The self-guided filter of one layout: `pix` pixel elements, channels 0 to
// `nc` - 1 filtered, rows `stride` elements apart in the buffer. Each
// sample becomes finish(sample, filtered). The coefficients are up-sampled
// in bands of rows, each applied at once, so no full-size copy is made.
template <class Finish>
HRESULT SelfGuided(tagPixelBuffer& b, int r, float eps, int pix, int nc, int stride, Finish finish) {
  // Each window models its output as a * x + b, where a is near 1 at strong edges and near 0 in
  // flat areas. Means of x and of x * x are taken at half size, turned into a and b, averaged
  // again, enlarged and applied to the full-size samples, so edges keep their full resolution.
  const int W = b.nWidth, H = b.nHeight;
  // Rounding up an odd size stays inside the picture: 101 pixels give 51 cells, and the last one
  // reads column 100. The radius is halved with the grid so that the window covers the same area.
  const int hw = static_cast<int>(static_cast<float>(W) / 2.0f + 0.5f);
  const int hh = static_cast<int>(static_cast<float>(H) / 2.0f + 0.5f);
  const int rh = static_cast<int>(static_cast<float>(r) / 2.0f + 0.5f);
  // The grids are written whole by the stripes that sample them (the
  // samples past nc as 0), not zeroed first on this thread.
  const size_t grid = static_cast<size_t>(hw) * hh * pix;
  std::unique_ptr<PIXEL[]> pM(new (std::nothrow) PIXEL[std::max<size_t>(grid, 1)]);
  std::unique_ptr<PIXEL[]> pQ(new (std::nothrow) PIXEL[std::max<size_t>(grid, 1)]);
  if (!pM || !pQ) return finishing::NoMemory();
  PIXEL* const M = pM.get();
  PIXEL* const Q = pQ.get();
  // Every second pixel of every second row is taken as it stands, without averaging.
  HRESULT hr = EachRow(hh, [&](int j) {
    for (int i = 0; i < hw; ++i) {
      const PIXEL* s = b.pBuffer + static_cast<ptrdiff_t>(2 * j) * stride + static_cast<ptrdiff_t>(2 * i) * pix;
      const size_t g = (static_cast<size_t>(j) * hw + i) * pix;
      for (int c = 0; c < nc; ++c) {
        M[g + c] = s[c];
        // The unsigned cast is needed: 65535 squared is 4294836225, which fits 32 unsigned bits
        // but overflows an int. Dividing by 65535 puts the square back on the 16-bit scale, so
        // 32768 gives 16384.
        Q[g + c] = static_cast<PIXEL>(static_cast<uint32_t>(s[c]) * s[c] / 65535u);
      }
      for (int c = nc; c < pix; ++c) M[g + c] = Q[g + c] = 0;
    }
  });
  if (hr < 0) return hr;
  tagPixelBuffer gm = GridOf(M, hw, hh, pix), gq = GridOf(Q, hw, hh, pix);
  if ((hr = Mean<unsigned short>(gq, rh)) < 0 || (hr = Mean<unsigned short>(gm, rh)) < 0) return hr;
  // The two grids are reused: M goes in with the mean and comes out with the gain, Q goes in with
  // the mean square and comes out with the offset. Both inputs must be read before either is
  // written.
  hr = EachRow(hh, [&](int j) {
    for (size_t g = static_cast<size_t>(j) * hw * pix, e = g + static_cast<size_t>(hw) * pix; g < e; g += pix)
      for (int c = 0; c < nc; ++c) {
        const float u = static_cast<float>(M[g + c]) / 65535.0f;
        // Variance as mean square less squared mean, on a 0 ... 1 scale. A mean of 0.5, a mean
        // square of 0.26 and eps = 0.005 give 0.01 / 0.015, a gain of about 43690 and an offset of
        // about 10922. eps must be above 0, or a flat region would divide 0 by 0.
        const float var = static_cast<float>(Q[g + c]) / 65535.0f - u * u;
        // The truncated squares can put the variance of a flat region a
        // little below zero; a negative gain would wrap in the 16-bit grid.
        const int a16 = std::max(0, static_cast<int>(var / (var + eps) * 65535.0f));
        M[g + c] = static_cast<PIXEL>(a16);
        Q[g + c] = static_cast<PIXEL>(static_cast<int>(static_cast<float>(65535 - a16) * u));
      }
  });
  if (hr < 0) return hr;
  // Each pixel lies in many windows, so the coefficients of those windows are averaged before use.
  if ((hr = Mean<unsigned short>(gq, rh)) < 0 || (hr = Mean<unsigned short>(gm, rh)) < 0) return hr;
  const auto fn = pix == 1 ? ippiResizeSqrPixel_16u_C1R : ippiResizeSqrPixel_16u_C4R;
  return ForRows(H, [&](int first, int end) -> HRESULT {
    // The band buffers share the picture's row step, so one element index fits the sample, its
    // gain and its offset. They are allocated once and reused for each band.
    const size_t band = static_cast<size_t>(stride) * std::min(kUpsampleRows, end - first);
    std::unique_ptr<PIXEL[]> A(new (std::nothrow) PIXEL[band]), B(new (std::nothrow) PIXEL[band]);
    if (!A || !B) return finishing::NoMemory();
    for (int y0 = first; y0 < end; y0 += kUpsampleRows) {
      // The last band may be short: 100 rows go as 32, 32, 32 and 4.
      const int n = std::min(kUpsampleRows, end - y0);
      HRESULT h;
      // The picture is changed band by band. A failure here leaves the earlier bands filtered and
      // the later ones as they were, so the caller must discard the buffer.
      if ((h = Upsample(fn, M, hw, hh, hw * pix, A.get(), W, H, stride, pix, y0, n)) < 0 ||
          (h = Upsample(fn, Q, hw, hh, hw * pix, B.get(), W, H, stride, pix, y0, n)) < 0)
        return h;
      for (int y = y0; y < y0 + n; ++y) {
        PIXEL* row = b.pBuffer + static_cast<ptrdiff_t>(y) * stride;
        const PIXEL* a = A.get() + static_cast<ptrdiff_t>(y - y0) * stride;
        const PIXEL* bb = B.get() + static_cast<ptrdiff_t>(y - y0) * stride;
        // The row form is tried just for four-channel pixels with three filtered channels; when it
        // declines, the loop below does the row.
        if (pix == 4 && nc == 3 && finish.Row(row, a, bb, W)) continue;
        for (int x = 0; x < W; ++x)
          for (int c = 0; c < nc; ++c) {
            const size_t e = static_cast<size_t>(x) * pix + c;
            // The gain is on the 16-bit scale, so the sample is brought to 0 ... 1 first. With
            // gain 43690 and offset 10922, a sample of 40000 becomes about 37588: its distance
            // from the mean of 32767 shrinks by a third.
            const float v = static_cast<float>(bb[e]) + static_cast<float>(a[e]) * (static_cast<float>(row[e]) / 65535.0f);
            row[e] = finish(row[e], static_cast<PIXEL>(std::clamp(v, 0.0f, 65535.0f)));
          }
      }
    }
    return S_OK;
  });
}

// Smooth's dispatch with a finishing rule; false where the filter leaves the
// buffer as it is (radius 1 or less, a layout it does not filter).
template <class Finish>
HRESULT SmoothWith(tagPixelBuffer& data_buf, int r, float eps, Finish finish, bool& ran) {
  // ran tells the caller whether finish was applied at all. The return code cannot: a channel
  // count other than 1 or 4 also ends in S_OK with the buffer unchanged.
  ran = false;
  _ChkPtrRtn_(data_buf.pBuffer);
  if (r <= 1) return S_FALSE;
  HRESULT hr = S_OK;
  if (data_buf.nChannelNumber == 1) {
    ran = true;
    hr = SelfGuided(data_buf, r, eps, 1, 1, data_buf.nWidth, finish);
  } else if (data_buf.nChannelNumber == 4) {
    ran = true;
    // The fourth channel is resized with the others but not filtered, so it keeps its values.
    hr = SelfGuided(data_buf, r, eps, 4, 3, data_buf.nStride, finish);
  }
  return hr < 0 ? finishing::Failed(hr) : S_OK;
}

}  // namespace

// Filters in place and returns S_FALSE for a radius of 1 or less, with the buffer unchanged. A
// layout that is not filtered still reports S_OK.
HRESULT GuidedImageFilter::Smooth(tagPixelBuffer& data_buf, int nRadius, float fEps) {
  bool ran = false;
  const HRESULT hr = SmoothWith(data_buf, nRadius, fEps, Filtered{}, ran);
  return hr < 0 ? hr : (nRadius <= 1 ? S_FALSE : S_OK);
}

// Goes straight to the four-channel filter without the tests of pointer, radius and channel count
// that Smooth makes.
HRESULT GuidedImageFilter::SmoothImage(tagPixelBuffer& data_buf, int nRadius, float fEps) {
  return SelfGuided(data_buf, nRadius, fEps, 4, 3, data_buf.nStride, Filtered{});
}

// The single-channel counterpart, also without tests; it takes the rows as packed, nWidth elements
// apart.
HRESULT GuidedImageFilter::SmoothMask(tagPixelBuffer& data_buf, int nRadius, float fEps) {
  return SelfGuided(data_buf, nRadius, fEps, 1, 1, data_buf.nWidth, Filtered{});
}

// Reshapes the mask in filteringBuffer so that its edges follow those of the guidance picture. The
// mask must be one packed channel of the guidance's size, because it is indexed with the
// guidance's width.
HRESULT GuidedImageFilter::Feather(tagPixelBuffer& filteringBuffer, const tagPixelBuffer& guidanceBuffer,
                                   int nRadius, float fEps) {
  _ChkPtrRtn_(guidanceBuffer.pBuffer);
  _ChkPtrRtn_(filteringBuffer.pBuffer);
  // A small guidance picture leaves the mask as it was. S_FALSE is not negative, so
  // RefineDehazeMask carries on with the unrefined mask.
  if (guidanceBuffer.nWidth < 48 || guidanceBuffer.nHeight < 48) return S_FALSE;
  const HRESULT hr = FeatherImage(filteringBuffer, guidanceBuffer, nRadius, fEps);
  return hr < 0 ? finishing::Failed(hr) : S_OK;
}

// Fits, in each window of a quarter-size grid, the mask as a linear mix of the three guide colours
// plus an offset. The averaged coefficients are enlarged and applied to the full-size guide, which
// brings back the edges that the small grid lost.
HRESULT GuidedImageFilter::FeatherImage(tagPixelBuffer& filteringBuffer, const tagPixelBuffer& guidanceBuffer,
                                        int nRadius, float fEps) {
  const int W = guidanceBuffer.nWidth, H = guidanceBuffer.nHeight, gs = guidanceBuffer.nStride;
  const int gc = guidanceBuffer.nChannelNumber;
  // The rounding keeps the last cell inside the picture: 50 pixels give 13 cells, and the last
  // reads column 48.
  const int qw = static_cast<int>(static_cast<float>(W) / 4.0f + 0.5f);
  const int qh = static_cast<int>(static_cast<float>(H) / 4.0f + 0.5f);
  const int rq = static_cast<int>(static_cast<float>(nRadius) / 4.0f + 0.5f);
  const size_t cells = static_cast<size_t>(qw) * qh;
  // The grids hold int, not 16-bit values, because the solved coefficients can be negative or
  // larger than 65535.
  std::vector<int> P, G, GP, GG, GX;
  if (!Allocate(P, cells) || !Allocate(G, cells * 4) || !Allocate(GP, cells * 4) || !Allocate(GG, cells * 4) ||
      !Allocate(GX, cells * 4))
    return finishing::NoMemory();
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
        // The guide is brought to 0 ... 1 but the mask stays on the 16-bit scale. The solved
        // coefficients thus come out 65535 times their real size and keep their precision when cut
        // to int.
        GP[4 * k + c] = static_cast<int>(n[c] * pv);
        GG[4 * k + c] = static_cast<int>(n[c] * n[c] * 65535.0f);
      }
      // The cross products are stored as channels 0 x 1, 1 x 2 and 2 x 0. The covariances s01, s12
      // and s20 below read them in this order.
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
    // The means are copied out first because g points into G, which receives the coefficients at
    // the end of this same turn.
    const float m0 = static_cast<float>(g[0]) / 65535.0f, m1 = static_cast<float>(g[1]) / 65535.0f,
                m2 = static_cast<float>(g[2]) / 65535.0f;
    const float mp = static_cast<float>(P[k]);
    // Adding fEps on the diagonal keeps the matrix invertible where the guide is flat. There the
    // covariances are about 0 and the determinant is about fEps cubed, 1.56e-11 for 0.00025,
    // instead of 0.
    const float s00 = static_cast<float>(GG[4 * k + 0]) / 65535.0f - m0 * m0 + fEps;
    const float s11 = static_cast<float>(GG[4 * k + 1]) / 65535.0f - m1 * m1 + fEps;
    const float s22 = static_cast<float>(GG[4 * k + 2]) / 65535.0f - m2 * m2 + fEps;
    const float s01 = static_cast<float>(GX[4 * k + 0]) / 65535.0f - m0 * m1;
    const float s12 = static_cast<float>(GX[4 * k + 1]) / 65535.0f - m1 * m2;
    const float s20 = static_cast<float>(GX[4 * k + 2]) / 65535.0f - m2 * m0;
    // The covariance of each guide channel with the mask, on the mask's 16-bit scale.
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
    // The offset is the mean of the mask less what the coefficients explain at the guide's mean,
    // so the fitted line passes through both means.
    P[k] = static_cast<int>(mp - static_cast<float>(a2) * m2 - static_cast<float>(a1) * m1 -
                            static_cast<float>(a0) * m0);
  }
  // Swapping with an empty vector gives the memory back at once, which clear() need not do, before
  // the large float grids are allocated. The descriptors bGP, bGG and bGX are stale from here on.
  std::vector<int>().swap(GP);
  std::vector<int>().swap(GG);
  std::vector<int>().swap(GX);
  if ((hr = Mean<int>(bG, rq)) < 0 || (hr = Mean<int>(bP, rq)) < 0) return hr;
  std::vector<float> coef, full;
  // The enlarged coefficients take the guide's row step but have four values a pixel, so the
  // guide's stride must be at least 4 * W.
  if (!Allocate(coef, cells * 4) || !Allocate(full, static_cast<size_t>(gs) * H)) return finishing::NoMemory();
  for (size_t k = 0; k < cells; ++k) {
    for (int c = 0; c < 3; ++c) coef[4 * k + c] = static_cast<float>(G[4 * k + c]) / 65535.0f;
    // The offset travels as the fourth channel, so one four-channel resize enlarges the whole
    // model.
    coef[4 * k + 3] = static_cast<float>(P[k]) / 65535.0f;
  }
  if ((hr = Upsample(ippiResizeSqrPixel_32f_C4R, coef.data(), qw, qh, qw * 4, full.data(), W, H, gs, 4)) < 0)
    return hr;
  PIXEL* out = filteringBuffer.pBuffer;
  return EachRow(H, [&](int y) {
    for (int x = 0; x < W; ++x) {
      const float* a = &full[static_cast<size_t>(y) * gs + 4 * static_cast<size_t>(x)];
      const PIXEL* g = I + static_cast<ptrdiff_t>(y) * gs + static_cast<ptrdiff_t>(x) * gc;
      // The offset returns to the 16-bit scale, while the guide samples are there already.
      // Coefficients 0.5, 0.25 and 0.25 with an offset of 0.1 turn a grey guide of 40000 into
      // 6553.5 + 40000, stored as 46553.
      const float q = a[3] * 65535.0f + (static_cast<float>(g[0]) * a[0] +
                                         (static_cast<float>(g[2]) * a[2] + static_cast<float>(g[1]) * a[1]));
      out[static_cast<size_t>(y) * W + x] = static_cast<PIXEL>(std::clamp(q, 0.0f, 65535.0f));
    }
  });
}

// ---- Dehaze setting and data ----------------------------------------------

CDehazeSetting::CDehazeSetting() {
  eFunctionID = FUNCTION_SET_DEHAZE;
  // The ID is what IsEqual and Update test before they cast a base pointer to this class, so it
  // must stay unique to it.
  nSettingID = kSettingID;
  eContentType = CONTENT_TYPE_PICTURE;
}

CDehazeSetting::CDehazeSetting(const tagDehazeSetting& s) : CDehazeSetting() { TakeRecord(*this, s); }

CDehazeSetting::CDehazeSetting(const tagDehazeSetting& s, const CSettingInfo& info) : CDehazeSetting() {
  // The version is taken from info after the record has been read, so info's version is the one
  // that stays.
  TakeRecord(*this, s);
  eEffectVersion = info.eEffectVersion;
}

CDehazeSetting::CDehazeSetting(const CDehazeSetting* pOther) : CDehazeSetting() {
  // A null source leaves the defaults of the plain constructor in place.
  if (!pOther) return;
  eFunctionID = pOther->eFunctionID;
  eEffectVersion = pOther->eEffectVersion;
  CopyValues(*this, *pOther);
}

CBaseTaskInfo* CDehazeSetting::DeepCopy() const { return CopySetting(*this); }

bool CDehazeSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The ID test has to come before the static_cast, which checks nothing itself.
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CDehazeSetting*>(pOther);
  return o->eFunctionID == eFunctionID && o->eEffectVersion == eEffectVersion && SameValues(*this, *o);
}

// An amount beyond 100 either way counts as no effect here, whereas CDehaze::IsNoEffect tests for
// zero alone.
bool CDehazeSetting::IsNoEffect() const { return fAmount == 0.0f || fAmount > 100.0f || fAmount < -100.0f; }

HRESULT CDehazeSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagDehazeSetting);
  return S_OK;
}

// Takes over the values and the version but keeps its own function ID. A null or foreign setting
// is refused before anything changes.
HRESULT CDehazeSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  CopyValues(*this, *static_cast<const CDehazeSetting*>(pOther));
  eEffectVersion = pOther->eEffectVersion;
  return S_OK;
}

CDehazeData::~CDehazeData() {
  // This object owns both masks, which Analyse hands over. A copy of it that shared the pointers
  // would free them twice.
  std::free(haze_mask.pBuffer);
  std::free(sky_mask.pBuffer);
}

// ---- Dehaze effect --------------------------------------------------------

namespace {

inline PIXEL ClampTo16Bits(float v) { return static_cast<PIXEL>(std::clamp(static_cast<int>(v), 0, 65535)); }

const char* Folder() { return RetouchDebug::s_szDebugImagePath; }

}  // namespace

// Builds the tables that map 16-bit samples between the linear and the gamma scale, and the
// enhancement curve. A failed allocation does not throw but leaves a null pointer, which is why
// the steps ask HasTables() first.
CDehaze::CDehaze() : CBaseEffect(1, 1) {
  m_pnGammaTable = new (std::nothrow) unsigned short[65536];
  m_pnLinearTable = new (std::nothrow) unsigned short[65536];
  m_pnEnhanceTable = new (std::nothrow) unsigned short[65536];
  for (int i = 0; i < 65536; ++i) {
    const float n = static_cast<float>(i) / 65535.0f;
    // The exponent is 1 / 1.8, the inverse of the 1.8 in the linear table. It lifts mid-tones:
    // 32768 becomes about 44590. Both tables truncate, so a round trip can come back slightly
    // lower.
    if (m_pnGammaTable) m_pnGammaTable[i] = static_cast<unsigned short>(std::pow(n, 0.5555556f) * 65535.0f);
    if (m_pnLinearTable) m_pnLinearTable[i] = static_cast<unsigned short>(std::pow(n, 1.8f) * 65535.0f);
    // Four fifths of the input plus an S-shaped step centred at 0.35 of the range and at most
    // 13107 high, a fifth of the scale. The curve runs from 384 for black to about 65515 for
    // white, so it stays within 16 bits without a clamp.
    if (m_pnEnhanceTable)
      m_pnEnhanceTable[i] = static_cast<unsigned short>(
          0.8f * static_cast<float>(i) + 13107.0f / (std::exp(-10.0f * (n - 0.35f)) + 1.0f));
  }
}

CDehaze::~CDehaze() {
  delete[] m_pnGammaTable;
  delete[] m_pnLinearTable;
  delete[] m_pnEnhanceTable;
}

bool CDehaze::IsNoEffect(const CDehazeSetting& setting) { return setting.fAmount == 0.0f; }

// The margin grows with the shorter side and follows the radius formula of Analyse, widened by
// 1.278 plus 4. A short side of 1000 gives 201 * 1.278 + 4, cut to 260.
int64_t CDehaze::GetNeighborSize(int nWidth, int nHeight) {
  const float m = static_cast<float>(std::min(nWidth, nHeight));
  return static_cast<int64_t>((m * 0.2f + 1.0f) * 1.278f + 4.0f);
}

// Narrow pictures are not enlarged and mid-sized ones go to 1024; beyond 4099 a quarter is taken,
// so 800 stays 800, 4000 gives 1024 and 6000 gives 1500. The rules meet without a jump, since 4099
// / 4 is 1024 too.
int CDehaze::AnalysisWidth(int nWidth) { return nWidth <= 4099 ? std::min(nWidth, 1024) : nWidth / 4; }

// Fills the first three channels of a four-channel dst with gamma-scaled samples and leaves the
// fourth unwritten. The source's stride counts bytes, dst's counts 16-bit elements.
HRESULT CDehaze::CvtLinear2Gamma(tagPixelBuffer& dst, const tagBufferData& src) {
  _ChkPtrRtn_(src.pBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  if (!HasTables()) return E_OUTOFMEMORY;
  if (src.ePixelFormat == PIXEL_ARGB32) {
    // 8-bit sRGB values are widened, taken into the linear working space,
    // then mapped like a 16-bit source.
    for (int y = 0; y < dst.nHeight; ++y) {
      const BYTE* s = src.pBuffer + static_cast<ptrdiff_t>(y) * src.nStride;
      PIXEL* d = dst.pBuffer + static_cast<ptrdiff_t>(y) * dst.nStride;
      for (int x = 0; x < dst.nWidth; ++x)
        for (int c = 0; c < 3; ++c) d[4 * x + c] = s[4 * x + c];
    }
    // A second descriptor of the same pixels: the transform works through it in place, while dst's
    // own description stays as it was.
    tagPixelBuffer linear = dst;
    linear.nChannelNumber = 4;
    linear.nColorDepth = 8;
    linear.nChannelBoundary = 255;
    linear.eColorSpace = sRGB_SPACE;
    const HRESULT hr = g_ColorTransform.DoTransform(linear, ROMMRGB_SPACE, false);
    if (hr < 0) return hr;
    for (int y = 0; y < dst.nHeight; ++y) {
      PIXEL* d = dst.pBuffer + static_cast<ptrdiff_t>(y) * dst.nStride;
      for (int x = 0; x < dst.nWidth; ++x)
        for (int c = 0; c < 3; ++c) d[4 * x + c] = m_pnGammaTable[d[4 * x + c]];
    }
    return S_OK;
  }
  return EachRow(dst.nHeight, [&](int y) {
    const PIXEL* s = reinterpret_cast<const PIXEL*>(src.pBuffer + static_cast<ptrdiff_t>(y) * src.nStride);
    PIXEL* d = dst.pBuffer + static_cast<ptrdiff_t>(y) * dst.nStride;
    for (int x = 0; x < dst.nWidth; ++x)
      for (int c = 0; c < 3; ++c) d[4 * x + c] = m_pnGammaTable[s[4 * x + c]];
  });
}

// The form for buffers whose strides both count elements. The source may have another channel
// count, but dst is written four elements a pixel.
HRESULT CDehaze::CvtLinear2Gamma(tagPixelBuffer& dst, const tagPixelBuffer& src) {
  _ChkPtrRtn_(src.pBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  if (!HasTables()) return E_OUTOFMEMORY;
  return EachRow(dst.nHeight, [&](int y) {
    const PIXEL* s = src.pBuffer + static_cast<ptrdiff_t>(y) * src.nStride;
    PIXEL* d = dst.pBuffer + static_cast<ptrdiff_t>(y) * dst.nStride;
    for (int x = 0; x < dst.nWidth; ++x)
      for (int c = 0; c < 3; ++c) d[4 * x + c] = m_pnGammaTable[s[src.nChannelNumber * x + c]];
  });
}

// Takes the haze colour from the pixels whose darkest channel is still bright over a whole
// neighbourhood. atm_light receives their mean and atm_light_max their largest value in each
// channel, both on src_buf's scale.
HRESULT CDehaze::GetAtmosphericLight(unsigned short* atm_light, unsigned short* atm_light_max,
                                     const tagPixelBuffer& src_buf) {
  _ChkPtrRtn_(src_buf.pBuffer);
  const int w = src_buf.nWidth, h = src_buf.nHeight;
  tagPixelBuffer data_buf = finishing::NewBuffer(w, h, 1);
  if (!data_buf.pBuffer) return finishing::NoMemory();
  for (int y = 0; y < h; ++y) {
    const PIXEL* s = src_buf.pBuffer + static_cast<ptrdiff_t>(y) * src_buf.nStride;
    for (int x = 0; x < w; ++x, s += src_buf.nChannelNumber)
      data_buf.pBuffer[static_cast<size_t>(y) * w + x] = std::min({s[0], s[1], s[2]});
  }
  // The passes are called directly, so the size test of MinimumFilter::Run is made here: 48 is 6 *
  // 8. A smaller picture goes on with the minimum of each pixel's own channels.
  if (w >= 48 && h >= 48) {
    HRESULT hr = MinimumFilter::FindMinimumH(data_buf, 8);
    if (hr >= 0) hr = MinimumFilter::FindMinimumV(data_buf, 8);
    if (hr < 0) {
      finishing::FreeBuffer(data_buf);
      return finishing::Failed(hr);
    }
  }
  std::vector<uint32_t> hist;
  if (!Allocate(hist, 65536)) {
    finishing::FreeBuffer(data_buf);
    return finishing::NoMemory();
  }
  const size_t n = static_cast<size_t>(w) * h;
  for (size_t i = 0; i < n; ++i) ++hist[data_buf.pBuffer[i]];
  // One pixel in a thousand plus one, so at least one is asked for: 1024 x 768 gives 787.
  const uint64_t k = static_cast<uint64_t>(static_cast<float>(n) / 1000.0f + 1.0f);
  uint64_t total = 0;
  int T = 0;
  // Walks down from the brightest value until k pixels are gathered. All pixels at the threshold T
  // count below, so more than k may be averaged.
  for (int b = 65535; b >= 0; --b) {
    total += hist[b];
    if (total >= k) {
      T = b;
      break;
    }
  }
  if (total < k) T = 0;
  float sum[3] = {0.0f, 0.0f, 0.0f};
  unsigned short mx[3] = {0, 0, 0};
  uint64_t count = 0;
  for (int y = 0; y < h; ++y) {
    const PIXEL* s = src_buf.pBuffer + static_cast<ptrdiff_t>(y) * src_buf.nStride;
    for (int x = 0; x < w; ++x, s += src_buf.nChannelNumber) {
      if (data_buf.pBuffer[static_cast<size_t>(y) * w + x] < T) continue;
      ++count;
      for (int c = 0; c < 3; ++c) {
        sum[c] += static_cast<float>(s[c]);
        mx[c] = std::max(mx[c], s[c]);
      }
    }
  }
  finishing::FreeBuffer(data_buf);
  for (int c = 0; c < 3; ++c) {
    atm_light[c] = count ? static_cast<unsigned short>(sum[c] / static_cast<float>(count)) : 0;
    atm_light_max[c] = mx[c];
  }
  DumpAtmLight(atm_light, atm_light_max, "atmosphericLight", Folder());
  return S_OK;
}

// Measures how much texture surrounds each pixel: low values mark flat areas such as sky, high
// values detail. It also overwrites the fourth channel of src_buf with luma, so that buffer needs
// four channels.
HRESULT CDehaze::GetSkyMask(tagPixelBuffer& dst, tagPixelBuffer& src_buf, int nRadius) {
  _ChkPtrRtn_(src_buf.pBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  const int w = src_buf.nWidth, h = src_buf.nHeight, nc = src_buf.nChannelNumber;
  HRESULT hr = EachRow(h, [&](int y) {
    PIXEL* s = src_buf.pBuffer + static_cast<ptrdiff_t>(y) * src_buf.nStride;
    for (int x = 0; x < w; ++x, s += nc)
      s[3] = static_cast<PIXEL>(0.587f * s[1] + 0.299f * s[2] + 0.114f * s[0]);
  });
  if (hr < 0) return finishing::Failed(hr);
  // The gradient is taken on the luma just written; the border stays 0.
  std::fill(dst.pBuffer, dst.pBuffer + static_cast<size_t>(w) * h, PIXEL(0));
  auto P = [&](int x, int y) { return static_cast<int>(src_buf.pBuffer[static_cast<ptrdiff_t>(y) * src_buf.nStride + x * nc + 3]); };
  hr = EachRow(h, [&](int y) {
    if (y < 1 || y + 1 >= h) return;
    for (int x = 1; x + 1 < w; ++x) {
      // A 3 x 3 Sobel gradient. Each direction can reach 4 * 65535 = 262140, so their sum is
      // capped before it is stored in 16 bits.
      const int gy = (P(x - 1, y - 1) + 2 * P(x, y - 1) + P(x + 1, y - 1)) -
                     (P(x - 1, y + 1) + 2 * P(x, y + 1) + P(x + 1, y + 1));
      const int gx = (P(x - 1, y - 1) + 2 * P(x - 1, y) + P(x - 1, y + 1)) -
                     (P(x + 1, y - 1) + 2 * P(x + 1, y) + P(x + 1, y + 1));
      dst.pBuffer[static_cast<size_t>(y) * w + x] = static_cast<PIXEL>(std::min(std::abs(gx) + std::abs(gy), 65535));
    }
  });
  if (hr >= 0) hr = BoxBlur().Run<unsigned short>(dst, nRadius);
  if (hr < 0) return finishing::Failed(hr);
  // The gain grows with the blur radius. A radius of 154 gives about 23.1, so a mean gradient of
  // 2000 becomes about 46200 and one of 3000 is held at 65535; the product is widened to 64 bits
  // before the cap.
  const float k = static_cast<float>(nRadius) * 0.15f;
  hr = EachRow(h, [&](int y) {
    PIXEL* d = dst.pBuffer + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x)
      d[x] = static_cast<PIXEL>(std::min(static_cast<int64_t>(static_cast<float>(d[x]) * k), int64_t{65535}));
  });
  if (hr < 0) return finishing::Failed(hr);
  Dump(dst, "sky_info", ROMMRGB_SPACE, 0, Folder());
  return S_OK;
}

// Estimates how much light passes through the haze at each pixel, 65535 meaning clear. sky must
// have the size of dst, as both are read with one index.
HRESULT CDehaze::GetDehazeMask(tagPixelBuffer& dst, const tagPixelBuffer& sky, const tagPixelBuffer& src_buf,
                               const unsigned short* atm_light_max) {
  _ChkPtrRtn_(src_buf.pBuffer);
  _ChkPtrRtn_(dst.pBuffer);
  const int w = src_buf.nWidth, h = src_buf.nHeight;
  float inv[3];
  // A channel the selected pixels lack counts as 1, so the quotient stays defined.
  for (int c = 0; c < 3; ++c) inv[c] = static_cast<float>(std::max<int>(atm_light_max[c], 1));
  HRESULT hr = EachRow(h, [&](int y) {
    const PIXEL* s = src_buf.pBuffer + static_cast<ptrdiff_t>(y) * src_buf.nStride;
    for (int x = 0; x < w; ++x, s += src_buf.nChannelNumber) {
      // inv holds the divisors, not their reciprocals. The darkest channel relative to the light
      // measures the haze; a pixel brighter than the light is held at full.
      const float n = std::min({s[0] / inv[0], s[1] / inv[1], s[2] / inv[2]});
      dst.pBuffer[static_cast<size_t>(y) * w + x] = n > 1.0f ? PIXEL(65535) : static_cast<PIXEL>(n * 65535.0f);
    }
  });
  if (hr < 0) return finishing::Failed(hr);
  if (w >= 18 && h >= 18) {
    hr = MinimumFilter::FindMinimumH(dst, 3);
    if (hr >= 0) hr = MinimumFilter::FindMinimumV(dst, 3);
    if (hr < 0) return finishing::Failed(hr);
  }
  const float keep = m_fHazeKeep;
  hr = EachRow(h, [&](int y) {
    for (size_t i = static_cast<size_t>(y) * w, e = i + w; i < e; ++i) {
      const float s = static_cast<float>(sky.pBuffer[i]) / 65535.0f;
      const float t0 = 65535.0f - static_cast<float>(dst.pBuffer[i]) * keep;
      // Flat areas are pulled towards half transmission, and the larger value wins, so sky is not
      // thinned too strongly. With t0 = 13107 the result is 32767 at s = 0, 22937 at s = 0.5 and
      // t0 itself at s = 1.
      const float t1 = (1.0f - s) * 32767.5f + t0 * s;
      dst.pBuffer[i] = static_cast<PIXEL>(std::max(t0, t1));
    }
  });
  if (hr < 0) return finishing::Failed(hr);
  Dump(dst, "trans_info", ROMMRGB_SPACE, 0, Folder());
  return S_OK;
}

// Bilinear lookup in a packed single-channel mask with 8-bit fractions. Positions outside the mask
// take its border samples.
int GetMask(const tagPixelBuffer* pMask, float x, float y) {
  const int lw = pMask->nWidth, lh = pMask->nHeight;
  // The half pixel moves from pixel edges to centres: x = 10.75 becomes 10.25, which reads columns
  // 10 and 11 with fx = 64.
  const float sx = std::max(0.0f, x - 0.5f), sy = std::max(0.0f, y - 0.5f);
  const int x0 = static_cast<int>(std::min(static_cast<float>(lw - 1), sx));
  const int x1 = static_cast<int>(std::min(static_cast<float>(lw - 1), sx + 1.0f));
  const int y0 = static_cast<int>(std::min(static_cast<float>(lh - 1), sy));
  const int y1 = static_cast<int>(std::min(static_cast<float>(lh - 1), sy + 1.0f));
  // Past the right or lower border both taps are the same sample. The weights still add to 256
  // there, so an oversized fraction does no harm.
  const int fx = static_cast<int>((sx - static_cast<float>(x0)) * 256.0f);
  const int fy = static_cast<int>((sy - static_cast<float>(y0)) * 256.0f);
  const PIXEL* m = pMask->pBuffer;
  const int a = fx * m[y0 * lw + x1] + (256 - fx) * m[y0 * lw + x0];
  const int b = fx * m[y1 * lw + x1] + (256 - fx) * m[y1 * lw + x0];
  // Each row sum can reach 256 * 65535, and the second weight would take it past 32 bits, hence
  // the 64-bit product. Dividing by 65536 removes both factors of 256.
  return static_cast<int>((static_cast<int64_t>(256 - fy) * a + static_cast<int64_t>(fy) * b) / 65536);
}

namespace {

// Every tile pixel sampled from the low-resolution map by GetMask's rule;
// `put` stores it. The columns' taps depend only on the column, so they are
// worked out once for the tile.
template <class Put>
HRESULT Upsample(const tagPixelBuffer& low, int tw, int th, tagVxRECT rc, float ratio, Put put) {
  const int lw = low.nWidth, lh = low.nHeight;
  struct Tap {
    int x0, x1, fx;
  };
  std::vector<Tap> taps;
  if (!Allocate(taps, static_cast<size_t>(std::max(tw, 0)))) return finishing::NoMemory();
  for (int i = 0; i < tw; ++i) {
    // Positions count from the picture's origin, not the tile's, so neighbouring tiles agree at
    // their seam. With ratio 0.25 and rc.left = 400, column 3 falls at 100.25: taps 100 and 101,
    // fx = 64.
    const float sx = std::max(0.0f, static_cast<float>(rc.left + i) * ratio - 0.5f);
    Tap& t = taps[i];
    t.x0 = static_cast<int>(std::min(static_cast<float>(lw - 1), sx));
    t.x1 = static_cast<int>(std::min(static_cast<float>(lw - 1), sx + 1.0f));
    t.fx = static_cast<int>((sx - static_cast<float>(t.x0)) * 256.0f);
  }
  return EachRow(th, [&](int j) {
    const float sy = std::max(0.0f, static_cast<float>(rc.top + j) * ratio - 0.5f);
    const int y0 = static_cast<int>(std::min(static_cast<float>(lh - 1), sy));
    const int y1 = static_cast<int>(std::min(static_cast<float>(lh - 1), sy + 1.0f));
    const int fy = static_cast<int>((sy - static_cast<float>(y0)) * 256.0f);
    const PIXEL* r0 = low.pBuffer + static_cast<ptrdiff_t>(y0) * lw;
    const PIXEL* r1 = low.pBuffer + static_cast<ptrdiff_t>(y1) * lw;
    for (int i = 0; i < tw; ++i) {
      const Tap& t = taps[i];
      const int a = t.fx * r0[t.x1] + (256 - t.fx) * r0[t.x0];
      const int b = t.fx * r1[t.x1] + (256 - t.fx) * r1[t.x0];
      put(i, j, static_cast<int>((static_cast<int64_t>(256 - fy) * a + static_cast<int64_t>(fy) * b) / 65536));
    }
  });
}

}  // namespace

// Puts the sky map into the fourth channel of the gamma tile, which CvtLinear2Gamma leaves
// unwritten and ReduceSkyArtifact later reads beside the colours.
HRESULT CDehaze::GetSkyMask(tagPixelBuffer& dst, const tagPixelBuffer& low, tagVxRECT rc, float ratio) {
  _ChkPtrRtn_(dst.pBuffer);
  _ChkPtrRtn_(low.pBuffer);
  const HRESULT hr = Upsample(low, dst.nWidth, dst.nHeight, rc, ratio, [&](int i, int j, int v) {
    dst.pBuffer[static_cast<ptrdiff_t>(j) * dst.nStride + static_cast<ptrdiff_t>(i) * dst.nChannelNumber + 3] =
        static_cast<PIXEL>(v);
  });
  if (hr < 0) return finishing::Failed(hr);
  Dump(dst, "sky", ROMMRGB_SPACE, 3, Folder());
  return S_OK;
}

// Writes the transmission as a packed single channel: rows lie nWidth apart, not nStride.
HRESULT CDehaze::GetDehazeMask(tagPixelBuffer& dst, const tagPixelBuffer& low, tagVxRECT rc, float ratio) {
  _ChkPtrRtn_(dst.pBuffer);
  _ChkPtrRtn_(low.pBuffer);
  const HRESULT hr = Upsample(low, dst.nWidth, dst.nHeight, rc, ratio, [&](int i, int j, int v) {
    dst.pBuffer[static_cast<size_t>(j) * dst.nWidth + i] = static_cast<PIXEL>(v);
  });
  if (hr < 0) return finishing::Failed(hr);
  Dump(dst, "trans", ROMMRGB_SPACE, 0, Folder());
  return S_OK;
}

HRESULT CDehaze::RefineDehazeMask(tagPixelBuffer& mask, const tagPixelBuffer& guide, int nRadius) {
  const HRESULT hr = GuidedImageFilter::Feather(mask, guide, nRadius, 0.00025f);
  if (hr < 0) return finishing::Failed(hr);
  Dump(mask, "refTrans_info", ROMMRGB_SPACE, 0, Folder());
  return S_OK;
}

// The radius is cut to an integer, so a blur radius below 143 gives 1 or less and the mask stays
// unsmoothed: 142 * 0.014 is 1.988, 200 * 0.014 gives 2.
HRESULT CDehaze::RefineDehazeMask(tagPixelBuffer& mask, int nRadius) {
  const HRESULT hr = GuidedImageFilter::Smooth(mask, static_cast<int>(static_cast<float>(nRadius) * 0.014f), 0.01f);
  if (hr < 0) return finishing::Failed(hr);
  Dump(mask, "blurRefTrans", ROMMRGB_SPACE, 0, Folder());
  return S_OK;
}

// Solves the haze model for the scene: J = A + (g - A) / t. With a light of 60000, a sample of
// 50000 and half transmission, the result is 40000. All values are on the gamma scale, and the
// fourth channel of dst is not written.
HRESULT CDehaze::ComputeDehazeResult(tagPixelBuffer& dst, const tagPixelBuffer& gamma, const tagPixelBuffer& mask,
                                     const unsigned short* atm_light) {
  // The vector row assumes four elements a pixel in both pictures; other layouts take the plain
  // loop.
  const bool vector = RetouchModuleInfo::UseSSE41() && gamma.nChannelNumber == 4 && dst.nChannelNumber == 4;
  float A[3];
  for (int c = 0; c < 3; ++c) A[c] = static_cast<float>(atm_light[c]);
  return EachRow(dst.nHeight, [&](int y) {
    const PIXEL* g = gamma.pBuffer + static_cast<ptrdiff_t>(y) * gamma.nStride;
    PIXEL* d = dst.pBuffer + static_cast<ptrdiff_t>(y) * dst.nStride;
    if (vector) {
      dehazerows::RecoverSSE41(g, mask.pBuffer + static_cast<size_t>(y) * mask.nWidth, d, dst.nWidth, A);
      return;
    }
    for (int x = 0; x < dst.nWidth; ++x, g += gamma.nChannelNumber, d += dst.nChannelNumber) {
      // A transmission of 0 is taken as 1 of 65535: the quotient stays finite.
      const float t = static_cast<float>(std::max<int>(mask.pBuffer[static_cast<size_t>(y) * mask.nWidth + x], 1)) /
                      65535.0f;
      for (int c = 0; c < 3; ++c) {
        const float A = static_cast<float>(atm_light[c]);
        const float J = A + (static_cast<float>(g[c]) - A) / t;
        d[c] = static_cast<PIXEL>(std::clamp(J, 0.0f, 65535.0f));
      }
    }
  });
}

// The enhanced result: the S-curve, then the base (the self-guided filter
// of the curved picture) raised and the detail above it amplified. The
// filter hands each curved sample and its base to the blend at once.
HRESULT CDehaze::EnhanceDehazeResult(tagPixelBuffer& buf, int nRadius) {
  const int nc = buf.nChannelNumber;
  HRESULT hr = EachRow(buf.nHeight, [&](int y) {
    PIXEL* p = buf.pBuffer + static_cast<ptrdiff_t>(y) * buf.nStride;
    // The curve is applied in place and before the filter, so base and detail are both taken from
    // the curved picture. The table is not tested here; PrepareTask has done so.
    for (int x = 0; x < buf.nWidth; ++x, p += nc)
      for (int c = 0; c < 3; ++c) p[c] = m_pnEnhanceTable[p[c]];
  });
  if (hr < 0) return finishing::Failed(hr);
  const BaseDetailBlend blend{m_fBaseGain, m_fDetailGain};
  bool ran = false;
  hr = SmoothWith(buf, static_cast<int>(m_fBaseRadiusRatio * static_cast<float>(nRadius)), 0.005f, blend, ran);
  if (hr < 0) return finishing::Failed(hr);
  // The blend must still run when the filter did not. The detail term is then zero and each sample
  // is just multiplied by the base gain; without this, small radii would lose the brightening.
  if (!ran) {
    // Unfiltered, every sample is its own base.
    hr = EachRow(buf.nHeight, [&](int y) {
      PIXEL* p = buf.pBuffer + static_cast<ptrdiff_t>(y) * buf.nStride;
      for (int x = 0; x < buf.nWidth; ++x, p += nc)
        for (int c = 0; c < 3; ++c) p[c] = blend(p[c], p[c]);
    });
    if (hr < 0) return finishing::Failed(hr);
  }
  return S_OK;
}

// The sky's flat regions take the blurred difference to the gamma picture;
// one channel at a time, through one plane of differences.
HRESULT CDehaze::ReduceSkyArtifact(tagPixelBuffer& result, const tagPixelBuffer& gamma, int nRadius) {
  const int w = result.nWidth, h = result.nHeight;
  // The differences run from -65535 to 65535, so they need a signed plane wider than 16 bits.
  std::unique_ptr<int[]> D(new (std::nothrow) int[std::max<size_t>(static_cast<size_t>(w) * h, 1)]);
  if (!D) return finishing::NoMemory();
  tagPixelBuffer bD;
  bD.pBuffer = reinterpret_cast<PIXEL*>(D.get());
  bD.nWidth = w;
  bD.nHeight = h;
  bD.nChannelNumber = 1;
  bD.nStride = w;
  // A radius below 4 gives 0, which the box blur declines. The differences then stay unblurred,
  // and the formula below returns the result's own sample.
  const int r = static_cast<int>(static_cast<float>(nRadius) * 0.25f);
  const bool vector = RetouchModuleInfo::UseSSE41() && gamma.nChannelNumber == 4 && result.nChannelNumber == 4;
  // A channel's differences are taken before that channel is overwritten with linear values, while
  // the channels still to come remain on the gamma scale.
  for (int c = 0; c < 3; ++c) {
    HRESULT hr = EachRow(h, [&](int y) {
      const PIXEL* g = gamma.pBuffer + static_cast<ptrdiff_t>(y) * gamma.nStride + c;
      const PIXEL* rr = result.pBuffer + static_cast<ptrdiff_t>(y) * result.nStride + c;
      int* d = D.get() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x)
        d[x] = static_cast<int>(g[x * gamma.nChannelNumber]) - rr[x * result.nChannelNumber];
    });
    if (hr >= 0) hr = BoxBlur().Run<int>(bD, r);
    if (hr < 0) return finishing::Failed(hr);
    hr = EachRow(h, [&](int y) {
      const PIXEL* g = gamma.pBuffer + static_cast<ptrdiff_t>(y) * gamma.nStride;
      PIXEL* rr = result.pBuffer + static_cast<ptrdiff_t>(y) * result.nStride;
      const int* d = D.get() + static_cast<size_t>(y) * w;
      if (vector) {
        dehazerows::CleanupSSE41(g, d, rr, w, c, m_pnLinearTable);
        return;
      }
      for (int x = 0; x < w; ++x) {
        const PIXEL* gp = g + x * gamma.nChannelNumber;
        PIXEL* rp = rr + x * result.nChannelNumber;
        // s is high in textured areas, which keep more of their own difference. The cap of 0.75
        // leaves at least a quarter to the blurred one.
        const float s = std::min(static_cast<float>(gp[3]) / 65535.0f, 0.75f);
        const float G = static_cast<float>(gp[c]);
        const float Db = static_cast<float>(d[x]);
        // With G = 40000, a result of 30000, a blurred difference of 8000 and s = 0.25, the
        // difference used is 6000 + 2500 = 8500, so v is 31500.
        const float v = G - (Db * (1.0f - s) + (G - static_cast<float>(rp[c])) * s);
        // This lookup takes the tile from the gamma to the linear scale, the one ProcessTask mixes
        // on, so it has to be the last step on the colours.
        rp[c] = m_pnLinearTable[ClampTo16Bits(v)];
      }
    });
    if (hr < 0) return finishing::Failed(hr);
  }
  Dump(result, "dehazeResult", sRGB64_SPACE, 4, Folder());
  return S_OK;
}

// Squares the transmission in place, so hazy areas weigh still less: half, 32768, becomes a
// quarter, 16384. Running it twice on one mask would square it again.
HRESULT CDehaze::GetEnhazeMask(tagPixelBuffer& mask) {
  const HRESULT hr = EachRow(mask.nHeight, [&](int y) {
    PIXEL* p = mask.pBuffer + static_cast<size_t>(y) * mask.nWidth;
    for (int x = 0; x < mask.nWidth; ++x) {
      const float m = static_cast<float>(p[x]) / 65535.0f;
      p[x] = static_cast<PIXEL>(m * m * 65535.0f);
    }
  });
  if (hr < 0) return finishing::Failed(hr);
  Dump(mask, "enhazeTrans", ROMMRGB_SPACE, 0, Folder());
  return S_OK;
}

namespace {

// StretchWhole and StretchChunk cast the untyped source back, so each must be paired with the
// source type it names. The two GenerateEffectData forms make that pairing.
HRESULT StretchWhole(const void* pSrc, tagBufferData& dst) {
  return CImageStretch().StretchImage(*static_cast<const tagBufferData*>(pSrc), dst, Vx_STRETCH_IPP_SUPER);
}

HRESULT StretchChunk(const void* pSrc, tagBufferData& dst) {
  return CImageStretch().StretchImage(*static_cast<const tagBufferDataChunk*>(pSrc), dst, Vx_STRETCH_IPP_SUPER);
}

}  // namespace

HRESULT CDehaze::GenerateEffectData(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data,
                                    const tagBufferData& src) {
  return Analyse(p_setting, p_effect_data, src.nWidth, src.nHeight, src.ePixelFormat, StretchWhole, &src);
}

HRESULT CDehaze::GenerateEffectData(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data,
                                    const tagBufferDataChunk& src) {
  return Analyse(p_setting, p_effect_data, src.nWidth, src.nHeight, src.ePixelFormat, StretchChunk, &src);
}

// Runs the whole estimate on a reduced copy and stores it in p_effect_data, which must be a
// CDehazeData. The masks there are replaced after all steps have succeeded, so a failed run leaves
// the earlier ones in place.
HRESULT CDehaze::Analyse(CBaseEffectSetting* p_setting, CBaseEffectData* p_effect_data, int W, int H,
                         PIXEL_FORMAT eFormat, HRESULT (*stretch)(const void*, tagBufferData&), const void* pSrc) {
  _ChkPtrRtn_(p_setting);
  _ChkPtrRtn_(p_effect_data);
  if (!HasTables()) return E_OUTOFMEMORY;
  // An empty source would divide the analysis size by zero.
  if (W <= 0 || H <= 0) return E_INVALIDARG;
  auto* data = static_cast<CDehazeData*>(p_effect_data);
  const int w = AnalysisWidth(W);
  // A source far wider than tall would give no analysis row: the light
  // would then be a mean over no pixels (0 / 0).
  const int h = std::max(1, static_cast<int>(H * (static_cast<double>(w) / W)));

  std::vector<BYTE> small;
  tagBufferData reduced;
  {
    finishing::StepTimer t(L"[Dehaze] 0. StretchImage");
    // The reduced copy keeps the source's pixel format.
    const bool b8 = eFormat == PIXEL_ARGB32;
    const int nBytes = b8 ? 4 : 8;
    if (!Allocate(small, static_cast<size_t>(w) * h * nBytes)) return finishing::NoMemory();
    // reduced borrows the vector's memory, so small has to live until the gamma picture has been
    // made from it.
    reduced.pBuffer = small.data();
    reduced.nWidth = w;
    reduced.nHeight = h;
    reduced.nStride = w * nBytes;
    reduced.nColorDepth = b8 ? 8 : 16;
    reduced.nChannelBoundary = b8 ? 255 : 65535;
    reduced.ePixelFormat = eFormat;
    const HRESULT hr = stretch(pSrc, reduced);
    if (hr < 0) return finishing::Failed(hr);
  }
  tagPixelBuffer gamma, trans, sky;
  auto cleanup = [&] {
    finishing::FreeBuffer(gamma);
    finishing::FreeBuffer(trans);
    finishing::FreeBuffer(sky);
  };
  for (tagPixelBuffer* b : {&gamma, &trans, &sky}) {
    finishing::StepTimer t(L"[Dehaze] 1. CreateBuf");
    *b = finishing::NewBuffer(w, h, b == &gamma ? 4 : 1);
    if (!b->pBuffer) {
      cleanup();
      return finishing::NoMemory();
    }
  }
  unsigned short light[3], lightMax[3];
  HRESULT hr = S_OK;
  finishing::Step(hr, L"[Dehaze] 2. CvtLinear2Gamma", [&] { return CvtLinear2Gamma(gamma, reduced); });
  if (hr >= 0) Dump(gamma, "info", ROMMRGB_SPACE, 4, Folder());
  finishing::Step(hr, L"[Dehaze] 3. GetAtmosphericLight", [&] { return GetAtmosphericLight(light, lightMax, gamma); });
  // A fifth of the shorter side plus one: 1500 x 1000 gives 201. The sky map and the mask
  // refinement share this radius.
  const int R = static_cast<int>(static_cast<float>(std::min(w, h)) * 0.2f + 1.0f);
  finishing::Step(hr, L"[Dehaze] 4. GetSkyMask", [&] { return GetSkyMask(sky, gamma, R); });
  // The sky map must be ready by now, as it limits how low the transmission may go. The gamma
  // picture is still needed as the guide of the next step.
  finishing::Step(hr, L"[Dehaze] 5. GetHazeMask", [&] { return GetDehazeMask(trans, sky, gamma, lightMax); });
  finishing::Step(hr, L"[Dehaze] 6. RefineHazeMask", [&] { return RefineDehazeMask(trans, gamma, R); });
  if (hr < 0) {
    cleanup();
    return finishing::Failed(hr);
  }
  finishing::FreeBuffer(gamma);
  // The data may hold masks of an earlier run. They are freed before the new pointers replace
  // them, and from then on CDehazeData owns trans and sky, so cleanup must not run after this.
  std::free(data->haze_mask.pBuffer);
  std::free(data->sky_mask.pBuffer);
  data->haze_mask = trans;
  data->sky_mask = sky;
  for (int c = 0; c < 3; ++c) {
    data->atm_light[c] = light[c];
    data->atm_light_max[c] = lightMax[c];
  }
  // Multiplying a source position by this ratio gives its place in the masks: 0.25 for a width of
  // 6000 reduced to 1500. The tiles use it for both axes.
  data->scale_ratio = static_cast<float>(static_cast<double>(w) / W);
  return S_OK;
}

namespace {

// A tile step logs its time only when it succeeds; a failed one ends the
// preparation, whose " Error" line is then the last.
template <class F>
void TileStep(HRESULT& hr, const wchar_t* label, F f) {
  // After a failure the remaining steps are skipped and hr keeps the first error code.
  if (hr < 0) return;
  finishing::StepTimer t(label);
  hr = f();
  if (hr < 0) t.Dismiss();
}

}  // namespace

// haze_mask and sky_mask are the reduced maps from Analyse; hazeMask and dehazeBuf are this tile's
// outputs. curROI places the tile in the full picture, and ratio leads from there to the maps.
HRESULT CDehaze::PrepareTask(tagPixelBuffer& dehazeBuf, tagPixelBuffer& hazeMask, const tagPixelBuffer& haze_mask,
                             const tagPixelBuffer& sky_mask, const tagPixelBuffer& pixelBufferIn,
                             const unsigned short* atm_light, const unsigned short* atm_light_max, int blur_radius,
                             tagVxRECT curROI, float ratio) {
  if (!HasTables()) return E_OUTOFMEMORY;
  // The steps read the input and write both tile buffers through these.
  _ChkPtrRtn_(pixelBufferIn.pBuffer);
  _ChkPtrRtn_(dehazeBuf.pBuffer);
  _ChkPtrRtn_(hazeMask.pBuffer);
  tagPixelBuffer dst;
  {
    finishing::StepTimer t(L"[Dehaze] 0. CreateBuf");
    // Four channels, because the fourth carries the tile's sky map beside the gamma colours.
    dst = finishing::NewBuffer(pixelBufferIn.nWidth, pixelBufferIn.nHeight, 4);
    if (!dst.pBuffer) {
      t.Dismiss();
      return finishing::NoMemory();
    }
  }
  HRESULT hr = S_OK;
  TileStep(hr, L"[Dehaze] 1. CvtLinear2Gamma", [&] { return CvtLinear2Gamma(dst, pixelBufferIn); });
  TileStep(hr, L"[Dehaze] 2. GetSkyMask", [&] { return GetSkyMask(dst, sky_mask, curROI, ratio); });
  TileStep(hr, L"[Dehaze] 3. GetHazeMask", [&] { return GetDehazeMask(hazeMask, haze_mask, curROI, ratio); });
  TileStep(hr, L"[Dehaze] 4. RefineHazeMask", [&] { return RefineDehazeMask(hazeMask, blur_radius); });
  // The recovery needs the plain transmission, so it must come before step 8 squares the mask.
  TileStep(hr, L"[Dehaze] 5. ComputeDehazeResult",
                  [&] { return ComputeDehazeResult(dehazeBuf, dst, hazeMask, atm_light); });
  TileStep(hr, L"[Dehaze] 6. EnhanceImage", [&] { return EnhanceDehazeResult(dehazeBuf, blur_radius); });
  // Compares the enhanced tile with the untouched gamma tile, so dst must live until here. It also
  // returns dehazeBuf to the linear scale.
  TileStep(hr, L"[Dehaze] 7. RefineSkyRegion", [&] { return ReduceSkyArtifact(dehazeBuf, dst, blur_radius); });
  TileStep(hr, L"[Dehaze] 8. GetEnhazeMask", [&] { return GetEnhazeMask(hazeMask); });
  // Reached on success and failure alike, since a failed step does not return early.
  finishing::FreeBuffer(dst);
  return hr < 0 ? finishing::Failed(hr) : S_OK;
}

// A positive amount mixes the source with the dehazed tile; a negative one adds haze by drawing
// samples towards the light colour, weighted by the squared transmission. Three channels are
// written, and a fourth in the output is left as it was.
HRESULT CDehaze::ProcessTask(tagPixelBuffer& pixelBufferOut, const tagPixelBuffer& pixelBufferIn,
                             const tagPixelBuffer& dehazeBuf, const tagPixelBuffer& hazeMask,
                             const CDehazeSetting& setting, const unsigned short* atm_light) {
  const tagPixelBuffer& src_buf = pixelBufferIn;
  const tagPixelBuffer& dst_buf = pixelBufferOut;
  const tagPixelBuffer& dehaze_buf = dehazeBuf;
  const tagPixelBuffer& haze_mask = hazeMask;
  _ChkPtrRtn_(src_buf.pBuffer);
  _ChkPtrRtn_(dst_buf.pBuffer);
  _ChkPtrRtn_(dehaze_buf.pBuffer);
  _ChkPtrRtn_(haze_mask.pBuffer);
  if (!HasTables()) return E_OUTOFMEMORY;
  const float a = setting.fAmount;
  // With an amount of 0 nothing is written, so the output keeps whatever it held.
  if (a == 0.0f) return S_OK;
  const int w = src_buf.nWidth, h = src_buf.nHeight;
  const float k = -a / 100.0f;
  const float m = 0.9f - 0.3f * k;
  // The two pieces meet at an amount of -50, where both give 0.75; the strength rises faster
  // before that point and reaches 1 at -100.
  const float ks = a > -50.0f ? 1.5f * k : 0.5f * k + 0.5f;
  float Ag[3];
  for (int c = 0; c < 3; ++c) Ag[c] = static_cast<float>(m_pnGammaTable[atm_light[c]]);
  return EachRow(h, [&](int y) {
    const PIXEL* s = src_buf.pBuffer + static_cast<ptrdiff_t>(y) * src_buf.nStride;
    const PIXEL* d = dehaze_buf.pBuffer + static_cast<ptrdiff_t>(y) * dehaze_buf.nStride;
    PIXEL* o = pixelBufferOut.pBuffer + static_cast<ptrdiff_t>(y) * pixelBufferOut.nStride;
    for (int x = 0; x < w; ++x) {
      const PIXEL* sp = s + x * src_buf.nChannelNumber;
      const PIXEL* dp = d + x * dehaze_buf.nChannelNumber;
      PIXEL* op = o + x * pixelBufferOut.nChannelNumber;
      // A straight mix on the linear scale: at amount 50, 40000 and 30000 give 35000.
      if (a > 0.0f) {
        const float f = a / 100.0f;
        for (int c = 0; c < 3; ++c)
          op[c] = static_cast<PIXEL>(static_cast<float>(sp[c]) * (1.0f - f) + static_cast<float>(dp[c]) * f);
      } else {
        // Less light passing through means a smaller weight for the pixel and more of the light
        // colour. At amount -50, m is 0.75, so a mask value of 32768 gives a weight of about
        // 0.375.
        const float wgt = static_cast<float>(haze_mask.pBuffer[static_cast<size_t>(y) * haze_mask.nWidth + x]) * m /
                          65535.0f;
        for (int c = 0; c < 3; ++c) {
          // The mix with the light is made on the gamma scale, then taken back through the linear
          // table. A light of 60000 and a gamma sample of 40000 at weight 0.375 give 37500 + 15000
          // = 52500.
          const int v = static_cast<int>(Ag[c] * (1.0f - wgt) + static_cast<float>(m_pnGammaTable[sp[c]]) * wgt);
          // An amount past -100 gives a weight outside 0 ... 1: v would
          // index past the table.
          op[c] = static_cast<PIXEL>(static_cast<float>(sp[c]) * (1.0f - ks) +
                                     static_cast<float>(m_pnLinearTable[std::clamp(v, 0, 65535)]) * ks);
        }
      }
    }
  });
}
