/*
 * Builds Gaussian pyramids of planar 16-bit or float pictures and supplies the reduce and expand
 * steps, with optional subtraction, that go with them. An Initialize call sizes the levels and
 * allocates planes; a Construct call then sets level 0 and derives each coarser level from the one
 * before it. Every resampling step is separable: a horizontal sweep fills a scratch buffer, the
 * buffer's border rows are replicated, and a vertical sweep writes the destination, in that order.
 * RunSweep runs a sweep on the calling thread or publishes it in m_job and m_sweep for the
 * workers, so one object handles one sweep at a time.
 */
#include "photo/hdr/multiframe/GaussianPyramidPlanar.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

using Sweep = GaussianPyramidPlanar::Sweep;

// The job number travels through RunSweep to RunShare, which picks the row function from it; a
// number not listed here does nothing.
enum Job : int32_t {
  kJobUpAndSubHorizontal = 1,
  kJobUpAndSubVerticalSource = 2,
  kJobUpAndSubVerticalInPlace = 3,
  kJobUpHorizontal = 4,
  kJobUpVertical = 5,
  kJobDownHorizontal = 7,
  kJobDownVertical = 8,
};

// Rounds up to a multiple of 16 samples: 16 stays 16 and 17 becomes 32. An odd width therefore has
// at least one padding sample, which UpHorizontal needs because it writes an even number of
// columns.
int32_t Stride16(int width) { return (width + 15) & ~15; }

template <typename T>
T* RowOf(const void* base, int stride, int row) {
  // The row offset is computed in 64 bits, since row times stride can exceed an int on a large
  // plane. Strides count samples of T, not bytes.
  return const_cast<T*>(static_cast<const T*>(base)) + int64_t(row) * stride;
}

// The 5-tap binomial sum of a, b, c, d, e and the 3-tap (1, 6, 1) and
// 2-tap sums, rounded in 16 bits (widened to 32) or plain in float.
inline uint16_t Binomial5(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  // The weights 1, 4, 6, 4, 1 add up to 16, so adding 8 before the shift rounds to nearest. Five
  // samples of 65535 give 1048568, which fits 32 bits and shifts back to exactly 65535, so no
  // clamp is needed.
  return uint16_t((a + 4 * b + 6 * c + 4 * d + e + 8) >> 4);
}
inline float Binomial5(float a, float b, float c, float d, float e) {
  return 0.0625f * (a + e) + 0.25f * (b + d) + 0.375f * c;
}
// The weights add up to 8 and 4 is half of that, so the result rounds to nearest and stays within
// 16 bits. Expand2 keeps the same scale: 3 and 4 give (12 + 16 + 4) >> 3 = 4, so a half rounds up.
inline uint16_t Expand3(uint32_t a, uint32_t b, uint32_t c) { return uint16_t((a + 6 * b + c + 4) >> 3); }
inline float Expand3(float a, float b, float c) { return 0.125f * (a + c) + 0.75f * b; }
inline uint16_t Expand2(uint32_t a, uint32_t b) { return uint16_t((4 * a + 4 * b + 4) >> 3); }
inline float Expand2(float a, float b) { return 0.5f * (a + b); }

// Samples are cast to this type before the sums above. The cast selects the integer or the float
// overload; a bare uint16_t argument would convert equally well to either and make the call
// ambiguous.
template <typename T>
using Wide = std::conditional_t<std::is_same_v<T, uint16_t>, uint32_t, float>;

// One source row into the buffer row (destination width samples).
template <typename T>
void DownHorizontal(const T* in, int w, T* out) {
  using W = Wide<T>;
  // Index of the last output column; together with column 0 that makes (w + 1) / 2 columns.
  // Columns 0 and last are written separately because their taps would fall outside the row. For
  // every k below last, the furthest tap 2k + 2 is at most w - 1.
  const int last = (w - 1) / 2;
  // The two taps left of the row repeat sample 0, which then carries 1 + 4 + 6 = 11 of the 16
  // parts.
  out[0] = Binomial5(W(in[0]), W(in[0]), W(in[0]), W(in[1]), W(in[2]));
  for (int k = 1; k < last; ++k)
    out[k] = Binomial5(W(in[2 * k - 2]), W(in[2 * k - 1]), W(in[2 * k]), W(in[2 * k + 1]), W(in[2 * k + 2]));
  // The last sample is repeated for the tap past the end; with w = 8 the taps are samples 4, 5, 6,
  // 7, 7. Reading in[w - 4] is what requires a source of at least four columns.
  out[last] = Binomial5(W(in[w - 4]), W(in[w - 3]), W(in[w - 2]), W(in[w - 1]), W(in[w - 1]));
}

// Four lanes at a time: 16-bit samples widened to 32-bit lanes, or floats.
// Each form returns the first column it did not do; the plain loop does
// the rest, so nothing past a row's samples is read or written.
inline __m128i Load4(const uint16_t* p) {
  // Loads exactly 8 bytes with no alignment requirement, then interleaves with zero so that
  // samples above 32767 stay positive in their 32-bit lanes.
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline void Store4(uint16_t* p, __m128i v) {
  // 0 ... 65535 in 32-bit lanes to 16 bits: shift into the signed range to pack.
  const __m128i bias = _mm_set1_epi32(32768);
  // SSE2 packs 32-bit lanes to 16 bits only with signed saturation, which would clip anything
  // above 32767. For 40000 the subtraction gives 7232, which packs unchanged, and flipping the top
  // bit afterwards gives 40000 again.
  const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_sub_epi32(v, bias));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_xor_si128(packed, _mm_set1_epi16(int16_t(0x8000))));
}

