// A cinemagraph frame list for tests: the host's paths, the base index and
// a mask of the frames' size (zeros; Fill marks a rectangle), all owned by
// the list and kept at fixed addresses, as the engine reads the record and
// its mask until the production ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BurstPhotoFixture.h"
#include "panorama/include/PanoramaInterfaces.h"

namespace cgtest {

// The photo cinemagraph: a still camera, every frame the same view of the
// meadow photo, the disc 30 pixels further right each frame, the fourth
// frame a little darker; frame 2 is the base, and the band the disc moves
// through (with room around its path) is the mask.
inline const std::vector<bstest::BurstFrameSpec> kPhotoFrames = {
    {0, 0, 120, 150}, {0, 0, 150, 150}, {0, 0, 180, 150}, {0, 0, 210, 150, 0.94f}, {0, 0, 240, 150}};
inline constexpr int kPhotoBase = 2;
inline constexpr int kBandX = 70, kBandY = 110, kBandW = 230, kBandH = 80;

struct FrameList {
  std::vector<std::string> names;
  std::vector<char*> paths;
  std::vector<uint8_t> pixels;
  Cinema_Graph_Mask mask{};
  Cinema_Graph_Process_Data data{};

  FrameList(std::vector<std::string> frameNames, int32_t baseIndex, int32_t width, int32_t height)
      : names(std::move(frameNames)), pixels(size_t(width) * size_t(height), 0) {
    for (std::string& n : names) paths.push_back(&n[0]);
    mask = Cinema_Graph_Mask{width, height, width, pixels.data()};
    data = Cinema_Graph_Process_Data{paths.data(), int32_t(names.size()), baseIndex, &mask};
  }
  FrameList(const FrameList&) = delete;
  FrameList& operator=(const FrameList&) = delete;

  // Marks columns x ... x + w - 1 of rows y ... y + h - 1 (inside the mask).
  void Fill(int x, int y, int w, int h, uint8_t value = 255) {
    for (int r = y; r < y + h; ++r)
      for (int c = x; c < x + w; ++c) pixels[size_t(r) * size_t(mask.stride) + size_t(c)] = value;
  }
  bool Inside(int x, int y) const { return pixels[size_t(y) * size_t(mask.stride) + size_t(x)] != 0; }
};

// A render request over a buffer of the output record's size, filled with
// `fill` so that an untouched buffer shows.
struct RenderTarget {
  std::vector<uint8_t> bytes;
  Cinema_Graph_Render_Data data{};

  RenderTarget(const Cinema_Graph_Output_Data& out, int32_t frameIndex, uint8_t fill = 7)
      : bytes(size_t(out.height) * size_t(out.stride), fill) {
    data = Cinema_Graph_Render_Data{out.width, out.height, out.bpp, out.stride, out.reserved, bytes.data(),
                                    frameIndex};
  }
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  const uint8_t* Pixel(int x, int y) const { return &bytes[size_t(y) * size_t(data.stride) + size_t(x) * 3]; }
};

}  // namespace cgtest
