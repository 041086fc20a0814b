/*
 * Builds a pyramid of float levels from a 16-bit plane, each half the size of the one before, and
 * collapses it back into a plane. ProcessFrame sets up the levels, fills the Gaussian ones upward
 * and, in the two-pyramid mode, keeps the difference between each level and the expansion of the
 * next. A restore runs the same expand-and-subtract step downward, with colour-distance filtering
 * on the way in the multi-reference form, and then releases the levels, so each build serves one
 * restore. Row work goes through Dispatch, whose workers read their arguments from the shared work
 * records and the current job.
 */
#include "photo/denoise/DenoisePyramid.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "photo/denoise/ShareCount.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/RoundUp16.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Rows floor(i rows / n) ... floor((i + 1) rows / n) - 1 of worker i.
int BandEdge(int i, int n, int rows) { return int(vxplatform::FloorEdge(i, rows, n)); }

// Even gathers lanes 0 and 2 of both vectors, Odd lanes 1 and 3: from 0 1 2 3 and 4 5 6 7 they
// give 0 2 4 6 and 1 3 5 7.
inline __m128 Even(__m128 lo, __m128 hi) { return _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)); }
inline __m128 Odd(__m128 lo, __m128 hi) { return _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)); }

// Any method not named here becomes cubic. The binomial one does not arrive, since both callers
// branch to their own filter passes first.
ResamplerAlgorithm ResizeAlgorithm(DenoisePyramidMethod method) {
  switch (method) {
    case PYRAMID_METHOD_BILINEAR:
      return RESIZE_BILINEAR;
    case PYRAMID_METHOD_LANCZOS:
      return RESIZE_LANCZOS;
    default:
      return RESIZE_CUBIC;
  }
}

}  // namespace

// Each work record gets its row share index and a pointer back to this object, through which the
// static worker entry finds its way to RunShare.
DenoisePyramid::DenoisePyramid() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &DenoisePyramid::DenoisePyramidMultiCore,
              [this](DenoisePyramidWorkRecord& record, int32_t i) {
                record.nIndex = i;
                record.pOwner = this;
              },
              m_pWorkRecords, m_pShells);
  m_nThreadNumber = count;
  // Has to follow the assignment of m_nThreadNumber, which is the upper bound of the clamp inside.
  SetUsedThreadNumber(count);
}

DenoisePyramid::~DenoisePyramid() {
  // The worker shells go first, before the levels their jobs read and write are freed.
  m_pShells.reset();
  Uninitialize();
}

// Kept here as well as in the filter: MultirefRestoreFrame reads the radius and the Laplacian
// switch from this copy.
void DenoisePyramid::SetDenoiseParameter(DenoiseParameter parameter) {
  m_parameter = parameter;
  m_filter.SetDenoiseParameter(parameter);
}

void DenoisePyramid::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  // Bounded by the number of shells made, so a suggested count that has grown since construction
  // cannot index past the array.
  const int32_t count = std::min(m_nThreadNumber, engutil::g_cpu_count.GetSuggestedThreadNumber());
  for (int32_t i = 0; i < count; ++i) m_pShells[i].SetThreadPool(pool);
  m_filter.SetThreadPool(pool);
  m_resizer.SetThreadPool(pool);
}

void DenoisePyramid::SetUsedThreadNumber(int32_t n) {
  // A dispatch posts the first used-number shells and records, and the
  // interleaved jobs step their rows by it: past the shells made it would
  // reach past both arrays, below 1 a job's row loop would not end.
  m_nUsedThreadNumber = std::clamp(n, 1, std::max(m_nThreadNumber, 1));
  m_filter.SetUsedThreadNumber(n);
  m_resizer.SetUsedThreadNumber(n);
}

// Read by MultirefRestoreFrame: the first value serves channel MULTIREF_U, the second any other
// channel.
void DenoisePyramid::SetChromaNoiseDeviation(float first, float second) {
  m_fFirstDeviation = first;
  m_fSecondDeviation = second;
}

// ---- levels ----

void DenoisePyramid::Uninitialize() {
  for (float* level : m_gaussian) engutil::g_memory_manager.AlignedFree(level);
  for (float* level : m_laplacian) engutil::g_memory_manager.AlignedFree(level);
  m_gaussian.clear();
  m_laplacian.clear();
  m_widths.clear();
  m_heights.clear();
  m_strides.clear();
  // With the level count at 0 the restores write nothing, and the Gaussian build returns at once.
  m_nLevels = 0;
}

