// Contrast and nose shaping of the prepared face. The contrast runs a
// three-segment tone curve on the luma of the work rectangle, weighted by
// the feathered skin mask with the bands under both eyes cut out; the nose
// shaping darkens two side bands and lightens the bridge through a softened
// lightness gain in HSL. Each result is in m_dst_image (8-bit sRGB) and the
// pixels it changed are written back into the caller's 16-bit destination,
// their alpha kept.
#include "skin/beautify/ContourEnhancement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engutil/smoothing/FastBilateralFilter.h"
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

int ContrastCurveAmount(int strength) {
  if (strength > 50) return int(std::trunc(double(strength - 50) * 0.3)) + 35;
  return int(std::trunc(double(strength) * 0.7));
}

// Builds a curve that is steeper between two knees and flatter outside them. E and F are the
// midpoints between the mean and either end of the range. The lower knee drops to H and the upper
// one rises to G, each by amount percent of its distance to the end. With mean 120 and amount 35
// the knees 60 and 188 map to 39 and 211, while level 120 becomes 119. An amount of 0 gives the
// identity.
void PrepareMap(int mean, int amount, uint8_t* table) {
  // 64-bit products: the amount of a strength far outside 0 ... 100 would
  // overflow 32 bits, and the integer divisions are the same in either.
  const int64_t E = mean >> 1, F = (mean + 256) >> 1;
  // For a mean of 0 ... 255 no divisor below can be zero: F - E is 128, 256 - F is at least 1, and
  // the branch that divides by E is entered only when E is above 0.
  const int64_t G = F + int64_t(amount) * (256 - F) / 100, H = E - int64_t(amount) * E / 100;
  for (int64_t i = 0; i < 256; ++i) {
    int64_t v;
    if (i < E)
      v = i * H / E;
    else if (i < F)
      v = H + (i - E) * (G - H) / (F - E);
    else
      v = G < 256 ? G + (i - F) * (256 - G) / (256 - F) : 255;
    // Within 0 ... 255 for the strengths of 0 ... 266; beyond, a value kept
    // to its low byte would fold dark levels onto bright ones, so the curve
    // is held at its ends instead.
    table[i] = uint8_t(std::clamp<int64_t>(v, 0, 255));
  }
}

// Averages byte 0 of the four-byte pixels wherever the mask is non-zero. The mask sets the area
// walked, so the image must be at least as large. A real mean lies in 0 ... 255, which leaves -1
// free to mean a missing input or an empty mask.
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

// Zeroes a strip of constant height h whose upper edge runs from A down to L and on to B. U
// contributes only its y, through h. For A (10,20), U (20,15), B (30,20) and L (20,25), h is 10:
// column 10 loses rows 20 to 29, column 15 rows 22 to 31 and column 20 rows 25 to 34.
void ClearUnderEyeBand(uint8_t* mask, int stride, int width, int height, const engutil::QvPoint quad[4]) {
  const engutil::QvPoint A = quad[0], U = quad[1], B = quad[2], L = quad[3];
  const int h = L.y - U.y;
  if (mask == nullptr || h <= 0) return;
  // Clips each column to the mask, so a quad may lie partly or wholly outside it.
  auto column = [&](int x, int top) {
    if (x < 0 || x >= width) return;
    for (int y = std::max(top, 0); y < std::min(int64_t(top) + h, int64_t(height)); ++y)
      mask[int64_t(stride) * y + x] = 0;
  };
  // The loop conditions also guard the divisions: a piece with L.x <= A.x or B.x <= L.x has no
  // columns and its slope is never evaluated. Column B.x itself is not cleared.
  for (int x = A.x; x < L.x; ++x) column(x, A.y + (x - A.x) * (L.y - A.y) / (L.x - A.x));
  for (int x = L.x; x < B.x; ++x) column(x, L.y + (x - L.x) * (B.y - L.y) / (B.x - L.x));
}

