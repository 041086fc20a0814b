// Row pieces: every row of a span reaches the caller's function exactly
// once, however the pool splits it, a piece's failure is the run's, and
// work a piece asks of the pool runs whole on its thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "RowPieces.h"
#include "retouch/exec/RetouchHolders.h"
#include "imaging/exec/CoreThreadPool.h"

namespace {

using pipelinerows::RowPieces;

struct Tally {
  explicit Tally(int64_t n) : hits(static_cast<size_t>(n)) {}
  std::vector<std::atomic<int>> hits;
  std::atomic<int> calls{0};
  RowPieces::Rows Counter(int64_t base) {
    return [this, base](int64_t top, int64_t bottom) -> HRESULT {
      calls.fetch_add(1, std::memory_order_relaxed);
      for (int64_t y = top; y < bottom; ++y) hits[static_cast<size_t>(y - base)].fetch_add(1);
      return S_OK;
    };
  }
  int Wrong() const {
    int wrong = 0;
    for (const auto& h : hits) wrong += h.load() != 1;
    return wrong;
  }
};

// The parts a pool of `count` threads asks for, run one by one in place:
// they cover the span once, no more of them hold rows than the pieces
// asked for, their sizes differ by a row at most, and a part outside the
// count is refused without touching a row.
TEST(RowPieces, PartsInPlaceCoverTheSpanOnceInEvenPieces) {
  struct Case {
    int64_t top, bottom, pieces;
    int count;
  };
  const Case cases[] = {{0, 100, 4, 4}, {7, 107, 4, 15}, {0, 10, 15, 15}, {3, 4, 1, 2},
                        {0, 101, 3, 3}, {5, 5, 2, 2},    {0, 2, 8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.top << ".." << c.bottom << " pieces " << c.pieces << " of " << c.count);
    Tally tally(c.bottom - c.top);
    std::vector<int64_t> sizes;
    const RowPieces::Rows rows = [&](int64_t top, int64_t bottom) {
      sizes.push_back(bottom - top);
      return tally.Counter(c.top)(top, bottom);
    };
    RowPieces unit(rows, c.top, c.bottom, c.pieces);
    ASSERT_TRUE(unit.m_fnRunsPartsInPlace());
    for (int i = 0; i < c.count; ++i) {
      ASSERT_EQ(unit.m_fnExecPart(i, c.count), S_OK);
    }
    EXPECT_EQ(tally.Wrong(), 0);
    EXPECT_LE(static_cast<int64_t>(sizes.size()), std::min<int64_t>(c.pieces, c.count));
    if (!sizes.empty()) {  // even pieces
      const auto [lo, hi] = std::minmax_element(sizes.begin(), sizes.end());
      EXPECT_LE(*hi - *lo, 1);
    }
    const int before = tally.calls.load();
    EXPECT_EQ(unit.m_fnExecPart(c.count, c.count), E_INVALIDARG);
    EXPECT_EQ(unit.m_fnExecPart(-1, c.count), E_INVALIDARG);
    EXPECT_EQ(unit.m_fnExecPart(0, 0), E_INVALIDARG);
    EXPECT_EQ(tally.calls.load(), before);
  }
}

class RowPiecesOnAPool : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    m_pool = vxretouch::g_ThreadPoolPtr.CreateObject(kOwner);
    ASSERT_TRUE(m_pool);
    if (GetParam() < m_pool->GetThreadCount()) {
      ASSERT_EQ(m_pool->SetThreadCount(GetParam()), S_OK);
    }
  }
  void TearDown() override {
    if (m_pool) m_pool->ReleaseThreadPool();
    vxretouch::g_ThreadPoolPtr.ReleaseObject(kOwner);
  }
  static constexpr long long kOwner = 0x113;
  std::shared_ptr<vxretouch::CThreadPool> m_pool;
};

// Spans too small for two pieces, just large enough, uneven and large, at
// offsets: every row once, and a small span in one call.
TEST_P(RowPiecesOnAPool, EveryRowRunsOnce) {
  struct Case {
    int64_t top, bottom, rowBytes;
  };
  const Case cases[] = {{0, 1, 1 << 20},  {0, 3, 100},          {10, 12, RowPieces::kMinPieceBytes},
                        {0, 997, 4096},    {123, 4219, 8 * 640}, {0, 64, RowPieces::kMinPieceBytes * 3}};
  for (int round = 0; round < 10; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.top << ".." << c.bottom << " x " << c.rowBytes);
      Tally tally(c.bottom - c.top);
      const RowPieces::Rows rows = tally.Counter(c.top);
      ASSERT_EQ(RowPieces::Run(rows, c.top, c.bottom, c.rowBytes), S_OK);
      EXPECT_EQ(tally.Wrong(), 0);
      if ((c.bottom - c.top) * c.rowBytes < 2 * RowPieces::kMinPieceBytes) {
        EXPECT_EQ(tally.calls.load(), 1);
      }
    }
}

// A failing piece fails the run, wherever it lies; the other rows still run.
TEST_P(RowPiecesOnAPool, AFailingPieceFailsTheRun) {
  const int64_t height = 2000, rowBytes = 64 * 1024;
  for (int64_t bad : {int64_t{0}, height / 2, height - 1}) {
    SCOPED_TRACE(bad);
    Tally tally(height);
    const RowPieces::Rows count = tally.Counter(0);
    const RowPieces::Rows rows = [&](int64_t top, int64_t bottom) -> HRESULT {
      count(top, bottom);
      return top <= bad && bad < bottom ? E_OUTOFMEMORY : S_OK;
    };
    EXPECT_LT(RowPieces::Run(rows, 0, height, rowBytes), 0);
    EXPECT_EQ(tally.Wrong(), 0);
  }
}

// A piece that splits rows of its own gets them run whole on its thread.
TEST_P(RowPiecesOnAPool, APieceThatSplitsAgainRunsItsRowsWhole) {
  const int64_t height = 600, inner = 300, rowBytes = 64 * 1024;
  std::vector<std::atomic<int>> innerCalls(static_cast<size_t>(height));
  Tally outer(height), innerRows(height * inner);
  const RowPieces::Rows rows = [&](int64_t top, int64_t bottom) -> HRESULT {
    for (int64_t y = top; y < bottom; ++y) {
      outer.hits[static_cast<size_t>(y)].fetch_add(1);
      const RowPieces::Rows nested = [&, y](int64_t t, int64_t b) -> HRESULT {
        innerCalls[static_cast<size_t>(y)].fetch_add(1);
        for (int64_t i = t; i < b; ++i) innerRows.hits[static_cast<size_t>(y * inner + i)].fetch_add(1);
        return S_OK;
      };
      const HRESULT hr = RowPieces::Run(nested, 0, inner, rowBytes);
      if (hr != S_OK) return hr;
    }
    return S_OK;
  };
  ASSERT_EQ(RowPieces::Run(rows, 0, height, rowBytes), S_OK);
  EXPECT_EQ(outer.Wrong(), 0);
  EXPECT_EQ(innerRows.Wrong(), 0);
  int split = 0;
  for (const auto& n : innerCalls) split += n.load() != 1;
  EXPECT_EQ(split, 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, RowPiecesOnAPool, ::testing::Values(1, 2, 4, 15));

}  // namespace
