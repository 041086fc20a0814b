// The bokeh manager's weighted correlation: padding, folding of mirror-
// symmetric kernels, the sparse taps and the row (or column) queue that the
// workers drain.
//
// Per output pixel a four-channel sum A of kernel value x padded colour and a
// scalar S of kernel value x padded weight are formed; B, G and R become
// A / S where S > 0 (A otherwise) and alpha A / kernel sum.
#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/HostInfo.h"
#include "photo/blur/BokehConvolutionAvx2.h"
#include "photo/blur/BokehConvolutionAvx512.h"
#include "photo/blur/BokehManager.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/QvImageUtil.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Strides in floats rounded to 4 make each row a multiple of 16 bytes, so rows and the parts after
// them keep the 16-byte alignment of the buffer's start. For example 5 becomes 8 and 8 stays 8.
int32_t RoundUp4(int32_t n) { return (n + 3) & ~3; }

// The four-channel sum as a plain loop or as one SSE vector. Both multiply
// and then add in single precision, so they give the same floats.
template <bool kSimd>
struct Sum4;

template <>
struct Sum4<false> {
  float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  void Add(float v, const float* px) {
    for (int k = 0; k < 4; ++k) a[k] += v * px[k];
  }
  void Get(float* out) const { std::memcpy(out, a, sizeof(a)); }
};

template <>
struct Sum4<true> {
  __m128 a = _mm_setzero_ps();
  void Add(float v, const float* px) { a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(v), _mm_loadu_ps(px))); }
  void Get(float* out) const { _mm_storeu_ps(out, a); }
};

// Colour is stored multiplied by its weight, so dividing by the weight sum gives a weighted mean:
// two unit taps with weighted colours 10 and 30 and weights 0.5 and 1.5 give 40 / 2 = 20. The test
// also sends a NaN weight sum to the undivided branch. Alpha carries no such weight, so its
// divisor is the kernel sum.
template <bool kSimd>
void WritePixel(const Sum4<kSimd>& sum, float s, float kernelSum, float* out) {
  float a[4];
  sum.Get(a);
  for (int k = 0; k < 3; ++k) out[k] = s > 0.0f ? a[k] / s : a[k];
  out[3] = a[3] / kernelSum;
}

// Four neighbouring output pixels at once (SIMD form): one vector sum a
// pixel, so that four independent sums are in flight, and their weight sums
// as one vector. Each pixel still adds its terms in the plain loop's order.
struct Block4 {
  __m128 a[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  __m128 s = _mm_setzero_ps();
  // Pixel n's colour at colour + n x step; the four weights in order.
  void Add(float v, const float* colour, ptrdiff_t step, __m128 weights) {
    const __m128 vv = _mm_set1_ps(v);
    // `step` counts floats: 4 when the four pixels lie side by side in a row, the folded colour
    // stride when they lie one below another in a column.
    for (int n = 0; n < 4; ++n) a[n] = _mm_add_ps(a[n], _mm_mul_ps(vv, _mm_loadu_ps(colour + n * step)));
    s = _mm_add_ps(s, _mm_mul_ps(vv, weights));
  }
  void Write(float kernelSum, float* out, ptrdiff_t step) const {
    float sums[4];
    _mm_storeu_ps(sums, s);
    // Going through WritePixel pixel by pixel keeps the division rule, including the case of a
    // weight sum of 0, the same as in the one-pixel loops.
    for (int n = 0; n < 4; ++n) {
      Sum4<true> pixel;
      pixel.a = a[n];
      WritePixel(pixel, sums[n], kernelSum, out + n * step);
    }
  }
};

// Nearest, halves to even, within [0, 65535]; a NaN gives 0.
uint16_t ToSample(float v) {
  // Written as a negated comparison so that NaN, which fails every comparison, lands here with
  // zero and the negative values.
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  // nearbyint follows the current rounding mode; in the default one 2.5 gives 2 and 3.5 gives 4.
  return static_cast<uint16_t>(std::nearbyint(v));
}

// ToSample over a row of n floats, eight at a time: the maximum with 0
// takes NaN to 0 (maxps answers its second operand when one is NaN), the
// conversion rounds to nearest, halves to even, as nearbyint does in the
// default mode, and the signed pack of the values less 32768 is exact on
// [0, 65535].
void ToSamples(const float* in, int32_t n, uint16_t* out) {
  int32_t i = 0;
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
  const __m128i half = _mm_set1_epi32(32768);
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i), zero), top));
    const __m128i b = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i + 4), zero), top));
    // SSE2 has no unsigned pack from 32 to 16 bits, so the range is moved to [-32768, 32767] first
    // and the flipped top bit moves it back. 40000 becomes 7232 (0x1C40), and the flip gives
    // 0x9C40, which is 40000 again.
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, half), _mm_sub_epi32(b, half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(packed, flip));
  }
  // The last n mod 8 values take the scalar form, which must round and clamp as the vector form
  // does, or a pixel's value would depend on its position in the row.
  for (; i < n; ++i) out[i] = ToSample(in[i]);
}

// The first and last non-zero value of each dense kernel row (first > last
// for an empty row): the dense loops skip the zero ends of the circle.
struct RowSpans {
  std::vector<int32_t> first, last;
  // `rows` is the full kernel size for the unfolded form and h + 1 for the folded one, which reads
  // just the upper half and the centre row. A row 0 0 1 1 1 0 0 gives first 2 and last 4.
  RowSpans(const BokehKernel& kernel, int32_t rows) : first(rows), last(rows) {
    const int32_t size = kernel.GetSize();
    for (int32_t j = 0; j < rows; ++j) {
      const float* v = kernel.GetKernel() + size_t(j) * kernel.GetStride();
      // A row of zeros runs `a` up to size and leaves `b` at size - 1, so a loop from first to
      // last does nothing for it.
      int32_t a = 0, b = size - 1;
      while (a < size && v[a] == 0.0f) ++a;
      while (b >= a && v[b] == 0.0f) --b;
      first[j] = a;
      last[j] = b;
    }
  }
};

}  // namespace