// Works on a private copy, so cutting the eye bands leaves the caller's mask whole; AdjustContrast
// still needs the uncut one for its mean. Only an 8-bit single-channel mask is copied, row by row
// because the two strides may differ.
DarkCircleMask::DarkCircleMask(const engutil::QvImage* mask) {
  if (mask == nullptr || mask->channels != 1 || mask->depth != 8) return;
  m_mask = engutil::qvCreateImage({mask->width, mask->height}, 8, 1);
  if (m_mask == nullptr) return;
  for (int y = 0; y < mask->height; ++y)
    std::memcpy(m_mask->imageData + int64_t(m_mask->rowStride) * y, mask->imageData + int64_t(mask->rowStride) * y,
                size_t(mask->width));
}

DarkCircleMask::~DarkCircleMask() { engutil::qvReleaseImage(&m_mask); }

// The argument order is the quad order ClearUnderEyeBand relies on: left end, upper point, right
// end, lower point. The coordinates are relative to the mask, not to the full image.
void DarkCircleMask::AddProtectRegion(engutil::QvPoint a, engutil::QvPoint upper, engutil::QvPoint b,
                                      engutil::QvPoint lower) {
  if (m_mask == nullptr) return;
  const engutil::QvPoint quad[4] = {a, upper, b, lower};
  ClearUnderEyeBand(m_mask->imageData, m_mask->rowStride, m_mask->width, m_mask->height, quad);
}

// Even-odd scanline fill that overwrites rather than blends, so where polygons overlap the last
// one drawn wins. `step` counts floats, not bytes, and the last vertex is joined to the first.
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
      // An edge counts for rows above its smaller y up to and including its larger y. A vertex
      // shared by two edges running on in the same direction is thus counted once, and a
      // horizontal edge never matches, which keeps q.y - p.y from being zero. A square from (2,0)
      // to (6,4) fills rows 1 to 4, columns 2 to 5.
      if ((p.y < y && y <= q.y) || (q.y < y && y <= p.y))
        crossings.push_back(int(std::trunc(p.x + (y - p.y) / (q.y - p.y) * (q.x - p.x))));
    }
    std::sort(crossings.begin(), crossings.end());
    // Sorted crossings pair up as entry and exit. A pair starting right of the map ends the row,
    // since later ones start no further left; a pair ending left of it is only skipped, since a
    // later one may still reach in.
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

// Tests the horizontal order of two landmark pairs. NoseEnhancement measures the turn of the face
// only if both hold, and otherwise treats the face as frontal.
bool CheckFeaturePoints(const FY_Point32f* p) {
  return p != nullptr && p[4].x > p[29].x && p[15].x < p[33].x;
}

