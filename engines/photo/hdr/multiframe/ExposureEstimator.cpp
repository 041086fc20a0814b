/*
 * Turns brightness measurements and EXIF records into a list of frame indices with their
 * exposures, darkest first. SetImageNumber must come first, as it creates the tables the other
 * calls index; SetSourceImage and SetImageEXIF then fill them frame by frame or as a whole.
 * GetEstimatedExposureOrder reads all of them, picks the reference by score, sorts by mean
 * brightness and takes its exposures either from EXIF or from brightness steps. Until it has run,
 * the suggested reference is only the middle frame.
 */
#include "photo/hdr/multiframe/ExposureEstimator.h"

#include <algorithm>
#include <cmath>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr float kMinimumExposure = 1.1920929e-7f;  // 2^-23
constexpr float LOG_2 = 0.6931472f;
constexpr int kDarkBelow = 16;
constexpr int kBrightAbove = 244;

}  // namespace

// All four tables are made before any member changes, so an allocation that throws leaves the old
// tables and count matching. make_unique zeroes them, and a repeated call discards earlier
// measurements.
void ExposureEstimator::SetImageNumber(int n) {
  // A negative count would wrap to a table size no allocation can give.
  const size_t count = size_t(std::max(n, 0));
  auto average = std::make_unique<float[]>(count);
  auto unclipped = std::make_unique<float[]>(count);
  auto exif = std::make_unique<MHDRImageEXIF[]>(count);
  auto exposure = std::make_unique<float[]>(count);
  pixelAverage = std::move(average);
  unclippedRatio = std::move(unclipped);
  imageEXIF = std::move(exif);
  exifExposure = std::move(exposure);
  imageNumber = n;
  referenceImage = n / 2;
}

void ExposureEstimator::SetSourceImage(MHDRImagePlanar* image, int index) {
  if (image->format != MHDRFormat8U) return;
  SetSourceImage(image->planes, image->width, image->height, image->stride, image->channels, index);
}

void ExposureEstimator::SetSourceImage(uint8_t* const* planes, int width, int height, int pitch, int planeCount,
                                       int index) {
  // A frame outside the series would be written past the statistics.
  if (index < 0 || index >= imageNumber) return;
  // The mean is scaled to 0 ... 1, the range that the score and the brightness steps in
  // GetEstimatedExposureOrder work in.
  pixelAverage[index] = GetPixelAverage(planes, width, height, pitch, planeCount) / 255.0f;
  unclippedRatio[index] = GetUnclippedPixelRatio(planes, width, height, pitch, planeCount);
}

void ExposureEstimator::SetImageEXIF(const MHDRImageEXIF* exif) {
  // The caller's array must hold at least imageNumber records.
  std::copy(exif, exif + std::max(imageNumber, 0), imageEXIF.get());
}

float ExposureEstimator::GetPixelAverage(uint8_t* const* planes, int width, int height, int pitch, int planeCount) {
  // No plane has no mean: dividing by the count of 0 would give NaN, and a
  // mean the primitive refuses (an empty plane) would add its unset value.
  if (planeCount <= 0) return 0.0f;
  double sum = 0.0;
  for (int c = 0; c < planeCount; ++c) {
    Ipp64f mean = 0.0;
    // A plane whose mean fails adds nothing but still counts in the divisor: means of 90 and 120
    // beside a failed third give 70.
    if (ippiMean_8u_C1R(planes[c], pitch, IppiSize{width, height}, &mean) == ippStsNoErr) sum += mean;
  }
  return float(sum / planeCount);
}

float ExposureEstimator::GetUnclippedPixelRatio(uint8_t* const* planes, int width, int height, int pitch,
                                                int planeCount) {
  const int32_t samples = int32_t(int64_t(height) * planeCount * width);
  if (samples <= 0) return 1.0f;
  // With a height of 1000, rows 0 to 399 add no bright samples, though their dark ones still
  // count.
  const int split = int(std::nearbyint(0.4f * float(height)));
  int64_t dark = 0;
  int64_t bright = 0;
  for (int c = 0; c < planeCount; ++c) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = planes[c] + int64_t(y) * pitch;
      const bool countBright = y >= split;
      for (int x = 0; x < width; ++x) {
        dark += row[x] < kDarkBelow;
        bright += countBright && row[x] > kBrightAbove;
      }
    }
  }
  return float(samples - bright - dark) / float(samples);
}

// For x = 1, a is about 1.443: the nearest third is 1.333 and the nearest half 1.5, so 1.5 is
// returned.
float ExposureEstimator::CalculateSuitableEV(float x) {
  const float a = x / LOG_2;
  const float third = float(int32_t(std::nearbyint(3.0f * a))) / 3.0f;
  const float half = float(int32_t(std::nearbyint(2.0f * a))) * 0.5f;
  return std::fabs(third - a) >= std::fabs(half - a) ? half : third;
}

