/*
 * Scores how far the known colours beside a hole in an image lie from those further out, by
 * matching small colour signatures of 16 x 16 blocks. A job marks the hole, dilates it twice,
 * samples both outlines, and has interleaved workers compare each inner point with its near outer
 * points; the flagged units are then gathered in order. Rescaled runs first build smaller planes
 * and a smaller mask, then take the same path. The workers share the evaluator's task mode and
 * parameter records, so the task mode and records must be set before the shares start, and the
 * job's lists and buffers must outlive them.
 */
#include "photo/fill/BoundaryEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/ImagePrimitives.h"
#include "engutil/morphology/MorphologyTool.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/fill/FillRegionExplorer.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

using Model = BoundaryModel<32>;
constexpr int kN = BoundaryEvaluator::kSignatureSize;
constexpr int kHalfBlock = BoundaryEvaluator::kBlockSize / 2;
// Sampled contour points are this far apart along the contour.
constexpr size_t kContourStep = 8;
// Dilations that give the outline just outside the hole and the one further out.
constexpr int32_t kInnerDistance = 1;
// A block reaches 8 pixels from its centre, so one centred 17 pixels out stays clear of the hole.
// That matters because outer blocks are counted without the mask, while blocks at the inner
// distance overlap the hole and need it.
constexpr int32_t kOuterDistance = 17;
// Outer points are compared when closer than 32 to the inner point.
constexpr int32_t kNearSquared = 32 * 32;

// The histogram of the block at (x, y): every pixel, or with `mask` only
// the known ones (mask byte 0).
void FillHistogram(Model& model, uint8_t* const image[3], int32_t imageStride, const uint8_t* mask,
                   int32_t maskStride, int32_t x, int32_t y) {
  // The model is reused from block to block, so counts of the previous block must go first. There
  // is no bounds check below: the caller must pass a centre with the whole block inside the image,
  // x from 8 to width - 8 and likewise for y.
  model.Clear();
  for (int32_t dy = -kHalfBlock; dy < kHalfBlock; ++dy) {
    const int64_t row = int64_t(y + dy) * imageStride;
    const uint8_t* known = mask ? mask + int64_t(y + dy) * maskStride : nullptr;
    for (int32_t dx = -kHalfBlock; dx < kHalfBlock; ++dx) {
      const int32_t px = x + dx;
      // Any nonzero mask byte excludes the pixel, not just the hole value the job was given.
      if (known && known[px] != 0) continue;
      model.Add(image[0][row + px], image[1][row + px], image[2][row + px]);
    }
  }
}

// The model's merged colours as a signature of kN samples per plane: colour
// k repeated round(128 count_k / total) times (halves to even) in colour
// order, the rest the last colour. False when the histogram is empty.
bool BuildSignature(Model& model, float* weight, uint8_t* const signature[3]) {
  model.nColorNumber = 0;
  if (!model.GetMergedDominateColors(model.pDominateColors.get(), model.nColorNumber, model.pBinCount.get()))
    return false;
  const BoundaryHistogramUnit* colors = model.pDominateColors.get();
  const int32_t n = model.nColorNumber;
  // Shares are taken from the sum over the merged colours, not from the 256 pixels of a block,
  // since a masked block may have counted far fewer.
  int32_t total = 0;
  for (int32_t k = 0; k < n; ++k) total += colors[k].nCount;
  int pos = 0;
  for (int32_t k = 0; k < n && pos < kN; ++k) {
    weight[k] = float(colors[k].nCount) / float(total);
    // Rounding can overshoot or fall short of 128. Three equal colours want 43 samples each, and
    // the bound on pos cuts the last to 42. Counts 85, 85 and 86 give 42.5, 42.5 and 43, so 42 +
    // 42 + 43 = 127, and the loop after this one fills the last sample.
    const int take = int(std::nearbyint(weight[k] * float(kN)));
    for (int j = 0; j < take && pos < kN; ++j, ++pos) {
      signature[0][pos] = uint8_t(colors[k].nColor0);
      signature[1][pos] = uint8_t(colors[k].nColor1);
      signature[2][pos] = uint8_t(colors[k].nColor2);
    }
  }
  // Without this fill a short signature would keep stale samples from the block before, because
  // the buffers are reused.
  for (; pos < kN; ++pos) {
    signature[0][pos] = uint8_t(colors[n - 1].nColor0);
    signature[1][pos] = uint8_t(colors[n - 1].nColor1);
    signature[2][pos] = uint8_t(colors[n - 1].nColor2);
  }
  return true;
}

