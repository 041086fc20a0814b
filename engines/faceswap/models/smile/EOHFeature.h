// Edge-orientation-histogram features of a grey patch. The patch's Sobel
// gradients are split by direction into B bins over 0 ... pi (each pixel's
// magnitude shared between its two nearest bins), every bin and the total
// magnitude accumulated in an integral image; a feature is one bin's share
// of a rectangle, or the mean left/right difference of all bins between a
// rectangle and its mirror image.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "engutil/image/QvImage.h"

namespace yoska {

using engutil::QvImage;
using engutil::QvSize;

struct EOHRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct EOHFeatureFormat {
  int32_t rectCount = 0;  // 1 or 2; anything else evaluates to -1.0
  EOHRect rects[2]{};
  int32_t bin_index = 0;  // one rectangle: the bin measured
  int32_t bin_num = 0;    // one rectangle: the image compared with; two: bins summed
};

// "rect <count>", the count's "rect<i> x y w h" lines, "bin_index <b>",
// "bin_num <n>". Input reads each line whole; a line that does not parse
// leaves its field as it was. A count above the record's two rectangles
// is read as 0 (the format then evaluates to -1.0) and its lines are
// consumed.
std::ostream& operator<<(std::ostream& out, const EOHFeatureFormat& format);
std::istream& operator>>(std::istream& in, EOHFeatureFormat& format);

// A (W + 1) x (H + 1) summed-area table; `width` is the row stride.
struct OrientalIntegralImage {
  std::unique_ptr<int32_t[]> data;
  int32_t length = 0;
  int32_t width = 0;
  int32_t height = 0;

  // Allocates width x height uninitialised elements when that is at least
  // 1; nothing otherwise.
  void Resize(const QvSize& size);
};

// Sobel magnitude (rounded half to even, capped at 32767, kept only above
// `threshold`) and the x and y responses of an 8-bit W x H image, into
// 16-bit planes; the border rows and columns copy their neighbours.
void FindEdge(const uint8_t* src, int srcStep, int16_t* magnitude, int magnitudeStep, int16_t* dx, int dxStep,
              int16_t* dy, int dyStep, int width, int height, int threshold);

// Replaces every entry of `images` (B + 1 of them, B >= 1) with the image's
// bin tables 0 ... B - 1 and its total-magnitude table B. Nothing when the
// image is not usable or the vector has fewer than two entries.
void ConstructOrientedIntegralImages(const QvImage* image,
                                     std::vector<std::unique_ptr<OrientalIntegralImage>>& images,
                                     int32_t threshold);

class EOHSample {
 public:
  EOHSample(const QvImage* image, int32_t bins);
  ~EOHSample();
  EOHSample(const EOHSample&) = delete;
  EOHSample& operator=(const EOHSample&) = delete;

  // 0.0 without reading when the sample has no tables or the format's
  // rectangles or bins do not fit them (a model of another size, a damaged
  // one); -1.0 for a rectangle count other than 1 or 2.
  float CalculateFeature(const EOHFeatureFormat& format) const;
  const OrientalIntegralImage* Image(int32_t bin) const { return images[size_t(bin)].get(); }

 private:
  int32_t orientationBins;
  std::vector<std::unique_ptr<OrientalIntegralImage>> images;
  QvImage* image = nullptr;
  QvSize imageSize{0, 0};
};

// Every EOH feature of one patch size (training only).
class EOHFeatureGenrator {
 public:
  EOHFeatureGenrator(const QvSize& size, int32_t bins) : sampleSize(size), orientationBins(bins) {}

  // Appends the one-rectangle formats, then the two-rectangle ones.
  void GenerateFeatureFormats();
  size_t GetFeatureSize() const { return formats.size(); }
  const EOHFeatureFormat& Format(size_t index) const { return formats[index]; }
  // out[k] = format `index` on samples[k]; 0.0 for a null sample or an
  // index outside the list.
  void CalculateFeature(const std::vector<EOHSample*>& samples, uint32_t index, float* out) const;

 private:
  QvSize sampleSize;
  int32_t orientationBins;
  std::vector<EOHFeatureFormat> formats;
};

}  // namespace yoska
