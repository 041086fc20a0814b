// Soft-masking objects of a chosen worker count and small one-channel
// images for the soft-masking tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/QvImage.h"
#include "selection/softmask/SoftMasking.h"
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

inline uint8_t* Px(QvImage* image, int x, int y) {
  return image->imageData + size_t(y) * size_t(image->rowStride) + size_t(x) * size_t(image->channels);
}

inline void FillColor(QvImage* image, uint8_t c0, uint8_t c1, uint8_t c2) {
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      uint8_t* p = Px(image, x, y);
      p[0] = c0, p[1] = c1, p[2] = c2;
    }
}

inline void FillPlane(QvImage* image, uint8_t v) {
  std::memset(image->imageData, v, size_t(image->rowStride) * size_t(image->height));
}

// A matting workspace of W x H owned by the object: colour image, alpha
// prior, trimap, and sample images of the same size (scale 1) with their
// integral tables.
struct Workspace {
  explicit Workspace(int w, int h, int threads = 1) : object(softtest::MakeSoftMasking(threads)) {
    kelto::SoftMasking& m = *object;
    m.m_pWorkImage = engutil::qvCreateImage({w, h}, 8, 3);
    m.m_pWorkAlpha = engutil::qvCreateImage({w, h}, 8, 1);
    m.m_pWorkTrimap = engutil::qvCreateImage({w, h}, 8, 1);
    FillColor(m.m_pWorkImage, 0, 0, 0);
    FillPlane(m.m_pWorkAlpha, 100);
    FillPlane(m.m_pWorkTrimap, kelto::MaskingValue::kUnknownPainted);
    m.m_nExpandStep = 1;
    m.m_nSampleSearchLength = 500;
    m.m_nSampleSearchSteps = 5;
  }
  // Sample images of `scale` x the workspace: colour and trimap by nearest
  // workspace pixel, grey `gray` everywhere.
  void MakeSamples(float scale, uint8_t gray = 128) {
    kelto::SoftMasking& m = *object;
    const int w = int(float(m.m_pWorkImage->width) * scale), h = int(float(m.m_pWorkImage->height) * scale);
    m.m_pSampleImage = engutil::qvCreateImage({w, h}, 8, 3);
    m.m_pSampleGray = engutil::qvCreateImage({w, h}, 8, 1);
    m.m_pSampleTrimap = engutil::qvCreateImage({w, h}, 8, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int wx = std::min(int(float(x) / scale), m.m_pWorkImage->width - 1);
        const int wy = std::min(int(float(y) / scale), m.m_pWorkImage->height - 1);
        std::memcpy(Px(m.m_pSampleImage, x, y), Px(m.m_pWorkImage, wx, wy), 3);
        *Px(m.m_pSampleTrimap, x, y) = *Px(m.m_pWorkTrimap, wx, wy);
      }
    FillPlane(m.m_pSampleGray, gray);
    m.m_fSampleToWorkScale = scale;
    BuildIntegrals();
  }
  void BuildIntegrals(uint32_t offset = 0) {
    kelto::SoftMasking& m = *object;
    const int w = m.m_pSampleGray->width, h = m.m_pSampleGray->height;
    engutil::tq_FreeMem(m.m_pSampleIntegral);
    engutil::tq_FreeMem(m.m_pSampleSqIntegral);
    m.m_nIntegralWidth = w + 1;
    m.m_nIntegralHeight = h + 1;
    m.m_pSampleIntegral = static_cast<int32_t*>(engutil::tq_GetMem1D(4, (w + 1) * (h + 1)));
    m.m_pSampleSqIntegral = static_cast<int32_t*>(engutil::tq_GetMem1D(4, (w + 1) * (h + 1)));
    std::vector<uint64_t> s1(size_t((w + 1) * (h + 1)), 0), s2(s1.size(), 0);
    for (int y = 1; y <= h; ++y)
      for (int x = 1; x <= w; ++x) {
        const uint64_t g = *Px(m.m_pSampleGray, x - 1, y - 1);
        const size_t i = size_t(y) * size_t(w + 1) + size_t(x);
        s1[i] = g + s1[i - 1] + s1[i - size_t(w + 1)] - s1[i - size_t(w + 1) - 1];
        s2[i] = g * g + s2[i - 1] + s2[i - size_t(w + 1)] - s2[i - size_t(w + 1) - 1];
      }
    // The squared table as the 32-bit tables hold it: modulo 2^32, here
    // shifted by `offset` to make it wrap.
    for (size_t i = 0; i < s1.size(); ++i) {
      m.m_pSampleIntegral[i] = int32_t(uint32_t(s1[i]));
      m.m_pSampleSqIntegral[i] = int32_t(uint32_t(s2[i] + offset));
    }
  }
  int AddPixel(int x, int y, uint8_t rotation = 0) {
    kelto::UnknownPixel p{};
    p.x = int16_t(x), p.y = int16_t(y), p.rayRotation = rotation;
    p.flags = kelto::UnknownPixel::kRefinement | kelto::UnknownPixel::kLocalSmoothing;
    p.refined.alpha = -1.0f;
    object->m_unknownPixels.push_back(p);
    return int(object->m_unknownPixels.size()) - 1;
  }
  std::unique_ptr<kelto::SoftMasking> object;
};

}  // namespace softtest
