/*
 * Smooths one float plane while keeping strong edges, by fitting a line a x + b in the window
 * round each pixel and averaging the fits of neighbouring windows. Process drives it in a fixed
 * order: take the buffers, build tables of the source and its squares, derive a and b, build the
 * tables of a and b over the first two, then blend. Sizes, buffers and the current stage are
 * members that the calling thread and the workers share, so a stage's inputs are in place before
 * it is forked, and it is joined before its output is read. Inner rows use kernels with a fixed
 * window area, rows near the top and bottom one that clips each window.
 */
#include "photo/hdr/single/GuidedImageFilter.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/single/HdrSettings.h"
#include "photo/hdr/single/HdrWorkers.h"
#include "photo/hdr/single/WorkerRows.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Round to nearest, halves to even (the processor's default mode), as
// llrint does, without its call: defined for every input, one marker value
// for those out of range.
inline int64_t Quantise(float v) { return _mm_cvtss_si64(_mm_set_ss(v)); }

// The sum over rows top ... bottom and columns left ... right of a table
// whose row -1 and column -1 read as zero. The entries wrap modulo 2^64,
// the difference recovers the window exactly. In 32 bits a window whose
// quantised squares reach 2^31 (bright values under a large radius) would
// wrap into wrong statistics; below that the sums are the same.
inline int64_t WindowSum(const int64_t* table, int64_t pitch, int32_t top, int32_t bottom, int32_t left,
                         int32_t right) {
  const int64_t* above = table + (top - 1) * pitch;
  const int64_t* last = table + bottom * pitch;
  // For the plane 1 2 / 3 4 at scale 1 the table is 1 3 / 4 10. The window holding only the last
  // pixel gives 10 + 1 - 3 - 4 = 4: the corner above and left was taken off twice and is added
  // back once. The arithmetic is unsigned because signed overflow would be undefined.
  const uint64_t s = uint64_t(last[right]) + uint64_t(above[left - 1]) - uint64_t(above[right]) -
                     uint64_t(last[left - 1]);
  return int64_t(s);
}

// The row ranges of a plane for radius r: centre rows r + 1 ... h - r - 1,
// the top boundary range 0 ... min(r + 1, h) - 1 and the bottom one from
// max(h - r, 0), here begun below the top range where the two would meet
// (a plane of at most 2r rows), so that no row is in both.
struct Rows {
  int32_t centreFirst, centreEnd, topEnd, bottomFirst;
};
// With height 10 and r = 2 the centre is rows 3 ... 7, the top 0 ... 2 and the bottom 8 ... 9.
// With height 4 the centre is empty, the top is 0 ... 2 and the bottom row 3 alone.
inline Rows RowsOf(int32_t height, int32_t r) {
  Rows rows;
  rows.centreFirst = r + 1;
  // Never below centreFirst, so the row count taken from the two is 0 on a low plane and not
  // negative.
  rows.centreEnd = std::max(height - r, r + 1);
  rows.topEnd = std::min(r + 1, height);
  // Workers may run top and bottom rows at the same time, so an overlap here would let two of them
  // write one row.
  rows.bottomFirst = std::max(std::max(height - r, 0), rows.topEnd);
  return rows;
}

// The outer columns of a centre row, each side clipped to the plane.
inline int32_t LeftColumnsEnd(int32_t width, int32_t r) { return std::min(r + 1, width); }
// Unlike the row ranges, the two column ranges may overlap: width 4 and r = 2 give columns 0 ... 2
// and 2 ... 3. Column 2 is then computed twice by the same thread from unchanged inputs, which
// writes the same value again.
inline int32_t RightColumnsFirst(int32_t width, int32_t r) { return std::max(width - r, 0); }

// Multiplied in 64 bits, since from radius 23170 on the side of 46341 has a square beyond int32_t.
// The boundary kernels convert the same integer to float for an unclipped window, so both divide
// by the same number.
inline float FullWindowArea(int32_t r) { return float((2 * int64_t(r) + 1) * (2 * int64_t(r) + 1)); }

}  // namespace