void ExposureEstimator::CalculateExposureFromEXIF() {
  for (int i = 0; i < imageNumber; ++i) {
    const MHDRImageEXIF& exif = imageEXIF[i];
    // An unusable record gets exposure 0, which IsExposureValid rejects. The f-number limit also
    // keeps the divisor below from being 0.
    if (exif.exposureTime < kMinimumExposure || exif.fNumber < 1.0f || exif.isoSpeed <= 0) {
      exifExposure[i] = 0.0f;
      continue;
    }
    const float product = exif.exposureTime * float(exif.isoSpeed);
    const double divisor = 100.0 * double(exif.fNumber) * double(exif.fNumber);
    // Time x ISO / (100 x f-number squared): 0.01 s at ISO 200 and f/2 gives 2 / 400 = 0.005.
    exifExposure[i] = float(double(product) / divisor);
  }
}

bool ExposureEstimator::IsExposureValid(std::vector<ExposureOrder> order) const {
  float previous = 0.0f;
  for (const ExposureOrder& entry : order) {
    const float exposure = exifExposure[entry.index];
    // One missing or equal exposure rejects the whole series, so EXIF and estimated values are not
    // mixed. The negated comparison also rejects NaN.
    if (std::fabs(exposure) < kMinimumExposure || !(exposure > previous)) return false;
    previous = exposure;
  }
  return true;
}

// The result must have room for imageNumber entries.
void ExposureEstimator::GetEstimatedExposureOrder(MultiFrameHDRExposure* result) {
  const int n = imageNumber;
  int reference = -1;
  float best = 0.0f;
  for (int i = 0; i < n; ++i) {
    // The unclipped share dominates, and a mean near 0.6 adds a little: a share of 0.8 with mean
    // 0.5 scores 0.72 + 0.05 = 0.77. Equal scores keep the earlier frame.
    const float score = unclippedRatio[i] * 0.9f + (0.6f - std::fabs(0.6f - pixelAverage[i])) * 0.1f;
    if (score > best) {
      best = score;
      reference = i;
    }
  }
  // An empty series also ends here, before the count is used to size a vector.
  if (reference < 0) {
    referenceImage = n / 2;
    for (int i = 0; i < n; ++i) result[i] = {i, 1.0f};
    PrintExifInfo(result, "No Reference Exposure");
    return;
  }
  referenceImage = reference;

  std::vector<ExposureOrder> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[size_t(i)] = {i, pixelAverage[i]};
  // Stable, so frames of equal brightness keep their index order.
  std::stable_sort(order.begin(), order.end(),
                   [](const ExposureOrder& a, const ExposureOrder& b) { return a.value < b.value; });

  // Fills exifExposure, which the validity check reads next.
  CalculateExposureFromEXIF();
  if (IsExposureValid(order)) {
    // These are absolute EXIF exposures; only the estimated branch below fixes the reference at 1.
    for (int k = 0; k < n; ++k) result[k] = {order[size_t(k)].index, exifExposure[order[size_t(k)].index]};
    PrintExifInfo(result, "valid EXIF");
    return;
  }

  int p = 0;
  while (order[size_t(p)].index != reference) ++p;
  std::vector<float> ratio(static_cast<size_t>(n), 1.0f);
  // Ratios build outward from the reference, each step multiplying its neighbour's. A mean
  // brighter by 0.1 gives 1.2 / ln 2 = 1.73, rounded to 5/3 stops, a factor of about 3.17.
  for (int k = p + 1; k < n; ++k) {
    const float difference = order[size_t(k)].value - order[size_t(k - 1)].value;
    ratio[size_t(k)] = std::exp2(CalculateSuitableEV(difference * 12.0f)) * ratio[size_t(k - 1)];
  }
  // Towards darker frames the differences are 0 or negative, so the ratios stay at or below 1.
  for (int k = p - 1; k >= 0; --k) {
    const float difference = order[size_t(k)].value - order[size_t(k + 1)].value;
    ratio[size_t(k)] = std::exp2(CalculateSuitableEV(difference * 12.0f)) * ratio[size_t(k + 1)];
  }
  for (int k = 0; k < n; ++k) {
    order[size_t(k)].value = ratio[size_t(k)];
    result[k] = {order[size_t(k)].index, ratio[size_t(k)]};
  }
  PrintExifInfo(result, "invalid EXIF");
}

void ExposureEstimator::PrintExifInfo(const MultiFrameHDRExposure* result, const char* title) const {
  if (g_ambrel_config.nDumpInfo == 0) return;
  engutil::tq_dprintf("========== Exif Info ==========");
  engutil::tq_dprintf("%s", title);
  for (int k = 0; k < imageNumber; ++k) {
    // The records are looked up through the result's indices, so the result must be completely
    // filled before this call.
    const MHDRImageEXIF& exif = imageEXIF[result[k].index];
    engutil::tq_dprintf("[%2d] f number = %.6f, exposure time = %.6f, iso speed = %6d, exposure ratio = %.6f\n",
                        result[k].index, double(exif.fNumber), double(exif.exposureTime), exif.isoSpeed,
                        double(result[k].exposure));
  }
  engutil::tq_dprintf("===============================");
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
