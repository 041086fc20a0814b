#include "engutil/morphology/MorphologyTool.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "engutil/core/SettingHooks.h"
#include "engutil/host/SimdFlags.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

constexpr int32_t kTile = 16;
constexpr int32_t kMacroBlock = 256;

uint8_t* AllocAligned(size_t bytes) { return AllocMorphologyBlock(bytes); }

inline const uint8_t* RowAt(const uint8_t* base, int32_t stride, int32_t y) {
  return base + static_cast<ptrdiff_t>(stride) * y;
}
inline uint8_t* RowAt(uint8_t* base, int32_t stride, int32_t y) { return base + static_cast<ptrdiff_t>(stride) * y; }

inline __m128i LoadBytes16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreBytes16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// ---- the window filters ----

struct MaxOf {
  static uint8_t Of(uint8_t a, uint8_t b) { return a > b ? a : b; }
  static __m128i Of(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
};
struct MinOf {
  static uint8_t Of(uint8_t a, uint8_t b) { return a < b ? a : b; }
  static __m128i Of(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
};

// out(x) = op over in(x - 1 ... x + 1), clipped to 0 ... width - 1.
template <class Op>
void Horizontal3(const uint8_t* in, uint8_t* out, int32_t width, bool simd) {
  if (width == 1) {
    out[0] = in[0];
    return;
  }
  out[0] = Op::Of(in[0], in[1]);
  out[width - 1] = Op::Of(in[width - 2], in[width - 1]);
  int32_t x = 1;
  if (simd) {
    for (; x + 16 <= width - 1; x += 16)
      StoreBytes16(out + x, Op::Of(Op::Of(LoadBytes16(in + x - 1), LoadBytes16(in + x)), LoadBytes16(in + x + 1)));
  }
  for (; x < width - 1; ++x) out[x] = Op::Of(Op::Of(in[x - 1], in[x]), in[x + 1]);
}

template <class Op>
void Vertical3(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t width, bool simd) {
  int32_t x = 0;
  if (simd) {
    for (; x + 16 <= width; x += 16)
      StoreBytes16(out + x, Op::Of(Op::Of(LoadBytes16(up + x), LoadBytes16(mid + x)), LoadBytes16(down + x)));
  }
  for (; x < width; ++x) out[x] = Op::Of(Op::Of(up[x], mid[x]), down[x]);
}

// out(x) = op over the rows `up` and `down` at x - 1 and x + 1 (those inside).
template <class Op>
void Diagonal(const uint8_t* up, const uint8_t* down, uint8_t* out, int32_t width, bool simd) {
  out[0] = Op::Of(up[1], down[1]);
  out[width - 1] = Op::Of(up[width - 2], down[width - 2]);
  int32_t x = 1;
  if (simd) {
    for (; x + 16 <= width - 1; x += 16) {
      const __m128i left = Op::Of(LoadBytes16(up + x - 1), LoadBytes16(down + x - 1));
      const __m128i right = Op::Of(LoadBytes16(up + x + 1), LoadBytes16(down + x + 1));
      StoreBytes16(out + x, Op::Of(left, right));
    }
  }
  for (; x < width - 1; ++x) out[x] = Op::Of(Op::Of(up[x - 1], down[x - 1]), Op::Of(up[x + 1], down[x + 1]));
}

// The plane forms: the horizontal pass over the whole image into the
// scratch, then the vertical one out of it. They serve images too low for
// the rolling forms' rows.
template <class Op>
void Filter3x3Planes(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height, int32_t width,
                     int32_t stride, bool simd) {
  for (int32_t y = 0; y < height; ++y) Horizontal3<Op>(RowAt(src, stride, y), RowAt(scratch, stride, y), width, simd);
  // A row outside the image is left out by taking the middle row twice.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* mid = RowAt(scratch, stride, y);
    const uint8_t* up = y > 0 ? RowAt(scratch, stride, y - 1) : mid;
    const uint8_t* down = y + 1 < height ? RowAt(scratch, stride, y + 1) : mid;
    Vertical3<Op>(up, mid, down, RowAt(dst, stride, y), width, simd);
  }
}

void CopyRows(const uint8_t* from, int32_t fromStride, uint8_t* to, int32_t toStride, int32_t height, int32_t width) {
  for (int32_t y = 0; y < height; ++y) memcpy(RowAt(to, toStride, y), RowAt(from, fromStride, y), size_t(width));
}

// The four 3 x 3 windows around the diagonal neighbours cover the 5 x 5
// window exactly, also where it is clipped.
template <class Op>
void Filter5x5Planes(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height, int32_t width,
                     int32_t stride, bool simd) {
  if (src == dst) {
    Filter3x3Planes<Op>(src, dst, scratch, height, width, stride, simd);
    CopyRows(dst, stride, scratch, stride, height, width);
  } else {
    Filter3x3Planes<Op>(src, scratch, dst, height, width, stride, simd);
  }
  if (width == 1 || height == 1) {
    if (src != dst) CopyRows(scratch, stride, dst, stride, height, width);
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* up = RowAt(scratch, stride, y > 0 ? y - 1 : y + 1);
    const uint8_t* down = RowAt(scratch, stride, y + 1 < height ? y + 1 : y - 1);
    Diagonal<Op>(up, down, RowAt(dst, stride, y), width, simd);
  }
}

// The rolling forms give the same bytes in one sweep down the image: the
// rows of the horizontal pass (H) and of the 3 x 3 result (T) live in rings
// of three scratch rows, row y in slot y % 3, and each row is made as soon as
// the rows it needs exist, while they are in cache. A destination row is
// written only after every source row it needs was read, so source and
// destination may be one buffer.
template <class Op>
void Filter3x3Rolling(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height, int32_t width,
                      int32_t stride, bool simd) {
  const auto h = [&](int32_t y) { return RowAt(scratch, stride, y % 3); };
  Horizontal3<Op>(src, h(0), width, simd);
  for (int32_t y = 0; y < height; ++y) {
    if (y + 1 < height) Horizontal3<Op>(RowAt(src, stride, y + 1), h(y + 1), width, simd);
    Vertical3<Op>(h(y > 0 ? y - 1 : y), h(y), h(y + 1 < height ? y + 1 : y), RowAt(dst, stride, y), width, simd);
  }
}

template <class Op>
void Filter5x5Rolling(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height, int32_t width,
                      int32_t stride, bool simd) {
  const auto h = [&](int32_t y) { return RowAt(scratch, stride, y % 3); };
  const auto t = [&](int32_t y) { return RowAt(scratch, stride, 3 + y % 3); };
  const auto makeH = [&](int32_t y) { Horizontal3<Op>(RowAt(src, stride, y), h(y), width, simd); };
  const auto makeT = [&](int32_t y) {
    Vertical3<Op>(h(y > 0 ? y - 1 : y), h(y), h(y + 1 < height ? y + 1 : y), t(y), width, simd);
  };
  makeH(0);
  makeH(1);
  makeT(0);
  for (int32_t y = 0; y < height; ++y) {
    if (y + 1 < height) {
      if (y + 2 < height) makeH(y + 2);
      makeT(y + 1);
    }
    if (width == 1)
      RowAt(dst, stride, y)[0] = t(y)[0];
    else
      Diagonal<Op>(t(y > 0 ? y - 1 : y + 1), t(y + 1 < height ? y + 1 : y - 1), RowAt(dst, stride, y), width, simd);
  }
}

// The rolling forms need three (3 x 3) or six (5 x 5) scratch rows.
template <class Op>
void WindowFilter(bool fiveByFive, const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height, int32_t width,
                  int32_t stride) {
  // The clipped edge columns of an empty row would be written before it.
  if (width <= 0 || height <= 0) return;
  const auto filter = fiveByFive ? (height >= 6 ? Filter5x5Rolling<Op> : Filter5x5Planes<Op>)
                                 : (height >= 3 ? Filter3x3Rolling<Op> : Filter3x3Planes<Op>);
  filter(src, dst, scratch, height, width, stride, g_is_support_SSE2);
}

// ---- the sweep kernels ----

// The value a sweep gives pixel v when the sweep hands it c and the fill's
// source holds s there.
struct GreyFillRule {
  static constexpr bool kReadsSource = true;
  uint8_t operator()(uint8_t v, uint8_t c, uint8_t s) const { return std::max(s, std::min(v, c)); }
  __m128i operator()(__m128i v, __m128i c, __m128i s) const { return _mm_max_epu8(s, _mm_min_epu8(v, c)); }
};
struct BinaryFillRule {
  static constexpr bool kReadsSource = true;
  uint8_t operator()(uint8_t v, uint8_t c, uint8_t s) const { return uint8_t(s | (v & c)); }
  __m128i operator()(__m128i v, __m128i c, __m128i s) const { return _mm_or_si128(s, _mm_and_si128(v, c)); }
};
struct GradientRule {
  static constexpr bool kReadsSource = false;
  explicit GradientRule(int32_t step) : step(uint8_t(step)), steps(_mm_set1_epi8(char(uint8_t(step)))) {}
  uint8_t operator()(uint8_t v, uint8_t c, uint8_t) const { return std::max(v, uint8_t(c > step ? c - step : 0)); }
  __m128i operator()(__m128i v, __m128i c, __m128i) const { return _mm_max_epu8(v, _mm_subs_epu8(c, steps)); }
  uint8_t step;
  __m128i steps;
};

// Four rounds of interleaving rows i and i + 8: each round rotates the
// eight bits (row, lane) of a byte's address by one, so four swap them.
inline __attribute__((always_inline)) void Transpose16x16(__m128i (&m)[16]) {
  for (int round = 0; round < 4; ++round) {
    __m128i t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(m[i], m[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(m[i], m[i + 8]);
    }
    for (int i = 0; i < 16; ++i) m[i] = t[i];
  }
}

// One tile: the column sweep with the row carry, then the row sweep with
// the column carry, downward and rightward or (backward) the mirror. The
// carries take the tile's last values of each sweep. Tiles and carries are
// 16-byte aligned.
template <bool kForward, class Rule>
void SweepTileSse2(const uint8_t* src, uint8_t* tile, uint8_t* rowCarry, uint8_t* colCarry, ptrdiff_t stride,
                   const Rule& rule) {
  __m128i v[16];
  __m128i s[16];
  for (int i = 0; i < 16; ++i) {
    v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(tile + i * stride));
    if constexpr (Rule::kReadsSource) s[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i * stride));
    else s[i] = v[i];
  }
  __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(rowCarry));
  for (int k = 0; k < 16; ++k) {
    const int i = kForward ? k : 15 - k;
    c = v[i] = rule(v[i], c, s[i]);
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(rowCarry), c);
  Transpose16x16(v);
  if constexpr (Rule::kReadsSource) Transpose16x16(s);
  c = _mm_load_si128(reinterpret_cast<const __m128i*>(colCarry));
  for (int k = 0; k < 16; ++k) {
    const int i = kForward ? k : 15 - k;
    c = v[i] = rule(v[i], c, s[i]);
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(colCarry), c);
  Transpose16x16(v);
  for (int i = 0; i < 16; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(tile + i * stride), v[i]);
}

