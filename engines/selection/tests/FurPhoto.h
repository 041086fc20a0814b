// A small photo for the brush's edge structures: sky over fur.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "selection/include/KeltoInterfaces.h"

namespace kelto_test {

// Sky over fur: the top half one flat colour, the bottom half dense random
// strands (every pixel of a column a noisy copy of its strand's level).
struct FurPhoto {
  FurPhoto(int w, int h) : bytes(size_t(w) * 3 * size_t(h)) {
    std::mt19937 rng(11);
    std::vector<int> strand(static_cast<size_t>(w));
    for (int& s : strand) s = int(rng() % 256);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned char* p = &bytes[(size_t(y) * w + x) * 3];
        if (y < h / 2) {
          p[0] = 200, p[1] = 180, p[2] = 150;
          continue;
        }
        const int v = std::min(255, std::max(0, strand[size_t(x)] + int(rng() % 61) - 30));
        p[0] = p[1] = p[2] = static_cast<unsigned char>(v);
      }
    image.width = w;
    image.height = h;
    image.channels = 3;
    image.format = 0;
    image.stride = w * 3;
    image.pixels = bytes.data();
  }
  std::vector<unsigned char> bytes;
  KT_Image image;
};

}  // namespace kelto_test
