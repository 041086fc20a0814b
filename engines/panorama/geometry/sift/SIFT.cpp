/*
 * Turns an 8-bit grey image into feature records with paired descriptors, one pyramid image at a
 * time. Each image is converted to float, smoothed into six levels and differenced into five
 * planes; pixels that are strict extrema of three adjacent differences become candidates, which
 * are refined, filtered, oriented and thinned by SelectFeatures before descriptors are made. All
 * pyramid images share one set of planes and one gradient map, so every stage overwrites what the
 * preceding image left there. Initialize must succeed first: m_nStride stays 0 until all the
 * planes exist, and Accepts turns every image away while it is 0.
 */
#include "panorama/geometry/sift/SIFT.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "engutil/image/ImagePrimitiveCalls.h"

namespace panorama {

namespace {

constexpr float kSigma0 = 0.65f;
constexpr float kSigmaStep = 1.2599207f;  // cube root of 2
// Least magnitude of the determinant GetAcuratePointOffset divides by.
constexpr float kDeterminantFloor = 1.1920929e-7f;
constexpr float kEdgeRatio = 12.1f;
constexpr float kWeakResponse = 0.15f;
constexpr int kDark = 5;
constexpr int kBright = 250;
constexpr float kTwoPi = 6.28318530717958647692f;

bool Saturated(int value) { return value <= kDark || value >= kBright; }

// The stride counts bytes, not floats, hence the detour through unsigned char. The product is
// 64-bit so that a tall plane cannot overflow it, and y may be negative: the neighbourhood tests
// ask for row -1.
float* Row(float* plane, int32_t stride, int32_t y) {
  return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(plane) + int64_t(y) * stride);
}
const float* Row(const float* plane, int32_t stride, int32_t y) {
  return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(plane) + int64_t(y) * stride);
}

// value strictly beyond all 9 of the 3 x 3 block at `p` (row stride bytes),
// the centre itself skipped when `skipCentre`. Stops at the first failure.
template <bool kGreater>
bool Beyond(float value, const float* p, int32_t stride, bool skipCentre) {
  for (int32_t r = -1; r <= 1; ++r) {
    const float* row = Row(p, stride, r);
    for (int32_t c = -1; c <= 1; ++c) {
      // In the candidate's own level the centre is the value itself, which is never strictly
      // beyond itself; without the skip no pixel would pass.
      if (skipCentre && r == 0 && c == 0) continue;
      // The negated comparisons make an equal neighbour fail, and a NaN too, so flat areas yield
      // no extrema.
      if (kGreater ? !(value > row[c]) : !(value < row[c])) return false;
    }
  }
  return true;
}

// Bit l set where pixel l of the four at `m` (of the middle difference
// level) is strictly above all 26 neighbours in it and the levels `l` and
// `u` beside it, or strictly below all of them: Beyond's answers, four
// pixels a step. The nearest neighbours come first, so that most steps
// end after a few compares.
int ExtremaOfFour(const float* m, const float* l, const float* u, int32_t stride) {
  const __m128 v = _mm_loadu_ps(m);
  // Both masks start all ones and each fold can only clear lanes, so a lane that has failed stays
  // failed.
  __m128 above = _mm_castsi128_ps(_mm_set1_epi32(-1)), below = above;
  auto fold = [&](const float* p) {
    const __m128 n = _mm_loadu_ps(p);
    above = _mm_and_ps(above, _mm_cmpgt_ps(v, n));
    below = _mm_and_ps(below, _mm_cmplt_ps(v, n));
  };
  auto none = [&]() { return _mm_movemask_ps(_mm_or_ps(above, below)) == 0; };
  fold(m - 1);
  fold(m + 1);
  if (none()) return 0;
  for (const float* row : {Row(m, stride, -1), Row(m, stride, 1)}) {
    fold(row - 1);
    fold(row);
    fold(row + 1);
  }
  if (none()) return 0;
  for (const float* level : {l, u}) {
    for (int32_t r = -1; r <= 1; ++r) {
      const float* row = Row(level, stride, r);
      fold(row - 1);
      fold(row);
      fold(row + 1);
    }
    if (none()) return 0;
  }
  // One bit per lane, lane 0 lowest: extrema at m[0] and m[2] give 5.
  return _mm_movemask_ps(_mm_or_ps(above, below));
}

}  // namespace

