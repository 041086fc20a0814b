// The merge rules over one record, for 8-bit (unsigned char) and 16-bit
// (unsigned short) channels. Pixel (x, y) of a buffer lies at
// pBuffer + y * nStride + x * nChannelNumber channels, in both buffers
// alike; channel 3 is alpha.
#pragma once

#include <cstdint>

#include "layer/base/DorvikDebug.h"
#include "layer/edit/MergeTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace merge_kernels {

// The row step is added before the cast, so nStride counts bytes while x counts whole pixels of T
// channels. The 64-bit y keeps that product out of int range trouble on large buffers.
template <class T>
inline T* PixelAt(const BufferData& b, int64_t x, int64_t y) {
  return reinterpret_cast<T*>(b.pBuffer + y * b.nStride) + x * b.nChannelNumber;
}

template <class T>
inline void SetColour(T* d, const Color& c) {
  d[0] = static_cast<T>(c.B);
  d[1] = static_cast<T>(c.G);
  d[2] = static_cast<T>(c.R);
}

// Calls rule(s, d) for every pixel of r, rows top to bottom.
template <class T, class Rule>
inline void ForEachPixel(const BufferData& in, const BufferData& out, const Rect& r, Rule rule) {
  for (int64_t y = r.top; y < r.bottom; ++y) {
    const T* s = PixelAt<T>(in, r.left, y);
    T* d = PixelAt<T>(out, r.left, y);
    for (int64_t x = r.left; x < r.right; ++x, s += in.nChannelNumber, d += out.nChannelNumber) rule(s, d);
  }
}

// Right and bottom are exclusive, so an empty rectangle holds no point; an intersect with an empty
// shape therefore clears the alpha of its whole region.
inline bool Inside(const Rect& r, int64_t x, int64_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace merge_kernels

// The outcome leaves only through *result. MERGE_INTERSECT walks bufOut.rectROI and the other
// types walk rectBlock, so a caller that splits the work must narrow both.
template <class T>
void CMergeTool::Process_Merge(void* task, int* result) {
  using namespace merge_kernels;
  const MERGE_PARAM* p = static_cast<const MERGE_PARAM*>(task);
  if (!p || !p->pTool || p->bufIn.nChannelNumber < 4 || p->bufOut.nChannelNumber < 4) {
    *result = E_INVALIDARG;
    return;
  }
  const BufferData& in = p->bufIn;
  const BufferData& out = p->bufOut;
  const int64_t boundary = in.nChannelBoundary;
  const Color c = p->crShape;
  switch (p->nMergeType) {
    case MERGE_ADD:
      ForEachPixel<T>(in, out, p->rectBlock, [&](const T* s, T* d) {
        // A target already at the boundary keeps its colour too. Otherwise any nonzero source
        // alpha recolours the pixel and the larger alpha stays: 100 under 180 becomes 180, 180
        // under 100 stays 180.
        if (d[3] != boundary && s[3] != 0) {
          SetColour(d, c);
          if (s[3] > d[3]) d[3] = s[3];
        }
      });
      break;
    case MERGE_SUBSTRACT:
      ForEachPixel<T>(in, out, p->rectBlock, [&](const T* s, T* d) {
        // The comparison stops the difference from wrapping in T: 200 less 80 leaves 120, but 80
        // less 200 gives 0, not 136.
        if (d[3] != 0 && s[3] != 0) d[3] = d[3] > s[3] ? static_cast<T>(d[3] - s[3]) : T(0);
      });
      break;
    case MERGE_INTERSECT: {
      // The region is walked, not the block, because target pixels outside the shape must lose
      // their alpha. The shape tested is the whole one, even in a strip.
      const Rect& roi = out.rectROI;
      const Rect& shape = p->rectShape;
      for (int64_t y = roi.top; y < roi.bottom; ++y) {
        const T* s = PixelAt<T>(in, roi.left, y);
        T* d = PixelAt<T>(out, roi.left, y);
        for (int64_t x = roi.left; x < roi.right; ++x, s += in.nChannelNumber, d += out.nChannelNumber) {
          if (!Inside(shape, x, y)) {
            d[3] = 0;
          } else if (d[3] != 0) {
            // With a boundary of 255, alphas 200 and 100 leave 45, while 100 and 100 sum to -55
            // and are held at 0.
            const int64_t a = s[3] == 0 ? 0 : int64_t(d[3]) + s[3] - boundary;
            d[3] = static_cast<T>(a > 0 ? a : 0);
          }
        }
      }
      break;
    }
    case MERGE_EXCLUDE:
      ForEachPixel<T>(in, out, p->rectBlock, [&](const T* s, T* d) {
        if (s[3] == 0) return;
        if (d[3] != 0) {
          // Where both are present the target keeps its colour and takes the absolute difference,
          // so equal alphas cancel to 0.
          d[3] = static_cast<T>(d[3] > s[3] ? d[3] - s[3] : s[3] - d[3]);
        } else {
          SetColour(d, c);
          d[3] = s[3];
        }
      });
      break;
    case MERGE_OVERWRITE:
      ForEachPixel<T>(in, out, p->rectBlock, [&](const T* s, T* d) {
        if (s[3] == 0) return;
        SetColour(d, c);
        d[3] = s[3];
      });
      break;
    default:
      DebugMsg("MergeMode(%d) is not supported!!!", p->nMergeType);
      *result = E_NOTIMPL;
      return;
  }
  *result = S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
