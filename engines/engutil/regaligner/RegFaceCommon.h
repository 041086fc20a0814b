// The face shape of the landmark fitter and its small geometry: the shape
// records (37 points, or the count of the form's settings), the 3 x 3 inverse, the transforms fitted between two shapes
// and the drawing of a fitted shape.
//
// Landmarks, in this order in every shape ("left" is the image's left of an
// upright face, y grows downward):
//   0-3 left brow (outer end, upper middle, inner end, lower middle)
//   4-7 left eye outline (outer corner, top, inner corner, bottom), 8 its centre
//   9-12 right brow (inner end, upper middle, outer end, lower middle)
//   13-16 right eye outline (inner corner, top, outer corner, bottom), 17 its centre
//   18-21 nose (left wing, upper point, right wing, lower point)
//   22 mouth left corner, 23-24 upper lip (outer, inner edge), 25 right corner,
//   26-27 lower lip (inner, outer edge), 28 chin
//   29-32 left face contour, 33-36 right face contour (temple down to jaw)
// A 7-point form (kRegFaceLandmarkCount 7) has the eye corners, the nose tip
// and the mouth corners: 0-1 left eye (outer, inner), 2-3 right eye (inner,
// outer), 4 nose tip, 5 mouth left corner, 6 mouth right corner.
//
// A 3 x 3 matrix is nine floats, row major, applied projectively:
//   x' = (m0 x + m1 y + m2) / (m6 x + m7 y + m8), y' = (m3 x + m4 y + m5) / (...)
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engutil/files/BinaryFileShare.h"
#include "engutil/image/QvImage.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Unless an engine's settings say otherwise: the 37-point form, twelve start
// shapes a fit, at most twelve workers, models read from files only, text
// models carrying their deltas (VariantSettings.h).
namespace settings {
namespace reg_face_defaults {
inline constexpr int kRegFaceLandmarkCount = 37;
inline constexpr int kRegFaceStartShapeCount = 12;
inline constexpr int kRegFaceMaxThreads = 12;
inline constexpr int kRegFaceInitShapeAmount = 20;
inline constexpr int kRegFaceInitShapePoints = 37;
inline constexpr std::nullptr_t kRegFaceBuiltInModel = nullptr;
inline constexpr bool kRegFaceTextWritesDeltas = true;
}  // namespace reg_face_defaults
using namespace reg_face_defaults;
}  // namespace settings

constexpr int kRegFaceLandmarkCount = settings::kRegFaceLandmarkCount;
static_assert(kRegFaceLandmarkCount >= 2, "a similarity needs two points");
// The form's model is built in (read from its array, never from a file).
constexpr bool kRegFaceHasBuiltInModel =
    !std::is_same_v<std::remove_cv_t<decltype(settings::kRegFaceBuiltInModel)>, std::nullptr_t>;

// Pixels of the image being fitted, or units of a model's mean-shape frame.
struct RegFaceShape32f {
  QvPoint2D32f pt[kRegFaceLandmarkCount];
};

struct RegFacePoint16h {
  half x;
  half y;
};

// Half precision, as a model stores its delta shapes.
struct RegFaceShape16h {
  RegFacePoint16h pt[kRegFaceLandmarkCount];
};

// The exact IEEE 754 binary16 to binary32 conversion (subnormals normalised,
// infinities and NaN payloads kept).
float HalfToFloat(half value);
// Round to nearest, ties to even; beyond the half range gives infinity.
half FloatToHalf(float value);

// (x, y) through the 3 x 3 matrix m.
QvPoint2D32f MapPoint(const float* m, float x, float y);

// The inverse of `in` into `out` (the two must not overlap). Only an exactly
// zero determinant is caught: it gives the identity.
void MatrixInverse3x3(float* out, const float* in);

class ShapeHomographyComputer {
 public:
  // The least-squares similarity (`similarity` non-zero) or affine transform
  // carrying `from` onto `to`, last row (0, 0, 1). When no fit exists (the
  // points of `from` coincide, or for the affine form lie on one line), the
  // solver fails or its matrices cannot be had, `out` is the identity and
  // false is returned.
  bool FaceShapeToHomographyLinearEquation(const RegFaceShape32f& from, const RegFaceShape32f& to,
                                           float* out, int similarity);
  // The projective homography by the direct linear transform, normalised by
  // its ninth entry (a zero one gives non-finite entries). False, `out`
  // untouched, when the work buffers cannot be allocated.
  bool FaceShapeToHomography(const RegFaceShape32f& from, const RegFaceShape32f& to, float* out);
  // The same in caller buffers: a 2n x 9, s 9, u 2n x 2n and v 9 x 9 floats
  // for n landmarks (14 x 9 and 14 x 14 in the 7-point form).
  bool FaceShapeToHomography(const RegFaceShape32f& from, const RegFaceShape32f& to, float* out,
                             float* a, float* s, float* u, float* v);
};

// Outlines through landmark points (coordinates truncated toward zero), with
// qvThickLine and caps at both ends; the 37-point form's outlines, which a
// form of fewer points does not draw.
void DrawLeftBrow(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness);
void DrawRightBrow(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness);
void DrawLeftEye(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness);
void DrawRightEye(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness);
void DrawNose(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness);
void DrawMouth(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness);
// The face contour, over the chin.
void DrawShape(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness);
// A filled circle at each landmark, in index order.
void DrawFaceLandmark(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t radius);
// Every outline with thickness max(thickness, 1) (brows, contour, eyes,
// nose, mouth), then dots of twice that radius. Nothing without an image.
// A form of fewer than 37 points has no outlines: only its dots, of radius
// 2 max(thickness, 1), in pointColor (lineColor is not used).
void DrawFaceShape(QvImage* image, const RegFaceShape32f& shape, int32_t pointColor, int32_t lineColor,
                   int32_t thickness);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
