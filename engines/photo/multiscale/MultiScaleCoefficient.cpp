/*
 * Keeps one 16-bit plane and one float plane, each inside a border of kB samples, and fills those
 * borders by periodic or mirror extension. PlaneRef views let the templates serve both planes, and
 * the public methods mostly just choose the plane and the mode. The save areas hold the samples
 * that a pad at an inner edge would overwrite: save, pad, filter, then restore with the same
 * arguments. The two move functions convert the top-left quarter of the 16-bit plane to and from
 * the float plane, a range of rows at a time.
 */
#include "photo/multiscale/MultiScaleCoefficient.h"

#include <emmintrin.h>

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "engutil/memory/MemoryManager.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// kLowerLevelsRoundToNearest: the later levels' low band (float) comes back
// to the first level's 16-bit samples rounded to the nearest unit (halves to
// even); otherwise toward zero. The later levels' filters keep a flat band's
// value only to float precision (a flat 231 returns as 461.99994, not 462):
// taken toward zero, it lost a whole unit of 1/16 level, which the first
// level's inverse and the dithered 8-bit restore turned into a flat grey
// coming back with some of its pixels one level darker.
namespace multiscale_setting_defaults {
inline constexpr bool kLowerLevelsRoundToNearest = false;
}  // namespace multiscale_setting_defaults
namespace settings {
using namespace multiscale_setting_defaults;
}  // namespace settings

