// The face aligner: fits the active shape model's 68-point shape to one face
// of a grey image, from the face detector's rectangle (or from a shape
// given), level by level over an image pyramid of the face brought to the
// model's face width.
//
// Frames: an FAFace is in image coordinates at its interface (x to the
// right, y down, origin at the top-left pixel). The search works in the
// centred frame (x_c = x - width / 2, y_c = height / 2 - y, halves as
// floats) at the scale of the current pyramid level.
#pragma once

#include <cstdint>

#include "engutil/image/SmartBuffers.h"
#include "engutil/shapemodel/AsmProfile.h"
#include "engutil/shapemodel/AsmRecords.h"
#include "engutil/shapemodel/AsmShape.h"
#include "engutil/shapemodel/AsmStartShape.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

struct FAFace {
  QvPoint2D32f pts[kAsmPointCount];

  // 0 <= i < 68, not checked.
  QvPoint2D32f& operator[](int i) { return pts[i]; }
  const QvPoint2D32f& operator[](int i) const { return pts[i]; }
  void ScaleShape(float factor);
};

// Landmarks a caller reads: the pair spanning the face width, and the eye
// centres that level a face.
constexpr int kFaceLeftPoint = 2;
constexpr int kFaceRightPoint = 12;
constexpr int kLeftEyeCentre = 31;
constexpr int kRightEyeCentre = 36;


// The search's steps at one level, replaceable to observe them: profile
// matching of one landmark and conformance of the suggested shape.
struct AsmLevSteps {
  decltype(&FindBestMatchingProf) match = &FindBestMatchingProf;
  decltype(&ConformShapeToModel) conform = &ConformShapeToModel;
};

// The search at one level: shape (68 points, centred frame, this level's
// scale) alternately moved to its best profile matches and conformed to the
// model, for at most MaxIterations iterations, stopping early after one in
// which more than GoodPercent % of the used landmarks were close, or when
// images.Cover (called before each iteration's matches, when set) answers
// false. The iterations run; 0 without one (no model, or no work
// matrices).
int AsmLevSearch(QvPoint2D32f* shape, tSearchImages& images, const tAsmModel& model, int level,
                 const tLand* landTab, const AsmLevSteps& steps = AsmLevSteps{});

// One AlignImage at a time per aligner; aligners share only the read-only
// model.
class FAAligner {
 public:
  // The size AllocateResources gives each buffer, in bytes.
  static constexpr uint32_t kInitialBufferBytes = 40000;

  FAAligner() = default;
  FAAligner(const FAAligner&) = delete;
  FAAligner& operator=(const FAAligner&) = delete;
  ~FAAligner() { FreeResources(); }

  // Frees both buffers and takes kInitialBufferBytes for each; false, with
  // both freed, when either cannot be had. AlignImage grows them itself.
  bool AllocateResources();
  void FreeResources();

  // Fits the model's shape to one face of an 8-bit one-channel image. With
  // `givenShape` false the rectangle (image pixels) seeds the start shape
  // and `face` is output only; with it true `face` holds the start shape in
  // image coordinates and the rectangle is ignored. True when the search ran
  // through every level. False with `face` untouched for a null image, one
  // that is not 8-bit one-channel, or a model the search cannot use; false
  // with `face` holding the start shape when its points 2 and 12 give no
  // usable scale (point 12 not right of point 2, a scaled image above 2^28
  // pixels); false with the last estimate when a buffer or header cannot be
  // had. `face` always leaves in image coordinates.
  bool AlignImage(const QvImage* img, QvRect rect, FAFace& face, bool givenShape);
  // The same with another model than the engine's.
  bool AlignImage(const tAsmModel& model, const QvImage* img, QvRect rect, FAFace& face, bool givenShape);

  // The steps the level searches run (profile matching and conformance
  // unless replaced, to observe them).
  void SetSearchSteps(const AsmLevSteps& steps) { steps_ = steps; }

  // The buffers' capacities in bytes, for checking that they only grow.
  uint32_t ScaledCapacity() const { return ScaledBuf.capacity(); }
  uint32_t LevelCapacity() const { return LevelBuf.capacity(); }

 private:
  TqSmartPtr<unsigned char> ScaledBuf;  // a window of the face-width-scaled picture
  TqSmartPtr<unsigned char> LevelBuf;   // a window of the current pyramid level
  AsmLevSteps steps_;
};

// Scaled images larger than this many pixels are refused: a face that
// small in a picture that large has no search worth the memory.
constexpr int64_t kMaxScaledPixels = int64_t{1} << 28;

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