int DownVerticalVector(const uint16_t* a, const uint16_t* b, const uint16_t* c, const uint16_t* d, const uint16_t* e,
                       uint16_t* out, int width) {
  // Must round exactly as the integer Binomial5 does, because the caller finishes the row with
  // that function. The factors 4 and 6 are made from shifts, 6c as 4c + 2c, since SSE2 has no
  // 32-bit low multiply. With width 10 the loop does columns 0 to 7 and returns 8.
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i bd = _mm_slli_epi32(_mm_add_epi32(Load4(b + x), Load4(d + x)), 2);
    const __m128i cc = Load4(c + x);
    const __m128i c6 = _mm_add_epi32(_mm_slli_epi32(cc, 2), _mm_slli_epi32(cc, 1));
    __m128i sum = _mm_add_epi32(_mm_add_epi32(Load4(a + x), Load4(e + x)), _mm_add_epi32(bd, c6));
    sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8)), 4);
    Store4(out + x, sum);
  }
  return x;
}

int DownVerticalVector(const float* a, const float* b, const float* c, const float* d, const float* e, float* out,
                       int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    // The terms are grouped and added in the same order as in the float Binomial5, so the columns
    // done here and the leftover ones follow the same arithmetic.
    const __m128 ae = _mm_add_ps(_mm_loadu_ps(a + x), _mm_loadu_ps(e + x));
    const __m128 bd = _mm_add_ps(_mm_loadu_ps(b + x), _mm_loadu_ps(d + x));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.0625f), ae), _mm_mul_ps(_mm_set1_ps(0.25f), bd)),
                                  _mm_mul_ps(_mm_set1_ps(0.375f), _mm_loadu_ps(c + x)));
    _mm_storeu_ps(out + x, sum);
  }
  return x;
}

// Even fine row (u + 6v + x) / 8 and odd fine row (v + x) / 2, less `minus`
// (floats) when given.
int UpVerticalVector(const uint16_t* u, const uint16_t* v, const uint16_t* w, uint16_t* out, int width, bool even,
                     const uint16_t*) {
  // The unnamed last parameter only keeps the signature equal to the float overload's, so that
  // UpVertical can call either one. Nothing is subtracted here; the 16-bit callers ask for no
  // subtraction.
  int x = 0;
  const __m128i four = _mm_set1_epi32(4);
  for (; x + 4 <= width; x += 4) {
    const __m128i vv = Load4(v + x), ww = Load4(w + x);
    __m128i sum;
    if (even) {
      const __m128i v6 = _mm_add_epi32(_mm_slli_epi32(vv, 2), _mm_slli_epi32(vv, 1));
      sum = _mm_add_epi32(_mm_add_epi32(Load4(u + x), ww), v6);
    } else {
      sum = _mm_slli_epi32(_mm_add_epi32(vv, ww), 2);
    }
    Store4(out + x, _mm_srli_epi32(_mm_add_epi32(sum, four), 3));
  }
  return x;
}

int UpVerticalVector(const float* u, const float* v, const float* w, float* out, int width, bool even,
                     const float* minus) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128 vv = _mm_loadu_ps(v + x), ww = _mm_loadu_ps(w + x);
    __m128 value = even ? _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.125f), _mm_add_ps(_mm_loadu_ps(u + x), ww)),
                                     _mm_mul_ps(_mm_set1_ps(0.75f), vv))
                        : _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(vv, ww));
    // The result is the expanded value minus the fine one, so an expanded 100 over a fine 130
    // stores -30. All four fine samples are loaded before the store, which lets minus and out be
    // the same row.
    if (minus) value = _mm_sub_ps(value, _mm_loadu_ps(minus + x));
    _mm_storeu_ps(out + x, value);
  }
  return x;
}

template <typename T>
void DownVertical(const Sweep& s, int first, int end) {
  using W = Wide<T>;
  for (int j = first; j < end; ++j) {
    // Source row r sits in buffer row r + 2, so the centre tap c is source row 2j. For a source
    // height of 9 the last output row, j = 4, reads buffer rows 8 to 12, the last of the 9 + 4
    // rows.
    const T* a = RowOf<T>(s.buffer, s.bufferStride, 2 * j);
    const T* b = a + s.bufferStride;
    const T* c = b + s.bufferStride;
    const T* d = c + s.bufferStride;
    const T* e = d + s.bufferStride;
    T* out = RowOf<T>(s.destination, s.destinationStride, j);
    int x = s.vector ? DownVerticalVector(a, b, c, d, e, out, s.destinationWidth) : 0;
    for (; x < s.destinationWidth; ++x) out[x] = Binomial5(W(a[x]), W(b[x]), W(c[x]), W(d[x]), W(e[x]));
  }
}

