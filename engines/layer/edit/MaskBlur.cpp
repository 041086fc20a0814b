// Feathering and box blurs of 8-bit and 16-bit masks: separable running-sum
// box filters, rows then columns, as bands over the mask tool's task slots,
// or on the calling thread row by row (both passes, and a feather's two
// blurs, in one sweep down the mask).
#include "layer/edit/MaskBlur.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/HostInfo.h"
#include "layer/base/DorvikDebug.h"
#include "layer/edit/MaskTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace mask_blur {

namespace {

template <class T>
inline T Quantise(int64_t S, double k) {
  return static_cast<T>(static_cast<int64_t>(static_cast<double>(S) * k + 0.5));
}

}  // namespace

template <class T>
int64_t LineHead(const T* in, ptrdiff_t step, T* out, int r, double k) {
  int64_t S = 0;
  for (int x = 0; x < r; ++x) S += in[x * step];
  for (int x = 0; x <= r; ++x) {
    S += in[(x + r) * step];
    out[x * step] = Quantise<T>(S, k);
  }
  return S;
}

template <class T>
void LineTail(const T* in, ptrdiff_t step, T* out, int L, int r, double k, int64_t S) {
  for (int x = L - r; x < L; ++x) {
    S -= in[(x - r - 1) * step];
    out[x * step] = Quantise<T>(S, k);
  }
}

template <class T>
void FilterLine(const T* in, ptrdiff_t step, T* out, int L, int r) {
  const double k = 1.0 / (2.0 * r + 1.0);
  int64_t S = LineHead(in, step, out, r, k);
  for (int x = r + 1; x <= L - r - 1; ++x) {
    S += static_cast<int64_t>(in[(x + r) * step]) - in[(x - r - 1) * step];
    out[x * step] = Quantise<T>(S, k);
  }
  if (r > 0) LineTail(in, step, out, L, r, k, S);
}

template int64_t LineHead<unsigned char>(const unsigned char*, ptrdiff_t, unsigned char*, int, double);
template int64_t LineHead<unsigned short>(const unsigned short*, ptrdiff_t, unsigned short*, int, double);
template void LineTail<unsigned char>(const unsigned char*, ptrdiff_t, unsigned char*, int, int, double, int64_t);
template void LineTail<unsigned short>(const unsigned short*, ptrdiff_t, unsigned short*, int, int, double,
                                       int64_t);
template void FilterLine<unsigned char>(const unsigned char*, ptrdiff_t, unsigned char*, int, int);
template void FilterLine<unsigned short>(const unsigned short*, ptrdiff_t, unsigned short*, int, int);

bool MakeRoundingDivider(int r, RoundingDivider& divider) {
  const uint64_t D = 2 * static_cast<uint64_t>(r) + 1;
  if (r < 1 || D > 255) return false;
  const uint64_t half = (D - 1) / 2, largest = 255 * D + half;
  // m = ceil(2^k / D) = (2^k + e) / D: floor(N m / 2^k) = floor(N / D) for
  // every N up to `largest` when largest * e < 2^k. The largest k whose m
  // fits 16 bits is the most precise.
  for (int k = 31; k >= 16; --k) {
    const uint64_t power = uint64_t(1) << k;
    const uint64_t m = (power + D - 1) / D;
    if (m > 0xFFFF) continue;
    if (largest * (m * D - power) >= power) return false;
    divider.m = static_cast<uint32_t>(m);
    divider.half = static_cast<uint32_t>(half);
    divider.shift = k;
    return true;
  }
  return false;
}

namespace {

// The portable column pass over a strip of n columns, row by row with a
// running sum per column (FilterLine's arithmetic on each column), so that
// memory is read in order.
constexpr int kStrip = 1024;

#if defined(__SSE2__)
// 8-bit lines in the integer rounding of RoundingDivider (the bytes of the
// double form), in baseline SSE2: window sums in 16-bit lanes (a sum of at
// most 255 samples of 8 bits stays below 2^16, so sums taken modulo 2^16
// are exact).
struct Lanes8 {
  __m128i m, half;
  __m128i shift;  // shift - 16, as a count
  explicit Lanes8(const RoundingDivider& d)
      : m(_mm_set1_epi16(static_cast<short>(d.m))),
        half(_mm_set1_epi16(static_cast<short>(d.half))),
        shift(_mm_cvtsi32_si128(d.shift - 16)) {}
  // Eight sums to eight quotients (16-bit lanes).
  __m128i Quotients(__m128i sums) const {
    return _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(sums, half), m), shift);
  }
};

