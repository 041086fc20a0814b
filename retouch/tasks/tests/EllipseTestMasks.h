// Ellipse masks for the masked processors' render tests: a value of the
// image position alone, so that a block's mask is the whole image's mask
// cut at the block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "kit/PipelineKit.h"
#include "PatternEllipseMaker.h"

namespace pipelinekit {

// The 12-bit value of mask 1 or 2 at (x, y).
inline int MaskValueAt(int nMaskID, int x, int y) {
  return nMaskID == 1 ? (x * 37 + y * 91) % 4096 : std::min(4095, (x * x + 2 * y * y) % 5000);
}

// The two masks of MaskValueAt.
class TestEllipseMaker : public PatternEllipseMaker {
 public:
  TestEllipseMaker() : PatternEllipseMaker(&MaskValueAt) {}
};

// The whole image's masks of the two identifiers.
struct WholeMasks {
  WholeMasks(int width, int height) : w(width), h(height) {
    for (int id : {1, 2}) {
      data[id - 1].resize(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) data[id - 1][static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(MaskValueAt(id, x, y));
      masks[id - 1].pBuffer = reinterpret_cast<BYTE*>(data[id - 1].data());
      masks[id - 1].nWidth = w, masks[id - 1].nHeight = h, masks[id - 1].nStride = 2 * w;
      masks[id - 1].nChannelBoundary = 4095, masks[id - 1].ePixelFormat = PIXEL_GRAY16;
    }
  }
  int w, h;
  std::vector<uint16_t> data[2];
  tagBufferData masks[2];
};

// A render's preparation that hands the maker to every task's processor.
inline std::function<void(CTestImage&, const TaskInfoList&)> WithEllipseMaker(TestEllipseMaker& maker) {
  return [&maker](CTestImage& image, const TaskInfoList& list) {
    for (const auto& t : list) {
      CBaseTaskProcessor* processor = nullptr;
      if (image.GetTaskProcesor(t, &processor) >= 0 && processor) processor->SetEllipseMaker(&maker);
    }
  };
}

}  // namespace pipelinekit
