#include "engutil/resize/SizeConvert.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "engutil/core/Common.h"
#include "engutil/host/SimdFlags.h"
#include "platform/VxBandSplit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

constexpr int32_t kBilinearOne = 16384;    // 14-bit weights
constexpr int32_t kSuperOne = 65535;       // each destination's weights add up to this
constexpr int32_t kSuperLimit = 32767;     // the super tables are signed 16-bit
constexpr double kJustBelowHalf = 0.49999988079071045;  // 0.5 - 2^-23: halfway takes the lower sample

constexpr size_t kHugePage = size_t{2} << 20;

// `count` elements, 16-byte aligned; null after printing the allocator's
// error when the block cannot be had. The intermediate rows are fresh
// memory on every call: large blocks ask for huge pages, so that touching
// them first costs a few page faults instead of thousands.
template <typename T>
AlignedArray<T> AllocTable(int64_t count) {
  size_t bytes = 0;
  // A size that cannot be had fails in the allocator, with its message.
  if (count < 0 || __builtin_mul_overflow(static_cast<size_t>(count), sizeof(T), &bytes)) bytes = SIZE_MAX;
  const bool huge = bytes >= 2 * kHugePage && bytes <= SIZE_MAX - kHugePage;
  if (huge) bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* const block = AllocAlignedOrReport(bytes, huge ? kHugePage : 16);
  if (block && huge) madvise(block, bytes, MADV_HUGEPAGE);
  return AlignedArray<T>(static_cast<T*>(block));
}

int32_t RoundHalfAway(float v) { return static_cast<int32_t>(std::lround(v)); }

// One axis of the bilinear tables: the lower source index of each
// destination index and its two weights.
void FillBilinearAxis(int32_t srcSize, int32_t dstSize, int32_t* index, int16_t* weight) {
  const float scale = static_cast<float>(srcSize) / static_cast<float>(dstSize);
  for (int32_t j = 0; j < dstSize; ++j) {
    const float p = scale * (static_cast<float>(j) + 0.5f) - 0.5f;
    const int32_t k = static_cast<int32_t>(p);
    if (k < srcSize - 1) {
      const int32_t w = RoundHalfAway((p - static_cast<float>(k)) * kBilinearOne);
      index[j] = k;
      weight[2 * j] = static_cast<int16_t>(kBilinearOne - w);
      weight[2 * j + 1] = static_cast<int16_t>(w);
    } else if (srcSize >= 2) {
      index[j] = srcSize - 2;
      weight[2 * j] = 0;
      weight[2 * j + 1] = kBilinearOne;
    } else {
      // A one-sample side has no pair: the passes then read sample 0 twice.
      index[j] = 0;
      weight[2 * j] = kBilinearOne;
      weight[2 * j + 1] = 0;
    }
  }
}

// One axis of the super-resize tables; returns the middle weight. A middle
// weight that leaves no room for the end weights is lowered and the whole
// axis worked out again.
uint16_t FillSuperAxis(int32_t srcSize, int32_t dstSize, int16_t* start, int16_t* count, uint16_t* weight) {
  const float scale = static_cast<float>(srcSize) / static_cast<float>(dstSize);
  int32_t middle = RoundHalfAway(kSuperOne / scale);
  for (bool again = true; again;) {
    again = false;
    for (int32_t i = 0; i < dstSize; ++i) {
      const float c0 = static_cast<float>(i) * scale;
      const float c1 = c0 + scale;
      const int32_t first = static_cast<int32_t>(std::floor(c0));
      const int32_t last = std::min(static_cast<int32_t>(std::ceil(c1)) - 1, srcSize - 1);
      const int32_t n = last - first - 1;
      const int32_t residual = kSuperOne - middle * n;
      if (residual <= 0) {
        --middle;
        again = true;
        break;
      }
      const float a = static_cast<float>(first + 1) - c0;
      const float b = c1 - static_cast<float>(last);
      const int32_t wf = RoundHalfAway(static_cast<float>(residual) * std::min(1.0f, a / (a + b)));
      start[i] = static_cast<int16_t>(first);
      count[i] = static_cast<int16_t>(n);
      weight[2 * i] = static_cast<uint16_t>(wf);
      weight[2 * i + 1] = static_cast<uint16_t>(residual - wf);
    }
  }
  return static_cast<uint16_t>(middle);
}

// The 16-bit form: single precision throughout, multiplying by the inverse
// ratio, the centre offset by `half`.
int32_t NearestIndexSingle(int32_t d, int32_t dstSize, int32_t srcSize, float half) {
  const float ratio = static_cast<float>(srcSize) / static_cast<float>(dstSize);
  return static_cast<int32_t>((static_cast<float>(d) - static_cast<float>(dstSize - 1) * 0.5f) * ratio +
                              (static_cast<float>(srcSize - 1) * 0.5f + half));
}