// The choice relies on the kernel's shape: a symmetric type reads half of the kernel and takes the
// other half as its mirror image. A shape whose kernel lacks that symmetry must therefore use the
// plain 2D type, as unlisted values do here.
BokehManager::ConvolutionType BokehManager::GetConvolutionType(BokehShape shape) {
  switch (static_cast<int32_t>(shape)) {
    case 0:
      return CONVOLUTION_2D_SYMMETRIC_Y;
    case 1:
    case 3:
      return CONVOLUTION_SPARSE_SYMMETRIC_X;
    case 2:
      return CONVOLUTION_SPARSE_SYMMETRIC_Y;
    default:
      return CONVOLUTION_2D;
  }
}

// A sparse type makes Convolve reserve and fill the three tap tables; the dense types read the
// kernel's rows directly.
bool BokehManager::IsSparseConvolutionType(ConvolutionType type) {
  return type == CONVOLUTION_SPARSE || type == CONVOLUTION_SPARSE_SYMMETRIC_X ||
         type == CONVOLUTION_SPARSE_SYMMETRIC_Y;
}
// Symmetric in X means that the left and right halves mirror each other, so columns are folded and
// the work is queued by output column.
bool BokehManager::IsSymmetricX(ConvolutionType type) {
  return type == CONVOLUTION_2D_SYMMETRIC_X || type == CONVOLUTION_SPARSE_SYMMETRIC_X;
}
// Symmetric in Y means that the upper and lower halves mirror each other, so rows are folded and
// the work is queued by output row.
bool BokehManager::IsSymmetricY(ConvolutionType type) {
  return type == CONVOLUTION_2D_SYMMETRIC_Y || type == CONVOLUTION_SPARSE_SYMMETRIC_Y;
}

// Sums the whole dense kernel, for the folded and sparse types too: folded pixels already hold
// both mirror halves, so their alpha sum corresponds to the full kernel.
void BokehManager::ComputeAlphaWeightSum() {
  const int32_t size = m_kernel.GetSize();
  float sum = 0.0f;
  for (int32_t j = 0; j < size; ++j) {
    const float* v = m_kernel.GetKernel() + size_t(j) * m_kernel.GetStride();
    for (int32_t k = 0; k < size; ++k) sum += v[k];
  }
  // A sum that is zero, negative or NaN is replaced by 1, so the later division by it leaves alpha
  // as it is.
  m_fKernelSum = sum > 0.0f ? sum : 1.0f;
}

// Hands out consecutive parts of the shared buffer by moving `offset` on. Convolve works out the
// total beforehand, so a new part also needs its term in that total. Part sizes there are
// multiples of 16 bytes, which keeps the next part aligned.
uint8_t* BokehManager::GetAdaptiveBuffer(int64_t& offset, int64_t bytes) {
  uint8_t* p = m_buffer.data + offset;
  offset += bytes;
  return p;
}

// Fills the rectangle enlarged by h on its four sides. Where the enlarged area lies inside the
// level, real neighbouring pixels are copied; where it leaves the level, the nearest edge pixels
// are repeated, with their weights, so the kernel loops need no bounds tests.
void BokehManager::GetPaddedSourceImageData(const engutil::QvRect& levelRect, int h, float* colour,
                                            int colourStride, float* weight, int weightStride) {
  const engutil::QvImage* levelColour = m_pLevelColor[m_nChosenLevel];
  const engutil::QvImage* levelWeight = m_pLevelWeight[m_nChosenLevel];
  const engutil::QvRect E = engutil::qvEnlargeRect(levelRect, h, h, h, h);
  const int32_t cx0 = std::max(E.x, 0), cy0 = std::max(E.y, 0);
  // The clipping uses the colour level's size for both images, so the weight level must have the
  // same size.
  const int32_t cx1 = std::min(E.x + E.width, levelColour->width);
  const int32_t cy1 = std::min(E.y + E.height, levelColour->height);
  const IppiSize c{cx1 - cx0, cy1 - cy0};
  const IppiSize e{E.width, E.height};
  // The place of the clipped part within the padded area. With the rectangle at x = 2 and h = 5
  // the padded area starts at -3, so left is 3 and three columns are filled from column 0.
  const int32_t left = cx0 - E.x, top = cy0 - E.y;
  float* colourAt = colour + ptrdiff_t(top) * colourStride + 4 * left;
  float* weightAt = weight + ptrdiff_t(top) * weightStride + left;
  // Strides are kept in floats in this class but the IPP calls take bytes, hence the factor 4 on
  // the destination strides; the images' own rowStride is already in bytes.
  ippiCopy_32f_C4R(reinterpret_cast<const float*>(levelColour->imageData + ptrdiff_t(cy0) * levelColour->rowStride) +
                       4 * cx0,
                   levelColour->rowStride, colourAt, colourStride * 4, c);
  ippiCopy_32f_C1R(reinterpret_cast<const float*>(levelWeight->imageData + ptrdiff_t(cy0) * levelWeight->rowStride) +
                       cx0,
                   levelWeight->rowStride, weightAt, weightStride * 4, c);
  // The replication works in place around the part just copied, so both copies must come first. A
  // rectangle at least h away from the level's edges skips it.
  if (c.width != e.width || c.height != e.height) {
    ippiCopyReplicateBorder_32f_C4IR(colourAt, colourStride * 4, c, e, top, left);
    ippiCopyReplicateBorder_32f_C1IR(weightAt, weightStride * 4, c, e, top, left);
  }
}