GuidedImageFilter::GuidedImageFilter() {
  if constexpr (HdrWorkersAtConstruction()) InitializeThread();
}

GuidedImageFilter::~GuidedImageFilter() {
  // The shells go first, because each is bound to a record that must outlive it.
  threadShells.reset();
  threadParams.reset();
  FreeBuffers();
}

void GuidedImageFilter::InitializeThread() {
  // A second call leaves the existing workers and their records alone.
  if (threadCount != 0) return;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &GuidedImageFilter::MultiCore,
              [this](ThreadParam& param, int32_t k) {
                param.index = k;
                param.owner = this;
              },
              threadParams, threadShells);
  // Set only once the workers exist: if MakeWorkers throws, the count stays 0 and a later call
  // tries again.
  threadCount = count;
  GiveNewShellsPool(threadShells.get(), threadCount, threadPool);
}

void GuidedImageFilter::SetThreadPool(PThreadPool* pool) {
  // Stored before the hand-over, because InitializeThread reads threadPool when it is called from
  // there to make the workers.
  threadPool = pool;
  HandHdrWorkersPool(pool, threadCount, threadShells.get(), [this] { InitializeThread(); });
}

// Runs before each set of allocations, after each call and at destruction, so the pointers are
// cleared to keep a block from being given back twice. coefficientB is only forgotten, as it is
// the caller's memory.
void GuidedImageFilter::FreeBuffers() {
  engutil::g_memory_manager.AlignedFree(coefficientA);
  engutil::g_memory_manager.AlignedFree(sumTableBlock);
  engutil::g_memory_manager.AlignedFree(squareSumTableBlock);
  coefficientA = coefficientB = nullptr;
  sumTableBlock = squareSumTableBlock = sumTable = squareSumTable = nullptr;
}

void GuidedImageFilter::Initialize(int32_t width_, int32_t height_, int32_t stride_, float* destination) {
  width = width_;
  height = height_;
  stride = stride_;
  // Leaves one to four spare entries before each row, so that column -1 exists: stride 16 gives 20
  // with a lead of 4, stride 15 gives 16 with a lead of 1.
  tableStride = (stride + 4) & ~3;
  FreeBuffers();
  // Sizes are formed in 64 bits, and a negative height or stride counts as 0 instead of turning
  // into a huge unsigned number.
  const uint64_t plane = uint64_t(std::max(height, 0)) * uint64_t(std::max(stride, 0));
  const uint64_t table = (uint64_t(std::max(height, 0)) + 1) * uint64_t(std::max(tableStride, 0));
  coefficientA = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(plane * sizeof(float), 32));
  sumTableBlock = static_cast<int64_t*>(engutil::g_memory_manager.AlignedMalloc(table * sizeof(int64_t), 32));
  squareSumTableBlock = static_cast<int64_t*>(engutil::g_memory_manager.AlignedMalloc(table * sizeof(int64_t), 32));
  coefficientB = destination;
  const int32_t lead = tableStride - stride;
  // Only the borders need clearing, as the summing passes write every entry that is read inside
  // the plane. Those passes never touch the borders, so the zeros still hold when the blocks are
  // used a second time for a and b.
  for (int64_t* block : {sumTableBlock, squareSumTableBlock}) {
    std::fill_n(block, tableStride, int64_t{0});
    for (int64_t y = 1; y <= height; ++y) std::fill_n(block + y * tableStride, lead, int64_t{0});
  }
  // With stride 16 the origin is entry 24 of the block: column -1 of row 0 is entry 23, row -1
  // starts at entry 4, and the corner that a window at the top left reads is entry 3.
  sumTable = sumTableBlock + tableStride + lead;
  squareSumTable = squareSumTableBlock + tableStride + lead;
}

void GuidedImageFilter::Uninitialize() { FreeBuffers(); }