template <bool kForward, class Rule>
void SweepTileScalar(const uint8_t* src, uint8_t* tile, uint8_t* rowCarry, uint8_t* colCarry, ptrdiff_t stride,
                     const Rule& rule) {
  const auto source = [&](ptrdiff_t offset) -> uint8_t {
    if constexpr (Rule::kReadsSource) return src[offset];
    else return 0;
  };
  for (int x = 0; x < 16; ++x) {
    uint8_t c = rowCarry[x];
    for (int k = 0; k < 16; ++k) {
      const ptrdiff_t at = (kForward ? k : 15 - k) * stride + x;
      c = tile[at] = rule(tile[at], c, source(at));
    }
    rowCarry[x] = c;
  }
  for (int y = 0; y < 16; ++y) {
    uint8_t c = colCarry[y];
    for (int k = 0; k < 16; ++k) {
      const ptrdiff_t at = y * stride + (kForward ? k : 15 - k);
      c = tile[at] = rule(tile[at], c, source(at));
    }
    colCarry[y] = c;
  }
}

template <bool kForward, class Rule>
void SweepTile(const uint8_t* src, uint8_t* tile, uint8_t* rowCarry, uint8_t* colCarry, ptrdiff_t stride,
               const Rule& rule) {
  if (g_is_support_SSE2)
    SweepTileSse2<kForward>(src, tile, rowCarry, colCarry, stride, rule);
  else
    SweepTileScalar<kForward>(src, tile, rowCarry, colCarry, stride, rule);
}

// tileRows x tileCols tiles from the top-left one given, in raster order
// (backward: reverse raster order); the carries start at that tile's
// columns and rows.
template <bool kForward, class Rule>
void SweepTiles(const uint8_t* src, uint8_t* tiles, uint8_t* rowCarry, uint8_t* colCarry, int32_t stride,
                int32_t tileRows, int32_t tileCols, const Rule& rule) {
  for (int32_t i = 0; i < tileRows; ++i) {
    const int32_t ty = kForward ? i : tileRows - 1 - i;
    for (int32_t j = 0; j < tileCols; ++j) {
      const int32_t tx = kForward ? j : tileCols - 1 - j;
      const ptrdiff_t offset = static_cast<ptrdiff_t>(ty) * kTile * stride + tx * kTile;
      SweepTile<kForward>(src + offset, tiles + offset, rowCarry + tx * kTile, colCarry + ty * kTile, stride, rule);
    }
  }
}

// Worker `param.nIndex` of `workers` takes every workers-th macro-block row,
// forward from the top or backward from the bottom. A macro-block waits for
// the one before it in its column, whose event hands over that column's
// row-carry bytes; the column carry of a row is its worker's alone.
template <bool kForward, class Rule>
void RunWavefront(const MorphologyThreadParam& param, int32_t blockRows, int32_t blockCols, int32_t workers,
                  const uint8_t* src, uint8_t* tiles, uint8_t* rowCarry, uint8_t* colCarry, const Rule& rule) {
  for (int32_t i = param.nIndex; i < blockRows; i += workers) {
    const int32_t r = kForward ? i : blockRows - 1 - i;
    const int32_t y0 = r * kMacroBlock;
    const int32_t tileRows = (std::min(y0 + kMacroBlock, param.nHeight) - y0) / kTile;
    for (int32_t j = 0; j < blockCols; ++j) {
      const int32_t c = kForward ? j : blockCols - 1 - j;
      const int32_t before = kForward ? r - 1 : r + 1;
      if (before >= 0 && before < blockRows) WaitForSingleObject(param.ppBlockEvent[before * blockCols + c], -1);
      const int32_t x0 = c * kMacroBlock;
      const int32_t tileCols = (std::min(x0 + kMacroBlock, param.nStride) - x0) / kTile;
      const ptrdiff_t offset = static_cast<ptrdiff_t>(y0) * param.nStride + x0;
      SweepTiles<kForward>(src + offset, tiles + offset, rowCarry + x0, colCarry + y0, param.nStride, tileRows,
                           tileCols, rule);
      SetPEvent(param.ppBlockEvent[r * blockCols + c]);
    }
  }
}

}  // namespace