// Nearest source index of the 8-bit form: differences and halves in single
// precision, the division and the sums in double precision.
int32_t NearestIndex8(int32_t d, int32_t dstSize, int32_t srcSize) {
  // Or single precision throughout, halfway taking the upper sample.
  if constexpr (settings::kResizeNearestSingleFloat) return NearestIndexSingle(d, dstSize, srcSize, 0.5f);
  const float offset = static_cast<float>(d) - static_cast<float>(dstSize - 1) / 2.0f;
  const float srcHalf = static_cast<float>(srcSize - 1) / 2.0f;
  const double ratio = static_cast<double>(dstSize) / static_cast<double>(srcSize);
  return static_cast<int32_t>(static_cast<double>(offset) / ratio + static_cast<double>(srcHalf) + kJustBelowHalf);
}

int32_t NearestIndex16(int32_t d, int32_t dstSize, int32_t srcSize) {
  return NearestIndexSingle(d, dstSize, srcSize, static_cast<float>(kJustBelowHalf));
}

// Channel counts known at compile time (0: `channels` at run time) let the
// per-pixel loops unroll.
template <typename Body>
void WithChannels(int32_t channels, Body body) {
  switch (channels) {
    case 1:
      body(std::integral_constant<int, 1>{});
      break;
    case 3:
      body(std::integral_constant<int, 3>{});
      break;
    case 4:
      body(std::integral_constant<int, 4>{});
      break;
    default:
      body(std::integral_constant<int, 0>{});
      break;
  }
}

template <int C>
void BilinearHorizontalRow(const int16_t* row, const int32_t* index, const int16_t* weight, int32_t nextColumn,
                           int32_t dstWidth, int32_t channels, unsigned char* out) {
  const int32_t ch = C > 0 ? C : channels;
  for (int32_t x = 0; x < dstWidth; ++x) {
    const int16_t* left = row + int64_t{index[x]} * ch;
    const int32_t a = weight[2 * x], b = weight[2 * x + 1];
    for (int32_t q = 0; q < ch; ++q) {
      const int32_t v = a * left[q] + b * left[q + nextColumn] + 524288;
      out[x * ch + q] = static_cast<unsigned char>(v < 0 ? 0 : std::min(v >> 20, 255));
    }
  }
}

template <int C>
void SuperHorizontalRow(const uint16_t* row, const int16_t* start, const int16_t* count, const uint16_t* weight,
                        uint32_t middle, int32_t dstWidth, int32_t channels, unsigned char* out) {
  const int32_t ch = C > 0 ? C : channels;
  for (int32_t x = 0; x < dstWidth; ++x) {
    const int32_t n = count[x];
    const uint32_t wf = weight[2 * x], wl = weight[2 * x + 1];
    const uint16_t* left = row + int64_t{start[x]} * ch;
    const uint16_t* right = left + int64_t{n + 1} * ch;
    for (int32_t q = 0; q < ch; ++q) {
      uint32_t inner = 0;
      for (int32_t k = 1; k <= n; ++k) inner += left[k * ch + q];
      out[x * ch + q] = static_cast<unsigned char>((wf * left[q] + middle * inner + wl * right[q] + 8388608u) >> 24);
    }
  }
}

#if defined(__SSE2__)
// The vertical passes 16 (bilinear, then 8) or 8 (super) samples at a time; they
// return how many samples they did, the plain loops do the rest. Both give
// the plain loops' values exactly: the same products and sums, in lanes wide
// enough for them.
int64_t BilinearVerticalSSE2(const unsigned char* upper, const unsigned char* lower, int32_t a, int32_t b,
                             int16_t* out, int64_t samples) {
  // (upper, lower) sample pairs against (a, b) weight pairs in 16-bit lanes.
  const __m128i weights = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(b) << 16) |
                                                              (static_cast<uint32_t>(a) & 0xFFFFu)));
  const __m128i zero = _mm_setzero_si128();
  int64_t s = 0;
  for (; s + 16 <= samples; s += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + s));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + s));
    const __m128i u0 = _mm_unpacklo_epi8(u, zero), u1 = _mm_unpackhi_epi8(u, zero);
    const __m128i l0 = _mm_unpacklo_epi8(l, zero), l1 = _mm_unpackhi_epi8(l, zero);
    const __m128i v0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u0, l0), weights), 8);
    const __m128i v1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u0, l0), weights), 8);
    const __m128i v2 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u1, l1), weights), 8);
    const __m128i v3 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u1, l1), weights), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s), _mm_packs_epi32(v0, v1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s + 8), _mm_packs_epi32(v2, v3));
  }
  // Eight more: a strong reduction's runs are two pixels of four channels.
  if (s + 8 <= samples) {
    const __m128i u0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + s)), zero);
    const __m128i l0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + s)), zero);
    const __m128i v0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u0, l0), weights), 8);
    const __m128i v1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u0, l0), weights), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s), _mm_packs_epi32(v0, v1));
    s += 8;
  }
  return s;
}