void GuidedImageFilter::Process(int32_t width_, int32_t height_, int32_t stride_, const float* source,
                                float* destination, int32_t radius, float epsilon) {
  // Written as a negated test so that a NaN epsilon is copied through too. Past this point epsilon
  // is above 0, which keeps the division in Coefficients from being 0 / 0 on a flat window.
  if (radius <= 0 || !(epsilon > 0.0f)) {
    if (source != destination && height_ > 0 && stride_ > 0)
      std::memcpy(destination, source, size_t(height_) * size_t(stride_) * sizeof(float));
    return;
  }
  // The blocks go back whatever leaves the call: kept after a failed
  // allocation, they would be freed again by the next call once the
  // engine's roll-back has released them and the system handed their
  // addresses out anew.
  struct Release {
    GuidedImageFilter& filter;
    ~Release() { filter.Uninitialize(); }
  } release{*this};
  // The guard above is already in place, so a throw from a later allocation still returns the
  // earlier ones.
  Initialize(width_, height_, stride_, destination);
  // The scale here and in the next call must be the same, because the second divides out what the
  // first multiplied in.
  ComputeSumAndSquareSumImage(source, sumTable, squareSumTable, settings::kHdrGuidedSourceScale);
  ComputeCoefficientAB(source, sumTable, squareSumTable, radius, epsilon, settings::kHdrGuidedSourceScale);
  // The blocks are taken again for the tables of a and b.
  ComputeSumImage(coefficientA, sumTable, 1000.0f);
  // At this point destination holds b, not pixels. It must be summed before ComputeResult
  // overwrites it, while source is still read there, which is why the two planes cannot be one.
  ComputeSumImage(destination, squareSumTable, 10.0f);
  ComputeResult(source, destination, radius, sumTable, squareSumTable, 1000.0f, 10.0f);
}

void GuidedImageFilter::ComputeSumImage(const float* image, int64_t* table, float scale) const {
  // A 64-bit y keeps the row offsets from overflowing on large planes.
  for (int64_t y = 0; y < height; ++y) {
    const float* in = image + y * stride;
    int64_t* row = table + y * tableStride;
    // For row 0 this is the cleared border row, so the first row needs no case of its own.
    const int64_t* above = row - tableStride;
    uint64_t running = 0;
    for (int32_t x = 0; x < width; ++x) {
      running += uint64_t(Quantise(scale * in[x]));
      row[x] = int64_t(running + uint64_t(above[x]));
    }
  }
}

void GuidedImageFilter::ComputeSumAndSquareSumImage(const float* image, int64_t* sum, int64_t* squareSum,
                                                    float scale) const {
  for (int64_t y = 0; y < height; ++y) {
    const float* in = image + y * stride;
    int64_t* row = sum + y * tableStride;
    int64_t* squares = squareSum + y * tableStride;
    uint64_t running = 0, runningSquares = 0;
    for (int32_t x = 0; x < width; ++x) {
      const float v = in[x];
      running += uint64_t(Quantise(scale * v));
      // The square carries the scale once, not twice, so one reciprocal 1 / (n scale) serves both
      // statistics. A value 5 at scale 10 adds 50 and 250, which come back as 5 and 25.
      runningSquares += uint64_t(Quantise((v * scale) * v));
      row[x] = int64_t(running + uint64_t(row[x - tableStride]));
      squares[x] = int64_t(runningSquares + uint64_t(squares[x - tableStride]));
    }
  }
}

// ---- coefficients ----

namespace {

// With mean 10, variance 4 and epsilon 1 the slope is 0.8 and the offset 2, so a pixel of 12
// becomes 11.6, drawn a little towards the mean. A large variance brings the slope near 1 and
// keeps the pixel, a small one gives nearly the mean.
inline void Coefficients(float mean, float meanSquare, float epsilon, float* a, float* b) {
  float variance = meanSquare - mean * mean;
  // Rounding can push it below zero: a flat window of 0.16 at scale 10 is stored as 2 and 0, so
  // the mean is 0.2, the mean square 0 and the difference -0.04. Clamped, the slope is 0 and the
  // offset 0.2.
  if (variance < 0.0f) variance = 0.0f;
  const float slope = variance / (epsilon + variance);
  *a = slope;
  *b = (1.0f - slope) * mean;
}

}  // namespace