// Sets the shape of the folded buffer that each worker allocates for itself. It must run before
// the tap offsets are made, since they are built from these strides, and before the workers start,
// since they read these members without a lock.
void BokehManager::ComputeSymmetricBufferSize(ConvolutionType type, const IppiSize& size) {
  const int32_t kernelSize = m_kernel.GetSize();
  const int32_t h = kernelSize / 2;
  if (IsSymmetricY(type)) {
    // One output row needs the folded rows over its full padded width. For width 100 and kernel
    // size 81, h is 40, which gives 180 columns, 41 rows, a colour stride of 720 and a weight
    // stride of 180.
    m_nPreAddColumns = size.width + kernelSize - 1;
    m_nPreAddRows = h + 1;
    m_nPreAddColourStride = 4 * m_nPreAddColumns;
    m_nPreAddWeightStride = RoundUp4(m_nPreAddColumns);
  } else if (IsSymmetricX(type)) {
    // The transposed case: one output column needs h + 1 folded columns over the full padded
    // height.
    m_nPreAddColumns = h + 1;
    m_nPreAddRows = size.height + kernelSize - 1;
    m_nPreAddColourStride = 4 * (h + 1);
    m_nPreAddWeightStride = RoundUp4(h + 1);
  } else {
    m_nPreAddColumns = m_nPreAddRows = m_nPreAddColourStride = m_nPreAddWeightStride = 0;
  }
}

// Turns each tap into fixed offsets from the folded pixel under the kernel's top left corner. With
// strides 720 and 180 a tap at row 2, column 5 gets colour offset 1460 and weight offset 365. The
// taps must lie in the folded half (row up to h for Y, column up to h for X), as the folded buffer
// holds nothing beyond it.
void BokehManager::PrepareSparseKernelBuffer(float* weights, int32_t* colourOffsets, int colourStride,
                                             int32_t* weightOffsets, int weightStride) {
  const BokehKernelTap* taps = m_kernel.GetTaps();
  for (int32_t i = 0; i < m_kernel.GetTapCount(); ++i) {
    weights[i] = taps[i].weight;
    colourOffsets[i] = taps[i].row * colourStride + 4 * taps[i].column;
    weightOffsets[i] = taps[i].column + taps[i].row * weightStride;
  }
}

// Each index is handed out once under the lock, so no two workers write the same output row or
// column and the output itself needs no lock. `*item` stays unchanged when the queue is empty.
bool BokehManager::PopItem(WorkQueue& queue, int32_t* item) {
  PAutoLock hold(m_lock);
  if (queue.next >= queue.items.size()) return false;
  *item = queue.items[queue.next++];
  return true;
}

int32_t BokehManager::GetThreadCount(int32_t n, int32_t per) const {
  // One thread for each full `per` items, at least one and at most m_nThreadCount: 59 rows at 20
  // each give 2 threads, 39 give 1.
  return std::min(std::max(n / per, 1), m_nThreadCount);
}

void BokehManager::DoMultiThreadProcess(ThreadStage stage, int32_t count) {
  // Stored before the shares start, because they read the stage from the member and not from their
  // parameters.
  m_eThreadStage = stage;
  // A share the pool could not run is drained here; the queue makes any
  // share able to finish the others' rows.
  ForkJoinShares(m_pThreadShell.get(), count, [this](int32_t i) { RunStage(m_eThreadStage, m_pThreadParam[i]); });
}

// Thread entry with the plain void* signature; `param` must point to a BokehThreadParam whose
// manager is set.
void* BokehManager::BokehManagerMultiCore(void* param) {
  BokehThreadParam* p = static_cast<BokehThreadParam*>(param);
  p->manager->RunStage(p->manager->m_eThreadStage, *p);
  return nullptr;
}

void BokehManager::RunStage(ThreadStage stage, const BokehThreadParam& p) {
  switch (stage) {
    case STAGE_2D:
      DoConvolution2D(p, *p.rowQueue);
      break;
    case STAGE_2D_SYMMETRIC_Y:
      DoConvolution2DSymmetricY(p, *p.rowQueue);
      break;
    case STAGE_SPARSE_SYMMETRIC_X:
      DoConvolutionSparseSymmetricX(p, *p.columnQueue);
      break;
    case STAGE_SPARSE_SYMMETRIC_Y:
      DoConvolutionSparseSymmetricY(p, *p.rowQueue);
      break;
    case STAGE_IDLE:
      break;
  }
}

