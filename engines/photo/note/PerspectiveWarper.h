// Rectifies the quadrilateral of a document's four corners into an upright
// picture: estimates the document's width-to-height ratio from the
// perspective of the corners, proposes an output size of the
// quadrilateral's area, and resamples the photograph backwards in bands of
// rows on its own worker shells, trimming 0.5 % on every side. Parts of the
// output without source are padded from the row's covered pixels and keep
// alpha 0, so that the caller can blacken them later.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ImagePrimitives.h"
#include "engutil/numerics/tqMatrix.h"
#include "photo/include/INote.h"
#include "photo/base/AmbrelThreads.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class PerspectiveWarper;

// One worker's band.
struct PerspectiveWarperThreadParam {
  int32_t nIndex = 0;
  PerspectiveWarper* pOwner = nullptr;
  const uint8_t* pSrc = nullptr;
  IppiSize srcSize{0, 0};
  int32_t nSrcStride = 0;
  IppiRect srcRoi{0, 0, 0, 0};
  uint8_t* pDst = nullptr;
  int32_t nDstStride = 0;
  IppiRect dstRoi{0, 0, 0, 0};
  double transform[3][3] = {};
  int32_t nInterpolation = 1;
};

class PerspectiveWarper {
 public:
  PerspectiveWarper();
  ~PerspectiveWarper();
  PerspectiveWarper(const PerspectiveWarper&) = delete;
  PerspectiveWarper& operator=(const PerspectiveWarper&) = delete;

  void SetThreadPool(PThreadPool* pool);
  // Kept; the warper reads no field of it.
  void SetInternalParameter(AutoNoteInternalParameter parameter);
  // Corners of a photograph of width x height; estimates the ratio.
  void SetCorners(AutoNoteCorners cornersIn, int32_t width, int32_t height);
  // Width / height of the document, or -1 when there is no estimate.
  static double CalculateAspectRatio(const AutoNoteCorners& c, int32_t width, int32_t height);
  // The output size for `area` pixels: true when both are positive. False,
  // outputs untouched, for an area of 0 or less, edges shorter than a pixel
  // and a size that cannot be computed (not finite, or past int32).
  bool QueryAutoNoteResultSize(int32_t area, int32_t& width, int32_t& height) const;
  // Fills dst (format 0) from src through the corners. False, dst
  // untouched, for a null pixel pointer, a format other than 0, a size of 0
  // or less or a stride below 4 x width on either side, and when no
  // transform can be computed.
  bool GetWarpPerspective(AutoNoteImage src, AutoNoteImage& dst);
  // True after a warp in which a corner lay outside the photograph.
  bool NeedFillBlackByAlphaChannel() const { return bNeedFillBlack; }
  static void* PerspectiveWarperMultiCore(void* param);

  bool IsCornerOutOfImage(const AutoNoteCorners& c) const;
  // Every row: pixels left of the first covered pixel take its colour,
  // pixels right of the last covered one take that one's; alpha stays.
  static void PadBoundary(AutoNoteImage& picture);
  static void PadLeft(AutoNoteImage& picture, int32_t first, int32_t row);
  static void PadRight(AutoNoteImage& picture, int32_t last, int32_t row);
  // The ratio branch of the result size; the edge-length branch.
  bool CalculateWidthHeight(int32_t area, int32_t& width, int32_t& height) const;
  bool CalculateWidthHeightSimple(int32_t area, int32_t& width, int32_t& height) const;
  // x' = numerator / denominator, each formed in double and rounded to
  // single, the divisions in single.
  static void TransformPoint(float x, float y, float& xOut, float& yOut, const double transform[3][3]);
  // The inverse through single precision; false, inverse untouched, when it
  // has none.
  static bool GetInvert(const engutil::TqMatrix<double>& matrix, engutil::TqMatrix<double>& inverse);
  // Keeps fAspectRatio within 0.03 of 1:1, 3:2, 4:3, 5:4 or 16:9 either
  // way round; -1 otherwise.
  void CheckValidAspectRatio();

  int32_t nImageWidth = 0;
  int32_t nImageHeight = 0;
  AutoNoteCorners corners{};
  float fAspectRatio = -1.0f;
  AutoNoteInternalParameter param{};
  bool bNeedFillBlack = false;
  int32_t nStage = 0;
  int32_t nThreadCount = 0;
  std::unique_ptr<PerspectiveWarperThreadParam[]> pThreadParam;
  std::unique_ptr<PThreadControlShell[]> pThreadShell;
  PThreadPool* pThreadPool = nullptr;

 private:
  static void RunBand(const PerspectiveWarperThreadParam& p);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
