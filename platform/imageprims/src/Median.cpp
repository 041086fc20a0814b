// Medians of any odd mask over 8-bit, 16-bit and float planes. OpenCV's
// median serves 8-bit samples, and 16-bit ones only with 3 x 3 and 5 x 5
// squares. The 8-bit form is OpenCV's for a centred square mask: its border
// rule touches only outputs whose window leaves the source view, and the
// view is cut so that none of the destination's does. The others are our
// own: a sliding histogram of the 65536 sample values for
// 16-bit planes, a selection over each window for float planes. Windows of
// at most 25 samples go through a selection network eight 16-bit columns at
// a time instead, which gives the same medians several times faster.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"
#include "RowAt.h"

namespace {

template <class T>
IppStatus CheckMedian(const T* pSrc, int srcStep, const T* pDst, int dstStep, IppiSize roi, IppiSize mask,
                      IppiPoint anchor) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  if (mask.width <= 0 || mask.height <= 0 || mask.width % 2 == 0 || mask.height % 2 == 0) return ippStsMaskSizeErr;
  if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height) return ippStsAnchorErr;
  const int64_t rowBytes = int64_t(roi.width) * int64_t(sizeof(T));
  if (srcStep < rowBytes || dstStep < rowBytes) return ippStsStepErr;
  return ippStsNoErr;
}


// Counts of the values 0 ... 65535 of one window, with the median tracked
// as the window slides: `median_` is a value and `below_` the number of
// samples under it. A bitmap of the values present (and one of its
// non-empty words) finds the next value up or down in a few word reads, so
// moving the median costs little even where neighbouring values are far
// apart.
class RankHistogram {
 public:
  RankHistogram() : count_(65536, 0), words_(1024, 0) {}

  void Add(uint32_t v) {
    if (count_[v]++ == 0) {
      words_[v >> 6] |= uint64_t(1) << (v & 63);
      summary_[v >> 12] |= uint64_t(1) << ((v >> 6) & 63);
    }
    if (v < median_) ++below_;
  }
  void Remove(uint32_t v) {
    if (--count_[v] == 0) {
      uint64_t& word = words_[v >> 6];
      word &= ~(uint64_t(1) << (v & 63));
      if (!word) summary_[v >> 12] &= ~(uint64_t(1) << ((v >> 6) & 63));
    }
    if (v < median_) --below_;
  }
  // The value of rank `rank` (0 the smallest); the window holds more samples.
  uint32_t Select(int32_t rank) {
    while (below_ > rank) {
      const uint32_t p = Previous(median_);
      below_ -= count_[p];
      median_ = p;
    }
    while (below_ + count_[median_] <= rank) {
      below_ += count_[median_];
      median_ = Next(median_);
    }
    return median_;
  }

 private:
  // The smallest value present above v; one exists whenever Select asks.
  uint32_t Next(uint32_t v) const {
    const uint32_t i = v + 1;
    uint32_t w = i >> 6;
    if (w < 1024) {
      const uint64_t word = words_[w] & (~uint64_t(0) << (i & 63));
      if (word) return (w << 6) + uint32_t(__builtin_ctzll(word));
    }
    for (uint32_t next = w + 1; next < 1024;) {
      const uint64_t s = summary_[next >> 6] & (~uint64_t(0) << (next & 63));
      if (s) {
        w = (next & ~63u) + uint32_t(__builtin_ctzll(s));
        return (w << 6) + uint32_t(__builtin_ctzll(words_[w]));
      }
      next = (next | 63u) + 1;
    }
    return 65535;
  }
  // The largest value present below v (v > 0 whenever Select asks).
  uint32_t Previous(uint32_t v) const {
    const uint32_t i = v - 1;
    uint32_t w = i >> 6;
    const uint32_t bit = i & 63;
    const uint64_t upTo = bit == 63 ? ~uint64_t(0) : (uint64_t(2) << bit) - 1;
    if (const uint64_t word = words_[w] & upTo) return (w << 6) + 63 - uint32_t(__builtin_clzll(word));
    for (int64_t prev = int64_t(w) - 1; prev >= 0;) {
      const uint32_t b = uint32_t(prev) & 63;
      const uint64_t mask = b == 63 ? ~uint64_t(0) : (uint64_t(2) << b) - 1;
      const uint64_t s = summary_[prev >> 6] & mask;
      if (s) {
        w = (uint32_t(prev) & ~63u) + 63 - uint32_t(__builtin_clzll(s));
        return (w << 6) + 63 - uint32_t(__builtin_clzll(words_[w]));
      }
      prev = (prev & ~int64_t(63)) - 1;
    }
    return 0;
  }

  std::vector<int32_t> count_;
  std::vector<uint64_t> words_;  // bit v: value v is present
  uint64_t summary_[16] = {};    // bit w: word w is not empty
  uint32_t median_ = 0;
  int32_t below_ = 0;
};

