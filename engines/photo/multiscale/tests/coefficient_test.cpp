// The coefficient planes: sizes and borders, the save areas, the padding
// forms against a model of NumPy's np.pad, whole-plane padding, copies and
// the range conversions; the dual-tree set's conversions on the workers.
// Failed allocations come from FailingAlloc's posix_memalign.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "ThreadNumber.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/multiscale/DualTreeCoefficientSet.h"
#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using namespace photo;
using multiscale_test::ThreadNumber;
constexpr int kB = MultiScaleCoefficient::kBorder;

float& F(MultiScaleCoefficient& c, int r, int col) { return c.m_pRmLvData[int64_t(r) * c.m_nRmLvStride + col]; }
int16_t& S(MultiScaleCoefficient& c, int r, int col) { return c.m_p1LvData[int64_t(r) * c.m_n1LvStride + col]; }

bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % 32 == 0; }

TEST(MultiScaleCoefficient, SizesBordersAndBuffers) {
  struct Case {
    int h, w;
    bool floatOnly;
    int floatH, floatW;
  };
  for (const Case& c : {Case{8, 12, false, 4, 6}, Case{7, 9, false, 3, 4}, Case{1, 1, false, 0, 0},
                        Case{7, 9, true, 7, 9}}) {
    const std::string name = std::to_string(c.h) + "x" + std::to_string(c.w) + (c.floatOnly ? " float" : "");
    MultiScaleCoefficient k(c.h, c.w, c.floatOnly);
    EXPECT_EQ(k.m_n1LvHeight, c.h) << name;
    EXPECT_EQ(k.m_n1LvWidth, c.w) << name;
    EXPECT_EQ(k.m_n1LvStride, c.w + 32) << name;
    EXPECT_EQ(k.m_n1LvRows, c.h + 32) << name;
    EXPECT_EQ(k.m_nRmLvHeight, c.floatH) << name;
    EXPECT_EQ(k.m_nRmLvWidth, c.floatW) << name;
    EXPECT_EQ(k.m_nRmLvStride, c.floatW + 32) << name;
    EXPECT_EQ(k.m_nRmLvRows, c.floatH + 32) << name;
    for (const void* p : {static_cast<const void*>(k.m_pRmLvBuf), static_cast<const void*>(k.m_pRmLvRowPadSave),
                          static_cast<const void*>(k.m_pRmLvColPadSave)}) {
      ASSERT_NE(p, nullptr) << name;
      EXPECT_TRUE(Aligned(p)) << name;
    }
    EXPECT_EQ(k.m_pRmLvData, k.m_pRmLvBuf + kB * k.m_nRmLvStride + kB) << name;
    if (c.floatOnly) {
      EXPECT_EQ(k.m_p1LvBuf, nullptr) << name;
      EXPECT_EQ(k.m_p1LvData, nullptr) << name;
      EXPECT_EQ(k.m_p1LvRowPadSave, nullptr) << name;
      EXPECT_EQ(k.m_p1LvColPadSave, nullptr) << name;
      continue;
    }
    for (const void* p : {static_cast<const void*>(k.m_p1LvBuf), static_cast<const void*>(k.m_p1LvRowPadSave),
                          static_cast<const void*>(k.m_p1LvColPadSave)}) {
      ASSERT_NE(p, nullptr) << name;
      EXPECT_TRUE(Aligned(p)) << name;
    }
    EXPECT_EQ(k.m_p1LvData, k.m_p1LvBuf + kB * k.m_n1LvStride + kB) << name;
    // The whole allocation is usable, borders included.
    std::fill(k.m_p1LvBuf, k.m_p1LvBuf + int64_t(k.m_n1LvRows) * k.m_n1LvStride, int16_t(3));
    std::fill(k.m_pRmLvBuf, k.m_pRmLvBuf + int64_t(k.m_nRmLvRows) * k.m_nRmLvStride, 3.0f);
  }
  MultiScaleCoefficient k(8, 8, false);
  k.Uninitialize();
  EXPECT_EQ(k.m_p1LvBuf, nullptr);
  EXPECT_EQ(k.m_pRmLvBuf, nullptr);
  EXPECT_EQ(k.m_p1LvData, nullptr);
  EXPECT_EQ(k.m_pRmLvData, nullptr);
  EXPECT_EQ(k.m_n1LvWidth, 8);  // the sizes stay
}