// Four channels of a pixel pair at a time: (left, right) sample pairs
// against the column's (a, b) weights in 16-bit lanes; the two packs clamp
// to 0 and 255 exactly as the plain loop does.
void BilinearHorizontalRow4SSE2(const int16_t* row, const int32_t* index, const int16_t* weight, int32_t dstWidth,
                                unsigned char* out) {
  const __m128i round = _mm_set1_epi32(524288);
  int32_t x = 0;
  // Two destination pixels a step, packed and stored together.
  for (; x + 2 <= dstWidth; x += 2) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + int64_t{index[x]} * 4));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + int64_t{index[x + 1]} * 4));
    const __m128i w0 = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(weight[2 * x + 1]) << 16) |
                                                           (static_cast<uint16_t>(weight[2 * x]))));
    const __m128i w1 = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(weight[2 * x + 3]) << 16) |
                                                           (static_cast<uint16_t>(weight[2 * x + 2]))));
    const __m128i s0 =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v0, _mm_srli_si128(v0, 8)), w0), round), 20);
    const __m128i s1 =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v1, _mm_srli_si128(v1, 8)), w1), round), 20);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + int64_t{x} * 4), bytes);
  }
  for (; x < dstWidth; ++x) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + int64_t{index[x]} * 4));
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
    const __m128i weights = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(weight[2 * x + 1]) << 16) |
                                                                (static_cast<uint16_t>(weight[2 * x]))));
    const __m128i sums = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), round), 20);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums, sums), _mm_setzero_si128());
    const int32_t pixel = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + int64_t{x} * 4, &pixel, 4);
  }
}

// Eight byte samples times one 16-bit weight, added to two lanes of four
// 32-bit sums.
inline void AddProducts(const unsigned char* samples, const __m128i weight, __m128i* low, __m128i* high) {
  const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)), _mm_setzero_si128());
  const __m128i lo = _mm_mullo_epi16(v, weight), hi = _mm_mulhi_epu16(v, weight);
  *low = _mm_add_epi32(*low, _mm_unpacklo_epi16(lo, hi));
  *high = _mm_add_epi32(*high, _mm_unpackhi_epi16(lo, hi));
}

int64_t SuperVerticalSSE2(const unsigned char* top, int32_t step, int32_t n, uint32_t wf, uint32_t middle,
                          uint32_t wl, uint16_t* out, int64_t samples) {
  const __m128i first = _mm_set1_epi16(static_cast<int16_t>(wf));
  const __m128i inner = _mm_set1_epi16(static_cast<int16_t>(middle));
  const __m128i last = _mm_set1_epi16(static_cast<int16_t>(wl));
  // The sums >> 8 reach 65279, above what a signed pack keeps: they are
  // packed less 32768 and the sign bit put back.
  const __m128i bias32 = _mm_set1_epi32(32768);
  const __m128i bias16 = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  const unsigned char* bottom = top + int64_t{n + 1} * step;
  int64_t s = 0;
  for (; s + 8 <= samples; s += 8) {
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
    AddProducts(top + s, first, &low, &high);
    for (int32_t k = 1; k <= n; ++k) AddProducts(top + int64_t{k} * step + s, inner, &low, &high);
    AddProducts(bottom + s, last, &low, &high);
    low = _mm_sub_epi32(_mm_srli_epi32(low, 8), bias32);
    high = _mm_sub_epi32(_mm_srli_epi32(high, 8), bias32);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s), _mm_xor_si128(_mm_packs_epi32(low, high), bias16));
  }
  return s;
}
#endif

}  // namespace

RowSlice EvenRowSlice(int32_t index, int32_t threads, int32_t height) {
  return ShareRows(index, threads, height, true);
}

RowSlice CeilingRowSlice(int32_t index, int32_t threads, int32_t height) {
  return {static_cast<int32_t>(vxplatform::CeilEdge(index, height, threads)),
          static_cast<int32_t>(vxplatform::CeilEdge(int64_t{index} + 1, height, threads))};
}

// ---- set-up ----

SizeConvert::SizeConvert()
    : m_nColRuns(0),
      m_nBufferColumns(0),
      m_nSuperRowWeight(0),
      m_nSuperColWeight(0),
      m_nTask(0),
      m_nThreadCount(0),
      m_pThreadPool(nullptr) {
  InitialThread();
}