// One coarse row into 2 x wc buffer samples.
template <typename T>
void UpHorizontal(const T* c, int wc, T* t) {
  using W = Wide<T>;
  // Beyond the left edge the first coarse sample is repeated, giving (7 c[0] + c[1]) / 8. The row
  // needs at least two coarse samples, as c[1] and c[wc - 2] are read without a check.
  t[0] = Expand3(W(c[0]), W(c[0]), W(c[1]));
  t[1] = Expand2(W(c[0]), W(c[1]));
  for (int k = 1; k + 1 < wc; ++k) {
    t[2 * k] = Expand3(W(c[k - 1]), W(c[k]), W(c[k + 1]));
    t[2 * k + 1] = Expand2(W(c[k]), W(c[k + 1]));
  }
  // The right edge repeats the last coarse sample, so the final column equals c[wc - 1]. Both
  // columns are written even when the fine width is odd: five coarse samples fill ten columns for
  // a fine width of 9, so a buffer row must hold 2 x wc samples.
  t[2 * wc - 2] = Expand3(W(c[wc - 2]), W(c[wc - 1]), W(c[wc - 1]));
  t[2 * wc - 1] = Expand2(W(c[wc - 1]), W(c[wc - 1]));
}

// Fine rows 2k and 2k + 1 (when inside the fine height) of coarse rows
// [first, end); float results less the subtrahend (`inPlace`: the fine
// plane itself) when `subtract`.
template <typename T>
void UpVertical(const Sweep& s, int first, int end, bool subtract, bool inPlace) {
  using W = Wide<T>;
  const int hf = s.destinationHeight;
  for (int k = first; k < end; ++k) {
    // Coarse row r sits in buffer row r + 1, so u, v and x are coarse rows k - 1, k and k + 1. The
    // replicated border rows stand in for the neighbours missing at k = 0 and at the last row.
    const T* u = RowOf<T>(s.buffer, s.bufferStride, k);
    const T* v = u + s.bufferStride;
    const T* x = v + s.bufferStride;
    for (int half = 0; half < 2; ++half) {
      const int row = 2 * k + half;
      // With an odd fine height the last coarse row yields only its even fine row: height 9 from 5
      // coarse rows writes row 8 at k = 4 and stops before row 9.
      if (row >= hf) break;
      T* out = RowOf<T>(s.destination, s.destinationStride, row);
      const T* minus = !subtract ? nullptr
                       : inPlace ? out
                                 : RowOf<T>(s.subtrahend, s.subtrahendStride, row);
      int i = s.vector ? UpVerticalVector(u, v, x, out, s.destinationWidth, half == 0, minus) : 0;
      for (; i < s.destinationWidth; ++i) {
        T value = half == 0 ? Expand3(W(u[i]), W(v[i]), W(x[i])) : Expand2(W(v[i]), W(x[i]));
        // The subtraction exists only in the float version, where a difference can be negative;
        // for 16-bit samples the branch is dropped at compile time.
        if constexpr (std::is_same_v<T, float>) {
          if (minus) value -= minus[i];
        }
        out[i] = value;
      }
    }
  }
}

}  // namespace

// RunSweep and the worker entry both take their row ranges from here, so a given worker index
// covers the same rows whichever way it is started.
void PyramidSlice(int n, int count, int index, int& first, int& end) { SplitEvenly(n, count, index, first, end); }

GaussianPyramidPlanar::GaussianPyramidPlanar() {
  // Each worker gets a record with its index and a pointer back to this object. That pointer is
  // fixed here, so the object has to stay at its address while the workers exist.
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &GaussianPyramidPlanar::GaussianPyramidMultiCore,
              [this](ThreadParam& param, int32_t k) {
                param.index = k;
                param.owner = this;
              },
              m_thread_params, m_thread_shells);
  m_thread_number = count;
}

GaussianPyramidPlanar::~GaussianPyramidPlanar() {
  // The worker entry point receives a pointer to a ThreadParam, so the shells are destroyed before
  // the records.
  m_thread_shells.reset();
  m_thread_params.reset();
  FreePlanes();
}

void GaussianPyramidPlanar::SetThreadPool(PThreadPool* pool) {
  mp_thread_pool = pool;
  for (int32_t k = 0; k < m_thread_number; ++k) m_thread_shells[k].SetThreadPool(pool);
}

void GaussianPyramidPlanar::FreePlanes() {
  // A borrowed level 0 belongs to the caller, so freeing starts at level 1 in that case. The
  // choice is read here, before the flag is cleared at the end, because otherwise the caller's
  // plane would be handed to the memory manager.
  const size_t from = m_borrow_level0 ? 1 : 0;
  for (auto& planes : m_float_planes) {
    for (size_t i = from; i < planes.size(); ++i) engutil::g_memory_manager.AlignedFree(planes[i]);
    planes.clear();
  }
  for (auto& planes : m_short_planes) {
    for (size_t i = from; i < planes.size(); ++i) engutil::g_memory_manager.AlignedFree(planes[i]);
    planes.clear();
  }
  m_width_of.clear();
  m_height_of.clear();
  m_stride_of.clear();
  m_level = 0;
  m_borrow_level0 = false;
}