// Subtracts the smaller from the larger so that the byte cannot wrap: 3 and 250 give 247 either
// way round.
inline uint8_t AbsDiff(uint8_t a, uint8_t b) { return a > b ? uint8_t(a - b) : uint8_t(b - a); }

// One greedy pass: each sample of `a` in order takes the nearest sample of
// `b` (L1 over the planes; every plane of a sample already taken counts
// 255, which the 0/255 flag ORed into the difference gives), the lowest
// index on ties, and marks it taken. The sum of the distances taken.
uint32_t GreedyPass(const uint8_t* const a[3], const uint8_t* const b[3], uint8_t* taken, uint16_t* row) {
  const uint8_t *b0 = b[0], *b1 = b[1], *b2 = b[2];
  // Needs 32 bits: 128 samples at up to 765 each make 97920, beyond a 16-bit sum. A single row
  // entry, at most 3 x 255 = 765, does fit in 16 bits.
  uint32_t total = 0;
  for (int i = 0; i < kN; ++i) {
    const uint8_t a0 = a[0][i], a1 = a[1][i], a2 = a[2][i];
    for (int j = 0; j < kN; ++j) {
      const uint8_t t = taken[j];
      row[j] = uint16_t(uint16_t(AbsDiff(a0, b0[j]) | t) + uint16_t(AbsDiff(a1, b1[j]) | t) +
                        uint16_t(AbsDiff(a2, b2[j]) | t));
    }
    // The smallest distance (a vectorised reduction), then its first index.
    uint16_t least = 0xFFFF;
    for (int j = 0; j < kN; ++j) least = std::min(least, row[j]);
    // The search needs no end test, because the minimum was taken from this same row and so is
    // found. On a tie at 765 the lowest index may be a sample already taken; the sum is the same
    // either way.
    int best = 0;
    while (row[best] != least) ++best;
    total += least;
    taken[best] = 255;
  }
  return total;
}

// A greedy pass depends on which side chooses first, so both directions are run and averaged over
// 256 choices. If the two signatures are single colours that differ by 10 in one plane, each pass
// sums 1280 and the result is 2560 / 256 = 10.
float SignatureDistance(const uint8_t* const reference[3], const uint8_t* const block[3], uint8_t* referenceUsed,
                        uint8_t* blockUsed, uint16_t* row) {
  // Each pass marks samples as taken in the flags of the side it chooses from, so both arrays must
  // start at zero for every comparison or earlier matches would count as used.
  std::memset(referenceUsed, 0, kN);
  std::memset(blockUsed, 0, kN);
  const uint32_t total =
      GreedyPass(reference, block, blockUsed, row) + GreedyPass(block, reference, referenceUsed, row);
  return float(total) / float(2 * kN);
}