// Signed samples in unsigned order.
inline uint32_t Key16(Ipp16s v) { return uint32_t(uint16_t(v)) ^ 0x8000u; }
inline Ipp16s Value16(uint32_t k) { return Ipp16s(uint16_t(k ^ 0x8000u)); }

// Float bit patterns as unsigned keys of the same order (negative values
// reversed), so that a selection never meets an unordered pair.
inline uint32_t KeyF(Ipp32f v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}
inline Ipp32f ValueF(uint32_t k) {
  const uint32_t bits = k & 0x80000000u ? k & 0x7fffffffu : ~k;
  Ipp32f v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The median of every window by a selection over its samples, ordered as
// their keys (toKey) order them.
template <class Key, class T, class ToKey, class FromKey>
void SelectMedians(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, IppiSize mask, IppiPoint anchor,
                   ToKey toKey, FromKey fromKey) {
  const size_t count = size_t(mask.width) * size_t(mask.height);
  std::vector<Key> window(count);
  const auto middle = window.begin() + std::ptrdiff_t(count / 2);
  for (int y = 0; y < roi.height; ++y) {
    T* d = imageprims::RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      size_t n = 0;
      for (int j = 0; j < mask.height; ++j) {
        const T* s = imageprims::RowAt(pSrc, srcStep, int64_t(y) - anchor.y + j) + (x - anchor.x);
        for (int i = 0; i < mask.width; ++i) window[n++] = toKey(s[i]);
      }
      std::nth_element(window.begin(), middle, window.end());
      d[x] = fromKey(*middle);
    }
  }
}

// A network of compare-exchange steps that leaves the median of n <= 25
// values in position n / 2: Batcher's odd-even merge sort of 32 values,
// without the steps that touch the 7 positions past n (as if they held
// values above all others, which never move), and without the steps that
// cannot reach position n / 2. A step whose smaller (larger) output nobody
// reads keeps only its larger (smaller) half.
struct Network {
  enum Kind : uint8_t { kBoth, kMinOnly, kMaxOnly };
  int count = 0;
  uint8_t low[200] = {};
  uint8_t high[200] = {};
  Kind kind[200] = {};
};

constexpr Network MedianNetwork(int n) {
  Network sort;
  constexpr int kSize = 32;
  for (int p = 1; p < kSize; p <<= 1)
    for (int k = p; k >= 1; k >>= 1)
      for (int j = k % p; j + k < kSize; j += 2 * k)
        for (int i = 0; i < k && i < kSize - j - k; ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n) {
            sort.low[sort.count] = uint8_t(i + j);
            sort.high[sort.count] = uint8_t(i + j + k);
            ++sort.count;
          }
  bool live[kSize] = {};
  live[n / 2] = true;
  bool keep[200] = {};
  Network::Kind kinds[200] = {};
  for (int c = sort.count - 1; c >= 0; --c) {
    const int a = sort.low[c], b = sort.high[c];
    if (!live[a] && !live[b]) continue;
    keep[c] = true;
    kinds[c] = live[a] && live[b] ? Network::kBoth : live[a] ? Network::kMinOnly : Network::kMaxOnly;
    live[a] = live[b] = true;
  }
  Network median;
  for (int c = 0; c < sort.count; ++c)
    if (keep[c]) {
      median.low[median.count] = sort.low[c];
      median.high[median.count] = sort.high[c];
      median.kind[median.count] = kinds[c];
      ++median.count;
    }
  return median;
}

template <int N>
constexpr Network kMedianNetwork = MedianNetwork(N);

struct Lanes16 {
  static __m128i Min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
  static __m128i Max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
};
struct Scalar16 {
  static Ipp16s Min(Ipp16s a, Ipp16s b) { return std::min(a, b); }
  static Ipp16s Max(Ipp16s a, Ipp16s b) { return std::max(a, b); }
};

template <int N, class Ops, class V, size_t... I>
inline void RunNetwork(V* v, std::index_sequence<I...>) {
  constexpr const Network& net = kMedianNetwork<N>;
  [[maybe_unused]] const auto step = [v](int a, int b, Network::Kind kind) {
    const V lo = Ops::Min(v[a], v[b]);
    if (kind != Network::kMinOnly) v[b] = Ops::Max(v[a], v[b]);
    if (kind != Network::kMaxOnly) v[a] = lo;
  };
  (step(net.low[I], net.high[I], net.kind[I]), ...);
}

