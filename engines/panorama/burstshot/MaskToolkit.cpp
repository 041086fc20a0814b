/*
 * Works on 8-bit images row by row through a few pointer helpers, and hands erosion, dilation and
 * component labelling to the image primitives library. The helpers Row, At and Put hold the stride
 * and channel arithmetic for nearly all the loops. Functions given several images take their loop
 * bounds from the first one or from a rectangle, so the other images must be at least that large.
 * In-place morphology needs a scratch image because its result is built outside the mask, while
 * the neighbour labelling allocates its own dilated copy.
 */
#include "panorama/burstshot/MaskToolkit.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

// The row number is widened before the multiplication, so the offset of a low row in a large image
// cannot overflow a 32-bit int.
uint8_t* Row(const QvImage& image, int y) { return image.imageData + int64_t(y) * image.rowStride; }

// The first channel of pixel x of a row.
uint8_t At(const QvImage& image, const uint8_t* row, int x) { return row[int64_t(x) * image.channels]; }

// Every channel of pixel x of a row.
void Put(const QvImage& image, uint8_t* row, int x, uint8_t v) {
  if (image.channels == 1) {
    row[x] = v;
    return;
  }
  uint8_t* p = row + int64_t(x) * image.channels;
  for (int c = 0; c < image.channels; ++c) p[c] = v;
}

// The sums are taken in 64 bits so that an origin near the int limit cannot wrap and pass. An
// empty rectangle on the far edge (x = width, width 0) is accepted. Only assertions call this,
// hence the unused marker for builds that drop them.
[[maybe_unused]] bool Inside(const QvImage& image, const QvRect& r) {
  return r.width >= 0 && r.height >= 0 && r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= image.width &&
         int64_t(r.y) + r.height <= image.height;
}

// Calls f(x, y) for every pixel of r of the images, rows outer.
template <typename F>
void ForRect(const QvRect& r, F&& f) {
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) f(x, y);
}

// Setting the lowest bit moves an even size up to the next odd one, which gives the square a
// centre pixel. For a 1920 x 1080 frame the closing size is 1080 / 100 = 10, then 11; the opening
// size 1080 / 150 = 7 stays 7.
int OddAtLeast3(int size) { return std::max(3, size) | 1; }

int MinSide(int width, int height) { return std::min(width, height); }

IppiSize PlaneSize(const QvImage& image) { return IppiSize{image.width, image.height}; }

// The scratch image's rows, at its own size and channel count, into the mask.
void CopyBack(const QvImage& scratch, QvImage& mask) {
  // Rows are copied one at a time and only for their pixel bytes, because the two images may have
  // different strides.
  const size_t bytes = size_t(scratch.width) * size_t(scratch.channels);
  for (int y = 0; y < scratch.height; ++y) std::memcpy(Row(mask, y), Row(scratch, y), bytes);
}

// True only when the primitive reports status 0; callers use this to decide whether dst holds a
// result.
bool Erode(const QvImage& src, QvImage& dst, int k) {
  return engutil::ippiSafeErode(src.imageData, src.rowStride, dst.imageData, dst.rowStride, PlaneSize(src), k) == 0;
}

bool Dilate(const QvImage& src, QvImage& dst, int k) {
  return engutil::ippiSafeDilate(src.imageData, src.rowStride, dst.imageData, dst.rowStride, PlaneSize(src), k) ==
         0;
}

}  // namespace

// ---- sizes ----

int GetOpeningRadius(int width, int height) { return OddAtLeast3(MinSide(width, height) / 150); }
int GetClosingRadius(int width, int height) { return OddAtLeast3(MinSide(width, height) / 100); }
int GetBlurBoxWidth(int width, int height) { return OddAtLeast3(MinSide(width, height) / 100); }
int GetNeighborDistance(int width, int height) { return OddAtLeast3(MinSide(width, height) / 24); }

// ---- crop edges ----

void update_auto_crop_rectangle_left(int x, int /*y*/, QvRect& crop) {
  if (crop.x < x) {
    // The width must be computed before x changes, since it needs the old right edge. With x = 10,
    // width = 100 and a point at 20, the width becomes 87 and x becomes 23, so the right edge
    // stays at 110.
    crop.width = crop.x + crop.width - x - 3;
    crop.x = x + 3;
  }
}

void update_auto_crop_rectangle_top(int /*x*/, int y, QvRect& crop) {
  if (crop.y < y) {
    // Same order as for the left edge: the height uses the old y, which keeps the bottom edge in
    // place.
    crop.height = crop.y + crop.height - y - 3;
    crop.y = y + 3;
  }
}