// The scratch of one job, carved out of one block of the memory manager.
struct WorkerScratch {
  // Members are initialised in declaration order: hold receives block by reference and must come
  // before the pointers worked out from it. Moving a pointer above hold would base it on null.
  uint8_t* block = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold{block, BoundaryEvaluator::kWorkerScratchBytes};
  float* referenceWeight = reinterpret_cast<float*>(block);
  // The two weight arrays take 2 x 8 x 4 = 64 bytes, so the sample arrays begin at offset 64.
  // Eight arrays of 128 bytes follow, which puts row at 64 + 1024 = 1088; its 256 bytes end at
  // 1344, exactly kWorkerScratchBytes. A change to this layout must change that constant too.
  float* compareWeight = referenceWeight + 8;
  uint8_t* reference[3] = {block + 64, block + 64 + kN, block + 64 + 2 * kN};
  uint8_t* compare[3] = {block + 64 + 3 * kN, block + 64 + 4 * kN, block + 64 + 5 * kN};
  uint8_t* referenceUsed = block + 64 + 6 * kN;
  uint8_t* compareUsed = block + 64 + 7 * kN;
  uint16_t* row = reinterpret_cast<uint16_t*>(block + 64 + 8 * kN);
};

bool IsHalfSize(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  // Accepts an exact half in both directions, or in one with the other unchanged: 640 x 480 to 320
  // x 240, 320 x 480 or 640 x 240. An odd size such as 641 to 320 does not count. The 64-bit
  // products keep the doubling from overflowing.
  return (2 * int64_t(dw) == sw && (2 * int64_t(dh) == sh || dh == sh)) || (dw == sw && 2 * int64_t(dh) == sh);
}

// One plane to another size (see ResizeImage); false when nothing was
// written.
bool ResizePlane(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride, uint8_t* destination,
                 int32_t dw, int32_t dh, int32_t destinationStride, int32_t interpolation) {
  if (sw == dw && sh == dh) {
    // Copied row by row, since the two strides may differ; bytes past the width in the destination
    // are left alone.
    for (int32_t y = 0; y < sh; ++y)
      std::memcpy(destination + int64_t(y) * destinationStride, source + int64_t(y) * sourceStride, size_t(sw));
    return true;
  }
  if (interpolation == IPPI_INTER_SUPER && IsHalfSize(sw, sh, dw, dh)) interpolation = IPPI_INTER_LINEAR;
  const IppiRect sourceRect{0, 0, sw, sh}, destinationRect{0, 0, dw, dh};
  int bufferSize = 0;
  // Fails before anything is written, so the caller can still decide what the destination should
  // hold.
  if (ippiResizeGetBufSize(sourceRect, destinationRect, 1, interpolation, &bufferSize) != ippStsNoErr) return false;
  uint8_t* buffer = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(buffer, uint64_t(std::max(bufferSize, 0)));
  // IPP reports errors as negative codes and warnings as positive ones, so a resize that ends with
  // a warning still counts as done.
  return ippiResizeSqrPixel_8u_C1R(source, IppiSize{sw, sh}, sourceStride, sourceRect, destination,
                                   destinationStride, destinationRect, double(dw) / double(sw),
                                   double(dh) / double(sh), 0.0, 0.0, interpolation, buffer) >= ippStsNoErr;
}

// The parameter records go back to their cleared state however the job
// ends.
struct ClearParameters {
  BoundaryThreadParameter* records;
  int32_t count;
  ~ClearParameters() {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t index = records[i].nThreadIndex;
      BoundaryEvaluator* owner = records[i].pEvaluator;
      // Drops the pointers to the job's buffers and point lists, which die with the call. The
      // index and the owner are put back because only the constructor sets them; without them
      // later jobs would find a record with no evaluator and return at once.
      records[i] = BoundaryThreadParameter{};
      records[i].nThreadIndex = index;
      records[i].pEvaluator = owner;
    }
  }
};

}  // namespace

BoundaryEvaluator::BoundaryEvaluator() {
  m_nThreadNumber = engutil::g_cpu_count.GetSuggestedThreadNumber();
  // Index and owner are fixed here for the life of the object, and later jobs fill in just the
  // other fields. The records point back at this object, so it must stay at one address.
  MakeWorkers(
      m_nThreadNumber, &BoundaryEvaluatorMultiCore,
      [this](BoundaryThreadParameter& record, int32_t i) {
        record.nThreadIndex = i;
        record.pEvaluator = this;
      },
      m_pThreadParameter, m_pThreadShell);
}