// Drops the levels of any earlier build, then lays out and allocates the new ones without filling
// them. The stride counts samples of the 16-bit source, while the levels have strides of their
// own. A negative level count is taken as 0.
void DenoisePyramid::Initialize(int width, int height, int stride, int levels, DenoisePyramidMethod method,
                                PyramidMode mode) {
  Uninitialize();
  const int n = std::max(levels, 0);
  m_nWidth = width;
  m_nHeight = height;
  m_nSourceStride = stride;
  m_nMethod = method;
  // Any other mode value falls back to the Gaussian levels alone. m_laplacian then stays empty,
  // which is what the later steps test.
  m_nMode = mode == PYRAMID_GAUSSIAN_AND_LAPLACIAN ? mode : PYRAMID_GAUSSIAN_ONLY;
  m_widths.assign(size_t(n), 0);
  m_heights.assign(size_t(n), 0);
  m_strides.assign(size_t(n), 0);
  // Every slot is null before the first allocation, so if one throws midway, Uninitialize finds no
  // stray pointers.
  m_gaussian.assign(size_t(n), nullptr);
  if (m_nMode == PYRAMID_GAUSSIAN_AND_LAPLACIAN) m_laplacian.assign(size_t(n), nullptr);
  m_nLevels = n;
  for (int k = 0; k < n; ++k) {
    // Halving rounds up, so widths run 5, 3, 2, 1. Twice a level's size therefore covers the level
    // below, which the expansion relies on.
    m_widths[k] = k ? (m_widths[k - 1] + 1) / 2 : width;
    m_heights[k] = k ? (m_heights[k - 1] + 1) / 2 : height;
    m_strides[k] = RoundUp16OrZero(m_widths[k]);
    // Counted in 64 bits, with a negative height taken as 0 rather than as a huge unsigned number.
    const uint64_t bytes = uint64_t(m_strides[k]) * uint64_t(std::max(m_heights[k], 0)) * sizeof(float);
    m_gaussian[k] = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
    if (!m_laplacian.empty()) m_laplacian[k] = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
  }
  m_nFirstStride = n ? m_strides[0] : 0;
}

void DenoisePyramid::TakeTemporaries() {
  FreeTemporaries();
  const uint64_t rows = uint64_t(std::max(m_nHeight, 0));
  // Sized once for the largest pass, the halving of level 0, which needs its rows plus two border
  // rows on each side. For 1080 rows that is 1084; expanding 540 rows back to 1080 takes only 542.
  // Smaller levels fit in the same block.
  m_pTemporary = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc((rows + 4) * m_nFirstStride * sizeof(float), 32));
  // Only the resizer methods need a whole expanded level in between; the binomial pass subtracts
  // while it expands.
  if (m_nMethod != PYRAMID_METHOD_BINOMIAL)
    m_pExpansion = static_cast<float*>(
        engutil::g_memory_manager.AlignedMalloc((rows + rows % 2) * m_nFirstStride * sizeof(float), 32));
}

void DenoisePyramid::FreeTemporaries() {
  engutil::g_memory_manager.AlignedFree(m_pTemporary);
  engutil::g_memory_manager.AlignedFree(m_pExpansion);
  m_pTemporary = m_pExpansion = nullptr;
}

namespace {
// The temporaries of one build or collapse, freed when it ends either way.
struct TemporaryScope {
  explicit TemporaryScope(const std::function<void()>& free) : release(free) {}
  ~TemporaryScope() { release(); }
  std::function<void()> release;
};
}  // namespace

void DenoisePyramid::ProcessFrame(const int16_t* source, int width, int height, int stride, int levels,
                                  DenoisePyramidMethod method, PyramidMode mode, float scale) {
  Initialize(width, height, stride, levels, method, mode);
  ConstructGaussianPyramid(source, scale);
  ConstructLaplacianPyramid();
}