// With `smoothed` false, a smoothing pass at a fifth of the strength runs first, and the contrast
// goes ahead even if that pass fails. `modified` is set ahead of the later checks, so it can hold
// a rectangle although the call returns E_FAIL.
HRESULT SkinBeautify::AdjustContrast(FY_Image source, FY_Image destination, FY_Rect& modified, int strength,
                                     bool smoothed) {
  try {
    const QvRect work = m_work_rect;
    if (smoothed) {
      modified = FY_Rect{work.x, work.y, work.x + work.width, work.y + work.height};
    } else if (SkinSmoothForOneKey(source, destination, modified, strength / 5, true) != S_OK) {
      // A smoothing that failed may not have written the rectangle: the
      // caller is never handed one it did not set.
      modified = FY_Rect{work.x, work.y, work.x + work.width, work.y + work.height};
    }
    // No readiness test of its own: the maps below exist only for a
    // prepared face of this image's size, and their checks refuse the rest.
    if (source.width != m_prepared_size.width || source.height != m_prepared_size.height ||
        destination.width != source.width || destination.height != source.height)
      return E_FAIL;
    // The mask must match the work rectangle exactly and the rectangle must lie inside the image,
    // because the loops below add work.x and work.y to row pointers without clipping. The 64-bit
    // sums keep a huge offset from wrapping past the test.
    const QvImage* region = m_skin_region_mask;
    if (region == nullptr || region->width != work.width || region->height != work.height || work.width <= 0 ||
        work.height <= 0 || work.x < 0 || work.y < 0 || int64_t(work.x) + work.width > source.width ||
        int64_t(work.y) + work.height > source.height || destination.p_data == nullptr)
      return E_FAIL;

    // The working image is made from the destination, not the source, so the contrast builds on
    // whatever is already there, including the smoothing above.
    engutil::qvReleaseImage(&m_dst_image);
    m_dst_image = engutil::qvCreateImage({source.width, source.height}, 8, 4);
    if (m_dst_image == nullptr || !InputFYImageToQvImage(destination, m_dst_image)) return E_FAIL;

    // The cut mask and its feathered form.
    DarkCircleMask cut(region);
    engutil::QvImagePtr feather(engutil::qvCreateImage({work.width, work.height}, 8, 1));
    engutil::QvImagePtr ycbcr(engutil::qvCreateImage({work.width, work.height}, 8, 4));
    engutil::QvImagePtr before(engutil::qvCreateImage({work.width, work.height}, 8, 4));
    if (cut.Mask() == nullptr || !feather || !ycbcr || !before) return E_FAIL;
    // Both bands are cut before the feathering, so their borders are softened along with the
    // skin's edge and the contrast fades out towards the eyes instead of stopping at a line.
    cut.AddProtectRegion(m_left_eye_quad[0], m_left_eye_quad[1], m_left_eye_quad[2], m_left_eye_quad[3]);
    cut.AddProtectRegion(m_right_eye_quad[0], m_right_eye_quad[1], m_right_eye_quad[2], m_right_eye_quad[3]);
    // The feather grows with the rectangle: 300 x 340 gives 640 / 40 = 16, and small faces keep at
    // least 2.
    const int radius = std::max(2, (work.width + work.height) / 40);
    if (!FeatherMask(cut.Mask()->imageData, cut.Mask()->rowStride, feather->imageData, feather->rowStride,
                     IppiSize{work.width, work.height}, radius))
      return E_FAIL;

    // Keeps the 8-bit pixels as they were before the curve, for the comparison that decides what
    // is written back.
    for (int y = 0; y < work.height; ++y)
      std::memcpy(before->imageData + int64_t(before->rowStride) * y,
                  m_dst_image->imageData + int64_t(m_dst_image->rowStride) * (work.y + y) + 4 * int64_t(work.x),
                  size_t(work.width) * 4);
    // The region of interest makes the converter see an area of the same size as `ycbcr`. It is
    // reset before the result is tested, so an error return does not leave the member image
    // restricted.
    engutil::qvSetImageROI(m_dst_image, work);
    const int converted = BGRAToYCbCr(m_dst_image, ycbcr.get());
    engutil::qvResetImageROI(m_dst_image);
    if (converted != 0) return E_FAIL;

    // The mean is over the uncut skin; without skin there is no curve.
    const int mean = LumaMean(ycbcr.get(), region);
    if (mean < 0) return E_FAIL;
    uint8_t table[256];
    PrepareMap(mean, ContrastCurveAmount(strength), table);
    // Blends only byte 0, the luma; the chroma bytes stay. With luma 100, curve value 120 and
    // weight 128 the result is (120 * 128 + 128 * 100) >> 8 = 110. Weights end at 255 while the
    // divisor is 256, so even full weight keeps 1/256 of the old luma.
    for (int y = 0; y < work.height; ++y) {
      const uint8_t* w = feather->imageData + int64_t(feather->rowStride) * y;
      uint8_t* p = ycbcr->imageData + int64_t(ycbcr->rowStride) * y;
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
      // Clearing the lowest stride bit keeps every row offset a whole number of 16-bit values. A
      // pixel here is four of them.
      uint16_t* wide =
          reinterpret_cast<uint16_t*>(destination.p_data + int64_t(destination.stride & ~1) * (work.y + y)) +
          4 * int64_t(work.x);
      // The comparison covers three bytes and the copy three 16-bit channels, so alpha neither
      // triggers a write nor is replaced.
      for (int x = 0; x < work.width; ++x)
        if (w[x] != 0 && std::memcmp(old + 4 * x, now + 4 * x, 3) != 0)
          std::memcpy(wide + 4 * x, &row[size_t(x) * 4], 3 * sizeof(uint16_t));
    }
    return S_OK;
  } catch (...) {
    // An exception may arrive while the region of interest is set. m_dst_image outlives the call,
    // so it must not stay restricted for its next user.
    if (m_dst_image != nullptr) engutil::qvResetImageROI(m_dst_image);
    return E_FAIL;
  }
}