uint8_t* AllocMorphologyBlock(size_t bytes) {
  return static_cast<uint8_t*>(setting_hooks::AllocateFrom(settings::kMorphologyMalloc, bytes,
                                                           [](uint64_t n) { return AllocAlignedOrReport(size_t(n)); }));
}

void ReleaseMorphologyBlock(uint8_t* block) {
  if (block) setting_hooks::FreeWith(settings::kMorphologyFree, block);
}

bool ErodeMaskOnce(uint8_t* mask, int64_t width, int64_t height, int64_t stride) {
  // The tool pads each row from its last pixel and reads `width` bytes a row.
  if (!mask || width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || stride < width ||
      stride > INT32_MAX)
    return true;
  MorphologyTool tool;
  tool.Initialize(int32_t(width), int32_t(height));
  return tool.Erode(mask, int32_t(stride), 1);
}

// ---- set-up ----

MorphologyTool::MorphologyTool() { InitialThread(); }

MorphologyTool::~MorphologyTool() {
  // Shells first, last to first (delete[] order): their private pools join
  // the workers before the records they read go.
  m_pThreadShell.reset();
  m_pThreadParam.reset();
  ReleaseMacroBlockEvent();
}

void MorphologyTool::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t count = std::max(setting_hooks::WorkerCountFrom(settings::kDefaultPoolThreadCount), 1);
  m_pThreadParam.reset(new MorphologyThreadParam[size_t(count)]());
  m_pThreadShell.reset(new PThreadControlShell[size_t(count)]);
  for (int32_t k = 0; k < count; ++k) {
    m_pThreadParam[k].nIndex = k;
    m_pThreadParam[k].pTool = this;
    m_pThreadShell[k].CreateThreadRun(&MorphologyTool::MorphologyToolMultiCore, &m_pThreadParam[k]);
    if (m_pThreadPool) m_pThreadShell[k].SetThreadPool(m_pThreadPool);
  }
  m_nThreadCount = count;
}

void MorphologyTool::SetUsedThreadNumber(int32_t count) {
  // The shells are made once; every pass posts the first m_nThreadCount.
  InitialThread();
  if (m_nShellCount == 0) m_nShellCount = m_nThreadCount;
  m_nThreadCount = std::clamp(count, 1, std::max(m_nShellCount, 1));
  // Shells past an earlier, smaller count were not given the pool.
  if (m_pThreadPool)
    for (int32_t k = 0; k < m_nThreadCount; ++k) m_pThreadShell[k].SetThreadPool(m_pThreadPool);
}

void MorphologyTool::m_fnSetSize(int32_t width, int32_t height) {
  m_nWidth = width;
  m_nHeight = height;
  m_nAlignWidth = (width + 15) & ~15;
  m_nAlignHeight = (height + 15) & ~15;
  m_pLeftColumn.reset();
  m_pRightColumn.reset();
  m_pTopRow.reset();
  m_pBottomRow.reset();
  m_pFillStart.reset();
}

void MorphologyTool::Initialize(int32_t width, int32_t height) {
  m_fnSetSize(width, height);
  m_pLeftColumn.reset(AllocAligned(size_t(m_nAlignHeight)));
  m_pRightColumn.reset(AllocAligned(size_t(m_nAlignHeight)));
  m_pTopRow.reset(AllocAligned(size_t(m_nAlignWidth)));
  m_pBottomRow.reset(AllocAligned(size_t(m_nAlignWidth)));
}

void MorphologyTool::InitializeFillHole(int32_t width, int32_t height, const uint8_t* mask, int32_t stride) {
  Initialize(width, height);
  if (width <= 0 || height <= 0 || !mask || stride < width) return;
  const size_t bytes = size_t(m_nAlignWidth) * size_t(m_nAlignHeight);
  m_pFillStart.reset(AllocAligned(bytes));
  if (!m_pFillStart) return;
  memset(m_pFillStart.get(), 255, bytes);
  ippiCompareC_8u_C1R(mask, stride, 0, m_pFillStart.get(), m_nAlignWidth, IppiSize{width, height}, ippCmpGreater);
}

void MorphologyTool::InitializeClosing(int32_t width, int32_t height) { m_fnSetSize(width, height); }

void MorphologyTool::InitializeFillHole(int32_t width, int32_t height) {
  Initialize(width, height);
  m_pAlignBuffer.reset();
  if (width <= 0 || height <= 0) return;
  const size_t bytes = size_t(m_nAlignWidth) * size_t(m_nAlignHeight);
  m_pAlignBuffer.reset(AllocAligned(bytes));
  if (m_pAlignBuffer) memset(m_pAlignBuffer.get(), 255, bytes);
}

void MorphologyTool::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t k = 0; k < m_nThreadCount; ++k) m_pThreadShell[k].SetThreadPool(pool);
}

// ---- the working image ----

// Without pixels the copy reads through null; without a width the padding
// reads the byte before each row; a stride below the width would copy each
// row back over the start of the next one.
bool MorphologyTool::m_fnUsable(const uint8_t* data, int32_t stride) const {
  return data && m_nWidth > 0 && m_nHeight > 0 && stride >= m_nWidth;
}

bool MorphologyTool::m_fnWorkedInPlace(const uint8_t* data, int32_t stride) const {
  return stride == m_nAlignWidth && m_nHeight == m_nAlignHeight && (reinterpret_cast<uintptr_t>(data) & 15) == 0;
}

void MorphologyTool::m_fnPadWorkingImage(uint8_t* work) {
  const int32_t w = m_nAlignWidth;
  for (int32_t y = 0; y < m_nHeight; ++y) {
    uint8_t* row = RowAt(work, w, y);
    memset(row + m_nWidth, row[m_nWidth - 1], size_t(w - m_nWidth));
  }
  for (int32_t y = m_nHeight; y < m_nAlignHeight; ++y) memcpy(RowAt(work, w, y), RowAt(work, w, y - 1), size_t(w));
}

uint8_t* MorphologyTool::GetAlignBuffer(uint8_t* data, int32_t stride) {
  if (data && data == m_pAlignBuffer.get()) return data;
  if (m_fnWorkedInPlace(data, stride)) return data;
  m_pAlignBuffer.reset();
  m_pAlignBuffer.reset(AllocAligned(size_t(m_nAlignWidth) * size_t(m_nAlignHeight)));
  uint8_t* work = m_pAlignBuffer.get();
  if (!work) return nullptr;
  // Every byte is written below: the image rows, then their padding.
  CopyRows(data, stride, work, m_nAlignWidth, m_nHeight, m_nWidth);
  m_fnPadWorkingImage(work);
  return work;
}

void MorphologyTool::m_fnReleaseWorkingImage(uint8_t* data, int32_t stride, bool copyBack, bool padded) {
  if (data == m_pAlignBuffer.get() || m_fnWorkedInPlace(data, stride)) return;
  const int32_t columns = padded && settings::kMorphologyCopiesBackStride ? std::min(stride, m_nAlignWidth) : m_nWidth;
  if (copyBack && m_pAlignBuffer) CopyRows(m_pAlignBuffer.get(), m_nAlignWidth, data, stride, m_nHeight, columns);
  m_pAlignBuffer.reset();
}

void MorphologyTool::FreeAndCopyResult(uint8_t* data, int32_t stride) { m_fnReleaseWorkingImage(data, stride, true); }

// ---- the event grid and the passes ----

