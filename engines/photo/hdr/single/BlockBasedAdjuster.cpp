/*
 * Adjusts local contrast in a lightness plane of 0 to 100. SetSource lays a grid of blocks over
 * the whole picture and gives each block a tone curve, built from a clipped histogram of the area
 * around it; Process then maps every pixel of a tile through a weighted mix of the curves of its
 * own and the adjoining blocks. SetSource has to come first, since without a grid Process just
 * copies. Both hand block rows to workers through the shared stage and threadParams members, and
 * Process also rewrites the offset tables, so calls on one object must not overlap.
 */
#include "photo/hdr/single/BlockBasedAdjuster.h"

#include <xmmintrin.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engutil/core/RecordChecks.h"
#include "engutil/host/CpuCount.h"
#include "photo/hdr/single/HdrWorkers.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Lightness kept to 0..100 (NaN as 0) before it picks a bin, so that no
// value indexes past the 2048 bins.
inline __m128 BinRange(__m128 lightness) {
  // The operand order matters: _mm_max_ps returns its second operand when one is NaN, which is
  // what turns NaN into 0.
  return _mm_min_ps(_mm_max_ps(lightness, _mm_setzero_ps()), _mm_set1_ps(100.0f));
}
// Its bin, rounded to nearest, halves to even (the processor's default mode).
inline __m128i Bins(__m128 lightness) {
  return _mm_cvtps_epi32(_mm_mul_ps(BinRange(lightness), _mm_set1_ps(BlockBasedAdjuster::kBinScale)));
}
// Goes through the same clamp and rounding as Bins, so a pixel gets the same bin whether it falls
// in a group of four or in the remainder of a row.
inline int32_t Bin(float lightness) {
  return _mm_cvtss_si32(_mm_mul_ss(BinRange(_mm_set_ss(lightness)), _mm_set_ss(BlockBasedAdjuster::kBinScale)));
}

// posix_memalign reports failure by its return value, which becomes an exception here. The memory
// has to be released with std::free.
inline float* AlignedArray(size_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, 32, bytes) != 0 || !p) throw std::bad_alloc();
  return static_cast<float*>(p);
}

// v above 100 becomes 100, otherwise max(0, v).
inline float ClampToPercent(float v) { return v > 100.0f ? 100.0f : (v > 0.0f ? v : 0.0f); }
// NaN fails the comparison and is then replaced by the zero in the second operand of _mm_max_ps.
// The scalar form also gives 0 for NaN, so 0/0 from a weight sum of zero ends as 0 in both.
inline __m128 ClampToPercent(__m128 v) {
  const __m128 hundred = _mm_set1_ps(100.0f);
  const __m128 above = _mm_cmpgt_ps(v, hundred);
  v = _mm_or_ps(_mm_and_ps(above, hundred), _mm_andnot_ps(above, v));
  return _mm_max_ps(v, _mm_setzero_ps());
}

}  // namespace

// ---- LocalBlock ----

LocalBlock::LocalBlock() {
  histogram = AlignedArray(kBins * sizeof(float));
  // The destructor does not run for an object whose constructor throws, so the first array has to
  // be freed here.
  try {
    curve = AlignedArray(kBins * sizeof(float));
  } catch (...) {
    std::free(histogram);
    histogram = nullptr;
    throw;
  }
}

LocalBlock::~LocalBlock() {
  std::free(histogram);
  std::free(curve);
}

// ---- the neighbour rules ----

// The curves a rule mixes: `terms` weight slots (each with the block-index
// step to its block), summed in order; then either divided by 1 minus the
// `missing` slots' weights (subtracted in order), or, for a corner, by the
// sum of the terms' weights.
struct BlockBasedAdjuster::Neighbours {
  // Slots number the 3 x 3 neighbourhood row by row: 0 is above left, 4 the block itself, 8 below
  // right. Entry t of slots and entry t of offsets belong together.
  int32_t termCount = 0;
  int32_t slots[9] = {};
  int32_t offsets[9] = {};
  int32_t missingCount = 0;
  int32_t missing[9] = {};
  bool corner = false;
};

