// Haar features of a grey patch: two or three weighted rectangles, upright or
// turned by 45 degrees, summed through integral images and divided by the
// patch's contrast (the inner window's area times its standard deviation).
//
// Offsets count elements of the integral image the feature reads: the
// upright table has a row stride of W + 1, the tilted one of W + 2, for a
// W x H patch. A tilted rectangle (x, y, w, h) is the diamond whose top
// corner is (x, y), side w running down-right and side h down-left.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engutil/image/QvImage.h"

namespace yoska {

using engutil::QvImage;
using engutil::QvSize;

// One rectangle's corners in its integral image: its sum is
// I[p0] - I[p1] - I[p2] + I[p3].
struct RectOffset {
  int32_t p0;
  int32_t p1;
  int32_t p2;
  int32_t p3;
  float weight;
};

struct IntegralOffset {
  bool tilted;  // read from the tilted table
  RectOffset rect[3];
};

struct HaarRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  float weight;  // 0: not used
};

struct HaarFeature {
  QvSize sampleSize{0, 0};
  IntegralOffset offsets{};
  bool tilted = false;
  HaarRect rects[3]{};

  HaarFeature() = default;
  explicit HaarFeature(const QvSize& size) : sampleSize(size) {}

  // Stores the rectangles and computes their offsets for stride `stride`
  // (W + 1 upright, W + 2 tilted); rectangle 2's offsets are 0 when its
  // weight is 0.
  void SetHaarStructure(bool isTilted, int32_t stride, int32_t x0, int32_t y0, int32_t w0, int32_t h0,
                        float wt0, int32_t x1, int32_t y1, int32_t w1, int32_t h1, float wt1, int32_t x2,
                        int32_t y2, int32_t w2, int32_t h2, float wt2);
};

// Text lines: "tilted %d", then "rect%d %d %d %d %d %.15e" for rectangles 0
// to 2. Input reads each line whole; a line that does not parse leaves its
// fields as they were; the offsets are then rebuilt for the feature's own
// sampleSize.
std::ostream& operator<<(std::ostream& out, const HaarFeature& feature);
std::istream& operator>>(std::istream& in, HaarFeature& feature);

// The integral images and contrast of one W x H patch. Building throws
// std::bad_alloc when the tables cannot be allocated.
class HaarTrainingSample {
 public:
  // `image`: a usable 1-channel 8-bit image; its whole width x height is the
  // patch (the region of interest is not read).
  explicit HaarTrainingSample(const QvImage* image);
  explicit HaarTrainingSample(const HaarTrainingSample* other);
  HaarTrainingSample(const HaarTrainingSample&) = delete;
  HaarTrainingSample& operator=(const HaarTrainingSample&) = delete;
  ~HaarTrainingSample() = default;

  void InitializeSample(const HaarTrainingSample* other);
  void InitializeSample(const QvImage* image);

  // The weighted rectangle sums over normFactor; 0.0 when normFactor is 0,
  // and 0.0 without reading when an offset falls outside this sample's
  // W x H tables (a feature of another size, or a damaged model).
  // Inline: the smile classifiers' inner loop.
  float CalculateFeature(const IntegralOffset& offsets) const {
    const int32_t* table = offsets.tilted ? tiltedSum.get() : sum.get();
    const uint32_t limit = offsets.tilted ? tiltedLimit : sumLimit;
    const bool third = offsets.rect[2].weight != 0.0f;
    if (!table || !InTable(offsets.rect[0], limit) || !InTable(offsets.rect[1], limit) ||
        (third && !InTable(offsets.rect[2], limit)))
      return 0.0f;
    float value = RectSum(table, offsets.rect[0]) * offsets.rect[0].weight +
                  RectSum(table, offsets.rect[1]) * offsets.rect[1].weight;
    if (third) value += offsets.rect[2].weight * RectSum(table, offsets.rect[2]);
    return normFactor != 0.0f ? value / normFactor : 0.0f;
  }

  float NormFactor() const { return normFactor; }
  QvSize ImageSize() const { return imageSize; }
  const int32_t* Sum() const { return sum.get(); }
  const int32_t* TiltedSum() const { return tiltedSum.get(); }

 private:
  std::unique_ptr<int32_t[]> tiltedSum;
  int32_t tiltedLength = 0;
  std::unique_ptr<int32_t[]> sum;
  int32_t sumLength = 0;
  float normFactor = 0.0f;
  QvSize imageSize{0, 0};
  // Elements of the W x H tables the offsets may address: (W + 1)(H + 1)
  // upright, (W + 2)(H + 2) tilted.
  uint32_t sumLimit = 0;
  uint32_t tiltedLimit = 0;

  static bool InTable(const RectOffset& r, uint32_t limit) {
    return (uint32_t(r.p0) < limit) & (uint32_t(r.p1) < limit) & (uint32_t(r.p2) < limit) &
           (uint32_t(r.p3) < limit);
  }
  // Modulo 2^32, as the tables are formed: the window's true sum.
  static float RectSum(const int32_t* table, const RectOffset& r) {
    return float(int32_t(uint32_t(table[r.p0]) - uint32_t(table[r.p1]) - uint32_t(table[r.p2]) +
                         uint32_t(table[r.p3])));
  }
};

// Every Haar feature of one patch size (training only).
class HaarFeatureGenerator {
 public:
  HaarFeatureGenerator(const QvSize& size, const char* name);
  ~HaarFeatureGenerator();
  HaarFeatureGenerator(const HaarFeatureGenerator&) = delete;
  HaarFeatureGenerator& operator=(const HaarFeatureGenerator&) = delete;

  // Mode 0: the two- and three-rectangle upright features and the
  // four-square one; mode 1 adds the four-wide and nine-square ones; mode 2
  // adds the tilted ones. `symmetric` keeps only features starting in the
  // left half.
  void GenerateHaarFeatures(bool symmetric, uint32_t mode);
  size_t GetFeatureSize() const { return features.size(); }
  const HaarFeature* Feature(size_t index) const { return features[index].get(); }

  // out[k] = feature `index` on samples[k]; 0.0 for a null sample or an
  // index outside the list.
  void CalculateFeature(const std::vector<HaarTrainingSample*>& samples, uint32_t index, float* out) const;
  bool PreCalculate(std::vector<HaarTrainingSample*>& samples, uint32_t index);

 private:
  std::vector<std::unique_ptr<HaarFeature>> features;
  QvSize sampleSize;
  std::string name;
};

}  // namespace yoska