BoundaryEvaluator::~BoundaryEvaluator() {
  // The shells go before the records they were made with, so that no worker item outlives its
  // argument block. Destroying the members in reverse declaration order keeps the same sequence.
  m_pThreadShell.reset();
  m_pThreadParameter.reset();
}

void BoundaryEvaluator::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  // The pool is stored and handed to each shell, but not owned: the destructor does not release
  // it.
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

float BoundaryEvaluator::GetColorModelThreshold(float scale) {
  // Scales up to 1/8 stay at the floor of 85; 0.5 gives sqrt(4) = 2 and so 170. A negative scale
  // makes the root NaN, and with 1.0f as first argument std::max then returns 1.0f, so the result
  // is again 85. Swapping the arguments would let the NaN through.
  return 85.0f * std::max(1.0f, std::sqrt(8.0f * scale));
}

bool BoundaryEvaluator::IsInBoundaryRegion(FillPoint point, int32_t width, int32_t height, int32_t margin) {
  // With width 100 and margin 8, x values 0 to 7 and 92 to 99 are in the border. For a margin of 0
  // or more, a point outside the image also counts as in it.
  return point.x < margin || point.y < margin || point.x >= width - margin || point.y >= height - margin;
}

void BoundaryEvaluator::ResizeImage(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                                    int32_t sourceStride, uint8_t* destination, int32_t destinationWidth,
                                    int32_t destinationHeight, int32_t destinationStride, int32_t interpolation) {
  ResizePlane(source, sourceWidth, sourceHeight, sourceStride, destination, destinationWidth, destinationHeight,
              destinationStride, interpolation);
}

float BoundaryEvaluator::GetBlockDisimilarityByColorModel(uint8_t* const image[3], const uint8_t*, FillPoint center,
                                                          int32_t, int32_t, int32_t imageStride, int32_t,
                                                          float* weight, BoundaryModel<32>* model,
                                                          uint8_t* const reference[3], uint8_t* const block[3],
                                                          uint8_t* referenceUsed, uint8_t* blockUsed,
                                                          uint16_t* distanceRow) {
  // Passing no mask counts the whole block, whatever the mask says there. The reference signature
  // must have been built beforehand; block, weight and the flags are overwritten on each call.
  FillHistogram(*model, image, imageStride, nullptr, 0, center.x, center.y);
  if (!BuildSignature(*model, weight, block)) return kMaxDisimilarity;
  return SignatureDistance(reference, block, referenceUsed, blockUsed, distanceRow);
}