SizeConvert::~SizeConvert() {
  // A helper queued by an earlier call may not have run yet: it still reads
  // this object's counter.
  m_fnReapShells(true);
  // An array's elements are destroyed last to first.
  m_pThreadShell.reset();
  m_pThreadParam.reset();
}

void SizeConvert::InitialThread() {
  if (m_pThreadShell) return;
  const int hardware = GetHardwareThreadCount();
  m_nThreadCount = hardware < 2 ? 1 : hardware;
  m_pThreadParam = std::make_unique<SizeConvertThreadParam[]>(m_nThreadCount);
  m_pThreadShell = std::make_unique<PThreadControlShell[]>(m_nThreadCount);
  m_pShellQueued = std::make_unique<bool[]>(m_nThreadCount);
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    m_pThreadParam[i] = SizeConvertThreadParam{this, i, 0};
    m_pThreadShell[i].CreateThreadRun(&SizeConvertMultiCore, &m_pThreadParam[i]);
  }
}

void SizeConvert::SetThreadPool(PThreadPool* pool) {
  m_fnReapShells(true);
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

void SizeConvert::m_fnReapShells(bool wait) {
  if (!m_pShellQueued) return;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    // 1 is a turn still queued or running; whatever else it answers, the
    // turn has ended (a late turn finds its call over and does nothing).
    if (m_pShellQueued[i] && m_pThreadShell[i].WaitComplete(wait ? -1 : 0) != 1) m_pShellQueued[i] = false;
  }
}

void SizeConvert::m_fnRunChunk(int32_t index, int32_t first, int32_t end) {
  const auto* src8 = static_cast<const unsigned char*>(m_call.pSrc);
  auto* dst8 = static_cast<unsigned char*>(m_call.pDst);
  const int32_t channels = m_call.nChannels;
  switch (m_nTask) {
    case kTaskBilinear:
      BilinearRows(src8, dst8, channels, index, first, end);
      break;
    case kTaskBilinearHalf:
      BilinearHalfFast(src8, dst8, m_nDstWidth, first, end);
      break;
    case kTaskSuperHorizontal:
      SuperResizeHorizontal(dst8, channels, first, end);
      break;
    case kTaskSuperVertical:
      SuperResizeVertical(src8, channels, first, end);
      break;
    case kTaskNearest16:
      NearestNeighborResize(static_cast<const int16_t*>(m_call.pSrc), static_cast<int16_t*>(m_call.pDst), channels,
                            first, end);
      break;
    case kTaskMaskHalf:
      DownScaleMaskExtendedHalf(src8, dst8, m_nDstWidth, m_nSrcStep, m_nDstStep, first, end);
      break;
    default:
      break;
  }
}

void SizeConvert::m_fnTakeChunks(uint32_t call, int32_t index) {
  uint64_t word = m_nChunkWord.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(word >> 32) != call) return;
    const int32_t chunks = static_cast<int32_t>((word >> 16) & 0xFFFFu);
    const int32_t next = static_cast<int32_t>(word & 0xFFFFu);
    if (next >= chunks) return;
    if (!m_nChunkWord.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    // Until this chunk is counted done, the call and its tables stay.
    const int32_t first = next * m_call.nChunkRows;
    const int32_t end = std::min(m_call.nHeight, first + m_call.nChunkRows);
    try {
      m_fnRunChunk(index, first, end);
    } catch (...) {
      m_bChunkFailed.store(true, std::memory_order_relaxed);
    }
    if (m_nChunksDone.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks) {
      // The last chunk: wake the caller if it parked. Taking the lock first
      // means the caller is either before its check or inside its wait.
      { std::lock_guard<std::mutex> lock(m_doneMutex); }
      m_doneCondition.notify_all();
    }
    word = m_nChunkWord.load(std::memory_order_acquire);
  }
}