// The planes come from std::aligned_alloc, whose memory goes back through free, not delete[].
void SIFTPlaneFree::operator()(float* plane) const { std::free(plane); }

SIFT::SIFT(PanoramaSetting* setting, int32_t width, int32_t height)
    : m_pSetting(setting),
      m_nWidth(width),
      m_nHeight(height),
      m_gaussianTable(kLevels, kSigma0, kSigmaStep) {
  m_blockStructure.SetupBlockStructure();
}

SIFT::~SIFT() = default;

// Sizes the gradient map for the largest image, turning its std::bad_alloc into false, then makes
// the planes. It may be called again: the old buffers are let go first.
bool SIFT::Initialize() {
  if (m_nWidth <= 0 || m_nHeight <= 0) {
    FreeSIFTExtractionBuffers();
    return false;
  }
  try {
    m_gradientMap.Release();
    m_gradientMap.SetSize(m_nWidth - 1, m_nHeight - 1);
  } catch (const std::bad_alloc&) {
    FreeSIFTExtractionBuffers();
    return false;
  }
  FreeSIFTExtractionBuffers();
  return AllocateSIFTExtractionBuffers();
}

bool SIFT::AllocateSIFTExtractionBuffers() {
  FreeSIFTExtractionBuffers();
  // No size, no buffers; a row step past int would wrap the primitives' step.
  if (m_nWidth <= 0 || m_nHeight <= 0) return false;
  // Rounds the row up to 16 bytes: a width of 5 needs 20 bytes and gets 32. This aligns every row
  // and makes the total a multiple of 16, as std::aligned_alloc expects of its size.
  const int64_t stride = (int64_t(m_nWidth) * 4 + 15) / 16 * 16;
  if (stride > INT32_MAX) return false;
  const size_t bytes = size_t(stride) * size_t(m_nHeight);
  auto plane = [bytes]() { return SIFTPlane(static_cast<float*>(std::aligned_alloc(16, bytes))); };
  m_pFloatImage = plane();
  bool ok = bool(m_pFloatImage);
  // The short circuit stops allocating at the first failure; the planes already made are then
  // freed together below.
  for (SIFTPlane& g : m_pGaussian) ok = ok && bool(g = plane());
  for (SIFTPlane& d : m_pDoG) ok = ok && bool(d = plane());
  if (!ok) {
    FreeSIFTExtractionBuffers();
    return false;
  }
  // Set last, so that a positive stride tells Accepts that every plane exists.
  m_nStride = int32_t(stride);
  return true;
}

// An image larger than the buffers, or of another form, would be converted
// past them (or read through null): it yields no features.
bool SIFT::Accepts(const QvImage* image) const {
  return m_nStride > 0 && image && image->imageData && image->depth == 8 && image->channels == 1 &&
         image->width > 0 && image->height > 0 && image->width <= m_nWidth && image->height <= m_nHeight &&
         image->rowStride >= image->width;
}

void SIFT::FreeSIFTExtractionBuffers() {
  m_pFloatImage.reset();
  for (SIFTPlane& g : m_pGaussian) g.reset();
  for (SIFTPlane& d : m_pDoG) d.reset();
  m_nStride = 0;
}

int32_t SIFT::ExtractSIFTFeatures(const QvImage* image, int32_t nScaleCount, std::vector<FeaturePoint*>& features,
                                  std::vector<float*>& descriptors, bool bFillAllCells) {
  if (!Accepts(image)) return 0;
  // The full-size image is processed whatever nScaleCount says; the count only governs the
  // reductions below.
  int32_t count = ExtractSIFTFeaturesOneScale(image, 1, features, descriptors, bFillAllCells);
  // (Factors stop at 2^30: the shift would pass the int range.)
  for (int32_t i = 1; i < nScaleCount && i < 31; ++i) {
    const int32_t factor = int32_t(1) << i;
    // Integer division drops the remainder: 1000 x 750 at factor 4 becomes 250 x 187. Each
    // reduction is made from the full image, not from the one before it.
    const engutil::QvSize size{image->width / factor, image->height / factor};
    if (size.width <= 0 || size.height <= 0) break;  // every further image is empty too
    engutil::QvImagePtr pyramid(engutil::qvCreateImage(size, 8, 1));
    if (!pyramid) continue;  // a pyramid image that cannot be had is skipped, with a count of 0
    engutil::ippiResize(image, pyramid.get(), 1);
    count += ExtractSIFTFeaturesOneScale(pyramid.get(), factor, features, descriptors, bFillAllCells);
  }
  return count;
}

