// Small pictures and planes for the feature extractor's tests, an extractor
// with its own pool, and the caller's side of an extraction.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ThreadNumber.h"
#include "photo/alignment/ImageAlignmentSIFT.h"

namespace sift_test {

using photo::FeaturePoint;
using photo::ImageAlignmentSIFT;
using photo::QvImage;

// An 8-bit grey picture of photo::qvCreateImage.
class GreyImage {
 public:
  GreyImage(int32_t width, int32_t height, uint8_t value = 0)
      : m_image(photo::qvCreateImage(photo::QvSize{width, height}, 8, 1)) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) At(x, y) = value;
  }
  ~GreyImage() { photo::qvReleaseImage(&m_image); }
  GreyImage(const GreyImage&) = delete;
  GreyImage& operator=(const GreyImage&) = delete;

  uint8_t& At(int32_t x, int32_t y) { return m_image->imageData[int64_t(y) * m_image->rowStride + x]; }
  QvImage* get() const { return m_image; }

 private:
  QvImage* m_image;
};

// A float plane with a header, rows packed.
class FloatPlane {
 public:
  FloatPlane(int32_t width, int32_t height, float value = 0.0f)
      : m_data(size_t(width) * size_t(height), value), m_view{} {
    m_view.width = width;
    m_view.height = height;
    m_view.depth = 32;
    m_view.channels = 1;
    m_view.rowStride = width * 4;
    m_view.roi = photo::QvRect{0, 0, width, height};
    m_view.imageData = reinterpret_cast<unsigned char*>(m_data.data());
    m_view.externalData = true;
  }
  float& At(int32_t x, int32_t y) { return m_data[size_t(y) * size_t(m_view.width) + size_t(x)]; }
  const QvImage* view() const { return &m_view; }

 private:
  std::vector<float> m_data;
  QvImage m_view;
};

// The caller's lists, freed as the aligner frees them.
struct Features {
  std::vector<FeaturePoint*> points;
  std::vector<float*> descriptors;
  Features() = default;
  Features(const Features&) = delete;
  Features& operator=(const Features&) = delete;
  ~Features() {
    for (FeaturePoint* p : points) delete p;
    for (float* d : descriptors) delete[] d;
  }
};

// An extractor for width x height pictures with `threads` workers (the
// suggested thread number while it is built) on a pool of its own, buffers
// allocated, as the aligner sets one up.
class Extractor {
 public:
  Extractor(int32_t width, int32_t height, int32_t threads = 3) {
    multiscale_test::ThreadNumber count(threads);
    m_pool.CreateThread(threads, 0);
    m_sift = std::make_unique<ImageAlignmentSIFT>(width, height, 6.0f, 12.1f);
    m_sift->InitialSIFTBuffer(width, height);
    m_sift->SetThreadPool(&m_pool);
  }
  ImageAlignmentSIFT& operator*() { return *m_sift; }
  ImageAlignmentSIFT* operator->() { return m_sift.get(); }

 private:
  photo::PThreadPool m_pool;  // outlives the extractor's shells
  std::unique_ptr<ImageAlignmentSIFT> m_sift;
};

}  // namespace sift_test
