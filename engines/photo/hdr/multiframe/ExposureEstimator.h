// Decides, for the frames of one multi-frame HDR merge, their order from
// darkest to brightest, an exposure value per frame and the reference
// frame. The order comes from the frames' mean brightness; the exposures
// come from EXIF when the EXIF exposures rise strictly along that order,
// otherwise from the differences of mean brightness rounded to third or
// half stops relative to the reference frame.
//
// SetImageNumber starts every frame unmeasured: mean 0 and unclipped share
// 0, so a frame that is never measured scores 0 (never the reference) and
// sorts among the darkest.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "photo/image/MHDRImagePlanar.h"
#include "photo/image/MultiFrameHDRExposure.h"
#include "photo/hdr/multiframe/SourceImageHandler.h"
#include "photo/include/IHdr.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class ExposureEstimator {
 public:
  struct ExposureOrder {
    int32_t index;
    float value;  // mean brightness while sorting; the exposure ratio after
  };

  ExposureEstimator() = default;
  ExposureEstimator(const ExposureEstimator&) = delete;
  ExposureEstimator& operator=(const ExposureEstimator&) = delete;

  // Reference n / 2; every frame unmeasured and without EXIF. Throws
  // std::bad_alloc.
  void SetImageNumber(int n);
  // Measures frame `index` from 8-bit planes; other formats are skipped.
  void SetSourceImage(MHDRImagePlanar* image, int index);
  void SetSourceImage(uint8_t* const* planes, int width, int height, int pitch, int planeCount, int index);
  // Copies the frame count's records.
  void SetImageEXIF(const MHDRImageEXIF* exif);
  void GetEstimatedExposureOrder(MultiFrameHDRExposure* result);
  void GetSuggestedReferenceImage(int& index) const { index = referenceImage; }
  void SetInternalParameter(MultiFrameHDRInternalParameter parameter) { internalParameter = parameter; }

  // The planes' means summed and divided by the plane count (0 ... 255).
  static float GetPixelAverage(uint8_t* const* planes, int width, int height, int pitch, int planeCount);
  // The share of samples neither dark (below 16) nor bright (above 244);
  // bright samples count only from row round(0.4 x height) down. 1.0 when
  // there are no samples.
  static float GetUnclippedPixelRatio(uint8_t* const* planes, int width, int height, int pitch, int planeCount);
  // The step in stops nearest to x / ln 2 among thirds and halves (ties to
  // the half).
  static float CalculateSuitableEV(float x);
  void CalculateExposureFromEXIF();
  // Whether the EXIF exposures rise strictly along the order.
  bool IsExposureValid(std::vector<ExposureOrder> order) const;
  void PrintExifInfo(const MultiFrameHDRExposure* result, const char* title) const;

  int32_t ImageNumber() const { return imageNumber; }
  const MultiFrameHDRInternalParameter& InternalParameter() const { return internalParameter; }

 private:
  MultiFrameHDRInternalParameter internalParameter;
  int32_t imageNumber = 0;
  int32_t referenceImage = 0;
  std::unique_ptr<float[]> pixelAverage;
  std::unique_ptr<float[]> unclippedRatio;
  std::unique_ptr<MHDRImageEXIF[]> imageEXIF;
  std::unique_ptr<float[]> exifExposure;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