bool SizeConvert::m_fnRunTask(int32_t task, const void* src, void* dst, int32_t channels) {
  const int32_t height = m_nDstHeight;
  if (height <= 0) return true;
  m_fnReapShells(false);
  // As many threads as the pool runs (the caller one of them), at most one
  // per shell; the caller takes the last intermediate row.
  int32_t threads = m_nThreadCount;
  if (m_pThreadPool) threads = std::max(1, std::min(threads, m_pThreadPool->m_nThreadCount));
  const int32_t helpers = threads - 1;
  const int64_t wanted = threads > 1 ? int64_t{threads} * kChunksPerThread : 1;
  int32_t chunkRows = static_cast<int32_t>((height + wanted - 1) / wanted);
  // The chunk count has 16 bits of the counter.
  chunkRows = std::max(chunkRows, (height + 0xFFFE) / 0xFFFF);
  // The two-pass tasks take their rows in pairs unless the engine says otherwise.
  const bool twoPass = task == kTaskBilinear || task == kTaskSuperHorizontal || task == kTaskSuperVertical;
  if (twoPass && !settings::kResizeCeilingSlices) chunkRows += chunkRows & 1;
  const int32_t chunks = (height + chunkRows - 1) / chunkRows;

  m_nTask = task;
  m_call = SizeConvertCall{src, dst, channels, height, chunkRows};
  m_nChunksDone.store(0, std::memory_order_relaxed);
  m_bChunkFailed.store(false, std::memory_order_relaxed);
  const uint32_t call = ++m_nCall;
  m_nChunkWord.store((uint64_t{call} << 32) | (static_cast<uint64_t>(chunks) << 16), std::memory_order_release);

  bool refused = false;
  for (int32_t i = 0; i < helpers && chunks > 1; ++i) {
    // A helper whose earlier turn has not run yet sits this call out.
    if (m_pShellQueued[i]) continue;
    m_pThreadParam[i].nCall = call;
    if (m_pThreadShell[i].SignalBegin() == 0) {
      refused = true;
      m_pThreadShell[i].WaitComplete(0);  // the refused turn counts as run
    } else {
      m_pShellQueued[i] = true;
    }
  }
  m_fnTakeChunks(call, m_nThreadCount - 1);

  // Only chunks already taken are left; watch for them briefly, then park.
  const auto finished = [&] { return m_nChunksDone.load(std::memory_order_acquire) >= chunks; };
  if (!finished()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int spin = 1; !finished(); ++spin) {
#if defined(__SSE2__)
      _mm_pause();
#endif
      if (spin % 64 == 0 && std::chrono::steady_clock::now() >= deadline) {
        std::unique_lock<std::mutex> lock(m_doneMutex);
        m_doneCondition.wait(lock, finished);
        break;
      }
    }
  }
  m_fnReapShells(false);
  return !refused && !m_bChunkFailed.load(std::memory_order_relaxed);
}

template <typename T>
void SizeConvert::m_fnCopyRows(const T* src, T* dst, int32_t channels) const {
  const size_t rowBytes = static_cast<size_t>(m_nSrcWidth) * static_cast<size_t>(channels) * sizeof(T);
  for (int32_t y = 0; y < m_nSrcHeight; ++y)
    std::memcpy(dst + int64_t{y} * m_nDstStep, src + int64_t{y} * m_nSrcStep, rowBytes);
}

// ---- entry points ----

void SizeConvert::Resize(const unsigned char* src, unsigned char* dst, Ambrel_Resize_Algorithm algorithm,
                         int32_t channels) {
  if (SameSize()) {
    m_fnCopyRows(src, dst, channels);
    return;
  }
  switch (algorithm) {
    case RESIZE_BILINEAR:
      Bilinear(src, dst, channels);
      break;
    case RESIZE_SUPER_SAMPLING:
      if (settings::kResizeSuperFallsBackToBilinear &&
          (m_nDstWidth >= m_nSrcWidth || m_nDstHeight >= m_nSrcHeight)) {
        Bilinear(src, dst, channels);
      } else {
        SuperResize(src, dst, channels);
      }
      break;
    case RESIZE_NEAREST:
      NearestNeighborResize(src, dst, channels);
      break;
    default:
      break;
  }
}

void SizeConvert::Resize(const int16_t* src, int16_t* dst, Ambrel_Resize_Algorithm algorithm, int32_t channels) {
  if (SameSize()) {
    m_fnCopyRows(src, dst, channels);
    return;
  }
  if (algorithm == RESIZE_NEAREST) NearestNeighborResizeMultiThread(src, dst, channels);
}

bool SizeConvert::Bilinear(const unsigned char* src, unsigned char* dst, int32_t channels) {
  if (HasEmptySide()) return false;
  if (channels == 1 && IsExactHalf()) {
    return m_fnRunTask(kTaskBilinearHalf, src, dst, channels);
  }
  if (!BilinearInitialize(channels)) {
    BilinearUninitialize();
    return false;
  }
  const bool done = m_fnRunTask(kTaskBilinear, src, dst, channels);
  BilinearUninitialize();
  return done;
}

bool SizeConvert::SuperResize(const unsigned char* src, unsigned char* dst, int32_t channels) {
  if (HasEmptySide() || m_nDstWidth >= m_nSrcWidth || m_nDstHeight >= m_nSrcHeight) return false;
  // The super tables hold source positions as signed 16-bit values: a side
  // longer than they reach would wrap and read outside the source rows.
  if (m_nSrcWidth > kSuperLimit || m_nSrcHeight > kSuperLimit) return false;
  if (!SuperResizeInitialize(channels)) {
    SuperResizeUninitialize();
    return false;
  }
  const bool done = m_fnRunTask(kTaskSuperVertical, src, dst, channels) &&
                    m_fnRunTask(kTaskSuperHorizontal, src, dst, channels);
  SuperResizeUninitialize();
  return done;
}