void DenoisePyramid::ConstructGaussianPyramid(const int16_t* source, float scale) {
  if (m_nLevels < 1) return;
  // The source and scale go to every record that the dispatch may use, as each worker reads only
  // its own.
  for (int i = 0; i < m_nUsedThreadNumber; ++i) {
    m_pWorkRecords[i].pSource16 = source;
    m_pWorkRecords[i].fScale = scale;
  }
  Dispatch(kJobFirstLevel);
  if (!KnownMethod()) {
    // Nothing above level 0 is computed: the levels hold zeros.
    for (int k = 1; k < m_nLevels; ++k)
      std::memset(m_gaussian[k], 0, size_t(m_strides[k]) * size_t(std::max(m_heights[k], 0)) * sizeof(float));
    return;
  }
  if (m_nLevels < 2) return;
  TakeTemporaries();
  TemporaryScope scope([this] { FreeTemporaries(); });
  // Strictly upward: each halving reads the level that the one before it has just written.
  for (int k = 1; k < m_nLevels; ++k) HalveLevel(k - 1);
}

void DenoisePyramid::ConstructLaplacianPyramid() {
  // Empty in the Gaussian-only mode, where there are no differences to keep.
  if (m_laplacian.empty()) return;
  if (!KnownMethod() || m_nLevels < 2) {
    for (int k = 0; k < m_nLevels; ++k)
      std::memset(m_laplacian[k], 0, size_t(m_strides[k]) * size_t(std::max(m_heights[k], 0)) * sizeof(float));
    return;
  }
  TakeTemporaries();
  TemporaryScope scope([this] { FreeTemporaries(); });
  // Stores the expansion of level k + 1 minus level k, the reverse of the usual sign. With a
  // sample of 100 whose expansion is 90, the entry is -10. The top level has nothing above it, so
  // its Laplacian plane is not filled here.
  for (int k = 0; k + 1 < m_nLevels; ++k) ExpandAndSubtract(k, m_gaussian[k], m_strides[k], m_laplacian[k], m_strides[k]);
}

void DenoisePyramid::CopyToPyramidFirstLevel(const int16_t* source, float scale, int firstRow, int rowStep) {
  const int step = std::max(rowStep, 1);
  float* level = m_gaussian[0];
  // Workers take interleaved rows: with a step of 4, worker 1 fills rows 1, 5, 9 and so on.
  // Samples between the width and the stride are left unwritten.
  for (int y = firstRow; y < m_nHeight; y += step) {
    const int16_t* in = source + int64_t(y) * m_nSourceStride;
    float* out = level + int64_t(y) * m_nFirstStride;
    if (scale == 1.0f)
      for (int x = 0; x < m_nWidth; ++x) out[x] = float(in[x]);
    else
      for (int x = 0; x < m_nWidth; ++x) out[x] = float(in[x]) * scale;
  }
}

void DenoisePyramid::HalveLevel(int k) {
  if (m_nMethod == PYRAMID_METHOD_BINOMIAL)
    ComputePyramidDown(m_gaussian[k], m_widths[k], m_heights[k], m_strides[k], m_gaussian[k + 1], m_widths[k + 1],
                       m_heights[k + 1], m_strides[k + 1], m_pTemporary);
  else
    ResizeImage(m_gaussian[k], m_widths[k], m_heights[k], m_strides[k], m_gaussian[k + 1], m_widths[k + 1],
                m_heights[k + 1], m_strides[k + 1], ResizeAlgorithm(m_nMethod));
}

// Writes the expansion of level k + 1 minus the subtrahend, at the size of level k. One step
// serves both directions: given the Gaussian level it yields the Laplacian, and given the
// Laplacian it yields the Gaussian level back. Continuing the example above, 90 - (-10) = 100.
void DenoisePyramid::ExpandAndSubtract(int k, const float* subtrahend, int subtrahendStride, float* result,
                                       int resultStride) {
  if (m_nMethod == PYRAMID_METHOD_BINOMIAL) {
    ComputePyramidUpAndSub(m_gaussian[k + 1], m_widths[k + 1], m_heights[k + 1], m_strides[k + 1], result,
                           m_widths[k], m_heights[k], resultStride, subtrahend, subtrahendStride, m_pTemporary);
    return;
  }
  // The expansion steps by the level 0 stride at every level, which is wide enough for all of
  // them.
  ResizeImage(m_gaussian[k + 1], m_widths[k + 1], m_heights[k + 1], m_strides[k + 1], m_pExpansion, m_widths[k],
              m_heights[k], m_nFirstStride, ResizeAlgorithm(m_nMethod));
  SubtractImage(subtrahend, subtrahendStride, m_pExpansion, m_nFirstStride, result, resultStride, m_widths[k],
                m_heights[k]);
}

