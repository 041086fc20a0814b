/*
 * Reads and writes a cascade regression model in a text and a binary form, and runs it to move a
 * face shape toward the landmarks in a grey image. Loading descends from cascade to stage, weak
 * regressor, fern and feature through shared list helpers, which hold each count to the bytes left
 * before a list grows. The cascade loaders fill a local model and move it into place only once all
 * of it has passed. Regression descends the same levels: a stage carries the shape into the mean
 * frame, its ferns pick bins by pixel differences, and the summed deltas are carried back into the
 * image.
 */
#include "engutil/regaligner/RegFaceShapeRegressor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engutil/files/CNumericScope.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Bytes of one item in the binary form.
constexpr int64_t kBinaryFeature = 28;
// Two 2-byte halves per landmark, so 148 bytes with 37 landmarks and 28 with 7.
constexpr int64_t kBinaryBin = 4 * kRegFaceLandmarkCount;
// The 8 bytes are the feature count and the bin count, 4 each.
constexpr int64_t kBinaryMinWeak = 8 + kBinaryBin;  // a fern without features still has one bin
// A stage may hold no weak regressors, and then takes only its 4-byte count.
constexpr int64_t kBinaryMinStage = 4;
// Two 4-byte floats per landmark, 296 bytes with 37 of them.
constexpr int64_t kBinaryMeanShape = 8 * kRegFaceLandmarkCount;

// The fewest characters an item can take in the text form (white space may
// be left out entirely): "strong0#weak0", "weak0#feature0#bin1delta_shape0",
// a feature's eight lines, "delta_shape0".
constexpr int64_t kTextMinStage = 13;
// The four pieces of the shortest weak regressor add up as 5 + 9 + 5 + 12 characters. Raising a
// minimum above what a real item can take would make the loaders refuse sound files.
constexpr int64_t kTextMinWeak = 31;
constexpr int64_t kTextMinFeature = 90;
constexpr int64_t kTextMinBin = 12;

// ---------------------------------------------------------------------------
// Text form. A blank in a pattern matches any run of white space, none
// included; "%n" tells a matched literal from a mismatch.

bool Literal(FILE* file, const char* pattern) {
  // fscanf returns 0 both for a full match and for a mismatch, as %n is not counted as a
  // conversion. Only a match that reaches %n replaces the -1.
  int end = -1;
  return std::fscanf(file, pattern, &end) == 0 && end >= 0;
}

// Tests the conversion alone: a literal placed after %d in the pattern could fail to match and the
// result would still be 1. The patterns therefore end with their conversion.
bool ScanInt(FILE* file, const char* pattern, int32_t& value) { return std::fscanf(file, pattern, &value) == 1; }

bool Real(FILE* file, const char* pattern, float& value) { return std::fscanf(file, pattern, &value) == 1; }

// A numbered header line; its number is not used.
bool Header(FILE* file, const char* pattern) {
  // Items are taken in file order, so a gap or a repeat in the numbering neither moves an item nor
  // fails the load.
  int32_t ignored;
  return ScanInt(file, pattern, ignored);
}

int64_t TextLeft(FILE* file, int64_t fileSize) {
  // When the position cannot be told, nothing counts as left and any positive count is refused.
  const long at = std::ftell(file);
  return at < 0 ? 0 : fileSize - at;
}

// A count no smaller than 0 whose items, each at least `minBytes` long, fit
// in what is left.
bool TextCount(FILE* file, int64_t fileSize, const char* pattern, int64_t minBytes, int32_t& count) {
  // The room left is measured after the count itself has been read, so the order of these tests
  // matters. With 100 bytes left and items of at least 12, a count of 8 passes and 9 does not.
  return ScanInt(file, pattern, count) && count >= 0 && count <= TextLeft(file, fileSize) / minBytes;
}

// Failure is sticky: a later good write does not set ok back to true. The fprintf passed as an
// argument has already run by then, whatever ok says.
bool Put(bool& ok, int written) {
  if (written < 0) ok = false;
  return ok;
}

// ---------------------------------------------------------------------------
// Binary form: every read is paid for from the bytes left, so a short file is
// refused at the first item it lacks.

bool TakeBytes(int64_t& bytesLeft, int64_t bytes) {
  // A refused charge leaves the balance as it was, so it does not go below zero.
  if (bytesLeft < bytes) return false;
  bytesLeft -= bytes;
  return true;
}