// Each share takes every step-th inner index: with 4 threads, share 1 handles 1, 5, 9 and so on.
// Shares therefore write to separate entries of result and resultFlag and need no lock.
void BoundaryEvaluator::GetBoundaryDisimilarityThreadKernel(uint8_t* const image[3], const uint8_t* mask,
                                                            DisimilarityUnit* result, uint8_t* resultFlag,
                                                            int32_t width, int32_t height, int32_t imageStride,
                                                            int32_t maskStride, int32_t start, int32_t step,
                                                            int32_t end, int32_t outerNumber,
                                                            const std::vector<FillPoint>* inner,
                                                            const std::vector<FillPoint>* outer) {
  // Models and scratch are local to the call, so shares running at once do not touch each other's
  // histograms or signatures. They are built once and reused for all points of the share.
  Model referenceModel, compareModel;
  referenceModel.Initialize(0, 16, kMaxColors);
  compareModel.Initialize(0, 16, kMaxColors);
  WorkerScratch scratch;
  // A step below 1 would never reach `end`: it counts as 1.
  for (int32_t i = start; i < end; i += std::max(step, 1)) {
    const FillPoint point = inner->at(size_t(i));  // a short list: std::out_of_range
    // Only known pixels may shape the reference, since a block this close to the hole takes in
    // part of it. Its signature is built once and then compared with each near outer point.
    FillHistogram(referenceModel, image, imageStride, mask, maskStride, point.x, point.y);
    // A block without a known pixel has no colours to compare.
    if (!BuildSignature(referenceModel, scratch.referenceWeight, scratch.reference)) continue;
    float best = kMaxDisimilarity;
    bool near = false;
    for (int32_t k = 0; k < outerNumber; ++k) {
      const FillPoint other = outer->at(size_t(k));
      const int32_t dx = other.x - point.x, dy = other.y - point.y;
      // The comparison is strict on the squared distance: 31 pixels straight away gives 961 and is
      // kept, 32 gives 1024 and is skipped.
      if (dx * dx + dy * dy >= kNearSquared) continue;
      near = true;
      best = std::min(best, GetBlockDisimilarityByColorModel(image, mask, other, width, height, imageStride,
                                                             maskStride, scratch.compareWeight, &compareModel,
                                                             scratch.reference, scratch.compare,
                                                             scratch.referenceUsed, scratch.compareUsed, scratch.row));
    }
    // The flag stays 0 here, so a point with nothing to compare with is left out instead of being
    // reported with the start value of 765.
    if (!near) continue;
    result[i] = DisimilarityUnit{point, best};
    resultFlag[i] = 255;
  }
}

void* BoundaryEvaluator::BoundaryEvaluatorMultiCore(void* parameter) {
  auto* record = static_cast<BoundaryThreadParameter*>(parameter);
  // A record is acted on only while the evaluator's task mode is 1, which is why the job sets the
  // mode before it starts the shares.
  if (!record || !record->pEvaluator || record->pEvaluator->m_nTaskMode != 1) return nullptr;
  BoundaryEvaluator* evaluator = record->pEvaluator;
  try {
    // The record's index is the start and the thread count the step, so the shares together cover
    // each inner index once.
    evaluator->GetBoundaryDisimilarityThreadKernel(
        record->ppImage, record->pMask, record->pResult, record->pResultFlag, record->nWidth, record->nHeight,
        record->nImageStride, record->nMaskStride, record->nThreadIndex, evaluator->m_nThreadNumber,
        record->nInnerNumber, record->nOuterNumber, record->pInnerPoint, record->pOuterPoint);
  } catch (const std::out_of_range&) {
    // Version 4 fails a job whose point list is shorter than its count as
    // an allocation fails, so that the signalling thread rethrows
    // std::bad_alloc for it.
    if constexpr (settings::kVersion == 4) throw std::bad_alloc();
    throw;
  }
  return nullptr;
}

