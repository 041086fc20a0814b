// The bokeh blur's output bytes, kept as digests: a photo-like synthetic
// picture and a real photo through whole-picture Gets. Any change to the
// levels, the aperture, the correlation or the resampling that moves one
// sample by one step changes a digest, so faster forms of those steps must
// give the very same bytes. A changed digest that is meant must be replaced
// here after the new output has been checked by eye and by the other tests.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "photo/blur/BokehManager.h"
#include "photo/base/AmbrelThreads.h"
#include "platform/VxResult.h"

namespace {

using namespace photo;

constexpr char kPhoto[] = "/usr/share/backgrounds/mate/nature/Garden.jpg";

BokehImage Whole(cv::Mat& m) {
  BokehImage r;
  r.nWidth = r.nFullWidth = m.cols;
  r.nHeight = r.nFullHeight = m.rows;
  r.nStride = int32_t(m.step);
  r.pData = m.data;
  return r;
}

// FNV-1a over the rows' samples (row padding left out).
uint64_t Digest(const cv::Mat& m) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < m.rows; ++y) {
    const uint8_t* p = m.ptr<uint8_t>(y);
    for (size_t i = 0; i < size_t(m.cols) * m.elemSize(); ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  return h;
}

// Smooth colour fields, a few hard edges, grain and small highlights, made
// from a fixed integer sequence so that the picture never depends on a
// library's random numbers.
cv::Mat PhotoLike(int w, int h) {
  cv::Mat p(h, w, CV_16UC4);
  uint32_t state = 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = x / double(w), v = y / double(h);
      const double c[3] = {0.45 + 0.4 * std::sin(9 * u + 3 * v), 0.45 + 0.4 * std::sin(7 * v - 4 * u + 1),
                           (u > 0.6 && v < 0.4) ? 0.85 : 0.45 + 0.4 * std::cos(5 * u * v + 2 * u)};
      uint16_t* px = p.ptr<uint16_t>(y) + 4 * x;
      for (int k = 0; k < 3; ++k) px[k] = cv::saturate_cast<uint16_t>(c[k] * 65535 + int(next() % 601) - 300);
      px[3] = 65535;
    }
  for (int i = 0; i < 60; ++i) {
    const int x = int(next() % uint32_t(w)), y = int(next() % uint32_t(h));
    cv::circle(p, {x, y}, 1 + int(next() % 3), cv::Scalar(65535, 64000, 62000, 65535), cv::FILLED);
  }
  return p;
}

struct Case {
  const char* name;
  BokehProcessMode mode;
  int shape;
  int strength;
  uint64_t digest;
};

void Check(cv::Mat& source, const std::vector<Case>& cases) {
  PThreadPool pool;
  pool.CreateThread(3, 0);
  BokehManager m;
  m.SetThreadPool(&pool);
  ASSERT_EQ(m.SetBokehImage(Whole(source)), S_OK);
  for (const Case& c : cases) {
    cv::Mat out(source.size(), CV_16UC4, cv::Scalar::all(0));
    ASSERT_EQ(m.GetBokehImage(Whole(out), c.mode, static_cast<BokehShape>(c.shape), c.strength), S_OK) << c.name;
    const uint64_t d = Digest(out);
    EXPECT_EQ(d, c.digest) << c.name << ": 0x" << std::hex << d;
  }
}

TEST(BokehOutput, PhotoLikePictureKeepsItsBytes) {
  cv::setNumThreads(0);
  cv::Mat source = PhotoLike(1800, 1200);
  Check(source, {{"circle 100 production", kBokehProduction, 0, 100, 0xfcb4df906b6005f7ull},
                 {"circle 100 preview", kBokehPreview, 0, 100, 0x76280b9c3f51191bull},
                 {"circle 45 production", kBokehProduction, 0, 45, 0x2c5e536708b8e782ull},
                 {"shape 1 100 production", kBokehProduction, 1, 100, 0xdc3e2f8f2d7e142cull},
                 {"shape 2 100 production", kBokehProduction, 2, 100, 0xa803f246c5aff7eull}});
}

TEST(BokehOutput, RealPhotoKeepsItsBytes) {
  const cv::Mat file = cv::imread(kPhoto, cv::IMREAD_COLOR);
  if (file.empty()) GTEST_SKIP() << kPhoto << " is not installed";
  cv::setNumThreads(0);
  cv::Mat source;
  file.convertTo(source, CV_16U, 257);
  cv::cvtColor(source, source, cv::COLOR_BGR2BGRA);
  Check(source, {{"circle 100 production", kBokehProduction, 0, 100, 0x56ce3143adcf650ull}});
}

}  // namespace