void GuidedImageFilter::ComputeCoefficientABHandleBoundaryRow(int32_t width, int32_t height, int32_t firstColumn,
                                                              int32_t endColumn, int32_t row, int32_t radius,
                                                              const int64_t* sum, const int64_t* squareSum,
                                                              int32_t tablePitch, float* rowA, float* rowB,
                                                              float scale, float epsilon) {
  // Row 1 of 10 with radius 2 gets rows 0 ... 3, four instead of five. The area below counts the
  // clipped rows and columns, so the mean stays a true mean at the edges.
  const int32_t top = std::max(row - radius, 0), bottom = std::min(row + radius, height - 1);
  for (int32_t x = firstColumn; x < endColumn; ++x) {
    const int32_t left = std::max(x - radius, 0), right = std::min(x + radius, width - 1);
    // One reciprocal for the window, formed as the centre rows form theirs:
    // a window the picture does not clip then gives the centre's bytes, so a
    // tile rendered with its margin matches the whole picture.
    const float n = float(int64_t(bottom - top + 1) * (right - left + 1));
    const float reciprocal = 1.0f / (n * scale);
    const float mean = float(WindowSum(sum, tablePitch, top, bottom, left, right)) * reciprocal;
    const float meanSquare = float(WindowSum(squareSum, tablePitch, top, bottom, left, right)) * reciprocal;
    Coefficients(mean, meanSquare, epsilon, rowA + x, rowB + x);
  }
}

void GuidedImageFilter::ComputeCoefficientABHandleCenterRows(const float* source, const int64_t* sum,
                                                             const int64_t* squareSum, int32_t radius,
                                                             float epsilon, float scale, int32_t firstRow,
                                                             int32_t endRow) {
  const float reciprocal = 1.0f / (FullWindowArea(radius) * scale);
  const int32_t leftEnd = LeftColumnsEnd(width, radius), rightFirst = RightColumnsFirst(width, radius);
  const int64_t pitch = tableStride;
  for (int32_t y = firstRow; y < endRow; ++y) {
    float* rowA = coefficientA + int64_t(y) * stride;
    float* rowB = coefficientB + int64_t(y) * stride;
    // The row just above the window and its last row. For y = 3 and radius 2 these are 0 and 5,
    // for the sum of rows 1 ... 5. The centre range keeps both inside the plane.
    const int64_t* above = sum + int64_t(y - radius - 1) * pitch;
    const int64_t* last = sum + int64_t(y + radius) * pitch;
    const int64_t* aboveSquares = squareSum + int64_t(y - radius - 1) * pitch;
    const int64_t* lastSquares = squareSum + int64_t(y + radius) * pitch;
    // Starts at radius + 1 so that l is at least 0. The columns left out on either side go to the
    // boundary kernel below.
    for (int32_t x = radius + 1; x < width - radius; ++x) {
      const int32_t l = x - radius - 1, r = x + radius;
      const int64_t s = int64_t(uint64_t(last[r]) + uint64_t(above[l]) - uint64_t(above[r]) - uint64_t(last[l]));
      const int64_t q = int64_t(uint64_t(lastSquares[r]) + uint64_t(aboveSquares[l]) - uint64_t(aboveSquares[r]) -
                                uint64_t(lastSquares[l]));
      Coefficients(float(s) * reciprocal, float(q) * reciprocal, epsilon, rowA + x, rowB + x);
    }
    ComputeCoefficientABHandleBoundaryRow(width, height, 0, leftEnd, y, radius, sum, squareSum, tableStride, rowA,
                                          rowB, scale, epsilon);
    ComputeCoefficientABHandleBoundaryRow(width, height, rightFirst, width, y, radius, sum, squareSum, tableStride,
                                          rowA, rowB, scale, epsilon);
  }
}