namespace {

constexpr int kB = MultiScaleCoefficient::kBorder;

// Frees before allocating, so the old samples are lost even when the new request fails. The
// pointer is null before the throw, which keeps a later Release from freeing the old block twice.
// A null answer throws whatever the count, and a count of zero or less asks for zero bytes.
template <class T>
void Reallocate(T*& buffer, int64_t count) {
  engutil::g_memory_manager.AlignedFree(buffer);
  buffer = nullptr;
  const uint64_t bytes = count > 0 ? uint64_t(count) * sizeof(T) : 0;
  buffer = static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
  if (!buffer) throw std::bad_alloc();
}

template <class T>
void Release(T*& buffer) {
  engutil::g_memory_manager.AlignedFree(buffer);
  buffer = nullptr;
}

// One plane of a coefficient with its save areas, so that the float and the
// 16-bit operations share their code.
template <class T>
struct PlaneRef {
  // Points at sample (0, 0) inside the border, so rows and columns from -kB up to size + kB - 1
  // can be addressed. The view owns nothing and goes stale at the next init or Uninitialize.
  T* data;
  int64_t stride;
  int width, height;
  T* rowSave;  // height x kB
  T* colSave;  // kB rows x width
  T* row(int64_t r) const { return data + r * stride; }
};

PlaneRef<float> FloatPlane(const MultiScaleCoefficient& c) {
  return {c.m_pRmLvData, c.m_nRmLvStride, c.m_nRmLvWidth, c.m_nRmLvHeight, c.m_pRmLvRowPadSave, c.m_pRmLvColPadSave};
}

PlaneRef<int16_t> ShortPlane(const MultiScaleCoefficient& c) {
  return {c.m_p1LvData, c.m_n1LvStride, c.m_n1LvWidth, c.m_n1LvHeight, c.m_p1LvRowPadSave, c.m_p1LvColPadSave};
}

// The % operator takes the sign of the dividend, so a negative remainder is moved up by n: Mod(-1,
// 4) is 3.
int Mod(int a, int n) {
  const int m = a % n;
  return m < 0 ? m + n : m;
}

// Mode 0 is periodic and ignores the type; mode 1 mirrors and accepts types 0 and 1. Other
// combinations write no pad. The length test also keeps PadSource from dividing by zero.
bool PadApplies(int mode, int type, int length, int pad) {
  if (pad <= 0 || length <= 0) return false;
  assert(pad <= kB && "a pad stays inside the border");
  return mode == 0 || (mode == 1 && (type == 0 || type == 1));
}

// Where pad sample k (1 .. pad) is written and read along the line, for a
// segment of n samples at edge e. `repeat` continues the extension past one
// period (the float forms); without it a mirror applies the plain formula.
// Periodic sources beyond the segment are pad samples written for an earlier
// k, so the order of k (ascending) carries the repetition there in both forms.
int PadTarget(int e, int side, int k) { return side == 0 ? e - k : e - 1 + k; }

int PadSource(int mode, int type, int n, int e, int side, int k, bool repeat) {
  // For n = 4 and edge 0, the start pad k = 1 reads sample 3, the last one; at the end edge 4, k =
  // 1 reads sample 0.
  if (mode == 0) return side == 0 ? e + Mod(-k, n) : e - n + Mod(k - 1, n);
  // The whole-sample period 2n - 2 would be zero here, so a single sample is simply repeated.
  if (n == 1) return side == 0 ? e : e - 1;
  // Whole means mirroring about the edge sample without repeating it: type 0 at the start, but
  // type 1 at the end. For samples a b c d at the start edge, reading outwards, type 0 gives b c d
  // and type 1 gives a b c.
  const bool whole = (side == 0) == (type == 0);
  int m;
  if (!repeat) {
    // Stays inside the segment only while m < n, so the 16-bit callers need segments longer than
    // the pad for a whole-sample mirror.
    m = whole ? k : k - 1;
  } else if (whole) {
    // With n = 4 the period is 6, and k = 1 to 7 reads offsets 1, 2, 3, 2, 1, 0, 1.
    const int period = 2 * n - 2;
    m = k % period;
    if (m > n - 1) m = period - m;
  } else {
    // Both end samples are repeated, so the period is 2n: with n = 4, k = 1 to 8 reads offsets 0,
    // 1, 2, 3, 3, 2, 1, 0.
    const int period = 2 * n;
    m = (k - 1) % period;
    if (m >= n) m = period - 1 - m;
  }
  return side == 0 ? e + m : e - 1 - m;
}

template <class T>
void PadAlongRows(const PlaneRef<T>& p, int mode, int rows, int pad, int length, int edge, int side, int type,
                  bool repeat) {
  if (!PadApplies(mode, type, length, pad)) return;
  // Indexed by k from 1, hence kB + 1 entries; a pad above kB would overrun them. The positions
  // are the same in each row, so they are worked out once.
  int source[kB + 1], target[kB + 1];
  for (int k = 1; k <= pad; ++k) {
    source[k] = PadSource(mode, type, length, edge, side, k, repeat);
    target[k] = PadTarget(edge, side, k);
  }
  for (int r = 0; r < rows; ++r) {
    T* line = p.row(r);
    for (int k = 1; k <= pad; ++k) line[target[k]] = line[source[k]];
  }
}

// Whole rows of `columns` samples from column `first`.
template <class T>
void PadAlongCols(const PlaneRef<T>& p, int mode, int first, int columns, int pad, int length, int edge, int side,
                  int type, bool repeat) {
  if (!PadApplies(mode, type, length, pad) || columns <= 0) return;
  for (int k = 1; k <= pad; ++k) {
    const int source = PadSource(mode, type, length, edge, side, k, repeat);
    // The target lies outside the segment and the source on the inner side of the edge, so they
    // are different rows, and a run no longer than the stride cannot overlap.
    std::memcpy(p.row(PadTarget(edge, side, k)) + first, p.row(source) + first, size_t(columns) * sizeof(T));
  }
}

template <class T>
void PadWhole(const PlaneRef<T>& p, int mode, int startType, int endType, int pad, bool rows, bool columns,
              bool repeat) {
  if (rows) {
    PadAlongRows(p, mode, p.height, pad, p.width, 0, 0, startType, repeat);
    PadAlongRows(p, mode, p.height, pad, p.width, p.width, 1, endType, repeat);
  }
  if (columns) {
    // Over the row pads too, so that the corners follow both extensions.
    const int first = rows && pad > 0 ? -pad : 0;
    // Width plus both pads: width 100 and pad 3 give first = -3 and count = 106.
    const int count = p.width - 2 * first;
    PadAlongCols(p, mode, first, count, pad, p.height, 0, 0, startType, repeat);
    PadAlongCols(p, mode, first, count, pad, p.height, p.height, 1, endType, repeat);
  }
}

// Turns a mirror mode into edge types. Mode 0 is whole-sample at the start and half-sample at the
// end, mode 1 the reverse, and mode 2 whole-sample at both ends. Another mode returns false and
// the callers then pad nothing.
bool MirrorTypes(int mirrorMode, int& startType, int& endType) {
  switch (mirrorMode) {
    case 0: startType = endType = 0; return true;
    case 1: startType = endType = 1; return true;
    case 2: startType = 0; endType = 1; return true;
    default: return false;
  }
}

// Copies the kB columns just before the given column (side 0) or starting at it, which are the
// ones a pad at that edge and side can write. One area serves both sides, so a second save
// replaces the first; restore before saving again. Rows must not exceed the plane's height.
template <class T>
void SaveRows(const PlaneRef<T>& p, int column, int side, int rows, bool save) {
  const int first = side == 0 ? column - kB : column;
  for (int r = 0; r < rows; ++r) {
    T* plane = p.row(r) + first;
    T* area = p.rowSave + int64_t(r) * kB;
    if (save)
      std::memcpy(area, plane, kB * sizeof(T));
    else
      std::memcpy(plane, area, kB * sizeof(T));
  }
}

template <class T>
void SaveCols(const PlaneRef<T>& p, int row, int side, int columns, bool save) {
  if (columns <= 0) return;
  const int first = side == 0 ? row - kB : row;
  for (int i = 0; i < kB; ++i) {
    T* plane = p.row(first + i);
    // Saved rows lie one plane width apart, so columns may be at most that width; the border
    // columns are not saved.
    T* area = p.colSave + int64_t(i) * p.width;
    if (save)
      std::memcpy(area, plane, size_t(columns) * sizeof(T));
    else
      std::memcpy(plane, area, size_t(columns) * sizeof(T));
  }
}

// The destination's size decides how much is copied, and the source must cover that much from
// (row, column) on. Borders are not copied, so pads have to be made again afterwards.
template <class T>
void CopyPlane(const PlaneRef<T>& to, const PlaneRef<T>& from, int row, int column) {
  if (to.width <= 0) return;
  for (int r = 0; r < to.height; ++r)
    std::memcpy(to.row(r), from.row(row + r) + column, size_t(to.width) * sizeof(T));
}

inline int16_t ToShort(float f) {
  // In the order of the vector form, so that NaN lands on the low bound in
  // both.
  float v = f * 16.0f;
  v = v > -32768.0f ? v : -32768.0f;
  v = v < 32767.0f ? v : 32767.0f;
  if constexpr (settings::kLowerLevelsRoundToNearest) return int16_t(int(std::nearbyint(v)));
  // The clamp above keeps the value within 16 bits, so the cast is defined. 28.9 becomes 462.4 and
  // then 462; -0.1 becomes -1.6 and then -1; 3000 becomes 32767.
  return int16_t(int(v));
}

}  // namespace