// ---- halving ----

void DenoisePyramid::SetPassFields(const float* source, int width, int height, int stride, float* destination,
                                   int destinationWidth, int destinationHeight, int destinationStride,
                                   float* temporary) {
  // Filled for the whole used number of workers; Dispatch may run fewer shares but reads only
  // these records.
  for (int i = 0; i < m_nUsedThreadNumber; ++i) {
    DenoisePyramidWorkRecord& r = m_pWorkRecords[i];
    r.pSource = source;
    r.nSourceWidth = width;
    r.nSourceHeight = height;
    r.nSourceStride = stride;
    r.pC = destination;
    r.nDestinationWidth = destinationWidth;
    r.nHeight = destinationHeight;
    r.nDestinationStride = destinationStride;
    r.pTemporary = temporary;
    // The horizontal pass already produces rows of the destination width, so the temporary steps
    // by the destination stride.
    r.nTemporaryStride = destinationStride;
  }
}

// One row filtered with weights 1 4 6 4 1 over 16 and kept at every second sample: output j is
// centred on a[2j]. The weights add up to 1, so a flat row keeps its value. Indices past either
// end repeat the edge sample.
void DenoisePyramid::ComputePyramidDownHorizontalRow(const float* a, int w, float* out, int count) {
  const auto at = [&](int i) { return a[std::clamp(i, 0, w - 1)]; };
  const auto one = [&](int j) {
    return (0.0625f * (at(2 * j - 2) + at(2 * j + 2)) + 0.25f * (at(2 * j - 1) + at(2 * j + 1))) + 0.375f * at(2 * j);
  };
  int j = 0;
  // Only output 0 reaches left of the row. Done alone, it keeps the vector load at p - 2 inside
  // the row.
  for (; j < count && 2 * j - 2 < 0; ++j) out[j] = one(j);
  const __m128 q = _mm_set1_ps(0.0625f), h = _mm_set1_ps(0.25f), c = _mm_set1_ps(0.375f);
  // Four outputs read a[2j - 2] ... a[2j + 9].
  for (; j + 4 <= count && 2 * j + 9 <= w - 1; j += 4) {
    const float* p = a + 2 * j;
    const __m128 l0 = _mm_loadu_ps(p - 2), l1 = _mm_loadu_ps(p + 2);
    const __m128 m0 = _mm_loadu_ps(p), m1 = _mm_loadu_ps(p + 4);
    const __m128 r0 = _mm_loadu_ps(p + 2), r1 = _mm_loadu_ps(p + 6);
    const __m128 left = Even(l0, l1), leftOdd = Odd(l0, l1), centre = Even(m0, m1), rightOdd = Odd(m0, m1),
                 right = Even(r0, r1);
    const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(q, _mm_add_ps(left, right)),
                                           _mm_mul_ps(h, _mm_add_ps(leftOdd, rightOdd))),
                                _mm_mul_ps(c, centre));
    _mm_storeu_ps(out + j, v);
  }
  // The outputs whose reads would pass the end of the row, and any remainder below four, go
  // through the clamped form. Its additions are grouped as in the vector form.
  for (; j < count; ++j) out[j] = one(j);
}

// The same five weights down the columns. rows points at the topmost of five consecutive temporary
// rows, with the centre two rows further on.
void DenoisePyramid::ComputePyramidDownVerticalRow(const float* rows, int ts, float* out, int count) {
  const float *t0 = rows, *t1 = rows + ts, *t2 = rows + 2 * int64_t(ts), *t3 = rows + 3 * int64_t(ts),
              *t4 = rows + 4 * int64_t(ts);
  for (int x = 0; x < count; ++x)
    out[x] = (0.0625f * (t0[x] + t4[x]) + 0.25f * (t1[x] + t3[x])) + 0.375f * t2[x];
}