void MorphologyTool::InitializeMacroBlock(int32_t width, int32_t height) {
  ReleaseMacroBlockEvent();
  m_nBlockRows = (height + kMacroBlock - 1) / kMacroBlock;
  m_nBlockCols = (width + kMacroBlock - 1) / kMacroBlock;
  const size_t count = size_t(m_nBlockRows) * size_t(m_nBlockCols);
  m_ppBlockEvent.reset(new PEvent*[count]);
  for (size_t i = 0; i < count; ++i) m_ppBlockEvent[i] = CreatePEvent(true, false);
}

void MorphologyTool::ResetMacroBlockEvent() {
  for (int32_t i = 0; i < m_nBlockRows * m_nBlockCols; ++i) ResetPEvent(m_ppBlockEvent[i]);
}

void MorphologyTool::ReleaseMacroBlockEvent() {
  if (m_ppBlockEvent) {
    for (int32_t i = 0; i < m_nBlockRows * m_nBlockCols; ++i) ClosePEvent(m_ppBlockEvent[i]);
  }
  m_ppBlockEvent.reset();
  m_nBlockRows = 0;
  m_nBlockCols = 0;
}

void MorphologyTool::m_fnLoadCarries(const uint8_t* source) {
  const int32_t w = m_nAlignWidth;
  for (int32_t y = 0; y < m_nAlignHeight; ++y) {
    m_pLeftColumn[y] = RowAt(source, w, y)[0];
    m_pRightColumn[y] = RowAt(source, w, y)[w - 1];
  }
  memcpy(m_pTopRow.get(), source, size_t(w));
  memcpy(m_pBottomRow.get(), RowAt(source, w, m_nAlignHeight - 1), size_t(w));
}

void MorphologyTool::m_fnRunPass(int32_t pass, uint8_t* data, uint8_t* result, int32_t step) {
  ResetMacroBlockEvent();
  m_nPass = pass;
  // A worker waiting for the row before it keeps its pool thread: a shared
  // pool with fewer threads than workers would stop for good once the grid
  // has more rows than it has threads.
  int32_t workers = m_nThreadCount;
  if (m_pThreadPool) workers = std::max(1, std::min(workers, m_pThreadPool->m_nThreadCount));
  m_nPassThreadCount = workers;
  const bool gradient = pass == MORPH_BOUND_GRADIENT_TL || pass == MORPH_BOUND_GRADIENT_BR;
  for (int32_t k = 0; k < workers; ++k) {
    MorphologyThreadParam& param = m_pThreadParam[k];
    param.nStride = m_nAlignWidth;
    param.nHeight = m_nAlignHeight;
    param.nTileSize = kTile;
    param.pData = data;
    if (gradient)
      param.nStep = step;
    else
      param.pResult = result;
    param.pTopRow = m_pTopRow.get();
    param.pLeftColumn = m_pLeftColumn.get();
    param.pBottomRow = m_pBottomRow.get();
    param.pRightColumn = m_pRightColumn.get();
    param.ppBlockEvent = m_ppBlockEvent.get();
  }
  // One worker waits only on macro-blocks it swept itself, so running it on
  // the calling thread gives the same bytes and saves the hand-over to the
  // shell's thread and back.
  if (workers == 1) {
    MorphologyToolMultiCore(&m_pThreadParam[0]);
    return;
  }
  for (int32_t k = 0; k < workers; ++k) m_pThreadShell[k].SignalBegin();
  for (int32_t k = 0; k < workers; ++k) m_pThreadShell[k].WaitComplete(-1);
}

void* MorphologyTool::MorphologyToolMultiCore(void* param) {
  if (!param) return nullptr;
  const MorphologyThreadParam& p = *static_cast<MorphologyThreadParam*>(param);
  const MorphologyTool& tool = *p.pTool;
  const int32_t rows = tool.m_nBlockRows;
  const int32_t cols = tool.m_nBlockCols;
  const int32_t workers = tool.m_nPassThreadCount;
  switch (tool.m_nPass) {
    case MORPH_BOUND_GRADIENT_TL:
      RunWavefront<true>(p, rows, cols, workers, p.pData, p.pData, p.pTopRow, p.pLeftColumn, GradientRule(p.nStep));
      break;
    case MORPH_BOUND_GRADIENT_BR:
      RunWavefront<false>(p, rows, cols, workers, p.pData, p.pData, p.pBottomRow, p.pRightColumn,
                          GradientRule(p.nStep));
      break;
    case MORPH_FILL_HOLE_TL:
      RunWavefront<true>(p, rows, cols, workers, p.pData, p.pResult, p.pTopRow, p.pLeftColumn, GreyFillRule{});
      break;
    case MORPH_FILL_HOLE_BR:
      RunWavefront<false>(p, rows, cols, workers, p.pData, p.pResult, p.pBottomRow, p.pRightColumn,
                          GreyFillRule{});
      break;
    default:
      break;
  }
  return nullptr;
}

// ---- window filters, dilation, erosion, closing ----

void MorphologyTool::LocalMaxFilter3x3(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height,
                                       int32_t width, int32_t stride) {
  WindowFilter<MaxOf>(false, src, dst, scratch, height, width, stride);
}
void MorphologyTool::LocalMinFilter3x3(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height,
                                       int32_t width, int32_t stride) {
  WindowFilter<MinOf>(false, src, dst, scratch, height, width, stride);
}
void MorphologyTool::LocalMaxFilter5x5(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height,
                                       int32_t width, int32_t stride) {
  WindowFilter<MaxOf>(true, src, dst, scratch, height, width, stride);
}
void MorphologyTool::LocalMinFilter5x5(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t height,
                                       int32_t width, int32_t stride) {
  WindowFilter<MinOf>(true, src, dst, scratch, height, width, stride);
}

void MorphologyTool::m_fnMaxFilters(uint8_t* work, uint8_t* scratch, int32_t radius) {
  for (int32_t i = 0; i < radius / 2; ++i) LocalMaxFilter5x5(work, work, scratch, m_nHeight, m_nWidth, m_nAlignWidth);
  if (radius % 2 == 1) LocalMaxFilter3x3(work, work, scratch, m_nHeight, m_nWidth, m_nAlignWidth);
}

void MorphologyTool::m_fnMinFilters(uint8_t* work, uint8_t* scratch, int32_t radius) {
  for (int32_t i = 0; i < radius / 2; ++i) LocalMinFilter5x5(work, work, scratch, m_nHeight, m_nWidth, m_nAlignWidth);
  if (radius % 2 == 1) LocalMinFilter3x3(work, work, scratch, m_nHeight, m_nWidth, m_nAlignWidth);
}

bool MorphologyTool::m_fnWindowOperation(uint8_t* data, int32_t stride, int32_t dilateRadius, int32_t erodeRadius) {
  if (!m_fnUsable(data, stride)) return true;
  uint8_t* work = GetAlignBuffer(data, stride);
  if (!work) return false;
  AlignedBytes scratch(AllocAligned(size_t(m_nAlignWidth) * size_t(m_nAlignHeight)));
  if (!scratch) {
    m_fnReleaseWorkingImage(data, stride, false);
    return false;
  }
  m_fnMaxFilters(work, scratch.get(), dilateRadius);
  m_fnMinFilters(work, scratch.get(), erodeRadius);
  scratch.reset();
  FreeAndCopyResult(data, stride);
  return true;
}

bool MorphologyTool::Dilate(uint8_t* data, int32_t stride, int32_t radius) {
  return m_fnWindowOperation(data, stride, radius, 0);
}
bool MorphologyTool::Erode(uint8_t* data, int32_t stride, int32_t radius) {
  return m_fnWindowOperation(data, stride, 0, radius);
}
bool MorphologyTool::Close(uint8_t* data, int32_t stride, int32_t radius) {
  return m_fnWindowOperation(data, stride, radius, radius);
}

