#include "pixels/PixelConvert.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <cstring>
#include <type_traits>
#include <utility>

#include <immintrin.h>

#include "platform/HostInfo.h"
#include "pixels/RowBands.h"

namespace vxpx {
namespace {

template <typename T>
constexpr uint32_t kMax = sizeof(T) == 1 ? 255u : 65535u;

template <typename T>
inline uint32_t Get(const uint8_t* p, int i) {
  T v;
  std::memcpy(&v, p + i * int(sizeof(T)), sizeof v);
  return v;
}
template <typename T>
inline void Put(uint8_t* p, int i, uint32_t v) {
  const T w = T(v);
  std::memcpy(p + i * int(sizeof(T)), &w, sizeof w);
}

struct BufferRules {
  template <typename S, typename D>
  static uint32_t Scale(uint32_t v) {
    if constexpr (sizeof(S) == sizeof(D)) return v;
    else if constexpr (sizeof(S) == 1) return v << 8;
    else return v >> 8;
  }
  static uint32_t Grey(uint32_t b, uint32_t, uint32_t) { return b; }
  static constexpr bool kGreyIntoAlpha = true;
};

struct CodecRules {
  template <typename S, typename D>
  static uint32_t Scale(uint32_t v) {
    if constexpr (sizeof(S) == sizeof(D)) return v;
    else if constexpr (sizeof(S) == 1) return v * 257u;
    else return (v * 255u + 32767u) / 65535u;
  }
  static uint32_t Grey(uint32_t b, uint32_t g, uint32_t r) {
    return (r * 299u + g * 587u + b * 114u + 500u) / 1000u;
  }
  static constexpr bool kGreyIntoAlpha = false;
};

// A format as template arguments: sample type, channels, 12-bit grey.
template <typename T, int C, bool G12 = false>
struct Fmt {
  using Sample = T;
  static constexpr int kChannels = C;
  static constexpr bool kGrey12 = G12;
};

// A 12-bit grey travels as its 16-bit value.
template <class F>
inline uint32_t LoadGrey(const uint8_t* s) {
  const uint32_t v = Get<typename F::Sample>(s, 0);
  if constexpr (F::kGrey12) return std::min<uint32_t>(v << 4, 0xFFFF);
  else return v;
}

template <class R, class SF, class DF>
void ConvertGeneric(const uint8_t* s, uint8_t* d, int64_t n, bool swapRB) {
  using S = typename SF::Sample;
  using D = typename DF::Sample;
  constexpr int SC = SF::kChannels, DC = DF::kChannels;
  constexpr int SB = SC * int(sizeof(S)), DB = DC * int(sizeof(D));
  const int bi = swapRB ? 2 : 0, ri = swapRB ? 0 : 2;
  for (int64_t i = 0; i < n; ++i, s += SB, d += DB) {
    uint32_t b, g, r;
    bool hasAlpha = SC == 2 || SC == 4;
    uint32_t a = hasAlpha ? Get<S>(s, SC - 1) : 0;
    if constexpr (SC <= 2) {
      b = g = r = LoadGrey<SF>(s);
    } else {
      b = Get<S>(s, bi);
      g = Get<S>(s, 1);
      r = Get<S>(s, ri);
    }
    if constexpr (SC <= 2 && DC == 4 && R::kGreyIntoAlpha) {
      // The grey becomes the alpha of a colourless pixel.
      a = b;
      hasAlpha = true;
      b = g = r = 0;
    }
    if constexpr (DC <= 2) {
      const uint32_t y = SC <= 2 ? g : R::Grey(b, g, r);
      uint32_t out = R::template Scale<S, D>(y);
      if constexpr (DF::kGrey12) out >>= 4;
      Put<D>(d, 0, out);
    } else {
      Put<D>(d, 0, R::template Scale<S, D>(b));
      Put<D>(d, 1, R::template Scale<S, D>(g));
      Put<D>(d, 2, R::template Scale<S, D>(r));
    }
    if constexpr (DC == 2 || DC == 4)
      Put<D>(d, DC - 1, hasAlpha ? R::template Scale<S, D>(a) : kMax<D>);
  }
}

// Between colour layouts of one sample size no rule applies: the channels
// move (red and blue exchanged on request) and a missing alpha is opaque.
// These are those moves for 8-bit samples, a step of 16 bytes at a time;
// each returns the pixels done and leaves the rest to the plain loop. A step
// reads (and for 3-byte targets writes) up to 16 bytes, so it stops while
// that many remain in the row.
__attribute__((target("ssse3"))) int64_t MoveChannels8Ssse3(const uint8_t* s, uint8_t* d,
                                                             int64_t n, int sc, int dc,
                                                             bool swap) {
  int64_t i = 0;
  if (sc == 3 && dc == 3) {
    // Five pixels a step; the 16th byte goes back as it was read and is
    // written again by the next step.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    for (; i + 6 <= n; i += 5) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm_shuffle_epi8(v, order));
    }
  } else if (sc == 4 && dc == 4) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    for (; i + 4 <= n; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_shuffle_epi8(v, order));
    }
  } else if (sc == 3 && dc == 4) {
    const __m128i order =
        swap ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
             : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    for (; i + 6 <= n; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                       _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
    }
  } else if (sc == 4 && dc == 3) {
    // Twelve bytes out of sixteen, stored as eight and four: nothing past
    // the row is written.
    const __m128i order =
        swap ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
             : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (; i + 4 <= n; i += 4) {
      const __m128i v = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)), order);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * i), v);
      const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
      std::memcpy(d + 3 * i + 8, &last, 4);
    }
  }
  return i;
}