MultiScaleCoefficient::MultiScaleCoefficient(int height, int width, bool bFloatOnly) {
  // A constructor that throws runs no destructor: the buffers init took
  // before the failing one go back here.
  try {
    init(height, width, bFloatOnly);
  } catch (...) {
    Uninitialize();
    throw;
  }
}

MultiScaleCoefficient::~MultiScaleCoefficient() { Uninitialize(); }

void MultiScaleCoefficient::init(int height, int width, bool bFloatOnly) {
  m_n1LvWidth = width;
  m_n1LvHeight = height;
  m_n1LvStride = width + 2 * kB;
  m_n1LvRows = height + 2 * kB;
  // Half size, rounded down, because the float plane holds just the first level's low band; with
  // bFloatOnly it has the full size.
  m_nRmLvWidth = bFloatOnly ? width : width / 2;
  m_nRmLvHeight = bFloatOnly ? height : height / 2;
  m_nRmLvStride = m_nRmLvWidth + 2 * kB;
  m_nRmLvRows = m_nRmLvHeight + 2 * kB;

  // Cleared first, so that a failed allocation leaves no pointer into the freed buffer.
  m_pRmLvData = nullptr;
  Reallocate(m_pRmLvBuf, int64_t(m_nRmLvRows) * m_nRmLvStride);
  m_pRmLvData = m_pRmLvBuf + int64_t(kB) * m_nRmLvStride + kB;
  Reallocate(m_pRmLvRowPadSave, int64_t(m_nRmLvHeight) * kB);
  Reallocate(m_pRmLvColPadSave, int64_t(kB) * m_nRmLvWidth);
  // The 16-bit sizes are set even so, but the _firstLv methods and the conversions need an init
  // that goes past this point.
  if (bFloatOnly) return;
  m_p1LvData = nullptr;
  Reallocate(m_p1LvBuf, int64_t(m_n1LvRows) * m_n1LvStride);
  m_p1LvData = m_p1LvBuf + int64_t(kB) * m_n1LvStride + kB;
  Reallocate(m_p1LvRowPadSave, int64_t(m_n1LvHeight) * kB);
  Reallocate(m_p1LvColPadSave, int64_t(kB) * m_n1LvWidth);
}