void GaussianPyramidPlanar::Uninitialize() { FreePlanes(); }

// REDUCE reads four samples back from a row end: every level it reads from
// must keep at least 4 on its smaller side, so a picture smaller than that
// has no pyramid and a count given by the caller stops at floor(log2).
int GaussianPyramidPlanar::LevelCount(int width, int height, int levels) {
  const int smaller = std::min(width, height);
  if (smaller < 4) return 0;
  // Counts how often 2 can be doubled within the smaller side: 8 gives 3, for levels of 8, 4 and
  // 2, where only 8 and 4 are reduced from. A side of 7 gives 2, for levels of 7 and 4.
  int most = 0;
  while ((2 << most) <= smaller) ++most;  // floor(log2(smaller))
  int count = levels;
  // Zero or a negative request means full depth: a smaller side of 100 gives 4.605 / 0.693 = 6.64,
  // so 6 levels. The integer limit is still applied afterwards, so rounding in the logarithm
  // cannot add a level.
  if (count <= 0) count = int(std::floor(std::log(float(smaller)) / 0.6931472f));
  return std::max(1, std::min(count, most));
}

bool GaussianPyramidPlanar::SizeLevels(int width, int height, int levels) {
  const int count = LevelCount(width, height, levels);
  // Leaves the members as they were. The callers have already released the old planes, so a failed
  // Initialize ends with zero levels, and the getters then return null or 0.
  if (count == 0) return false;
  m_width = width;
  m_height = height;
  m_level = count;
  m_width_of.assign(size_t(count), 0);
  m_height_of.assign(size_t(count), 0);
  m_stride_of.assign(size_t(count), 0);
  for (int i = 0; i < count; ++i) {
    // Sizes halve rounding up, matching the number of columns and rows the reduce step writes: a
    // width of 100 gives 50, 25, 13, 7, 4.
    m_width_of[size_t(i)] = i == 0 ? width : (m_width_of[size_t(i - 1)] + 1) / 2;
    m_height_of[size_t(i)] = i == 0 ? height : (m_height_of[size_t(i - 1)] + 1) / 2;
    m_stride_of[size_t(i)] = Stride16(m_width_of[size_t(i)]);
  }
  return true;
}

float* GaussianPyramidPlanar::AllocateFloat(int level) {
  // The padded stride counts, not the width, and the product is formed in 64 bits so that large
  // pictures cannot overflow it.
  const uint64_t count = uint64_t(m_stride_of[size_t(level)]) * uint64_t(m_height_of[size_t(level)]);
  return static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(count * sizeof(float), 32));
}

uint16_t* GaussianPyramidPlanar::AllocateShort(int level) {
  const uint64_t count = uint64_t(m_stride_of[size_t(level)]) * uint64_t(m_height_of[size_t(level)]);
  return static_cast<uint16_t*>(engutil::g_memory_manager.AlignedMalloc(count * sizeof(uint16_t), 32));
}

bool GaussianPyramidPlanar::Initialize(int width, int height, int levels, bool allocateLevel0, bool singlePlane,
                                       bool borrowLevel0) {
  Uninitialize();
  if (!SizeLevels(width, height, levels)) return false;
  m_borrow_level0 = borrowLevel0;
  // A single-plane pyramid fills only the weight slot and a colour pyramid only red to blue. The
  // lists left empty are how the Construct calls and getters recognise a layout that was not set
  // up.
  const int first = singlePlane ? PlanarColorWeight : PlanarColorRed;
  const int last = singlePlane ? PlanarColorWeight : PlanarColorBlue;
  for (int c = first; c <= last; ++c) {
    auto& planes = m_float_planes[c];
    planes.assign(size_t(m_level), nullptr);
    // Without this allocation the level 0 slot stays null. When borrowing, a Construct call later
    // puts the caller's plane there; otherwise the single-plane float Construct refuses to run.
    if (allocateLevel0 && !borrowLevel0) planes[0] = AllocateFloat(0);
    for (int i = 1; i < m_level; ++i) planes[size_t(i)] = AllocateFloat(i);
  }
  return true;
}

bool GaussianPyramidPlanar::InitializeShort(int width, int height, int levels, bool singlePlane, bool borrowLevel0) {
  Uninitialize();
  if (!SizeLevels(width, height, levels)) return false;
  m_is_short = true;
  m_borrow_level0 = borrowLevel0;
  // Index 3 is the single 16-bit plane and 0 to 2 are the colours. GetGaussianPyramidShort uses
  // the same mapping for PlanarColorSingle.
  const int first = singlePlane ? 3 : 0;
  const int last = singlePlane ? 3 : 2;
  for (int c = first; c <= last; ++c) {
    auto& planes = m_short_planes[c];
    planes.assign(size_t(m_level), nullptr);
    if (!borrowLevel0) planes[0] = AllocateShort(0);
    for (int i = 1; i < m_level; ++i) planes[size_t(i)] = AllocateShort(i);
  }
  return true;
}

