/*
 * Turns an image patch into edge-orientation features. FindEdge takes the gradients, and
 * ConstructOrientedIntegralImages shares each pixel's magnitude between neighbouring orientation
 * bins, building one integral image per bin plus a last one for the undivided magnitude. An
 * EOHSample builds these tables once in its constructor, so a feature costs only a few lookups per
 * rectangle. The generator must list its formats before it can evaluate one by index, and the
 * stream operators carry a format as lines of text in a fixed order.
 */
#include "faceswap/models/smile/EOHFeature.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "faceswap/models/smile/SampleImageCopy.h"

namespace yoska {

namespace {

// The step is in bytes, not elements, hence the detour through uint8_t; an int16_t plane of width
// W has a step of 2 * W.
template <class T>
T* RowOf(T* plane, int step, int row) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(plane) + static_cast<size_t>(row) * step);
}

bool UsableEdgeImage(const QvImage* image) {
  return image && image->imageData && (image->channels == 1 || image->channels == 3 || image->channels == 4) &&
         image->width > 0 && image->height > 0;
}

// The rectangle lies inside a table of (W + 1) x (H + 1).
bool Fits(const EOHRect& r, const OrientalIntegralImage& table) {
  // The sums are 64-bit so that huge values read from a model cannot overflow and pass the test.
  return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && int64_t(r.x) + r.width < table.width &&
         int64_t(r.y) + r.height < table.height;
}

// Row 0 and column 0 of a table are zero, so {1, 1, 3, 3} needs only the corners (1, 1), (4, 4),
// (4, 1) and (1, 4). Unsigned arithmetic lets the entries wrap; the result is still exact while
// the rectangle's own sum fits in int32_t. Callers check Fits first.
int32_t RectSum(const OrientalIntegralImage& t, const EOHRect& r) {
  const int32_t* I = t.data.get();
  const size_t s = size_t(t.width), top = size_t(r.y) * s, bottom = size_t(r.y + r.height) * s;
  return int32_t(uint32_t(I[top + r.x]) + uint32_t(I[bottom + r.x + r.width]) - uint32_t(I[top + r.x + r.width]) -
                 uint32_t(I[bottom + r.x]));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const EOHFeatureFormat& f) {
  out << "rect " << f.rectCount << '\n';
  for (int i = 0; i < f.rectCount && i < 2; ++i)
    out << "rect" << i << ' ' << f.rects[i].x << ' ' << f.rects[i].y << ' ' << f.rects[i].width << ' '
        << f.rects[i].height << '\n';
  out << "bin_index " << f.bin_index << '\n' << "bin_num " << f.bin_num << '\n';
  return out;
}

// Relies on the line order operator<< writes. A missing or unparsable line leaves its fields as
// they were.
std::istream& operator>>(std::istream& in, EOHFeatureFormat& f) {
  std::string line;
  if (std::getline(in, line)) std::sscanf(line.c_str(), "rect %d", &f.rectCount);
  for (int32_t i = 0; i < f.rectCount; ++i) {
    if (!std::getline(in, line)) break;
    if (i >= 2) continue;  // past the record's rectangles: consumed only
    int number = 0;
    std::sscanf(line.c_str(), "rect%d %d %d %d %d", &number, &f.rects[i].x, &f.rects[i].y, &f.rects[i].width,
                &f.rects[i].height);
  }
  // Only two rectangles are stored, so a larger count becomes 0, for which CalculateFeature
  // answers -1.
  if (f.rectCount > 2) f.rectCount = 0;
  if (std::getline(in, line)) std::sscanf(line.c_str(), "bin_index %d", &f.bin_index);
  if (std::getline(in, line)) std::sscanf(line.c_str(), "bin_num %d", &f.bin_num);
  return in;
}

// An empty size keeps the old table. The new entries are uninitialised, so the caller has to fill
// them.
void OrientalIntegralImage::Resize(const QvSize& size) {
  if (int64_t(size.width) * size.height < 1) return;
  width = size.width;
  height = size.height;
  data.reset();
  data.reset(new int32_t[size_t(width) * size_t(height)]);
  length = width * height;
}