void BoundaryEvaluator::GetBoundaryDisimilarity(uint8_t* const image[3], const uint8_t* mask, int32_t width,
                                                int32_t height, int32_t imageStride, int32_t maskStride,
                                                int32_t holeValue, std::vector<DisimilarityUnit>& result) {
  // A point needs a whole block inside the image.
  if (width <= 2 * kHalfBlock || height <= 2 * kHalfBlock || maskStride < width) return;
  const uint64_t mapBytes = uint64_t(height) * uint64_t(maskStride);
  uint8_t *hole = nullptr, *innerMap = nullptr, *outerMap = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> holdHole(hole, mapBytes), holdInner(innerMap, mapBytes),
      holdOuter(outerMap, mapBytes);
  // Clears the padding between width and stride as well, which the loop below does not write but
  // the copies carry along.
  std::memset(hole, 0, mapBytes);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = mask + int64_t(y) * maskStride;
    uint8_t* out = hole + int64_t(y) * maskStride;
    // Only bytes equal to the hole value form the hole. Other nonzero bytes are not part of the
    // outline, yet FillHistogram still leaves them out of the reference colours. A hole value
    // outside 0 to 255 matches nothing.
    for (int32_t x = 0; x < width; ++x) out[x] = in[x] == holeValue ? 255 : 0;
  }
  // The dilations work in place on copies, because the undilated hole is needed again when the
  // sampled points are checked.
  std::memcpy(innerMap, hole, mapBytes);
  std::memcpy(outerMap, hole, mapBytes);
  {
    engutil::MorphologyTool morphology;
    morphology.Initialize(width, height);
    morphology.Dilate(innerMap, maskStride, kInnerDistance);
    morphology.Dilate(outerMap, maskStride, kOuterDistance);
  }

  const auto sample = [&](const uint8_t* map) {
    std::vector<FillPoint> contour, points;
    FillRegionExplorer::FindContour(contour, map, 255, width, height, maskStride);
    // Steps over contour positions before any test, so a rejected candidate is not replaced by its
    // neighbour. A contour of 100 points offers the 13 positions 0, 8, ... 96.
    for (size_t i = 0; i < contour.size(); i += kContourStep) {
      const FillPoint p = contour[i];
      // Keeps the whole block inside the image, as FillHistogram requires. At width 100 the
      // allowed x runs from 8 to 91; at width 17, the smallest let through above, just x = 8
      // remains.
      if (p.x < kHalfBlock || p.x >= width - kHalfBlock || p.y < kHalfBlock || p.y >= height - kHalfBlock) continue;
      if (hole[int64_t(p.y) * maskStride + p.x] == 0) points.push_back(p);
    }
    return points;
  };
  // The workers get pointers to these two lists, so they must stay alive and unchanged until all
  // shares are done.
  const std::vector<FillPoint> inner = sample(innerMap), outer = sample(outerMap);
  if (inner.empty() || outer.empty()) return;

  const int32_t innerNumber = int32_t(inner.size());
  DisimilarityUnit* units = nullptr;
  uint8_t* flags = nullptr;
  engutil::AutoAlignedMallocByManager<DisimilarityUnit> holdUnits(units, uint64_t(innerNumber));
  engutil::AutoAlignedMallocByManager<uint8_t> holdFlags(flags, uint64_t(innerNumber));
  // Only the flags are cleared. The units start out undefined and are read solely where a flag has
  // become 255.
  std::memset(flags, 0, size_t(innerNumber));

  m_nTaskMode = 1;
  {
    // Declared in the inner scope so that the records are cleared when the shares have finished or
    // thrown, while the lists and buffers they point to still exist.
    ClearParameters clear{m_pThreadParameter.get(), m_nThreadNumber};
    for (int32_t i = 0; i < m_nThreadNumber; ++i) {
      BoundaryThreadParameter& record = m_pThreadParameter[i];
      record.ppImage = image;
      record.pMask = mask;
      record.pResult = units;
      record.pResultFlag = flags;
      record.pInnerPoint = &inner;
      record.pOuterPoint = &outer;
      record.nWidth = width;
      record.nHeight = height;
      record.nImageStride = imageStride;
      record.nMaskStride = maskStride;
      record.nInnerNumber = innerNumber;
      record.nOuterNumber = int32_t(outer.size());
    }
    // A share whose turn the pool refused runs here; one that ran out of
    // memory throws std::bad_alloc here once every share was waited for.
    ForkJoinShares(m_pThreadShell.get(), m_nThreadNumber, [&](int32_t i) {
      // Uses the same start and step as the worker entry, so a share run here covers exactly the
      // indices its worker would have taken.
      GetBoundaryDisimilarityThreadKernel(image, mask, units, flags, width, height, imageStride, maskStride, i,
                                          m_nThreadNumber, innerNumber, int32_t(outer.size()), &inner, &outer);
    });
  }
  // Collecting by inner index after the join keeps the output in contour order, whatever the
  // thread count or the order in which shares end.
  for (int32_t i = 0; i < innerNumber; ++i)
    if (flags[i] == 255) result.push_back(units[i]);
}