void update_auto_crop_rectangle_right(int x, int /*y*/, QvRect& crop) {
  // The origin stays and only the width shrinks. With crop.x = 10, width = 100 and a point at 90,
  // the width becomes 77, so the exclusive right edge lands on 87.
  if (x < crop.x + crop.width) crop.width = x - crop.x - 3;
}

void update_auto_crop_rectangle_bottom(int /*x*/, int y, QvRect& crop) {
  if (y < crop.y + crop.height) crop.height = y - crop.y - 3;
}

bool IsRectOnEdgeLeft(int, int, const QvRect& r) { return r.x == 0; }
bool IsRectOnEdgeTop(int, int, const QvRect& r) { return r.y == 0; }
bool IsRectOnEdgeRight(int width, int, const QvRect& r) { return int64_t(r.x) + r.width == width; }
bool IsRectOnEdgeBottom(int, int height, const QvRect& r) { return int64_t(r.y) + r.height == height; }

// ---- tests, counts and labels ----

bool IsEmptyMask1C(const QvImage& mask) {
  for (int y = 0; y < mask.height; ++y) {
    const uint8_t* row = Row(mask, y);
    for (int x = 0; x < mask.width; ++x)
      if (At(mask, row, x)) return false;
  }
  return true;
}

int CountPixelNumber(const QvImage& mask, const QvRect& r) {
  assert(Inside(mask, r));
  int count = 0;
  ForRect(r, [&](int x, int y) { count += At(mask, Row(mask, y), x) != 0; });
  return count;
}

void GetLabelHistogram(QvImage& mask, std::vector<int>& histogram, int a, int b) {
  // A negative size would turn into a huge size_t, so a reversed range is clamped to 0 entries;
  // the range test in the loop then lets no value through. A vector longer than the range is cut
  // to it.
  histogram.resize(size_t(std::max(b - a + 1, 0)));
  for (int y = 0; y < mask.height; ++y) {
    const uint8_t* row = Row(mask, y);
    for (int x = 0; x < mask.width; ++x) {
      const int v = At(mask, row, x);
      if (v >= a && v <= b) ++histogram[size_t(v - a)];
    }
  }
}

QvPoint FindMaxYPoint1C(QvImage& mask, int v) {
  // Scanning from the bottom row up lets the first hit be the answer. A hit at the top-left pixel
  // cannot be told from no hit by the result alone.
  for (int y = mask.height - 1; y >= 0; --y) {
    const uint8_t* row = Row(mask, y);
    for (int x = 0; x < mask.width; ++x)
      if (At(mask, row, x) == v) return QvPoint{x, y};
  }
  return QvPoint{0, 0};
}

int Label1C(QvImage& mask, int a, int b) {
  const IppiSize size = PlaneSize(mask);
  int bytes = 0;
  if (ippiLabelMarkersGetBufferSize_8u_C1R(size, &bytes) != ippStsNoErr) return 0;
  // Left uninitialised: the labelling writes before it reads.
  const std::unique_ptr<Ipp8u[]> buffer(new Ipp8u[size_t(bytes)]);
  int count = 0;
  // The infinity norm is what makes diagonal neighbours count as connected. A failure returns 0,
  // the same as a mask without components.
  if (ippiLabelMarkers_8u_C1IR(mask.imageData, mask.rowStride, size, a, b, ippiNormInf, &count, buffer.get()) !=
      ippStsNoErr)
    return 0;
  return count;
}

int NeightboringLabel1C(QvImage& mask, int k, int a, int b) {
  // The copy has one channel whatever the mask has, as the labelling expects. With k = 5 each
  // component grows by 2 pixels per side, so two that end at column 10 and start at column 15 meet
  // at 12 and 13 and share a label; with k = 3 they stay apart.
  const engutil::QvImagePtr dilated(qvCreateImageAndChkBuf(QvSize{mask.width, mask.height}, 8, 1));
  QvImage& t = *dilated.get();
  // A size the morphology refuses leaves the copy: the mask's own components.
  for (int y = 0; y < mask.height; ++y) {
    const uint8_t* s = Row(mask, y);
    uint8_t* d = Row(t, y);
    if (mask.channels == 1) {
      std::memcpy(d, s, size_t(mask.width));
    } else {
      for (int x = 0; x < mask.width; ++x) d[x] = At(mask, s, x);
    }
  }
  Dilate(mask, t, k);
  const int count = Label1C(t, a, b);
  // Labels go back only where the mask was already nonzero, so the pixels added by the dilation
  // never reach the mask.
  for (int y = 0; y < mask.height; ++y) {
    uint8_t* row = Row(mask, y);
    const uint8_t* labels = Row(t, y);
    for (int x = 0; x < mask.width; ++x)
      if (At(mask, row, x)) Put(mask, row, x, labels[x]);
  }
  return count;
}