void DenoisePyramid::ComputePyramidDown(const float* source, int width, int height, int stride, float* destination,
                                        int destinationWidth, int destinationHeight, int destinationStride,
                                        float* temporary) {
  if (width <= 0 || height <= 0 || destinationWidth <= 0 || destinationHeight <= 0) return;
  SetPassFields(source, width, height, stride, destination, destinationWidth, destinationHeight, destinationStride,
                temporary);
  // The horizontal pass must be complete, and the border rows copied from its results, before the
  // vertical pass starts, because that pass reads rows produced by other workers.
  Dispatch(kJobDownHorizontal);
  // Source row r sits at temporary row r + 2; two replicated rows each side.
  const size_t bytes = size_t(destinationWidth) * sizeof(float);
  const auto row = [&](int64_t r) { return temporary + r * destinationStride; };
  // Repeating the first and last filtered rows does vertically what the index clamp does
  // horizontally, so the vertical pass needs no edge tests.
  std::memcpy(row(0), row(2), bytes);
  std::memcpy(row(1), row(2), bytes);
  std::memcpy(row(height + 2), row(height + 1), bytes);
  std::memcpy(row(height + 3), row(height + 1), bytes);
  Dispatch(kJobDownVertical);
}

// ---- expansion ----

void DenoisePyramid::ComputePyramidUpAndSubHorizontalRow(const float* b, int w, float* out, int count) {
  const auto at = [&](int i) { return b[std::clamp(i, 0, w - 1)]; };
  const auto one = [&](int x) {
    // Even outputs sit on a source sample and take weights 1 6 1 over 8; odd ones are the mean of
    // two neighbours. From 10, 20, 30, output 2 is 15 + 5 = 20, output 3 is 25, and output 0, with
    // its left edge repeated, is 11.25.
    const int j = x / 2;
    return x % 2 ? 0.5f * (at(j) + at(j + 1)) : 0.75f * at(j) + 0.125f * (at(j - 1) + at(j + 1));
  };
  int x = 0;
  // The first two outputs belong to b[0], whose left neighbour does not exist. Starting at 2 also
  // keeps x even, so x / 2 is exact and the even and odd lanes interleave correctly.
  for (; x < count && x < 2; ++x) out[x] = one(x);
  const __m128 t = _mm_set1_ps(0.75f), e = _mm_set1_ps(0.125f), h = _mm_set1_ps(0.5f);
  // Eight outputs from b[j - 1] ... b[j + 4].
  for (; x + 8 <= count && x / 2 + 4 <= w - 1; x += 8) {
    const float* p = b + x / 2;
    const __m128 left = _mm_loadu_ps(p - 1), centre = _mm_loadu_ps(p), right = _mm_loadu_ps(p + 1);
    const __m128 even = _mm_add_ps(_mm_mul_ps(t, centre), _mm_mul_ps(e, _mm_add_ps(left, right)));
    const __m128 odd = _mm_mul_ps(h, _mm_add_ps(centre, right));
    // Interleaves the two halves back into output order: even 0, odd 0, even 1, odd 1, then the
    // other four.
    _mm_storeu_ps(out + x, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(out + x + 4, _mm_unpackhi_ps(even, odd));
  }
  for (; x < count; ++x) out[x] = one(x);
}

void DenoisePyramid::ComputePyramidUpAndSubVerticalRow(const float* rows, int ts, float* first, float* second,
                                                       const float* firstSubtrahend, const float* secondSubtrahend,
                                                       int count) {
  // u1 is the source row that both outputs belong to, u0 and u2 its neighbours above and below.
  const float *u0 = rows, *u1 = rows + ts, *u2 = rows + 2 * int64_t(ts);
  for (int x = 0; x < count; ++x) first[x] = (0.75f * u1[x] + 0.125f * (u0[x] + u2[x])) - firstSubtrahend[x];
  // Null when the destination height is odd and the last source row yields a single output row.
  if (second)
    for (int x = 0; x < count; ++x) second[x] = 0.5f * (u1[x] + u2[x]) - secondSubtrahend[x];
}

void DenoisePyramid::ComputePyramidUpAndSub(const float* source, int width, int height, int stride,
                                            float* destination, int destinationWidth, int destinationHeight,
                                            int destinationStride, const float* subtrahend, int subtrahendStride,
                                            float* temporary) {
  if (width <= 0 || height <= 0 || destinationWidth <= 0 || destinationHeight <= 0) return;
  SetPassFields(source, width, height, stride, destination, destinationWidth, destinationHeight, destinationStride,
                temporary);
  for (int i = 0; i < m_nUsedThreadNumber; ++i) {
    m_pWorkRecords[i].pSubtrahend = subtrahend;
    m_pWorkRecords[i].nSubtrahendStride = subtrahendStride;
  }
  Dispatch(kJobUpHorizontal);
  // Source row r sits at temporary row r + 1; one replicated row each side.
  const size_t bytes = size_t(destinationWidth) * sizeof(float);
  const auto row = [&](int64_t r) { return temporary + r * destinationStride; };
  // Runs between the two passes, since it copies filtered rows; the vertical pass reads one row
  // above and one below each source row.
  std::memcpy(row(0), row(1), bytes);
  std::memcpy(row(height + 1), row(height), bytes);
  Dispatch(kJobUpVerticalAndSub);
}

// ---- resizing and subtraction ----

void DenoisePyramid::ResizeImage(const float* source, int width, int height, int stride, float* destination,
                                 int destinationWidth, int destinationHeight, int destinationStride,
                                 ResamplerAlgorithm algorithm) {
  m_resizer.Initialize(width, height, stride, destinationWidth, destinationHeight, destinationStride);
  // Small pictures get fewer shares. The larger of the two sizes decides, so expanding counts its
  // output and halving its input.
  m_resizer.SetUsedThreadNumber(
      SharesFor(std::max(int64_t(width) * height, int64_t(destinationWidth) * destinationHeight), m_nUsedThreadNumber));
  if (m_resizer.Resize(source, destination, algorithm, 1)) return;
  // The pool refused a slice, whose rows were not written: again on the
  // resizer's private workers.
  m_resizer.SetThreadPool(nullptr);
  const bool done = m_resizer.Resize(source, destination, algorithm, 1);
  m_resizer.SetThreadPool(m_pThreadPool);
  // A second refusal becomes an exception, so no caller goes on with a partly written level.
  if (!done) throw std::bad_alloc();
}

void DenoisePyramid::SubtractImageRow(const float* A, const float* B, float* C, int width) {
  // The minuend is B, the second argument: ExpandAndSubtract passes the expansion there and the
  // subtrahend as A.
  for (int x = 0; x < width; ++x) C[x] = B[x] - A[x];
}

void DenoisePyramid::SubtractImage(const float* A, int strideA, const float* B, int strideB, float* C, int strideC,
                                   int width, int height) {
  for (int i = 0; i < m_nUsedThreadNumber; ++i) {
    DenoisePyramidWorkRecord& r = m_pWorkRecords[i];
    r.pA = A;
    r.pB = B;
    r.pC = C;
    r.nStrideA = strideA;
    r.nStrideB = strideB;
    r.nDestinationStride = strideC;
    r.nWidth = width;
    r.nHeight = height;
  }
  Dispatch(kJobSubtract);
}

// ---- workers ----

void DenoisePyramid::Dispatch(Job job) {
  // Set before any worker starts, as RunShare picks its work from this member and not from the
  // record.
  m_nJob = job;
  // The records of a job all carry its sizes; the first level's job fills
  // level 0.
  const DenoisePyramidWorkRecord& r = m_pWorkRecords[0];
  const int64_t samples = job == kJobFirstLevel && m_nLevels > 0
                              ? int64_t(m_widths[0]) * m_heights[0]
                              : std::max(int64_t(r.nWidth) * r.nHeight, int64_t(r.nSourceWidth) * r.nSourceHeight);
  // RunShares and RunShare both read m_nUsedThreadNumber, so the shares started and the row
  // partition agree. If they differed, rows would be skipped or done twice.
  const ShareCountScope shares(m_nUsedThreadNumber, SharesFor(samples, m_nUsedThreadNumber));
  RunShares(m_pShells.get(), m_nUsedThreadNumber, [this](int32_t i) { RunShare(m_pWorkRecords[i]); });
}

void* DenoisePyramid::DenoisePyramidMultiCore(void* record) {
  if (!record) return nullptr;
  const auto& r = *static_cast<const DenoisePyramidWorkRecord*>(record);
  r.pOwner->RunShare(r);
  return nullptr;
}

// Does the rows of one share. Some jobs step through interleaved rows, others take contiguous
// bands; either way each row belongs to one share, so the workers write without locks.
void DenoisePyramid::RunShare(const DenoisePyramidWorkRecord& r) {
  const int u = m_nUsedThreadNumber, i = r.nIndex;
  switch (m_nJob) {
    case kJobSubtract:
      for (int y = i; y < r.nHeight; y += u)
        SubtractImageRow(r.pA + int64_t(y) * r.nStrideA, r.pB + int64_t(y) * r.nStrideB,
                         r.pC + int64_t(y) * r.nDestinationStride, r.nWidth);
      return;
    case kJobUpHorizontal:
      for (int y = i; y < r.nSourceHeight; y += u)
        ComputePyramidUpAndSubHorizontalRow(r.pSource + int64_t(y) * r.nSourceStride, r.nSourceWidth,
                                            r.pTemporary + int64_t(y + 1) * r.nTemporaryStride, r.nDestinationWidth);
      return;
    case kJobUpVerticalAndSub:
      // Banded over source rows, each giving destination rows 2y and 2y + 1. With 3 source rows
      // and 5 destination rows, y = 2 writes row 4 alone. Temporary row y holds source row y - 1,
      // the upper neighbour.
      for (int y = BandEdge(i, u, r.nSourceHeight); y < BandEdge(i + 1, u, r.nSourceHeight); ++y) {
        const int64_t top = int64_t(2 * y), bottom = top + 1;
        const bool second = bottom < r.nHeight;
        if (top >= r.nHeight) break;
        ComputePyramidUpAndSubVerticalRow(
            r.pTemporary + int64_t(y) * r.nTemporaryStride, r.nTemporaryStride, r.pC + top * r.nDestinationStride,
            second ? r.pC + bottom * r.nDestinationStride : nullptr, r.pSubtrahend + top * r.nSubtrahendStride,
            second ? r.pSubtrahend + bottom * r.nSubtrahendStride : nullptr, r.nDestinationWidth);
      }
      return;
    case kJobFirstLevel:
      CopyToPyramidFirstLevel(r.pSource16, r.fScale, i, u);
      return;
    case kJobDownHorizontal:
      // Ten rows over four workers split into 0-1, 2-4, 5-6 and 7-9. Results land two rows down,
      // leaving room for the upper border.
      for (int y = BandEdge(i, u, r.nSourceHeight); y < BandEdge(i + 1, u, r.nSourceHeight); ++y)
        ComputePyramidDownHorizontalRow(r.pSource + int64_t(y) * r.nSourceStride, r.nSourceWidth,
                                        r.pTemporary + int64_t(y + 2) * r.nTemporaryStride, r.nDestinationWidth);
      return;
    case kJobDownVertical:
      // Temporary row 2y holds source row 2y - 2, so destination row 3 blends source rows 4 to 8
      // around its centre, row 6.
      for (int y = BandEdge(i, u, r.nHeight); y < BandEdge(i + 1, u, r.nHeight); ++y)
        ComputePyramidDownVerticalRow(r.pTemporary + int64_t(2 * y) * r.nTemporaryStride, r.nTemporaryStride,
                                      r.pC + int64_t(y) * r.nDestinationStride, r.nDestinationWidth);
      return;
  }
}

// ---- collapses ----

void DenoisePyramid::WriteShort(int16_t* output, int width, int height, int stride, float scale) const {
  const float* level = m_gaussian[0];
  const __m128 s = _mm_set1_ps(scale), lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  // Clamped before the conversion (a NaN takes the floor), which rounds in
  // the default mode: to nearest, halves to even.
  const auto convert = [&](__m128 v) { return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(v, s), lo), hi)); };
  for (int64_t y = 0; y < height; ++y) {
    const float* in = level + y * m_nFirstStride;
    int16_t* out = output + y * stride;
    int x = 0;
    // Without the clamp, a value such as 3e9 would convert to the smallest int32 and pack to
    // -32768 instead of 32767.
    for (; x + 8 <= width; x += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       _mm_packs_epi32(convert(_mm_loadu_ps(in + x)), convert(_mm_loadu_ps(in + x + 4))));
    // The tail uses the same conversion, so a sample's result does not depend on its column.
    for (; x < width; ++x) out[x] = int16_t(_mm_cvtsi128_si32(convert(_mm_set_ss(in[x]))));
  }
}

