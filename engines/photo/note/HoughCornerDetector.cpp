/*
 * Drives one corner detection from the caller's pixels to the four points and splits its row-wise
 * work over a fixed set of workers. ProcessImage sets the size fields, has the member planes and
 * tables allocated, turns the colour planes into the Hough input and then passes the line list
 * from step to step. For stages 2, 3 and 4 a dispatcher copies its arguments into the worker
 * records and RunStage publishes the stage number; RunWorker then picks the kernel and its band.
 * The size fields, planes and line list are shared members, so the steps depend on their order and
 * two runs cannot overlap.
 */
#include "photo/note/HoughCornerDetector.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "engutil/host/CpuCount.h"
#include "photo/resizesmooth/Smoother.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

struct AngleTables {
  // 181 entries, because the angle 180 is included. The angles are rounded floats, so cosine[90]
  // is a tiny non-zero value and must not be compared with 0.
  float cosine[181];
  float sine[181];
  AngleTables() {
    for (int i = 0; i <= 180; ++i) {
      const float radians = float(i) * 0.017453292f;
      cosine[i] = std::cos(radians);
      sine[i] = std::sin(radians);
    }
  }
};

const AngleTables& Angles() {
  // A local static is built once even when several threads arrive together, and it needs no lock
  // to read afterwards.
  static const AngleTables tables;
  return tables;
}

// Releases the run's planes and tables however the run ends.
class RunBuffers {
 public:
  explicit RunBuffers(HoughCornerDetector& detector) : m_detector(detector) {}
  ~RunBuffers() { m_detector.ReleaseBuffer(); }
  RunBuffers(const RunBuffers&) = delete;
  RunBuffers& operator=(const RunBuffers&) = delete;

 private:
  HoughCornerDetector& m_detector;
};

template <typename T>
ManagerBlock<T> ZeroedBlock(uint64_t count) {
  // The allocation comes first because it also rejects a count whose byte size overflows; the
  // product in the memset below therefore cannot wrap.
  ManagerBlock<T> block = AllocateManagerBlock<T>(count);
  std::memset(block.get(), 0, count * sizeof(T));
  return block;
}

}  // namespace

const float* AngleCosTable() { return Angles().cosine; }
const float* AngleSinTable() { return Angles().sine; }

HoughCornerDetector::HoughCornerDetector() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &HoughCornerDetector::HoughCornerDetectorMultiCore,
              [this](HoughCornerThreadParam& p, int32_t i) {
                p.nIndex = i;
                p.pOwner = this;
              },
              pThreadParam, pThreadShell);
  // Set only after the records and shells exist, since the loops over both arrays are bounded by
  // this count.
  nThreadCount = count;
  // Fills the shared angle tables now, so that no run pays for it.
  Angles();
}

HoughCornerDetector::~HoughCornerDetector() {
  // The shells go first, the last one first (delete[] runs backwards).
  pThreadShell.reset();
  pThreadParam.reset();
}

void HoughCornerDetector::SetInternalParameter(AutoNoteInternalParameter parameter) { param = parameter; }

void HoughCornerDetector::SetThreadPool(PThreadPool* pool) {
  pThreadPool = pool;
  for (int32_t i = 0; i < nThreadCount; ++i) pThreadShell[i].SetThreadPool(pool);
}

void HoughCornerDetector::ProcessImage(const uint8_t* image, int32_t width, int32_t height, int32_t stride,
                                       float scaleX, float scaleY, AutoNotePoint points[4]) {
  // Declared before the first allocation, so a std::bad_alloc from any later step still passes
  // through ReleaseBuffer. The size fields keep their values after the run.
  RunBuffers buffers(*this);
  nWidth = width;
  nHeight = height;
  nInputStride = stride;
  // Rounds the row length up to a multiple of 16: a width of 725 gives 736, and 736 stays 736.
  // InitializeBuffer sizes the planes from this field, so it has to be set first.
  nPlaneStride = (width + 15) & ~15;
  InitializeBuffer(image, width, height, stride);
  GetStructureAndHoughInput(pPlaneBlue.get(), pPlaneGreen.get(), pPlaneRed.get(), pStructure.get(),
                            pHoughInput.get(), pOrientation.get(), width, height, nPlaneStride);
  HoughTransform(pHoughInput.get(), pOrientation.get(), width, height, nPlaneStride, lines);
  // The four borders come on top of the detected lines, which is why the per-line tables are sized
  // for nMaxHoughLines + 4.
  AddImageBoundary(lines, width, height);
  PrepareLineStructure(lines);
  CalculateLineColor(lines);

  // Has to finish before this function returns, because the line tables it works from are released
  // on the way out.
  SelectCorners(width, height, scaleX, scaleY, points);
}