void GuidedImageFilter::ComputeCoefficientAB(const float* source, const int64_t* sum, const int64_t* squareSum,
                                             int32_t radius, float epsilon, float scale) {
  for (int32_t k = 0; k < threadCount; ++k) {
    ThreadParam& p = threadParams[k];
    // No destination is set, as this stage writes through the members coefficientA and
    // coefficientB.
    p.source = source;
    p.sum = sum;
    p.squareSum = squareSum;
    p.radius = radius;
    p.epsilon = epsilon;
    p.scale = scale;
  }
  RunStage(kStageCenterCoefficients);
  const Rows rows = RowsOf(height, radius);
  // These rows run on the calling thread. They and the centre rows must all be finished before the
  // caller sums the two planes.
  for (int32_t y = 0; y < rows.topEnd; ++y)
    ComputeCoefficientABHandleBoundaryRow(width, height, 0, width, y, radius, sum, squareSum, tableStride,
                                          coefficientA + int64_t(y) * stride, coefficientB + int64_t(y) * stride,
                                          scale, epsilon);
  for (int32_t y = rows.bottomFirst; y < height; ++y)
    ComputeCoefficientABHandleBoundaryRow(width, height, 0, width, y, radius, sum, squareSum, tableStride,
                                          coefficientA + int64_t(y) * stride, coefficientB + int64_t(y) * stride,
                                          scale, epsilon);
}

// ---- result ----

void GuidedImageFilter::ComputeResultHandleBoundaryRow(int32_t width, int32_t height, int32_t firstColumn,
                                                       int32_t endColumn, int32_t row, int32_t radius,
                                                       const int64_t* sumA, const int64_t* sumB, int32_t tablePitch,
                                                       float* destinationRow, const float* sourceRow, float scaleA,
                                                       float scaleB) {
  const int32_t top = std::max(row - radius, 0), bottom = std::min(row + radius, height - 1);
  for (int32_t x = firstColumn; x < endColumn; ++x) {
    const int32_t left = std::max(x - radius, 0), right = std::min(x + radius, width - 1);
    // One reciprocal, as the centre rows form theirs: an unclipped window of
    // a tile's margin gives the whole picture's bytes, with no seam.
    const float n = float(int64_t(bottom - top + 1) * (right - left + 1));
    const float a = float(WindowSum(sumA, tablePitch, top, bottom, left, right)) * (1.0f / (scaleA * n));
    const float b = float(WindowSum(sumB, tablePitch, top, bottom, left, right)) * (1.0f / (n * scaleB));
    // The row may still hold offsets from the earlier pass. They are already in the table, so
    // overwriting them in place loses nothing.
    destinationRow[x] = a * sourceRow[x] + b;
  }
}

void GuidedImageFilter::ComputeResultHandleCenterRows(const float* source, float* destination, int32_t radius,
                                                      const int64_t* sumA, const int64_t* sumB, float scaleA,
                                                      float scaleB, int32_t firstRow, int32_t endRow) const {
  const float area = FullWindowArea(radius);
  // The slopes were stored in steps of 1 / scaleA: nine slopes of 0.8 at 1000 sum to 7200, and
  // 7200 / 9000 gives 0.8 again.
  const float reciprocalA = 1.0f / (scaleA * area), reciprocalB = 1.0f / (area * scaleB);
  const int32_t leftEnd = LeftColumnsEnd(width, radius), rightFirst = RightColumnsFirst(width, radius);
  const int64_t pitch = tableStride;
  for (int32_t y = firstRow; y < endRow; ++y) {
    const float* in = source + int64_t(y) * stride;
    float* out = destination + int64_t(y) * stride;
    const int64_t* aboveA = sumA + int64_t(y - radius - 1) * pitch;
    const int64_t* lastA = sumA + int64_t(y + radius) * pitch;
    const int64_t* aboveB = sumB + int64_t(y - radius - 1) * pitch;
    const int64_t* lastB = sumB + int64_t(y + radius) * pitch;
    for (int32_t x = radius + 1; x < width - radius; ++x) {
      const int32_t l = x - radius - 1, r = x + radius;
      const int64_t a = int64_t(uint64_t(lastA[r]) + uint64_t(aboveA[l]) - uint64_t(aboveA[r]) - uint64_t(lastA[l]));
      const int64_t b = int64_t(uint64_t(lastB[r]) + uint64_t(aboveB[l]) - uint64_t(aboveB[r]) - uint64_t(lastB[l]));
      out[x] = float(a) * reciprocalA * in[x] + float(b) * reciprocalB;
    }
    ComputeResultHandleBoundaryRow(width, height, 0, leftEnd, y, radius, sumA, sumB, tableStride, out, in, scaleA,
                                   scaleB);
    ComputeResultHandleBoundaryRow(width, height, rightFirst, width, y, radius, sumA, sumB, tableStride, out, in,
                                   scaleA, scaleB);
  }
}