void BoundaryEvaluator::EvaluateRescaled(uint8_t* const image[3], const uint8_t* mask, int32_t width,
                                         int32_t height, int32_t imageStride, int32_t maskStride,
                                         int32_t holeValue, double ratio, std::vector<DisimilarityUnit>& result) {
  // Halves round to even in the default rounding mode: at ratio 0.5 a width of 101 gives 50 and
  // one of 103 gives 52.
  const double scaledWidth = std::nearbyint(ratio * width), scaledHeight = std::nearbyint(ratio * height);
  // A ratio that leaves no row or column (or is NaN) would size the resized
  // planes below one pixel: there is nothing to evaluate.
  if (!(scaledWidth >= 1 && scaledHeight >= 1)) return;
  const int32_t newWidth = int32_t(scaledWidth), newHeight = int32_t(scaledHeight);
  // Rounds the row length up to a multiple of 16: 50 becomes 64, and 64 stays 64. Planes and mask
  // share this stride.
  const int32_t newStride = (newWidth + 15) & ~15;
  const uint64_t bytes = uint64_t(newHeight) * uint64_t(newStride);
  uint8_t *plane0 = nullptr, *plane1 = nullptr, *plane2 = nullptr, *newMask = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold0(plane0, bytes), hold1(plane1, bytes), hold2(plane2, bytes),
      holdMask(newMask, bytes);
  uint8_t* const planes[3] = {plane0, plane1, plane2};
  for (int k = 0; k < 3; ++k)
    if (!ResizePlane(image[k], width, height, imageStride, planes[k], newWidth, newHeight, newStride,
                     IPPI_INTER_SUPER))
      std::memset(planes[k], 0, bytes);  // a plane the resampler refused holds no picture
  std::memset(newMask, 0, bytes);
  ResamplerSizeConvert convert;
  convert.Initialize(width, height, maskStride, newWidth, newHeight, newStride);
  convert.DownScaleMaskExtended(mask, newMask);
  GetBoundaryDisimilarity(planes, newMask, newWidth, newHeight, newStride, newStride, holeValue, result);
}

bool BoundaryEvaluator::GetContourDisimilarity(uint8_t* const image[3], const uint8_t* mask, int32_t width,
                                               int32_t height, int32_t imageStride, int32_t maskStride,
                                               int32_t holeValue, double ratio,
                                               std::vector<DisimilarityUnit>& result) {
  // 2^-52 is the step between 1 and the next larger double. As the test is strict, that next
  // double is not taken as 1 and is refused below, while 1 - 2^-53 still counts as 1. NaN fails
  // both tests and is refused too.
  if (std::fabs(ratio - 1.0) < std::ldexp(1.0, -52)) {
    GetBoundaryDisimilarity(image, mask, width, height, imageStride, maskStride, holeValue, result);
    return true;
  }
  // Enlarging has no picture to give the evaluation.
  if (!(ratio > 0.0 && ratio < 1.0)) return false;
  // The result is true even when the rescaled image is too small to yield a unit, so true does not
  // promise that anything was appended.
  EvaluateRescaled(image, mask, width, height, imageStride, maskStride, holeValue, ratio, result);
  return true;
}

