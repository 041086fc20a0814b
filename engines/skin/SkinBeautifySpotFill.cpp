// The measures the spot fill is built on: the skin colour around a marked
// spot, the elliptic structuring mask of the texture search and the masked
// differences of two windows of one BGRA image.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engutil/BasicClass/ImagePrimitiveCalls.h"
#include "engutil/BasicClass/QvImageDraw.h"
#include "skin/SkinBeautify.h"

namespace skin {
// Measures colour and difference under masks for the spot fill. ComputeAverageSkinColor works from
// the member images and maps, while the other functions use only their arguments. The two
// difference measures share RowSAD, which counts a pixel only where the mask is exactly 255, and
// the average calls the subsampled sum with the same steps it used to count its samples.
inline namespace VX_SKIN_NS {

// Averages the pixels in a band around the spot, weighted by the skin map, so the spot itself does
// not tint the result. On false, colour is left unwritten.
bool SkinBeautify::ComputeAverageSkinColor(const QvRect& rect, int margin, const uint8_t* mask, int maskStride,
                                           uint8_t* colour) {
  if (mask == nullptr || colour == nullptr || rect.width <= 0 || rect.height <= 0 || margin < 0) return false;
  if (m_src_image == nullptr || m_src_image->imageData == nullptr || m_skin_binary_map == nullptr) return false;
  const QvRect& face = m_skin_map_rect;
  // The map is indexed relative to face below, so its size has to match that rectangle.
  if (m_skin_binary_map->width != face.width || m_skin_binary_map->height != face.height) return false;

  // The band: the mask dilated by a (2 margin + 1) square, less the mask.
  const size_t w = size_t(rect.width), h = size_t(rect.height);
  std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[w * h]);
  if (!ring) return false;
  if (engutil::ippiSafeDilate(mask, maskStride, ring.get(), int(w), IppiSize{rect.width, rect.height},
                              2 * margin + 1) != 0)
    return false;
  // For a mask of 0 and 255 the XOR leaves 255 in the grown border and 0 both inside the spot and
  // beyond the border.
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) ring[y * w + x] ^= mask[int64_t(maskStride) * int64_t(y) + int64_t(x)];

  // The rectangle clipped to the facial region and to the working image.
  const int32_t x0 = std::max({rect.x, face.x, 0}), y0 = std::max({rect.y, face.y, 0});
  // The right and bottom edges are added in 64 bits. If the rectangles do not overlap, the loops
  // do not run and the zero total returns false.
  const int64_t x1 = std::min({int64_t(rect.x) + rect.width, int64_t(face.x) + face.width, int64_t(m_src_image->width)});
  const int64_t y1 =
      std::min({int64_t(rect.y) + rect.height, int64_t(face.y) + face.height, int64_t(m_src_image->height)});
  // 64-bit sums: a ring of more than 33000 skin pixels would overflow 32
  // bits at weight 255.
  int64_t weighted[3] = {}, weight = 0, plain[3] = {}, count = 0;
  for (int64_t y = y0; y < y1; ++y) {
    // Three origins meet here: the band is relative to rect, the skin map to face, and the image
    // is absolute.
    const uint8_t* band = ring.get() + (y - rect.y) * int64_t(w);
    const uint8_t* skin = m_skin_binary_map->imageData + (y - face.y) * m_skin_binary_map->rowStride;
    const uint8_t* p = m_src_image->imageData + y * m_src_image->rowStride;
    for (int64_t x = x0; x < x1; ++x) {
      if (band[x - rect.x] == 0) continue;
      const int64_t s = skin[x - face.x];
      for (int c = 0; c < 3; ++c) weighted[c] += s * p[4 * x + c], plain[c] += p[4 * x + c];
      weight += s, ++count;
    }
  }
  // When no band pixel has skin weight, the unweighted mean of the band serves instead.
  const int64_t* sums = weight > 0 ? weighted : plain;
  const int64_t total = weight > 0 ? weight : count;
  if (total == 0) return false;
  // Adding half the total rounds to nearest: a sum of 403 over 4 gives 101, not 100.
  for (int c = 0; c < 3; ++c) colour[c] = uint8_t((sums[c] + total / 2) / total);
  return true;
}

