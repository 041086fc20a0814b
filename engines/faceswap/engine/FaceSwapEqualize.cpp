// Colour equalisation of a candidate toward the composite: per-channel
// histogram matching tables with slope limits, their pull toward the
// channel mean, and the face statistics that decide whether the remap is
// kept.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engutil/draw/QvImageDraw.h"
#include "faceswap/engine/FaceSwap.h"

namespace yoska {

namespace {

// Matches the colours of one image to another through a 256-entry table per channel, and judges
// whether the result may stay. Histograms taken under a mask become cumulative curves, the curves
// become a table in 8.8 fixed point, and the table's slope is bounded before it is rounded to
// bytes. EqualizeSeamCutImage ties this together: it splits both images into planes, builds the
// tables, measures the faces, pulls the tables toward their mean, remaps the planes and measures
// again. The interleaved image is written last, so a rejected remap leaves it untouched.
constexpr int kTableTop = 255 * 256;  // 65280: the 8.8 value of level 255

// Cumulative distribution of a histogram of n values: exactly 0 until the
// first value, exactly 1 from the last.
void Cumulative(const int64_t hist[256], int64_t n, float c[257]) {
  // c[k] is the share below level k, so c has one entry more than the histogram. The ends are
  // exact constants because ComputeEqualizeMatchTable compares against 0.0f and 1.0f with ==.
  int64_t count = 0;
  c[0] = 0.0f;
  for (int k = 0; k < 256; ++k) {
    count += hist[k];
    c[k + 1] = count == 0 ? 0.0f : count == n ? 1.0f : float(double(count) / double(n));
  }
}

// Moves portions between step k and the steps either side of it, left
// first, alternating, one portion a partner, until `done`. `partner` says
// whether a step may take part, `portion` how much moves. False when no
// partner is left on either side.
template <typename Partner, typename Portion, typename Done>
bool Spread(int32_t* d, int k, Partner partner, Portion portion, Done done) {
  // Both cursors move outward past a used partner, so a step takes part at most once in a call.
  // For k = 10 the order is 9, 11, 8, 12 and so on, less the steps that the partner test turns
  // down.
  int left = k - 1, right = k + 1;
  bool useLeft = true;
  while (!done()) {
    while (left >= 0 && !partner(d[left])) --left;
    while (right < 255 && !partner(d[right])) ++right;
    const bool hasLeft = left >= 0, hasRight = right < 255;
    if (!hasLeft && !hasRight) return false;
    const bool takeLeft = hasLeft && (useLeft || !hasRight);
    int& at = takeLeft ? left : right;
    // The amount is fixed before either step changes, since the portion reads d[k] itself; it is
    // negative when the partner gives. What leaves one step enters the other, so the sum of d, and
    // with it the table's last value, is kept.
    const int32_t amount = portion(d[at]);
    d[k] -= amount;
    d[at] += amount;
    takeLeft ? --left : ++right;
    useLeft = !takeLeft;
  }
  return true;
}

// Turns the 255 steps back into a table by a running sum from 0. Steps that sum to 65280 bring the
// last entry back to level 255.
void Rebuild(uint16_t* t, const int32_t* d) {
  int32_t v = 0;
  t[0] = 0;
  for (int i = 0; i < 255; ++i) {
    v += d[i];
    t[i + 1] = uint16_t(std::clamp(v, 0, 65535));
  }
}

// Mean and variance of every `step`-th sample of a rectangle's rows.
void RectStats(const uint8_t* data, int stride, int step, const QvRect& r, double* mean, double* variance) {
  double sum = 0, squares = 0;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const uint8_t* row = data + ptrdiff_t(y) * stride;
    for (int x = r.x; x < r.x + r.width; ++x) {
      const double v = row[ptrdiff_t(x) * step];
      sum += v;
      squares += v * v;
    }
  }
  // The area is the divisor, so callers must rule out an empty rectangle first. Rounding can leave
  // the mean of squares just under the squared mean, hence the floor of 0 on the variance.
  const double n = double(r.width) * double(r.height);
  *mean = sum / n;
  *variance = std::max(0.0, squares / n - *mean * *mean);
}

// x / y or y / x, whichever is at least 1; 1 unless both are positive.
double Ratio(double x, double y) {
  if (x > y && y > 0) return x / y;
  if (y > x && x > 0) return y / x;
  return 1.0;
}

// A face shrunk by an eighth on every side and clipped to width x height.
QvRect FaceCore(const QvRect& face, int width, int height) {
  const QvRect s = engutil::qvShrinkRect(face, 0.125f);
  const int x0 = std::max(s.x, 0), y0 = std::max(s.y, 0);
  const int x1 = std::min(s.x + s.width, width), y1 = std::min(s.y + s.height, height);
  // A face wholly outside the image gets a side of 0, not a negative one; callers test for that
  // before taking statistics.
  return QvRect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

}  // namespace

// Maps a source level to the mean of the reference levels that hold the same share of the masked
// pixels. The reference is read over the source's width and height, so it must cover them. The
// early returns leave the table unwritten, so a caller must fill it beforehand.
void FaceSwap::ComputeEqualizeMatchTable(const QvImage* sourcePlane, const QvImage* referencePlane,
                                         const uint8_t* mask, int maskStride, uint8_t* table, float maxSlope,
                                         float minSlope) {
  // Missing planes, mask or table would be read or written through null.
  if (!sourcePlane || !referencePlane || !mask || !table) return;
  const int w = sourcePlane->width, h = sourcePlane->height;
  if (w <= 0 || h <= 0 || referencePlane->width <= 0 || referencePlane->height <= 0) return;
  int64_t ha[256] = {}, hb[256] = {}, n = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* m = mask + ptrdiff_t(y) * maskStride;
    const uint8_t* a = sourcePlane->imageData + ptrdiff_t(y) * sourcePlane->rowStride;
    const uint8_t* b = referencePlane->imageData + ptrdiff_t(y) * referencePlane->rowStride;
    for (int x = 0; x < w; ++x)
      if (m[x] == 255) {
        ++ha[a[x]];
        ++hb[b[x]];
        ++n;
      }
  }
  if (n == 0) return;
  float ca[257], cb[257], inv[257];
  Cumulative(ha, n, ca);
  Cumulative(hb, n, cb);
  // j carries over between rounds: ca does not fall, so the search resumes where it stopped and
  // both curves are walked once.
  int j = 0;
  for (int k = 0; k < 257; ++k) {
    const float v = ca[k];
    if (v == 0.0f) {
      inv[k] = 0.0f;
    } else if (v == 1.0f) {
      inv[k] = 256.0f;
    } else {
      while (j < 255 && cb[j + 1] <= v) ++j;
      // Linear position inside the reference level that holds v: with cb[100] = 0.4, cb[101] = 0.6
      // and v = 0.5 it is 100.5.
      const float span = cb[j + 1] - cb[j];
      inv[k] = span > 0.0f ? float(j) + (v - cb[j]) / span : float(j);
    }
  }
  uint16_t t[256];
  for (int i = 0; i < 256; ++i) {
    const int lo = std::min(int(inv[i]), 255), hi = std::min(int(inv[i + 1]), 255);
    t[i] = uint16_t(lo * 256);
    // The whole share lies in one reference level, whose value is already stored.
    if (lo == hi) continue;
    double weights = 0, levels = 0;
    for (int m = lo; m <= hi; ++m) {
      // The end levels count only with the part inside the share. For a share of 0.2 to 0.6 and
      // cb[10..12] = 0, 0.3, 0.7, level 10 weighs 0.1 and level 11 weighs 0.3; the mean is 10.75,
      // stored as 2752.
      const double top = m == hi ? ca[i + 1] : cb[m + 1];
      const double bottom = m == lo ? ca[i] : cb[m];
      weights += top - bottom;
      levels += (top - bottom) * m;
    }
    if (weights > 0) t[i] = uint16_t(std::rint(std::clamp(levels / weights, 0.0, 255.0) * 256.0));
  }
  // Limits become 8.8 units per step, and 0 switches one off. The 255 steps must sum to 255 * 256,
  // a mean of 256, so a cap has to lie above 256 and a floor below it to be reachable. A maxSlope
  // of 3 gives 768.
  const int maxStep = maxSlope > 1.0f ? std::max(int(std::rint(maxSlope * 256.0f)), 257) : 0;
  const int minStep = minSlope > 0.0f && minSlope < 1.0f ? std::min(int(std::rint(minSlope * 256.0f)), 255) : 0;
  PostProcessMatchTable(t, maxStep, minStep);
  for (int i = 0; i < 256; ++i) table[i] = uint8_t((t[i] + 128) >> 8);
}