void GaussianPyramidPlanar::ReduceShort(std::vector<uint16_t*>& planes, uint16_t* buffer) {
  // Each level is made from the finished level before it, so the order cannot change. One scratch
  // buffer serves them all because level 1 is the widest destination and its stride is used
  // throughout.
  for (int i = 1; i < m_level; ++i)
    ComputePyramidDown(planes[size_t(i - 1)], GetWidth(i - 1), GetHeight(i - 1), GetGaussianStride(i - 1),
                       planes[size_t(i)], GetWidth(i), GetHeight(i), GetGaussianStride(i), buffer,
                       GetGaussianStride(1));
}

void GaussianPyramidPlanar::ReduceFloat(std::vector<float*>& planes, float* buffer) {
  for (int i = 1; i < m_level; ++i)
    ComputePyramidDown(planes[size_t(i - 1)], GetWidth(i - 1), GetHeight(i - 1), GetGaussianStride(i - 1),
                       planes[size_t(i)], GetWidth(i), GetHeight(i), GetGaussianStride(i), buffer,
                       GetGaussianStride(1));
}

namespace {

// A temporary buffer from the pool for one construct.
template <typename T>
struct PyramidBuffer {
  // Freeing in the destructor returns the buffer even when a sweep throws, and the deleted copies
  // keep it from being freed twice.
  PyramidBuffer(int rows, int stride)
      : data(static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(rows) * uint64_t(stride) * sizeof(T), 32))) {}
  ~PyramidBuffer() { engutil::g_memory_manager.AlignedFree(data); }
  PyramidBuffer(const PyramidBuffer&) = delete;
  PyramidBuffer& operator=(const PyramidBuffer&) = delete;
  T* data;
};

}  // namespace

bool GaussianPyramidPlanar::ConstructGaussianPyramid(float* plane, int stride) {
  auto& planes = m_float_planes[PlanarColorWeight];
  // A 16-bit pyramid has no float plane, and an owned level 0 that was not
  // allocated would be copied into through null.
  if (m_is_short || planes.empty() || (!m_borrow_level0 && !planes[0])) return false;
  // Must be set before level 0 is copied or reduced, since both read the source through it. In
  // borrow mode the plane is only pointed at, so the caller has to keep it alive while level 0 or
  // a later reduce uses it.
  m_level0_stride = stride;
  if (m_borrow_level0) planes[0] = plane;
  else CopyToPyramidFirstLevel(plane);
  if (m_level > 1) {
    // Four rows more than level 0 has, two above and two below for the replicated borders; the
    // coarser levels need fewer. With one level there is no level 1 stride, hence the test before
    // allocating.
    PyramidBuffer<float> buffer(m_height + 4, GetGaussianStride(1));
    ReduceFloat(planes, buffer.data);
  }
  return true;
}

bool GaussianPyramidPlanar::ConstructGaussianPyramid(uint16_t* plane, int byteStride) {
  auto& planes = m_short_planes[3];
  if (!m_is_short || planes.empty()) return false;
  m_level0_stride = byteStride / 2;
  if (m_borrow_level0) planes[0] = plane;
  else CopyToPyramidFirstLevelShort(plane);
  if (m_level > 1) {
    PyramidBuffer<uint16_t> buffer(m_height + 4, GetGaussianStride(1));
    ReduceShort(planes, buffer.data);
  }
  return true;
}

bool GaussianPyramidPlanar::ConstructGaussianPyramid(uint16_t* red, uint16_t* green, uint16_t* blue,
                                                     int byteStride) {
  // Two layouts are accepted: borrowed 16-bit planes, which are pointed at, and owned float
  // planes, into which the samples are converted. Any other combination returns false and changes
  // nothing.
  uint16_t* const input[3] = {red, green, blue};
  if (m_is_short && m_borrow_level0 && !m_short_planes[0].empty()) {
    m_level0_stride = byteStride / 2;
    for (int c = 0; c < 3; ++c) m_short_planes[c][0] = input[c];
    if (m_level > 1) {
      PyramidBuffer<uint16_t> buffer(m_height + 4, GetGaussianStride(1));
      for (int i = 1; i < m_level; ++i)
        for (int c = 0; c < 3; ++c)
          ComputePyramidDown(m_short_planes[c][size_t(i - 1)], GetWidth(i - 1), GetHeight(i - 1),
                             GetGaussianStride(i - 1), m_short_planes[c][size_t(i)], GetWidth(i), GetHeight(i),
                             GetGaussianStride(i), buffer.data, GetGaussianStride(1));
    }
    return true;
  }
  if (!m_is_short && !m_borrow_level0 && !m_float_planes[0].empty() && m_float_planes[0][0]) {
    m_level0_stride = byteStride / 2;
    CopyToPyramidFirstLevel(red, green, blue, 0, 1);
    if (m_level > 1) {
      PyramidBuffer<float> buffer(m_height + 4, GetGaussianStride(1));
      // The three colours can share one buffer because each ComputePyramidDown call is finished
      // with it on return.
      for (int i = 1; i < m_level; ++i)
        for (int c = 0; c < 3; ++c)
          ComputePyramidDown(m_float_planes[c][size_t(i - 1)], GetWidth(i - 1), GetHeight(i - 1),
                             GetGaussianStride(i - 1), m_float_planes[c][size_t(i)], GetWidth(i), GetHeight(i),
                             GetGaussianStride(i), buffer.data, GetGaussianStride(1));
    }
    return true;
  }
  return false;
}

