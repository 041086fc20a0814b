// Face normalisation for the smile classifiers: a face rectangle of a grey
// image into a 96 x 96 grey crop in which the eye centres (points 31 and
// 36 of the fitted shape) land on fixed pixels, by a rotation and a uniform
// scale about their midpoint, sampled bilinearly.
//
// Layouts: the face layout puts the eyes at (24, 20) and (72, 20), 48
// pixels apart; the mouth layout at (18, -20) and (78, -20), 60 apart,
// showing the face from just below the eyes down past the mouth.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"
#include "engutil/face/BoostFaceDetector.h"
#include "engutil/shapemodel/FAAligner.h"

namespace yoska {

using engutil::QvImage;
using engutil::QvPoint;
using engutil::QvPoint2D32f;
using engutil::QvRect;

constexpr int kAlignedFaceSide = 96;

struct AlignFaceInfo {
  int32_t cropX;  // the enlarged crop's corner in the source; the rest is in crop coordinates
  int32_t cropY;
  QvPoint leftEye;   // shape point 31, rounded
  QvPoint rightEye;  // shape point 36, rounded
  QvPoint2D32f points[engutil::kAsmPointCount];
  // Source positions (floored) sampled by the crop pixels (0, 0), (95, 0),
  // (95, 95) and (0, 95).
  QvPoint corners[4];
};

// One evaluated face patch; only faceRect is read here.
struct QB_SmileFaceInfoEx {
  QvRect faceRect;
  bool isSmile;
  float smileResponse;
};

// One generator serves one thread at a time: the fitted shape and the
// aligner's buffers live in it.
class AlignedFaceGenerator {
 public:
  AlignedFaceGenerator();
  AlignedFaceGenerator(const AlignedFaceGenerator&) = delete;
  AlignedFaceGenerator& operator=(const AlignedFaceGenerator&) = delete;

  // Fits the shape to `face` inside the face rectangle enlarged by its own
  // size on every side (clipped at the borders) and warps that crop into
  // `dst` (at least 96 x 96, one channel) in the chosen layout. The crop
  // starts black, so a source the copy refuses (not one-channel 8-bit)
  // gives a black result. False, nothing written, for a null image, a
  // destination too small or a rectangle that leaves no crop.
  bool AlignFaceImage(const QvImage* src, const QvRect& face, QvImage* dst, bool mouthLayout, AlignFaceInfo* info);

  // The warp alone, eyes in source coordinates, into dst's top-left 96 x 96
  // pixels; positions outside the source are black. Identical eyes give a
  // black crop with every corner (0, 0). Angles are the single-precision
  // arctangent placed in its quadrant, with pi and pi / 2 as 3.1415925 and
  // 1.5707963 on the axes.
  static void AffineTransform(const QvImage* src, QvImage* dst, const QvPoint& first, const QvPoint& second,
                              bool mouthLayout, QvPoint* corners);
  // The same warp turned by `theta`, the direction from the first eye to
  // the second as the caller measures it.
  static void AffineTransformAtAngle(const QvImage* src, QvImage* dst, const QvPoint& first, const QvPoint& second,
                                     bool mouthLayout, float theta, QvPoint* corners);
  // A new grey crop of `face` enlarged by its own size on every side and
  // clipped to `src` (black where the copy refuses the source), its place in
  // *region; null when no crop is left or it cannot be allocated.
  static engutil::QvImagePtr CropAroundFace(const QvImage* src, const QvRect& face, QvRect* region);

  // A new 96 x 96 grey crop of info.faceRect into *out (the caller frees
  // it): aligned as AlignFaceImage (a one-channel source), or, unaligned,
  // the rectangle of a 3-channel source resized and turned grey. *out is
  // null when nothing could be made.
  void GetFaceFromSingleImage(const QvImage* src, const QB_SmileFaceInfoEx& info, QvImage** out, bool align,
                              bool mouthLayout);

  // Every face the detector finds in a 3- or 4-channel image, in detection
  // order, as a face-layout crop appended to `faces` (the caller frees them).
  void GetAlignedFaceFromSingleImage(const QvImage* image, std::vector<QvImage*>& faces);

  // Global histogram equalisation of one-channel images, over the pixels
  // both hold; nothing for an empty source.
  static void HistogramEqualization(const QvImage* src, QvImage* dst);

  engutil::BoostFaceDetector faceDetector;
  engutil::FAAligner aligner;
  engutil::FAFace shape{};
};

}  // namespace yoska