int32_t SIFT::ExtractSIFTFeaturesOneScale(const QvImage* image, int32_t nScale,
                                          std::vector<FeaturePoint*>& features, std::vector<float*>& descriptors,
                                          bool bFillAllCells) {
  if (!Accepts(image) || nScale <= 0) return 0;
  const int32_t W = image->width, H = image->height;
  // The stride is that of the buffers, not of this image: a smaller image fills only the top left
  // part of each plane.
  const int32_t stride = m_nStride;
  const IppiSize roi{W, H};

  ippiConvert_8u32f_C1R(image->imageData, image->rowStride, m_pFloatImage.get(), stride, roi);
  // Each level is its input's valid 7 x 7 convolution placed at the kernel
  // centre (3, 3); the 3-pixel frame around it stays 0. The kernels are
  // symmetric, so the convolution's half turn of them changes no weight.
  const IppiSize kernelSize{7, 7};
  for (int32_t j = 0; j < kLevels; ++j) {
    float* g = m_pGaussian[j].get();
    // The plane still holds the preceding image's level, so this clearing is what makes the frame
    // 0, and the whole level when the image is smaller than the kernel.
    ippiSet_32f_C1R(0.0f, g, stride, roi);
    if (W >= kernelSize.width && H >= kernelSize.height)
      ippiConvValid_32f_C1R(m_pFloatImage.get(), stride, roi, m_gaussianTable.GetTable(j),
                            int(kernelSize.width * sizeof(float)), kernelSize, Row(g, stride, 3) + 3, stride);
  }
  // Dj = Gj - Gj+1: the first source is the one subtracted.
  for (int32_t j = 0; j < kDifferences; ++j)
    ippiSub_32f_C1R(m_pGaussian[j + 1].get(), stride, m_pGaussian[j].get(), stride, m_pDoG[j].get(), stride, roi);

  // Held by unique_ptr so that an exception on the way frees every record.
  std::vector<std::unique_ptr<FeaturePoint>> candidates;
  // Only differences 1 to 3 have a neighbour on both sides among 0 to 4.
  for (int32_t j = 1; j <= 3; ++j) {
    const float* lower = m_pDoG[j - 1].get();
    const float* middle = m_pDoG[j].get();
    const float* upper = m_pDoG[j + 1].get();
    const float* gauss = m_pGaussian[j].get();
    // Scans rows 11 to H - 12, so an image less than 23 pixels wide or high has no candidates. The
    // margin also keeps every 3 x 3 read, and the four-wide loads one column to either side,
    // inside the image.
    for (int32_t y = kMargin; y < H - kMargin; ++y) {
      // The candidates of a row in order: four pixels a test, the last few
      // one at a time.
      const int32_t xEnd = W - kMargin;
      // For W = 40, xEnd is 29: fours start at 11, 15, 19 and 23, then 27 and 28 are tested
      // singly.
      for (int32_t x0 = kMargin; x0 < xEnd;) {
        const float* m0 = Row(middle, stride, y) + x0;
        const float* l0 = Row(lower, stride, y) + x0;
        const float* u0 = Row(upper, stride, y) + x0;
        int32_t lanes = 1, found = 0;
        if (x0 + 4 <= xEnd) {
          lanes = 4;
          found = ExtremaOfFour(m0, l0, u0, stride);
        } else {
          const float v = *m0;
          // The bool becomes bit 0, so the loop below reads both kinds of test alike.
          found = (Beyond<true>(v, m0, stride, true) && Beyond<true>(v, l0, stride, false) &&
                   Beyond<true>(v, u0, stride, false)) ||
                  (Beyond<false>(v, m0, stride, true) && Beyond<false>(v, l0, stride, false) &&
                   Beyond<false>(v, u0, stride, false));
        }
        const int32_t xFirst = x0;
        x0 += lanes;
        // Shifts the mask along with x and ends once no bit is left: 5 visits xFirst and xFirst +
        // 2.
        for (int32_t x = xFirst; found != 0; ++x, found >>= 1) {
          if ((found & 1) == 0) continue;
          const float v = Row(middle, stride, y)[x];
          const float* rows[3];
          // Starting one column left and one row up puts the candidate at rows[1][1].
          RetrieveNeighboringData(Row(middle, stride, y - 1) + (x - 1), stride, rows);
          QvPoint2D32f offset{0.0f, 0.0f};
          GetAcuratePointOffset(rows, &offset);
          int32_t rx = x, ry = y;
          RefinedPosition(x, y, offset, W, H, &rx, &ry);
          // The grey pixels are read at the refined position, but the response is the raw
          // difference at the unrefined one.
          if (IsSaturatedWeakPoint(image, rx, ry, v)) continue;
          const float* refined[3];
          RetrieveNeighboringData(Row(middle, stride, ry - 1) + (rx - 1), stride, refined);
          if (IsEdgePoint(refined)) continue;
          float contrast = 0.0f;
          // Takes the unrefined rows, because the offset is measured from their centre; the edge
          // test above looks at the refined pixel instead.
          ComputePointContrast(rows, offset, &contrast);

          const float* gRow = Row(gauss, stride, ry);
          // The differences are not halved as in the gradient map: a common factor leaves the
          // angle unchanged. atan2 answers within -pi to pi, and the steps below bring that to 0
          // up to but not including 2 pi.
          float theta = std::atan2(Row(gauss, stride, ry + 1)[rx] - Row(gauss, stride, ry - 1)[rx],
                                   gRow[rx + 1] - gRow[rx - 1]);
          if (theta < 0.0f) theta += kTwoPi;
          // A tiny negative angle plus 2 pi rounds to 2 pi in floats.
          if (theta >= kTwoPi) theta = 0.0f;

          std::unique_ptr<FeaturePoint> point(new FeaturePoint);
          point->fX = float(int64_t(rx) * nScale);
          point->fY = float(int64_t(ry) * nScale);
          point->nLevel = j;
          point->nScale = nScale;
          point->fOrientation = theta;
          point->fContrast = std::fabs(contrast);
          candidates.push_back(std::move(point));
        }
      }
    }
  }
  if (candidates.empty()) return 0;

  std::vector<std::unique_ptr<FeaturePoint>> kept;
  SelectFeatures(candidates, W, H, nScale, bFillAllCells, kept);

  // Descriptors are made before anything is appended, so that a failed
  // allocation leaves the caller's lists as they were.
  std::vector<std::unique_ptr<float[]>> made(kept.size());
  float magnitude[kPatch][kPatch];
  float orientation[kPatch][kPatch];
  // There is one gradient map, refilled per level, so the descriptors are made level by level.
  // made[i] belongs to kept[i] whatever the order.
  for (int32_t level = 1; level <= 3; ++level) {
    bool filled = false;
    for (size_t i = 0; i < kept.size(); ++i) {
      const FeaturePoint& point = *kept[i];
      if (point.nLevel != level) continue;
      // Filled at the level's first feature, so a level without features costs no map.
      if (!filled) {
        FillGradientMap(m_pGaussian[level].get(), W, H, stride);
        filled = true;
      }
      // Dividing by nScale takes the full-resolution position back to this image's pixels, where
      // the map was made.
      GetFeatureRotateBlock(float(tq_Round(point.fX / float(nScale))), float(tq_Round(point.fY / float(nScale))),
                            point.fOrientation, magnitude, orientation);
      made[i].reset(new float[kDescriptorLength]);
      ConstructSIFTDescriptor(magnitude, orientation, made[i].get());
    }
  }
  // Both lists get their room before any pointer is released: the push_backs below then cannot
  // throw, so no record leaks and the lists stay paired.
  features.reserve(features.size() + kept.size());
  descriptors.reserve(descriptors.size() + kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    features.push_back(kept[i].release());
    descriptors.push_back(made[i].release());
  }
  return int32_t(kept.size());
}