// The fourth allocation of init is the 16-bit plane: the float plane and its
// save areas stay, the 16-bit plane is null, and a later init works.
TEST(MultiScaleCoefficient, FailedAllocationKeepsWhatWasMade) {
  engutil::g_memory_manager.FreeUnused();
  MultiScaleCoefficient k;
  failalloc::FailAfter(3);
  EXPECT_THROW(k.init(300, 400, false), std::bad_alloc);
  const bool failed = failalloc::Failed();
  failalloc::FailNone();
  ASSERT_TRUE(failed);
  EXPECT_NE(k.m_pRmLvBuf, nullptr);
  EXPECT_NE(k.m_pRmLvRowPadSave, nullptr);
  EXPECT_NE(k.m_pRmLvColPadSave, nullptr);
  EXPECT_EQ(k.m_p1LvBuf, nullptr);
  EXPECT_EQ(k.m_p1LvData, nullptr);
  k.init(30, 40, false);
  EXPECT_NE(k.m_p1LvBuf, nullptr);
}

// The sizing constructor failing at any of its six buffers throws and
// gives back the ones it had taken: no block stays in use.
TEST(MultiScaleCoefficient, AFailedSizingConstructorKeepsNothing) {
  for (int fail = 0; fail < 6; ++fail) {
    engutil::g_memory_manager.FreeUnused();
    const size_t before = engutil::g_memory_manager.GetBlockCount();
    failalloc::FailAfter(fail);
    EXPECT_THROW(MultiScaleCoefficient(300, 400, false), std::bad_alloc) << "buffer " << fail;
    EXPECT_TRUE(failalloc::Failed()) << "buffer " << fail;
    failalloc::FailNone();
    engutil::g_memory_manager.FreeUnused();
    EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), before) << "buffer " << fail;
  }
}

// A model of np.pad's "reflect" (whole-sample) and "symmetric" (half-sample)
// and "wrap" modes for one side of a segment, pad 9, segment 1 2 3 4: the
// expected samples in the order of the plane (left pads from edge - 9).
struct PadCase {
  const char* name;
  int mode, side, type;
  float want[9];
};
const PadCase kPadCases[] = {
    {"before, reflect", 1, 0, 0, {4, 3, 2, 1, 2, 3, 4, 3, 2}},
    {"before, symmetric", 1, 0, 1, {1, 1, 2, 3, 4, 4, 3, 2, 1}},
    {"after, symmetric", 1, 1, 0, {4, 3, 2, 1, 1, 2, 3, 4, 4}},
    {"after, reflect", 1, 1, 1, {3, 2, 1, 2, 3, 4, 3, 2, 1}},
    {"before, wrap", 0, 0, 0, {4, 1, 2, 3, 4, 1, 2, 3, 4}},
    {"after, wrap", 0, 1, 0, {1, 2, 3, 4, 1, 2, 3, 4, 1}},
};

TEST(MultiScaleCoefficient, PadLongerThanTheSegmentContinuesThePattern) {
  constexpr int kFirst = 10, kN = 4, kPad = 9;
  for (const PadCase& c : kPadCases) {
    // Along rows: three rows holding the segment at columns 10 .. 13.
    MultiScaleCoefficient rows(3, 24, true);
    for (int r = 0; r < 3; ++r)
      for (int x = -kB; x < 24 + kB; ++x) F(rows, r, x) = x >= kFirst && x < kFirst + kN ? float(x - kFirst + 1) : -1;
    const int edge = c.side == 0 ? kFirst : kFirst + kN;
    rows.padRows(c.mode, 3, kPad, kN, edge, c.side, c.type);
    // Along columns: the segment in rows 10 .. 13 of two columns.
    MultiScaleCoefficient cols(24, 2, true);
    for (int y = -kB; y < 24 + kB; ++y)
      for (int x = 0; x < 2; ++x) F(cols, y, x) = y >= kFirst && y < kFirst + kN ? float(y - kFirst + 1) : -1;
    cols.padCols(c.mode, 2, kPad, kN, edge, c.side, c.type);
    const int start = c.side == 0 ? kFirst - kPad : kFirst + kN;
    for (int i = 0; i < kPad; ++i) {
      for (int r = 0; r < 3; ++r) EXPECT_EQ(F(rows, r, start + i), c.want[i]) << c.name << " row " << r << " " << i;
      for (int x = 0; x < 2; ++x) EXPECT_EQ(F(cols, start + i, x), c.want[i]) << c.name << " column " << x << " " << i;
    }
    // Nothing else moved.
    for (int x = -kB; x < 24 + kB; ++x)
      if (x < start || x >= start + kPad) {
        EXPECT_EQ(F(rows, 1, x), x >= kFirst && x < kFirst + kN ? float(x - kFirst + 1) : -1) << c.name << " " << x;
      }
  }
}

