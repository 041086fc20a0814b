// Finds the four corners of a document in a photograph. A run builds a
// colour-gradient structure map in which incoherent texture is weakened,
// thresholds it against its local mean into the Hough input, searches lines
// with an orientation-restricted probabilistic Hough transform (per-class
// quotas keep near-vertical and near-horizontal edges represented), appends
// the four picture borders and measures every line's support profile along
// its chord and its grey level on either side. Every admissible ordered
// quadruple of lines is then scored on all workers; the best convex one is
// put in the order top-left, top-right, bottom-right, bottom-left, sides on
// the picture border are refined, and the corners are scaled back.
//
// Planes and tables belong to holders that exist only during a run; the run
// releases them whether it ends normally or by std::bad_alloc. One run at a
// time per detector: ProcessImage takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "photo/fill/FillRecords.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/include/INote.h"
#include "photo/base/AmbrelThreads.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class HoughCornerDetector;

struct MyPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// A line x cos(theta) + y sin(theta) = rho, 0 <= theta < pi. The first side
// is the one (dy, -dx) points to, (dx, dy) being ptDirection.
struct MyPointPolar {
  float rho = 0.0f;
  float theta = 0.0f;
  float sinTheta = 0.0f;
  float cosTheta = 0.0f;
  MyPoint ptStart;      // first chord point inside the picture
  MyPoint ptDirection;  // unit chord direction; (0, 0) when the line misses
  float fColor1 = -1.0f;
  float fColor2 = -1.0f;
};

// The line (rho, theta) with its sine and cosine, not yet measured.
MyPointPolar MakeLine(float rho, float theta);

// Cosine and sine of 0 ... 180 whole degrees in single precision. Filled
// once for the process; only read afterwards, so detectors of several
// engine instances may run while another is constructed.
const float* AngleCosTable();
const float* AngleSinTable();

// A block of engutil::g_memory_manager (alignment 32), freed with its holder.
struct ManagerBlockFree {
  void operator()(void* block) const { engutil::g_memory_manager.AlignedFree(block); }
};
template <typename T>
using ManagerBlock = std::unique_ptr<T[], ManagerBlockFree>;
// `count` elements, uninitialised; std::bad_alloc when they cannot be had.
template <typename T>
ManagerBlock<T> AllocateManagerBlock(uint64_t count) {
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, uint64_t{sizeof(T)}, &bytes)) bytes = UINT64_MAX;
  return ManagerBlock<T>(static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32)));
}

// The lines of a candidate outline, one per side: side k lies on line k and
// runs from corner k to corner k + 1 (mod 4). Indices are 8-bit, so the
// line list holds at most 256 lines (nMaxHoughLines <= 252).
struct MyQuadrangle {
  uint8_t index[4] = {0, 0, 0, 0};
  uint8_t& operator[](int32_t k) { return index[k]; }
  uint8_t operator[](int32_t k) const { return index[k]; }
};

// A pixel of the debug raster routines: the fill's point record
// (photo/fill/FillRecords.h), one type wherever both are seen.

// One worker's record: the planes of the stage being run.
struct HoughCornerThreadParam {
  int32_t nIndex = 0;
  HoughCornerDetector* pOwner = nullptr;
  MyPoint ptBest[4];
  float fBestScore = 0.0f;
  const uint8_t* pBlurRed = nullptr;
  const uint8_t* pBlurGreen = nullptr;
  const uint8_t* pBlurBlue = nullptr;
  uint8_t* pStructureOut = nullptr;
  uint8_t* pOrientationOut = nullptr;
  uint8_t* pHoughInputOut = nullptr;
  int16_t* pGradY = nullptr;
  int16_t* pGradXNeg = nullptr;
  int16_t* pMagnitude = nullptr;
  int16_t* pAverage = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
};

class HoughCornerDetector {
 public:
  HoughCornerDetector();
  ~HoughCornerDetector();
  HoughCornerDetector(const HoughCornerDetector&) = delete;
  HoughCornerDetector& operator=(const HoughCornerDetector&) = delete;