inline __m128i Widen8(const unsigned char* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// The sums of the entering-minus-leaving samples of outputs x .. x + 7
// (at p = in + x) from the first to each, in 16-bit lanes.
inline __m128i PrefixSums8(const unsigned char* p, int r) {
  __m128i step = _mm_sub_epi16(Widen8(p + r), Widen8(p - r - 1));
  step = _mm_add_epi16(step, _mm_slli_si128(step, 2));
  step = _mm_add_epi16(step, _mm_slli_si128(step, 4));
  return _mm_add_epi16(step, _mm_slli_si128(step, 8));
}

// The last lane in all eight.
inline __m128i LastLane8(__m128i v) {
  const __m128i high = _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 3, 3, 3));
  return _mm_unpackhi_epi64(high, high);
}

// One row of L samples: head and tail as FilterLine has them, the middle
// eight outputs at a time, each vector's sums the running sum before it
// plus the prefix sums of its entering-minus-leaving samples.
void FilterRow8(const unsigned char* in, unsigned char* out, int L, int r, const RoundingDivider& d) {
  const double k = 1.0 / (2.0 * r + 1.0);
  int64_t S = LineHead(in, 1, out, r, k);
  const Lanes8 lanes(d);
  __m128i running = _mm_set1_epi16(static_cast<short>(S));
  // Sixteen outputs a step: the second eight's prefix sums take the first
  // eight's total before the running sum, so only one addition a step
  // waits for the previous one.
  int x = r + 1;
  for (; x + 16 <= L - r; x += 16) {
    const __m128i first = PrefixSums8(in + x, r), second = PrefixSums8(in + x + 8, r);
    const __m128i a = _mm_add_epi16(running, first);
    const __m128i b = _mm_add_epi16(running, _mm_add_epi16(LastLane8(first), second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lanes.Quotients(a), lanes.Quotients(b)));
    running = LastLane8(b);
  }
  for (; x + 8 <= L - r; x += 8) {
    const __m128i sums = _mm_add_epi16(running, PrefixSums8(in + x, r));
    const __m128i q = lanes.Quotients(sums);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(q, q));
    running = LastLane8(sums);
  }
  S = static_cast<uint16_t>(_mm_cvtsi128_si32(running));
  for (; x <= L - r - 1; ++x) {
    S += static_cast<int64_t>(in[x + r]) - in[x - r - 1];
    out[x] = static_cast<unsigned char>(RoundedQuotient(d, static_cast<uint32_t>(S)));
  }
  LineTail(in, 1, out, L, r, k, S);
}

// One row of the 8-bit column strip: the row `enter` added to the sums,
// the row `leave` taken from them, the quotients written to `o` (each step
// where its flag is set); sixteen columns a vector, the strip's last
// columns one at a time.
template <bool kEnter, bool kLeave, bool kOut>
inline void ColumnRow8(const unsigned char* enter, const unsigned char* leave, unsigned char* o, uint16_t* sums,
                       int n, const Lanes8& lanes, const RoundingDivider& d) {
  int c = 0;
  for (; c + 16 <= n; c += 16) {
    __m128i* at = reinterpret_cast<__m128i*>(sums + c);
    __m128i a = _mm_load_si128(at), b = _mm_load_si128(at + 1);
    if (kEnter) {
      a = _mm_add_epi16(a, Widen8(enter + c));
      b = _mm_add_epi16(b, Widen8(enter + c + 8));
    }
    if (kLeave) {
      a = _mm_sub_epi16(a, Widen8(leave + c));
      b = _mm_sub_epi16(b, Widen8(leave + c + 8));
    }
    _mm_store_si128(at, a);
    _mm_store_si128(at + 1, b);
    if (kOut) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + c), _mm_packus_epi16(lanes.Quotients(a), lanes.Quotients(b)));
  }
  for (; c < n; ++c) {
    if (kEnter) sums[c] = static_cast<uint16_t>(sums[c] + enter[c]);
    if (kLeave) sums[c] = static_cast<uint16_t>(sums[c] - leave[c]);
    if (kOut) o[c] = static_cast<unsigned char>(RoundedQuotient(d, sums[c]));
  }
}

