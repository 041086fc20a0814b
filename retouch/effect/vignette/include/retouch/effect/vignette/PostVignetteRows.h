// The pixel walk of the post-crop vignette over output buffers: whole or
// chunked, 16-bit BGRA or 8-bit of 3 or 4 bytes. Pixels of weight 0 are
// copied; the others go through the blend with their weight in 0..1.
#pragma once

#include <cstring>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/effect/StripeJob.h"
#include "retouch/effect/vignette/Vignette.h"
#include "retouch/exec/ColorTransform.h"

struct PostRows {
  BYTE* const* ppRows = nullptr;
  BYTE* pBase = nullptr;
  int nStride = 0;  // bytes
  int nWidth = 0;
  int nHeight = 0;
  bool b16 = false;
  int nBytesPerPixel = 4;
  COLOR_SPACE eColorSpace = sRGB_SPACE;
  int nBoundary = 255;
  BYTE* Row(int y) const { return ppRows ? ppRows[y] : pBase + static_cast<size_t>(y) * nStride; }
};

inline int EightBitPixelBytes(PIXEL_FORMAT format) { return format != PIXEL_RGB24 ? 4 : 3; }

inline PostRows PostRowsOf(const tagPixelBuffer& b) {
  PostRows r;
  r.pBase = reinterpret_cast<BYTE*>(b.pBuffer);
  r.nStride = b.nStride * static_cast<int>(sizeof(PIXEL));
  r.nWidth = b.nWidth, r.nHeight = b.nHeight;
  r.b16 = true, r.nBytesPerPixel = 4 * sizeof(PIXEL);
  r.eColorSpace = b.eColorSpace, r.nBoundary = b.nChannelBoundary;
  return r;
}

template <class TBuffer>
PostRows PostRowsOfBytes(const TBuffer& b, bool b16) {
  PostRows r;
  r.nStride = b.nStride;
  r.nWidth = b.nWidth, r.nHeight = b.nHeight;
  r.b16 = b16;
  r.nBytesPerPixel = b16 ? 4 * static_cast<int>(sizeof(PIXEL)) : EightBitPixelBytes(b.ePixelFormat);
  r.eColorSpace = b.eColorSpace, r.nBoundary = b.nChannelBoundary;
  return r;
}

inline PostRows PostRowsOf(const tagBufferData& b, bool b16) {
  PostRows r = PostRowsOfBytes(b, b16);
  r.pBase = b.pBuffer;
  return r;
}

inline PostRows PostRowsOf(const tagBufferDataChunk& b, bool b16) {
  PostRows r = PostRowsOfBytes(b, b16);
  r.ppRows = b.ppBuffer;
  return r;
}

// Whether the weight mask and the target cover the source, in one layout.
inline bool PostRowsFit(const PostRows& src, const tagPixelBuffer& mask, const PostRows& dst) {
  return mask.nWidth >= src.nWidth && mask.nHeight >= src.nHeight && dst.nWidth >= src.nWidth &&
         dst.nHeight >= src.nHeight && src.b16 == dst.b16;
}

// fn(source BGR, result BGR, weight, source rows) for every pixel of weight
// above 0 in columns [nFirst, nEnd) of every row.
template <class Fn>
HRESULT RunPostColumns(const PostRows& src, const tagPixelBuffer& mask, const PostRows& dst, const Fn& fn,
                       int nFirst, int nEnd) {
  for (int y = 0; y < src.nHeight; ++y) {
    const BYTE* s = src.Row(y);
    BYTE* d = dst.Row(y);
    if (!s || !d) return E_POINTER;
    s += static_cast<size_t>(nFirst) * src.nBytesPerPixel;
    d += static_cast<size_t>(nFirst) * dst.nBytesPerPixel;
    const unsigned short* w = mask.pBuffer + static_cast<size_t>(y) * mask.nStride;
    for (int x = nFirst; x < nEnd; ++x, s += src.nBytesPerPixel, d += dst.nBytesPerPixel) {
      PIXEL in[4] = {}, out[4] = {};
      if (src.b16) {
        std::memcpy(in, s, sizeof(in));
      } else {
        for (int c = 0; c < src.nBytesPerPixel; ++c) in[c] = s[c];
      }
      out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = in[3];
      if (w[x] > 0) fn(in, out, w[x] / static_cast<double>(kVignetteMaxWeight), src);
      if (src.b16) {
        std::memcpy(d, out, sizeof(out));
      } else {
        for (int c = 0; c < 3; ++c) d[c] = static_cast<BYTE>(out[c]);
        if (dst.nBytesPerPixel == 4 && src.nBytesPerPixel == 4) d[3] = s[3];
      }
    }
  }
  return S_OK;
}