float* GaussianPyramidPlanar::GetGaussianPyramid(int level, PlanarColor color) const {
  if (!InLevels(level) || color < PlanarColorRed || color > PlanarColorWeight) return nullptr;
  const auto& planes = m_float_planes[color];
  return planes.empty() ? nullptr : planes[size_t(level)];
}

uint16_t* GaussianPyramidPlanar::GetGaussianPyramidShort(int level, PlanarColor color) const {
  if (!InLevels(level)) return nullptr;
  int index = -1;
  if (color >= PlanarColorRed && color <= PlanarColorBlue) index = color;
  if (color == PlanarColorSingle) index = 3;
  if (index < 0) return nullptr;
  const auto& planes = m_short_planes[index];
  return planes.empty() ? nullptr : planes[size_t(level)];
}

int GaussianPyramidPlanar::GetGaussianStride(int level) const {
  if (!InLevels(level)) return 0;
  // A borrowed level 0 keeps the caller's stride, which need not be a multiple of 16. The result
  // counts samples for both sample types.
  return level == 0 && m_borrow_level0 ? m_level0_stride : m_stride_of[size_t(level)];
}

void GaussianPyramidPlanar::ResetAccumulatedGaussianBuffer() {
  // Clears levels 1 and up of the colour planes and leaves level 0 as it is. Zero bytes read as
  // 0.0f, so memset is enough, and a single-plane pyramid has empty colour lists and is left
  // alone.
  for (int c = PlanarColorRed; c <= PlanarColorBlue; ++c)
    for (int i = 1; i < int(m_float_planes[c].size()); ++i)
      std::memset(m_float_planes[c][size_t(i)], 0,
                  size_t(m_stride_of[size_t(i)]) * size_t(m_height_of[size_t(i)]) * sizeof(float));
}

void GaussianPyramidPlanar::CopyToPyramidFirstLevel(const uint16_t* red, const uint16_t* green,
                                                    const uint16_t* blue, int first, int step) {
  const uint16_t* const input[3] = {red, green, blue};
  // Input and output rows advance by different strides, the caller's and the pyramid's own. Values
  // are converted without scaling, so 65535 becomes 65535.0f, which a float holds exactly. Rows
  // first, first + step and so on are done, and a step below 1 counts as 1 so that the loop ends.
  const int stride = GetGaussianStride(0);
  for (int c = 0; c < 3; ++c)
    for (int y = first; y < m_height; y += std::max(step, 1)) {
      const uint16_t* in = input[c] + int64_t(y) * m_level0_stride;
      float* out = m_float_planes[c][0] + int64_t(y) * stride;
      for (int x = 0; x < m_width; ++x) out[x] = float(in[x]);
    }
}

void GaussianPyramidPlanar::CopyToPyramidFirstLevelShort(const uint16_t* plane) {
  for (int y = 0; y < m_height; ++y)
    std::memcpy(m_short_planes[3][0] + int64_t(y) * m_stride_of[0], plane + int64_t(y) * m_level0_stride,
                size_t(m_width) * sizeof(uint16_t));
}

void GaussianPyramidPlanar::CopyToPyramidFirstLevel(const float* plane) {
  for (int y = 0; y < m_height; ++y)
    std::memcpy(m_float_planes[PlanarColorWeight][0] + int64_t(y) * m_stride_of[0],
                plane + int64_t(y) * m_level0_stride, size_t(m_width) * sizeof(float));
}

// ---- sweeps ----

void GaussianPyramidPlanar::RunSweep(int32_t job, const Sweep& sweep, bool onWorkers) {
  if (!onWorkers || m_thread_number <= 1) {
    RunShare(job, sweep, 0, sweep.rows);
    return;
  }
  // The job and sweep are stored before the workers start because they read both from the members.
  // The sweep is a copy, so the caller may change its own afterwards, as ComputePyramidDown does
  // with the row count.
  m_job = job;
  m_sweep = sweep;
  ++m_worker_sweeps;
  ForkJoinShares(m_thread_shells.get(), m_thread_number, [this](int32_t k) {
    int first = 0, end = 0;
    PyramidSlice(m_sweep.rows, m_thread_number, k, first, end);
    RunShare(m_job, m_sweep, first, end);
  });
}

void* GaussianPyramidPlanar::GaussianPyramidMultiCore(void* param) {
  if (!param) return nullptr;
  const auto& p = *static_cast<const ThreadParam*>(param);
  GaussianPyramidPlanar& owner = *p.owner;
  int first = 0, end = 0;
  PyramidSlice(owner.m_sweep.rows, owner.m_thread_number, p.index, first, end);
  RunShare(owner.m_job, owner.m_sweep, first, end);
  return nullptr;
}

