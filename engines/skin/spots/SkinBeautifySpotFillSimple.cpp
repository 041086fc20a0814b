// The engine's two simpler spot fills, kept beside the texture fill the
// spot operations use: a feathered blend toward a box-blurred copy whose
// spot is painted with the skin colour, and a mean-value clone of the
// colour into the spot; with them the fill of a mask's regions that touch
// a rectangle's border.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

// Empty rectangles and missing pixels fail here, so callers may index without further checks. The
// sums are 64-bit so that a huge x + width cannot wrap past the test: x = 390 with width 20 gives
// 410 and fails on a 400-wide image.
bool Inside(const QvRect& r, const QvImage* image) {
  return image != nullptr && image->imageData != nullptr && r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 &&
         int64_t(r.x) + r.width <= image->width && int64_t(r.y) + r.height <= image->height;
}

}  // namespace

// Works in a buffer that is rt plus e on every side; the photo is written in the last loop alone,
// so a false return leaves it untouched. With a = 0 the blur window is one pixel and the painted
// copy is blended unblurred.
bool SkinBeautify::FillSpotRegionBySmooth(const QvRect& rt, int a, const uint8_t* colour) {
  if (colour == nullptr || a < 0 || !Inside(rt, m_src_image) || !Inside(rt, m_spot_mask_image)) return false;
  // The margin e leaves room for the dilation and the feather's box, d each, and then for the
  // blur's reach of a. For a = 5, d = 2 and e = 9; the max keeps d at 1 when a is 0 or 1.
  const int d = std::max(1, a / 2), e = 2 * d + a;
  const int bw = rt.width + 2 * e, bh = rt.height + 2 * e;
  const size_t n = size_t(bw) * size_t(bh);
  std::vector<uint8_t> mask(n, 0), dilated(n), feather(n, 0), copy(4 * n);
  const QvImage* spot = m_spot_mask_image;
  // Rows are copied from rt alone, so mask pixels outside it stay 0 here and do not join the fill.
  for (int y = 0; y < rt.height; ++y)
    std::memcpy(&mask[size_t(y + e) * size_t(bw) + size_t(e)],
                spot->imageData + int64_t(spot->rowStride) * (rt.y + y) + rt.x, size_t(rt.width));
  if (engutil::ippiSafeDilate(mask.data(), bw, dilated.data(), bw, IppiSize{bw, bh}, 2 * d + 1) != 0) return false;
  // The feather: the dilated mask's (2d + 1) box mean, a in from the edge
  // (the box reaches past that edge only when a < d, i.e. a = 0; there
  // the buffer's edge repeats).
  const int side = 2 * d + 1, boxArea = side * side;
  for (int y = a; y < bh - a; ++y)
    for (int x = a; x < bw - a; ++x) {
      int sum = 0;
      for (int j = -d; j <= d; ++j)
        for (int i = -d; i <= d; ++i)
          sum += dilated[size_t(std::clamp(y + j, 0, bh - 1)) * size_t(bw) + size_t(std::clamp(x + i, 0, bw - 1))];
      // Adding half the area rounds to nearest. With a mask of 255 and d = 4, a box with 4 of its
      // 9 columns set gives (9180 + 40) / 81 = 113.
      feather[size_t(y) * size_t(bw) + size_t(x)] = uint8_t((sum + boxArea / 2) / boxArea);
    }
  // The photo about the spot, its edge repeated where the area leaves it,
  // the spot itself painted with the colour.
  const QvImage* src = m_src_image;
  for (int y = 0; y < bh; ++y) {
    const int sy = std::clamp(rt.y - e + y, 0, src->height - 1);
    for (int x = 0; x < bw; ++x) {
      // With rt.x = 3 and e = 16, buffer columns 0 to 13 all read photo column 0.
      const int sx = std::clamp(rt.x - e + x, 0, src->width - 1);
      uint8_t* to = &copy[4 * (size_t(y) * size_t(bw) + size_t(x))];
      std::memcpy(to, src->imageData + int64_t(src->rowStride) * sy + 4 * int64_t(sx), 4);
      if (mask[size_t(y) * size_t(bw) + size_t(x)] != 0) std::memcpy(to, colour, 3);
    }
  }
  // The blur reads copy and writes smooth, so no window takes in values already averaged. The
  // outer ring of width a stays unblurred, which never shows because the feather is 0 there.
  std::vector<uint8_t> smooth = copy;
  const int window = (2 * a + 1) * (2 * a + 1);
  for (int y = a; y < bh - a; ++y)
    for (int x = a; x < bw - a; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int j = -a; j <= a; ++j)
          for (int i = -a; i <= a; ++i) sum += copy[4 * (size_t(y + j) * size_t(bw) + size_t(x + i)) + size_t(c)];
        smooth[4 * (size_t(y) * size_t(bw) + size_t(x)) + size_t(c)] = uint8_t((sum + window / 2) / window);
      }
  for (int y = 0; y < bh; ++y) {
    const int iy = rt.y - e + y;
    if (iy < 0 || iy >= src->height) continue;
    for (int x = 0; x < bw; ++x) {
      const int ix = rt.x - e + x;
      const int f = feather[size_t(y) * size_t(bw) + size_t(x)];
      // The buffer may hang over the photo's edge, and those repeated pixels have nowhere to go.
      // Skipping f = 0 leaves the photo's bytes exactly as they were.
      if (ix < 0 || ix >= src->width || f == 0) continue;
      uint8_t* p = m_src_image->imageData + int64_t(m_src_image->rowStride) * iy + 4 * int64_t(ix);
      const uint8_t* s = &smooth[4 * (size_t(y) * size_t(bw) + size_t(x))];
      // Weights f and 255 - f with rounding: s = 200 over p = 100 at f = 113 gives 36927 / 255 =
      // 144. Alpha is not touched.
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((s[c] * f + p[c] * (255 - f) + 127) / 255);
    }
  }
  return true;
}

