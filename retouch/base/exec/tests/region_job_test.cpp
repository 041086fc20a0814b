/*
 * Checks how an image region is cut into pieces and how jobs work through them. The split tests
 * compare column and row pieces with tables worked out by hand. The job tests run a job's
 * duplicates one by one, or hand the job to a pool, with a kernel that adds one to each sample, so
 * a pixel missed or visited twice shows in the result. The rest covers null effects and records
 * with their log lines, and the global switch and owner's pool that stripe jobs use, which the
 * last test puts back when done.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "imaging/common/SimdLevel.h"
#include "imaging/effect/StripeJob.h"
#include "imaging/exec/ROIBufferThreadProc.h"
#include "imaging/exec/CoreThreadPool.h"
#include "imaging/exec/StripePool.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/RetouchHolders.h"

namespace vxretouch {
namespace {

struct Piece {
  int index, count;
  int64_t left, right;
};

TEST(RegionSplitTest, ColumnsInGroupsOfFour) {
  struct Case {
    int64_t width;
    int count;
    std::vector<std::pair<int64_t, int64_t>> pieces;  // left, right
  };
  // Whole groups of four are dealt out, the first pieces taking the extra ones, and the last piece
  // also takes the leftover columns. Width 1003 has 250 groups for 8 pieces: two get 32 groups
  // (128 columns), six get 31 (124), and the last adds 3 for 127. Width 10 has two groups for 4
  // pieces, so the third is empty and the last has 2 columns.
  const Case cases[] = {
      {1000, 8, {{0, 128}, {128, 256}, {256, 380}, {380, 504}, {504, 628}, {628, 752}, {752, 876}, {876, 1000}}},
      {1003, 8, {{0, 128}, {128, 256}, {256, 380}, {380, 504}, {504, 628}, {628, 752}, {752, 876}, {876, 1003}}},
      {10, 4, {{0, 4}, {4, 8}, {8, 8}, {8, 10}}},
      {18, 4, {{0, 4}, {4, 8}, {8, 12}, {12, 18}}},
      {6, 4, {{0, 4}, {4, 4}, {4, 4}, {4, 6}}},
      {3, 4, {{0, 3}, {0, 0}, {0, 0}, {0, 0}}},
      {7, 1, {{0, 7}}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < c.count; ++i) {
      SCOPED_TRACE(::testing::Message() << "width " << c.width << " piece " << i << " of " << c.count);
      // The region starts at 5, 2 rather than at the origin, so a split that forgets to add the
      // offset fails.
      const tagVxRECT whole{5, 2, 5 + c.width, 9};
      // Filled with ones, so that the zeros expected below must have been written by the call.
      tagVxRECT part{1, 1, 1, 1};
      EXPECT_EQ(SeparateROIByColumn(whole, part, i, c.count), 0);
      // Only with fewer columns than pieces are the other pieces all zero. An empty piece of a
      // wider region keeps its place: width 6 in 4 gives piece 1 left and right 9, with the rows 2
      // to 9.
      const bool zero = c.width < c.count && i > 0;
      EXPECT_EQ(part.left, zero ? 0 : 5 + c.pieces[static_cast<size_t>(i)].first);
      EXPECT_EQ(part.right, zero ? 0 : 5 + c.pieces[static_cast<size_t>(i)].second);
      EXPECT_EQ(part.top, zero ? 0 : 2);
      EXPECT_EQ(part.bottom, zero ? 0 : 9);
    }
  }
}

TEST(RegionSplitTest, RowsWithTheFirstPiecesOneRowLonger) {
  // Ten rows in four pieces are two each with two over, which go to pieces 0 and 1: 3, 3, 2, 2.
  const int64_t expected[][2] = {{0, 3}, {3, 6}, {6, 8}, {8, 10}};
  for (int i = 0; i < 4; ++i) {
    tagVxRECT part;
    SeparateROIByStride(tagVxRECT{1, 0, 6, 10}, part, i, 4);
    EXPECT_EQ(part.top, expected[i][0]);
    EXPECT_EQ(part.bottom, expected[i][1]);
    EXPECT_EQ(part.left, 1);
    EXPECT_EQ(part.right, 6);
  }
  // Fewer rows than pieces: piece 0 is the whole, the others nothing.
  for (int i = 0; i < 8; ++i) {
    tagVxRECT part;
    SeparateROIByStride(tagVxRECT{2, 4, 6, 7}, part, i, 8);
    if (i == 0) {
      EXPECT_TRUE(part.left == 2 && part.top == 4 && part.right == 6 && part.bottom == 7);
    } else {
      EXPECT_TRUE(part.left == 0 && part.top == 0 && part.right == 0 && part.bottom == 0) << i;
    }
  }
}

// A kernel that adds one to every sample of the piece it is given.
struct CountingKernel {
  // The rectangle is half-open, so an empty one touches nothing. Its offsets are added here, so
  // pBuffer must point at the image's origin, not at the piece.
  HRESULT AddOne(uint16_t* pBuffer, tagVxRECT rect, int nStride, int nStep) const {
    for (int64_t y = rect.top; y < rect.bottom; ++y)
      for (int64_t x = rect.left; x < rect.right; ++x) ++pBuffer[y * nStride + x * nStep];
    return S_OK;
  }
};

// Adds one over the destination piece that the base class has set for this duplicate; the source
// is ignored, so both may be the same buffer.
class AddOneJob : public ROIBufferAccelerator<AddOneJob, CountingKernel, uint16_t, uint16_t> {
 public:
  using ROIBufferAccelerator::ROIBufferAccelerator;
  HRESULT m_fnProcess(const uint16_t*, uint16_t* pDst) override {
    // Logs the name of the null pointer and returns E_POINTER, which the orphan job below relies
    // on.
    _ChkPtrRtn_(m_pAlgorithm);
    return m_pAlgorithm->AddOne(pDst, m_rectDstPart, m_nDstStride, m_nDstStep);
  }
};

TEST(RegionJobTest, EveryPixelOnceOnAnyPoolAndNoneForAnEmptyRegion) {
  const CountingKernel kernel;
  // The width leaves 3 columns beyond the groups of four, and the stride leaves 7 samples after
  // each row that must stay 0.
  const int width = 1003, height = 3, stride = 1010;
  // 1000 pieces are more than the 3 rows, so by rows piece 0 does everything; by columns the 250
  // groups go to the first 250 pieces and the last takes the 3 leftover columns.
  for (int threads : {1, 2, 8, 1000}) {
    for (bool byColumn : {true, false}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, by column " << byColumn);
      std::vector<uint16_t> pixels(static_cast<size_t>(stride) * height, 0);
      AddOneJob job(&kernel, pixels.data(), pixels.data(), stride, stride, 1, 1,
                    tagVxRECT{0, 0, width, height}, tagVxRECT{0, 0, width, height}, nullptr, byColumn);
      // Split by hand as a pool of that size would.
      for (int i = 0; i < threads; ++i) {
        // The caller owns the duplicate and deletes it after its piece.
        std::unique_ptr<ThreadProc> part(job.m_fnDuplicate(i, threads));
        ASSERT_TRUE(part);
        EXPECT_EQ(part->Exec(), S_OK);
      }
      int wrong = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x)
          wrong += pixels[static_cast<size_t>(y * stride + x)] != (x < width ? 1 : 0);
      EXPECT_EQ(wrong, 0);
    }
  }
  CThreadPool pool;
  std::vector<uint16_t> pixels(64, 0);
  // Left and right are both 3: the run must succeed without changing a sample.
  AddOneJob empty(&kernel, pixels.data(), pixels.data(), 8, 8, 1, 1, tagVxRECT{0, 0, 8, 8},
                  tagVxRECT{3, 0, 3, 8}, nullptr, true);
  EXPECT_EQ(pool.RunThreadTasks(&empty), S_OK);
  for (uint16_t v : pixels) EXPECT_EQ(v, 0);

  AddOneJob whole(&kernel, pixels.data(), pixels.data(), 8, 8, 1, 1, tagVxRECT{0, 0, 8, 8},
                  tagVxRECT{0, 0, 8, 8}, nullptr, true);
  EXPECT_EQ(pool.RunThreadTasks(&whole), S_OK);
  for (uint16_t v : pixels) EXPECT_EQ(v, 1);
  // Switching the pool off must not drop the work: the same job run again brings each sample from
  // 1 to 2.
  pool.SetEnable(0);
  EXPECT_EQ(pool.RunThreadTasks(&whole), S_OK);
  for (uint16_t v : pixels) EXPECT_EQ(v, 2);

  LogCapture log;
  AddOneJob orphan(nullptr, pixels.data(), pixels.data(), 8, 8, 1, 1, tagVxRECT{0, 0, 8, 8},
                   tagVxRECT{0, 0, 8, 8}, nullptr, true);
  EXPECT_EQ(orphan.Exec(), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pAlgorithm is nullptr!"));
}

// An effect whose stripe routine reads an int record and does nothing.
struct RecordKernel {
  HRESULT Touch(const PIXEL*, PIXEL*, const int*, const tagVxRECT&, const tagVxRECT&, int, int, int, int) const {
    return S_OK;
  }
};

TEST(RegionJobTest, StripeJobsNameTheMissingEffectAndRecord) {
  std::vector<PIXEL> pixels(16, 0);
  tagPixelBuffer buffer;
  buffer.pBuffer = pixels.data();
  buffer.nWidth = buffer.nHeight = 2;
  // Two pixels of four channels make a row of 8, and two rows fill the 16 entries.
  buffer.nStride = 8;
  buffer.nChannelNumber = 4;
  const RecordKernel kernel;
  const int record = 0;
  struct Case {
    const RecordKernel* pEffect;
    const int* pRecord;
    HRESULT hr;
    const char* szLine;
  } cases[] = {
      {nullptr, &record, E_POINTER, "[Assert][_ChkPtrRtn_] m_pAlgorithm is nullptr!"},
      {&kernel, nullptr, E_POINTER, "[Assert][_ChkPtrRtn_] m_pParam is nullptr!"},
      {&kernel, &record, S_OK, nullptr},
  };
  // The capture is made anew for each case, and the complete job shows that a record holding 0 is
  // accepted: the pointer is checked, not the value.
  for (const Case& c : cases) {
    LogCapture log;
    StripeJob<RecordKernel, int, true> job(c.pEffect, &RecordKernel::Touch, buffer, buffer, c.pRecord);
    EXPECT_EQ(job.Exec(), c.hr) << (c.szLine ? c.szLine : "complete job");
    if (c.szLine) {
      EXPECT_TRUE(log.Contains(c.szLine)) << c.szLine;
    }
  }
}

// The shared imaging code's stripe jobs run by the retouch core's switch and
// SIMD level and on the calling owner's pool.
TEST(StripePoolTest, TheCoresSwitchLevelAndOwnersPool) {
  // Equal addresses prove that both names are one variable, so setting either sets the other.
  EXPECT_EQ(&RetouchModuleInfo::s_bEnableSBMT, &g_bStripesOn);
  EXPECT_EQ(&RetouchModuleInfo::s_nSSEVersion, &g_nSimdLevel);
  const bool saved = RetouchModuleInfo::s_bEnableSBMT;
  for (bool on : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = on;
    // The two callables answer differently, so the result tells which one ran: the first with the
    // switch on, the second with it off.
    EXPECT_EQ(RunStripesOrInline([] { return S_FALSE; }, [] { return S_OK; }), on ? S_FALSE : S_OK);
  }
  RetouchModuleInfo::s_bEnableSBMT = saved;

  std::thread([] {
    constexpr long long kOwner = 0x57A1;
    const std::shared_ptr<CThreadPool> pool = g_ThreadPoolPtr.CreateObject(kOwner);
    ASSERT_TRUE(pool);
    // StripePool is given no owner, yet must find the pool that was just created for this one.
    EXPECT_EQ(StripePool(), pool);
    g_ThreadPoolPtr.ReleaseObject(kOwner);
    // The local shared_ptr still holds the old pool, so a new pool cannot get the same address and
    // pass for it.
    EXPECT_NE(StripePool(), pool);
  }).join();
}

}  // namespace
}  // namespace vxretouch