  // Applies from the next run. The caller keeps nMaxHoughLines within
  // 0 ... 252 and nLineStructureScale above 0.
  void SetInternalParameter(AutoNoteInternalParameter parameter);
  void SetThreadPool(PThreadPool* pool);

  // One detection on `height` rows of `width` B,G,R,A pixels. The scales
  // are the working size over the caller's size per axis; `points` gets
  // four corners in the caller's coordinates: top-left, top-right,
  // bottom-right, bottom-left.
  void ProcessImage(const uint8_t* image, int32_t width, int32_t height, int32_t stride, float scaleX, float scaleY,
                    AutoNotePoint points[4]);
  void ReleaseBuffer();

  // ---- the steps of a run ----
  void InitializeBuffer(const uint8_t* image, int32_t width, int32_t height, int32_t stride);
  // Table i (1 <= i < count) gets i + 1 weights: 255 at both ends, falling
  // linearly to 64 at a quarter of the length, 64 across the middle half.
  static void PrepareLineWeight(ManagerBlock<uint8_t>* tables, int32_t count);
  void GetStructureAndHoughInput(const uint8_t* blue, const uint8_t* green, const uint8_t* red, uint8_t* structure,
                                 uint8_t* houghInput, uint8_t* orientation, int32_t width, int32_t height,
                                 int32_t stride);
  // Stage dispatchers: every worker runs the kernel on its band of rows.
  void GetStructureMap(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int16_t* gradY,
                       int16_t* gradXNeg, int16_t* magnitude, int32_t width, int32_t height, int32_t stride);
  void ReduceComplexStructure(int16_t* gradY, int16_t* gradXNeg, int16_t* magnitude, int16_t* average,
                              uint8_t* structure, uint8_t* orientation, int32_t width, int32_t height,
                              int32_t stride);
  void GetHoughInput(const int16_t* magnitude, const int16_t* average, uint8_t* houghInput, int32_t width,
                     int32_t height, int32_t stride);
  // Band kernels, rows first ... end - 1.
  void GetStructureMap(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int16_t* gradY,
                       int16_t* gradXNeg, int16_t* magnitude, int32_t width, int32_t height, int32_t stride,
                       int32_t first, int32_t end) const;
  void ReduceComplexStructure(const int16_t* gradY, const int16_t* gradXNeg, int16_t* magnitude,
                              const int16_t* average, uint8_t* structure, uint8_t* orientation, int32_t width,
                              int32_t height, int32_t stride, int32_t first, int32_t end) const;
  static void GetHoughInput(const int16_t* magnitude, const int16_t* average, uint8_t* houghInput, int32_t width,
                            int32_t height, int32_t stride, int32_t first, int32_t end);
  static void* HoughCornerDetectorMultiCore(void* param);
  // Rows [first, end) of worker `index` of `count` over `height` rows.
  static void GetBand(int32_t height, int32_t count, int32_t index, int32_t& first, int32_t& end);

  // ---- line detection ----
  void HoughTransform(const uint8_t* houghInput, const uint8_t* orientation, int32_t width, int32_t height,
                      int32_t stride, std::vector<MyPointPolar>& lineList) const;
  // Writes up to `room` (rho, theta) pairs; returns how many.
  static int32_t HoughLinesProbabilistic(const uint8_t* houghInput, const uint8_t* orientation, int32_t width,
                                         int32_t height, int32_t stride, float rhoStep, float thetaStep,
                                         int32_t threshold, int32_t minLength, int32_t maxGap, float* lines,
                                         int32_t room, int32_t classReserve);
  // Adds `weight` at angles [first, end); a bin strictly above `maxValue`
  // becomes the maximum and `maxIndex` its index (angle x bins + bin).
  static void HoughAccumulate(int32_t first, int32_t end, int32_t* accumulator, const float* cosTable,
                              const float* sinTable, float x, float y, int32_t bins, int32_t& maxValue,
                              int32_t& maxIndex, int32_t weight);
  // The angle indices a sample of orientation phi (degrees) votes at:
  // 0 ... e[0], e[1] ... e[2] and e[3] ... 179, a range empty when its end
  // lies below its start.
  static void GetAngleRange(int32_t phi, float thetaStep, int32_t e[4]);
  // Whether a candidate at whole-degree angle n is taken with kV
  // near-vertical and kH near-horizontal lines already kept.
  static bool AcceptLineClass(int32_t n, int32_t kV, int32_t kH, int32_t limit);
  static bool IsNearVertical(int32_t n) { return n <= 44 || n >= 136; }
  static void AddImageBoundary(std::vector<MyPointPolar>& lineList, int32_t width, int32_t height);
  void PrepareLineStructure(std::vector<MyPointPolar>& lineList);
  void CalculateLineStructure(uint8_t* profile, MyPointPolar& line, int32_t& length) const;
  void CalculateLineColor(std::vector<MyPointPolar>& lineList) const;
  void GetLineColor(MyPoint start, MyPoint direction, float& color1, float& color2) const;
  float GetInterpolateValue(const uint8_t* plane, float x, float y) const;

