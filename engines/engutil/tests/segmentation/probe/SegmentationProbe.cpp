#include "SegmentationProbe.h"

#include <vector>

#include "engutil/segmentation/Grabcut.h"

namespace segmentation {
inline namespace VX_SEGMENTATION_NS {

namespace {
// The largest picture taken, in pixels: far above any test picture, and
// its planes stay well inside 32-bit offsets.
constexpr int64_t kMaxPixels = int64_t{1} << 24;
}  // namespace

int32_t Cut(const uint8_t* bgra, int32_t width, int32_t height, int32_t stride, int32_t left, int32_t top,
            int32_t right, int32_t bottom, uint8_t* mask, int32_t maskStride) {
  if (!bgra || !mask || width <= 0 || height <= 0 || int64_t{width} * height > kMaxPixels) return -1;
  if (stride < 4 * width || maskStride < width) return -1;
  if (!(0 <= left && left <= right && right < width && 0 <= top && top <= bottom && bottom < height)) return -1;

  // The segmenter reads its own copy of the bytes and the colours in 0 ... 1.
  const int32_t bytesStride = 4 * width, planeStride = (width + 15) & ~15;
  const size_t planeSize = size_t(planeStride) * size_t((height + 15) & ~15);
  std::vector<uint8_t> bytes(size_t(bytesStride) * size_t(height));
  std::vector<float> blue(planeSize), green(planeSize), red(planeSize);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* in = bgra + size_t(y) * size_t(stride) + 4 * size_t(x);
      uint8_t* out = bytes.data() + size_t(y) * size_t(bytesStride) + 4 * size_t(x);
      for (int k = 0; k < 4; ++k) out[k] = in[k];
      const size_t p = size_t(y) * size_t(planeStride) + size_t(x);
      blue[p] = in[0] / 255.0f;
      green[p] = in[1] / 255.0f;
      red[p] = in[2] / 255.0f;
    }

  engutil::Grabcut cut;
  cut.Initialize({bytes.data(), width, height, bytesStride, blue.data(), green.data(), red.data()},
                 engutil::GRABCUT_MODE_DEFAULT);
  cut.SetTrimap(0, 0, width - 1, height - 1, engutil::TRIMAP_BACKGROUND);
  cut.SetTrimap(left, top, right, bottom, engutil::TRIMAP_UNKNOWN);
  // No budget: the run ends when no label changes or after three rounds.
  if (!cut.ProcessGrabcut(3, true)) return -2;
  cut.GetSegmentationResult(mask, width, height, maskStride);
  return 0;
}

}  // namespace VX_SEGMENTATION_NS
}  // namespace segmentation