// The column strip of ColumnStrip for 8-bit samples in the integer
// rounding.
void ColumnStrip8(const unsigned char* in, unsigned char* out, ptrdiff_t rowStep, int L, int r, int n,
                  const RoundingDivider& d) {
  alignas(16) uint16_t sums[kStrip] = {};
  const Lanes8 lanes(d);
  for (int y = 0; y < r; ++y) ColumnRow8<true, false, false>(in + y * rowStep, nullptr, nullptr, sums, n, lanes, d);
  for (int y = 0; y <= r; ++y)
    ColumnRow8<true, false, true>(in + (y + r) * rowStep, nullptr, out + y * rowStep, sums, n, lanes, d);
  for (int y = r + 1; y <= L - r - 1; ++y)
    ColumnRow8<true, true, true>(in + (y + r) * rowStep, in + (y - r - 1) * rowStep, out + y * rowStep, sums, n,
                                 lanes, d);
  for (int y = L - r; y < L; ++y)
    ColumnRow8<false, true, true>(nullptr, in + (y - r - 1) * rowStep, out + y * rowStep, sums, n, lanes, d);
}
#endif

template <class T>
void ColumnStrip(const T* in, T* out, ptrdiff_t rowStep, int L, int r, int n) {
  const double k = 1.0 / (2.0 * r + 1.0);
  int64_t sums[kStrip] = {};
  for (int y = 0; y < r; ++y)
    for (int c = 0; c < n; ++c) sums[c] += in[y * rowStep + c];
  for (int y = 0; y <= r; ++y) {
    const T* enter = in + (y + r) * rowStep;
    T* o = out + y * rowStep;
    for (int c = 0; c < n; ++c) o[c] = Quantise<T>(sums[c] += enter[c], k);
  }
  for (int y = r + 1; y <= L - r - 1; ++y) {
    const T* enter = in + (y + r) * rowStep;
    const T* leave = in + (y - r - 1) * rowStep;
    T* o = out + y * rowStep;
    for (int c = 0; c < n; ++c) o[c] = Quantise<T>(sums[c] += static_cast<int64_t>(enter[c]) - leave[c], k);
  }
  for (int y = L - r; y < L; ++y) {
    const T* leave = in + (y - r - 1) * rowStep;
    T* o = out + y * rowStep;
    for (int c = 0; c < n; ++c) o[c] = Quantise<T>(sums[c] -= leave[c], k);
  }
}

// The portable pass over a band.
template <class T>
void PortablePass(const T* src, T* dst, int stride, const Rect& band, int r, bool rows) {
  const ptrdiff_t rowStep = stride / static_cast<int>(sizeof(T));
#if defined(__SSE2__)
  RoundingDivider divider;
  if constexpr (sizeof(T) == 1) {
    if (MakeRoundingDivider(r, divider)) {
      if (rows) {
        for (long y = band.top; y < band.bottom; ++y)
          FilterRow8(src + y * rowStep, dst + y * rowStep, static_cast<int>(band.right), r, divider);
      } else {
        for (long x = band.left; x < band.right; x += kStrip) {
          const int n = static_cast<int>(band.right - x < kStrip ? band.right - x : kStrip);
          ColumnStrip8(src + x, dst + x, rowStep, static_cast<int>(band.bottom), r, n, divider);
        }
      }
      return;
    }
  }
#endif
  if (rows) {
    for (long y = band.top; y < band.bottom; ++y)
      FilterLine(src + y * rowStep, 1, dst + y * rowStep, static_cast<int>(band.right), r);
  } else {
    for (long x = band.left; x < band.right; x += kStrip) {
      const int n = static_cast<int>(band.right - x < kStrip ? band.right - x : kStrip);
      ColumnStrip(src + x, dst + x, rowStep, static_cast<int>(band.bottom), r, n);
    }
  }
}

