// A BGRA test image that owns its bytes, and the processor check and mode
// record of the blend tool's tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/HostInfo.h"
#include "layer/include/DorvikTypes.h"

namespace blendtest {

// A BGRA image that owns its bytes.
struct Image {
  int w, h;
  std::vector<uint8_t> bytes;
  Dorvik::BufferData data;
  Image(int width, int height, uint8_t value = 0) : w(width), h(height), bytes(size_t(width) * height * 4, value) {
    data.pBuffer = bytes.data();
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w * 4;
    data.rectROI = {0, 0, w, h};
  }
  Image(const Image& other) : Image(other.w, other.h) { bytes = other.bytes; data.rectROI = other.data.rectROI; }
  uint8_t* at(int x, int y) { return bytes.data() + (size_t(y) * w + x) * 4; }
  void set(int x, int y, std::array<int, 4> v) {
    for (int i = 0; i < 4; ++i) at(x, y)[i] = uint8_t(v[i]);
  }
  std::array<int, 4> get(int x, int y) const {
    const uint8_t* p = bytes.data() + (size_t(y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  // B, G and R set to v.
  void fill(int x, int y, int v, int a = 255) { set(x, y, {v, v, v, a}); }
};

inline bool HaveSSE4() { return vxsys::CpuAllows(vxsys::CpuFeature::kSSE41); }

// Mode at 100 % opacity.
inline Dorvik::BlendParam Param(Dorvik::BLEND_MODE mode) {
  Dorvik::BlendParam p;
  p.enBlendMode = mode;
  p.nOpacity = 100;
  return p;
}

}  // namespace blendtest