// Within their range (pad up to n - 1 for whole-sample, n otherwise) the
// 16-bit forms give the float forms' samples; a one-sample segment is
// repeated; unknown modes and types and empty segments write nothing.
TEST(MultiScaleCoefficient, ShortPaddingAndDegenerateSegments) {
  struct Case {
    int mode, side, type, n, pad;
  };
  const Case cases[] = {{1, 0, 0, 10, 9}, {1, 0, 1, 10, 9}, {1, 1, 0, 9, 9}, {1, 1, 1, 10, 9}, {0, 0, 0, 9, 9},
                        {0, 1, 0, 9, 9},  {1, 0, 0, 1, 5},  {1, 1, 1, 1, 5},  {0, 0, 0, 1, 5},  {2, 0, 0, 9, 9},
                        {1, 0, 2, 9, 9},  {1, 0, 0, 0, 5},  {0, 1, 0, 0, 5}};
  for (const Case& c : cases) {
    const std::string name = "mode " + std::to_string(c.mode) + " side " + std::to_string(c.side) + " type " +
                             std::to_string(c.type) + " n " + std::to_string(c.n);
    MultiScaleCoefficient k(2, 64, false);  // 16-bit 2 x 64, float 1 x 32
    MultiScaleCoefficient f(2, 64, true);
    const int first = 12;
    for (int x = -kB; x < 64 + kB; ++x) {
      const bool in = x >= first && x < first + c.n;
      S(k, 0, x) = int16_t(in ? 10 * (x - first + 1) : -1);
      F(f, 0, x) = in ? float(10 * (x - first + 1)) : -1;
    }
    const int edge = c.side == 0 ? first : first + c.n;
    k.padRows_firstLv(c.mode, 1, c.pad, c.n, edge, c.side, c.type);
    f.padRows(c.mode, 1, c.pad, c.n, edge, c.side, c.type);
    for (int x = -kB; x < 64 + kB; ++x) {
      ASSERT_EQ(float(S(k, 0, x)), F(f, 0, x)) << name << " at " << x;
      const bool in = x >= first && x < first + c.n;
      const bool written = c.side == 0 ? x >= edge - c.pad && x < edge : x >= edge && x < edge + c.pad;
      const bool applies = c.n > 0 && (c.mode == 0 || (c.mode == 1 && c.type <= 1));
      if (!in && !(written && applies)) { EXPECT_EQ(F(f, 0, x), -1) << name << " at " << x; }
      if (written && applies && c.n == 1) { EXPECT_EQ(F(f, 0, x), 10) << name << " at " << x; }
    }
  }
}

// A small plane, whole-sample at both ends (mirror mode 2) and periodic,
// both directions: every sample of the padded frame, corners included,
// against the one-dimensional extensions applied per axis.
int Reflect(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}
int Wrap(int i, int n) { return ((i % n) + n) % n; }