void DenoisePyramid::RestoreFrame(int16_t* output, int width, int height, int stride, float scale) {
  if (m_nLevels >= 1) {
    if (KnownMethod() && !m_laplacian.empty() && m_nLevels > 1) {
      TakeTemporaries();
      TemporaryScope scope([this] { FreeTemporaries(); });
      // Downward from the top: each step overwrites Gaussian level k - 1 with its restored form,
      // which the next step expands. With no Laplacian or a single level, level 0 is written as it
      // stands.
      for (int k = m_nLevels - 1; k >= 1; --k)
        ExpandAndSubtract(k - 1, m_laplacian[k - 1], m_strides[k - 1], m_gaussian[k - 1], m_strides[k - 1]);
    }
    WriteShort(output, width, height, stride, scale);
  }
  // The restore uses the pyramid up, even when there was nothing to write; another one needs a new
  // build.
  Uninitialize();
}

// The float form neither scales nor clamps, and takes its size from the build rather than from the
// unnamed arguments.
void DenoisePyramid::RestoreFrame(float* output, int, int, int stride) {
  if (m_nLevels >= 1) {
    if (KnownMethod() && !m_laplacian.empty() && m_nLevels > 1) {
      TakeTemporaries();
      TemporaryScope scope([this] { FreeTemporaries(); });
      // Stops above level 0, whose result goes straight into the caller's plane below. With two
      // levels this loop does not run.
      for (int k = m_nLevels - 1; k >= 2; --k)
        ExpandAndSubtract(k - 1, m_laplacian[k - 1], m_strides[k - 1], m_gaussian[k - 1], m_strides[k - 1]);
      ExpandAndSubtract(0, m_laplacian[0], m_strides[0], output, stride);
    } else {
      for (int64_t y = 0; y < m_nHeight; ++y)
        std::memcpy(output + y * stride, m_gaussian[0] + y * m_nFirstStride, size_t(m_nWidth) * sizeof(float));
    }
  }
  Uninitialize();
}