// The buffer must hold width * height bytes, packed without row padding. Unequal sides are made by
// drawing a circle in a square of the longer side and resizing it. If that square cannot be
// allocated, the mask stays all zero.
void SkinBeautify::MakeEllipseMask(uint8_t* buffer, int width, int height) {
  if (buffer == nullptr || width <= 0 || height <= 0) return;
  std::memset(buffer, 0, size_t(width) * size_t(height));
  QvImage target{width, height, 8, 1, width, QvRect{0, 0, width, height}, buffer, true};
  if (width == height) {
    engutil::qvFillCircle(&target, QvPoint{width / 2, height / 2}, width / 2, 255);
    return;
  }
  const int k = std::max(width, height);
  engutil::QvImagePtr square(engutil::qvCreateImage({k, k}, 8, 1));
  if (!square) return;
  std::memset(square->imageData, 0, size_t(square->rowStride) * size_t(k));
  engutil::qvFillCircle(square.get(), QvPoint{k / 2, k / 2}, k / 2, 255);
  engutil::ippiResize(square.get(), &target, 1);
}

namespace {

// Sums the blue, green and red differences and skips alpha. A pixel adds at most 765, so an int
// holds over two million counted pixels in a row.
int RowSAD(const uint8_t* a, const uint8_t* b, const uint8_t* mask, int width, int columnStep) {
  int sum = 0;
  for (int x = 0; x < width; x += columnStep)
    if (mask[x] == 255)
      sum += std::abs(a[4 * x] - b[4 * x]) + std::abs(a[4 * x + 1] - b[4 * x + 1]) +
             std::abs(a[4 * x + 2] - b[4 * x + 2]);
  return sum;
}

}  // namespace

// Compares two windows of the mask's size, with top left corners at first and second; both must
// lie inside the image, as nothing here clips them. Null images or steps below 1 give 0, the same
// value as equal windows.
int SkinBeautify::ComputeSubsampleSADWithMask(const QvImage* image, const QvImage* mask, int columnStep, int rowStep,
                                              QvPoint first, QvPoint second, int limit) {
  if (image == nullptr || mask == nullptr || columnStep <= 0 || rowStep <= 0) return 0;
  int64_t sum = 0;
  for (int y = 0; y < mask->height; y += rowStep) {
    const uint8_t* a = image->imageData + int64_t(image->rowStride) * (first.y + y) + 4 * int64_t(first.x);
    const uint8_t* b = image->imageData + int64_t(image->rowStride) * (second.y + y) + 4 * int64_t(second.x);
    sum += RowSAD(a, b, mask->imageData + int64_t(mask->rowStride) * y, mask->width, columnStep);
    // Checked after each sampled row, so a result above limit may be partial. With limit 1000 and
    // rows of 600 and 500, it returns 1100 without reading further.
    if (sum > limit) break;
  }
  return int(std::min<int64_t>(sum, INT_MAX));
}

float SkinBeautify::ComputeAverageSADWithMask(const QvImage* image, const QvImage* mask, QvPoint first,
                                              QvPoint second) {
  if (image == nullptr || mask == nullptr) return 0.0f;
  // Limits the work to at most 99 samples a side: width 99 keeps step 1, and width 120 takes step
  // 2 for 60 columns.
  const int sx = std::max(1, mask->width / 50), sy = std::max(1, mask->height / 50);
  int64_t samples = 0;
  for (int y = 0; y < mask->height; y += sy) {
    const uint8_t* m = mask->imageData + int64_t(mask->rowStride) * y;
    for (int x = 0; x < mask->width; x += sx) samples += m[x] == 255;
  }
  if (samples == 0) return 0.0f;
  // The result is the mean per sampled pixel over three channels, from 0 to 765. INT_MAX as the
  // limit keeps the sum from stopping early.
  return float(ComputeSubsampleSADWithMask(image, mask, sx, sy, first, second, INT_MAX)) / float(samples);
}

int SkinBeautify::ComputeSADWithMaskNeon(const QvImage*, const QvImage*, QvPoint, QvPoint, int) { return 0; }

}  // namespace VX_SKIN_NS
}  // namespace skin