bool SizeConvert::NearestNeighborResize(const unsigned char* src, unsigned char* dst, int32_t channels) {
  if (channels > 1 || HasEmptySide()) return false;
  AlignedArray<int32_t> columns = AllocTable<int32_t>(std::max(m_nDstWidth, 0));
  if (!columns) return false;
  for (int32_t x = 0; x < m_nDstWidth; ++x) columns[x] = NearestIndex8(x, m_nDstWidth, m_nSrcWidth);
  for (int32_t y = 0; y < m_nDstHeight; ++y) {
    const unsigned char* from = src + int64_t{NearestIndex8(y, m_nDstHeight, m_nSrcHeight)} * m_nSrcStep;
    unsigned char* to = dst + int64_t{y} * m_nDstStep;
    for (int32_t x = 0; x < m_nDstWidth; ++x) to[x] = from[columns[x]];
  }
  return true;
}

bool SizeConvert::NearestNeighborResizeMultiThread(const int16_t* src, int16_t* dst, int32_t channels) {
  if (channels > 1 || HasEmptySide()) return false;
  return m_fnRunTask(kTaskNearest16, src, dst, channels);
}

void SizeConvert::DownScaleMaskExtended(const unsigned char* src, unsigned char* dst) {
  if (m_nDstWidth < 1 || m_nDstHeight < 1) return;
  if (SameSize()) {
    for (int32_t y = 0; y < m_nDstHeight; ++y)
      std::memcpy(dst + int64_t{y} * m_nDstStep, src + int64_t{y} * m_nSrcStep, static_cast<size_t>(m_nDstWidth));
    return;
  }
  if (IsExactHalf()) {
    m_fnRunTask(kTaskMaskHalf, src, dst, 1);
    return;
  }
  // An empty source has nothing to sample.
  if (m_nSrcWidth < 1 || m_nSrcHeight < 1) return;
  AlignedArray<int32_t> columns = AllocTable<int32_t>(2 * int64_t{m_nDstWidth});
  AlignedArray<int32_t> rows = AllocTable<int32_t>(2 * int64_t{m_nDstHeight});
  if (!columns || !rows) return;
  FillMaskPairs(columns.get(), m_nDstWidth, m_nSrcWidth);
  FillMaskPairs(rows.get(), m_nDstHeight, m_nSrcHeight);
  for (int32_t y = 0; y < m_nDstHeight; ++y) {
    const unsigned char* upper = src + int64_t{rows[2 * y]} * m_nSrcStep;
    const unsigned char* lower = src + int64_t{rows[2 * y + 1]} * m_nSrcStep;
    MaskPairsRow(upper, lower, columns.get(), dst + int64_t{y} * m_nDstStep, m_nDstWidth);
  }
}

// ---- tables ----

bool SizeConvert::BilinearInitialize(int32_t channels) {
  if (HasEmptySide()) return false;
  m_pColIndex = AllocTable<int32_t>(m_nDstWidth);
  m_pColWeight = AllocTable<int16_t>(2 * int64_t{m_nDstWidth});
  m_pRowIndex = AllocTable<int32_t>(m_nDstHeight);
  m_pRowWeight = AllocTable<int16_t>(2 * int64_t{m_nDstHeight});
  m_pColRuns = AllocTable<int32_t>(3 * int64_t{m_nDstWidth});
  if (!m_pColIndex || !m_pColWeight || !m_pRowIndex || !m_pRowWeight || !m_pColRuns) return false;
  FillBilinearAxis(m_nSrcWidth, m_nDstWidth, m_pColIndex.get(), m_pColWeight.get());
  FillBilinearAxis(m_nSrcHeight, m_nDstHeight, m_pRowIndex.get(), m_pRowWeight.get());
  // The column table never decreases, and each entry reads its column and
  // the next (the one column of a one-column source alone).
  const int32_t pairEnd = m_nSrcWidth > 1 ? 2 : 1;
  int32_t runs = 0, packed = 0, start = 0, end = 0, offset = 0;
  for (int32_t x = 0; x < m_nDstWidth; ++x) {
    const int32_t first = m_pColIndex[x], last = first + pairEnd;
    if (runs > 0 && first <= end) {
      if (last > end) {
        packed += last - end;
        end = last;
        m_pColRuns[3 * (runs - 1) + 1] = end;
      }
    } else {
      start = first;
      end = last;
      offset = packed;
      packed += last - first;
      m_pColRuns[3 * runs] = start;
      m_pColRuns[3 * runs + 1] = end;
      m_pColRuns[3 * runs + 2] = offset;
      ++runs;
    }
    m_pColIndex[x] = offset + first - start;
  }
  m_nColRuns = runs;
  m_nBufferColumns = packed;
  m_pBilinearBuffer = AllocTable<int16_t>(int64_t{channels} * m_nThreadCount * m_nBufferColumns);
  return m_pBilinearBuffer != nullptr;
}