TEST(MultiScaleCoefficient, WholePlanePadding) {
  struct Case {
    int h, w;
    bool periodic;
  };
  for (const Case& c : {Case{3, 5, false}, Case{3, 5, true}, Case{1, 4, false}, Case{4, 1, true}}) {
    const std::string name = std::to_string(c.h) + "x" + std::to_string(c.w) + (c.periodic ? " periodic" : " mirror");
    MultiScaleCoefficient f(c.h, c.w, true);
    MultiScaleCoefficient s(c.h, c.w, false);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        F(f, y, x) = float(100 * y + x);
        S(s, y, x) = int16_t(100 * y + x);
      }
    const int pad = c.periodic ? std::min(c.h, c.w) : 4;
    if (c.periodic) {
      f.padByPeriodic(pad, true, true);
      s.padByPeriodic_firstLv(pad, true, true);
    } else {
      f.padByMirror(pad, 2, true, true);
      s.padByMirror_firstLv(pad, 2, true, true);
    }
    for (int y = -pad; y < c.h + pad; ++y)
      for (int x = -pad; x < c.w + pad; ++x) {
        const int sy = c.periodic ? Wrap(y, c.h) : Reflect(y, c.h);
        const int sx = c.periodic ? Wrap(x, c.w) : Reflect(x, c.w);
        EXPECT_EQ(F(f, y, x), float(100 * sy + sx)) << name << " at " << x << "," << y;
        // The 16-bit form within its range: pads of at most n - 1.
        const auto inRange = [](int i, int n) { return n == 1 || (i >= -(n - 1) && i < 2 * n - 1); };
        if (c.periodic || (inRange(y, c.h) && inRange(x, c.w))) {
          EXPECT_EQ(S(s, y, x), int16_t(100 * sy + sx)) << name << " 16-bit at " << x << "," << y;
        }
      }
  }
}

TEST(MultiScaleCoefficient, SaveAndStoreAroundAPad) {
  MultiScaleCoefficient k(40, 48, false);  // float 20 x 24
  auto fill = [&] {
    for (int y = -kB; y < 20 + kB; ++y)
      for (int x = -kB; x < 24 + kB; ++x) F(k, y, x) = float(1000 * y + x);
    for (int y = -kB; y < 40 + kB; ++y)
      for (int x = -kB; x < 48 + kB; ++x) S(k, y, x) = int16_t(300 * y + x);
  };
  fill();
  // Rows: the 16 samples left of column 12 (side 0) and from 12 on (side 1).
  for (int side = 0; side < 2; ++side) {
    const int first = side == 0 ? 12 - kB : 12;
    k.saveSrcForPadRows(12, side, 20);
    for (int r = 0; r < 20; ++r)
      for (int i = 0; i < kB; ++i) ASSERT_EQ(k.m_pRmLvRowPadSave[r * kB + i], F(k, r, first + i)) << side;
    k.padRows(1, 20, 9, 12, 12, 1, 0);
    k.padRows(0, 20, 9, 12, 12, 0, 0);
    k.storeSrcFromPadRows(12, side, 20);
    for (int r = 0; r < 20; ++r)
      for (int i = 0; i < kB; ++i) ASSERT_EQ(F(k, r, first + i), float(1000 * r + first + i)) << side;
    fill();
    // Columns: the 16 rows above row 10, or from it down, 24 samples each.
    const int top = side == 0 ? 10 - kB : 10;
    k.saveSrcForPadCols(10, side, 24);
    for (int i = 0; i < kB; ++i)
      for (int x = 0; x < 24; ++x) ASSERT_EQ(k.m_pRmLvColPadSave[i * 24 + x], F(k, top + i, x)) << side;
    k.padCols(1, 24, 9, 10, 10, side, 1);
    k.storeSrcFromPadCols(10, side, 24);
    for (int i = 0; i < kB; ++i)
      for (int x = 0; x < 24; ++x) ASSERT_EQ(F(k, top + i, x), float(1000 * (top + i) + x)) << side;
    // The 16-bit forms.
    k.saveSrcForPadRows_firstLv(20, side, 40);
    k.padRows_firstLv(1, 40, 9, 20, 20, side, 0);
    k.storeSrcFromPadRows_firstLv(20, side, 40);
    k.saveSrcForPadCols_firstLv(20, side, 48);
    k.padCols_firstLv(1, 48, 9, 20, 20, side, 0);
    k.storeSrcFromPadCols_firstLv(20, side, 48);
    for (int y = -kB; y < 40 + kB; ++y)
      for (int x = -kB; x < 48 + kB; ++x) ASSERT_EQ(S(k, y, x), int16_t(300 * y + x)) << side << " " << x << "," << y;
    fill();
  }
}

