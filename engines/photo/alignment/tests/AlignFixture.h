// Hand-made frames for the aligner's tests: alignment data with planted
// points and descriptors (no extraction), match lists over planted point
// pairs, and textured planar pictures for the intake.
#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "photo/alignment/ImageAlignment.h"
#include "engutil/random/RandCompatible.h"

namespace align_test {

using photo::FeaturePoint;
using photo::ImageAlignment::FeatureMatchInfo;
using photo::ImageAlignment::ImageAlignmentInfo;
using photo::ImageAlignment::MatchList;
using Aligner = photo::ImageAlignment::ImageAlignment;
using H9 = std::array<float, 9>;

constexpr H9 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

inline void Project(const H9& h, float x, float y, float& px, float& py) {
  const double w = double(h[6]) * x + double(h[7]) * y + h[8];
  px = float((double(h[0]) * x + double(h[1]) * y + h[2]) / w);
  py = float((double(h[3]) * x + double(h[4]) * y + h[5]) / w);
}

// A unit descriptor drawn from `seed`: two different seeds lie about
// sqrt(2) apart, one seed gives the same vector every time.
inline void Descriptor(uint32_t seed, float* out) {
  engutil::RandCompatible random(seed + 1);
  double sum = 0;
  for (int i = 0; i < 128; ++i) {
    out[i] = float(random.Next() % 2001) / 1000.0f - 1.0f;
    sum += double(out[i]) * out[i];
  }
  const float scale = float(1.0 / std::sqrt(sum));
  for (int i = 0; i < 128; ++i) out[i] *= scale;
}

// Alignment data of a w x h frame (alignment image the same size) with a
// point at each position, point i carrying descriptor seeds[i].
inline std::unique_ptr<ImageAlignmentInfo> MakeInfo(const std::vector<std::array<float, 2>>& points,
                                                    const std::vector<uint32_t>& seeds, int32_t w = 400,
                                                    int32_t h = 300) {
  auto info = std::make_unique<ImageAlignmentInfo>();
  info->nWidth = info->nAlignWidth = w;
  info->nHeight = info->nAlignHeight = h;
  if (points.empty()) return info;
  auto* block = new float[points.size() * 128];
  for (size_t i = 0; i < points.size(); ++i) {
    auto* p = new FeaturePoint;
    p->fX = p->fRoundX = points[i][0];
    p->fY = p->fRoundY = points[i][1];
    info->vFeature.push_back(p);
    Descriptor(seeds[i], block + i * 128);
  }
  info->pDescriptor = new photo::ImageAlignment::DescriptorMatrix(block, points.size(), 128);
  return info;
}

// n scattered positions inside a w x h frame, repeatable.
inline std::vector<std::array<float, 2>> Scatter(int n, uint32_t seed, float w = 400, float h = 300) {
  engutil::RandCompatible random(seed);
  std::vector<std::array<float, 2>> points;
  for (int i = 0; i < n; ++i)
    points.push_back({20 + float(random.Next() % 10000) / 10000.0f * (w - 40),
                      20 + float(random.Next() % 10000) / 10000.0f * (h - 40)});
  return points;
}

inline std::vector<uint32_t> Seeds(int n, uint32_t first = 0) {
  std::vector<uint32_t> seeds;
  for (int i = 0; i < n; ++i) seeds.push_back(first + uint32_t(i));
  return seeds;
}

inline std::vector<std::array<float, 2>> Warp(const std::vector<std::array<float, 2>>& points, const H9& h) {
  std::vector<std::array<float, 2>> out;
  for (const auto& p : points) {
    float x, y;
    Project(h, p[0], p[1], x, y);
    out.push_back({x, y});
  }
  return out;
}

// Matches over planted point pairs; the points live as long as the set.
class MatchSet {
 public:
  void Add(float x1, float y1, float x2, float y2) {
    m_points.push_back(FeaturePoint{});
    m_points.back().fX = x1, m_points.back().fY = y1;
    m_points.push_back(FeaturePoint{});
    m_points.back().fX = x2, m_points.back().fY = y2;
    m_matches.push_back(FeatureMatchInfo{&m_points[m_points.size() - 2], &m_points.back()});
  }
  MatchList List() const {
    MatchList list;
    for (const FeatureMatchInfo& m : m_matches) list.push_back(&m);
    return list;
  }
  size_t size() const { return m_matches.size(); }