// ---- hole filling ----

namespace {

// The settling step of a fill: the grey fill takes the source value against
// the lowest of a pixel and its four neighbours, the bitwise fill keeps a
// pixel's bit where its source has it or where it and all four neighbours
// still have it.
struct GreySettleRule {
  static uint8_t Meet(uint8_t a, uint8_t b) { return std::min(a, b); }
  static uint8_t Raise(uint8_t source, uint8_t m) { return std::max(source, m); }
  static __m128i Meet(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
  static __m128i Raise(__m128i source, __m128i m) { return _mm_max_epu8(source, m); }
  // Whether a neighbour at `fill` over `source` can still fall to a pixel
  // that has just become `value`.
  static bool Lowers(uint8_t fill, uint8_t source, uint8_t value) { return fill > value && fill > source; }
};
struct BinarySettleRule {
  static uint8_t Meet(uint8_t a, uint8_t b) { return uint8_t(a & b); }
  static uint8_t Raise(uint8_t source, uint8_t m) { return uint8_t(source | m); }
  static __m128i Meet(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
  static __m128i Raise(__m128i source, __m128i m) { return _mm_or_si128(source, m); }
  static bool Lowers(uint8_t fill, uint8_t source, uint8_t value) { return (fill & ~source & ~value) != 0; }
};

// What one more step of the fill gives pixel (x, y): its source value
// against itself and its four neighbours (none beyond the working image's
// edge, where the sweeps' carries leave the source value).
template <class Rule>
inline uint8_t SettledFillValue(const uint8_t* src, const uint8_t* fill, int32_t w, int32_t h, int32_t x,
                                int32_t y) {
  const ptrdiff_t i = ptrdiff_t(y) * w + x;
  uint8_t m = fill[i];
  if (x > 0) m = Rule::Meet(m, fill[i - 1]);
  if (x + 1 < w) m = Rule::Meet(m, fill[i + 1]);
  if (y > 0) m = Rule::Meet(m, fill[i - w]);
  if (y + 1 < h) m = Rule::Meet(m, fill[i + w]);
  return Rule::Raise(src[i], m);
}

// One raster scan of a fill, forward (rows top to bottom, each left to
// right) or backward (the mirror): each pixel takes its source value against
// the lowest of itself and its neighbours above and to the left (backward:
// below and to the right) as this scan left them, the fill 0 beyond the
// image's edge; the bitwise fill the same bit by bit. A scan so carries a
// value along every path that goes only down and right (up and left); w is
// a multiple of 16.
//
// Along a row, pixel x maps the value v its neighbour gives to
// max(s, min(a, v)) = min(max(v, s), max(s, a)), a clamp, with s its source
// and a its value against the row before; clamps compose into clamps, so a
// vector of 16 pixels gets its prefix of clamps in four steps and each
// pixel's value from the value carried into the vector.
template <bool kForward, class Rule>
void RasterFillScan(const uint8_t* src, uint8_t* fill, int32_t w, int32_t h, bool simd) {
  for (int32_t i = 0; i < h; ++i) {
    const int32_t y = kForward ? i : h - 1 - i;
    uint8_t* row = RowAt(fill, w, y);
    const uint8_t* source = RowAt(src, w, y);
    if (i == 0) {
      memcpy(row, source, size_t(w));
      continue;
    }
    const uint8_t* before = kForward ? row - w : row + w;
    if (simd) {
      const __m128i ones = _mm_set1_epi8(char(-1));
      // Composes each lane's clamp [lo, hi] after the one `k` lanes before
      // it in the scan's direction (the identity clamp where there is none).
      const auto compose = [&](__m128i& lo, __m128i& hi, auto k) {
        constexpr int kBytes = decltype(k)::value;
        __m128i innerLo, innerHi;
        if constexpr (kForward) {
          innerLo = _mm_slli_si128(lo, kBytes);
          innerHi = _mm_or_si128(_mm_slli_si128(hi, kBytes), _mm_srli_si128(ones, 16 - kBytes));
        } else {
          innerLo = _mm_srli_si128(lo, kBytes);
          innerHi = _mm_or_si128(_mm_srli_si128(hi, kBytes), _mm_slli_si128(ones, 16 - kBytes));
        }
        const __m128i newLo = Rule::Meet(Rule::Raise(innerLo, lo), hi);
        hi = Rule::Meet(Rule::Raise(innerHi, lo), hi);
        lo = newLo;
      };
      __m128i carry = _mm_setzero_si128();
      for (int32_t j = 0; j < w; j += 16) {
        const int32_t x = kForward ? j : w - 16 - j;
        __m128i lo = LoadBytes16(source + x);
        __m128i hi = Rule::Raise(lo, Rule::Meet(LoadBytes16(row + x), LoadBytes16(before + x)));
        compose(lo, hi, std::integral_constant<int, 1>{});
        compose(lo, hi, std::integral_constant<int, 2>{});
        compose(lo, hi, std::integral_constant<int, 4>{});
        compose(lo, hi, std::integral_constant<int, 8>{});
        const __m128i v = Rule::Meet(Rule::Raise(carry, lo), hi);
        StoreBytes16(row + x, v);
        // The last pixel's value into every lane.
        __m128i last = kForward ? _mm_srli_si128(v, 15) : _mm_slli_si128(v, 15);
        if constexpr (!kForward) last = _mm_srli_si128(last, 15);
        last = _mm_unpacklo_epi8(last, last);
        last = _mm_shufflelo_epi16(last, 0);
        carry = _mm_shuffle_epi32(last, 0);
      }
    } else {
      uint8_t carry = 0;
      for (int32_t j = 0; j < w; ++j) {
        const int32_t x = kForward ? j : w - 1 - j;
        carry = Rule::Raise(source[x], Rule::Meet(Rule::Meet(row[x], before[x]), carry));
        row[x] = carry;
      }
    }
  }
}

// Where the queue after the raster scans cannot be had, an unlimited fill
// sweeps on (the grey sweeps on the workers, the bitwise ones on the calling
// thread) and tries the queue again after this many forward and backward
// sweeps.
constexpr int32_t kSweepsBeforeSettling = 4;
constexpr int32_t kBinarySweepsBeforeSettling = 4;

// Finishes a fill after forward and backward sweeps or scans (every value at or
// above its source, none above where the fill started): the pixels that can
// still go down are queued and each lowering queues the neighbours it may
// lower in turn, until none can. This reaches the state repeated sweeps
// stop at, visiting only the pixels that change. False (the image a valid
// partial fill) when the queue cannot be had.
template <class Rule>
bool SettleFill(const uint8_t* src, uint8_t* fill, int32_t w, int32_t h) {
  if (w < 3 || h < 3 || int64_t{w} * h > int64_t{UINT32_MAX}) return false;
  // The sweeps' carries leave the edge pixels at their source values, so
  // none is ever queued and every queued pixel has its four neighbours.
  for (int32_t x = 0; x < w; ++x)
    if (fill[x] != src[x] || RowAt(fill, w, h - 1)[x] != RowAt(src, w, h - 1)[x]) return false;
  for (int32_t y = 0; y < h; ++y)
    if (RowAt(fill, w, y)[0] != RowAt(src, w, y)[0] || RowAt(fill, w, y)[w - 1] != RowAt(src, w, y)[w - 1])
      return false;
  std::vector<uint32_t> queue;
  try {
    const bool simd = g_is_support_SSE2;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = RowAt(fill, w, y);
      const uint8_t* up = y > 0 ? row - w : row;
      const uint8_t* down = y + 1 < h ? row + w : row;
      const uint8_t* source = RowAt(src, w, y);
      const auto check = [&](int32_t x) {
        if (SettledFillValue<Rule>(src, fill, w, h, x, y) != row[x]) queue.push_back(uint32_t(int64_t{y} * w + x));
      };
      check(0);
      int32_t x = 1;
      if (simd) {
        for (; x + 17 <= w; x += 16) {
          const auto at = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
          const __m128i v = at(row + x);
          const __m128i m = Rule::Meet(Rule::Meet(v, Rule::Meet(at(row + x - 1), at(row + x + 1))),
                                       Rule::Meet(at(up + x), at(down + x)));
          const int same = _mm_movemask_epi8(_mm_cmpeq_epi8(Rule::Raise(at(source + x), m), v));
          if (same == 0xFFFF) continue;
          for (int k = 0; k < 16; ++k)
            if (!(same & (1 << k))) queue.push_back(uint32_t(int64_t{y} * w + x + k));
        }
      }
      for (; x < w; ++x) check(x);
    }
    size_t head = 0;
    while (head < queue.size()) {
      const uint32_t i = queue[head++];
      const uint8_t value = Rule::Raise(
          src[i], Rule::Meet(Rule::Meet(fill[i], Rule::Meet(fill[i - 1], fill[i + 1])),
                             Rule::Meet(fill[i - w], fill[i + w])));
      if (value == fill[i]) continue;  // an earlier entry lowered it already
      fill[i] = value;
      const auto lower = [&](uint32_t j) {
        if (Rule::Lowers(fill[j], src[j], value)) queue.push_back(j);
      };
      lower(i - 1);
      lower(i + 1);
      lower(i - uint32_t(w));
      lower(i + uint32_t(w));
      // The entries already taken are dropped once they are most of the queue.
      if (head >= (size_t{1} << 16) && 2 * head >= queue.size()) {
        queue.erase(queue.begin(), queue.begin() + ptrdiff_t(head));
        head = 0;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// ---- the fill of a two-level image ----

// On an image whose every byte is 0 or 255 both fills give 0 exactly at the
// 0 pixels that a 4-connected path of 0 pixels joins to the image's edge
// (or, for the grey fill, to a pixel its start holds 0 at), and 255
// elsewhere: the state the sweeps settle at, bit for bit. That is a flood of
// those 0 pixels, a row run at a time, in the image itself; a pixel reached
// holds kFloodReached until the last pass writes the answer.
constexpr uint8_t kFloodReached = 1;

bool IsTwoLevel(const uint8_t* p, size_t n, bool simd) {
  size_t i = 0;
  if (simd) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(char(-1));
    __m128i all = full;
    for (; i + 64 <= n; i += 64) {
      for (size_t k = 0; k < 64; k += 16) {
        const __m128i v = LoadBytes16(p + i + k);
        all = _mm_and_si128(all, _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, full)));
      }
      if (_mm_movemask_epi8(all) != 0xFFFF) return false;
    }
  }
  for (; i < n; ++i)
    if (p[i] != 0 && p[i] != 255) return false;
  return true;
}

// The first x in [x, end) whose byte is 0 (kZero) or is not 0; end when none.
template <bool kZero>
int32_t FindRunEdge(const uint8_t* row, int32_t x, int32_t end, bool simd) {
  if (simd) {
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= end; x += 16) {
      int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(LoadBytes16(row + x), zero));
      if constexpr (!kZero) bits ^= 0xFFFF;
      if (bits) return x + __builtin_ctz(unsigned(bits));
    }
  }
  for (; x < end; ++x)
    if ((row[x] == 0) == kZero) return x;
  return end;
}

// The first x of the run of 0 bytes that ends at x - 1 (x when row[x - 1] is
// not 0).
int32_t ZeroRunStart(const uint8_t* row, int32_t x, bool simd) {
  if (simd) {
    const __m128i zero = _mm_setzero_si128();
    for (; x >= 16; x -= 16) {
      const int other = _mm_movemask_epi8(_mm_cmpeq_epi8(LoadBytes16(row + x - 16), zero)) ^ 0xFFFF;
      if (other) return x - 16 + (31 - __builtin_clz(unsigned(other))) + 1;
    }
  }
  while (x > 0 && row[x - 1] == 0) --x;
  return x;
}

// The first x in [x, end) where both rows hold 0; end when none.
int32_t FindBothZero(const uint8_t* a, const uint8_t* b, int32_t x, int32_t end, bool simd) {
  if (simd) {
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= end; x += 16) {
      const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(LoadBytes16(a + x), LoadBytes16(b + x)), zero));
      if (bits) return x + __builtin_ctz(unsigned(bits));
    }
  }
  for (; x < end; ++x)
    if ((a[x] | b[x]) == 0) return x;
  return end;
}