TEST(MultiScaleCoefficient, CopiesTakeTheDestinationsSize) {
  MultiScaleCoefficient big(20, 24, false);  // float 10 x 12
  MultiScaleCoefficient small(6, 8, false);  // float 3 x 4
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) S(big, y, x) = int16_t(100 * y + x);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) F(big, y, x) = float(100 * y + x);
  small.copyFrom(&big, 2, 5);
  small.copyFrom_firstLv(&big, 7, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(F(small, y, x), float(100 * (y + 2) + x + 5));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(S(small, y, x), int16_t(100 * (y + 7) + x + 3));
  small.copyFrom(&big);
  small.copyFrom_firstLv(&big);
  EXPECT_EQ(F(small, 2, 3), 203.0f);
  EXPECT_EQ(S(small, 5, 7), 507);
}

// Odd sizes convert floor(w/2) x floor(h/2) samples and nothing beyond; the
// way back rounds to the nearest unit (halves to even) and saturates, in the
// vector columns and the last ones alike.
TEST(MultiScaleCoefficient, RangeConversions) {
  MultiScaleCoefficient k(7, 9, false);  // quadrant 3 x 4
  for (int y = -kB; y < 7 + kB; ++y)
    for (int x = -kB; x < 9 + kB; ++x) S(k, y, x) = int16_t(16 * (10 * y + x) - 5);
  std::fill(k.m_pRmLvBuf, k.m_pRmLvBuf + int64_t(k.m_nRmLvRows) * k.m_nRmLvStride, -99.0f);
  k.move1LvBufToRmLvBuf(0, 3);
  for (int y = -kB; y < 3 + kB; ++y)
    for (int x = -kB; x < 4 + kB; ++x) {
      const bool in = y >= 0 && y < 3 && x >= 0 && x < 4;
      EXPECT_EQ(F(k, y, x), in ? float(16 * (10 * y + x) - 5) / 16 : -99.0f) << x << "," << y;
    }

  struct Case {
    float f;
    int16_t want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{1.0f, 16},        {-1.03f, -16},     {0.031f, 0},        {-0.06f, -1},
                        {2047.99f, 32767}, {3000.0f, 32767},  {-2048.0f, -32768}, {-3000.0f, -32768},
                        {nan, -32768},     {1e30f, 32767},    {-1e30f, -32768},   {0.0625f, 1},
                        {-2047.99f, -32768}, {12.34f, 197},   {0.15625f, 2},      {-0.09375f, -2}};
  const int n = int(std::size(cases));
  MultiScaleCoefficient wide(4, 2 * 21, false);  // quadrant 2 x 21: two vector steps and five single ones
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 21; ++x) F(wide, y, x) = cases[(x + 3 * y) % n].f;
  S(wide, 0, 21) = 777;  // right of the quadrant
  wide.moveRmLvBufTo1LvBuf(0, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 21; ++x)
      EXPECT_EQ(S(wide, y, x), cases[(x + 3 * y) % n].want) << cases[(x + 3 * y) % n].f << " at " << x << "," << y;
  EXPECT_EQ(S(wide, 0, 21), 777);
}

// ---- the dual-tree set ----

