// Local-binary-pattern features of a grey patch: every pixel of a block at
// least two pixels inside its edges gets an 8-bit code, one bit per
// neighbour value (pixels two away, or 2 x 2 means) brighter than it; a
// feature is one code's share among the block's coded pixels.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "engutil/image/QvImage.h"

namespace yoska {

using engutil::QvImage;
using engutil::QvSize;

struct LBPFeatureFormat {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bin_index = 0;  // the code whose share is the value
  int32_t bin_num = 0;    // recorded only
};

// "x y w h", "bin_index <b>", "bin_num <n>"; a line that does not parse
// leaves its fields as they were.
std::ostream& operator<<(std::ostream& out, const LBPFeatureFormat& format);
std::istream& operator>>(std::istream& in, LBPFeatureFormat& format);

struct LBPHistogram {
  float bins[256];
};

// Weight of neighbour n in a code.
extern const int32_t LBP_CODE[8];

// The code histogram of the image's region of interest (which must lie
// inside the image), each bin counter / coded pixels; not written when no
// pixel of the region can be coded.
void Calc_LBP_Histogram(const QvImage* image, LBPHistogram& histogram);

class LBPSample {
 public:
  LBPSample(const QvImage* image, int32_t bins);
  ~LBPSample();
  LBPSample(const LBPSample&) = delete;
  LBPSample& operator=(const LBPSample&) = delete;

  // The share of code bin_index in the format's block. 0.0 for a block
  // that codes no pixel, and 0.0 without reading for a block outside the
  // patch or a code outside 0 ... 255. The copy's region of interest is
  // left as it was; one evaluation at a time per sample.
  float CalculateFeature(const LBPFeatureFormat& format) const;
  const QvImage* Image() const { return image; }
  int32_t HistogramBins() const { return histogramBins; }

 private:
  int32_t histogramBins;
  QvImage* image = nullptr;
  QvSize imageSize{0, 0};
};

// Every LBP feature of one patch size (training only): 8 x 8 blocks.
class LBPFeatureGenrator {
 public:
  LBPFeatureGenrator(const QvSize& size, int32_t bins) : sampleSize(size), histogramBins(bins) {}

  void GenerateFeatureFormats();
  size_t GetFeatureSize() const { return formats.size(); }
  const LBPFeatureFormat& Format(size_t index) const { return formats[index]; }
  // out[k] = format `index` on samples[k]; 0.0 for a null sample or an
  // index outside the list.
  void CalculateFeature(const std::vector<LBPSample*>& samples, uint32_t index, float* out) const;

 private:
  QvSize sampleSize;
  int32_t histogramBins;
  std::vector<LBPFeatureFormat> formats;
};

}  // namespace yoska