// The fill of a two-level working image of w x h bytes in place, from its
// edge and from the 0 pixels of `start` (same layout; null for none). False,
// the image as it was, when a byte is neither 0 nor 255 or the flood's list
// of runs cannot be had.
bool FloodTwoLevelFill(uint8_t* work, const uint8_t* start, int32_t w, int32_t h) {
  const bool simd = g_is_support_SSE2;
  const size_t bytes = size_t(w) * size_t(h);
  if (w < 1 || h < 1 || !IsTwoLevel(work, bytes, simd)) return false;
  struct Run {
    int32_t y, x0, x1;  // row y, columns x0 ... x1 - 1
  };
  std::vector<Run> runs;
  try {
    runs.reserve(4096);
    // Marks the whole run of 0 bytes through (x, y), which holds 0, and
    // answers the column after it.
    const auto reach = [&](int32_t y, int32_t x) {
      uint8_t* row = RowAt(work, w, y);
      const int32_t x0 = ZeroRunStart(row, x, simd);
      const int32_t x1 = FindRunEdge<false>(row, x + 1, w, simd);
      memset(row + x0, kFloodReached, size_t(x1 - x0));
      runs.push_back({y, x0, x1});
      return x1;
    };
    // Every run of 0 bytes in row y that meets columns x0 ... x1 - 1.
    const auto reachAlong = [&](int32_t y, int32_t x0, int32_t x1) {
      const uint8_t* row = RowAt(work, w, y);
      for (int32_t x = FindRunEdge<true>(row, x0, x1, simd); x < x1; x = FindRunEdge<true>(row, x, x1, simd))
        x = reach(y, x);
    };
    reachAlong(0, 0, w);
    if (h > 1) reachAlong(h - 1, 0, w);
    for (int32_t y = 1; y + 1 < h; ++y) {
      if (RowAt(work, w, y)[0] == 0) reach(y, 0);
      if (RowAt(work, w, y)[w - 1] == 0) reach(y, w - 1);
      if (start) {
        const uint8_t* from = RowAt(start, w, y);
        const uint8_t* row = RowAt(work, w, y);
        for (int32_t x = FindBothZero(from, row, 0, w, simd); x < w; x = FindBothZero(from, row, x, w, simd))
          x = reach(y, x);
      }
    }
    while (!runs.empty()) {
      const Run run = runs.back();
      runs.pop_back();
      if (run.y > 0) reachAlong(run.y - 1, run.x0, run.x1);
      if (run.y + 1 < h) reachAlong(run.y + 1, run.x0, run.x1);
    }
  } catch (const std::bad_alloc&) {
    for (size_t i = 0; i < bytes; ++i)
      if (work[i] == kFloodReached) work[i] = 0;
    return false;
  }
  // Reached pixels 0, every other 255.
  size_t i = 0;
  if (simd) {
    const __m128i reached = _mm_set1_epi8(char(kFloodReached));
    const __m128i full = _mm_set1_epi8(char(-1));
    for (; i + 16 <= bytes; i += 16)
      StoreBytes16(work + i, _mm_xor_si128(_mm_cmpeq_epi8(LoadBytes16(work + i), reached), full));
  }
  for (; i < bytes; ++i) work[i] = work[i] == kFloodReached ? 0 : 255;
  return true;
}

}  // namespace


