// The landmark regression model: a cascade of stages, each a list of ferns
// whose bins hold delta shapes, with its text and binary forms, and the
// regression that moves a shape estimate toward a face's landmarks. n below
// is the form's landmark count (37, or 7 in the face-swap engine's form).
//
// Binary form (the run-time form), little endian, no header: the mean shape
// (n x float x, float y), the stage count, and per stage its weak count; per
// weak its feature count F, per feature pixel 0 and pixel 1 (int landmark,
// float x offset, float y offset) and an int threshold, then its bin count B
// and per bin n x (half x, half y). Bytes after the last stage are ignored.
// A form with a built-in model (kRegFaceBuiltInModel) reads it from its
// byte array, bounded by the array's length, and reads no model file.
//
// Text form: one item a line, reals "%f", read and written in the "C"
// numeric locale of the calling thread. After each "delta_shape%d" line
// follow the bin's n points as "x %f" / "y %f" lines (forms whose text
// carries no deltas, kRegFaceTextWritesDeltas false, write the header line
// alone); the reader takes them when present and leaves the bin zero
// otherwise. Six decimals carry a half exactly when its magnitude is at
// least 2^-9 (or it is zero).
//
// The loaders refuse (0, model unchanged) a model that is short, mistyped
// or breaks what the regression relies on: negative counts, counts the rest
// of the file or array cannot hold, landmark indices outside 0 ... n - 1,
// more than 16 features in a fern, fewer than 2^F bins.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engutil/files/BinaryFileShare.h"
#include "engutil/regaligner/RegFaceCommon.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

constexpr int kFernMaxFeatures = 16;

// The grey value at (x, y) of an 8-bit image as a fern reads it: bilinear,
// rounded to nearest (ties to even) into 0 ... 255, and 0 where the 2 x 2
// cell is not inside the image.
int SampleGrey(const QvImage* image, float x, float y);

// One end of a pixel pair: an offset in mean-shape units from a landmark.
struct PixelDiffPoint {
  float x_offset = 0.0f;
  float y_offset = 0.0f;
  int32_t landmark_index = 0;
};

// The text readers take the whole file's size so that no count can grow a
// list beyond what the rest of the file could describe; the binary readers
// take the bytes left and count down what they read, from a file
// (BinaryFileReader) or a built-in array (BinaryArrayReader).
class PixelDiffEvaluator {
 public:
  int Load(FILE* file);
  int Save(FILE* file) const;
  template <typename Reader>
  int LoadBinary(Reader& reader, int64_t& bytesLeft);
  int SaveBinary(BinaryFileWriter& writer) const;

  PixelDiffPoint pixel[2];
  // Against grey(pixel 0) - grey(pixel 1), strictly.
  int32_t threshold = 0;
};

class FernEvaluator {
 public:
  // The bin index for `shape` (mean-shape frame) on an 8-bit grey image that
  // `toImage` maps that frame into: feature k gives bit k. Only a model built
  // in memory can break the loaders' limits; its features past the 16th are
  // not tested and a landmark index outside the shape samples 0.
  int Evaluate(const QvImage* image, const RegFaceShape32f& shape, const float* toImage) const;
  // Bit k set when results[k] > 0: one result per feature here, any number
  // (up to 31 taken) in the list form.
  int ToTableIndex(const int32_t* results) const;
  int ToTableIndex(const std::vector<int32_t>& results) const;

  int Load(FILE* file, int64_t fileSize);
  int Save(FILE* file) const;
  template <typename Reader>
  int LoadBinary(Reader& reader, int64_t& bytesLeft);
  int SaveBinary(BinaryFileWriter& writer) const;

  std::vector<PixelDiffEvaluator> m_vFeatures;
};

class WeakFaceShapeRegressor {
 public:
  // The delta shape of the bin the fern picks; all zero when a model built
  // in memory has no such bin.
  RegFaceShape16h GetDeltaShape(const QvImage* image, const RegFaceShape32f& shape, const float* toImage) const;

  int Load(FILE* file, int64_t fileSize);
  int Save(FILE* file) const;
  template <typename Reader>
  int LoadBinary(Reader& reader, int64_t& bytesLeft);
  int SaveBinary(BinaryFileWriter& writer) const;

  FernEvaluator m_fern;
  std::vector<RegFaceShape16h> m_vDeltaShapes;  // one per bin
};

class StrongFaceShapeRegressor {
 public:
  // The least-squares similarity carrying `shape` onto `mean`.
  void GetHomographyFromCurrentShapeToMeanShape(float* out, const RegFaceShape32f& shape,
                                                const RegFaceShape32f& mean) const;
  // One stage on `shape`, in place: every fern sees the shape as it entered
  // the stage, carried into the mean frame; their deltas are summed there.
  void UpdateShape(RegFaceShape32f& shape, const QvImage* image, const RegFaceShape32f& mean) const;

  int Load(FILE* file, int64_t fileSize);
  int Save(FILE* file) const;
  template <typename Reader>
  int LoadBinary(Reader& reader, int64_t& bytesLeft);
  int SaveBinary(BinaryFileWriter& writer) const;

  std::vector<WeakFaceShapeRegressor> m_vWeakRegressors;
};

// Read-only while regressing: any number of threads may regress distinct
// shapes on one model; loading while they run is not allowed.
class CascadeFaceShapeRegressor {
 public:
  CascadeFaceShapeRegressor() : m_meanShape() {}

  int Load(const char* path);
  int Save(const char* path) const;
  // 0, reading nothing, in a form with a built-in model.
  int LoadBinaryFromFile(const char* path);
  int SaveBinary(const char* path) const;
  // The form's built-in model (kRegFaceBuiltInModel); 0, the model kept,
  // in a form without one.
  int LoadBinaryFromArray();
  // The binary form from `length` bytes at `data`; 0, the model kept, for
  // null data, a negative length or a model the bytes do not hold.
  int LoadBinaryFromArray(const unsigned char* data, int64_t length);

  // Every stage in order on a copy of `start`.
  RegFaceShape32f ShapeRegression(const RegFaceShape32f& start, const QvImage* image) const;

  std::vector<StrongFaceShapeRegressor> m_vStages;
  RegFaceShape32f m_meanShape;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