void HoughCornerDetector::ReleaseBuffer() {
  for (ManagerBlock<uint8_t>* plane :
       {&pPlaneBlue, &pPlaneGreen, &pPlaneRed, &pGray, &pStructure, &pHoughInput, &pOrientation, &pLineProfile})
    plane->reset();
  pLineLength.reset();
  pIntersection.reset();
  ppLineWeight.reset();
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<MyPointPolar>().swap(lines);
}

void HoughCornerDetector::InitializeBuffer(const uint8_t* image, int32_t width, int32_t height, int32_t stride) {
  // Tables sized from these must be non-negative; the manager refuses
  // other records.
  assert(param.nMaxHoughLines >= 0 && param.nMaxHoughLines <= 252);
  assert(param.nLineStructureScale > 0);
  const uint64_t planeSize = uint64_t(nPlaneStride) * uint64_t(height);
  for (ManagerBlock<uint8_t>* plane : {&pPlaneBlue, &pPlaneGreen, &pPlaneRed, &pGray, &pStructure, &pHoughInput,
                                       &pOrientation}) {
    // Frees the old block before asking for the new one, so the two never exist side by side.
    plane->reset();
    *plane = AllocateManagerBlock<uint8_t>(planeSize);
  }
  // Only these two planes start at zero. The colour planes are filled below for the first `width`
  // columns, so their padding up to the stride stays undefined.
  std::memset(pStructure.get(), 0, planeSize);
  std::memset(pHoughInput.get(), 0, planeSize);

  nDistanceCount = width + height;
  // At most 252 + 4 = 256 lines, the most an 8-bit line index can address.
  const uint64_t lineCount = uint64_t(param.nMaxHoughLines) + 4;
  pLineProfile.reset();
  pLineProfile = ZeroedBlock<uint8_t>(uint64_t(nDistanceCount) * lineCount);
  pLineLength.reset();
  pLineLength = ZeroedBlock<int32_t>(lineCount);
  ppLineWeight.reset();
  // The holders start out null, and entry 0 remains so because PrepareLineWeight begins at table
  // 1.
  ppLineWeight = std::make_unique<ManagerBlock<uint8_t>[]>(size_t(nDistanceCount));
  PrepareLineWeight(ppLineWeight.get(), nDistanceCount);
  pIntersection.reset();
  // One point for each ordered pair of lines, left uninitialised here; with 256 lines that is
  // 65,536 points.
  pIntersection = AllocateManagerBlock<MyPoint>(lineCount * lineCount);

  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = image + int64_t(y) * stride;
    const int64_t row = int64_t(y) * nPlaneStride;
    uint8_t* b = pPlaneBlue.get() + row;
    uint8_t* g = pPlaneGreen.get() + row;
    uint8_t* r = pPlaneRed.get() + row;
    for (int32_t x = 0; x < width; ++x) {
      b[x] = s[4 * x];
      g[x] = s[4 * x + 1];
      r[x] = s[4 * x + 2];
    }
  }
  // In the byte order of the pixels, blue first. The AC4 form of the call leaves alpha out of the
  // grey value.
  static const float kGreyCoefficients[3] = {0.114f, 0.587f, 0.299f};
  ippiColorToGray_8u_AC4C1R(image, stride, pGray.get(), nPlaneStride, IppiSize{width, height}, kGreyCoefficients);
}

