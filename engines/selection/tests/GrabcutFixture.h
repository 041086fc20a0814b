// Small 24-bit BGR images and segmenters with a chosen worker count for the
// grab-cut tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HostInfo.h"
#include "selection/Graphcut/Grabcut.h"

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

// Element (x, y) of a plane with rows of alignedWidth elements.
template <class T>
T At(const kelto::Grabcut& g, const T* plane, int x, int y) {
  return plane[size_t(y) * size_t(g.alignedWidth) + size_t(x)];
}

}  // namespace grabcuttest