// One blur of a chain run row by row: the rows of its input arrive in
// order, each is filtered along the row into a ring of the last 2r + 2
// filtered rows, and the column sums move down a row, so that output row y
// is ready once input row y + r has come in. The arithmetic of
// PortablePass, row pass then column pass, on each sample; only the order
// in which the samples are visited differs: no intermediate plane is
// written, and the ring and the sums stay in the cache.
template <class T>
class RowStream {
 public:
  // False when the work memory cannot be had. 1 <= r, 2r + 1 <= width and
  // height.
  bool Init(int width, int height, int r) {
    W_ = width;
    H_ = height;
    r_ = r;
    slots_ = 2 * r + 2;
    k_ = 1.0 / (2.0 * r + 1.0);
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1) integer_ = MakeRoundingDivider(r, divider_);
#endif
    ring_.reset(new (std::nothrow) T[static_cast<size_t>(slots_) * static_cast<size_t>(W_)]);
    // 16-bit sums for the integer rounding (aligned loads: operator new
    // gives 16 bytes), 64-bit ones for the double form.
    if (integer_)
      sums16_.reset(new (std::nothrow) uint16_t[static_cast<size_t>(W_)]());
    else
      sums64_.reset(new (std::nothrow) int64_t[static_cast<size_t>(W_)]());
    return ring_ && (sums16_ || sums64_);
  }

  // Input row `in` (the next one); true when output row Next() (as it was
  // before the call) was written to `out`. `out` may be the input row of
  // an earlier call.
  bool Push(const T* in, T* out) {
    const int j = rowsIn_++;
    T* filtered = Slot(j);
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1)
      if (integer_) FilterRow8(in, filtered, W_, r_, divider_);
#endif
    if (!integer_) FilterLine(in, 1, filtered, W_, r_);
    if (j < r_) {
      Column(filtered, nullptr, nullptr);
      return false;
    }
    const int y = rowsOut_++;
    Column(filtered, y - r_ - 1 >= 0 ? Slot(y - r_ - 1) : nullptr, out);
    return true;
  }

  // True after the last input row while output rows are left.
  bool Pending() const { return rowsIn_ == H_ && rowsOut_ < H_; }
  // Output row Next() to `out`; only while Pending().
  void Drain(T* out) {
    const int y = rowsOut_++;
    Column(nullptr, Slot(y - r_ - 1), out);
  }
  // The index of the next output row.
  int Next() const { return rowsOut_; }

 private:
  T* Slot(int j) const { return ring_.get() + static_cast<size_t>(j % slots_) * static_cast<size_t>(W_); }

  // The column sums with `enter` added and `leave` taken, the quotients to
  // `out` (each where given).
  void Column(const T* enter, const T* leave, T* out) {
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1) {
      if (integer_) {
        const Lanes8 lanes(divider_);
        uint16_t* sums = sums16_.get();
        if (!out)
          ColumnRow8<true, false, false>(enter, nullptr, nullptr, sums, W_, lanes, divider_);
        else if (!leave)
          ColumnRow8<true, false, true>(enter, nullptr, out, sums, W_, lanes, divider_);
        else if (enter)
          ColumnRow8<true, true, true>(enter, leave, out, sums, W_, lanes, divider_);
        else
          ColumnRow8<false, true, true>(nullptr, leave, out, sums, W_, lanes, divider_);
        return;
      }
    }
#endif
    int64_t* sums = sums64_.get();
    if (enter && leave) {
      for (int c = 0; c < W_; ++c) out[c] = Quantise<T>(sums[c] += static_cast<int64_t>(enter[c]) - leave[c], k_);
    } else if (enter) {
      for (int c = 0; c < W_; ++c) sums[c] += enter[c];
      if (out)
        for (int c = 0; c < W_; ++c) out[c] = Quantise<T>(sums[c], k_);
    } else {
      for (int c = 0; c < W_; ++c) out[c] = Quantise<T>(sums[c] -= leave[c], k_);
    }
  }

  int W_ = 0, H_ = 0, r_ = 0, slots_ = 0, rowsIn_ = 0, rowsOut_ = 0;
  double k_ = 0;
  bool integer_ = false;
#if defined(__SSE2__)
  RoundingDivider divider_;
#endif
  std::unique_ptr<T[]> ring_;
  std::unique_ptr<uint16_t[]> sums16_;
  std::unique_ptr<int64_t[]> sums64_;
};