namespace {

// The rules' slots: the terms summed, then the slots whose weights are
// subtracted from 1, in the order the sums are formed.
constexpr int32_t kInnerTerms[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// Blocks in the first column have no left neighbours, which are slots 0, 3 and 6. The inner rule
// divides by nothing, so a cell's nine weights are taken to sum to 1; 1 minus the missing ones is
// then the sum of those present.
constexpr int32_t kFirstColumnTerms[6] = {1, 2, 4, 5, 7, 8}, kFirstColumnMissing[3] = {3, 6, 0};
constexpr int32_t kLastColumnTerms[6] = {0, 1, 3, 4, 6, 7}, kLastColumnMissing[3] = {2, 5, 8};
constexpr int32_t kSingleColumnTerms[3] = {1, 4, 7}, kSingleColumnMissing[6] = {2, 3, 5, 6, 8, 0};
constexpr int32_t kFirstRowTerms[6] = {3, 4, 5, 6, 7, 8}, kFirstRowMissing[3] = {1, 2, 0};
constexpr int32_t kLastRowTerms[6] = {0, 1, 2, 3, 4, 5}, kLastRowMissing[3] = {6, 7, 8};
constexpr int32_t kSingleRowTerms[3] = {3, 4, 5}, kSingleRowMissing[6] = {1, 2, 6, 7, 8, 0};

// The value of one pixel by a rule with NT terms and NM missing slots
// (NM = 0: a plain sum), or a corner's weighted mean.
template <int NT, int NM, bool Corner>
inline float MixOne(const float* cell, const float* const* curves, const int32_t* slots, const int32_t* missing,
                    int32_t bin) {
  // curves is indexed by term and cell by slot. The terms are added in the same order as in
  // MixFour, because the rounding of a float sum depends on its order.
  float v = cell[slots[0]] * curves[0][bin];
  for (int t = 1; t < NT; ++t) v += cell[slots[t]] * curves[t][bin];
  if constexpr (Corner) {
    float w = cell[slots[0]];
    for (int t = 1; t < NT; ++t) w += cell[slots[t]];
    v /= w;
  } else if constexpr (NM > 0) {
    float d = 1.0f;
    for (int m = 0; m < NM; ++m) d -= cell[missing[m]];
    v /= d;
  }
  return ClampToPercent(v);
}

template <int NT, int NM, bool Corner>
inline __m128 MixFour(const float* const cells[4], const float* const* curves, const int32_t* slots,
                      const int32_t* missing, const int32_t bins[4]) {
  // The nine weights of the four cells, a vector a slot.
  __m128 w[9];
  // After the transposes w[s] holds the weight of slot s for the four pixels. The ninth weight is
  // gathered one by one, since a load of four from there would run past the cell.
  w[0] = _mm_loadu_ps(cells[0]), w[1] = _mm_loadu_ps(cells[1]), w[2] = _mm_loadu_ps(cells[2]),
  w[3] = _mm_loadu_ps(cells[3]);
  _MM_TRANSPOSE4_PS(w[0], w[1], w[2], w[3]);
  w[4] = _mm_loadu_ps(cells[0] + 4), w[5] = _mm_loadu_ps(cells[1] + 4), w[6] = _mm_loadu_ps(cells[2] + 4),
  w[7] = _mm_loadu_ps(cells[3] + 4);
  _MM_TRANSPOSE4_PS(w[4], w[5], w[6], w[7]);
  w[8] = _mm_setr_ps(cells[0][8], cells[1][8], cells[2][8], cells[3][8]);
  auto weight = [&](int32_t s) { return w[s]; };
  // The four pixels usually fall in different bins, so each lane is looked up separately.
  auto curve = [&](const float* c) { return _mm_setr_ps(c[bins[0]], c[bins[1]], c[bins[2]], c[bins[3]]); };
  __m128 v = _mm_mul_ps(weight(slots[0]), curve(curves[0]));
  for (int t = 1; t < NT; ++t) v = _mm_add_ps(v, _mm_mul_ps(weight(slots[t]), curve(curves[t])));
  if constexpr (Corner) {
    __m128 w = weight(slots[0]);
    for (int t = 1; t < NT; ++t) w = _mm_add_ps(w, weight(slots[t]));
    v = _mm_div_ps(v, w);
  } else if constexpr (NM > 0) {
    __m128 d = _mm_set1_ps(1.0f);
    for (int m = 0; m < NM; ++m) d = _mm_sub_ps(d, weight(missing[m]));
    v = _mm_div_ps(v, d);
  }
  return ClampToPercent(v);
}

// One block's share of one tile. Positions are in whole-picture coordinates, while the two planes
// start at the tile's origin; the weights of pixel (x, y) lie at map + rowOffsets[y - top] +
// columnOffsets[x - left].
struct BlockPass {
  const float* lightness;
  float* lightnessOut;
  int32_t stride;
  int32_t originX, originY;
  int64_t x0, x1, y0, y1;  // whole-picture rectangle, right and bottom exclusive
  int64_t left, top;       // the block's corner
  const float* map;
  const int32_t* rowOffsets;
  const int32_t* columnOffsets;
  bool vector;
};

template <int NT, int NM, bool Corner>
void MixBlock(const BlockPass& p, const float* const* curves, const int32_t* slots, const int32_t* missing) {
  for (int64_t y = p.y0; y < p.y1; ++y) {
    // Subtracting originX lets the row be indexed by the whole-picture x. With origin (100, 50),
    // stride 64 and y = 52, row is 2 x 64 - 100 = 28, so x = 103 reads element 131, which is
    // column 3 of tile row 2.
    const int64_t row = (y - p.originY) * p.stride - p.originX;
    const float* in = p.lightness + row;
    float* out = p.lightnessOut + row;
    const float* mapRow = p.map + p.rowOffsets[y - p.top];
    const int32_t* columns = p.columnOffsets - p.left;
    int64_t x = p.x0;
    if (p.vector) {
      // Groups of four while they fit, then single pixels: a span of 10 makes two groups and two
      // singles. A result depends on no other input pixel, so the two planes may be the same one.
      for (; x + 4 <= p.x1; x += 4) {
        const __m128i bins = Bins(_mm_loadu_ps(in + x));
        alignas(16) int32_t b[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(b), bins);
        const float* cells[4] = {mapRow + columns[x], mapRow + columns[x + 1], mapRow + columns[x + 2],
                                 mapRow + columns[x + 3]};
        _mm_storeu_ps(out + x, MixFour<NT, NM, Corner>(cells, curves, slots, missing, b));
      }
    }
    for (; x < p.x1; ++x) out[x] = MixOne<NT, NM, Corner>(mapRow + columns[x], curves, slots, missing, Bin(in[x]));
  }
}

}  // namespace

// ---- construction and settings ----

BlockBasedAdjuster::BlockBasedAdjuster(uint64_t context) : ownerContext(context) {
  if constexpr (HdrWorkersAtConstruction()) InitializeThread();
}

BlockBasedAdjuster::~BlockBasedAdjuster() {
  threadShells.reset();
  threadParams.reset();
  blocks.reset();
}

void BlockBasedAdjuster::InitializeThread() {
  // A non-zero count means that the workers exist. It is set after MakeWorkers returns, so a throw
  // in there leaves it at 0 and a later call tries again.
  if (threadCount != 0) return;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &BlockBasedAdjuster::MultiCore,
              [this](ThreadParam& param, int32_t k) {
                param.index = k;
                // MultiCore is handed nothing but this record, so the owner in it is its way back
                // to the object.
                param.owner = this;
              },
              threadParams, threadShells);
  threadCount = count;
  GiveNewShellsPool(threadShells.get(), threadCount, threadPool);
}

