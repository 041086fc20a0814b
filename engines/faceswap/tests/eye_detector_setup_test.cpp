// The eye detector's records and set-up: the similar-rectangle rule, its
// components, the defaults, the settings' ignored values, the workers per
// reported thread, and buffers and arrays that cannot be had.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <tuple>

#include "FailingAlloc.h"
#include "FailingNew.h"
#include "EyeFixture.h"
#include "FakeClock.h"
#include "FakeHost.h"
#include "faceswap/models/detector/BoostEyeDetector.h"

namespace {

using ::yoska::BoostEye;
using ::yoska::BoostEyeComponent;
using ::yoska::BoostEyeDetector;
using engutil::QvRect;

using eyetest::Eye;

TEST(EyeRecords, SimilarRectangles) {
  struct Case {
    const char* what;
    QvRect a, b;
    bool similar;
  };
  const Case cases[] = {
      // 10 x 10 squares shifted by 4 columns: 60 % each way is not enough,
      // by 3: 70 %.
      {"70 % each way", {0, 0, 10, 10}, {3, 0, 10, 10}, true},
      {"60 % each way", {0, 0, 10, 10}, {4, 0, 10, 10}, false},
      {"61 % each way", {0, 0, 100, 1}, {39, 0, 100, 1}, true},
      // 55 % each way, neither within the other.
      {"55 % each way, apart", {0, 0, 100, 1}, {45, 0, 100, 1}, false},
      // 100 % of a and 55 % of b, a within b: similar; the same percentages
      // with a sticking out are no longer possible, so b shrinks instead.
      {"55 % of the larger, the smaller within", {0, 0, 55, 1}, {0, 0, 100, 1}, true},
      {"within, touching the far edge", {45, 0, 55, 1}, {0, 0, 100, 1}, true},
      {"58 % and 56 %, apart", {0, 0, 100, 1}, {42, 0, 103, 1}, false},
      {"identical", {5, 5, 20, 20}, {5, 5, 20, 20}, true},
      {"zero area against itself", {5, 5, 0, 20}, {5, 5, 0, 20}, false},
      {"zero area inside another", {5, 5, 10, 0}, {0, 0, 20, 20}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(::yoska::IsSimilarEyeRect(c.a, c.b), c.similar) << c.what;
    EXPECT_EQ(::yoska::IsSimilarEyeRect(c.b, c.a), c.similar) << c.what << " (swapped)";
  }
}

TEST(EyeRecords, Components) {
  BoostEyeComponent empty;
  EXPECT_EQ(empty.nPose, 2);
  EXPECT_FALSE(empty.Contains(Eye(0, 0, 20, 20, 1, 2)));

  BoostEyeComponent c(Eye(10, 10, 21, 21, 2, 0));
  EXPECT_TRUE(c.Contains(Eye(10, 10, 21, 21, 1, 0)));
  EXPECT_FALSE(c.Contains(Eye(10, 10, 21, 21, 1, 1))) << "another pose";
  c.AddFace(Eye(11, 11, 20, 20, 3, 0));
  const BoostEye avg = c.AvgFace();
  EXPECT_EQ(avg.rect.x, 10);
  EXPECT_EQ(avg.rect.y, 10);
  EXPECT_EQ(avg.rect.width, 20);
  EXPECT_EQ(avg.rect.height, 20);
  EXPECT_EQ(avg.nNeighbors, 5);
  EXPECT_EQ(avg.nPose, 0);
  EXPECT_EQ(avg.nOrientation, 1);
  EXPECT_EQ(avg.rotatedRect.width, 0);
  c.Reset();
  EXPECT_TRUE(c.faces.empty());
  EXPECT_EQ(c.nNeighbors, 0);
  EXPECT_EQ(c.nPose, 2);
}

// The limit is microseconds of wall-clock time: a fake clock moved between
// the start and the check, the default 100000 and a negative limit.
TEST(EyeDetectorSetUp, TimeLimitCountsWallClockMicroseconds) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  BoostEyeDetector d;
  EXPECT_EQ(d.m_pfnClock, &engutil::MonotonicMicroseconds);
  d.m_pfnClock = fakeclock::Read;
  for (const auto& [limit, elapsedUs, within] :
       {std::tuple{100000, 99999, true}, std::tuple{100000, 100000, false}, std::tuple{-1, 100000000, true},
        std::tuple{0, 0, false}}) {
    d.m_nTimeLimit = limit;
    d.m_startClock = fakeclock::Read();
    fakeclock::Advance(elapsedUs);
    EXPECT_EQ(d.IsWithinBudget(), within) << limit << ", " << elapsedUs << " us";
  }
}

TEST(EyeDetectorSetUp, DefaultsAndWorkersPerReportedThread) {
  {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
    BoostEyeDetector d;
    EXPECT_TRUE(d.IsUsable());
    EXPECT_EQ(d.m_nThreadCount, 1);
    EXPECT_EQ(d.m_params[1][0].nMinFaceSize, 20);
    EXPECT_EQ(d.m_params[1][0].nMinNeighbors, 1);
    EXPECT_EQ(d.m_params[1][0].fScaleStep, 1.1f);
    EXPECT_EQ(d.m_params[0][2].nMinFaceSize, 36);
    EXPECT_EQ(d.m_params[0][2].nMinNeighbors, 4);
    EXPECT_EQ(d.m_params[0][2].fScaleStep, 1.21f);
    EXPECT_EQ(d.m_params[2][4].nMinNeighbors, 3);
    EXPECT_EQ(d.m_nTimeLimit, 100000);
    EXPECT_FALSE(d.m_bRotatedSearch);
    EXPECT_EQ(d.m_nBaseWindowSize, 20);
    EXPECT_EQ(d.m_nOrientation, 1);
    EXPECT_EQ(d.m_constraint.nMinFaceSize, -1);
    EXPECT_EQ(d.m_pRotatedImages[0], nullptr);
    EXPECT_EQ(d.m_cascade.m_nSampleWidth, 20);
    EXPECT_EQ(d.InitGPU(), 0);
  }
  for (int32_t reported : {0, 3}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", reported}});
    BoostEyeDetector d;
    EXPECT_EQ(d.m_nThreadCount, reported < 2 ? 1 : reported);
    // Every worker's three shells are bound to the cascade.
    for (int32_t k = 0; k < 3 * d.m_nThreadCount; ++k)
      EXPECT_EQ(d.m_pShells[k].m_pCascade, &d.m_cascade) << k;
  }
}

TEST(EyeDetectorSetUp, SettingsIgnoreWhatIsOutOfRange) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  BoostEyeDetector d;
  struct Step {
    float degrees;
    bool on;
    float kept;
  };
  const Step steps[] = {{90.0f, true, 90.0f},    {90.5f, true, 90.0f}, {0.0f, false, 0.0f},
                        {-30.0f, true, -30.0f},  {1000.0f, true, -30.0f}};
  for (const Step& s : steps) {
    d.SetRotateDegree(s.degrees);
    EXPECT_EQ(d.m_bRotatedSearch, s.on) << s.degrees;
    EXPECT_EQ(d.m_fRotateDegree, s.kept) << s.degrees;
  }
  d.SetRotateDegree(std::nanf(""));
  EXPECT_TRUE(d.m_bRotatedSearch);

