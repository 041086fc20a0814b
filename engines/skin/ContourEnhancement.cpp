// Contrast of the prepared face's skin: a three-segment tone curve on the
// luma of the work rectangle, weighted by the feathered skin mask with the
// bands under both eyes cut out. The result is in m_dst_image (8-bit sRGB)
// and the pixels it changed are written back into the caller's 16-bit
// destination, their alpha kept.
#include "skin/ContourEnhancement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "skin/SkinBeautify.h"

namespace skin {
// Steepens the luma of the face's skin around its mean and leaves chroma alone. AdjustContrast
// copies the region mask, clears a band under each eye and feathers the copy into weights, while
// LumaMean reads the uncut mask to place the curve that PrepareMap tabulates. The table is blended
// into the luma by those weights, and the result is compared in 8 bits with a snapshot to choose
// the pixels that go back. The order matters: the snapshot must precede the conversion back into
// m_dst_image, whose region of interest is set for each conversion and reset straight after it.
inline namespace VX_SKIN_NS {

// Maps strength 0 ... 100 to a curve amount of 0 ... 50, rising more slowly above 50. The two
// branches meet without a jump: 50 gives 35, 51 also gives 35, and 100 gives 15 + 35 = 50.
int ContrastCurveAmount(int strength) {
  if (strength > 50) return int(std::trunc(double(strength - 50) * 0.3)) + 35;
  return int(std::trunc(double(strength) * 0.7));
}

// Builds the table from knots at E and F, always 128 apart for a mean of 0 ... 255. H lowers the
// dark knot and G raises the bright one, so the middle segment gets steeper. With mean 128 and
// amount 50, E = 64, F = 192, H = 32 and G = 224: luma 32 becomes 16, 128 stays 128 and 224
// becomes 240.
void PrepareMap(int mean, int amount, uint8_t* table) {
  const int E = mean >> 1, F = (mean + 256) >> 1;
  const int G = F + amount * (256 - F) / 100, H = E - amount * E / 100;
  for (int i = 0; i < 256; ++i) {
    int v;
    // With a mean of 0 or 1, E is 0 and this branch is never taken, so the division by E cannot
    // fail.
    if (i < E)
      v = i * H / E;
    else if (i < F)
      v = H + (i - E) * (G - H) / (F - E);
    else
      v = G < 256 ? G + (i - F) * (256 - G) / (256 - F) : 255;
    table[i] = uint8_t(std::clamp(v, 0, 255));
  }
}

// Averages byte 0 of each 4-byte pixel, where the caller's converted image holds luma. Any
// non-zero mask value counts as one whole pixel. The mean is truncated, and -1 stands for unusable
// images or an empty mask, since 0 is a valid mean.
int LumaMean(const engutil::QvImage* image, const engutil::QvImage* mask) {
  if (image == nullptr || mask == nullptr || image->imageData == nullptr || mask->imageData == nullptr ||
      image->width < mask->width || image->height < mask->height)
    return -1;
  int64_t sum = 0, count = 0;
  for (int y = 0; y < mask->height; ++y) {
    const uint8_t* m = mask->imageData + int64_t(mask->rowStride) * y;
    const uint8_t* p = image->imageData + int64_t(image->rowStride) * y;
    for (int x = 0; x < mask->width; ++x)
      if (m[x] != 0) sum += p[4 * x], ++count;
  }
  return count == 0 ? -1 : int(sum / count);
}

// Clears h = L.y - U.y rows downwards from the line A to L to B; U serves only to give that
// height. With A (10,20), U (20,14), B (30,20) and L (20,26), h is 12: column 10 loses rows 20 ...
// 31 and column 20 loses rows 26 ... 37. A quad whose lower point is not below its upper one
// clears nothing.
void ClearUnderEyeBand(uint8_t* mask, int stride, int width, int height, const engutil::QvPoint quad[4]) {
  const engutil::QvPoint A = quad[0], U = quad[1], B = quad[2], L = quad[3];
  const int h = L.y - U.y;
  if (mask == nullptr || h <= 0) return;
  auto column = [&](int x, int top) {
    if (x < 0 || x >= width) return;
    for (int y = std::max(top, 0); y < std::min(int64_t(top) + h, int64_t(height)); ++y)
      mask[int64_t(stride) * y + x] = 0;
  };
  // Each loop runs only when its x span is positive, so neither division can be by zero. Column
  // L.x belongs to the second loop and column B.x is left out.
  for (int x = A.x; x < L.x; ++x) column(x, A.y + (x - A.x) * (L.y - A.y) / (L.x - A.x));
  for (int x = L.x; x < B.x; ++x) column(x, L.y + (x - L.x) * (B.y - L.y) / (B.x - L.x));
}

// Takes its own copy so that the cuts leave the caller's mask whole; AdjustContrast still needs
// the uncut one for the mean. A constructor returns no status, so the caller tests Mask() before
// using it.
DarkCircleMask::DarkCircleMask(const engutil::QvImage* mask) {
  if (mask == nullptr || mask->channels != 1 || mask->depth != 8) return;
  m_mask = engutil::qvCreateImage({mask->width, mask->height}, 8, 1);
  if (m_mask == nullptr) return;
  for (int y = 0; y < mask->height; ++y)
    std::memcpy(m_mask->imageData + int64_t(m_mask->rowStride) * y, mask->imageData + int64_t(mask->rowStride) * y,
                size_t(mask->width));
}

DarkCircleMask::~DarkCircleMask() { engutil::qvReleaseImage(&m_mask); }

void DarkCircleMask::AddProtectRegion(engutil::QvPoint a, engutil::QvPoint upper, engutil::QvPoint b,
                                      engutil::QvPoint lower) {
  if (m_mask == nullptr) return;
  const engutil::QvPoint quad[4] = {a, upper, b, lower};
  ClearUnderEyeBand(m_mask->imageData, m_mask->rowStride, m_mask->width, m_mask->height, quad);
}

// Even-odd scanline fill: each row's edge crossings are sorted and the spans between pairs are
// filled, left end included, right end not. step counts floats, not bytes. The square (0,0),
// (4,0), (4,4), (0,4) fills rows 1 ... 4 and columns 0 ... 3.
void fill_polygon(float* map, int width, int height, int step, const NoseEnhancementPoint* vertices, int count,
                  float value) {
  if (map == nullptr || vertices == nullptr || count < 2) return;
  std::vector<int> crossings;
  for (int i = 0; i < height; ++i) {
    const float y = float(i);
    crossings.clear();
    for (int k = 0; k < count; ++k) {
      const NoseEnhancementPoint& p = vertices[k];
      const NoseEnhancementPoint& q = vertices[k == 0 ? count - 1 : k - 1];
      // The half-open test counts a vertex shared by a rising and a falling chain consistently,
      // which keeps crossings paired. Horizontal edges never pass it, so q.y - p.y is not zero
      // below.
      if ((p.y < y && y <= q.y) || (q.y < y && y <= p.y))
        crossings.push_back(int(std::trunc(p.x + (y - p.y) / (q.y - p.y) * (q.x - p.x))));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t j = 0; j + 1 < crossings.size(); j += 2) {
      int x0 = crossings[j], x1 = crossings[j + 1];
      if (x0 >= width) break;
      if (x1 <= 0) continue;
      x0 = std::max(x0, 0);
      x1 = std::min(x1, width);
      for (int x = x0; x < x1; ++x) map[int64_t(i) * step + x] = value;
    }
  }
}

// Reads up to index 33, so the array needs at least 34 points. Both comparisons are strict: equal
// coordinates fail.
bool CheckFeaturePoints(const FY_Point32f* p) {
  return p != nullptr && p[4].x > p[29].x && p[15].x < p[33].x;
}

HRESULT SkinBeautify::AdjustContrast(FY_Image source, FY_Image destination, FY_Rect& modified, int strength,
                                     bool smoothed) {
  try {
    const QvRect work = m_work_rect;
    // modified is set before the checks below, so it holds a rectangle even when they fail.
    // Without earlier smoothing, a light pass at a fifth of the strength runs first (50 gives 10);
    // if it fails, the contrast still goes on.
    if (smoothed) {
      modified = FY_Rect{work.x, work.y, work.x + work.width, work.y + work.height};
    } else if (SkinSmoothForOneKey(source, destination, modified, strength / 5, true) != S_OK) {
      modified = FY_Rect{work.x, work.y, work.x + work.width, work.y + work.height};
    }
    // The maps exist only for a prepared face of this image's size.
    if (!m_beautify_ready || strength < 0 || strength > 100) return E_FAIL;
    if (source.width != m_prepared_size.width || source.height != m_prepared_size.height ||
        destination.width != source.width || destination.height != source.height)
      return E_FAIL;
    // The pointer arithmetic below relies on the work rectangle lying inside the image and
    // matching the mask pixel for pixel. The sums are 64-bit so that a large offset cannot wrap
    // past the test.
    const QvImage* region = m_skin_region_mask;
    if (region == nullptr || region->width != work.width || region->height != work.height || work.width <= 0 ||
        work.height <= 0 || work.x < 0 || work.y < 0 || int64_t(work.x) + work.width > source.width ||
        int64_t(work.y) + work.height > source.height || destination.p_data == nullptr)
      return E_FAIL;

    engutil::qvReleaseImage(&m_dst_image);
    m_dst_image = engutil::qvCreateImage({source.width, source.height}, 8, 4);
    // The destination is read, not the source, so the contrast builds on whatever smoothing is
    // already there.
    if (m_dst_image == nullptr || !InputFYImageToQvImage(destination, m_dst_image)) return E_FAIL;

    // The cut mask and its feathered form.
    DarkCircleMask cut(region);
    engutil::QvImagePtr feather(engutil::qvCreateImage({work.width, work.height}, 8, 1));
    engutil::QvImagePtr ycbcr(engutil::qvCreateImage({work.width, work.height}, 8, 4));
    engutil::QvImagePtr before(engutil::qvCreateImage({work.width, work.height}, 8, 4));
    if (cut.Mask() == nullptr || !feather || !ycbcr || !before) return E_FAIL;
    cut.AddProtectRegion(m_left_eye_quad[0], m_left_eye_quad[1], m_left_eye_quad[2], m_left_eye_quad[3]);
    cut.AddProtectRegion(m_right_eye_quad[0], m_right_eye_quad[1], m_right_eye_quad[2], m_right_eye_quad[3]);
    // The feather grows with the face: 400 by 400 gives 20, and small rectangles keep at least 2.
    const int radius = std::max(2, (work.width + work.height) / 40);
    if (!FeatherMask(cut.Mask()->imageData, cut.Mask()->rowStride, feather->imageData, feather->rowStride,
                     IppiSize{work.width, work.height}, radius))
      return E_FAIL;

    for (int y = 0; y < work.height; ++y)
      std::memcpy(before->imageData + int64_t(before->rowStride) * y,
                  m_dst_image->imageData + int64_t(m_dst_image->rowStride) * (work.y + y) + 4 * int64_t(work.x),
                  size_t(work.width) * 4);
    engutil::qvSetImageROI(m_dst_image, work);
    const int converted = BGRAToYCbCr(m_dst_image, ycbcr.get());
    // The reset comes before the status test, so that an early return does not leave the region
    // set on the member image.
    engutil::qvResetImageROI(m_dst_image);
    if (converted != 0) return E_FAIL;

    // The mean is over the uncut skin; without skin there is no curve.
    const int mean = LumaMean(ycbcr.get(), region);
    if (mean < 0) return E_FAIL;
    uint8_t table[256];
    PrepareMap(mean, ContrastCurveAmount(strength), table);
    for (int y = 0; y < work.height; ++y) {
      const uint8_t* w = feather->imageData + int64_t(feather->rowStride) * y;
      uint8_t* p = ycbcr->imageData + int64_t(ycbcr->rowStride) * y;
      // The two weights add up to 256, so a luma the table leaves alone stays exact. For luma 100
      // mapped to 80, weight 128 gives 90 and weight 255 gives 80.
      for (int x = 0; x < work.width; ++x, p += 4)
        if (w[x] != 0) p[0] = uint8_t((table[p[0]] * w[x] + (256 - w[x]) * p[0]) >> 8);
    }
    engutil::qvSetImageROI(m_dst_image, work);
    const int back = YCbCrToBGRA(ycbcr.get(), m_dst_image);
    engutil::qvResetImageROI(m_dst_image);
    if (back != 0) return E_FAIL;

    // Only the weighted pixels whose 8-bit value changed go back: the
    // round trip alone must not requantise the rest of the rectangle.
    std::vector<uint16_t> row(size_t(work.width) * 4);
    for (int y = 0; y < work.height; ++y) {
      const uint8_t* w = feather->imageData + int64_t(feather->rowStride) * y;
      const uint8_t* old = before->imageData + int64_t(before->rowStride) * y;
      const uint8_t* now =
          m_dst_image->imageData + int64_t(m_dst_image->rowStride) * (work.y + y) + 4 * int64_t(work.x);
      ConvertSRGBBGRA32ToProPhotoRGBBGRA64(now, reinterpret_cast<unsigned char*>(row.data()), work.width, 1, 0, 0);
      uint16_t* wide =
          reinterpret_cast<uint16_t*>(destination.p_data + int64_t(destination.stride & ~1) * (work.y + y)) +
          4 * int64_t(work.x);
      // Three bytes are compared and three samples copied, which leaves the fourth, alpha, out of
      // both.
      for (int x = 0; x < work.width; ++x)
        if (w[x] != 0 && std::memcmp(old + 4 * x, now + 4 * x, 3) != 0)
          std::memcpy(wide + 4 * x, &row[size_t(x) * 4], 3 * sizeof(uint16_t));
    }
    return S_OK;
  } catch (...) {
    // An exception between setting and resetting the region would otherwise leave it on
    // m_dst_image.
    if (m_dst_image != nullptr) engutil::qvResetImageROI(m_dst_image);
    return E_FAIL;
  }
}

HRESULT SkinBeautify::NoseEnhancement(FY_Image, FY_Image, FY_Rect&, int) { return E_FAIL; }

}  // namespace VX_SKIN_NS
}  // namespace skin