namespace {

struct Vec {
  double x, y;
};
Vec Mid(const FY_Point32f& a, const FY_Point32f& b) { return {(double(a.x) + b.x) / 2, (double(a.y) + b.y) / 2}; }
Vec At(const FY_Point32f& a) { return {a.x, a.y}; }
// `p` turned by `angle` about `c`.
Vec Turn(Vec p, Vec c, double angle) {
  // Turning by theta and then by -theta about the same centre restores the point, which the nose
  // code uses to go into the upright frame and back. With y pointing down, a positive angle
  // carries the x axis towards +y.
  const double cs = std::cos(angle), sn = std::sin(angle), x = p.x - c.x, y = p.y - c.y;
  return {c.x + cs * x - sn * y, c.y + sn * x + cs * y};
}

// One channel of the HSL to RGB conversion: a ramp from p to q over the first sixth of the hue
// circle, q up to one half, a ramp down until two thirds, then p. A single wrap each way is enough
// because callers pass a hue in 0 ... 1 shifted by at most a third.
double HueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// One 8-bit BGR pixel's lightness scaled by `k` in HSL, its chroma kept
// where the lightness stays below 1.
void ScaleLightness(const uint8_t* in, uint8_t* out, double k) {
  const double b = in[0] / 255.0, g = in[1] / 255.0, r = in[2] / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), delta = mx - mn;
  const double L = (mx + mn) / 2;
  double S = 0, H = 0;
  // A grey pixel has no hue, and black or white would make the divisor below zero, so S and H stay
  // 0 for it.
  if (delta >= 0.001) {
    S = delta / (1 - std::abs(mx + mn - 1));
    if (mx == r)
      H = (g - b) / delta + (g < b ? 6 : 0);
    else if (mx == g)
      H = (b - r) / delta + 2;
    else
      H = (r - g) / delta + 4;
    H /= 6;
  }
  // For an equal chroma the saturation must change by the ratio of the two lightness ranges, which
  // gives `target`. The result moves only part of the way there: 60% at L = 0.5, rising to all of
  // it once L is about 0.32 from the middle. For L = 0.5, S = 0.4 and k = 0.93, target is 0.430
  // and S2 is 0.418.
  const double L2 = std::min(1.0, k * L);
  double target = S;
  const double room = 1 - std::abs(2 * L2 - 1);
  if (k * L < 1 && room > 0) target = S * (1 - std::abs(2 * L - 1)) / room;
  const double S2 = std::clamp(S + std::min(1.0, 4 * (L - 0.5) * (L - 0.5) + 0.6) * (target - S), 0.0, 1.0);
  double rgb[3] = {L2, L2, L2};
  if (S2 > 0) {
    const double q = L2 < 0.5 ? L2 * (1 + S2) : L2 + S2 - L2 * S2, p = 2 * L2 - q;
    rgb[0] = HueToChannel(p, q, H + 1.0 / 3), rgb[1] = HueToChannel(p, q, H), rgb[2] = HueToChannel(p, q, H - 1.0 / 3);
  }
  // Results go out in BGR order, and the fourth byte of the pixel is not written. The input was
  // read in full beforehand, so `in` and `out` may be the same pixel.
  out[0] = uint8_t(std::clamp(std::trunc(255 * rgb[2]), 0.0, 255.0));
  out[1] = uint8_t(std::clamp(std::trunc(255 * rgb[1]), 0.0, 255.0));
  out[2] = uint8_t(std::clamp(std::trunc(255 * rgb[0]), 0.0, 255.0));
}

}  // namespace