void HoughCornerDetector::PrepareLineWeight(ManagerBlock<uint8_t>* tables, int32_t count) {
  // Starts at 1 because i is the divisor below.
  for (int32_t i = 1; i < count; ++i) {
    tables[i].reset();
    tables[i] = AllocateManagerBlock<uint8_t>(uint64_t(i) + 1);
    uint8_t* table = tables[i].get();
    for (int32_t k = 0; k <= i; ++k) {
      // t is the distance to the nearer end as a fraction of the length. For i = 8, k = 0 gives
      // 255, k = 1 gives t = 0.125 and 159.375, stored as 159, and k = 2 reaches the quarter with
      // 63.75, stored as 64. k = 8 is back at 255.
      const float t = float(std::min(k, i - k)) / float(i);
      const float weight = std::nearbyint(((0.25f - std::min(t, 0.25f)) * 3.0f + 0.25f) * 255.0f);
      table[k] = uint8_t(std::clamp(weight, 0.0f, 255.0f));
    }
  }
}

void HoughCornerDetector::GetStructureAndHoughInput(const uint8_t* blue, const uint8_t* green, const uint8_t* red,
                                                    uint8_t* structure, uint8_t* houghInput, uint8_t* orientation,
                                                    int32_t width, int32_t height, int32_t stride) {
  const uint64_t planeSize = uint64_t(stride) * uint64_t(height);
  ManagerBlock<int16_t> gradY = ZeroedBlock<int16_t>(planeSize);
  ManagerBlock<int16_t> gradXNeg = ZeroedBlock<int16_t>(planeSize);
  ManagerBlock<int16_t> magnitude = ZeroedBlock<int16_t>(planeSize);
  // Zeroed: the 16-bit means leave planes narrower than their window as
  // they are.
  ManagerBlock<int16_t> average = ZeroedBlock<int16_t>(planeSize);
  {
    // The blurred planes are needed only by stage 2, so this scope frees three planes before the
    // averaging starts.
    ManagerBlock<uint8_t> blurBlue = AllocateManagerBlock<uint8_t>(planeSize);
    ManagerBlock<uint8_t> blurGreen = AllocateManagerBlock<uint8_t>(planeSize);
    ManagerBlock<uint8_t> blurRed = AllocateManagerBlock<uint8_t>(planeSize);
    Smoother smoother;
    smoother.Initialize(width, height);
    smoother.Gaussian5x5(blue, blurBlue.get(), width, height, stride, stride);
    smoother.Gaussian5x5(green, blurGreen.get(), width, height, stride, stride);
    smoother.Gaussian5x5(red, blurRed.get(), width, height, stride, stride);
    GetStructureMap(blurRed.get(), blurGreen.get(), blurBlue.get(), gradY.get(), gradXNeg.get(), magnitude.get(),
                    width, height, stride);
  }
  SmootherShort smoother;
  smoother.Initialize(width, height);
  // The gradients are averaged in place, but the magnitude mean goes to a plane of its own because
  // stage 3 needs the magnitude and its mean together.
  smoother.Average5x5(gradY.get(), gradY.get(), width, height, stride, stride);
  smoother.Average5x5(gradXNeg.get(), gradXNeg.get(), width, height, stride, stride);
  smoother.Average5x5(magnitude.get(), average.get(), width, height, stride, stride);
  ReduceComplexStructure(gradY.get(), gradXNeg.get(), magnitude.get(), average.get(), structure, orientation, width,
                         height, stride);
  // Stage 3 has changed the magnitude, so the earlier mean is out of date. It is taken again, over
  // 3x3, into the same plane before stage 4 compares the two.
  smoother.Average3x3(magnitude.get(), average.get(), width, height, stride, stride);
  GetHoughInput(magnitude.get(), average.get(), houghInput, width, height, stride);
}

// ---- stages ----

void HoughCornerDetector::GetBand(int32_t height, int32_t count, int32_t index, int32_t& first, int32_t& end) {
  SplitEvenly(height, count, index, first, end);
}

