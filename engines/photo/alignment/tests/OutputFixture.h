// Planar test images and an aligner with planted pair homographies for the
// aligned-frame and crop tests.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <memory>

#include "AlignFixture.h"
#include "photo/image/MHDRImagePlanar.h"

namespace align_test {

// OpenCV's workers, which the fixtures and comparisons would start, are
// threads the race checker cannot see into; kept on the calling thread, it
// sees only the aligner's own workers.
inline const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

using photo::ImageAlignment::AlignmentRect;
using photo::MHDRImagePlanar;

struct PlanarFree {
  void operator()(MHDRImagePlanar* image) const { photo::ReleaseMHDRImagePlanar(&image); }
};
using Planar = std::unique_ptr<MHDRImagePlanar, PlanarFree>;

inline Planar MakePlanar(int w, int h, bool wide, int planes, uint16_t fill = 0) {
  Planar image(photo::CreateMHDRImagePlanar(w, h, wide ? photo::MHDRFormat16U : photo::MHDRFormat8U, planes));
  for (int c = 0; c < planes; ++c) {
    if (wide) {
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image->planes[c] + int64_t(y) * image->stride);
        std::fill_n(row, w, fill);
      }
    } else {
      std::memset(image->planes[c], fill, size_t(image->stride) * size_t(h));
    }
  }
  return image;
}

// A view of plane c as an OpenCV matrix.
inline cv::Mat View(const MHDRImagePlanar& image, int c) {
  const bool wide = image.format == photo::MHDRFormat16U;
  return cv::Mat(image.height, image.width, wide ? CV_16UC1 : CV_8UC1, image.planes[c], size_t(image.stride));
}

// Smooth texture: blobs of a seeded pattern, different per plane, scaled to
// the sample range.
inline Planar TexturedPlanar(int w, int h, bool wide, int planes, uint32_t seed) {
  Planar image = MakePlanar(w, h, wide, planes);
  for (int c = 0; c < planes; ++c) {
    cv::Mat noise(h / 6 + 2, w / 6 + 2, CV_32FC1);
    engutil::RandCompatible random(seed + uint32_t(c));
    for (int y = 0; y < noise.rows; ++y)
      for (int x = 0; x < noise.cols; ++x) noise.at<float>(y, x) = float(random.Next() % 1000) / 999.0f;
    cv::Mat big;
    cv::resize(noise, big, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    big = cv::max(cv::min(big, 1.0f), 0.0f);
    big.convertTo(View(*image, c), wide ? CV_16UC1 : CV_8UC1, wide ? 65535.0 : 255.0);
  }
  return image;
}

// A horizontal ramp: sample = scale * x.
inline Planar RampPlanar(int w, int h, bool wide, int planes, double scale) {
  Planar image = MakePlanar(w, h, wide, planes);
  for (int c = 0; c < planes; ++c) {
    cv::Mat v = View(*image, c);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double s = scale * x;
        if (wide)
          v.at<uint16_t>(y, x) = uint16_t(std::lround(s));
        else
          v.at<uint8_t>(y, x) = uint8_t(std::lround(s));
      }
  }
  return image;
}

// Two frames in frame space w x h, target at position 0, the frame at
// position 1 reached through `toSecond` (target positions to the second
// frame's positions) and recorded at source size sw x sh.
inline void PlantPair(Aligner& aligner, int w, int h, const H9& toSecond, int sw, int sh) {
  aligner.SetImageNumber(2);
  aligner.m_nMaxWidth = w;
  aligner.m_nMaxHeight = h;
  aligner.m_pImageWidth[0] = w;
  aligner.m_pImageHeight[0] = h;
  aligner.m_pImageWidth[1] = sw;
  aligner.m_pImageHeight[1] = sh;
  cv::Matx33f b(toSecond.data());
  cv::Matx33f f = b.inv();
  std::memcpy(aligner.m_pBackwardHomography, b.val, sizeof(float) * 9);
  std::memcpy(aligner.m_pForwardHomography, f.val, sizeof(float) * 9);
  aligner.m_nTargetOrder = 0;
  aligner.m_nTargetImage = 0;
  aligner.m_bAlignmentValid = true;
  aligner.m_rcCrop = AlignmentRect{0, 0, w, h};
}

}  // namespace align_test