// Collapses like RestoreFrame, but filters each level from the top down to 1 before expanding it.
// The three reference pyramids must still hold their levels, and as many as this one; the filter
// gets a single size and stride, so theirs must match.
void DenoisePyramid::MultirefRestoreFrame(int16_t* output, int width, int height, int stride, float strength,
                                          DenoisePyramid* const* pyramids, MultiRefIdentifier channel, float scale) {
  if (m_nLevels >= 1) {
    const bool collapse = KnownMethod() && !m_laplacian.empty() && m_nLevels > 1;
    if (collapse) {
      TakeTemporaries();
      TemporaryScope scope([this] { FreeTemporaries(); });
      const float dev = channel == MULTIREF_U ? m_fFirstDeviation : m_fSecondDeviation;
      // The divisor per level falls from 2 to 1.5 as the deviation rises from 3 to 3.5, so a
      // noisier channel keeps more strength at coarse levels. At strength 80 and t = 2, levels 1,
      // 2 and 3 get 40, 20 and 10.
      const float t = 2.0f - std::clamp(dev - 3.0f, 0.0f, 0.5f);
      const DenoiseInternalParameter& p = m_parameter.internalParameter;
      for (int g = m_nLevels - 1; g >= 1; --g) {
        const float* refs[3] = {pyramids[0]->GetGaussianPyramid(g), pyramids[1]->GetGaussianPyramid(g),
                                pyramids[2]->GetGaussianPyramid(g)};
        const int radius = g == 1 ? 1 : p.nMultirefRadius;
        // Filters the level in place, after the finer detail of the levels above has been restored
        // into it and before it is expanded.
        m_filter.GetDenoisedImageByColorDistance(m_gaussian[g], refs, m_widths[g], m_heights[g], m_strides[g], g,
                                                 1.0f, channel, strength / std::pow(t, float(g)), radius, true);
        if (p.bAdjustLaplacian && g == 1) {
          const float* base[3] = {pyramids[0]->GetGaussianPyramid(0), pyramids[1]->GetGaussianPyramid(0),
                                  pyramids[2]->GetGaussianPyramid(0)};
          // Has to precede the last expansion, which consumes Laplacian level 0. It gets the
          // undivided strength, and level 0 has no colour-distance pass of its own.
          m_filter.AdjustLaplacian(m_laplacian[0], base, m_widths[0], m_heights[0], m_strides[0], strength);
        }
        ExpandAndSubtract(g - 1, m_laplacian[g - 1], m_strides[g - 1], m_gaussian[g - 1], m_strides[g - 1]);
      }
    }
    WriteShort(output, width, height, stride, scale);
  }
  Uninitialize();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