const bool kHasSsse3 = vxsys::CpuAllows(vxsys::CpuFeature::kSSSE3);

// Colour to colour of one sample type T, SC and DC channels (3 or 4).
template <typename T, int SC, int DC>
void MoveChannels(const uint8_t* s, uint8_t* d, int64_t n, bool swapRB) {
  int64_t i = 0;
  if constexpr (sizeof(T) == 1)
    if (kHasSsse3) i = MoveChannels8Ssse3(s, d, n, SC, DC, swapRB);
  const int bi = swapRB ? 2 : 0, ri = swapRB ? 0 : 2;
  constexpr int SB = SC * int(sizeof(T)), DB = DC * int(sizeof(T));
  for (s += i * SB, d += i * DB; i < n; ++i, s += SB, d += DB) {
    T px[4];
    std::memcpy(px, s, SB);
    T out[4] = {px[bi], px[1], px[ri], T(kMax<T>)};
    if constexpr (SC == 4) out[3] = px[3];
    std::memcpy(d, out, DB);
  }
}

// `count` bytes become the high bytes of as many 16-bit samples (the low
// bytes 0), sixteen at a time.
void WidenToHighBytes(const uint8_t* s, uint8_t* d, int64_t count) {
  const __m128i zero = _mm_setzero_si128();
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), _mm_unpacklo_epi8(zero, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i + 16), _mm_unpackhi_epi8(zero, v));
  }
  for (; i < count; ++i) Put<uint16_t>(d + 2 * i, 0, uint32_t(s[i]) << 8);
}

// The high bytes of `count` 16-bit samples, sixteen at a time.
void NarrowToHighBytes(const uint8_t* s, uint8_t* d, int64_t count) {
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
  for (; i < count; ++i) d[i] = s[2 * i + 1];
}

// The generic kernel and, where the rules allow, faster forms of the same
// result beside it (the tests hold them equal).
template <class R, class SF, class DF>
void ConvertRow(const uint8_t* s, uint8_t* d, int64_t n, bool swapRB) {
  constexpr bool kSame = std::is_same_v<SF, DF>;
  constexpr int SB = SF::kChannels * int(sizeof(typename SF::Sample));
  constexpr int DB = DF::kChannels * int(sizeof(typename DF::Sample));
  constexpr bool kColour = SF::kChannels >= 3;
  if constexpr (kSame && !kColour) {
    std::memcpy(d, s, size_t(n) * SB);
    return;
  } else if constexpr (kColour && DF::kChannels >= 3 &&
                       sizeof(typename SF::Sample) == sizeof(typename DF::Sample)) {
    if (kSame && !swapRB)
      std::memcpy(d, s, size_t(n) * SB);
    else
      MoveChannels<typename SF::Sample, SF::kChannels, DF::kChannels>(s, d, n, swapRB);
    return;
  } else if constexpr (std::is_same_v<R, BufferRules> && kColour && SB * 2 == DB &&
                       SF::kChannels == DF::kChannels) {
    // 8 to 16 bits with the same channels: each byte becomes a high byte.
    if (!swapRB) {
      WidenToHighBytes(s, d, n * SB);
      return;
    }
  } else if constexpr (std::is_same_v<R, BufferRules> && kColour && DB * 2 == SB &&
                       SF::kChannels == DF::kChannels) {
    // 16 to 8 bits with the same channels: the high bytes.
    if (!swapRB) {
      NarrowToHighBytes(s, d, n * DB);
      return;
    }
  }
  ConvertGeneric<R, SF, DF>(s, d, n, swapRB);
}