// The window's samples in row order for the N-sample masks; `rows` point at
// the window's first column for x = 0.
template <int N>
void NetworkRow(const Ipp16s* const* rows, int mw, Ipp16s* d, int width) {
  constexpr auto steps = std::make_index_sequence<size_t(kMedianNetwork<N>.count)>();
  const Ipp16s* cell[N];
  for (int n = 0; n < N; ++n) cell[n] = rows[n / mw] + n % mw;
  int x = 0;
  if (width >= 8) {
    for (;; x += 8) {
      // The last block overlaps its predecessor rather than reading past the row.
      x = std::min(x, width - 8);
      __m128i v[N];
      for (int n = 0; n < N; ++n) v[n] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell[n] + x));
      RunNetwork<N, Lanes16>(v, steps);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v[N / 2]);
      if (x == width - 8) return;
    }
  }
  for (; x < width; ++x) {
    Ipp16s v[N];
    for (int n = 0; n < N; ++n) v[n] = cell[n][x];
    RunNetwork<N, Scalar16>(v, steps);
    d[x] = v[N / 2];
  }
}

using NetworkRowFn = void (*)(const Ipp16s* const*, int, Ipp16s*, int);
template <size_t... K>
NetworkRowFn NetworkFor(int n, std::index_sequence<K...>) {
  NetworkRowFn fn = nullptr;
  ((n == int(2 * K + 1) ? (fn = &NetworkRow<int(2 * K + 1)>, 0) : 0), ...);
  return fn;
}

}  // namespace

extern "C" {

IppStatus ippiFilterMedian_16s_C1R(const Ipp16s* pSrc, int srcStep, Ipp16s* pDst, int dstStep, IppiSize dstRoiSize,
                                   IppiSize maskSize, IppiPoint anchor) {
  if (const IppStatus st = CheckMedian(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor); st != ippStsNoErr)
    return st;
  const int mw = maskSize.width, mh = maskSize.height, width = dstRoiSize.width;
  const int64_t samples = int64_t(mw) * mh;
  const int32_t rank = int32_t(samples / 2);
  std::vector<const Ipp16s*> rows(static_cast<size_t>(mh));
  // Row pointers at the window's first column for x = 0.
  const auto windowRows = [&](int y) {
    for (int j = 0; j < mh; ++j)
      rows[size_t(j)] = imageprims::RowAt(pSrc, srcStep, int64_t(y) - anchor.y + j) - anchor.x;
  };
  if (samples <= 25) {
    const NetworkRowFn row = NetworkFor(int(samples), std::make_index_sequence<13>());
    for (int y = 0; y < dstRoiSize.height; ++y) {
      windowRows(y);
      row(rows.data(), mw, imageprims::RowAt(pDst, dstStep, y), width);
    }
    return ippStsNoErr;
  }
  RankHistogram histogram;
  for (int y = 0; y < dstRoiSize.height; ++y) {
    windowRows(y);
    const auto addColumn = [&](int c) {
      for (int j = 0; j < mh; ++j) histogram.Add(Key16(rows[size_t(j)][c]));
    };
    const auto removeColumn = [&](int c) {
      for (int j = 0; j < mh; ++j) histogram.Remove(Key16(rows[size_t(j)][c]));
    };
    for (int c = 0; c < mw; ++c) addColumn(c);
    Ipp16s* d = imageprims::RowAt(pDst, dstStep, y);
    for (int x = 0;; ++x) {
      d[x] = Value16(histogram.Select(rank));
      if (x + 1 == width) break;
      removeColumn(x);
      addColumn(x + mw);
    }
    // Emptied for the next row.
    for (int c = width - 1; c < width - 1 + mw; ++c) removeColumn(c);
  }
  return ippStsNoErr;
}

IppStatus ippiFilterMedian_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                   IppiSize maskSize, IppiPoint anchor) {
  if (const IppStatus st = CheckMedian(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor); st != ippStsNoErr)
    return st;
  SelectMedians<uint32_t>(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor, KeyF, ValueF);
  return ippStsNoErr;
}

IppStatus ippiFilterMedian_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                  IppiSize maskSize, IppiPoint anchor) {
  if (const IppStatus st = CheckMedian(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor); st != ippStsNoErr)
    return st;
  const int mw = maskSize.width, mh = maskSize.height;
  if (mw == mh && anchor.x == mw / 2 && anchor.y == mh / 2) {
    // The source view: every window of the destination, no more.
    const cv::Mat view(dstRoiSize.height + mh - 1, dstRoiSize.width + mw - 1, CV_8UC1,
                       const_cast<Ipp8u*>(imageprims::RowAt(pSrc, srcStep, -anchor.y) - anchor.x), size_t(srcStep));
    cv::Mat median;
    cv::medianBlur(view, median, mw);
    cv::Mat dst(dstRoiSize.height, dstRoiSize.width, CV_8UC1, pDst, size_t(dstStep));
    median(cv::Rect(anchor.x, anchor.y, dstRoiSize.width, dstRoiSize.height)).copyTo(dst);
    return ippStsNoErr;
  }
  const auto same = [](Ipp8u v) { return v; };
  SelectMedians<Ipp8u>(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor, same, same);
  return ippStsNoErr;
}

}  // extern "C"
