// Small 24-bit BGR images and segmenters with a chosen worker count for the
// grab-cut tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <string>
#include <vector>

#include "platform/HostInfo.h"
#include "selection/graphcut/BrushGrabcut.h"

namespace grabcuttest {

struct Bgr {
  unsigned char b, g, r;
};

// W x H pixels of 3 bytes, rows of `step` bytes (at least 3 W); the padding
// bytes hold 0xEE.
struct Image {
  Image(int w, int h, Bgr fill, int padding = 0) : width(w), height(h), step(3 * w + padding) {
    pixels.assign(size_t(step) * size_t(h), 0xEE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, fill);
  }
  void Set(int x, int y, Bgr c) {
    unsigned char* p = &pixels[size_t(y) * size_t(step) + 3 * size_t(x)];
    p[0] = c.b, p[1] = c.g, p[2] = c.r;
  }
  bool Bind(kelto::Grabcut& g) { return g.Initialize(pixels.data(), width, height, step); }
  int width, height, step;
  std::vector<unsigned char> pixels;
};

// The thread-count reader's answer: `answers` false, else `count`.
inline bool g_answers = true;
inline int32_t g_count = 1;
inline bool CountReader(const char* name, int32_t* value) {
  if (std::string(name) == "machdep.cpu.thread_count") {
    if (!g_answers) return false;
    *value = g_count;
    return true;
  }
  return vxsys::DefaultHostSettingReader(name, value);
}

// A segmenter made while the system reports `count` threads (or nothing,
// when !answers).
inline std::unique_ptr<kelto::Grabcut> MakeGrabcut(int32_t count, bool answers = true) {
  g_count = count;
  g_answers = answers;
  const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(&CountReader);
  auto g = std::make_unique<kelto::Grabcut>();
  vxsys::SetHostSettingReader(previous);
  return g;
}

// A one-worker segmenter bound to `image` and prepared at `step`.
inline std::unique_ptr<kelto::Grabcut> BoundGrabcut(Image& image, int step) {
  auto g = MakeGrabcut(1);
  EXPECT_TRUE(image.Bind(*g));
  EXPECT_TRUE(g->Prepare(step));
  return g;
}

// Binds `image` by hand: the colour planes, the colour-difference integral
// and beta, cleared label, edge, gradient and decay planes, without the
// edge detector, whose OpenCV pool the thread checker cannot see into. The
// segmenter releases it all as it releases its own binding.
inline void BindPlanesOnly(kelto::Grabcut& g, const Image& image) {
  g.Uninitialize();
  g.width = image.width;
  g.height = image.height;
  g.alignedWidth = (image.width + 15) & ~15;
  g.alignedHeight = (image.height + 15) & ~15;
  g.sourceStep = image.step;
  const size_t count = size_t(g.alignedWidth) * size_t(g.alignedHeight);
  const size_t edgeCount = size_t(g.alignedWidth) * size_t(g.height);
  const size_t pixels = size_t(g.width) * size_t(g.height);
  auto make = [](auto*& plane, size_t n) {
    void* block = nullptr;
    if (posix_memalign(&block, 16, n * sizeof(*plane)) != 0) throw std::bad_alloc();
    std::memset(block, 0, n * sizeof(*plane));
    plane = static_cast<std::remove_reference_t<decltype(plane)>>(block);
  };
  make(g.sourceImage, size_t(image.step) * size_t(g.alignedHeight));
  std::memcpy(g.sourceImage, image.pixels.data(), image.pixels.size());
  for (auto* p : {&g.planeB, &g.planeG, &g.planeR}) make(*p, count);
  for (auto* p : {&g.segmentMap, &g.savedSegmentMap, &g.strokeTrimap, &g.trimap, &g.workMask, &g.componentIndex})
    make(*p, count);
  make(g.edgeEnergy, count);
  for (auto* p : {&g.edgeMap, &g.edgeMapHalf, &g.edgeMapQuarter, &g.thickEdgeMap, &g.gradientStrength})
    make(*p, edgeCount);
  for (auto* p : {&g.gradientX, &g.gradientY, &g.gradientSum}) make(*p, edgeCount);
  make(g.decayMap, pixels * 4);
  make(g.decayWeightMap, pixels * 4);
  g.maxGradientSum = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* px = &image.pixels[size_t(y) * size_t(image.step) + 3 * size_t(x)];
      const size_t at = size_t(y) * size_t(g.alignedWidth) + size_t(x);
      g.planeB[at] = px[0] / 255.0f;
      g.planeG[at] = px[1] / 255.0f;
      g.planeR[at] = px[2] / 255.0f;
    }
  g.colorDiffIntegral = new float[size_t(g.width + 1) * size_t(g.height + 1)];
  g.ComputeBeta();
}

// Element (x, y) of a plane with rows of alignedWidth elements.
template <class T>
T At(const kelto::Grabcut& g, const T* plane, int x, int y) {
  return plane[size_t(y) * size_t(g.alignedWidth) + size_t(x)];
}

}  // namespace grabcuttest