void GaussianPyramidPlanar::RunShare(int32_t job, const Sweep& sweep, int first, int end) {
  switch (job) {
    case kJobDownHorizontal: ComputePyramidDownHorizontalRow(sweep, first, end); break;
    case kJobDownVertical: ComputePyramidDownVerticalRow(sweep, first, end); break;
    case kJobUpHorizontal: ComputePyramidUpHorizontalRow(sweep, first, end); break;
    case kJobUpVertical: ComputePyramidUpVerticalRow(sweep, first, end); break;
    case kJobUpAndSubHorizontal: ComputePyramidUpAndSubHorizontalRow(sweep, first, end); break;
    // Both numbers lead to the same function, which tells the two cases apart by whether the sweep
    // has a subtrahend.
    case kJobUpAndSubVerticalSource:
    case kJobUpAndSubVerticalInPlace: ComputePyramidUpAndSubVerticalRow(sweep, first, end); break;
    default: break;
  }
}

void GaussianPyramidPlanar::ComputePyramidDownHorizontalRow(const Sweep& s, int first, int end) {
  // Rows are written two further down, leaving buffer rows 0 and 1 for ReplicateDownRows. Each row
  // touches only its own source and buffer row, so workers need no locking.
  for (int r = first; r < end; ++r) {
    if (s.shortSamples)
      DownHorizontal(RowOf<uint16_t>(s.source, s.sourceStride, r), s.sourceWidth,
                     RowOf<uint16_t>(s.buffer, s.bufferStride, r + 2));
    else
      DownHorizontal(RowOf<float>(s.source, s.sourceStride, r), s.sourceWidth,
                     RowOf<float>(s.buffer, s.bufferStride, r + 2));
  }
}

void GaussianPyramidPlanar::ComputePyramidDownVerticalRow(const Sweep& s, int first, int end) {
  if (s.shortSamples) DownVertical<uint16_t>(s, first, end);
  else DownVertical<float>(s, first, end);
}

void GaussianPyramidPlanar::ComputePyramidUpHorizontalRow(const Sweep& s, int first, int end) {
  for (int r = first; r < end; ++r)
    UpHorizontal(RowOf<uint16_t>(s.source, s.sourceStride, r), s.sourceWidth,
                 RowOf<uint16_t>(s.buffer, s.bufferStride, r + 1));
}

void GaussianPyramidPlanar::ComputePyramidUpVerticalRow(const Sweep& s, int first, int end) {
  UpVertical<uint16_t>(s, first, end, false, false);
}

void GaussianPyramidPlanar::ComputePyramidUpVerticalRowOdd(const Sweep& s) {
  UpVertical<uint16_t>(s, s.sourceHeight - 1, s.sourceHeight, false, false);
}

void GaussianPyramidPlanar::ComputePyramidUpAndSubHorizontalRow(const Sweep& s, int first, int end) {
  for (int r = first; r < end; ++r)
    UpHorizontal(RowOf<float>(s.source, s.sourceStride, r), s.sourceWidth,
                 RowOf<float>(s.buffer, s.bufferStride, r + 1));
}

void GaussianPyramidPlanar::ComputePyramidUpAndSubVerticalRow(const Sweep& s, int first, int end) {
  UpVertical<float>(s, first, end, true, s.subtrahend == nullptr);
}

void GaussianPyramidPlanar::ComputePyramidUpAndSubVerticalRowOdd(const Sweep& s) {
  UpVertical<float>(s, s.sourceHeight - 1, s.sourceHeight, true, s.subtrahend == nullptr);
}

namespace {

// Buffer rows 0, 1 = row 2 and h + 2, h + 3 = row h + 1 (width samples).
template <typename T>
void ReplicateDownRows(T* buffer, int stride, int h, int width) {
  // Has to run after the whole horizontal sweep, which writes the rows copied here, and before the
  // vertical one, which reads the copies. Repeating the first and last rows treats the top and
  // bottom edges like the left and right ones. Only the columns the vertical sweep reads are
  // copied.
  const size_t bytes = size_t(width) * sizeof(T);
  std::memcpy(buffer, buffer + 2 * int64_t(stride), bytes);
  std::memcpy(buffer + int64_t(stride), buffer + 2 * int64_t(stride), bytes);
  std::memcpy(buffer + int64_t(h + 2) * stride, buffer + int64_t(h + 1) * stride, bytes);
  std::memcpy(buffer + int64_t(h + 3) * stride, buffer + int64_t(h + 1) * stride, bytes);
}

// Buffer row 0 = row 1 and hc + 1 = row hc.
template <typename T>
void ReplicateUpRows(T* buffer, int stride, int hc, int width) {
  const size_t bytes = size_t(width) * sizeof(T);
  std::memcpy(buffer, buffer + int64_t(stride), bytes);
  std::memcpy(buffer + int64_t(hc + 1) * stride, buffer + int64_t(hc) * stride, bytes);
}

}  // namespace

namespace {

// A sweep from a source of one geometry into a destination of another,
// through `buffer` rows of `bufferStride`.
Sweep MakeSweep(bool vector, const void* source, int sourceWidth, int sourceHeight, int sourceStride,
                void* destination, int destinationWidth, int destinationHeight, int destinationStride, void* buffer,
                int bufferStride) {
  Sweep s;
  s.vector = vector;
  s.source = source;
  s.destination = destination;
  s.buffer = buffer;
  s.sourceWidth = sourceWidth;
  s.sourceHeight = sourceHeight;
  s.sourceStride = sourceStride;
  s.destinationWidth = destinationWidth;
  s.destinationHeight = destinationHeight;
  s.destinationStride = destinationStride;
  s.bufferStride = bufferStride;
  return s;
}

}  // namespace