  d.SetParameters(50, 7, 1.5f, 1, 0);
  EXPECT_EQ(d.m_params[1][0].nMinFaceSize, 50);
  EXPECT_EQ(d.m_params[1][0].nMinNeighbors, 7);
  EXPECT_EQ(d.m_params[1][0].fScaleStep, 1.5f);
  const BoostEyeDetector pristine;
  for (auto [orientation, pose] : {std::pair{1, 5}, {3, 0}, {-1, 0}, {1, -1}}) {
    d.SetParameters(99, 99, 9.0f, orientation, pose);
    for (int o = 0; o < 3; ++o)
      for (int p = 1; p < 6; ++p)
        EXPECT_EQ(d.m_params[o][p].nMinFaceSize, pristine.m_params[o][p].nMinFaceSize)
            << orientation << ", " << pose;
  }
  EXPECT_EQ(d.SetTimeConstraintInMs(0), 1);
  EXPECT_EQ(d.m_nTimeLimit, 0);
}

// An image header that never owns its pixels.
struct HeaderRelease {
  void operator()(engutil::QvImage* header) const { engutil::qvReleaseImageHeader(&header); }
};
using Header = std::unique_ptr<engutil::QvImage, HeaderRelease>;

TEST(EyeDetectorSetUp, BuffersThatCannotBeHadLeaveNothingHeld) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  BoostEyeDetector d;
  ASSERT_EQ(d.AllocateResources(96, 96), 1);
  EXPECT_NE(d.m_pSqSumScratch, nullptr);
  // The sum, squared sum, tilted sum and scratch buffer, one at a time.
  for (int k = 0; k < 4; ++k) {
    testing::internal::CaptureStdout();
    failalloc::FailAfter(k);
    EXPECT_EQ(d.AllocateResources(96, 96), 0) << k;
    failalloc::FailNone();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failalloc::Failed()) << k;
    EXPECT_EQ(d.m_sum.pData, nullptr) << k;
    EXPECT_EQ(d.m_sqsum.pData, nullptr) << k;
    EXPECT_EQ(d.m_tiltedSum.pData, nullptr) << k;
    EXPECT_EQ(d.m_pSqSumScratch, nullptr) << k;
  }
  EXPECT_EQ(d.AllocateResources(-1, 10), 0);
  // Sizes past what the sum images can index are refused before any
  // allocation (and without overflowing the tilted image's width + 2).
  failalloc::FailAfter(0);
  EXPECT_EQ(d.AllocateResources(INT32_MAX, 1), 0);
  EXPECT_EQ(d.AllocateResources(70000, 70000), 0);
  EXPECT_FALSE(failalloc::Failed());
  failalloc::FailNone();

  // Rotated buffers: only orientations 0 and 2, grown only when too small.
  Header big(engutil::qvCreateImageHeader(engutil::QvSize{64, 64}, 8, 1));
  Header small(engutil::qvCreateImageHeader(engutil::QvSize{16, 16}, 8, 1));
  EXPECT_EQ(d.AttachRotatedBuffer(nullptr, 0), 0);
  EXPECT_EQ(d.AttachRotatedBuffer(big.get(), 1), 0);
  ASSERT_EQ(d.AttachRotatedBuffer(big.get(), 2), 1);
  const uint8_t* buffer = d.m_pRotatedBuffers[1];
  EXPECT_EQ(reinterpret_cast<uint8_t*>(big->imageData), buffer);
  EXPECT_EQ(d.m_nRotatedBufferSizes[1], int64_t{big->rowStride} * 64);
  ASSERT_EQ(d.AttachRotatedBuffer(small.get(), 2), 1);
  EXPECT_EQ(d.m_pRotatedBuffers[1], buffer) << "a smaller image keeps the buffer";
  testing::internal::CaptureStdout();
  failalloc::FailAfter(0);
  EXPECT_EQ(d.AttachRotatedBuffer(big.get(), 0), 0);
  failalloc::FailNone();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(d.m_pRotatedBuffers[0], nullptr);
  EXPECT_EQ(d.m_nRotatedBufferSizes[0], 0);
  d.FreeResources();
  EXPECT_EQ(d.m_pRotatedBuffers[1], nullptr);
  EXPECT_EQ(d.m_nRotatedBufferSizes[1], 0);
}

TEST(EyeDetectorSetUp, ArraysThatCannotBeHadLeaveTheDetectorUnusable) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  // Each of the first allocations of the construction fails in turn; the
  // members' own containers answer with std::bad_alloc, the detector's
  // arrays with a detector that cannot scan. Either way nothing leaks
  // (under the address sanitizer) and no worker is left running.
  int unusable = 0;
  for (int k = 0; k < 8; ++k) {
    failnew::FailAfter(k);
    try {
      BoostEyeDetector d;
      failnew::FailNone();
      if (failnew::Failed()) {
        EXPECT_FALSE(d.IsUsable()) << k;
        ++unusable;
      } else {
        EXPECT_TRUE(d.IsUsable()) << k;
      }
    } catch (const std::bad_alloc&) {
      failnew::FailNone();
    }
  }
  EXPECT_GE(unusable, 3);
}

}  // namespace
