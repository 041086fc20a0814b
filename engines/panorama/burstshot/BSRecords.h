// The burst-shot stages' per-frame records: a frame's moving subject with
// its masks, a frame prepared for background subtraction, and a list of work
// images released together. Fields are in their fixed order.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"
#include "panorama/include/PanoramaRecords.h"

namespace panorama {

// One frame that shows the subject, kept by value in the engine's list in
// frame order. The record never releases its images: copies share them, and
// the list's owner releases them (DeleteSegmentationData, FreeResources, the
// process stage before it replaces one).
struct BSObjectSegmentationData {
  BSObjectSegmentationData() = default;
  BSObjectSegmentationData(const BSObjectSegmentationData&) = default;
  BSObjectSegmentationData& operator=(const BSObjectSegmentationData&) = default;
  // Only forgets the four images.
  virtual ~BSObjectSegmentationData();

  int32_t nBaseFrameId = 0;  // ImageInfo::nIndex of the base frame
  int32_t nFrameId = 0;      // of the frame the subject comes from
  // Base coordinates into the frame's, with the frame's mean residuals.
  HomographyData homography;
  float fFillRatio = 0.0f;  // expected share of rcBaseObject the subject covers
  engutil::QvRect rcFrameObject = {0, 0, 0, 0};  // in the frame's coordinates, clipped to it
  engutil::QvRect rcBaseObject = {0, 0, 0, 0};   // in base coordinates
  uint8_t nShowIndex = 255;                      // render label; 255 until a render numbers it
  engutil::QvImage* pDetectionMask = nullptr;    // 0 / 255 difference map, or none
  engutil::QvImage* pObjectMask = nullptr;       // 255 subject, 170 uncertain border, 0 elsewhere
  engutil::QvImage* pAlphaMatte = nullptr;       // 0 ... 255, or none
  engutil::QvImage* pShadowMask = nullptr;       // blurred shadow weight, or none
  uint8_t bSelected = 0;                         // the user keeps this subject
  uint8_t bBlurred = 0;                          // drawn as a soft rectangle, not cut out
};

// Releases the record's four images (copies of the record then hold
// pointers to released images: only the list's owner calls this).
void ReleaseSegmentationImages(BSObjectSegmentationData& record);

// A frame prepared for background subtraction. The destructor releases the
// images whose ownership byte is set; a record is not copied (two records
// would release one image twice).
struct BSSubtractionData {
  BSSubtractionData() = default;
  BSSubtractionData(const BSSubtractionData&) = delete;
  BSSubtractionData& operator=(const BSSubtractionData&) = delete;
  ~BSSubtractionData();

  engutil::QvImage* pImage = nullptr;         // the frame's colour image
  engutil::QvImage* pBlurredImage = nullptr;  // its box-blurred copy, or none
  engutil::QvImage* pValidMask = nullptr;     // 255 where the blur had a full window, or none
  uint8_t bOwnImage = 0;
  uint8_t bOwnBlurredImage = 0;
  uint8_t bOwnValidMask = 0;
};

// Work images released together when the list goes, on every exit of the
// stage that holds it (cancellation and out-of-memory included).
class QvImageAutoRelease {
 public:
  QvImageAutoRelease() = default;
  QvImageAutoRelease(const QvImageAutoRelease&) = delete;
  QvImageAutoRelease& operator=(const QvImageAutoRelease&) = delete;
  ~QvImageAutoRelease();

  // Takes `image` over (null is kept and skipped). When the list cannot
  // grow, the image is released before std::bad_alloc leaves, so that no
  // image handed in is lost.
  void Add(engutil::QvImage* image);
  size_t Size() const { return m_vecImages.size(); }

 private:
  std::vector<engutil::QvImage*> m_vecImages;
};

// The render's blending policies, built on the stack for one render. The
// fading ones weigh the k-th drawn object of a pass: fade-in
// min(1, fMinWeight + k fStep), fade-out max(0, fMaxWeight - k fStep);
// nIndex counts the objects a still render's pass has drawn.
struct NormalBlending {};
struct FadingBlending {
  float fMaxWeight = 1.0f;
  float fMinWeight = 0.5f;
  float fStep = 0.0f;
  int32_t nIndex = 0;
};
struct FadeInBlending : FadingBlending {};
struct FadeOutBlending : FadingBlending {};
static_assert(sizeof(FadeInBlending) == 16 && sizeof(FadeOutBlending) == 16, "the fading policies' layout");

// dst's pixels = src's, row by row over src's size (dst at least as large,
// same channel count and depth 8).
void CopyImagePixels(const engutil::QvImage& src, engutil::QvImage& dst);

}  // namespace panorama