// The blurs of `radii` (those below 1 leave the plane as it is) one after
// the other, in place, as a chain of RowStreams: each row of the plane is
// read once and written once, after it has gone into the first stream.
// False when the work memory cannot be had (the plane unchanged).
template <class T>
bool BlurInRows(T* plane, int width, int height, ptrdiff_t rowStep, const int* radii, int count) {
  constexpr int kMost = 2;
  RowStream<T> streams[kMost];
  int n = 0;
  for (int i = 0; i < count && i < kMost; ++i)
    if (radii[i] >= 1 && !streams[n++].Init(width, height, radii[i])) return false;
  if (n == 0) return true;
  // Stream i's output rows (but the last one's) pass through row i here.
  std::unique_ptr<T[]> between(new (std::nothrow) T[static_cast<size_t>(width) * static_cast<size_t>(n - 1) + 1]);
  if (!between) return false;
  auto out = [&](int i) {
    return i + 1 == n ? plane + streams[i].Next() * rowStep : between.get() + static_cast<size_t>(i) * width;
  };
  // A row from stream i - 1 (the plane's for i = 0) into stream i, and
  // what it lets out on down the chain.
  auto feed = [&](int i, const T* row) {
    for (; i < n; ++i) {
      T* o = out(i);
      if (!streams[i].Push(row, o)) break;
      row = o;
    }
  };
  for (int y = 0; y < height; ++y) feed(0, plane + y * rowStep);
  for (int i = 0; i < n; ++i)
    while (streams[i].Pending()) {
      T* o = out(i);
      streams[i].Drain(o);
      feed(i + 1, o);
    }
  return true;
}

template <class T>
HRESULT SSE4Pass(const T* src, T* dst, int width, int stride, Rect& band, int r, bool rows);

template <>
HRESULT SSE4Pass<unsigned char>(const unsigned char* src, unsigned char* dst, int width, int stride, Rect& band,
                                int r, bool rows) {
  return rows ? CMaskTool::m_fnBoxBlurH_SSE4_BGRA32(src, dst, width, stride, band, r)
              : CMaskTool::m_fnBoxBlurT_SSE4_BGRA32(src, dst, width, stride, band, r);
}

template <>
HRESULT SSE4Pass<unsigned short>(const unsigned short* src, unsigned short* dst, int width, int stride,
                                 Rect& band, int r, bool rows) {
  return rows ? CMaskTool::m_fnBoxBlurH_SSE4_BGRA64(src, dst, width, stride, band, r)
              : CMaskTool::m_fnBoxBlurT_SSE4_BGRA64(src, dst, width, stride, band, r);
}

}  // namespace
}  // namespace mask_blur

template <class T>
void CMaskTool::Process_BoxBlur(void* record, int* result) {
  auto* p = static_cast<BOXBLUR_PARAM*>(record);
  HRESULT hr = S_OK;
  if (!p) {
    hr = E_POINTER;
  } else if (!p->pTool) {
    hr = E_INVALIDARG;
  } else if (p->nBlurType != 0 && p->nBlurType != 1) {
    DebugMsg("BlurType(%d) is not supported!!!", p->nBlurType);
    hr = E_NOTIMPL;
  } else {
    const bool rows = p->nBlurType == 0;
    const T* src = reinterpret_cast<const T*>(p->pSrc);
    T* dst = reinterpret_cast<T*>(p->pDst);
    // The SSE4.1 pass only where the processor has SSE4.1: elsewhere its
    // first instruction would end the process.
    if (p->pTool->m_bEnableSSE4 && vxsys::CpuAllows(vxsys::CpuFeature::kSSE41)) {
      hr = mask_blur::SSE4Pass<T>(src, dst, p->nWidth, p->nStride, p->rectBlock, p->nRadius, rows);
    } else if (!src || !dst) {
      hr = E_POINTER;
    } else {
      mask_blur::PortablePass<T>(src, dst, p->nStride, p->rectBlock, p->nRadius, rows);
    }
  }
  if (result) *result = hr;
}

int CMaskTool::ClampRadius(int64_t radius, int width, int height) {
  const int64_t m = width < height ? width : height;
  if (2 * radius >= m) radius = (m - 1) / 2;
  return static_cast<int>(radius);
}

void CMaskTool::SetBlurTasksForTest(ThreadTask task8, ThreadTask task16) {
  m_fnBlurTask8 = task8 ? task8 : &Process_BoxBlur<unsigned char>;
  m_fnBlurTask16 = task16 ? task16 : &Process_BoxBlur<unsigned short>;
}