// The sizes keep their values, so they do not tell whether buffers exist; call init before using
// the planes again.
void MultiScaleCoefficient::Uninitialize() {
  Release(m_p1LvBuf);
  Release(m_pRmLvBuf);
  Release(m_p1LvRowPadSave);
  Release(m_p1LvColPadSave);
  Release(m_pRmLvRowPadSave);
  Release(m_pRmLvColPadSave);
  m_p1LvData = nullptr;
  m_pRmLvData = nullptr;
}

void MultiScaleCoefficient::saveSrcForPadRows(int column, int side, int rows) {
  SaveRows(FloatPlane(*this), column, side, rows, true);
}
void MultiScaleCoefficient::storeSrcFromPadRows(int column, int side, int rows) {
  SaveRows(FloatPlane(*this), column, side, rows, false);
}
void MultiScaleCoefficient::saveSrcForPadCols(int row, int side, int columns) {
  SaveCols(FloatPlane(*this), row, side, columns, true);
}
void MultiScaleCoefficient::storeSrcFromPadCols(int row, int side, int columns) {
  SaveCols(FloatPlane(*this), row, side, columns, false);
}
// The 16-bit plane has save areas of its own, so a float save and a 16-bit save can be held at the
// same time.
void MultiScaleCoefficient::saveSrcForPadRows_firstLv(int column, int side, int rows) {
  SaveRows(ShortPlane(*this), column, side, rows, true);
}
void MultiScaleCoefficient::storeSrcFromPadRows_firstLv(int column, int side, int rows) {
  SaveRows(ShortPlane(*this), column, side, rows, false);
}
void MultiScaleCoefficient::saveSrcForPadCols_firstLv(int row, int side, int columns) {
  SaveCols(ShortPlane(*this), row, side, columns, true);
}
void MultiScaleCoefficient::storeSrcFromPadCols_firstLv(int row, int side, int columns) {
  SaveCols(ShortPlane(*this), row, side, columns, false);
}

void MultiScaleCoefficient::padRows(int mode, int rows, int pad, int length, int edge, int side, int type) {
  PadAlongRows(FloatPlane(*this), mode, rows, pad, length, edge, side, type, true);
}
// Covers columns from 0 on and leaves the corners alone, unlike padByMirror and padByPeriodic when
// they pad both ways.
void MultiScaleCoefficient::padCols(int mode, int columns, int pad, int length, int edge, int side, int type) {
  PadAlongCols(FloatPlane(*this), mode, 0, columns, pad, length, edge, side, type, true);
}
void MultiScaleCoefficient::padRows_firstLv(int mode, int rows, int pad, int length, int edge, int side, int type) {
  PadAlongRows(ShortPlane(*this), mode, rows, pad, length, edge, side, type, false);
}
void MultiScaleCoefficient::padCols_firstLv(int mode, int columns, int pad, int length, int edge, int side,
                                            int type) {
  PadAlongCols(ShortPlane(*this), mode, 0, columns, pad, length, edge, side, type, false);
}