// Table order of the formats: grey, grey + alpha, BGR, BGRA of 8 bits, the
// same of 16, then the 12-bit grey.
using Formats = std::tuple<Fmt<uint8_t, 1>, Fmt<uint8_t, 2>, Fmt<uint8_t, 3>, Fmt<uint8_t, 4>,
                           Fmt<uint16_t, 1>, Fmt<uint16_t, 2>, Fmt<uint16_t, 3>, Fmt<uint16_t, 4>,
                           Fmt<uint16_t, 1, true>>;
constexpr size_t kFormats = std::tuple_size_v<Formats>;

int FormatIndex(const PixelFormat& f) {
  if (f.grey12) return f.channels == 1 && f.sampleBytes == 2 ? 8 : -1;
  if (f.channels < 1 || f.channels > 4 || (f.sampleBytes != 1 && f.sampleBytes != 2)) return -1;
  return (f.sampleBytes - 1) * 4 + f.channels - 1;
}

template <class R, size_t S, size_t... D>
constexpr std::array<RowConverter, kFormats> RowFrom(std::index_sequence<D...>) {
  return {&ConvertRow<R, std::tuple_element_t<S, Formats>, std::tuple_element_t<D, Formats>>...};
}
template <class R, size_t... S>
constexpr std::array<std::array<RowConverter, kFormats>, kFormats> Table(std::index_sequence<S...>) {
  return {RowFrom<R, S>(std::make_index_sequence<kFormats>())...};
}
constexpr auto kBufferTable = Table<BufferRules>(std::make_index_sequence<kFormats>());
constexpr auto kCodecTable = Table<CodecRules>(std::make_index_sequence<kFormats>());

template <class R, size_t S, size_t... D>
constexpr std::array<RowConverter, kFormats> PlainRowFrom(std::index_sequence<D...>) {
  return {&ConvertGeneric<R, std::tuple_element_t<S, Formats>, std::tuple_element_t<D, Formats>>...};
}
template <class R, size_t... S>
constexpr std::array<std::array<RowConverter, kFormats>, kFormats> PlainTable(
    std::index_sequence<S...>) {
  return {PlainRowFrom<R, S>(std::make_index_sequence<kFormats>())...};
}
constexpr auto kPlainBufferTable = PlainTable<BufferRules>(std::make_index_sequence<kFormats>());
constexpr auto kPlainCodecTable = PlainTable<CodecRules>(std::make_index_sequence<kFormats>());

}  // namespace

RowConverter FindRowConverter(ConvertRules rules, const PixelFormat& from, const PixelFormat& to) {
  const int si = FormatIndex(from), di = FormatIndex(to);
  if (si < 0 || di < 0) return nullptr;
  const auto& table = rules == ConvertRules::kCodec ? kCodecTable : kBufferTable;
  return table[size_t(si)][size_t(di)];
}

namespace detail {
RowConverter FindPlainRowConverter(ConvertRules rules, const PixelFormat& from,
                                   const PixelFormat& to) {
  const int si = FormatIndex(from), di = FormatIndex(to);
  if (si < 0 || di < 0) return nullptr;
  const auto& table = rules == ConvertRules::kCodec ? kPlainCodecTable : kPlainBufferTable;
  return table[size_t(si)][size_t(di)];
}
}  // namespace detail

bool BufferFormat(int bytesPerPixel, PixelFormat* format) {
  switch (bytesPerPixel) {
    case 1: *format = {1, 1, false}; return true;
    case 2: *format = {1, 2, true}; return true;
    case 3: *format = {3, 1, false}; return true;
    case 4: *format = {4, 1, false}; return true;
    case 6: *format = {3, 2, false}; return true;
    case 8: *format = {4, 2, false}; return true;
    default: return false;
  }
}

bool ConvertPixels(const PixelView& src, const PixelView& dst) {
  PixelFormat from, to;
  if (!BufferFormat(src.bpp, &from) || !BufferFormat(dst.bpp, &to) || src.width != dst.width ||
      src.height != dst.height)
    return false;
  if (src.Empty()) return true;
  if (!src.HasPixels() || !dst.HasPixels()) return false;
  const RowConverter fn = FindRowConverter(ConvertRules::kBuffers, from, to);
  ForEachRowBand(src.height, src.width * std::max(src.bpp, dst.bpp), [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) fn(src.Row(y), dst.Row(y), src.width, false);
  });
  return true;
}

}  // namespace vxpx