void BlockBasedAdjuster::SetThreadPool(PThreadPool* pool) {
  // Stored before the helper is called, because InitializeThread passes this member to the shells
  // it makes.
  threadPool = pool;
  HandHdrWorkersPool(pool, threadCount, threadShells.get(), [this] { InitializeThread(); });
}

// A strength of 20 becomes 1.0 and a balance of 100 becomes 1.0. The settings are read during
// SetSource, so curves that already exist do not change until the next analysis.
void BlockBasedAdjuster::SetInternalParameter(HDRInternalParameter parameter) {
  glowRadius = parameter.glowRadius;
  glowStrength = float(parameter.glowStrength) / 20.0f;
  glowBalance = float(parameter.glowBalance) / 100.0f;
}

// ---- workers ----

void BlockBasedAdjuster::RunStage(Stage job) {
  // Must be set before the shares start, as RunShare reads it to choose the work.
  stage = job;
  ForkJoinShares(threadShells.get(), threadCount, [this](int32_t k) { RunShare(threadParams[k]); });
}

void* BlockBasedAdjuster::MultiCore(void* param) {
  if (!param) return nullptr;
  const auto& p = *static_cast<const ThreadParam*>(param);
  p.owner->RunShare(p);
  return nullptr;
}

// The share's index serves as its first row and threadCount as the step between rows. With 10
// block rows and 4 shares, share 1 analyses rows 1, 5 and 9, so no two shares write the same
// block.
void BlockBasedAdjuster::RunShare(const ThreadParam& p) {
  switch (stage) {
    case kStageAnalysis:
      InitialLocalBlocksAndGenerateMapping(p.source, p.width, p.height, p.stride, p.sourceWidth, p.sourceHeight,
                                           p.index, threadCount);
      return;
    case kStageCenterRows:
      GenerateResultCenterRows(p.source, p.destination, p.width, p.height, p.stride, p.originX, p.originY,
                               p.index, threadCount);
      return;
    default:
      return;
  }
}

