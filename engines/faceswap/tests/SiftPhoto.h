// The feature extractor's photo: a blue-green-red crop of the meadow
// background, and a comparable key of a feature for set comparisons.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "engutil/image/QvImage.h"
#include "faceswap/models/imagealignment/AlignmentRecords.h"

namespace siftphoto {

inline constexpr const char* kMeadow = "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg";

// A width x height crop at (x, y) of the photo with `channels` 1 or 3; null
// when the photo cannot be read or is smaller.
inline engutil::QvImagePtr Crop(int x, int y, int width, int height, int channels = 3) {
  engutil::QvImagePtr photo(engutil::qvLoadImageByCGImage(kMeadow, channels == 1 ? 0 : 3));
  if (!photo || photo->width < x + width || photo->height < y + height) return engutil::QvImagePtr();
  engutil::QvImagePtr out(engutil::qvCreateImage(engutil::QvSize{width, height}, 8, channels));
  for (int r = 0; r < height; ++r)
    std::memcpy(out->imageData + int64_t(r) * out->rowStride,
                photo->imageData + int64_t(r + y) * photo->rowStride + int64_t(x) * channels,
                size_t(width) * size_t(channels));
  return out;
}

// Everything a feature carries, descriptor included, in an ordered form.
using Key = std::tuple<int32_t, int32_t, float, float, float, float, std::vector<float>>;
inline std::vector<Key> Keys(const std::vector<yoska::SIFTFeature>& features) {
  std::vector<Key> keys;
  for (const yoska::SIFTFeature& f : features)
    keys.emplace_back(f.nOctaveScale, f.nLevel, f.fX, f.fY, f.fOrientation, f.fContrast,
                      std::vector<float>(f.fDescriptor, f.fDescriptor + 128));
  return keys;
}
// The same, sorted: for comparing lists whose order within a level is not
// defined.
inline std::vector<Key> SortedKeys(const std::vector<yoska::SIFTFeature>& features) {
  std::vector<Key> keys = Keys(features);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace siftphoto