// Pins the ends to 0 and 255, makes the table non-decreasing, then evens out steps beyond the
// limits by shifting units to or from nearby steps. Pinning comes first because it fixes the sum
// of the steps at 65280, which both passes rely on.
void FaceSwap::PostProcessMatchTable(uint16_t* t, int maxStep, int minStep) {
  t[0] = 0;
  t[255] = uint16_t(kTableTop);
  for (int i = 2; i < 255; ++i) t[i] = std::max(t[i], t[i - 1]);
  uint16_t monotone[256];
  memcpy(monotone, t, sizeof monotone);
  int32_t d[255];
  for (int i = 0; i < 255; ++i) d[i] = int32_t(t[i + 1]) - int32_t(t[i]);
  // Every round moves at least one unit, and no table needs more rounds
  // than its top value has units: a table still out of bounds then is one
  // whose steps do not sum to 65280.
  bool met = true;
  if (maxStep > 256) {
    for (int round = 0; met; ++round) {
      // Works on the largest step each round. With a cap of 768, a step of 2000 sheds 1232 units:
      // 256 to each of the four nearest steps and 208 to the fifth, if they have that much room.
      // Limiting a portion to 256 spreads the excess instead of building a new jump next door.
      const int k = int(std::max_element(d, d + 255) - d);
      if (d[k] <= maxStep) break;
      met = round < kTableTop && Spread(
                                     d, k, [&](int32_t v) { return v < maxStep; },
                                     [&](int32_t v) { return std::min({d[k] - maxStep, 256, maxStep - v}); },
                                     [&] { return d[k] <= maxStep; });
    }
    if (met) Rebuild(t, d);
  }
  // Running after the cap does not break it: donors shrink, and the raised step stops at minStep,
  // which is below any active cap.
  if (met && minStep >= 1 && minStep <= 255) {
    for (int round = 0; met; ++round) {
      const int k = int(std::min_element(d, d + 255) - d);
      if (d[k] >= minStep) break;
      // A donor gives; the step below the limit takes.
      met = round < kTableTop && Spread(
                                     d, k, [&](int32_t v) { return v > minStep; },
                                     [&](int32_t v) { return -std::min(minStep - d[k], v - minStep); },
                                     [&] { return d[k] >= minStep; });
    }
    if (met) Rebuild(t, d);
  }
  // If either pass fails, the table from before both is restored, so neither limit holds but the
  // order and the ends do.
  if (!met) memcpy(t, monotone, sizeof monotone);
}