// `colour` and `weight` point at the first output pixel inside the padding, so indices from -h up
// to size + h - 1 are valid in both directions. The queues live on this stack frame, so the
// function must not return while a share is still running.
void BokehManager::MultiThreadConvolution(const float* colour, int colourStride, const float* weight,
                                          int weightStride, float* output, int outputStride, const IppiSize& size,
                                          const float* tapWeights, const int32_t* colourOffsets,
                                          const int32_t* weightOffsets, ConvolutionType type) {
  WorkQueue rows, columns;
  WorkQueue& queue = type == CONVOLUTION_SPARSE_SYMMETRIC_X ? columns : rows;
  const int32_t n = type == CONVOLUTION_SPARSE_SYMMETRIC_X ? size.width : size.height;
  // A width or height of 0 or less leaves the queue empty, and the stage then ends without writing
  // a pixel.
  queue.items.resize(size_t(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) queue.items[size_t(i)] = i;

  ThreadStage stage = STAGE_IDLE;
  switch (type) {
    case CONVOLUTION_2D:
      stage = STAGE_2D;
      break;
    case CONVOLUTION_2D_SYMMETRIC_Y:
      stage = STAGE_2D_SYMMETRIC_Y;
      break;
    case CONVOLUTION_SPARSE_SYMMETRIC_X:
      stage = STAGE_SPARSE_SYMMETRIC_X;
      break;
    case CONVOLUTION_SPARSE_SYMMETRIC_Y:
      stage = STAGE_SPARSE_SYMMETRIC_Y;
      break;
    default:
      break;
  }
  // The flag outlives a call, so it is cleared first; otherwise a later job with varying alpha
  // could take the planar path with an old alpha value.
  m_bPlanarRows = false;
  if (type == CONVOLUTION_2D_SYMMETRIC_Y && m_bUseSimd && BokehRowsHaveAvx2()) {
    const int32_t h = m_kernel.GetSize() / 2;
    const float alpha = colour[3];  // the first padded pixel's alpha
    // A NaN alpha equals nothing, itself included, and rules the planar path out at once.
    bool constant = alpha == alpha;
    // The scan covers the padding too, since border pixels enter the sums of the outer output
    // pixels. It stops after the first row that holds a different alpha.
    for (int32_t q = -h; constant && q < size.height + h; ++q) {
      const float* row = colour + ptrdiff_t(q) * colourStride - 4 * h;
      for (int32_t i = 0; i < size.width + 2 * h; ++i) constant &= row[4 * i + 3] == alpha;
    }
    if (constant) {
      const RowSpans spans(m_kernel, h + 1);
      // With one alpha throughout, each output pixel has the same alpha result, so it is worked
      // out once here and the workers sum just B, G, R and weight.
      m_fPlanarAlpha = BokehFoldedAlphaSumAvx2(alpha, m_kernel.GetKernel(), m_kernel.GetStride(), spans.first.data(),
                                               spans.last.data(), h + 1) /
                       m_fKernelSum;
      // True when each tap inside the spans is exactly 1, so the sums need no multiplication. A
      // single zero between the first and last non-zero value of a row is enough to clear it.
      m_bPlanarUnitTaps = true;
      for (int32_t j = 0; j <= h; ++j) {
        const float* v = m_kernel.GetKernel() + ptrdiff_t(j) * m_kernel.GetStride();
        for (int32_t k = spans.first[j]; k <= spans.last[j]; ++k) m_bPlanarUnitTaps &= v[k] == 1.0f;
      }
      m_bPlanarRows = true;
    }
  }
  BokehThreadParam args;
  args.manager = this;
  args.colour = colour;
  args.colourStride = colourStride;
  args.weight = weight;
  args.weightStride = weightStride;
  args.output = output;
  args.outputStride = outputStride;
  args.width = size.width;
  args.height = size.height;
  args.rowQueue = &rows;
  args.columnQueue = &columns;
  args.tapWeights = tapWeights;
  args.colourOffsets = colourOffsets;
  args.weightOffsets = weightOffsets;

  // Fewer than 40 rows or columns give one thread, and the calling thread then drains the queue
  // itself without touching m_pThreadParam.
  const int32_t threads = GetThreadCount(n, 20);
  m_nLastThreadsUsed = threads;
  if (threads <= 1) {
    RunStage(stage, args);
    return;
  }
  // The shares get equal copies of the arguments; they split the work through the queue that these
  // copies point to, not through ranges of their own.
  for (int32_t i = 0; i < threads; ++i) m_pThreadParam[i] = args;
  DoMultiThreadProcess(stage, threads);
}

template <bool kSimd>
void BokehManager::Convolution2DRows(const BokehThreadParam& p, WorkQueue& rows) {
  const int32_t size = m_kernel.GetSize(), h = size / 2, ks = m_kernel.GetStride();
  const float* kernel = m_kernel.GetKernel();
  const RowSpans spans(m_kernel, size);
  int32_t r = 0;
  while (PopItem(rows, &r)) {
    float* out = p.output + ptrdiff_t(r) * p.outputStride;
    for (int32_t c = 0; c < p.width; ++c) {
      Sum4<kSimd> a;
      float s = 0.0f;
      for (int32_t j = 0; j < size; ++j) {
        const float* v = kernel + ptrdiff_t(j) * ks;
        // Points at the source pixel under the kernel's left edge in row j, so k indexes kernel,
        // colour and weight alike; j = h and k = h fall on the output pixel itself.
        const float* colour = p.colour + ptrdiff_t(r - h + j) * p.colourStride + 4 * ptrdiff_t(c - h);
        const float* weight = p.weight + ptrdiff_t(r - h + j) * p.weightStride + (c - h);
        for (int32_t k = spans.first[j]; k <= spans.last[j]; ++k) {
          a.Add(v[k], colour + 4 * k);
          s += v[k] * weight[k];
        }
      }
      WritePixel(a, s, m_fKernelSum, out + 4 * c);
    }
  }
}

void BokehManager::DoConvolution2D(const BokehThreadParam& p, WorkQueue& rows) {
  if (m_bUseSimd)
    Convolution2DRows<true>(p, rows);
  else
    Convolution2DRows<false>(p, rows);
}

// Adds each source row above the output row to its mirror below, so one multiplication serves two
// taps. With h = 2 and row 10 the folded rows are 8 + 12, 9 + 11 and 10 alone. This is right only
// if kernel row j equals row 2h - j.
void BokehManager::PreAddDataForSymmetricYKernel(const BokehThreadParam& p, int32_t row, float* preColour,
                                                 float* preWeight) {
  const int32_t h = m_kernel.GetSize() / 2;
  const int32_t columns = p.width + 2 * h;
  for (int32_t j = 0; j <= h; ++j) {
    const float* c0 = p.colour + ptrdiff_t(row - h + j) * p.colourStride - 4 * h;
    const float* w0 = p.weight + ptrdiff_t(row - h + j) * p.weightStride - h;
    float* pc = preColour + ptrdiff_t(j) * m_nPreAddColourStride;
    float* pw = preWeight + ptrdiff_t(j) * m_nPreAddWeightStride;
    // The centre row is its own mirror; adding it to itself would count its taps twice.
    if (j == h) {
      std::memcpy(pc, c0, sizeof(float) * 4 * size_t(columns));
      std::memcpy(pw, w0, sizeof(float) * size_t(columns));
      continue;
    }
    const float* c1 = p.colour + ptrdiff_t(row + h - j) * p.colourStride - 4 * h;
    const float* w1 = p.weight + ptrdiff_t(row + h - j) * p.weightStride - h;
    for (int32_t i = 0; i < 4 * columns; ++i) pc[i] = c0[i] + c1[i];
    for (int32_t i = 0; i < columns; ++i) pw[i] = w0[i] + w1[i];
  }
}

template <bool kSimd, bool kSparse>
void BokehManager::SymmetricYRows(const BokehThreadParam& p, WorkQueue& rows) {
  const int32_t size = m_kernel.GetSize(), h = size / 2, ks = m_kernel.GetStride();
  const float* kernel = m_kernel.GetKernel();
  const int32_t taps = m_kernel.GetTapCount();
  const RowSpans spans(m_kernel, h + 1);
  if constexpr (kSimd && !kSparse) {
    // Decided once per job before the workers start, so all rows of a job take the same path.
    if (m_bPlanarRows) {
      PlanarRows(p, rows, spans.first.data(), spans.last.data());
      return;
    }
  }
  float* preColour = nullptr;
  float* preWeight = nullptr;
  // Each worker has folded buffers of its own, because their contents belong to the row it is
  // working on; the holders tie them to this scope.
  engutil::AutoAlignedMallocByManager<float> holdColour(preColour, uint64_t(m_nPreAddColourStride) * uint64_t(m_nPreAddRows));
  engutil::AutoAlignedMallocByManager<float> holdWeight(preWeight, uint64_t(m_nPreAddWeightStride) * uint64_t(m_nPreAddRows));
  int32_t r = 0;
  while (PopItem(rows, &r)) {
    PreAddDataForSymmetricYKernel(p, r, preColour, preWeight);
    float* out = p.output + ptrdiff_t(r) * p.outputStride;
    int32_t c = 0;
    if constexpr (kSimd) {
      // The AVX2 forms return how many pixels they have written, and the loops below continue from
      // there.
      if (BokehRowsHaveAvx2()) {
        if constexpr (kSparse)
          c = BokehSparseRowsAvx2(preColour, preWeight, p.tapWeights, p.colourOffsets, p.weightOffsets, taps,
                                  p.width, m_fKernelSum, out);
        else
          c = BokehDenseRowsAvx2(preColour, m_nPreAddColourStride, preWeight, m_nPreAddWeightStride, kernel, ks,
                                 spans.first.data(), spans.last.data(), h + 1, p.width, m_fKernelSum, out);
      }
      // Without AVX2 a width of 10 is done as 4 + 4 and then two single pixels. The weight loads
      // of four floats stay inside the row, since c + 3 + 2h is at most the last padded column.
      for (; c + 4 <= p.width; c += 4) {
        Block4 b;
        if constexpr (kSparse) {
          const float* pc = preColour + 4 * ptrdiff_t(c);
          const float* pw = preWeight + c;
          for (int32_t i = 0; i < taps; ++i)
            b.Add(p.tapWeights[i], pc + p.colourOffsets[i], 4, _mm_loadu_ps(pw + p.weightOffsets[i]));
        } else {
          for (int32_t j = 0; j <= h; ++j) {
            const float* v = kernel + ptrdiff_t(j) * ks;
            const float* pc = preColour + ptrdiff_t(j) * m_nPreAddColourStride + 4 * ptrdiff_t(c);
            const float* pw = preWeight + ptrdiff_t(j) * m_nPreAddWeightStride + c;
            for (int32_t k = spans.first[j]; k <= spans.last[j]; ++k) b.Add(v[k], pc + 4 * k, 4, _mm_loadu_ps(pw + k));
          }
        }
        b.Write(m_fKernelSum, out + 4 * c, 4);
      }
    }
    // Handles what the vector loops left over, or the whole row in the plain form.
    for (; c < p.width; ++c) {
      Sum4<kSimd> a;
      float s = 0.0f;
      if constexpr (kSparse) {
        const float* pc = preColour + 4 * ptrdiff_t(c);
        const float* pw = preWeight + c;
        for (int32_t i = 0; i < taps; ++i) {
          const float v = p.tapWeights[i];
          a.Add(v, pc + p.colourOffsets[i]);
          s += v * pw[p.weightOffsets[i]];
        }
      } else {
        for (int32_t j = 0; j <= h; ++j) {
          const float* v = kernel + ptrdiff_t(j) * ks;
          const float* pc = preColour + ptrdiff_t(j) * m_nPreAddColourStride + 4 * ptrdiff_t(c);
          const float* pw = preWeight + ptrdiff_t(j) * m_nPreAddWeightStride + c;
          for (int32_t k = spans.first[j]; k <= spans.last[j]; ++k) {
            a.Add(v[k], pc + 4 * k);
            s += v[k] * pw[k];
          }
        }
      }
      WritePixel(a, s, m_fKernelSum, out + 4 * c);
    }
  }
}

// Sums B, G, R and weight from separate planes and takes alpha from m_fPlanarAlpha. It therefore
// depends on the constant-alpha test made in MultiThreadConvolution, and runs only where AVX2 was
// found.
void BokehManager::PlanarRows(const BokehThreadParam& p, WorkQueue& rows, const int32_t* first,
                              const int32_t* last) {
  const int32_t size = m_kernel.GetSize(), h = size / 2;
  const int32_t columns = p.width + 2 * h;
  const ptrdiff_t stride = RoundUp4(columns);
  // The circle's unit taps fold each kernel row just before summing it
  // into the whole output row, from two slots of one folded row each
  // (BokehFoldedUnitTapRowAvx2); other taps fold a row's h + 1 kernel rows
  // by strips first (below).
  // Rows of 32 pixels or more take the 512-bit form of those sums where the
  // processor has it: 128 sums for each 32 pixels, which also hold the
  // 256-bit form's 64 for each 16.
  const bool folding = m_bPlanarUnitTaps && p.width >= 16;
  const bool wide = folding && p.width >= 32 && BokehRowsHaveAvx512();
  float* fold = nullptr;
  // The two ways exclude each other, so each sizes the other's buffer 0: `fold` and `sums` serve
  // the unit-tap form, `planes` the strip form.
  engutil::AutoAlignedMallocByManager<float> holdFold(fold, folding ? uint64_t(8 * stride) : 0);
  float* sums = nullptr;
  // The size is rounded up to whole groups of 32 pixels: width 100 needs 4 groups, which is 512
  // floats.
  engutil::AutoAlignedMallocByManager<float> holdSums(sums, folding ? uint64_t(128 * ((p.width + 31) / 32)) : 0);
  const float** near = nullptr;
  engutil::AutoAlignedMallocByManager<const float*> holdNear(near, uint64_t(2 * (h + 1)));
  // `near` and `far` share one allocation of 2(h + 1) pointers: the rows from the top to the
  // centre, and their mirrors from the bottom up.
  const float** far = near + (h + 1);
  const ptrdiff_t plane = stride * (h + 1);
  float* planes = nullptr;
  engutil::AutoAlignedMallocByManager<float> hold(planes, folding ? 0 : uint64_t(4 * plane));
  const float* const views[4] = {planes, planes + plane, planes + 2 * plane, planes + 3 * plane};
  // The source rows an output row reads, split into B, G, R and weight
  // once each: slot q mod (2h + 1) holds source row q (held says which),
  // so the next output row splits one new row and folds the rest from here.
  const int32_t ringRows = 2 * h + 1;
  float* ring = nullptr;
  engutil::AutoAlignedMallocByManager<float> holdRing(ring, uint64_t(4 * stride) * uint64_t(ringRows));
  int32_t* held = nullptr;
  engutil::AutoAlignedMallocByManager<int32_t> holdHeld(held, uint64_t(ringRows));
  // No source row has this number, so each slot counts as empty until it is first filled.
  std::fill(held, held + ringRows, INT32_MIN);
  // Source rows start at -h, and % keeps the sign in C++, so the size is added before the second
  // %. With 5 slots row -2 goes to slot 3. The 2h + 1 consecutive rows of one output row fall on
  // different slots, so none overwrites another that is still needed.
  auto slot = [&](int32_t q) { return ring + ptrdiff_t(((q % ringRows) + ringRows) % ringRows) * 4 * stride; };
  // The row's outputs go by strips of kStrip pixels, each folding just the
  // columns it adds to what the strips before folded, so that the folded
  // rows (4 x 41 rows x 1,680 columns of floats for the 81-pixel disc, more
  // than the second-level cache) are summed while they are still cached.
  constexpr int32_t kStrip = 64;
  int32_t r = 0;
  while (PopItem(rows, &r)) {
    for (int32_t q = r - h; q <= r + h; ++q) {
      int32_t& tag = held[((q % ringRows) + ringRows) % ringRows];
      // Other workers take rows in between, so this worker's next row may be several further on.
      // Comparing tags splits just the rows missing here, however large the jump.
      if (tag == q) continue;
      float* s = slot(q);
      BokehFoldRowsPlanarAvx2(p.colour + ptrdiff_t(q) * p.colourStride - 4 * h, nullptr,
                              p.weight + ptrdiff_t(q) * p.weightStride - h, nullptr, columns, s, s + stride,
                              s + 2 * stride, s + 3 * stride);
      tag = q;
    }
    float* out = p.output + ptrdiff_t(r) * p.outputStride;
    if (folding) {
      for (int32_t j = 0; j <= h; ++j) {
        near[j] = slot(r - h + j);
        // The null pointer marks the centre row, which has no mirror to add.
        far[j] = j == h ? nullptr : slot(r + h - j);
      }
      if (wide)
        BokehFoldedUnitTapRowAvx512(near, far, stride, first, last, h + 1, p.width, columns, m_fPlanarAlpha, fold,
                                    stride, sums, out);
      else
        BokehFoldedUnitTapRowAvx2(near, far, stride, first, last, h + 1, p.width, columns, m_fPlanarAlpha, fold,
                                  stride, sums, out);
      continue;
    }
    int32_t folded = 0;
    for (int32_t x = 0; x < p.width;) {
      // A remainder below 128 pixels is taken whole, so no short strip is left at the end: width
      // 200 goes as 64, 64 and 72.
      const int32_t w = p.width - x < 2 * kStrip ? p.width - x : kStrip;
      // A strip reads 2h columns beyond its own width. With h = 40 the first strip folds 144
      // columns; the second needs 208 and so folds just 64 new ones.
      const int32_t need = x + w + 2 * h;
      for (int32_t j = 0; j <= h; ++j) {
        const float* s0 = slot(r - h + j) + folded;
        const float* s1 = j == h ? nullptr : slot(r + h - j) + folded;
        for (int k = 0; k < 4; ++k) {
          float* to = planes + k * plane + j * stride + folded;
          if (s1 == nullptr)
            std::memcpy(to, s0 + k * stride, sizeof(float) * size_t(need - folded));
          else
            BokehAddRowsAvx2(s0 + k * stride, s1 + k * stride, need - folded, to);
        }
      }
      folded = need;
      // Column x of the folded planes lies under the kernel's left edge for output pixel x,
      // because the planes start h columns before the output.
      const float* const strip[4] = {views[0] + x, views[1] + x, views[2] + x, views[3] + x};
      BokehDensePlanarRowsAvx2(strip, stride, m_kernel.GetKernel(), m_kernel.GetStride(), first, last, h + 1,
                               m_bPlanarUnitTaps, w, m_fPlanarAlpha, out + 4 * ptrdiff_t(x));
      x += w;
    }
  }
}

void BokehManager::DoConvolution2DSymmetricY(const BokehThreadParam& p, WorkQueue& rows) {
  if (m_bUseSimd)
    SymmetricYRows<true, false>(p, rows);
  else
    SymmetricYRows<false, false>(p, rows);
}

void BokehManager::DoConvolutionSparseSymmetricY(const BokehThreadParam& p, WorkQueue& rows) {
  if (m_bUseSimd)
    SymmetricYRows<true, true>(p, rows);
  else
    SymmetricYRows<false, true>(p, rows);
}

// The transposed fold: for one output column, each padded row gets its left pixels added to their
// mirrors on the right. With h = 2 and column 10 the folded columns are 8 + 12, 9 + 11 and 10
// alone.
void BokehManager::PreAddDataForSymmetricXKernel(const BokehThreadParam& p, int32_t column, float* preColour,
                                                 float* preWeight) {
  const int32_t h = m_kernel.GetSize() / 2;
  // Runs over the padding above and below as well, so one fold serves the whole output column;
  // source row q is stored as row q + h.
  for (int32_t q = -h; q < p.height + h; ++q) {
    const float* colour = p.colour + ptrdiff_t(q) * p.colourStride;
    const float* weight = p.weight + ptrdiff_t(q) * p.weightStride;
    float* pc = preColour + ptrdiff_t(q + h) * m_nPreAddColourStride;
    float* pw = preWeight + ptrdiff_t(q + h) * m_nPreAddWeightStride;
    for (int32_t j = 0; j < h; ++j) {
      const float* a = colour + 4 * ptrdiff_t(column - h + j);
      const float* b = colour + 4 * ptrdiff_t(column + h - j);
      for (int k = 0; k < 4; ++k) pc[4 * j + k] = a[k] + b[k];
      pw[j] = weight[column - h + j] + weight[column + h - j];
    }
    // The centre column is copied once, as it has no mirror.
    std::memcpy(pc + 4 * h, colour + 4 * ptrdiff_t(column), sizeof(float) * 4);
    pw[h] = weight[column];
  }
}

template <bool kSimd>
void BokehManager::SparseSymmetricXColumns(const BokehThreadParam& p, WorkQueue& columns) {
  const int32_t taps = m_kernel.GetTapCount();
  float* preColour = nullptr;
  float* preWeight = nullptr;
  engutil::AutoAlignedMallocByManager<float> holdColour(preColour, uint64_t(m_nPreAddColourStride) * uint64_t(m_nPreAddRows));
  engutil::AutoAlignedMallocByManager<float> holdWeight(preWeight, uint64_t(m_nPreAddWeightStride) * uint64_t(m_nPreAddRows));
  int32_t m = 0;
  while (PopItem(columns, &m)) {
    PreAddDataForSymmetricXKernel(p, m, preColour, preWeight);
    int32_t r = 0;
    if constexpr (kSimd) {
      const ptrdiff_t cs = m_nPreAddColourStride, ws = m_nPreAddWeightStride;
      // Takes four output rows at once, one below another, so colours step by the folded stride
      // and results by the output stride.
      for (; r + 4 <= p.height; r += 4) {
        const float* pc = preColour + ptrdiff_t(r) * cs;
        const float* pw = preWeight + ptrdiff_t(r) * ws;
        Block4 b;
        for (int32_t i = 0; i < taps; ++i) {
          const float* w = pw + p.weightOffsets[i];
          // The four weights are not adjacent in memory and are gathered one by one; _mm_set_ps
          // takes the highest lane first, so row r ends up in lane 0, matching a[0].
          b.Add(p.tapWeights[i], pc + p.colourOffsets[i], cs, _mm_set_ps(w[3 * ws], w[2 * ws], w[ws], w[0]));
        }
        b.Write(m_fKernelSum, p.output + ptrdiff_t(r) * p.outputStride + 4 * ptrdiff_t(m), p.outputStride);
      }
    }
    for (; r < p.height; ++r) {
      const float* pc = preColour + ptrdiff_t(r) * m_nPreAddColourStride;
      const float* pw = preWeight + ptrdiff_t(r) * m_nPreAddWeightStride;
      Sum4<kSimd> a;
      float s = 0.0f;
      for (int32_t i = 0; i < taps; ++i) {
        const float v = p.tapWeights[i];
        a.Add(v, pc + p.colourOffsets[i]);
        s += v * pw[p.weightOffsets[i]];
      }
      WritePixel(a, s, m_fKernelSum, p.output + ptrdiff_t(r) * p.outputStride + 4 * ptrdiff_t(m));
    }
  }
}

void BokehManager::DoConvolutionSparseSymmetricX(const BokehThreadParam& p, WorkQueue& columns) {
  if (m_bUseSimd)
    SparseSymmetricXColumns<true>(p, columns);
  else
    SparseSymmetricXColumns<false>(p, columns);
}

// Blurs rectangle R of the chosen level into the result image. The steps depend on each other: the
// kernel sum, then the shared buffer, the padded copy, the fold sizes, the tap offsets made from
// them, the workers' sums in float, and last the conversion to 16 bits. R is used unscaled in both
// images, so they must share one pixel grid.
void BokehManager::Convolve(const engutil::QvRect& R, ConvolutionType type) {
  ComputeAlphaWeightSum();
  const int32_t size = m_kernel.GetSize(), h = size / 2;
  const bool sparse = IsSparseConvolutionType(type);
  const int64_t P = RoundUp4(R.width), V = RoundUp4(R.width + 2 * h);
  const int64_t T = sparse ? RoundUp4(m_kernel.GetTapCount()) : 0;
  const int64_t paddedRows = int64_t(R.height) + 2 * h;
  // In bytes: 16 an output pixel, 16 + 4 a padded colour and weight, and three 4-byte tables for
  // the taps. A dense 100 x 50 rectangle with h = 40 needs 16 x 100 x 50 + 20 x 180 x 130 =
  // 548000.
  const int64_t needed = 16 * P * R.height + 20 * V * paddedRows + 12 * T;
  // The sum is made in 64 bits because the capacity is an int32. Throwing before the old buffer is
  // touched leaves it usable for a smaller rectangle.
  if (needed > INT32_MAX) throw std::bad_alloc();
  // The buffer only grows and is kept for later calls. Nothing in it survives a call, so the old
  // one is freed before the new one is asked for, with no copy.
  if (m_buffer.capacity < needed) {
    engutil::g_memory_manager.AlignedFree(m_buffer.data);
    m_buffer.data = nullptr;
    // Pointer and capacity are cleared before the allocation, so that an exception from it cannot
    // leave a freed pointer behind.
    m_buffer.capacity = 0;
    m_buffer.data = static_cast<uint8_t*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(needed), 32));
    m_buffer.capacity = static_cast<int32_t>(needed);
  }
  int64_t offset = 0;
  float* tapWeights = nullptr;
  int32_t* colourOffsets = nullptr;
  int32_t* weightOffsets = nullptr;
  if (sparse) {
    tapWeights = reinterpret_cast<float*>(GetAdaptiveBuffer(offset, 4 * T));
    colourOffsets = reinterpret_cast<int32_t*>(GetAdaptiveBuffer(offset, 4 * T));
    weightOffsets = reinterpret_cast<int32_t*>(GetAdaptiveBuffer(offset, 4 * T));
  }
  const int32_t outputStride = static_cast<int32_t>(4 * P);
  float* output = reinterpret_cast<float*>(GetAdaptiveBuffer(offset, 16 * P * R.height));
  const int32_t colourStride = static_cast<int32_t>(4 * V);
  float* colour = reinterpret_cast<float*>(GetAdaptiveBuffer(offset, 16 * V * paddedRows));
  const int32_t weightStride = static_cast<int32_t>(V);
  float* weight = reinterpret_cast<float*>(GetAdaptiveBuffer(offset, 4 * V * paddedRows));

  GetPaddedSourceImageData(R, h, colour, colourStride, weight, weightStride);
  const IppiSize rectSize{R.width, R.height};
  ComputeSymmetricBufferSize(type, rectSize);
  // The offsets use the folded buffer's strides, not those of the padded images, so the sizes must
  // have been set just above.
  if (sparse)
    PrepareSparseKernelBuffer(tapWeights, colourOffsets, m_nPreAddColourStride, weightOffsets,
                              m_nPreAddWeightStride);
  // Moves both pointers past h rows and h columns of padding, to the pixel that belongs to the
  // rectangle's top left corner.
  MultiThreadConvolution(colour + ptrdiff_t(h) * colourStride + 4 * h, colourStride,
                         weight + ptrdiff_t(h) * weightStride + h, weightStride, output, outputStride, rectSize,
                         tapWeights, colourOffsets, weightOffsets, type);

  for (int32_t i = 0; i < R.height; ++i) {
    const float* in = output + ptrdiff_t(i) * outputStride;
    uint16_t* out = reinterpret_cast<uint16_t*>(m_pResultImage->imageData +
                                                ptrdiff_t(R.y + i) * m_pResultImage->rowStride) +
                    4 * ptrdiff_t(R.x);
    // Converts R.width pixels a row; the floats that rounding P up to 4 added at the end of an
    // output row are never read.
    ToSamples(in, 4 * R.width, out);
  }
}