  // ---- quadrangle selection ----
  // Entry [i][j] of pIntersection (row step nMaxHoughLines + 4): lines i
  // and j meet there, or both coordinates are the largest float when they
  // are exactly parallel (a line with itself included).
  void PrepareIntersectPoint(const std::vector<MyPointPolar>& lineList);
  const MyPoint& Intersection(int32_t i, int32_t j) const {
    return pIntersection[size_t(i) * size_t(param.nMaxHoughLines + 4) + size_t(j)];
  }
  // Runs the search on every worker; `corners` gets the best outline when
  // some candidate scored above 0 (true).
  bool GetBestFourCornersMultiThread(MyPoint corners[4]);
  // One worker's search over the first lines first, first + nThreadCount,
  // ...; answers its best score (0: none), `corners` its outline.
  float GetBestFourCorners(MyPoint corners[4], int32_t first) const;
  // Chooses side `level` (1 ... 3) of `quadrangle` and goes on to the next.
  void FindNextValidLine(MyQuadrangle quadrangle, int32_t level, MyPoint best[4], float& bestScore) const;
  static bool IsConvexEdges(const MyPoint corners[4]);
  // The product of the factors below, 0 as soon as it falls under
  // `bestScore`; `area2` is twice the outline's area.
  float GetConfidence(const MyPoint corners[4], MyQuadrangle quadrangle, float bestScore, float area2) const;
  // The half sum of the shorter pair of opposite sides, capped and raised
  // to fSizePower; 0 for lopsided or small outlines.
  float GetSizeConfidence(const MyPoint corners[4]) const;
  // Support of the side from a to b on `line`: 0.3 for a border line, else
  // 0 or a value above 0.3 up to 1.
  float GetLineConfidence(int32_t line, MyPoint a, MyPoint b) const;
  float GetLineColorConfidence(const MyPoint corners[4], MyQuadrangle quadrangle) const;
  float GetAngleConfidence(MyQuadrangle quadrangle) const;
  float GetCenterConfidence(const MyPoint corners[4], float area2) const;
  // A winner's corners from the smallest x + y on, clockwise on screen.
  static void OrderCorners(MyPoint corners[4], int32_t width, int32_t height);
  // Working corners into the caller's pixels (nearest, ties to even).
  static void ScaleCorners(const MyPoint corners[4], float scaleX, float scaleY, AutoNotePoint points[4]);
  // Steps 8 to 10 of a run: intersections, search, order, refinement and
  // the answer, the whole picture without a candidate.
  void SelectCorners(int32_t width, int32_t height, float scaleX, float scaleY, AutoNotePoint points[4]);