template <typename Reader>
bool BinaryCount(Reader& reader, int64_t& bytesLeft, int64_t minBytes, int32_t& count) {
  // The count pays for its own 4 bytes before its items are measured against the rest. With 300
  // bytes left and bins of 148, 296 remain and at most 2 bins pass.
  if (!TakeBytes(bytesLeft, 4)) return false;
  count = reader.ReadInt();
  return count >= 0 && count <= bytesLeft / minBytes;
}

// A counted list, the form every level shares: in text the count line, then
// per item its numbered header line and the item; in binary the count, then
// the items. Each item needs at least `minBytes` of what is left.
template <typename T, typename LoadItem>
int LoadTextList(FILE* file, int64_t fileSize, const char* countPattern, int64_t minBytes, int32_t limit,
                 const char* header, std::vector<T>& list, LoadItem load) {
  int32_t count;
  // Both bounds come before the resize, so a damaged count cannot ask for a huge allocation. A
  // list refused here keeps its old items, while one that fails further on is left partly filled.
  if (!TextCount(file, fileSize, countPattern, minBytes, count) || count > limit) return 0;
  list.resize(size_t(count));
  for (T& item : list)
    if (!Header(file, header) || !load(item)) return 0;
  return 1;
}

template <typename T, typename SaveItem>
int SaveTextList(FILE* file, const char* countFormat, const char* headerFormat, const std::vector<T>& list,
                 SaveItem save) {
  if (std::fprintf(file, countFormat, int(list.size())) < 0) return 0;
  // Stops at the first item that fails, unlike the binary list writer, which goes on through its
  // items.
  for (size_t i = 0; i < list.size(); ++i)
    if (std::fprintf(file, headerFormat, int(i)) < 0 || !save(list[i])) return 0;
  return 1;
}

template <typename T, typename Reader>
int LoadBinaryList(Reader& reader, int64_t& bytesLeft, int64_t minBytes, int32_t limit,
                   std::vector<T>& list) {
  int32_t count;
  // The minimum size is only compared here, not charged; each item takes its real size from
  // bytesLeft as it loads. A count of 0 is accepted and gives an empty list.
  if (!BinaryCount(reader, bytesLeft, minBytes, count) || count > limit) return 0;
  list.resize(size_t(count));
  for (T& item : list)
    if (!item.LoadBinary(reader, bytesLeft)) return 0;
  return 1;
}

template <typename T>
int SaveBinaryList(BinaryFileWriter& writer, const std::vector<T>& list) {
  bool ok = writer.WriteInt(int32_t(list.size()));
  // The item is written before ok is looked at, so a failure does not stop the walk but still
  // makes the result 0.
  for (const T& item : list) ok = item.SaveBinary(writer) && ok;
  return ok ? 1 : 0;
}

bool ValidLandmark(int32_t index) { return index >= 0 && index < kRegFaceLandmarkCount; }

// At most 16 features, at least 2^F bins: what the evaluation indexes with.
bool ValidFern(int32_t features, int32_t bins) {
  // The first test keeps the shift at 16 or less. Three features need at least 8 bins, and a fern
  // without features needs one; surplus bins are accepted though no index reaches them.
  return features <= kFernMaxFeatures && int64_t(bins) >= (int64_t(1) << features);
}

int TableIndex(const int32_t* results, size_t count) {
  uint32_t index = 0;
  // Stopping at 31 results keeps the sign bit clear, so the index is never negative. Results 1, 0,
  // 1 set bits 0 and 2 and give 5.
  for (size_t k = 0; k < count && k < 31; ++k)
    if (results[k] > 0) index |= uint32_t(1) << k;
  return int(index);
}

// The built-in model's bytes; none in a form without one (a function, so
// that those forms compile no call).
using ModelHook = std::remove_cv_t<decltype(settings::kRegFaceBuiltInModel)>;

// It has to be a template: only in a template is the branch not taken by if constexpr left
// uninstantiated, and calling a null hook would not compile.
template <typename Hook>
const unsigned char* BuiltInModel(Hook hook, int64_t* length) {
  if constexpr (std::is_same_v<Hook, std::nullptr_t>) {
    *length = 0;
    // The null data makes the array loader answer 0 and keep its model.
    return nullptr;
  } else {
    return hook(length);
  }
}

}  // namespace