namespace {

struct Derivatives {
  float dx, dy, dxx, dyy, dxy;
};

// Central differences at the centre of the block. A middle row of 1, 3, 2 gives dx = 0.5 and dxx =
// 2 + 1 - 6 = -3.
Derivatives Derive(const float* const rows[3]) {
  const float* t = rows[0];
  const float* m = rows[1];
  const float* b = rows[2];
  Derivatives d;
  d.dx = (m[2] - m[0]) * 0.5f;
  d.dy = (b[1] - t[1]) * 0.5f;
  d.dxx = m[2] + m[0] - 2.0f * m[1];
  d.dyy = b[1] + t[1] - 2.0f * m[1];
  d.dxy = (b[2] - b[0] - t[2] + t[0]) * 0.25f;
  return d;
}

}  // namespace

// One Newton step to the quadric's stationary point, minus the inverse second-derivative matrix
// times the gradient. With dx = 0.5, dy = 0, dxx = -3, dyy = -4 and dxy = 0, det is 12 and the
// offset is (2 / 12, 0), about 0.17 pixels to the right.
void SIFT::GetAcuratePointOffset(const float* const rows[3], QvPoint2D32f* offset) {
  const Derivatives d = Derive(rows);
  float det = d.dxx * d.dyy - d.dxy * d.dxy;
  // Keeps the divisor away from zero without changing its sign; an exact zero takes the negative
  // floor.
  if (det > 0.0f)
    det = std::max(det, kDeterminantFloor);
  else
    det = std::min(det, -kDeterminantFloor);
  float ox = -(d.dyy * d.dx - d.dxy * d.dy) / det;
  float oy = -(d.dxx * d.dy - d.dxy * d.dx) / det;
  // Written so that a non-finite offset is discarded as well.
  if (!(std::fabs(ox) < 1.0f) || !(std::fabs(oy) < 1.0f)) ox = oy = 0.0f;
  offset->x = ox;
  offset->y = oy;
}

