// A burst of 400 x 300 colour frames cut from the meadow photo, each at its
// own offset into the photo, with a checkered disc (the moving subject)
// drawn at its own place in every frame. A base point (x, y) is
// (x + bx - ox, y + by - oy) in a frame cut at (ox, oy) from a base cut at
// (bx, by). The host's size and pixel callbacks serve the frames by name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ImageRecords.h"
#include "panorama/include/BurstShotRecords.h"

namespace bstest {

inline constexpr const char* kBurstPhoto = "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg";
inline constexpr int kFrameWidth = 400, kFrameHeight = 300;
inline constexpr int kDiscRadius = 30;

struct BurstFrameSpec {
  int ox, oy;  // offset into the photo
  int dx, dy;  // the disc's centre in the frame
  float gain = 1.0f;  // on the photo's levels
};

struct PhotoBurst {
  std::map<std::string, std::vector<uint8_t>> frames;  // B, G, R rows of 3 x width bytes

  // False when the photo cannot be read or is too small for an offset.
  bool Load(const std::vector<BurstFrameSpec>& specs) {
    // R, G, B, x pixels of 8 bits.
    const vximageio::ImageRef photo = vximageio::DecodeImageFile(kBurstPhoto);
    if (!photo || photo->layout.bitsPerPixel != 32) return false;
    for (size_t i = 0; i < specs.size(); ++i) {
      const BurstFrameSpec& s = specs[i];
      if (photo->layout.width < kFrameWidth + s.ox || photo->layout.height < kFrameHeight + s.oy) return false;
      std::vector<uint8_t> pixels(size_t(kFrameWidth) * kFrameHeight * 3);
      for (int y = 0; y < kFrameHeight; ++y) {
        const uint8_t* in = &photo->pixels[size_t(y + s.oy) * size_t(photo->layout.bytesPerRow) + size_t(s.ox) * 4];
        uint8_t* out = &pixels[size_t(y) * kFrameWidth * 3];
        for (int x = 0; x < kFrameWidth; ++x, in += 4, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
      if (s.gain != 1.0f)
        for (uint8_t& b : pixels) b = uint8_t(std::min(255.0f, float(b) * s.gain));
      for (int y = s.dy - kDiscRadius; y <= s.dy + kDiscRadius; ++y) {
        for (int x = s.dx - kDiscRadius; x <= s.dx + kDiscRadius; ++x) {
          const int u = x - s.dx, v = y - s.dy;
          if (x < 0 || y < 0 || x >= kFrameWidth || y >= kFrameHeight || u * u + v * v > kDiscRadius * kDiscRadius)
            continue;
          // Squares of 8 pixels that move with the disc.
          const bool light = (((u + 64) / 8) + ((v + 64) / 8)) % 2 == 0;
          uint8_t* p = &pixels[(size_t(y) * kFrameWidth + size_t(x)) * 3];
          p[0] = light ? 230 : 20;
          p[1] = light ? 40 : 200;
          p[2] = light ? 220 : 30;
        }
      }
      frames["frame" + std::to_string(i)] = std::move(pixels);
    }
    return true;
  }

  // The subject's rectangle about a disc centre.
  static Burst_Shot_Rect Subject(const BurstFrameSpec& s) {
    return Burst_Shot_Rect{s.dx - kDiscRadius, s.dy - kDiscRadius, 2 * kDiscRadius + 1, 2 * kDiscRadius + 1};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < frames.size(); ++i) out.push_back("frame" + std::to_string(i));
    return out;
  }

  static int Size(void* context, const char* path, int& width, int& height) {
    const PhotoBurst& burst = *static_cast<const PhotoBurst*>(context);
    if (!path || !burst.frames.count(path)) return 0;
    width = kFrameWidth;
    height = kFrameHeight;
    return 1;
  }
  static int Pixels(void* context, const char* path, unsigned char* buffer, int width, int height, int stride) {
    const PhotoBurst& burst = *static_cast<const PhotoBurst*>(context);
    const auto it = path ? burst.frames.find(path) : burst.frames.end();
    if (it == burst.frames.end() || width != kFrameWidth || height != kFrameHeight) return 0;
    for (int y = 0; y < height; ++y)
      std::memcpy(buffer + int64_t(y) * stride, &it->second[size_t(y) * kFrameWidth * 3], size_t(kFrameWidth) * 3);
    return 1;
  }
};

}  // namespace bstest
