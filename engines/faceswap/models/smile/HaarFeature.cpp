/*
 * Builds, stores and evaluates rectangle features on small grey patches. A feature keeps its
 * rectangles together with table positions derived from them, and a sample keeps the summed tables
 * those positions index, so both must be made for the same patch size. The generator lists the
 * shapes that fit a patch and runs one of them over many samples. Reading a feature from text
 * rebuilds the positions, since only the rectangles are written.
 */
#include "faceswap/models/smile/HaarFeature.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <new>
#include <ostream>

#include "platform/ImagePrimitives.h"

namespace yoska {

namespace {

// A table position, formed exactly (a stride times a sum of three 32-bit
// values can pass 64 bits); one that a 32-bit offset cannot hold (a model's
// rectangle far outside every sample) becomes -1, which lies outside every
// table and so is never read.
using Wide = __int128;
int32_t TablePosition(Wide position) {
  return position >= INT32_MIN && position <= INT32_MAX ? int32_t(position) : -1;
}

// Upright corners run top left, top right, bottom left, bottom right: with stride 25, (2, 3, 4, 5)
// gives 77, 81, 202 and 206. Tilted corners run top, left, right, bottom: with stride 26, (10, 2,
// 3, 2) gives 62, 112, 143 and 193. The two middle ones are both subtracted, so their order does
// not matter.
RectOffset OffsetsOf(bool tilted, int32_t stride, const HaarRect& r) {
  const Wide x = r.x, y = r.y, w = r.width, h = r.height, s = stride;
  if (tilted)
    return {TablePosition(x + s * y), TablePosition(x - h + s * (y + h)), TablePosition(x + w + s * (y + w)),
            TablePosition(x + w - h + s * (y + w + h)), r.weight};
  return {TablePosition(x + s * y), TablePosition(x + w + s * y), TablePosition(x + s * (y + h)),
          TablePosition(x + w + s * (y + h)), r.weight};
}

// Offsets of all three rectangles from the feature's own fields.
void RebuildOffsets(HaarFeature& f, int32_t stride) {
  // The offsets repeat what tilted and rects say, so any change to those fields must be followed
  // by a rebuild.
  f.offsets.tilted = f.tilted;
  for (int i = 0; i < 3; ++i) f.offsets.rect[i] = OffsetsOf(f.tilted, stride, f.rects[i]);
  // A weight of 0 means there is no third rectangle, and evaluation skips it.
  if (f.rects[2].weight == 0.0f) f.offsets.rect[2] = RectOffset{0, 0, 0, 0, f.rects[2].weight};
}

}  // namespace

// The stride is not stored. It has to agree with sampleSize, from which a later read of the
// feature derives it again.
void HaarFeature::SetHaarStructure(bool isTilted, int32_t stride, int32_t x0, int32_t y0, int32_t w0, int32_t h0,
                                   float wt0, int32_t x1, int32_t y1, int32_t w1, int32_t h1, float wt1,
                                   int32_t x2, int32_t y2, int32_t w2, int32_t h2, float wt2) {
  tilted = isTilted;
  rects[0] = {x0, y0, w0, h0, wt0};
  rects[1] = {x1, y1, w1, h1, wt1};
  rects[2] = {x2, y2, w2, h2, wt2};
  RebuildOffsets(*this, stride);
}

// sampleSize is not written, so whoever reads the feature back must set it first. Sixteen
// significant digits are more than enough to restore a float weight exactly.
std::ostream& operator<<(std::ostream& out, const HaarFeature& feature) {
  char line[160];
  std::snprintf(line, sizeof line, "tilted %d\n", feature.tilted ? 1 : 0);
  out << line;
  for (int i = 0; i < 3; ++i) {
    const HaarRect& r = feature.rects[i];
    std::snprintf(line, sizeof line, "rect%d %d %d %d %d %.15e\n", i, r.x, r.y, r.width, r.height,
                  double(r.weight));
    out << line;
  }
  return out;
}

std::istream& operator>>(std::istream& in, HaarFeature& feature) {
  std::string line;
  if (std::getline(in, line)) {
    int tilted = 0;
    // Only the low byte counts: 1 reads as tilted, 256 as upright.
    if (std::sscanf(line.c_str(), "tilted %d", &tilted) == 1) feature.tilted = (tilted & 0xFF) != 0;
  }
  for (int i = 0; i < 3; ++i) {
    if (!std::getline(in, line)) break;
    HaarRect& r = feature.rects[i];
    int number = 0;
    // Rectangles are filled by line order; the number after "rect" is parsed but not used. Values
    // are stored as they are matched, so a line cut short replaces only the fields before the cut.
    std::sscanf(line.c_str(), "rect%d %d %d %d %d %e", &number, &r.x, &r.y, &r.width, &r.height, &r.weight);
  }
  // Runs even when the text ended early, so that the offsets match whatever fields are now held.
  RebuildOffsets(feature, feature.sampleSize.width + (feature.tilted ? 2 : 1));
  return in;
}

HaarTrainingSample::HaarTrainingSample(const QvImage* image) { InitializeSample(image); }

HaarTrainingSample::HaarTrainingSample(const HaarTrainingSample* other) { InitializeSample(other); }

void HaarTrainingSample::InitializeSample(const HaarTrainingSample* other) {
  // Copying from itself would release the tables before they were read.
  if (other == this) return;
  tiltedSum.reset();
  sum.reset();
  tiltedLength = sumLength = 0;
  // The limits stay 0 until the tables are complete. If an allocation throws half way, a later
  // evaluation finds every offset out of range and answers 0.0.
  sumLimit = tiltedLimit = 0;
  if (other->sum) {
    sum.reset(new int32_t[size_t(other->sumLength)]);
    std::copy(other->sum.get(), other->sum.get() + other->sumLength, sum.get());
    sumLength = other->sumLength;
  }
  if (other->tiltedSum) {
    tiltedSum.reset(new int32_t[size_t(other->tiltedLength)]);
    std::copy(other->tiltedSum.get(), other->tiltedSum.get() + other->tiltedLength, tiltedSum.get());
    tiltedLength = other->tiltedLength;
  }
  normFactor = other->normFactor;
  imageSize = other->imageSize;
  sumLimit = other->sumLimit;
  tiltedLimit = other->tiltedLimit;
}

// The image must not be null and must have pixels. Earlier tables are dropped first, so a sample
// can be reused for another patch.
void HaarTrainingSample::InitializeSample(const QvImage* image) {
  tiltedSum.reset();
  sum.reset();
  tiltedLength = sumLength = 0;
  sumLimit = tiltedLimit = 0;
  const int32_t w = image->width, h = image->height, step = image->rowStride;
  // Sized by the row stride, which is at least the width, so padding only leaves spare elements at
  // the end. A 24 x 24 patch with stride 32 gets 825 elements and uses 625.
  const size_t sumCount = size_t(step + 1) * size_t(h + 1);
  const size_t tiltedCount = size_t(step + 2) * size_t(h + 2);
  sum.reset(new int32_t[sumCount]());
  tiltedSum.reset(new int32_t[tiltedCount]());
  std::unique_ptr<int32_t[]> squares(new int32_t[sumCount]());
  sumLength = int32_t(sumCount);
  tiltedLength = int32_t(tiltedCount);
  const IppiSize roi{w, h};
  // Table rows are packed by the patch width, not the image stride, because feature offsets are
  // computed with W + 1 and W + 2. The primitives take the step in bytes, hence the factor 4.
  const int32_t s = w + 1;
  ippiSqrIntegral_8u32s_C1R(image->imageData, step, sum.get(), s * 4, squares.get(), s * 4, roi, 0, 0);
  // A failed allocation is reported here as a status, so it is turned into the exception that new
  // would throw.
  if (ippiTiltedIntegral_8u32s_C1R(image->imageData, step, tiltedSum.get(), (w + 2) * 4, roi, 0) ==
      ippStsMemAllocErr)
    throw std::bad_alloc();
  imageSize = {w, h};
  sumLimit = uint32_t(w + 1) * uint32_t(h + 1);
  tiltedLimit = uint32_t(w + 2) * uint32_t(h + 2);

  // Inner window (1, 1, W - 2, H - 2). The 32-bit square table wraps above
  // about 33,000 pixels, so its window is taken row by row (each row's
  // difference is exact modulo 2^32) and summed in 64 bits.
  normFactor = 0.0f;
  if (w < 3 || h < 3) return;  // no inner window: factor 0, every feature 0
  // A table entry sums the pixels above and to the left of it, so columns 1 and W - 1 enclose
  // pixels 1 to W - 2.
  const int32_t x0 = 1, x1 = w - 1;
  uint64_t pixelSum = 0, squareSum = 0;
  for (int32_t y = 1; y < h - 1; ++y) {
    const size_t top = size_t(y) * s, bottom = size_t(y + 1) * s;
    pixelSum += uint32_t(sum[bottom + x1]) - uint32_t(sum[bottom + x0]) - uint32_t(sum[top + x1]) +
                uint32_t(sum[top + x0]);
    squareSum += uint32_t(squares[bottom + x1]) - uint32_t(squares[bottom + x0]) - uint32_t(squares[top + x1]) +
                 uint32_t(squares[top + x0]);
  }
  const double area = double(w - 2) * double(h - 2);
  // This is the squared area times the variance, and its root is area times standard deviation.
  // Inner pixels 10, 10, 20, 20 give 4 * 1000 - 60 * 60 = 400, so the factor is 20, or 4 times 5.
  // Values not above 0 are cut to 0 before the root.
  const double variance = area * double(squareSum) - double(pixelSum) * double(pixelSum);
  normFactor = float(std::sqrt(variance > 0.0 ? variance : 0.0));
}

// A null name becomes an empty one, since std::string cannot be built from null.
HaarFeatureGenerator::HaarFeatureGenerator(const QvSize& size, const char* featureName)
    : sampleSize(size), name(featureName ? featureName : "") {}

HaarFeatureGenerator::~HaarFeatureGenerator() {
  while (!features.empty()) features.pop_back();
}

// Replaces the list. Features are known by their index, so changing the loop nesting or the order
// of the shapes renumbers them.
void HaarFeatureGenerator::GenerateHaarFeatures(bool symmetric, uint32_t mode) {
  while (!features.empty()) features.pop_back();
  const int32_t W = sampleSize.width, H = sampleSize.height;
  const int32_t up = W + 1, tl = W + 2;
  // The first rectangle covers the whole shape with weight -1 and the others weigh enough to
  // cancel it on even brightness. For shape A with dx 2 and dy 3 that is -12 + 2 * 6 = 0.
  auto add = [&](bool tilted, int32_t x0, int32_t y0, int32_t w0, int32_t h0, int32_t x1, int32_t y1, int32_t w1,
                 int32_t h1, float wt1, int32_t x2 = 0, int32_t y2 = 0, int32_t w2 = 0, int32_t h2 = 0,
                 float wt2 = 0.0f) {
    auto f = std::make_unique<HaarFeature>(sampleSize);
    f->SetHaarStructure(tilted, tilted ? tl : up, x0, y0, w0, h0, -1.0f, x1, y1, w1, h1, wt1, x2, y2, w2, h2, wt2);
    features.push_back(std::move(f));
  };
  // A mode above 2 acts like mode 1, as the tilted shapes need exactly 2.
  const bool wide = mode != 0, all = mode == 2;
  // B, D and F swap the roles: x is the row, y the column and dx the step downwards. The symmetric
  // tests on upright shapes keep those whose centre is not right of the middle: with W 24 and dx
  // 4, shape A stops at x 8 instead of 16.
  for (int32_t x = 0; x < W; ++x)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t dx = 1; dx <= W; ++dx)
        for (int32_t dy = 1; dy <= H; ++dy) {
          const bool half = !symmetric || x <= W / 2;
          // A
          if (x + 2 * dx <= W && y + dy <= H && (!symmetric || 2 * x + 2 * dx <= W))
            add(false, x, y, 2 * dx, dy, x + dx, y, dx, dy, 2.0f);
          // B
          if (x + 2 * dx <= H && y + dy <= W && (!symmetric || 2 * y + dy <= W))
            add(false, y, x, dy, 2 * dx, y, x + dx, dy, dx, 2.0f);
          // C
          if (x + 3 * dx <= W && y + dy <= H && (!symmetric || 2 * x + 3 * dx <= W))
            add(false, x, y, 3 * dx, dy, x + dx, y, dx, dy, 3.0f);
          // D
          if (x + 3 * dx <= H && y + dy <= W && (!symmetric || 2 * y + dy <= W))
            add(false, y, x, dy, 3 * dx, y, x + dx, dy, dx, 3.0f);
          // E
          if (wide && x + 4 * dx <= W && y + dy <= H && (!symmetric || 2 * x + 4 * dx <= W))
            add(false, x, y, 4 * dx, dy, x + dx, y, 2 * dx, dy, 2.0f);
          // F
          if (wide && x + 4 * dx <= H && y + dy <= W && (!symmetric || 2 * y + dy <= W))
            add(false, y, x, dy, 4 * dx, y, x + dx, dy, 2 * dx, 2.0f);
          // G
          if (x + 2 * dx <= W && y + 2 * dy <= H && (!symmetric || 2 * x + 2 * dx <= W))
            add(false, x, y, 2 * dx, 2 * dy, x, y, dx, dy, 2.0f, x + dx, y + dy, dx, dy, 2.0f);
          // H
          if (wide && x + 3 * dx <= W && y + 3 * dy <= H && (!symmetric || 2 * x + 3 * dx <= W))
            add(false, x, y, 3 * dx, 3 * dy, x + dx, y + dy, dx, dy, 9.0f);
          // Tilted shapes reach left of x by their down-left side, hence tests such as x >= dy.
          // Symmetry here goes by the top corner alone.
          if (!all || !half) continue;
          // I
          if (x + 2 * dx <= W && y + 2 * dx + dy <= H && x >= dy) add(true, x, y, 2 * dx, dy, x, y, dx, dy, 2.0f);
          // J
          if (x + dx <= W && y + dx + 2 * dy <= H && x >= 2 * dy) add(true, x, y, dx, 2 * dy, x, y, dx, dy, 2.0f);
          // K
          if (x + 3 * dx <= W && y + 3 * dx + dy <= H && x >= dy)
            add(true, x, y, 3 * dx, dy, x + dx, y + dx, dx, dy, 3.0f);
          // L
          if (x + dx <= W && y + dx + 3 * dy <= H && x >= 3 * dy)
            add(true, x, y, dx, 3 * dy, x - dy, y + dy, dx, dy, 3.0f);
          // M
          if (x + 4 * dx <= W && y + 4 * dx + dy <= H && x >= dy)
            add(true, x, y, 4 * dx, dy, x + dx, y + dx, 2 * dx, dy, 2.0f);
          // N
          if (x + dx <= W && y + dx + 4 * dy <= H && x >= 4 * dy)
            add(true, x, y, dx, 4 * dy, x - dy, y + dy, dx, 2 * dy, 2.0f);
        }
}

// `out` must have room for one value per sample.
void HaarFeatureGenerator::CalculateFeature(const std::vector<HaarTrainingSample*>& samples, uint32_t index,
                                            float* out) const {
  const HaarFeature* f = index < features.size() ? features[index].get() : nullptr;
  for (size_t k = 0; k < samples.size(); ++k)
    out[k] = (f && samples[k]) ? samples[k]->CalculateFeature(f->offsets) : 0.0f;
}

// Nothing is computed ahead, and false tells the caller so.
bool HaarFeatureGenerator::PreCalculate(std::vector<HaarTrainingSample*>&, uint32_t) { return false; }

}  // namespace yoska