void GetBoundaryRect1C(QvImage& mask, QvRect& r) {
  // The start values lie outside the image, so the first nonzero pixel replaces them; right
  // staying at -1 marks an empty mask.
  int left = mask.width, top = mask.height, right = -1, bottom = -1;
  for (int y = 0; y < mask.height; ++y) {
    const uint8_t* row = Row(mask, y);
    for (int x = 0; x < mask.width; ++x) {
      if (!At(mask, row, x)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      // Rows are visited in ascending order, so top settles at the first hit and bottom is simply
      // the latest row with one.
      if (top > y) top = y;
      bottom = y;
    }
  }
  if (right < 0) {
    r = QvRect{-1, -1, 1, 1};
    return;
  }
  // A single pixel at (7, 4) gives (7, 4, 0, 0).
  r = QvRect{left, top, right - left, bottom - top};
}

void CumulativeDistributionFunc(int* histogram, int n) {
  // Ascending order matters, as each entry adds a predecessor that is already summed: 1, 2, 3
  // becomes 1, 3, 6.
  for (int i = 1; i < n; ++i) histogram[i] += histogram[i - 1];
}

// ---- mask writers ----

void FilterMask1C(QvImage& mask, QvRect& r) {
  assert(Inside(mask, r));
  for (int y = 0; y < mask.height; ++y) {
    uint8_t* row = Row(mask, y);
    const bool rowInside = y >= r.y && y < r.y + r.height;
    for (int x = 0; x < mask.width; ++x)
      if (!rowInside || x < r.x || x >= r.x + r.width) Put(mask, row, x, 0);
  }
}

void FilterMask1C(const QvImage& src, QvImage& dst, uint8_t v) {
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* s = Row(src, y);
    uint8_t* d = Row(dst, y);
    // Each pixel is read before it is written, so dst may be src.
    for (int x = 0; x < src.width; ++x) Put(dst, d, x, At(src, s, x) == v ? 255 : 0);
  }
}

void FilterMask1C(const QvImage& a, const QvImage& b, QvImage& dst) {
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* pa = Row(a, y);
    const uint8_t* pb = Row(b, y);
    uint8_t* d = Row(dst, y);
    for (int x = 0; x < a.width; ++x) Put(dst, d, x, At(a, pa, x) != 0 && At(b, pb, x) == 0 ? 255 : 0);
  }
}

void SubtractMask1C(const QvImage& a, const QvImage& b, QvImage& dst, const QvRect& r) {
  assert(Inside(a, r) && Inside(b, r) && Inside(dst, r));
  ForRect(r, [&](int x, int y) {
    // The difference is formed as an int so that 10 - 30 gives -20 and is clamped to 0 instead of
    // wrapping to 236.
    const int v = At(a, Row(a, y), x) - At(b, Row(b, y), x);
    Put(dst, Row(dst, y), x, uint8_t(std::max(v, 0)));
  });
}

void AndMask1C(const QvImage& a, const QvImage& b, QvImage& dst, const QvRect& r) {
  assert(Inside(a, r) && Inside(b, r) && Inside(dst, r));
  // A 255 in one mask keeps the other's value, but two nonzero labels can still give 0, as 1 AND 2
  // does.
  ForRect(r, [&](int x, int y) { Put(dst, Row(dst, y), x, At(a, Row(a, y), x) & At(b, Row(b, y), x)); });
}

void SetMask1C(const QvImage& mask, QvImage& dst, uint8_t v) {
  for (int y = 0; y < mask.height; ++y) {
    const uint8_t* m = Row(mask, y);
    uint8_t* d = Row(dst, y);
    for (int x = 0; x < mask.width; ++x)
      if (At(mask, m, x)) Put(dst, d, x, v);
  }
}

void SetMask1C(const QvImage& mask, const QvImage& src, QvImage& dst) {
  for (int y = 0; y < mask.height; ++y) {
    const uint8_t* m = Row(mask, y);
    const uint8_t* s = Row(src, y);
    uint8_t* d = Row(dst, y);
    for (int x = 0; x < mask.width; ++x)
      if (At(mask, m, x)) Put(dst, d, x, At(src, s, x));
  }
}

void FillRectangle1C(QvImage& mask, const QvRect& r, uint8_t v) {
  assert(Inside(mask, r));
  // Leaves before a negative width could become an enormous byte count.
  if (r.width <= 0) return;
  const size_t bytes = size_t(r.width) * size_t(mask.channels);
  for (int y = r.y; y < r.y + r.height; ++y) std::memset(Row(mask, y) + int64_t(r.x) * mask.channels, v, bytes);
}