bool CMaskTool::Parallel(int width, int height) const {
  const int n = PoolBands();
  return n >= 2 && width >= n && height >= n;
}

bool CMaskTool::InRows(bool wide, int width, int height) const {
  const ThreadTask own = wide ? &Process_BoxBlur<unsigned short> : &Process_BoxBlur<unsigned char>;
  return (wide ? m_fnBlurTask16 : m_fnBlurTask8) == own && !Parallel(width, height);
}

HRESULT CMaskTool::BlurHere(BufferData& mask, const int* radii, int count) {
  bool done;
  if (mask.nColorDepth == COLOR_16BIT)
    done = mask_blur::BlurInRows(reinterpret_cast<unsigned short*>(mask.pBuffer), mask.nWidth, mask.nHeight,
                                 mask.nStride / 2, radii, count);
  else
    done = mask_blur::BlurInRows(mask.pBuffer, mask.nWidth, mask.nHeight, mask.nStride, radii, count);
  return done ? S_OK : E_POINTER;
}

template <class T>
HRESULT CMaskTool::m_fnBlurPair(T* a, T* b, int width, int height, int stride, int radius) {
  const ThreadTask task = sizeof(T) == 1 ? m_fnBlurTask8 : m_fnBlurTask16;
  const Rect whole{0, 0, width, height};
  const int n = PoolBands();
  const bool parallel = Parallel(width, height);
  // The single-block form keeps to the portable arithmetic.
  const bool sse4 = m_bEnableSSE4;
  if (!parallel) m_bEnableSSE4 = false;
  HRESULT failure = S_OK;
  for (int pass = 0; pass < 2 && failure >= 0; ++pass) {
    const int count = parallel ? n : 1;
    for (int i = 0; i < count; ++i) {
      BOXBLUR_PARAM& record = m_pBlurParam[i];
      record.pTool = this;
      record.pSrc = reinterpret_cast<unsigned char*>(pass == 0 ? a : b);
      record.pDst = reinterpret_cast<unsigned char*>(pass == 0 ? b : a);
      record.nRadius = radius;
      record.rectBlock = !parallel ? whole : pass == 0 ? m_fnGetBlockRectH(whole, i, n) : m_fnGetBlockRectT(whole, i, n);
      record.nWidth = width;
      record.nStride = stride;
      record.nBlurType = pass;
    }
    failure = parallel ? RunTasks(n, task, m_pBlurParam, sizeof(BOXBLUR_PARAM)) : RunHere(task, m_pBlurParam);
  }
  m_bEnableSSE4 = sse4;
  return failure;
}

template <class T>
HRESULT CMaskTool::m_fnBoxBlur(T* src, T* dst, int width, int height, int stride, int radius) {
  if (!src || !dst) return E_POINTER;
  if (!m_bReady) return E_OUTOFMEMORY;
  const int r = ClampRadius(radius, width, height);
  std::memcpy(dst, src, static_cast<size_t>(height) * static_cast<size_t>(stride));
  return m_fnBlurPair(dst, src, width, height, stride, r);
}

// The scratch copy is nStride x nHeight bytes and every row is read as
// nWidth samples from its start: a stride of 0 or less, one shorter than a
// row, or a product past the address range would copy or filter outside the
// mask's rows, so such a plane is refused before anything is touched.
HRESULT CMaskTool::CheckBlurPlane(const BufferData& mask, size_t sample, size_t& bytes) {
  if (mask.nWidth <= 0 || mask.nHeight <= 0 || mask.nStride <= 0) return E_INVALIDARG;
  if (static_cast<uint64_t>(mask.nStride) < static_cast<uint64_t>(mask.nWidth) * sample) return E_INVALIDARG;
  uint64_t total = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(mask.nStride), static_cast<uint64_t>(mask.nHeight), &total) ||
      total > std::numeric_limits<size_t>::max()) {
    return E_INVALIDARG;
  }
  bytes = static_cast<size_t>(total);
  return S_OK;
}