// ---- analysis ----

void BlockBasedAdjuster::SetSource(int32_t width, int32_t height, int32_t stride, const float* lightness,
                                   int32_t sourceWidth, int32_t sourceHeight) {
  // Leaves before the division by the radius below.
  if (glowRadius <= 0) return;
  if (!areaMap) areaMap = std::make_unique<NormalizedAreaMap>();
  // A larger radius gives smaller blocks: a 4000 x 3000 picture with radius 8 has blocks of 500,
  // in 8 columns and 6 rows. The lower bound of 1 covers a radius larger than the picture.
  int32_t b = std::max(sourceWidth, sourceHeight) / glowRadius;
  if (b < 1) b = 1;
  auto count = [b](int32_t side) {
    int32_t n = std::max(side / b, 1);
    // A remainder of more than half a block gets a block of its own, a smaller one widens the last
    // block. With b = 500, a side of 1300 makes 3 blocks, while 1200 makes 2, the last being 700
    // wide. No block is therefore longer than b + b / 2, which Process relies on for its tables.
    if (side - b * n > b / 2) ++n;
    return n;
  };
  const int32_t columns = count(sourceWidth), rows = count(sourceHeight);
  // The old grid and its counts go first, so if an allocation below throws, the object has no grid
  // and Process copies its input.
  blocks.reset();
  blockColumns = blockRows = 0;
  blockSize = b;
  // Every block holds a histogram and a curve of kBins floats in small
  // blocks of their own. Memory is overcommitted, so the allocator does not
  // refuse a grid larger than the machine: malloc's bookkeeping touches
  // every block, and the process is killed part-way. Such a grid is
  // answered as the memory that ran out, before the first block is made.
  constexpr uint64_t kBlockBytes = sizeof(LocalBlock) + 2 * LocalBlock::kBins * sizeof(float);
  if (!engutil::WorkingSetFits(columns, rows, kBlockBytes)) throw std::bad_alloc();
  // new[] destroys the blocks it made when a later one fails.
  blocks.reset(new LocalBlock[size_t(columns) * size_t(rows)]);
  blockColumns = columns;
  blockRows = rows;
  InitialLocalBlocksAndGenerateMapping(lightness, width, height, stride, sourceWidth, sourceHeight);
}

void BlockBasedAdjuster::InitialLocalBlocksAndGenerateMapping(const float* lightness, int32_t width, int32_t height,
                                                              int32_t stride, int32_t sourceWidth,
                                                              int32_t sourceHeight) {
  // width and height describe the plane passed in; the source sizes describe the whole picture, in
  // whose coordinates the blocks are laid out.
  for (int32_t k = 0; k < threadCount; ++k) {
    ThreadParam& p = threadParams[k];
    p.source = lightness;
    p.width = width;
    p.height = height;
    p.stride = stride;
    p.sourceWidth = sourceWidth;
    p.sourceHeight = sourceHeight;
  }
  RunStage(kStageAnalysis);
}

