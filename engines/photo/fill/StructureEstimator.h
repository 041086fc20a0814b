// Where the straight structures that enter a hole (edges, lines, borders
// between regions) would run on inside it, estimated from one level's
// image before the patch search fills it.
//
// The three planes are smoothed (5 x 5 Gaussian) and a colour gradient is
// taken at every known pixel, turned a quarter turn so that it points along
// the edge. The known pixels at Chebyshev distance 2 from the hole give the
// structure units (position, averaged edge direction, the pixel's edge
// strength as length); units facing each other across the hole pair up and
// are strengthened, lone ones keep a third of their strength, and crossing
// units give way to the strongest pair's line. The structure map then holds,
// inside the hole, half the strongest decaying extension of the units' edge
// lines, and outside it the gradient magnitude; the connected map holds
// thick segments between the strongly paired units.
//
// Maps are one byte a pixel; the hole mask is nonzero on the pixels to fill.
// Only the painting runs on the workers (one shell a suggested thread, on
// the shared pool), each writing its own rows. Buffers come from the
// engine's pooled allocator; std::bad_alloc when one cannot be had, every
// block the call took being back by then. One estimator runs one call at a
// time; SetCancelState may come from another thread at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillRecords.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class StructureEstimator {
 public:
  // The length value that means "not computed yet" (the smallest normal
  // float); whoever needs the length computes it.
  static constexpr float kLengthUnset = 1.17549435e-38f;
  // Units shorter than this take no part in pairing or painting.
  static constexpr float kMinUnitLength = 10.0f;
  static constexpr float kInitialDecayBase = 1.01f;

  struct StructureUnit {
    int16_t x = 0;  // a pixel of the ring
    int16_t y = 0;
    int32_t dx = 0;  // edge direction; its length is the unit's strength
    int32_t dy = 0;
    float length = kLengthUnset;
    float decayBase = kInitialDecayBase;
    int32_t partner = -1;  // index of the paired unit
    int32_t pairStrength = 0;
  };

  // a x + b y + c = 0, (a, b) of length 1 with a >= 0.
  struct MyLine {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float normalX = 0.0f;
    float normalY = 0.0f;
    MyLine() = default;
    // Through two distinct points.
    MyLine(FillPoint p, FillPoint q);
  };

  // One worker's record: index and owner fixed, the rest set for a run and
  // cleared after it.
  struct ThreadParameter {
    int32_t index = 0;
    StructureEstimator* owner = nullptr;
    uint8_t* out = nullptr;
    const int16_t* gradientY = nullptr;
    const int16_t* gradientXNeg = nullptr;
    const uint8_t* mask = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t outStride = 0;
    int32_t gradientStride = 0;  // elements
    int32_t maskStride = 0;
  };

  // One worker per suggested thread. std::bad_alloc when they cannot be had.
  StructureEstimator();
  ~StructureEstimator();
  StructureEstimator(const StructureEstimator&) = delete;
  StructureEstimator& operator=(const StructureEstimator&) = delete;

  // The level: nothing is copied; the buffers must outlive the estimate.
  void Initialize(const uint8_t* const levelPlanes[3], int32_t levelWidth, int32_t levelHeight,
                  int32_t levelPlaneStride, const uint8_t* levelMask, int32_t levelMaskStride);
  // Kept; no value of it changes the estimate.
  void SetFillInternalParameter(FillInternalParameter parameter) { parameters = parameter; }
  void SetCancelState(bool state) { cancelState.store(state, std::memory_order_relaxed); }
  void SetThreadPool(PThreadPool* pool);

  // The structure map of the level (width x height bytes, rows outStride
  // apart), the units left for GetConnectedMap. A cancel stops the pairing
  // and the painting where they are; the map is then partly painted.
  void GetStructureWithPrediction(uint8_t* out, int32_t outStride);
  // Draws, with 255, a thick segment between every unit whose pair strength
  // passes the iterated threshold and its partner; the map is not cleared
  // first. True when anything was drawn.
  bool GetConnectedMap(uint8_t* map, int32_t mapStride);
  // The version-4 engine's plain edge-strength map of the known area
  // (variants/version4/photo/fill/StructureEstimatorMap.cpp; the other engines have none).
  void GetStructure(uint8_t* out, int32_t outStride);
  // The pair strength a unit must pass to be drawn, iterated from the
  // histogram of the clamped pair strengths (`largest` > 0 its top value):
  // t = ceil(0.8 g) for g the mean strength at or above the last t, until g
  // moves by less than 0.1.
  static int32_t PairThreshold(const uint32_t (&histogram)[256], int32_t largest);

  // ---- the steps of an estimate ----

  // The three planes smoothed into `smoothed` (height x planeStride bytes
  // each); planes smaller than 5 x 5 are copied as they are.
  void SmoothPlanes(uint8_t* const smoothed[3]) const;
  // Rotated colour gradients of the smoothed planes at the known pixels off
  // the border (all other entries 0): gradientY the vertical component,
  // gradientXNeg the negated horizontal one, rows `stride` elements apart.
  void ComputeGradients(const uint8_t* const smoothed[3], int16_t* gradientY, int16_t* gradientXNeg,
                        int32_t stride) const;
  // Replaces `units` with those of the ring around the hole and sets
  // strongestAverage. std::bad_alloc when the mask copies cannot be had.
  void BuildStructureUnits(const int16_t* gradientY, const int16_t* gradientXNeg, int32_t stride);
  // Pairs the units with length of at least 10 and rescales them; then,
  // unless cancelled, makes crossing units give way to the strongest pair.
  void PairStructureUnits();
  // Each unit of length at least 10 other than `first` and `second` whose
  // line meets the line through those two inside the level, and which is
  // stronger there than 0.9 of them, gets the decay base that brings it
  // down to that limit there.
  void AttenuateCrossingUnits(int32_t first, int32_t second);

  // ---- measures ----

  // round(|p - q|) over three samples (0 ... 442); `nonNegative`, when
  // given, says whether the sample sum of p - q is at least 0.
  static int32_t GetColorDistance(int32_t p1, int32_t p2, int32_t p3, int32_t q1, int32_t q2, int32_t q3,
                                  bool* nonNegative = nullptr);
  // The unit's strength at `point`; computes and stores a missing length.
  float GetPointToStructureStrength(FillPoint point, StructureUnit& unit);
  // The decay base that makes the unit's strength at `point` equal `limit`.
  float AdjusteDistanceStrength(FillPoint point, StructureUnit& unit, float limit);
  static int32_t GetConnectedStrength(const StructureUnit& u, const StructureUnit& v);
  // False for parallel lines, and for a point that does not fit 16 bits.
  static bool GetIntersection(const MyLine& first, const MyLine& second, FillPoint& point);
  static float GetL2Norm(float a, float b);
  static float GetL2Norm(int32_t a, int32_t b);
  // The unit's length, stored when it was missing.
  static float UnitLength(StructureUnit& unit);
  // Fills in every missing length (before the workers read the units).
  void ComputeUnitLengths();

  // ---- painting ----

  // Rows first, first + step, ... of the structure map from the units and
  // the given gradients and mask. Reads the units only: their lengths must
  // be present (ComputeUnitLengths).
  void PredictStructureKernel(uint8_t* out, const int16_t* gradientY, const int16_t* gradientXNeg,
                              const uint8_t* holeMask, int32_t mapWidth, int32_t mapHeight, int32_t outStride,
                              int32_t gradientStride, int32_t holeMaskStride, int32_t first, int32_t step) const;
  // The worker routine: task 1 paints the worker's rows.
  static void* StructureEstimatorMultiCore(void* param);

  // ---- raster operations, clipped to the map ----

  static void FillRow(uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t row, int32_t stride,
                      int32_t firstColumn, int32_t lastColumn, uint8_t value);
  // Midpoint disc; nothing for a negative radius.
  static void FillCircle(uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t stride, FillPoint centre,
                         int32_t radius, uint8_t value);
  // Vertices in order around the polygon; spans in 16.16 fixed point.
  static void FillConvexPoly(uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t stride,
                             const FillPoint* vertices, int32_t count, uint8_t value);
  // Thick segment with round caps; nothing for a radius of 0 or less.
  static void DrawLine(uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t stride, FillPoint p, FillPoint q,
                       uint8_t value, int32_t radius);

  // The 5 x 5 window weights of the unit averaging, row j, column k.
  static const uint8_t (&RingWeights())[5][5];

  int32_t width = 0;
  int32_t height = 0;
  int32_t planeStride = 0;
  int32_t maskStride = 0;
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  const uint8_t* mask = nullptr;
  std::vector<StructureUnit> units;
  FillInternalParameter parameters{};
  std::atomic<bool> cancelState{false};
  int32_t task = 0;  // 1 paint the structure map
  int32_t workerCount = 0;
  std::unique_ptr<ThreadParameter[]> workerRecords;
  std::unique_ptr<PThreadControlShell[]> workers;
  PThreadPool* threadPool = nullptr;  // not owned
  // The largest averaged gradient length of the last unit build.
  float strongestAverage = 0.0f;

 private:
  void PaintRows(const ThreadParameter& record) const;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