// The quadric's value at the offset is the centre plus half of gradient times offset. The gradient
// is itself half the difference, hence 0.25. A discarded offset of (0, 0) gives the centre value.
void SIFT::ComputePointContrast(const float* const rows[3], const QvPoint2D32f& offset, float* contrast) {
  const float* t = rows[0];
  const float* m = rows[1];
  const float* b = rows[2];
  *contrast = m[1] + 0.25f * ((m[2] - m[0]) * offset.x + (b[1] - t[1]) * offset.y);
}

// For curvatures a and b, trace^2 / det is (a + b)^2 / (a b): 10 and 1 give 121 / 10 = 12.1, so
// ratios of about ten and beyond count as edges. Opposite signs make the quotient zero or
// negative, which passes, and a NaN counts as an edge.
bool SIFT::IsEdgePoint(const float* const rows[3]) {
  const Derivatives d = Derive(rows);
  const float det = d.dxx * d.dyy - d.dxy * d.dxy;
  if (det == 0.0f) return true;
  const float trace = d.dxx + d.dyy;
  return !(trace * trace / det < kEdgeRatio);
}

bool SIFT::CheckValidationByNeighborIntensity(const QvImage* grey, int32_t x, int32_t y) {
  // This also keeps the block read below inside the image.
  if (x <= 0 || y <= 0 || x >= grey->width - 1 || y >= grey->height - 1) return true;
  for (int32_t r = y - 1; r <= y + 1; ++r) {
    const unsigned char* row = grey->imageData + int64_t(r) * grey->rowStride;
    for (int32_t c = x - 1; c <= x + 1; ++c)
      if (!Saturated(row[c])) return true;
  }
  return false;
}

bool SIFT::IsSaturatedWeakPoint(const QvImage* grey, int32_t x, int32_t y, float response) {
  // The cheap tests come first: a strong response or an unsaturated pixel is kept without looking
  // at the block.
  if (!(std::fabs(response) <= kWeakResponse)) return false;
  if (!Saturated(grey->imageData[int64_t(y) * grey->rowStride + x])) return false;
  return !CheckValidationByNeighborIntensity(grey, x, y);
}