void FaceSwap::RegularizeMatchTable(uint8_t* tableB, uint8_t* tableG, uint8_t* tableR) {
  for (int i = 0; i < 256; ++i) {
    // The mean is taken before the inner loop overwrites the entries. Values 100, 120 and 140 have
    // mean 120 and become 110, 120 and 130, which halves the colour shift between channels.
    const float mean = (float(tableB[i]) + float(tableG[i]) + float(tableR[i])) / 3.0f;
    for (uint8_t* t : {tableB, tableG, tableR})
      t[i] = uint8_t(std::clamp(std::rint((float(t[i]) + mean) * 0.5f), 0.0f, 255.0f));
  }
}

// Remaps the plane in place where the mask is exactly 255 and returns the mean absolute change
// over those pixels, 0 if there are none.
float FaceSwap::EqualizeImageByMatchTable(QvImage* plane, const uint8_t* mask, int maskStride, const uint8_t* table) {
  // Missing plane, mask or table would be read through null: nothing changes.
  if (!plane || !mask || !table) return 0.0f;
  double change = 0;
  int64_t n = 0;
  for (int y = 0; y < plane->height; ++y) {
    const uint8_t* m = mask + ptrdiff_t(y) * maskStride;
    uint8_t* p = plane->imageData + ptrdiff_t(y) * plane->rowStride;
    for (int x = 0; x < plane->width; ++x)
      if (m[x] == 255) {
        // The change has to be added before the write, which replaces the index used for the
        // lookup.
        change += std::abs(int(p[x]) - int(table[p[x]]));
        p[x] = table[p[x]];
        ++n;
      }
  }
  return n ? float(change / double(n)) : 0.0f;
}

