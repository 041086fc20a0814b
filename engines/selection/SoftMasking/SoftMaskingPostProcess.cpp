// The post-processing of one run's matting: the guided filter over the
// add-stroke area, with the foreground colour pulled towards the image's
// where the filter raised the alpha a lot.
#include <algorithm>
#include <cmath>

#include "ImagePrimitives.h"
#include "engutil/BasicClass/QvImage.h"
#include "selection/GuidedFilter.h"
#include "selection/SoftMasking/SoftMasking.h"

namespace kelto {

// Refines the workspace alpha and foreground in place, leaving both as they are when guided
// filtering is off, one of the three images is missing or a temporary cannot be made. The filter
// writes to a copy, so the old alpha stays readable while the colour loop measures each pixel's
// rise. Only then is the filtered alpha copied back, through the stroke mask.
void SoftMasking::PostProcessingOfMatting() {
  if (!m_bGuidedFiltering || !m_pWorkAlpha || !m_pWorkImage || !m_pWorkForeground) return;
  const QvSize W = m_sizeWorkspace;
  QvImage* filtered = engutil::qvCreateImage(W, 8, 1);
  QvImage* area = engutil::qvCreateImage(W, 8, 1);
  if (filtered && area) {
    const IppiSize size{W.width, W.height};
    // Pixels the filter leaves unwritten keep their old alpha this way, and so show no rise below.
    ippiCopy_8u_C1R(m_pWorkAlpha->imageData, m_pWorkAlpha->rowStride, filtered->imageData, filtered->rowStride,
                    size);
    // Radius 5 at 1500 x 1500 and above, in proportion below, 2 at least.
    const float r = std::sqrt((float(W.width) / 1500.0f) * (float(W.height) / 1500.0f)) * 5.0f;
    MattingGuidedFilter filter;
    // At 900 x 900 r is 3; at 300 x 300 it is 1 and is raised to 2.
    filter.m_nRadius = std::clamp(RoundHalfAway(r), 2, 5);
    filter.m_fEpsilon = 0.01f;
    filter.m_bExactGraySimulation = false;
    filter.Process(m_pWorkAlpha, m_pWorkImage, m_rectResultValid, filtered);
    DrawStrokes(area, compute_scale_ratio(m_sizeSource, W), kAddAreaValues);
    const int channels = m_pWorkForeground->channels, imageChannels = m_pWorkImage->channels;
    for (int y = 0; y < W.height; ++y) {
      const uint8_t* m = area->imageData + size_t(y) * size_t(area->rowStride);
      const uint8_t* fa = filtered->imageData + size_t(y) * size_t(filtered->rowStride);
      const uint8_t* a = m_pWorkAlpha->imageData + size_t(y) * size_t(m_pWorkAlpha->rowStride);
      uint8_t* fg = m_pWorkForeground->imageData + size_t(y) * size_t(m_pWorkForeground->rowStride);
      const uint8_t* im = m_pWorkImage->imageData + size_t(y) * size_t(m_pWorkImage->rowStride);
      for (int x = 0; x < W.width; ++x) {
        if (m[x] != 255) continue;
        const float d = float(fa[x]) - float(a[x]);
        if (!(d > 0.0f)) continue;
        // A logistic weight centred on a rise of 60: d = 50 gives about 0.007, 60 gives 0.5 and 70
        // about 0.993.
        const float beta = 1.0f / (1.0f + std::exp((60.0f - d) * 0.5f));
        uint8_t* f = fg + size_t(x) * size_t(channels);
        const uint8_t* c = im + size_t(x) * size_t(imageChannels);
        // Three channels are blended; a fourth in either image is stepped over.
        for (int ch = 0; ch < 3; ++ch)
          f[ch] = uint8_t(std::clamp(RoundHalfAway(float(f[ch]) * (1.0f - beta) + float(c[ch]) * beta), 0, 255));
      }
    }
    // This has to follow the loop, since with the alpha already replaced d would be 0. Lowered
    // alphas are copied too, though their colour stays.
    ippiCopy_8u_C1MR(filtered->imageData, filtered->rowStride, m_pWorkAlpha->imageData, m_pWorkAlpha->rowStride,
                     size, area->imageData, area->rowStride);
  }
  engutil::qvReleaseImage(&filtered);
  engutil::qvReleaseImage(&area);
}

}  // namespace kelto