bool SkinBeautify::FillSpotRegionByClone(const QvRect& rt, const uint8_t* colour) {
  if (colour == nullptr || !Inside(rt, m_src_image) || !Inside(rt, m_spot_mask_image)) return false;
  // rt's place inside E is taken below from rt.x - E.x and rt.y - E.y, not from a fixed border of
  // 1.
  const QvRect E = engutil::qvEnlargeROI(rt, {m_src_image->width, m_src_image->height}, 1, 1, 1, 1, false);
  engutil::QvImagePtr mask(engutil::qvCreateImage({E.width, E.height}, 8, 1));
  engutil::QvImagePtr patch(engutil::qvCreateImage({E.width, E.height}, 8, 4));
  if (!mask || !patch) return false;
  std::memset(mask->imageData, 0, size_t(mask->rowStride) * size_t(E.height));
  const QvImage* spot = m_spot_mask_image;
  for (int y = 0; y < rt.height; ++y)
    std::memcpy(mask->imageData + int64_t(mask->rowStride) * (rt.y - E.y + y) + (rt.x - E.x),
                spot->imageData + int64_t(spot->rowStride) * (rt.y + y) + rt.x, size_t(rt.width));
  for (int y = 0; y < E.height; ++y)
    for (int x = 0; x < E.width; ++x) std::memcpy(patch->imageData + int64_t(patch->rowStride) * y + 4 * x, colour, 3);
  m_clone.SetImageSize(E.width, E.height);
  const QvRect& face = m_skin_map_rect;
  if (m_clone_within_skin_map && m_skin_binary_map != nullptr) {
    // The overlap is in E's coordinates, the point is E's origin in the map's. E = (100, 100, 40,
    // 40) and face = (120, 90, 200, 200) give overlap (20, 0, 20, 40) and point (-20, 10).
    // Disjoint rectangles give a zero size instead of a negative one.
    const int x0 = std::max(E.x, face.x), y0 = std::max(E.y, face.y);
    const int x1 = std::min(E.x + E.width, face.x + face.width), y1 = std::min(E.y + E.height, face.y + face.height);
    const QvRect overlap{x0 - E.x, y0 - E.y, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    m_clone.SetSimilarityMap(m_skin_binary_map, overlap, QvPoint{E.x - face.x, E.y - face.y});
  }
  const QvRect whole{0, 0, E.width, E.height};
  const bool done = m_clone.ProcessMeanValueCloneBGRAInnerContour(
      QvImageToCloneImage(patch.get(), whole), QvImageToCloneImage(m_src_image, E),
      QvImageToCloneMask(mask.get(), whole), engutil::BLENDING_PREVIEW);
  // m_clone is a member that outlives this call, so its buffer and map are dropped whether or not
  // the clone succeeded; otherwise the next fill could run with this spot's map.
  m_clone.ReleaseBuffer();
  m_clone.ResetSimilarityMap();
  return done;
}

// Regions of oldValue enclosed by other values keep it, since no border pixel leads to them; a
// diagonal contact does not connect. The caller must size buffer for a flood fill of rt's size.
void SkinBeautify::FloodFillFromBoundary(QvImage* image, const QvRect& rt, uint8_t oldValue, uint8_t newValue,
                                         uint8_t* buffer) {
  if (buffer == nullptr || !Inside(rt, image) || image->channels != 1) return;
  uint8_t* origin = image->imageData + int64_t(image->rowStride) * rt.y + rt.x;
  const IppiSize roi{rt.width, rt.height};
  auto from = [&](int x, int y) {
    // A region reaching the border at many pixels is filled once: afterwards its border pixels
    // hold newValue and fail this test, as do corners visited a second time.
    if (origin[int64_t(image->rowStride) * y + x] != oldValue) return;
    IppiConnectedComp region{};
    ippiFloodFill_4Con_8u_C1IR(origin, image->rowStride, roi, IppiPoint{x, y}, newValue, &region, buffer);
  };
  for (int x = 0; x < rt.width; ++x) from(x, 0);
  for (int x = 0; x < rt.width; ++x) from(x, rt.height - 1);
  for (int y = 0; y < rt.height; ++y) from(0, y);
  for (int y = 0; y < rt.height; ++y) from(rt.width - 1, y);
}

}  // namespace VX_SKIN_NS
}  // namespace skin