void FaceSwap::ComputeFaceContrastRatio(const QvImage* const planesA[3], const QvRect& faceA,
                                        const QvImage* const planesB[3], const QvRect& faceB, float& meanRatio,
                                        float& varianceRatio) {
  // A face with no area inside the image leaves both ratios at 1, meaning no difference.
  meanRatio = varianceRatio = 1.0f;
  const int w = planesA[0]->width, h = planesA[0]->height;
  // Both faces are clipped to the size of planesA, so planesB must be at least that large.
  const QvRect a = FaceCore(faceA, w, h), b = FaceCore(faceB, w, h);
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return;
  double means = 0, variances = 0;
  for (int c = 0; c < 3; ++c) {
    double ma, va, mb, vb;
    RectStats(planesA[c]->imageData, planesA[c]->rowStride, 1, a, &ma, &va);
    RectStats(planesB[c]->imageData, planesB[c]->rowStride, 1, b, &mb, &vb);
    means += Ratio(ma, mb);
    variances += Ratio(va, vb);
  }
  meanRatio = float(means / 3.0);
  varianceRatio = float(variances / 3.0);
}

// Accepts a pair of faces when the worst channel's mean and variance ratios stay within limits.
// Without two measurable faces there is nothing to hold against the result, and it is accepted.
bool FaceSwap::IsEqualizedFaceFeasible(const QvImage* imageA, const QvRect& faceA, const QvImage* imageB,
                                       const QvRect& faceB, ImageCompositeMode mode, float meanDifference) {
  const QvRect a = FaceCore(faceA, imageA->width, imageA->height);
  const QvRect b = FaceCore(faceB, imageB->width, imageB->height);
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return true;
  double meanRatio = 0, varianceRatio = 0;
  for (int c = 0; c < 3; ++c) {
    double ma, va, mb, vb;
    RectStats(imageA->imageData + c, imageA->rowStride, 3, a, &ma, &va);
    RectStats(imageB->imageData + c, imageB->rowStride, 3, b, &mb, &vb);
    meanRatio = std::max(meanRatio, Ratio(ma, mb));
    varianceRatio = std::max(varianceRatio, Ratio(va, vb));
  }
  double meanLimit = 1.25;
  bool varianceLimited = true;
  if (mode == COMPOSITE_BY_IMAGE_ALIGNMENT && meanDifference > 38.0f) {
    // The limit grows from 1.25 at a difference of 38, so there is no jump there; at 76 it is 1.25
    // * 1.5 = 1.875. The variance test is dropped in this case.
    meanLimit = 1.25 * (1.0 + 0.5 * (double(meanDifference) - 38.0) / 38.0);
    varianceLimited = false;
  }
  if (meanRatio > meanLimit) return false;
  return !varianceLimited || varianceRatio <= 1.25;
}

// Returns the difference of the two means, not the mean of the differences: pixels of 10 and 30
// against 30 and 10 give 0. Any non-zero mask value counts here, unlike the exact 255 the remap
// asks for.
float FaceSwap::ComputeAverageDifference(const uint8_t* a, int strideA, const uint8_t* b, int strideB,
                                         const uint8_t* mask, int maskStride, const IppiSize& size) {
  if (!a || !b || !mask || size.width <= 0 || size.height <= 0) return 0.0f;
  double sumA = 0, sumB = 0;
  int64_t count = 0;
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* m = mask + ptrdiff_t(y) * maskStride;
    const uint8_t* pa = a + ptrdiff_t(y) * strideA;
    const uint8_t* pb = b + ptrdiff_t(y) * strideB;
    for (int x = 0; x < size.width; ++x) {
      if (!m[x]) continue;
      sumA += double(pa[3 * x]) + pa[3 * x + 1] + pa[3 * x + 2];
      sumB += double(pb[3 * x]) + pb[3 * x + 1] + pb[3 * x + 2];
      count += 3;
    }
  }
  return count ? float(std::fabs(sumA / double(count) - sumB / double(count))) : 0.0f;
}

// Mean grey level rounded down; an absent or empty image gives 0.
int FaceSwap::ComputeBrightness(const QvImage* grey) {
  if (!grey || grey->width <= 0 || grey->height <= 0) return 0;
  int64_t sum = 0;
  for (int y = 0; y < grey->height; ++y) {
    const uint8_t* row = grey->imageData + ptrdiff_t(y) * grey->rowStride;
    for (int x = 0; x < grey->width; ++x) sum += row[x];
  }
  return int(sum / (int64_t(grey->width) * grey->height));
}