void HoughCornerDetector::RunStage(int32_t stage) {
  // Written before any share starts, as the workers read it to choose their kernel. The records
  // must be filled by then too.
  nStage = stage;
  ForkJoinShares(pThreadShell.get(), nThreadCount, [this](int32_t k) { RunWorker(pThreadParam[k]); });
}

// This overload only fills the records and starts the stage; the one with the extra `first` and
// `end` arguments is the kernel that RunWorker calls. The records borrow the caller's planes,
// which stay alive because RunStage returns only when all workers are done.
void HoughCornerDetector::GetStructureMap(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                          int16_t* gradY, int16_t* gradXNeg, int16_t* magnitude, int32_t width,
                                          int32_t height, int32_t stride) {
  for (int32_t i = 0; i < nThreadCount; ++i) {
    HoughCornerThreadParam& p = pThreadParam[i];
    p.pBlurRed = red, p.pBlurGreen = green, p.pBlurBlue = blue;
    p.pGradY = gradY, p.pGradXNeg = gradXNeg, p.pMagnitude = magnitude;
    p.nWidth = width, p.nHeight = height, p.nStride = stride;
  }
  RunStage(2);
}

void HoughCornerDetector::ReduceComplexStructure(int16_t* gradY, int16_t* gradXNeg, int16_t* magnitude,
                                                 int16_t* average, uint8_t* structure, uint8_t* orientation,
                                                 int32_t width, int32_t height, int32_t stride) {
  for (int32_t i = 0; i < nThreadCount; ++i) {
    HoughCornerThreadParam& p = pThreadParam[i];
    p.pGradY = gradY, p.pGradXNeg = gradXNeg, p.pMagnitude = magnitude, p.pAverage = average;
    p.pStructureOut = structure, p.pOrientationOut = orientation;
    p.nWidth = width, p.nHeight = height, p.nStride = stride;
  }
  RunStage(3);
}

void HoughCornerDetector::GetHoughInput(const int16_t* magnitude, const int16_t* average, uint8_t* houghInput,
                                        int32_t width, int32_t height, int32_t stride) {
  for (int32_t i = 0; i < nThreadCount; ++i) {
    HoughCornerThreadParam& p = pThreadParam[i];
    // The worker only reads them.
    p.pMagnitude = const_cast<int16_t*>(magnitude), p.pAverage = const_cast<int16_t*>(average);
    p.pHoughInputOut = houghInput;
    p.nWidth = width, p.nHeight = height, p.nStride = stride;
  }
  RunStage(4);
}

// Static, with the plain pointer signature a thread entry needs; the record's pOwner leads back to
// the detector.
void* HoughCornerDetector::HoughCornerDetectorMultiCore(void* param) {
  if (!param) return nullptr;
  HoughCornerThreadParam& p = *static_cast<HoughCornerThreadParam*>(param);
  p.pOwner->RunWorker(p);
  return nullptr;
}

void HoughCornerDetector::RunWorker(HoughCornerThreadParam& p) {
  int32_t first = 0, end = 0;
  // The band matters to the image stages 2 to 4 only; stage 1 divides lines, not rows.
  GetBand(p.nHeight, nThreadCount, p.nIndex, first, end);
  switch (nStage) {
    case 2:
      GetStructureMap(p.pBlurRed, p.pBlurGreen, p.pBlurBlue, p.pGradY, p.pGradXNeg, p.pMagnitude, p.nWidth,
                      p.nHeight, p.nStride, first, end);
      break;
    case 3:
      ReduceComplexStructure(p.pGradY, p.pGradXNeg, p.pMagnitude, p.pAverage, p.pStructureOut, p.pOrientationOut,
                             p.nWidth, p.nHeight, p.nStride, first, end);
      break;
    case 4:
      GetHoughInput(p.pMagnitude, p.pAverage, p.pHoughInputOut, p.nWidth, p.nHeight, p.nStride, first, end);
      break;
    // The corner search, run after the image stages despite its lower number. Each worker writes
    // its score and outline to its own record, so the workers need no lock and the results can be
    // compared once all have finished.
    case 1:
      p.fBestScore = GetBestFourCorners(p.ptBest, p.nIndex);
      break;
    default:
      break;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