void GuidedImageFilter::ComputeResult(const float* source, float* destination, int32_t radius, const int64_t* sumA,
                                      const int64_t* sumB, float scaleA, float scaleB) {
  for (int32_t k = 0; k < threadCount; ++k) {
    ThreadParam& p = threadParams[k];
    // The records are filled again because the slope and offset tables now take the place of the
    // source ones.
    p.source = source;
    p.destination = destination;
    p.radius = radius;
    p.sumA = sumA;
    p.sumB = sumB;
    p.scaleA = scaleA;
    p.scaleB = scaleB;
  }
  RunStage(kStageCenterResult);
  RunStage(kStageBoundaryResult);
}

// ---- workers ----

void GuidedImageFilter::RunStage(Stage job) {
  // Set before the fork, since every share reads it without a lock. It keeps its value afterwards.
  stage = job;
  ForkJoinShares(threadShells.get(), threadCount, [this](int32_t k) { RunShare(threadParams[k]); });
}

void* GuidedImageFilter::MultiCore(void* param) {
  if (!param) return nullptr;
  const auto& p = *static_cast<const ThreadParam*>(param);
  p.owner->RunShare(p);
  return nullptr;
}

// Each worker derives the same ranges from the height and radius and takes only its own part, so
// no two write the same row.
void GuidedImageFilter::RunShare(const ThreadParam& p) {
  const int32_t n = threadCount, k = p.index;
  const Rows rows = RowsOf(height, p.radius);
  const int32_t centreRows = rows.centreEnd - rows.centreFirst;
  switch (stage) {
    case kStageCenterCoefficients:
      // ForWorkerRows takes a first row and a count, while the function it calls gets a first and
      // an end row.
      ForWorkerRows(k, n, rows.centreFirst, centreRows, [&](int32_t first, int32_t end) {
        ComputeCoefficientABHandleCenterRows(p.source, p.sum, p.squareSum, p.radius, p.epsilon, p.scale, first, end);
      });
      return;
    case kStageCenterResult:
      ForWorkerRows(k, n, rows.centreFirst, centreRows, [&](int32_t first, int32_t end) {
        ComputeResultHandleCenterRows(p.source, p.destination, p.radius, p.sumA, p.sumB, p.scaleA, p.scaleB, first,
                                      end);
      });
      return;
    case kStageBoundaryResult: {
      const auto boundaryRows = [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y)
          ComputeResultHandleBoundaryRow(width, height, 0, width, y, p.radius, p.sumA, p.sumB, tableStride,
                                         p.destination + int64_t(y) * stride, p.source + int64_t(y) * stride,
                                         p.scaleA, p.scaleB);
      };
      ForWorkerRows(k, n, 0, rows.topEnd, boundaryRows);
      // The count is 0 when the top range already covers the plane, as with height 2 and radius 5.
      // No join is needed between the two ranges, because both only read the tables and the
      // source.
      ForWorkerRows(k, n, rows.bottomFirst, height - rows.bottomFirst, boundaryRows);
      return;
    }
    case kStageNone:
      return;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