// An offset from GetAcuratePointOffset moves the point by at most one pixel per axis. The clamp
// keeps it scannable: at width 100, x = 88 with offset 0.6 rounds to 89 and is held at 88.
void SIFT::RefinedPosition(int32_t x, int32_t y, const QvPoint2D32f& offset, int32_t width, int32_t height,
                           int32_t* rx, int32_t* ry) {
  *rx = std::min(std::max(x + tq_Round(offset.x), kMargin), width - 1 - kMargin);
  *ry = std::min(std::max(y + tq_Round(offset.y), kMargin), height - 1 - kMargin);
}

int32_t SIFT::SelectFeatures(std::vector<std::unique_ptr<FeaturePoint>>& candidates, int32_t width,
                             int32_t height, int32_t scale, bool bFillAllCells,
                             std::vector<std::unique_ptr<FeaturePoint>>& kept) {
  // Strongest first, and everything below relies on that order. Being stable, the sort leaves
  // equal contrasts in scan order, so the selection is repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const std::unique_ptr<FeaturePoint>& a, const std::unique_ptr<FeaturePoint>& b) {
                     return CompareFeaturePtrByContrast(a.get(), b.get());
                   });
  const size_t n = candidates.size();
  std::vector<int> cell(n);
  for (size_t i = 0; i < n; ++i) {
    int column = 0, row = 0;
    PixelPositionToBlockIndex(int(candidates[i]->fX), int(candidates[i]->fY), scale, width, height, &column, &row);
    // A feature lies inside its image, so both indices are 0 ... 2; kept
    // there against a caller's stray position.
    cell[i] = std::min(std::max(column, 0), 2) * 3 + std::min(std::max(row, 0), 2);
  }
  // Marks go out in contrast order, so each cell's first 67 are its strongest. They do not
  // influence what is kept.
  if (scale == 1) {
    int32_t marked[9] = {};
    for (size_t i = 0; i < n; ++i)
      if (marked[cell[i]] < kSparsePerCell) {
        ++marked[cell[i]];
        candidates[i]->bSparse = true;
      }
  }
  // Limits shrink with the image's area: factor 2 gives a budget of 625 and cell targets of 75 or
  // 87. From factor 64 on, 2500 / 4096 is 0 and nothing is kept.
  const int64_t area = int64_t(scale) * scale;
  const size_t budget = std::min(size_t(kFeatureBudget / area), n);
  int64_t inCell[9] = {};
  for (size_t i = 0; i < budget; ++i) ++inCell[cell[i]];
  int32_t sparseCells = 0;
  // Cells that got fewer than 5 of the budget, empty ones included.
  for (int64_t c : inCell) sparseCells += c < 5 ? 1 : 0;
  const int64_t target = (sparseCells >= 2 ? kCellTargetSparse : kCellTarget) / area;

  std::vector<char> take(n, 0);
  std::fill(take.begin(), take.begin() + int64_t(budget), 1);
  for (int32_t column = 0; column < 3; ++column) {
    for (int32_t row = 0; row < 3; ++row) {
      const int32_t c = column * 3 + row;
      const bool corner = column != 1 && row != 1;
      // Corner cells are always topped up; the other five only on request or when at least three
      // cells are sparse.
      if (!corner && !bFillAllCells && sparseCells < 3) continue;
      // Everything before budget is already taken, so the scan starts there and adds the cell's
      // strongest remaining ones. At factor 1, a corner holding 120 gains up to 180 for a target
      // of 300. A cell already over its target loses nothing.
      for (size_t i = budget; i < n && inCell[c] < target; ++i)
        if (cell[i] == c) {
          take[i] = 1;
          ++inCell[c];
        }
    }
  }
  // kept may already hold features; only those appended here are sorted and counted.
  const size_t first = kept.size();
  for (size_t i = 0; i < n; ++i)
    if (take[i]) kept.push_back(std::move(candidates[i]));
  // Frees the candidates not taken; the moved ones are null by now.
  candidates.clear();
  // Stable again, so contrast order survives within each level.
  std::stable_sort(kept.begin() + int64_t(first), kept.end(),
                   [](const std::unique_ptr<FeaturePoint>& a, const std::unique_ptr<FeaturePoint>& b) {
                     return CompareFeaturePtrByLevel(a.get(), b.get());
                   });
  return int32_t(kept.size() - first);
}

}  // namespace panorama