// ---- morphology ----

void Erode1C(QvImage& mask, int k, QvImage& scratch) {
  // The mask is overwritten only after a successful erosion, so a refused size never brings stale
  // scratch contents into it.
  if (Erode(mask, scratch, k)) CopyBack(scratch, mask);
}

void Dilate1C(QvImage& mask, int k, QvImage& scratch) {
  if (Dilate(mask, scratch, k)) CopyBack(scratch, mask);
}

void Opening1C(QvImage& mask, int k, QvImage& scratch) {
  // The second step writes straight into the mask, so no copy back is needed. Erosion first
  // removes specks the square does not fit into, and the dilation then regrows what survived.
  if (Erode(mask, scratch, k)) Dilate(scratch, mask, k);
}

void Closing1C(QvImage& mask, int k, QvImage& scratch) {
  // The reverse order fills narrow gaps and small holes, then takes the outline back.
  if (Dilate(mask, scratch, k)) Erode(scratch, mask, k);
}

// ---- statistics and geometry ----

double Mean(std::vector<int>& values) {
  if (values.empty()) return 0.0;
  // The sum wraps as a 32-bit integer would; the callers' values are bytes.
  uint32_t sum = 0;
  for (int v : values) sum += uint32_t(v);
  // Going back through a signed type restores a negative sum before the division.
  return double(int32_t(sum)) / double(values.size());
}

double Standard_Deviation(double mean, std::vector<int>& values) {
  if (values.empty()) return 0.0;
  double squares = 0.0;
  for (int v : values) squares += double(int32_t(uint32_t(v) * uint32_t(v)));
  // Mean of the squares minus the squared mean, so the mean passed in must belong to the same
  // values. For 2 and 4 with mean 3: 20 / 2 - 9 = 1, root 1.
  return std::sqrt(squares / double(values.size()) - mean * mean);
}

double NormalDistribution(double mean, double sigma, double x) {
  if (sigma <= 0.0) return -1.0;
  // sqrt(2 pi), held in single precision.
  constexpr double kRootTwoPi = 2.5066282749176025;
  const double d = x - mean;
  return std::exp(-(d * d) / (2.0 * sigma * sigma)) / (sigma * kRootTwoPi);
}

float GetDistanceRGB(const uint8_t* p, const uint8_t* q) {
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    const int d = std::abs(int(p[c]) - int(q[c]));
    sum += d * d;
  }
  // The largest possible sum, 3 * 255 * 255 = 195075, is held exactly by a float. Differences of
  // 3, 4 and 0 give 5.
  return std::sqrt(float(sum));
}

float GetAngle(QvPoint a, QvPoint b) {
  // The y difference is a - b because image rows grow downward. A point straight below gives -90
  // and is returned as 270; coinciding points give 0 and are returned as 360.
  const float radians = float(std::atan2(double(a.y) - double(b.y), double(b.x) - double(a.x)));
  const float degrees = radians * 180.0f / 3.1415925f;
  return degrees > 0.0f ? degrees : degrees + 360.0f;
}

// ---- moving-object detection helpers ----

int GetMaxCountLabel(const QvImage& image, int lo, int hi) {
  int counts[256] = {};
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = Row(image, y);
    for (int x = 0; x < image.width; ++x) ++counts[At(image, row, x)];
  }
  int best = -1;
  int bestCount = 0;
  // Clamping the range keeps the index inside the 256 counters for any lo and hi.
  for (int v = std::max(lo, 0); v <= std::min(hi, 255); ++v) {
    // The strict comparison keeps the smaller value on a tie and stops an empty counter from
    // replacing -1.
    if (counts[v] > bestCount) {
      best = v;
      bestCount = counts[v];
    }
  }
  return best;
}

void Thresholding1C(const QvImage& src, QvImage& dst, uint8_t threshold, uint8_t high, uint8_t low) {
  for (int y = 0; y < src.height; ++y) {
    const uint8_t* s = Row(src, y);
    uint8_t* d = Row(dst, y);
    // A value equal to the threshold goes to low.
    for (int x = 0; x < src.width; ++x) Put(dst, d, x, At(src, s, x) > threshold ? high : low);
  }
}

int BSSetEdgeValidMask(QvImage& image, int size) {
  // Integer halving: size 5 leaves a border of 2, so a 10-row image has rows 2 to 7 set and
  // returns 6. Border pixels keep their old values.
  const int border = size / 2;
  int rows = 0;
  for (int y = border; y < image.height - border; ++y, ++rows) {
    uint8_t* row = Row(image, y);
    for (int x = border; x < image.width - border; ++x) Put(image, row, x, 255);
  }
  return rows;
}

}  // namespace panorama
