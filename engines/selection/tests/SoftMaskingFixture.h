// Soft-masking objects of a chosen worker count and small one-channel
// images for the soft-masking tests.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "engutil/BasicClass/QvImage.h"
#include "selection/SoftMasking/SoftMasking.h"
#include "selection/tests/WandFixture.h"

namespace softtest {

using engutil::QvImage;

// The object as the factory makes it, with `threads` as the processor's
// thread count.
inline std::unique_ptr<kelto::SoftMasking> MakeSoftMasking(int threads) {
  wandtest::g_threadCount = threads;
  const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(&wandtest::CountReader);
  auto object = std::make_unique<kelto::SoftMasking>();
  vxsys::SetHostSettingReader(previous);
  return object;
}

// A one-channel 8-bit image that releases itself, every byte `fill`.
struct Plane {
  Plane(int w, int h, unsigned char fill = 0) : image(engutil::qvCreateImage({w, h}, 8, 1)) {
    if (image) std::memset(image->imageData, fill, size_t(image->rowStride) * size_t(h));
  }
  ~Plane() { engutil::qvReleaseImage(&image); }
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  unsigned char& At(int x, int y) { return image->imageData[size_t(y) * size_t(image->rowStride) + size_t(x)]; }
  // The pixels row by row, without the padding.
  std::vector<unsigned char> Pixels() const {
    std::vector<unsigned char> out;
    for (int y = 0; y < image->height; ++y)
      out.insert(out.end(), image->imageData + size_t(y) * size_t(image->rowStride),
                 image->imageData + size_t(y) * size_t(image->rowStride) + size_t(image->width));
    return out;
  }
  QvImage* image;
};

}  // namespace softtest
