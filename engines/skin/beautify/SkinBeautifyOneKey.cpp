// One-key beautify: spot removal, anti-shine, smoothing, contrast and
// whitening of the prepared face in one call, strengths by level.
//
// Every step reads a 16-bit working copy of the source and writes the
// caller's destination; after each step its rectangle of the destination
// is copied into the working copy, so that each step starts from the
// results of the steps before it. The union of the steps' rectangles of
// the working copy is finally copied into the destination.
#include <algorithm>
#include <cstring>
#include <vector>

#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

// Per level 1 ... 5: smoothing, whitening, anti-shine, contrast.
extern const int32_t g_onekey_table[5][4] = {
    {10, 10, 0, 20}, {20, 20, 10, 30}, {30, 30, 20, 40}, {50, 50, 40, 50}, {70, 70, 60, 60}};

namespace {

// `r` (left, top, right, bottom) of one 16-bit BGRA image into another of
// the same size; nothing unless the rectangle lies inside both.
void CopyRect(const FY_Image& from, const FY_Image& to, const FY_Rect& r) {
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > from.width ||
      r.bottom > from.height || r.right > to.width || r.bottom > to.height)
    return;
  const size_t bytes = size_t(r.right - r.left) * 8;
  for (int y = r.top; y < r.bottom; ++y)
    std::memmove(to.p_data + int64_t(to.stride & ~1) * y + 8 * int64_t(r.left),
                 from.p_data + int64_t(from.stride & ~1) * y + 8 * int64_t(r.left), bytes);
}

// The running union (x, y, width, height) of the steps' rectangles, each
// taken by its corners.
struct UnionRect {
  bool started = false;
  int64_t x = 0, y = 0, width = 0, height = 0;
  void Add(const FY_Rect& r) {
    if (!started) {
      started = true;
      x = r.left, y = r.top;
      width = std::max<int64_t>(0, int64_t(r.right) - r.left);
      height = std::max<int64_t>(0, int64_t(r.bottom) - r.top);
      return;
    }
    const int64_t nx = std::min<int64_t>(x, r.left), ny = std::min<int64_t>(y, r.top);
    width = std::max<int64_t>(0, std::max<int64_t>(x + width, r.right) - nx);
    height = std::max<int64_t>(0, std::max<int64_t>(y + height, r.bottom) - ny);
    x = nx, y = ny;
  }
  FY_Rect Corners() const { return FY_Rect{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)}; }
};

}  // namespace

HRESULT SkinBeautify::SkinSmoothForOneKey(FY_Image source, FY_Image destination, FY_Rect& modified, int strength,
                                          bool flag) {
  const bool smoothed = DoSmoothImage(source, destination, modified, strength, flag);
  engutil::qvReleaseImage(&m_smooth_cache_image);
  engutil::qvReleaseImage(&m_smooth_blend_map);
  ReleaseSmoothWorkBuffers();
  return smoothed ? S_OK : E_FAIL;
}

HRESULT SkinBeautify::OneKeyBeautify(FY_Image source, FY_Image destination, FY_Rect& modified, int level) {
  try {
    if (!m_beautify_ready || level < 1 || level > 5) return E_FAIL;
    // Beside the size and format match: a source the intake would refuse,
    // no pixels or rows shorter than 8 bytes a pixel would have the working
    // copy read past the caller's rows before any step refuses them.
    if (destination.width != source.width || destination.height != source.height || destination.format != 0 ||
        source.format != 0 || source.width <= 0 || source.height <= 0 || source.p_data == nullptr ||
        destination.p_data == nullptr || int64_t(source.stride & ~1) < int64_t(source.width) * 8 ||
        int64_t(destination.stride & ~1) < int64_t(destination.width) * 8)
      return E_FAIL;

    std::vector<uint16_t> pixels(size_t(source.width) * size_t(source.height) * 4);
    FY_Image work{source.width, source.height, source.width * 8, 0, reinterpret_cast<unsigned char*>(pixels.data())};
    CopyRect(source, work, FY_Rect{0, 0, source.width, source.height});
    const int32_t* strengths = g_onekey_table[level - 1];
    const int smoothing = strengths[0], whitening = strengths[1], antiShine = strengths[2], contrast = strengths[3];

    FY_Rect step{0, 0, 0, 0};
    UnionRect all;
    for (int i = 0; i < 5; ++i) {
      if (i > 0) CopyRect(destination, work, step);
      HRESULT result = S_OK;
      switch (i) {
        case 0: result = SpotRemovalAuto(work, destination, step); break;
        case 1: result = AntiShine(work, destination, step, antiShine); break;
        case 2: result = SkinSmoothForOneKey(work, destination, step, smoothing, true); break;
        case 3: result = AdjustContrast(work, destination, step, contrast, true); break;
        default: result = SkinWhitening(work, destination, step, whitening); break;
      }
      if (result < 0) return result;
      all.Add(step);
    }
    CopyRect(destination, work, step);
    const FY_Rect changed = all.Corners();
    CopyRect(work, destination, changed);
    modified = changed;
    return S_OK;
  } catch (...) {
    engutil::qvReleaseImage(&m_smooth_cache_image);
    engutil::qvReleaseImage(&m_smooth_blend_map);
    ReleaseSmoothWorkBuffers();
    return E_FAIL;
  }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