  // ---- border refinement ----
  // Refines ordered corners in place when one or two sides lie on the
  // picture border; otherwise leaves them.
  void HandleEdgeOutOfBoundary(MyPoint corners[4], int32_t width, int32_t height);
  // The sides k (in order) whose rounded end corners share an x at or
  // beyond a vertical border or a y at or beyond a horizontal one.
  static int32_t FindBorderSides(const MyPoint corners[4], int32_t width, int32_t height, int32_t sides[4]);
  float HandleOneEdgeOutOfBoundary(const MyPoint in[4], MyPoint out[4], int32_t width, int32_t height,
                                   int32_t side);
  float HandleTwoEdgeOutOfBoundary(const MyPoint in[4], MyPoint out[4], int32_t width, int32_t height,
                                   const int32_t sides[2]);
  // How sharply the row and column means of the grey picture, rectified
  // from `corners` onto 320 x 240 (240 x 320 for an upright picture), vary.
  float ComputeTransformedGrade(const MyPoint corners[4]);
  static void CalculateOutOfBoundaryCorner(MyPoint corners[4], const MyPoint refined[4]);
  static void TransformPoint(MyPoint in, MyPoint& out, const float m[9]);
  // Counts ComputeTransformedGrade calls.
  int64_t nGradeCount = 0;

  // ---- debug picture ----
  // There is no debug picture: false, nothing written.
  bool GetDebugImage(AutoNoteImage& image, AutoNoteDebugMode mode) const;
  // Raster routines on a byte plane (`step` bytes a row), for debug
  // drawing only.
  static void FillRow(uint8_t* plane, int32_t unused1, int32_t unused2, int32_t row, int32_t step, int32_t first,
                      int32_t last, uint8_t value);
  static void FillConvexPoly(uint8_t* plane, int32_t width, int32_t height, int32_t step, const FillPoint* points,
                             int32_t count, uint8_t value);
  static void DrawLine(uint8_t* plane, int32_t width, int32_t height, int32_t step, FillPoint a, FillPoint b,
                       uint8_t value, int32_t thickness);
  static void FillCircle(uint8_t* plane, int32_t width, int32_t height, int32_t step, FillPoint centre,
                         int32_t radius, uint8_t value);

  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nInputStride = 0;
  int32_t nPlaneStride = 0;
  int32_t nDistanceCount = 0;
  ManagerBlock<uint8_t> pPlaneBlue;
  ManagerBlock<uint8_t> pPlaneGreen;
  ManagerBlock<uint8_t> pPlaneRed;
  ManagerBlock<uint8_t> pGray;
  ManagerBlock<uint8_t> pStructure;
  ManagerBlock<uint8_t> pHoughInput;
  ManagerBlock<uint8_t> pOrientation;
  ManagerBlock<uint8_t> pLineProfile;
  ManagerBlock<int32_t> pLineLength;
  std::unique_ptr<ManagerBlock<uint8_t>[]> ppLineWeight;
  ManagerBlock<MyPoint> pIntersection;
  AutoNoteInternalParameter param{};
  std::vector<MyPointPolar> lines;
  int32_t nStage = 0;
  int32_t nThreadCount = 0;
  std::unique_ptr<HoughCornerThreadParam[]> pThreadParam;
  std::unique_ptr<PThreadControlShell[]> pThreadShell;
  PThreadPool* pThreadPool = nullptr;

 private:
  // Sets nStage, then runs every worker and waits for all of them.
  void RunStage(int32_t stage);
  void RunWorker(HoughCornerThreadParam& p);
};

// The row kernels, also reachable in their plain form so that tests hold
// the vector forms equal to them.
namespace hough_kernels {
// One row of stage 2 over columns 1 ... width - 2 (columns 0 and width - 1
// are written 0); `row` points at the pixel (0, y) of each plane.
void StructureRow(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int32_t stride, int32_t width,
                  float scale, int16_t* gradY, int16_t* gradXNeg, int16_t* magnitude, bool vector);
// One row of stage 4 over columns 0 ... width - 1.
void HoughInputRow(const int16_t* magnitude, const int16_t* average, uint8_t* houghInput, int32_t width,
                   bool vector);
// Sums weights[k] x profile[k] and weights[k] over k < count (eight
// positions a step in the vector form).
void WeightedProfileSum(const uint8_t* weights, const uint8_t* profile, int32_t count, uint32_t& weighted,
                        uint32_t& total, bool vector);
}  // namespace hough_kernels

}  // namespace VX_PHOTO_NS
}  // namespace photo