TEST(DualTreeCoefficientSet, InitPointsAtTheTreesAndCopiesTheSizes) {
  DualTreeCoefficientSet set;
  set.init(10, 14, false);
  EXPECT_EQ(set.m_pSrcCoef, &set.m_tree[0]);
  EXPECT_EQ(set.m_pDstCoef, &set.m_tree[0]);
  EXPECT_EQ(set.m_pAuxCoef1, &set.m_auxCoef1);
  EXPECT_EQ(set.m_pAuxCoef2, &set.m_auxCoef2);
  const int want[8] = {14, 10, 46, 42, 7, 5, 39, 37};
  const int got[8] = {set.m_n1LvWidth,  set.m_n1LvHeight,  set.m_n1LvStride,  set.m_n1LvRows,
                      set.m_nRmLvWidth, set.m_nRmLvHeight, set.m_nRmLvStride, set.m_nRmLvRows};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << i;
  for (MultiScaleCoefficient* c : {&set.m_tree[0], &set.m_tree[1], &set.m_tree[2], &set.m_tree[3], &set.m_auxCoef1,
                                   &set.m_auxCoef2}) {
    EXPECT_NE(c->m_p1LvBuf, nullptr);
    EXPECT_EQ(c->m_nRmLvWidth, 7);
  }
  set.Uninitialize();
  for (const MultiScaleCoefficient& c : set.m_tree) {
    EXPECT_EQ(c.m_p1LvBuf, nullptr);
    EXPECT_EQ(c.m_pRmLvBuf, nullptr);
  }
  EXPECT_EQ(set.m_auxCoef1.m_pRmLvBuf, nullptr);
  EXPECT_EQ(set.m_auxCoef2.m_p1LvBuf, nullptr);
}

// Seven workers on planes of 6 or 22 rows (3 or 11 half-height rows), on a
// shared pool and on the shells' private pools: every worker count gives the
// single worker's result, in both directions, for all four trees.
TEST(DualTreeCoefficientSet, ConversionsOnTheWorkers) {
  ThreadNumber threads(7);
  PThreadPool pool;
  pool.CreateThread(3, 0);
  for (bool shared : {true, false}) {
    for (int h : {6, 22}) {
      const int w = 38;
      DualTreeCoefficientSet set;
      ASSERT_EQ(set.m_nUsedThreadNumber, 7);
      if (shared) set.SetThreadPool(&pool);
      set.init(h, w, false);
      std::mt19937 rng(h);
      std::uniform_int_distribution<int> sample(-32768, 32767);
      std::vector<int16_t> source[4];
      for (int t = 0; t < 4; ++t)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) source[t].push_back(S(set.m_tree[t], y, x) = int16_t(sample(rng)));
      for (int n : {1, 2, 5, 7}) {
        const std::string name = std::string(shared ? "shared" : "private") + " h " + std::to_string(h) + " workers " +
                                 std::to_string(n);
        set.SetUsedThreadNumber(n);
        for (MultiScaleCoefficient& tree : set.m_tree)
          std::fill(tree.m_pRmLvBuf, tree.m_pRmLvBuf + int64_t(tree.m_nRmLvRows) * tree.m_nRmLvStride, 0.5f);
        ASSERT_TRUE(set.move1LvBufToRmLvBuf()) << name;
        for (int t = 0; t < 4; ++t)
          for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
              ASSERT_EQ(F(set.m_tree[t], y, x), float(source[t][size_t(y) * w + x]) / 16) << name << " tree " << t;
        for (MultiScaleCoefficient& tree : set.m_tree)
          for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) S(tree, y, x) = 0;
        ASSERT_TRUE(set.moveRmLvBufTo1LvBuf()) << name;
        for (int t = 0; t < 4; ++t)
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              ASSERT_EQ(S(set.m_tree[t], y, x), source[t][size_t(y) * w + x]) << name << " tree " << t;
      }
    }
  }
}

// A pool that was stopped refuses the shells' turns: the conversion answers
// false instead of leaving rows unconverted unsaid.
TEST(DualTreeCoefficientSet, RefusedTurnsAreReported) {
  ThreadNumber threads(3);
  PThreadPool pool;
  pool.CreateThread(2, 0);
  DualTreeCoefficientSet set;
  set.SetThreadPool(&pool);
  set.init(8, 8, false);
  ASSERT_TRUE(set.move1LvBufToRmLvBuf());
  pool.FreeThread();
  EXPECT_FALSE(set.move1LvBufToRmLvBuf());
  EXPECT_FALSE(set.moveRmLvBufTo1LvBuf());
}

TEST(DualTreeCoefficientSet, WorkerWithoutARecordDoesNothing) {
  EXPECT_EQ(DualTreeCoefficientSet::DualTreeCoefficientSetMultiCore(nullptr), nullptr);
}

}  // namespace