// The whole walk on the calling thread. The weight mask and the target must
// cover the source.
template <class Fn>
HRESULT RunPostRows(const PostRows& src, const tagPixelBuffer& mask, const PostRows& dst, Fn fn) {
  if (!PostRowsFit(src, mask, dst)) return E_INVALIDARG;
  return RunPostColumns(src, mask, dst, fn, 0, src.nWidth);
}

// One column stripe of a chunk's walk: the rows, the mask and the blend,
// behind one pointer so that both generations of the effect share the job.
struct PostStripe {
  const PostRows* pSrc;
  const tagPixelBuffer* pMask;
  const PostRows* pDst;
  const void* pBlend;
  void (*pfnBlend)(const void* pBlend, const PIXEL* in, PIXEL* out, double m, const PostRows& rows);
};

class PostStripeWorker {
 public:
  HRESULT Stripe(const PIXEL*, PIXEL*, const PostStripe* p, const tagVxRECT& rcSrc, const tagVxRECT&, int, int, int,
                 int) const {
    auto blend = [p](const PIXEL* in, PIXEL* out, double m, const PostRows& rows) {
      p->pfnBlend(p->pBlend, in, out, m, rows);
    };
    return RunPostColumns(*p->pSrc, *p->pMask, *p->pDst, blend, static_cast<int>(rcSrc.left),
                          static_cast<int>(rcSrc.right));
  }
};

// The walk of a chunk: in column stripes on the calling thread's pool while
// the stripe switch is on (their rows are reached through the row table, so
// the stripes never meet), else on the calling thread. bPoolResult: the
// pool's result is the answer, else S_OK once the stripes ran.
template <class Fn>
HRESULT RunPostChunkRows(const PostRows& src, const tagPixelBuffer& mask, const PostRows& dst, Fn fn,
                         bool bPoolResult) {
  if (!PostRowsFit(src, mask, dst)) return E_INVALIDARG;
  return RunStripesOrInline(
      [&] {
        const PostStripe stripe{&src, &mask, &dst, &fn,
                                [](const void* pBlend, const PIXEL* in, PIXEL* out, double m, const PostRows& rows) {
                                  (*static_cast<const Fn*>(pBlend))(in, out, m, rows);
                                }};
        const PostStripeWorker worker;
        StripeJob<PostStripeWorker, PostStripe, true> job(&worker, &PostStripeWorker::Stripe, nullptr, nullptr, 0, 0,
                                                          1, 1, src.nWidth, src.nHeight, &stripe);
        const HRESULT hr = RunStripeJob(job);
        return bPoolResult ? hr : S_OK;
      },
      [&] { return RunPostColumns(src, mask, dst, fn, 0, src.nWidth); });
}

// A working-space blend of 16-bit ProPhoto triples, reached from sRGB of the
// buffer's element size and back.
template <class FBlend>
auto InWorkingSpace(FBlend blend) {
  return [blend](const PIXEL* in, PIXEL* out, double m, const PostRows& rows) {
    PIXEL p[3], q[3];
    if (rows.b16) {
      g_ColorTransform.FastPixelSRGB64toProPhotoRGB(in, p, 65535);
    } else {
      g_ColorTransform.FastSRGBtoProPhotoRGBPixel(in, p, 65535);
    }
    blend(p, q, m);
    if (rows.b16) {
      g_ColorTransform.FastPixelProPhotoRGBtoSRGB64(q, out);
    } else {
      g_ColorTransform.FastProPhotoRGBtoSRGBPixel(q, out);
    }
  };
}