void GaussianPyramidPlanar::ComputePyramidDown(const uint16_t* source, int sourceWidth, int sourceHeight,
                                               int sourceStride, uint16_t* destination, int destinationWidth, int,
                                               int destinationStride, uint16_t* buffer, int bufferStride) {
  // The destination height follows from the source's.
  Sweep s = MakeSweep(m_vector_kernels, source, sourceWidth, sourceHeight, sourceStride, destination,
                      destinationWidth, (sourceHeight + 1) / 2, destinationStride, buffer, bufferStride);
  // Without this flag the row functions would read the samples as floats.
  s.shortSamples = true;
  const int T = m_thread_number;
  s.rows = sourceHeight;
  // Workers are used only if there is at least one row for each and the sweep is not too short.
  // The two sweeps decide separately: with 8 workers, a source height of 63 runs the horizontal
  // sweep on the calling thread, while its 32 destination rows go to the workers.
  RunSweep(kJobDownHorizontal, s, sourceHeight >= std::max(T, 64));
  ReplicateDownRows(buffer, bufferStride, sourceHeight, destinationWidth);
  // The horizontal sweep counts source rows and the vertical one destination rows, so the count
  // has to change between them; keeping the source count would write past the destination.
  s.rows = s.destinationHeight;
  RunSweep(kJobDownVertical, s, s.destinationHeight >= std::max(T, 32));
}

void GaussianPyramidPlanar::ComputePyramidDown(const float* source, int sourceWidth, int sourceHeight,
                                               int sourceStride, float* destination, int destinationWidth, int,
                                               int destinationStride, float* buffer, int bufferStride) {
  Sweep s = MakeSweep(m_vector_kernels, source, sourceWidth, sourceHeight, sourceStride, destination,
                      destinationWidth, (sourceHeight + 1) / 2, destinationStride, buffer, bufferStride);
  const int T = m_thread_number;
  s.rows = sourceHeight;
  RunSweep(kJobDownHorizontal, s, sourceHeight >= T);
  ReplicateDownRows(buffer, bufferStride, sourceHeight, destinationWidth);
  s.rows = s.destinationHeight;
  RunSweep(kJobDownVertical, s, s.destinationHeight >= T);
}

void GaussianPyramidPlanar::ComputePyramidUp(const uint16_t* coarse, int coarseWidth, int coarseHeight,
                                             int coarseStride, uint16_t* fine, int fineWidth, int fineHeight,
                                             int fineStride, int, uint16_t* buffer) {
  Sweep s = MakeSweep(m_vector_kernels, coarse, coarseWidth, coarseHeight, coarseStride, fine, fineWidth,
                      fineHeight, fineStride, buffer, fineStride);
  s.shortSamples = true;
  // Both expand sweeps are divided by coarse rows. In the vertical one each coarse row owns fine
  // rows 2k and 2k + 1, so no two workers write the same row. The buffer needs coarseHeight + 2
  // rows, and as it uses the fine stride, that stride must be at least twice coarseWidth.
  s.rows = coarseHeight;
  const int T = m_thread_number;
  RunSweep(kJobUpHorizontal, s, coarseHeight >= std::max(T, 32));
  ReplicateUpRows(buffer, fineStride, coarseHeight, fineWidth);
  RunSweep(kJobUpVertical, s, coarseHeight >= T);
}

void GaussianPyramidPlanar::ComputePyramidUpAndSub(const float* coarse, int coarseWidth, int coarseHeight,
                                                   int coarseStride, float* fine, int fineWidth, int fineHeight,
                                                   int fineStride, float* buffer, int bufferStride) {
  ComputePyramidUpAndSub(coarse, coarseWidth, coarseHeight, coarseStride, fine, fineWidth, fineHeight, fineStride,
                         nullptr, 0, buffer, bufferStride);
}

void GaussianPyramidPlanar::ComputePyramidUpAndSub(const float* coarse, int coarseWidth, int coarseHeight,
                                                   int coarseStride, float* output, int outputWidth,
                                                   int outputHeight, int outputStride, const float* source,
                                                   int sourceStride, float* buffer, int bufferStride) {
  // Without a separate source the output itself is subtracted (job 3).
  Sweep s = MakeSweep(m_vector_kernels, coarse, coarseWidth, coarseHeight, coarseStride, output, outputWidth,
                      outputHeight, outputStride, buffer, bufferStride);
  // A null source makes the vertical sweep subtract what the output already holds, so the output
  // must contain the fine level beforehand and is overwritten with the difference. With a source
  // given, the old contents of the output are not read.
  s.subtrahend = source;
  s.subtrahendStride = sourceStride;
  s.rows = coarseHeight;
  const int T = m_thread_number;
  RunSweep(kJobUpAndSubHorizontal, s, coarseHeight >= T);
  ReplicateUpRows(buffer, bufferStride, coarseHeight, outputWidth);
  RunSweep(source ? kJobUpAndSubVerticalSource : kJobUpAndSubVerticalInPlace, s, coarseHeight >= T);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