bool MorphologyTool::m_fnAllocFillBuffers(FillBuffers& buffers) {
  // Carries Initialize could not get would be loaded and swept through null.
  if (!m_fnHasCarries()) return false;
  const size_t bytes = size_t(m_nAlignWidth) * size_t(m_nAlignHeight);
  buffers.result.reset(AllocAligned(bytes));
  if (buffers.result) buffers.previous.reset(AllocAligned(bytes));
  return buffers.result && buffers.previous;
}

void MorphologyTool::m_fnFillWorkingImage(uint8_t* work, int32_t maxIterations, bool binary, FillBuffers& buffers) {
  const int32_t w = m_nAlignWidth;
  const int32_t h = m_nAlignHeight;
  if (!binary) InitializeMacroBlock(w, h);
  m_fnPadWorkingImage(work);
  // Masks of 0 and 255, what the fills serve in practice, fill by a flood.
  if (maxIterations == INT32_MAX && FloodTwoLevelFill(work, binary ? nullptr : m_pFillStart.get(), w, h)) {
    if (!binary) m_pFillStart.reset();
    return;
  }
  uint8_t* result = buffers.result.get();
  uint8_t* previous = buffers.previous.get();
  // A start InitializeFillHole was given serves one grey fill.
  if (!binary && m_pFillStart) {
    memcpy(result, m_pFillStart.get(), size_t(w) * size_t(h));
    m_pFillStart.reset();
  } else {
    memset(result, 255, size_t(w) * size_t(h));
  }
  // No iteration: the image takes the untouched start.
  if (maxIterations <= 0) {
    memcpy(work, result, size_t(w) * size_t(h));
    return;
  }
  // Without a limit one raster and one reverse raster scan carry most values
  // as far as they go, and the queue settles the rest.
  if (maxIterations == INT32_MAX) {
    const bool simd = g_is_support_SSE2;
    bool settled;
    if (binary) {
      RasterFillScan<true, BinarySettleRule>(work, result, w, h, simd);
      RasterFillScan<false, BinarySettleRule>(work, result, w, h, simd);
      settled = SettleFill<BinarySettleRule>(work, result, w, h);
    } else {
      RasterFillScan<true, GreySettleRule>(work, result, w, h, simd);
      RasterFillScan<false, GreySettleRule>(work, result, w, h, simd);
      settled = SettleFill<GreySettleRule>(work, result, w, h);
    }
    if (settled) {
      memcpy(work, result, size_t(w) * size_t(h));
      return;
    }
  }
  // Rows above this one were equal in the last comparison and stay so in
  // the copy.
  int32_t firstChanged = 0;
  for (int32_t iteration = 1;; ++iteration) {
    // Without a limit the fill ends where nothing changes: a few sweeps
    // settle most pixels, then only those still going down are worth
    // visiting, and the sweeps before that need no comparison.
    const bool settle =
        maxIterations == INT32_MAX && iteration == (binary ? kBinarySweepsBeforeSettling : kSweepsBeforeSettling);
    if (!settle)
      memcpy(RowAt(previous, w, firstChanged), RowAt(result, w, firstChanged), size_t(w) * size_t(h - firstChanged));
    m_fnLoadCarries(work);
    if (binary) {
      SweepTiles<true>(work, result, m_pTopRow.get(), m_pLeftColumn.get(), w, h / kTile, w / kTile, BinaryFillRule{});
      SweepTiles<false>(work, result, m_pBottomRow.get(), m_pRightColumn.get(), w, h / kTile, w / kTile,
                        BinaryFillRule{});
    } else {
      m_fnRunPass(MORPH_FILL_HOLE_TL, work, result, 0);
      m_fnRunPass(MORPH_FILL_HOLE_BR, work, result, 0);
    }
    if (settle) {
      if (binary ? SettleFill<BinarySettleRule>(work, result, w, h) : SettleFill<GreySettleRule>(work, result, w, h))
        break;
      // Without the queue the sweeps go on from here, compared from the top.
      firstChanged = 0;
      continue;
    }
    int32_t y = 0;
    for (; y < m_nHeight; ++y) {
      if (memcmp(RowAt(result, w, y), RowAt(previous, w, y), size_t(m_nWidth)) != 0) break;
    }
    if (y == m_nHeight || iteration >= maxIterations) break;
    firstChanged = y;
  }
  memcpy(work, result, size_t(w) * size_t(h));
}

bool MorphologyTool::m_fnFillOperation(uint8_t* data, int32_t stride, int32_t maxIterations, bool binary) {
  if (!m_fnUsable(data, stride)) return true;
  uint8_t* work = GetAlignBuffer(data, stride);
  if (!work) return false;
  FillBuffers buffers;
  if (!m_fnAllocFillBuffers(buffers)) {
    m_fnReleaseWorkingImage(data, stride, false);
    return false;
  }
  m_fnFillWorkingImage(work, maxIterations, binary, buffers);
  buffers = FillBuffers{};
  m_fnReleaseWorkingImage(data, stride, true, true);
  return true;
}

bool MorphologyTool::FillHole(uint8_t* data, int32_t stride, int32_t maxIterations) {
  return m_fnFillOperation(data, stride, maxIterations, false);
}

bool MorphologyTool::FillHoleBinary(uint8_t* data, int32_t stride, int32_t maxIterations) {
  return m_fnFillOperation(data, stride, maxIterations, true);
}

bool MorphologyTool::CloseFillHole(uint8_t* data, int32_t stride, int32_t radius, int32_t maxIterations,
                                   bool binary) {
  if (!m_fnUsable(data, stride)) return true;
  uint8_t* work = GetAlignBuffer(data, stride);
  if (!work) return false;
  AlignedBytes scratch(AllocAligned(size_t(m_nAlignWidth) * size_t(m_nAlignHeight)));
  FillBuffers buffers;
  // Everything is allocated before the first filter, so that a failure
  // leaves a caller's buffer worked in place untouched too.
  if (!scratch || !m_fnAllocFillBuffers(buffers)) {
    m_fnReleaseWorkingImage(data, stride, false);
    return false;
  }
  m_fnMaxFilters(work, scratch.get(), radius);
  m_fnFillWorkingImage(work, maxIterations, binary, buffers);
  buffers = FillBuffers{};
  m_fnMinFilters(work, scratch.get(), radius);
  scratch.reset();
  m_fnReleaseWorkingImage(data, stride, true, true);
  return true;
}

// ---- boundary gradient ----

bool MorphologyTool::BoundGradient(uint8_t* data, int32_t stride, int32_t step) {
  if (!m_fnUsable(data, stride)) return true;
  // Carries Initialize could not get would be loaded and swept through null.
  if (!m_fnHasCarries()) return false;
  uint8_t* work = GetAlignBuffer(data, stride);
  if (!work) return false;
  InitializeMacroBlock(m_nAlignWidth, m_nAlignHeight);
  m_fnPadWorkingImage(work);
  for (int iteration = 0; iteration < 2; ++iteration) {
    m_fnLoadCarries(work);
    m_fnRunPass(MORPH_BOUND_GRADIENT_TL, work, nullptr, step);
    m_fnRunPass(MORPH_BOUND_GRADIENT_BR, work, nullptr, step);
  }
  m_fnReleaseWorkingImage(data, stride, true, true);
  return true;
}