void BlockBasedAdjuster::InitialLocalBlocksAndGenerateMapping(const float* lightness, int32_t width, int32_t height,
                                                              int32_t stride, int32_t sourceWidth,
                                                              int32_t sourceHeight, int32_t firstRow,
                                                              int32_t rowStep) {
  // No grid has no blocks to touch; a step below 1 would never end the loop.
  if (!blocks || rowStep <= 0) return;
  const int64_t b = blockSize;
  for (int32_t r = firstRow; r < blockRows; r += rowStep)
    for (int32_t c = 0; c < blockColumns; ++c) {
      LocalBlock& block = blocks[size_t(r) * size_t(blockColumns) + size_t(c)];
      block.left = c * b;
      // The last column runs to the picture's edge and takes up what the division left over; the
      // last row does the same below.
      block.right = c == blockColumns - 1 ? sourceWidth : block.left + b;
      block.top = r * b;
      block.bottom = r == blockRows - 1 ? sourceHeight : block.top + b;
      block.centerX = int32_t((block.left + block.right) / 2);
      block.centerY = int32_t((block.top + block.bottom) / 2);
      AnalyseBlock(block, lightness, width, height, stride, sourceWidth, sourceHeight);
    }
}

void BlockBasedAdjuster::AnalyseBlock(LocalBlock& block, const float* lightness, int32_t width, int32_t height,
                                      int32_t stride, int32_t sourceWidth, int32_t sourceHeight) const {
  // Histograms come from a window reaching one block size to each side of the centre, so
  // neighbouring windows overlap. It is scaled to the analysed plane: for a 4000-wide picture
  // analysed at 1000, centre 750 and b = 500 give 250 to 1250, scaled to 62.5 and 312.5 and
  // rounded to columns 62 to 312, the right one exclusive.
  const float sx = float(width) / float(sourceWidth), sy = float(height) / float(sourceHeight);
  const int32_t b = blockSize;
  // Windows at the picture's border are cut off at the plane's edges, so their blocks count fewer
  // pixels.
  auto low = [](float v) { return std::max(int32_t(std::nearbyint(v)), 0); };
  auto high = [](float v, int32_t limit) { return std::min(int32_t(std::nearbyint(v)), limit); };
  const int32_t x0 = low(float(block.centerX - b) * sx), x1 = high(float(block.centerX + b) * sx, width);
  const int32_t y0 = low(float(block.centerY - b) * sy), y1 = high(float(block.centerY + b) * sy, height);

  float* histogram = block.histogram;
  float* curve = block.curve;
  // Counted in four interleaved integer tables, so that runs of one bin do
  // not wait on each other; the counts are the same.
  std::vector<uint32_t> counts(4 * size_t(LocalBlock::kBins), 0);
  uint32_t* c0 = counts.data();
  uint32_t* c1 = c0 + LocalBlock::kBins;
  uint32_t* c2 = c1 + LocalBlock::kBins;
  uint32_t* c3 = c2 + LocalBlock::kBins;
  for (int64_t y = y0; y < y1; ++y) {
    const float* row = lightness + y * stride;
    int32_t x = x0;
    for (; x + 4 <= x1; x += 4) {
      alignas(16) int32_t bins[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(bins), Bins(_mm_loadu_ps(row + x)));
      ++c0[bins[0]];
      ++c1[bins[1]];
      ++c2[bins[2]];
      ++c3[bins[3]];
    }
    for (; x < x1; ++x) ++c0[Bin(row[x])];
  }
  for (int32_t k = 0; k < LocalBlock::kBins; ++k) histogram[k] = float(c0[k] + c1[k] + c2[k] + c3[k]);
  float total = 0.0f;
  for (int32_t k = 0; k < LocalBlock::kBins; ++k) total += histogram[k];
  const float mean = total / 2048.0f;
  // This test also keeps the division by mean further down from dividing by zero.
  if (!(mean > 0.0f)) {
    // No pixel in the window: the curve of a glow strength of 0.
    for (int32_t k = 0; k < LocalBlock::kBins; ++k) curve[k] = float(k + 1) / kBinScale;
    return;
  }
  // The clip limit is a multiple of the average bin count, so a strength of 1 allows a bin the
  // average before the factor is applied.
  const float clip = glowStrength * mean;
  const float slope = (3.0f / 2048.0f) * glowBalance;
  float excess = 0.0f;
  for (int32_t k = 0; k < LocalBlock::kBins; ++k) {
    // The balance tilts the limit around bin 1024, where the factor is 1. At a balance of 1 it is
    // held at 0.15 up to bin 443 and at 1.15 from bin 1127 on, so dark bins are cut harder and
    // their part of the curve is flatter. At 0 the limit is the same for all bins.
    const float factor = std::min(std::max(float(k - 1024) * slope + 1.0f, 0.15f), 1.15f);
    const float limit = factor * clip;
    if (histogram[k] > limit) {
      excess += histogram[k] - limit;
      histogram[k] = limit;
    }
  }
  // What was cut off is spread evenly over the bins, so the total stays the same apart from
  // rounding. A bin may end above its limit again.
  const float add = excess / 2048.0f;
  const float scale = 1.0f / (mean * kBinScale);
  float running = 0.0f;
  for (int32_t k = 0; k < LocalBlock::kBins; ++k) {
    // The curve is the running sum in units of the average: where half of the pixels are reached,
    // running is 1024 x mean and the curve is 1024 / kBinScale.
    running += histogram[k] + add;
    curve[k] = std::min(running * scale, 2047.0f);
  }
}