void MultiScaleCoefficient::padByMirror(int pad, int mirrorMode, bool rows, bool columns) {
  int startType, endType;
  if (MirrorTypes(mirrorMode, startType, endType))
    PadWhole(FloatPlane(*this), 1, startType, endType, pad, rows, columns, true);
}
void MultiScaleCoefficient::padByPeriodic(int pad, bool rows, bool columns) {
  PadWhole(FloatPlane(*this), 0, 0, 0, pad, rows, columns, true);
}
void MultiScaleCoefficient::padByMirror_firstLv(int pad, int mirrorMode, bool rows, bool columns) {
  int startType, endType;
  if (MirrorTypes(mirrorMode, startType, endType))
    PadWhole(ShortPlane(*this), 1, startType, endType, pad, rows, columns, false);
}
void MultiScaleCoefficient::padByPeriodic_firstLv(int pad, bool rows, bool columns) {
  PadWhole(ShortPlane(*this), 0, 0, 0, pad, rows, columns, false);
}

void MultiScaleCoefficient::copyFrom(const MultiScaleCoefficient* src) { copyFrom(src, 0, 0); }
void MultiScaleCoefficient::copyFrom(const MultiScaleCoefficient* src, int row, int column) {
  CopyPlane(FloatPlane(*this), FloatPlane(*src), row, column);
}
void MultiScaleCoefficient::copyFrom_firstLv(const MultiScaleCoefficient* src) { copyFrom_firstLv(src, 0, 0); }
void MultiScaleCoefficient::copyFrom_firstLv(const MultiScaleCoefficient* src, int row, int column) {
  CopyPlane(ShortPlane(*this), ShortPlane(*src), row, column);
}

// Touches only the given rows, which lets workers share a tree. Dividing a 16-bit sample by 16 is
// exact in float, so converting straight back returns the same sample.
void MultiScaleCoefficient::move1LvBufToRmLvBuf(int rowBegin, int rowEnd) {
  const int columns = m_n1LvWidth / 2;
  const __m128 scale = _mm_set1_ps(0.0625f);
  for (int r = rowBegin; r < rowEnd; ++r) {
    const int16_t* s = m_p1LvData + int64_t(r) * m_n1LvStride;
    float* f = m_pRmLvData + int64_t(r) * m_nRmLvStride;
    int c = 0;
    for (; c + 8 <= columns; c += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c));
      // Pairing each sample with itself puts it in the upper half of a 32-bit lane; the arithmetic
      // shift then brings it down with its sign.
      const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
      const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
      _mm_storeu_ps(f + c, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
      _mm_storeu_ps(f + c + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
    }
    for (; c < columns; ++c) f[c] = float(s[c]) * 0.0625f;
  }
}

void MultiScaleCoefficient::moveRmLvBufTo1LvBuf(int rowBegin, int rowEnd) {
  const int columns = m_n1LvWidth / 2;
  const __m128 scale = _mm_set1_ps(16.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
  for (int r = rowBegin; r < rowEnd; ++r) {
    const float* f = m_pRmLvData + int64_t(r) * m_nRmLvStride;
    int16_t* s = m_p1LvData + int64_t(r) * m_n1LvStride;
    int c = 0;
    for (; c + 8 <= columns; c += 8) {
      __m128 a = _mm_mul_ps(_mm_loadu_ps(f + c), scale), b = _mm_mul_ps(_mm_loadu_ps(f + c + 4), scale);
      // The operand order matters: _mm_max_ps returns its second operand for NaN, which gives the
      // low bound. Without the clamp a large positive value would convert to the most negative
      // integer and pack to -32768.
      a = _mm_min_ps(_mm_max_ps(a, low), high);
      b = _mm_min_ps(_mm_max_ps(b, low), high);
      const __m128i v = settings::kLowerLevelsRoundToNearest ? _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b))
                                                             : _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + c), v);
    }
    // Takes the last columns % 8 samples by the same rule, so a result does not depend on its
    // place in the row.
    for (; c < columns; ++c) s[c] = ToShort(f[c]);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
