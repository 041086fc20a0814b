/*
 * Measures how often one local brightness pattern occurs in a box of a grey patch.
 * Calc_LBP_Histogram codes the pixels of the image's region of interest into 256 bins, and
 * LBPSample points that region at the feature's box before asking for one bin. The generator lists
 * box and bin pairs and applies one of them to many samples.
 */
#include "faceswap/models/smile/LBPFeature.h"

#include <cstdio>
#include <istream>
#include <ostream>
#include <string>

#include "faceswap/models/smile/SampleImageCopy.h"

namespace yoska {

const int32_t LBP_CODE[8] = {1, 2, 4, 8, 16, 32, 64, 128};

std::ostream& operator<<(std::ostream& out, const LBPFeatureFormat& f) {
  out << f.x << ' ' << f.y << ' ' << f.width << ' ' << f.height << '\n'
      << "bin_index " << f.bin_index << '\n'
      << "bin_num " << f.bin_num << '\n';
  return out;
}

std::istream& operator>>(std::istream& in, LBPFeatureFormat& f) {
  std::string line;
  // The box line has no keyword, unlike the two after it, so the order of the lines matters.
  if (std::getline(in, line)) std::sscanf(line.c_str(), "%d %d %d %d", &f.x, &f.y, &f.width, &f.height);
  if (std::getline(in, line)) std::sscanf(line.c_str(), "bin_index %d", &f.bin_index);
  if (std::getline(in, line)) std::sscanf(line.c_str(), "bin_num %d", &f.bin_num);
  return in;
}

void Calc_LBP_Histogram(const QvImage* image, LBPHistogram& histogram) {
  const engutil::QvRect r = image->roi;
  const int step = image->rowStride;
  const auto P = [&](int i, int k) -> int { return image->imageData[size_t(i) * step + size_t(k)]; };
  // The mean drops its fraction: 10, 11, 11, 11 gives 10.
  const auto mean = [&](int i, int k) { return (P(i, k) + P(i, k + 1) + P(i + 1, k) + P(i + 1, k + 1)) >> 2; };
  uint32_t counters[256] = {};
  uint32_t n = 0;
  // Neighbours lie up to two pixels away, so a margin of two is left out on each side. An 8 x 8
  // box codes 4 x 4 = 16 pixels, and a smaller one than 5 x 5 codes none.
  for (int i = r.y + 2; i + 2 < r.y + r.height; ++i)
    for (int k = r.x + 2; k + 2 < r.x + r.width; ++k) {
      const int c = P(i, k);
      // Clockwise from the upper left.
      const int around[8] = {mean(i - 2, k - 2), P(i - 2, k), mean(i - 2, k + 1), P(i, k + 2),
                             mean(i + 1, k + 1), P(i + 2, k), mean(i + 1, k - 2), P(i, k - 2)};
      int code = 0;
      // Only strictly brighter neighbours set their bit, so a flat area has code 0. If just
      // neighbours 0 and 3 are brighter, the code is 1 + 8 = 9.
      for (int j = 0; j < 8; ++j)
        if (around[j] > c) code += LBP_CODE[j];
      ++counters[code];
      ++n;
    }
  if (n == 0) return;
  // Dividing by the pixel count makes the bins sum to about 1 whatever the box size.
  for (int b = 0; b < 256; ++b) histogram.bins[b] = float(counters[b]) / float(n);
}

LBPSample::LBPSample(const QvImage* source, int32_t bins) : histogramBins(bins), image(CopySampleImage(source)) {
  if (image) imageSize = {image->width, image->height};
}

LBPSample::~LBPSample() { engutil::qvReleaseImage(&image); }

float LBPSample::CalculateFeature(const LBPFeatureFormat& f) const {
  // A code outside the 256 patterns or a box outside the sample (a damaged
  // or foreign model) would be read past the sample: such a feature answers 0.
  if (!image || !image->imageData || f.bin_index < 0 || f.bin_index > 255) return 0.0f;
  if (f.x < 0 || f.y < 0 || f.width < 0 || f.height < 0 || int64_t(f.x) + f.width > imageSize.width ||
      int64_t(f.y) + f.height > imageSize.height)
    return 0.0f;
  // A block that codes no pixel leaves the histogram as it starts.
  LBPHistogram histogram{};
  const engutil::QvRect kept = image->roi;
  // The region is changed on the sample's own image even though the method is const, so one sample
  // must not be evaluated by two threads at once.
  image->roi = engutil::QvRect{f.x, f.y, f.width, f.height};
  Calc_LBP_Histogram(image, histogram);
  image->roi = kept;
  return histogram.bins[f.bin_index];
}

void LBPFeatureGenrator::GenerateFeatureFormats() {
  const int32_t W = sampleSize.width, H = sampleSize.height;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Boxes start two pixels in and must end inside the patch: for 24 x 24, x and y run from 2
      // to 16, which makes 225 boxes.
      if (y < 2 || y >= H - 2 || x < 2 || x >= W - 2 || y > H - 8 || x > W - 8) continue;
      for (int32_t b = 0; b < histogramBins; ++b) {
        LBPFeatureFormat f;
        f.x = x;
        f.y = y;
        f.width = f.height = 8;
        f.bin_index = b;
        f.bin_num = histogramBins;
        formats.push_back(f);
      }
    }
}

void LBPFeatureGenrator::CalculateFeature(const std::vector<LBPSample*>& samples, uint32_t index,
                                          float* out) const {
  for (size_t k = 0; k < samples.size(); ++k)
    out[k] = (index < formats.size() && samples[k]) ? samples[k]->CalculateFeature(formats[index]) : 0.0f;
}

}  // namespace yoska