// ---- application ----

void BlockBasedAdjuster::Process(int32_t width, int32_t height, int32_t stride, const float* lightness,
                                 float* lightnessOut, int32_t originX, int32_t originY) {
  // Before any analysis there are no curves to mix: the tile passes through
  // unchanged, else the output plane would keep whatever the pool left.
  if (!blocks || !areaMap) {
    // Nothing needs copying when the tile is processed in place, and memcpy does not allow
    // overlapping ranges.
    if (lightness != lightnessOut)
      for (int64_t y = 0; y < height; ++y)
        std::memcpy(lightnessOut + y * stride, lightness + y * stride, size_t(std::max(width, 0)) * sizeof(float));
    return;
  }
  // One entry for each pixel of the longest side that SetSource can give a block.
  const int32_t entries = (3 * blockSize) / 2;
  const float step = float(areaMap->radius - 1) / float(blockSize);
  std::vector<int32_t> newRows(static_cast<size_t>(entries)), newColumns(static_cast<size_t>(entries));
  float acc = 0.0f;
  for (int32_t i = 0; i < entries; ++i) {
    // Spreads radius - 1 map steps over one block size. With a radius of 33 and blocks of 64 the
    // step is 0.5, and the first entries round to 0, 1, 2 and 2, halves going to even.
    acc += step;
    const int32_t m = int32_t(std::nearbyint(acc));
    newRows[size_t(i)] = m * areaMap->rowStride;
    newColumns[size_t(i)] = m * areaMap->columnStride;
  }
  // Must be in place before the workers start, since ApplyBlock reads both tables.
  rowOffsets = std::move(newRows);
  columnOffsets = std::move(newColumns);

  // With two rows or fewer there are no inner rows, and the code below covers the whole grid.
  if (blockRows > 2) {
    for (int32_t k = 0; k < threadCount; ++k) {
      ThreadParam& p = threadParams[k];
      p.source = lightness;
      p.destination = lightnessOut;
      p.width = width;
      p.height = height;
      p.stride = stride;
      p.originX = originX;
      p.originY = originY;
    }
    RunStage(kStageCenterRows);
  }

  const int32_t C = blockColumns, R = blockRows;
  // The first and last block rows without their corners.
  ApplyBlockRow(0, 1, C - 1, lightness, lightnessOut, width, height, stride, originX, originY);
  // With a single row this would be row 0 again, and a tile processed in place would be mapped
  // twice. The guards around the corners below prevent the same.
  if (R > 1) ApplyBlockRow(R - 1, 1, C - 1, lightness, lightnessOut, width, height, stride, originX, originY);

  // The corners.
  std::vector<int32_t> offsets, slots;
  // Collects one term of a corner rule: the step in block index to a neighbour, and the slot of
  // its weight.
  auto add = [&](int32_t offset, int32_t slot) {
    offsets.push_back(offset);
    slots.push_back(slot);
  };
  auto corner = [&](int32_t index) {
    HandleCornerResult(&blocks[size_t(index)], lightness, lightnessOut, width, height, stride, kBinScale, 0.0f,
                       offsets, slots, originX, originY);
    offsets.clear();
    slots.clear();
  };
  // The top left corner mixes itself with its right, lower and diagonal neighbours as far as they
  // exist. In a grid of 3 columns and 2 rows the steps are 0, 1, 3 and 4. A single block has
  // itself as sole term, and the division by its own weight leaves its plain curve.
  add(0, 4);
  if (C > 1) add(1, 5);
  if (R > 1) add(C, 7);
  if (R > 1 && C > 1) add(C + 1, 8);
  corner(0);
  if (C != 1) {
    if (C > 1) add(-1, 3);
    add(0, 4);
    if (R > 1 && C > 1) add(C - 1, 6);
    if (R > 1) add(C, 7);
    corner(C - 1);
  }
  // For the same 3 x 2 grid this is block 3, with steps -3, -2, 0 and 1.
  if (R != 1) {
    if (R >= 2) add(-C, 1);
    if (R >= 2 && C > 1) add(1 - C, 2);
    add(0, 4);
    if (C > 1) add(1, 5);
    corner((R - 1) * C);
  }
  if (R != 1 && C != 1) {
    if (R >= 2 && C >= 2) add(-C - 1, 0);
    if (R >= 2) add(-C, 1);
    if (C > 1) add(-1, 3);
    add(0, 4);
    corner((R - 1) * C + C - 1);
  }
}

