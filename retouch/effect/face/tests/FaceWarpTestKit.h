// What the face warps' tests share: a smooth 16-bit BGRA picture and the
// ways the stripe and SSE4.1 routines can be chosen.
#pragma once

#include <cstdint>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "kit/TestSwitches.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace facewarptest {

// A smooth picture, so that sampling differences stay small, with an alpha
// that tells pixels apart.
struct Image {
  int w, h;
  std::vector<PIXEL> px;
  Image(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        PIXEL* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<PIXEL>(300 * x + 200 * y);
        p[1] = static_cast<PIXEL>(40000 - 250 * x);
        p[2] = static_cast<PIXEL>(1000 + 500 * y);
        p[3] = static_cast<PIXEL>(x * 100 + y);
      }
  }
  tagPixelBuffer Buffer() {
    tagPixelBuffer b;
    b.pBuffer = px.data();
    b.nWidth = w;
    b.nHeight = h;
    b.nStride = w * 4;
    b.nChannelNumber = 4;
    return b;
  }
  const PIXEL* at(int64_t x, int64_t y) const {
    return &px[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 4];
  }
};

// Runs a body under every way the routines can be chosen.
struct Way {
  bool bStripes;
  bool bSSE;
  int nThreads;
};
const Way kWays[] = {{false, false, 0}, {true, false, 1}, {true, false, 2}, {true, false, 0},
                     {true, true, 1},   {true, true, 3},  {false, true, 0}};

template <class F>
void WithWay(const Way& way, F body) {
  pipelinekit::ScopedSwitches restore;
  const int nSSE = RetouchModuleInfo::s_nSSEVersion;
  RetouchModuleInfo::s_bEnableSBMT = way.bStripes;
  RetouchModuleInfo::s_nSSEVersion = way.bSSE ? 5 : 0;
  pipelinekit::SetPoolThreads(way.nThreads);
  body();
  RetouchModuleInfo::s_nSSEVersion = nSSE;
}

}  // namespace facewarptest
