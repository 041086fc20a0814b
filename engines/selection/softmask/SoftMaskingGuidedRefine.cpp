// The guided filter's refinement of one run's matting inside a refinement
// area, which each form of the object draws from its own marks.
#include <algorithm>
#include <cmath>

#include "platform/ImagePrimitives.h"
#include "engutil/image/QvImage.h"
#include "selection/softmask/GuidedFilter.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

// Expects an area mask of workspace size with one byte per pixel. Every false return comes before
// the foreground is blended or the result copied into the alpha; PostProcessingOfMatting then
// marks the run as failed for memory and skips the hole filling.
bool SoftMasking::RefineAlphaByGuidedFilter(const QvImage* area) {
  const QvSize W = m_sizeWorkspace;
  QvImage* alpha = m_pWorkAlpha;
  if (!area || !alpha || !m_pWorkImage || !m_pWorkForeground) return false;
  QvImage* filtered = engutil::qvCreateImage(W, 8, 1);
  if (!filtered) return false;
  const IppiSize size{W.width, W.height};
  // Starting from a copy of the alpha means a pixel the filter does not write gives d = 0 below
  // and keeps its value.
  ippiCopy_8u_C1R(alpha->imageData, alpha->rowStride, filtered->imageData, filtered->rowStride, size);
  // Radius 5 at 1500 x 1500 and above, in proportion below, 2 at least.
  const float r = std::sqrt((float(W.width) / 1500.0f) * (float(W.height) / 1500.0f)) * 5.0f;
  MattingGuidedFilter filter;
  filter.m_nRadius = std::clamp(RoundHalfAway(r), 2, 5);
  filter.m_fEpsilon = 0.01f;
  filter.m_bExactGraySimulation = false;
  if (!filter.Process(alpha, m_pWorkImage, m_rectResultValid, filtered)) {
    engutil::qvReleaseImage(&filtered);
    return false;
  }
  const int channels = m_pWorkForeground->channels, imageChannels = m_pWorkImage->channels;
  const auto row = [](const QvImage* image, int y) {
    return image->imageData + size_t(y) * size_t(image->rowStride);
  };
  for (int y = 0; y < W.height; ++y) {
    const uint8_t* inArea = row(area, y);
    const uint8_t* fa = row(filtered, y);
    const uint8_t* a = row(alpha, y);
    uint8_t* fg = row(m_pWorkForeground, y);
    const uint8_t* im = row(m_pWorkImage, y);
    for (int x = 0; x < W.width; ++x) {
      if (inArea[x] != 255) continue;
      const float d = float(fa[x]) - float(a[x]);
      if (!(d > 0.0f)) continue;
      // A logistic step centred on an alpha rise of 60: a rise of 50 gives beta of about 0.007, 60
      // gives 0.5 and 70 about 0.993, so only strong rises pull the foreground to the picture's
      // colour.
      const float beta = 1.0f / (1.0f + std::exp((60.0f - d) * 0.5f));
      uint8_t* f = fg + size_t(x) * size_t(channels);
      const uint8_t* c = im + size_t(x) * size_t(imageChannels);
      for (int ch = 0; ch < 3; ++ch)
        f[ch] = uint8_t(std::clamp(RoundHalfAway(float(f[ch]) * (1.0f - beta) + float(c[ch]) * beta), 0, 255));
    }
  }
  // Must follow the loop, which compares against the old alpha. This copy takes any nonzero mask
  // byte, the loop only 255.
  ippiCopy_8u_C1MR(filtered->imageData, filtered->rowStride, alpha->imageData, alpha->rowStride, size,
                   area->imageData, area->rowStride);
  engutil::qvReleaseImage(&filtered);
  return true;
}

}  // namespace VX_SELECTION_NS