int SampleGrey(const QvImage* image, float x, float y) {
  // Also refuses NaN and what no int could hold.
  if (!(x >= 0.0f) || !(y >= 0.0f)) return 0;
  // Strictly below width - 1, so that the right and lower neighbours read below exist. In a
  // 100-pixel row x = 98.5 blends pixels 98 and 99, while x = 99 already gives 0. The test is in
  // double because float cannot hold every whole number above 2^24.
  if (!(double(x) < double(image->width) - 1.0) || !(double(y) < double(image->height) - 1.0)) return 0;
  // Truncation equals rounding down here, as both coordinates are known to be at least 0.
  const int ix = int(x), iy = int(y);
  const float fx = x - float(ix), fy = y - float(iy);
  // Widened to 64 bits before the multiplication, so the offset of a low row in a large image does
  // not overflow an int.
  const unsigned char* row0 = image->imageData + int64_t(iy) * image->rowStride + ix;
  const unsigned char* row1 = row0 + image->rowStride;
  // Blends down each column first, then across. With 10 and 20 above 30 and 40, fx = 0.5 and fy =
  // 0.25, the columns give 15 and 25 and the result is 20.
  const float value =
      (float(row0[0]) * (1.0f - fy) + float(row1[0]) * fy) * (1.0f - fx) +
      (float(row1[1]) * fy + float(row0[1]) * (1.0f - fy)) * fx;
  // nearbyint follows the calling thread's rounding mode; ties go to even under the default one,
  // so 20.5 gives 20.
  return std::clamp(int(std::nearbyint(value)), 0, 255);
}

// ---------------------------------------------------------------------------
// PixelDiffEvaluator

int PixelDiffEvaluator::Load(FILE* file) {
  for (PixelDiffPoint& p : pixel) {
    // The number after "pixel" is not checked: the first block read is pixel 0 and the second
    // pixel 1, which decides the sign of the difference.
    if (!Header(file, " pixel%d") || !ScanInt(file, " landmark index: %d", p.landmark_index) ||
        !Real(file, " x_offset: %f", p.x_offset) || !Real(file, " y_offset: %f", p.y_offset))
      return 0;
    if (!ValidLandmark(p.landmark_index)) return 0;
  }
  return ScanInt(file, " threshold %d", threshold) ? 1 : 0;
}

int PixelDiffEvaluator::Save(FILE* file) const {
  bool ok = true;
  // The line order has to match what Load scans. Offsets are rounded to six decimals here, so a
  // text round trip can change them slightly.
  for (int j = 0; j < 2; ++j)
    Put(ok, std::fprintf(file, "pixel%d\nlandmark index: %d\nx_offset: %f\ny_offset: %f\n", j,
                         pixel[j].landmark_index, double(pixel[j].x_offset), double(pixel[j].y_offset)));
  return Put(ok, std::fprintf(file, "threshold %d\n", threshold)) ? 1 : 0;
}

template <typename Reader>
int PixelDiffEvaluator::LoadBinary(Reader& reader, int64_t& bytesLeft) {
  // One charge covers the seven 4-byte reads that follow, so none of them needs its own check.
  if (!TakeBytes(bytesLeft, kBinaryFeature)) return 0;
  for (PixelDiffPoint& p : pixel) {
    p.landmark_index = reader.ReadInt();
    p.x_offset = reader.ReadFloat();
    p.y_offset = reader.ReadFloat();
  }
  threshold = reader.ReadInt();
  // The indices are tested only after all 28 bytes are read; a refused feature keeps the bad
  // values, and the caller has to drop it.
  return ValidLandmark(pixel[0].landmark_index) && ValidLandmark(pixel[1].landmark_index) ? 1 : 0;
}