HRESULT CMaskTool::Feather(BufferData* mask, FeatherParam* param) {
  if (!mask || !param) return E_POINTER;
  if (mask->nColorDepth != COLOR_8BIT && mask->nColorDepth != COLOR_16BIT) return E_NOTIMPL;
  const int r = param->nRadius;
  // A mask without pixels is answered before any scratch is asked for: its
  // size fields are not checked, and a scratch sized by them would serve
  // nothing.
  if (r < 1 || !mask->pBuffer) return S_OK;
  const bool wide = mask->nColorDepth == COLOR_16BIT;
  size_t bytes = 0;
  if (CheckBlurPlane(*mask, wide ? 2 : 1, bytes) < 0) return E_INVALIDARG;
  if (!m_bReady) return E_OUTOFMEMORY;
  // The second radius from the unclamped first; each blur clamps its own.
  const int64_t r2 = 3 * static_cast<int64_t>(r) / 2;
  const int W = mask->nWidth, H = mask->nHeight, stride = mask->nStride;
  if (InRows(wide, W, H)) {
    const int radii[2] = {ClampRadius(r, W, H), ClampRadius(r2, W, H)};
    return BlurHere(*mask, radii, 2);
  }
  unsigned char* scratch = new (std::nothrow) unsigned char[bytes];
  if (!scratch) return E_POINTER;
  HRESULT hr;
  if (!wide) {
    // Each blur over (mask, scratch) leaves its result in the mask, so the
    // two run back to back with no copy between them.
    unsigned char* pixels = mask->pBuffer;
    hr = m_fnBlurPair(pixels, scratch, W, H, stride, ClampRadius(r, W, H));
    const HRESULT second = m_fnBlurPair(pixels, scratch, W, H, stride, ClampRadius(r2, W, H));
    if (second < 0) hr = second;
  } else {
    auto* pixels = reinterpret_cast<unsigned short*>(mask->pBuffer);
    auto* work = reinterpret_cast<unsigned short*>(scratch);
    hr = m_fnBoxBlur(pixels, work, W, H, stride, ClampRadius(r, W, H));
    const HRESULT second = m_fnBoxBlur(work, pixels, W, H, stride, ClampRadius(r2, W, H));
    if (second < 0) hr = second;
  }
  delete[] scratch;
  // A failed pass is reported rather than answered S_OK: its blur's column
  // pass was skipped, so the mask lacks blur it was asked for, which a
  // caller told S_OK would keep as done.
  return hr < 0 ? hr : S_OK;
}

HRESULT CMaskTool::BoxBlur(BufferData* mask, FeatherParam* param) {
  if (!mask || !param) return E_POINTER;
  if (mask->nColorDepth != COLOR_8BIT && mask->nColorDepth != COLOR_16BIT) return E_NOTIMPL;
  if (param->nRadius < 1) return S_FALSE;
  // As in Feather: no scratch sized by the fields of a mask without pixels.
  if (!mask->pBuffer) return S_OK;
  const bool wide = mask->nColorDepth == COLOR_16BIT;
  size_t bytes = 0;
  if (CheckBlurPlane(*mask, wide ? 2 : 1, bytes) < 0) return E_INVALIDARG;
  if (!m_bReady) return E_OUTOFMEMORY;
  const int W = mask->nWidth, H = mask->nHeight, stride = mask->nStride;
  const int r = ClampRadius(param->nRadius, W, H);
  if (InRows(wide, W, H)) return BlurHere(*mask, &r, 1);
  unsigned char* scratch = new (std::nothrow) unsigned char[bytes];
  if (!scratch) return E_POINTER;
  std::memcpy(scratch, mask->pBuffer, bytes);
  HRESULT hr;
  if (!wide) {
    hr = m_fnBlurPair(scratch, mask->pBuffer, W, H, stride, r);
  } else {
    hr = m_fnBlurPair(reinterpret_cast<unsigned short*>(scratch), reinterpret_cast<unsigned short*>(mask->pBuffer),
                      W, H, stride, r);
  }
  std::memcpy(mask->pBuffer, scratch, bytes);
  delete[] scratch;
  // Reported as in Feather: S_OK would present an unblurred mask as done.
  return hr < 0 ? hr : S_OK;
}

template void CMaskTool::Process_BoxBlur<unsigned char>(void*, int*);
template void CMaskTool::Process_BoxBlur<unsigned short>(void*, int*);
template HRESULT CMaskTool::m_fnBoxBlur<unsigned short>(unsigned short*, unsigned short*, int, int, int, int);

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
