// Finds the four corners of a document in a photograph. A run builds a
// colour-gradient structure map in which incoherent texture is weakened,
// thresholds it against its local mean into the Hough input, searches lines
// with an orientation-restricted probabilistic Hough transform (per-class
// quotas keep near-vertical and near-horizontal edges represented), appends
// the four picture borders and measures every line's support profile along
// its chord and its grey level on either side.
//
// Planes and tables belong to holders that exist only during a run; the run
// releases them whether it ends normally or by std::bad_alloc. One run at a
// time per detector: ProcessImage takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "photo/frame/MemoryManager.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/INote.h"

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

// Cosine and sine of 0 ... 180 whole degrees in single precision. Filled
// once for the process; only read afterwards, so detectors of several
// engine instances may run while another is constructed.
const float* AngleCosTable();
const float* AngleSinTable();

// A block of g_memory_manager (alignment 32), freed with its holder.
struct ManagerBlockFree {
  void operator()(void* block) const { g_memory_manager.AlignedFree(block); }
};
template <typename T>
using ManagerBlock = std::unique_ptr<T[], ManagerBlockFree>;
// `count` elements, uninitialised; std::bad_alloc when they cannot be had.
template <typename T>
ManagerBlock<T> AllocateManagerBlock(uint64_t count) {
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, uint64_t{sizeof(T)}, &bytes)) bytes = UINT64_MAX;
  return ManagerBlock<T>(static_cast<T*>(g_memory_manager.AlignedMalloc(bytes, 32)));
}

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
  void RunWorker(const HoughCornerThreadParam& p);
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
}  // namespace hough_kernels

}  // namespace VX_PHOTO_NS
}  // namespace photo
