#include "faceswap/clone/MeanValueCloneFaceSwap.h"

#include <algorithm>

#include "engutil/core/Common.h"
#include "engutil/morphology/MorphologyTool.h"

namespace yoska {

MeanValueClone::MeanValueClone() : Base(WorkerCount{std::max(engutil::GetHardwareThreadCount(), 1)}) {}

engutil::ClonePixelFormat MeanValueClone::FormatOf(int32_t depth) {
  switch (depth) {
    case 0: return engutil::PIXEL_FORMAT_8U;
    case 1: return engutil::PIXEL_FORMAT_16U;
  }
  // No sample width: the pictures are refused.
  return engutil::ClonePixelFormat(-1);
}

void MeanValueClone::ProcessMeanValueCloneBGR(CloneImage source, CloneImage destination, CloneMask mask,
                                              CloneBlendingMode mode) {
  // The library reads three samples a pixel under the plain sample-width
  // codes; the 3-sample codes are another engine's.
  ProcessMeanValueClone(destination.rcImage, destination.rcValid,
                        engutil::CloneChannels::Interleaved(source.pData, source.nStride, FormatOf(source.nDepth), 3),
                        engutil::CloneChannels::Interleaved(destination.pData, destination.nStride,
                                                            FormatOf(destination.nDepth), 3),
                        mask, mode);
}

void MeanValueClone::ProcessMeanValueCloneBGRInnerContour(CloneImage source, CloneImage destination, CloneMask mask,
                                                          CloneBlendingMode mode) {
  // Without the erosion's buffers the mask is not the one to clone: nothing
  // is written, as for any block the clone cannot get.
  if (!engutil::ErodeMaskOnce(mask.pBuffer, mask.rcMask.right - mask.rcMask.left,
                              mask.rcMask.bottom - mask.rcMask.top, mask.nStride))
    return;
  ProcessMeanValueCloneBGR(source, destination, mask, mode);
}

}  // namespace yoska