int PixelDiffEvaluator::SaveBinary(BinaryFileWriter& writer) const {
  bool ok = true;
  for (const PixelDiffPoint& p : pixel)
    ok = writer.WriteInt(p.landmark_index) && writer.WriteFloat(p.x_offset) && writer.WriteFloat(p.y_offset) && ok;
  return writer.WriteInt(threshold) && ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// FernEvaluator

int FernEvaluator::Evaluate(const QvImage* image, const RegFaceShape32f& shape, const float* toImage) const {
  // Left uninitialised, since only the first count entries are filled and read.
  int32_t results[kFernMaxFeatures];
  // A fern made in memory past the loaders' limits is tested within them.
  const size_t count = std::min(m_vFeatures.size(), size_t(kFernMaxFeatures));
  for (size_t k = 0; k < count; ++k) {
    int grey[2];
    for (int j = 0; j < 2; ++j) {
      const PixelDiffPoint& p = m_vFeatures[k].pixel[j];
      // A landmark index outside the 37 points (a fern made in memory; the
      // loaders refuse one) would read past the shape: it samples as 0.
      if (!ValidLandmark(p.landmark_index)) {
        grey[j] = 0;
        continue;
      }
      const QvPoint2D32f& at = shape.pt[p.landmark_index];
      // The offset is added in the mean frame, before the mapping, so the sampled pixel follows
      // the face's size and rotation in the image.
      const QvPoint2D32f mapped = MapPoint(toImage, at.x + p.x_offset, at.y + p.y_offset);
      grey[j] = SampleGrey(image, mapped.x, mapped.y);
    }
    // Greys 120 and 100 differ by 20: a threshold of 19 sets the bit, a threshold of 20 does not.
    // A point outside the image has sampled as 0 and takes part like any other.
    results[k] = grey[0] - grey[1] > m_vFeatures[k].threshold ? 1 : 0;
  }
  return TableIndex(results, count);
}

// The array must hold one entry per feature, as its length is taken from the fern and not from the
// caller.
int FernEvaluator::ToTableIndex(const int32_t* results) const { return TableIndex(results, m_vFeatures.size()); }

int FernEvaluator::ToTableIndex(const std::vector<int32_t>& results) const {
  return TableIndex(results.data(), results.size());
}

int FernEvaluator::Load(FILE* file, int64_t fileSize) {
  return LoadTextList(file, fileSize, " #feature %d", kTextMinFeature, kFernMaxFeatures, " feature%d", m_vFeatures,
                      [&](PixelDiffEvaluator& feature) { return feature.Load(file); });
}

int FernEvaluator::Save(FILE* file) const {
  return SaveTextList(file, "#feature %d\n", "feature%d\n", m_vFeatures,
                      [&](const PixelDiffEvaluator& feature) { return feature.Save(file); });
}

template <typename Reader>
int FernEvaluator::LoadBinary(Reader& reader, int64_t& bytesLeft) {
  return LoadBinaryList(reader, bytesLeft, kBinaryFeature, kFernMaxFeatures, m_vFeatures);
}

int FernEvaluator::SaveBinary(BinaryFileWriter& writer) const {
  return SaveBinaryList(writer, m_vFeatures);
}

// ---------------------------------------------------------------------------
// WeakFaceShapeRegressor

RegFaceShape16h WeakFaceShapeRegressor::GetDeltaShape(const QvImage* image, const RegFaceShape32f& shape,
                                                      const float* toImage) const {
  // Evaluate uses at most 16 bits, so the index lies in 0 ... 65535 and the cast cannot wrap a
  // negative value.
  const size_t bin = size_t(m_fern.Evaluate(image, shape, toImage));
  if (bin < m_vDeltaShapes.size()) return m_vDeltaShapes[bin];
  return RegFaceShape16h{};
}

int WeakFaceShapeRegressor::Load(FILE* file, int64_t fileSize) {
  int32_t bins;
  // The fern comes first both in the file and because its feature count decides how many bins are
  // enough.
  if (!m_fern.Load(file, fileSize) || !TextCount(file, fileSize, " #bin %d", kTextMinBin, bins) ||
      !ValidFern(int32_t(m_fern.m_vFeatures.size()), bins))
    return 0;
  // Zeroes the bins as well as sizing them, which the bins without points rely on when an object
  // is loaded a second time.
  m_vDeltaShapes.assign(size_t(bins), RegFaceShape16h{});
  for (RegFaceShape16h& delta : m_vDeltaShapes) {
    if (!Header(file, " delta_shape%d")) return 0;
    float x;
    // The probe costs nothing on a miss: fscanf leaves the first character that does not match
    // unread, so the next "delta_shape" or "weak" header is still whole.
    if (!Real(file, " x %f", x)) continue;  // a bin written without its points stays zero
    for (int i = 0; i < kRegFaceLandmarkCount; ++i) {
      float y;
      // The probe has already read the x of point 0, so x is scanned here only from point 1 on.
      // Once a bin has begun its points it must hold all of them.
      if ((i > 0 && !Real(file, " x %f", x)) || !Real(file, " y %f", y)) return 0;
      delta.pt[i] = RegFacePoint16h{FloatToHalf(x), FloatToHalf(y)};
    }
  }
  return 1;
}

int WeakFaceShapeRegressor::Save(FILE* file) const {
  bool ok = m_fern.Save(file) != 0;
  Put(ok, std::fprintf(file, "#bin %d\n", int(m_vDeltaShapes.size())));
  for (size_t b = 0; b < m_vDeltaShapes.size() && ok; ++b) {
    Put(ok, std::fprintf(file, "delta_shape%d\n", int(b)));
    // The header line is already out at this point, so the bin count and the headers still agree
    // for the reader.
    if constexpr (!settings::kRegFaceTextWritesDeltas) continue;
    for (const RegFacePoint16h& p : m_vDeltaShapes[b].pt)
      Put(ok, std::fprintf(file, "x %f\ny %f\n", double(HalfToFloat(p.x)), double(HalfToFloat(p.y))));
  }
  return ok ? 1 : 0;
}

template <typename Reader>
int WeakFaceShapeRegressor::LoadBinary(Reader& reader, int64_t& bytesLeft) {
  int32_t bins;
  // BinaryCount has checked the bins against bytesLeft without charging them, which makes the
  // single subtraction below enough for all the reads.
  if (!m_fern.LoadBinary(reader, bytesLeft) || !BinaryCount(reader, bytesLeft, kBinaryBin, bins) ||
      !ValidFern(int32_t(m_fern.m_vFeatures.size()), bins))
    return 0;
  m_vDeltaShapes.resize(size_t(bins));
  bytesLeft -= int64_t(bins) * kBinaryBin;  // the count was held to what is left
  for (RegFaceShape16h& delta : m_vDeltaShapes)
    for (RegFacePoint16h& p : delta.pt) {
      p.x = reader.ReadHalf();
      p.y = reader.ReadHalf();
    }
  return 1;
}

int WeakFaceShapeRegressor::SaveBinary(BinaryFileWriter& writer) const {
  // If the fern fails, the bin count is not written, though the deltas still are; the result is 0
  // and the output is not a usable model.
  bool ok = m_fern.SaveBinary(writer) && writer.WriteInt(int32_t(m_vDeltaShapes.size()));
  for (const RegFaceShape16h& delta : m_vDeltaShapes)
    for (const RegFacePoint16h& p : delta.pt) ok = writer.WriteHalf(p.x) && writer.WriteHalf(p.y) && ok;
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// StrongFaceShapeRegressor

void StrongFaceShapeRegressor::GetHomographyFromCurrentShapeToMeanShape(float* out, const RegFaceShape32f& shape,
                                                                         const RegFaceShape32f& mean) const {
  // The result maps image coordinates to the mean frame, and UpdateShape inverts it for the way
  // back.
  ShapeHomographyComputer computer;
  computer.FaceShapeToHomographyLinearEquation(shape, mean, out, 1);
}

void StrongFaceShapeRegressor::UpdateShape(RegFaceShape32f& shape, const QvImage* image,
                                           const RegFaceShape32f& mean) const {
  // The two matrices are inverses: toMean is fitted to the shape as it enters the stage, toImage
  // undoes it. Both stay fixed for the whole stage.
  float toMean[9], toImage[9];
  GetHomographyFromCurrentShapeToMeanShape(toMean, shape, mean);
  MatrixInverse3x3(toImage, toMean);
  RegFaceShape32f inMean;
  for (int i = 0; i < kRegFaceLandmarkCount; ++i) inMean.pt[i] = MapPoint(toMean, shape.pt[i].x, shape.pt[i].y);
  // Deltas gather in a copy, because adding them to inMean would move the points that the next
  // fern samples around. Kept apart, each fern answers for the same shape, and their order matters
  // only to float rounding.
  RegFaceShape32f sum = inMean;
  for (const WeakFaceShapeRegressor& weak : m_vWeakRegressors) {
    const RegFaceShape16h delta = weak.GetDeltaShape(image, inMean, toImage);
    for (int i = 0; i < kRegFaceLandmarkCount; ++i) {
      sum.pt[i].x += HalfToFloat(delta.pt[i].x);
      sum.pt[i].y += HalfToFloat(delta.pt[i].y);
    }
  }
  // Deltas become pixels only here, through the stage's own scale and rotation. If toImage scales
  // by 200, a summed delta of 0.01 moves a point by 2 pixels.
  for (int i = 0; i < kRegFaceLandmarkCount; ++i) shape.pt[i] = MapPoint(toImage, sum.pt[i].x, sum.pt[i].y);
}

int StrongFaceShapeRegressor::Load(FILE* file, int64_t fileSize) {
  // INT32_MAX sets no limit of its own; the size of the file alone bounds the number of weak
  // regressors.
  return LoadTextList(file, fileSize, " #weak %d", kTextMinWeak, INT32_MAX, " weak%d", m_vWeakRegressors,
                      [&](WeakFaceShapeRegressor& weak) { return weak.Load(file, fileSize); });
}

int StrongFaceShapeRegressor::Save(FILE* file) const {
  return SaveTextList(file, "#weak %d\n", "weak%d\n", m_vWeakRegressors,
                      [&](const WeakFaceShapeRegressor& weak) { return weak.Save(file); });
}

template <typename Reader>
int StrongFaceShapeRegressor::LoadBinary(Reader& reader, int64_t& bytesLeft) {
  // Counts are held to the bytes left at the smallest possible size, 156 bytes per weak regressor
  // with 37 landmarks.
  return LoadBinaryList(reader, bytesLeft, kBinaryMinWeak, INT32_MAX, m_vWeakRegressors);
}

int StrongFaceShapeRegressor::SaveBinary(BinaryFileWriter& writer) const {
  return SaveBinaryList(writer, m_vWeakRegressors);
}

// ---------------------------------------------------------------------------
// CascadeFaceShapeRegressor

namespace {

// The whole binary form from `reader`, which holds `length` bytes, into
// `out` when it is sound; `out` is kept otherwise.
template <typename Reader>
int LoadBinaryModel(Reader& reader, int64_t length, CascadeFaceShapeRegressor& out) {
  // The reader's calls return bare values with no error checked here, so this balance is what
  // detects short data. Its starting length must be the true one.
  int64_t bytesLeft = length;
  if (!TakeBytes(bytesLeft, kBinaryMeanShape)) return 0;
  CascadeFaceShapeRegressor model;
  for (QvPoint2D32f& p : model.m_meanShape.pt) {
    p.x = reader.ReadFloat();
    p.y = reader.ReadFloat();
  }
  if (!LoadBinaryList(reader, bytesLeft, kBinaryMinStage, INT32_MAX, model.m_vStages)) return 0;
  // Reached only when every level has loaded. Filling out directly would leave a half-read model
  // after a failure.
  out = std::move(model);
  return 1;
}

}  // namespace

int CascadeFaceShapeRegressor::Load(const char* path) {
  // A null path is answered like a file that cannot be opened.
  FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (!file) return 0;
  // Has to stay in scope until the last real is read; under a locale with a decimal comma "0.5"
  // would stop at the point.
  CNumericScope cLocale;
  struct stat info;
  // If the size cannot be had it counts as 0, and any positive count in the file is then refused.
  const int64_t fileSize = fstat(fileno(file), &info) == 0 ? int64_t(info.st_size) : 0;
  CascadeFaceShapeRegressor model;
  // The point count is read but not compared. A file with another number of points fails instead
  // at the "pt" or "#strong" line that does not come where it is expected.
  bool ok = Literal(file, " mean shape%n") && Header(file, " #pts %d");
  for (QvPoint2D32f& p : model.m_meanShape.pt)
    ok = ok && Header(file, " pt%d") && Real(file, " x %f", p.x) && Real(file, " y %f", p.y);
  ok = ok && LoadTextList(file, fileSize, " #strong %d", kTextMinStage, INT32_MAX, " strong%d", model.m_vStages,
                          [&](StrongFaceShapeRegressor& stage) { return stage.Load(file, fileSize); });
  // Closed before the outcome is looked at, so the refused and the accepted load both release the
  // file.
  std::fclose(file);
  if (!ok) return 0;
  *this = std::move(model);
  return 1;
}

int CascadeFaceShapeRegressor::Save(const char* path) const {
  FILE* file = path ? std::fopen(path, "w") : nullptr;
  if (!file) return 0;
  CNumericScope cLocale;
  bool ok = true;
  // Writes the landmark count for the file's readers; Load itself takes its number of points from
  // the form.
  Put(ok, std::fprintf(file, "mean shape\n#pts %d\n", kRegFaceLandmarkCount));
  for (int i = 0; i < kRegFaceLandmarkCount; ++i)
    Put(ok, std::fprintf(file, "pt%d\nx %f\ny %f\n", i, double(m_meanShape.pt[i].x), double(m_meanShape.pt[i].y)));
  ok = ok && SaveTextList(file, "#strong %d\n", "strong%d\n", m_vStages,
                          [&](const StrongFaceShapeRegressor& stage) { return stage.Save(file); });
  // A write the stream held back can still fail here (a full disk).
  if (std::fclose(file) != 0) ok = false;
  return ok ? 1 : 0;
}

int CascadeFaceShapeRegressor::LoadBinaryFromFile(const char* path) {
  if constexpr (kRegFaceHasBuiltInModel) return 0;
  struct stat info;
  // A directory opens but reads nothing; its size is no model's.
  if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  BinaryFileReader reader;
  if (!reader.OpenFile(path)) return 0;
  // The size taken from stat is the byte budget of the whole load, which is why it must describe
  // the same file the reader has opened.
  return LoadBinaryModel(reader, int64_t(info.st_size), *this);
}

int CascadeFaceShapeRegressor::SaveBinary(const char* path) const {
  BinaryFileWriter writer;
  if (!path || !writer.OpenFile(path)) return 0;
  bool ok = true;
  for (const QvPoint2D32f& p : m_meanShape.pt) ok = writer.WriteFloat(p.x) && writer.WriteFloat(p.y) && ok;
  // The list is written even after a failed mean shape, and the earlier failure is kept through
  // ok.
  ok = SaveBinaryList(writer, m_vStages) && ok;
  // Buffered writes can still fail here (a full disk).
  ok = writer.CloseFile() && ok;
  return ok ? 1 : 0;
}

int CascadeFaceShapeRegressor::LoadBinaryFromArray() {
  int64_t length = 0;
  // In a form without a built-in model this gives null and length 0, which the overload below
  // refuses.
  const unsigned char* data = BuiltInModel<ModelHook>(settings::kRegFaceBuiltInModel, &length);
  return LoadBinaryFromArray(data, length);
}

int CascadeFaceShapeRegressor::LoadBinaryFromArray(const unsigned char* data, int64_t length) {
  BinaryArrayReader reader;
  // The reader's offsets are 32-bit; a model past 2 GiB is no model here.
  if (!data || length < 0 || length > INT32_MAX || !reader.OpenArray(data, int32_t(length))) return 0;
  return LoadBinaryModel(reader, length, *this);
}

RegFaceShape32f CascadeFaceShapeRegressor::ShapeRegression(const RegFaceShape32f& start, const QvImage* image) const {
  // Working on a copy leaves the start shape as it was, and with no stages it is returned
  // unchanged.
  RegFaceShape32f shape = start;
  // The stages cannot be reordered or run side by side for one shape: each fits its mapping to,
  // and samples around, the shape the stage before it left.
  for (const StrongFaceShapeRegressor& stage : m_vStages) stage.UpdateShape(shape, image, m_meanShape);
  return shape;
}

// The level readers from a file and from an array, for callers outside.
template int PixelDiffEvaluator::LoadBinary(BinaryFileReader&, int64_t&);
// The template bodies are in this source file only, so callers elsewhere link against these
// instantiations. A new reader type needs its own line for each of the four levels.
template int PixelDiffEvaluator::LoadBinary(BinaryArrayReader&, int64_t&);
template int FernEvaluator::LoadBinary(BinaryFileReader&, int64_t&);
template int FernEvaluator::LoadBinary(BinaryArrayReader&, int64_t&);
template int WeakFaceShapeRegressor::LoadBinary(BinaryFileReader&, int64_t&);
template int WeakFaceShapeRegressor::LoadBinary(BinaryArrayReader&, int64_t&);
template int StrongFaceShapeRegressor::LoadBinary(BinaryFileReader&, int64_t&);
template int StrongFaceShapeRegressor::LoadBinary(BinaryArrayReader&, int64_t&);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