// ---- tile kernels and tile blocks ----

void MorphologyTool::FillHole16x16TopLeft(const uint8_t* src, uint8_t* result, uint8_t* topRow, uint8_t* leftColumn) {
  SweepTile<true>(src, result, topRow, leftColumn, m_nAlignWidth, GreyFillRule{});
}
void MorphologyTool::FillHole16x16BottomRight(const uint8_t* src, uint8_t* result, uint8_t* bottomRow,
                                              uint8_t* rightColumn) {
  SweepTile<false>(src, result, bottomRow, rightColumn, m_nAlignWidth, GreyFillRule{});
}
void MorphologyTool::FillHoleBinary16x16TopLeft(const uint8_t* src, uint8_t* result, uint8_t* topRow,
                                                uint8_t* leftColumn) {
  SweepTile<true>(src, result, topRow, leftColumn, m_nAlignWidth, BinaryFillRule{});
}
void MorphologyTool::FillHoleBinary16x16BottomRight(const uint8_t* src, uint8_t* result, uint8_t* bottomRow,
                                                    uint8_t* rightColumn) {
  SweepTile<false>(src, result, bottomRow, rightColumn, m_nAlignWidth, BinaryFillRule{});
}
void MorphologyTool::BoundGradient16x16TopLeft(uint8_t* tile, uint8_t* topRow, uint8_t* leftColumn, int32_t step) {
  SweepTile<true>(tile, tile, topRow, leftColumn, m_nAlignWidth, GradientRule(step));
}
void MorphologyTool::BoundGradient16x16BottomRight(uint8_t* tile, uint8_t* bottomRow, uint8_t* rightColumn,
                                                   int32_t step) {
  SweepTile<false>(tile, tile, bottomRow, rightColumn, m_nAlignWidth, GradientRule(step));
}

void MorphologyTool::FillHole16nx16mTopLeft(const uint8_t* src, uint8_t* result, uint8_t* topRow, uint8_t* leftColumn,
                                            int32_t stride, int32_t tileRows, int32_t tileCols) {
  SweepTiles<true>(src, result, topRow, leftColumn, stride, tileRows, tileCols, GreyFillRule{});
}
void MorphologyTool::FillHole16nx16mBottomRight(const uint8_t* src, uint8_t* result, uint8_t* bottomRow,
                                                uint8_t* rightColumn, int32_t stride, int32_t tileRows,
                                                int32_t tileCols) {
  SweepTiles<false>(src, result, bottomRow, rightColumn, stride, tileRows, tileCols, GreyFillRule{});
}
void MorphologyTool::BoundGradient16nx16mTopLeft(uint8_t* tile, uint8_t* topRow, uint8_t* leftColumn, int32_t stride,
                                                 int32_t step, int32_t tileRows, int32_t tileCols) {
  SweepTiles<true>(tile, tile, topRow, leftColumn, stride, tileRows, tileCols, GradientRule(step));
}
void MorphologyTool::BoundGradient16nx16mBottomRight(uint8_t* tile, uint8_t* bottomRow, uint8_t* rightColumn,
                                                     int32_t stride, int32_t step, int32_t tileRows,
                                                     int32_t tileCols) {
  SweepTiles<false>(tile, tile, bottomRow, rightColumn, stride, tileRows, tileCols, GradientRule(step));
}

// ---- opening and interior distance ----
//
// The distance has two forms: each map value kept within 255, or with
// settings::kMorphologyGradientWholeDistance the rounds' ramps summed in 16
// bits without a limit, so each pixel keeps its whole distance.

bool MorphologyTool::Open(uint8_t* data, int32_t stride, int32_t radius) {
  return Erode(data, stride, radius) && Dilate(data, stride, radius);
}

void MorphologyTool::m_fnSeedGradient(const uint8_t* mask, int32_t maskStride, uint8_t* ramp, int16_t* map,
                                      int32_t mapStride) const {
  for (int32_t y = 0; y < m_nHeight; ++y) {
    const uint8_t* in = mask + ptrdiff_t(maskStride) * y;
    uint8_t* t = ramp + ptrdiff_t(mapStride) * y;
    int16_t* out = map + ptrdiff_t(mapStride) * y;
    for (int32_t x = 0; x < m_nWidth; ++x) {
      t[x] = in[x] ? 0 : 255;
      out[x] = in[x] ? 0 : 1;
    }
  }
}

int32_t MorphologyTool::m_fnAddGradientRound(uint8_t* ramp, int16_t* map, int32_t mapStride, bool limit) const {
  int32_t low = 255;
  for (int32_t y = 0; y < m_nHeight; ++y) {
    uint8_t* t = ramp + ptrdiff_t(mapStride) * y;
    int16_t* out = map + ptrdiff_t(mapStride) * y;
    for (int32_t x = 0; x < m_nWidth; ++x) {
      const int32_t b = std::min<int32_t>(t[x], 254);
      low = std::min(low, b);
      t[x] = b > 0 ? 255 : 0;
      out[x] = int16_t(limit ? std::clamp(out[x] + b, 0, 255) : out[x] + b);
    }
  }
  return low;
}

void MorphologyTool::m_fnLimitedGradientMap(const uint8_t* mask, int32_t maskStride, uint8_t* ramp, int16_t* map,
                                            int32_t mapStride, int32_t* total, int32_t* minimum) {
  m_fnSeedGradient(mask, maskStride, ramp, map, mapStride);
  int32_t sum = 0;
  int32_t low = INT32_MAX;
  // Past the last measuring round nothing would change any more: the loop
  // ends there instead of repeating the same round for good.
  while (sum < kLastRoundBelow) {
    BoundGradient(ramp, mapStride, 1);
    sum += 254;
    low = m_fnAddGradientRound(ramp, map, mapStride, true);
    if (low != 0) break;
  }
  if (total) *total = sum;
  if (minimum) *minimum = low;
}

void MorphologyTool::m_fnWholeGradientMap(const uint8_t* mask, int32_t maskStride, uint8_t* ramp, int16_t* map,
                                          int32_t mapStride, int32_t* total, int32_t* minimum) {
  // Without a row or a column: one round's level over an untouched map.
  const bool empty = m_nWidth < 1 || m_nHeight < 1;
  if (!empty) m_fnSeedGradient(mask, maskStride, ramp, map, mapStride);
  int32_t level = 0;
  int32_t low = INT32_MAX;
  while (true) {
    if (!empty) BoundGradient(ramp, mapStride, 1);
    if (level >= kLastRoundBelow) break;
    level += 254;
    low = 255;
    if (empty) break;
    low = m_fnAddGradientRound(ramp, map, mapStride, false);
    if (low != 0) break;
  }
  if (total) *total = level;
  if (minimum) *minimum = low;
}

void MorphologyTool::GradientMap(const uint8_t* mask, int32_t maskStride, int16_t* map, int32_t mapStride,
                                 int32_t* total, int32_t* minimum) {
  // Every form's allocator gives at least one byte for an empty plane; a
  // null block is a failed one (the pooled allocator throws by itself).
  const AlignedBytes ramp(
      AllocMorphologyBlock(size_t(std::max(mapStride, 0)) * size_t(std::max(m_nHeight, 0))));
  if (!ramp) throw std::bad_alloc();
  if constexpr (settings::kMorphologyGradientWholeDistance)
    m_fnWholeGradientMap(mask, maskStride, ramp.get(), map, mapStride, total, minimum);
  else
    m_fnLimitedGradientMap(mask, maskStride, ramp.get(), map, mapStride, total, minimum);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
