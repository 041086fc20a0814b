#include "photo/resizesmooth/ResamplerSizeConvertResizeWhole.h"

#include <cstddef>
#include <cstring>

#include "platform/ImagePrimitives.h"

namespace photo {
inline namespace VX_PHOTO_NS {

bool ResizeWhole(ResamplerSizeConvert& sizes, const uint8_t* src, uint8_t* dst, int32_t algorithm, int32_t channels,
                 ResizeCodeOf codeOf) {
  const int64_t srcRow = int64_t{sizes.m_nSrcWidth} * channels, dstRow = int64_t{sizes.m_nDstWidth} * channels;
  // A row that does not fit its step would run into the next row, or past
  // the last one.
  if (srcRow > sizes.m_nSrcStep || dstRow > sizes.m_nDstStep) return true;
  if (sizes.SameSize()) {
    if (srcRow <= 0) return true;
    for (int32_t y = 0; y < sizes.m_nSrcHeight; ++y)
      std::memcpy(dst + ptrdiff_t(sizes.m_nDstStep) * y, src + ptrdiff_t(sizes.m_nSrcStep) * y, size_t(srcRow));
    return true;
  }
  const int32_t code = codeOf(algorithm);
  if (code == 0) return true;
  if (code == IPPI_INTER_LINEAR && channels == 1) {
    if (sizes.IsExactHalf()) return sizes.BilinearHalfSize(src, dst);
    if (sizes.IsExactDouble()) return sizes.BilinearTwiceSizeFast(src, dst);
  }
  sizes.ResizeByIpp(src, dst, code, channels, 0, 1);
  return true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