// The two pieces meet at 50 for strength 30, then the slope falls from 1.667 to 0.6, so strength
// 100 gives 92.
int NoseStrength(int strength) {
  if (strength > 30) return int(std::trunc(double(strength - 30) * 0.6)) + 50;
  return int(std::trunc(double(strength) * 1.667));
}

HRESULT SkinBeautify::NoseEnhancement(FY_Image source, FY_Image destination, FY_Rect&, int strength) {
  try {
    // A strength below kLowestNoseStrength would overflow the scaled
    // strength's integer (strength x 1.667).
    if (!m_beautify_ready || source.p_data == nullptr || destination.p_data == nullptr ||
        source.width != destination.width || source.height != destination.height || strength < kLowestNoseStrength)
      return E_FAIL;
    if (!InputWorkingImages(source, destination)) return E_FAIL;

    const FY_Point32f* P = m_active_face_align.points;
    const Vec Cl = Mid(P[5], P[7]), Cr = Mid(P[14], P[16]);
    const double theta = Cr.x != Cl.x ? std::atan((Cr.y - Cl.y) / (Cr.x - Cl.x)) : 0.0;
    const Vec top = Mid(P[5], P[14]), w18 = At(P[18]), w20 = At(P[20]);
    // N is the perpendicular distance of `top` from the line through points 18 and 20, taken as a
    // cross product over the base length. If both points coincide there is no line, and the plain
    // distance to point 18 is used. All template coordinates are scaled by N and by W, half the
    // base.
    const double baseX = w20.x - w18.x, baseY = w20.y - w18.y, base = std::hypot(baseX, baseY);
    const double N = base > 0 ? std::abs((top.x - w18.x) * baseY - (top.y - w18.y) * baseX) / base
                              : std::hypot(top.x - w18.x, top.y - w18.y);
    const double W = base / 2;

    // The turn of the face: how far the eyes' middle sits from the middle
    // of the outline's width at eye height.
    double d = 0;
    // d is 0 when the eyes' middle is halfway across, and positive when it is nearer point 33:
    // with a width of 200 and b = 90, d is (100 - 90) / 100 = 0.1. For tilted eyes the distances
    // are measured along the eye line instead of along x.
    if (CheckFeaturePoints(P)) {
      double a, b;
      const Vec eyes{(Cl.x + Cr.x) / 2, (Cl.y + Cr.y) / 2};
      if (std::abs(Cr.y - Cl.y) <= 1) {
        a = double(P[33].x) - P[29].x;
        b = double(P[33].x) - eyes.x;
      } else {
        const double ex = Cr.x - Cl.x, ey = Cr.y - Cl.y, len = std::hypot(ex, ey);
        auto distance = [&](Vec q) { return std::abs(((q.x - P[33].x) * ex + (q.y - P[33].y) * ey) / len); };
        a = distance(At(P[29]));
        b = distance(eyes);
      }
      if (a != 0) d = (a / 2 - b) / (a / 2);
    }
    // From a turn of 0.1 on, one side is shortened: e scales the heights of the right side, m
    // those of the left. A d of 0.2 gives e = 0.8 N and leaves m at N.
    double e = N, m = N;
    if (d > 0.1) e = (1 - d) * N;
    if (d < -0.1) m = (1 + d) * N;
    double g = W, f = W;
    if (std::abs(d) > 0.07) {
      const double c = std::abs(d) < 0.1 ? 1.5 * d : (std::abs(d) < 0.2 ? d : 1.2 * std::clamp(d, -0.2, 0.2));
      // The centre line moves but the total stays the base width, as g + f = 2 W. For W = 20 and d
      // = 0.3, c is held at 0.24, giving g = 24.8 and f = 15.2.
      g = W * (1 + c), f = W * (1 - c);
    }

    // Written as 1 - 0.07 s / 100, equal to 0.93 + 0.07 (100 - s) / 100, so
    // that strength 0 leaves the gain exactly 1.
    const int s = NoseStrength(strength);
    // Strength 30 becomes s = 50, so the side bands are multiplied by 0.965 and the bridge by
    // 1.02.
    const float side = float(1.0 - 0.07 * s / 100.0), bridge = float(1.0 + 0.04 * s / 100.0);

    const double q = d < -0.07 ? -d : 0, q2 = d > 0.07 ? d : q;
    const double r1 = d > 0.1 ? 0.303 * (1 + 10 * d) : 0.303, r2 = d < -0.1 ? 0.715 * (1 - 1.2 * d) : 0.715;
    const double l1 = d < -0.1 ? 0.303 * (1 - 10 * d) : 0.303, l2 = d > 0.1 ? 0.715 * (1 + 1.2 * d) : 0.715;
    // Template points: x in half-widths outward from the centre line, y in nose heights, where 0
    // is the top, 1 the level of the left wing and negative values lie above the top. The turn of
    // the face shifts some of the x values.
    const double kRight[8][2] = {{0.585 + q, -0.1}, {0.303 + q, -0.025}, {r1, 0.91},  {0.715, 0.77},
                                 {1.075, 0.86},     {r2, 0.6},           {0.715 + q, 0.09}, {1.4, -0.12}};
    const double kLeft[8][2] = {{0.585 + q2, -0.1}, {0.303 + q2, -0.025}, {l1, 0.91},  {0.715, 0.77},
                                {1.075, 0.86},      {l2, 0.6},            {0.715 + q2, 0.09}, {1.4, -0.12}};
    Vec right[8], left[8];
    for (int i = 0; i < 8; ++i) {
      right[i] = {g + kRight[i][0] * f, kRight[i][1] * e};
      left[i] = {g - kLeft[i][0] * g, kLeft[i][1] * m};
    }
    const Vec bridgeUp[4] = {{0.725 * g, 0.18 * m}, {0.725 * g, 0.91 * m}, {g + 0.275 * f, 0.91 * e},
                             {g + 0.275 * f, 0.18 * e}};

    // The upright frame: the image turned by -theta about Cl, its origin the
    // turned left wing moved up by N.
    const Vec origin = [&] {
      const Vec w = Turn(w18, Cl, -theta);
      return Vec{w.x, w.y - N};
    }();
    const QvRect face = m_active_face_rect;
    if (face.width <= 0 || face.height <= 0) return E_FAIL;
    // Takes a point of the upright frame back to the tilted image and then relative to the face
    // rectangle, whose corner is element 0 of the gain map.
    auto place = [&](Vec v) {
      const Vec p = Turn({origin.x + v.x, origin.y + v.y}, Cl, theta);
      return NoseEnhancementPoint{float(p.x - face.x), float(p.y - face.y)};
    };
    NoseEnhancementPoint rightAt[8], leftAt[8], bridgeAt[4];
    for (int i = 0; i < 8; ++i) rightAt[i] = place(right[i]), leftAt[i] = place(left[i]);
    for (int i = 0; i < 4; ++i) bridgeAt[i] = place(bridgeUp[i]);

    // A gain of 1 means "leave the pixel". The polygons replace this value, and the softening
    // later blends their edges into it.
    std::vector<float> gain(size_t(face.width) * size_t(face.height), 1.0f);
    const int step = face.width;
    // A side band is left out when the face is turned by 0.25 or more in its direction, or when
    // its first point would reach past the landmark it is compared with in the upright frame.
    if (d < 0.25 && origin.x + right[0].x < Turn(At(P[13]), Cl, -theta).x)
      fill_polygon(gain.data(), face.width, face.height, step, rightAt, 8, side);
    if (d > -0.25 && Turn(At(P[6]), Cl, -theta).x < origin.x + left[0].x)
      fill_polygon(gain.data(), face.width, face.height, step, leftAt, 8, side);
    // Drawn last, so the bridge gain wins wherever it overlaps a side band.
    fill_polygon(gain.data(), face.width, face.height, step, bridgeAt, 4, bridge);

    // Softened over the box of both side polygons.
    double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30, rightSpan[2] = {1e30, -1e30},
           leftSpan[2] = {1e30, -1e30};
    for (int i = 0; i < 8; ++i) {
      for (const NoseEnhancementPoint& v : {rightAt[i], leftAt[i]}) {
        minX = std::min(minX, double(v.x)), maxX = std::max(maxX, double(v.x));
        minY = std::min(minY, double(v.y)), maxY = std::max(maxY, double(v.y));
      }
      rightSpan[0] = std::min(rightSpan[0], right[i].x), rightSpan[1] = std::max(rightSpan[1], right[i].x);
      leftSpan[0] = std::min(leftSpan[0], left[i].x), leftSpan[1] = std::max(leftSpan[1], left[i].x);
    }
    // The spans come from the upright points, so the softening does not vary with the tilt of the
    // head. A widest span of 40 gives r = 9: the box grows by 9 on each side and the filter is
    // given 4.
    const int r = int(std::trunc(0.23 * std::max(rightSpan[1] - rightSpan[0], leftSpan[1] - leftSpan[0])));
    const int x0 = std::clamp(int(std::floor(minX)) - r, 0, face.width), x1 = std::clamp(int(std::ceil(maxX)) + r, 0, face.width);
    const int y0 = std::clamp(int(std::floor(minY)) - r, 0, face.height), y1 = std::clamp(int(std::ceil(maxY)) + r, 0, face.height);
    // A nose box wholly outside the face rectangle leaves nothing to change, which counts as
    // success.
    if (x1 <= x0 || y1 <= y0) return S_OK;
    {
      engutil::AverageFilter box;
      box.Initialize(x1 - x0, y1 - y0, step, r / 2);
      box.Process(gain.data() + int64_t(y0) * step + x0);
    }

    std::vector<uint16_t> wide(4);
    for (int y = y0; y < y1; ++y) {
      const int iy = face.y + y;
      // The face rectangle is not clipped to the image, so rows and columns beyond it are skipped
      // here.
      if (iy < 0 || iy >= source.height) continue;
      for (int x = x0; x < x1; ++x) {
        const int ix = face.x + x;
        const float k = gain[size_t(y) * size_t(step) + size_t(x)];
        // The exact comparison is intended: 1 is the untouched value, and skipping it spares the
        // pixel the conversion through HSL and 8 bits.
        if (k == 1.0f || ix < 0 || ix >= source.width) continue;
        // The gain is applied to the source image's pixel, so the result replaces what the
        // destination held there instead of building on it.
        const uint8_t* in = m_src_image->imageData + int64_t(m_src_image->rowStride) * iy + 4 * int64_t(ix);
        uint8_t* out = m_dst_image->imageData + int64_t(m_dst_image->rowStride) * iy + 4 * int64_t(ix);
        ScaleLightness(in, out, k);
        // The rewritten pixel into the caller's destination, alpha kept.
        ConvertSRGBBGRA32ToProPhotoRGBBGRA64(out, reinterpret_cast<unsigned char*>(wide.data()), 1, 1, 0, 0);
        std::memcpy(destination.p_data + int64_t(destination.stride & ~1) * iy + 8 * int64_t(ix), wide.data(), 6);
      }
    }
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