// Sobel gradients with 3 x 3 kernels; 8-bit input keeps each within ±1020, which fits int16_t. The
// threshold affects the magnitude only, while dx and dy keep weak gradients too.
void FindEdge(const uint8_t* src, int srcStep, int16_t* magnitude, int magnitudeStep, int16_t* dx, int dxStep,
              int16_t* dy, int dyStep, int width, int height, int threshold) {
  const int W = width, H = height;
  for (int r = 1; r < H - 1; ++r) {
    int16_t* m = RowOf(magnitude, magnitudeStep, r);
    int16_t* gxRow = RowOf(dx, dxStep, r);
    int16_t* gyRow = RowOf(dy, dyStep, r);
    std::fill(m, m + W, int16_t(0));
    std::fill(gxRow, gxRow + W, int16_t(0));
    std::fill(gyRow, gyRow + W, int16_t(0));
    const uint8_t* a = src + size_t(r - 1) * srcStep;
    const uint8_t* b = src + size_t(r) * srcStep;
    const uint8_t* c = src + size_t(r + 1) * srcStep;
    for (int k = 1; k < W - 1; ++k) {
      const int gx = (a[k + 1] + 2 * b[k + 1] + c[k + 1]) - (a[k - 1] + 2 * b[k - 1] + c[k - 1]);
      const int gy = (c[k - 1] + 2 * c[k] + c[k + 1]) - (a[k - 1] + 2 * a[k] + a[k + 1]);
      // Default rounding mode: halves to even.
      const double mag = std::min(std::nearbyint(std::sqrt(double(gx) * gx + double(gy) * gy)), 32767.0);
      // Strictly greater: with a threshold of 60, a magnitude of exactly 60 stays 0.
      if (mag > threshold) m[k] = int16_t(mag);
      gxRow[k] = int16_t(gx);
      gyRow[k] = int16_t(gy);
    }
    for (int16_t* row : {m, gxRow, gyRow}) {
      if (W < 2) break;
      row[0] = row[1];
      row[W - 1] = row[W - 2];
    }
  }
  if (H < 2) return;
  // Runs after the columns are replicated, so the corners are filled as well. With H = 2 the row
  // loop never ran and these copies just move what the caller put there, zeros in
  // ConstructOrientedIntegralImages.
  const auto edgeRows = [W, H](int16_t* plane, int step) {
    std::memcpy(RowOf(plane, step, 0), RowOf(plane, step, 1), size_t(W) * 2);
    std::memcpy(RowOf(plane, step, H - 1), RowOf(plane, step, H - 2), size_t(W) * 2);
  };
  edgeRows(magnitude, magnitudeStep);
  edgeRows(dx, dxStep);
  edgeRows(dy, dyStep);
}

void ConstructOrientedIntegralImages(const QvImage* image,
                                     std::vector<std::unique_ptr<OrientalIntegralImage>>& images,
                                     int32_t threshold) {
  // One bin and the total are the minimum. On this return the entries stay null, which
  // CalculateFeature answers with 0.
  if (!UsableEdgeImage(image) || images.size() < 2) return;
  const int W = image->width, H = image->height;
  const int B = int(images.size()) - 1;
  for (auto& entry : images) {
    entry = std::make_unique<OrientalIntegralImage>();
    entry->Resize(QvSize{W + 1, H + 1});
    std::fill(entry->data.get(), entry->data.get() + entry->length, 0);
  }
  const size_t count = size_t(W) * size_t(H);
  std::vector<int16_t> planes(3 * count, int16_t(0));
  int16_t* mag = planes.data();
  int16_t* gx = mag + count;
  int16_t* gy = gx + count;
  FindEdge(image->imageData, image->rowStride, mag, 2 * W, gx, 2 * W, gy, 2 * W, W, H, threshold);

  const size_t s = size_t(W) + 1;
  const double pi = std::acos(-1.0);
  for (int j = 0; j < H; ++j)
    for (int k = 0; k < W; ++k) {
      const size_t at = size_t(j + 1) * s + size_t(k + 1);
      for (auto& entry : images) {
        uint32_t* I = reinterpret_cast<uint32_t*>(entry->data.get());
        // Left plus above minus the overlap; the pixel's own share is added afterwards. This must
        // run for every pixel, even one without an edge, or later sums would lose what came
        // before.
        I[at] = I[at - 1] + I[at - s] - I[at - s - 1];
      }
      const size_t p = size_t(j) * W + size_t(k);
      const int16_t m = mag[p];
      if (m == 0) continue;
      const auto add = [&](int bin, int16_t share) {
        uint32_t* I = reinterpret_cast<uint32_t*>(images[size_t(bin)]->data.get());
        I[at] += uint32_t(int32_t(share));
      };
      add(B, m);
      double theta = std::atan2(double(gy[p]), double(gx[p]));
      // Opposite gradients count as one orientation, so angles fold into 0 to pi.
      if (theta < 0) theta += pi;
      const double v = theta / pi * B;
      const int lo = int(std::floor(v)), hi = int(std::ceil(v));
      const double f = std::clamp(v - lo, 0.0, 1.0);
      // With B = 9, gx = 0 and gy = 101, theta is pi / 2 and v is 4.5: bin 5 gets 50 (50.5 rounded
      // to even) and bin 4 the remaining 51. Taking the remainder keeps the bins adding up to the
      // total table.
      const int16_t upper = int16_t(std::nearbyint(m * f));
      // Orientation is circular, so bin B is bin 0. A gradient pointing left has theta = pi and v
      // = B, and lands wholly in bin 0 like one pointing right.
      add(hi >= B ? 0 : hi, upper);
      add(lo < 0 ? B - 1 : (lo >= B ? 0 : lo), int16_t(m - upper));
    }
}

