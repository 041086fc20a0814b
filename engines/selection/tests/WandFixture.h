// Small BGRA images, masks and wands of a chosen worker count and loop
// family for the magic wand's tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/HostInfo.h"
#include "engutil/host/SimdFlags.h"
#include "selection/wand/MagicWand.h"

namespace wandtest {

struct Bgra {
  unsigned char b, g, r, a;
};

struct Image {
  Image(int w, int h, Bgra fill) : width(w), height(h), pixels(size_t(w) * h * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, fill);
  }
  void Set(int x, int y, Bgra c) {
    unsigned char* p = &pixels[(size_t(y) * width + x) * 4];
    p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
  }
  KT_Image View() {
    KT_Image v;
    v.width = width, v.height = height, v.channels = 4, v.stride = width * 4, v.format = 1;
    v.pixels = pixels.data();
    return v;
  }
  int width, height;
  std::vector<unsigned char> pixels;
};

// A mask with 3 bytes of padding a row, so that a write outside the
// rectangle shows.
struct Mask {
  Mask(int w, int h, unsigned char fill) : width(w), height(h), stride(w + 3), bytes(size_t(stride) * h, fill) {}
  unsigned char& At(int x, int y) { return bytes[size_t(y) * stride + x]; }
  KT_AlphaImage View() {
    KT_AlphaImage v;
    v.width = width, v.height = height, v.stride = stride, v.pixels = bytes.data();
    return v;
  }
  int width, height, stride;
  std::vector<unsigned char> bytes;
};

inline int32_t g_threadCount = 1;

inline bool CountReader(const char* name, int32_t* value) {
  if (std::string(name) == "machdep.cpu.thread_count") {
    *value = g_threadCount;
    return true;
  }
  return vxsys::DefaultHostSettingReader(name, value);
}

// A wand whose workers number `threads` and whose loops are the vector
// ones when `simd` (and the processor has them).
inline std::unique_ptr<kelto::MagicWand> MakeWand(int threads, bool simd) {
  const bool had = engutil::g_is_support_SSE41;
  engutil::g_is_support_SSE41 = simd && had;
  g_threadCount = threads;
  const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(&CountReader);
  auto wand = std::make_unique<kelto::MagicWand>();
  vxsys::SetHostSettingReader(previous);
  engutil::g_is_support_SSE41 = had;
  return wand;
}

struct Config {
  int threads;
  bool simd;
};

// Every worker count of interest, in both loop families.
inline std::vector<Config> AllConfigs() {
  std::vector<Config> configs;
  for (int threads : {1, 2, 8})
    for (bool simd : {false, true})
      if (!simd || engutil::g_is_support_SSE41) configs.push_back({threads, simd});
  return configs;
}

}  // namespace wandtest