void BlockBasedAdjuster::GenerateResult(const float* lightness, float* lightnessOut, int32_t width, int32_t height,
                                        int32_t stride, int32_t originX, int32_t originY) {
  Process(width, height, stride, lightness, lightnessOut, originX, originY);
}

void BlockBasedAdjuster::GenerateResultCenterRows(const float* lightness, float* lightnessOut, int32_t width,
                                                  int32_t height, int32_t stride, int32_t originX, int32_t originY,
                                                  int32_t firstRow, int32_t rowStep) const {
  // No grid has no blocks to touch; a step below 1 would never end the loop.
  if (!blocks || rowStep <= 0) return;
  // Rows 0 and blockRows - 1 are left to Process. With 8 block rows and 4 shares, share 0 takes
  // rows 1 and 5, share 1 rows 2 and 6, share 2 row 3 and share 3 row 4.
  for (int32_t r = firstRow + 1; r < blockRows - 1; r += rowStep)
    ApplyBlockRow(r, 0, blockColumns, lightness, lightnessOut, width, height, stride, originX, originY);
}

void BlockBasedAdjuster::ApplyBlockRow(int32_t r, int32_t firstColumn, int32_t endColumn, const float* lightness,
                                       float* lightnessOut, int32_t width, int32_t height, int32_t stride,
                                       int32_t originX, int32_t originY) const {
  const int32_t C = blockColumns, R = blockRows;
  const bool inner = r > 0 && r < R - 1;
  Neighbours rules[3];  // first column, middle columns, last column
  auto set = [C](Neighbours& n, const int32_t* terms, int32_t termCount, const int32_t* missing,
                 int32_t missingCount) {
    n.termCount = termCount;
    for (int32_t t = 0; t < termCount; ++t) {
      n.slots[t] = terms[t];
      // Turns a slot into a step in the row-by-row block array: with 10 columns, slot 6 (below
      // left) is 1 x 10 - 1 = 9.
      n.offsets[t] = (terms[t] / 3 - 1) * C + (terms[t] % 3 - 1);
    }
    n.missingCount = missingCount;
    for (int32_t m = 0; m < missingCount; ++m) n.missing[m] = missing[m];
  };
  // Inner rows need a rule for each side column. The first and last rows fill the middle rule
  // alone, so callers have to leave out their corner columns, as Process does with the range 1 to
  // C - 1.
  if (inner) {
    if (C == 1) {
      set(rules[0], kSingleColumnTerms, 3, kSingleColumnMissing, 6);
    } else {
      set(rules[0], kFirstColumnTerms, 6, kFirstColumnMissing, 3);
      set(rules[1], kInnerTerms, 9, nullptr, 0);
      set(rules[2], kLastColumnTerms, 6, kLastColumnMissing, 3);
    }
  } else if (R == 1) {
    set(rules[1], kSingleRowTerms, 3, kSingleRowMissing, 6);
  } else if (r == 0) {
    set(rules[1], kFirstRowTerms, 6, kFirstRowMissing, 3);
  } else {
    set(rules[1], kLastRowTerms, 6, kLastRowMissing, 3);
  }
  for (int32_t c = std::max(firstColumn, 0); c < endColumn; ++c) {
    const Neighbours& rule = C == 1 ? rules[0] : c == 0 ? rules[0] : c == C - 1 ? rules[2] : rules[1];
    ApplyBlock(&blocks[size_t(r) * size_t(C) + size_t(c)], rule, lightness, lightnessOut, width, height, stride,
               originX, originY);
  }
}