// Gives what a kernel with a single tap of 1 would give, without padding or buffers: a stored
// colour of 30000 with weight 1.5 becomes 20000, and a weight of 0 leaves the colour undivided.
// Rounding and clamping are those of the blurred path.
void BokehManager::CopyUnblurred(const engutil::QvRect& R) {
  const engutil::QvImage* colour = m_pLevelColor[m_nChosenLevel];
  const engutil::QvImage* weight = m_pLevelWeight[m_nChosenLevel];
  for (int32_t i = 0; i < R.height; ++i) {
    const float* c = reinterpret_cast<const float*>(colour->imageData + ptrdiff_t(R.y + i) * colour->rowStride) +
                     4 * ptrdiff_t(R.x);
    const float* w = reinterpret_cast<const float*>(weight->imageData + ptrdiff_t(R.y + i) * weight->rowStride) + R.x;
    uint16_t* out = reinterpret_cast<uint16_t*>(m_pResultImage->imageData +
                                                ptrdiff_t(R.y + i) * m_pResultImage->rowStride) +
                    4 * ptrdiff_t(R.x);
    for (int32_t j = 0; j < R.width; ++j) {
      for (int k = 0; k < 3; ++k) out[4 * j + k] = ToSample(w[j] > 0.0f ? c[4 * j + k] / w[j] : c[4 * j + k]);
      out[4 * j + 3] = ToSample(c[4 * j + 3]);
    }
  }
}

bool BokehRowsHaveAvx2() {
  // Asked for each output row by several workers, so the answer is kept in a local static, whose
  // initialisation C++ makes thread-safe.
  static const bool has = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2);
  return has;
}

bool BokehRowsHaveAvx512() {
  // Tests the AVX-512 foundation set alone, so the 512-bit row code may not use instructions from
  // its extensions on the strength of this answer.
  static const bool has = vxsys::CpuAllows(vxsys::CpuFeature::kAVX512F);
  return has;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