void SizeConvert::BilinearUninitialize() {
  m_pColIndex.reset();
  m_pColWeight.reset();
  m_pRowIndex.reset();
  m_pRowWeight.reset();
  m_pColRuns.reset();
  m_pBilinearBuffer.reset();
}

bool SizeConvert::SuperResizeInitialize(int32_t channels) {
  if (HasEmptySide()) return false;
  m_pSuperColStart = AllocTable<int16_t>(m_nDstWidth);
  m_pSuperColCount = AllocTable<int16_t>(m_nDstWidth);
  m_pSuperColWeight = AllocTable<uint16_t>(2 * int64_t{m_nDstWidth});
  m_pSuperRowStart = AllocTable<int16_t>(m_nDstHeight);
  m_pSuperRowCount = AllocTable<int16_t>(m_nDstHeight);
  m_pSuperRowWeight = AllocTable<uint16_t>(2 * int64_t{m_nDstHeight});
  m_pSuperBuffer = AllocTable<uint16_t>(int64_t{channels} * m_nDstHeight * m_nSrcWidth);
  if (!m_pSuperColStart || !m_pSuperColCount || !m_pSuperColWeight || !m_pSuperRowStart || !m_pSuperRowCount ||
      !m_pSuperRowWeight || !m_pSuperBuffer)
    return false;
  m_nSuperColWeight = FillSuperAxis(m_nSrcWidth, m_nDstWidth, m_pSuperColStart.get(), m_pSuperColCount.get(),
                                    m_pSuperColWeight.get());
  m_nSuperRowWeight = FillSuperAxis(m_nSrcHeight, m_nDstHeight, m_pSuperRowStart.get(), m_pSuperRowCount.get(),
                                    m_pSuperRowWeight.get());
  return true;
}

void SizeConvert::SuperResizeUninitialize() {
  m_pSuperColStart.reset();
  m_pSuperRowStart.reset();
  m_pSuperColCount.reset();
  m_pSuperRowCount.reset();
  m_pSuperColWeight.reset();
  m_pSuperRowWeight.reset();
  m_pSuperBuffer.reset();
}

// ---- per-slice work ----

void SizeConvert::BilinearRows(const unsigned char* src, unsigned char* dst, int32_t channels, int32_t index,
                               int32_t first, int32_t end) {
  if (end < 0) end = m_nDstHeight;
  const int64_t rowSamples = int64_t{m_nBufferColumns} * channels;
  // A one-row source has no lower row: its weight is 0 and row 0 is read again.
  const int64_t nextRow = m_nSrcHeight > 1 ? m_nSrcStep : 0;
  const int32_t nextColumn = m_nSrcWidth > 1 ? channels : 0;
  int16_t* const row = m_pBilinearBuffer.get() + index * rowSamples;
  const int32_t* colIndex = m_pColIndex.get();
  const int16_t* colWeight = m_pColWeight.get();
  for (int32_t y = first; y < end; ++y) {
    const int32_t a = m_pRowWeight[2 * y], b = m_pRowWeight[2 * y + 1];
    for (int32_t r = 0; r < m_nColRuns; ++r) {
      const int32_t* run = m_pColRuns.get() + 3 * r;
      const unsigned char* upper = src + int64_t{m_pRowIndex[y]} * m_nSrcStep + int64_t{run[0]} * channels;
      const unsigned char* lower = upper + nextRow;
      int16_t* out = row + int64_t{run[2]} * channels;
      const int64_t samples = int64_t{run[1] - run[0]} * channels;
      int64_t s = 0;
#if defined(__SSE2__)
      if (g_is_support_SSE2) s = BilinearVerticalSSE2(upper, lower, a, b, out, samples);
#endif
      for (; s < samples; ++s) out[s] = static_cast<int16_t>((a * upper[s] + b * lower[s]) >> 8);
    }
    unsigned char* out = dst + int64_t{y} * m_nDstStep;
#if defined(__SSE2__)
    if (g_is_support_SSE2 && channels == 4 && nextColumn == 4) {
      BilinearHorizontalRow4SSE2(row, colIndex, colWeight, m_nDstWidth, out);
      continue;
    }
#endif
    WithChannels(channels, [&](auto c) {
      BilinearHorizontalRow<decltype(c)::value>(row, colIndex, colWeight, nextColumn, m_nDstWidth, channels, out);
    });
  }
}