void BlockBasedAdjuster::HandleCornerResult(const LocalBlock* block, const float* lightness, float* lightnessOut,
                                            int32_t width, int32_t height, int32_t stride, float /*binScale*/,
                                            float /*mapStep*/, const std::vector<int32_t>& offsets,
                                            const std::vector<int32_t>& slots, int32_t originX,
                                            int32_t originY) const {
  Neighbours rule;
  rule.corner = true;
  // Limited to the nine entries that the rule's arrays hold.
  rule.termCount = int32_t(std::min<size_t>({offsets.size(), slots.size(), 9}));
  for (int32_t t = 0; t < rule.termCount; ++t) {
    rule.slots[t] = slots[size_t(t)];
    rule.offsets[t] = offsets[size_t(t)];
  }
  ApplyBlock(block, rule, lightness, lightnessOut, width, height, stride, originX, originY);
}

void BlockBasedAdjuster::ApplyBlock(const LocalBlock* block, const Neighbours& rule, const float* lightness,
                                    float* lightnessOut, int32_t width, int32_t height, int32_t stride,
                                    int32_t originX, int32_t originY) const {
  BlockPass p;
  // Cuts the block down to the tile: a block from 500 to 1000 and a tile 300 wide at 900 share
  // columns 900 to 999. The sum is formed in 64 bits so that origin plus width cannot overflow.
  p.x0 = std::max<int64_t>(block->left, originX);
  p.x1 = std::min<int64_t>(block->right, int64_t(originX) + width);
  p.y0 = std::max<int64_t>(block->top, originY);
  p.y1 = std::min<int64_t>(block->bottom, int64_t(originY) + height);
  // Blocks outside the tile end here, so callers can walk the whole grid for any tile.
  if (p.x0 >= p.x1 || p.y0 >= p.y1 || rule.termCount <= 0) return;
  p.lightness = lightness;
  p.lightnessOut = lightnessOut;
  p.stride = stride;
  p.originX = originX;
  p.originY = originY;
  p.left = block->left;
  p.top = block->top;
  p.map = areaMap->weights;
  p.rowOffsets = rowOffsets.data();
  p.columnOffsets = columnOffsets.data();
  p.vector = vectorKernels;
  const float* curves[9];
  // Steps from this block to its neighbours within the one array, so block must point into the
  // grid and a rule may name existing neighbours only.
  for (int32_t t = 0; t < rule.termCount; ++t) curves[t] = block[rule.offsets[t]].curve;
  const int32_t* s = rule.slots;
  const int32_t* m = rule.missing;
  // The term count becomes a template argument, so the loops in the kernels have fixed lengths.
  // Process makes corner rules of 1, 2 or 4 terms.
  if (rule.corner) {
    switch (rule.termCount) {
      case 1: return MixBlock<1, 0, true>(p, curves, s, m);
      case 2: return MixBlock<2, 0, true>(p, curves, s, m);
      case 3: return MixBlock<3, 0, true>(p, curves, s, m);
      default: return MixBlock<4, 0, true>(p, curves, s, m);
    }
  }
  // For the other rules the term count alone identifies the kernel, because in the tables 6 terms
  // go with 3 missing slots and 3 terms with 6.
  if (rule.termCount == 9) return MixBlock<9, 0, false>(p, curves, s, m);
  if (rule.termCount == 6) return MixBlock<6, 3, false>(p, curves, s, m);
  return MixBlock<3, 6, false>(p, curves, s, m);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
