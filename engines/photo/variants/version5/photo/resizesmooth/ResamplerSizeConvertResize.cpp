// The version-5 8-bit resize: algorithms 0 Lanczos, 1 bilinear, 2
// super-sampling, 3 cubic, 4 nearest neighbour, each one call over the
// whole image.
#include "photo/resizesmooth/ResamplerSizeConvertResizeWhole.h"

#include "platform/ImagePrimitives.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

int32_t CodeOf(int32_t algorithm) {
  constexpr int32_t kCodes[] = {IPPI_INTER_LANCZOS, IPPI_INTER_LINEAR, IPPI_INTER_SUPER, IPPI_INTER_CUBIC,
                                IPPI_INTER_NN};
  return algorithm >= 0 && algorithm < 5 ? kCodes[algorithm] : 0;
}

}  // namespace

bool ResamplerSizeConvert::Resize(const uint8_t* src, uint8_t* dst, ResamplerAlgorithm algorithm, int32_t channels) {
  return ResizeWhole(*this, src, dst, algorithm, channels, &CodeOf);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