void SizeConvert::BilinearHalfFast(const unsigned char* src, unsigned char* dst, int32_t dstWidth, int32_t first,
                                   int32_t end) {
  if (end < 0) end = m_nDstHeight;
  for (int32_t y = first; y < end; ++y) {
    const unsigned char* upper = src + int64_t{2 * y} * m_nSrcStep;
    const unsigned char* lower = upper + m_nSrcStep;
    BilinearHalfRow(upper, lower, dst + int64_t{y} * m_nDstStep, dstWidth,
                    g_is_support_SSE2 ? RowForm::kVector : RowForm::kPlain);
  }
}

void SizeConvert::SuperResizeVertical(const unsigned char* src, int32_t channels, int32_t first, int32_t end) {
  if (end < 0) end = m_nDstHeight;
  const int64_t samples = int64_t{m_nSrcWidth} * channels;
  const uint32_t middle = m_nSuperRowWeight;
  for (int32_t y = first; y < end; ++y) {
    const int32_t f = m_pSuperRowStart[y], n = m_pSuperRowCount[y];
    const uint32_t wf = m_pSuperRowWeight[2 * y], wl = m_pSuperRowWeight[2 * y + 1];
    const unsigned char* top = src + int64_t{f} * m_nSrcStep;
    const unsigned char* bottom = src + int64_t{f + n + 1} * m_nSrcStep;
    uint16_t* out = m_pSuperBuffer.get() + y * samples;
    int64_t done = 0;
#if defined(__SSE2__)
    if (g_is_support_SSE2) done = SuperVerticalSSE2(top, m_nSrcStep, n, wf, middle, wl, out, samples);
#endif
    // Row by row over a stretch of samples, so that every source row is
    // read along its length; the sums stay below 2^24, so the order of the
    // additions does not change them.
    constexpr int64_t kStretch = 512;
    uint32_t sum[kStretch];
    for (int64_t s0 = done; s0 < samples; s0 += kStretch) {
      const int64_t len = std::min(kStretch, samples - s0);
      for (int64_t s = 0; s < len; ++s) sum[s] = wf * top[s0 + s] + wl * bottom[s0 + s];
      for (int32_t k = 1; k <= n; ++k) {
        const unsigned char* inner = top + int64_t{k} * m_nSrcStep + s0;
        for (int64_t s = 0; s < len; ++s) sum[s] += middle * inner[s];
      }
      for (int64_t s = 0; s < len; ++s) out[s0 + s] = static_cast<uint16_t>(sum[s] >> 8);
    }
  }
}

void SizeConvert::SuperResizeHorizontal(unsigned char* dst, int32_t channels, int32_t first, int32_t end) {
  if (end < 0) end = m_nDstHeight;
  const int64_t samples = int64_t{m_nSrcWidth} * channels;
  const uint32_t middle = m_nSuperColWeight;
  for (int32_t y = first; y < end; ++y) {
    const uint16_t* row = m_pSuperBuffer.get() + y * samples;
    unsigned char* out = dst + int64_t{y} * m_nDstStep;
    const int16_t* start = m_pSuperColStart.get();
    const int16_t* count = m_pSuperColCount.get();
    const uint16_t* weight = m_pSuperColWeight.get();
    WithChannels(channels, [&](auto c) {
      SuperHorizontalRow<decltype(c)::value>(row, start, count, weight, middle, m_nDstWidth, channels, out);
    });
  }
}

void SizeConvert::NearestNeighborResize(const int16_t* src, int16_t* dst, int32_t channels, int32_t first,
                                        int32_t end) {
  if (end < 0) end = m_nDstHeight;
  for (int32_t y = first; y < end; ++y) {
    const int16_t* from = src + int64_t{NearestIndex16(y, m_nDstHeight, m_nSrcHeight)} * m_nSrcStep;
    int16_t* to = dst + int64_t{y} * m_nDstStep;
    for (int32_t x = 0; x < m_nDstWidth; ++x) to[x] = from[NearestIndex16(x, m_nDstWidth, m_nSrcWidth)];
  }
}

void SizeConvert::DownScaleMaskExtendedHalf(const unsigned char* src, unsigned char* dst, int32_t dstWidth,
                                            int32_t srcStep, int32_t dstStep, int32_t first, int32_t end) {
  if (end < 0) end = m_nDstHeight;
  for (int32_t y = first; y < end; ++y) {
    const unsigned char* upper = src + int64_t{2 * y} * srcStep;
    const unsigned char* lower = upper + srcStep;
    MaskHalfRow(upper, lower, dst + int64_t{y} * dstStep, dstWidth);
  }
}

void* SizeConvert::SizeConvertMultiCore(void* param) {
  SizeConvertThreadParam* record = static_cast<SizeConvertThreadParam*>(param);
  record->pOwner->m_fnTakeChunks(record->nCall, record->nIndex);
  return nullptr;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