void BoundaryEvaluator::CalculatePairDisimilarity(uint8_t* const image[3], const uint8_t* mask, int32_t width,
                                                  int32_t height, int32_t stride, const std::vector<FillPoint>& target,
                                                  const std::vector<FillPoint>& source, const std::vector<bool>& flag,
                                                  float* result, int32_t count) {
  // Runs without the records or the task mode, on models and scratch of its own.
  Model referenceModel, compareModel;
  referenceModel.Initialize(0, 16, kMaxColors);
  compareModel.Initialize(0, 16, kMaxColors);
  WorkerScratch scratch;
  for (int32_t i = 0; i < count; ++i) {
    // An unset flag means neither point is read, so those entries may hold anything. The lists are
    // indexed unchecked: target, source and flag need at least count entries, and the flagged
    // points must have whole blocks inside the image.
    if (!flag[size_t(i)]) {
      result[i] = kMaxDisimilarity;
      continue;
    }
    const FillPoint t = target[size_t(i)];
    // The mask applies to the target block alone; the source block is counted in full by the call
    // below.
    FillHistogram(referenceModel, image, stride, mask, stride, t.x, t.y);
    if (!BuildSignature(referenceModel, scratch.referenceWeight, scratch.reference)) {
      result[i] = kMaxDisimilarity;  // no known pixel: nothing alike
      continue;
    }
    result[i] = GetBlockDisimilarityByColorModel(image, mask, source[size_t(i)], width, height, stride, stride,
                                                 scratch.compareWeight, &compareModel, scratch.reference,
                                                 scratch.compare, scratch.referenceUsed, scratch.compareUsed,
                                                 scratch.row);
  }
}

double BoundaryEvaluator::CalculateBestResizeRatio(uint8_t* const image[3], const uint8_t* mask, int32_t width,
                                                   int32_t height, int32_t imageStride, int32_t maskStride,
                                                   int32_t holeValue, double minimumRatio) {
  // Levels of an earlier call are dropped first, so they are gone even when this call returns
  // early.
  m_vLevelDisimilarity.clear();
  // A minimum ratio of 0 or less (or NaN) gives no finite level count: the
  // series would not end.
  if (!(minimumRatio > 0.0)) return 1.0;
  // The number of halvings needed to reach the minimum. For 0.3, log2(3.33) is about 1.74 and
  // rounds up to 2, so the ratios are 1, 0.5 and max(0.25, 0.3) = 0.3. For 1 it is 0 and just the
  // full size is evaluated.
  const double levels = std::ceil(std::log(1.0 / minimumRatio) / std::log(2.0));
  if (levels < 0) return 1.0;
  // Past 2^-64 every picture is gone; the count also stays an integer.
  const int32_t last = int32_t(std::min(levels, 64.0));
  for (int32_t m = 0; m <= last; ++m) {
    std::vector<DisimilarityUnit> level;
    EvaluateRescaled(image, mask, width, height, imageStride, maskStride, holeValue,
                     std::max(std::ldexp(1.0, -m), minimumRatio), level);
    // A level without units is stored as an empty list, so index m keeps standing for the ratio of
    // step m.
    m_vLevelDisimilarity.push_back(std::move(level));
  }
  return 1.0;
}

bool BoundaryEvaluator::CreateDisimilarityArray(int32_t level, DisimilarityUnit** array, int32_t* count) const {
  *array = nullptr;
  *count = 0;
  // An index naming no stored level would be read past the list.
  if (level < 0 || level >= GetLevelCount()) return false;
  const std::vector<DisimilarityUnit>& units = m_vLevelDisimilarity[size_t(level)];
  auto* copy =
      static_cast<DisimilarityUnit*>(engutil::g_memory_manager.AlignedMalloc(units.size() * sizeof(DisimilarityUnit), 32));
  // An empty level still succeeds with a count of 0; the copy is skipped because data() of an
  // empty vector may be null.
  if (!units.empty()) std::memcpy(copy, units.data(), units.size() * sizeof(DisimilarityUnit));
  *array = copy;
  *count = int32_t(units.size());
  // The caller now owns the copy and must return it through ReleaseDisimilarityArray, as it came
  // from the memory manager. It does not change when the stored levels are later replaced.
  return true;
}

void BoundaryEvaluator::ReleaseDisimilarityArray(DisimilarityUnit** array) {
  // Takes the address of the caller's pointer so that it can be reset to null afterwards, which
  // leaves no dangling pointer in that variable; other copies of the pointer are not reset.
  engutil::g_memory_manager.AlignedFree(*array);
  *array = nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