 private:
  std::deque<FeaturePoint> m_points;
  std::deque<FeatureMatchInfo> m_matches;
};

// The corner displacement of `got` against `want` on a w x h frame.
inline float CornerError(const H9& got, const H9& want, float w, float h) {
  float worst = 0;
  const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  for (const auto& c : corners) {
    float gx, gy, wx, wy;
    Project(got, c[0], c[1], gx, gy);
    Project(want, c[0], c[1], wx, wy);
    worst = std::max(worst, std::hypot(gx - wx, gy - wy));
  }
  return worst;
}

// An 8-bit three-plane picture of soft random blobs (a different pattern
// per seed), shifted by (dx, dy) whole pixels.
class PlanarPicture {
 public:
  PlanarPicture(int32_t w, int32_t h, uint32_t seed, int32_t dx = 0, int32_t dy = 0) {
    cv::Mat noise(h / 8 + 2, w / 8 + 2, CV_8UC1);
    engutil::RandCompatible random(seed);
    for (int y = 0; y < noise.rows; ++y)
      for (int x = 0; x < noise.cols; ++x) noise.at<uint8_t>(y, x) = uint8_t(random.Next() % 256);
    cv::Mat big;
    cv::resize(noise, big, cv::Size(noise.cols * 8, noise.rows * 8), 0, 0, cv::INTER_CUBIC);
    stride = (w + 15) / 16 * 16;
    for (int c = 0; c < 3; ++c) {
      planes[c].assign(size_t(stride) * size_t(h), 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int sx = std::min(std::max(x - dx + 4, 0), big.cols - 1);
          const int sy = std::min(std::max(y - dy + 4, 0), big.rows - 1);
          planes[c][size_t(y) * size_t(stride) + size_t(x)] = uint8_t(big.at<uint8_t>(sy, sx) * (c + 2) / 4);
        }
      pointers[c] = planes[c].data();
    }
    image.width = w;
    image.height = h;
    image.stride = stride;
    image.channels = 3;
    image.format = photo::MHDRFormat8U;
    image.planes = pointers;
  }
  // One grey level everywhere: no feature point.
  static std::unique_ptr<PlanarPicture> Flat(int32_t w, int32_t h) {
    auto p = std::make_unique<PlanarPicture>(16, 16, 0);
    p->stride = (w + 15) / 16 * 16;
    for (int c = 0; c < 3; ++c) {
      p->planes[c].assign(size_t(p->stride) * size_t(h), 128);
      p->pointers[c] = p->planes[c].data();
    }
    p->image.width = w, p->image.height = h, p->image.stride = p->stride;
    return p;
  }

  photo::MHDRImagePlanar image{};
  int32_t stride = 0;
  std::vector<uint8_t> planes[3];
  uint8_t* pointers[3] = {};
};

// An aligner with N frames whose alignment data are planted.
inline void Plant(Aligner& aligner, std::vector<std::unique_ptr<ImageAlignmentInfo>> frames) {
  const int32_t n = int32_t(frames.size());
  aligner.SetImageNumber(n);
  for (int32_t f = 0; f < n; ++f) aligner.m_ppImageInfo[f] = frames[size_t(f)].release();
  std::vector<photo::MultiFrameHDRExposure> order;
  for (int32_t f = 0; f < n; ++f) order.push_back({f, float(f)});
  aligner.SetExposureOrder(order.data());
}

}  // namespace align_test
