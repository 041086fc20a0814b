/*
 * Builds synthetic pictures and trimaps for grab-cut tests and reads the mask back. MakePicture
 * turns a colour function into four-byte pixels and matching float planes, and MakeDiscPicture
 * feeds it a noisy striped disc. MarkDisc tests pixels with the same InDisc, so its regions are
 * concentric with the drawn disc when the segmenter has the picture's size.
 */
#include "GrabcutTestKit.h"

#include <cmath>
#include <random>
#include <string>

#include "engutil/host/CpuCount.h"

namespace grabcut_kit {

std::unique_ptr<TestPicture> MakePicture(int width, int height, const std::function<Bgr(int, int)>& colour) {
  auto picture = std::make_unique<TestPicture>();
  picture->width = width;
  picture->height = height;
  // Rounds up to a multiple of 16: a width of 5 needs 20 bytes and gets a stride of 32.
  picture->stride = (width * 4 + 15) & ~15;
  picture->planeStride = (width + 15) & ~15;
  const size_t plane = size_t(picture->planeStride) * size_t((height + 15) & ~15);
  picture->bytes.assign(size_t(picture->stride) * size_t(height), 0);
  picture->blue.assign(plane, 0.0f);
  picture->green.assign(plane, 0.0f);
  picture->red.assign(plane, 0.0f);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Bgr c = colour(x, y);
      uint8_t* px = picture->bytes.data() + size_t(y) * picture->stride + 4 * size_t(x);
      const float channels[3] = {c.b, c.g, c.r};
      for (int k = 0; k < 3; ++k) {
        // Without the clamp a channel of 1.2 would become 306 and wrap to 50 in the byte.
        const float v = std::fmin(1.0f, std::fmax(0.0f, channels[k]));
        px[k] = uint8_t(std::lround(v * 255.0f));
      }
      px[3] = 255;
      const size_t p = size_t(y) * picture->planeStride + x;
      // Taken from the rounded byte so that both forms agree: 0.5 is stored as 128, and the plane
      // holds 128 / 255, about 0.502.
      picture->blue[p] = px[0] / 255.0f;
      picture->green[p] = px[1] / 255.0f;
      picture->red[p] = px[2] / 255.0f;
    }
  return picture;
}

void SetPlanes(TestPicture& picture, const std::function<Bgr(int, int)>& colour) {
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const Bgr c = colour(x, y);
      const size_t p = size_t(y) * picture.planeStride + x;
      picture.blue[p] = c.b;
      picture.green[p] = c.g;
      picture.red[p] = c.r;
    }
}

std::vector<uint8_t> Result(engutil::Grabcut& cut) {
  // A pixel that the call leaves unwritten keeps 77 instead of the vector's default 0.
  std::vector<uint8_t> out(size_t(cut.m_nWidth) * cut.m_nHeight, 77);
  cut.GetSegmentationResult(out.data(), cut.m_nWidth, cut.m_nHeight, cut.m_nWidth);
  return out;
}

void SetSuggestedThreads(int n) {
  setenv("ThreadNumber", std::to_string(n).c_str(), 1);
  engutil::g_cpu_count.detect();
}

bool InDisc(int width, int height, float radius, int x, int y) {
  const float dx = x - width * 0.5f, dy = y - height * 0.5f;
  return dx * dx + dy * dy <= radius * radius;
}

std::unique_ptr<TestPicture> MakeDiscPicture(int width, int height, float radius, unsigned seed) {
  std::mt19937 rng(seed);
  // Half-width 0.12 in every channel, the bases 0.216 apart: the two
  // ranges share a tenth of their width (the stripes add a little more).
  std::uniform_real_distribution<float> noise(-0.12f, 0.12f);
  // Before the stripes, blue spans 0.48 to 0.72 in the disc and 0.264 to 0.504 outside, an overlap
  // of 0.024.
  const Bgr fg{0.6f, 0.4f, 0.55f}, bg{0.384f, 0.616f, 0.334f};
  return MakePicture(width, height, [&](int x, int y) {
    const bool inside = InDisc(width, height, radius, x, y);
    const Bgr& base = inside ? fg : bg;
    // A stripe texture on top of the noise.
    const float stripe = 0.03f * std::sin((inside ? x + y : x - 2 * y) * 0.7f);
    return Bgr{base.b + noise(rng) + stripe, base.g + noise(rng) - stripe, base.r + noise(rng) + stripe};
  });
}

void MarkDisc(engutil::Grabcut& cut, float radius, float inner, float unknown) {
  const int W = cut.m_nWidth, H = cut.m_nHeight;
  // The foreground pass comes second, so it overwrites the unknown label where the two discs
  // overlap.
  for (const auto& [scale, value] : {std::pair{unknown, engutil::TRIMAP_UNKNOWN}, std::pair{inner, engutil::TRIMAP_FOREGROUND}})
    for (int y = 0; y < H; ++y) {
      // A disc meets a row in one unbroken run, so its two ends describe it fully; a row that
      // misses the disc keeps -1 and is skipped.
      int first = -1, last = -1;
      for (int x = 0; x < W; ++x)
        if (InDisc(W, H, radius * scale, x, y)) {
          if (first < 0) first = x;
          last = x;
        }
      if (first >= 0) cut.SetTrimap(first, y, last, y, value);
    }
}

}  // namespace grabcut_kit