void FaceSwap::EqualizeSeamCutImage(QvImage* image, const QvImage* mask, const QvImage* reference,
                                    const QvRect* imageFace, const QvRect* referenceFace) {
  // Missing images would be read through null.
  if (!image || !mask || !reference) return;
  const QvSize size{image->width, image->height};
  engutil::QvImagePtr planes[6];
  for (auto& p : planes) {
    p.reset(engutil::qvCreateImage(size, 8, 1));
    // A plane that cannot be had leaves the image as it is.
    if (!p) return;
  }
  // The planes of one size share one step.
  const IppiSize roi{size.width, size.height};
  Ipp8u* const imagePlanes[3] = {planes[0]->imageData, planes[1]->imageData, planes[2]->imageData};
  Ipp8u* const referencePlanes[3] = {planes[3]->imageData, planes[4]->imageData, planes[5]->imageData};
  const int step = planes[0]->rowStride;
  ippiCopy_8u_C3P3R(image->imageData, image->rowStride, imagePlanes, step, roi);
  ippiCopy_8u_C3P3R(reference->imageData, reference->rowStride, referencePlanes, step, roi);
  uint8_t tables[3][256];
  for (int c = 0; c < 3; ++c) {
    // A selection of no pixel writes no table: the identity then remaps
    // nothing, where an unwritten table would be read uninitialised.
    for (int i = 0; i < 256; ++i) tables[c][i] = uint8_t(i);
    ComputeEqualizeMatchTable(planes[c].get(), planes[3 + c].get(), mask->imageData, mask->rowStride, tables[c],
                              3.0f, -1.0f);
  }
  const QvImage* const a[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
  const QvImage* const b[3] = {planes[3].get(), planes[4].get(), planes[5].get()};
  const bool faces = imageFace && referenceFace;
  float before1 = 1.0f, before2 = 1.0f;
  // Has to be measured before the remap, which changes these same planes in place.
  if (faces) ComputeFaceContrastRatio(a, *imageFace, b, *referenceFace, before1, before2);
  RegularizeMatchTable(tables[0], tables[1], tables[2]);
  for (int c = 0; c < 3; ++c) EqualizeImageByMatchTable(planes[c].get(), mask->imageData, mask->rowStride, tables[c]);
  bool keep = true;
  if (faces) {
    float after1 = 1.0f, after2 = 1.0f;
    ComputeFaceContrastRatio(a, *imageFace, b, *referenceFace, after1, after2);
    // The mean ratio must improve by more than 2.5 percent, while the variance ratio may worsen to
    // about 1.18 times its old value. A mean ratio going from 1.20 to 1.10 gives 1.09 and passes;
    // 1.02 to 1.00 gives 1.02 and fails. Without both faces the remap is kept untested.
    keep = before1 / after1 > 1.025f && before2 / after2 > 0.85f;
  }
  if (keep) ippiCopy_8u_P3C3R(imagePlanes, step, image->imageData, image->rowStride, roi);
}

// Draws the first curve as bars growing left, the second as bars growing right, and the table as
// lines between them. A null curve or table is left out. The caller owns the returned image.
QvImage* FaceSwap::MakeEqualizationDebugImage(const float* cdfA, const float* cdfB, const uint8_t* table,
                                              int colour) {
  QvImage* image = engutil::qvCreateImage(QvSize{960, 1128}, 8, 3);
  if (!image) return nullptr;
  for (int y = 0; y < image->height; ++y) memset(image->imageData + ptrdiff_t(y) * image->rowStride, 0, 960 * 3);
  engutil::qvPutText(image, "0", engutil::QvPoint{464, 10}, 0xff00ff, 32);
  engutil::qvPutText(image, "255", engutil::QvPoint{444, 1088}, 0xff00ff, 32);
  for (int i = 0; i < 257; ++i) {
    const int y = 50 + 4 * i;
    if (cdfA) {
      const int length = int(std::lrint(cdfA[i] * 400.0f));
      engutil::qvFillRectangle(image, QvRect{430 - length, y, length, 3}, colour);
    }
    if (cdfB) engutil::qvFillRectangle(image, QvRect{530, y, int(std::lrint(cdfB[i] * 400.0f)), 3}, colour);
  }
  const int32_t lines = 0xffff00;
  engutil::qvLine(image, engutil::QvPoint{430, 50}, engutil::QvPoint{430, 1076}, lines);
  engutil::qvLine(image, engutil::QvPoint{529, 50}, engutil::QvPoint{529, 1076}, lines);
  // Row 53 + 4 * i is the one-pixel gap under bar i, so the lines start and end between bars.
  if (table)
    for (int i = 0; i < 256; ++i)
      engutil::qvLine(image, engutil::QvPoint{430, 53 + 4 * i}, engutil::QvPoint{529, 53 + 4 * table[i]}, lines);
  return image;
}

}  // namespace yoska