// A bin count of zero or less leaves a single null table, so no integral images are built.
EOHSample::EOHSample(const QvImage* source, int32_t bins)
    : orientationBins(bins), images(size_t(std::max(bins, 0)) + 1) {
  image = CopySampleImage(source);
  try {
    ConstructOrientedIntegralImages(source, images, 60);
  } catch (...) {
    engutil::qvReleaseImage(&image);  // the destructor does not run for a throwing constructor
    throw;
  }
  if (image) imageSize = {image->width, image->height};
}

EOHSample::~EOHSample() { engutil::qvReleaseImage(&image); }

float EOHSample::CalculateFeature(const EOHFeatureFormat& f) const {
  const int32_t B = int32_t(images.size()) - 1;
  const auto table = [&](int32_t b) -> const OrientalIntegralImage* {
    return b >= 0 && b <= B ? images[size_t(b)].get() : nullptr;
  };
  // A bin or rectangle outside the sample's integral images (a damaged or
  // foreign model) would be read past them: such a feature answers 0.
  if (f.rectCount == 1) {
    const OrientalIntegralImage* a = table(f.bin_index);
    const OrientalIntegralImage* b = table(f.bin_num);
    // Checking one table is enough, since all tables of a sample have the same size.
    if (!a || !b || !Fits(f.rects[0], *a)) return 0.0f;
    const float sa = float(RectSum(*a, f.rects[0])), sb = float(RectSum(*b, f.rects[0]));
    // The small constant avoids 0 / 0: a rectangle without edges gives 1. With bin_num = B the
    // divisor is the total, making this the bin's share of the edge strength.
    return (sa + 1e-5f) / (sb + 1e-5f);
  }
  if (f.rectCount == 2) {
    if (f.bin_num < 1 || f.bin_num > B + 1) return 0.0f;
    uint32_t d = 0;
    for (int32_t b = 0; b < f.bin_num; ++b) {
      const OrientalIntegralImage* t = table(b);
      if (!t || !Fits(f.rects[0], *t) || !Fits(f.rects[1], *t)) return 0.0f;
      d += uint32_t(std::abs(int64_t(RectSum(*t, f.rects[0])) - RectSum(*t, f.rects[1])));
    }
    const double area = double(f.rects[0].width) * f.rects[0].height;
    // The mean absolute difference between the two rectangles, per bin and per pixel of the first.
    return float(double(int32_t(d)) / f.bin_num / area);
  }
  return -1.0f;
}

// The order is part of the result, because CalculateFeature picks formats by index. Formats are
// appended to whatever the list already holds.
void EOHFeatureGenrator::GenerateFeatureFormats() {
  const int32_t W = sampleSize.width, H = sampleSize.height, B = orientationBins;
  std::vector<EOHFeatureFormat> pairs;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int32_t h = 1; h <= H - y; ++h)
        for (int32_t w = 1; w <= W - x; ++w) {
          // Rectangles stay one pixel off the border and are at least 3 x 3, so a patch under 5 x
          // 5 yields none.
          if (y < 1 || x < 1 || y + h > H - 1 || x + w > W - 1 || w < 3 || h < 3) continue;
          for (int32_t b = 0; b < B; ++b) {
            EOHFeatureFormat f;
            f.rectCount = 1;
            f.rects[0] = {x, y, w, h};
            f.bin_index = b;
            f.bin_num = B;
            formats.push_back(f);
          }
          // Pairs a left-half rectangle with its mirror image: for W = 24, x = 2 and w = 5, the
          // partner starts at 17.
          if (x + w <= W / 2) {
            EOHFeatureFormat f;
            f.rectCount = 2;
            f.rects[0] = {x, y, w, h};
            f.rects[1] = {W - x - w, y, w, h};
            f.bin_index = B - 1;
            f.bin_num = B;
            pairs.push_back(f);
          }
        }
  // Pairs are collected apart so that every single-rectangle format comes before them.
  formats.insert(formats.end(), pairs.begin(), pairs.end());
}

// The caller provides room for one float per sample; a null sample or an index past the list gives
// 0.
void EOHFeatureGenrator::CalculateFeature(const std::vector<EOHSample*>& samples, uint32_t index,
                                          float* out) const {
  for (size_t k = 0; k < samples.size(); ++k)
    out[k] = (index < formats.size() && samples[k]) ? samples[k]->CalculateFeature(formats[index]) : 0.0f;
}

}  // namespace yoska
