/*
 * Builds synthetic pictures and trimaps for the segmentation tests and reads the resulting mask
 * back. A colour function is turned into picture bytes and float planes, which SetPlanes can later
 * replace on their own. The disc picture and its trimap both rely on InDisc, so they agree on
 * where the disc lies.
 */
#include "GrabcutTestKit.h"

#include <cmath>
#include <random>
#include <string>

#include "engutil/host/CpuCount.h"

namespace grabcut_kit {

std::unique_ptr<photo::ImageInfo> MakePicture(int width, int height, const std::function<Bgr(int, int)>& colour) {
  auto info = std::make_unique<photo::ImageInfo>();
  info->smallImage.Create(width, height);
  info->smallPlanes.Create(width, height);
  info->smallWidth = width;
  info->smallHeight = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Bgr c = colour(x, y);
      uint8_t* px = info->smallImage.pData + size_t(y) * info->smallImage.nStride + 4 * size_t(x);
      const float channels[3] = {c.b, c.g, c.r};
      for (int k = 0; k < 3; ++k) {
        // Clamped first because noise can push a colour out of range: 1.02 would round to 260 and
        // wrap to 4 as a byte.
        const float v = std::fmin(1.0f, std::fmax(0.0f, channels[k]));
        px[k] = uint8_t(std::lround(v * 255.0f));
      }
      px[3] = 255;
      const size_t p = size_t(y) * info->smallPlanes.nStride + x;
      // The planes come from the rounded byte, not from the colour: 0.5 becomes 128 and then about
      // 0.502.
      info->smallPlanes.pBlue[p] = px[0] / 255.0f;
      info->smallPlanes.pGreen[p] = px[1] / 255.0f;
      info->smallPlanes.pRed[p] = px[2] / 255.0f;
    }
  return info;
}

// Values go in without clamping or rounding, so the planes can hold what the bytes cannot.
void SetPlanes(photo::ImageInfo& info, const std::function<Bgr(int, int)>& colour) {
  for (int y = 0; y < info.smallImage.nHeight; ++y)
    for (int x = 0; x < info.smallImage.nWidth; ++x) {
      const Bgr c = colour(x, y);
      const size_t p = size_t(y) * info.smallPlanes.nStride + x;
      info.smallPlanes.pBlue[p] = c.b;
      info.smallPlanes.pGreen[p] = c.g;
      info.smallPlanes.pRed[p] = c.r;
    }
}

std::vector<uint8_t> Result(photo::Grabcut& cut) {
  // Prefilled with 77, so a byte that the call leaves unwritten does not pass for a zero label.
  std::vector<uint8_t> out(size_t(cut.m_nWidth) * cut.m_nHeight, 77);
  cut.GetSegmentationResult(out.data(), cut.m_nWidth, cut.m_nHeight, cut.m_nWidth);
  return out;
}

void SetSuggestedThreads(int n) {
  // Changes the environment of the whole process, and the value stays until it is set again.
  setenv("ThreadNumber", std::to_string(n).c_str(), 1);
  engutil::g_cpu_count.detect();
}

bool InDisc(int width, int height, float radius, int x, int y) {
  // The centre may fall on a pixel: at width 8 it is x = 4, and radius 2 takes columns 2 to 6 of
  // the middle row, both ends included.
  const float dx = x - width * 0.5f, dy = y - height * 0.5f;
  return dx * dx + dy * dy <= radius * radius;
}

std::unique_ptr<photo::ImageInfo> MakeDiscPicture(int width, int height, float radius, unsigned seed) {
  std::mt19937 rng(seed);
  // Half-width 0.12 in every channel, the bases 0.216 apart: the two
  // ranges share a tenth of their width (the stripes add a little more).
  std::uniform_real_distribution<float> noise(-0.12f, 0.12f);
  const Bgr fg{0.6f, 0.4f, 0.55f}, bg{0.384f, 0.616f, 0.334f};
  return MakePicture(width, height, [&](int x, int y) {
    const bool inside = InDisc(width, height, radius, x, y);
    const Bgr& base = inside ? fg : bg;
    // A stripe texture on top of the noise.
    const float stripe = 0.03f * std::sin((inside ? x + y : x - 2 * y) * 0.7f);
    // Braces evaluate left to right, so the three draws per pixel keep a fixed order and a seed
    // repeats its picture.
    return Bgr{base.b + noise(rng) + stripe, base.g + noise(rng) - stripe, base.r + noise(rng) + stripe};
  });
}

void MarkDisc(photo::Grabcut& cut, float radius, float inner, float unknown) {
  const int W = cut.m_nWidth, H = cut.m_nHeight;
  // The wider unknown disc is drawn first and the foreground disc over it; in reverse, the unknown
  // spans would cover the foreground.
  for (const auto& [scale, value] : {std::pair{unknown, photo::TRIMAP_UNKNOWN}, std::pair{inner, photo::TRIMAP_FOREGROUND}})
    for (int y = 0; y < H; ++y) {
      // A disc meets a row in one unbroken run, so its two ends describe it; a row that misses the
      // disc keeps -1 and is skipped.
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
