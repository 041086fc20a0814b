// The stroke mask of the panorama's soft masking rasterized into the
// workspace's images in place of brush strokes.
#include <cstring>
#include <new>

#include "engutil/image/QvImage.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

// A mask of another depth, without pixels, or whose rows are shorter than
// its width would be read through null or past its rows.
bool SoftMasking::IsStrokeMaskUsable(const QvImage* mask) {
  return mask && mask->depth == 8 && mask->channels > 0 && mask->width > 0 && mask->height > 0 && mask->imageData &&
         mask->rowStride >= mask->width * mask->channels;
}

bool SoftMasking::RasterizeStrokeMask(const QvImage* mask, uint8_t value, QvImage* target) {
  if (!IsStrokeMaskUsable(mask) || !target) return false;
  QvImage* marks = engutil::qvCreateImage({mask->width, mask->height}, 8, 1);
  if (!marks) return false;
  const size_t channels = size_t(mask->channels);
  for (int y = 0; y < mask->height; ++y) {
    const uint8_t* in = mask->imageData + size_t(y) * size_t(mask->rowStride);
    uint8_t* out = marks->imageData + size_t(y) * size_t(marks->rowStride);
    std::memset(out, 0, size_t(marks->rowStride));
    for (int x = 0; x < mask->width; ++x)
      if (in[size_t(x) * channels] != 0) out[x] = value;
  }
  const bool resized = ippiMattingResize(marks, target) == 0;
  engutil::qvReleaseImage(&marks);
  return resized;
}

void SoftMasking::SetStrokeMask(QvImage* target, float, const StrokeValueSet& values) {
  if (!target) return;
  if (RasterizeStrokeMask(m_pStrokeMask, values.nAdd, target)) return;
  // No marks rather than stale bytes; a usable mask whose marks could not
  // be had fails the run that reads them.
  for (int y = 0; y < target->height; ++y)
    std::memset(target->imageData + size_t(y) * size_t(target->rowStride), 0, size_t(target->width));
  if (IsStrokeMaskUsable(m_pStrokeMask)) throw std::bad_alloc();
}

}  // namespace VX_SELECTION_NS
